// fringe: runs YDSE and other optimizers on the model's functions, the scalable suite and
// COCO's bbob, many times over all cores (or a cluster's shards and ranks), and reports the
// runs as a table, as CSV, as the JSON result file, as COCO's and IOHprofiler's data, as a
// convergence history and as a plot; compares result files, makes their HTML report, merges
// shards and replays a recorded run bit for bit.
//
// Exit status: 0 done; 1 a failed write, a replay that differs, a plot that could not be
// made; 2 bad input (one line on standard error naming the option or file and the value; no
// command at all: the commands, on standard error); 128 + the signal for an interrupt (130
// Ctrl-C, 143 SIGTERM, 129 SIGHUP).
//
// The tool itself is cli/tool.hpp's tool_main, which a program of its own may call with
// algorithms of its own; each command is in a file of its own (cli/<name>_command.hpp).
#include "cli/tool.hpp"

int main(int argc, char** argv) { return fringe::cli::tool_main(argc, argv); }
