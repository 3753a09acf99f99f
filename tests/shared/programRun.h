// Running a main routine as a whole process on the scripted machine, for unit tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/scripted/scriptedMachine.h"
#include "platform/host/codeStart.h"
#include "services/frame.h"
#include "services/startUp.h"
#include "services/strings.h"

inline std::function<void()>& scriptedMainRoutine() {
    static std::function<void()> routine;
    return routine;
}

// Starts a process on `machine` whose main routine is `body`; gives the return code it ended with.
inline int runProgram(Machine& machine, std::function<void()> body,
                      uint32_t stringSpaceBytes = defaultStringSpaceBytes) {
    scriptedMainRoutine() = std::move(body);
    installMachine(&machine);
    try {
        startProgram([] { scriptedMainRoutine()(); }, hostCodeStart(), stringSpaceBytes);
    } catch (const ProcessEnded& ended) {
        return ended.returnCode;
    }
    ADD_FAILURE() << "startProgram returned";
    return -2;
}

// A scripted machine whose standard output is a file and whose screen is the usual 80 by 25.
inline void redirectOutput(ScriptedMachine& machine) { machine.handleInformation[1] = deviceWord::fileOn(2); }

// The location in a report: four hex digits, a colon, four hex digits.
constexpr const char* locationPattern = "[0-9A-F]{4}:[0-9A-F]{4}";

inline std::string textOf(const String& string) { return std::string(string.text().chars, string.size()); }

// The message of the error report in `output`, or "" when there is none.
inline std::string reportedError(const std::string& output) {
    const size_t end = output.rfind(" in module HALVO ");
    if (end == std::string::npos) return "";
    const size_t start = output.rfind("\r\n", end);
    return output.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
}

// How a run's output ends: the message of its error report, or else its last line.
inline std::string endingOf(std::string output) {
    const std::string error = reportedError(output);
    if (!error.empty()) return error;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    const size_t lineStart = output.rfind('\n');
    return output.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
}
