// Every table slot and record field the launcher uses, compared with the
// installed OpenJDK jni.h: a misnumbered slot fails here, not for a user.
#include <gtest/gtest.h>

#include "jni_layout.h"

namespace corvane::test {
namespace {

TEST(JniLayout, OurDeclarationsMatchTheInstalledJdk) {
  std::vector<LayoutEntry> jdk = jdkLayout(), ours = ourLayout();
  ASSERT_EQ(jdk.size(), ours.size());
  ASSERT_GT(jdk.size(), 20u);
  for (size_t i = 0; i < jdk.size(); ++i) {
    ASSERT_EQ(jdk[i].name, ours[i].name);
    EXPECT_EQ(ours[i].value, jdk[i].value) << jdk[i].name;
  }
}

}  // namespace
}  // namespace corvane::test
