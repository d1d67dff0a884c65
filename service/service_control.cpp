// The service switches: installation and removal of the NT service, and the
// service's run time under the service control manager.
#include "service/service_control.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "diagnostics/report.h"
#include "jvm/java_calls.h"
#include "jvm/jvm_host.h"
#include "platform/test_hooks.h"
#include "state/launcher_state.h"
#include "text/text_utils.h"

namespace {

// The parents of a service's keys below HKEY_LOCAL_MACHINE.
const char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
const char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
const DWORD kStopWaitHint = 40000;
const DWORD kStopTimeout = 30000;
const DWORD kServiceSpecificExitCode = 1013;
const DWORD kTypesSupported = 7;  // error, warning and information events

SERVICE_STATUS_HANDLE serviceStatusHandle = nullptr;
SERVICE_STATUS serviceStatus;
// Set once the worker has tried to create the virtual machine, so a stop
// that comes early waits for it instead of attaching to nothing.
HANDLE virtualMachineSettled = nullptr;
std::atomic<bool> virtualMachineCreated(false);

// --- registry -----------------------------------------------------------
// Keys below HKEY_LOCAL_MACHINE, each named by its parent's path and its own
// name, and opened in two steps: a service's keys then need no path
// composed, and no call gets a path longer than one name (Wine's "A"
// functions refuse a path of more than 260 characters with ERROR_MORE_DATA).
// Each operation opens what it needs, does one thing, closes it and
// returns the code the registry gave, ERROR_SUCCESS when done: the registry
// functions return their code and leave the thread's last error alone.

// Creates the key |name| below |parent| unless it exists (the parent too);
// |created| tells whether this call created the key.
LONG createRegistryKey(const char* parent, const char* name, bool* created) {
  HKEY parentKey, key;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, parent, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY,
                                nullptr, &parentKey, nullptr);
  if (status != ERROR_SUCCESS) return status;
  DWORD disposition = 0;
  status = RegCreateKeyExA(parentKey, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition);
  RegCloseKey(parentKey);
  if (status != ERROR_SUCCESS) return status;
  *created = disposition == REG_CREATED_NEW_KEY;
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

LONG deleteRegistryKey(const char* parent, const char* name) {
  HKEY parentKey;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, KEY_READ, &parentKey);
  if (status != ERROR_SUCCESS) return status;
  status = RegDeleteKeyA(parentKey, name);
  RegCloseKey(parentKey);
  return status;
}

LONG writeRegistryValue(const char* parent, const char* name, const char* valueName, DWORD type, const BYTE* data,
                        DWORD size) {
  HKEY parentKey, key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, KEY_READ, &parentKey);
  if (status != ERROR_SUCCESS) return status;
  status = RegOpenKeyExA(parentKey, name, 0, KEY_WRITE, &key);
  RegCloseKey(parentKey);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, valueName, 0, type, data, size);
  RegCloseKey(key);
  return status;
}

LONG writeRegistryExpandString(const char* parent, const char* name, const char* valueName, const char* value) {
  return writeRegistryValue(parent, name, valueName, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(strlen(value) + 1));
}

LONG writeRegistryDword(const char* parent, const char* name, const char* valueName, DWORD value) {
  return writeRegistryValue(parent, name, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// --- installation ---------------------------------------------------------
// The switches end the process with 0 when their action was done, and
// otherwise with the Win32 code of the call that failed.

// The last error after a call that failed; never ERROR_SUCCESS, so a failure
// cannot pass for success where a call left no code.
DWORD lastFailure() {
  DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_INTERNAL_ERROR;
}

SC_HANDLE openServiceManager(DWORD access) {
  if (DWORD code = testHookFailure(HookOpenServiceManager)) {
    SetLastError(code);
    return nullptr;
  }
  return OpenSCManagerA(nullptr, nullptr, access);
}

// The executable's full path as a heap text; null, with the last error
// set, when the system cannot tell it.
char* executablePath() {
  // Read as the rest of the launcher reads it: in the UTF-8 code page the
  // ANSI call may cut the path at a character and still report it whole.
  char* path = readExecutablePath();
  if (path == nullptr) SetLastError(lastFailure());
  return path;
}

// 1: installed, 0: not installed, -1: the service control manager cannot
// be opened or the query failed otherwise, with the code in |error|.
int queryServiceInstalled(const char* name, DWORD* error) {
  SC_HANDLE manager = openServiceManager(SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) {
    *error = lastFailure();
    return -1;
  }
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG);
  if (service != nullptr) {
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 1;
  }
  *error = lastFailure();
  CloseServiceHandle(manager);
  return *error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

// The event-log source of |name|: its key and its two values.
LONG writeEventSource(const char* name, const char* executable, bool* created) {
  LONG status = static_cast<LONG>(testHookFailure(HookEventLogKey));
  if (status == ERROR_SUCCESS) status = createRegistryKey(kEventLogKey, name, created);
  if (status == ERROR_SUCCESS) status = writeRegistryExpandString(kEventLogKey, name, "EventMessageFile", executable);
  if (status == ERROR_SUCCESS) status = writeRegistryDword(kEventLogKey, name, "TypesSupported", kTypesSupported);
  return status;
}

// The "Description" value in the service's own key, which the service
// control manager created with the service.
LONG writeDescription(const char* name, const char* description) {
  LONG status = static_cast<LONG>(testHookFailure(HookServiceDescription));
  if (status != ERROR_SUCCESS) return status;
  return writeRegistryExpandString(kServicesKey, name, "Description", description);
}

// ERROR_SUCCESS, or the code of the step that failed, already reported. A
// failure half-way removes what this call created, so no half-installed
// service stays behind.
DWORD installService(const char* name, const char* description) {
  const LauncherConfig& c = launcherConfig;
  SC_HANDLE manager = openServiceManager(SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) {
    DWORD error = lastFailure();
    reportSystemError(error);
    return error;
  }
  char* path = executablePath();
  DWORD status = path == nullptr ? lastFailure() : ERROR_SUCCESS;
  SC_HANDLE service = nullptr;
  if (status == ERROR_SUCCESS) {
    // Quoted, so a path with blanks stays one program name.
    GrowableString commandLine = {};
    appendString(&commandLine, "\"");
    appendString(&commandLine, path);
    appendString(&commandLine, "\" ");
    appendString(&commandLine, c.serviceModeSwitch);
    char* dependencies = c.serviceDependencies[0] != '\0' ? buildServiceDependencyList(c.serviceDependencies) : nullptr;
    DWORD type = SERVICE_WIN32_OWN_PROCESS | (c.serviceInteractive ? SERVICE_INTERACTIVE_PROCESS : 0);
    DWORD start = c.serviceManualStart ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
    service = CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, type, start, SERVICE_ERROR_NORMAL,
                             commandLine.text, nullptr, nullptr, dependencies, nullptr, nullptr);
    if (service == nullptr) status = lastFailure();
    free(dependencies);
    free(commandLine.text);
  }
  bool eventKeyCreated = false;
  if (status == ERROR_SUCCESS) status = static_cast<DWORD>(writeEventSource(name, path, &eventKeyCreated));
  if (status == ERROR_SUCCESS && description[0] != '\0')
    status = static_cast<DWORD>(writeDescription(name, description));
  if (status != ERROR_SUCCESS) {
    // Undone before the report, so nothing half-installed waits behind the
    // message box; an undo that fails is reported after it.
    LONG keyRemoved = eventKeyCreated ? deleteRegistryKey(kEventLogKey, name) : ERROR_SUCCESS;
    DWORD serviceRemoved = service == nullptr || DeleteService(service) ? ERROR_SUCCESS : lastFailure();
    reportSystemError(status);
    if (keyRemoved != ERROR_SUCCESS) reportSystemError(static_cast<DWORD>(keyRemoved));
    if (serviceRemoved != ERROR_SUCCESS) reportSystemError(serviceRemoved);
  }
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  free(path);
  return status;
}

// ERROR_SUCCESS, or the code of the call that failed, already reported.
DWORD uninstallService(const char* name) {
  SC_HANDLE manager = openServiceManager(SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    DWORD error = lastFailure();
    reportSystemError(error);
    return error;
  }
  SC_HANDLE service = OpenServiceA(manager, name, DELETE);
  DWORD status = service != nullptr && DeleteService(service) ? ERROR_SUCCESS : lastFailure();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (status != ERROR_SUCCESS) reportSystemError(status);
  return status;
}

// --- run time -------------------------------------------------------------

void reportStatus() {
  if (decisionTraceOn()) {
    const char* state = serviceStatus.dwCurrentState == SERVICE_RUNNING        ? "running"
                        : serviceStatus.dwCurrentState == SERVICE_STOP_PENDING ? "stop pending"
                        : serviceStatus.dwCurrentState == SERVICE_STOPPED      ? "stopped"
                        : serviceStatus.dwCurrentState == SERVICE_START_PENDING ? "start pending"
                                                                                : "another state";
    traceDecision("service", state);
  }
  SetServiceStatus(serviceStatusHandle, &serviceStatus);
}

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

// Lets go of the event source; a report that comes later (the time-out
// thread, a hook) finds no handle rather than a closed one.
void deregisterEventSource() {
  HANDLE source = static_cast<HANDLE>(launcherState.eventSource);
  launcherState.eventSource = nullptr;
  if (source != nullptr) DeregisterEventSource(source);
}

void WINAPI serviceMain(DWORD, LPSTR*) {
  const LauncherConfig& c = launcherConfig;
  // The source the start's reports went to serves on.
  if (launcherState.eventSource == nullptr) launcherState.eventSource = RegisterEventSourceA(nullptr, c.serviceName);
  if (launcherState.eventSource == nullptr) return;
  // Everything the control handler touches exists before the handler is
  // registered: a stop that comes the moment the service reports running
  // finds the events to wait on and to signal.
  memset(&serviceStatus, 0, sizeof serviceStatus);
  serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // What an interrogation before the start is over reports.
  serviceStatus.dwCurrentState = SERVICE_START_PENDING;
  DWORD eventError = ERROR_SUCCESS;
  virtualMachineSettled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (virtualMachineSettled == nullptr) eventError = GetLastError();
  launcherState.serviceStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (launcherState.serviceStopEvent == nullptr) eventError = GetLastError();
  serviceStatusHandle = RegisterServiceCtrlHandlerA(c.serviceName, serviceControlHandler);
  reportInfo(c.msgServiceStarted, c.serviceName);

  if (launcherState.serviceStopEvent == nullptr || virtualMachineSettled == nullptr) {
    reportInternalErrorWithCode(eventError, kInternalErrorStopEvent);
  } else {
    serviceStatus.dwCurrentState = SERVICE_RUNNING;
    serviceStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    reportStatus();
    testHookPause(HookServiceRunning);
    HANDLE worker = CreateThread(nullptr, 0, serviceWorkerThread, nullptr, 0, nullptr);
    if (worker == nullptr) {
      reportInternalError(kInternalErrorWorkerThread);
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
  deregisterEventSource();
  launcherState.serviceMainDone = true;
}

// ERROR_SUCCESS after a service run, else the dispatcher's failure, which
// has been reported.
DWORD runServiceDispatcher() {
  launcherState.runningAsService = true;
  SERVICE_TABLE_ENTRYA table[2] = {{launcherConfig.serviceName, serviceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherA(table)) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  // No service main ran. Started by hand (1063), the user is at the
  // screen: a message box. Otherwise the event log, through the source of
  // the start's reports, or one registered for this report.
  if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    launcherState.runningAsService = false;
    reportInternalErrorWithCode(error, kInternalErrorDispatcher);
    return error;
  }
  if (launcherState.eventSource == nullptr)
    launcherState.eventSource = RegisterEventSourceA(nullptr, launcherConfig.serviceName);
  reportInternalErrorWithCode(error, kInternalErrorDispatcher);
  deregisterEventSource();
  return error;
}

}  // namespace

bool handleServiceSwitch(const TokenList& tokens, int* exitCode) {
  const LauncherConfig& c = launcherConfig;
  *exitCode = 0;
  if (tokens.count != 2) return false;
  const char* argument = tokens.entries[1];
  if (strcmp(argument, c.installSwitch) == 0) {
    DWORD error = ERROR_SUCCESS;
    int installed = queryServiceInstalled(c.serviceName, &error);
    if (installed == -1) {
      reportSystemError(error);
      *exitCode = static_cast<int>(error);
    } else if (installed == 1) {
      reportError(c.msgServiceAlreadyInstalled, c.serviceName);
      *exitCode = ERROR_SERVICE_EXISTS;
    } else {
      DWORD status = installService(c.serviceName, c.serviceDescription);
      if (status == ERROR_SUCCESS) reportInfo(c.msgServiceInstalled, c.serviceName);
      else *exitCode = static_cast<int>(status);
    }
    return true;
  }
  if (strcmp(argument, c.uninstallSwitch) == 0) {
    DWORD status = uninstallService(c.serviceName);
    if (status == ERROR_SUCCESS) reportInfo(c.msgServiceUninstalled, c.serviceName);
    else *exitCode = static_cast<int>(status);
    return true;
  }
  if (isServiceModeCommandLine(tokens)) {
    // Started by hand the dispatcher fails with 1063, the end of a failed
    // start like any other.
    *exitCode = static_cast<int>(runServiceDispatcher());
    return true;
  }
  return false;
}

void enterServiceMode() {
  launcherState.runningAsService = true;
  // A source that cannot be registered leaves the reports nowhere to go;
  // the service main tries once more.
  launcherState.eventSource = RegisterEventSourceA(nullptr, launcherConfig.serviceName);
}
