// Loads OpenJDK's libjvm.so at run time, as the launcher loads jvm.dll.
#pragma once

#include <jni.h>

#include <string>

namespace corvane::test {

struct LoadedRuntime {
  void* library = nullptr;
  jint (*createJavaVM)(JavaVM**, void**, void*) = nullptr;
  jint (*getDefaultJavaVMInitArgs)(void*) = nullptr;
};

// The runtime the build found; both exports resolved, or an error text.
bool loadRealRuntime(LoadedRuntime& runtime, std::string& error);

// The class path option that makes the compiled fixtures visible.
std::string fixtureClassPathOption();

}  // namespace corvane::test
