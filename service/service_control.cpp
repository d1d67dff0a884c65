// The service switches: installation and removal of the NT service, and the
// service's run time under the service control manager.
#include "service_control.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "java_calls.h"
#include "jvm_host.h"
#include "launcher_config.h"
#include "launcher_state.h"
#include "report.h"
#include "text_utils.h"

namespace {

const char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
const char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
const int kKeyPathSize = 272;
const DWORD kStopWaitHint = 40000;
const DWORD kStopTimeout = 30000;
const DWORD kServiceSpecificExitCode = 1013;

SERVICE_STATUS_HANDLE serviceStatusHandle = nullptr;
SERVICE_STATUS serviceStatus;
// Set once the worker has tried to create the virtual machine, so a stop
// that comes early waits for it instead of attaching to nothing.
HANDLE virtualMachineSettled = nullptr;
std::atomic<bool> virtualMachineCreated(false);

// --- registry -----------------------------------------------------------

int createRegistryKey(HKEY root, const char* path) {
  HKEY key;
  if (RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return -1;
  RegCloseKey(key);
  return 0;
}

int writeRegistryValue(HKEY root, const char* path, const char* name, DWORD type, const BYTE* data, DWORD size) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return -1;
  LONG status = RegSetValueExA(key, name, 0, type, data, size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return 1;
  }
  return 0;
}

int writeRegistryExpandString(HKEY root, const char* path, const char* name, const char* value) {
  return writeRegistryValue(root, path, name, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(strlen(value) + 1));
}

int writeRegistryDword(HKEY root, const char* path, const char* name, DWORD value) {
  return writeRegistryValue(root, path, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// --- installation ---------------------------------------------------------

int queryServiceInstalled(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return -1;
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG);
  if (service != nullptr) {
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 1;
  }
  DWORD error = GetLastError();
  CloseServiceHandle(manager);
  return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

bool joinKey(char* out, const char* prefix, const char* name) {
  return copyBounded(out, kKeyPathSize, prefix) && copyBounded(out + strlen(prefix), kKeyPathSize - strlen(prefix), name);
}

int installService(const char* name, const char* description) {
  const LauncherConfig& c = launcherConfig;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) {
    reportLastError();
    return -1;
  }
  char* dependencies = c.serviceDependencies[0] != '\0' ? buildServiceDependencyList(c.serviceDependencies) : nullptr;
  char path[MAX_PATH];
  char commandLine[kKeyPathSize + MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  bool ok = length > 0 && length < sizeof path;
  if (ok) {
    // Quoted, so a path with blanks stays one program name.
    wsprintfA(commandLine, "\"%s\" %s", path, c.serviceModeSwitch);
    DWORD type = SERVICE_WIN32_OWN_PROCESS | (c.serviceInteractive ? SERVICE_INTERACTIVE_PROCESS : 0);
    DWORD start = c.serviceManualStart ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
    SC_HANDLE service = CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, type, start, SERVICE_ERROR_NORMAL,
                                       commandLine, nullptr, nullptr, dependencies, nullptr, nullptr);
    ok = service != nullptr;
    if (ok) CloseServiceHandle(service);
  }
  free(dependencies);
  if (!ok) {
    reportLastError();
    CloseServiceHandle(manager);
    return -1;
  }
  CloseServiceHandle(manager);

  char key[kKeyPathSize];
  if (!joinKey(key, kEventLogKey, name) || createRegistryKey(HKEY_LOCAL_MACHINE, key) != 0 ||
      writeRegistryExpandString(HKEY_LOCAL_MACHINE, key, "EventMessageFile", path) != 0 ||
      writeRegistryDword(HKEY_LOCAL_MACHINE, key, "TypesSupported", 7) != 0) {
    reportLastError();
    return -1;
  }
  if (description[0] == '\0') return 0;
  if (!joinKey(key, kServicesKey, name) ||
      writeRegistryExpandString(HKEY_LOCAL_MACHINE, key, "Description", description) != 0) {
    reportLastError();
    return -1;
  }
  return 0;
}

int uninstallService(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    reportLastError();
    return -1;
  }
  SC_HANDLE service = OpenServiceA(manager, name, DELETE);
  bool deleted = service != nullptr && DeleteService(service);
  if (!deleted) reportLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return deleted ? 0 : -1;
}

// --- run time -------------------------------------------------------------

void reportStatus() { SetServiceStatus(serviceStatusHandle, &serviceStatus); }

void signalStop() { SetEvent(static_cast<HANDLE>(launcherState.serviceStopEvent)); }

int argumentsOf(const char* text, char*** entries) {
  int count = 0;
  tokenizeCommandLine(text, &count, entries, false);
  return count;
}

DWORD WINAPI serviceWorkerThread(void*) {
  launcherState.serviceRunOk = true;
  bool created = createJavaVirtualMachine();
  launcherState.serviceRunOk = created;
  virtualMachineCreated = created;
  SetEvent(virtualMachineSettled);
  if (!created) {
    signalStop();
    return 0;
  }
  char** arguments = nullptr;
  int count = argumentsOf(launcherConfig.serviceStartArguments, &arguments);
  bool ran = runMainClass(count, arguments, false);
  launcherState.serviceRunOk = ran;
  if (!ran) ExitProcess(static_cast<UINT>(-1));
  releaseJavaVirtualMachine();
  signalStop();
  return 0;
}

DWORD WINAPI serviceStopThread(void*) {
  // A stop that arrives while the machine is still being created waits for
  // it; the time-out thread bounds the whole stop.
  WaitForSingleObject(virtualMachineSettled, INFINITE);
  if (!virtualMachineCreated) return 0;
  if (launcherConfig.serviceStopByExit) {
    launcherState.serviceRunOk = stopJavaApplication();
    return 0;
  }
  char** arguments = nullptr;
  int count = argumentsOf(launcherConfig.serviceStopArguments, &arguments);
  launcherState.serviceRunOk = runMainClass(count, arguments, true);
  return 0;
}

DWORD WINAPI stopTimeoutThread(void*) {
  Sleep(kStopTimeout);
  reportError(launcherConfig.msgServiceStopTimeout, launcherConfig.serviceName);
  signalStop();
  return 0;
}

void WINAPI serviceControlHandler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) {
    reportStatus();
    return;
  }
  serviceStatus.dwCurrentState = SERVICE_STOP_PENDING;
  serviceStatus.dwWaitHint = kStopWaitHint;
  reportStatus();
  HANDLE stopper = CreateThread(nullptr, 0, serviceStopThread, nullptr, 0, nullptr);
  if (stopper == nullptr) reportLastError();
  else CloseHandle(stopper);
  HANDLE timeout = CreateThread(nullptr, 0, stopTimeoutThread, nullptr, 0, nullptr);
  if (timeout == nullptr) {
    reportLastError();
    signalStop();
  } else {
    CloseHandle(timeout);
  }
}

void WINAPI serviceMain(DWORD, LPSTR*) {
  const LauncherConfig& c = launcherConfig;
  launcherState.eventSource = RegisterEventSourceA(nullptr, c.serviceName);
  if (launcherState.eventSource == nullptr) return;
  serviceStatusHandle = RegisterServiceCtrlHandlerA(c.serviceName, serviceControlHandler);
  reportInfo(c.msgServiceStarted, c.serviceName);
  memset(&serviceStatus, 0, sizeof serviceStatus);
  serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  serviceStatus.dwCurrentState = SERVICE_RUNNING;
  serviceStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  reportStatus();

  virtualMachineSettled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  launcherState.serviceStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (launcherState.serviceStopEvent == nullptr || virtualMachineSettled == nullptr) {
    reportErrorWithReason(kInternalErrorStopEvent);
  } else {
    HANDLE worker = CreateThread(nullptr, 0, serviceWorkerThread, nullptr, 0, nullptr);
    if (worker == nullptr) {
      reportErrorWithReason(kInternalErrorWorkerThread);
    } else {
      CloseHandle(worker);
      WaitForSingleObject(static_cast<HANDLE>(launcherState.serviceStopEvent), INFINITE);
    }
  }
  if (launcherState.serviceRunOk) {
    reportInfo(c.msgServiceStopped, c.serviceName);
    serviceStatus.dwCurrentState = SERVICE_STOPPED;
  } else {
    reportError(c.msgServiceStartFailed, c.serviceName);
    serviceStatus.dwCurrentState = SERVICE_STOPPED;
    serviceStatus.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    serviceStatus.dwServiceSpecificExitCode = kServiceSpecificExitCode;
  }
  serviceStatus.dwWaitHint = 0;
  reportStatus();
  DeregisterEventSource(static_cast<HANDLE>(launcherState.eventSource));
  launcherState.serviceMainDone = true;
}

void runServiceDispatcher() {
  launcherState.runningAsService = true;
  SERVICE_TABLE_ENTRYA table[2] = {{launcherConfig.serviceName, serviceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherA(table)) return;
  DWORD error = GetLastError();
  // No event source exists yet. Started by hand (1063), the user is at the
  // screen: a message box. Otherwise the event log, through a source
  // registered for this one report.
  if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    launcherState.runningAsService = false;
    SetLastError(error);
    reportErrorWithReason(kInternalErrorDispatcher);
    return;
  }
  launcherState.eventSource = RegisterEventSourceA(nullptr, launcherConfig.serviceName);
  SetLastError(error);
  reportErrorWithReason(kInternalErrorDispatcher);
  if (launcherState.eventSource != nullptr) DeregisterEventSource(static_cast<HANDLE>(launcherState.eventSource));
}

}  // namespace

bool handleServiceSwitch(const TokenList& tokens) {
  const LauncherConfig& c = launcherConfig;
  if (tokens.count != 2) return false;
  const char* argument = tokens.entries[1];
  if (strcmp(argument, c.installSwitch) == 0) {
    int installed = queryServiceInstalled(c.serviceName);
    if (installed == 1) reportError(c.msgServiceAlreadyInstalled, c.serviceName);
    else if (installed == 0 && installService(c.serviceName, c.serviceDescription) == 0)
      reportInfo(c.msgServiceInstalled, c.serviceName);
    return true;
  }
  if (strcmp(argument, c.uninstallSwitch) == 0) {
    if (uninstallService(c.serviceName) == 0) reportInfo(c.msgServiceUninstalled, c.serviceName);
    return true;
  }
  if (strcmp(argument, c.serviceModeSwitch) == 0) {
    runServiceDispatcher();
    return true;
  }
  return false;
}
