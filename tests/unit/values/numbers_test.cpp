// ParseNumber and RoundToInteger: every form of number text, the type characters, the limits of
// the scan and of the double range, and the rounding of reals to 16-bit integers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/run_time_error.h"
#include "test_helpers.h"
#include "values/number.h"
#include "values/text.h"

namespace vek {
namespace {

using namespace std::string_literals;

constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;

// The bytes of a text for a trace: escapes for what is not printable ASCII, and long runs of one
// byte shortened, so the scan-limit cases stay readable.
std::string Printable(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i]) ++run;
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string shown;
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      shown = std::string(1, static_cast<char>(byte));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown = std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    }
    if (run > 4) {
      out += shown + "{" + std::to_string(run) + "}";
      i += run;
    } else {
      out += shown;
      ++i;
    }
  }
  return out + "\"";
}

// The reported location of a failure is the call site here, not a line inside the operation.
void ExpectReportedAt(const RunTimeError& error, std::uint_least32_t line) {
  EXPECT_EQ(error.where.line(), line);
  EXPECT_TRUE(std::string_view(error.where.file_name()).ends_with("numbers_test.cpp"))
      << error.where.file_name();
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

struct NumberCase {
  std::string text;
  double value;
};

const std::vector<NumberCase>& NumberCases() {
  static const std::vector<NumberCase> cases = {
      // No number at all gives 0.
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"X", 0},
      {"-E5", 0},
      // Leading blanks are space, tab and line feed; a carriage return starts the decimal form,
      // which then skips it.
      {"7", 7},
      {" 7", 7},
      {"\t\n 7", 7},
      {"\r7", 7},
      {"+7", 7},
      {"7ABC", 7},
      // Blanks inside a decimal number are skipped wherever they stand.
      {"1 2", 12},
      {"1\r2\t3\n4", 1234},
      {"- 5", -5},
      {"1 . 5", 1.5},
      {"1E 3", 1000},
      {"1 e - 2", 0.01},
      // Mantissa and exponent.
      {"1.5", 1.5},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1E+3", 1000},
      {"25E-2", 0.25},
      {"1.2.3", 1.2},
      {"1E", 1},
      {"1E+", 1},
      {"1E+-3", 1},
      {"5-", 5},
      {"5+3", 5},
      {"0.1", 0.1},
      {"123.456e1", 1234.56},
      {"00012", 12},
      {"0.000125", 0.000125},
      // Hexadecimal.
      {"&HFF", 255},
      {"&hff", 255},
      {"&H0FF", 255},
      {"&HaB", 171},
      {"&H1G", 1},
      {"&HG1", 0},
      {"&H", 0},
      {"&H ", 0},
      {"& HFF", 0},
      {"&H FF", 0},
      {" &HFF", 255},
      {"&H-1", -1},
      {"&H+A", 10},
      {"&H-", 0},
      {"&H-FFFF", -65535},
      // Octal, with or without the letter.
      {"&17", 15},
      {"&O17", 15},
      {"&o17", 15},
      {"&8", 0},
      {"&78", 7},
      {"&", 0},
      {"&O", 0},
      {"&-17", -15},
      // The 16-bit reading, and the "&" that prevents it.
      {"&HFFFF", -1},
      {"&HFFFF&", 65535},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&O177777", -1},
      {"&177777&", 65535},
      // Modulo 2^32 as a signed 32-bit value.
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H7FFFFFFF", 2147483647},
      {"&H-80000000", -2147483648.0},
      {"&H100000001", 1},
      // Type characters that fit.
      {"5%", 5},
      {"-5%", -5},
      {"5 %", 5},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"&HFFFF%", -1},
      {"&H8000%", -32768},
      {"&H-8000%", -32768},
      {"&H-1%", -1},
      {"&HFFFFFFF0%", -16},
      {"1&", 1},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"&H7FFFFFFF&", 2147483647},
      {"&H-80000000&", -2147483648.0},
      {"1.5!", 1.5},
      {"1.5#", 1.5},
      {"1E3!", 1000},
      {"&HFF#", 255},
      // In the hexadecimal form no blank is skipped, so a blank ends the number before "%".
      {"&H10000 %", 65536},
      {"&HFFFF &", -1},
      // At most 18 significant digits count; later ones are dropped, not rounded. Here the kept
      // digits are exactly halfway between two doubles and go to the even one, where the full
      // text would round up.
      {"9007199254740993.001", 9007199254740992.0},
      {"9007199254740993.0000000001", 9007199254740992.0},
      {"73786976294838476810", 73786976294838476800.0},
      // Dropped digits before the point still count for the magnitude.
      {"1234567890123456789012", 1.23456789012345678e21},
      {"0.0000001234567890123456789", 1.23456789012345678e-7},
      // The range of doubles.
      {"1.797693134862315E308", 1.797693134862315e308},
      {"1E-400", 0},
      {"-1E-400", 0},
      {"1E-99999999999", 0},
      {"0E99999999999", 0},
      {"4.9E-324", std::numeric_limits<double>::denorm_min()},
      {"3E-324", std::numeric_limits<double>::denorm_min()},
      {"2E-324", 0},
      {"2.2250738585072014E-308", DBL_MIN},
      // At most 255 characters are examined after the prefix (after the leading blanks in the
      // decimal form); the 256th reads as the end of the text.
      {Repeat(' ', 10) + "1" + Repeat(' ', 253) + "5", 15},
      {"1" + Repeat(' ', 254) + "5", 1},
      {"1.5" + Repeat(' ', 252) + "%", 1.5},
      {"&H" + Repeat('0', 254) + "F", 15},
      {"&H" + Repeat('0', 255) + "F", 0},
      {"&" + Repeat('0', 254) + "7", 7},
      {"&" + Repeat('0', 255) + "7", 0},
      {"&H" + Repeat('0', 250) + "FFFF&", 65535},
      {"&H" + Repeat('0', 251) + "FFFF&", -1},
      {"&H" + Repeat('0', 251) + "FFFFF%", -1},
      {"1" + Repeat('0', 400), 1e254},
  };
  return cases;
}

TEST(ParseNumber, GivesTheValueOfEveryForm) {
  for (const NumberCase& c : NumberCases()) {
    SCOPED_TRACE(Printable(c.text));
    const Text text = Text::Constant(c.text);
    double value = 0;
    const auto failure = FailureOf([&] { value = ParseNumber(text); });
    if (failure.has_value()) {
      ADD_FAILURE() << "failed with " << FailureNumber(failure->code);
      continue;
    }
    EXPECT_EQ(value, c.value);
    EXPECT_FALSE(std::signbit(value) && value == 0.0) << "negative zero";
    EXPECT_EQ(text.Bytes(), c.text) << "the argument changed";
  }
}

TEST(ParseNumber, MinusZeroIsPlusZero) {
  for (const std::string_view text : {"-0", "-0.0E5", "- 0", "-", "-1E-400", "&H-0", "-0%"}) {
    SCOPED_TRACE(Printable(text));
    const double value = ParseNumber(Text::Constant(text));
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(std::signbit(value));
  }
}

TEST(ParseNumber, NothingAfterTheNumberIsExamined) {
  // After "&H1" any byte that is no hexadecimal digit ends the number, including the type
  // characters (which fit 1) and the bytes of code page 437 above 127.
  for (int byte = 0; byte < 256; ++byte) {
    const bool hexDigit = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
                          (byte >= 'a' && byte <= 'f');
    if (hexDigit) continue;
    SCOPED_TRACE(byte);
    const std::string text = "&H1"s + static_cast<char>(byte) + "G%&";
    EXPECT_EQ(ParseNumber(Text::Constant(text)), 1.0);
  }
  EXPECT_EQ(ParseNumber(Text::Constant("&78")), 7.0);
  EXPECT_EQ(ParseNumber(Text::Constant("12X%")), 12.0);
}

struct FailureCase {
  std::string text;
  int code;
};

TEST(ParseNumber, FailsWhenTheTypeCharacterDoesNotFitOrTheValueOverflows) {
  const std::vector<FailureCase> cases = {
      // "%": an integer form with a 16-bit value.
      {"%", kTypeMismatch},
      {" %", kTypeMismatch},
      // A "&" behind a carriage return is no prefix but the type character of an empty number.
      {"\r&HFF", kTypeMismatch},
      {"-%", kTypeMismatch},
      {"1.%", kTypeMismatch},
      {"1.0%", kTypeMismatch},
      {"1E0%", kTypeMismatch},
      {"E5%", kTypeMismatch},
      {"40000%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"&H%", kTypeMismatch},
      {"&O%", kTypeMismatch},
      {"&%", kTypeMismatch},
      {"&H-%", kTypeMismatch},
      {"&H10000%", kTypeMismatch},
      {"&H-8001%", kTypeMismatch},
      // "&": an integer form with a 32-bit value, judged before the modulo.
      {"&&", kTypeMismatch},
      {"&H&", kTypeMismatch},
      {"&H-&", kTypeMismatch},
      {"1.5&", kTypeMismatch},
      {"1.5 &", kTypeMismatch},
      {"1E2&", kTypeMismatch},
      {"2147483648&", kTypeMismatch},
      {"-2147483649&", kTypeMismatch},
      {"&H80000000&", kTypeMismatch},
      {"&HFFFFFFFF&", kTypeMismatch},
      {"&H-80000001&", kTypeMismatch},
      {"&H100000000&", kTypeMismatch},
      // A magnitude at or above the largest double.
      {"1E309", kOverflow},
      {"-1E309", kOverflow},
      {"1.7976931348623157E308", kOverflow},
      {"1E99999999999", kOverflow},
      // The value is formed before the type character is examined.
      {"1E309%", kOverflow},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    const Text text = Text::Constant(c.text);
    std::uint_least32_t line = 0;
    const auto failure = FailureOf([&] {
      line = __LINE__ + 1;  // the call on the next line
      (void)ParseNumber(text);
    });
    ASSERT_TRUE(failure.has_value()) << "no failure";
    EXPECT_EQ(FailureNumber(failure->code), c.code);
    ExpectReportedAt(*failure, line);
  }
}

TEST(ParseNumber, ReadsAnIntermediateValue) {
  StringSpace space(64);
  const Text digits = space.Make("12");
  EXPECT_EQ(ParseNumber(space.JoinText(Text::Constant("&H"), digits)), 18.0);
  EXPECT_EQ(space.Used(), 2u);
}

struct RoundCase {
  double value;
  std::int16_t rounded;
};

TEST(RoundToInteger, RoundsToNearestWithTiesToEven) {
  const RoundCase cases[] = {
      {0, 0},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {35.5, 36},
      {34.5, 34},
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {2.4999999999999996, 2},
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {2.5000000000000004, 3},
      {1e-300, 0},
      {7, 7},
      {-7.2, -7},
      {-7.7, -8},
      {32767.49, 32767},
      {32767.4999999, 32767},
      {32766.5, 32766},
      {-32767.5, -32768},
      {-32768.5, -32768},
      {-32768, -32768},
      {static_cast<double>(ToSingle(12.5f)) + 1.0, 14},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    EXPECT_EQ(RoundToInteger(c.value), c.rounded);
  }
}

TEST(RoundToInteger, FailsOutsideTheSixteenBitRange) {
  const double cases[] = {32767.5,
                          32768,
                          -32768.51,
                          -32769,
                          1e10,
                          -1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (const double value : cases) {
    SCOPED_TRACE(testing::Message() << value);
    std::uint_least32_t line = 0;
    const auto failure = FailureOf([&] {
      line = __LINE__ + 1;  // the call on the next line
      (void)RoundToInteger(value);
    });
    ASSERT_TRUE(failure.has_value()) << "no failure";
    EXPECT_EQ(FailureNumber(failure->code), kOverflow);
    ExpectReportedAt(*failure, line);
  }
}

}  // namespace
}  // namespace vek
