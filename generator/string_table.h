// String-table resources: blocks of 16 length-prefixed UTF-16 strings; the
// string with identifier n is entry n mod 16 of the block named n / 16 + 1.
#pragma once

#include <optional>
#include <string>

#include "resource_tree.h"

namespace corvane {

// The string |id| as stored, or nothing when no block holds it. Where a block
// exists in several languages the first (lowest) language is read.
std::optional<std::u16string> readTableString(const ResourceTree& tree, uint16_t id, const std::string& label);

// Stores |text| as string |id| in every language of its block; a new block
// takes the language of the tree's other string blocks (neutral without any).
// An empty text where no block holds |id| adds none: an absent string reads
// as empty, as the launcher reads it.
// Throws GeneratorError naming |label| (the image) for a damaged block.
void writeTableString(ResourceTree& tree, uint16_t id, const std::u16string& text,
                      const std::string& label = "the template");

// UTF-8 to UTF-16; false for a malformed sequence.
bool utf8ToUtf16(const std::string& in, std::u16string& out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::u16string& in);

}  // namespace corvane
