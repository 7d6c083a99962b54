#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "experiment/gzip.hpp"
#include "experiment/text_input.hpp"
#include "tests/support.hpp"

namespace {

using fringe::experiment::GzipWriteBuffer;
using fringe::experiment::InputBound;
using fringe::experiment::read_text_input;
using namespace fringe::test;

// `text` as a gzip stream of one member.
std::string packed(const std::string& text) {
  std::stringbuf sink;
  GzipWriteBuffer buffer(sink);
  std::ostream out(&buffer);
  out << text;
  EXPECT_TRUE(out.flush() && buffer.finish());
  return sink.str();
}

// The refusal's line for `path` read within `bound`, or "" if it was read.
std::string refusal(const std::string& path, InputBound bound = {}) {
  try {
    read_text_input(path, bound);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

// Text of `size` bytes that compresses little (lines of pseudo-random digits).
std::string digits(std::size_t size) {
  std::string text;
  std::uint64_t x = 12345;
  while (text.size() < size) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    text += std::to_string(x >> 11);
    text += text.size() % 97 < 20 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

TEST(Gzip, ATextReadsBackAsWrittenFromAFileOrAPipeWhateverItsName) {
  if (!fringe::experiment::gzip_available()) GTEST_SKIP() << "built without zlib";
  const TempDir dir;
  const std::string large = digits(std::size_t{3} << 20);  // several buffers each way
  const struct {
    const char* name;
    std::string text;
    std::string file;
  } cases[] = {
      {"one-byte", "x", packed("x")},
      {"lines.json", "{\"a\": [1, 2, 3]}\n", packed("{\"a\": [1, 2, 3]}\n")},
      {"large", large, packed(large)},
      {"repetitive.gz", std::string(std::size_t{20} << 20, ' ') + "end\n",
       packed(std::string(std::size_t{20} << 20, ' ') + "end\n")},
      // Members one after another (as `cat a.gz b.gz` makes), an empty one among them.
      {"members", "first\nsecond\n" + large,
       packed("first\n") + packed("") + packed("second\n") + packed(large)},
  };
  ::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    ASSERT_NE(c.file, c.text);
    write_file(dir / c.name, c.file);
    EXPECT_EQ(read_text_input(dir / c.name), c.text) << c.name;
    // Through a pipe, in small pieces: a piece may end anywhere in the stream.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&, fd = ends[1]] {
      for (std::size_t at = 0; at < c.file.size(); at += 7) {
        if (::write(fd, c.file.data() + at, std::min<std::size_t>(7, c.file.size() - at)) < 0)
          break;
      }
      ::close(fd);
    });
    EXPECT_EQ(read_text_input("/dev/fd/" + std::to_string(ends[0])), c.text) << c.name;
    writer.join();
    ::close(ends[0]);
  }
}

// A stream cut anywhere, damaged or whose checksum is wrong is refused in one line; the
// checks of the text and its bound count the bytes unpacked.
TEST(Gzip, ACutOrDamagedStreamIsRefusedAndTheBoundCountsTheTextUnpacked) {
  if (!fringe::experiment::gzip_available()) GTEST_SKIP() << "built without zlib";
  const TempDir dir;
  const std::string text = digits(std::size_t{1} << 20);
  const std::string file = packed(text);
  const std::string cut = "is cut short: its gzip stream ends early";
  const auto changed = [&](std::size_t at) {
    std::string bytes = file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
    std::string said;
    InputBound bound = {};
  } cases[] = {
      {"magic", file.substr(0, 2), cut},
      {"header", file.substr(0, 10), cut},
      {"half", file.substr(0, file.size() / 2), cut},
      {"no-length", file.substr(0, file.size() - 1), cut},
      {"method", changed(2), "is a corrupt gzip file (zlib: unknown compression method)"},
      {"checksum", changed(file.size() - 8), "is a corrupt gzip file (zlib: incorrect data check)"},
      {"length", changed(file.size() - 3), "is a corrupt gzip file (zlib: incorrect length check)"},
      {"after", file + "junk", "is a corrupt gzip file (zlib: incorrect header check)"},
      {"nul", packed("abc\n" + std::string(1, '\0')),
       "holds a NUL byte at byte 4: binary data, "
       "not text"},
      {"bound", file, "is longer than 100000 bytes", {100000, "100000 bytes"}},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    EXPECT_EQ(refusal(dir / c.name, c.bound), c.said) << c.name;
  }
  // Damage anywhere in the compressed data is seen, at the latest by the checksum.
  for (std::size_t at = 10; at + 8 < file.size(); at += file.size() / 13) {
    write_file(dir / "damaged", changed(at));
    EXPECT_TRUE(starts_with(refusal(dir / "damaged"), "is a corrupt gzip file (zlib: ")) << at;
  }
}

}  // namespace
