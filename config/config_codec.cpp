#include "config/config_codec.h"

#include <string.h>

#include "config/cipher_key.h"

namespace {
const int kDecodedFieldSize = 256;
char decodedField[kDecodedFieldSize];
}  // namespace

int hexDigitValue(char character) {
  int k = static_cast<signed char>(character);
  if (static_cast<unsigned char>(k - 48) <= 9) return k - 48;
  return k - 55;
}

const char* decodeConfigField(const char* hexText) {
  memset(decodedField, 0, sizeof decodedField);
  size_t byteCount = strlen(hexText) / 2;
  if (byteCount > kDecodedFieldSize - 1) byteCount = kDecodedFieldSize - 1;
  for (size_t j = 0; j < byteCount; ++j) {
    int value = hexDigitValue(hexText[2 * j]) * 16 + hexDigitValue(hexText[2 * j + 1]);
    decodedField[j] = static_cast<char>((value & 0xFF) ^ static_cast<unsigned char>(kCipherKey[j % 17]));
  }
  return decodedField;
}
