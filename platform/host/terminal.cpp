// The terminal as a device: finding it, its modes, writing to it, and the signals after which it
// must still be usable (ended from outside, or stopped with Ctrl-Z and continued).
#include "platform/host/terminal.h"

#include "platform/host/hostCalls.h"
#include "platform/host/writeMayGoOn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// What the signal handlers need to put the terminal back, set up before any handler can run.
int restoreDescriptor = -1;
termios restoreMode {};
char restoreBytes[128];
size_t restoreLength = 0;
volatile sig_atomic_t continued = 0;

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void writeRestoreBytes() {
    size_t done = 0;
    while (done < restoreLength) {
        const ssize_t written = ::write(restoreDescriptor, restoreBytes + done, restoreLength - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

// The terminal as it was before the run: its colors and cursor, then its modes.
void putTerminalBack() {
    if (restoreDescriptor < 0) return;
    writeRestoreBytes();
    tcsetattr(restoreDescriptor, TCSANOW, &restoreMode);
}

void restoreAndDie(int signalNumber) {
    putTerminalBack();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void stopAndTakeBack(int) {
    const int savedErrno = errno;
    termios running {};
    const bool haveRunning = restoreDescriptor >= 0 && tcgetattr(restoreDescriptor, &running) == 0;
    putTerminalBack();
    // Stop as the default action would; the process carries on here when it is continued.
    signal(SIGTSTP, SIG_DFL);
    sigset_t stopping;
    sigset_t before;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stopping, &before);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    struct sigaction action {};
    action.sa_handler = &stopAndTakeBack;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    // Continued in the background, this waits (stopped by SIGTTOU) until it is in the foreground.
    if (haveRunning) tcsetattr(restoreDescriptor, TCSANOW, &running);
    continued = 1;
    errno = savedErrno;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::openControllingOrStandardOutput(bool noColor) {
    int descriptor = hostCalls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Without a controlling terminal, a terminal on standard output is still where the user looks.
    if (descriptor < 0 && isatty(1) == 1) descriptor = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(descriptor, noColor));
}

Terminal::Terminal(int descriptor, bool noColor)
    : descriptor(descriptor), description(TerminalDescription::forTerminal(descriptor, noColor)) {
    winsize size {};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        realColumns = size.ws_col;
        realRows = size.ws_row;
    }
    if (tcgetattr(descriptor, &original) == 0) {
        haveOriginal = true;
        // Keys typed during the run wait unseen, as in the BIOS keyboard buffer.
        termios running = original;
        running.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        running.c_cc[VMIN] = 1;
        running.c_cc[VTIME] = 0;
        takeOverSignals();
        tcsetattr(descriptor, TCSANOW, &running);
    }
}

void Terminal::takeOverSignals() {
    setRestoreBytes(description.resetAttributes + description.showCursor);
    restoreMode = original;
    restoreDescriptor = descriptor;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // Ctrl-C and Ctrl-\ too, for the moments before break checking is switched off and after
    // it is back: their default would leave the terminal without echo.
    action.sa_handler = &restoreAndDie;
    for (int signalNumber : endingSignals) sigaction(signalNumber, &action, nullptr);
    // No SA_RESTART: the key wait hears of the stop and draws the screen again.
    action.sa_handler = &stopAndTakeBack;
    sigaction(SIGTSTP, &action, nullptr);
}

Terminal::~Terminal() {
    restore();
    if (restoreDescriptor == descriptor) restoreDescriptor = -1;
    hostCalls.close(descriptor);
}

bool Terminal::continuedSinceDrawn() { return continued != 0; }

void Terminal::setRestoreBytes(const std::string& bytes) {
    restoreLength = bytes.size() <= sizeof(restoreBytes) ? bytes.size() : 0;
    memcpy(restoreBytes, bytes.data(), restoreLength);
}

void Terminal::write(const std::string& bytes, const std::string& whenStopped) {
    // A signal handler's bytes must not land inside a sequence, nor its bytes change under it.
    sigset_t handled;
    sigset_t before;
    sigemptyset(&handled);
    for (int signalNumber : endingSignals) sigaddset(&handled, signalNumber);
    sigaddset(&handled, SIGTSTP);
    sigprocmask(SIG_BLOCK, &handled, &before);
    if (!whenStopped.empty()) setRestoreBytes(whenStopped);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = hostCalls.write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && writeMayGoOn(descriptor)) continue;
        if (written <= 0) break;  // a terminal that has gone away shows nothing more
        done += static_cast<size_t>(written);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

std::optional<std::pair<uint8_t, uint8_t>> Terminal::cursorPosition() {
    if (description.askCursorPosition.empty()) return std::nullopt;
    write(description.askCursorPosition);
    std::string answer;
    pollfd waiting {descriptor, POLLIN, 0};
    while (answer.size() < 32 && poll(&waiting, 1, 300) > 0) {
        char byte = 0;
        if (::read(descriptor, &byte, 1) != 1) break;
        answer += byte;
        if (byte == 'R') break;
    }
    const size_t start = answer.rfind("\x1b[");
    unsigned row = 0;
    unsigned column = 0;
    if (start == std::string::npos || sscanf(answer.c_str() + start, "\x1b[%u;%uR", &row, &column) != 2 || row == 0 ||
        column == 0) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<uint8_t>(row > 255 ? 255 : row - 1),
                          static_cast<uint8_t>(column > 255 ? 255 : column - 1));
}

std::string Terminal::frame(TextScreen& screen, bool blankFirst, bool bell) {
    // After a stop the shell has drawn over the screen, and may have changed colors and cursor.
    const bool everything = continued != 0;
    continued = 0;
    std::string out = printsLines() ? newLines(screen, everything) : cellsAtTheirPlaces(screen, blankFirst, everything);
    if (bell) out += description.bell;
    return out;
}

void Terminal::render(TextScreen& screen, bool blankFirst, bool bell) {
    const std::string out = frame(screen, blankFirst, bell);
    if (out.empty()) return;
    // Stopped or ended from outside, the shell's lines come below what is on the screen.
    std::string whenStopped;
    if (!printsLines()) {
        const auto [row, column] = shownCursor(screen);
        whenStopped = description.resetAttributes + description.moveCursor(row, column) + description.showCursor;
    }
    write(out, whenStopped);
}

void Terminal::finish(TextScreen& screen, bool blankFirst, bool bell) {
    write(frame(screen, blankFirst, bell) + settingsOfBefore());
    if (haveOriginal) tcsetattr(descriptor, TCSANOW, &original);
}

void Terminal::restore() {
    const std::string out = settingsOfBefore();
    if (!out.empty()) write(out);
    if (haveOriginal) tcsetattr(descriptor, TCSANOW, &original);
}

std::string Terminal::settingsOfBefore() {
    std::string out;
    if (lastAttribute != -1) out += description.resetAttributes;
    if (cursorVisible == 0) out += description.showCursor;
    lastAttribute = -1;
    cursorVisible = -1;
    return out;
}
