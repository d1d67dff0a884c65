// Java versions as vendors write them ("1.8.0_392", "1.8.0.392", "17",
// "21.0.1.12", "zulu-17") compared numerically, part by part, and the
// bounds minJavaVersion and maxJavaVersion. Portable: the generator checks
// the bounds with the same code the launcher applies them with.
#pragma once

const int kJavaVersionParts = 6;

// Missing parts count as 0: "17" equals "17.0.0". The legacy "1." prefix is
// dropped, so "1.8.0_392" is 8.0.392. |partCount| 0 means unknown (for a
// bound: none).
struct JavaVersion {
  int partCount;
  unsigned parts[kJavaVersionParts];
};

// Reads the version in a name found on a machine: a registry subkey, a
// release file's JAVA_VERSION. Text before the first digit is skipped
// ("zulu-17"), the parts are separated by '.' or '_', and the first other
// character ends it ("17.0.2+8"). False (|version| unknown) without a digit
// or with a part too large to be a version.
bool parseFoundJavaVersion(const char* text, JavaVersion* version);

// Reads a configured bound: empty (no bound, true with partCount 0) or only
// numbers separated by '.' or '_'. False when it is not a version.
bool parseJavaVersionBound(const char* text, JavaVersion* bound);

// <0, 0 or >0 as |a| is lower than, equal to or higher than |b|.
int compareJavaVersions(const JavaVersion& a, const JavaVersion& b);

// |version| is at least |minimum| and begins with at most |maximum| ("17"
// admits 17.0.9); a bound with partCount 0 does not limit.
bool javaVersionWithinBounds(const JavaVersion& version, const JavaVersion& minimum, const JavaVersion& maximum);

// False when no version can lie within the two bounds.
bool javaVersionBoundsSatisfiable(const JavaVersion& minimum, const JavaVersion& maximum);
