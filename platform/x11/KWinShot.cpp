#include "platform/x11/KWinShot.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/OnDemand.h"

namespace lumivore {

namespace {

// QImage::Format numbers of the formats KWin may answer with.
enum ShotFormat {
  kRgb32 = 4,                   // 0xffRRGGBB words; the first byte is not read
  kArgb32 = 5,                  // 0xAARRGGBB words
  kArgb32Premultiplied = 6,     // the same, colours multiplied by alpha
  kRgb888 = 13,                 // bytes R, G, B
  kRgbx8888 = 16,               // bytes R, G, B, (unused)
  kRgba8888 = 17,               // bytes R, G, B, A
  kRgba8888Premultiplied = 18,  // the same, colours multiplied by alpha
};

struct Layout {
  int bytes;           // per pixel
  bool words;          // a native 32-bit word 0xAARRGGBB, else bytes in R, G, B, A order
  bool alpha;          // the alpha is read (else the pixel is opaque)
  bool premultiplied;  // the colours already carry the alpha
};

std::optional<Layout> LayoutOf(int format) {
  switch (format) {
    case kRgb32:
      return Layout{4, true, false, true};
    // KWin tags its pictures ARGB32 while their colours are premultiplied
    // (an edge pixel of the title bar at alpha 241 holds 0.945 times the
    // title bar's colour).
    case kArgb32:
    case kArgb32Premultiplied:
      return Layout{4, true, true, true};
    case kRgb888:
      return Layout{3, false, false, true};
    case kRgbx8888:
      return Layout{4, false, false, true};
    case kRgba8888:
      return Layout{4, false, true, false};
    case kRgba8888Premultiplied:
      return Layout{4, false, true, true};
    default:
      return std::nullopt;
  }
}

// sd-bus's calls, from libsystemd loaded on the first use; nullptr when it
// cannot be loaded.
struct SdBusCalls {
  decltype(&sd_bus_open_user) openUser;
  decltype(&sd_bus_flush_close_unref) closeUnref;
  decltype(&sd_bus_message_new_method_call) newMethodCall;
  decltype(&sd_bus_message_append) append;
  decltype(&sd_bus_call) call;
  decltype(&sd_bus_message_unref) messageUnref;
  decltype(&sd_bus_error_free) errorFree;
  decltype(&sd_bus_message_enter_container) enter;
  decltype(&sd_bus_message_exit_container) exit;
  decltype(&sd_bus_message_read) read;
  decltype(&sd_bus_message_peek_type) peekType;
  decltype(&sd_bus_message_skip) skip;
};

const SdBusCalls* SdBus() {
  return LoadOnDemand<SdBusCalls>("libsystemd.so.0", [](auto take, SdBusCalls& found) {
    return take(found.openUser, "sd_bus_open_user") &
           take(found.closeUnref, "sd_bus_flush_close_unref") &
           take(found.newMethodCall, "sd_bus_message_new_method_call") &
           take(found.append, "sd_bus_message_append") & take(found.call, "sd_bus_call") &
           take(found.messageUnref, "sd_bus_message_unref") &
           take(found.errorFree, "sd_bus_error_free") &
           take(found.enter, "sd_bus_message_enter_container") &
           take(found.exit, "sd_bus_message_exit_container") &
           take(found.read, "sd_bus_message_read") &
           take(found.peekType, "sd_bus_message_peek_type") &
           take(found.skip, "sd_bus_message_skip");
  });
}

using Clock = std::chrono::steady_clock;
// The most a picture may take, the call and the reading of its pixels together.
constexpr auto kLongest = std::chrono::milliseconds(2000);

// The numbers of the call's results (width, height, stride, format); -1 for
// those missing.
struct ShotResults {
  long long width = -1, height = -1, stride = -1, format = -1;
};

bool ReadResults(const SdBusCalls& bus, sd_bus_message* reply, ShotResults& out) {
  if (bus.enter(reply, 'a', "{sv}") <= 0) return false;
  for (;;) {
    const int entered = bus.enter(reply, 'e', "sv");
    if (entered < 0) return false;
    if (entered == 0) break;
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if (bus.read(reply, "s", &key) < 0 || bus.peekType(reply, &type, &contents) < 0) return false;
    long long* slot = std::string_view(key) == "width"    ? &out.width
                      : std::string_view(key) == "height" ? &out.height
                      : std::string_view(key) == "stride" ? &out.stride
                      : std::string_view(key) == "format" ? &out.format
                                                          : nullptr;
    const std::string_view kind = contents ? contents : "";
    if (slot && kind == "u") {
      std::uint32_t v = 0;
      if (bus.read(reply, "v", "u", &v) < 0) return false;
      *slot = v;
    } else if (slot && kind == "i") {
      std::int32_t v = 0;
      if (bus.read(reply, "v", "i", &v) < 0) return false;
      *slot = v;
    } else if (bus.skip(reply, "v") < 0) {
      return false;
    }
    if (bus.exit(reply) < 0) return false;
  }
  return bus.exit(reply) >= 0;
}

// Reads `fd` to its end into `data`, until `deadline` at the latest.
bool ReadToEnd(int fd, std::vector<std::uint8_t>& data, Clock::time_point deadline) {
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      data.insert(data.end(), chunk, chunk + n);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool ConvertShotPixels(const std::uint8_t* data, std::size_t size, int width, int height,
                       int stride, int format, Bitmap& out) {
  const std::optional<Layout> layout = LayoutOf(format);
  if (!layout || width <= 0 || height <= 0 || stride < width * layout->bytes ||
      size < std::size_t(stride) * (height - 1) + std::size_t(width) * layout->bytes)
    return false;
  Bitmap result;
  if (!result.allocate(width, height, PixelFormat::Bgrx32)) return false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = data + std::size_t(y) * stride;
    auto* dst = reinterpret_cast<std::uint32_t*>(result.row(y));
    for (int x = 0; x < width; ++x, src += layout->bytes) {
      std::uint32_t r, g, b, a = 255;
      if (layout->words) {
        std::uint32_t word;
        std::memcpy(&word, src, 4);
        r = (word >> 16) & 0xFF;
        g = (word >> 8) & 0xFF;
        b = word & 0xFF;
        if (layout->alpha) a = word >> 24;
      } else {
        r = src[0];
        g = src[1];
        b = src[2];
        if (layout->alpha) a = src[3];
      }
      if (!layout->premultiplied) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  out = std::move(result);
  return true;
}

std::optional<ShotFrame> FrameInShot(const Bitmap& shot, int frameWidth, int frameHeight,
                                     int titleRows) {
  if (shot.format() != PixelFormat::Bgrx32 || shot.empty() || frameWidth <= 0 || frameHeight <= 0)
    return std::nullopt;
  const auto alpha = [&](int x, int y) { return shot.row(y)[4 * std::size_t(x) + 3]; };
  const int midX = shot.width() / 2;
  int frameAlpha = 0;
  for (int y = 0; y < shot.height(); ++y) frameAlpha = std::max<int>(frameAlpha, alpha(midX, y));
  if (frameAlpha == 0) return std::nullopt;
  const auto inFrame = [&](int x, int y) { return alpha(x, y) == frameAlpha; };
  int top = 0;
  while (!inFrame(midX, top)) ++top;
  const int probe = top + titleRows / 2;
  if (probe >= shot.height()) return std::nullopt;
  int left = 0;
  while (left < shot.width() && !inFrame(left, probe)) ++left;
  int right = shot.width();
  while (right > left && !inFrame(right - 1, probe)) --right;
  const Rect frame{left, top, left + frameWidth, top + frameHeight};
  if (right - left != frameWidth || frame.bottom > shot.height()) return std::nullopt;
  return ShotFrame{frame, frameAlpha};
}

KWinShot::~KWinShot() {
  if (bus_) SdBus()->closeUnref(bus_);
}

KWinShot::Answer KWinShot::captureWindow(std::uint32_t window, Bitmap& out) {
  const SdBusCalls* bus = SdBus();
  if (!bus || (!bus_ && bus->openUser(&bus_) < 0)) return Answer::Refused;
  const Clock::time_point deadline = Clock::now() + kLongest;

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) < 0) return Answer::Failed;
  // KWin names an X window by its id in decimal.
  const std::string handle = std::to_string(window);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int sent = bus->newMethodCall(bus_, &call, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                "org.kde.KWin.ScreenShot2", "CaptureWindow");
  // At X's own scale: KWin draws the decorations at that size then, and the
  // window's pixels one to one.
  if (sent >= 0)
    sent = bus->append(call, "sa{sv}h", handle.c_str(), 3, "include-decoration", "b", 1,
                       "include-cursor", "b", 0, "native-resolution", "b", 0, pipeFds[1]);
  if (sent >= 0)
    sent = bus->call(bus_, call, std::chrono::microseconds(kLongest).count(), &error, &reply);
  // The message holds a copy of the write end; with both closed, the end of
  // the picture's bytes reads as the end of the pipe.
  bus->messageUnref(call);
  close(pipeFds[1]);

  Answer answer = Answer::Failed;
  ShotResults results;
  std::vector<std::uint8_t> data;
  if (sent < 0) {
    // Only a window KWin does not know is this window's own failure; a
    // refusal, no KWin on the bus, no answer in time will be the same for
    // the next window.
    const bool unknownWindow = error.name && std::string_view(error.name) ==
                                                 "org.kde.KWin.ScreenShot2.Error.InvalidWindow";
    answer = unknownWindow ? Answer::Failed : Answer::Refused;
  } else if (!ReadResults(*bus, reply, results)) {
    answer = Answer::Failed;
  } else if (!ReadToEnd(pipeFds[0], data, deadline)) {
    answer = Answer::Refused;  // the pixels never came
  } else if (results.width > 0 && results.height > 0 && results.width < (1 << 15) &&
             results.height < (1 << 15) && results.stride > 0 && results.stride < (1 << 20) &&
             ConvertShotPixels(data.data(), data.size(), int(results.width), int(results.height),
                               int(results.stride), int(results.format), out)) {
    answer = Answer::Picture;
  }
  close(pipeFds[0]);
  bus->messageUnref(reply);
  bus->errorFree(&error);
  return answer;
}

}  // namespace lumivore
