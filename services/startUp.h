// Start-up: the process entry, which checks the machine, starts the services and calls the main
// routine once. It stands above every service; nothing in the run-time calls it.
#pragma once

#include <stdint.h>

using MainRoutine = void (*)();

// Large enough for the check's worst case: two prefixes and two lines of 32,766 bytes, with a
// third line being read while the one it replaces is still held, and the block headers.
constexpr uint32_t defaultStringSpaceBytes = 168u * 1024u;

// `codeStart` lies before all of the program's code: the place a report names is measured from it
// where the machine has no segments of its own.
[[noreturn]] void startProgram(MainRoutine mainRoutine, uintptr_t codeStart,
                               uint32_t stringSpaceBytes = defaultStringSpaceBytes);
