// The command line of the two commands that work without Lumivore's window:
// "lumivore capture" and "lumivore inspect".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivore {

// Which window a command is about.
struct CliTarget {
  enum class Kind { Pointer, Search, Window, Active, Screen, Point, Region };
  Kind kind = Kind::Pointer;
  // Search: the class (exact) and a shell pattern for the whole title, each
  // empty for no condition.
  std::string cls;
  std::string title;
  // Search: which of the matches, from 1 at the top of the stacking order;
  // 0 for the topmost that can be captured.
  int nth = 0;
  std::uint32_t window = 0;  // Window
  std::string geometry;      // Region: "WxH+X+Y", as ParseScreenGeometry reads it
};

struct CliRequest {
  enum class Command { Capture, Inspect };
  Command command = Command::Capture;
  bool help = false;     // print CliUsage() and nothing else
  bool version = false;  // print the version and nothing else
  CliTarget target;
  // capture
  std::optional<std::string> output;  // "-": PNG on standard output
  bool copy = false;
  int quality = 100;
  int delayMs = 0;
  bool client = false;
  bool ownPixels = false;
  bool drawPointer = false;  // the mouse pointer drawn into the picture
  // inspect
  std::optional<std::pair<int, int>> at;
  bool json = false;
  bool all = false;
};

// The request, or the text of a usage error (one line, without the program's
// name) in `error`. `args` are the arguments after the program's name, the
// command first ("capture" or "inspect").
std::optional<CliRequest> ParseCliArgs(const std::vector<std::string>& args, std::string& error);

// Whether the first argument names one of the commands.
bool IsCliCommand(const std::string& arg);

// The usage text of the commands, for "lumivore capture --help".
const char* CliUsage();

}  // namespace lumivore
