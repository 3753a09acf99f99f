// The terminal under signals: an end from outside, a stop and a continue, a change of size, and
// the writes and waits they may come in. The handlers put the terminal back from what was set
// aside for them, with no memory, and never wait long for a terminal that holds its output back.
#include "platform/host/terminal/terminal.h"

#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
// The modes the run has set, set again when it is continued; a descriptor of -1 when the terminal
// has its modes of before.
int heldDescriptor = -1;
termios heldModes {};
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;
// The drawing being written. A handler writes the rest of it before its own bytes, so that these
// never land inside a sequence.
const char* inFlight = nullptr;
size_t inFlightLength = 0;
size_t inFlightDone = 0;
// The signals this process handles, blocked except while it waits, so that a handler never finds
// a write half-made.
sigset_t handledSignals;

// How long a handler waits for a terminal that takes no bytes (held with Ctrl-S, or a reader that
// stopped reading): an end from outside must not wait for the user.
constexpr long patienceMilliseconds = 400;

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

long millisecondsUntil(const timespec& deadline) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Writes what the terminal takes before `deadline`, on a descriptor that does not block; false when
// it did not take everything.
bool writeBefore(const char* bytes, size_t length, const timespec& deadline) {
    size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(restoreDescriptor, bytes + done, length - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const long left = millisecondsUntil(deadline);
            pollfd writable {restoreDescriptor, POLLOUT, 0};
            const int ready = left > 0 ? poll(&writable, 1, static_cast<int>(left)) : 0;
            if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
        }
        return false;
    }
    return true;
}

// The terminal as it was before the run: the rest of a drawing cut off, its colors and cursor,
// then its modes; the modes even when its output is held back for longer than a handler waits.
void putTerminalBack(bool ending) {
    if (restoreDescriptor < 0) return;
    const int flags = fcntl(restoreDescriptor, F_GETFL);
    const bool madeNonBlocking =
        flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(restoreDescriptor, F_SETFL, flags | O_NONBLOCK) == 0;
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += patienceMilliseconds / 1000;
    deadline.tv_nsec += patienceMilliseconds % 1000 * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000;
    }
    bool taken = true;
    if (inFlight != nullptr) {
        taken = writeBefore(inFlight + inFlightDone, inFlightLength - inFlightDone, deadline);
        inFlightDone = inFlightLength;
    }
    if (taken) taken = writeBefore(restoreBytes, restoreLength, deadline);
    if (taken && ending && lineEndOnEnding) writeBefore("\r\n", 2, deadline);
    if (madeNonBlocking) fcntl(restoreDescriptor, F_SETFL, flags);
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

// Stops the process as the signal's default action would; it carries on here when continued.
void stopAsByDefault(int signalNumber) {
    struct sigaction stop {};
    struct sigaction handler {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signalNumber, &stop, &handler);
    sigset_t only;
    sigset_t before;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(signalNumber);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(signalNumber, &handler, nullptr);
}

// Ctrl-Z, or a stop sent from outside: the shell gets the terminal as it was. A background job
// that touched the terminal is stopped by the system, and the terminal is another job's.
void giveBackAndStop(int signalNumber) {
    const int savedErrno = errno;
    if (!Terminal::belongsToAnotherJob(restoreDescriptor)) putTerminalBack(false);
    stopAsByDefault(signalNumber);
    errno = savedErrno;
}

// Continued, after any stop (SIGSTOP too, which cannot be caught): the modes of the run again and
// a drawing of everything. Continued in the background, it stops again, as a job that sets its
// terminal's modes is stopped, until it is in the foreground.
void takeBack(int) {
    const int savedErrno = errno;
    if (restoreDescriptor >= 0 && heldDescriptor >= 0) {
        while (Terminal::belongsToAnotherJob(restoreDescriptor)) stopAsByDefault(SIGTTOU);
        Terminal::setModes(heldDescriptor, heldModes);
    }
    continued = 1;
    errno = savedErrno;
}

void noteResize(int) { resized = 1; }

// Whether the process may take a signal over: one ignored when it started stays ignored (nohup,
// a shell's background job), and one handled already (by a sanitizer's run-time) stays so.
bool mayTakeOver(int signalNumber) {
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

}  // namespace

void Terminal::setModes(int descriptor, const termios& modes) {
    retried([&] { return tcsetattr(descriptor, TCSANOW, &modes); });
}

void Terminal::holdModes(int descriptor, const termios& modes) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    heldModes = modes;
    heldDescriptor = descriptor;
    setModes(descriptor, modes);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void Terminal::giveModesBack(int descriptor, const termios& modes) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    heldDescriptor = -1;
    setModes(descriptor, modes);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void Terminal::putBackAsBefore() {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    putTerminalBack(false);
    heldDescriptor = -1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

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
    // The stops, the continue and the size run one at a time, and an end waits for them. The waits
    // for a key and for the terminal hear of each, as they are never restarted.
    const struct {
        int number;
        void (*handler)(int);
    } others[] = {{SIGTSTP, &giveBackAndStop}, {SIGTTIN, &giveBackAndStop}, {SIGTTOU, &giveBackAndStop},
                  {SIGCONT, &takeBack},        {SIGWINCH, &noteResize}};
    for (const auto& other : others) {
        if (mayTakeOver(other.number)) sigaddset(&handledSignals, other.number);
    }
    for (const auto& other : others) {
        if (!sigismember(&handledSignals, other.number)) continue;
        action.sa_handler = other.handler;
        action.sa_mask = handledSignals;
        action.sa_flags = SA_RESTART;
        sigaction(other.number, &action, nullptr);
    }
}

void Terminal::letSignalsGo() {
    if (restoreDescriptor == descriptor) restoreDescriptor = -1;
}

bool Terminal::redrawWanted() { return continued != 0 || resized != 0; }

void Terminal::takeRedrawReasons(bool& wasContinued, bool& wasResized) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    wasContinued = continued != 0;
    wasResized = resized != 0;
    continued = 0;
    resized = 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool Terminal::waitForInput(int descriptor) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    int ready = 0;
    if (!redrawWanted()) {
        pollfd readable {descriptor, POLLIN, 0};
        ready = ppoll(&readable, 1, nullptr, &before);
    }
    const bool interrupted = ready == 0 || (ready < 0 && errno == EINTR);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return !interrupted;
}

void Terminal::setRestoreBytes(const std::string& bytes) {
    restoreLength = bytes.size() <= sizeof(restoreBytes) ? bytes.size() : 0;
    memcpy(restoreBytes, bytes.data(), restoreLength);
}

bool Terminal::write(const std::string& bytes, const std::string& whenStopped, int lineEnd) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handledSignals, &before);
    if (!whenStopped.empty()) setRestoreBytes(whenStopped);
    if (lineEnd >= 0) lineEndOnEnding = lineEnd;
    inFlight = bytes.data();
    inFlightLength = bytes.size();
    inFlightDone = 0;
    bool failed = false;
    while (inFlightDone < inFlightLength) {
        const ssize_t written = hostCalls.write(descriptor, inFlight + inFlightDone, inFlightLength - inFlightDone);
        if (written > 0) {
            inFlightDone += static_cast<size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The one place a signal comes in while drawing: its handler finds where the drawing stands.
            pollfd writable {descriptor, POLLOUT, 0};
            ppoll(&writable, 1, nullptr, &before);
        } else if (written >= 0 || errno != EINTR) {
            failed = true;  // a terminal that has gone away shows nothing more
            break;
        }
    }
    inFlight = nullptr;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return !failed;
}
