/*
 * Builds the version text a line at a time: the program, then pagmo2 as pagmo_version() reports
 * it, then Boost.Math and MPI as the preprocessor symbols set at compile time say.
 */
#include "cli/version.hpp"

#include <fringe/algorithms.hpp>

#include "cli/layer.hpp"
#include "formats/output.hpp"

namespace fringe::cli {

using namespace fringe::experiment;
using namespace fringe::formats;

std::string version_text() {
  std::string text = "fringe " + std::string(program_version()) + '\n';
  const std::string pagmo = pagmo_version();
  text += pagmo.empty() ? "pagmo2: not in this build (Debian: libpagmo-dev)\n"
                        : "pagmo2: " + pagmo + '\n';
#ifdef FRINGE_HAVE_COMPARE
  text += "Boost.Math: yes (--algorithm, compare)\n";
#else
  text += "Boost.Math: not in this build, no --algorithm or compare (Debian: libboost-math-dev)\n";
#endif
#ifdef FRINGE_BUILD_HAS_MPI
  text += "MPI: yes (campaigns over ranks under mpirun)\n";
#else
  text += "MPI: not in this build, campaigns run on one machine's threads (Debian: "
          "libopenmpi-dev openmpi-bin)\n";
#endif
  // Each piece above ends in a newline, so this removes exactly that one and never meets an empty
  // string.
  text.pop_back();  // the caller ends the last line
  return text;
}

}  // namespace fringe::cli
