// Text and number functions: number formatting, reading numbers, substrings,
// searches, case maps, replacement and the comparisons of the language.
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace t = vx::text;
using namespace std::string_literals;

namespace {

// Halves are rounded away from zero in both signs: 2.5 gives 3 and -2.5 gives -3. At two decimals,
// 0.125 gives 0.13. For -0.0001 at two decimals the result is zero, which `EXPECT_DOUBLE_EQ`
// accepts whatever its sign.
TEST(TextRound, HalfAwayFromZero) {
  struct Case { double v; int dec; double want; };
  const std::vector<Case> cases = {
      {0.5, 0, 1.0},   {-0.5, 0, -1.0},  {2.5, 0, 3.0},      {1.4, 0, 1.0},
      {-2.5, 0, -3.0}, {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {1.24, 1, 1.2},
      {0.7924812503605781, 4, 0.7925},   {1e17, 0, 1e17},    {-0.0001, 2, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(t::round_half(c.v, c.dec), c.want) << c.v << " dec " << c.dec;
  // A fraction a hair below one half (0.49999999999999994) still rounds up.
  EXPECT_DOUBLE_EQ(t::round_half(0.49999999999999994, 0), 1.0);
  // A value clearly below one half still rounds down.
  EXPECT_DOUBLE_EQ(t::round_half(0.4999999999999, 0), 0.0);
}

// Each value is rounded as in `round_half` and right-aligned in `width`; text that does not fit is
// replaced by `width` stars. For example, 99.96 at one decimal becomes "100.0", five characters,
// which fits width 5 but gives "****" at width 4. A result that rounds to zero drops its minus
// sign.
TEST(TextStr, WidthDecimalsAndOverflow) {
  struct Case { double v; int width; int dec; std::string want; };
  const std::vector<Case> cases = {
      {0.5, 6, 0, "     1"},
      {-0.5, 6, 0, "    -1"},
      {2.5, 6, 0, "     3"},
      {0.7924812503605781, 8, 4, "  0.7925"},
      {-0.0001, 8, 2, "    0.00"},  // rounds to zero: no minus sign
      {-0.4, 4, 0, "   0"},
      {1234567, 6, 0, "******"},
      {1000, 4, 0, "1000"},
      {-0.5, 8, 4, " -0.5000"},
      {-12.375, 7, 2, " -12.38"},
      {0.05, 5, 1, "  0.1"},
      {3, 10, 2, "      3.00"},
      {-1000, 4, 0, "****"},
      {99.96, 5, 1, "100.0"},
      {99.96, 4, 1, "****"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t::str(c.v, c.width, c.dec), c.want) << c.v << " " << c.width << " " << c.dec;
  // Two-argument form: no decimals.
  EXPECT_EQ(t::str(42.6, 5), "   43");
}

// Formats like `str`, but text longer than the width is returned whole instead of as stars. The
// cases show `kNumWidth` is ten columns and `kQuotientDec` gives two decimals, as in "      0.67".
TEST(TextStr, OwnWidthReturnsLongTextWhole) {
  EXPECT_EQ(t::str_own(1234567, 6, 0), "1234567");
  EXPECT_EQ(t::str_own(7, t::kNumWidth, 0), "         7");
  EXPECT_EQ(t::str_own(2.0 / 3.0, t::kNumWidth, t::kQuotientDec), "      0.67");
  EXPECT_EQ(t::str_own(-0.001, t::kNumWidth, t::kQuotientDec), "      0.00");
  EXPECT_EQ(t::str_own(12345678901.5, t::kNumWidth, 0), "12345678902");
}

// Skips leading blanks and tabs, then reads the longest number it can, returning 0 when there is
// none. An exponent with no digits is ignored ("1e" gives 1, "2E+" gives 2). A blank between the
// sign and the digits stops the read ("- 5" gives 0), and so does a blank between digit groups ("
// 12 34" gives 12).
TEST(TextVal, ReadsLeadingNumber) {
  struct Case { std::string s; double want; };
  const std::vector<Case> cases = {
      {"CA 9", 0},     {"12AB", 12},     {"V12", 0},       {"4567", 4567},
      {" -3.5e2x", -350}, {".5", 0.5},   {"-.5", -0.5},    {"\t 7", 7},
      {"", 0},         {"   ", 0},       {"+8", 8},        {"- 5", 0},
      {"5.", 5},       {".", 0},         {"1e", 1},        {"2E+", 2},
      {"3e-1", 0.3},   {"1.5E2", 150},   {"94305 ", 94305}, {"  12 34", 12},
      {"e5", 0},       {"0012", 12},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(t::val(c.s), c.want) << "'" << c.s << "'";
}

// Only spaces count as blanks, so tabs survive each trim. `ltrim` cuts the left end, `trim` the
// right end and `alltrim` both.
TEST(TextTrim, BlanksOnly) {
  EXPECT_EQ(t::ltrim("  a b  "), "a b  ");
  EXPECT_EQ(t::trim("  a b  "), "  a b");
  EXPECT_EQ(t::alltrim("  a b  "), "a b");
  EXPECT_EQ(t::trim("\ta\t "), "\ta\t");
  EXPECT_EQ(t::ltrim("\t a"), "\t a");
  EXPECT_EQ(t::trim("    "), "");
  EXPECT_EQ(t::alltrim(""), "");
  EXPECT_EQ(t::space(3), "   ");
  EXPECT_EQ(t::space(0), "");
}

// Padded fields: the last non-blank at every place within and around the
// eight-byte steps the blanks are skipped in, and other bytes near a blank.
TEST(TextTrim, LongPaddingEndsAtTheLastNonBlank) {
  // For each width, the single 'x' is placed at index `last - 1`, with `last` 0 meaning all
  // blanks, and the trimmed length must equal `last`. Width 207 is 25 steps of eight plus a
  // remainder of 7, so the tail is covered as well.
  for (std::size_t width : {1u, 7u, 8u, 9u, 16u, 207u}) {
    for (std::size_t last = 0; last <= width; ++last) {
      std::string s(width, ' ');
      if (last > 0) s[last - 1] = 'x';
      EXPECT_EQ(t::trim(s).size(), last) << "width " << width << ", last " << last;
    }
    // A NUL byte is not a blank, so it stays and the length is 1.
    std::string nul(width, ' ');
    nul[0] = '\0';
    EXPECT_EQ(t::trim(nul).size(), 1u);
    std::string high(width, ' ');
    high[width - 1] = static_cast<char>(0xA0);
    // A byte with the high bit set at the very end is kept, so nothing is trimmed.
    EXPECT_EQ(t::trim(high).size(), width);
  }
}

// Positions are 1-based, with 0 treated as 1. A negative start counts back from the end, so -1 is
// the last byte. A start before the first byte is clamped to it: "abc" with start -10 and count 2
// gives "ab". With no count, the result runs to the end.
TEST(TextSubstr, StartAndCountRules) {
  struct Case { std::string s; long start; long count; std::string want; };
  const std::vector<Case> cases = {
      {"abcdef", 1, 3, "abc"},
      {"abcdef", 0, 3, "abc"},      // start 0 counts as 1
      {"abcdef", 3, 2, "cd"},
      {"abcdef", 4, 100, "def"},    // count past the end stops there
      {"abcdef", 1, 100, "abcdef"},
      {"abcdef", 7, 1, ""},         // start past the end
      {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},
      {"abcdef", -1, 1, "f"},
      {"abcdef", -4, 4, "cdef"},
      {"abc", -4, 4, "abc"},        // reaches before the first byte
      {"abc", -10, 2, "ab"},
      {"", 1, 1, ""},
      {"", -1, 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t::substr(c.s, c.start, c.count), c.want)
        << "'" << c.s << "' " << c.start << " " << c.count;
  EXPECT_EQ(t::substr("abcdef", 3), "cdef");
  EXPECT_EQ(t::substr("abcdef", -2), "ef");
  EXPECT_EQ(t::substr("abcdef", 9), "");
}

// `at` and `rat` give the 1-based position of the first and last match, or 0 when there is none or
// the needle is empty. Matching is case-sensitive and byte by byte. `rat` can find a match
// overlapping an earlier one, so "aa" in "aaa" gives 1 and 2.
TEST(TextSearch, AtAndRat) {
  struct Case { std::string needle; std::string hay; std::size_t at; std::size_t rat; };
  const std::vector<Case> cases = {
      {",", "a,b,c", 2, 4},
      {"ab", "xabyab", 2, 5},
      {"q", "abc", 0, 0},
      {"", "abc", 0, 0},
      {"abcd", "abc", 0, 0},
      {"a", "A", 0, 0},
      {"\x81"s, "x\x81y"s, 2, 2},
      {"aa", "aaa", 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::at(c.needle, c.hay), c.at) << c.needle << " in " << c.hay;
    EXPECT_EQ(t::rat(c.needle, c.hay), c.rat) << c.needle << " in " << c.hay;
  }
}

// Builds the lower-to-upper pairs, checks both directions and the round trip, then sweeps all 256
// bytes to confirm that every byte not named in a pair maps to itself.
TEST(TextCase, ByteMaps) {
  // Every pair of the upper-case map; lower maps each one back.
  std::vector<std::pair<int, int>> pairs = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0xA5, 0xA4}, {0xE0, 0xC0}, {0xF8, 0xD8},
  };
  for (int c = 'a'; c <= 'z'; ++c) pairs.push_back({c, c - 'a' + 'A'});
  // Each range keeps a fixed offset: 0xE2 pairs with 0xC2, and 0xEF with 0xCF.
  for (int c = 0xE2; c <= 0xEF; ++c) pairs.push_back({c, c - 0xE2 + 0xC2});
  for (int c = 0xF1; c <= 0xF6; ++c) pairs.push_back({c, c - 0xF1 + 0xD1});
  for (int c = 0xFA; c <= 0xFE; ++c) pairs.push_back({c, c - 0xFA + 0xDA});

  // `upper_src` marks the bytes `upper_byte` changes, and `lower_src` the bytes `lower_byte`
  // changes. Only unmarked bytes are held to the identity map in the sweep.
  bool upper_src[256] = {};
  bool lower_src[256] = {};
  for (const auto& [lo, up] : pairs) {
    const auto l = static_cast<unsigned char>(lo);
    const auto u = static_cast<unsigned char>(up);
    EXPECT_EQ(t::upper_byte(l), u) << std::hex << lo;
    EXPECT_EQ(t::lower_byte(u), l) << std::hex << up;
    EXPECT_EQ(t::lower_byte(t::upper_byte(l)), l) << std::hex << lo;
    EXPECT_EQ(t::upper_byte(u), u) << std::hex << up;  // upper-case bytes stay
    upper_src[lo] = true;
    lower_src[up] = true;
  }
  // 0xC1 goes down to 0xE1, but 0xE1 does not go up.
  EXPECT_EQ(t::lower_byte(0xC1), 0xE1);
  EXPECT_EQ(t::upper_byte(0xE1), 0xE1);
  EXPECT_EQ(t::upper_byte(0xC1), 0xC1);
  // Marked so the identity sweep skips the one-way mapping checked just above.
  lower_src[0xC1] = true;

  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if (!upper_src[c]) {
      EXPECT_EQ(t::upper_byte(b), b) << std::hex << c;
    }
    if (!lower_src[c]) {
      EXPECT_EQ(t::lower_byte(b), b) << std::hex << c;
    }
  }

  // The embedded NUL shows that `upper` and `lower` keep going past it to the final "!".
  const std::string mixed = "Ab z\x81\xC1\xE1\x00!"s;
  EXPECT_EQ(t::upper(mixed), "AB Z\x9A\xC1\xE1\x00!"s);
  EXPECT_EQ(t::lower(mixed), "ab z\x81\xE1\xE1\x00!"s);
  std::string buf = "sc\x94n";
  // The in-place form works on a raw pointer and a length, with no string object.
  t::upper_in_place(buf.data(), buf.size());
  EXPECT_EQ(buf, "SC\x99N");
}

// Matches are replaced left to right without overlap, and inserted text is never searched again.
// "abab" thus holds two matches, each becoming four bytes, for eight in all. An empty search
// string leaves the input unchanged.
TEST(TextStrtran, ReplacementRules) {
  struct Case { std::string s, search, repl, want; };
  const std::vector<Case> cases = {
      {"a,b,,c", ",", "", "abc"},
      {"aaaa", "aa", "a", "aa"},           // no overlap, replaced parts not searched
      {"abab", "ab", "abab", "abababab"},
      {"xyz", "q", "r", "xyz"},
      {"xyz", "", "r", "xyz"},
      {"", "a", "b", ""},
      {"a b\0c b"s, " ", "_", "a_b"},      // result ends where the NUL stood
      {"a b\0c b"s, "q", "_", "a b\0c b"s},  // nothing replaced: unchanged, whole
      {"ab\0 x"s, "x", "_", "ab\0 x"s},     // match only after the NUL: not searched
      {"\0ab"s, "a", "_", "\0ab"s},
  };
  for (const auto& c : cases) EXPECT_EQ(t::strtran(c.s, c.search, c.repl), c.want) << c.s;
}

// With 65535 matches, only the first 65534 are replaced. That gives 131068 'y' bytes followed by
// one untouched 'x', 131069 bytes in all.
TEST(TextStrtran, AtMost65534Replacements) {
  const std::string s(65535, 'x');
  const std::string r = t::strtran(s, "x", "yy");
  ASSERT_EQ(r.size(), 65534u * 2 + 1);
  EXPECT_EQ(r.find('x'), 65534u * 2);
  EXPECT_EQ(r.find_first_not_of('y'), 65534u * 2);
}

// `eq` is true when the right operand matches the start of the left one, so any left side equals
// "", while a shorter left side never matches. `exact` needs both in full. `greater` compares
// unsigned bytes, so 0x80 sorts above 'z'.
TEST(TextCompare, Operators) {
  struct Case { std::string l, r; bool eq, exact, greater; };
  const std::vector<Case> cases = {
      {"abc", "", true, false, false},
      {"abc", "ab", true, false, false},
      {"ab", "abc", false, false, false},
      {"abc", "abc", true, true, false},
      {"abd", "abc", false, false, true},
      {"abc", "abd", false, false, false},
      {"a", "a ", false, false, false},
      {" x", " ", true, false, false},   // first byte is the blank: not greater
      {"x", " ", false, false, true},
      {"!", " ", false, false, true},
      {"\x80", "z", false, false, true},  // unsigned byte order
      {"", " ", false, false, false},
      {"", "", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::eq(c.l, c.r), c.eq) << "'" << c.l << "' = '" << c.r << "'";
    EXPECT_EQ(t::exact(c.l, c.r), c.exact) << "'" << c.l << "' == '" << c.r << "'";
    EXPECT_EQ(t::greater(c.l, c.r), c.greater) << "'" << c.l << "' > '" << c.r << "'";
  }
  // A substring is found anywhere, matching case. An empty needle or an empty haystack gives
  // false.
  EXPECT_TRUE(t::contains("Tech Univ Berlin", " Berlin"));
  EXPECT_TRUE(t::contains("abc", "abc"));
  EXPECT_FALSE(t::contains("abc", ""));
  EXPECT_FALSE(t::contains("abc", "B"));
  EXPECT_FALSE(t::contains("", "a"));
  // "a" is accepted while " a" and "" are not, so a leading blank makes the text count as empty.
  EXPECT_TRUE(t::non_empty("a"));
  EXPECT_FALSE(t::non_empty(" a"));
  EXPECT_FALSE(t::non_empty(""));
}

// A zero divisor, a log of zero or a negative number, and a square root of a negative number each
// give 0 instead of an infinity or NaN.
TEST(TextArithmetic, NeverFails) {
  EXPECT_EQ(t::div(5, 0), 0.0);
  EXPECT_EQ(t::div(-5, 0), 0.0);
  EXPECT_DOUBLE_EQ(t::div(1, 4), 0.25);
  EXPECT_EQ(t::log(0), 0.0);
  EXPECT_EQ(t::log(-3), 0.0);
  EXPECT_DOUBLE_EQ(t::log(std::exp(2.0)), 2.0);
  EXPECT_EQ(t::sqrt(-4), 0.0);
  EXPECT_DOUBLE_EQ(t::sqrt(9), 3.0);
}

}  // namespace
