#include "experiment/interrupt.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace fringe::experiment {

namespace {

constexpr std::size_t kSlots = 16;

// A slot is free, taken while its path is written, or holds a file or a folder.
enum SlotState : int { kFree, kTaken, kFile, kFolder };

struct Slot {
  std::atomic<int> state{kFree};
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

// Removes `name` (relative to the folder `at`), and for a folder everything in it first,
// with calls a signal handler may make (unlinkat, openat, getdents64, lseek, close). Links
// are removed, never followed; what lies deeper than 16 folders is left.
void remove_tree(int at, const char* name, int depth) {
  if (::unlinkat(at, name, 0) == 0 || errno != EISDIR) return;
  const int fd =
      depth < 16 ? ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd >= 0) {
    // Read from the start again after each pass that removed something: removing entries
    // while reading may hide others from the same pass.
    for (bool removed = true; removed;) {
      removed = false;
      if (::lseek(fd, 0, SEEK_SET) != 0) break;
      alignas(struct dirent64) char buffer[2048];
      for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t offset = 0; offset < n;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
          offset += entry->d_reclen;
          const char* child = entry->d_name;
          if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) {
            continue;
          }
          remove_tree(fd, child, depth + 1);
          removed = true;
        }
      }
    }
    ::close(fd);
  }
  ::unlinkat(at, name, AT_REMOVEDIR);
}

extern "C" void on_interrupt(int number) {
  State& s = state();
  if (!s.stop.exchange(true)) {
    int none = 0;
    s.signal.compare_exchange_strong(none, number);
    return;
  }
  // Second interrupt: what it calls is async-signal-safe.
  for (Slot& slot : s.slots) {
    const int held = slot.state.load();
    if (held == kFile) ::unlink(slot.path);
    if (held == kFolder) remove_tree(AT_FDCWD, slot.path, 0);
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

namespace {

int register_path(const std::string& path, SlotState kind) noexcept {
  if (path.size() >= PATH_MAX) return -1;
  State& s = state();
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = s.slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kTaken)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kind);
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int register_temporary(const std::string& path) noexcept { return register_path(path, kFile); }

int register_temporary_folder(const std::string& path) noexcept {
  return register_path(path, kFolder);
}

void unregister_temporary(int slot) noexcept {
  if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) {
    state().slots[static_cast<std::size_t>(slot)].state.store(kFree);
  }
}

}  // namespace fringe::experiment
