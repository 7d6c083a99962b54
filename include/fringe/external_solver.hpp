// An optimizer that is a program of its own: each run starts it, tells it the problem on its
// standard input and answers the points it writes on its standard output with their values,
// through the run's recorder, as every algorithm's evaluations go (docs/own-algorithms.md).
//
// The line protocol, version 1 (every line ends with '\n'; numbers are decimal reals as
// C's strtod reads them, written by fringe as the shortest text that reads back the same):
//   fringe -> solver  fringe-solver 1 DIM BUDGET SEED L1 ... LDIM U1 ... UDIM
//                     once, first: the protocol's version, the dimension, the evaluations
//                     the run may make, the run's seed (0 to 2^64 - 1) and the box.
//   solver -> fringe  X1 ... XDIM
//                     a point to evaluate: DIM finite reals inside the box, separated by
//                     blanks.
//   fringe -> solver  VALUE
//                     its value (a real; nan, inf and -inf are possible), or
//                     end budget | end target
//                     when the run has ended (the budget spent, or the run's target
//                     reached): the point is not evaluated, fringe closes the solver's
//                     input, and the solver exits with status 0 without writing again.
// A solver may also end the run itself: it exits with status 0 (the run's stop is then
// "iterations" with evaluations left). Anything else ends the run with one line naming the
// solver: a line that is not DIM reals, a NaN or a coordinate outside the box, a point after
// the end, an exit with another status or by a signal, no line for `timeout_seconds`.
#pragma once

#include <fringe/algorithms.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fringe {

// What a run of an external solver throws when the solver broke the protocol, failed or
// fell silent (the line names the solver and what it did); the run's record is lost.
class SolverFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version of the line protocol above, the header line's second word.
inline constexpr int kSolverProtocolVersion = 1;

// The words of a command line, split as a shell splits words but with nothing expanded:
// blanks (spaces, tabs) separate words; within '...' every character is itself; within
// "..." a backslash keeps the next '"' or '\' and is itself before any other; outside
// quotes a backslash keeps the next character. No variables, globs, pipes, redirections or
// ~ are read: `a$HOME|b` is one word of those characters. Throws std::invalid_argument with
// one line for a command without words, an open quote, or a backslash at the end.
std::vector<std::string> split_command(std::string_view command);

// The solver called `name` (an AlgorithmRegistry name) that runs `command` (split_command's
// words; the first is the program, looked up on PATH when it has no '/') once per run, on the
// calling thread, in a process group of its own with the default signal dispositions, its
// standard error the caller's and no other descriptor of the caller's open.
// `timeout_seconds` (> 0): the longest the solver may take to write a line, and to exit once
// told the run ended; past it the solver is killed and the run fails. A run that fails or is
// stopped kills the solver's process group and waits for it: no process is left behind.
// What the solver did wrong is thrown as SolverFailed. The record's description is
// "external solver: COMMAND" and its parameters the command, the protocol version and the
// seed. Throws std::invalid_argument as split_command does, and with one line when the
// program is not found or not executable.
UserAlgorithm external_solver(std::string name, std::string command, double timeout_seconds = 10);

}  // namespace fringe
