// Drawing the emulated text screen on the controlling terminal, and putting the terminal back.
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The terminal that the signal handlers put back if the process is ended from outside.
int restoreDescriptor = -1;
termios restoreMode {};

constexpr char restoreSequence[] = "\x1b[0m\x1b[?25h";

void restoreAndDie(int signalNumber) {
    if (restoreDescriptor >= 0) {
        [[maybe_unused]] ssize_t ignored = ::write(restoreDescriptor, restoreSequence, sizeof(restoreSequence) - 1);
        tcsetattr(restoreDescriptor, TCSANOW, &restoreMode);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// The 16-color palette's order (black, blue, green, cyan, red, magenta, brown, grey) in ECMA-48's.
constexpr int ecmaColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::unique_ptr<Terminal> Terminal::openControlling(bool noColor) {
    int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Without a controlling terminal, a terminal on standard output is still where the user looks.
    if (descriptor < 0 && isatty(1) == 1) descriptor = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(descriptor, noColor));
}

Terminal::Terminal(int descriptor, bool noColor) : descriptor(descriptor), noColor(noColor) {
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
        tcsetattr(descriptor, TCSANOW, &running);
        restoreDescriptor = descriptor;
        restoreMode = original;
        struct sigaction action {};
        action.sa_handler = &restoreAndDie;
        sigemptyset(&action.sa_mask);
        // Ctrl-C and Ctrl-\ too, for the moments before break checking is switched off and after
        // it is back: their default would leave the terminal without echo.
        for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
    }
}

Terminal::~Terminal() {
    restore();
    if (restoreDescriptor == descriptor) restoreDescriptor = -1;
    ::close(descriptor);
}

void Terminal::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a terminal that has gone away shows nothing more
        done += static_cast<size_t>(written);
    }
}

std::optional<std::pair<uint8_t, uint8_t>> Terminal::cursorPosition() {
    write("\x1b[6n");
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

std::string Terminal::attributeSequence(uint8_t attribute) const {
    const bool blink = (attribute & 0x80) != 0;
    if (noColor) return blink ? "\x1b[0;5m" : "\x1b[0m";
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    std::string sequence = blink ? "\x1b[0;5;" : "\x1b[0;";
    sequence += std::to_string(foreground < 8 ? 30 + ecmaColor[foreground] : 90 + ecmaColor[foreground - 8]);
    sequence += ';';
    sequence += std::to_string(40 + ecmaColor[background]);  // black too, drawn explicitly
    sequence += 'm';
    return sequence;
}

std::string Terminal::frame(TextScreen& screen, bool blankFirst, bool bell) {
    std::string out;
    const size_t cellCount = static_cast<size_t>(screen.columns()) * screen.rows();
    if (blankFirst) {
        out += "\x1b[0m\x1b[2J";
        lastAttribute = -1;
    }
    if (shown.size() != cellCount) shown.assign(cellCount, 0x0720);
    const int visibleRows = screen.rows() < realRows ? screen.rows() : realRows;
    const int visibleColumns = screen.columns() < realColumns ? screen.columns() : realColumns;
    int atRow = -1;
    int atColumn = -1;
    const uint8_t* cells = screen.cells();
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const size_t index = static_cast<size_t>(row) * screen.columns() + column;
            const uint16_t cell = static_cast<uint16_t>(cells[index * 2] | cells[index * 2 + 1] << 8);
            const bool changed = screen.touched[index] || shown[index] != cell;
            screen.touched[index] = false;
            shown[index] = cell;
            if (!changed || row >= visibleRows || column >= visibleColumns) continue;
            if (row != atRow || column != atColumn) {
                out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
            }
            const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
            if (attribute != lastAttribute) {
                out += attributeSequence(attribute);
                lastAttribute = attribute;
            }
            const uint8_t character = static_cast<uint8_t>(cell);
            out += character == 0 ? ' ' : (character >= 0x20 && character < 0x7F) ? static_cast<char>(character) : '?';
            atRow = row;
            atColumn = column + 1;
        }
    }
    if (atRow >= 0) cursorRow = -1;  // the terminal's cursor now stands after the last cell drawn
    const int row = screen.cursorRow < realRows ? screen.cursorRow : realRows - 1;
    const int column = screen.cursorColumn < realColumns ? screen.cursorColumn : realColumns - 1;
    const int visible = screen.cursorHidden() ? 0 : 1;
    // A hidden cursor is placed only when it shows again.
    if (visible && (blankFirst || row != cursorRow || column != cursorColumn)) {
        out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
        cursorRow = row;
        cursorColumn = column;
    }
    if (visible != cursorVisible) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursorVisible = visible;
    }
    if (bell) out += '\a';
    return out;
}

void Terminal::render(TextScreen& screen, bool blankFirst, bool bell) {
    const std::string out = frame(screen, blankFirst, bell);
    if (!out.empty()) write(out);
}

void Terminal::finish(TextScreen& screen, bool blankFirst, bool bell) {
    write(frame(screen, blankFirst, bell) + "\x1b[0m");
    lastAttribute = -1;
    if (haveOriginal) tcsetattr(descriptor, TCSANOW, &original);
}

void Terminal::restore() {
    if (lastAttribute != -1) write("\x1b[0m");
    lastAttribute = -1;
    if (haveOriginal) tcsetattr(descriptor, TCSANOW, &original);
}
