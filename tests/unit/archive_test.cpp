// The embedded archive: the launcher's reader on good and damaged layouts,
// and the generator writing what the reader accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "archive/archive_layout.h"
#include "bytes.h"
#include "config_file.h"
#include "embedded_files.h"
#include "pe_image.h"
#include "process.h"

namespace {

using corvane::Bytes;
const corvane::EmbeddedFilesLimit kI686 = corvane::embeddedFilesLimit(corvane::kMachineI386);

// An archive from (name, data) pairs, every entry with the FILETIME 1:2.
Bytes archiveOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  Bytes out;
  corvane::appendU32(out, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    out.insert(out.end(), e.first.begin(), e.first.end());
    out.push_back(0);
    corvane::appendU32(out, 1);
    corvane::appendU32(out, 2);
    corvane::appendU32(out, static_cast<uint32_t>(e.second.size()));
    out.insert(out.end(), e.second.begin(), e.second.end());
  }
  return out;
}

TEST(ArchiveLayout, ReadsWellFormedArchives) {
  int count = -1;
  Bytes none = {0};
  EXPECT_EQ(checkEmbeddedArchive(none.data(), none.size(), &count), ArchiveNone);
  EXPECT_EQ(checkEmbeddedArchive(nullptr, 0, &count), ArchiveNone);
  Bytes empty = archiveOf({});
  EXPECT_EQ(checkEmbeddedArchive(empty.data(), empty.size(), &count), ArchiveValid);
  EXPECT_EQ(count, 0);

  Bytes two = archiveOf({{"app.jar", "PK-app"}, {"lib.zip", ""}});
  ASSERT_EQ(checkEmbeddedArchive(two.data(), two.size(), &count), ArchiveValid);
  ASSERT_EQ(count, 2);
  size_t offset = 4;
  ArchiveEntry entry;
  readArchiveEntry(two.data(), &offset, &entry);
  EXPECT_STREQ(entry.name, "app.jar");
  EXPECT_EQ(entry.lastWriteLow, 1u);
  EXPECT_EQ(entry.lastWriteHigh, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), "PK-app");
  readArchiveEntry(two.data(), &offset, &entry);
  EXPECT_STREQ(entry.name, "lib.zip");
  EXPECT_EQ(entry.size, 0u);
  EXPECT_EQ(offset, two.size());
}

TEST(ArchiveLayout, RefusesDamageAndNamesThatLeaveTheFolder) {
  Bytes good = archiveOf({{"a.jar", "data"}});
  auto damaged = [&](auto change) {
    Bytes copy = good;
    change(copy);
    return copy;
  };
  struct Row {
    const char* name;
    Bytes bytes;
    ArchiveCheck expected;
  } rows[] = {
      {"two bytes", {1, 0}, ArchiveDamaged},
      {"count beyond the data", damaged([](Bytes& b) { b[0] = 2; }), ArchiveDamaged},
      {"negative count", damaged([](Bytes& b) { b[3] = 0x80; }), ArchiveDamaged},
      {"unterminated name", Bytes{1, 0, 0, 0, 'a', '.', 'j'}, ArchiveDamaged},
      {"name without room for time and size", Bytes{1, 0, 0, 0, 'a', 0, 1, 2}, ArchiveDamaged},
      {"size beyond the end", damaged([](Bytes& b) { b[b.size() - 5] = 5; }), ArchiveDamaged},
      {"huge size", damaged([](Bytes& b) { b[b.size() - 5] = 0xFF; b[b.size() - 6] = 0xFF; }), ArchiveDamaged},
      {"trailing bytes", damaged([](Bytes& b) { b.push_back(0); }), ArchiveDamaged},
      {"empty name", archiveOf({{"", "x"}}), ArchiveBadName},
      {"dot", archiveOf({{".", "x"}}), ArchiveBadName},
      {"dot dot", archiveOf({{"..", "x"}}), ArchiveBadName},
      {"backslash", archiveOf({{"..\\evil.jar", "x"}}), ArchiveBadName},
      {"slash", archiveOf({{"sub/a.jar", "x"}}), ArchiveBadName},
      {"drive", archiveOf({{"C:evil.jar", "x"}}), ArchiveBadName},
      {"a later bad name", archiveOf({{"ok.jar", "x"}, {"..", "y"}}), ArchiveBadName},
  };
  for (const Row& row : rows) {
    int count = -1;
    EXPECT_EQ(checkEmbeddedArchive(row.bytes.data(), row.bytes.size(), &count), row.expected) << row.name;
    EXPECT_EQ(count, 0) << row.name;
  }
}

TEST(EmbeddedFiles, GeneratorWritesNamesTimesAndContents) {
  std::string dir = corvane::test::makeScratchDirectory("embedded-files");
  corvane::test::writeTextFile(dir + "/app.jar", "application bytes");
  mkdir((dir + "/lib").c_str(), 0755);
  corvane::test::writeTextFile(dir + "/lib/Util.ZIP", "");
  corvane::LauncherConfigFile config = corvane::parseConfigFile(
      "[settings]\nmainClass = a.B\n[files]\nfile = app.jar\nfile = " + dir + "/lib/Util.ZIP\n", dir + "/app.ini");
  Bytes archive = corvane::buildEmbeddedArchive(config, kI686);
  int count = 0;
  ASSERT_EQ(checkEmbeddedArchive(archive.data(), archive.size(), &count), ArchiveValid);
  ASSERT_EQ(count, 2);
  size_t offset = 4;
  ArchiveEntry entry;
  readArchiveEntry(archive.data(), &offset, &entry);
  EXPECT_STREQ(entry.name, "app.jar");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), "application bytes");
  struct stat info;
  ASSERT_EQ(stat((dir + "/app.jar").c_str(), &info), 0);
  uint64_t expected = (static_cast<uint64_t>(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + info.st_mtim.tv_nsec / 100;
  EXPECT_EQ((static_cast<uint64_t>(entry.lastWriteHigh) << 32) | entry.lastWriteLow, expected);
  readArchiveEntry(archive.data(), &offset, &entry);
  EXPECT_STREQ(entry.name, "Util.ZIP");
  EXPECT_EQ(corvane::describeEmbeddedArchive(archive, "x"), "file = app.jar\nfile = Util.ZIP\n");

  EXPECT_EQ(corvane::buildEmbeddedArchive(corvane::parseConfigFile("[settings]\nmainClass = a.B\n", "x.ini"), kI686),
            Bytes{0});
}

TEST(EmbeddedFiles, GeneratorRefusesFilesTheLauncherCouldNotUse) {
  std::string dir = corvane::test::makeScratchDirectory("embedded-files-bad");
  corvane::test::writeTextFile(dir + "/a.jar", "a");
  corvane::test::writeTextFile(dir + "/A.JAR", "b");
  corvane::test::writeTextFile(dir + "/odd:name.jar", "c");
  struct Row {
    const char* files;
    const char* expected;
  } rows[] = {
      {"file = missing.jar\n", "app.ini:4: file: "},
      {"file = a.jar\nfile = A.JAR\n", "app.ini:5: file: a second file named 'A.JAR'"},
      {"file = odd:name.jar\n", "app.ini:4: file: 'odd:name.jar' cannot be a file name"},
  };
  for (const Row& row : rows) {
    std::string error;
    try {
      corvane::buildEmbeddedArchive(
          corvane::parseConfigFile(std::string("[settings]\nmainClass = a.B\n[files]\n") + row.files, dir + "/app.ini"),
          kI686);
    } catch (const corvane::GeneratorError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(row.expected), std::string::npos) << error;
  }
}

}  // namespace

namespace {

TEST(EmbeddedFiles, LimitCountsWhatTheLauncherHoldsAtOnce) {
  std::string dir = corvane::test::makeScratchDirectory("embedded-files-limit");
  corvane::test::writeTextFile(dir + "/a.jar", std::string(100, 'a'));
  corvane::test::writeTextFile(dir + "/bb.jar", std::string(40, 'b'));
  corvane::LauncherConfigFile config = corvane::parseConfigFile(
      "[settings]\nmainClass = a.B\n[files]\nfile = a.jar\nfile = bb.jar\n", dir + "/app.ini");
  // The archive: the count, then each name, its terminator, time and size, and its bytes.
  const uint64_t archive = 4 + (5 + 13 + 100) + (6 + 13 + 40);
  struct Row {
    corvane::EmbeddedFilesLimit limit;
    const char* expected;  // "" when the archive fits
  } rows[] = {
      {{archive + 100, true, "a test launcher"}, ""},
      {{archive + 99, true, "a test launcher"},
       "app.ini:5: file: with %s/bb.jar the embedded files take 181 bytes and the largest file, read whole beside "
       "them, 100 more; a test launcher has room for 280 bytes"},
      {{archive, false, "a test launcher"}, ""},
      {{archive - 1, false, "a test launcher"}, "app.ini:5: file: with %s/bb.jar the embedded files take 181 bytes; "},
      {{117, false, "a test launcher"}, "app.ini:4: file: with %s/a.jar the embedded files take 122 bytes; "},
  };
  for (const Row& row : rows) {
    std::string error, expected = row.expected;
    if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, dir);
    try {
      corvane::buildEmbeddedArchive(config, row.limit);
    } catch (const corvane::GeneratorError& e) {
      error = e.what();
    }
    if (expected.empty()) EXPECT_EQ(error, "") << row.limit.bytes;
    else EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
  EXPECT_EQ(corvane::embeddedFilesLimit(corvane::kMachineI386).bytes, uint64_t{1} << 30);
  EXPECT_TRUE(corvane::embeddedFilesLimit(corvane::kMachineI386).largestCountsTwice);
  EXPECT_EQ(corvane::embeddedFilesLimit(corvane::kMachineAmd64).bytes, uint64_t{3} << 29);
  EXPECT_FALSE(corvane::embeddedFilesLimit(corvane::kMachineAmd64).largestCountsTwice);
}

}  // namespace
