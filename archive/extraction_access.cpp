#include "archive/extraction_access.h"

#include <stdlib.h>
#include <string.h>

const char kSystemSid[] = "S-1-5-18";
const char kAdministratorsSid[] = "S-1-5-32-544";

namespace {

// "P": protected; "OICI": inherited by files and folders; "FA": full access.
const char kProtectedList[] = "D:P";
const char kEntryStart[] = "(A;OICI;FA;;;";
const char kSystemAndAdministrators[] = "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace

bool isTrustedOwner(const char* ownerSid, const char* userSid) {
  return strcmp(ownerSid, userSid) == 0 || strcmp(ownerSid, kSystemSid) == 0 ||
         strcmp(ownerSid, kAdministratorsSid) == 0;
}

char* protectedFolderAccess(const char* userSid) {
  // The system's own entry stands for a launcher that runs as the system.
  bool userEntry = strcmp(userSid, kSystemSid) != 0 && strcmp(userSid, kAdministratorsSid) != 0;
  const char* parts[] = {kProtectedList, userEntry ? kEntryStart : "", userEntry ? userSid : "", userEntry ? ")" : "",
                         kSystemAndAdministrators};
  size_t size = 1;
  for (const char* part : parts) size += strlen(part);
  char* text = static_cast<char*>(malloc(size));
  size_t length = 0;
  for (const char* part : parts) {
    size_t partLength = strlen(part);
    memcpy(text + length, part, partLength);
    length += partLength;
  }
  text[length] = '\0';
  return text;
}
