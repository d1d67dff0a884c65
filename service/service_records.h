// Room service/: installation, removal and the run time of a Windows service.
//
// What an install asks of ChangeServiceConfig2A beyond CreateServiceA, as
// plain records built from the configuration: the Windows part passes each
// on in order, and the native tests check them, since Wine stores some of
// them not at all.
#pragma once

struct LauncherConfig;

// ChangeServiceConfig2A's information levels.
enum ServiceConfigLevel : unsigned {
  ServiceConfigFailureActions = 2,      // SERVICE_CONFIG_FAILURE_ACTIONS
  ServiceConfigDelayedAutoStart = 3,    // SERVICE_CONFIG_DELAYED_AUTO_START_INFO
  ServiceConfigFailureActionsFlag = 4,  // SERVICE_CONFIG_FAILURE_ACTIONS_FLAG
  ServiceConfigPreshutdown = 7,         // SERVICE_CONFIG_PRESHUTDOWN_INFO
};

// SC_ACTION_TYPE's values.
enum RecoveryActionType : unsigned { RecoveryNone = 0, RecoveryRestart = 1 };

const int kMaxRecoveryActions = 3;

struct RecoveryAction {
  RecoveryActionType type;
  unsigned long delay;  // milliseconds
};

struct ServiceConfigRecord {
  ServiceConfigLevel level;
  const char* name;            // for the trace and the test hook
  unsigned long value;         // the flag, the delayed start, the pre-shutdown milliseconds, the reset seconds
  int actionCount;             // failure actions only
  RecoveryAction actions[kMaxRecoveryActions];
};

const int kMaxServiceConfigRecords = 4;

// The records for |config| in the order they are made, into |records|
// (room for kMaxServiceConfigRecords); their count, or -1 when the stored
// recovery text does not read (the generator writes none such).
int serviceConfigRecords(const LauncherConfig& config, ServiceConfigRecord* records);
