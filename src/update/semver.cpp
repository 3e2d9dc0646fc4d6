/*
 * Turns version text into a Version, writes it back and orders two versions. Parsing is one
 * left-to-right pass: parse_version owns a cursor that the helpers move past what they accept, and
 * the first failure returns with the position where it was found. Numbers stay digit strings from
 * parsing to comparison, so they cannot overflow. The comparisons rely on the form parsing
 * enforces, and pre-release and build parts share one list comparison.
 */
#include "update/semver.h"

#include "base/text.h"

namespace velko::update {

namespace {

bool is_identifier_char(char c) { return is_ascii_alnum(c) || c == '-'; }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return !s.empty();
}

// `pos` is a zero-based byte offset and the message counts from one, so a text that ends too early
// is reported one past its last byte.
std::string at(size_t pos) { return " (" + std::to_string(pos + 1) + ". karakter)"; }

// One numeric part of major.minor.patch starting at `pos`.
Result<std::string> numeric_part(std::string_view text, size_t& pos, const char* name) {
  size_t start = pos;
  while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
  if (pos == start) return Error(std::string("hiányzó vagy nem numerikus ") + name + " rész" + at(start));
  // A lone "0" passes; "01" is refused, with the position of the zero.
  if (pos - start > 1 && text[start] == '0')
    return Error(std::string("vezető nulla a ") + name + " részben" + at(start));
  return std::string(text.substr(start, pos - start));
}

// Dot-separated identifiers up to the end or to `stop`. Pre-release numeric identifiers must
// not have leading zeros; build identifiers may.
Result<std::vector<std::string>> identifiers(std::string_view text, size_t& pos, char stop, bool pre) {
  const char* what = pre ? "pre-release" : "build";
  std::vector<std::string> out;
  while (true) {
    size_t start = pos;
    while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
    std::string_view id = text.substr(start, pos - start);
    // Catches a part that is empty after its sign ("1.0.0-"), a doubled dot ("a..b") and a
    // forbidden character where an identifier should start.
    if (id.empty()) return Error(std::string("üres ") + what + " azonosító" + at(start));
    // "1.0.0-01" fails here, while "0" and "01a" pass: the first is a single digit, the second is
    // not all digits.
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return Error("vezető nulla a numerikus pre-release azonosítóban" + at(start));
    }
    out.emplace_back(id);
    if (pos == text.size() || text[pos] == stop) return out;
    if (text[pos] != '.') return Error(std::string("érvénytelen karakter a ") + what + " részben" + at(pos));
    ++pos;
  }
}

int compare_numbers(std::string_view a, std::string_view b) {
  // Digit strings without leading zeros: the longer one is larger, else the text decides.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string_view strip_zeros(std::string_view s) {
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  return s;
}

int compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    int c = 0;
    if (an && bn) {
      // Comparing by length needs the zeros gone; stripping keeps the last digit, so "000" becomes
      // "0".
      c = compare_numbers(strip_zeros(a[i]), strip_zeros(b[i]));
      if (c == 0) c = compare_numbers(a[i], b[i]);  // "07" after "7": only build parts have these
    } else if (an != bn) {
      c = an ? -1 : 1;
    } else {
      int t = a[i].compare(b[i]);
      c = t < 0 ? -1 : (t > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  // All shared identifiers are equal, so the shorter list is lower: "alpha" comes before
  // "alpha.1".
  return a.size() < b.size() ? -1 : 1;
}

void append_joined(std::string& out, const std::vector<std::string>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) return Error("üres verziószöveg");
  Version v;
  size_t pos = 0;
  const char* names[] = {"major", "minor", "patch"};
  std::string* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = numeric_part(text, pos, names[i]);
    if (!n) return std::move(n).error();
    *parts[i] = std::move(*n);
    if (i < 2) {
      if (pos >= text.size() || text[pos] != '.') {
        return Error(std::string("hiányzik a '.' a ") + names[i] + " rész után" + at(pos));
      }
      ++pos;
    }
  }
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    auto ids = identifiers(text, pos, '+', true);
    if (!ids) return std::move(ids).error();
    v.pre = std::move(*ids);
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    // A build part has no closing sign, so a second '+' is an invalid character. A NUL byte in the
    // text does end the list, and the final length check then refuses it.
    auto ids = identifiers(text, pos, '\0', false);
    if (!ids) return std::move(ids).error();
    v.build = std::move(*ids);
  }
  if (pos != text.size()) return Error("váratlan karakter a verzióban" + at(pos));
  return v;
}

std::string to_string(const Version& v) {
  std::string out = v.major + "." + v.minor + "." + v.patch;
  if (!v.pre.empty()) {
    out += '-';
    append_joined(out, v.pre);
  }
  if (!v.build.empty()) {
    out += '+';
    append_joined(out, v.build);
  }
  return out;
}

int compare_precedence(const Version& a, const Version& b) {
  if (int c = compare_numbers(a.major, b.major)) return c;
  // With 1.10.0 against 1.9.0, "10" is longer than "9" and wins; a plain text comparison would
  // rank it lower.
  if (int c = compare_numbers(a.minor, b.minor)) return c;
  if (int c = compare_numbers(a.patch, b.patch)) return c;
  // Must come before the list comparison, which would rank the empty list lower and so put 1.0.0
  // below 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  return compare_identifier_lists(a.pre, b.pre);
}

int compare(const Version& a, const Version& b) {
  if (int c = compare_precedence(a, b)) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace velko::update
