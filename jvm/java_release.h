// The release file at the top of a Java home: KEY="value" lines that the
// runtime's build writes (JAVA_VERSION, JVM_VARIANT, IMPLEMENTOR, ...).
// Portable: read through platformReadFileBytes.
#pragma once

#include <stddef.h>

#include "jvm/java_version.h"

// The value of |key| in the release file of |home| into |value| (|size|
// bytes), one pair of quotes around it dropped. False when there is no such
// file or line, or the value does not fit; |value| is then empty.
bool readReleaseValue(const char* home, const char* key, char* value, size_t size);

// JAVA_VERSION of |home|'s release file, what the runtime itself reports;
// false when there is no such file or line or it is no version.
bool readReleaseVersion(const char* home, JavaVersion* version);
