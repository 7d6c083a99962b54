// fringe_init: builds one uniform random population of 25 positions in two coordinates
// over [-2, 2] and exits without output.
#include <fringe/population.hpp>

int main() {
  constexpr int NP = 25;
  constexpr int Dim = 2;
  constexpr double LB = -2.0;
  constexpr double UB = 2.0;

  fringe::Population S(NP, Dim);
  fringe::initialization(S, Dim, NP, LB, UB);
  return 0;
}
