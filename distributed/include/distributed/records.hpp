// The records of a campaign's units, by position, kept on disk as they finish rather than in
// memory: a campaign of 10^6 runs holds 8 bytes a record, whatever its records weigh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fringe::distributed {

// Lines at positions 0 .. size() - 1, each written once, in any order, to a file made in a
// folder and unlinked at once: nothing of it is left behind however the program ends, and
// its disk space goes with the store. In memory: where each line is, 8 bytes a position
// (the file holds each line's length before it).
class Records {
 public:
  // A store of `count` positions, none put yet, in `folder` (the system's temporary folder,
  // TMPDIR or /tmp, when empty). Throws std::runtime_error "cannot make a spill file in
  // FOLDER: reason".
  explicit Records(std::size_t count, const std::string& folder = {});
  Records(Records&&) noexcept;
  Records& operator=(Records&&) noexcept;
  ~Records();

  std::size_t size() const;
  // Room for `count` positions (more, never fewer); not while lines are put.
  void grow(std::size_t count);
  // Keeps `line` at `position`; from several threads at once, each its own positions.
  // Throws std::runtime_error naming the folder when the file cannot take it (a full disk),
  // now or at a later put or read: the store is then spent.
  void put(std::size_t position, std::string_view line);
  bool has(std::size_t position) const;
  // The line at `position`, read back; from several threads at once. Throws
  // std::runtime_error for a position not put or a file that does not read back.
  std::string operator[](std::size_t position) const;

 private:
  struct Spill;
  std::unique_ptr<Spill> spill_;
};

}  // namespace fringe::distributed
