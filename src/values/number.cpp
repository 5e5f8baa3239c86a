#include "values/number.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "failures/run_time_error.h"

namespace vek {

namespace {

// Characters examined after the prefix; the next one reads as the end of the text.
constexpr std::size_t kScanLimit = 255;
// Mantissa digits that count; later ones are dropped, not rounded.
constexpr std::size_t kSignificantDigits = 18;
// Any exponent beyond this already overflows or underflows every mantissa, so larger ones are
// held here instead of growing without bound.
constexpr long kExponentCeiling = 1'000'000;

// The bytes ParseNumber may look at. Past the end (or the scan limit) it sees kEnd, which fits
// nothing: no digit, no sign, no type character.
class Scanner {
 public:
  static constexpr int kEnd = -1;

  explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

  int Peek() const {
    return position_ < bytes_.size() ? static_cast<unsigned char>(bytes_[position_]) : kEnd;
  }
  void Advance() { ++position_; }

  // From here on at most kScanLimit characters are examined.
  void StartScanLimit() {
    bytes_ = bytes_.substr(0, std::min(bytes_.size(), position_ + kScanLimit));
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

bool IsLeadingBlank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a decimal number the carriage return is skipped as well.
bool IsNumberBlank(int c) { return IsLeadingBlank(c) || c == '\r'; }
bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of `radix` (8 or 16), or -1.
int RadixDigit(int c, unsigned radix) {
  if (c >= '0' && c <= '9') return c - '0' < static_cast<int>(radix) ? c - '0' : -1;
  if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (radix == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hexadecimal or octal form, from just after its prefix.
double ParseRadixForm(Scanner& in, unsigned radix, std::source_location where) {
  in.StartScanLimit();
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Advance();
  }
  // The digit value is kept modulo 2^32; `wide` says that the exact value needed more bits.
  std::uint64_t value = 0;
  bool wide = false;
  int digitCount = 0;
  for (int digit; (digit = RadixDigit(in.Peek(), radix)) >= 0; in.Advance()) {
    value = value * radix + static_cast<unsigned>(digit);
    if (value > 0xFFFF'FFFFu) {
      wide = true;
      value &= 0xFFFF'FFFFu;
    }
    ++digitCount;
  }
  const auto low = static_cast<std::uint32_t>(value);
  const auto r = static_cast<std::int32_t>(negative ? 0u - low : low);

  const int next = in.Peek();
  // Without a "&" after them, up to four hexadecimal digits of value are a 16-bit integer.
  const bool sixteenBit = r >= 0 && r <= 65535 && digitCount > 0 && next != '&';
  if (next == '%' && (digitCount == 0 || r < -32768 || r > 65535)) {
    RaiseRunTimeError(kTypeMismatch, where);
  }
  if (next == '&') {
    const bool fits = !wide && (negative ? value <= 0x8000'0000u : value <= 0x7FFF'FFFFu);
    if (digitCount == 0 || !fits) RaiseRunTimeError(kTypeMismatch, where);
  }
  return sixteenBit && r >= 32768 ? r - 65536 : r;
}

// The decimal form, from its first character.
double ParseDecimalForm(Scanner& in, std::source_location where) {
  in.StartScanLimit();
  const auto next = [&in] {
    while (IsNumberBlank(in.Peek())) in.Advance();
    return in.Peek();
  };

  bool negative = false;
  if (next() == '+' || next() == '-') {
    negative = next() == '-';
    in.Advance();
  }

  // The significant digits, without leading zeros, and the power of ten they are to be scaled by.
  std::string significant;
  long scale = 0;
  int digitCount = 0;
  bool seenPoint = false;
  for (int c; (c = next()) != Scanner::kEnd; in.Advance()) {
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!IsDecimalDigit(c)) break;
    ++digitCount;
    if (significant.empty() && c == '0') {
      if (seenPoint) --scale;
    } else if (significant.size() < kSignificantDigits) {
      significant.push_back(static_cast<char>(c));
      if (seenPoint) --scale;
    } else if (!seenPoint) {
      ++scale;  // a dropped digit before the point still counts for the magnitude
    }
  }

  bool seenExponentLetter = false;
  long exponent = 0;
  if (const int c = next(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    seenExponentLetter = true;
    in.Advance();
    bool exponentNegative = false;
    if (next() == '+' || next() == '-') {
      exponentNegative = next() == '-';
      in.Advance();
    }
    for (int d; IsDecimalDigit(d = next()); in.Advance()) {
      exponent = std::min(exponent * 10 + (d - '0'), kExponentCeiling);
    }
    if (exponentNegative) exponent = -exponent;
  }

  double magnitude = 0.0;
  if (!significant.empty()) {
    // The library's conversion rounds correctly to the nearest double; the text it gets holds
    // only digits and an exponent, so no locale setting can change its reading.
    char canonical[64];
    std::snprintf(canonical, sizeof canonical, "%se%ld", significant.c_str(), scale + exponent);
    magnitude = std::strtod(canonical, nullptr);
  }
  if (magnitude >= DBL_MAX) RaiseRunTimeError(kOverflow, where);
  // A zero magnitude (no digits, zero digits, or underflow) is always +0.
  const double value = negative && magnitude != 0.0 ? -magnitude : magnitude;

  const bool integerForm = digitCount > 0 && !seenPoint && !seenExponentLetter;
  const int typeCharacter = next();
  if (typeCharacter == '%' && !(integerForm && value >= -32768.0 && value <= 32767.0)) {
    RaiseRunTimeError(kTypeMismatch, where);
  }
  if (typeCharacter == '&' && !(integerForm && value >= -2147483648.0 && value <= 2147483647.0)) {
    RaiseRunTimeError(kTypeMismatch, where);
  }
  return value;
}

}  // namespace

double ParseNumber(const Text& text, std::source_location where) {
  Scanner in(text.Bytes());
  while (IsLeadingBlank(in.Peek())) in.Advance();
  if (in.Peek() != '&') return ParseDecimalForm(in, where);

  in.Advance();
  const int letter = in.Peek();
  if (letter == 'H' || letter == 'h') {
    in.Advance();
    return ParseRadixForm(in, 16, where);
  }
  if (letter == 'O' || letter == 'o') in.Advance();
  return ParseRadixForm(in, 8, where);
}

std::int16_t RoundToInteger(double value, std::source_location where) {
  // Rounding by hand keeps the result independent of the floating-point rounding mode. Below
  // 2^52 the fraction value - floor(value) is exact; above, every double is an integer.
  double rounded = std::floor(value);
  const double fraction = value - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  // Written so that NaN fails as well.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) RaiseRunTimeError(kOverflow, where);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace vek
