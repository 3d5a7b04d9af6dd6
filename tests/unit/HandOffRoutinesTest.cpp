// The key-sequence grammar, the key sender and the window search, on the
// scripted desktop; the UTF-8 decoding the window search shares with the
// command line, against Qt's.
#include <gtest/gtest.h>

#include <QString>
#include <random>
#include <string>

#include "handoff/HandOff.h"
#include "handoff/KeySequence.h"
#include "platform/ScriptedDesktop.h"
#include "platform/WindowSearch.h"
#include "util/Utf8.h"

namespace lumivore {
namespace {

using K = ScriptedDesktop::KeyEvent;

// A token is trimmed of blanks, tabs and line ends, and a leading '/' marks a release; a blank
// right after that mark is kept, so "/ V" releases the space key. Keywords match in any letter
// case. "0x" with hexadecimal digits gives that code when it lies from 1 to 0xFE, with any number
// of leading zeros; anything else after "0x" gives NoEvent. Otherwise the first character is
// upper-cased and gives its low eight bits: "画" is U+753B and gives 0x3B, "Ā" is U+0100 and gives
// 0, which is NoEvent. Nothing left gives Empty, which keeps the release mark.
TEST(KeyToken, ReadsKeywordsCodesAndFirstCharacters) {
  struct Case {
    std::u16string token;
    KeyToken::Kind kind;
    int vk;
    bool release;
  };
  const Case cases[] = {
      {u"CTRL", KeyToken::Key, 0x11, false},
      {u"  ctrl ", KeyToken::Key, 0x11, false},
      {u"\t/Ctrl\r\n", KeyToken::Key, 0x11, true},
      {u"alt", KeyToken::Key, 0x12, false},
      {u"Shift", KeyToken::Key, 0x10, false},
      {u"f1", KeyToken::Key, 0x70, false},
      {u"F12", KeyToken::Key, 0x7B, false},
      {u"F13", KeyToken::Key, 'F', false},  // no keyword: its first character
      {u"F01", KeyToken::Key, 'F', false},
      {u"DEL", KeyToken::Key, 0x2E, false},
      {u"ins", KeyToken::Key, 0x2D, false},
      {u"BKSP", KeyToken::Key, 0x08, false},
      {u"PGUP", KeyToken::Key, 0x21, false},
      {u"PGDN", KeyToken::Key, 0x22, false},
      {u"HOME", KeyToken::Key, 0x24, false},
      {u"END", KeyToken::Key, 0x23, false},
      {u"LEFT", KeyToken::Key, 0x25, false},
      {u"UP", KeyToken::Key, 0x26, false},
      {u"RIGHT", KeyToken::Key, 0x27, false},
      {u"DOWN", KeyToken::Key, 0x28, false},
      {u"ESC", KeyToken::Key, 0x1B, false},
      {u"ENTER", KeyToken::Key, 0x0D, false},
      {u"SPACE", KeyToken::Key, 0x20, false},
      {u"TAB", KeyToken::Key, 0x09, false},
      {u".", KeyToken::Key, 0xBE, false},
      {u"/.", KeyToken::Key, 0xBE, true},
      {u"v", KeyToken::Key, 'V', false},
      {u"/v", KeyToken::Key, 'V', true},
      {u"7", KeyToken::Key, '7', false},
      {u"CTRL+V", KeyToken::Key, 'C', false},  // no combinations
      {u"-", KeyToken::Key, 0x2D, false},      // the hyphen's code is Insert's
      {u"/ V", KeyToken::Key, 0x20, true},     // the blank after the marker counts
      {u"0x56", KeyToken::Key, 0x56, false},
      {u"0X56", KeyToken::Key, 0x56, false},
      {u"/0x1b", KeyToken::Key, 0x1B, true},
      {u"0xfe", KeyToken::Key, 0xFE, false},
      {u"0x01", KeyToken::Key, 0x01, false},
      {u"0xFF", KeyToken::NoEvent, 0, false},
      {u"0x0", KeyToken::NoEvent, 0, false},
      {u"0x", KeyToken::NoEvent, 0, false},
      {u"0x5G", KeyToken::NoEvent, 0, false},
      {u"0x 56", KeyToken::NoEvent, 0, false},
      {u"0x00000000000000000000041", KeyToken::Key, 0x41, false},
      {u"0xFFFFFFFFFFFFFFFFFFFF41", KeyToken::NoEvent, 0, false},
      {u"ä", KeyToken::Key, 0xC4, false},   // upper-cased first: U+00C4
      {u"画", KeyToken::Key, 0x3B, false},  // U+753B, low eight bits
      {u"Ā", KeyToken::NoEvent, 0, false},  // U+0100: code 0
      {u"", KeyToken::Empty, 0, false},
      {u"   ", KeyToken::Empty, 0, false},
      {u"/", KeyToken::Empty, 0, true},
      {u" / ", KeyToken::Empty, 0, true},
  };
  for (const Case& c : cases) {
    const KeyToken t = ReadKeyToken(c.token);
    // Each UTF-16 unit is narrowed to a char, for failure messages only.
    const std::string shown(c.token.begin(), c.token.end());
    EXPECT_EQ(t.kind, c.kind) << shown;
    EXPECT_EQ(t.vk, c.vk) << shown;
    EXPECT_EQ(t.release, c.release) << shown;
  }
}

// Each token read costs one pause of the given length before its event, even a token that sends
// nothing: "0xFF,B,0x0" pauses three times for one key. An empty token ends the sequence as not
// completed, after its own pause, and keys still held are then released, the last pressed first (X
// before CTRL in the last row). A trailing comma leaves nothing to read, and a completed sequence
// leaves held keys down, as "A," shows.
TEST(SendKeys, SendsOneEventPerTokenAfterAPauseEach) {
  struct Case {
    std::u16string sequence;
    std::vector<K> keys;
    int pauses;
    bool completed;
  };
  const Case cases[] = {
      {u"", {}, 0, true},
      {u"CTRL,V,/V,/CTRL", {{0x11, false}, {'V', false}, {'V', true}, {0x11, true}}, 4, true},
      {u"ctrl , v , /v , /ctrl", {{0x11, false}, {'V', false}, {'V', true}, {0x11, true}}, 4, true},
      {u"A,", {{'A', false}}, 1, true},
      {u"0xFF,B,0x0", {{'B', false}}, 3, true},
      {u",A", {}, 1, false},
      {u"A,,B", {{'A', false}, {'A', true}}, 2, false},
      {u"A,/A, ,B", {{'A', false}, {'A', true}}, 3, false},
      {u"SHIFT,CTRL,/SHIFT,X,/",
       {{0x10, false}, {0x11, false}, {0x10, true}, {'X', false}, {'X', true}, {0x11, true}},
       5,
       false},
  };
  for (const Case& c : cases) {
    ScriptedDesktop desktop;
    const std::string shown(c.sequence.begin(), c.sequence.end());
    EXPECT_EQ(SendKeys(desktop, c.sequence, 50), c.completed) << shown;
    EXPECT_EQ(desktop.keysSent, c.keys) << shown;
    EXPECT_EQ(desktop.sleeps, std::vector<int>(c.pauses, 50)) << shown;
  }
}

// 10000 tokens, alternately a press and a release of x, give 10000 events and 10000 pauses; a
// pause of 0 ms is still recorded.
TEST(SendKeys, LongSequencesAreSentWhole) {
  std::u16string sequence;
  for (int i = 0; i < 10000; ++i) sequence += i % 2 ? u"/x," : u"x,";
  ScriptedDesktop desktop;
  EXPECT_TRUE(SendKeys(desktop, sequence, 0));
  ASSERT_EQ(desktop.keysSent.size(), 10000u);
  EXPECT_EQ(desktop.keysSent.back(), (K{'X', true}));
  EXPECT_EQ(desktop.sleeps.size(), 10000u);
}

// The class is compared whole and with letter case; title must begin the window title. titleR must
// end the title where it first occurs in it, so a repeated suffix fails. Empty parts match any
// title.
TEST(FindActWnd, MatchesClassPrefixAndSuffixByTheirRules) {
  struct Case {
    const char* cls;
    const char* title;
    const char* titleR;
    const char* windowTitle;
    bool matches;
  };
  const Case cases[] = {
      {"Editor", "", "", "anything", true},
      {"editor", "", "", "anything", false},  // letter case counts
      {"Edit", "", "", "anything", false},    // the whole class name
      {"", "note", "", "notes", true},
      {"", "note", "", "my notes", false},
      {"", "x", "x", "x", true},
      {"", "", " - Editor", "a - Editor", true},
      {"", "", " - Editor", "a - Editor - b - Editor", false},  // first occurrence not at the end
      {"", "", "ab", "b", false},
      {"", "", "a", "", false},
      {"", "", "Editor", "Editor", true},
      {"Editor", "a", "z", "a...z", true},
      {"Editor", "a", "z", "a...y", false},
      {"Other", "a", "z", "a...z", false},
  };
  for (const Case& c : cases) {
    ScriptedDesktop desktop;
    // The scripted desktop holds one window of class Editor with the row's title; a match returns
    // its id, otherwise 0.
    const WindowId w = desktop.addWindow("Editor", c.windowTitle, Rect{0, 0, 10, 10});
    EXPECT_EQ(FindActWnd(desktop, c.cls, c.title, c.titleR), c.matches ? w : 0)
        << c.cls << "|" << c.title << "|" << c.titleR << " on " << c.windowTitle;
  }
}

// Windows added later sit higher, and the search takes the first visible one from the top: middle
// while top is hidden, top once it is shown.
TEST(FindActWnd, WalksFromTheTopSkippingHiddenWindows_OnlyTheFirst1023TitleCharacters) {
  ScriptedDesktop desktop;
  EXPECT_EQ(FindActWnd(desktop, "", "", ""), 0u);
  const WindowId bottom = desktop.addWindow("Editor", "b", Rect{0, 0, 10, 10});
  const WindowId middle = desktop.addWindow("Editor", "m", Rect{0, 0, 10, 10});
  ScriptedDesktop::Window hidden;
  hidden.cls = "Editor";
  hidden.visible = false;
  const WindowId top = desktop.addWindow(hidden);
  EXPECT_EQ(FindActWnd(desktop, "Editor", "", ""), middle);
  desktop.window(top)->visible = true;
  EXPECT_EQ(FindActWnd(desktop, "Editor", "", ""), top);
  EXPECT_EQ(FindActWnd(desktop, "", "b", ""), bottom);

  // 1024 characters, of which only the first 1023 are compared: the title seen ends in "aX", so
  // "XY" no longer matches.
  const std::string longTitle = std::string(1022, 'a') + "XY";
  const WindowId longOne = desktop.addWindow("Long", longTitle, Rect{0, 0, 10, 10});
  EXPECT_EQ(FindActWnd(desktop, "", "", "aX"), longOne);
  EXPECT_EQ(FindActWnd(desktop, "", "", "XY"), 0u);
  // A class of 256 characters is not found even by its own full name.
  const std::string longClass(256, 'c');
  desktop.addWindow(longClass, "t", Rect{0, 0, 10, 10});
  EXPECT_EQ(FindActWnd(desktop, QString::fromStdString(longClass), "", ""), 0u);
}

// FindWindowByClassAndTitle takes UTF-16 text from Utf16FromUtf8 and finds the same window that
// FindActWnd finds from the same UTF-8 text.
TEST(FindWindowByClassAndTitle, TakesTheCommandLinesUtf8AsTheCopyButtonTakesQtStrings) {
  ScriptedDesktop desktop;
  const WindowId w = desktop.addWindow("Ärger", "日本語のタイトル 😀", Rect{0, 0, 10, 10});
  EXPECT_EQ(FindWindowByClassAndTitle(desktop, Utf16FromUtf8("Ärger"), Utf16FromUtf8("日本"),
                                      Utf16FromUtf8(" 😀")),
            w);
  EXPECT_EQ(FindActWnd(desktop, "Ärger", "日本", " 😀"), w);
  // A title of 1023 UTF-16 units: the emoji takes two of them.
  const std::string title = std::string(1021, 'a') + "😀";
  // 1021 units of 'a' plus the emoji's two units make 1023, the limit, so the suffix "a😀" is seen
  // whole.
  const WindowId longOne = desktop.addWindow("Long", title, Rect{0, 0, 10, 10});
  EXPECT_EQ(FindWindowByClassAndTitle(desktop, u"", u"", u"a😀"), longOne);
  EXPECT_EQ(FindWindowByClassAndTitle(desktop, u"", u"", Utf16FromUtf8("😀x")), 0u);
}

TEST(Utf16FromUtf8, DecodesAsQtDoes_EveryBadByteOneReplacementCharacter) {
  // Well-formed and ill-formed pieces: stray continuation bytes, cut
  // sequences, overlong forms, surrogates, code points past U+10FFFF.
  const unsigned char pieces[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                  0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F, 0xBD};
  // The fixed seed gives the same 200000 strings on every run; each string has 0 to 6 bytes drawn
  // from the table.
  std::mt19937 random(23);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (int n = static_cast<int>(random() % 7); n > 0; --n)
      text += static_cast<char>(pieces[random() % sizeof pieces]);
    const std::u16string ours = Utf16FromUtf8(text);
    // Decoding must equal Qt's, and ValidUtf8 must equal the decoded text encoded back to UTF-8 by
    // Qt, so both functions treat bad bytes the same way.
    ASSERT_EQ(ours, QString::fromUtf8(text.data(), qsizetype(text.size())).toStdU16String());
    ASSERT_EQ(ValidUtf8(text), QString::fromStdU16String(ours).toStdString());
  }
  EXPECT_EQ(Utf16FromUtf8("a\xF0\x9F\x98\x80\xEF\xBF\xBD"), u"a😀\uFFFD");
  // A complete three-byte character followed by the first two bytes of another; the cut sequence
  // becomes two replacement characters, one for each byte.
  EXPECT_EQ(ValidUtf8("\xE6\x97\xA5\xE6\x97"), "\xE6\x97\xA5\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lumivore
