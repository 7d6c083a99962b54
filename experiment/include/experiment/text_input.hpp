// The one way the commands take in a file they read (replay's records, compare's result
// files, merge's shards): a regular file or a pipe, read whole, refused as soon as it shows
// it is not text (a NUL byte) or not a record (a line longer than any the tool writes), so
// that /dev/zero or a stray binary costs a few bytes, not the memory of the machine.
#pragma once

#include <cstddef>
#include <string>

namespace fringe::experiment {

// Longer than any line the tool writes (a record of 1024 coordinates is about 26 KB; a
// shard's unit line holds one run's record and trace).
inline constexpr std::size_t kMaxInputLine = std::size_t{64} << 20;

// The whole text of `path`. Throws std::invalid_argument with what the input is instead:
// "cannot read: No such file or directory", "is a directory", "is a character device, not
// a file", "is empty", "holds a NUL byte at byte 0: binary data, not text", "has a line longer
// than 64 MiB (line 1): not a record". Reads no further than the first fault.
std::string read_text_input(const std::string& path);

// The checks read_text_input makes before it reads, for a reader that streams `path` itself:
// throws std::invalid_argument with the same words ("cannot read: ...", "is a directory",
// "is a character device, not a file", ...) unless it is a regular file or a pipe.
void check_input_kind(const std::string& path);

}  // namespace fringe::experiment
