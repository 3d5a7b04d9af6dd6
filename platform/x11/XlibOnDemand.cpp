#include "platform/x11/XlibOnDemand.h"

#include <dlfcn.h>

#include <type_traits>

namespace lumivore {

const XlibCalls* Xlib() {
  static const XlibCalls* const calls = []() -> const XlibCalls* {
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return nullptr;
    static XlibCalls found;
    const auto take = [library](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      return call != nullptr;
    };
    const bool all = take(found.openDisplay, "XOpenDisplay") &
                     take(found.closeDisplay, "XCloseDisplay") &
                     take(found.internAtom, "XInternAtom") &
                     take(found.utf8TextPropertyToTextList, "Xutf8TextPropertyToTextList") &
                     take(found.freeStringList, "XFreeStringList") &
                     take(found.parseGeometry, "XParseGeometry");
    return all ? &found : nullptr;
  }();
  return calls;
}

}  // namespace lumivore
