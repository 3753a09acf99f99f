//===- platform/machine.h - The DOS and BIOS calls the run-time makes ------===//
//
// A machine answers the DOS (INT 21h) and BIOS (INT 10h) calls that the run-time makes, the way DOS
// and the BIOS answer them: DOS error codes, device-information words, a text display of
// character/attribute cells. Three machines fill this interface: host/ over POSIX and a terminal,
// dos/ over the real interrupts, scripted/ for tests.
//
// Only the calls and their answers belong here, and one extension for speed, the read-ahead, in a
// section of its own. No DOS rule of the run-time (names, channels, error numbers, the console's
// layout) goes into a machine, and no host detail (file descriptors, errno, escape sequences) comes
// out of one.
//
// Contracts every machine keeps:
//  - The run-time's critical-error handler runs after the failing call has returned to the machine,
//    never inside DOS: the handler ends the program, which needs calls DOS does not allow in the
//    middle of one of its own. The failing call then does not return to its caller. dos/ only
//    records the failure in its INT 24h handler and hands it over once INT 21h has returned; host/
//    and scripted/ call the handler from their own code, after the host or script has answered.
//  - wait() only passes time; it reads no key and draws nothing that was not drawn before.
//  - A block from allocateMemory stays valid until freeMemory, the line-holding area for the whole
//    run, the string space for the rest of the program, the read-ahead's bytes as its section
//    says; nothing else hands out pointers.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <stddef.h>
#include <stdint.h>

// DOS error codes, as AX holds them after a failed INT 21h call.
namespace dosError {
constexpr uint16_t none = 0;
constexpr uint16_t invalidFunction = 1;
constexpr uint16_t fileNotFound = 2;
constexpr uint16_t pathNotFound = 3;
constexpr uint16_t tooManyOpenFiles = 4;
constexpr uint16_t accessDenied = 5;
constexpr uint16_t invalidHandle = 6;
constexpr uint16_t insufficientMemory = 8;
constexpr uint16_t invalidDrive = 15;
constexpr uint16_t readFault = 30;
constexpr uint16_t sharingViolation = 0x20;
constexpr uint16_t lockViolation = 0x21;
constexpr uint16_t failOnCriticalError = 0x53;
}

// Device-information word bits (INT 21h AX=4400h).
namespace deviceBit {
constexpr uint16_t consoleInput = 0x01;
constexpr uint16_t consoleOutput = 0x02;
constexpr uint16_t nulDevice = 0x04;
constexpr uint16_t clockDevice = 0x08;
constexpr uint16_t special = 0x10;
constexpr uint16_t raw = 0x20;
constexpr uint16_t notAtEnd = 0x40;           // a device whose input has not ended
constexpr uint16_t characterDevice = 0x80;
constexpr uint16_t characterDriver = 0x8000;  // from the driver's header: a character device
constexpr uint16_t driveMask = 0x3F;          // of a disk file: its drive, 0 = A:
}

// Whole device-information words as DOS answers them.
namespace deviceWord {
constexpr uint16_t device = deviceBit::characterDriver | deviceBit::characterDevice | deviceBit::notAtEnd;
constexpr uint16_t console = device | deviceBit::special | deviceBit::consoleOutput | deviceBit::consoleInput;
constexpr uint16_t nul = deviceBit::characterDriver | deviceBit::characterDevice | deviceBit::nulDevice;
constexpr uint16_t fileOn(uint8_t drive) { return static_cast<uint16_t>(drive & deviceBit::driveMask); }  // 0 = A:
}
static_assert(deviceWord::console == 0x80D3 && deviceWord::nul == 0x8084, "DOS's own words");

// A drive as the calls number it: 19h and a disk file's device word count its place from 0 = A:,
// 47h counts from 1 = A: and takes 0 for the current drive.
namespace dosDrive {
constexpr uint8_t current = 0;                                                         // 47h's
constexpr uint8_t numberOf(uint8_t place) { return static_cast<uint8_t>(place + 1); }  // for 47h
constexpr uint8_t placeOf(uint8_t number) { return static_cast<uint8_t>(number - 1); }  // from 47h, not current
}

// Codes the critical-error interrupt (24h) receives in the low byte of DI.
namespace criticalCode {
constexpr uint8_t writeProtected = 0;
constexpr uint8_t unknownUnit = 1;
constexpr uint8_t notReady = 2;
constexpr uint8_t unknownCommand = 3;
constexpr uint8_t dataError = 4;
constexpr uint8_t seekError = 6;
constexpr uint8_t unknownMedia = 7;
constexpr uint8_t sectorNotFound = 8;
constexpr uint8_t outOfPaper = 9;
constexpr uint8_t writeFault = 0x0A;
constexpr uint8_t readFault = 0x0B;
constexpr uint8_t generalFailure = 0x0C;
}

// What DOS hands the critical-error handler: the failure code, whether AH marked it a disk error,
// and the attribute word of the device header that reported it.
struct CriticalError {
    uint8_t code;
    bool diskError;
    uint16_t deviceAttribute;
};

// The handler never returns: it raises a run-time error, which ends the program. A machine calls it
// once the failing DOS call has returned, outside DOS.
using CriticalErrorHandler = void (*)(const CriticalError&);

// An interrupt vector as the vector table holds it: a far pointer to the handler.
struct InterruptVector {
    uint16_t segment;
    uint16_t offset;
};

// Video service 0Fh.
struct VideoState {
    uint8_t mode;
    uint8_t columns;
    uint8_t page;
};

// Video service 03h; row and column 0-based as the BIOS counts them.
struct CursorState {
    uint8_t row;
    uint8_t column;
    uint8_t startLine;
    uint8_t endLine;
};

// Display combination codes (video service 1A00h).
namespace displayCode {
constexpr uint8_t mda = 0x01;
constexpr uint8_t cga = 0x02;
constexpr uint8_t egaColor = 0x04;
constexpr uint8_t egaMonochrome = 0x05;
constexpr uint8_t vgaMonochrome = 0x07;
constexpr uint8_t vgaColor = 0x08;
constexpr uint8_t mcgaDigital = 0x0A;
constexpr uint8_t mcgaMonochrome = 0x0B;
constexpr uint8_t mcgaColor = 0x0C;
}

// What readWindow and readInTurn answer of a run of reads: where their bytes lie, how many, and how
// many reads made them.
struct ReadWindow {
    const uint8_t* bytes;
    uint32_t delivered;
    uint16_t made;
};

class Machine {
public:
    // DOS process and console services.
    virtual void getVersion(uint8_t& major, uint8_t& minor) = 0;                          // 30h
    virtual InterruptVector criticalErrorVector() = 0;                                     // 35h, vector 24h
    virtual void installCriticalErrorHandler(CriticalErrorHandler handler) = 0;            // 25h, vector 24h
    virtual void restoreCriticalErrorVector(InterruptVector previous) = 0;                 // 25h, vector 24h
    virtual bool breakChecking() = 0;                                                      // 3300h
    virtual void setBreakChecking(bool on) = 0;                                            // 3301h
    virtual uint16_t deviceInformation(uint16_t handle, uint16_t& information) = 0;        // 4400h
    virtual uint16_t setDeviceInformation(uint16_t handle, uint16_t information) = 0;      // 4401h
    virtual void directConsoleOutput(uint8_t byte) = 0;                                    // 06h
    virtual uint16_t writeHandle(uint16_t handle, const uint8_t* bytes, uint16_t count,
                                 uint16_t& written) = 0;                                   // 40h
    virtual uint8_t discardTypeAheadAndReadKey() = 0;                                      // 0C07h
    virtual void wait(uint32_t microseconds) = 0;                                          // BIOS tick count
    [[noreturn]] virtual void endProcess(uint8_t returnCode) = 0;                          // 4Ch
    [[noreturn]] virtual void endDos1Process() = 0;                                        // INT 20h

    // DOS memory (48h, 49h): null when the request cannot be met.
    virtual void* allocateMemory(uint32_t bytes) = 0;
    virtual void freeMemory(void* block) = 0;

    // DOS file services.
    virtual uint8_t currentDrive() = 0;                                                    // 19h, 0 = A:
    // 47h: drive 1 = A: (dosDrive); fills `directory` with the path, no drive and no leading backslash,
    // NUL-ended. DOS writes at most 64 bytes, DOSBox up to 67 (66 characters): give it
    // `currentDirectoryRoom`.
    virtual uint16_t currentDirectory(uint8_t drive, char* directory) = 0;
    virtual uint16_t openFile(const char* fullName, uint8_t access, uint16_t& handle) = 0;  // 3Dh
    virtual uint16_t readHandle(uint16_t handle, uint8_t* buffer, uint16_t count,
                                uint16_t& delivered) = 0;                                  // 3Fh
    virtual uint16_t movePointer(uint16_t handle, uint8_t method, int32_t distance,
                                 uint32_t& position) = 0;                                  // 42h
    virtual uint16_t closeHandle(uint16_t handle) = 0;                                     // 3Eh
    virtual uint16_t extendedError() = 0;                                                  // 59h

    // The read-ahead: an extension of the machine for speed, beside the DOS file services and no
    // DOS call of its own. A machine that holds a file's next bytes in memory (the host's read-ahead)
    // answers runs of 3Fh reads from them and tells where the bytes lie instead of copying them.
    //  - The bytes are the machine's memory, which the caller reads and never writes or frees. The
    //    record of the window is the caller's alone: where its last read's bytes lie and how many
    //    they are, as readWindow answered. The machine keeps none of it; holdAhead is told how many
    //    bytes of the last read the caller still reads where they lie.
    //  - A pointer into the bytes lives until the machine next changes what it holds of that
    //    handle: a read of the handle that asks the system, holdAhead of the handle (which may
    //    gather and move the bytes), or its close. Calls on other handles leave it where it lies.
    //  - Every read answered here is one 3Fh read of the handle, made when and in the order the
    //    calls make them; those answered from held bytes cannot fail.
    //  - A machine without a read-ahead (DOS) keeps the defaults: readWindow is one readHandle
    //    into `buffer`, so the window lies in the caller's buffer; holdAhead holds nothing;
    //    readInTurn, never asked with nothing ahead, refuses; and readsHeldInAnyOrder is false.
    //
    // 3Fh for a run of reads of `count` bytes each, with the bytes left where the machine holds them
    // rather than copied. The first read is made as readHandle makes it (into `buffer` where the
    // machine holds nothing of the file); then up to `reads` in all while the last one delivered its
    // full count and the next can be answered from what the machine holds, without asking the system
    // and so without fail. `made` counts the reads, `delivered` their bytes, which lie at `bytes`.
    virtual uint16_t readWindow(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t reads, ReadWindow& window);
    // No read: where the last `kept` bytes the handle's reads delivered lie now, the position being
    // just after them, and in `ahead` how many bytes behind them the machine holds, which the next
    // reads would deliver from memory; null and none ahead where it holds nothing of them. It may
    // first gather up to `wanted` bytes ahead from the file, moving what it holds; gathering that
    // fails gathers nothing, and the read that needs those bytes meets the failure.
    virtual const uint8_t* holdAhead(uint16_t handle, uint16_t kept, uint32_t wanted, uint32_t& ahead);
    // Reads of `count` bytes of two handles in turn, `turns` times: one of `first`, then one of
    // `second`, each answered from the bytes ahead that holdAhead last told of its handle (the
    // caller asks for no more) and left where they lie; the windows tell as readWindow's do.
    virtual uint16_t readInTurn(uint16_t first, uint16_t second, uint16_t count, uint16_t turns,
                                ReadWindow& firstWindow, ReadWindow& secondWindow);
    // Whether nothing the machine answers depends on the order in which reads of held bytes of
    // different handles are made (those reads never fail), so that a caller may make each handle's
    // at once rather than in turn.
    virtual bool readsHeldInAnyOrder();

    // BIOS video services.
    virtual VideoState videoState() = 0;                                                   // 0Fh
    virtual void setVideoMode(uint8_t mode) = 0;                                           // 00h
    virtual void selectScanLines(uint16_t lines) = 0;                                      // 12h/30h
    virtual void loadFont8x8() = 0;                                                        // 1112h
    virtual bool fontRows(uint8_t& rowsLessOne) = 0;                                       // 1130h
    virtual bool displayCombination(uint8_t& code) = 0;                                    // 1A00h
    virtual bool egaInformation(bool& monochrome) = 0;                                     // 12h/10h
    virtual CursorState cursor(uint8_t page) = 0;                                          // 03h
    virtual void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) = 0;         // 02h
    virtual void setCursorShape(uint8_t startLine, uint8_t endLine) = 0;                   // 01h
    virtual void selectPage(uint8_t page) = 0;                                             // 05h
    virtual void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right) = 0;                              // 06h
    virtual void setBorder(uint8_t color) = 0;                                             // 0Bh, BH = 0
    virtual void setPaletteRegisters(const uint8_t* registers) = 0;                        // 1002h, 17 bytes
    // Stores one cell, character then attribute, into the text buffer of the display page; row and
    // column 0-based. The buffer lies outside the program's memory on DOS, so only the machine writes it.
    virtual void storeCell(uint8_t page, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) = 0;
    virtual void waitForRetrace() = 0;                                                     // CGA status port

    // The place a report names for a code address: the segment in the high word, the offset in the
    // low word. A machine whose code has no segments gives the distance from `startOfCode`, which is
    // the same in every run of one build.
    virtual uint32_t codeLocation(uintptr_t address, uintptr_t startOfCode);

    // Memory the comparison keeps a line's bytes in while the other copy's line is read, fixed for
    // the run: at least `minimumLineHolding` bytes and at most `wanted`, in `bytes` its size. A line
    // that outgrows it is kept as a string, which gives the same results; a small segment hands out
    // little.
    virtual uint8_t* lineHoldingArea(uint16_t wanted, uint16_t& bytes) = 0;

    // The memory of the string space: at most `wanted` bytes, in `bytes` its size, aligned for a
    // pointer and a 32-bit count. It stays valid after the run and the machine have ended, since a
    // string left from a run gives its block up only when the next run starts the space again.
    virtual uint8_t* stringSpaceMemory(uint32_t wanted, uint32_t& bytes) = 0;

protected:
    ~Machine() = default;
};

// Room for the longest current directory any DOS answers, and the longest one DOS itself gives.
constexpr uint16_t currentDirectoryRoom = 68;
constexpr uint16_t maxCurrentDirectory = 63;

// The smallest line-holding area: more than the 512 bytes the comparison passes over at once.
constexpr uint16_t minimumLineHolding = 1024;

// The machine the run-time talks to; installed once before start-up.
void installMachine(Machine* machine);
Machine& machine();
