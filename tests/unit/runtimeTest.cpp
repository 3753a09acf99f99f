// Start-up, the error report, the prompt and the end, against the scripted machine.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "programRun.h"
#include "services/console.h"
#include "services/serviceEntry.h"

namespace {

const std::regex reportLine(std::string("\r\n(.*) in module HALVO    at address ") + locationPattern + "\r\n");

TEST(ErrorReport, ExactBytesWithAndWithoutAText) {
    struct Case {
        uint16_t number;
        const char* text;
    };
    for (const Case& c : {Case{53, "File not found"}, Case{62, "Input past end of file"}, Case{1, "Unprintable error"},
                          Case{100, "Unprintable error"}, Case{255, "Unprintable error"}}) {
        SCOPED_TRACE("error " + std::to_string(c.number));
        ScriptedMachine dos;
        redirectOutput(dos);
        const int returnCode = runProgram(dos, [&c] {
            printLine("before");
            raiseError(c.number);
        });
        EXPECT_EQ(returnCode, 0);
        std::smatch match;
        const std::string after = dos.standardOutput.substr(8);
        EXPECT_EQ(dos.standardOutput.substr(0, 8), "before\r\n");
        ASSERT_TRUE(std::regex_match(after, match, reportLine)) << after;
        EXPECT_EQ(match[1], c.text);
        EXPECT_FALSE(dos.called("discardTypeAheadAndReadKey"));
    }
}

TEST(ErrorReport, OnTheScreenKeepsTheCellsAttributesAndPrompts) {
    ScriptedMachine dos;
    dos.keys = {'x'};
    runProgram(dos, [] {
        setTextColor(11);
        clearScreen();
        printLine("banner");
        printLine("");
        setTextColor(14);
        raiseError(53);
    });
    EXPECT_EQ(dos.rowText(4).substr(0, 14), "File not found");
    EXPECT_EQ(dos.rowText(3), std::string(80, ' '));
    EXPECT_EQ(dos.screen.attribute(3, 0), 0x0B);  // the clear-screen's, not the text color's
    EXPECT_EQ(dos.rowText(6).substr(0, 31), "Hit any key to return to system");
    EXPECT_EQ(dos.screen.cursorRow, 6);  // row 7: below the prompt
    EXPECT_EQ(dos.screen.cursorColumn, 0);
    EXPECT_TRUE(dos.called("wait " + std::to_string(promptPauseMicroseconds)));
    EXPECT_TRUE(dos.keys.empty());
    EXPECT_EQ(dos.consoleOutput.find('x'), std::string::npos);  // the key is not shown
}

// DOS wraps a report line longer than the row; the cursor the end leaves follows where the text
// really ended, below the prompt, on 40 columns as on 80. Redirected, nothing is on the screen and
// each line end is one row.
TEST(ErrorReport, TheCursorEndsBelowTheTextAReportWraps) {
    struct Case {
        uint8_t mode;
        uint8_t columns;
        bool redirected;
        int promptRow;  // 1-based; 0 for none
        int cursorRow;  // 1-based, after the key
    };
    for (const Case& c : {Case{3, 80, false, 6, 7}, Case{1, 40, false, 7, 8}, Case{1, 40, true, 0, 3}}) {
        SCOPED_TRACE(std::to_string(c.columns) + (c.redirected ? " redirected" : ""));
        ScriptedMachine dos;
        dos.mode = c.mode;
        dos.columns = c.columns;
        dos.resetScreen();
        if (c.redirected) redirectOutput(dos);
        dos.keys = {'x'};
        runProgram(dos, [] {
            setTextColor(11);
            clearScreen();
            printLine("banner");
            printLine("");
            raiseError(53);  // "File not found in module HALVO    at address SSSS:OOOO": 52 bytes
        });
        if (c.promptRow != 0) {
            EXPECT_EQ(dos.rowText(c.promptRow).substr(0, 31), "Hit any key to return to system");
            EXPECT_EQ(dos.rowText(c.cursorRow), std::string(c.columns, ' '));
        }
        EXPECT_EQ(dos.screen.cursorRow + 1, c.cursorRow);
        EXPECT_EQ(dos.screen.cursorColumn, 0);
    }
}

TEST(ErrorReport, PromptOnlyWhenBothHandlesAreTheConsole) {
    struct Case {
        uint16_t input;
        uint16_t output;
        bool prompt;
    };
    for (const Case& c : {Case{0x80D3, 0x80D3, true}, Case{0x0002, 0x80D3, false}, Case{0x8084, 0x80D3, false},
                          Case{0x80D3, 0x0002, false}, Case{0x80D3, 0x8084, false}, Case{0x80C0, 0x80D3, false}}) {
        SCOPED_TRACE("input " + std::to_string(c.input) + ", output " + std::to_string(c.output));
        ScriptedMachine dos;
        dos.handleInformation[0] = c.input;
        dos.handleInformation[1] = c.output;
        runProgram(dos, [] { raiseError(53); });
        EXPECT_EQ(dos.called("discardTypeAheadAndReadKey"), c.prompt) << c.input << " " << c.output;
        EXPECT_EQ(dos.consoleOutput.find("Hit any key") != std::string::npos, c.prompt);
    }
}

TEST(Frame, EndProgramWritesNothingAndPutsTheMachineBack) {
    ScriptedMachine dos;
    dos.breakOn = true;
    redirectOutput(dos);
    const int returnCode = runProgram(dos, [] {
        printLine("No Viruses Detected!");
        endProgram();
    });
    EXPECT_EQ(returnCode, 0);
    EXPECT_EQ(dos.standardOutput, "No Viruses Detected!\r\n");
    EXPECT_TRUE(dos.called("setBreakChecking off"));
    EXPECT_EQ(dos.calls[dos.calls.size() - 3], "setBreakChecking on");
    EXPECT_EQ(dos.calls[dos.calls.size() - 2], "restoreCriticalErrorVector 0070:0123");
    EXPECT_EQ(dos.calls.back(), "endProcess 0");

    ScriptedMachine fallsOff;  // a main routine that returns ends the same way
    EXPECT_EQ(runProgram(fallsOff, [] {}), 0);
    EXPECT_EQ(fallsOff.calls.back(), "endProcess 0");
}

TEST(Frame, OldDosVersions) {
    ScriptedMachine dos1;
    dos1.versionMajor = 1;
    bool ran = false;
    EXPECT_EQ(runProgram(dos1, [&ran] { ran = true; }), -1);
    EXPECT_EQ(dos1.calls, (std::vector<std::string>{"getVersion", "endDos1Process"}));
    EXPECT_TRUE(dos1.consoleOutput.empty());

    for (uint8_t minor : {0, 9}) {
        ScriptedMachine dos2;
        dos2.versionMajor = 2;
        dos2.versionMinor = minor;
        EXPECT_EQ(runProgram(dos2, [&ran] { ran = true; }), 0);
        EXPECT_EQ(dos2.consoleOutput, "\r\nRequires DOS 2.10 or later");
        EXPECT_FALSE(dos2.called("installCriticalErrorHandler"));
        EXPECT_FALSE(dos2.called("setBreakChecking off"));
        EXPECT_FALSE(dos2.called("setBreakChecking on"));
        EXPECT_FALSE(dos2.called("discardTypeAheadAndReadKey"));
    }
    EXPECT_FALSE(ran);

    ScriptedMachine dos210;
    dos210.versionMajor = 2;
    dos210.versionMinor = 10;
    EXPECT_EQ(runProgram(dos210, [&ran] { ran = true; }), 0);
    EXPECT_TRUE(ran);
}

// Two call sites in one routine, each the program's own call of a failing service.
[[gnu::noinline]] void failAt(int site) {
    if (site == 1) setTextColor(99);
    setTextColor(98);
}

std::string locationOfFailure(int site) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(dos, [site] { failAt(site); });
    return dos.standardOutput.substr(dos.standardOutput.size() - 11, 9);
}

TEST(ErrorReport, LocationNamesTheProgramsCall) {
    EXPECT_EQ(locationOfFailure(1), locationOfFailure(1));
    EXPECT_NE(locationOfFailure(1), locationOfFailure(2));
    EXPECT_TRUE(std::regex_match(locationOfFailure(2), std::regex(locationPattern)));
}

// The program interpreter named in an ELF file, or "" when it names none.
std::string interpreterOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    for (int i = 0; file && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<uint64_t>(i) * header.e_phentsize));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (segment.p_type != PT_INTERP) continue;
        std::string name(segment.p_filesz, '\0');
        file.seekg(static_cast<std::streamoff>(segment.p_offset));
        file.read(name.data(), static_cast<std::streamsize>(name.size()));
        return name.c_str();
    }
    return "";
}

// The helper's "location load-address" line; through the program interpreter when one is given,
// which loads the code elsewhere than exec does, whether or not the system randomises addresses.
std::pair<std::string, std::string> locationInAnotherProcess(const std::string& interpreter = "") {
    const std::string command = (interpreter.empty() ? "" : interpreter + " ") + HALVO_LOCATION_HELPER;
    FILE* helper = popen(command.c_str(), "r");
    char location[16] = {};
    char loadAddress[32] = {};
    const int fields = helper ? fscanf(helper, "%15s %31s", location, loadAddress) : 0;
    if (helper) {
        EXPECT_EQ(pclose(helper), 0);
    }
    EXPECT_EQ(fields, 2) << command;
    return {location, loadAddress};
}

TEST(ErrorReport, LocationIsTheSameInEveryProcessOfOneBuild) {
    const auto [location, loadAddress] = locationInAnotherProcess();
    EXPECT_TRUE(std::regex_match(location, std::regex(locationPattern))) << location;
    EXPECT_EQ(locationInAnotherProcess().first, location);
    const std::string interpreter = interpreterOf(HALVO_LOCATION_HELPER);
    if (interpreter.empty()) return;  // a static helper always loads at one address
    const auto [movedLocation, movedAddress] = locationInAnotherProcess(interpreter);
    EXPECT_NE(movedAddress, loadAddress);  // the code really stood elsewhere
    EXPECT_EQ(movedLocation, location);
}

// A machine with segments names the place itself: the report prints what it answers.
class SegmentedMachine : public ScriptedMachine {
public:
    uintptr_t asked = 0;
    uint32_t codeLocation(uintptr_t address, uintptr_t) override {
        asked = address;
        return 0x0192u << 16 | static_cast<uint16_t>(address);
    }
};

TEST(ErrorReport, LocationFromAMachineWithSegments) {
    SegmentedMachine dos;
    redirectOutput(dos);
    runProgram(dos, [] { failAt(1); });
    char expected[10];
    snprintf(expected, sizeof expected, "0192:%04X", static_cast<unsigned>(dos.asked & 0xFFFF));
    EXPECT_EQ(dos.standardOutput.substr(dos.standardOutput.size() - 11, 9), expected);

    SegmentedMachine other;  // the other call site is another address
    redirectOutput(other);
    runProgram(other, [] { failAt(2); });
    EXPECT_NE(other.asked, dos.asked);
}

TEST(ErrorReport, AFailureWhileEndingEndsWithoutASecondReport) {
    ScriptedMachine dos;
    dos.faults.write = ScriptedMachine::Fault::deviceFailure(CriticalError{criticalCode::writeFault, false, 0});
    redirectOutput(dos);
    EXPECT_EQ(runProgram(dos, [] { printLine("x"); }), 0);
    EXPECT_EQ(dos.count("endProcess"), 1);
    EXPECT_TRUE(dos.called("restoreCriticalErrorVector 0070:0123"));
}

}  // namespace
