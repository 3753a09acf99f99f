// The machine on real DOS: INT 21h and INT 10h, the BIOS data area, the text buffer and the CGA's
// status port. Real-mode details only; the DOS rules of the run-time live in services/.
#pragma once

#include "platform/dos/interrupts.h"
#include "platform/machine.h"

class DosMachine final : public Machine {
public:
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
    void waitForRetrace() override;
    uint32_t codeLocation(uintptr_t address, uintptr_t startOfCode) override;
    uint8_t* lineHoldingArea(uint16_t wanted, uint16_t& bytes) override;
    uint8_t* stringSpaceMemory(uint32_t wanted, uint32_t& bytes) override;

private:
    // INT 21h; a failure that the critical-error entry recorded during the call goes to the
    // run-time's handler here, after DOS has returned.
    Registers dos(Registers registers);
    // INT 21h that reports failure by the carry flag: the DOS error code, or 0.
    uint16_t dosResult(Registers& registers);
    uint16_t transfer(uint16_t function, uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& done);
    Registers video(Registers registers);

    CriticalErrorHandler criticalHandler = nullptr;
};
