// Cost of evaluating a problem: the plain function (instance 0) against a moved instance
// (k = 1: shifted, and rotated where the row rotates, O(n^2) per evaluation) at n = 2, 10,
// 40, 100, 1000; the cost of building an instance (its rotation is O(n^3), once); and a
// whole run on each. Every evaluation benchmark counts the heap allocations it made per
// evaluation (expected: 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fringe/problem.hpp>
#include <new>
#include <string>
#include <vector>

namespace {

// Heap allocations made so far by this program (operator new below counts them).
long long& allocations() {
  static long long count = 0;
  return count;
}

}  // namespace

void* operator new(std::size_t size) {
  ++allocations();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const char* const kFunctions[] = {"sphere", "rastrigin", "ellipsoid"};

// Positions spread over the box, prepared outside the timed loop.
std::vector<double> positions(const fringe::Problem& p, int count) {
  fringe::RandomStream rng(7);
  std::vector<double> x(static_cast<std::size_t>(count) * static_cast<std::size_t>(p.n()));
  for (double& v : x) v = p.lower() + rng.unit() * (p.upper() - p.lower());
  return x;
}

void BM_evaluate(benchmark::State& state, const char* name, long long instance) {
  const int n = static_cast<int>(state.range(0));
  const fringe::Problem p(name, n, instance);
  constexpr int kPoints = 64;
  const std::vector<double> x = positions(p, kPoints);
  std::vector<double> work(p.work_size());
  fringe::RandomStream rng;
  int k = 0;
  const long long before = allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.evaluate(
        x.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n), work.data(), rng));
    k = (k + 1) % kPoints;
  }
  state.counters["allocs_per_eval"] =
      static_cast<double>(allocations() - before) / static_cast<double>(state.iterations());
  // What the instance holds: x*, for a moved one the row's minimiser too, and Q.
  const std::size_t reals =
      p.rotation().size() + static_cast<std::size_t>(n) * (instance > 0 ? 2 : 1);
  state.counters["instance_bytes"] = static_cast<double>(sizeof(double) * reals);
  state.SetItemsProcessed(state.iterations());
}

// Building instance 1: the shift, the offset and, for a rotating row, the n x n rotation.
void BM_build(benchmark::State& state, const char* name) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const fringe::Problem p(name, n, 1);
    benchmark::DoNotOptimize(p.rotation().data());
  }
}

// One run of 30 fringes and 100 iterations (3000 evaluations) on the problem.
void BM_run(benchmark::State& state, const char* name, long long instance) {
  const int n = static_cast<int>(state.range(0));
  const fringe::Problem p(name, n, instance);
  const fringe::RunSettings s{
      .Max_iter = 100, .NP = 30, .Dim = n, .LB = p.lower(), .UB = p.upper()};
  fringe::RandomStream rng;
  for (auto _ : state) {
    fringe::RunResult r = p.run(s, rng);
    benchmark::DoNotOptimize(r.best_fitness);
  }
  state.SetItemsProcessed(state.iterations() * 3000);
}

void register_all() {
  for (const char* name : kFunctions) {
    for (long long k : {0LL, 1LL}) {
      const std::string label = std::string("BM_evaluate/") + name + "/k" + std::to_string(k);
      benchmark::RegisterBenchmark(label.c_str(), BM_evaluate, name, k)
          ->Arg(2)
          ->Arg(10)
          ->Arg(40)
          ->Arg(100)
          ->Arg(1000);
    }
    benchmark::RegisterBenchmark((std::string("BM_build/") + name).c_str(), BM_build, name)
        ->Arg(10)
        ->Arg(100)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
  }
  for (long long k : {0LL, 1LL}) {
    benchmark::RegisterBenchmark(("BM_run/rastrigin/k" + std::to_string(k)).c_str(), BM_run,
                                 "rastrigin", k)
        ->Arg(10)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
