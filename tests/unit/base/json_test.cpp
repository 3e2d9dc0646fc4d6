/*
 * Pins down the JSON reader and writer: member order and number text kept as written, strict
 * integer access, error texts with positions, the nesting limit and string escapes. Numbers stay
 * literals until as_u64 or as_i64 is asked, which is why one too large for either still parses and
 * prints back unchanged.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace velko {
namespace {

TEST(Json, KeepsMemberOrderRepeatsAndNumberLiterals) {
  auto v = json::parse(R"( {"b": 1.50, "a": [true, null, "x"], "b": -0, "big": 18446744073709551616} )");
  ASSERT_TRUE(v) << v.error().display();
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].first, "b");
  EXPECT_EQ(v->members[0].second.text, "1.50");
  EXPECT_FALSE(v->members[0].second.is_integer_literal());
  EXPECT_EQ(v->members[2].first, "b");
  EXPECT_EQ(v->find("b")->text, "1.50");  // the first occurrence
  // The literal is 2^64, one more than a uint64_t can hold, so the accessor gives nothing instead
  // of a wrapped value.
  EXPECT_FALSE(v->find("big")->as_u64().has_value());
  EXPECT_EQ(v->find("a")->items.size(), 3u);
  EXPECT_EQ(json::to_compact(*v), R"({"b":1.50,"a":[true,null,"x"],"b":-0,"big":18446744073709551616})");
}

TEST(Json, IntegerAccessorsAreStrict) {
  struct Case {
    const char* text;
    // An empty optional means the accessor must refuse. 2^63 fits only the unsigned one and
    // INT64_MIN only the signed one, while 1e2 is refused by both although it equals 100.
    std::optional<uint64_t> u;
    std::optional<int64_t> i;
  } cases[] = {
      {"0", 0, 0},
      {"18446744073709551615", UINT64_MAX, std::nullopt},
      {"-9223372036854775808", std::nullopt, INT64_MIN},
      {"9223372036854775808", 9223372036854775808ull, std::nullopt},
      {"-1", std::nullopt, -1},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->as_u64(), c.u) << c.text;
    EXPECT_EQ(v->as_i64(), c.i) << c.text;
  }
}

TEST(Json, ErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\n  \"a\": tru }", "expected ident at line 2 column 11"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().display(), c.error) << c.text;
  }
}

// Value positions are counted on as the reader moves along a line; they must agree with
// a count from the line start, across lines and after characters of several bytes.
TEST(Json, ValuePositionsCountCharactersFromTheLineStart) {
  // Each \xC3\xA9 pair is one character, so the 1 on the first line is at column 8, where a count
  // of bytes would give 10. On the second line the three-byte sign counts once as well, which puts
  // the last array at column 24.
  auto v = json::parse("[\"\xC3\xA9\xC3\xA9\", 1,\n  {\"k\": \"\xE2\x82\xAC\", \"n\": 22}, [true]]");
  ASSERT_TRUE(v) << v.error().display();
  const auto& items = v->items;
  ASSERT_EQ(items.size(), 4u);
  struct Expect {
    uint32_t line, column;
  } want[] = {{1, 2}, {1, 8}, {2, 3}, {2, 24}};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].line, want[i].line) << i;
    EXPECT_EQ(items[i].column, want[i].column) << i;
  }
  const auto& obj = items[2].members;
  ASSERT_EQ(obj.size(), 2u);
  EXPECT_EQ(obj[0].second.column, 9u);
  EXPECT_EQ(obj[1].second.column, 19u);
  auto bad = json::parse("[\"\xC3\xA9\", 1, 2, x]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "expected value at line 1 column 13");
}

TEST(Json, DepthLimitCountsTheOutermostContainer) {
  // For n = 3 this gives "[[[]]]", where the innermost array is at depth 3.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(json::parse(nested(127)));
  // The default limit acts like a max_depth of 127: that many levels pass and one more fails.
  auto deep = json::parse(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().display().find("recursion limit exceeded"), std::string::npos);
  EXPECT_TRUE(json::parse(nested(3), {.max_depth = 3}));
  EXPECT_FALSE(json::parse(nested(4), {.max_depth = 3}));
}

TEST(Json, StringsDecodeEscapesAndSurrogatePairs) {
  auto v = json::parse(R"("a\"\\\/\b\f\n\r\t\u00e1\ud83d\ude00")");
  ASSERT_TRUE(v);
  // The last four bytes are U+1F600, joined from the pair: 0x10000 + 0x3D * 0x400 + 0x200.
  EXPECT_EQ(v->text, "a\"\\/\b\f\n\r\t\xC3\xA1\xF0\x9F\x98\x80");
}

TEST(Json, QuoteEscapesExactly) {
  EXPECT_EQ(json::quote("C:\\Users\\\"x\""), R"("C:\\Users\\\"x\"")");
  EXPECT_EQ(json::quote(std::string("\b\t\n\f\r\x01\x1f", 7)), R"("\b\t\n\f\r\u0001\u001f")");
  // Non-ASCII, U+2028 and DEL pass through untouched.
  EXPECT_EQ(json::quote("á\xE2\x80\xA8\x7f"), "\"á\xE2\x80\xA8\x7f\"");
}

}  // namespace
}  // namespace velko
