// Pictures of X windows as KWin shows them, from KWin itself over D-Bus
// (org.kde.KWin.ScreenShot2). In a Plasma Wayland session KWin draws the
// title bars of X windows on its own side, where X holds no pixels of them;
// KWin hands them out, without asking the user, to a program whose
// installed desktop entry lists the interface in
// X-KDE-DBUS-Restricted-Interfaces.
//
// D-Bus is spoken through sd-bus, from libsystemd loaded on the first call:
// the command line has no Qt, and maps libsystemd only under KWin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "imaging/Bitmap.h"
#include "platform/Platform.h"

struct sd_bus;

namespace lumivore {

// Turns the raw pixels KWin hands over (`height` rows of `width` pixels,
// `stride` bytes a row, in the format numbered as Qt's QImage::Format) into
// a Bgrx32 bitmap whose words are premultiplied 0xAARRGGBB: dropping the
// alpha byte lays a see-through pixel over black. KWin's ARGB32 pictures
// hold premultiplied colours, and are read so. False for a format not
// handled here or for too few bytes.
bool ConvertShotPixels(const std::uint8_t* data, std::size_t size, int width, int height,
                       int stride, int format, Bitmap& out);

// Where the frame lies in a window's picture, and how opaque KWin draws it:
// 255, unless the window is made see-through as a whole.
struct ShotFrame {
  Rect rect;
  int alpha;
};

// The frame of `frameWidth` x `frameHeight` pixels inside a window's picture
// from ConvertShotPixels, which has the shadow around it: the frame is the
// most opaque rectangle (the shadow fades out around it), found down the
// middle column (its top edge) and along the row `titleRows / 2` below that
// edge (its sides: a title bar of `titleRows` rows is as opaque as the frame
// even where the window itself is see-through). nullopt unless a rectangle
// of that size is there.
std::optional<ShotFrame> FrameInShot(const Bitmap& shot, int frameWidth, int frameHeight,
                                     int titleRows);

class KWinShot {
 public:
  enum class Answer {
    Picture,  // `out` holds the window's picture
    Refused,  // no permission, no KWin on the bus, no bus or no libsystemd:
              // the next call would fare no better
    Failed,   // this window's picture could not be had (it vanished, ...)
  };

  KWinShot() = default;
  KWinShot(const KWinShot&) = delete;
  KWinShot& operator=(const KWinShot&) = delete;
  ~KWinShot();

  // The picture of X window `window` with its decorations and shadow, at the
  // size of X's pixels, as ConvertShotPixels gives it. Takes at most about
  // two seconds, however KWin answers.
  Answer captureWindow(std::uint32_t window, Bitmap& out);

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace lumivore
