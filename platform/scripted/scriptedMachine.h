// A machine that answers as a test configures it and records what it was asked, for unit tests.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/textScreen.h"

// What the scripted machine throws where DOS would end the process.
struct ProcessEnded {
    int returnCode;  // -1 for the DOS 1 termination, which has none
};

class ScriptedMachine : public Machine {
public:
    ScriptedMachine();
    virtual ~ScriptedMachine();

    // --- what the test configures ---
    uint8_t versionMajor = 5;
    uint8_t versionMinor = 0;
    uint16_t handleInformation[2] = {deviceWord::console, deviceWord::console};  // handles 0 and 1
    uint8_t mode = 3;
    uint8_t columns = 80;
    uint8_t page = 0;
    std::optional<uint8_t> fontRowCount = 25;        // none: the service is unknown
    std::optional<uint8_t> combination = displayCode::vgaColor;
    std::optional<bool> egaMonochrome = false;       // none: no EGA answers
    std::deque<uint8_t> keys;
    uint8_t drive = 2;
    std::map<uint8_t, std::string> directories = {{2, ""}};  // drive (0 = A:) to current directory
    std::map<std::string, std::string> files;                // full name to contents
    uint16_t missingFileCode = dosError::fileNotFound;
    uint16_t extendedErrorCode = 0;
    // An injected fault of one kind of call: the `nth` call of the kind, counting from 1 over the
    // whole run (0: none), and with `persistent` every later one too, answers `code`. The code
    // failOnCriticalError is a device failure: `failure` goes to the critical-error handler first,
    // which ends the program; with no handler installed it is ignored, as if the user had answered
    // Ignore at DOS's own prompt.
    struct Fault {
        int nth = 0;
        bool persistent = false;
        uint16_t code = dosError::none;
        CriticalError failure{};

        // Every call of the kind refused, or failing on its device.
        static Fault refusal(uint16_t code) { return {1, true, code, {}}; }
        static Fault deviceFailure(CriticalError failure) { return {1, true, dosError::failOnCriticalError, failure}; }
    };
    struct Faults {
        Fault open;
        Fault read;
        Fault move;
        Fault close;
        Fault write;
    };
    Faults faults;
    // The `nth` read (counted as faults count them, 0: none) finds its file cut short: from there on
    // the file ends where that read begins, as when it is truncated while the program reads it.
    int cutShortRead = 0;
    // Calls of the kinds that faults hit, counted over the whole run.
    struct CallsOfEachKind {
        int open = 0;
        int read = 0;
        int move = 0;
        int close = 0;
        int write = 0;
    };
    uint32_t memoryAvailable = 1u << 20;
    bool heldReadsInAnyOrder = false;  // true: as the host, the run-time may make each handle's held reads at once
    bool openAsDevice = false;  // the next opened handle reports a character device
    // true: as DOS, every read copies into the caller's buffer, which the next read overwrites, and
    // nothing of a file is held ahead
    bool readsIntoBuffer = false;

    // --- what the machine saw ---
    std::vector<std::string> calls;   // one entry per call, "name arg ..."
    std::string standardOutput;       // bytes written to handle 1 when it is not the console
    std::string consoleOutput;        // every byte of direct console output
    int handleOneWrites = 0;          // DOS write calls on handle 1
    int fileReads = 0;
    CallsOfEachKind callsMade;        // opens, reads, moves, closes and writes so far
    std::vector<uint16_t> readHandles;  // the handle of each file read, in order
    uint16_t lineHoldingBytes = 0xFFFF;  // all that is asked; less, to keep lines as strings
    std::vector<uint8_t> lineHolding;
    int bells = 0;
    bool breakOn = true;
    TextScreen screen;
    CriticalErrorHandler vector = nullptr;
    InterruptVector previousVector{0x0070, 0x0123};  // DOS's own handler, put back at the end
    std::map<uint16_t, std::string> openNames;  // handle to full name

    bool called(const std::string& call) const;
    int count(const std::string& prefix) const;

    void getVersion(uint8_t& major, uint8_t& minor) override;
    InterruptVector criticalErrorVector() override;
    void installCriticalErrorHandler(CriticalErrorHandler handler) override;
    void restoreCriticalErrorVector(InterruptVector previous) override;
    bool breakChecking() override;
    void setBreakChecking(bool on) override;
    uint16_t deviceInformation(uint16_t handle, uint16_t& information) override;
    uint16_t setDeviceInformation(uint16_t handle, uint16_t information) override;
    void directConsoleOutput(uint8_t byte) override;
    uint16_t writeHandle(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& written) override;
    uint8_t discardTypeAheadAndReadKey() override;
    void wait(uint32_t microseconds) override;
    [[noreturn]] void endProcess(uint8_t returnCode) override;
    [[noreturn]] void endDos1Process() override;
    void* allocateMemory(uint32_t bytes) override;
    void freeMemory(void* block) override;
    uint8_t currentDrive() override;
    uint16_t currentDirectory(uint8_t drive, char* directory) override;
    uint16_t openFile(const char* fullName, uint8_t access, uint16_t& handle) override;
    uint16_t readHandle(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) override;
    uint16_t readWindow(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t reads, ReadWindow& window) override;
    const uint8_t* holdAhead(uint16_t handle, uint16_t kept, uint32_t wanted, uint32_t& ahead) override;
    bool readsHeldInAnyOrder() override { return heldReadsInAnyOrder; }
    uint16_t readInTurn(uint16_t first, uint16_t second, uint16_t count, uint16_t turns, ReadWindow& firstWindow,
                        ReadWindow& secondWindow) override;
    uint16_t movePointer(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position) override;
    uint16_t closeHandle(uint16_t handle) override;
    uint16_t extendedError() override;
    VideoState videoState() override;
    void setVideoMode(uint8_t mode) override;
    void selectScanLines(uint16_t lines) override;
    void loadFont8x8() override;
    bool fontRows(uint8_t& rowsLessOne) override;
    bool displayCombination(uint8_t& code) override;
    bool egaInformation(bool& monochrome) override;
    CursorState cursor(uint8_t page) override;
    void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) override;
    void setCursorShape(uint8_t startLine, uint8_t endLine) override;
    void selectPage(uint8_t page) override;
    void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) override;
    void setBorder(uint8_t color) override;
    void setPaletteRegisters(const uint8_t* registers) override;
    void storeCell(uint8_t page, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) override;
    uint8_t* lineHoldingArea(uint16_t wanted, uint16_t& bytes) override;
    uint8_t* stringSpaceMemory(uint32_t wanted, uint32_t& bytes) override;
    void waitForRetrace() override;

    // Gives the screen the configured geometry; call after changing columns or fontRowCount.
    void resetScreen();
    // The text of one screen row, 1-based.
    std::string rowText(int row) const;
    // Handles opened and not yet closed.
    size_t openHandleCount() const { return handles.size(); }

private:
    struct OpenFile {
        std::string contents;
        uint32_t position = 0;
    };
    // What a read of the file from `position` on finds there, after a cut the read itself may make.
    size_t bytesLeft(OpenFile& file);
    std::map<uint16_t, OpenFile> handles;
    uint16_t nextHandle = 5;
    std::map<void*, uint32_t> blocks;
    uint16_t scanLines = 400;
    void record(const std::string& call) { calls.push_back(call); }
    // Counts one call of a kind; what the fault of that kind makes it answer, none when it misses.
    uint16_t strike(int& made, const Fault& fault);
    long cleanReads() const;
    uint32_t heldAhead(const OpenFile& file, uint16_t count) const;
};
