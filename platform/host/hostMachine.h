// The machine on a POSIX host: DOS's calls over the host's files (hostFiles.h) and standard handles,
// the BIOS's over an emulated text screen drawn on the user's terminal (the Terminal class).
#pragma once

#include <signal.h>

#include <memory>
#include <vector>

#include "platform/host/hostDrives.h"
#include "platform/host/hostFiles.h"
#include "platform/machine.h"
#include "platform/textScreen.h"

class Terminal;

struct HostSettings {
    HostDrives drives;
    bool useTerminal = true;  // false: an off-screen buffer that nobody sees
    bool noColor = false;

    static HostSettings fromEnvironment();
};

class HostMachine : public Machine {
public:
    explicit HostMachine(HostSettings settings);
    virtual ~HostMachine();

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
    bool readsHeldInAnyOrder() override;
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

    const TextScreen& screen() const { return display; }
    uint64_t fileSystemCalls() const { return files.fileSystemCalls(); }

protected:
    // Brings the terminal up to date with the emulated screen, in one write. Done only where the
    // user must see it: at a line end, before a pause, before a key is read; the end draws too.
    void refresh();
    // Draws the last changes and puts the terminal and the signal dispositions back as they were
    // before the run.
    void restoreHost();

private:
    uint16_t fail(const DosResult& result);
    // After a stop and continue the shell has drawn over the screen, and after a change of size
    // the terminal has moved it: it is shown again.
    void redrawAfterStop();
    bool standardHandleIsConsole(int descriptor) const;

    HostFiles files;
    std::unique_ptr<Terminal> terminal;
    TextScreen display;
    std::vector<uint8_t> lineHolding;
    uint8_t mode;
    uint8_t reportedColumns;
    uint16_t scanLines = 400;
    bool screenMayHaveChanged = true;
    bool blankPending = false;
    bool bellPending = false;
    bool stdoutIsConsole;
    CriticalErrorHandler criticalHandler = nullptr;
    uint16_t lastError = 0;
    bool breakOn = true;
    struct sigaction savedInterrupt {};
    struct sigaction savedQuit {};
};
