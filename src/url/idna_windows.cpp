#include <windows.h>

#include <string>

#include "url/idna.h"

namespace velko::url {

namespace {

std::wstring widen(std::string_view utf8, bool& ok) {
  ok = true;
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return {};
  }
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  if (domain.size() > 0x7fffffff) return std::nullopt;
  bool ok = false;
  std::wstring wide = widen(domain, ok);
  if (!ok) return std::nullopt;
  if (wide.empty()) return std::string();
  // No flags: unassigned code points are refused and the STD3 host-name rules stay off, as
  // web addresses need.
  int n = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring ascii(static_cast<size_t>(n), L'\0');
  n = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), n);
  if (n <= 0) return std::nullopt;
  ascii.resize(static_cast<size_t>(n));
  std::string out;
  out.reserve(ascii.size());
  // IdnToAscii leaves ASCII letters as they came (an "XN--" label stays upper case); the
  // web's mapping lower-cases every label.
  for (wchar_t c : ascii) {
    if (c > 0x7f) return std::nullopt;
    out += static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  }
  return out;
}

}  // namespace velko::url
