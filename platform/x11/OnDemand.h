// Libraries loaded the first time one of their calls is needed: a start of
// the command line that needs none of them does not pay for loading them.
#pragma once

#include <dlfcn.h>

#include <type_traits>

namespace lumivore {

// The table `Calls` of library `soname`'s calls, filled once by
// `bind(take, calls)`, which names each with take(calls.field, "symbol");
// loaded on the first call. nullptr when the library or a call is missing.
template <class Calls, class Bind>
const Calls* LoadOnDemand(const char* soname, Bind bind) {
  static const Calls* const loaded = [&]() -> const Calls* {
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) return nullptr;
    static Calls found;
    const auto take = [library](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      return call != nullptr;
    };
    return bind(take, found) ? &found : nullptr;
  }();
  return loaded;
}

}  // namespace lumivore
