#include <gtest/gtest.h>

#include "text/unicode.hpp"

using namespace corvane;

TEST(DocumentText, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"  a b \t", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xC2\x85x\x0B", "x"},              // NEL and vertical tab are white space
      {"\xE2\x80\xA8x\xE2\x80\x8A", "x"},  // line separator, hair space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not
      {"\r\n", ""},
      {"x\xFF ", "x\xFF"},  // invalid bytes are kept, not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
  EXPECT_EQ(text::leading_white_space_bytes("\xC2\xA0\t x"), 4u);
}

TEST(DocumentText, LowerCaseIsFullMapping) {
  EXPECT_EQ(text::to_lower("\xC4\xB0stanbul"), "i\xCC\x87stanbul");  // U+0130 expands
  EXPECT_EQ(text::to_lower("\xCE\x9F\xCE\x94\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCF\x82");  // ΟΔΣ -> οδς
  EXPECT_EQ(text::to_lower("\xCE\xA3 A"), "\xCF\x83 a");  // a lone sigma is not final
  EXPECT_EQ(text::to_lower("\xC3\x89"
                           "COLE \xC7\x85"),
            "\xC3\xA9"
            "cole \xC7\x86");
  EXPECT_EQ(text::to_lower("A\xFF"
                           "B"),
            "a\xFF"
            "b");
}

TEST(DocumentText, UpperCaseEquality) {
  struct Case {
    std::string in;
    bool upper;
  };
  std::vector<Case> cases = {
      {"EDUCATION", true},
      {"WORK EXPERIENCE & 2024", true},
      {"Skills", false},
      {"\xC3\x89\x43OLE", true},  // ÉCOLE
      {"STRA\xC3\x9F"
       "E",
       false},                  // ß upper-cases to SS
      {"\xEF\xAC\x81", false},  // the fi ligature upper-cases to FI
      {"\xC7\x85", false},      // a title-case digraph is not its own upper case
      {"123 -", true},
  };
  for (const auto& c : cases) EXPECT_EQ(text::equals_own_upper(c.in), c.upper) << c.in;
  EXPECT_TRUE(text::starts_with_upper("\xC3\x89t\xC3\xA9"));
  EXPECT_TRUE(text::starts_with_upper("\xE2\x85\xA0x"));  // Roman numeral one: Other_Uppercase
  EXPECT_FALSE(text::starts_with_upper("&"));
  EXPECT_FALSE(text::starts_with_upper("\xC7\x85x"));  // title case is not upper case
}

TEST(DocumentText, LinesAndWords) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(text::lines("a\r\nb\n\nc\r"), (V{"a", "b", "", "c\r"}));
  EXPECT_EQ(text::lines("a\rb\n"), (V{"a\rb"}));
  EXPECT_EQ(text::lines(""), V{});
  EXPECT_EQ(text::lines("\n"), V{""});
  EXPECT_EQ(text::lines("x\r\r\n"), V{"x\r"});
  EXPECT_EQ(text::split_white_space(" Work\xC2\xA0 History  x"), (V{"Work", "History", "x"}));
}

TEST(DocumentText, Utf8Boundaries) {
  std::string s =
      "ab\xE2\x94\x80"
      "c";  // U+2500 at bytes 2..4
  EXPECT_EQ(text::floor_char_boundary(s, 3), 2u);
  EXPECT_EQ(text::floor_char_boundary(s, 4), 2u);
  EXPECT_EQ(text::floor_char_boundary(s, 5), 5u);
  EXPECT_EQ(text::floor_char_boundary(s, 99), s.size());
  EXPECT_TRUE(text::is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xE2\x94"));      // cut short
  // A cut-short character is one replacement; a surrogate is three.
  EXPECT_EQ(text::utf8_lossy("a\xED\xA0\x80"
                             "b\xE2\x94"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(text::utf8_lossy("ok \xE2\x94\x80"), "ok \xE2\x94\x80");
}

TEST(DocumentText, LastPathComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  std::vector<Case> cases = {
      {"/home/u/My CV.docx", "My CV.docx"},
      {"/home/u/Lebenslauf \xC3\x9C"
       "ber.PDF",
       "Lebenslauf \xC3\x9C"
       "ber.PDF"},
      {"/home/u/dir/", "dir"},
      {"/home/u/dir/.", "dir"},
      {"/home/u/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/home/u/caf\xE9.txt", std::nullopt},  // Latin-1 name, not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(text::last_path_component(c.path), c.name) << c.path;
}
