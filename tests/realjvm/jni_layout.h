// The JNI layout as two translation units see it: one with OpenJDK's jni.h,
// one with our declarations. Both walk the same list of functions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::test {

struct LayoutEntry {
  std::string name;
  size_t value;  // an offset, a size, or a constant
};

std::vector<LayoutEntry> jdkLayout();
std::vector<LayoutEntry> ourLayout();

}  // namespace corvane::test
