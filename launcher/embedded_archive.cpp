#include "embedded_archive.h"

// The archive layout and its extraction come with the embedded files; until
// then a launcher carries no archive and there is nothing to do.
void extractEmbeddedArchive() {}

void runCleanupMode(unsigned long) {}

void spawnCleanupProcess() {}
