// Room archive/: the embedded archive's reader, the extraction folder and its
// access rules, the cleanup. Uses config/ and the ground; not ui/, beside it.
//
// Files embedded in the executable: extracted on start, removed after exit.
#pragma once

// Last step of loading the configuration: writes the embedded files into
// the extraction directory, once it is safe to use (extraction_folder.h),
// and lists their paths in launcherState.extractedFiles, which the class
// path takes after the configured entries. Reports its own failures; the
// launch goes on in any case.
void extractEmbeddedArchive();

// The cleanup copy of the launcher: waits for process |processId| to end,
// then deletes the files it extracted.
void runCleanupMode(unsigned long processId);

// Starts a detached copy of the launcher that removes the extracted files
// once this process has ended.
void spawnCleanupProcess();
