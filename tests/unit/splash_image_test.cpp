// The splash image's pixels as the layered window gets them: premultiplied
// by their alpha, and scaled for the monitor's DPI over premultiplied values.
#include <gtest/gtest.h>

#include <vector>

#include "ui/splash_image.h"

namespace {

using Pixels = std::vector<uint8_t>;

Pixels scaled(const Pixels& source, int width, int height, int targetWidth, int targetHeight) {
  Pixels target(4u * targetWidth * targetHeight, 0xCD);
  premultipliedScaled(source.data(), width, height, target.data(), targetWidth, targetHeight);
  return target;
}

TEST(SplashImage, AtItsOwnSizeEachPixelIsPremultipliedByItsAlpha) {
  // Blue, green, red, alpha.
  Pixels source = {255, 255, 255, 255, 255, 128, 0, 128, 200, 100, 50, 0, 10, 20, 30, 1, 255, 255, 255, 64, 7, 7, 7, 255};
  Pixels expected = {255, 255, 255, 255, 128, 64, 0, 128, 0, 0, 0, 0, 0, 0, 0, 1, 64, 64, 64, 64, 7, 7, 7, 255};
  EXPECT_EQ(scaled(source, 3, 2, 3, 2), expected);
}

TEST(SplashImage, ScalingBlendsPremultipliedValuesSoATransparentColourNeverShows) {
  // Opaque red beside transparent green: between them only red fades.
  Pixels source = {0, 0, 255, 255, 0, 255, 0, 0};
  Pixels wide = scaled(source, 2, 1, 4, 1);
  ASSERT_EQ(wide.size(), 16u);
  EXPECT_EQ((Pixels(wide.begin(), wide.begin() + 4)), (Pixels{0, 0, 255, 255}));
  EXPECT_EQ((Pixels(wide.end() - 4, wide.end())), (Pixels{0, 0, 0, 0}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wide[4 * i + 1], 0) << "no green at pixel " << i;
    EXPECT_EQ(wide[4 * i + 2], wide[4 * i + 3]) << "red as opaque as it is premultiplied, pixel " << i;
  }
  EXPECT_GT(wide[6], wide[10]) << "fading from left to right";
  // A plain colour stays that colour at any size.
  Pixels plain(4 * 3 * 2);
  for (size_t i = 0; i < plain.size(); i += 4) plain[i] = 40, plain[i + 1] = 80, plain[i + 2] = 120, plain[i + 3] = 255;
  Pixels big = scaled(plain, 3, 2, 7, 5);
  for (size_t i = 0; i < big.size(); i += 4) EXPECT_EQ((Pixels(big.begin() + i, big.begin() + i + 4)), (Pixels{40, 80, 120, 255}));
}

TEST(SplashImage, SidesScaleWithTheDpiToTheNearestPixel) {
  struct Row {
    int length, dpi, scaled;
  } rows[] = {{64, 96, 64}, {64, 144, 96}, {33, 144, 50}, {64, 120, 80}, {3, 120, 4}, {100, 192, 200}, {1, 48, 1}, {1, 24, 1}};
  for (const Row& row : rows) EXPECT_EQ(scaledForDpi(row.length, row.dpi), row.scaled) << row.length << " at " << row.dpi;
}

}  // namespace
