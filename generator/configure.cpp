#include "configure.h"

#include "config_codec.h"
#include "embedded_files.h"
#include "file_system.h"
#include "image_resources.h"
#include "manifest.h"
#include "version_resource.h"
#include "resource_ids.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "string_table.h"

namespace corvane {

namespace {

ResourceTree readResources(const PeImage& pe, const std::string& label) {
  return parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, label);
}

// Refuses an output that is the file |request| names.
void refuseIfOutput(const std::string& output, const LauncherConfigFile& config, const EmbeddedFileRequest& request,
                    const char* key) {
  if (!request.path.empty() && sameFile(request.path, output))
    throw GeneratorError(config.path + ":" + std::to_string(request.line) + ": " + key + ": " + request.path +
                         " is the output file itself; choose another output file");
}

// The fixed versions come from the texts; one stands in for the other when
// only one is given.
VersionInfo versionFromRequest(const VersionRequest& request) {
  VersionInfo info;
  info.strings = request.values;
  auto fixed = [&](const char* key, const char* otherwise) {
    auto text = request.values.find(key);
    if (text == request.values.end()) text = request.values.find(otherwise);
    return text == request.values.end() ? std::array<uint16_t, 4>{} : *parseFourPartVersion(text->second);
  };
  info.fileVersion = fixed("FileVersion", "ProductVersion");
  info.productVersion = fixed("ProductVersion", "FileVersion");
  return info;
}

std::string joinVersion(const std::array<uint16_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// [version] as it gives the executable's version resource again.
std::string describeVersion(const ResourceTree& tree, const std::string& label) {
  std::optional<VersionInfo> info = versionOf(tree, label);
  if (!info) return "";
  std::map<std::string, std::string> strings = info->strings;
  std::string out = "\n[version]\n";
  auto line = [&](const std::string& key, const std::string& fallback) {
    auto text = strings.find(key);
    out += key + " = " + (text != strings.end() ? text->second : fallback) + "\n";
    if (text != strings.end()) strings.erase(text);
  };
  line("FileVersion", joinVersion(info->fileVersion));
  line("ProductVersion", joinVersion(info->productVersion));
  for (const char* key : kVersionStringKeys)
    if (strings.count(key)) line(key, "");
  for (const auto& rest : strings) out += "; not kept by [version]: " + rest.first + " = " + rest.second + "\n";
  return out;
}

}  // namespace

void refuseOutputAmongInputs(const std::string& output, const std::string& templatePath,
                             const LauncherConfigFile& config) {
  if (sameFile(output, config.path))
    throw GeneratorError(output + ": is the configuration file itself; choose another output file");
  if (sameFile(output, templatePath))
    throw GeneratorError(output + ": is the template itself; choose another output file");
  for (const EmbeddedFileRequest& file : config.files) refuseIfOutput(output, config, file, "file");
  refuseIfOutput(output, config, config.splashBitmap, "splashBitmap");
  refuseIfOutput(output, config, config.icon, "icon");
}

Bytes configureExecutable(const Bytes& image, const LauncherConfigFile& config, const std::string& label) {
  PeImage pe(image, label);
  ResourceTree tree = readResources(pe, label);
  for (const auto& entry : config.strings) {
    std::u16string text;
    // The parser checked every line; a text that still fails is the caller's fault.
    if (!utf8ToUtf16(entry.second, text)) throw GeneratorError(config.path + ": a text is not valid UTF-8");
    writeTableString(tree, entry.first, text, label);
  }
  // The archive replaces whatever the template carried, in its language.
  LanguageMap& archive = tree[ResourceKey::number(kResourceRcData)][ResourceKey::number(IDR_EMBEDDED_ARCHIVE)];
  ResourceKey language = archive.empty() ? ResourceKey::number(0) : archive.begin()->first;
  archive.clear();
  archive[language] = ResourceData{buildEmbeddedArchive(config, embeddedFilesLimit(pe.machine())), 0};

  auto readNamed = [&](const EmbeddedFileRequest& request, const char* key) {
    try {
      return readWholeFile(request.path);
    } catch (const GeneratorError& error) {
      throw GeneratorError(config.path + ":" + std::to_string(request.line) + ": " + key + ": " + error.what());
    }
  };
  if (!config.splashBitmap.path.empty()) {
    Bytes bitmap = bitmapResourceFromBmp(readNamed(config.splashBitmap, "splashBitmap"), config.splashBitmap.path);
    LanguageMap& splash = tree[ResourceKey::number(kResourceBitmap)][ResourceKey::number(IDB_SPLASH)];
    ResourceKey splashLanguage = splash.empty() ? ResourceKey::number(0) : splash.begin()->first;
    splash.clear();
    splash[splashLanguage] = ResourceData{bitmap, 0};
  }
  if (!config.icon.path.empty()) replaceIcons(tree, readNamed(config.icon, "icon"), config.icon.path);
  configureManifest(tree, config.manifest, config.path, label);
  if (config.version.line != 0) writeVersion(tree, versionFromRequest(config.version), label);
  return pe.withResourceSection(serializeResourceTree(tree, pe.resourceSection().virtualAddress));
}

std::string describeExecutable(const Bytes& image, const std::string& label) {
  PeImage pe(image, label);
  ResourceTree tree = readResources(pe, label);
  std::string out = "[settings]\n";
  bool inMessages = false;
  for (const FieldInfo& field : configFields()) {
    if (field.isMessage() && !inMessages) {
      out += "\n[messages]\n";
      inMessages = true;
    }
    std::string value = utf16ToUtf8(readTableString(tree, field.id, label).value_or(u""));
    if (field.kind == FieldKind::Enciphered) {
      std::string stored = value;
      value = decodeConfigField(stored.c_str());
      if (encodeMainClass(value) != stored) out += "; the stored main class is not one this tool wrote: " + stored + "\n";
    }
    out += std::string(field.key) + " = " + value + "\n";
  }
  out += describeManifest(tree);
  out += describeVersion(tree, label);
  auto rcdata = tree.find(ResourceKey::number(kResourceRcData));
  if (rcdata != tree.end()) {
    auto archive = rcdata->second.find(ResourceKey::number(IDR_EMBEDDED_ARCHIVE));
    if (archive != rcdata->second.end() && !archive->second.empty()) {
      std::string files = describeEmbeddedArchive(archive->second.begin()->second.bytes, label);
      if (!files.empty()) out += "\n[files]\n; embedded (their paths are not kept)\n" + files;
    }
  }
  return out;
}

}  // namespace corvane
