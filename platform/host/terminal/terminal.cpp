// The terminal as a device: finding it, taking it over for the run and giving it back.
#include "platform/host/terminal/terminal.h"

#include "platform/host/hostCalls.h"
#include "platform/host/retried.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

std::unique_ptr<Terminal> Terminal::openControllingOrStandardOutput(bool noColor) {
    // An open of its own that does not block: a write waits where a signal can end the wait.
    int descriptor = retried([] { return hostCalls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    // Without a controlling terminal, a terminal on standard output is still where the user looks.
    if (descriptor < 0 && isatty(1) == 1) {
        descriptor = retried([] { return hostCalls.open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
        if (descriptor < 0) descriptor = fcntl(1, F_DUPFD_CLOEXEC, 3);
    }
    if (descriptor < 0) return nullptr;
    // A background job leaves the terminal to the job in the foreground: its modes, its screen.
    if (belongsToAnotherJob(descriptor)) {
        hostCalls.close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<Terminal>(new Terminal(descriptor, noColor));
}

Terminal::Terminal(int descriptor, bool noColor)
    : descriptor(descriptor), description(TerminalDescription::forTerminal(descriptor, noColor)) {
    winsize size {};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        realColumns = size.ws_col;
        realRows = size.ws_row;
    }
    if (retried([&] { return tcgetattr(descriptor, &original); }) == 0) {
        haveOriginal = true;
        // Keys typed during the run wait unseen, as in the BIOS keyboard buffer.
        termios running = original;
        running.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        running.c_cc[VMIN] = 1;
        running.c_cc[VTIME] = 0;
        takeOverSignals();
        Terminal::holdModes(descriptor, running);
    }
}

Terminal::~Terminal() {
    try {
        restore();
    } catch (const std::bad_alloc&) {
        putBackAsBefore();
    }
    letSignalsGo();
    hostCalls.close(descriptor);
}

std::string Terminal::frame(TextScreen& screen, bool blankFirst, bool bell) {
    // After a stop the shell has drawn over the screen, and may have changed colors and cursor.
    // After a change of size the terminal has moved the rows itself: they are drawn again on a
    // blank terminal, those that keep the cursor in sight. Lines wrap by themselves.
    bool wasContinued;
    bool wasResized;
    takeRedrawReasons(wasContinued, wasResized);
    wasResized = wasResized && !printsLines();
    if (wasResized) followNewSize(screen);
    const bool everything = wasContinued || wasResized || drawEverythingNext;
    drawEverythingNext = false;
    std::string out = printsLines() ? newLines(screen, everything)
                                    : cellsAtTheirPlaces(screen, blankFirst || wasResized, everything);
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
    if (haveOriginal) Terminal::giveModesBack(descriptor, original);
}

void Terminal::restore() {
    const bool cursorWasHidden = cursorVisible == 0;
    const std::string out = settingsOfBefore();
    if (!out.empty() && !write(out) && cursorWasHidden) write(description.showCursor);
    if (haveOriginal) Terminal::giveModesBack(descriptor, original);
}

std::string Terminal::settingsOfBefore() {
    std::string out;
    if (lastAttribute != -1) out += description.resetAttributes;
    if (cursorVisible == 0) out += description.showCursor;
    lastAttribute = -1;
    cursorVisible = -1;
    return out;
}
