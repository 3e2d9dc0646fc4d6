#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

// A strict JSON reader and a writer with fixed escaping. The reader keeps what lenient
// readers throw away: member order, repeated member names, the literal text of numbers
// and where each value starts, so callers can reject duplicates, fractions and exponents
// and report the line and column of the first error.
namespace velko::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // String: the decoded UTF-8; Number: the literal as written
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // document order, repeats kept
  uint32_t line = 1;
  uint32_t column = 1;

  // Out of line: the members hold Value itself, which is complete only after the class.
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;

  bool is_null() const { return kind == Kind::Null; }
  bool is_bool() const { return kind == Kind::Bool; }
  bool is_number() const { return kind == Kind::Number; }
  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_object() const { return kind == Kind::Object; }

  // A number literal without fraction or exponent.
  bool is_integer_literal() const;
  // The number as an integer of that width, only for integer literals in range.
  std::optional<uint64_t> as_u64() const;
  std::optional<int64_t> as_i64() const;
  double as_double() const;

  // The first member with this name, or null.
  const Value* find(std::string_view key) const;

  static Value null();
  static Value of_bool(bool b);
  static Value of_string(std::string s);
  static Value of_number_text(std::string literal);
  static Value of_u64(uint64_t n);
  static Value of_i64(int64_t n);
  static Value array();
  static Value object();
};

struct ParseOptions {
  // Arrays and objects nested deeper than this are an error ("recursion limit
  // exceeded"); the outermost container is level 1.
  uint32_t max_depth = 127;
};

// Errors read "<description> at line <L> column <C>".
Result<Value> parse(std::string_view text, ParseOptions options = {});

// Appends `s` as a JSON string literal: '"' and '\' escaped, \b \t \n \f \r for those
// controls, \u00xx (lower-case hex) for the other controls, everything else as is.
void append_quoted(std::string& out, std::string_view s);
std::string quote(std::string_view s);

// Compact writing: no white space between tokens; numbers as their literal text.
void write_compact(std::string& out, const Value& v);
std::string to_compact(const Value& v);

}  // namespace velko::json
