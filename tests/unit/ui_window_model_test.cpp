// The window model's places at a display scale: twips to whole pixels.
#include <gtest/gtest.h>

#include "ui/window_model.h"

namespace zv::test {
namespace {

TEST(WindowModel, EveryPlaceIsItsTwipsOverFifteenAt96Dpi) {
  for (const ControlDef& d : kControls) {
    EXPECT_EQ(TwipsToPixels(d.left, 96) * kTwipsPerPixel, d.left) << d.name;
    EXPECT_EQ(TwipsToPixels(d.top, 96) * kTwipsPerPixel, d.top) << d.name;
    EXPECT_EQ(TwipsToPixels(d.width, 96) * kTwipsPerPixel, d.width) << d.name;
    EXPECT_EQ(TwipsToPixels(d.height, 96) * kTwipsPerPixel, d.height) << d.name;
  }
}

TEST(WindowModel, PlacesAtOtherScalesRoundToTheNearestPixelHalvesUp) {
  struct Case {
    int twips, dpi, pixels;
  };
  const Case cases[] = {
      {6945, 144, 695}, {4770, 144, 477}, {2415, 144, 242}, {-15, 144, -1}, {-30, 144, -3},
      {4770, 120, 398}, {6945, 120, 579}, {-15, 120, -1},   {6945, 192, 926}, {-15, 192, -2},
      {255, 168, 30},   {0, 144, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
}

TEST(WindowModel, APixelIs1440OverDpiTwips) {
  EXPECT_EQ(PixelsToTwips(515, 96), 7725.0);
  EXPECT_EQ(PixelsToTwips(515, 144), 5150.0);
  EXPECT_EQ(PixelsToTwips(515, 192), 3862.5);
  EXPECT_EQ(PixelsToTwips(-1, 120), -12.0);
}

}  // namespace
}  // namespace zv::test
