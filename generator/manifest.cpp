#include "manifest.h"

namespace corvane {

namespace {

const uint16_t kApplicationManifest = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID

const char kCodePageOpen[] = "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">";
const char kCodePageClose[] = "</activeCodePage>";
const char kSettingsOpen[] = "<windowsSettings>";
const char kApplicationOpen[] = "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">";
const char kAssemblyClose[] = "</assembly>";

// The languages of manifest 1, or null; const or not as |tree| is.
template <typename Tree>
auto findManifest(Tree& tree) -> decltype(&tree.begin()->second.begin()->second) {
  auto type = tree.find(ResourceKey::number(kResourceManifest));
  if (type == tree.end()) return nullptr;
  auto name = type->second.find(ResourceKey::number(kApplicationManifest));
  if (name == type->second.end() || name->second.empty()) return nullptr;
  return &name->second;
}

}  // namespace

std::string withActiveCodePage(const std::string& manifest, const std::string& codePage) {
  const std::string element = kCodePageOpen + codePage + kCodePageClose;
  // The manifests edited here are the templates' and this tool's own, so
  // the forms they write are the forms looked for.
  size_t named = manifest.find("<activeCodePage");
  if (named != std::string::npos) {
    size_t close = manifest.find(kCodePageClose, named);
    if (close == std::string::npos) throw GeneratorError("its activeCodePage element is not closed");
    return manifest.substr(0, named) + element + manifest.substr(close + sizeof kCodePageClose - 1);
  }
  size_t settings = manifest.find(kSettingsOpen);
  if (settings != std::string::npos) {
    size_t inside = settings + sizeof kSettingsOpen - 1;
    return manifest.substr(0, inside) + element + manifest.substr(inside);
  }
  if (manifest.find("windowsSettings") != std::string::npos)
    throw GeneratorError("its windowsSettings element is in a form this tool does not edit");
  size_t end = manifest.rfind(kAssemblyClose);
  if (end == std::string::npos) throw GeneratorError("it is not an application manifest (no </assembly>)");
  return manifest.substr(0, end) + kApplicationOpen + kSettingsOpen + element + "</windowsSettings></application>" +
         manifest.substr(end);
}

std::string activeCodePageOf(const std::string& manifest) {
  size_t named = manifest.find("<activeCodePage");
  if (named == std::string::npos) return "";
  size_t begin = manifest.find('>', named), end = manifest.find(kCodePageClose, named);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  return manifest.substr(begin + 1, end - begin - 1);
}

void configureManifest(ResourceTree& tree, const ManifestRequest& request, const std::string& configPath,
                       const std::string& label) {
  const ManifestSetting& codePage = request.activeCodePage;
  if (codePage.value.empty()) return;
  auto fail = [&](const std::string& why) {
    throw GeneratorError(configPath + ":" + std::to_string(codePage.line) + ": activeCodePage: " + why);
  };
  LanguageMap* manifests = findManifest(tree);
  if (manifests == nullptr) fail("the template " + label + " has no application manifest (RT_MANIFEST 1)");
  for (auto& language : *manifests) {
    std::string text(language.second.bytes.begin(), language.second.bytes.end());
    try {
      text = withActiveCodePage(text, codePage.value);
    } catch (const GeneratorError& error) {
      fail("cannot edit the manifest of the template " + label + ": " + error.what());
    }
    language.second.bytes.assign(text.begin(), text.end());
  }
}

std::string describeManifest(const ResourceTree& tree) {
  const LanguageMap* manifests = findManifest(tree);
  if (manifests == nullptr) return "";
  const Bytes& bytes = manifests->begin()->second.bytes;
  std::string codePage = activeCodePageOf(std::string(bytes.begin(), bytes.end()));
  if (codePage.empty()) return "";
  if (codePage != kUtf8CodePage)
    return "\n[manifest]\n; the manifest names the code page '" + codePage + "', which this tool does not write\n";
  return "\n[manifest]\nactiveCodePage = " + codePage + "\n";
}

}  // namespace corvane
