// Fuzzes the generator's readers of outside input, one reader per
// executable (CORVANE_FUZZ_READER picks it): the configuration file, the
// template's headers with its resource tree, a resource section alone, the
// splash bitmap, the icon and the splash image. Whatever the bytes, a reader returns or throws
// GeneratorError naming the input; what it accepts it writes back in a form
// it accepts again; and no input makes it hold more than a small multiple of
// its own size.
#include <sanitizer/allocator_interface.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "config_file.h"
#include "image_resources.h"
#include "pe_image.h"
#include "resources/resource_ids.h"
#include "resource_tree.h"
#include "string_table.h"

namespace {

using namespace corvane;

// Bytes the reader holds at its peak, counted by the allocator's hooks
// while one input runs.
int64_t liveBytes = 0, peakBytes = 0;
bool counting = false;

void onAllocate(const volatile void*, size_t size) {
  if (!counting) return;
  liveBytes += static_cast<int64_t>(size);
  if (liveBytes > peakBytes) peakBytes = liveBytes;
}

void onFree(const volatile void* pointer) {
  if (counting && pointer != nullptr)
    liveBytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

// The readers copy their input a few times over and keep a map node per
// directory entry; sixteen times the input and a fixed allowance for small
// inputs leave room for that and nothing like the hundredfold a shared
// directory once cost.
const int64_t kMemoryFactor = 16, kMemoryAllowance = 256 * 1024;

// The fixtures' resource sections are laid out for this address.
const uint32_t kSectionRva = 0x1000;

bool sameTree(const ResourceTree& a, const ResourceTree& b) {
  if (a.size() != b.size()) return false;
  for (auto type = a.begin(), other = b.begin(); type != a.end(); ++type, ++other) {
    if (!(type->first == other->first) || type->second.size() != other->second.size()) return false;
    for (auto name = type->second.begin(), otherName = other->second.begin(); name != type->second.end();
         ++name, ++otherName) {
      if (!(name->first == otherName->first) || name->second.size() != otherName->second.size()) return false;
      for (auto language = name->second.begin(), otherLanguage = otherName->second.begin();
           language != name->second.end(); ++language, ++otherLanguage)
        if (!(language->first == otherLanguage->first) || language->second.bytes != otherLanguage->second.bytes ||
            language->second.codePage != otherLanguage->second.codePage)
          return false;
    }
  }
  return true;
}

// Each reader's name for its input, which every refusal must start with.
const char* const kConfigurationLabel = "fuzz.ini";
const char* const kTemplateLabel = "fuzz.exe";
const char* const kResourcesLabel = "fuzz.rsrc";
const char* const kBitmapLabel = "fuzz.bmp";
const char* const kIconLabel = "fuzz.ico";
const char* const kImageLabel = "fuzz.png";

void readConfiguration(const Bytes& input) {
  LauncherConfigFile config = parseConfigFile(std::string(input.begin(), input.end()), kConfigurationLabel);
  // Every text it accepts can be stored as the launcher reads it.
  for (const auto& entry : config.strings) {
    std::u16string units;
    if (!utf8ToUtf16(entry.second, units) || units.size() > 0xFFFF) __builtin_trap();
    // [environment] is stored as one text of NAME=value lines.
    const char16_t lineEnd = entry.first == IDS_ENVIRONMENT ? u'\n' : u'\t';
    for (char16_t c : units)
      if (c < 0x20 && c != '\t' && c != lineEnd) __builtin_trap();
  }
}

void readTemplate(const Bytes& input) {
  PeImage image(input, kTemplateLabel);
  ResourceTree tree = parseResourceTree(image.resourceBytes(), image.resourceSection().virtualAddress, kTemplateLabel);
  Bytes rewritten = image.withResourceSection(serializeResourceTree(tree, image.resourceSection().virtualAddress));
  // What the generator writes must pass its own checks, with the same tree.
  PeImage again(rewritten, "rewritten.exe");
  ResourceTree reread = parseResourceTree(again.resourceBytes(), again.resourceSection().virtualAddress, "rewritten.exe");
  if (!sameTree(tree, reread)) __builtin_trap();
}

void readResources(const Bytes& input) {
  ResourceTree tree = parseResourceTree(input, kSectionRva, kResourcesLabel);
  Bytes written = serializeResourceTree(tree, kSectionRva);
  if (!sameTree(parseResourceTree(written, kSectionRva, "written.rsrc"), tree)) __builtin_trap();
}

void readBitmap(const Bytes& input) {
  if (bitmapResourceFromBmp(input, kBitmapLabel).size() > input.size()) __builtin_trap();
}

void readIcon(const Bytes& input) {
  ResourceTree tree;
  replaceIcons(tree, input, kIconLabel);
  size_t images = 0;
  for (const auto& name : tree[ResourceKey::number(kResourceIcon)])
    for (const auto& language : name.second) images += language.second.bytes.size();
  if (images > input.size()) __builtin_trap();
}

// The image is kept as it came, once its checks pass.
void readImage(const Bytes& input) {
  if (splashImageResource(input, kImageLabel) != input) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input(data, data + size);
  liveBytes = peakBytes = 0;
  counting = true;
  try {
    CORVANE_FUZZ_READER(input);
  } catch (const GeneratorError& error) {
    // A refusal is what a damaged input should get, and it names the input:
    // "fuzz.ini:LINE: ..." or "fuzz.exe: ...".
    std::string text = error.what(), label = CORVANE_FUZZ_LABEL;
    if (text.compare(0, label.size(), label) != 0 || (text[label.size()] != ':')) __builtin_trap();
  }
  counting = false;
  if (peakBytes > kMemoryFactor * static_cast<int64_t>(size) + kMemoryAllowance) __builtin_trap();
  return 0;
}
