#include "launcher_config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config_codec.h"
#include "decision_trace.h"
#include "platform_config.h"
#include "report.h"
#include "resource_ids.h"
#include "text_utils.h"

LauncherConfig launcherConfig;

const unsigned long PriorityClassTable[6] = {
    0x100,   // REALTIME_PRIORITY_CLASS
    0x80,    // HIGH_PRIORITY_CLASS
    0x8000,  // ABOVE_NORMAL_PRIORITY_CLASS
    0x20,    // NORMAL_PRIORITY_CLASS
    0x4000,  // BELOW_NORMAL_PRIORITY_CLASS
    0x40,    // IDLE_PRIORITY_CLASS
};

namespace {

const unsigned long kIniValueSize = 1024;
const unsigned long kDirectorySize = 261;
const char kIniSection[] = "Application Configuration";

bool loadedBoolean(unsigned id) {
  char* text = loadConfigString(nullptr, id);
  bool value = configBoolean(text);
  free(text);
  return value;
}

int loadedInteger(unsigned id) {
  char* text = loadConfigString(nullptr, id);
  int value = configInteger(text);
  free(text);
  return value;
}

// The override replaces a field only with a non-empty value, read whole:
// the buffer grows until the value fits (a full buffer may hold a cut one).
void overrideFromIni(const char* path, const char* key, char** field, const char* fieldName) {
  unsigned long size = kIniValueSize;
  char* value = static_cast<char*>(malloc(size));
  unsigned long copied = platformReadIniString(kIniSection, key, value, size, path);
  while (copied + 1 >= size) {
    size *= 2;
    value = static_cast<char*>(realloc(value, size));
    copied = platformReadIniString(kIniSection, key, value, size, path);
  }
  if (copied == 0) {
    free(value);
    return;
  }
  free(*field);
  *field = value;
  traceDecision("ini", key, " replaced ", fieldName);
}

}  // namespace

void applyIniOverride() {
  LauncherConfig& c = launcherConfig;
  if (c.iniFileName[0] == '\0') return;
  // A named file that cannot be opened skips the override; the archive is
  // still extracted afterwards.
  if (fileMissing(c.iniFileName)) return;
  char directory[kDirectorySize];
  unsigned long length = platformCurrentDirectory(kDirectorySize, directory);
  if (length == 0) {
    reportErrorWithReason(c.msgFileAccessError, "CURRENT_DIR");
    return;
  }
  if (length >= kDirectorySize) {
    reportErrorWithCode(kErrorNameTooLong, c.msgFileAccessError, "CURRENT_DIR");
    return;
  }
  GrowableString path = {};
  appendString(&path, directory);
  appendString(&path, "\\");
  appendString(&path, c.iniFileName);
  traceDecision("ini", path.text);
  overrideFromIni(path.text, "JvmOptions", &c.jvmOptions, "jvmOptions");
  overrideFromIni(path.text, "AppOptions", &c.appArguments, "appArguments");
  free(path.text);
}

bool configBoolean(const char* text) { return text[0] != '0'; }

int configInteger(const char* text) { return atoi(text); }

unsigned configHexadecimal(const char* text) {
  unsigned value = 0;
  if (sscanf(text, "%x", &value) != 1) return 0;
  return value;
}

char* loadConfigString(void* module, unsigned id) {
  const uint16_t* stored = nullptr;
  int units = platformFindString(module, id, &stored);
  // Sized from the stored text: in UTF-8 or a double-byte code page one unit
  // takes up to three bytes. A text that cannot be converted reads as empty.
  int size = units > 0 ? platformUtf16ToAnsi(stored, units, nullptr, 0) : 0;
  char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  int written = size > 0 ? platformUtf16ToAnsi(stored, units, text, size) : 0;
  text[written == size ? size : 0] = '\0';
  if (strcmp(text, "<null>") == 0) text[0] = '\0';
  return text;
}

void readConfigurationFields() {
  LauncherConfig& c = launcherConfig;
  c.mainClassEncoded = loadConfigString(nullptr, IDS_MAIN_CLASS);
  c.mainClass = duplicateText(decodeConfigField(c.mainClassEncoded));

  c.jvmPath = loadConfigString(nullptr, IDS_JVM_PATH);
  c.classPath = loadConfigString(nullptr, IDS_CLASS_PATH);
  c.jvmOptions = loadConfigString(nullptr, IDS_JVM_OPTIONS);
  c.installSwitch = loadConfigString(nullptr, IDS_INSTALL_SWITCH);
  c.uninstallSwitch = loadConfigString(nullptr, IDS_UNINSTALL_SWITCH);
  c.serviceModeSwitch = loadConfigString(nullptr, IDS_SERVICE_MODE_SWITCH);
  c.serviceName = loadConfigString(nullptr, IDS_SERVICE_NAME);
  c.serviceDescription = loadConfigString(nullptr, IDS_SERVICE_DESCRIPTION);
  c.workingDir = loadConfigString(nullptr, IDS_WORKING_DIR);
  c.appArguments = loadConfigString(nullptr, IDS_APP_ARGUMENTS);
  c.serviceStartArguments = loadConfigString(nullptr, IDS_SERVICE_START_ARGUMENTS);
  c.serviceStopArguments = loadConfigString(nullptr, IDS_SERVICE_STOP_ARGUMENTS);
  c.serviceDependencies = loadConfigString(nullptr, IDS_SERVICE_DEPENDENCIES);
  c.stdoutLogFile = loadConfigString(nullptr, IDS_STDOUT_LOG_FILE);
  c.stderrLogFile = loadConfigString(nullptr, IDS_STDERR_LOG_FILE);
  c.splashTitle = loadConfigString(nullptr, IDS_SPLASH_TITLE);
  c.iniFileName = loadConfigString(nullptr, IDS_INI_FILE_NAME);
  c.jreSearchOrder = loadConfigString(nullptr, IDS_JRE_SEARCH_ORDER);
  c.minJavaVersion = loadConfigString(nullptr, IDS_MIN_JAVA_VERSION);
  c.maxJavaVersion = loadConfigString(nullptr, IDS_MAX_JAVA_VERSION);

  c.workDirBeforeJvm = loadedBoolean(IDS_WORK_DIR_BEFORE_JVM);
  c.allowMultipleInstances = loadedBoolean(IDS_ALLOW_MULTIPLE_INSTANCES);
  c.splashUntilWindow = loadedBoolean(IDS_SPLASH_UNTIL_WINDOW);
  c.serviceManualStart = loadedBoolean(IDS_SERVICE_MANUAL_START);
  c.serviceStopByExit = loadedBoolean(IDS_SERVICE_STOP_BY_EXIT);
  c.keepStartDir = loadedBoolean(IDS_KEEP_START_DIR);
  c.serviceInteractive = loadedBoolean(IDS_SERVICE_INTERACTIVE);
  c.removeExtractedFiles = loadedBoolean(IDS_REMOVE_EXTRACTED_FILES);
  // Unlike the other booleans, absent reads as off: a setting that writes
  // files below the user's profile is never on by omission.
  char* classDataArchive = loadConfigString(nullptr, IDS_CLASS_DATA_ARCHIVE);
  c.classDataArchive = classDataArchive[0] != '\0' && configBoolean(classDataArchive);
  free(classDataArchive);

  c.splashSeconds = loadedInteger(IDS_SPLASH_SECONDS);
  // The priority is applied at once and not kept: the extraction, a service
  // installation and the whole application run at it.
  int priorityIndex = loadedInteger(IDS_PRIORITY_INDEX);
  if (priorityIndex >= 0 && priorityIndex <= 5) platformSetPriorityClass(PriorityClassTable[priorityIndex]);
  c.stdoutMode = loadedInteger(IDS_STDOUT_MODE);
  c.stderrMode = loadedInteger(IDS_STDERR_MODE);

  c.jniVersionText = loadConfigString(nullptr, IDS_JNI_VERSION);
  c.jniVersion = configHexadecimal(c.jniVersionText);

  for (char* p = c.mainClass; *p != '\0'; ++p)
    if (*p == '.') *p = '/';

  char** messages[] = {&c.msgAlreadyRunning,   &c.msgFileAccessError,    &c.msgFileWriteError,
                       &c.msgNoJre,            &c.msgLoadJvmFailed,      &c.msgNoJniInterfaces,
                       &c.msgCreateJvmFailed,  &c.msgAttachThreadFailed, &c.msgClassNotFound,
                       &c.msgMethodNotFound,   &c.msgInstantiateFailed,  &c.msgStringArgFailed,
                       &c.msgInvokeFailed,     &c.msgServiceInstalled,   &c.msgServiceUninstalled,
                       &c.msgServiceAlreadyInstalled, &c.msgServiceStarted, &c.msgServiceStopped,
                       &c.msgServiceStartFailed, &c.msgServiceStopTimeout};
  unsigned id = IDS_MSG_ALREADY_RUNNING;
  for (char** message : messages) {
    *message = loadConfigString(nullptr, id);
    id += 16;
  }
}
