// The frame of the process: start-up, run-time errors and their report, the end routines, the end.
#pragma once

#include <stdint.h>

#include "services/messages.h"

enum class EndList : uint8_t { channelCleanUp, termination };
using EndRoutine = void (*)();
using MainRoutine = void (*)();

// Large enough for the check's worst case: two prefixes and two lines of 32,766 bytes, with a
// third line being read while the one it replaces is still held, and the block headers.
constexpr uint32_t defaultStringSpaceBytes = 168u * 1024u;

// The process entry: checks the machine, starts the services and calls the main routine once.
[[noreturn]] void startProgram(MainRoutine mainRoutine, uint32_t stringSpaceBytes = defaultStringSpaceBytes);

// Reports a run-time error (1 to 255) or the fatal environment error 9800h and ends the program.
[[noreturn]] void raiseError(uint16_t code);

// Ends the program after its verdict: all channels closed, no report, return code 0.
[[noreturn]] void endProgram();

void registerEndRoutine(EndList list, EndRoutine routine);

bool stdoutNotConsole();
bool stdinNotConsole();

// The DOS version found at start-up, as major * 256 + minor.
uint16_t dosVersion();

// How long the prompt lets the screen settle before it waits for its key.
constexpr uint32_t promptPauseMicroseconds = 333000;
