#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/CommandLine.h"

namespace lumivore {
namespace {

TEST(CommandLine, HelpVersionAndUnknownOptionsAnswerBeforeTheProgramRuns) {
  const std::string usage = AnswerCommandLine({"--help"}, "1.5.5.0").value().text;
  EXPECT_EQ(usage.rfind("Usage: lumivore [OPTION]\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("--version"), std::string::npos);
  const std::string unknown = "lumivore: unknown option '--bogus' (try 'lumivore --help')\n";
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;  // nullopt: the program runs
    std::string text;
  };
  const auto error = [](const std::string& what) {
    return "lumivore: " + what + " (try 'lumivore --help')\n";
  };
  const Case cases[] = {
      {{}, std::nullopt, ""},
      {{"--help"}, 0, usage},
      {{"-h"}, 0, usage},
      {{"--version"}, 0, "lumivore 1.5.5.0\n"},
      {{"--bogus"}, 2, unknown},
      {{"-x"}, 2, error("unknown option '-x'")},
      // GNU style: only the exact long name counts, and a value is not accepted.
      {{"--vers"}, 2, error("unknown option '--vers'")},
      {{"--help=x"}, 2, error("unknown option '--help=x'")},
      // A word is a command that does not exist, never something to ignore
      // (which would open the window where a script meant a command).
      {{"frobnicate"}, 2, error("unknown command 'frobnicate'")},
      {{"captrue", "--active", "-o", "x.png"}, 2, error("unknown command 'captrue'")},
      {{"picture.png", "-"}, 2, error("unknown command 'picture.png'")},
      {{"-"}, 2, error("unknown command '-'")},
      // The toolkit's options open the window, their values taken with them
      // (also a value that looks like a word or an option), with one dash or two.
      {{"-platform", "xcb"}, std::nullopt, ""},
      {{"--platform", "offscreen", "-reverse", "-style=Fusion", "-qwindowtitle", "--help"},
       std::nullopt,
       ""},
      {{"-display", ":1", "-geometry", "300x200+10+10", "-sync"}, std::nullopt, ""},
      {{"-platform"}, 2, error("'-platform' needs a value")},
      {{"-reverse", "stray"}, 2, error("unexpected argument 'stray'")},
      {{"-style", "Fusion", "--bogus"}, 2, unknown},
      // The first option that answers wins; "--" ends the options, and the
      // window takes no operand after it.
      {{"-reverse", "--version", "--bogus"}, 0, "lumivore 1.5.5.0\n"},
      {{"--bogus", "--help"}, 2, unknown},
      {{"--"}, std::nullopt, ""},
      {{"--", "--bogus"}, 2, error("unexpected argument '--bogus'")},
      // A control character never reaches the terminal.
      {{"--a\x1b[2Jb"}, 2, error("unknown option '--a?[2Jb'")},
      {{"x\x1b[2Jb"}, 2, error("unknown command 'x?[2Jb'")},
  };
  for (const Case& c : cases) {
    const std::optional<CommandLineReply> reply = AnswerCommandLine(c.args, "1.5.5.0");
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    ASSERT_EQ(reply.has_value(), c.status.has_value()) << shown;
    if (!reply) continue;
    EXPECT_EQ(reply->status, *c.status) << shown;
    EXPECT_EQ(reply->text, c.text) << shown;
  }
}

}  // namespace
}  // namespace lumivore
