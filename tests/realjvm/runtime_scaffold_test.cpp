// The scaffold itself: the real runtime loads, creates a virtual machine
// that sees the compiled fixtures, and runs them.
#include <gtest/gtest.h>

#include "jvm_loader.h"

namespace corvane::test {
namespace {

TEST(RealRuntime, CreatesAVirtualMachineThatRunsTheFixtures) {
  LoadedRuntime runtime;
  std::string error;
  ASSERT_TRUE(loadRealRuntime(runtime, error)) << error;
  std::string classPath = fixtureClassPathOption();
  JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr}, {const_cast<char*>("-Xrs"), nullptr}};
  JavaVMInitArgs args{JNI_VERSION_1_2, 2, options, JNI_FALSE};
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  ASSERT_EQ(runtime.createJavaVM(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
  jclass fixture = env->FindClass("Fixture");
  ASSERT_NE(fixture, nullptr);
  jmethodID answer = env->GetStaticMethodID(fixture, "answer", "(I)I");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(env->CallStaticIntMethod(fixture, answer, 41), 42);
  EXPECT_EQ(vm->DestroyJavaVM(), JNI_OK);
}

}  // namespace
}  // namespace corvane::test
