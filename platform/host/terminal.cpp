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
#include <new>
#include <vector>

namespace {

// What the signal handlers need to put the terminal back, set up before any handler can run.
int restoreDescriptor = -1;
termios restoreMode {};
char restoreBytes[128];
size_t restoreLength = 0;
// The terminal's cursor stands after text on its row: an end from outside starts a new line, so
// that the shell's next words do not run on from the prompt.
volatile sig_atomic_t lineEndOnEnding = 0;
volatile sig_atomic_t continued = 0;
// The signals this process handles, blocked while the terminal is written to.
sigset_t handledSignals;

// Faults of the running code itself: blocking them while writing would only make them fatal.
bool faultSignal(int signalNumber) {
    return signalNumber == SIGILL || signalNumber == SIGTRAP || signalNumber == SIGBUS || signalNumber == SIGFPE ||
           signalNumber == SIGSEGV || signalNumber == SIGSYS;
}

// Every signal whose default action ends the process and that may be caught. SIGPIPE is ignored for
// the whole run instead: a reader of standard output that goes away must not end it half-way.
std::vector<int> endingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
                                SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) signals.push_back(signalNumber);
    return signals;
}

bool writeAll(const char* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(restoreDescriptor, bytes + done, length - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// The terminal as it was before the run: its colors and cursor, then its modes.
void putTerminalBack(bool ending) {
    if (restoreDescriptor < 0) return;
    writeAll(restoreBytes, restoreLength);
    if (ending && lineEndOnEnding) writeAll("\r\n", 2);
    Terminal::setModes(restoreDescriptor, restoreMode);
}

void restoreAndDie(int signalNumber) {
    putTerminalBack(true);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// A write beyond the file size limit (ulimit -f) sends SIGXFSZ from the process to itself and then
// fails: the failed write is passed over as a full disk's would be. Sent from elsewhere, the
// signal ends the process as its default would.
void fileSizeLimitOrEnd(int signalNumber, siginfo_t* information, void*) {
    const int savedErrno = errno;
    if (information != nullptr && information->si_code == SI_USER && information->si_pid == getpid()) {
        errno = savedErrno;
        return;
    }
    restoreAndDie(signalNumber);
}

void stopAndTakeBack(int) {
    const int savedErrno = errno;
    termios running {};
    const bool haveRunning = restoreDescriptor >= 0 && tcgetattr(restoreDescriptor, &running) == 0;
    putTerminalBack(false);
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
    if (haveRunning) Terminal::setModes(restoreDescriptor, running);
    continued = 1;
    errno = savedErrno;
}

// Whether the process may take a signal over: one ignored when it started stays ignored (nohup,
// a shell's background job), and one handled already (by a sanitizer's run-time) stays so.
bool mayTakeOver(int signalNumber) {
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::openControllingOrStandardOutput(bool noColor) {
    int descriptor;
    do descriptor = hostCalls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    // Without a controlling terminal, a terminal on standard output is still where the user looks.
    if (descriptor < 0 && isatty(1) == 1) descriptor = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0) return nullptr;
    // A background job leaves the terminal to the job in the foreground: its modes, its screen.
    if (belongsToAnotherJob(descriptor)) {
        hostCalls.close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<Terminal>(new Terminal(descriptor, noColor));
}

void Terminal::setModes(int descriptor, const termios& modes) {
    while (tcsetattr(descriptor, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

void Terminal::putBackAsBefore() { putTerminalBack(false); }

void Terminal::failWritesPastTheFileSizeLimit() {
    if (!mayTakeOver(SIGXFSZ)) return;  // ignored from the start, or taken over with the terminal
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = &fileSizeLimitOrEnd;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGXFSZ, &action, nullptr);
}

bool Terminal::belongsToAnotherJob(int descriptor) {
    // Only the controlling terminal has a foreground job; another terminal answers ENOTTY.
    const pid_t foreground = tcgetpgrp(descriptor);
    return foreground > 0 && foreground != getpgrp();
}

Terminal::Terminal(int descriptor, bool noColor)
    : descriptor(descriptor), description(TerminalDescription::forTerminal(descriptor, noColor)) {
    winsize size {};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        realColumns = size.ws_col;
        realRows = size.ws_row;
    }
    int got;
    do got = tcgetattr(descriptor, &original);
    while (got != 0 && errno == EINTR);
    if (got == 0) {
        haveOriginal = true;
        // Keys typed during the run wait unseen, as in the BIOS keyboard buffer.
        termios running = original;
        running.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        running.c_cc[VMIN] = 1;
        running.c_cc[VTIME] = 0;
        takeOverSignals();
        Terminal::setModes(descriptor, running);
    }
}

void Terminal::takeOverSignals() {
    setRestoreBytes(description.resetAttributes + description.showCursor);
    restoreMode = original;
    restoreDescriptor = descriptor;
    sigemptyset(&handledSignals);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // Ctrl-C and Ctrl-\ too, for the moments before break checking is switched off and after
    // it is back: their default would leave the terminal without echo.
    for (int signalNumber : endingSignals()) {
        if (!mayTakeOver(signalNumber)) continue;
        if (signalNumber == SIGXFSZ) {
            action.sa_sigaction = &fileSizeLimitOrEnd;
            action.sa_flags = SA_SIGINFO;
        } else {
            action.sa_handler = &restoreAndDie;
            action.sa_flags = 0;
        }
        sigaction(signalNumber, &action, nullptr);
        if (!faultSignal(signalNumber)) sigaddset(&handledSignals, signalNumber);
    }
    // No SA_RESTART: the key wait hears of the stop and draws the screen again.
    if (mayTakeOver(SIGTSTP)) {
        action.sa_handler = &stopAndTakeBack;
        action.sa_flags = 0;
        sigaction(SIGTSTP, &action, nullptr);
        sigaddset(&handledSignals, SIGTSTP);
    }
}

Terminal::~Terminal() {
    try {
        restore();
    } catch (const std::bad_alloc&) {
        putTerminalBack(false);
    }
    if (restoreDescriptor == descriptor) restoreDescriptor = -1;
    hostCalls.close(descriptor);
}

bool Terminal::continuedSinceDrawn() { return continued != 0; }

void Terminal::setRestoreBytes(const std::string& bytes) {
    restoreLength = bytes.size() <= sizeof(restoreBytes) ? bytes.size() : 0;
    memcpy(restoreBytes, bytes.data(), restoreLength);
}

bool Terminal::write(const std::string& bytes, const std::string& whenStopped, int lineEnd) {
    // A signal handler's bytes must not land inside a sequence, nor its bytes change under it.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    if (!whenStopped.empty()) setRestoreBytes(whenStopped);
    if (lineEnd >= 0) lineEndOnEnding = lineEnd;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = hostCalls.write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && writeMayGoOn(descriptor)) continue;
        if (written <= 0) break;  // a terminal that has gone away shows nothing more
        done += static_cast<size_t>(written);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return done == bytes.size();
}

std::optional<std::pair<uint8_t, uint8_t>> Terminal::cursorPosition() {
    if (description.askCursorPosition.empty()) return std::nullopt;
    write(description.askCursorPosition);
    std::string answer;
    pollfd waiting {descriptor, POLLIN, 0};
    while (answer.size() < 32) {
        const int ready = poll(&waiting, 1, 300);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char byte = 0;
        const ssize_t got = ::read(descriptor, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) break;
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
    const bool everything = continued != 0 || drawEverythingNext;
    continued = 0;
    drawEverythingNext = false;
    std::string out = printsLines() ? newLines(screen, everything) : cellsAtTheirPlaces(screen, blankFirst, everything);
    if (bell) out += description.bell;
    return out;
}

void Terminal::render(TextScreen& screen, bool blankFirst, bool bell) {
    const std::string out = frame(screen, blankFirst, bell);
    if (out.empty()) return;
    // Stopped or ended from outside, the shell's lines come below what is on the screen.
    std::string whenStopped;
    bool afterText;
    if (printsLines()) {
        afterText = printed > 0;
    } else {
        const auto [row, column] = shownCursor(screen);
        whenStopped = description.resetAttributes + description.moveCursor(row, column) + description.showCursor;
        afterText = column > 0;
    }
    write(out, whenStopped, afterText ? 1 : 0);
}

void Terminal::finish(TextScreen& screen, bool blankFirst, bool bell) {
    const bool cursorWasHidden = cursorVisible == 0;
    // A write that failed may have left the cursor hidden: showing it is tried once more.
    if (!write(frame(screen, blankFirst, bell) + settingsOfBefore()) && cursorWasHidden) write(description.showCursor);
    if (haveOriginal) Terminal::setModes(descriptor, original);
}

void Terminal::restore() {
    const bool cursorWasHidden = cursorVisible == 0;
    const std::string out = settingsOfBefore();
    if (!out.empty() && !write(out) && cursorWasHidden) write(description.showCursor);
    if (haveOriginal) Terminal::setModes(descriptor, original);
}

std::string Terminal::settingsOfBefore() {
    std::string out;
    if (lastAttribute != -1) out += description.resetAttributes;
    if (cursorVisible == 0) out += description.showCursor;
    lastAttribute = -1;
    cursorVisible = -1;
    return out;
}
