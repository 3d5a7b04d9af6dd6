#include "platform/Geometry.h"
#include "platform/x11/XlibOnDemand.h"

namespace lumivore {

std::optional<ScreenGeometry> ParseScreenGeometry(const std::string& text) {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  const XlibCalls* xlib = Xlib();
  if (!xlib) return std::nullopt;
  const int flags = xlib->parseGeometry(text.c_str(), &x, &y, &width, &height);
  // XParseGeometry answers 0 for text it cannot read, also after a good start.
  if (!(flags & WidthValue) || !(flags & HeightValue) || width == 0 || height == 0)
    return std::nullopt;
  // Far beyond any screen, and kept small enough to add without overflow.
  if (width > 1u << 16 || height > 1u << 16) return std::nullopt;
  if (x < -(1 << 20) || x > 1 << 20 || y < -(1 << 20) || y > 1 << 20) return std::nullopt;
  ScreenGeometry g;
  g.x = flags & XValue ? x : 0;
  g.y = flags & YValue ? y : 0;
  g.width = static_cast<int>(width);
  g.height = static_cast<int>(height);
  g.fromRight = (flags & XNegative) != 0;
  g.fromBottom = (flags & YNegative) != 0;
  return g;
}

Rect PlaceOnScreen(const ScreenGeometry& g, const Rect& screen) {
  const int left = g.fromRight ? screen.right + g.x - g.width : screen.left + g.x;
  const int top = g.fromBottom ? screen.bottom + g.y - g.height : screen.top + g.y;
  return {left, top, left + g.width, top + g.height};
}

}  // namespace lumivore
