// Our declarations' view of the same tables and records.
#include <cstddef>

#include "jni_layout.h"
#include "jvm/jni_interface.h"

namespace corvane::test {

std::vector<LayoutEntry> ourLayout() {
  std::vector<LayoutEntry> entries;
#define CORVANE_ENV_ENTRY(index, name, result, parameters) entries.push_back({"JNIEnv." #name, index * sizeof(void*)});
#define CORVANE_VM_ENTRY(index, name, result, parameters) entries.push_back({"JavaVM." #name, index * sizeof(void*)});
  CORVANE_JNIENV_FUNCTIONS(CORVANE_ENV_ENTRY)
  CORVANE_JAVAVM_FUNCTIONS(CORVANE_VM_ENTRY)
#undef CORVANE_ENV_ENTRY
#undef CORVANE_VM_ENTRY
  CORVANE_APPEND_RECORD_LAYOUT(entries);
  return entries;
}

}  // namespace corvane::test
