// The installed OpenJDK's view of the JNI tables and records, for the
// layout test. This file sees jni.h and never our declarations.
#include <jni.h>

#include <cstddef>

#include "jni_layout.h"
#include "jvm/jni_function_list.h"

namespace corvane::test {

std::vector<LayoutEntry> jdkLayout() {
  std::vector<LayoutEntry> entries;
#define CORVANE_ENV_ENTRY(index, name, result, parameters) \
  entries.push_back({"JNIEnv." #name, offsetof(JNINativeInterface_, name)});
#define CORVANE_VM_ENTRY(index, name, result, parameters) \
  entries.push_back({"JavaVM." #name, offsetof(JNIInvokeInterface_, name)});
  CORVANE_JNIENV_FUNCTIONS(CORVANE_ENV_ENTRY)
  CORVANE_JAVAVM_FUNCTIONS(CORVANE_VM_ENTRY)
#undef CORVANE_ENV_ENTRY
#undef CORVANE_VM_ENTRY
  CORVANE_APPEND_RECORD_LAYOUT(entries);
  return entries;
}

}  // namespace corvane::test
