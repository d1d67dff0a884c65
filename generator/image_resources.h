// The splash bitmap and the application icon, from the files users have
// (BMP and ICO) to the forms Windows keeps in resources.
#pragma once

#include <string>

#include "bytes.h"
#include "resource_tree.h"

namespace corvane {

// The splash image as the launcher keeps it: the PNG, JPEG or BMP |file|
// itself, once its signature, header, dimensions (each at most
// kSplashImageSideLimit) and, for a PNG, every chunk with its CRC have been
// checked. Throws GeneratorError naming |label| for any other file.
Bytes splashImageResource(const Bytes& file, const std::string& label);
// The file extension of a stored splash image: "png", "jpg" or "bmp".
std::string splashImageExtension(const Bytes& resource);

// A BMP file as an RT_BITMAP resource: the file without its 14-byte file
// header. Throws GeneratorError naming |label| for a file that is not a BMP.
Bytes bitmapResourceFromBmp(const Bytes& file, const std::string& label);

// The BMP file that gives |resource| (an RT_BITMAP) again: the file header
// in front, the pixels right behind the colour table.
Bytes bmpFileFromBitmapResource(const Bytes& resource, const std::string& label);

// The ICO file that gives the icons of |tree| (RT_GROUP_ICON, first group)
// again, images in the group's order; empty when |tree| has none.
Bytes icoFileFromIcons(const ResourceTree& tree, const std::string& label);

// Replaces every icon of |tree| with the images of the ICO |file|: one
// RT_ICON per image (identifiers 1, 2, ...) and an RT_GROUP_ICON 1 whose
// 14-byte entries name them. Throws GeneratorError naming |label|.
void replaceIcons(ResourceTree& tree, const Bytes& file, const std::string& label);

}  // namespace corvane
