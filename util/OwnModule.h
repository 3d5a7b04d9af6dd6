// Lumivore's own shared modules: parts of the program that the executable
// loads only for the commands that need them, so that the others start
// without mapping the libraries those parts bring (cli/WindowModule.h,
// imaging/CodecTable.h).
#pragma once

#include <string>

namespace lumivore {

// Loads the module `file` (a bare file name) where the executable's package
// put it; nullptr, with the reason in `error`, when it is not there or does
// not load. Installed, modules lie in <libdir>/lumivore, found from the
// executable's own folder; built, beside the executable. Nowhere else: a
// module is code run as the user, so it is never looked for where the
// executable did not put it. Modules stay loaded.
void* LoadOwnModule(const std::string& file, std::string& error);

}  // namespace lumivore
