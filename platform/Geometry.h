// A rectangle of the screen in the X geometry syntax, as X programs take it
// with -geometry: "WxH+X+Y".
#pragma once

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace lumivore {

struct ScreenGeometry {
  int x = 0, y = 0;  // with the sign as written; 0 when left out
  int width = 0, height = 0;
  bool fromRight = false;   // "-X": X counts from the right edge
  bool fromBottom = false;  // "-Y": Y counts from the bottom edge
};

// The geometry as XParseGeometry reads it ("WxH", "WxH+X+Y", "WxH-X-Y",
// "WxH+-5+0"), or nullopt for any other text, one without a width and a
// height, or one whose width or height is 0.
std::optional<ScreenGeometry> ParseScreenGeometry(const std::string& text);

// Where the geometry lies on `screen`, before any clipping: "-X" puts the
// right edge X pixels from the screen's right edge ("-0": at it), "-Y" the
// bottom edge likewise.
Rect PlaceOnScreen(const ScreenGeometry& g, const Rect& screen);

}  // namespace lumivore
