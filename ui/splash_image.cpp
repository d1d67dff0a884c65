#include "ui/splash_image.h"

#include <stddef.h>

namespace {

// Channel |channel| of the pixel at |pixel|, premultiplied: alpha itself,
// a colour times alpha / 255, rounded.
int premultiplied(const uint8_t* pixel, int channel) {
  int alpha = pixel[3];
  return channel == 3 ? alpha : (pixel[channel] * alpha + 127) / 255;
}

// Where the centres of |targetLength| pixels fall among |length| source
// pixels, in 1/65536 of a pixel, clamped to the first and the last: the
// position of target pixel |index|.
// Both lengths are at most kSplashImageSideLimit (2^13), so the step fits 32
// bits without sign: no 64-bit division, which i686 has only as a library call.
int sourcePosition(int index, int length, int targetLength) {
  int step = static_cast<int>((static_cast<unsigned>(length) << 16) / static_cast<unsigned>(targetLength));
  int position = index * step + step / 2 - 32768;
  int last = (length - 1) << 16;
  return position < 0 ? 0 : position > last ? last : position;
}

}  // namespace

int scaledForDpi(int length, int dpi) {
  int scaled = (length * dpi + 48) / 96;
  return scaled > 0 ? scaled : 1;
}

void premultipliedScaled(const uint8_t* source, int width, int height, uint8_t* target, int targetWidth,
                         int targetHeight) {
  for (int y = 0; y < targetHeight; ++y) {
    int sy = sourcePosition(y, height, targetHeight);
    int y0 = sy >> 16, fy = sy >> 8 & 255, y1 = y0 + 1 < height ? y0 + 1 : y0;
    for (int x = 0; x < targetWidth; ++x) {
      int sx = sourcePosition(x, width, targetWidth);
      int x0 = sx >> 16, fx = sx >> 8 & 255, x1 = x0 + 1 < width ? x0 + 1 : x0;
      const uint8_t* p00 = source + 4 * (static_cast<ptrdiff_t>(y0) * width + x0);
      const uint8_t* p10 = source + 4 * (static_cast<ptrdiff_t>(y0) * width + x1);
      const uint8_t* p01 = source + 4 * (static_cast<ptrdiff_t>(y1) * width + x0);
      const uint8_t* p11 = source + 4 * (static_cast<ptrdiff_t>(y1) * width + x1);
      for (int channel = 0; channel < 4; ++channel) {
        int top = premultiplied(p00, channel) * (256 - fx) + premultiplied(p10, channel) * fx;
        int bottom = premultiplied(p01, channel) * (256 - fx) + premultiplied(p11, channel) * fx;
        *target++ = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
      }
    }
  }
}
