/*
 * Tests ParseCliArgs, which turns the arguments that follow the program name, starting with the
 * command capture or inspect, into a CliRequest. On refusal it returns nullopt and writes a
 * message into the error string. Table-driven cases cover the targets, output and copy, numbers
 * and flags, geometry, delay, pointer drawing and every usage error. Accepted geometry is further
 * run through ParseScreenGeometry and PlaceOnScreen against a given screen rectangle. Each loop
 * tags its failures with one argument of the row so that a failing case can be found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "platform/Geometry.h"

namespace lumivore {
namespace {

using Kind = CliTarget::Kind;

// Every accepted command line, with what it asks for.
TEST(CliArgs, AcceptedCommandLines_GiveTheirRequest) {
  // copy is both the expected flag and, for capture rows, the signal to append --copy, which gives
  // a row naming no output something to do.
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::string cls, title;
    std::uint32_t window;
    std::optional<std::string> output;
    bool copy;
  };
  // Rows that already carry --copy and have copy set, such as the second, are parsed with --copy
  // given twice, and that must still be accepted. The decimal and hexadecimal window rows name the
  // same id, since 0x400007 is 4194304 + 7 = 4194311.
  const Case cases[] = {
      // The window under the pointer is the default.
      {{"capture", "-o", "a.png"}, Kind::Pointer, "", "", 0, "a.png", false},
      {{"capture", "--pointer", "--copy"}, Kind::Pointer, "", "", 0, std::nullopt, true},
      {{"capture", "--class", "XTerm", "-o", "-"}, Kind::Search, "XTerm", "", 0, "-", false},
      {{"capture", "--class=XTerm", "--output=b.jpg"},
       Kind::Search,
       "XTerm",
       "",
       0,
       "b.jpg",
       false},
      // The title is a shell pattern, kept as it is given.
      {{"capture", "--title", "shell"}, Kind::Search, "", "shell", 0, std::nullopt, true},
      {{"capture", "--title", "*ell*"}, Kind::Search, "", "*ell*", 0, std::nullopt, true},
      {{"capture", "--title", "*"}, Kind::Search, "", "*", 0, std::nullopt, true},
      {{"capture", "--class", "XTerm", "--title", "s?[ab]*"},
       Kind::Search,
       "XTerm",
       "s?[ab]*",
       0,
       std::nullopt,
       true},
      // Window ids in decimal and hexadecimal.
      {{"capture", "--window", "4194311"}, Kind::Window, "", "", 4194311, std::nullopt, true},
      {{"capture", "--window", "0x400007"}, Kind::Window, "", "", 0x400007, std::nullopt, true},
      {{"capture", "--window=0XFFFFFFFF"}, Kind::Window, "", "", 0xFFFFFFFF, std::nullopt, true},
      {{"capture", "--active"}, Kind::Active, "", "", 0, std::nullopt, true},
      {{"capture", "--screen"}, Kind::Screen, "", "", 0, std::nullopt, true},
      // A file name is taken as it is, also one that looks like an option.
      {{"capture", "-o", "--copy"}, Kind::Pointer, "", "", 0, "--copy", false},
      {{"capture", "-o", "-x.png"}, Kind::Pointer, "", "", 0, "-x.png", false},
      {{"capture", "-o-rf .png"}, Kind::Pointer, "", "", 0, "-rf .png", false},
      {{"capture", "-o", "a b;$(rm).png", "--"}, Kind::Pointer, "", "", 0, "a b;$(rm).png", false},
      {{"inspect"}, Kind::Pointer, "", "", 0, std::nullopt, false},
      {{"inspect", "--at", "10,-20"}, Kind::Point, "", "", 0, std::nullopt, false},
      {{"inspect", "--class", "XTerm", "--at", "10,20"},
       Kind::Search,
       "XTerm",
       "",
       0,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    // With the copy flag the cases above that name no output still have one thing to do.
    std::vector<std::string> args = c.args;
    // --copy is appended after everything else in the row, trailing options included.
    if (c.copy && args.front() == "capture") args.push_back("--copy");
    std::string error;
    const std::optional<CliRequest> r = ParseCliArgs(args, error);
    // The first argument after the command names the row in failure messages; a bare "inspect"
    // shows itself.
    const std::string shown = args.size() > 1 ? args[1] : args[0];
    ASSERT_TRUE(r) << shown << ": " << error;
    EXPECT_EQ(r->target.kind, c.kind) << shown;
    EXPECT_EQ(r->target.cls, c.cls) << shown;
    EXPECT_EQ(r->target.title, c.title) << shown;
    EXPECT_EQ(r->target.window, c.window) << shown;
    EXPECT_EQ(r->output, c.output) << shown;
    EXPECT_EQ(r->copy, c.copy) << shown;
  }
}

// "0.25" seconds becomes 250 ms, and --at=0,1079 is read into the pair (0, 1079). help and version
// are only set when asked for.
TEST(CliArgs, NumbersAndFlags_AreRead) {
  std::string error;
  const auto r = ParseCliArgs(
      {"capture", "--quality", "85", "--delay", "0.25", "--client", "--own-pixels", "-o", "x.jpg"},
      error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->quality, 85);
  EXPECT_EQ(r->delayMs, 250);
  EXPECT_TRUE(r->client);
  EXPECT_TRUE(r->ownPixels);
  const auto i = ParseCliArgs({"inspect", "--all", "--json", "--at=0,1079"}, error);
  ASSERT_TRUE(i) << error;
  EXPECT_EQ(i->command, CliRequest::Command::Inspect);
  EXPECT_TRUE(i->all);
  EXPECT_TRUE(i->json);
  EXPECT_EQ(i->at, std::make_pair(0, 1079));
  const auto help = ParseCliArgs({"capture", "--help"}, error);
  ASSERT_TRUE(help) << error;
  EXPECT_TRUE(help->help);
  EXPECT_FALSE(ParseCliArgs({"capture", "-o", "a.png"}, error)->help);
  // --version answers after a command too, before its other arguments are checked.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"capture", "--version"}, {"inspect", "--json", "--version"}}) {
    // Even with another inspect option before it, --version is answered and help stays false.
    const auto version = ParseCliArgs(args, error);
    ASSERT_TRUE(version) << args.back() << ": " << error;
    EXPECT_TRUE(version->version);
    EXPECT_FALSE(version->help);
  }
  EXPECT_FALSE(ParseCliArgs({"capture", "-o", "a.png"}, error)->version);
}

// --geometry takes the X geometry syntax as XParseGeometry reads it, placed on
// the screen from the right and bottom edges for -X and -Y.
TEST(CliArgs, Geometry_IsTheXGeometrySyntax) {
  // Rect is read as left, top, right, bottom: 200x100+50+60 gives {50, 60, 250, 160}. A minus
  // offset counts from the right or bottom edge, so 200x100-10+5 on a 1920-wide screen has its
  // right edge at 1920 - 10 = 1910 and its left edge at 1710. On the offset screen {100, 50, 500,
  // 350}, 10x10-0+0 ends at 500 and starts at 490. Zero width, missing size, missing or dangling
  // offsets and trailing text are refused.
  const Rect screen{0, 0, 1920, 1080};
  const std::pair<std::string, std::optional<Rect>> cases[] = {
      {"200x100+50+60", Rect{50, 60, 250, 160}},
      {"200x100", Rect{0, 0, 200, 100}},
      {"=200x100+1+2", Rect{1, 2, 201, 102}},
      {"200x100-0-0", Rect{1720, 980, 1920, 1080}},
      {"200x100-10+5", Rect{1710, 5, 1910, 105}},
      {"200x100+-5+0", Rect{-5, 0, 195, 100}},  // off the left edge, clipped later
      {"200x100+5000+0", Rect{5000, 0, 5200, 100}},
      {"0x100+1+1", std::nullopt},
      {"+10+10", std::nullopt},
      {"200", std::nullopt},
      {"200x", std::nullopt},
      {"200x100+", std::nullopt},
      {"200x100+1+2junk", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  // Each row is parsed with --copy, so only the geometry decides whether it is accepted.
  for (const auto& [text, rect] : cases) {
    std::string error;
    const auto r = ParseCliArgs({"capture", "--copy", "--geometry", text}, error);
    ASSERT_EQ(r.has_value(), rect.has_value()) << "'" << text << "': " << error;
    if (!r) {
      // Every refused text gets the same message, quoting the text as given.
      EXPECT_EQ(error, "'--geometry' needs a rectangle WxH+X+Y (X geometry), not '" + text + "'");
      continue;
    }
    EXPECT_EQ(r->target.kind, Kind::Region) << text;
    // The request keeps the geometry as text, and it is placed only here against the screen; an
    // accepted text must therefore also parse again with ParseScreenGeometry.
    EXPECT_EQ(PlaceOnScreen(*ParseScreenGeometry(r->target.geometry), screen), *rect) << text;
  }
  // Offset screens (a desktop whose first monitor is not at 0,0) count from their own edges.
  EXPECT_EQ(PlaceOnScreen(*ParseScreenGeometry("10x10-0+0"), Rect{100, 50, 500, 350}),
            (Rect{490, 50, 500, 60}));
}

// capture: --pointer draws the pointer in (the last of --pointer and --no-pointer wins), and
// the window under the pointer stays the target; inspect: --pointer is the target.
TEST(CliArgs, Pointer_DrawsInCaptureAndTargetsInInspect) {
  // draw is the expected drawPointer and kind the expected target kind.
  struct Case {
    std::vector<std::string> args;
    bool draw;
    Kind kind;
  };
  // For capture, --pointer and --no-pointer only change drawing, the last one given wins, and a
  // target such as --screen or --active still applies. The last row shows that for inspect,
  // --pointer is the target and draws nothing.
  const Case cases[] = {
      {{"capture", "--copy"}, false, Kind::Pointer},
      {{"capture", "--copy", "--pointer"}, true, Kind::Pointer},
      {{"capture", "--copy", "--pointer", "--no-pointer"}, false, Kind::Pointer},
      {{"capture", "--copy", "--no-pointer", "--pointer", "--screen"}, true, Kind::Screen},
      {{"capture", "--copy", "--active", "--pointer"}, true, Kind::Active},
      {{"inspect", "--pointer"}, false, Kind::Pointer},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto r = ParseCliArgs(c.args, error);
    ASSERT_TRUE(r) << c.args.back() << ": " << error;
    EXPECT_EQ(r->drawPointer, c.draw) << c.args.back();
    EXPECT_EQ(r->target.kind, c.kind) << c.args.back();
  }
}

// --delay counts seconds, as other capture tools do, to the millisecond.
TEST(CliArgs, Delay_IsSecondsWithDecimals) {
  // Seconds are rounded to the nearest millisecond, and the 3600 s limit applies to the rounded
  // value. "1.2345" gives 1235, "3600.0004" rounds to 3600000 and passes, and "3600.001" is
  // 3600001 ms and is refused. Digits may be missing before the point (".25") but not after it
  // ("1."). A sign, an exponent, a blank, a comma or a second point is refused.
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"0", 0},
      {"2", 2000},
      {"0.5", 500},
      {".25", 250},
      {"1.2345", 1235},
      {"0.0004", 0},
      {"3600", 3600000},
      {"3600.0004", 3600000},
      {"3600.001", {}},
      {"-1", {}},
      {"+1", {}},
      {"1e3", {}},
      {"1.", {}},
      {".", {}},
      {"", {}},
      {" 1", {}},
      {"1,5", {}},
      {"inf", {}},
      {"99999999999", {}},
      {"1.2.3", {}},
  };
  for (const auto& [text, ms] : cases) {
    std::string error;
    // --copy is added so that only --delay decides whether the row is accepted.
    const auto r = ParseCliArgs({"capture", "--copy", "--delay", text}, error);
    ASSERT_EQ(r.has_value(), ms.has_value()) << "'" << text << "': " << error;
    if (r) {
      EXPECT_EQ(r->delayMs, *ms) << text;
    }
  }
}

// Every usage error is refused with a message naming what is wrong.
TEST(CliArgs, UsageErrors_AreRefusedWithTheirReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Among the refusals: window id 0, and "0x100000000", one past 0xFFFFFFFF, the largest id
  // accepted above. --nth only works with --class or --title and counts from 1. An option of the
  // other command is named as such. The escape character in the last row is shown as '?'.
  const Case cases[] = {
      {{"capture"}, "nothing to do: give -o FILE, -o - or --copy"},
      {{"capture", "--bogus", "--copy"}, "unknown option '--bogus'"},
      {{"capture", "--copy", "stray"}, "unexpected argument 'stray'"},
      {{"capture", "--copy", "-"}, "unexpected argument '-'"},
      {{"capture", "--copy", "--", "x"}, "unexpected argument 'x'"},
      {{"capture", "-o"}, "'-o' needs a value"},
      {{"capture", "--output="}, "'--output' needs a file name, or '-' for standard output"},
      {{"capture", "-o", "a.png", "-o", "b.png"}, "the output is given twice"},
      {{"capture", "--copy=yes"}, "'--copy' takes no value"},
      {{"capture", "--copy", "--class", "A", "--class", "B"}, "'--class' is given twice"},
      {{"capture", "--copy", "--class", ""}, "'--class' needs a class name"},
      {{"capture", "--copy", "--title", ""}, "'--title' needs a pattern ('*' for any title)"},
      {{"capture", "--copy", "--nth", "2"},
       "--nth chooses among the windows that --class or --title match"},
      {{"capture", "--copy", "--active", "--nth", "1"},
       "--nth chooses among the windows that --class or --title match"},
      {{"capture", "--copy", "--class", "A", "--nth", "0"},
       "'--nth' needs a number from 1, not '0'"},
      {{"inspect", "--all", "--class", "A", "--nth", "2"},
       "--all lists every window, or with --class or --title every match: give no other "
       "target with it"},
      {{"capture", "--copy", "--window", "0"},
       "'--window' needs a window id, decimal or 0x hexadecimal, not '0'"},
      {{"capture", "--copy", "--window", "0x"},
       "'--window' needs a window id, decimal or 0x hexadecimal, not '0x'"},
      {{"capture", "--copy", "--window", "12abc"},
       "'--window' needs a window id, decimal or 0x hexadecimal, not '12abc'"},
      {{"capture", "--copy", "--window", "0x100000000"},
       "'--window' needs a window id, decimal or 0x hexadecimal, not '0x100000000'"},
      {{"capture", "--copy", "--window", "-5"},
       "'--window' needs a window id, decimal or 0x hexadecimal, not '-5'"},
      {{"capture", "--copy", "--quality", "0"},
       "'--quality' needs a number from 1 to 100, not '0'"},
      {{"capture", "--copy", "--quality", "101"},
       "'--quality' needs a number from 1 to 100, not '101'"},
      {{"capture", "--copy", "--quality", " 50"},
       "'--quality' needs a number from 1 to 100, not ' 50'"},
      {{"capture", "--copy", "--delay", "-1"},
       "'--delay' needs seconds from 0 to 3600 (decimals allowed), not '-1'"},
      {{"inspect", "--active", "--pointer"},
       "give one target: --class and --title (together or alone), --window, --active or "
       "--pointer"},
      {{"capture", "--copy", "--class", "A", "--window", "1"},
       "give one target: --class and --title (together or alone), --window, --active, "
       "--screen or --geometry"},
      {{"capture", "--copy", "--screen", "--geometry", "10x10"},
       "give one target: --class and --title (together or alone), --window, --active, "
       "--screen or --geometry"},
      {{"capture", "--copy", "--geometry", "10x10", "--client"},
       "--client and --own-pixels are about a window, not the screen"},
      {{"inspect", "--geometry", "10x10"}, "'--geometry' is not an option of inspect"},
      {{"inspect", "--no-pointer"}, "'--no-pointer' is not an option of inspect"},
      {{"capture", "--copy", "--screen", "--client"},
       "--client and --own-pixels are about a window, not the screen"},
      {{"capture", "--copy", "--json"}, "'--json' is not an option of capture"},
      {{"inspect", "-o", "a.png"}, "'-o' is not an option of inspect"},
      {{"inspect", "--screen"}, "'--screen' is not an option of inspect"},
      {{"inspect", "--all", "--active"},
       "--all lists every window, or with --class or --title every match: give no other "
       "target with it"},
      {{"inspect", "--at", "10"}, "'--at' needs a point X,Y, not '10'"},
      {{"inspect", "--at", "10,"}, "'--at' needs a point X,Y, not '10,'"},
      {{"inspect", "--at", "1,2,3"}, "'--at' needs a point X,Y, not '1,2,3'"},
      {{"inspect", "--at", "99999,0"}, "'--at' needs a point X,Y, not '99999,0'"},
      // Control characters never reach the terminal.
      {{"inspect", "--\x1b[2J"}, "unknown option '--?[2J'"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The parser must return nullopt, and the error must be exactly the row's text.
    EXPECT_FALSE(ParseCliArgs(c.args, error)) << c.args.back();
    EXPECT_EQ(error, c.error) << c.args.back();
  }
}

}  // namespace
}  // namespace lumivore
