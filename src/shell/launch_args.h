#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the program's command line asks for. The command line is the only input another
// program gives VELKO (a file manager, a mail client, the desktop's "open link"), so each
// argument is held to the address box's rules and anything that is not an address is
// refused instead of being searched for.
namespace velko::launch {

enum class Action {
  Run,      // start (or hand `urls` to the running instance)
  Version,  // print `version_line()` and exit 0
  Help,     // print `help_line()` and exit 0
  Refuse,   // print `message` on standard error and exit 2
};

struct Request {
  Action action = Action::Run;
  std::vector<std::string> urls;  // in the order given, each in the form a tab opens
  std::string message;            // for Refuse: one line, without the newline
};

inline constexpr int kRefusedExitCode = 2;

// The arguments after the program name. "--version" and "--help" stand alone; "--" ends
// the options, so an address that starts with "-" can still be given after it.
Request parse_arguments(const std::vector<std::string>& args);

// One argument as the address a new tab opens, or nothing when it is not an address:
// text the address box would search for, an empty argument, or an address whose scheme
// a tab does not open from outside (only http, https, file and the internal pages). An
// absolute path names a local file.
std::optional<std::string> resolve_argument(std::string_view arg);

std::string version_line();
std::string help_line();

}  // namespace velko::launch
