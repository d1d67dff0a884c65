#include "embedded_files.h"

#include <set>

#include "archive_layout.h"
#include "file_system.h"

namespace corvane {

namespace {

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

Bytes buildEmbeddedArchive(const LauncherConfigFile& config) {
  if (config.files.empty()) return Bytes{0};
  Bytes archive;
  appendU32(archive, static_cast<uint32_t>(config.files.size()));
  std::set<std::string> names;
  for (const EmbeddedFileRequest& file : config.files) {
    std::string where = config.path + ":" + std::to_string(file.line) + ": file: ";
    size_t slash = file.path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    if (!isPlainFileName(name.data(), name.size()))
      throw GeneratorError(where + "'" + name + "' cannot be a file name in the extraction folder");
    // The extraction folder is on a Windows file system: names differing
    // only in case would overwrite each other.
    if (!names.insert(lowerAscii(name)).second) throw GeneratorError(where + "a second file named '" + name + "'");
    Bytes data;
    uint64_t lastWrite;
    try {
      data = readWholeFile(file.path);
      lastWrite = fileLastWriteTime(file.path);
    } catch (const GeneratorError& error) {
      throw GeneratorError(where + error.what());
    }
    if (data.size() > 0xFFFFFFFFu) throw GeneratorError(where + file.path + ": larger than 4 GiB");
    archive.insert(archive.end(), name.begin(), name.end());
    archive.push_back(0);
    appendU32(archive, static_cast<uint32_t>(lastWrite));
    appendU32(archive, static_cast<uint32_t>(lastWrite >> 32));
    appendU32(archive, static_cast<uint32_t>(data.size()));
    archive.insert(archive.end(), data.begin(), data.end());
  }
  return archive;
}

std::string describeEmbeddedArchive(const Bytes& archive, const std::string& label) {
  int count = 0;
  ArchiveCheck check = checkEmbeddedArchive(archive.data(), archive.size(), &count);
  if (check == ArchiveNone) return "";
  if (check != ArchiveValid) throw GeneratorError(label + ": the embedded archive is damaged");
  std::string out;
  size_t offset = 4;
  for (int i = 0; i < count; ++i) {
    ArchiveEntry entry;
    readArchiveEntry(archive.data(), &offset, &entry);
    out += std::string("; file = ") + entry.name + " (" + std::to_string(entry.size) + " bytes)\n";
  }
  return out;
}

}  // namespace corvane
