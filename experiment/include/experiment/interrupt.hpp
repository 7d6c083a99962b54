// Ctrl-C, SIGTERM and SIGHUP. The first asks for a clean stop: runs check the flag between
// iterations and end, nothing is written, the program exits 128 + the signal (130, 143,
// 129). A second one ends the program at once with the same status, after removing every
// temporary file and staging folder still registered here, so neither leaves anything
// behind.
//
// The flag and the registry are the tool's one piece of process-wide state: a signal
// handler can reach nothing else.
#pragma once

#include <atomic>
#include <string>

namespace fringe::experiment {

// Installs the handlers (once per process; later calls do nothing).
void install_interrupt_handlers();

// True once a first interrupt arrived. Safe from any thread.
bool interrupted() noexcept;

// 128 + the first interrupt's signal number; 130 if none arrived.
int interrupt_exit_status() noexcept;

// The flag the runs poll between iterations (true once interrupted).
const std::atomic<bool>& stop_flag() noexcept;

// Raises the flag as a first SIGINT would; for tests, and for a failing worker to stop the
// others.
void request_stop() noexcept;

// Clears the flag; for tests only.
void clear_stop_for_testing() noexcept;

// Registers the file `path` for removal by a second interrupt. Returns a slot for
// unregister, or -1 when every slot is taken or the path is too long (the file is then not
// protected).
int register_temporary(const std::string& path) noexcept;
// The same for the folder `path`, removed with everything in it.
int register_temporary_folder(const std::string& path) noexcept;
void unregister_temporary(int slot) noexcept;

}  // namespace fringe::experiment
