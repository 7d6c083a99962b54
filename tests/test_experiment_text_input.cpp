// The commands' one reader of input files: what it takes, and what it says instead.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <istream>
#include <thread>

#include "experiment/text_input.hpp"
#include "tests/support.hpp"

namespace {

using fringe::experiment::InputBound;
using fringe::experiment::InputRefused;
using fringe::experiment::kMaxInputLine;
using fringe::experiment::read_text_input;
using fringe::experiment::TextInput;
using namespace fringe::test;

// The refusal's line for `path`, or "" if it was read.
std::string refusal(const std::string& path) {
  try {
    read_text_input(path);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(TextInput, TakesTextAndSaysWhatAnythingElseIs) {
  const TempDir dir;
  const std::string record = "{\"program\": \"fringe\"}\n# a line\r\nlast line without a break";
  write_file(dir / "ok", record);
  EXPECT_EQ(read_text_input(dir / "ok"), record);
  // The longest line taken, then one byte more (its line counted from 1).
  write_file(dir / "longest", "a\n" + std::string(kMaxInputLine, 'x') + "\n");
  EXPECT_EQ(read_text_input(dir / "longest").size(), kMaxInputLine + 3);
  write_file(dir / "longer", "a\n" + std::string(kMaxInputLine + 1, 'x'));
  write_file(dir / "empty", "");
  write_file(dir / "blank", " \n\t\r\n");
  write_file(dir / "nul", "abc\n" + std::string(1, '\0') + "def");
  fs::create_directory(dir / "folder");
  const std::string socket_path = dir / "socket";
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    const char* said;
  } cases[] = {
      {dir / "missing", "cannot read: No such file or directory"},
      {dir / "folder", "is a directory"},
      {"/dev/zero", "is a character device, not a file"},
      {"/dev/null", "is a character device, not a file"},
      {socket_path, "cannot read: No such device or address"},
      {dir / "empty", "is empty"},
      {dir / "blank", "holds only white space"},
      {dir / "nul", "holds a NUL byte at byte 4: binary data, not text"},
      {dir / "longer", "has a line longer than 64 MiB (line 2): not a record"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.path), c.said) << c.path;
  }
  ::close(socket_fd);
}

// A pipe is read to its end, and refused as soon as it shows binary data: an endless writer of
// NUL bytes costs one buffer, not the machine's memory.
TEST(TextInput, ReadsAPipeAndStopsAtTheFirstFault) {
  ::signal(SIGPIPE, SIG_IGN);  // a write to the closed pipe fails instead
  int text[2];
  ASSERT_EQ(::pipe(text), 0);
  ASSERT_EQ(::write(text[1], "one\ntwo\n", 8), 8);
  ::close(text[1]);
  EXPECT_EQ(read_text_input("/dev/fd/" + std::to_string(text[0])), "one\ntwo\n");
  ::close(text[0]);

  int zeros[2];
  ASSERT_EQ(::pipe(zeros), 0);
  std::jthread writer([&] {
    const std::string block(1 << 16, '\0');
    while (::write(zeros[1], block.data(), block.size()) > 0) {
    }
  });
  EXPECT_EQ(refusal("/dev/fd/" + std::to_string(zeros[0])),
            "holds a NUL byte at byte 0: binary data, not text");
  ::close(zeros[0]);  // no reader left: the writer's next write fails, and it ends
  writer.join();
  ::close(zeros[1]);
}

// No more than its bound is read, of a file or of a pipe that never ends: a file longer than
// the bound is refused before its first byte, a pipe once it has given that much.
TEST(TextInput, ReadsNoFurtherThanItsBound) {
  ::signal(SIGPIPE, SIG_IGN);
  const TempDir dir;
  write_file(dir / "ten", "0123456\n8\n");
  write_file(dir / "eleven", "0123456\n89\n");
  const InputBound ten{10, "10 bytes (the test's)"};
  EXPECT_EQ(read_text_input(dir / "ten", ten), "0123456\n8\n");
  try {
    TextInput input(dir / "eleven", ten);
    ADD_FAILURE() << "a file past the bound was opened";
  } catch (const InputRefused& e) {
    EXPECT_STREQ(e.what(), "is longer than 10 bytes (the test's)");
  }

  int yes[2];
  ASSERT_EQ(::pipe(yes), 0);
  std::jthread writer([&] {
    const std::string block(1 << 16, '\n');
    while (::write(yes[1], block.data(), block.size()) > 0) {
    }
  });
  {
    TextInput input("/dev/fd/" + std::to_string(yes[0]), {std::uint64_t{1} << 20, "1 MiB"});
    std::istream in(&input);
    in.exceptions(std::ios::badbit);  // the refusal comes out of the stream as it is
    std::string line;
    std::size_t lines = 0;
    try {
      while (std::getline(in, line)) ++lines;
      ADD_FAILURE() << "an endless pipe ended";
    } catch (const InputRefused& e) {
      EXPECT_STREQ(e.what(), "is longer than 1 MiB");
    }
    EXPECT_EQ(lines, std::size_t{1} << 20);  // every line within the bound, none past it
    EXPECT_EQ(input.offset(), std::uint64_t{1} << 20);
    EXPECT_TRUE(input.blank());
    EXPECT_FALSE(input.regular());
  }
  ::close(yes[0]);
  writer.join();
  ::close(yes[1]);
}

}  // namespace
