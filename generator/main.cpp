// corvane-config: writes an application's configuration into a copy of the
// launcher template, and reads it back.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "configure.h"
#include "file_system.h"
#include "pe_image.h"
#include "string_table.h"

namespace {

const char kUsage[] =
    "usage: corvane-config build CONFIG.ini -o OUT.exe [--arch i686|x86_64] [--template PATH]\n"
    "       corvane-config show EXE\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The widths a template is built for, by the machine type of its PE header.
struct Width {
  const char* name;
  uint16_t machine;
};
const Width kWidths[] = {{"i686", 0x014C}, {"x86_64", 0x8664}};

const Width* widthNamed(const std::string& name) {
  for (const Width& width : kWidths)
    if (name == width.name) return &width;
  return nullptr;
}

uint16_t machineOf(const corvane::Bytes& image, const std::string& label) {
  return corvane::PeImage(image, label).machine();
}

// Refuses a template of another width than |width|.
void requireWidth(const corvane::Bytes& image, const std::string& path, const Width& width) {
  uint16_t machine = machineOf(image, path);
  if (machine == width.machine) return;
  std::string actual = "another machine";
  for (const Width& other : kWidths)
    if (other.machine == machine) actual = other.name;
  throw corvane::GeneratorError(path + ": is a template for " + actual + ", not for " + width.name);
}

// The template of |width| when none is given: an installed layout's
// templates/<arch>/ beside the generator, then the build tree's
// build/<arch>/ beside build/native/, and last a corvane.exe beside the
// generator, which is taken only when it is of that width, so the width
// never depends on which files happen to lie there.
std::string defaultTemplate(const Width& width) {
  std::string own = corvane::ownDirectory();
  if (own.empty()) throw corvane::GeneratorError("cannot tell where corvane-config lies; give --template");
  std::string looked;
  for (std::string path : {own + "/templates/" + width.name + "/corvane.exe", own + "/../" + width.name + "/corvane.exe"}) {
    if (corvane::isRegularFile(path)) return path;
    looked += path + ", ";
  }
  std::string beside = own + "/corvane.exe";
  if (corvane::isRegularFile(beside) && machineOf(corvane::readWholeFile(beside), beside) == width.machine) return beside;
  throw corvane::GeneratorError(std::string("no ") + width.name + " template found (looked for " + looked + beside +
                                "); give --template or --arch");
}

int build(int argc, char** argv) {
  std::string config, output, templatePath, arch = "i686";
  bool archGiven = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-o" || arg == "--template") && i + 1 < argc) {
      (arg == "-o" ? output : templatePath) = argv[++i];
    } else if (arg == "--arch" && i + 1 < argc) {
      arch = argv[++i];
      archGiven = true;
    } else if (!arg.empty() && arg[0] != '-' && config.empty()) {
      config = arg;
    } else {
      return usage();
    }
  }
  if (config.empty() || output.empty()) return usage();
  const Width* width = widthNamed(arch);
  if (!width) {
    std::fprintf(stderr, "corvane-config: --arch takes i686 or x86_64, not '%s'\n", arch.c_str());
    return usage();
  }
  // A width that was asked for, or that chose the template, must be the
  // template's own: a launcher of the other width cannot load its runtime.
  bool widthKnown = archGiven || templatePath.empty();
  if (templatePath.empty()) templatePath = defaultTemplate(*width);

  corvane::Bytes configText = corvane::readWholeFile(config);
  corvane::LauncherConfigFile parsed =
      corvane::parseConfigFile(std::string(configText.begin(), configText.end()), config);
  corvane::refuseOutputAmongInputs(output, templatePath, parsed);
  corvane::Bytes image = corvane::readWholeFile(templatePath);
  if (widthKnown) requireWidth(image, templatePath, *width);
  corvane::replaceFileAtomically(output, corvane::configureExecutable(image, parsed, templatePath));
  return 0;
}

int show(int argc, char** argv) {
  if (argc != 3) return usage();
  std::string text = corvane::describeExecutable(corvane::readWholeFile(argv[2]), argv[2]);
  return corvane::writeText(stdout, text) ? 0 : 1;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  try {
    if (std::strcmp(argv[1], "build") == 0) return build(argc, argv);
    if (std::strcmp(argv[1], "show") == 0) return show(argc, argv);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    return usage();
  } catch (const corvane::GeneratorError& error) {
    corvane::writeText(stderr, std::string("corvane-config: ") + error.what() + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("corvane-config: not enough memory\n", stderr);
    return 1;
  }
}

}  // namespace

#ifdef _WIN32
// The command line as UTF-16, passed on as UTF-8: the ANSI form that main()
// gets would turn every character outside the code page into '?'.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(corvane::utf16ToUtf8(std::u16string(argv[i], argv[i] + std::wcslen(argv[i]))));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return run(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
