/*
 * Decides from the arguments alone what happens before the window opens. Arguments are read in
 * order: help or version text returns at once with status 0, the toolkit's own options are let
 * through, and anything else becomes a one-line usage error with status 2. Every argument echoed
 * back in a message goes through PrintableText first. An empty optional means the window opens.
 */
#include "util/CommandLine.h"

namespace lumivore {

namespace {

constexpr char kUsage[] =
    "Usage: lumivore [OPTION]\n"
    "       lumivore capture [TARGET] (-o FILE | --copy) [OPTION]...\n"
    "       lumivore inspect [TARGET] [--at X,Y] [--json] [--all]\n"
    "Capture the picture of any window on an X11 desktop, touch it up, and copy it to the\n"
    "clipboard or save it to a file.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The commands capture and inspect work from scripts and key bindings without opening\n"
    "the window; 'lumivore capture --help' describes them.\n"
    "\n"
    "Without arguments (or with only the toolkit's own options, such as -platform or\n"
    "-style) Lumivore opens its window; any other argument is a usage error. A second\n"
    "start brings the running copy's window to the front. Settings are kept in\n"
    "lumivore.INI beside the executable when that file can be written, else in\n"
    "$XDG_CONFIG_HOME/lumivore/lumivore.INI.\n";

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  // The c >= 0 test matters where char is signed: bytes from 0x80 up, as in UTF-8 names, are
  // negative and stay as they are, so only 0x00 to 0x1F and 0x7F change; "a\tb" becomes "a?b".
  for (char c : text) shown += (c >= 0 && c < 0x20) || c == 0x7F ? '?' : c;
  return shown;
}

std::string VersionLine(std::string_view version) {
  return "lumivore " + std::string(version.empty() ? "unknown" : version) + "\n";
}

namespace {

// The options the toolkit takes from any program's command line (with one
// dash or two), which the window passes on to it: those followed by a value,
// and those standing alone.
constexpr std::string_view kToolkitOptionsWithValue[] = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",  "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",   "-stylesheet",
    "-display",     "-geometry",           "-qmljsdebugger", "-dialogs", "-fontengine"};
constexpr std::string_view kToolkitFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                              "-sync"};

enum class Toolkit { No, Flag, WithValue, WithAttachedValue };

Toolkit ToolkitOption(std::string_view arg) {
  // Dropping one dash lets "--style" and "-style" match the same table entry.
  if (arg.starts_with("--")) arg.remove_prefix(1);
  for (std::string_view flag : kToolkitFlags)
    if (arg == flag) return Toolkit::Flag;
  for (std::string_view option : kToolkitOptionsWithValue) {
    if (arg == option) return Toolkit::WithValue;
    // The '=' check keeps "-stylesheet" from matching "-style" as a prefix, while "-style=fusion"
    // carries its value in the same argument.
    if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')
      return Toolkit::WithAttachedValue;
  }
  return Toolkit::No;
}

CommandLineReply UsageError(const std::string& what) {
  return CommandLineReply{2, "lumivore: " + what + " (try 'lumivore --help')\n"};
}

}  // namespace

std::optional<CommandLineReply> AnswerCommandLine(const std::vector<std::string>& args,
                                                  std::string_view version) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // The window takes no file or other operand.
      if (i + 1 < args.size())
        return UsageError("unexpected argument '" + PrintableText(args[i + 1]) + "'");
      // A "--" with nothing after it ends the scan, and the window opens.
      break;
    }
    if (arg == "-h" || arg == "--help") return CommandLineReply{0, kUsage};
    if (arg == "--version") return CommandLineReply{0, VersionLine(version)};
    switch (ToolkitOption(arg)) {
      case Toolkit::WithValue:
        // The value is the next argument, skipped by the increment; for {"-style"} alone, i
        // becomes 1, equal to the size, so the error names the option.
        if (++i == args.size()) return UsageError("'" + PrintableText(arg) + "' needs a value");
        continue;
      case Toolkit::Flag:
      case Toolkit::WithAttachedValue:
        continue;
      case Toolkit::No:
        break;
    }
    // A lone "-" has size 1, so it counts as a word, not an unknown option.
    if (arg.size() > 1 && arg.front() == '-')
      return UsageError("unknown option '" + PrintableText(arg) + "'");
    // A word: the first argument names a command (main() has taken the
    // known ones); later, nothing takes a word.
    return UsageError(i == 0 ? "unknown command '" + PrintableText(arg) + "'"
                             : "unexpected argument '" + PrintableText(arg) + "'");
  }
  return std::nullopt;
}

}  // namespace lumivore
