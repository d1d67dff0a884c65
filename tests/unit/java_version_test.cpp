// Java versions as vendors name them, compared numerically, and the bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/java_version.h"

namespace {

std::vector<unsigned> partsOf(const JavaVersion& v) { return std::vector<unsigned>(v.parts, v.parts + v.partCount); }

TEST(JavaVersion, ReadsEveryNamingVendorsUse) {
  struct Row {
    const char* text;
    bool known;
    std::vector<unsigned> parts;
  } rows[] = {
      {"1.8.0_392", true, {8, 0, 392}},   {"1.8.0.392", true, {8, 0, 392}}, {"1.8.0_192-b01", true, {8, 0, 192}},
      {"1.8", true, {8}},                 {"17", true, {17}},               {"17.0.2", true, {17, 0, 2}},
      {"21.0.1.12", true, {21, 0, 1, 12}}, {"zulu-17", true, {17}},         {"jdk-17.0.2+8", true, {17, 0, 2}},
      {"11.0.20", true, {11, 0, 20}},     {"1.4.2_05", true, {4, 2, 5}},   {"1", true, {1}},
      {"17.", true, {17}},                {"hotspot", false, {}},           {"", false, {}},
      {"99999999999", false, {}},
      // The largest part kept, one past it, and parts of 2^32 and more,
      // which 32-bit arithmetic would wrap to 17 and 2.
      {"999999999", true, {999999999}},   {"1000000000", false, {}},        {"4294967313", false, {}},
      {"zulu-4294967313", false, {}},     {"17.0.4294967298", false, {}},  {"17.0.00000000002", true, {17, 0, 2}},
  };
  for (const Row& row : rows) {
    JavaVersion v;
    EXPECT_EQ(parseFoundJavaVersion(row.text, &v), row.known) << row.text;
    EXPECT_EQ(partsOf(v), row.parts) << row.text;
  }
}

TEST(JavaVersion, BoundsAreVersionsOnly) {
  struct Row {
    const char* text;
    bool valid;
    std::vector<unsigned> parts;
  } rows[] = {
      {"", true, {}},          {"11", true, {11}},  {"1.8", true, {8}},   {"17.0.2", true, {17, 0, 2}},
      {"1.8.0_392", true, {8, 0, 392}}, {"zulu-17", false, {}}, {"17.", false, {}}, {"17+8", false, {}},
      {" 17", false, {}},      {"17.x", false, {}}, {"v17", false, {}},
      {"999999999", true, {999999999}}, {"1000000000", false, {}}, {"4294967313", false, {}},
      {"17.4294967298", false, {}},
  };
  for (const Row& row : rows) {
    JavaVersion v;
    EXPECT_EQ(parseJavaVersionBound(row.text, &v), row.valid) << row.text;
    if (row.valid) EXPECT_EQ(partsOf(v), row.parts) << row.text;
  }
}

JavaVersion found(const char* text) {
  JavaVersion v;
  EXPECT_TRUE(parseFoundJavaVersion(text, &v)) << text;
  return v;
}

JavaVersion bound(const char* text) {
  JavaVersion v;
  EXPECT_TRUE(parseJavaVersionBound(text, &v)) << text;
  return v;
}

TEST(JavaVersion, ComparesPartByPart) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  } rows[] = {
      {"17", "17.0.0", 0},        {"1.8.0_392", "1.8.0.392", 0}, {"1.8.0_392", "8.0.392", 0},
      {"17.0.10", "17.0.9", 1},   {"9", "1.8.0_392", 1},         {"21.0.1.12", "21.0.1", 1},
      {"11.0.20", "17", -1},      {"zulu-17", "17.0.0", 0},      {"1.4.2_05", "1.4.2_10", -1},
  };
  for (const Row& row : rows) {
    int result = compareJavaVersions(found(row.a), found(row.b));
    EXPECT_EQ((result > 0) - (result < 0), row.sign) << row.a << " vs " << row.b;
  }
}

TEST(JavaVersion, AMaximumAdmitsEveryVersionThatBeginsWithIt) {
  struct Row {
    const char* version;
    const char* minimum;
    const char* maximum;
    bool within;
  } rows[] = {
      {"17.0.9", "", "17", true},        {"18", "", "17", false},         {"17.0.9", "", "17.0.2", false},
      {"17.0.2.8", "", "17.0.2", true},  {"11.0.20", "11", "", true},     {"1.8.0_392", "11", "", false},
      {"1.8.0_392", "1.8", "1.8", true}, {"17.0.1", "17.0.2", "17", false}, {"17.0.2", "17.0.2", "17", true},
      {"21", "", "", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(javaVersionWithinBounds(found(row.version), bound(row.minimum), bound(row.maximum)), row.within)
        << row.version << " in [" << row.minimum << ", " << row.maximum << "]";
}

TEST(JavaVersion, APairOfBoundsCanAdmitNothing) {
  struct Row {
    const char* minimum;
    const char* maximum;
    bool satisfiable;
  } rows[] = {
      {"17.0.2", "17", true}, {"17", "17", true},    {"11", "17", true},      {"18", "17", false},
      {"17.0.3", "17.0.2", false}, {"1.8", "11", true}, {"", "8", true},    {"21", "", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(javaVersionBoundsSatisfiable(bound(row.minimum), bound(row.maximum)), row.satisfiable)
        << row.minimum << ", " << row.maximum;
}

}  // namespace
