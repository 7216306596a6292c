// Text and number functions of the runtime. Everything works on bytes; the
// only tables are the two case maps below.
#include "platform/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx::text {

namespace {

// Beyond this every double is a whole number: nothing is left to round.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53
constexpr double kHalf = 0.4999999999999999;

double pow10(int dec) {
  double p = 1.0;
  for (int i = 0; i < dec; ++i) p *= 10.0;
  return p;
}

// The rounded magnitude scaled by 10^dec, as a whole number. Returns false
// when the value cannot be scaled (not finite, or out of range once scaled).
bool scaled_magnitude(double value, int dec, double& ip) {
  if (!std::isfinite(value)) {
    ip = 0.0;
    return true;
  }
  const double scaled = std::fabs(value) * pow10(dec);
  if (!std::isfinite(scaled)) return false;
  if (scaled >= kExactLimit) {
    ip = scaled;
    return true;
  }
  ip = std::floor(scaled);
  if (scaled - ip > kHalf) ip += 1.0;
  return true;
}

// Fixed-point text of the value with exactly `dec` decimals. The digits come
// from the already rounded whole number, so printf never rounds a second time.
std::string fixed_text(double value, int dec) {
  if (dec < 0) dec = 0;
  double ip = 0.0;
  if (!scaled_magnitude(value, dec, ip)) {
    // Only for absurd magnitudes; such a text never fits a field anyway.
    char big[512];
    const int n = std::snprintf(big, sizeof big, "%.*f", dec > 300 ? 300 : dec, value);
    return std::string(big, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof big - 1) : 0);
  }
  char digits[400];
  int n = std::snprintf(digits, sizeof digits, "%.0f", ip);
  if (n <= 0) n = 0;
  std::string_view d(digits, static_cast<std::size_t>(n));

  std::string out;
  out.reserve(d.size() + static_cast<std::size_t>(dec) + 3);
  if (value < 0 && ip != 0.0) out.push_back('-');
  const std::size_t fd = static_cast<std::size_t>(dec);
  if (d.size() <= fd) {
    // Whole part is zero; the fraction needs leading zeros.
    out.push_back('0');
    out.push_back('.');
    out.append(fd - d.size(), '0');
    out.append(d);
  } else {
    out.append(d.substr(0, d.size() - fd));
    if (fd > 0) {
      out.push_back('.');
      out.append(d.substr(d.size() - fd));
    }
  }
  return out;
}

std::string right_align(std::string t, int width) {
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (t.size() < w) t.insert(0, w - t.size(), ' ');
  return t;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Case maps. `upper` pairs: lower-case byte -> upper-case byte.
struct BytePair {
  unsigned char from;
  unsigned char to;
};

constexpr std::array<BytePair, 8> kSingles = {{
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA5, 0xA4},
}};

struct ByteRange {
  unsigned char first;
  unsigned char last;
  unsigned char to_first;
};

constexpr std::array<ByteRange, 6> kRanges = {{
    {'a', 'z', 'A'},   {0xE0, 0xE0, 0xC0}, {0xE2, 0xEF, 0xC2},
    {0xF1, 0xF6, 0xD1}, {0xF8, 0xF8, 0xD8}, {0xFA, 0xFE, 0xDA},
}};

using ByteMap = std::array<unsigned char, 256>;

constexpr ByteMap identity_map() {
  ByteMap m{};
  for (int i = 0; i < 256; ++i) m[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  return m;
}

constexpr ByteMap make_upper() {
  ByteMap m = identity_map();
  for (const auto& p : kSingles) m[p.from] = p.to;
  for (const auto& r : kRanges)
    for (int c = r.first; c <= r.last; ++c)
      m[static_cast<std::size_t>(c)] = static_cast<unsigned char>(r.to_first + (c - r.first));
  return m;
}

constexpr ByteMap make_lower() {
  ByteMap m = identity_map();
  for (const auto& p : kSingles) m[p.to] = p.from;
  for (const auto& r : kRanges)
    for (int c = r.first; c <= r.last; ++c)
      m[static_cast<std::size_t>(r.to_first + (c - r.first))] = static_cast<unsigned char>(c);
  // Lower-case only: the upper map leaves 0xE1 alone.
  m[0xC1] = 0xE1;
  return m;
}

constexpr ByteMap kUpper = make_upper();
constexpr ByteMap kLower = make_lower();

static_assert(kUpper['q'] == 'Q' && kLower['Q'] == 'q');
static_assert(kUpper[0x82] == 0x90 && kLower[0x90] == 0x82);
static_assert(kUpper[0xC1] == 0xC1 && kUpper[0xE1] == 0xE1 && kLower[0xC1] == 0xE1);

constexpr std::size_t kMaxReplacements = 65534;

}  // namespace

double round_half(double value, int dec) {
  if (dec < 0) dec = 0;
  if (!std::isfinite(value)) return 0.0;
  double ip = 0.0;
  if (!scaled_magnitude(value, dec, ip)) return value;
  const double r = ip / pow10(dec);
  return value < 0 ? -r : r;
}

std::string str(double value, int width, int dec) {
  std::string t = fixed_text(value, dec);
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (t.size() > w) return std::string(w, '*');
  return right_align(std::move(t), width);
}

std::string str_own(double value, int width, int dec) {
  return right_align(fixed_text(value, dec), width);
}

// Reads the number the text begins with. A decimal point followed by digits
// counts as digits of its own, so ".5" reads 0.5 and "-.5" reads -0.5; a lone
// point (or a point followed by anything else) gives 0. An exponent is taken
// only when at least one digit follows the e/E and its optional sign.
double val(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) {
    negative = p[i] == '-';
    ++i;
  }
  const std::size_t begin = i;
  bool any_digit = false;
  while (i < n && is_digit(p[i])) {
    ++i;
    any_digit = true;
  }
  if (i < n && p[i] == '.') {
    std::size_t j = i + 1;
    bool frac = false;
    while (j < n && is_digit(p[j])) {
      ++j;
      frac = true;
    }
    if (frac || any_digit) i = j;
    any_digit = any_digit || frac;
  }
  if (!any_digit) return 0.0;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
    if (j < n && is_digit(p[j])) {
      while (j < n && is_digit(p[j])) ++j;
      i = j;
    }
  }
  const char* first = s.data() + begin;
  const char* last = s.data() + i;
  {
    // Fast path: up to 15 significant digits, no exponent. Such a mantissa
    // and the power of ten are exact doubles, so one division gives the
    // correctly rounded value, the same as the general conversion.
    std::uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    bool simple = true, after_point = false;
    for (const char* q = first; q < last; ++q) {
      if (*q == '.') {
        after_point = true;
        continue;
      }
      if (!is_digit(static_cast<unsigned char>(*q))) {
        simple = false;
        break;
      }
      if (mantissa != 0 || *q != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
      if (after_point) ++scale;
      if (digits > 15 || scale > 22) {
        simple = false;
        break;
      }
    }
    if (simple) {
      double v = static_cast<double>(mantissa);
      if (scale > 0) v /= pow10(scale);
      return negative ? -v : v;
    }
  }
  double v = 0.0;
  const auto res = std::from_chars(first, last, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: let strtod pick infinity or the tiny value.
    const std::string copy(first, last);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (res.ec != std::errc()) {
    v = 0.0;
  }
  return negative ? -v : v;
}

std::string_view ltrim(std::string_view s) {
  const std::size_t k = s.find_first_not_of(' ');
  return k == std::string_view::npos ? s.substr(s.size()) : s.substr(k);
}

std::string_view trim(std::string_view s) {
  // Fields are padded with long runs of blanks: those go eight at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    if (w != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view alltrim(std::string_view s) { return trim(ltrim(s)); }

std::string_view substr(std::string_view s, long start, long count) {
  const long len = static_cast<long>(s.size());
  if (start == 0) {
    start = 1;
  } else if (start < 0) {
    start = len + start + 1;
    if (start < 1) start = 1;
  }
  if (start > len || count <= 0) return s.substr(s.size());
  const long avail = len - start + 1;
  if (count > avail) count = avail;
  return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::string_view substr(std::string_view s, long start) {
  return substr(s, start, static_cast<long>(s.size()));
}

std::size_t at(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  const std::size_t k = hay.find(needle);
  return k == std::string_view::npos ? 0 : k + 1;
}

std::size_t rat(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  const std::size_t k = hay.rfind(needle);
  return k == std::string_view::npos ? 0 : k + 1;
}

unsigned char upper_byte(unsigned char c) { return kUpper[c]; }
unsigned char lower_byte(unsigned char c) { return kLower[c]; }

std::string upper(std::string_view s) {
  std::string out(s);
  upper_in_place(out.data(), out.size());
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(kLower[static_cast<unsigned char>(ch)]);
  return out;
}

void upper_in_place(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    p[i] = static_cast<char>(kUpper[static_cast<unsigned char>(p[i])]);
}

std::string strtran(std::string_view s, std::string_view search, std::string_view repl) {
  if (search.empty()) return std::string(s);
  // Only the part before the first NUL is searched.
  const std::size_t nul = s.find('\0');
  const std::string_view region = nul == std::string_view::npos ? s : s.substr(0, nul);

  std::size_t pos = region.find(search);
  if (pos == std::string_view::npos) return std::string(s);

  std::string out;
  out.reserve(region.size());
  std::size_t from = 0;
  std::size_t done = 0;
  while (pos != std::string_view::npos && done < kMaxReplacements) {
    out.append(region.substr(from, pos - from));
    out.append(repl);
    from = pos + search.size();
    ++done;
    pos = region.find(search, from);
  }
  // The rest of the searched part stays; the NUL and what follows it go.
  out.append(region.substr(from));
  return out;
}

std::string space(std::size_t n) { return std::string(n, ' '); }

bool eq(std::string_view left, std::string_view right) {
  return right.empty() || left.substr(0, right.size()) == right;
}

bool exact(std::string_view left, std::string_view right) { return left == right; }

bool contains(std::string_view hay, std::string_view needle) {
  return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

// Byte by byte over the shorter length only: texts that agree there are not
// greater, whichever is longer. char_traits<char> compares as unsigned char.
bool greater(std::string_view left, std::string_view right) {
  const std::size_t n = left.size() < right.size() ? left.size() : right.size();
  return left.substr(0, n).compare(right.substr(0, n)) > 0;
}

double div(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

double log(double v) { return v <= 0.0 ? 0.0 : std::log(v); }

double sqrt(double v) { return v < 0.0 ? 0.0 : std::sqrt(v); }

}  // namespace vx::text
