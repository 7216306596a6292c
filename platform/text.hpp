// Text and number functions of the runtime. Text is a sequence of bytes: no
// character set is assumed anywhere, and every comparison is by unsigned byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::text {

// Rounds half away from zero to `dec` decimals. A remaining fraction above
// 0.4999999999999999 rounds up, so values a hair below one half (from binary
// representation) still round up as the users expect.
double round_half(double value, int dec);

// Number to text, right-aligned in `width` after rounding to `dec` decimals;
// a zero result carries no minus sign. A text longer than the width becomes
// `width` asterisks (the two- and three-argument form).
std::string str(double value, int width, int dec = 0);

// The one-argument form: the number's own width and decimals; a text longer
// than the width is returned whole.
std::string str_own(double value, int width, int dec);

// Widths of the one-argument form for the kinds of number the code uses.
inline constexpr int kNumWidth = 10;      // literals, counters, quotients
inline constexpr int kQuotientDec = 2;    // decimals of a computed quotient

// Skips leading blanks and tabs, reads an optional sign, digits, an optional
// decimal point with digits and an optional exponent; 0 without digits.
double val(std::string_view s);

std::string_view ltrim(std::string_view s);   // leading 0x20 only
std::string_view trim(std::string_view s);    // trailing 0x20 only
std::string_view alltrim(std::string_view s);

// 1-based substring. start 0 counts as 1; a negative start counts back from
// the end (-1 is the last byte) and is taken as 1 before the first byte; a
// start past the end, or a count <= 0, gives the empty text.
std::string_view substr(std::string_view s, long start, long count);
std::string_view substr(std::string_view s, long start);  // to the end

// 1-based position of the first/last occurrence; 0 when none or needle empty.
std::size_t at(std::string_view needle, std::string_view hay);
std::size_t rat(std::string_view needle, std::string_view hay);

unsigned char upper_byte(unsigned char c);
unsigned char lower_byte(unsigned char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
void upper_in_place(char* p, std::size_t n);

// Replaces every occurrence left to right without overlap, at most 65534
// replacements. Searches only up to the first NUL byte; when something was
// replaced, the result ends where that NUL stood.
std::string strtran(std::string_view s, std::string_view search, std::string_view repl);

std::string space(std::size_t n);

// Comparisons of the language. `=`: prefix test (true when right is empty or
// left begins with right). `==`: equal length and bytes. `$`: byte-exact
// substring, false for an empty left side. `>`: byte by byte over the shorter
// length only; texts equal over that length are not greater.
bool eq(std::string_view left, std::string_view right);
bool exact(std::string_view left, std::string_view right);
bool contains(std::string_view hay, std::string_view needle);  // needle $ hay
bool greater(std::string_view left, std::string_view right);
// The import's test for a non-empty value: its first byte sorts above blank.
inline bool non_empty(std::string_view v) {
  return !v.empty() && static_cast<unsigned char>(v[0]) > 0x20;
}

// Arithmetic that never fails: division by zero gives 0, log of a value <= 0
// and sqrt of a negative value give 0.
double div(double a, double b);
double log(double v);
double sqrt(double v);

}  // namespace vx::text
