#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivore {

// What the command line asks for before the program starts: a text to print and an exit status
// ("--help" and "--version": the text on standard output, status 0; an unknown option, a word
// that names no command, or anything after "--": one line for standard error, status 2), or
// nothing, and the window opens: without arguments, or with only the toolkit's own options
// (-platform NAME, -style NAME, -reverse and the like, which the window hands to the toolkit).
// Arguments are taken in order and the first that answers wins.
struct CommandLineReply {
  int status;
  std::string text;
};

// A text as it may be shown on a terminal: every control character becomes '?'.
std::string PrintableText(std::string_view text);

// "lumivore VERSION\n", as --version prints it ("unknown" for an empty version).
std::string VersionLine(std::string_view version);

std::optional<CommandLineReply> AnswerCommandLine(const std::vector<std::string>& args,
                                                  std::string_view version);

}  // namespace lumivore
