/*
 * Gives a single window's picture. GrabWindowPicture checks that the window exists, picks its
 * outer or client rectangle, and reads the pixels. With `ownPixels` it takes them from the
 * platform's grabWindowPixels; otherwise it cuts the rectangle to the screen and reads the screen
 * there. If the window has a shape, the shape is shifted to the corner of the area read, and
 * CutToShape paints everything outside it with the background. DrawPointer is separate: the caller
 * can use it on the result with the origin GrabWindowPicture reports.
 */
#include "platform/WindowPicture.h"

#include <algorithm>
#include <cstring>

namespace lumivore {

Rect CutToScreen(Platform& platform, Rect r) {
  if (platform.monitorCount() == 1) {
    const Rect screen = platform.primaryScreen();
    // Clamped to 0 and to the primary screen's width and height; on a 1920-wide screen, left -50
    // and right 300 become 0 and 300.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, screen.width());
    r.bottom = std::min(r.bottom, screen.height());
  }
  return r;
}

Bitmap CutToShape(const Bitmap& pixels, const std::vector<Rect>& shape, Rgb background) {
  Bitmap result;
  // A failed allocation returns an empty bitmap, which GrabWindowPicture reports as out of memory.
  if (!result.allocate(pixels.width(), pixels.height(), PixelFormat::Bgrx32)) return result;
  for (int y = 0; y < result.height(); ++y)
    for (int x = 0; x < result.width(); ++x) result.setPixel(x, y, background);
  const Rect all{0, 0, result.width(), result.height()};
  for (const Rect& part : shape) {
    // Each shape part is clipped to the picture, so the copy stays inside the picture's rows and
    // columns.
    const Rect c = IntersectRect(part, all);
    for (int y = c.top; y < c.bottom; ++y)
      std::memcpy(result.row(y) + 4 * std::size_t(c.left), pixels.row(y) + 4 * std::size_t(c.left),
                  4 * std::size_t(c.width()));
  }
  return result;
}

void DrawPointer(Bitmap& picture, Point origin, const Platform::PointerImage& pointer) {
  if (picture.format() != PixelFormat::Bgrx32) return;
  const int left = pointer.topLeft.x - origin.x;
  const int top = pointer.topLeft.y - origin.y;
  // Rows and columns of the pointer that fall before the picture's corner are skipped; a pointer
  // starting 3 rows above begins at its row 3.
  for (int y = std::max(0, -top); y < pointer.height && top + y < picture.height(); ++y) {
    std::uint8_t* row = picture.row(top + y);
    for (int x = std::max(0, -left); x < pointer.width && left + x < picture.width(); ++x) {
      const std::uint32_t p = pointer.argb[std::size_t(y) * std::size_t(pointer.width) + x];
      const unsigned alpha = p >> 24;
      std::uint8_t* px = row + 4 * std::size_t(left + x);
      // Premultiplied: the pointer's colour plus what it lets through.
      for (int c = 0; c < 3; ++c) {
        const unsigned source = (p >> (8 * c)) & 0xFF;
        // At alpha 0 with source 0 the pixel stays as it was, since (px·255 + 127) / 255 = px; at
        // 255 only the source remains. The min caps sums above 255.
        px[c] =
            static_cast<std::uint8_t>(std::min(255u, source + (px[c] * (255 - alpha) + 127) / 255));
      }
    }
  }
}

bool GrabWindowPicture(Platform& platform, WindowId w, const WindowPictureOptions& options,
                       Bitmap& out, std::string& why, Point* origin) {
  const std::optional<Rect> outer = platform.windowRect(w);
  const std::optional<Platform::WindowDetails> details = platform.windowDetails(w);
  if (!outer || !details) {
    why = "the window does not exist";
    return false;
  }
  const Rect whole = options.clientOnly ? details->client : *outer;
  Bitmap pixels;
  Rect area = whole;
  // This path skips the minimised, shown and on-screen checks; the platform sets `why` itself.
  if (options.ownPixels) {
    if (!platform.grabWindowPixels(w, options.clientOnly, pixels, why)) return false;
  } else {
    if (platform.isIconic(w)) {
      why = "the window is minimised, so it is not on the screen";
      return false;
    }
    if (!details->viewable) {
      why = "the window is not shown on the screen";
      return false;
    }
    // `area` may be smaller than `whole` when part of the window is off the screen, and the pixels
    // then start at its corner.
    area = CutToScreen(platform, whole);
    if (area.isEmpty()) {
      why = "the window lies outside the screen";
      return false;
    }
    if (!platform.grabWindow(w, area, pixels)) {
      why = "the screen's pixels could not be read";
      return false;
    }
  }
  std::optional<std::vector<Rect>> shape = platform.windowShape(w);
  if (shape) {
    // The shape is relative to the outer rectangle's corner, the pixels to
    // the corner of the area read: the client area, or what the screen's
    // edge left of the window.
    const int dx = outer->left - area.left;
    const int dy = outer->top - area.top;
    for (Rect& part : *shape)
      part = Rect{part.left + dx, part.top + dy, part.right + dx, part.bottom + dy};
    pixels = CutToShape(pixels, *shape, options.background);
    if (pixels.empty()) {
      why = "out of memory";
      return false;
    }
  }
  out = std::move(pixels);
  if (origin) *origin = {area.left, area.top};
  return true;
}

}  // namespace lumivore
