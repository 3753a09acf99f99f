// DOS and BIOS calls answered by the real interrupts.
#include "platform/dos/dosMachine.h"

#include "platform/dos/farMemory.h"
#include "platform/dos/memoryPool.h"

extern "C" {
volatile CriticalRecord criticalRecord;
volatile uint8_t criticalAnswer;
}

namespace {

// Zero-initialised, so it takes no room in the program file.
MemoryPool pool;

constexpr uint16_t biosData = 0x0040;
constexpr uint16_t biosMode = 0x0049;
constexpr uint16_t biosColumns = 0x004A;
constexpr uint16_t biosPageBytes = 0x004C;
constexpr uint16_t biosCrtcPort = 0x0063;
constexpr uint16_t biosTicks = 0x006C;
constexpr uint32_t microsecondsPerTick = 54925;  // the timer runs at 1193182 Hz / 65536
constexpr uint8_t criticalVector = 0x24;
constexpr uint8_t retraceBit = 0x01;
// A status port that never changes (no adapter answers there) must not hold the program for ever:
// after one wait in vain the stores go ahead without waiting.
constexpr uint16_t retraceTries = 0xFFFF;
bool retraceSeen = true;

Registers withAx(uint16_t ax) {
    Registers registers{};
    registers.ax = ax;
    registers.ds = dataSegment();
    registers.es = registers.ds;
    return registers;
}

// Bit 7 of AH in a critical error: set for a character device or a bad FAT, clear for a disk.
constexpr uint8_t notADiskError = 0x80;

uint8_t high(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t low(uint16_t word) { return static_cast<uint8_t>(word); }
uint16_t word(uint8_t highByte, uint8_t lowByte) { return static_cast<uint16_t>(highByte << 8 | lowByte); }

}  // namespace

Registers DosMachine::dos(Registers registers) {
    callDos(&registers);
    if (criticalRecord.pending) {
        criticalRecord.pending = 0;
        const CriticalError failure{criticalRecord.code, (criticalRecord.kind & notADiskError) == 0, criticalRecord.attribute};
        if (criticalHandler != nullptr) criticalHandler(failure);
    }
    return registers;
}

uint16_t DosMachine::dosResult(Registers& registers) {
    registers = dos(registers);
    return registers.carry ? registers.ax : dosError::none;
}

Registers DosMachine::video(Registers registers) {
    callVideo(&registers);
    return registers;
}

void DosMachine::getVersion(uint8_t& major, uint8_t& minor) {
    const Registers answer = dos(withAx(0x3000));
    major = low(answer.ax);
    minor = high(answer.ax);
}

InterruptVector DosMachine::criticalErrorVector() {
    const Registers answer = dos(withAx(0x3500 | criticalVector));
    return InterruptVector{answer.es, answer.bx};
}

void DosMachine::installCriticalErrorHandler(CriticalErrorHandler handler) {
    uint8_t major = 0;
    uint8_t minor = 0;
    getVersion(major, minor);
    criticalAnswer = word(major, minor) >= word(3, 10) ? 3 : 0;
    criticalRecord.pending = 0;
    criticalHandler = handler;
    Registers call = withAx(0x2500 | criticalVector);
    call.ds = codeSegment();
    call.dx = offsetOf(reinterpret_cast<const void*>(&criticalErrorEntry));
    dos(call);
}

void DosMachine::restoreCriticalErrorVector(InterruptVector previous) {
    Registers call = withAx(0x2500 | criticalVector);
    call.ds = previous.segment;
    call.dx = previous.offset;
    dos(call);
    criticalHandler = nullptr;
}

bool DosMachine::breakChecking() { return low(dos(withAx(0x3300)).dx) != 0; }

void DosMachine::setBreakChecking(bool on) {
    Registers call = withAx(0x3301);
    call.dx = on ? 1 : 0;
    dos(call);
}

uint16_t DosMachine::deviceInformation(uint16_t handle, uint16_t& information) {
    Registers call = withAx(0x4400);
    call.bx = handle;
    const uint16_t result = dosResult(call);
    if (result == dosError::none) information = call.dx;
    return result;
}

uint16_t DosMachine::setDeviceInformation(uint16_t handle, uint16_t information) {
    Registers call = withAx(0x4401);
    call.bx = handle;
    call.dx = low(information);  // DH must be 0
    return dosResult(call);
}

void DosMachine::directConsoleOutput(uint8_t byte) {
    Registers call = withAx(0x0600);
    call.dx = byte;
    dos(call);
}

// Reads (3Fh) or writes (40h) `count` bytes at `bytes` through a handle; `done` is how many.
uint16_t DosMachine::transfer(uint16_t function, uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& done) {
    Registers call = withAx(function);
    call.bx = handle;
    call.cx = count;
    call.dx = offsetOf(bytes);
    const uint16_t result = dosResult(call);
    done = result == dosError::none ? call.ax : 0;
    return result;
}

uint16_t DosMachine::writeHandle(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& written) {
    return transfer(0x4000, handle, bytes, count, written);
}

uint8_t DosMachine::discardTypeAheadAndReadKey() { return low(dos(withAx(0x0C07)).ax); }

// The BIOS tick count advances 18.2 times a second on every PC, the XT included, which lacks the
// wait of INT 15h 86h. Counting changes, not differences, passes midnight's reset unharmed.
void DosMachine::wait(uint32_t microseconds) {
    uint32_t ticks = (microseconds + microsecondsPerTick - 1) / microsecondsPerTick;
    uint16_t last = farWord(biosData, biosTicks);
    while (ticks > 0) {
        const uint16_t now = farWord(biosData, biosTicks);
        if (now != last) {
            last = now;
            --ticks;
        }
    }
}

void DosMachine::endProcess(uint8_t returnCode) {
    dos(withAx(word(0x4C, returnCode)));
    __builtin_unreachable();
}

void DosMachine::endDos1Process() {
    asm volatile("int $0x20");
    __builtin_unreachable();
}

void* DosMachine::allocateMemory(uint32_t bytes) { return pool.allocate(bytes); }

void DosMachine::freeMemory(void* block) { pool.free(block); }

uint8_t DosMachine::currentDrive() { return low(dos(withAx(0x1900)).ax); }

uint16_t DosMachine::currentDirectory(uint8_t drive, char* directory) {
    Registers call = withAx(0x4700);
    call.dx = drive;
    call.si = offsetOf(directory);
    return dosResult(call);
}

uint16_t DosMachine::openFile(const char* fullName, uint8_t access, uint16_t& handle) {
    Registers call = withAx(word(0x3D, access));
    call.dx = offsetOf(fullName);
    const uint16_t result = dosResult(call);
    if (result == dosError::none) handle = call.ax;
    return result;
}

uint16_t DosMachine::readHandle(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
    return transfer(0x3F00, handle, buffer, count, delivered);
}

uint16_t DosMachine::movePointer(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position) {
    Registers call = withAx(word(0x42, method));
    call.bx = handle;
    call.cx = static_cast<uint16_t>(static_cast<uint32_t>(distance) >> 16);
    call.dx = static_cast<uint16_t>(distance);
    const uint16_t result = dosResult(call);
    if (result == dosError::none) position = static_cast<uint32_t>(call.dx) << 16 | call.ax;
    return result;
}

uint16_t DosMachine::closeHandle(uint16_t handle) {
    Registers call = withAx(0x3E00);
    call.bx = handle;
    return dosResult(call);
}

uint16_t DosMachine::extendedError() {
    Registers call = withAx(0x5900);
    call.bx = 0;
    return dos(call).ax;
}

VideoState DosMachine::videoState() {
    const Registers answer = video(withAx(0x0F00));
    return VideoState{low(answer.ax), high(answer.ax), high(answer.bx)};
}

void DosMachine::setVideoMode(uint8_t mode) { video(withAx(mode)); }

void DosMachine::selectScanLines(uint16_t lines) {
    Registers call = withAx(lines <= 200 ? 0x1200 : lines <= 350 ? 0x1201 : 0x1202);
    call.bx = 0x30;
    video(call);
}

void DosMachine::loadFont8x8() { video(withAx(0x1112)); }

// An adapter without the service leaves DL as it was, and no text mode has a single row.
bool DosMachine::fontRows(uint8_t& rowsLessOne) {
    Registers call = withAx(0x1130);
    call.dx = 0;
    const Registers answer = video(call);
    if (low(answer.dx) == 0) return false;
    rowsLessOne = low(answer.dx);
    return true;
}

bool DosMachine::displayCombination(uint8_t& code) {
    const Registers answer = video(withAx(0x1A00));
    if (low(answer.ax) != 0x1A) return false;
    code = low(answer.bx);
    return true;
}

// An adapter without the EGA's service leaves BL at 10h.
bool DosMachine::egaInformation(bool& monochrome) {
    Registers call = withAx(0x1200);
    call.bx = 0xFF10;
    const Registers answer = video(call);
    if (low(answer.bx) == 0x10) return false;
    monochrome = high(answer.bx) != 0;
    return true;
}

CursorState DosMachine::cursor(uint8_t page) {
    Registers call = withAx(0x0300);
    call.bx = word(page, 0);
    const Registers answer = video(call);
    return CursorState{high(answer.dx), low(answer.dx), high(answer.cx), low(answer.cx)};
}

void DosMachine::setCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    Registers call = withAx(0x0200);
    call.bx = word(page, 0);
    call.dx = word(row, column);
    video(call);
}

void DosMachine::setCursorShape(uint8_t startLine, uint8_t endLine) {
    Registers call = withAx(0x0100);
    call.cx = word(startLine, endLine);
    video(call);
}

void DosMachine::selectPage(uint8_t page) { video(withAx(word(0x05, page))); }

void DosMachine::scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    Registers call = withAx(word(0x06, lines));
    call.bx = word(attribute, 0);
    call.cx = word(top, left);
    call.dx = word(bottom, right);
    video(call);
}

void DosMachine::setBorder(uint8_t color) {
    Registers call = withAx(0x0B00);
    call.bx = color;
    video(call);
}

void DosMachine::setPaletteRegisters(const uint8_t* registers) {
    Registers call = withAx(0x1002);
    call.dx = offsetOf(registers);
    video(call);
}

// The BIOS data area knows the mode, the row length and the page size on every adapter; mode 7
// keeps its buffer at B000h, every other text mode at B800h.
void DosMachine::storeCell(uint8_t page, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) {
    const uint16_t segment = farByte(biosData, biosMode) == 7 ? 0xB000 : 0xB800;
    const uint16_t columns = farWord(biosData, biosColumns);
    const uint16_t offset = static_cast<uint16_t>(page * farWord(biosData, biosPageBytes) + (row * columns + column) * 2);
    storeFarWord(segment, offset, word(attribute, character));
}

// The status port sits 6 above the CRT controller's port that the BIOS keeps (3DAh on a CGA).
// Waiting for a retrace to begin, not only for one to be under way, leaves the whole of it for the store.
void DosMachine::waitForRetrace() {
    if (!retraceSeen) return;
    const uint16_t port = static_cast<uint16_t>(farWord(biosData, biosCrtcPort) + 6);
    uint16_t tries = retraceTries;
    while ((readPort(port) & retraceBit) != 0 && --tries != 0) {
    }
    while ((readPort(port) & retraceBit) == 0 && --tries != 0) {
    }
    retraceSeen = tries != 0;
}

uint32_t DosMachine::codeLocation(uintptr_t address, uintptr_t) {
    return static_cast<uint32_t>(codeSegment()) << 16 | static_cast<uint16_t>(address);
}

uint8_t* DosMachine::lineHoldingArea(uint16_t, uint16_t& bytes) {
    // The least the comparison takes: every byte here is one less of the string space.
    static uint8_t area[minimumLineHolding];
    bytes = sizeof area;
    return area;
}

// What the segment leaves between the uninitialised data and the stack; the linker script places
// both ends.
extern "C" uint8_t __string_space_start[];
extern "C" uint8_t __string_space_end[];

uint8_t* DosMachine::stringSpaceMemory(uint32_t wanted, uint32_t& bytes) {
    const auto left = static_cast<uint32_t>(__string_space_end - __string_space_start);
    bytes = wanted < left ? wanted : left;
    return __string_space_start;
}
