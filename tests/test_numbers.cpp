// Numbers as typed: the whole text, in range, or refused.
#include "numbers/numbers.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::test;

// Every refusal is the same std::nullopt, whether the text is malformed or its value is out of
// range, so a caller cannot tell the two apart. The rows cover the bounds, stray characters and
// overflow in turn.
TEST(Numbers, WholeNumbersAreTheTextOrNothing) {
  struct Case {
    const char* text;
    // Both bounds are inclusive: with 0 to 10, "10" is taken and "11" refused. "-1" is refused
    // when least is 0 and taken when it is -5, so the sign itself is legal.
    long long least, most;
    std::optional<long long> value;
  };
  // With the full range as bounds, only overflow can refuse a well-formed text.
  // 18446744073709551616 is 2^64, which unchecked 64-bit accumulation would wrap to 0, a value in
  // range.
  constexpr long long kMin = std::numeric_limits<long long>::min();
  constexpr long long kMax = std::numeric_limits<long long>::max();
  const Case cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"-1", -5, 10, -1},
      {"", 0, 10, std::nullopt},
      {"-", -5, 10, std::nullopt},
      {"+3", 0, 10, std::nullopt},
      {" 3", 0, 10, std::nullopt},
      {"3 ", 0, 10, std::nullopt},
      {"3x", 0, 10, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"9223372036854775807", kMin, kMax, kMax},
      {"9223372036854775808", kMin, kMax, std::nullopt},
      {"-9223372036854775808", kMin, kMax, kMin},
      {"-9223372036854775809", kMin, kMax, std::nullopt},
      {"18446744073709551616", kMin, kMax, std::nullopt},
      {"10000000000", 0, 2147483647, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_whole(c.text, c.least, c.most), c.value) << c.text;
  // This value is 2^64 - 1, beyond what a long long holds. "-1" must be refused and not wrapped
  // round to that same value, as strtoull would do.
  EXPECT_EQ(parse_unsigned_whole("18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(parse_unsigned_whole("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_unsigned_whole("-1"), std::nullopt);
}

// The forms the records, journals and data files are read in: each type's whole range and
// nothing past it, a program's one spelling of a count, hexadecimal words.
TEST(Numbers, RecordsAreReadInTheirTypesAndSpellings) {
  // Without explicit bounds the template argument sets the range, so each type is tried at its
  // limit and one past it.
  EXPECT_EQ(parse_whole<int>("2147483647"), 2147483647);
  EXPECT_EQ(parse_whole<int>("-2147483648"), std::numeric_limits<int>::min());
  EXPECT_EQ(parse_whole<int>("2147483648"), std::nullopt);
  EXPECT_EQ(parse_whole<std::uint32_t>("4294967295"), 4294967295U);
  EXPECT_EQ(parse_whole<std::uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(parse_whole<std::uint64_t>("18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(parse_whole<std::size_t>("-0"), std::nullopt);  // no sign on an unsigned type
  // Leading zeros are allowed here and do not mean octal; parse_canonical_whole below refuses
  // them.
  EXPECT_EQ(parse_whole<long long>("007"), 7);
  for (const char* text : {"", "+1", " 1", "1 ", "1e3", "0x1"}) {
    EXPECT_EQ(parse_whole<int>(text), std::nullopt) << text;
    EXPECT_EQ(parse_whole<std::uint64_t>(text), std::nullopt) << text;
  }

  struct Case {
    const char* text;
    // One text is read both ways: "10" is 10 as a canonical count and 16 as hexadecimal, while
    // "07" has a needless zero and so passes only as hexadecimal.
    std::optional<std::uint64_t> canonical, hex;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"10", 10, 16},
      {"07", std::nullopt, 7},
      {"00", std::nullopt, 0},
      {"18446744073709551615", 18446744073709551615ULL, std::nullopt},  // 20 digits: no hex
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"ffffffffffffffff", std::nullopt, 18446744073709551615ULL},
      {"FFfe", std::nullopt, 0xfffe},
      {"", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"0x1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"g", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_canonical_whole(c.text), c.canonical) << c.text;
    EXPECT_EQ(parse_hex(c.text), c.hex) << c.text;
  }
}

TEST(Numbers, WordsAreSplitAtAnyWhiteSpace) {
  std::string_view line = " \t12  ab\r\n-3\v";
  std::vector<std::string> words;
  // next_word shortens line as it returns each word, and an empty word marks the end.
  for (std::string_view w = next_word(line); !w.empty(); w = next_word(line)) {
    words.emplace_back(w);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"12", "ab", "-3"}));
  // The call that found no further word also consumed the trailing vertical tab.
  EXPECT_TRUE(line.empty());
  std::string_view blank = "  ";
  EXPECT_EQ(next_word(blank), "");
}

// What must be whole is the value after the exponent is applied, not the digits before it: "2.5e3"
// is 2500 and "1000e-3" is 1, but "2.55e1" is 25.5 and is refused.
TEST(Numbers, CountsMayBeWrittenInExponentFormWhenWhole) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  // The row that spells kMax with an exponent needs exact arithmetic: a double would round it to
  // 2^63, one too many.
  constexpr long long kMax = std::numeric_limits<long long>::max();
  const Case cases[] = {
      {"100000", 100000},
      {"1e5", 100000},
      {"1E5", 100000},
      {"1e+5", 100000},
      {"2.5e3", 2500},
      {"2.50e3", 2500},
      {"0.5e1", 5},
      {"1000e-3", 1},
      {"12.0", 12},
      {"1e0", 1},
      {"9.223372036854775807e18", kMax},
      {"1e19", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"1e100000000000", std::nullopt},
      {"1.5", std::nullopt},
      {"1e-1", std::nullopt},
      {"2.55e1", std::nullopt},
      {"0", std::nullopt},  // below least
      {"0e5", std::nullopt},
      {"", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"-1e3", std::nullopt},
      {"+1e3", std::nullopt},
      {" 1e3", std::nullopt},
      {"1e3 ", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_count(c.text, 1, kMax), c.value) << c.text;
  // The same "0" refused above passes once least is 0, so it was the range that refused it and not
  // its form.
  EXPECT_EQ(parse_count("0", 0, 5), 0);
  // The bounds apply to the expanded value, here 10 against a most of 5.
  EXPECT_EQ(parse_count("1e1", 0, 5), std::nullopt);
}

TEST(Numbers, RealsAreDecimalAndFinite) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Unlike the whole-number parsers, this one takes a leading plus. "1e400" is beyond the largest
  // double, about 1.8e308, and is refused instead of becoming infinity.
  const Case cases[] = {
      {"1.5", 1.5},         {"-2", -2.0},          {"1e-3", 1e-3},          {"+4", 4.0},
      {"", std::nullopt},   {"inf", std::nullopt}, {"nan", std::nullopt},   {"0x1p3", std::nullopt},
      {" 1", std::nullopt}, {"1,5", std::nullopt}, {"1e400", std::nullopt}, {"1.5.2", std::nullopt},
      {"1e", std::nullopt}, {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_finite_real(c.text), c.value) << c.text;
  // This parser accepts the infinities and NaN that parse_finite_real refuses, but still no
  // hexadecimal.
  EXPECT_EQ(parse_real_as_written("-inf"), -std::numeric_limits<double>::infinity());
  // NaN never equals itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(*parse_real_as_written("nan")));
  EXPECT_EQ(parse_real_as_written("0x10"), std::nullopt);
}

// A run grows while each value is one more than the last, and even two values make a range. A lone
// value stands by itself, and the separator goes only between runs.
TEST(Numbers, WholeNumbersAreWrittenAsRanges) {
  struct Case {
    std::vector<long long> values;
    const char* separator;
    const char* text;
  };
  // The last row ends at the largest long long, where adding one to look for a successor would
  // overflow.
  const Case cases[] = {
      {{}, ", ", ""},
      {{7}, ", ", "7"},
      {{1, 2}, ", ", "1-2"},
      {{1, 2, 3, 4, 5, 7, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}, ", ", "1-5, 7, 31-40"},
      {{1, 3, 5}, ";", "1;3;5"},
      {{1, 2, 3, 4, 5, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80}, ";", "1-5;71-80"},
      {{-3, -2, -1, 0, 2}, ", ", "-3-0, 2"},
      {{5, 6, 1, 2}, ";", "5-6;1-2"},  // in the order given
      {{std::numeric_limits<long long>::max() - 1, std::numeric_limits<long long>::max()}, ", ",
       "9223372036854775806-9223372036854775807"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranges_text(c.values, c.separator), c.text) << c.text;
  }
}

}  // namespace
