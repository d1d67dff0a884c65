// The launcher must start on a bare Windows: it may import only system DLLs
// that every Windows has. Read with mingw's objdump, not with our own reader.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "paths.h"
#include "process.h"

namespace corvane {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(LauncherImports, OnlySystemDllsAndTheirOwnSubsystem) {
  const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL", "MSVCRT.DLL"};
  struct Row {
    const char* arch;
    const char* objdump;
    const char* name;
    const char* subsystem;
  } rows[] = {{"i686", "i686-w64-mingw32-objdump", "corvane.exe", "(Windows GUI)"},
              {"x86_64", "x86_64-w64-mingw32-objdump", "corvane.exe", "(Windows GUI)"},
              {"i686", "i686-w64-mingw32-objdump", "corvane-console.exe", "(Windows CUI)"},
              {"x86_64", "x86_64-w64-mingw32-objdump", "corvane-console.exe", "(Windows CUI)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.arch) + "/" + row.name);
    test::ProcessResult dump = test::runProcess({row.objdump, "-p", test::windowsArtefact(row.arch, row.name)}, 60);
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    size_t subsystem = dump.out.find("\nSubsystem\t");
    ASSERT_NE(subsystem, std::string::npos) << dump.out;
    EXPECT_NE(dump.out.substr(subsystem, dump.out.find('\n', subsystem + 1) - subsystem).find(row.subsystem),
              std::string::npos);
    std::set<std::string> imported;
    std::istringstream lines(dump.out);
    std::string line;
    while (std::getline(lines, line)) {
      size_t at = line.find("DLL Name: ");
      if (at != std::string::npos) imported.insert(upper(line.substr(at + 10)));
    }
    EXPECT_TRUE(imported.count("KERNEL32.DLL")) << row.arch << ": no import table read";
    for (const std::string& dll : imported) EXPECT_TRUE(allowed.count(dll)) << row.arch << " imports " << dll;
  }
}

TEST(LauncherImports, TheTemplateCarriesNoTestHooks) {
  // The hooks' file name stands in every build that has them; the test
  // build shows that the search would find it.
  for (const char* arch : {"i686", "x86_64"}) {
    std::string product = test::readTextFile(test::windowsArtefact(arch, "corvane.exe"));
    std::string hooked = test::readTextFile(test::windowsArtefact(arch, "tests/corvane-hooked.exe"));
    ASSERT_FALSE(product.empty()) << arch;
    EXPECT_EQ(product.find("corvane-hooks.txt"), std::string::npos) << arch;
    EXPECT_NE(hooked.find("corvane-hooks.txt"), std::string::npos) << arch;
  }
}

}  // namespace
}  // namespace corvane
