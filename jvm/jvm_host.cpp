#include "jvm_host.h"

#include <stdlib.h>
#include <string.h>

#include "class_path.h"
#include "console_capture.h"
#include "jni_interface.h"
#include "launcher_config.h"
#include "launcher_state.h"
#include "platform_jvm.h"
#include "report.h"
#include "runtime_search.h"
#include "text_utils.h"
#include "vm_options.h"

namespace {
const int kLibraryPathSize = 260;
}  // namespace

bool applyWorkingDirectory(bool early) {
  if (!early && launcherConfig.keepStartDir) {
    if (!platformSetCurrentDirectory(launcherState.startDirectory)) {
      reportErrorWithReason(launcherConfig.msgFileAccessError, launcherState.startDirectory);
      return false;
    }
    return true;
  }
  if (launcherConfig.workingDir[0] == '\0') return true;
  if (!platformSetCurrentDirectory(launcherConfig.workingDir)) {
    reportErrorWithReason(launcherConfig.msgFileAccessError, launcherConfig.workingDir);
    return false;
  }
  return true;
}

bool createJavaVirtualMachine() {
  LauncherConfig& c = launcherConfig;
  LauncherState& s = launcherState;
  if (!prepareConsole()) return false;
  if (c.workDirBeforeJvm && !applyWorkingDirectory(true)) return false;

  char library[kLibraryPathSize];
  if (!findJvmLibrary(library, sizeof library)) {
    reportError(c.msgNoJre);
    return false;
  }
  free(c.jvmPath);
  c.jvmPath = duplicateText(library);

  // A bundled runtime keeps the DLLs jvm.dll needs in its bin folder, which
  // loading jvm.dll from bin\server does not search by itself.
  platformAddRuntimeDirectory(c.jvmPath);
  s.jvmLibrary = platformLoadLibrary(c.jvmPath);
  if (s.jvmLibrary == nullptr) {
    reportError(c.msgLoadJvmFailed, c.jvmPath);
    return false;
  }
  s.createJavaVM = platformFindExport(s.jvmLibrary, "JNI_CreateJavaVM");
  s.getDefaultJavaVMInitArgs = platformFindExport(s.jvmLibrary, "JNI_GetDefaultJavaVMInitArgs");
  if (s.createJavaVM == nullptr || s.getDefaultJavaVMInitArgs == nullptr) {
    reportError(c.msgNoJniInterfaces, c.jvmPath);
    return false;
  }

  if (!buildClassPathOption()) return false;

  JavaVMInitArgs* arguments = static_cast<JavaVMInitArgs*>(calloc(1, sizeof(JavaVMInitArgs)));
  arguments->version = JNI_VERSION_1_2;
  arguments->options = buildVmOptions(c.jvmOptions, &arguments->nOptions);
  arguments->ignoreUnrecognized = JNI_FALSE;
  CreateJavaVMFunction create = reinterpret_cast<CreateJavaVMFunction>(s.createJavaVM);
  if (create(&s.javaVM, reinterpret_cast<void**>(&s.mainEnv), arguments) != JNI_OK) {
    reportFailureWithOutput(c.msgCreateJvmFailed, c.jvmPath);
    return false;
  }
  return true;
}

void releaseJavaVirtualMachine() {
  jni::DetachCurrentThread(launcherState.javaVM);
  jni::DestroyJavaVM(launcherState.javaVM);
  platformFreeLibrary(launcherState.jvmLibrary);
}
