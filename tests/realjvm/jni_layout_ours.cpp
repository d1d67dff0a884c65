// Our declarations' view of the same tables and records.
#include <cstddef>

#include "jni_interface.h"
#include "jni_layout.h"

namespace corvane::test {

std::vector<LayoutEntry> ourLayout() {
  std::vector<LayoutEntry> entries;
#define CORVANE_ENV_ENTRY(index, name, result, parameters) entries.push_back({"JNIEnv." #name, index * sizeof(void*)});
#define CORVANE_VM_ENTRY(index, name, result, parameters) entries.push_back({"JavaVM." #name, index * sizeof(void*)});
  CORVANE_JNIENV_FUNCTIONS(CORVANE_ENV_ENTRY)
  CORVANE_JAVAVM_FUNCTIONS(CORVANE_VM_ENTRY)
#undef CORVANE_ENV_ENTRY
#undef CORVANE_VM_ENTRY
  entries.push_back({"JavaVMInitArgs.size", sizeof(JavaVMInitArgs)});
  entries.push_back({"JavaVMInitArgs.version", offsetof(JavaVMInitArgs, version)});
  entries.push_back({"JavaVMInitArgs.nOptions", offsetof(JavaVMInitArgs, nOptions)});
  entries.push_back({"JavaVMInitArgs.options", offsetof(JavaVMInitArgs, options)});
  entries.push_back({"JavaVMInitArgs.ignoreUnrecognized", offsetof(JavaVMInitArgs, ignoreUnrecognized)});
  entries.push_back({"JavaVMOption.size", sizeof(JavaVMOption)});
  entries.push_back({"JavaVMOption.optionString", offsetof(JavaVMOption, optionString)});
  entries.push_back({"JavaVMOption.extraInfo", offsetof(JavaVMOption, extraInfo)});
  entries.push_back({"JavaVMAttachArgs.size", sizeof(JavaVMAttachArgs)});
  entries.push_back({"JavaVMAttachArgs.version", offsetof(JavaVMAttachArgs, version)});
  entries.push_back({"JavaVMAttachArgs.name", offsetof(JavaVMAttachArgs, name)});
  entries.push_back({"JavaVMAttachArgs.group", offsetof(JavaVMAttachArgs, group)});
  entries.push_back({"JNI_VERSION_1_2", static_cast<size_t>(JNI_VERSION_1_2)});
  return entries;
}

}  // namespace corvane::test
