// A data folder compared with one on disk: it matches only the very files written, byte for
// byte, with nothing else beside them.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "formats/matched_folder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using fringe::formats::DataFolder;
using fringe::formats::MatchedFolder;
using fringe::test::read_file;
using fringe::test::TempDir;
using fringe::test::write_file;

// A writer's appends, as the data writers make them: twelve files in nested folders, written
// a piece at a time in turn (more than are kept open at once), and a file whose only text is
// empty.
void write_pieces(DataFolder& folder) {
  for (int round = 0; round < 4; ++round) {
    for (int f = 0; f < 12; ++f) {
      const std::string path = "alg" + std::to_string(f % 3) + "/data_f" + std::to_string(f) +
                               "/IOHprofiler_f" + std::to_string(f) + ".dat";
      folder.append(path, "round " + std::to_string(round) + " of " + std::to_string(f) + "\n");
    }
  }
  folder.append("alg0/empty.info", "");
}

}  // namespace

TEST(MatchedFolder, MatchesOnlyTheFilesWrittenByteForByteAndNothingElse) {
  fringe::formats::MemoryFolder memory;
  write_pieces(memory);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool matches;
  } cases[] = {
      {"the same files", [](const fs::path&) {}, true},
      {"a byte changed",
       [](const fs::path& d) {
         const std::string f = (d / "alg1/data_f4/IOHprofiler_f4.dat").string();
         std::string text = read_file(f);
         text[text.size() / 2] ^= 1;
         write_file(f, text);
       },
       false},
      {"a file cut short",
       [](const fs::path& d) {
         const std::string f = (d / "alg2/data_f11/IOHprofiler_f11.dat").string();
         const std::string text = read_file(f);
         write_file(f, text.substr(0, text.size() - 1));
       },
       false},
      {"a file longer",
       [](const fs::path& d) {
         const std::string f = (d / "alg0/data_f0/IOHprofiler_f0.dat").string();
         write_file(f, read_file(f) + "more\n");
       },
       false},
      {"an empty file given text",
       [](const fs::path& d) { write_file((d / "alg0/empty.info").string(), "x"); }, false},
      {"a file missing", [](const fs::path& d) { fs::remove(d / "alg0/empty.info"); }, false},
      {"another file", [](const fs::path& d) { write_file((d / "alg1/notes").string(), ""); },
       false},
      {"another folder, empty", [](const fs::path& d) { fs::create_directory(d / "alg3"); }, false},
      {"a link in place of a file, to the same bytes",
       [](const fs::path& d) {
         const fs::path f = d / "alg1/data_f1/IOHprofiler_f1.dat";
         const fs::path outside = d.parent_path() / "outside.dat";
         fs::rename(f, outside);
         fs::create_symlink(outside, f);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path out = dir.path() / "out";
    for (const auto& file : memory.files()) {
      fs::create_directories((out / file.path).parent_path());
      write_file((out / file.path).string(), file.text);
    }
    c.change(out);
    MatchedFolder folder(out.string());
    write_pieces(folder);
    EXPECT_EQ(folder.matches(), c.matches);
  }
}
