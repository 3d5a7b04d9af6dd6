/*
 * Finds top-level windows by class and title. The platform's order is walked, and invisible
 * windows are skipped. The first function converts both texts to UTF-16 and truncates them before
 * matching; the second compares class names as given and matches titles with MatchesPattern.
 */
#include "platform/WindowSearch.h"

#include <string>

#include "util/Utf8.h"

namespace lumivore {

WindowId FindWindowByClassAndTitle(Platform& platform, std::u16string_view cls,
                                   std::u16string_view title, std::u16string_view titleR) {
  if (cls.empty() && title.empty() && titleR.empty()) return 0;
  for (WindowId w : platform.topLevelWindows()) {
    if (!platform.isWindowVisible(w)) continue;
    std::u16string text = Utf16FromUtf8(platform.windowText(w));
    std::u16string name = Utf16FromUtf8(platform.className(w));
    // The texts are truncated before any comparison, so a prefix or suffix beyond the limits never
    // matches.
    if (text.size() > 1023) text.resize(1023);
    if (name.size() > 255) name.resize(255);
    if (!title.empty() && !text.starts_with(title)) continue;
    if (!titleR.empty()) {
      const std::size_t p = text.find(titleR);
      // find gives the first occurrence: for the title "ab-ab" and the suffix "ab", p is 0 while
      // size minus 2 is 3, so the window is rejected.
      if (p == std::u16string::npos || p != text.size() - titleR.size()) continue;
    }
    if (!cls.empty() && name != cls) continue;
    return w;
  }
  return 0;
}

std::vector<WindowId> FindWindowsByClassAndTitlePattern(Platform& platform, const std::string& cls,
                                                        const std::string& title) {
  std::vector<WindowId> found;
  for (WindowId w : platform.topLevelWindows()) {
    if (!platform.isWindowVisible(w)) continue;
    if (!cls.empty() && platform.className(w) != cls) continue;
    if (!title.empty() && !MatchesPattern(title, platform.windowText(w))) continue;
    found.push_back(w);
  }
  return found;
}

}  // namespace lumivore
