/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag that the program polls: the first signal asks work
 * to end in order, a second deletes the registered temporary files and exits at once. The handler,
 * the pollers and the code that registers files share one static State. request_stop raises the
 * same flag from ordinary code, so a signal after it already counts as the second.
 */
#include "experiment/interrupt.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>

namespace fringe::experiment {

namespace {

constexpr std::size_t kSlots = 16;

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};

// All of it lock-free, so the handler may read it.
struct State {
  std::atomic<bool> stop{false};
  // 0 until an interrupt; the first number stays, so the exit status names the signal that began
  // the stop.
  std::atomic<int> signal{0};
  std::array<Slot, kSlots> slots;
};

State& state() {
  static State s;
  return s;
}

extern "C" void on_interrupt(int number) {
  State& s = state();
  if (!s.stop.exchange(true)) {
    int none = 0;
    s.signal.compare_exchange_strong(none, number);
    return;
  }
  // Second interrupt: unlink and _exit are async-signal-safe.
  for (Slot& slot : s.slots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  const int first = s.signal.load();
  ::_exit(128 + (first != 0 ? first : number));
}

}  // namespace

void install_interrupt_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    state();  // built before any handler can run
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    // Without SA_RESTART a blocking call can fail with EINTR, which lets its caller get back to
    // polling the flag.
    action.sa_flags = 0;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  });
}

bool interrupted() noexcept { return state().stop.load(); }

int interrupt_exit_status() noexcept {
  const int number = state().signal.load();
  // With no number stored this falls back to SIGINT: 128 + 2 = 130.
  return 128 + (number != 0 ? number : SIGINT);
}

const std::atomic<bool>& stop_flag() noexcept { return state().stop; }

void request_stop() noexcept {
  State& s = state();
  s.stop.store(true);
  int none = 0;
  s.signal.compare_exchange_strong(none, SIGINT);
}

void clear_stop_for_testing() noexcept {
  state().stop.store(false);
  state().signal.store(0);
}

// Returns -1 when the path and its terminating NUL do not fit or every slot is taken; a second
// interrupt then leaves that file behind.
int register_temporary(const std::string& path) noexcept {
  if (path.size() >= PATH_MAX) return -1;
  State& s = state();
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = s.slots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    bool expected = false;
    if (slot.used.compare_exchange_strong(expected, true)) return static_cast<int>(i);
  }
  return -1;
}

// Takes the -1 of a failed registration too, and does nothing with it.
void unregister_temporary(int slot) noexcept {
  if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) {
    state().slots[static_cast<std::size_t>(slot)].used.store(false);
  }
}

}  // namespace fringe::experiment
