// How the tool writes numbers: the characters printf gave, and JSON's reals as nlohmann's
// serializer gives them.
#include <cfloat>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "experiment/number_format.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe::experiment;
using namespace fringe::test;

// The longest text asked for is -DBL_MAX with "%.3f": a sign, 309 digits, a point and 3 decimals,
// 314 characters and the terminator, so 400 bytes hold every case.
std::string printf_text(const char* format, double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Doubles where a formatter goes wrong first: zeros, subnormals, the ends of the range,
// powers of ten where printf and JSON switch to an exponent, whole numbers, and values at
// or next to a rounding boundary of 1, 6, 10 or 17 digits.
std::vector<double> awkward_values() {
  // Some of these are exact ties and others only look like ties. 0.25 is exact, so "%.1f" rounds
  // it to the even digit, 0.2; 0.15 is stored slightly below its decimal value and gives 0.1. With
  // six significant digits 999999.5 carries into a new digit and becomes 1e+06.
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                -5e-324,
                                2.2250738585072009e-308,  // largest subnormal
                                DBL_MIN,
                                DBL_MAX,
                                -DBL_MAX,
                                1e-310,
                                1e21,
                                1e22,
                                1e-7,
                                1e-5,
                                1e-4,
                                9.9999999999999995e-5,
                                1e15,
                                1e16,
                                1e17,
                                123456789012345678.0,
                                9007199254740993.0,
                                1,
                                3,
                                -42,
                                7478.4,
                                224352,
                                0.1,
                                1.0 / 3.0,
                                2.0 / 3.0,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.05,
                                0.15,
                                0.25,
                                0.35,
                                0.0005,
                                0.0015,
                                999999.5,
                                9999995,
                                0.9999995,
                                99.99995,
                                9999999999.5,
                                1.0000000000000002,
                                0.99999999999999989,
                                3.0000000038924051,
                                5.3270099442670471e-10,
                                355.84181967340197,  // Grisu2 gives a digit more than the shortest
                                -1.7731837412648261e-06};
  // The size is taken before the loop because the loop appends to the same vector. Only the listed
  // values get neighbours, not the neighbours themselves.
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (const double towards : {INFINITY, -INFINITY}) {
      const double next = std::nextafter(values[i], towards);
      // The step up from DBL_MAX and the step down from -DBL_MAX reach infinity and are dropped;
      // non-finite values have a test of their own.
      if (std::isfinite(next)) values.push_back(next);
    }
  }
  // And doubles of every exponent: random bit patterns.
  std::mt19937_64 bits(20261222);
  // Random bits spread the values evenly over the exponents, where a uniform draw over the range
  // would give almost only huge numbers. The fixed seed makes each run test the same values.
  while (values.size() < 20000) {
    const std::uint64_t b = bits();
    double v = 0;
    // Copying the bytes is the defined way to read an integer's bits as a double; a pointer cast
    // would break the aliasing rules.
    std::memcpy(&v, &b, sizeof v);
    // An exponent field of all ones, about one draw in 2048, means infinity or NaN and is drawn
    // again.
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

TEST(NumberFormat, GeneralAndFixedFormsAreTheCharactersPrintfGives) {
  const struct {
    const char* format;
    int precision;
  } general[] = {{"%.17g", 17}, {"%.10g", 10}, {"%.6g", 6}, {"%.1g", 1}};
  const struct {
    const char* format;
    int decimals;
  } fixed[] = {{"%.0f", 0}, {"%.1f", 1}, {"%.3f", 3}};
  for (const double v : awkward_values()) {
    for (const auto& g : general) {
      // ASSERT rather than EXPECT, so that a broken formatter stops at its first wrong value
      // instead of reporting thousands.
      ASSERT_EQ(general_text(v, g.precision).view(), printf_text(g.format, v)) << g.format;
    }
    for (const auto& f : fixed) {
      ASSERT_EQ(fixed_text(v, f.decimals), printf_text(f.format, v)) << f.format;
    }
  }
}

TEST(NumberFormat, NonFiniteValuesAreNamedWithoutANaNsSign) {
  const double inf = std::numeric_limits<double>::infinity();
  // printf may write the second of these as "-nan", so the expected text is spelt out here instead
  // of being taken from printf_text.
  for (const double nan : {kNaN, -kNaN}) {
    EXPECT_EQ(general_text(nan, 17).view(), "nan");
    EXPECT_EQ(fixed_text(nan, 1), "nan");
    // JSON has no spelling for NaN or infinity, so both become null.
    EXPECT_EQ(json_real_text(nan).view(), "null");
  }
  EXPECT_EQ(general_text(inf, 6).view(), "inf");
  EXPECT_EQ(general_text(-inf, 17).view(), "-inf");
  EXPECT_EQ(fixed_text(inf, 3), "inf");
  EXPECT_EQ(fixed_text(-inf, 0), "-inf");
  EXPECT_EQ(json_real_text(-inf).view(), "null");
}

TEST(NumberFormat, JsonRealsAreTheSerializersBytesAndReadBackExactly) {
  for (const double v : awkward_values()) {
    // strtod needs a terminated string, which a view does not promise, so the text is copied
    // first.
    const std::string text(json_real_text(v).view());
    ASSERT_EQ(text, nlohmann::json(v).dump());
    // Comparing bits also catches a lost sign on -0.0, which == would let through.
    ASSERT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
  }
  // A whole number keeps its ".0", so that a reader of the JSON still takes it as a real and not
  // as an integer.
  EXPECT_EQ(json_real_text(3).view(), "3.0");
  EXPECT_EQ(json_real_text(-0.0).view(), "-0.0");
  EXPECT_EQ(json_real_text(1e21).view(), "1e+21");
}

// The forms a message echoes: the fewest digits that read back, and counts as typed.
TEST(NumberFormat, ShortestFormsReadBackAndAreWhatAPersonTypes) {
  // The exponent has neither a plus sign nor padding: 1e-8 where printf would write 1e-08, and
  // 1e21 where the JSON form is 1e+21.
  const std::pair<double, const char*> reals[] = {
      {0.1, "0.1"},         {100, "100"}, {1e-8, "1e-8"}, {1e18, "1e18"},    {2.5e-7, "2.5e-7"},
      {-3e-300, "-3e-300"}, {0, "0"},     {1e21, "1e21"}, {INFINITY, "inf"}, {NAN, "nan"}};
  for (const auto& [value, text] : reals) EXPECT_EQ(shortest_text(value), text) << text;
  for (const double v : awkward_values()) {
    const std::string text = shortest_text(v);
    ASSERT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
    // real17 is the upper limit: a form called shortest must not be longer than it for the same
    // value.
    ASSERT_LE(text.size(), real17(v).size()) << text << " for " << real17(v);
  }
  // An exponent appears from a million up, and only where it saves characters. 100000 stays as it
  // is although 1e5 is shorter, and 1234567000 stays because 1.234567e9 has ten characters too.
  const std::pair<long long, const char*> counts[] = {{1000000000000000000LL, "1e18"},
                                                      {2500000000LL, "2.5e9"},
                                                      {10000000, "1e7"},
                                                      {1200000, "1.2e6"},
                                                      {1000000, "1e6"},
                                                      {30000, "30000"},
                                                      {999999, "999999"},
                                                      {100000, "100000"},
                                                      {123456789, "123456789"},
                                                      {1234567000, "1234567000"},
                                                      {1, "1"},
                                                      {0, "0"},
                                                      {-20000000, "-2e7"}};
  for (const auto& [count, text] : counts) EXPECT_EQ(count_text(count), text) << text;
}

TEST(NumberFormat, WholeNumbersAsToString) {
  EXPECT_EQ(whole_text(0).view(), "0");
  EXPECT_EQ(whole_text(-1).view(), "-1");
  // The lowest long long has no positive counterpart, so a formatter that simply negated it first
  // would overflow.
  EXPECT_EQ(whole_text(std::numeric_limits<long long>::min()).view(),
            std::to_string(std::numeric_limits<long long>::min()));
  // This value does not fit a long long; taken through a signed type it would come out as -1.
  EXPECT_EQ(whole_text(std::numeric_limits<std::uint64_t>::max()).view(),
            std::to_string(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(whole_text(std::uint32_t{4294967295u}).view(), "4294967295");
}

}  // namespace
