// The class-path option and the expansion of %NAME% references. Portable.
#pragma once

#include "text/text_utils.h"

// Replaces the %NAME% references in the configured jvmOptions and in each
// configured class-path entry, then appends the class path (each entry, for
// a directory every .jar and .zip file below it, then the extracted files)
// as one quoted "-Djava.class.path=" option. Names found on the disk and the
// extracted files' paths are taken as they are. False after a reported
// listing failure; jvmOptions is then unchanged.
bool buildClassPathOption();

// Appends "<directory>\<name>;" for every archive below |directory| (cutting
// one trailing separator off |directory| in place). Junctions and symbolic
// links are followed; a folder met again below itself (a link that leads
// back up) is not listed a second time. False after a reported failure.
bool appendArchivesInDirectory(GrowableString* out, char* directory);

// Appends |text| with each %NAME% replaced by the environment variable NAME,
// and %JAVA_HOME% by the Java home the runtime search found.
void expandEnvironmentReferences(GrowableString* out, const char* text);

// Appends |value| without one leading and one trailing double quote.
void appendUnquotedValue(GrowableString* out, const char* value);
