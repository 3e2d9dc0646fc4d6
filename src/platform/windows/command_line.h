#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Command lines for CreateProcessW. Windows hands a program one string; how it is split into
// arguments is the program's business. Most programs split it with the C runtime's rules, which
// quote_argument follows; cmd.exe has rules of its own (cmd_command_line).
namespace velko::win {

// One argument in the form the C runtime (and CommandLineToArgvW) reads back unchanged: bare
// when it has no space, tab, line break or quote and is not empty, else in double quotes with
// every quote and the backslashes in front of a quote or of the closing quote doubled.
std::wstring quote_argument(std::wstring_view arg);

// The arguments quoted and joined with single spaces.
std::wstring join_arguments(const std::vector<std::wstring>& args);

// "<program> /c ""<arg1>" "<arg2>" ..."": cmd.exe drops the outer pair of quotes after /c and
// runs the rest, in which every argument stays quoted, so "&", "|", "<", ">", "(", ")" and "^"
// in a path are plain characters. cmd.exe cannot escape a double quote inside quotes and
// expands %NAME% everywhere on its command line, so an argument holding '"', '%', a line break
// or NUL is refused ("Parancssor nem építhető: ").
Result<std::wstring> cmd_command_line(std::wstring_view program, const std::vector<std::wstring>& args_after_c);

// UTF-8 to UTF-16 and back; nullopt for malformed input (an unpaired surrogate on the way
// back).
std::optional<std::wstring> utf8_to_wide(std::string_view utf8);
std::optional<std::string> wide_to_utf8(std::wstring_view wide);

}  // namespace velko::win
