#include "jvm_loader.h"

#include <dlfcn.h>

namespace corvane::test {

bool loadRealRuntime(LoadedRuntime& runtime, std::string& error) {
  runtime.library = dlopen(CORVANE_LIBJVM, RTLD_NOW | RTLD_LOCAL);
  if (runtime.library == nullptr) {
    error = dlerror();
    return false;
  }
  runtime.createJavaVM = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(dlsym(runtime.library, "JNI_CreateJavaVM"));
  runtime.getDefaultJavaVMInitArgs =
      reinterpret_cast<jint (*)(void*)>(dlsym(runtime.library, "JNI_GetDefaultJavaVMInitArgs"));
  if (runtime.createJavaVM == nullptr || runtime.getDefaultJavaVMInitArgs == nullptr) {
    error = "an invocation export is missing from " CORVANE_LIBJVM;
    return false;
  }
  return true;
}

std::string fixtureClassPathOption() { return "-Djava.class.path=" CORVANE_JAVA_CLASSES; }

}  // namespace corvane::test
