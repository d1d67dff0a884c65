// The class-path option and the expansion of %NAME% references. Portable.
#pragma once

#include "text_utils.h"

// Appends the class path (each entry, and for a directory every .jar and
// .zip file below it) to jvmOptions as one quoted "-Djava.class.path="
// option, then replaces the %NAME% references. False after a reported
// listing failure; jvmOptions is then unchanged.
bool buildClassPathOption();

// Appends "<directory>\<name>;" for every archive below |directory| (cutting
// one trailing separator off |directory| in place). Junctions and symbolic
// links below it are not descended into. False after a reported failure.
bool appendArchivesInDirectory(GrowableString* out, char* directory);

// A new text with each %NAME% replaced by the environment variable NAME, and
// %JAVA_HOME% by the Java home the runtime search found.
char* expandEnvironmentReferences(const char* text);

// Appends |value| without one leading and one trailing double quote.
void appendUnquotedValue(GrowableString* out, const char* value);
