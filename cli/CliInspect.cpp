// "lumivore inspect": what the main window shows of the window under the
// capture tool, and more, as text or JSON.
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "platform/WindowSearch.h"
#include "util/CommandLine.h"
#include "util/Userfunc.h"
#include "util/Utf8.h"

namespace lumivore {

namespace {

struct Facts {
  WindowId id = 0;
  std::string cls, title;
  Rect frame;
  Platform::WindowDetails details;
  bool shaped = false;
  bool minimised = false;
};

std::optional<Facts> Gather(Platform& platform, WindowId w) {
  Facts f;
  f.id = w;
  const std::optional<Rect> frame = platform.windowRect(w);
  const std::optional<Platform::WindowDetails> details = platform.windowDetails(w);
  if (!frame || !details) return std::nullopt;
  f.frame = *frame;
  f.details = *details;
  f.cls = platform.className(w);
  f.title = platform.windowText(w);
  f.shaped = platform.windowShape(w).has_value();
  f.minimised = platform.isIconic(w);
  return f;
}

using nlohmann::json;

// Titles and classes are bytes as the windows set them: invalid UTF-8 is
// replaced, as the window shows it, before it goes into the JSON.
json Utf8(const std::string& text) { return ValidUtf8(text); }

json RectJson(const Rect& r) {
  return {{"x", r.left}, {"y", r.top}, {"width", r.width()}, {"height", r.height()}};
}

json PixelJson(Point at, std::optional<Rgb> colour) {
  json pixel{{"x", at.x}, {"y", at.y}};
  if (colour) {
    // Numbers, for a script to compute with; the HTML form is a notation.
    const std::uint32_t ref = ColorRefFromRgb(*colour);
    pixel["rgb"] = {ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF};
    pixel["colorref"] = ref;
    pixel["html"] = ColourText(3, ref);
  }
  return pixel;
}

// One window; with its pixel unless `pixel` is null (--all gives the pixel
// once, beside the list).
json Json(const Facts& f, const json& pixel) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", f.id);
  json object = {
      {"id", f.id},
      {"id_hex", hex},
      {"class", Utf8(f.cls)},
      {"instance", Utf8(f.details.instance)},
      {"title", Utf8(f.title)},
      {"frame", RectJson(f.frame)},
      {"client", RectJson(f.details.client)},
      {"pid", f.details.pid ? json(f.details.pid) : json()},
      {"depth", f.details.depth},
      {"shaped", f.shaped},
      {"minimised", f.minimised},
      {"maximised", f.details.maximized},
      {"above", f.details.above},
  };
  if (!pixel.is_null()) object["pixel"] = pixel;
  return object;
}

std::string RectText(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

std::string PixelText(Point at, std::optional<Rgb> colour) {
  std::string colourText = "off the screen";
  if (colour) {
    const std::uint32_t ref = ColorRefFromRgb(*colour);
    colourText = ColourText(1, ref) + "  " + ColourText(2, ref) + "  " + ColourText(3, ref);
  }
  return "pixel:      " + std::to_string(at.x) + "," + std::to_string(at.y) + ": " + colourText +
         "\n";
}

std::string Text(const Facts& f) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", f.id);
  const auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
  // Names and titles come from other programs: no control character of
  // theirs reaches the terminal.
  return std::string("id:         ") + hex + " (" + std::to_string(f.id) + ")\n" +
         "class:      " + PrintableText(f.cls) + "\n" +
         "instance:   " + PrintableText(f.details.instance) + "\n" +
         "title:      " + PrintableText(f.title) + "\n" + "frame:      " + RectText(f.frame) +
         "\n" + "client:     " + RectText(f.details.client) + "\n" +
         "pid:        " + (f.details.pid ? std::to_string(f.details.pid) : "unknown") + "\n" +
         "depth:      " + std::to_string(f.details.depth) + "\n" + "shaped:     " + yes(f.shaped) +
         "\n" + "minimised:  " + yes(f.minimised) + "\n" +
         "maximised:  " + yes(f.details.maximized) + "\n" + "above:      " + yes(f.details.above) +
         "\n";
}

}  // namespace

int Inspect(const CliRequest& request, const std::function<std::unique_ptr<Platform>()>& connect) {
  std::unique_ptr<Platform> platform = connect();
  if (!platform) return 1;
  const Point at =
      request.at ? Point{request.at->first, request.at->second} : platform->cursorPos();
  const std::optional<Rgb> colour = platform->screenPixel(at);

  std::vector<WindowId> windows;
  if (request.all && request.target.kind == CliTarget::Kind::Search) {
    windows =
        FindWindowsByClassAndTitlePattern(*platform, request.target.cls, request.target.title);
    if (windows.empty()) {
      std::string why;
      FindCliTarget(*platform, request.target, at, why);
      return CliFail(1, why);
    }
  } else if (request.all) {
    windows = platform->topLevelWindows();
  } else {
    std::string why;
    const WindowId w = FindCliTarget(*platform, request.target, at, why);
    if (!w) return CliFail(1, why);
    windows.push_back(w);
  }
  json list = json::array();
  std::string text;
  for (WindowId w : windows) {
    const std::optional<Facts> facts = Gather(*platform, w);
    if (!facts) {
      // A window of the list may close while it is read; one asked for by
      // name has gone.
      if (request.all) continue;
      return CliFail(1, "the window closed while it was read");
    }
    if (request.json) {
      list.push_back(Json(*facts, request.all ? json() : PixelJson(at, colour)));
    } else {
      if (!text.empty()) text += "\n";
      text += Text(*facts) + (request.all ? "" : PixelText(at, colour));
    }
  }
  // --all: the pixel once, before the windows.
  if (request.json && request.all)
    text = json{{"pixel", PixelJson(at, colour)}, {"windows", list}}.dump(4) + "\n";
  else if (request.json)
    text = list.at(0).dump(4) + "\n";
  else if (request.all)
    text = PixelText(at, colour) + "\n" + text;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) return CliFail(1, "cannot write to standard output");
  return 0;
}

}  // namespace lumivore
