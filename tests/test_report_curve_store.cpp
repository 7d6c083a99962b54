// The report's curves on disk: every curve reads back as appended, to the bit, however its
// values fall into chunks and however many curves are read in turn; the file is in TMPDIR
// and leaves nothing there; a file that cannot grow is named in one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "report/curve_store.hpp"
#include "tests/support.hpp"

namespace fringe::report {
namespace {

using test::same_bits;
using test::TempDir;

// TMPDIR set to `dir` for the life of the object.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const TempDir& dir) { setenv("TMPDIR", dir.path().c_str(), 1); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() { unsetenv("TMPDIR"); }
};

TEST(CurveStore, EveryCurveReadsBackAsAppendedInAnyChunking) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double specials[] = {kInf,
                             -0.0,
                             0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1e308};
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{16 * 1024}}) {
    const TempDir dir;
    const TemporaryFolder folder(dir);
    CurveStore store(chunk);
    // Twenty curves, more than are held once read, appended to in turn, of lengths 0 to 400.
    std::vector<std::vector<double>> expected(20);
    std::vector<std::size_t> ids;
    for (std::size_t c = 0; c < expected.size(); ++c) ids.push_back(store.add_curve());
    for (int step = 0; step < 400; ++step) {
      for (std::size_t c = 0; c < expected.size(); ++c) {
        if (static_cast<std::size_t>(step) >= c * 20) continue;
        const double v =
            step % 7 == 0 ? specials[(step / 7) % std::size(specials)] : std::ldexp(1.0 + c, -step);
        store.append(ids[c], v);
        expected[c].push_back(v);
      }
    }
    const auto held = store.values(ids[5]);  // kept by its reader while others are read
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t c = 0; c < expected.size(); ++c) {
        const auto values = store.values(ids[c]);
        ASSERT_EQ(values->size(), expected[c].size()) << "chunk " << chunk << " curve " << c;
        EXPECT_EQ(store.size(ids[c]), expected[c].size());
        for (std::size_t i = 0; i < values->size(); ++i) {
          EXPECT_TRUE(same_bits((*values)[i], expected[c][i]))
              << "chunk " << chunk << " curve " << c << " value " << i;
        }
      }
    }
    ASSERT_EQ(held->size(), expected[5].size());
    for (std::size_t i = 0; i < held->size(); ++i)
      EXPECT_TRUE(same_bits((*held)[i], expected[5][i]));
    EXPECT_TRUE(dir.entries().empty()) << "the spill file is unlinked";
  }
}

TEST(CurveStore, AFileThatCannotGrowIsNamedInOneLine) {
  const TempDir dir;
  const TemporaryFolder folder(dir);
  CurveStore store(8);
  const std::size_t curve = store.add_curve();
  store.append(curve, 1.0);  // the file is made
  // A file size limit stands in for a full disk: the write fails as one on a full disk does.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    for (int i = 0; i < 1000; ++i) store.append(curve, i);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(message, "the spill file in " + dir.path().string() + ": File too large");
}

}  // namespace
}  // namespace fringe::report
