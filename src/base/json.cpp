/*
 * Reads JSON text into a tree of Value nodes in one left-to-right pass, and writes such a tree
 * back as compact text. The reader is a recursive descent over a shared cursor: each parsing step
 * starts at the cursor, leaves it just past what it accepted, and returns false once an error has
 * been recorded. That false travels up to the entry point, which turns the recorded message and
 * position into the failed result. Numbers stay as text throughout, so conversion and range checks
 * happen when a caller asks for an integer or a double.
 */
#include "base/json.h"

#include <charconv>
#include <cstdlib>

#include "base/text.h"

namespace velko::json {
namespace {

// Serves one text and one call of run(), because the cursor, line counters and error are not
// reset. It holds a view, so the text must stay alive while parsing; the resulting Value owns
// copies of its strings.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), opt_(options) {}

  Result<Value> run() {
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return fail_result();
    skip_ws();
    // A document is exactly one value; after it only white space may follow, so "1 2" fails at the
    // 2.
    if (pos_ < s_.size()) {
      fail("trailing characters");
      return fail_result();
    }
    return v;
  }

 private:
  std::string_view s_;
  ParseOptions opt_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  std::string err_;
  uint32_t err_line_ = 0, err_col_ = 0;

  // Where the last column count stopped: values start further right each time, so the
  // count goes on from there instead of from the line start, which would cost quadratic
  // time on a long line.
  size_t col_pos_ = 0;
  uint32_t col_count_ = 0;

  // Counts the characters from the line start up to, but not including, byte p. For `{"a":1}` the
  // object asks with p = 1 and gets 1; the number at byte 5 asks with p = 6, and the count resumes
  // from byte 1 and gives 6. The saved count is dropped when a new line has begun or p lies before
  // it.
  uint32_t column_at(size_t p) {
    // Columns count characters, not bytes, as an editor shows them.
    if (col_pos_ < line_start_ || p < col_pos_) {
      col_pos_ = line_start_;
      col_count_ = 0;
    }
    const size_t end = p < s_.size() ? p : s_.size();
    for (; col_pos_ < end; ++col_pos_) {
      // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts a multi-byte
      // character once, at its lead byte.
      if ((static_cast<unsigned char>(s_[col_pos_]) & 0xC0) != 0x80) ++col_count_;
    }
    return col_count_;
  }

  // Reports the character under the cursor. At the end of the text there is none, so the column is
  // that of the last character.
  bool fail(std::string msg) { return fail_at(std::move(msg), pos_ < s_.size() ? pos_ + 1 : pos_); }
  // `p` is one past the offending character: the column of the character itself.
  bool fail_at(std::string msg, size_t p) {
    // The first message wins, so a later failure cannot overwrite the position nearest the cause.
    if (err_.empty()) {
      err_ = std::move(msg);
      err_line_ = line_;
      err_col_ = column_at(p);
    }
    return false;
  }
  Result<Value> fail_result() const {
    return Error(err_ + " at line " + std::to_string(err_line_) + " column " + std::to_string(err_col_));
  }

  // The one place that counts lines: strings reject raw control characters, so a newline can be
  // consumed nowhere else. A "\r\n" pair counts once, through its '\n'.
  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool eof_error(const char* what) { return fail_at(std::string("EOF while parsing ") + what, s_.size()); }

  // Stops on the first mismatch, so "nul1" is reported at column 4. It does not look past the
  // literal: in "nulls" the leftover s is rejected by whoever called parse_value.
  bool expect_literal(std::string_view lit) {
    for (char c : lit) {
      if (pos_ >= s_.size()) return eof_error("a value");
      if (s_[pos_] != c) return fail("expected ident");
      ++pos_;
    }
    return true;
  }

  // Expects white space to be skipped already. `depth` is the number of containers around the
  // value, 0 at the top.
  bool parse_value(Value& v, uint32_t depth) {
    if (pos_ >= s_.size()) return eof_error("a value");
    // Taken before anything is consumed, so the position is where the value starts, not where it
    // ends.
    v.line = line_;
    v.column = column_at(pos_ + 1);
    char c = s_[pos_];
    switch (c) {
      case 'n': v.kind = Kind::Null; return expect_literal("null");
      case 't':
        v.kind = Kind::Bool;
        v.boolean = true;
        return expect_literal("true");
      case 'f':
        v.kind = Kind::Bool;
        v.boolean = false;
        return expect_literal("false");
      case '"': v.kind = Kind::String; return parse_string(v.text);
      case '[': return parse_array(v, depth + 1);
      case '{': return parse_object(v, depth + 1);
      default:
        if (c == '-' || is_ascii_digit(c)) {
          v.kind = Kind::Number;
          return parse_number(v.text);
        }
        return fail("expected value");
    }
  }

  // Checks the JSON number grammar without computing a value, so a literal too big for any machine
  // type, such as 1e400, still parses.
  bool parse_number(std::string& out) {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return eof_error("a value");
    if (s_[pos_] == '0') {
      ++pos_;
      // A leading zero must stand alone: "01" fails at column 2, while "0", "0.5" and "0e1" pass.
      if (pos_ < s_.size() && is_ascii_digit(s_[pos_])) return fail("invalid number");
    } else if (is_ascii_digit(s_[pos_])) {
      while (pos_ < s_.size() && is_ascii_digit(s_[pos_])) ++pos_;
    } else {
      return fail("invalid number");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size()) return eof_error("a value");
      if (!is_ascii_digit(s_[pos_])) return fail("invalid number");
      while (pos_ < s_.size() && is_ascii_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size()) return eof_error("a value");
      if (!is_ascii_digit(s_[pos_])) return fail("invalid number");
      while (pos_ < s_.size() && is_ascii_digit(s_[pos_])) ++pos_;
    }
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  // Reads exactly four hex digits, most significant first: "00e9" gives 14 * 16 + 9 = 233. On a
  // bad digit the cursor stays on it, so the error column names that digit.
  bool hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= s_.size()) return eof_error("a string");
      char c = s_[pos_];
      if (!is_ascii_hex(c)) return fail("invalid escape");
      out = out * 16 + static_cast<uint32_t>(is_ascii_digit(c) ? c - '0' : to_ascii_lower(c) - 'a' + 10);
      ++pos_;
    }
    return true;
  }

  // Expects the cursor on the opening quote, which both callers have checked. Used for string
  // values and member names alike.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    while (true) {
      if (pos_ >= s_.size()) return eof_error("a string");
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return eof_error("a string");
        // The cursor is now past the escape letter, so the errors below pass pos_ itself to
        // fail_at, which then names the character just consumed.
        char e = s_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t cp;
            if (!hex4(cp)) return false;
            // DC00 to DFFF is valid only as the second half of a pair, so it cannot come first.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("lone leading surrogate in hex escape", pos_);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                if (pos_ >= s_.size() || (s_[pos_] == '\\' && pos_ + 1 >= s_.size())) return eof_error("a string");
                return fail_at("unexpected end of hex escape", pos_);
              }
              pos_ += 2;
              uint32_t lo;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail_at("lone leading surrogate in hex escape", pos_);
              // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default: return fail_at("invalid escape", pos_);
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      size_t i = pos_;
      char32_t cp = decode_utf8(s_, i);
      // U+FFFD can legitimately appear in the text, where it takes three bytes; with any other
      // length it is treated as a decoding failure.
      if (cp == 0xFFFD && i - pos_ != 3) return fail("invalid unicode code point");
      out.append(s_.substr(pos_, i - pos_));
      pos_ = i;
    }
  }

  bool parse_array(Value& v, uint32_t depth) {
    v.kind = Kind::Array;
    // Checked before recursing, which bounds the stack used by hostile or accidental deep nesting.
    // With max_depth 2, "[[1]]" passes and the third bracket of "[[[1]]]" fails.
    if (depth > opt_.max_depth) return fail("recursion limit exceeded");
    ++pos_;
    skip_ws();
    if (pos_ >= s_.size()) return eof_error("a list");
    if (s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Value item;
      if (!parse_value(item, depth)) return false;
      v.items.push_back(std::move(item));
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("a list");
      char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        skip_ws();
        // Caught here because parse_value would otherwise report the bracket as "expected value".
        // If the text ends after the comma, the next parse_value reports the end.
        if (pos_ < s_.size() && s_[pos_] == ']') return fail("trailing comma");
        continue;
      }
      if (c == ']') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_object(Value& v, uint32_t depth) {
    v.kind = Kind::Object;
    if (depth > opt_.max_depth) return fail("recursion limit exceeded");
    ++pos_;
    skip_ws();
    if (pos_ >= s_.size()) return eof_error("an object");
    if (s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      // Matters after a comma: `{"a":1,` ends here, before a key could be read.
      if (pos_ >= s_.size()) return eof_error("an object");
      if (s_[pos_] != '"') return fail("key must be a string");
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("an object");
      if (s_[pos_] != ':') return fail("expected `:`");
      ++pos_;
      skip_ws();
      Value item;
      if (!parse_value(item, depth)) return false;
      v.members.emplace_back(std::move(key), std::move(item));
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("an object");
      char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') return fail("trailing comma");
        continue;
      }
      if (c == '}') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }
};

}  // namespace

// The parser admits digits, a sign, a point and an exponent, so the absence of the last two leaves
// an integer.
bool Value::is_integer_literal() const {
  return kind == Kind::Number && text.find_first_of(".eE") == std::string::npos;
}

std::optional<uint64_t> Value::as_u64() const {
  // Any minus sign is refused, so "-0" has no unsigned value although as_i64 returns 0 for it.
  if (!is_integer_literal() || text[0] == '-') return std::nullopt;
  uint64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Overflow sets ec, as for 18446744073709551616. The pointer check rejects leftovers such as
  // "12x", which of_number_text could have stored.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<int64_t> Value::as_i64() const {
  if (!is_integer_literal()) return std::nullopt;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return n;
}

// Values that are not numbers give 0.0, so check the kind first where zero is meaningful. Digits
// beyond double precision are rounded.
double Value::as_double() const { return kind == Kind::Number ? std::strtod(text.c_str(), nullptr) : 0.0; }

// A linear scan. The pointer refers into `members` and is invalidated when that vector reallocates
// or the Value is destroyed.
const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

Value::Value() = default;
Value::~Value() = default;
Value::Value(const Value&) = default;
// Being noexcept lets a growing `items` or `members` vector move its elements instead of copying
// whole subtrees.
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;

Value Value::null() { return Value{}; }
Value Value::of_u64(uint64_t n) { return of_number_text(std::to_string(n)); }
Value Value::of_i64(int64_t n) { return of_number_text(std::to_string(n)); }

Value Value::array() {
  Value v;
  v.kind = Kind::Array;
  return v;
}

Value Value::object() {
  Value v;
  v.kind = Kind::Object;
  return v;
}

Value Value::of_bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

Value Value::of_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

// The literal is not checked, and write_compact emits it verbatim, so the caller must pass a valid
// JSON number.
Value Value::of_number_text(std::string literal) {
  Value v;
  v.kind = Kind::Number;
  v.text = std::move(literal);
  return v;
}

Result<Value> parse(std::string_view text, ParseOptions options) { return Parser(text, options).run(); }

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Unsigned on purpose: with a signed char, bytes from 0x80 up would be negative and fall under
  // the control character test.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

void write_compact(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.boolean ? "true" : "false"; break;
    case Kind::Number: out += v.text; break;
    case Kind::String: append_quoted(out, v.text); break;
    case Kind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write_compact(out, v.items[i]);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        append_quoted(out, v.members[i].first);
        out += ':';
        write_compact(out, v.members[i].second);
      }
      out += '}';
      break;
  }
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

}  // namespace velko::json
