/*
 * Parses an address into one normalised string with offsets that mark its components. Parser first
 * cleans the input, then run steps a state machine over it, gathers the parts in members and takes
 * missing ones from an optional base; finish joins them and records the offsets. parse_host sends
 * a host to the IPv6, opaque, IDNA or IPv4 treatment. Percent-encoding is driven by a table built
 * at compile time. An invalid address gives nullopt, not a partial result. scheme_and_host stands
 * apart: it cuts text without the parser.
 */
#include "url/url.h"

#include <array>
#include <cstring>

#include "base/text.h"
#include "url/idna.h"

namespace velko::url {
namespace {

// ---- Percent-encode sets -------------------------------------------------------------

enum EncodeSet : uint8_t {
  // Each set is one bit, so a single table entry tells for all six sets whether a byte must be
  // encoded.
  kC0Control = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
};

// Every set contains the bytes above 0x7E, so non-ASCII text is encoded byte by byte: C3 A9
// becomes "%C3%A9". The percent sign is in none of them, so an escape already in the input, such
// as "%20", stays as it is instead of turning into "%2520".
constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool c0 = c < 0x20 || c > 0x7E;
    bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    bool special_query = query || c == '\'';
    bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    bool userinfo =
        path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    t[c] = static_cast<uint8_t>((c0 ? kC0Control : 0) | (fragment ? kFragment : 0) | (query ? kQuery : 0) |
                                (special_query ? kSpecialQuery : 0) | (path ? kPath : 0) | (userinfo ? kUserinfo : 0));
  }
  return t;
}
constexpr auto kEncode = make_encode_table();

inline void append_encoded(std::string& out, char ch, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto c = static_cast<unsigned char>(ch);
  if (kEncode[c] & set) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += ch;
  }
}

inline void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  for (char c : s) append_encoded(out, c, set);
}

// ---- Code point classes --------------------------------------------------------------

constexpr bool is_forbidden_host(unsigned char c) {
  // These characters make a host fail instead of being encoded; several of them, such as '/' and
  // '@', delimit other parts of an address.
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// A percent sign is refused here because the domain was already decoded once: "ex%2541" decodes to
// "ex%41", and what is left is not decoded a second time.
constexpr bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass. A percent sign without two hex digits behind it is copied as it
// stands, so "%41%zz" gives "A%zz".
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && is_ascii_hex(s[i + 1]) && is_ascii_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Replaces ill-formed UTF-8 with U+FFFD, as decoding bytes into a web string does.
std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  // decode_utf8 moves i forward itself, which is why the loop header has no step.
  for (size_t i = 0; i < s.size();) append_utf8(out, decode_utf8(s, i));
  return out;
}

// Accepts the older spelling "C|" as well as "C:"; the path state of the parser rewrites the
// former to the latter.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The letter pair counts only at the end of the text or before a delimiter: "C:/x" qualifies,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Paths are not decoded, so escaped dots have to be recognised as text. That way "/a/%2E%2E/b"
// becomes "/b", just like "/a/../b".
bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// ---- Hosts ---------------------------------------------------------------------------

struct Host {
  HostKind kind = HostKind::None;
  std::string text;  // serialised
};

// Reads the text between the brackets into eight 16-bit pieces, then writes them in the shortest
// lower-case form. `piece` is the next index to fill, and `compress` is the index just behind the
// piece that "::" stood for, or -1 while none was seen.
std::optional<Host> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" takes up one piece at once, so it stands for at least one zero piece; the move after
    // the loop widens it as needed.
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave open how many zeros each of them stands for.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were really the first decimal number of an embedded IPv4
      // address, so the position goes back to read them again. The address fills two pieces, hence
      // the limit of 6 below.
      p -= static_cast<size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A further digit after a leading zero is refused, so "01" fails while "0" alone is
            // valid.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: "192.168" gives 192 * 256 + 168 = 0xC0A8. The index
        // therefore moves on after the second and the fourth number.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by another piece, so "1:" at the end fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end of the array and leaves zeros in between. For
    // "1::2", compress is 2 and piece is 3, so one swap brings the 2 from index 2 to index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" exactly eight pieces are needed.
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  Host h{HostKind::IPv6, "["};
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A piece before the run has already written its own colon, so one more completes "::"; at
      // index 0 both have to be written.
      h.text += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 0xF;
      // Leading zero digits are left out, but the last digit is written regardless, so a zero
      // piece outside the run reads "0".
      if (d || started || shift == 0) {
        h.text += kHex[d];
        started = true;
      }
    }
    if (i != 7) h.text += ':';
  }
  h.text += ']';
  return h;
}

// One part of an IPv4 address in any of the legacy forms (decimal, 0x hex, 0 octal).
// nullopt on failure; values above 2^32 are capped there (they fail anyway).
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // What is empty here was a bare "0x", which counts as zero; a lone "0" is too short for either
  // prefix test and is read as decimal.
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || d >= radix || (radix == 10 && !is_ascii_digit(c))) return std::nullopt;
    v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // Pinning the value at 2^33 keeps the next multiplication, by 16 at most, far from overflowing
    // 64 bits. The loop still goes on, so a bad digit later in the text is found.
    if (v > (uint64_t{1} << 32)) v = uint64_t{1} << 33;  // stays out of range
  }
  return v;
}

bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;
  }
  size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<Host> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);  // one trailing dot is allowed
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  while (true) {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    // A fifth part is too many.
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all bytes that the earlier ones leave over. With two parts its limit is
  // 2^24, so "127.1" is accepted and becomes 127.0.0.1.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  Host h{HostKind::IPv4, {}};
  for (int i = 3; i >= 0; --i) {
    h.text += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) h.text += '.';
  }
  return h;
}

// An ASCII domain is only lower-cased, even when a label carries the "xn--" prefix of an
// encoded name: browsers keep such a label as written instead of rejecting it when its
// encoded part does not decode.
bool needs_idna(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Checks and converts a host according to its form. For special schemes the forbidden characters
// are looked for after decoding and mapping, so those that only appear then are caught too:
// "a%2Fb" decodes to "a/b" and is refused.
std::optional<Host> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    // The host of a non-special scheme keeps its case and its escapes, and digits in it are not
    // read as an IPv4 address.
    Host h{HostKind::Opaque, {}};
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
    }
    append_encoded(h.text, input, kC0Control);
    return h;
  }
  std::string ascii;
  bool simple = true;  // ASCII without percent signs: no decoding needed
  for (char c : input) simple = simple && c != '%' && static_cast<unsigned char>(c) < 0x80;
  if (simple && !needs_idna(input)) {
    ascii = ascii_lower(input);
  } else {
    std::string domain = simple ? std::string(input) : to_valid_utf8(percent_decode(input));
    if (!needs_idna(domain)) {
      ascii = ascii_lower(domain);
    } else {
      auto mapped = idna_to_ascii(domain);
      if (!mapped) return std::nullopt;
      ascii = std::move(*mapped);
    }
  }
  if (ascii.empty()) return std::nullopt;
  for (char c : ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // Tested on the decoded, lower-cased form, so that other spellings of an address end up the
  // same: "0X7F.1" becomes 127.0.0.1.
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return Host{HostKind::Domain, std::move(ascii)};
}

}  // namespace

// ---- Parser --------------------------------------------------------------------------

class Parser {
 public:
  // in_ may view the caller's text and base_ is a bare pointer, so both the input and the base
  // must outlive the parser.
  Parser(std::string_view input, const Url* base) : base_(base) { preprocess(input); }

  std::optional<Url> run();

 private:
  // The positions of the state machine in run. A state that leaves the current character to its
  // successor steps the position back by one, which cancels the loop's increment.
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Trims C0 controls and spaces at both ends and drops tabs and newlines anywhere. The
  // common input needs neither a copy nor a repair, so it is only viewed.
  void preprocess(std::string_view input) {
    size_t b = 0, e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    input = input.substr(b, e - b);
    bool plain = true, ascii = true;
    for (char c : input) {
      auto u = static_cast<unsigned char>(c);
      // Bytes in this range are neither tabs, newlines nor non-ASCII, so both flags stay as they
      // are.
      if (u > 0x0D && u < 0x80) continue;  // the common case
      plain = plain && c != '\t' && c != '\n' && c != '\r';
      ascii = ascii && u < 0x80;
    }
    if (plain && (ascii || is_valid_utf8(input))) {
      in_ = input;
      return;
    }
    owned_.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') owned_ += c;
    }
    // The check has to follow the removal, because dropping a newline can join the two halves of a
    // split UTF-8 sequence.
    if (!is_valid_utf8(owned_)) owned_ = to_valid_utf8(owned_);
    in_ = owned_;
  }

  // Base components.
  std::string_view base_path() const { return base_->pathname(); }
  void copy_base_authority() {
    username_ = base_->username();
    password_ = base_->password();
    host_ = base_->hostname();
    host_kind_ = base_->host_kind();
    port_ = base_->port_number();
  }
  void copy_base_path() {
    path_ = base_->pathname();
    opaque_ = base_->has_opaque_path();
    segments_ = 0;
    if (!opaque_) {
      for (char c : path_) segments_ += c == '/';
    }
  }
  void copy_base_query() {
    auto q = base_->query();
    query_ = q ? std::optional<std::string>(std::string(*q)) : std::nullopt;
  }

  std::string_view first_segment() const {
    size_t end = path_.find('/', 1);
    return std::string_view(path_).substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  // Adding an empty segment gives the path a trailing slash: "/a" becomes "/a/".
  void append_segment(std::string_view seg) {
    path_ += '/';
    path_ += seg;
    ++segments_;
  }
  // Drops the last segment, so "/a/b" becomes "/a", and does nothing on an empty path. A lone
  // drive letter in a file address stays, so ".." cannot climb above "/C:".
  void shorten_path() {
    if (scheme_ == "file" && segments_ == 1 && is_normalized_windows_drive_letter(first_segment())) return;
    if (segments_ == 0) return;
    path_.erase(path_.rfind('/'));
    --segments_;
  }

  std::optional<Url> finish();

  std::string_view in_;
  std::string owned_;  // the input, when it had to be changed
  const Url* base_;

  std::string scheme_;
  bool special_ = false;
  std::string username_, password_, host_;
  HostKind host_kind_ = HostKind::None;
  std::optional<uint16_t> port_;
  std::string path_;
  // For a path that is not opaque this equals the number of slashes in path_, as each segment is
  // stored with its slash in front. Code that changes one must change the other.
  uint32_t segments_ = 0;
  bool opaque_ = false;
  // An absent part differs from an empty one: "x?" keeps its question mark because query_ then
  // holds an empty string.
  std::optional<std::string> query_, fragment_;
};

std::optional<Url> Parser::run() {
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::string_view in = in_;
  const size_t n = in.size();
  path_.reserve(n);
  // Reads special_ at the time of each call, so backslashes count as soon as a special scheme is
  // known.
  auto ends_segment = [&](char ch) { return ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\'); };
  // `p` may step one before the start ("decrease pointer by one" at position 0), so it
  // is signed.
  for (ptrdiff_t p = 0;; ++p) {
    // The end of the input is visited as a step of its own, with c at -1, so that the current
    // state can complete its part.
    const int c = static_cast<size_t>(p) < n && p >= 0 ? static_cast<unsigned char>(in[static_cast<size_t>(p)]) : -1;
    const bool eof = c == -1;
    auto remaining = [&]() {
      return static_cast<size_t>(p) + 1 <= n ? in.substr(static_cast<size_t>(p) + 1) : std::string_view();
    };
    switch (state) {
      case State::SchemeStart:
        if (!eof && is_ascii_alpha(static_cast<char>(c))) {
          buffer += to_ascii_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (!eof && (is_ascii_alnum(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer += to_ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          scheme_ = std::move(buffer);
          buffer.clear();
          special_ = is_special_scheme(scheme_);
          if (scheme_ == "file") {
            state = State::File;
          } else if (special_ && base_ && base_->scheme() == scheme_) {
            // With a base of the same scheme, "https:page" is read as relative to that base,
            // unless "//" follows.
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining()[0] == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            opaque_ = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // No colon ended the candidate, so it was no scheme. Setting -1 makes the loop start
          // again at the first character.
          p = -1;
        }
        break;

      case State::NoScheme:
        // A relative reference needs a base, and a base with an opaque path has no segments to
        // resolve against, so it takes nothing but a fragment.
        if (!base_ || (base_->has_opaque_path() && c != '#')) return std::nullopt;
        if (base_->has_opaque_path() && c == '#') {
          scheme_ = base_->scheme();
          special_ = base_->is_special();
          copy_base_path();
          copy_base_query();
          fragment_ = std::string();
          state = State::Fragment;
        } else if (base_->scheme() != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        scheme_ = base_->scheme();
        special_ = base_->is_special();
        if (c == '/' || (special_ && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          // Everything but the fragment is taken over first, then the parts that the reference
          // replaces are dropped. On the base path "/a/b?q", "#x" keeps path and query, "?x"
          // replaces the query, and "c" gives "/a/c".
          copy_base_authority();
          copy_base_path();
          copy_base_query();
          if (c == '?') {
            query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            fragment_ = std::string();
            state = State::Fragment;
          } else if (!eof) {
            query_.reset();
            shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A reference such as "/x" keeps the base's host, credentials and port but starts a new
          // path.
          copy_base_authority();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // A further '@' shows that the earlier one belonged to the credentials, so it is put
          // back in escaped form: "a@b@host" gives the user name "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char bc : buffer) {
            // The first colon alone separates name and password; later ones are encoded, so
            // "u:p:q" has the password "p%3Aq".
            if (bc == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? password_ : username_, bc, kUserinfo);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          // Credentials must be followed by a host.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          // The run up to the next character this state looks at, in one step.
          size_t q = static_cast<size_t>(p) + 1;
          while (q < n && in[q] != '@' && !ends_segment(in[q])) ++q;
          buffer.append(in.substr(static_cast<size_t>(p), q - static_cast<size_t>(p)));
          p = static_cast<ptrdiff_t>(q) - 1;
        }
        break;

      case State::Host:
        // Inside brackets a colon belongs to the IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto h = parse_host(buffer, special_);
          if (!h) return std::nullopt;
          host_ = std::move(h->text);
          host_kind_ = h->kind;
          buffer.clear();
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          --p;
          if (special_ && buffer.empty()) return std::nullopt;
          if (buffer.empty()) {
            host_.clear();
            host_kind_ = HostKind::Empty;
          } else {
            auto h = parse_host(buffer, special_);
            if (!h) return std::nullopt;
            host_ = std::move(h->text);
            host_kind_ = h->kind;
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          size_t q = static_cast<size_t>(p) + 1;
          while (q < n && in[q] != ':' && in[q] != '[' && in[q] != ']' && !ends_segment(in[q])) ++q;
          buffer.append(in.substr(static_cast<size_t>(p), q - static_cast<size_t>(p)));
          p = static_cast<ptrdiff_t>(q) - 1;
        }
        break;

      case State::Port:
        if (!eof && is_ascii_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          // A colon without digits is accepted and means no port.
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Testing after each digit keeps the value at 655359 or less, so a long run of
              // digits cannot overflow it.
              if (port > 65535) return std::nullopt;
            }
            auto def = default_port(scheme_);
            if (def && *def == port) {
              port_.reset();
            } else {
              port_ = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        scheme_ = "file";
        special_ = true;
        host_.clear();
        host_kind_ = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme() == "file") {
          host_ = base_->hostname();
          host_kind_ = base_->host_kind();
          copy_base_path();
          copy_base_query();
          if (c == '?') {
            query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            fragment_ = std::string();
            state = State::Fragment;
          } else if (!eof) {
            query_.reset();
            if (!starts_with_windows_drive_letter(in.substr(static_cast<size_t>(p)))) {
              shorten_path();
            } else {
              path_.clear();
              segments_ = 0;
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme() == "file") {
            host_ = base_->hostname();
            host_kind_ = base_->host_kind();
            if (!starts_with_windows_drive_letter(eof ? std::string_view() : in.substr(static_cast<size_t>(p)))) {
              std::string_view bp = base_path();
              if (!base_->has_opaque_path() && bp.size() >= 3) {
                size_t end = bp.find('/', 1);
                std::string_view first = bp.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
                if (is_normalized_windows_drive_letter(first)) append_segment(first);
              }
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer is kept: it becomes the first path segment
          } else if (buffer.empty()) {
            host_.clear();
            host_kind_ = HostKind::Empty;
            state = State::PathStart;
          } else {
            auto h = parse_host(buffer, special_);
            if (!h) return std::nullopt;
            host_ = std::move(h->text);
            host_kind_ = h->kind;
            if (host_ == "localhost") {
              host_.clear();
              host_kind_ = HostKind::Empty;
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          fragment_ = std::string();
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (eof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special_ && c == '\\');
          // A dot segment at the end of the path leaves a trailing slash, so "/a/b/.." becomes
          // "/a/". In the middle the next segment follows instead, and "/a/b/../c" becomes "/a/c".
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) append_segment("");
          } else if (is_single_dot(buffer) && !slash) {
            append_segment("");
          } else if (!is_single_dot(buffer)) {
            // Applies to the first segment alone, so "C|" further down a path stays as written.
            if (scheme_ == "file" && segments_ == 0 && is_windows_drive_letter(buffer)) buffer[1] = ':';
            append_segment(buffer);
          }
          buffer.clear();
          if (c == '?') {
            query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          // Copy the run of characters that end no segment and need no encoding at once.
          size_t q = static_cast<size_t>(p);
          while (q < n && !ends_segment(in[q]) && !(kEncode[static_cast<unsigned char>(in[q])] & kPath)) ++q;
          if (q > static_cast<size_t>(p)) {
            buffer.append(in.substr(static_cast<size_t>(p), q - static_cast<size_t>(p)));
            p = static_cast<ptrdiff_t>(q) - 1;
          } else {
            // Reached when the run is empty, that is, when the current character itself must be
            // encoded; p then moves on by this one character.
            append_encoded(buffer, static_cast<char>(c), kPath);
          }
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          fragment_ = std::string();
          state = State::Fragment;
        } else if (c == ' ') {
          std::string_view rest = remaining();
          // A space right before the query or fragment would become a trailing one if those were
          // removed, so it is escaped: "data:a ?x" becomes "data:a%20?x".
          if (!rest.empty() && (rest[0] == '?' || rest[0] == '#')) {
            path_ += "%20";
          } else {
            path_ += ' ';
          }
        } else if (!eof) {
          append_encoded(path_, static_cast<char>(c), kC0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          fragment_ = std::string();
          state = State::Fragment;
        } else if (!eof) {
          // Special schemes encode the apostrophe in a query as well, as "%27".
          const EncodeSet set = special_ ? kSpecialQuery : kQuery;
          size_t q = static_cast<size_t>(p);
          while (q < n && in[q] != '#' && !(kEncode[static_cast<unsigned char>(in[q])] & set)) ++q;
          if (q > static_cast<size_t>(p)) {
            // query_ holds a value here, since each transition into this state assigns an empty
            // string first.
            query_->append(in.substr(static_cast<size_t>(p), q - static_cast<size_t>(p)));
            p = static_cast<ptrdiff_t>(q) - 1;
          } else {
            append_encoded(*query_, static_cast<char>(c), set);
          }
        }
        break;

      case State::Fragment:
        if (!eof) {
          size_t q = static_cast<size_t>(p);
          while (q < n && !(kEncode[static_cast<unsigned char>(in[q])] & kFragment)) ++q;
          if (q > static_cast<size_t>(p)) {
            fragment_->append(in.substr(static_cast<size_t>(p), q - static_cast<size_t>(p)));
            p = static_cast<ptrdiff_t>(q) - 1;
          } else {
            append_encoded(*fragment_, static_cast<char>(c), kFragment);
          }
        }
        break;
    }
    // A state that steps back at the end leaves p below n, so its successor still sees the end
    // before the loop stops.
    if (p >= static_cast<ptrdiff_t>(n)) break;
  }
  return finish();
}

// Joins the parts into href_ and notes each offset as its part is written, so the order of the
// appends and the offset assignments must stay in step.
std::optional<Url> Parser::finish() {
  Url u;
  std::string& h = u.href_;
  h.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
            (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  h += scheme_;
  u.scheme_end_ = static_cast<uint32_t>(h.size());
  h += ':';
  u.host_kind_ = host_kind_;
  if (host_kind_ != HostKind::None) {
    h += "//";
    if (!username_.empty() || !password_.empty()) {
      u.username_begin_ = static_cast<uint32_t>(h.size());
      h += username_;
      u.username_end_ = static_cast<uint32_t>(h.size());
      if (!password_.empty()) {
        h += ':';
        u.password_begin_ = static_cast<uint32_t>(h.size());
        h += password_;
        u.password_end_ = static_cast<uint32_t>(h.size());
      }
      h += '@';
    }
    u.host_begin_ = static_cast<uint32_t>(h.size());
    h += host_;
    u.host_end_ = static_cast<uint32_t>(h.size());
    if (port_) {
      h += ':';
      h += std::to_string(*port_);
    }
    u.port_end_ = static_cast<uint32_t>(h.size());
  } else {
    u.host_begin_ = u.host_end_ = u.port_end_ = static_cast<uint32_t>(h.size());
    // A path that starts with an empty segment would read as an authority: guard it.
    if (!opaque_ && segments_ > 1 && path_.size() >= 2 && path_[1] == '/') h += "/.";
  }
  // Zero means that an offset was not set, since a real one lies behind the scheme and its colon.
  // The empty name is placed at the host first, because the empty password then takes its place
  // from username_end_.
  if (u.username_begin_ == 0) u.username_begin_ = u.username_end_ = u.host_begin_;
  if (u.password_begin_ == 0) u.password_begin_ = u.password_end_ = u.username_end_;
  // Taken after a possible "/." guard, so the guard is part of the full text but not of the path.
  u.path_begin_ = static_cast<uint32_t>(h.size());
  h += path_;
  u.path_end_ = static_cast<uint32_t>(h.size());
  if (query_) {
    h += '?';
    h += *query_;
  }
  u.query_end_ = static_cast<uint32_t>(h.size());
  if (fragment_) {
    h += '#';
    h += *fragment_;
  }
  u.port_ = port_;
  u.special_ = special_;
  u.opaque_path_ = opaque_;
  return u;
}

bool is_web_url(std::string_view u) { return u.starts_with("http://") || u.starts_with("https://"); }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

std::optional<Url> parse(std::string_view input, const Url* base) { return Parser(input, base).run(); }

std::optional<Url> parse(std::string_view input, std::string_view base) {
  // The base has to be absolute itself; if it does not parse, the whole call fails, even when the
  // input would need no base.
  auto b = parse(base);
  if (!b) return std::nullopt;
  return parse(input, &*b);
}

bool can_parse(std::string_view input) { return parse(input).has_value(); }

// Cuts out scheme and host without validating, decoding or lower-casing them. Without "//" the
// host stays empty, so "mailto:a@b" yields just "mailto".
std::optional<SchemeHost> scheme_and_host(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  SchemeHost out{s.substr(0, colon), {}};
  std::string_view rest = s.substr(colon + 1);
  if (rest.size() < 2 || rest[0] != '/' || rest[1] != '/') return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the credentials, so "u@v@host:80" gives "host".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    // The brackets stay part of the host, so "[::1]:80" gives "[::1]"; without a closing one the
    // whole rest is taken.
    size_t close = authority.find(']');
    out.host = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
  } else {
    out.host = authority.substr(0, authority.find(':'));
  }
  return out;
}

}  // namespace velko::url
