// Text values: the seven operations at their edges, the consuming of intermediate values, and the
// bounded string space that every variable and intermediate value is charged to.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "failures/run_time_error.h"
#include "test_helpers.h"
#include "values/text.h"

namespace vek {
namespace {

using namespace std::string_view_literals;

constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfStringSpace = 14;

// The failure names the call site in this file, not a line inside the text operations.
void ExpectFailure(const std::optional<RunTimeError>& failure, int code, std::uint_least32_t line) {
  ASSERT_TRUE(failure.has_value()) << "no failure";
  EXPECT_EQ(FailureNumber(failure->code), code);
  EXPECT_EQ(failure->where.line(), line);
  EXPECT_TRUE(std::string_view(failure->where.file_name()).ends_with("text_values_test.cpp"))
      << failure->where.file_name();
}

class TextValues : public testing::Test {
 protected:
  StringSpace space{1000};
};

struct SubstringCase {
  const char* name;
  std::string_view s;
  std::int16_t p;
  std::int16_t n;
  std::optional<std::string_view> result;  // none: fails with 5
};

TEST_F(TextValues, SubstringAppliesItsRulesInOrder) {
  const SubstringCase cases[] = {
      // The picture command with no name after its keyword.
      {"count below 0 beyond the end", "PIC", 5, -1, std::nullopt},
      {"start beyond the end", "PAL", 5, 3, ""},
      {"start beyond the end, trailing blank", "PAL ", 5, 4, ""},
      {"count 0 inside", "0123456789", 5, 0, ""},
      {"start 1 of the empty value", "", 1, 1, ""},
      {"start 0 with count 0", "ABC", 0, 0, std::nullopt},
      {"start below 0", "ABC", -3, 2, std::nullopt},
      {"count below 0 at start 1", "ABC", 1, -1, std::nullopt},
      {"count below 0 at start 0", "ABC", 0, -1, std::nullopt},
      {"start 1 is the left part", "HELLO", 1, 3, "HEL"},
      {"start 1 with count 0", "HELLO", 1, 0, ""},
      {"start 1 with a long count", "HELLO", 1, 32767, "HELLO"},
      {"middle", "HELLO", 2, 3, "ELL"},
      {"count clipped at the end", "HELLO", 2, 100, "ELLO"},
      {"last byte", "HELLO", 5, 1, "O"},
      {"last byte, long count", "HELLO", 5, 32767, "O"},
      {"one past the last byte", "HELLO", 6, 1, ""},
      {"largest start", "HELLO", 32767, 32767, ""},
      {"bytes are never interpreted", "a\0\r\xDB\xFF b"sv, 2, 4, "\0\r\xDB\xFF"sv},
  };
  for (const SubstringCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Text s = space.Make(c.s);
    const std::size_t usedBefore = space.Used();
    std::uint_least32_t line = 0;
    std::optional<Text> result;
    const auto failure = FailureOf([&] {
      line = __LINE__ + 1;  // the call on the next line
      result = space.Substring(s, c.p, c.n);
    });
    if (c.result.has_value()) {
      ASSERT_FALSE(failure.has_value()) << "failed with " << FailureNumber(failure->code);
      EXPECT_EQ(result->Bytes(), *c.result);
      EXPECT_EQ(space.Used(), usedBefore + c.result->size());
    } else {
      ExpectFailure(failure, kIllegalFunctionCall, line);
      EXPECT_EQ(space.Used(), usedBefore) << "a failed operation stored something";
    }
    EXPECT_EQ(s.Bytes(), c.s) << "the argument changed";
  }
}

struct LeftPartCase {
  const char* name;
  std::string_view s;
  std::int16_t n;
  std::optional<std::string_view> result;  // none: fails with 5
};

TEST_F(TextValues, LeftPartClipsTheCountAndRefusesANegativeOne) {
  const LeftPartCase cases[] = {
      {"count beyond the length", "AB", 3, "AB"},
      {"empty value", "", 3, ""},
      {"count 0", "HELLO", 0, ""},
      {"count below 0", "HELLO", -1, std::nullopt},
      {"count below 0 of the empty value", "", -1, std::nullopt},
      {"part", "HELLO", 2, "HE"},
      {"whole", "HELLO", 5, "HELLO"},
      {"bytes are never interpreted", "\0\xB0\xFFz"sv, 3, "\0\xB0\xFF"sv},
  };
  for (const LeftPartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Text s = space.Make(c.s);
    std::uint_least32_t line = 0;
    std::optional<Text> result;
    const auto failure = FailureOf([&] {
      line = __LINE__ + 1;  // the call on the next line
      result = space.LeftPart(s, c.n);
    });
    if (c.result.has_value()) {
      ASSERT_FALSE(failure.has_value()) << "failed with " << FailureNumber(failure->code);
      EXPECT_EQ(result->Bytes(), *c.result);
    } else {
      ExpectFailure(failure, kIllegalFunctionCall, line);
    }
  }
}

TEST_F(TextValues, JoinTextPutsBThenAfterA) {
  const Text ext = Text::Constant(".pic");
  const Text name = space.Make("SUNSET");
  EXPECT_EQ(space.JoinText(name, ext).Bytes(), "SUNSET.pic");
  EXPECT_EQ(space.JoinText(Text(), ext).Bytes(), ".pic");
  EXPECT_EQ(space.JoinText(ext, Text()).Bytes(), ".pic");
  const Text empty = space.JoinText(Text(), Text());
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(space.Used(), name.Bytes().size()) << "an empty value occupies storage";
  EXPECT_EQ(space.JoinText(Text::Constant("a\0"sv), Text::Constant("\0b"sv)).Bytes(), "a\0\0b"sv);
}

TEST(JoinText, FailsBeyondTheLongestTextBeforeStoringAnything) {
  StringSpace space(200000);
  const Text half = space.Make(std::string(16384, 'x'));
  const Text almostHalf = space.Make(std::string(16383, 'y'));
  const Text longest = space.Make(std::string(32767, 'z'));

  const Text joined = space.JoinText(almostHalf, half);
  EXPECT_EQ(TextLength(joined), 32767);
  EXPECT_EQ(space.JoinText(longest, Text()).Bytes().size(), 32767u);

  const std::size_t usedBefore = space.Used();
  std::uint_least32_t line = 0;
  auto failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.JoinText(half, half);
  });
  ExpectFailure(failure, kIllegalFunctionCall, line);
  failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.JoinText(longest, Text::Constant("!"));
  });
  ExpectFailure(failure, kIllegalFunctionCall, line);
  EXPECT_EQ(space.Used(), usedBefore);
}

TEST(JoinText, TheLengthRuleComesBeforeTheSpaceRule) {
  // Too long and too big for the space at once: the length rule answers.
  StringSpace space(32767);
  const Text big = space.Make(std::string(20000, 'x'));
  std::uint_least32_t line = 0;
  const auto failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.JoinText(big, big);
  });
  ExpectFailure(failure, kIllegalFunctionCall, line);
}

struct EqualsCase {
  std::string_view a;
  std::string_view b;
  bool equal;
};

TEST_F(TextValues, TextEqualsComparesTheStoredBytes) {
  const EqualsCase cases[] = {
      {"", "", true},          {"HOME", "HOME", true},      {"HOM", "HOME", false},
      {"HOME", "HOM", false},  {"HOME", "HOME ", false},    {"home", "HOME", false},
      {"", " ", false},        {"A\0B"sv, "A\0C"sv, false}, {"A\0B"sv, "A\0B"sv, true},
      {"A"sv, "A\0"sv, false}, {"\x81", "\x9A", false},  // the code-page-437 u-umlaut and its
                                                         // capital
  };
  for (const EqualsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    // A constant and a variable with the same bytes are the same value.
    EXPECT_EQ(TextEquals(Text::Constant(c.a), space.Make(c.b)), c.equal);
    EXPECT_EQ(TextEquals(space.Make(c.b), Text::Constant(c.a)), c.equal);
  }
  EXPECT_TRUE(TextEquals(Text(), Text::Constant("")));
}

TEST_F(TextValues, TextLengthIsTheStoredLength) {
  Text variable;
  EXPECT_EQ(TextLength(variable), 0);
  EXPECT_EQ(TextLength(Text::Constant("PAL ")), 4);
  EXPECT_EQ(TextLength(space.Make("\0\0\0"sv)), 3);
  StringSpace big(40000);
  EXPECT_EQ(TextLength(big.Make(std::string(32767, '\xDB'))), 32767);
}

TEST_F(TextValues, MakeRefusesAValueLongerThanAnyText) {
  StringSpace big(40000);
  std::uint_least32_t line = 0;
  const auto failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)big.Make(std::string(32768, 'x'));
  });
  ExpectFailure(failure, kIllegalFunctionCall, line);
  EXPECT_EQ(big.Used(), 0u);
}

TEST_F(TextValues, ConstantsChargeNothing) {
  const Text constant = Text::Constant("HELLO");
  EXPECT_EQ(space.Used(), 0u);
  Text variable;
  space.AssignText(constant, variable);
  EXPECT_EQ(variable.Bytes(), "HELLO");
  EXPECT_EQ(space.Used(), 5u) << "the variable holds a copy of the constant";
  EXPECT_EQ(constant.Bytes(), "HELLO");
}

TEST_F(TextValues, AssigningAVariableCopiesIt) {
  Text source;
  Text target;
  space.AssignText(space.Make("ABC"), source);
  space.AssignText(source, target);
  EXPECT_EQ(target.Bytes(), "ABC");
  EXPECT_EQ(source.Bytes(), "ABC");
  EXPECT_EQ(space.Used(), 6u);
}

TEST_F(TextValues, AssigningGivesTheOldBytesBack) {
  Text target;
  space.AssignText(Text::Constant("LONGER"), target);
  space.AssignText(Text::Constant("ABCD"), target);
  EXPECT_EQ(target.Bytes(), "ABCD");
  EXPECT_EQ(space.Used(), 4u);
  space.AssignText(Text(), target);
  EXPECT_TRUE(target.Empty());
  EXPECT_EQ(space.Used(), 0u);
}

TEST_F(TextValues, AssigningAVariableToItselfKeepsIt) {
  Text v;
  space.AssignText(Text::Constant("SAME"), v);
  space.AssignText(v, v);
  EXPECT_EQ(v.Bytes(), "SAME");
  EXPECT_EQ(space.Used(), 4u);
  space.AssignText(std::move(v), v);
  EXPECT_EQ(v.Bytes(), "SAME");
  EXPECT_EQ(space.Used(), 4u);
}

TEST(AssignText, TakesAnIntermediateValueOverWithoutACopy) {
  // Room for one 8-byte value only: a copy of the intermediate value could not be made.
  StringSpace space(10);
  Text target;
  space.AssignText(space.JoinText(Text::Constant("ABCD"), Text::Constant("EFGH")), target);
  EXPECT_EQ(target.Bytes(), "ABCDEFGH");
  EXPECT_EQ(space.Used(), 8u);

  // With the space full, taking a value over still succeeds: it needs no room.
  Text intermediate = space.Substring(target, 7, 2);
  EXPECT_EQ(space.Used(), 10u);
  Text other;
  space.AssignText(std::move(intermediate), other);
  EXPECT_EQ(other.Bytes(), "GH");
  EXPECT_TRUE(intermediate.Empty()) << "the intermediate value still exists";
  EXPECT_EQ(space.Used(), 10u);
}

TEST(AssignText, CopiesATemporaryConstant) {
  // A constant passed as a temporary is still a constant: the variable gets its own storage.
  StringSpace space(10);
  Text target;
  space.AssignText(Text::Constant("HELLO"), target);
  EXPECT_EQ(space.Used(), 5u);
  space.ReleaseText(target);
  EXPECT_EQ(space.Used(), 0u);
}

TEST(AssignText, CopiesAValueOfAnotherSpace) {
  StringSpace space(10);
  StringSpace other(10);
  Text target;
  space.AssignText(other.Make("ABC"), target);
  EXPECT_EQ(target.Bytes(), "ABC");
  EXPECT_EQ(space.Used(), 3u);
  EXPECT_EQ(other.Used(), 0u);
}

TEST(AssignText, CopyThatDoesNotFitKeepsTheOldValue) {
  // The copy is made before the old bytes go back, so it must fit beside them.
  StringSpace space(10);
  Text target;
  Text source;
  space.AssignText(Text::Constant("HELLO"), target);
  space.AssignText(Text::Constant("ABCD"), source);
  std::uint_least32_t line = 0;
  const auto failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    space.AssignText(source, target);
  });
  ExpectFailure(failure, kOutOfStringSpace, line);
  EXPECT_EQ(target.Bytes(), "HELLO");
  EXPECT_EQ(source.Bytes(), "ABCD");
  EXPECT_EQ(space.Used(), 9u);

  const auto constantFailure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    space.AssignText(Text::Constant("XY"), target);
  });
  ExpectFailure(constantFailure, kOutOfStringSpace, line);
  EXPECT_EQ(target.Bytes(), "HELLO");
}

TEST(StringSpace, ExhaustionFailsEveryOperationThatStores) {
  StringSpace space(10);
  const Text full = space.Make("0123456789");
  EXPECT_EQ(space.Used(), 10u) << "a request of exactly the free room fits";
  const Text nothing = space.Make("");
  EXPECT_TRUE(nothing.Empty());

  std::uint_least32_t line = 0;
  std::optional<RunTimeError> failure;
  failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.Make("X");
  });
  ExpectFailure(failure, kOutOfStringSpace, line);
  failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.JoinText(Text::Constant("A"), Text());
  });
  ExpectFailure(failure, kOutOfStringSpace, line);
  failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.LeftPart(full, 1);
  });
  ExpectFailure(failure, kOutOfStringSpace, line);
  failure = FailureOf([&] {
    line = __LINE__ + 1;  // the call on the next line
    (void)space.Substring(full, 2, 1);
  });
  ExpectFailure(failure, kOutOfStringSpace, line);
  EXPECT_EQ(space.Used(), 10u);

  // Results that store nothing still succeed.
  EXPECT_TRUE(space.Substring(full, 11, 5).Empty());
  EXPECT_TRUE(space.LeftPart(full, 0).Empty());
}

TEST(StringSpace, StorageGivenBackIsReused) {
  StringSpace space(8);
  Text a;
  Text b;
  space.AssignText(Text::Constant("AAAA"), a);
  space.AssignText(Text::Constant("BBBB"), b);
  space.ReleaseText(a);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(TextLength(a), 0);
  space.AssignText(Text::Constant("CCCC"), a);
  EXPECT_EQ(a.Bytes(), "CCCC");
  EXPECT_EQ(b.Bytes(), "BBBB");
  space.ReleaseText(a);
  space.ReleaseText(a);  // releasing an empty variable changes nothing
  space.ReleaseText(b);
  EXPECT_EQ(space.Used(), 0u);
}

TEST(StringSpace, IntermediateValuesAreGoneAfterTheStatement) {
  StringSpace space(100);
  Text tail;
  Text name;
  space.AssignText(Text::Constant("PIC SUNSET"), tail);
  // The picture command's file name: part of the tail joined with the extension.
  space.AssignText(space.JoinText(space.Substring(tail, 5, 6), Text::Constant(".pic")), name);
  EXPECT_EQ(name.Bytes(), "SUNSET.pic");
  EXPECT_EQ(space.Used(), 10u + 10u);
  {
    const Text scratch = space.LeftPart(tail, 3);
    EXPECT_EQ(space.Used(), 23u);
  }
  EXPECT_EQ(space.Used(), 20u);
}

TEST(StringSpace, MovingAVariableMovesItsCharge) {
  StringSpace space(100);
  Text a = space.Make("ABC");
  Text b = space.Make("DEFGH");
  b = std::move(a);
  EXPECT_EQ(b.Bytes(), "ABC");
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(space.Used(), 3u);
  Text c(std::move(b));
  EXPECT_EQ(space.Used(), 3u);
  c = Text();
  EXPECT_EQ(space.Used(), 0u);
}

}  // namespace
}  // namespace vek
