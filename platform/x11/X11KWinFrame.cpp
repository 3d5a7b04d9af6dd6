// The decorations KWin draws around X windows in a Plasma Wayland session,
// outside X: taken from KWin's own picture of the window (KWinShot.h), the
// window's own area always from X.
#include <algorithm>

#include "platform/x11/KWinShot.h"
#include "platform/x11/X11Platform.h"

namespace lumivore {

std::optional<X11Platform::DesktopFrame> X11Platform::desktopFrame(xcb_window_t w,
                                                                   const Placement& where) {
  if (firstShot_ && firstShot_->window == w && firstShot_->outer == where.outer &&
      firstShot_->own == where.own) {
    std::optional<DesktopFrame> taken = std::move(firstShot_);
    firstShot_.reset();
    return taken;
  }
  firstShot_.reset();
  if (desktopShots_ == false) return std::nullopt;
  if (!kwinShot_) kwinShot_ = std::make_unique<KWinShot>();
  Bitmap shot;
  switch (kwinShot_->captureWindow(w, shot)) {
    case KWinShot::Answer::Refused:
      desktopShots_ = false;
      kwinShot_.reset();
      return std::nullopt;
    case KWinShot::Answer::Failed:
      return std::nullopt;
    case KWinShot::Answer::Picture:
      desktopShots_ = true;
      break;
  }
  const auto frame =
      FrameInShot(shot, where.outer.width(), where.outer.height(), where.own.top - where.outer.top);
  if (!frame) return std::nullopt;
  return DesktopFrame{
      w,           std::move(shot), {frame->rect.left, frame->rect.top}, frame->alpha,
      where.outer, where.own};
}

bool X11Platform::desktopDecorations(xcb_window_t w, const Rect& r,
                                     std::optional<DesktopFrame>& frame) {
  frame.reset();
  if (!decorationsBeyondX()) return true;
  const auto where = serverPlacement(w);
  if (!where || !where->framed || IntersectRect(r, where->own) == r) return true;
  frame = desktopFrame(w, *where);
  return frame.has_value();
}

void X11Platform::paintDecorations(const DesktopFrame& frame, const Rect& r, Bitmap& out) {
  // A window made see-through as a whole has its decorations at full
  // strength here, as its own area is read from X: the colours, multiplied
  // by the frame's alpha, are divided by it again. Pixels more see-through
  // than the frame (its rounded corners) stay laid over black.
  const auto full = [&](std::uint32_t c) {
    return std::min<std::uint32_t>(255, (c * 255 + frame.alpha / 2) / frame.alpha);
  };
  const Rect cut = IntersectRect(r, frame.outer);
  for (int y = cut.top; y < cut.bottom; ++y) {
    for (int x = cut.left; x < cut.right; ++x) {
      if (frame.own.contains({x, y})) continue;
      const Rgb shown = frame.shot.pixel(frame.corner.x + x - frame.outer.left,
                                         frame.corner.y + y - frame.outer.top);
      out.setPixel(
          x - r.left, y - r.top,
          MakeRgb(full((shown >> 16) & 0xFF), full((shown >> 8) & 0xFF), full(shown & 0xFF)));
    }
  }
}

}  // namespace lumivore
