// The pixels of KWin's window pictures as Lumivore reads them, and the frame
// found inside a picture with its shadow around.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "platform/x11/KWinShot.h"

namespace lumivore {
namespace {

// One pixel in every format: the bytes as KWin sends them, and the
// premultiplied 0xAARRGGBB word they stand for.
struct FormatCase {
  const char* name;
  int format;
  std::vector<std::uint8_t> bytes;  // one pixel
  std::uint32_t expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// 0xAARRGGBB as a native 32-bit word's bytes.
std::vector<std::uint8_t> Word(std::uint32_t w) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &w, 4);
  return b;
}

class KWinShotFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(KWinShotFormats, OnePixel_ReadsAsPremultipliedArgb) {
  const FormatCase& c = GetParam();
  Bitmap out;
  ASSERT_TRUE(
      ConvertShotPixels(c.bytes.data(), c.bytes.size(), 1, 1, int(c.bytes.size()), c.format, out));
  ASSERT_EQ(out.format(), PixelFormat::Bgrx32);
  std::uint32_t got;
  std::memcpy(&got, out.row(0), 4);
  EXPECT_EQ(got, c.expected) << std::hex << got;
}

// Red and blue differ in every case, so swapping them shows; a half
// see-through pixel tells straight colours from premultiplied ones; RGB32's
// and RGBX8888's fourth byte is not alpha.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, KWinShotFormats,
    testing::Values(
        FormatCase{"Rgb32_FirstByteIgnored", 4, Word(0x10C08040), 0xFFC08040},
        FormatCase{"Argb32_KWinsArePremultiplied", 5, Word(0x80602010), 0x80602010},
        FormatCase{"Argb32Premultiplied", 6, Word(0x80602010), 0x80602010},
        FormatCase{"Rgb888", 13, {0xC0, 0x80, 0x40}, 0xFFC08040},
        FormatCase{"Rgbx8888_FourthByteIgnored", 16, {0xC0, 0x80, 0x40, 0x00}, 0xFFC08040},
        FormatCase{"Rgba8888_StraightColoursMultiplied", 17, {0xC8, 0x64, 0x00, 0x80}, 0x80643200},
        FormatCase{"Rgba8888Premultiplied", 18, {0x60, 0x20, 0x10, 0x80}, 0x80602010},
        FormatCase{"Rgba8888_Opaque", 17, {0xC0, 0x80, 0x40, 0xFF}, 0xFFC08040}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(KWinShotPixels, RowsFollowTheStride_AndShortOrUnknownInputIsRefused) {
  // Two rows of two RGB888 pixels, each row padded to 8 bytes.
  const std::uint8_t rows[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12};
  Bitmap out;
  ASSERT_TRUE(ConvertShotPixels(rows, sizeof rows, 2, 2, 8, 13, out));
  EXPECT_EQ(out.pixel(0, 0), MakeRgb(1, 2, 3));
  EXPECT_EQ(out.pixel(1, 0), MakeRgb(4, 5, 6));
  EXPECT_EQ(out.pixel(0, 1), MakeRgb(7, 8, 9));
  EXPECT_EQ(out.pixel(1, 1), MakeRgb(10, 11, 12));

  Bitmap untouched = out;
  EXPECT_FALSE(ConvertShotPixels(rows, sizeof rows - 1, 2, 2, 8, 13, out));  // a byte short
  EXPECT_FALSE(ConvertShotPixels(rows, sizeof rows, 2, 2, 5, 13, out));      // stride < a row
  EXPECT_FALSE(ConvertShotPixels(rows, sizeof rows, 1, 1, 4, 3, out));       // 16-bit: not handled
  EXPECT_EQ(out.pixel(1, 1), untouched.pixel(1, 1));
}

// A window's picture as KWin gives it: a shadow (faint black) around the
// frame, a title bar of `title` rows with rounded top corners (see-through
// corner pixels), and the window below it, here see-through itself. The
// whole picture drawn at `opacity`, as for a window made see-through.
Bitmap Shot(int width, int height, Rect frame, int title, double opacity = 1.0) {
  Bitmap b;
  b.allocate(width, height, PixelFormat::Bgrx32);
  auto put = [&](int x, int y, std::uint32_t argb) {
    std::uint32_t scaled = 0;
    for (int shift = 0; shift < 32; shift += 8)
      scaled |= std::uint32_t(((argb >> shift) & 0xFF) * opacity + 0.5) << shift;
    std::memcpy(b.row(y) + 4 * x, &scaled, 4);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(x, y, 0x30000000);
  for (int y = frame.top; y < frame.bottom; ++y)
    for (int x = frame.left; x < frame.right; ++x)
      put(x, y, y < frame.top + title ? 0xFFEFF0F1 : 0x80808000);
  if (!frame.isEmpty()) {
    put(frame.left, frame.top, 0x40404040);
    put(frame.right - 1, frame.top, 0x40404040);
  }
  return b;
}

TEST(KWinShotFrame, FindsTheMostOpaqueRectangleOfTheGivenSize) {
  // The shadow reaches further down than up, as Breeze's does.
  const Rect frame{13, 9, 13 + 40, 9 + 30};
  for (const double opacity : {1.0, 0.5}) {
    SCOPED_TRACE(opacity);
    const Bitmap shot = Shot(66, 60, frame, 8, opacity);
    const std::optional<ShotFrame> found = FrameInShot(shot, 40, 30, 8);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rect, frame);
    EXPECT_EQ(found->alpha, opacity == 1.0 ? 255 : 128);
    // A frame of another size than X's is not this window's.
    EXPECT_FALSE(FrameInShot(shot, 41, 30, 8));
    EXPECT_FALSE(FrameInShot(shot, 40, 52, 8));
  }
  // Nothing but shadow: no frame.
  EXPECT_FALSE(FrameInShot(Shot(66, 60, {}, 0), 40, 30, 8));
}

}  // namespace
}  // namespace lumivore
