// Who the extraction folder trusts, the access list it is given, and the
// name of a fresh folder beside a refused one.
#include <gtest/gtest.h>

#include <cstdio>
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

TEST(ExtractionAccess, AFreshFolderIsNamedBesideTheUsualOne) {
  const std::string temp = "C:\\Windows\\Temp\\";
  const std::string longest(255, 'A');  // a name as long as a name may be
  struct Row {
    std::string directory;
    const char* suffix;
    const char* expected;  // null: refused
  } rows[] = {
      {temp + "636F6D", "0123ABCD", "C:\\Windows\\Temp\\636F6D-0123ABCD"},
      {temp + "636F6D", "00000000", "C:\\Windows\\Temp\\636F6D-00000000"},
      {"636F6D", "FFFFFFFF", "636F6D-FFFFFFFF"},
      // The cleanup copy's suffix comes from its environment: only a unique
      // part of ours names a folder.
      {temp + "636F6D", "0123ABC", nullptr},
      {temp + "636F6D", "0123ABCD0", nullptr},
      {temp + "636F6D", "0123abcd", nullptr},
      {temp + "636F6D", "..\\..\\x", nullptr},
      {temp + "636F6D", "0123ABC\\", nullptr},
      {temp + "636F6D", "", nullptr},
  };
  for (const Row& row : rows) {
    char* path = freshFolderPath(row.directory.c_str(), row.suffix);
    if (row.expected == nullptr) EXPECT_EQ(path, nullptr) << row.suffix;
    else EXPECT_STREQ(path, row.expected) << row.suffix;
    free(path);
  }
  // A name that would pass 255 characters is cut before the unique part.
  for (size_t length : {246u, 247u, 255u}) {
    std::string name(length, 'A');
    char* path = freshFolderPath((temp + name).c_str(), "0123ABCD");
    std::string expected = temp + name.substr(0, 246) + "-0123ABCD";
    EXPECT_EQ(path, expected) << length;
    EXPECT_EQ(std::string(path).size() - temp.size(), std::min<size_t>(length + 9, 255)) << length;
    free(path);
  }
  // The wide form the launcher uses: the cut never leaves half of a UTF-16
  // pair behind.
  std::wstring wideTemp = L"C:\\Windows\\Temp\\";
  std::wstring paired = std::wstring(245, L'A') + wchar_t(0xD83D) + wchar_t(0xDE00);
  wchar_t* widePath = freshFolderPath((wideTemp + paired).c_str(), "0123ABCD");
  EXPECT_EQ(std::wstring(widePath), wideTemp + std::wstring(245, L'A') + L"-0123ABCD");
  free(widePath);
  widePath = freshFolderPath((wideTemp + L"636F6D").c_str(), "0123abcd");
  EXPECT_EQ(widePath, nullptr);
}

TEST(ExtractionAccess, EveryValueGivesAUniquePartThatNamesAFolder) {
  // Leading zeros kept: the cleanup copy takes only eight digits.
  for (uint32_t value : {0u, 0xABCu, 0x1A2B3C4Du, 0xFFFFFFFFu}) {
    char suffix[kFreshSuffixLength + 1];
    freshFolderSuffix(value, suffix);
    char* path = freshFolderPath("C:\\Temp\\636F6D", suffix);
    char expected[32];
    snprintf(expected, sizeof expected, "C:\\Temp\\636F6D-%08X", static_cast<unsigned>(value));
    EXPECT_STREQ(path, expected) << value;
    free(path);
  }
}

}  // namespace
