// corvane-config: writes an application's configuration into a copy of the
// launcher template, and reads it back.
#include <cstdio>
#include <cstring>
#include <string>

#include "configure.h"
#include "file_system.h"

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
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      std::fclose(file);
      return path;
    }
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
  corvane::Bytes image = corvane::readWholeFile(templatePath);
  if (corvane::sameFile(templatePath, output))
    throw corvane::GeneratorError(output + ": is the template itself; choose another output file");
  corvane::replaceFileAtomically(output, corvane::configureExecutable(image, parsed, templatePath));
  return 0;
}

int show(int argc, char** argv) {
  if (argc != 3) return usage();
  std::string text = corvane::describeExecutable(corvane::readWholeFile(argv[2]), argv[2]);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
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
    std::fprintf(stderr, "corvane-config: %s\n", error.what());
    return 1;
  }
}
