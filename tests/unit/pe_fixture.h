// The start of a PE image whose header names |machine|: all a reader of the
// machine type looks at.
#pragma once

#include <string>

namespace fake {

inline std::string peImage(unsigned machine) {
  std::string image(0x40, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  image += std::string("PE\0\0", 4);
  image += static_cast<char>(machine & 0xFF);
  image += static_cast<char>(machine >> 8);
  return image + std::string(16, '\0');
}

}  // namespace fake
