#include "cli/Cli.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/ClipboardKeeper.h"
#include "imaging/Codec.h"
#include "imaging/Usr_wic.h"
#include "platform/Geometry.h"
#include "platform/WindowPicture.h"
#include "platform/WindowSearch.h"
#include "util/CommandLine.h"
#include "util/FileIo.h"
#include "util/IniFile.h"
#include "util/SettingsLocation.h"
#include "util/Userfunc.h"
#include "util/Utf8.h"

namespace lumivore {

namespace {

std::string Hex(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", id);
  return text;
}

}  // namespace

int CliFail(int status, const std::string& message) {
  std::fprintf(stderr, "lumivore: %s\n", PrintableText(message).c_str());
  return status;
}

namespace {

// What the command line can reach where the desktop shows windows that are
// no X windows (a Wayland session's own programs, the desktop itself).
constexpr char kXWindowsOnly[] =
    "only the desktop itself can take pictures of those; for an X window use --class, --title, "
    "--window or --active";

}  // namespace

WindowId FindCliTarget(Platform& platform, const CliTarget& target, Point at, std::string& why) {
  WindowId found = 0;
  // Over a window of the desktop's own, X knows of none.
  const auto nothingAt = [&](const std::string& where) {
    why = platform.showsWindowsBeyondX()
              ? "no X window is " + where +
                    " (a window of the desktop's own, or the desktop): " + kXWindowsOnly
              : "no window is " + where;
  };
  switch (target.kind) {
    case CliTarget::Kind::Pointer:
      found = platform.windowFromPoint(platform.cursorPos());
      if (!found) nothingAt("under the pointer");
      break;
    case CliTarget::Kind::Point:
      found = platform.windowFromPoint(at);
      if (!found) nothingAt("at " + std::to_string(at.x) + "," + std::to_string(at.y));
      break;
    case CliTarget::Kind::Search: {
      const std::vector<WindowId> matches =
          FindWindowsByClassAndTitlePattern(platform, target.cls, target.title);
      std::string what;
      if (!target.cls.empty()) what += " the class '" + target.cls + "'";
      if (!target.cls.empty() && !target.title.empty()) what += " and";
      if (!target.title.empty()) what += " the title '" + target.title + "'";
      if (matches.empty()) {
        why = "no window matches" + what;
      } else if (target.nth) {
        if (std::size_t(target.nth) <= matches.size())
          found = matches[target.nth - 1];
        else
          why = "--nth " + std::to_string(target.nth) + ": only " + std::to_string(matches.size()) +
                " window" + (matches.size() > 1 ? "s" : "") + " match" +
                (matches.size() > 1 ? "" : "es") + what;
      } else {
        // What a person would take: the topmost one that shows on the
        // screen, passing over minimised ones; if none shows, the topmost,
        // whose capture then says why it cannot be taken.
        found = matches.front();
        for (WindowId w : matches) {
          const std::optional<Platform::WindowDetails> details = platform.windowDetails(w);
          if (details && details->viewable && !platform.isIconic(w)) {
            found = w;
            break;
          }
        }
        if (matches.size() > 1) {
          // A script learns which it got, and how to take another.
          std::fprintf(stderr,
                       "lumivore: %zu windows match, taking %s (%s) '%s' (choose with --nth N; "
                       "inspect --all lists the matches)\n",
                       matches.size(), Hex(found).c_str(),
                       PrintableText(platform.className(found)).c_str(),
                       PrintableText(platform.windowText(found)).c_str());
        }
      }
      break;
    }
    case CliTarget::Kind::Window:
      if (platform.windowDetails(target.window))
        found = target.window;
      else
        why = "there is no window " + Hex(target.window);
      break;
    case CliTarget::Kind::Active:
      found = platform.activeWindow();
      if (!found) why = "no window is active";
      break;
    case CliTarget::Kind::Screen:
    case CliTarget::Kind::Region:
      break;
  }
  return found;
}

namespace {

// "WxH+X+Y" of a rectangle, for messages.
std::string RectText(const Rect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d%+d%+d", r.width(), r.height(), r.left, r.top);
  return text;
}

std::string LowerExtension(const std::string& name) {
  const std::size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.') return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The name the encoder reads the type from: the file's own, or for the
// longer spellings other programs write (.tiff, .jfif) the usual one.
std::string TypeName(const std::string& name) {
  const std::string ext = LowerExtension(name);
  if (ext == ".tiff") return ".tif";
  if (ext == ".jfif") return ".jpg";
  return name;
}

// The colour outside a shaped window's shape: the background colour of the
// main window's picture, from the settings when there are any.
Rgb BackgroundColour() {
  const IniFile settings(LocateSettings(ExecutablePath()).iniFile);
  return RgbFromColorRef(
      static_cast<std::uint32_t>(settings.ReadInteger("General", "ImgBgColor", 0)));
}

// A pipe holds 64 KiB unless asked for more. Made large enough for the whole
// picture, it takes the picture in one write: the command then ends without
// waiting for the reader to take each part in turn. Where the system allows
// less (an unprivileged process may ask for up to
// /proc/sys/fs/pipe-max-size, 1 MiB unless raised), the pipe stays as it is.
void WidenPipe(int fd, std::size_t bytes) {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int size = fcntl(fd, F_GETPIPE_SZ);
  if (size < 0 || std::size_t(size) >= bytes || bytes > (std::size_t{1} << 30)) return;
  fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
  (void)fd, (void)bytes;
#endif
}

// A command's heap pages are each touched for the first time by the capture
// (the reply bands of the grab, the encoder's buffers, a picture below the
// size a bitmap maps by itself), a page fault each: several hundred for a
// small window, a good part of its time. Taken and given back at once, the
// heap keeps them (see RunCli's mallopt), mapped by the kernel in one call.
// About 3 MiB serve a capture of any size: a bitmap of 1 MiB or more has
// its own mapping, on large pages.
void PrepareHeap() {
  constexpr std::size_t bytes = std::size_t{3} << 20;
  void* block = std::malloc(bytes);
  if (!block) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  // Kernels before 5.14 refuse the advice: the pages then come one fault at a time.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  std::free(block);
}

int Capture(const CliRequest& request, const std::function<std::unique_ptr<Platform>()>& connect) {
  const bool toStdout = request.output && *request.output == "-";
  if (request.output && !toStdout) {
    if (!WicCanEncode(TypeName(*request.output))) {
      return CliFail(2, "cannot tell the picture's type from the name '" + *request.output +
                            "': use .bmp, .jpg, .jpeg, .jpe, .jfif, .png, .gif, .tif, .tiff, "
                            ".hdp or .wdp");
    }
    // Said before the delay and the grab: the script learns it at once.
    const std::string obstacle = WriteObstacle(*request.output);
    if (!obstacle.empty()) return CliFail(1, "cannot write '" + *request.output + "': " + obstacle);
  }
  std::unique_ptr<Platform> platform = connect();
  if (!platform) return 1;
  if (request.delayMs > 0) platform->sleep(request.delayMs);
  PrepareHeap();

  Bitmap picture;
  Point origin;  // the screen point of the picture's top-left pixel
  std::string why;
  if (request.target.kind == CliTarget::Kind::Screen ||
      request.target.kind == CliTarget::Kind::Region) {
    const Rect screen = platform->desktopRect();
    Rect area = screen;
    if (request.target.kind == CliTarget::Kind::Region) {
      const Rect asked = PlaceOnScreen(*ParseScreenGeometry(request.target.geometry), screen);
      area = IntersectRect(asked, screen);
      if (area.isEmpty()) {
        return CliFail(1, "the rectangle " + request.target.geometry + " (" + RectText(asked) +
                              ") lies outside the screen (" + RectText(screen) + ")");
      }
    }
    if (!platform->grabScreen(area, picture)) {
      if (platform->showsWindowsBeyondX())
        return CliFail(1, std::string("the screen cannot be read here: the desktop shows windows "
                                      "that are no X windows, and ") +
                              kXWindowsOnly);
      return CliFail(1, "the screen's pixels could not be read");
    }
    origin = {area.left, area.top};
  } else {
    const WindowId w = FindCliTarget(*platform, request.target, {}, why);
    if (!w) return CliFail(1, why);
    WindowPictureOptions options;
    options.clientOnly = request.client;
    options.ownPixels = request.ownPixels;
    if (platform->windowShape(w)) options.background = BackgroundColour();
    if (!GrabWindowPicture(*platform, w, options, picture, why, &origin))
      return CliFail(1, "cannot capture window " + Hex(w) + ": " + why);
  }
  if (request.drawPointer) {
    // Where the desktop does not give the pointer's picture, the capture
    // goes on without it rather than fail.
    if (const std::optional<Platform::PointerImage> pointer = platform->pointerImage())
      DrawPointer(picture, origin, *pointer);
  }
  // A capture holds 24-bit pictures, as the main window's does; PNG holds
  // the same pixels either way, and is encoded from the grab as it is.
  const bool png = toStdout || (request.output && LowerExtension(*request.output) == ".png");
  if (!png || request.copy) picture.convertTo24();

  if (toStdout) {
    std::vector<std::uint8_t> png;
    if (!WicEncodeImage(".png", picture, request.quality, 0, 0, png))
      return CliFail(1, "the picture could not be encoded");
    WidenPipe(STDOUT_FILENO, png.size());
    if (!WriteAll(STDOUT_FILENO, png.data(), png.size()))
      return CliFail(1, std::string("cannot write to standard output: ") + std::strerror(errno));
  } else if (request.output) {
    std::vector<std::uint8_t> data;
    if (!WicEncodeImage(TypeName(*request.output), picture, request.quality, 0, 0, data))
      return CliFail(1, "the picture could not be encoded");
    errno = 0;
    if (!codec::WriteFileAtomically(*request.output, data)) {
      // What changed since the check above, or what only writing shows
      // (a full disk, a folder immutable even to root).
      const int error = errno;
      std::string why = WriteObstacle(*request.output);
      if (why.empty() && error) why = std::strerror(error);
      return CliFail(1, "cannot write '" + *request.output + "'" + (why.empty() ? "" : ": " + why));
    }
  }
  if (request.copy && !KeepOnClipboard(picture, why)) return CliFail(1, why);
  return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args,
           const std::function<std::unique_ptr<Platform>()>& connect, bool stdoutClosed) {
  std::string error;
  const std::optional<CliRequest> request = ParseCliArgs(args, error);
  if (!request) {
    const std::string command = args.empty() ? std::string("capture") : args.front();
    return CliFail(2, error + " (try 'lumivore " + command + " --help')");
  }
  if (request->help) {
    std::fputs(CliUsage(), stdout);
    return 0;
  }
  if (request->version) {
    std::fputs(VersionLine(GetFileVersionStr(ExecutablePath())).c_str(), stdout);
    return 0;
  }
  const bool writesStdout = request->command == CliRequest::Command::Inspect ||
                            (request->output && *request->output == "-");
  if (writesStdout && stdoutClosed)
    return CliFail(1, "standard output is closed: there is nowhere to write");
  // PNG bytes would only garble a terminal, as with any binary output.
  if (request->command == CliRequest::Command::Capture && writesStdout && isatty(STDOUT_FILENO)) {
    return CliFail(2,
                   "standard output is a terminal: redirect it (-o - > shot.png, -o - | "
                   "program) or write a file (-o shot.png)");
  }
  // A command lives for one picture. Large blocks (the grab, the reply it
  // came in, the encoder's buffers) are kept in the heap when freed instead
  // of going back to the kernel, so the next one reuses pages already
  // touched: each fresh page costs a fault, and those faults were a good
  // part of a small window's capture time.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // A reader that went away ends the output with an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (request->command == CliRequest::Command::Capture) return Capture(*request, connect);
  return Inspect(*request, connect);
}

}  // namespace lumivore
