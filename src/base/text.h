#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velko {

constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr char to_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char to_ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);

// Space, tab, line feed, form feed, carriage return (the ASCII white space of the web).
std::string_view trim_ascii(std::string_view s);

// Unicode White_Space trimming of UTF-8 text (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Invalid UTF-8 bytes
// are never white space.
std::string_view trim_unicode(std::string_view s);
bool is_unicode_whitespace(char32_t c);

// Decodes one UTF-8 scalar at s[i]; returns the code point and advances i, or returns
// U+FFFD and advances by one byte when the sequence is invalid.
char32_t decode_utf8(std::string_view s, size_t& i);
bool is_valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);

// `text` cut to at most `max_bytes` on a character boundary, with "…" added when cut.
std::string cut_utf8(std::string text, size_t max_bytes);

}  // namespace velko
