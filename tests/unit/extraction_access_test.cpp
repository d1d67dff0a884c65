// Who the extraction folder trusts and the access list it is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/extraction_access.h"

namespace {

const char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(ExtractionAccess, TrustsOnlyTheUserTheSystemAndTheAdministrators) {
  struct Row {
    const char* owner;
    const char* user;
    bool trusted;
  } rows[] = {
      {kUser, kUser, true},
      {"S-1-5-18", kUser, true},
      {"S-1-5-32-544", kUser, true},
      {"S-1-5-18", "S-1-5-18", true},
      {"S-1-5-7", kUser, false},                                         // anonymous: what Wine shows for a stranger
      {"S-1-5-21-1004336348-1177238915-682003330-1002", kUser, false},  // another user of the machine
      {"S-1-5-21-1004336348-1177238915-682003330-10011", kUser, false}, // the user's number as a prefix
      {"S-1-5-21-1004336348-1177238915-682003330-100", kUser, false},   // and cut short
      {"S-1-5-32-545", kUser, false},                                    // the Users group
      {"S-1-1-0", kUser, false},                                         // Everyone
      {"", kUser, false},
      {kUser, "S-1-5-18", false},  // a service as the system does not trust the user's folder
  };
  for (const Row& row : rows) EXPECT_EQ(isTrustedOwner(row.owner, row.user), row.trusted) << row.owner << " for " << row.user;
}

TEST(ExtractionAccess, TheListIsProtectedAndNamesOnlyTheOwnerTheSystemAndTheAdministrators) {
  struct Row {
    const char* user;
    std::string expected;
  } rows[] = {
      {kUser, std::string("D:P(A;OICI;FA;;;") + kUser + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      // A service running as the system: the system's entry stands for it.
      {"S-1-5-18", "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      {"S-1-5-21-1-2-3-4294967295", "D:P(A;OICI;FA;;;S-1-5-21-1-2-3-4294967295)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
  };
  for (const Row& row : rows) {
    char* text = protectedFolderAccess(row.user);
    EXPECT_EQ(text, row.expected) << row.user;
    free(text);
  }
}

}  // namespace
