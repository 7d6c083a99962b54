#include <fringe/random.hpp>

namespace fringe {

namespace {
RandomStream the_process_stream;  // the model's one global: the unseeded C-library stream
}  // namespace

RandomStream& process_stream() noexcept { return the_process_stream; }

long long draws_between(RandomStream from, RandomStream to, long long limit) {
  for (long long n = 0; n <= limit; ++n) {
    if (from == to) return n;
    from.next_int();
  }
  return -1;
}

}  // namespace fringe
