// The splash image's pixels as the layered splash window takes them.
// Portable: no Windows.
#pragma once

#include <stdint.h>

// The longest side a splash image may have, in pixels, before and after it
// is scaled for the monitor; the generator refuses larger files.
const int kSplashImageSideLimit = 8192;

// |length| pixels at 96 DPI scaled for |dpi|, rounded to the nearest pixel
// and at least 1.
int scaledForDpi(int length, int dpi);

// Scales |source| (|width| x |height| pixels, 4 bytes each: blue, green,
// red and straight alpha, rows top down) to |targetWidth| x |targetHeight|
// in |target|, with each colour premultiplied by its alpha, as
// UpdateLayeredWindow takes them. Bilinear over the premultiplied values,
// so that a transparent pixel's colour never shows at an edge; at the
// same size every pixel is its own.
void premultipliedScaled(const uint8_t* source, int width, int height, uint8_t* target, int targetWidth,
                         int targetHeight);
