// The frame of the process: run-time errors and their report, the two lists of end routines, the
// end. It calls nothing above it: what the end must do for the services, they register here.
#pragma once

#include <stdint.h>

#include "services/messages.h"

struct InterruptVector;

enum class EndList : uint8_t { channelCleanUp, termination };
using EndRoutine = void (*)();

// Reports a run-time error (1 to 255) or the fatal environment error 9800h and ends the program.
[[noreturn]] void raiseError(uint16_t code);

// Ends the program after its verdict: all channels closed, no report, return code 0.
[[noreturn]] void endProgram();

void registerEndRoutine(EndList list, EndRoutine routine);
// A host that tells a script how the run ended (DOS itself only ever hears return code 0) is told
// once, before the channels are closed: with the run-time error that ended the run, 0 after a
// verdict. It survives a new process's frame, since it is registered before start-up.
using RunEndObserver = void (*)(uint16_t errorCode);
void observeRunEnd(RunEndObserver observer);
// The console keeps its cursor in step with each line end of a report, told how many bytes the
// report wrote since its last line end; before it has registered, a report moves nothing.
using ReportLineEnd = void (*)(uint16_t lineLength);
void registerReportLineEnd(ReportLineEnd routine);

bool stdoutNotConsole();
bool stdinNotConsole();

// The DOS version found at start-up, as major * 256 + minor.
uint16_t dosVersion();

// How long the prompt lets the screen settle before it waits for its key.
constexpr uint32_t promptPauseMicroseconds = 333000;

// Start-up's part: a new process's frame, then what start-up finds and changes, which the services
// read and the end puts back.
void startFrame(uint16_t dosVersion);
void keepCriticalErrorVector(const InterruptVector& previous);
void keepConsoleHandles(bool stdoutNotConsole, bool stdinNotConsole);
void keepBreakSetting(bool setting);
