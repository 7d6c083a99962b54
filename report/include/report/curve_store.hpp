// Where the report's curves wait until a page draws them: every group's errors on the
// curve's grid, appended as the runs are read, kept on disk in a file made in the temporary
// folder (TMPDIR, else /tmp) and unlinked at once, so nothing of it is left however the
// program ends; a group's curve is read back whole when a page asks for it, the last few
// read kept in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/layer.hpp"

namespace fringe::report {

class CurveStore {
 public:
  // `chunk_bytes`: what a curve holds in memory before it is written out. Makes no file
  // until the first is.
  explicit CurveStore(std::size_t chunk_bytes = 16 * 1024);
  CurveStore(const CurveStore&) = delete;
  CurveStore& operator=(const CurveStore&) = delete;
  ~CurveStore();

  // A new curve, empty; its number.
  std::size_t add_curve();
  // Appends `error` to curve `curve`. Throws std::runtime_error "the spill file in FOLDER:
  // reason" when the file cannot be made or take it (a full disk).
  void append(std::size_t curve, double error);
  std::size_t size(std::size_t curve) const { return curves_.at(curve).size; }
  // Curve `curve`'s errors in the order appended, every number exact; shared, so that it
  // stays while its reader holds it. Throws std::runtime_error when the file does not read
  // back.
  std::shared_ptr<const std::vector<double>> values(std::size_t curve) const;

 private:
  struct Curve {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // offset, bytes
    std::vector<double> pending;
    std::size_t size = 0;
  };
  void write(Curve& curve);

  std::size_t chunk_values_;
  int fd_ = -1;
  std::string folder_;
  std::uint64_t end_ = 0;
  std::vector<Curve> curves_;
  // The curves read last, most recent first.
  mutable std::vector<std::pair<std::size_t, std::shared_ptr<const std::vector<double>>>> read_;
};

}  // namespace fringe::report
