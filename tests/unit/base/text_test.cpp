/*
 * Checks the text helpers on raw bytes: trimming by Unicode and ASCII rules, UTF-8 validation and
 * encoding, and comparisons that fold only ASCII letters.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace velko {
namespace {

TEST(Text, TrimUnicodeRemovesEveryWhiteSpaceKind) {
  struct Case {
    // Some literals below are split because a hex escape takes in every hex digit that follows,
    // and "abc" would be swallowed.
    std::string in, out;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\r\f\vabc", "abc"},
      {"\xC2\xA0"
       "abc"
       "\xE3\x80\x80",
       "abc"},                             // NBSP, ideographic space
      {"\xE2\x80\xA8x\xE2\x80\x89", "x"},  // line separator, thin space
      {"\xC2\xA0", ""},
      {"", ""},
      {"a b", "a b"},
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},                           // zero-width space is not white space
      {"\xFF a \xFF", "\xFF a \xFF"},  // invalid bytes are kept
      {"\xC3\xA1rv\xC3\xADz ", "\xC3\xA1rv\xC3\xADz"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(Text, Utf8ValidationAndRoundTrip) {
  EXPECT_TRUE(is_valid_utf8("árvíztűrő tükörfúrógép \xF0\x9F\x98\x80"));
  EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD"));   // a literal U+FFFD
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  // These bytes would decode to U+110000, one past the last code point.
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));
  std::string out;
  // The four characters need one, two, three and four bytes, so every encoded length is tried.
  for (char32_t c : {U'a', U'é', U'€', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "aé€\xF0\x9F\x98\x80");
}

TEST(Text, AsciiHelpers) {
  EXPECT_EQ(ascii_lower("HeLLo ÁB"), "hello Áb");
  EXPECT_TRUE(iequals_ascii("Velko", "vELKO"));
  EXPECT_FALSE(iequals_ascii("a", "ab"));
  EXPECT_TRUE(starts_with_ascii_ci("HTTPS://x", "https://"));
  EXPECT_EQ(trim_ascii(" \t x \n"), "x");
}

}  // namespace
}  // namespace velko
