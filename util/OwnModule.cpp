/*
 * Looks for a module in the installed module folder below the executable's folder, then beside the
 * executable, and dlopens it, giving the reason through `error` on failure.
 */
#include "util/OwnModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "util/Userfunc.h"

namespace lumivore {

void* LoadOwnModule(const std::string& file, std::string& error) {
  const std::string dir = ExecutableDir();
  const std::string installed = dir + "/" LUMIVORE_INSTALLED_MODULE_DIR "/" + file;
  const std::string beside = dir + "/" + file;
  const std::string& path = ::access(installed.c_str(), F_OK) == 0 ? installed : beside;
  if (::access(path.c_str(), F_OK) != 0) {
    // The message names the installed path, though both places were tried.
    error = installed + ": not found";
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) error = dlerror();
  return module;
}

}  // namespace lumivore
