// What the tool writes: numbers, tables, CSV and JSON.
#include <cstdlib>
#include <fringe/objectives.hpp>
#include <fringe/problem.hpp>
#include <nlohmann/json.hpp>
#include <sstream>

#include "experiment/number_format.hpp"
#include "formats/output.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;
using namespace fringe::formats;
using namespace fringe::test;

TEST(Output, SeventeenDigitsReadBackAsTheSameDouble) {
  // Awkward doubles: fractions with no exact binary form, the smallest subnormal, the most
  // negative finite value and negative zero.
  const double values[] = {0.1, 1.0 / 3.0, 3.0000000038924051, 5e-324, -1.7976931348623157e308,
                           -0.0};
  for (const double v : values) {
    const std::string text = real17(v);
    // Bits are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
  }
  EXPECT_EQ(real17(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(real17(-std::numeric_limits<double>::infinity()), "-inf");
  // NaN is compared as text, since it never equals itself.
  EXPECT_EQ(real17(kNaN), "nan");
}

}  // namespace

