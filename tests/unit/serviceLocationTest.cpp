// The place a report names, for every service the check calls: the whole check runs, the service
// fails at one of the check's calls, and the location must be the return address of that call, in
// the check's own code. The call sites are read from this test binary's symbols and instructions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/check.h"
#include "elfSymbols.h"
#include "programRun.h"
#include "services/channels.h"
#include "services/console.h"
#include "services/readers.h"
#include "services/sameLines.h"

namespace {

// Whether `returnAddress` follows a direct call of `target` (E8 and a 32-bit distance on x86-64).
bool followsCallOf(uintptr_t returnAddress, uintptr_t target) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(returnAddress - 5);
    int32_t distance = 0;
    memcpy(&distance, bytes + 1, sizeof distance);
    return bytes[0] == 0xE8 && returnAddress + static_cast<intptr_t>(distance) == target;
}

constexpr const char* configuration = "C:\\ORIG\r\nC:\\COPY\r\n";

// Three pairs of copies alike; a test changes what its row needs.
void sameCopies(ScriptedMachine& dos) {
    redirectOutput(dos);
    dos.combination = displayCode::cga;  // a display whose border each color change sets
    dos.files["C:\\HALVO.CFG"] = configuration;
    for (const char* name : {"\\IBMBIO.COM", "\\IBMDOS.COM", "\\COMMAND.COM"}) {
        dos.files[std::string("C:\\ORIG") + name] = "line one\r\nline two\r\n";
        dos.files[std::string("C:\\COPY") + name] = "line one\r\nline two\r\n";
    }
}

// A machine on which one call fails on its device, as a test sets it: the reads of one file from
// the nth on, the nth border call, the clearing scroll, the bell.
class FailingMachine : public ScriptedMachine {
public:
    std::string failingName;
    int failFrom = 1;
    uint16_t readWindow(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t reads, ReadWindow& window) override {
        if (reads > 0 && openNames[handle] == failingName && ++readsOfIt >= failFrom) {
            vector(CriticalError{criticalCode::readFault, true, 0});
        }
        return ScriptedMachine::readWindow(handle, buffer, count, reads, window);
    }
    int setBorderFailing = 0;
    void setBorder(uint8_t color) override {
        if (++borders == setBorderFailing) vector(CriticalError{criticalCode::generalFailure, false, 0});
        ScriptedMachine::setBorder(color);
    }
    bool failScroll = false;
    void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) override {
        if (failScroll && lines == 0) vector(CriticalError{criticalCode::generalFailure, false, 0});
        ScriptedMachine::scrollUp(lines, attribute, top, left, bottom, right);
    }
    bool failBell = false;
    void directConsoleOutput(uint8_t byte) override {
        if (failBell && byte == 0x07) {
            failBell = false;
            vector(CriticalError{criticalCode::generalFailure, false, 0});
        }
        ScriptedMachine::directConsoleOutput(byte);
    }

private:
    int readsOfIt = 0;
    int borders = 0;
};

struct Row {
    const char* service;
    uintptr_t entry;                    // what the check's call calls
    std::vector<std::string> callers;   // the check's function that makes the call, or the one it is inlined into
    const char* error;                  // what the failure reports
    std::function<void(FailingMachine&)> failure;
    uint32_t stringSpace = defaultStringSpaceBytes;
};

template <typename Service>
uintptr_t entryOf(const Service&) {
    return reinterpret_cast<uintptr_t>(&Service::enter);
}

TEST(ServiceLocation, EveryServiceTheCheckCallsNamesTheChecksCall) {
    const std::vector<Row> rows = {
        {"setTextColor, the first", entryOf(setTextColor), {"runCheck"}, "Device I/O error",
         [](FailingMachine& dos) { dos.setBorderFailing = 1; }},
        {"setTextColor, the last", entryOf(setTextColor), {"runCheck"}, "Device I/O error",
         [](FailingMachine& dos) { dos.setBorderFailing = 4; }},
        {"setTextColor, before a warning", entryOf(setTextColor), {"(anonymous namespace)::warnAbout", "runCheck"},
         "Device I/O error",
         [](FailingMachine& dos) {
             dos.files["C:\\COPY\\IBMBIO.COM"] = "line one\r\nline two, changed\r\n";
             dos.setBorderFailing = 4;
         }},
        {"clearScreen", entryOf(clearScreen), {"runCheck"}, "Device I/O error",
         [](FailingMachine& dos) { dos.failScroll = true; }},
        {"printLine", entryOf(printLine), {"runCheck"}, "Device fault",
         [](FailingMachine& dos) {
             dos.faults.write = {1, false, dosError::failOnCriticalError, {criticalCode::writeFault, false, 0}};
         }},
        {"soundBell", entryOf(soundBell), {"(anonymous namespace)::warnAbout", "runCheck"}, "Device I/O error",
         [](FailingMachine& dos) {
             dos.files["C:\\COPY\\IBMDOS.COM"] = "line one\r\nline two, changed\r\n";
             dos.failBell = true;
         }},
        {"openChannel of the configuration", entryOf(openChannel), {"readConfiguration"}, "File not found",
         [](FailingMachine& dos) { dos.files.erase("C:\\HALVO.CFG"); }},
        {"readStringField, the first", entryOf(readStringField), {"readConfiguration"}, "Input past end of file",
         [](FailingMachine& dos) { dos.files["C:\\HALVO.CFG"] = ""; }},
        {"readStringField, the second", entryOf(readStringField), {"readConfiguration"}, "Input past end of file",
         [](FailingMachine& dos) { dos.files["C:\\HALVO.CFG"] = "C:\\ORIG\r\n"; }},
        {"closeChannels of the configuration", entryOf(closeChannels), {"readConfiguration"},
         "Path/File access error",
         [](FailingMachine& dos) { dos.faults.close = ScriptedMachine::Fault::refusal(dosError::accessDenied); }},
        {"openChannel of a copy", entryOf(openChannel), {"(anonymous namespace)::openCopy", "compareFilePair"},
         "File not found",
         [](FailingMachine& dos) { dos.files.erase("C:\\ORIG\\IBMDOS.COM"); }},
        // Room for the two prefixes, none for a full name.
        {"joinStrings", entryOf(joinStrings), {"(anonymous namespace)::openCopy", "compareFilePair"},
         "Out of string space", [](FailingMachine&) {}, 64},
        {"channelLength, the first", entryOf(channelLength), {"compareFilePair"}, "Bad record number",
         [](FailingMachine& dos) { dos.faults.move = {1, false, dosError::invalidHandle, {}}; }},
        {"channelLength, the second", entryOf(channelLength), {"compareFilePair"}, "Bad record number",
         [](FailingMachine& dos) { dos.faults.move = {4, false, dosError::invalidHandle, {}}; }},
        {"endOfFile", entryOf(endOfFile), {"compareFilePair"}, "Device I/O error",
         [](FailingMachine& dos) { dos.failingName = "C:\\COPY\\IBMBIO.COM"; }},
        {"holdLine", entryOf(holdLine), {"compareFilePair"}, "Device I/O error",
         [](FailingMachine& dos) {
             dos.files["C:\\COPY\\IBMBIO.COM"] = dos.files["C:\\ORIG\\IBMBIO.COM"] = std::string(600, 'a');
             dos.failingName = "C:\\COPY\\IBMBIO.COM";
             dos.failFrom = 2;
         }},
        {"sameAsHeldLine", entryOf(sameAsHeldLine), {"compareFilePair"}, "Device I/O error",
         [](FailingMachine& dos) { dos.failingName = "C:\\ORIG\\IBMBIO.COM"; }},
        {"closeChannels, the first of a pair", entryOf(closeChannels), {"compareFilePair"},
         "Path/File access error",
         [](FailingMachine& dos) { dos.faults.close = {2, false, dosError::accessDenied, {}}; }},
        {"closeChannels, the second of a pair", entryOf(closeChannels), {"compareFilePair"},
         "Path/File access error",
         [](FailingMachine& dos) { dos.faults.close = {3, false, dosError::accessDenied, {}}; }},
    };
    const std::multimap<std::string, ElfFunction> functions = elfFunctions("/proc/self/exe");
    // Where the code was loaded: runCheck's address less its symbol's value.
    const uintptr_t bias = reinterpret_cast<uintptr_t>(&runCheck) - functionValue(functions, "runCheck");
    std::map<std::string, uintptr_t> firstOfEach;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.service);
        FailingMachine dos;
        sameCopies(dos);
        row.failure(dos);
        runProgram(dos, [] { runCheck(); }, row.stringSpace);
        const std::string& output = dos.consoleOutput;
        EXPECT_EQ(reportedError(output), row.error);
        const size_t at = output.rfind(" at address ");
        ASSERT_NE(at, std::string::npos) << output;
        unsigned segment = 0;
        unsigned offset = 0;
        ASSERT_EQ(sscanf(output.c_str() + at, " at address %4X:%4X", &segment, &offset), 2) << output;
        const uintptr_t returnAddress = hostCodeStart() + (segment << 16 | offset);

        EXPECT_TRUE(withinOneOf(functions, row.callers, returnAddress - bias))
            << "the location lies outside " << row.callers.front();
        EXPECT_TRUE(followsCallOf(returnAddress, row.entry)) << "the location follows no call of " << row.service;
        // Two calls of one service are two places.
        const std::string service = std::string(row.service).substr(0, std::string(row.service).find(','));
        if (std::string(row.service).find(',') != std::string::npos) {
            const auto [first, added] = firstOfEach.emplace(service, returnAddress);
            if (!added) {
                EXPECT_NE(first->second, returnAddress);
            }
        }
    }
}

}  // namespace
