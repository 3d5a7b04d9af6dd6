/*
 * Resolves the six Xlib entry points from libX11.so.6 through LoadOnDemand, whose loader callback
 * fills an XlibCalls table and combines the result of each lookup.
 */
#include "platform/x11/XlibOnDemand.h"

#include "platform/x11/OnDemand.h"

namespace lumivore {

const XlibCalls* Xlib() {
  return LoadOnDemand<XlibCalls>("libX11.so.6", [](auto take, XlibCalls& found) {
    return take(found.openDisplay, "XOpenDisplay") & take(found.closeDisplay, "XCloseDisplay") &
           take(found.internAtom, "XInternAtom") &
           take(found.utf8TextPropertyToTextList, "Xutf8TextPropertyToTextList") &
           take(found.freeStringList, "XFreeStringList") &
           take(found.parseGeometry, "XParseGeometry");
  });
}

}  // namespace lumivore
