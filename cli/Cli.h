// "lumivore capture" and "lumivore inspect": one window captured or
// described from a script, without Lumivore's window, its settings window or
// the single-instance marker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace lumivore {

// Runs a command (`args` are the arguments after the program's name, the
// command first) and returns the exit status: 0 done, 1 no window matched,
// the window or screen could not be read or the output not written, 2 a
// usage error. Every failure prints one line on standard error. `connect`
// gives the desktop, or nullptr after saying why there is none.
// `stdoutClosed`: the program was started with standard output closed (it
// now holds /dev/null): a command that would write there fails instead.
int RunCli(const std::vector<std::string>& args,
           const std::function<std::unique_ptr<Platform>()>& connect, bool stdoutClosed = false);

}  // namespace lumivore
