// Xlib, for what xcb has no part in: decoding titles in COMPOUND_TEXT and
// reading the X geometry syntax. Both are rare, and libX11 costs every start
// of the command line as much as a tenth of a small window's capture, so it is
// loaded the first time one of them is needed.
//
// Include this after Lumivore's own headers: Xlib's macros (None, Bool, ...)
// would break their names.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumivore {

struct XlibCalls {
  decltype(&XOpenDisplay) openDisplay;
  decltype(&XCloseDisplay) closeDisplay;
  decltype(&XInternAtom) internAtom;
  decltype(&Xutf8TextPropertyToTextList) utf8TextPropertyToTextList;
  decltype(&XFreeStringList) freeStringList;
  decltype(&XParseGeometry) parseGeometry;
};

// The calls, from libX11 loaded on the first call; nullptr when it cannot be
// loaded.
const XlibCalls* Xlib();

}  // namespace lumivore
