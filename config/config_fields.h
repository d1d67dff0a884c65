// The configuration fields as they are stored in the string table: one list
// that the launcher's loader and the generator both expand, so the two can
// never disagree on an identifier or a kind.
#pragma once

#include "resources/resource_ids.h"

// X(identifier, configuration-file key, kind)
// Kinds: Text, Boolean, Integer, Hex (read with "%x"), Enciphered (main class),
// JavaVersion (a version bound such as "11" or "17.0.2", or empty),
// JavaMethod (a static method by its class's dotted name: a.b.App.method),
// Environment (the [environment] section's lines as "NAME=value", each
// ended by a line feed, which no name or value can hold), WebAddress (an
// http:// or https:// address, or empty).
#define CORVANE_SETTING_FIELDS(X)                                  \
  X(IDS_JNI_VERSION, jniVersion, Hex)                              \
  X(IDS_JVM_PATH, jvmPath, Text)                                   \
  X(IDS_JVM_OPTIONS, jvmOptions, Text)                             \
  X(IDS_CLASS_PATH, classPath, Text)                               \
  X(IDS_REMOVE_EXTRACTED_FILES, removeExtractedFiles, Boolean)     \
  X(IDS_JRE_SEARCH_ORDER, jreSearchOrder, Text)                    \
  X(IDS_INSTALL_SWITCH, installSwitch, Text)                       \
  X(IDS_UNINSTALL_SWITCH, uninstallSwitch, Text)                   \
  X(IDS_SERVICE_MODE_SWITCH, serviceModeSwitch, Text)              \
  X(IDS_WORKING_DIR, workingDir, Text)                             \
  X(IDS_MAIN_CLASS, mainClass, Enciphered)                         \
  X(IDS_APP_ARGUMENTS, appArguments, Text)                         \
  X(IDS_INI_FILE_NAME, iniFileName, Text)                          \
  X(IDS_KEEP_START_DIR, keepStartDir, Boolean)                     \
  X(IDS_WORK_DIR_BEFORE_JVM, workDirBeforeJvm, Boolean)            \
  X(IDS_SERVICE_NAME, serviceName, Text)                           \
  X(IDS_SERVICE_DESCRIPTION, serviceDescription, Text)             \
  X(IDS_SERVICE_START_ARGUMENTS, serviceStartArguments, Text)      \
  X(IDS_SERVICE_STOP_ARGUMENTS, serviceStopArguments, Text)        \
  X(IDS_SERVICE_STOP_BY_EXIT, serviceStopByExit, Boolean)          \
  X(IDS_SERVICE_MANUAL_START, serviceManualStart, Boolean)         \
  X(IDS_SERVICE_INTERACTIVE, serviceInteractive, Boolean)          \
  X(IDS_ALLOW_MULTIPLE_INSTANCES, allowMultipleInstances, Boolean) \
  X(IDS_STDOUT_MODE, stdoutMode, Integer)                          \
  X(IDS_STDERR_MODE, stderrMode, Integer)                          \
  X(IDS_STDOUT_LOG_FILE, stdoutLogFile, Text)                      \
  X(IDS_STDERR_LOG_FILE, stderrLogFile, Text)                      \
  X(IDS_SPLASH_TITLE, splashTitle, Text)                           \
  X(IDS_SPLASH_UNTIL_WINDOW, splashUntilWindow, Boolean)           \
  X(IDS_SPLASH_SECONDS, splashSeconds, Integer)                    \
  X(IDS_PRIORITY_INDEX, priorityIndex, Integer)                    \
  X(IDS_SERVICE_DEPENDENCIES, serviceDependencies, Text)          \
  X(IDS_MIN_JAVA_VERSION, minJavaVersion, JavaVersion)             \
  X(IDS_MAX_JAVA_VERSION, maxJavaVersion, JavaVersion)             \
  X(IDS_CLASS_DATA_ARCHIVE, classDataArchive, Boolean)             \
  CORVANE_SERVICE_OPERATION_FIELDS(X)                              \
  CORVANE_DESKTOP_SETTING_FIELDS(X)

// The service's account, recovery, start type, stop, control switches and
// log rotation: one block of their own, after the older settings.
#define CORVANE_SERVICE_OPERATION_FIELDS(X)                        \
  X(IDS_SERVICE_ACCOUNT, serviceAccount, Text)                     \
  X(IDS_SERVICE_RECOVERY, serviceRecovery, Text)                   \
  X(IDS_SERVICE_RECOVERY_RESET, serviceRecoveryReset, Integer)     \
  X(IDS_SERVICE_START_TYPE, serviceStartType, Text)                \
  X(IDS_SERVICE_STOP_TIMEOUT, serviceStopTimeout, Integer)         \
  X(IDS_START_SWITCH, startSwitch, Text)                           \
  X(IDS_STOP_SWITCH, stopSwitch, Text)                             \
  X(IDS_STATUS_SWITCH, statusSwitch, Text)                         \
  X(IDS_RESTART_SWITCH, restartSwitch, Text)                       \
  X(IDS_LOG_ROTATE_SIZE, logRotateSize, Integer)                   \
  X(IDS_LOG_ROTATE_KEEP, logRotateKeep, Integer)

// The desktop's settings: the second start handed to the running copy, the
// application's environment, the page the no-runtime report offers.
#define CORVANE_DESKTOP_SETTING_FIELDS(X)                          \
  X(IDS_INSTANCE_ACTIVATION, instanceActivation, Integer)          \
  X(IDS_INSTANCE_HANDLER, instanceHandler, JavaMethod)             \
  X(IDS_ENVIRONMENT, environment, Environment)                     \
  X(IDS_DOWNLOAD_URL, downloadUrl, WebAddress)

// Messages are texts used as formats with at most one "%s".
#define CORVANE_MESSAGE_FIELDS(X)                                       \
  X(IDS_MSG_ALREADY_RUNNING, msgAlreadyRunning, Message)                \
  X(IDS_MSG_FILE_ACCESS_ERROR, msgFileAccessError, Message)             \
  X(IDS_MSG_FILE_WRITE_ERROR, msgFileWriteError, Message)               \
  X(IDS_MSG_NO_JRE, msgNoJre, Message)                                  \
  X(IDS_MSG_LOAD_JVM_FAILED, msgLoadJvmFailed, Message)                 \
  X(IDS_MSG_NO_JNI_INTERFACES, msgNoJniInterfaces, Message)             \
  X(IDS_MSG_CREATE_JVM_FAILED, msgCreateJvmFailed, Message)             \
  X(IDS_MSG_ATTACH_THREAD_FAILED, msgAttachThreadFailed, Message)       \
  X(IDS_MSG_CLASS_NOT_FOUND, msgClassNotFound, Message)                 \
  X(IDS_MSG_METHOD_NOT_FOUND, msgMethodNotFound, Message)               \
  X(IDS_MSG_INSTANTIATE_FAILED, msgInstantiateFailed, Message)          \
  X(IDS_MSG_STRING_ARG_FAILED, msgStringArgFailed, Message)             \
  X(IDS_MSG_INVOKE_FAILED, msgInvokeFailed, Message)                    \
  X(IDS_MSG_SERVICE_INSTALLED, msgServiceInstalled, Message)            \
  X(IDS_MSG_SERVICE_UNINSTALLED, msgServiceUninstalled, Message)        \
  X(IDS_MSG_SERVICE_ALREADY_INSTALLED, msgServiceAlreadyInstalled, Message) \
  X(IDS_MSG_SERVICE_STARTED, msgServiceStarted, Message)                \
  X(IDS_MSG_SERVICE_STOPPED, msgServiceStopped, Message)                \
  X(IDS_MSG_SERVICE_START_FAILED, msgServiceStartFailed, Message)       \
  X(IDS_MSG_SERVICE_STOP_TIMEOUT, msgServiceStopTimeout, Message)
