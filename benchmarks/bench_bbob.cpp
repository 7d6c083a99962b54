// Cost of one evaluation of each bbob function (COCO's f1..f24, instance 1) at n = 2, 10, 40:
// the transformations, the rotations (one or two O(n^2) products for most functions) and the
// core together. Points spread over [-5, 5]^n are prepared outside the timed loop.
#include <benchmark/benchmark.h>

#include <fringe/bbob.hpp>
#include <fringe/random.hpp>
#include <string>
#include <vector>

namespace {

void BM_bbob(benchmark::State& state, int function) {
  const int n = static_cast<int>(state.range(0));
  const fringe::BbobProblem p(function, n, 1);
  constexpr int kPoints = 64;
  fringe::RandomStream rng(7);
  std::vector<double> x(static_cast<std::size_t>(kPoints) * static_cast<std::size_t>(n));
  for (double& v : x)
    v = fringe::kBbobLower + rng.unit() * (fringe::kBbobUpper - fringe::kBbobLower);
  std::vector<double> work(p.work_size());
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.evaluate(
        x.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n), work.data()));
    k = (k + 1) % kPoints;
  }
  state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
  for (int f = 1; f <= 24; ++f) {
    benchmark::RegisterBenchmark(("bbob_f" + std::to_string(f)).c_str(), BM_bbob, f)
        ->Arg(2)
        ->Arg(10)
        ->Arg(40);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
