/*
 * Finds a window module entry point by name, loading the module on the first call and putting the
 * reason for any failure in why.
 */
#include "cli/WindowModule.h"

#include <dlfcn.h>

#include "util/OwnModule.h"

namespace lumivore {

void* WindowModuleEntry(const char* name, std::string& why) {
  static std::string error;
  // Loaded once: a failed load is never retried, and each later call reports the same error.
  static void* const module = LoadOwnModule(kWindowModuleFile, error);
  if (!module) {
    why = error;
    return nullptr;
  }
  void* entry = dlsym(module, name);
  if (!entry) why = std::string(kWindowModuleFile) + " has no entry point " + name;
  return entry;
}

}  // namespace lumivore
