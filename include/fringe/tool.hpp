// The whole `fringe` tool as a function, for a program of your own built on the library
// (fringe::cli of the installed package, find_package(fringe COMPONENTS tool)): every
// command, option, output, message and exit status of `fringe`, with the algorithms of a
// registry beside the built-in ones, so that `campaign --algorithm mine,ydse,de` runs yours
// exactly as it runs theirs (docs/own-algorithms.md).
#pragma once

#include <fringe/algorithms.hpp>
#include <memory>

namespace fringe::cli {

// `fringe`'s main: reads argv[1 ..] as `fringe` does and returns its exit status (0 done; 1 a
// failed operation; 2 bad input, one line on standard error; 128 + the signal when
// interrupted). `registry` (may be null) names the program's own algorithms; `list
// --algorithms` lists them too. Call it once per process, from main.
int tool_main(int argc, char** argv, std::shared_ptr<const AlgorithmRegistry> registry = {});

}  // namespace fringe::cli
