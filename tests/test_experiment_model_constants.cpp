// The model's run constants as records spell them: read back bit for bit, the model's own
// when nothing differs.
#include <cmath>
#include <limits>
#include <string>

#include "experiment/model_constants.hpp"
#include "tests/support.hpp"

namespace {

using namespace fringe;
using namespace fringe::experiment;

TEST(ModelConstants, TheRecordsTextReadsBackBitForBit) {
  // Fields left out keep the model's own value. The others are hard to spell: a neighbour of 1e-20
  // one step away, the smallest subnormal, and -0.0.
  const ModelConstants cases[] = {
      {},
      {.L = 2, .I = -0.5},
      {.Int_max0 = 0, .L = 1e-100, .d = -1e100, .I = 0.1, .Lambda = 1.0 / 3, .Delta = 1e100},
      {.Int_max0 = std::nextafter(1e-20, 1.0), .L = -std::sqrt(2.0), .d = 1e-100,
       .I = std::numeric_limits<double>::denorm_min(), .Lambda = -1e-100, .Delta = -0.0},
  };
  for (const ModelConstants& c : cases) {
    const std::string text = model_constants_text(c);
    SCOPED_TRACE(text);
    const ModelConstants back = parse_model_constants_list(text, ';');
    for (const std::string_view name : kModelConstantNames) {
      // Bits are compared because == takes -0.0 and 0.0 for equal and would miss a lost sign.
      EXPECT_TRUE(test::same_bits(*model_constant(back, name), *model_constant(c, name))) << name;
    }
    EXPECT_EQ(model_constants_are_default(c), c == ModelConstants{});
  }
  EXPECT_EQ(model_constants_text({}), "Int_max0=1e-20;L=1;d=-49;I=0.01;Lambda=-56;Delta=0.38");
  // Only two of the six constants are named here; the four left out must come back as the model's
  // own.
  EXPECT_TRUE(model_constants_are_default(parse_model_constants_list("L=1,Delta=0.38")));
}

}  // namespace
