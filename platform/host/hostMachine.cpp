// DOS and BIOS calls answered on a POSIX host.
#include "platform/host/hostMachine.h"

#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"
#include "platform/host/writeMayGoOn.h"

#include "platform/host/terminal/terminal.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

uint8_t clampToByte(unsigned value) { return static_cast<uint8_t>(value > 255 ? 255 : (value == 0 ? 1 : value)); }

bool isNulDevice(int descriptor) {
    struct stat handleInfo {};
    struct stat nulInfo {};
    return retried([&] { return hostCalls.fstat(descriptor, &handleInfo); }) == 0 && S_ISCHR(handleInfo.st_mode) &&
           retried([&] { return hostCalls.stat("/dev/null", &nulInfo); }) == 0 &&
           handleInfo.st_rdev == nulInfo.st_rdev;
}

}  // namespace

HostSettings HostSettings::fromEnvironment() {
    HostSettings settings;
    settings.drives = HostDrives::fromEnvironment();
    const char* noColor = getenv("NO_COLOR");
    settings.noColor = noColor != nullptr && *noColor != 0;
    return settings;
}

HostMachine::HostMachine(HostSettings settings)
    : files(std::move(settings.drives), this),
      terminal(settings.useTerminal ? Terminal::openControllingOrStandardOutput(settings.noColor) : nullptr),
      display(80, 25) {
    // A reader of standard output that goes away must not end the process half-way.
    signal(SIGPIPE, SIG_IGN);
    Terminal::failWritesPastTheFileSizeLimit();
    const unsigned columns = terminal ? terminal->columns() : 80;
    const unsigned rows = terminal ? terminal->rows() : 25;
    mode = columns >= 80 ? 3 : 1;
    reportedColumns = clampToByte(columns);
    display.setGeometry(reportedColumns, clampToByte(rows));
    // The cursor starts at the top left and the terminal is never asked where its own stands: the
    // check clears the screen before its first drawing, and an answer read from the terminal's
    // input would take the keys typed ahead from the shell, or come late and land there.
    // What the terminal shows at start is not known, so nothing is drawn until a cell changes.
    display.touched.assign(display.touched.size(), false);
    stdoutIsConsole = standardHandleIsConsole(1);
}

HostMachine::~HostMachine() { restoreHost(); }

void HostMachine::refresh() {
    if (!terminal) return;
    if (!screenMayHaveChanged && !bellPending && !blankPending && !Terminal::redrawWanted()) return;
    try {
        terminal->render(display, blankPending, bellPending);
    } catch (const std::bad_alloc&) {
        terminal->drawEverythingNextTime();  // without memory for this drawing, the next shows it all
        return;
    }
    screenMayHaveChanged = false;
    blankPending = false;
    bellPending = false;
}

void HostMachine::restoreHost() {
    if (terminal) {
        // The last drawing and the terminal's own settings go out together.
        try {
            terminal->finish(display, blankPending, bellPending);
        } catch (const std::bad_alloc&) {
            Terminal::putBackAsBefore();  // without the last drawing, from what was set aside for it
        }
        screenMayHaveChanged = blankPending = bellPending = false;
    }
    setBreakChecking(true);
}

void HostMachine::redrawAfterStop() {
    if (Terminal::redrawWanted()) refresh();
}

// The terminal of a background job belongs to the job in the foreground: not this one's console.
bool HostMachine::standardHandleIsConsole(int descriptor) const {
    return isatty(descriptor) == 1 && !Terminal::belongsToAnotherJob(descriptor);
}

uint16_t HostMachine::fail(const DosResult& result) {
    lastError = result.dosCode;
    if (result.critical) {
        if (criticalHandler != nullptr) criticalHandler(CriticalError{result.criticalCode, true, 0});
        lastError = dosError::failOnCriticalError;
    }
    return lastError;
}

void HostMachine::getVersion(uint8_t& major, uint8_t& minor) {
    major = 5;
    minor = 0;
}

// A host has no vector table: the previous vector is DOS's own handler, which the host does not need.
InterruptVector HostMachine::criticalErrorVector() { return InterruptVector{0, 0}; }

void HostMachine::installCriticalErrorHandler(CriticalErrorHandler handler) {
    criticalHandler = handler;
}

void HostMachine::restoreCriticalErrorVector(InterruptVector) {
    criticalHandler = nullptr;
}

bool HostMachine::breakChecking() { return breakOn; }

// Break checking off: Ctrl-C and Ctrl-\ do not interrupt the run; on again: as they were before.
void HostMachine::setBreakChecking(bool on) {
    if (on == breakOn) return;
    if (!on) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &savedInterrupt);
        sigaction(SIGQUIT, &ignore, &savedQuit);
    } else {
        sigaction(SIGINT, &savedInterrupt, nullptr);
        sigaction(SIGQUIT, &savedQuit, nullptr);
    }
    breakOn = on;
}

uint16_t HostMachine::deviceInformation(uint16_t handle, uint16_t& information) {
    if (handle <= 2) {
        if (standardHandleIsConsole(handle)) {
            information = deviceWord::console;
        } else if (isNulDevice(handle)) {
            information = deviceWord::nul;
        } else {
            information = deviceWord::fileOn(driveC.place());  // a file or a pipe: on C:, as DOS counts its pipe files
        }
        return dosError::none;
    }
    if (!files.isOpen(handle)) return lastError = dosError::invalidHandle;
    information = deviceWord::fileOn(files.driveOf(handle).place());
    return dosError::none;
}

// Only regular files open on this host, so no handle is ever a device to switch to raw mode.
uint16_t HostMachine::setDeviceInformation(uint16_t, uint16_t) {
    return dosError::none;
}

void HostMachine::directConsoleOutput(uint8_t byte) {
    uint16_t written = 0;
    writeHandle(1, &byte, 1, written);
}

uint16_t HostMachine::writeHandle(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& written) {
    written = 0;
    if (handle == 1 && stdoutIsConsole) {
        for (uint16_t i = 0; i < count; ++i) {
            if (display.teletype(bytes[i])) bellPending = true;
        }
        screenMayHaveChanged = true;
        written = count;
        return dosError::none;
    }
    if (handle > 2) return lastError = dosError::accessDenied;  // files here are opened for reading only
    ssize_t done;
    do done = hostCalls.write(handle, bytes, count);
    while (done < 0 && writeMayGoOn(handle));
    if (done >= 0) {
        written = static_cast<uint16_t>(done);  // a full disk writes nothing, and that is no error
        return dosError::none;
    }
    if (errno == EIO && criticalHandler != nullptr) criticalHandler(CriticalError{criticalCode::writeFault, false, 0});
    return lastError = dosError::accessDenied;
}

uint8_t HostMachine::discardTypeAheadAndReadKey() {
    refresh();
    termios before {};
    const bool terminalInput = retried([&] { return tcgetattr(0, &before); }) == 0;
    if (terminalInput) {
        tcflush(0, TCIFLUSH);
        termios raw = before;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        Terminal::holdModes(0, raw);
    }
    // A terminal left non-blocking by an earlier program is waited on as a blocking one would be.
    uint8_t key = 0;
    ssize_t read;
    for (;;) {
        redrawAfterStop();
        if (!Terminal::waitForInput(0)) continue;  // stopped and continued, or resized, first
        read = ::read(0, &key, 1);
        if (read >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    if (terminalInput) Terminal::holdModes(0, before);
    return read == 1 ? key : 0;
}

void HostMachine::wait(uint32_t microseconds) {
    refresh();
    timespec pause {static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) redrawAfterStop();
}

void HostMachine::endProcess(uint8_t returnCode) {
    restoreHost();
    _exit(returnCode);
}

// DOS 1 never runs on this host; its end is the ordinary one.
void HostMachine::endDos1Process() { HostMachine::endProcess(0); }

void* HostMachine::allocateMemory(uint32_t bytes) { return malloc(bytes); }

void HostMachine::freeMemory(void* block) { free(block); }

uint8_t HostMachine::currentDrive() {
    return files.driveMap().currentDrive.place();
}

uint16_t HostMachine::currentDirectory(uint8_t drive, char* directory) {
    const HostDrives& drives = files.driveMap();
    const uint8_t place = drive == dosDrive::current ? drives.currentDrive.place() : dosDrive::placeOf(drive);
    if (place >= DriveLetter::count || !drives.folders[place]) return lastError = dosError::invalidDrive;
    const DriveLetter letter(place);
    if (letter == driveC && !drives.currentDirectory) return lastError = dosError::invalidDrive;  // not known
    const std::string path = letter == driveC ? *drives.currentDirectory : std::string();
    if (path.size() > 63) return lastError = dosError::invalidDrive;  // deeper than a DOS path goes
    path.copy(directory, path.size());
    directory[path.size()] = 0;
    return dosError::none;
}

uint16_t HostMachine::openFile(const char* fullName, uint8_t access, uint16_t& handle) {
    if ((access & 0x07) != 0) return lastError = dosError::accessDenied;  // nothing is ever opened for writing
    DosResult result;
    try {
        result = files.open(fullName, handle);
    } catch (const std::bad_alloc&) {
        result = DosResult::refused(dosError::insufficientMemory);  // the host's names and records of the file
    }
    return result.succeeded() ? dosError::none : fail(result);
}

uint16_t HostMachine::readHandle(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
    redrawAfterStop();  // the call a long comparison makes again and again
    const DosResult result = files.read(handle, buffer, count, delivered);
    return result.succeeded() ? dosError::none : fail(result);
}

// The bytes stay in the read-ahead: the buffer is not needed.
uint16_t HostMachine::readWindow(uint16_t handle, uint8_t*, uint16_t count, uint16_t reads, ReadWindow& window) {
    redrawAfterStop();
    const DosResult result = files.readWindow(handle, count, reads, window);
    return result.succeeded() ? dosError::none : fail(result);
}

const uint8_t* HostMachine::holdAhead(uint16_t handle, uint16_t kept, uint32_t wanted, uint32_t& ahead) {
    return files.holdAhead(handle, kept, wanted, ahead);
}

// Each file has a read-ahead of its own, and a read from it asks the system for nothing.
bool HostMachine::readsHeldInAnyOrder() { return true; }

// Reads from the read-ahead ask the system for nothing, so their order changes nothing here.
uint16_t HostMachine::readInTurn(uint16_t first, uint16_t second, uint16_t count, uint16_t turns,
                                 ReadWindow& firstWindow, ReadWindow& secondWindow) {
    DosResult result = files.readWindow(first, count, turns, firstWindow);
    if (result.succeeded()) result = files.readWindow(second, count, turns, secondWindow);
    return result.succeeded() ? dosError::none : fail(result);
}

uint16_t HostMachine::movePointer(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position) {
    const DosResult result = files.movePointer(handle, method, distance, position);
    return result.succeeded() ? dosError::none : fail(result);
}

uint16_t HostMachine::closeHandle(uint16_t handle) {
    const DosResult result = files.close(handle);
    return result.succeeded() ? dosError::none : fail(result);
}

uint16_t HostMachine::extendedError() { return lastError; }

VideoState HostMachine::videoState() {
    return VideoState{mode, reportedColumns, 0};
}

void HostMachine::setVideoMode(uint8_t newMode) {
    mode = newMode;
    reportedColumns = newMode <= 1 ? 40 : 80;
    display.setGeometry(reportedColumns, 25);
    screenMayHaveChanged = true;
    blankPending = true;
}

void HostMachine::selectScanLines(uint16_t lines) {
    scanLines = lines;
}

void HostMachine::loadFont8x8() {
    display.setGeometry(display.columns(), static_cast<uint8_t>(scanLines / 8));
    screenMayHaveChanged = true;
    blankPending = true;
}

bool HostMachine::fontRows(uint8_t& rowsLessOne) {
    rowsLessOne = static_cast<uint8_t>(display.rows() - 1);
    return true;
}

// The terminal stands in for a VGA with an analog color display.
bool HostMachine::displayCombination(uint8_t& code) {
    code = static_cast<uint8_t>(displayCode::vgaColor);
    return true;
}

bool HostMachine::egaInformation(bool& monochrome) {
    monochrome = false;
    return true;
}

CursorState HostMachine::cursor(uint8_t) {
    return CursorState{display.cursorRow, display.cursorColumn, display.cursorStart, display.cursorEnd};
}

void HostMachine::setCursorPosition(uint8_t, uint8_t row, uint8_t column) {
    display.cursorRow = row < display.rows() ? row : display.rows() - 1;
    display.cursorColumn = column < display.columns() ? column : display.columns() - 1;
    screenMayHaveChanged = true;
    // The console moves the cursor at each line end: the moment to show the finished line.
    refresh();
}

void HostMachine::setCursorShape(uint8_t startLine, uint8_t endLine) {
    display.cursorStart = startLine;
    display.cursorEnd = endLine;
    screenMayHaveChanged = true;
}

// A terminal has one page: the only page the console ever selects is the one it found.
void HostMachine::selectPage(uint8_t) {}

void HostMachine::scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    display.scrollUp(lines, attribute, top, left, bottom, right);
    screenMayHaveChanged = true;
}

// A terminal has no border to color.
void HostMachine::setBorder(uint8_t) {}

// A terminal has no palette registers; its own palette stands for the default one.
void HostMachine::setPaletteRegisters(const uint8_t*) {}

// A terminal shows one page: every page's cells go to the one emulated display.
void HostMachine::storeCell(uint8_t, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) {
    display.store(row, column, character, attribute);
    screenMayHaveChanged = true;
}

// A terminal shows no snow, so there is no retrace to wait for.
void HostMachine::waitForRetrace() {}

// Memory to spare: all that is asked, so that no line here is kept as a string.
uint8_t* HostMachine::lineHoldingArea(uint16_t wanted, uint16_t& bytes) {
    lineHolding.resize(wanted);
    bytes = wanted;
    return lineHolding.data();
}

// Memory to spare: all that is asked, in an area never given back (see Machine).
uint8_t* HostMachine::stringSpaceMemory(uint32_t wanted, uint32_t& bytes) {
    static std::vector<uint8_t>& area = *new std::vector<uint8_t>;
    if (area.size() < wanted) area.resize(wanted);
    bytes = wanted;
    return area.data();
}
