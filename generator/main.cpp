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
#include "string_table.h"

namespace {

const char kUsage[] =
    "usage: corvane-config build CONFIG.ini -o OUT.exe [--template PATH]\n"
    "       corvane-config show EXE\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Beside the generator, or where the build puts the i686 template.
std::string defaultTemplate() {
  std::string own = corvane::ownDirectory();
  for (const char* candidate : {"/corvane.exe", "/../i686/corvane.exe"}) {
    std::string path = own + candidate;
    if (corvane::isRegularFile(path)) return path;
  }
  return own + "/corvane.exe";
}

int build(int argc, char** argv) {
  std::string config, output, templatePath;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-o" || arg == "--template") && i + 1 < argc) {
      (arg == "-o" ? output : templatePath) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && config.empty()) {
      config = arg;
    } else {
      return usage();
    }
  }
  if (config.empty() || output.empty()) return usage();
  if (templatePath.empty()) templatePath = defaultTemplate();

  corvane::Bytes configText = corvane::readWholeFile(config);
  corvane::LauncherConfigFile parsed =
      corvane::parseConfigFile(std::string(configText.begin(), configText.end()), config);
  corvane::refuseOutputAmongInputs(output, templatePath, parsed);
  corvane::Bytes image = corvane::readWholeFile(templatePath);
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
