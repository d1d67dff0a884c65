// The templates as a loader sees them, read with mingw's objdump, not with
// our own reader: the launcher must start on a bare Windows, so it may import
// only system DLLs that every Windows has; and the layout that keeps the
// image small must keep ASLR, DEP, its relocations, sections that are never
// both writable and executable, and (on x86_64) the unwind data of every
// function.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "paths.h"
#include "process.h"

namespace corvane {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Template {
  const char* arch;
  const char* name;
  const char* subsystem;
};
const Template kTemplates[] = {{"i686", "corvane.exe", "(Windows GUI)"},
                               {"x86_64", "corvane.exe", "(Windows GUI)"},
                               {"i686", "corvane-console.exe", "(Windows CUI)"},
                               {"x86_64", "corvane-console.exe", "(Windows CUI)"},
                               {"i686", "tests/corvane-hooked.exe", "(Windows GUI)"},
                               {"x86_64", "tests/corvane-hooked.exe", "(Windows GUI)"}};

std::string tool(const std::string& arch, const std::string& name, const std::string& option,
                 const std::string& file) {
  test::ProcessResult run =
      test::runProcess({arch + "-w64-mingw32-" + name, option, test::windowsArtefact(arch, file)}, 60);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// The hexadecimal number after "\n|label|" in objdump's private headers.
unsigned long headerValue(const std::string& dump, const std::string& label) {
  size_t at = dump.find("\n" + label);
  if (at == std::string::npos) return 0;
  return std::stoul(dump.substr(at + 1 + label.size()), nullptr, 16);
}

// The size of data directory |index|, from "Entry 5 00011000 00000890 Base
// Relocation Directory".
unsigned long directorySize(const std::string& dump, int index) {
  std::string label = std::string("\nEntry ") + "0123456789abcdef"[index] + " ";
  size_t at = dump.find(label);
  if (at == std::string::npos) return 0;
  std::istringstream fields(dump.substr(at + label.size(), 40));
  std::string address, size;
  fields >> address >> size;
  return std::stoul(size, nullptr, 16);
}

struct Section {
  unsigned long size;
  std::string flags;  // objdump's line: "CONTENTS, ALLOC, LOAD, READONLY, CODE"
};

// The sections of objdump -h by name.
std::map<std::string, Section> sections(const std::string& dump) {
  std::map<std::string, Section> found;
  std::istringstream lines(dump);
  std::string line, flags;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index;
    std::string name, size;
    if (fields >> index >> name >> size && std::getline(lines, flags))
      found[name] = {std::stoul(size, nullptr, 16), flags};
  }
  return found;
}

TEST(LauncherImports, OnlySystemDllsAndTheirOwnSubsystem) {
  const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL", "MSVCRT.DLL"};
  for (const Template& row : kTemplates) {
    SCOPED_TRACE(std::string(row.arch) + "/" + row.name);
    std::string dump = tool(row.arch, "objdump", "-p", row.name);
    size_t subsystem = dump.find("\nSubsystem\t");
    ASSERT_NE(subsystem, std::string::npos) << dump;
    EXPECT_NE(dump.substr(subsystem, dump.find('\n', subsystem + 1) - subsystem).find(row.subsystem),
              std::string::npos);
    std::set<std::string> imported;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
      size_t at = line.find("DLL Name: ");
      if (at != std::string::npos) imported.insert(upper(line.substr(at + 10)));
    }
    EXPECT_TRUE(imported.count("KERNEL32.DLL")) << "no import table read";
    for (const std::string& dll : imported) EXPECT_TRUE(allowed.count(dll)) << "imports " << dll;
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

TEST(LauncherImage, KeepsAslrDepRelocationsAndSeparatesCodeFromWritableData) {
  const unsigned long kHighEntropyVa = 0x20, kDynamicBase = 0x40, kNxCompat = 0x100;
  for (const Template& row : kTemplates) {
    SCOPED_TRACE(std::string(row.arch) + "/" + row.name);
    bool x64 = std::string(row.arch) == "x86_64";
    std::string headers = tool(row.arch, "objdump", "-p", row.name);
    unsigned long characteristics = headerValue(headers, "DllCharacteristics\t");
    EXPECT_TRUE(characteristics & kDynamicBase) << std::hex << characteristics;
    EXPECT_TRUE(characteristics & kNxCompat) << std::hex << characteristics;
    EXPECT_EQ((characteristics & kHighEntropyVa) != 0, x64) << std::hex << characteristics;
    // A relocation directory that is there but empty would pass for ASLR
    // and leave the image at its preferred base.
    EXPECT_GT(directorySize(headers, 5), 0u) << "no base relocations";
    if (x64) EXPECT_GT(directorySize(headers, 3), 0u) << "no exception directory";

    std::map<std::string, Section> found = sections(tool(row.arch, "objdump", "-h", row.name));
    ASSERT_TRUE(found.count(".text")) << "no sections read";
    EXPECT_TRUE(found.count(".reloc"));
    EXPECT_EQ(found.count(".pdata"), x64 ? 1u : 0u);
    for (const auto& section : found) {
      bool code = section.second.flags.find("CODE") != std::string::npos;
      bool readOnly = section.second.flags.find("READONLY") != std::string::npos;
      EXPECT_FALSE(code && !readOnly) << section.first << " is writable code: " << section.second.flags;
    }
  }
}

// The x86_64 ABI asks for unwind data for every function that is not a
// leaf: an exception or a stack walk through a function without it goes
// astray. Read from the unstripped twin, which has the symbols.
TEST(LauncherImage, EveryX86_64FunctionHasUnwindData) {
  std::string headers = tool("x86_64", "objdump", "-p", "corvane-unstripped.exe");
  // " 000000014000e000:\t0000000140001000 0000000140001067 000000014000d3b8"
  std::set<std::string> covered;
  size_t table = headers.find("The Function Table");
  ASSERT_NE(table, std::string::npos) << "no function table";
  std::istringstream lines(headers.substr(table));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string entry, begin;
    if (fields >> entry >> begin && entry.size() == 17 && entry.back() == ':') covered.insert(begin);
  }
  ASSERT_FALSE(covered.empty()) << "no function table read";

  std::istringstream symbols(tool("x86_64", "nm", "-n", "corvane-unstripped.exe"));
  std::set<std::string> imported;  // names X with a __imp_X: their thunks
  std::vector<std::pair<std::string, std::string>> functions;
  while (std::getline(symbols, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    if (name.rfind("__imp_", 0) == 0) imported.insert(name.substr(6));
    // Section symbols and the layout's own markers are no functions.
    if ((type == "t" || type == "T") && name[0] != '.' && name.rfind("__corvane_", 0) != 0)
      functions.push_back({name, address});
  }
  int checked = 0;
  for (const auto& function : functions) {
    // An import thunk is a single jump, which moves no register the
    // unwinder restores.
    if (imported.count(function.first)) continue;
    ++checked;
    EXPECT_TRUE(covered.count(function.second)) << function.first << " at " << function.second << " has no unwind data";
  }
  EXPECT_GT(checked, 0) << "no function symbols read";
}

}  // namespace
}  // namespace corvane
