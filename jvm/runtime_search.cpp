#include "jvm/runtime_search.h"

#include <stdlib.h>
#include <string.h>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "jvm/java_release.h"
#include "jvm/java_version.h"
#include "platform/platform_files.h"
#include "platform/platform_registry.h"
#include "state/launcher_state.h"
#include "text/text_utils.h"

namespace {

// Keys under HKEY_LOCAL_MACHINE, one subkey per installed version, in the
// way of textAt.
const char kRuntimeKeys[] =
    "Software\\JavaSoft\\Java Runtime Environment\0"  // 0, JRE
    "Software\\IBM\\Java2 Runtime Environment\0"      // 1, JRE
    "Software\\JRockit\\Java Runtime Environment\0"   // 2, JRE
    "Software\\JavaSoft\\Java Development Kit\0"      // 3, JDK
    "Software\\IBM\\Java Development Kit\0"           // 4, JDK
    "Software\\JRockit\\Java Development Kit";         // 5, JDK

const char kClientSubPath[] = "jre\\bin\\client\\jvm.dll";
const char kServerSubPath[] = "jre\\bin\\server\\jvm.dll";
const char kClassicSubPath[] = "jre\\bin\\classic\\jvm.dll";
const char kJrockitSubPath[] = "jre\\bin\\jrockit\\jvm.dll";

// Key paths and version names.
const int kRegistryTextSize = 256;

// Set by the steps '2', '3' and '4' and never reset: a later '1' step tests
// whatever sub-path an earlier step left.
const char* currentVmSubPath = nullptr;

// |first| + "\" + |second| into |result|; false when it does not fit, which
// the callers take as "not found".
bool joinPath(char* result, int capacity, const char* first, const char* second) {
  size_t a = strlen(first), b = strlen(second);
  if (a + 1 + b + 1 > static_cast<size_t>(capacity)) return false;
  memcpy(result, first, a);
  result[a] = '\\';
  memcpy(result + a + 1, second, b + 1);
  return true;
}

// "candidate: PATH: VERDICT" for the trace; true when taken.
bool traceCandidate(const char* path, bool taken) {
  traceDecision("candidate", path, taken ? ": taken" : ": missing");
  return taken;
}

bool tryJvmPathList(char* result, int capacity) {
  char* list = launcherConfig.jvmPath;
  if (list[0] == '\0') return false;
  // The split cuts jvmPath in place: afterwards it reads as its first entry.
  char* cursor = nullptr;
  for (char* entry = nextToken(list, ";", &cursor); entry != nullptr; entry = nextToken(list, ";", &cursor)) {
    if (traceCandidate(entry, !fileMissing(entry) && copyBounded(result, static_cast<size_t>(capacity), entry)))
      return true;
  }
  return false;
}

bool tryRuntimeVersion(const char* keyPath, const char* version, char* result, int capacity) {
  // Digit by digit, not an ordering of versions: 2.0 fails a 1.4 minimum.
  if (strlen(version) < 3) return false;
  int major = version[0] - '0';
  int minor = version[2] - '0';
  int minimumMajor = static_cast<int>(launcherConfig.jniVersion >> 16);
  int minimumMinor = static_cast<int>(launcherConfig.jniVersion & 0xF);
  if (major < minimumMajor || minor < minimumMinor) {
    traceDecision("registry", "HKLM\\", keyPath, "\\", version);
    traceDecision("verdict", "outside the version bounds (the digits of jniVersion)");
    return false;
  }

  char versionKey[kRegistryTextSize];
  if (!joinPath(versionKey, sizeof versionKey, keyPath, version)) return false;
  traceDecision("registry", "HKLM\\", versionKey);

  char* javaHome = launcherState.javaHome;
  javaHome[0] = '\0';
  readRegistryString(kLocalMachine, versionKey, "JavaHome", javaHome, kJavaHomeSize);

  result[0] = '\0';
  if (readRegistryString(kLocalMachine, versionKey, "RuntimeLib", result, static_cast<unsigned long>(capacity)) == 0 &&
      traceCandidate(result, !fileMissing(result)))
    return true;

  if (javaHome[0] == '\0') return false;
  if (launcherConfig.jvmPath[0] != '\0' && joinPath(result, capacity, javaHome, launcherConfig.jvmPath) &&
      traceCandidate(result, !fileMissing(result)))
    return true;
  if (currentVmSubPath != nullptr && joinPath(result, capacity, javaHome, currentVmSubPath) &&
      traceCandidate(result, !fileMissing(result)))
    return true;
  return false;
}

bool searchRuntimeKeys(int firstRow, int rowCount, char* result, int capacity) {
  for (int row = firstRow; row < firstRow + rowCount; ++row) {
    const char* keyPath = textAt(kRuntimeKeys, row);
    // CurrentVersion first; the enumeration below meets it a second time.
    char current[kRegistryTextSize];
    if (readRegistryString(kLocalMachine, keyPath, "CurrentVersion", current, sizeof current) == 0 &&
        tryRuntimeVersion(keyPath, current, result, capacity))
      return true;
    void* key = platformOpenRegistryKey(kLocalMachine, keyPath);
    if (key == nullptr) continue;
    char version[kRegistryTextSize];
    for (unsigned long index = 0; platformEnumerateRegistryKey(key, index, version, sizeof version); ++index) {
      if (tryRuntimeVersion(keyPath, version, result, capacity)) {
        platformCloseRegistryKey(key);
        return true;
      }
    }
    platformCloseRegistryKey(key);
  }
  return false;
}

// --- Today's runtimes: steps '5' (registry) and '6' (JAVA_HOME) -------------

// Where today's installers register a runtime: one subkey per version below
// the key, and below that the sub-path holding the Java home in the home
// value. The JavaSoft layouts may name the jvm.dll itself in "RuntimeLib".
// Each part is a text of its own table (textAt), named by its index.
struct ModernLayout {
  unsigned char key, subPath, homeValue;
};

const char kModernKeys[] =
    "Software\\JavaSoft\\JDK\0Software\\JavaSoft\\JRE\0Software\\Eclipse Adoptium\\JDK\0"
    "Software\\Eclipse Adoptium\\JRE\0Software\\Eclipse Foundation\\JDK\0Software\\Eclipse Foundation\\JRE\0"
    "Software\\AdoptOpenJDK\\JDK\0Software\\AdoptOpenJDK\\JRE\0Software\\Microsoft\\JDK\0"
    "Software\\Azul Systems\\Zulu";
const char kModernSubPaths[] = "\0\\hotspot\\MSI\0\\openj9\\MSI";
const char kModernHomeValues[] = "JavaHome\0Path\0InstallationPath";
// The layouts whose home value is "JavaHome" also have "RuntimeLib".
const unsigned char kJavaHomeValue = 0;

const ModernLayout kModernLayouts[] = {
    // Oracle, and the vendors that write Oracle's keys (Amazon Corretto,
    // BellSoft Liberica, Red Hat, Azul Zulu when Oracle's are free).
    {0, 0, 0}, {1, 0, 0},
    // Eclipse Temurin, with the names of its earlier installers.
    {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1},
    {6, 1, 1}, {6, 2, 1}, {7, 1, 1}, {7, 2, 1},
    {8, 1, 1},
    {9, 0, 2},
};

// The runtime below a Java home: today's layout, then the Java 8 JDK's.
const char kHomeSubPaths[] =
    "bin\\server\\jvm.dll\0bin\\client\\jvm.dll\0jre\\bin\\server\\jvm.dll\0jre\\bin\\client\\jvm.dll";
const int kHomeSubPathCount = 4;

// A PE image's machine type for this launcher's own width: a runtime of the
// other width cannot be loaded into this process.
const unsigned kOwnMachine = sizeof(void*) == 8 ? 0x8664 : 0x014C;

struct RuntimeChoice {
  bool found;
  JavaVersion version;
  char library[kJavaHomeSize + 32];
  char home[kJavaHomeSize];
};

struct VersionBounds {
  JavaVersion minimum, maximum;
  bool any() const { return minimum.partCount > 0 || maximum.partCount > 0; }
};

// |home| + "\" + |relative| without doubling a separator the home ends with.
bool joinHomePath(char* result, int capacity, const char* home, const char* relative) {
  size_t length = strlen(home);
  while (length > 0 && home[length - 1] == '\\') --length;
  size_t rest = strlen(relative);
  if (length + 1 + rest + 1 > static_cast<size_t>(capacity)) return false;
  memcpy(result, home, length);
  result[length] = '\\';
  memcpy(result + length + 1, relative, rest + 1);
  return true;
}

// The machine type in the PE header of |path|; 0 when it is no PE image.
unsigned imageMachine(const char* path) {
  unsigned char dos[64];
  if (platformReadFileBytes(path, 0, dos, sizeof dos) != static_cast<long>(sizeof dos)) return 0;
  if (dos[0] != 'M' || dos[1] != 'Z') return 0;
  unsigned long peOffset = static_cast<unsigned long>(dos[60]) | (static_cast<unsigned long>(dos[61]) << 8) |
                           (static_cast<unsigned long>(dos[62]) << 16) | (static_cast<unsigned long>(dos[63]) << 24);
  unsigned char signature[6];
  if (platformReadFileBytes(path, peOffset, signature, sizeof signature) != static_cast<long>(sizeof signature))
    return 0;
  if (memcmp(signature, "PE\0\0", 4) != 0) return 0;
  return static_cast<unsigned>(signature[4]) | (static_cast<unsigned>(signature[5]) << 8);
}

enum Verdict { kTaken, kLowerThanTaken, kMissing, kWrongWidth, kOutsideBounds, kVersionUnknown, kUnreadable };

// In the order of Verdict.
const char kVerdictTexts[] =
    "taken\0a higher version is taken\0missing\0wrong width\0outside the version bounds\0version unknown\0unreadable";

// Judges the runtime in |home| (or the |runtimeLib| a registry entry named)
// and keeps it in |best| when it is the highest so far within the bounds.
// |nameVersion| is the version a registry name gave, or null.
Verdict judgeRuntime(const char* home, const char* runtimeLib, const char* nameVersion, const VersionBounds& bounds,
                     RuntimeChoice* best, JavaVersion* version, char* library, size_t librarySize) {
  version->partCount = 0;
  library[0] = '\0';
  if (home[0] == '\0' || !readReleaseVersion(home, version)) {
    if (nameVersion == nullptr || !parseFoundJavaVersion(nameVersion, version)) version->partCount = 0;
  }
  if (version->partCount == 0 && bounds.any()) return kVersionUnknown;
  if (!javaVersionWithinBounds(*version, bounds.minimum, bounds.maximum)) return kOutsideBounds;

  bool exists = false;
  if (runtimeLib != nullptr && runtimeLib[0] != '\0' && copyBounded(library, librarySize, runtimeLib))
    exists = !fileMissing(library);
  for (int i = 0; !exists && home[0] != '\0' && i < kHomeSubPathCount; ++i)
    exists = joinHomePath(library, static_cast<int>(librarySize), home, textAt(kHomeSubPaths, i)) && !fileMissing(library);
  if (!exists) return kMissing;
  unsigned machine = imageMachine(library);
  if (machine == 0) return kUnreadable;
  if (machine != kOwnMachine) return kWrongWidth;
  // Only a higher version displaces the first one found: a home reached
  // through two keys stays one candidate.
  if (best->found && compareJavaVersions(*version, best->version) <= 0) return kLowerThanTaken;

  char chosenHome[kJavaHomeSize];
  if (home[0] != '\0') {
    size_t length = strlen(home);
    while (length > 1 && home[length - 1] == '\\') --length;
    if (length >= sizeof chosenHome) return kMissing;
    memcpy(chosenHome, home, length);
    chosenHome[length] = '\0';
  } else {
    // Only RuntimeLib: the home is three folders up (bin\server\jvm.dll).
    if (!copyBounded(chosenHome, sizeof chosenHome, library)) return kMissing;
    for (int cut = 0; cut < 3; ++cut) {
      char* separator = strrchr(chosenHome, '\\');
      if (separator != nullptr) *separator = '\0';
    }
  }
  best->found = true;
  best->version = *version;
  copyBounded(best->library, sizeof best->library, library);
  memcpy(best->home, chosenHome, sizeof chosenHome);
  return kTaken;
}

// The version as the trace shows it: its parts joined by dots.
void formatVersion(const JavaVersion& version, char* text, size_t size) {
  text[0] = '\0';
  if (version.partCount == 0) {
    copyBounded(text, size, "unknown");
    return;
  }
  size_t at = 0;
  // A part takes ten digits at most, with its dot and the terminator 12.
  for (int i = 0; i < version.partCount && at + 12 < size; ++i) {
    if (i > 0) text[at++] = '.';
    at = static_cast<size_t>(decimalText(version.parts[i], text + at) - text);
  }
}

void considerRuntime(const char* source, const char* where, const char* home, const char* runtimeLib, const char* nameVersion,
                     const VersionBounds& bounds, RuntimeChoice* best) {
  if (home[0] == '\0' && (runtimeLib == nullptr || runtimeLib[0] == '\0')) return;
  JavaVersion version;
  char library[sizeof best->library];
  Verdict verdict = judgeRuntime(home, runtimeLib, nameVersion, bounds, best, &version, library, sizeof library);
  if (!decisionTraceOn()) return;
  char versionText[96];
  formatVersion(version, versionText, sizeof versionText);
  traceDecision(source, where, " = ", home[0] != '\0' ? home : runtimeLib);
  traceDecision("candidate", library[0] != '\0' ? library : home, ": ", textAt(kVerdictTexts, verdict));
  traceDecision("version", versionText);
}

void searchModernLayout(RegistryRoot root, const ModernLayout& layout, const VersionBounds& bounds,
                        RuntimeChoice* best) {
  const char* layoutKey = textAt(kModernKeys, layout.key);
  const char* subPath = textAt(kModernSubPaths, layout.subPath);
  void* key = platformOpenRegistryKey(root, layoutKey);
  if (key == nullptr) return;
  char name[kRegistryTextSize];
  for (unsigned long index = 0; platformEnumerateRegistryKey(key, index, name, sizeof name); ++index) {
    char entryKey[kRegistryTextSize * 2];
    if (!joinPath(entryKey, sizeof entryKey, layoutKey, name) ||
        !copyBounded(entryKey + strlen(entryKey), sizeof entryKey - strlen(entryKey), subPath))
      continue;
    char home[kJavaHomeSize];
    readRegistryString(root, entryKey, textAt(kModernHomeValues, layout.homeValue), home, sizeof home);
    char runtimeLib[kJavaHomeSize + 32];
    runtimeLib[0] = '\0';
    if (layout.homeValue == kJavaHomeValue) readRegistryString(root, entryKey, "RuntimeLib", runtimeLib, sizeof runtimeLib);
    char where[sizeof entryKey + 48];
    where[0] = '\0';
    if (decisionTraceOn() && copyBounded(where, sizeof where, root == kCurrentUser ? "HKCU\\" : "HKLM\\"))
      copyBounded(where + 5, sizeof where - 5, entryKey);
    considerRuntime("registry", where, home, runtimeLib, name, bounds, best);
  }
  platformCloseRegistryKey(key);
}

VersionBounds configuredBounds() {
  // The generator refuses a bound that is not a version; a damaged one
  // found here is no bound rather than a reason to find nothing.
  VersionBounds bounds;
  if (!parseJavaVersionBound(launcherConfig.minJavaVersion, &bounds.minimum)) bounds.minimum.partCount = 0;
  if (!parseJavaVersionBound(launcherConfig.maxJavaVersion, &bounds.maximum)) bounds.maximum.partCount = 0;
  return bounds;
}

bool takeChoice(const RuntimeChoice& choice, char* result, int capacity) {
  if (!choice.found || !copyBounded(result, static_cast<size_t>(capacity), choice.library)) return false;
  copyBounded(launcherState.javaHome, kJavaHomeSize, choice.home);
  return true;
}

bool searchModernRegistry(char* result, int capacity) {
  VersionBounds bounds = configuredBounds();
  RuntimeChoice best;
  best.found = false;
  // The machine's installs first, in this process's own registry view; then
  // the user's own, whose hive has one view for both widths.
  const RegistryRoot roots[] = {kLocalMachine, kCurrentUser};
  for (RegistryRoot root : roots)
    for (const ModernLayout& layout : kModernLayouts) searchModernLayout(root, layout, bounds, &best);
  return takeChoice(best, result, capacity);
}

bool searchJavaHomeVariable(char* result, int capacity) {
  const char* home = platformEnvironmentValue("JAVA_HOME");
  if (home == nullptr || home[0] == '\0') return false;
  RuntimeChoice choice;
  choice.found = false;
  // No registry name to fall back on: with bounds, the release file decides.
  considerRuntime("environment", "JAVA_HOME", home, nullptr, nullptr, configuredBounds(), &choice);
  return takeChoice(choice, result, capacity);
}

}  // namespace

bool findJvmLibrary(char* result, int capacity) {
  for (const char* step = launcherConfig.jreSearchOrder; *step != '\0'; ++step) {
    if (*step >= '0' && *step <= '6') {
      const char number[2] = {*step, '\0'};
      traceDecision("search step", number);
    }
    switch (*step) {
      case '0':
        if (tryJvmPathList(result, capacity)) return true;
        break;
      case '1':
        if (searchRuntimeKeys(0, 3, result, capacity)) return true;
        break;
      case '2':
        currentVmSubPath = kClientSubPath;
        if (searchRuntimeKeys(3, 1, result, capacity)) return true;
        currentVmSubPath = kJrockitSubPath;
        if (searchRuntimeKeys(5, 1, result, capacity)) return true;
        break;
      case '3':
        currentVmSubPath = kServerSubPath;
        if (searchRuntimeKeys(3, 1, result, capacity)) return true;
        break;
      case '4':
        currentVmSubPath = kClassicSubPath;
        if (searchRuntimeKeys(3, 2, result, capacity)) return true;
        break;
      case '5':
        if (searchModernRegistry(result, capacity)) return true;
        break;
      case '6':
        if (searchJavaHomeVariable(result, capacity)) return true;
        break;
      default:
        break;  // any other character is ignored
    }
  }
  return false;
}

void resetRuntimeSearch() { currentVmSubPath = nullptr; }
