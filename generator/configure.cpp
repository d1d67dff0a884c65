#include "configure.h"

#include "config_codec.h"
#include "embedded_files.h"
#include "file_system.h"
#include "image_resources.h"
#include "manifest.h"
#include "resource_ids.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "string_table.h"

namespace corvane {

namespace {

ResourceTree readResources(const PeImage& pe, const std::string& label) {
  return parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, label);
}

std::string toUtf16OrThrow(const std::string& text, std::u16string& out) {
  if (!utf8ToUtf16(text, out)) throw GeneratorError("a text is not valid UTF-8");
  return text;
}

}  // namespace

Bytes configureExecutable(const Bytes& image, const LauncherConfigFile& config, const std::string& label) {
  PeImage pe(image, label);
  ResourceTree tree = readResources(pe, label);
  for (const auto& entry : config.strings) {
    std::u16string text;
    toUtf16OrThrow(entry.second, text);
    writeTableString(tree, entry.first, text);
  }
  // The archive replaces whatever the template carried, in its language.
  LanguageMap& archive = tree[ResourceKey::number(kResourceRcData)][ResourceKey::number(IDR_EMBEDDED_ARCHIVE)];
  ResourceKey language = archive.empty() ? ResourceKey::number(0) : archive.begin()->first;
  archive.clear();
  archive[language] = ResourceData{buildEmbeddedArchive(config), 0};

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
