/*
 * Turns argument lists into the single command-line string a Windows program is started with, and
 * converts text between UTF-8 and UTF-16. Ordinary programs go through join_arguments, which
 * quotes each piece with quote_argument, while cmd.exe gets its own builder that refuses what it
 * cannot quote. Both conversions measure first, then fill a buffer of exactly that size.
 */
#include "platform/windows/command_line.h"

#include <windows.h>

namespace velko::win {

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  // Length of the current run of backslashes, held back because its spelling depends on what
  // follows. One backslash before a quote becomes three and the quote; before a letter it stays
  // one.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are escapes: double them, then escape the quote itself.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote would escape it.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring join_arguments(const std::vector<std::wstring>& args) {
  std::wstring out;
  for (const auto& a : args) {
    if (!out.empty()) out += L' ';
    out += quote_argument(a);
  }
  return out;
}

Result<std::wstring> cmd_command_line(std::wstring_view program, const std::vector<std::wstring>& args_after_c) {
  std::wstring inner;
  for (const auto& a : args_after_c) {
    // The explicit length 5 brings the NUL into the set; a plain literal would end before it.
    if (a.find_first_of(std::wstring_view(L"\"%\r\n\0", 5)) != std::wstring::npos) {
      auto shown = wide_to_utf8(a);
      return Error("Parancssor nem építhető: " + shown.value_or("?"),
                   Error("a cmd.exe nem kaphat idézőjelet, százalékjelet vagy sortörést"));
    }
    if (!inner.empty()) inner += L' ';
    inner += L'"' + a + L'"';
  }
  return quote_argument(program) + L" /c \"" + inner + L"\"";
}

std::optional<std::wstring> utf8_to_wide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > 0x7fffffff) return std::nullopt;
  // The API takes an int length, hence the size limit above. An explicit length also means no
  // terminating NUL is counted in n.
  const int len = static_cast<int>(utf8.size());
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, out.data(), n) != n) return std::nullopt;
  return out;
}

std::optional<std::string> wide_to_utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > 0x7fffffff) return std::nullopt;
  const int len = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), len, out.data(), n, nullptr, nullptr) != n) {
    return std::nullopt;
  }
  return out;
}

}  // namespace velko::win
