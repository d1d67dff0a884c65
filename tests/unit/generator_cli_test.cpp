// corvane-config as its users run it: exit codes, messages, and no output
// file (not even a partial one) whenever it fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytes.h"
#include "file_system.h"
#include "paths.h"
#include "process.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

ProcessResult generator(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::generatorPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProcess(argv, 60);
}

size_t filesIn(const std::string& directory) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

TEST(GeneratorCommand, BuildsWithTheDefaultTemplateAndNeverTouchesTheTemplate) {
  std::string dir = test::makeScratchDirectory("cli-build");
  std::string templatePath = test::windowsArtefact("i686", "corvane.exe");
  Bytes templateBefore = readWholeFile(templatePath);
  test::writeTextFile(dir + "/app.ini", "[settings]\nmainClass = com.example.App\n");
  ProcessResult built = generator({"build", dir + "/app.ini", "-o", dir + "/App.exe"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(readWholeFile(templatePath), templateBefore);
  ProcessResult shown = generator({"show", dir + "/App.exe"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("mainClass = com.example.App\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("jreSearchOrder = 01234\n"), std::string::npos) << "unnamed fields keep the template's value";
  EXPECT_EQ(filesIn(dir), 2u) << "no temporary file stays behind";
}

TEST(GeneratorCommand, RefusesBadInputWithoutWritingAnything) {
  std::string dir = test::makeScratchDirectory("cli-errors");
  std::string good = dir + "/good.ini", bad = dir + "/bad.ini", out = dir + "/out.exe";
  test::writeTextFile(good, "[settings]\nmainClass = com.example.App\n");
  test::writeTextFile(bad, "[settings]\nmainClass = com.example.App\nclasspath = x\n");
  test::writeTextFile(dir + "/notpe.exe", "this is not an executable");
  std::string templatePath = test::windowsArtefact("i686", "corvane.exe");
  fs::copy_file(templatePath, dir + "/template-copy.exe");

  // A template whose resource directory claims more entries than it holds.
  Bytes damaged = readWholeFile(templatePath);
  {
    uint32_t pe = readU32(damaged, 0x3C), optional = pe + 24, table = optional + readU16(damaged, pe + 20);
    uint32_t rsrcRva = readU32(damaged, optional + 96 + 2 * 8);
    for (int i = 0; i < readU16(damaged, pe + 6); ++i)
      if (readU32(damaged, table + i * 40 + 12) == rsrcRva) writeU16(damaged, readU32(damaged, table + i * 40 + 20) + 14, 0x7FFF);
  }
  test::writeTextFile(dir + "/damaged.exe", std::string(damaged.begin(), damaged.end()));

  struct Row {
    std::vector<std::string> args;
    std::string output;    // must not exist afterwards
    std::string expected;  // in the error message
  } rows[] = {
      {{"build", bad, "-o", out}, out, bad + ":3: unknown key 'classpath'"},
      {{"build", dir + "/missing.ini", "-o", out}, out, dir + "/missing.ini: cannot open"},
      {{"build", good, "-o", out, "--template", dir + "/notpe.exe"}, out, dir + "/notpe.exe: not a PE image"},
      {{"build", good, "-o", out, "--template", dir + "/damaged.exe"}, out, dir + "/damaged.exe: damaged resource directory"},
      {{"build", good, "-o", out, "--template", dir + "/none.exe"}, out, dir + "/none.exe: cannot open"},
      {{"build", good, "-o", dir + "/no/such/dir/out.exe", "--template", templatePath}, dir + "/no/such/dir/out.exe",
       dir + "/no/such/dir/out.exe: cannot write"},
      {{"build", good, "-o", dir + "/template-copy.exe", "--template", dir + "/template-copy.exe"}, "",
       "is the template itself"},
  };
  for (const Row& row : rows) {
    ProcessResult result = generator(row.args);
    EXPECT_EQ(result.exitCode, 1) << row.expected;
    EXPECT_NE(result.err.find(row.expected), std::string::npos) << result.err;
    if (!row.output.empty()) EXPECT_FALSE(fs::exists(row.output)) << row.output;
  }
  EXPECT_EQ(readWholeFile(dir + "/template-copy.exe"), readWholeFile(templatePath));
  EXPECT_EQ(filesIn(dir), 5u) << "no temporary file stays behind";
}

TEST(GeneratorCommand, AFailedBuildLeavesAnEarlierOutputAsItWas) {
  std::string dir = test::makeScratchDirectory("cli-keep");
  test::writeTextFile(dir + "/good.ini", "[settings]\nmainClass = com.example.App\n");
  test::writeTextFile(dir + "/bad.ini", "[settings]\nmainClass = com.example.App\n[messages]\nmsgNoJre = %s %s\n");
  ASSERT_EQ(generator({"build", dir + "/good.ini", "-o", dir + "/App.exe"}).exitCode, 0);
  Bytes before = readWholeFile(dir + "/App.exe");
  ProcessResult result = generator({"build", dir + "/bad.ini", "-o", dir + "/App.exe"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find(dir + "/bad.ini:4: msgNoJre: a message may hold only one %s"), std::string::npos) << result.err;
  EXPECT_EQ(readWholeFile(dir + "/App.exe"), before);
}

TEST(GeneratorCommand, UsageErrors) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"build"}, {"build", "x.ini"}, {"build", "x.ini", "-o"}, {"show"}, {"frobnicate"}}) {
    ProcessResult result = generator(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage: corvane-config build"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane
