// The comparison's outputs in a build without Boost.Math. The options refuse --algorithm and
// --targets in such a build, so the campaign and merge never reach them; they say so if they
// ever are.
#include <stdexcept>
#include <string>

#include "formats/comparison_outputs.hpp"
#include "formats/layer.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

[[noreturn]] void unreachable(const char* what) {
  throw std::logic_error(std::string(what) + " reached in a build without the comparison");
}

}  // namespace

void check_comparison_outputs(const ComparisonRequest&) { unreachable("check_comparison_outputs"); }

int write_comparison_outputs(const ExperimentSettings&, const ComparisonFrame&, const RunStore&,
                             const ComparisonEnd&, const std::string&,
                             const std::function<int()>&) {
  unreachable("write_comparison_outputs");
}

}  // namespace fringe::formats
