#include "jvm/java_version.h"

namespace {

// Larger parts are no version anyone writes; refusing them keeps the
// arithmetic below free of overflow.
const unsigned kLargestPart = 999999999u;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads parts from |text| while they are digits separated by '.' or '_';
// |end| is where reading stopped. False on an empty or oversized part.
bool readParts(const char* text, JavaVersion* version, const char** end) {
  JavaVersion read = {0, {0}};
  const char* p = text;
  while (true) {
    if (!isDigit(*p)) return false;
    unsigned value = 0;
    for (; isDigit(*p); ++p) {
      unsigned digit = static_cast<unsigned>(*p - '0');
      // Checked before the step: unsigned arithmetic would wrap past 2^32
      // and turn 4294967313 into 17.
      if (value > (kLargestPart - digit) / 10) return false;
      value = value * 10 + digit;
    }
    // Parts beyond what any vendor writes are read and not kept.
    if (read.partCount < kJavaVersionParts) read.parts[read.partCount++] = value;
    if ((*p != '.' && *p != '_') || !isDigit(p[1])) break;
    ++p;
  }
  // "1.8" and "1.8.0_392" are Java 8.
  if (read.partCount > 1 && read.parts[0] == 1) {
    for (int i = 1; i < read.partCount; ++i) read.parts[i - 1] = read.parts[i];
    read.parts[--read.partCount] = 0;
  }
  *version = read;
  *end = p;
  return true;
}

unsigned partAt(const JavaVersion& version, int index) { return index < version.partCount ? version.parts[index] : 0; }

// |version| cut to the length of |prefix|, compared with it.
int comparePrefix(const JavaVersion& version, const JavaVersion& prefix) {
  for (int i = 0; i < prefix.partCount; ++i) {
    unsigned a = partAt(version, i), b = prefix.parts[i];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool parseFoundJavaVersion(const char* text, JavaVersion* version) {
  version->partCount = 0;
  const char* p = text;
  while (*p != '\0' && !isDigit(*p)) ++p;
  const char* end = nullptr;
  JavaVersion read;
  if (!readParts(p, &read, &end)) return false;
  *version = read;
  return true;
}

bool parseJavaVersionBound(const char* text, JavaVersion* bound) {
  bound->partCount = 0;
  if (*text == '\0') return true;
  const char* end = nullptr;
  JavaVersion read;
  if (!readParts(text, &read, &end) || *end != '\0') return false;
  *bound = read;
  return true;
}

int compareJavaVersions(const JavaVersion& a, const JavaVersion& b) {
  int count = a.partCount > b.partCount ? a.partCount : b.partCount;
  for (int i = 0; i < count; ++i) {
    unsigned x = partAt(a, i), y = partAt(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool javaVersionWithinBounds(const JavaVersion& version, const JavaVersion& minimum, const JavaVersion& maximum) {
  if (minimum.partCount > 0 && compareJavaVersions(version, minimum) < 0) return false;
  if (maximum.partCount > 0 && comparePrefix(version, maximum) > 0) return false;
  return true;
}

bool javaVersionBoundsSatisfiable(const JavaVersion& minimum, const JavaVersion& maximum) {
  // The minimum itself is the lowest candidate: it must begin with at most
  // the maximum.
  return minimum.partCount == 0 || maximum.partCount == 0 || comparePrefix(minimum, maximum) <= 0;
}
