/*
 * Turns the arguments of the capture and inspect commands into a CliRequest, or into a one-line
 * usage error. Each argument is split into an option name and any attached value, looked up in a
 * table that says whether it takes a value and which command accepts it, and then applied to the
 * request. Target options are counted in the loop so that the checks after it can refuse
 * conflicting targets, an --nth without a search, a capture with nowhere to put the picture, and
 * window-only flags on the screen or a region. The two helpers accept only their strict number
 * formats.
 */
#include "cli/CliArgs.h"

#include <charconv>
#include <cstdint>

#include "platform/Geometry.h"
#include "util/CommandLine.h"

namespace lumivore {

namespace {

// The text that CliUsage returns. The options, ranges and limits it names are the ones
// ParseCliArgs enforces, so a change to one needs a change to the other.
constexpr char kUsage[] =
    "Usage: lumivore capture [TARGET] (-o FILE | --copy) [OPTION]...\n"
    "       lumivore inspect [TARGET] [--at X,Y] [--json] [--all]\n"
    "Capture or describe one window from a script or a key binding, without opening\n"
    "Lumivore's window.\n"
    "\n"
    "TARGET, the window under the pointer when none is given:\n"
    "      --class NAME   a window whose class is NAME, exactly\n"
    "      --title PAT    a window whose whole title matches the shell pattern PAT:\n"
    "                     '*' any text, '?' one character, [abc] one of a set; '*editor*'\n"
    "                     holds 'editor' anywhere, '*' is any title; with --class, both\n"
    "                     must hold. Of several matching windows the topmost that can be\n"
    "                     captured (not minimised) is taken, and named on standard error\n"
    "      --nth N        the Nth of the matching windows from the top, as inspect --all\n"
    "                     lists them (with --class or --title)\n"
    "      --window ID    the window with this id (decimal or 0x hexadecimal)\n"
    "      --active       the active window\n"
    "      --pointer      the window under the pointer (inspect; capture takes it when\n"
    "                     no target is given)\n"
    "      --screen       the whole screen (capture only)\n"
    "      --geometry WxH+X+Y  a rectangle of the screen in the X geometry syntax\n"
    "                     (capture only): -X and -Y count from the right and bottom\n"
    "                     edges; clipped to the screen, and exit status 1 when wholly\n"
    "                     outside it\n"
    "\n"
    "capture:\n"
    "  -o, --output FILE  write the picture to FILE, of the type its extension names\n"
    "                     (.bmp .jpg .jpeg .jpe .jfif .png .gif .tif .tiff .hdp .wdp);\n"
    "                     '-' writes PNG to standard output, unless that is a terminal\n"
    "                     (exit status 2) or was closed (1)\n"
    "      --copy         put the picture on the clipboard and return at once; it stays\n"
    "                     there until another program takes the clipboard\n"
    "      --quality N    JPEG and JPEG XR quality, 1 to 100 (default 100)\n"
    "      --delay SECS   wait SECS seconds (decimals allowed, 0.5; at most 3600) before\n"
    "                     finding and grabbing the window\n"
    "      --client       the client area alone, without the window manager's frame\n"
    "      --own-pixels   the window's own pixels, also where other windows cover it\n"
    "      --pointer, --no-pointer  draw the mouse pointer into the picture, or not\n"
    "                     (the default)\n"
    "\n"
    "inspect:\n"
    "      --at X,Y       the pixel colour at X,Y of the screen instead of at the pointer;\n"
    "                     without a TARGET, the window at X,Y\n"
    "      --json         one JSON object (a list of them with --all)\n"
    "      --all          every top-level window, topmost first; with --class or\n"
    "                     --title, every matching window\n"
    "\n"
    "  -h, --help         this text\n"
    "      --version      the version of Lumivore\n"
    "\n"
    "Exit status: 0 done; 1 no window matched, the window cannot be read or the file\n"
    "could not be written (one line on standard error says which); 2 a usage error.\n"
    "\n"
    "Examples:\n"
    "  lumivore capture --active -o ~/active.png        (for a key binding)\n"
    "  lumivore capture --class XTerm -o - | convert - -resize 50% half.png\n"
    "  lumivore inspect --json | jq -r .class\n";

// A whole number in [low, high], decimal, or hexadecimal after "0x" when hex
// is allowed; nothing else (no blanks, no sign on hexadecimal).
std::optional<long long> ParseNumber(const std::string& text, long long low, long long high,
                                     bool hex) {
  int base = 10;
  std::string_view digits = text;
  // Hexadecimal is accepted only where it is allowed. A bare "0x", or "0x" followed by a sign, is
  // refused, since from_chars would otherwise read "0x-5" as -5.
  if (hex && (digits.starts_with("0x") || digits.starts_with("0X"))) {
    base = 16;
    digits.remove_prefix(2);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  }
  // A '+' is refused here. A '-' is left to from_chars and then to the range check, so "-5" passes
  // only when low allows it.
  if (digits.starts_with('+')) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The whole text must be read. "12abc" stops at 'a' and is refused, and a value too large for
  // long long fails with result_out_of_range.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Seconds as maim and scrot take them, decimals allowed ("2", "0.5", ".25"),
// in milliseconds, from 0 to kMaxDelaySeconds; nothing else (no sign, no
// exponent, no blanks).
constexpr int kMaxDelaySeconds = 3600;

std::optional<int> ParseDelay(const std::string& text) {
  // Splits at the first dot. "0.5" gives whole "0" and fraction "5", and "2" gives whole "2" with
  // no fraction.
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto digits = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  // Either part may be empty, but not both. "." and "" are refused, while ".25" and "3" pass.
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty())) return {};
  // A trailing dot, as in "2.", is refused.
  if (dot != std::string::npos && fraction.empty()) return {};
  // At most 9 whole digits, so that stoll and the multiplication by 1000 cannot overflow. Anything
  // that long is above the limit anyway.
  if (whole.size() > 9) return {};
  long long ms = whole.empty() ? 0 : std::stoll(whole) * 1000;
  // Milliseconds are what the wait keeps; further digits round.
  const std::string first4 = (fraction + "0000").substr(0, 4);
  // The first four fraction digits are in tenths of a millisecond, rounded half up. ".25" gives
  // "2500", and (2500+5)/10 is 250. "0.0005" gives 1 ms, and "0.9996" gives 1000.
  ms += (std::stoi(first4) + 5) / 10;
  // "3600.0004" rounds to exactly 3600000 and passes, while "3600.0005" becomes 3600001 and is
  // refused.
  if (ms > kMaxDelaySeconds * 1000LL) return {};
  return static_cast<int>(ms);
}

}  // namespace

bool IsCliCommand(const std::string& arg) { return arg == "capture" || arg == "inspect"; }

const char* CliUsage() { return kUsage; }

std::optional<CliRequest> ParseCliArgs(const std::vector<std::string>& args, std::string& error) {
  CliRequest request;
  // An empty list, or a first word other than capture or inspect, is a usage error before any
  // option is read.
  if (args.empty() || !IsCliCommand(args[0])) {
    error = "expected a command: capture or inspect";
    return std::nullopt;
  }
  const bool capture = args[0] == "capture";
  request.command = capture ? CliRequest::Command::Capture : CliRequest::Command::Inspect;
  const std::string command = args[0];

  bool searchGiven = false;  // --class and/or --title
  // Repeats are counted too, so "--active --active" or "--window 1 --active" trips the
  // single-target check after the loop.
  int otherTargets = 0;      // --window, --active, --pointer, --screen
  bool classGiven = false, titleGiven = false;

  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> attached;  // the value of --name=value or -oVALUE
    // "--name=value" is split at the first '=', so "--title=a=b" gives the value "a=b". The
    // attached value may be empty.
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        attached = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg.size() > 2 && arg[0] == '-' && arg[1] == 'o') {
      attached = arg.substr(2);
      arg = "-o";
    } else if (arg.empty() || arg[0] != '-' || arg == "-") {
      error = "unexpected argument '" + PrintableText(arg) + "'";
      return std::nullopt;
    }
    // "--" is accepted only as the last argument; anything after it is refused, since the commands
    // take no operands.
    if (arg == "--") {
      if (i + 1 < args.size()) {
        error = "unexpected argument '" + PrintableText(args[i + 1]) + "'";
        return std::nullopt;
      }
      break;
    }

    struct Option {
      const char* name;
      bool takesValue;
      // An option of the other command is refused below. For example, --json with capture gives
      // "'--json' is not an option of capture".
      int forCommand;  // 0 both, 1 capture, 2 inspect
    };
    static constexpr Option kOptions[] = {
        {"--help", false, 0},
        {"-h", false, 0},
        {"--version", false, 0},
        {"--class", true, 0},
        {"--title", true, 0},
        {"--nth", true, 0},
        {"--window", true, 0},
        {"--active", false, 0},
        {"--pointer", false, 0},
        {"--no-pointer", false, 1},
        {"--screen", false, 1},
        {"--geometry", true, 1},
        {"-o", true, 1},
        {"--output", true, 1},
        {"--copy", false, 1},
        {"--quality", true, 1},
        {"--delay", true, 1},
        {"--client", false, 1},
        {"--own-pixels", false, 1},
        {"--at", true, 2},
        {"--json", false, 2},
        {"--all", false, 2},
    };
    const Option* option = nullptr;
    // The names in the table are distinct, so at most one entry matches.
    for (const Option& o : kOptions)
      if (arg == o.name) option = &o;
    if (!option) {
      error = "unknown option '" + PrintableText(args[i]) + "'";
      return std::nullopt;
    }
    if (option->forCommand == (capture ? 2 : 1)) {
      error = "'" + arg + "' is not an option of " + command;
      return std::nullopt;
    }
    std::string value;
    if (option->takesValue) {
      // An attached value wins even when it is empty. "--class=" therefore gives an empty value,
      // which the class, title and output branches refuse.
      if (attached) {
        value = *attached;
      } else if (i + 1 < args.size()) {
        // Taken as it is, also when it begins with '-': a file may be named so.
        value = args[++i];
      } else {
        error = "'" + arg + "' needs a value";
        return std::nullopt;
      }
    } else if (attached) {
      error = "'" + arg + "' takes no value";
      return std::nullopt;
    }

    // Only --class and --title use this check. Other repeated value options keep their last value,
    // and the output has its own check.
    auto once = [&](bool& given) {
      if (given) error = "'" + arg + "' is given twice";
      given = true;
      return error.empty();
    };
    if (arg == "--help" || arg == "-h") {
      request.help = true;
    } else if (arg == "--version") {
      request.version = true;
    } else if (arg == "--class") {
      if (!once(classGiven)) return std::nullopt;
      if (value.empty()) {
        error = "'--class' needs a class name";
        return std::nullopt;
      }
      request.target.cls = value;
      searchGiven = true;
    } else if (arg == "--title") {
      if (!once(titleGiven)) return std::nullopt;
      if (value.empty()) {
        error = "'--title' needs a pattern ('*' for any title)";
        return std::nullopt;
      }
      request.target.title = value;
      searchGiven = true;
    } else if (arg == "--nth") {
      const auto n = ParseNumber(value, 1, 1000000, false);
      if (!n) {
        error = "'--nth' needs a number from 1, not '" + PrintableText(value) + "'";
        return std::nullopt;
      }
      request.target.nth = static_cast<int>(*n);
    } else if (arg == "--window") {
      // Window ids run from 1 to 0xFFFFFFFF, so 0 is refused.
      const auto id = ParseNumber(value, 1, 0xFFFFFFFF, true);
      if (!id) {
        error = "'--window' needs a window id, decimal or 0x hexadecimal, not '" +
                PrintableText(value) + "'";
        return std::nullopt;
      }
      request.target.kind = CliTarget::Kind::Window;
      request.target.window = static_cast<std::uint32_t>(*id);
      ++otherTargets;
    } else if (arg == "--active") {
      request.target.kind = CliTarget::Kind::Active;
      ++otherTargets;
    } else if (arg == "--pointer" && capture) {
      request.drawPointer = true;
    } else if (arg == "--no-pointer") {
      request.drawPointer = false;
    } else if (arg == "--pointer") {
      request.target.kind = CliTarget::Kind::Pointer;
      ++otherTargets;
    } else if (arg == "--geometry") {
      // The geometry is checked now so that a bad one is a usage error, but it is kept as text and
      // read again later.
      if (!ParseScreenGeometry(value)) {
        error = "'--geometry' needs a rectangle WxH+X+Y (X geometry), not '" +
                PrintableText(value) + "'";
        return std::nullopt;
      }
      request.target.kind = CliTarget::Kind::Region;
      request.target.geometry = value;
      ++otherTargets;
    } else if (arg == "--screen") {
      request.target.kind = CliTarget::Kind::Screen;
      ++otherTargets;
    } else if (arg == "-o" || arg == "--output") {
      // -o and --output share this check, so giving both is refused. --copy together with an
      // output is allowed.
      if (request.output) {
        error = "the output is given twice";
        return std::nullopt;
      }
      if (value.empty()) {
        error = "'" + arg + "' needs a file name, or '-' for standard output";
        return std::nullopt;
      }
      request.output = value;
    } else if (arg == "--copy") {
      request.copy = true;
    } else if (arg == "--quality") {
      const auto n = ParseNumber(value, 1, 100, false);
      if (!n) {
        error = "'--quality' needs a number from 1 to 100, not '" + PrintableText(value) + "'";
        return std::nullopt;
      }
      request.quality = static_cast<int>(*n);
    } else if (arg == "--delay") {
      const std::optional<int> ms = ParseDelay(value);
      if (!ms) {
        error = "'--delay' needs seconds from 0 to " + std::to_string(kMaxDelaySeconds) +
                " (decimals allowed), not '" + PrintableText(value) + "'";
        return std::nullopt;
      }
      request.delayMs = *ms;
    } else if (arg == "--client") {
      request.client = true;
    } else if (arg == "--own-pixels") {
      request.ownPixels = true;
    } else if (arg == "--at") {
      // The value is split at the first comma. "10,20,30" fails because "20,30" is not a number.
      // Each coordinate must fit in a 16-bit signed range.
      const std::size_t comma = value.find(',');
      const auto x = comma == std::string::npos
                         ? std::nullopt
                         : ParseNumber(value.substr(0, comma), INT16_MIN, INT16_MAX, false);
      // Y is parsed only when X parsed, so testing y alone covers a missing comma and a bad X.
      const auto y =
          x ? ParseNumber(value.substr(comma + 1), INT16_MIN, INT16_MAX, false) : std::nullopt;
      if (!y) {
        error = "'--at' needs a point X,Y, not '" + PrintableText(value) + "'";
        return std::nullopt;
      }
      request.at = std::pair<int, int>(static_cast<int>(*x), static_cast<int>(*y));
    } else if (arg == "--json") {
      request.json = true;
    } else if (arg == "--all") {
      request.all = true;
    }
  }
  // With help or version the later checks are skipped, so "capture --help" needs no -o. Errors
  // found in the loop still stand.
  if (request.help || request.version) return request;

  // --class and --title together count as one target, so "--class A --title B" passes and "--class
  // A --active" does not.
  if (otherTargets + (searchGiven ? 1 : 0) > 1) {
    error = capture ? "give one target: --class and --title (together or alone), --window, "
                      "--active, --screen or --geometry"
                    : "give one target: --class and --title (together or alone), --window, "
                      "--active or --pointer";
    return std::nullopt;
  }
  if (request.target.nth && !searchGiven) {
    error = "--nth chooses among the windows that --class or --title match";
    return std::nullopt;
  }
  // The count check above guarantees that no other target set the kind before Search replaces it.
  if (searchGiven) request.target.kind = CliTarget::Kind::Search;
  const bool targetGiven = otherTargets > 0 || searchGiven;
  if (capture) {
    if (!request.output && !request.copy) {
      error = "nothing to do: give -o FILE, -o - or --copy";
      return std::nullopt;
    }
    // This applies only to the screen or a region. A window target is unaffected, and the default
    // Pointer target keeps --client and --own-pixels.
    if ((request.target.kind == CliTarget::Kind::Screen ||
         request.target.kind == CliTarget::Kind::Region) &&
        (request.client || request.ownPixels)) {
      error = "--client and --own-pixels are about a window, not the screen";
      return std::nullopt;
    }
  } else {
    // --all may be combined with a search, which lists every match, but not with --window,
    // --active, --pointer or --nth.
    if (request.all && (otherTargets > 0 || request.target.nth)) {
      error =
          "--all lists every window, or with --class or --title every match: give no "
          "other target with it";
      return std::nullopt;
    }
    // --at without a target makes the window at that point the target. With a target, --at moves
    // only the pixel that is sampled. With neither, the kind stays Pointer.
    if (request.at && !targetGiven) request.target.kind = CliTarget::Kind::Point;
  }
  return request;
}

}  // namespace lumivore
