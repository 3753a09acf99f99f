// Drawing the emulated text screen on the terminal: changed cells at their places where the
// terminal can place its cursor, else the text as plain lines, in the order it was printed.
#include "platform/host/terminal/terminal.h"

#include <sys/ioctl.h>

namespace {

char shownCharacter(uint8_t character) {
    if (character == 0) return ' ';
    return character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?';
}

// One past the last cell of `row` that is not blank.
int rowLength(const TextScreen& screen, int row) {
    int length = screen.columns();
    while (length > 0) {
        const uint8_t character = screen.character(row, length - 1);
        if (character != ' ' && character != 0) break;
        --length;
    }
    return length;
}

}  // namespace

std::pair<int, int> Terminal::shownCursor(const TextScreen& screen) const {
    const int row = screen.cursorRow - viewTop;
    return {row < 0 ? 0 : (row < realRows ? row : realRows - 1),
            screen.cursorColumn < realColumns ? screen.cursorColumn : realColumns - 1};
}

int Terminal::topInSight(const TextScreen& screen) const {
    int top = viewTop;
    if (screen.cursorRow >= top + realRows) top = screen.cursorRow - realRows + 1;
    if (screen.cursorRow < top) top = screen.cursorRow;
    if (top > screen.rows() - realRows) top = screen.rows() > realRows ? screen.rows() - realRows : 0;
    return top;
}

void Terminal::followNewSize(const TextScreen& screen) {
    winsize size {};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        realColumns = size.ws_col;
        realRows = size.ws_row;
    }
    viewTop = topInSight(screen);
}

bool Terminal::followCursor(const TextScreen& screen, std::string& out) {
    const int top = topInSight(screen);
    if (top == viewTop) return false;
    if (top > viewTop) {
        // Line feeds on the bottom row scroll the terminal itself: the rows that leave the top go
        // where the terminal keeps what scrolled away, as DOS text would on a printer.
        out += description.resetAttributes + description.moveCursor(realRows - 1, 0);
        out.append(static_cast<size_t>(top - viewTop < realRows ? top - viewTop : realRows), '\n');
    }
    viewTop = top;
    return true;
}

std::string Terminal::cellsAtTheirPlaces(TextScreen& screen, bool blankFirst, bool everything) {
    std::string out;
    const size_t cellCount = static_cast<size_t>(screen.columns()) * screen.rows();
    if (everything) {
        lastAttribute = -1;
        cursorVisible = -1;
        cursorRow = -1;
    }
    if (blankFirst) {
        out += description.resetAttributes + description.clear;
        lastAttribute = -1;
        cursorRow = -1;
    }
    if (shown.size() != cellCount) shown.assign(cellCount, 0x0720);
    if (followCursor(screen, out)) {
        everything = true;  // every row in sight has moved
        lastAttribute = -1;
        cursorVisible = -1;
        cursorRow = -1;
    }
    const int visibleRows = screen.rows() < realRows ? screen.rows() : realRows;
    const int visibleColumns = screen.columns() < realColumns ? screen.columns() : realColumns;
    int atRow = -1;
    int atColumn = -1;
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const size_t index = static_cast<size_t>(row) * screen.columns() + column;
            const uint16_t cell = screen.cell(row, column);
            const bool changed = everything || screen.touched[index] || shown[index] != cell;
            screen.touched[index] = false;
            shown[index] = cell;
            if (!changed || row < viewTop || row >= viewTop + visibleRows || column >= visibleColumns) continue;
            if (row != atRow || column != atColumn) out += description.moveCursor(row - viewTop, column);
            const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
            if (attribute != lastAttribute) {
                out += description.attribute(attribute);
                lastAttribute = attribute;
            }
            out += shownCharacter(static_cast<uint8_t>(cell));
            atRow = row;
            atColumn = column + 1;
        }
    }
    if (atRow >= 0) cursorRow = -1;  // the terminal's cursor now stands after the last cell drawn
    const auto [row, column] = shownCursor(screen);
    const int visible = screen.cursorHidden() ? 0 : 1;
    // A hidden cursor is placed only when it shows again.
    if (visible && (row != cursorRow || column != cursorColumn)) {
        out += description.moveCursor(row, column);
        cursorRow = row;
        cursorColumn = column;
    }
    if (visible != cursorVisible) {
        out += visible ? description.showCursor : description.hideCursor;
        cursorVisible = visible;
    }
    return out;
}

std::string Terminal::newLines(TextScreen& screen, bool everything) {
    std::string out;
    const auto endLine = [&] {
        if (printed > 0) out += '\n';
        printed = 0;
    };
    if (screen.blankings != blankings) {
        // A cleared screen starts again at its top, below whatever was printed.
        endLine();
        printRow = 0;
    } else if (screen.rowsScrolled != rowsScrolled) {
        printRow -= static_cast<int>(screen.rowsScrolled - rowsScrolled);
        if (printRow < 0) {
            endLine();
            printRow = 0;
        }
    }
    blankings = screen.blankings;
    rowsScrolled = screen.rowsScrolled;
    // After a stop, the shell's lines stand below this one's start: the line is printed again.
    if (everything) printed = 0;
    if (screen.cursorRow < printRow) {
        endLine();  // a printer cannot go back up
        printRow = screen.cursorRow;
    }
    const auto printRest = [&](int row) {
        const int length = rowLength(screen, row);
        for (; printed < length; ++printed) out += shownCharacter(screen.character(row, printed));
    };
    for (; printRow < screen.cursorRow; ++printRow) {
        printRest(printRow);
        out += '\n';
        printed = 0;
    }
    printRest(printRow);
    return out;
}
