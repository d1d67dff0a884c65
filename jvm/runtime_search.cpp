#include "runtime_search.h"

#include <string.h>

#include "launcher_config.h"
#include "launcher_state.h"
#include "platform_registry.h"
#include "text_utils.h"

namespace {

// Keys under HKEY_LOCAL_MACHINE, one subkey per installed version.
const char* const RuntimeKeyTable[6] = {
    "Software\\JavaSoft\\Java Runtime Environment",  // 0, JRE
    "Software\\IBM\\Java2 Runtime Environment",      // 1, JRE
    "Software\\JRockit\\Java Runtime Environment",   // 2, JRE
    "Software\\JavaSoft\\Java Development Kit",      // 3, JDK
    "Software\\IBM\\Java Development Kit",           // 4, JDK
    "Software\\JRockit\\Java Development Kit",       // 5, JDK
};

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

bool tryJvmPathList(char* result, int capacity) {
  char* list = launcherConfig.jvmPath;
  if (list[0] == '\0') return false;
  // The split cuts jvmPath in place: afterwards it reads as its first entry.
  char* cursor = nullptr;
  for (char* entry = nextToken(list, ";", &cursor); entry != nullptr; entry = nextToken(list, ";", &cursor)) {
    if (!fileMissing(entry) && copyBounded(result, static_cast<size_t>(capacity), entry)) return true;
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
  if (major < minimumMajor || minor < minimumMinor) return false;

  char versionKey[kRegistryTextSize];
  if (!joinPath(versionKey, sizeof versionKey, keyPath, version)) return false;

  char* javaHome = launcherState.javaHome;
  javaHome[0] = '\0';
  readRegistryString(versionKey, "JavaHome", javaHome, kJavaHomeSize);

  result[0] = '\0';
  if (readRegistryString(versionKey, "RuntimeLib", result, static_cast<unsigned long>(capacity)) == 0 &&
      !fileMissing(result))
    return true;

  if (javaHome[0] == '\0') return false;
  if (launcherConfig.jvmPath[0] != '\0' && joinPath(result, capacity, javaHome, launcherConfig.jvmPath) &&
      !fileMissing(result))
    return true;
  if (currentVmSubPath != nullptr && joinPath(result, capacity, javaHome, currentVmSubPath) && !fileMissing(result))
    return true;
  return false;
}

bool searchRuntimeKeys(int firstRow, int rowCount, char* result, int capacity) {
  for (int row = firstRow; row < firstRow + rowCount; ++row) {
    const char* keyPath = RuntimeKeyTable[row];
    // CurrentVersion first; the enumeration below meets it a second time.
    char current[kRegistryTextSize];
    if (readRegistryString(keyPath, "CurrentVersion", current, sizeof current) == 0 &&
        tryRuntimeVersion(keyPath, current, result, capacity))
      return true;
    void* key = platformOpenRegistryKey(keyPath);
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

}  // namespace

bool findJvmLibrary(char* result, int capacity) {
  for (const char* step = launcherConfig.jreSearchOrder; *step != '\0'; ++step) {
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
      default:
        break;  // any other character is ignored
    }
  }
  return false;
}

void resetRuntimeSearch() { currentVmSubPath = nullptr; }
