// The emulated display's buffer operations, as the BIOS performs them.
#include "platform/textScreen.h"

TextScreen::TextScreen(uint8_t columns, uint8_t rows) : columnCount(0), rowCount(0) { setGeometry(columns, rows); }

void TextScreen::setGeometry(uint8_t columns, uint8_t rows) {
    columnCount = columns;
    rowCount = rows;
    buffer.assign(static_cast<std::size_t>(columns) * rows * 2, 0);
    for (std::size_t i = 0; i < buffer.size(); i += 2) {
        buffer[i] = ' ';
        buffer[i + 1] = 0x07;
    }
    touched.assign(static_cast<std::size_t>(columns) * rows, true);
    ++blankings;
    cursorRow = 0;
    cursorColumn = 0;
}

void TextScreen::store(int row, int column, uint8_t character, uint8_t attribute) {
    if (row < 0 || row >= rowCount || column < 0 || column >= columnCount) return;
    buffer[index(row, column)] = character;
    buffer[index(row, column) + 1] = attribute;
}

void TextScreen::scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    if (rowCount == 0 || columnCount == 0) return;
    if (bottom >= rowCount) bottom = rowCount - 1;
    if (right >= columnCount) right = columnCount - 1;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    if (lines == height) ++blankings;
    else rowsScrolled += lines;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            const int from = row + lines;
            if (from <= bottom) {
                buffer[index(row, column)] = buffer[index(from, column)];
                buffer[index(row, column) + 1] = buffer[index(from, column) + 1];
            } else {
                buffer[index(row, column)] = ' ';
                buffer[index(row, column) + 1] = attribute;
            }
            touch(row, column);
        }
    }
}

void TextScreen::lineFeed() {
    if (cursorRow + 1 < rowCount) {
        ++cursorRow;
        return;
    }
    // On the last row the whole screen moves up, filled in the attribute under the cursor.
    const uint8_t fill = attribute(cursorRow, cursorColumn < columnCount ? cursorColumn : columnCount - 1);
    scrollUp(1, fill, 0, 0, rowCount - 1, columnCount - 1);
}

bool TextScreen::teletype(uint8_t byte) {
    if (rowCount == 0 || columnCount == 0) return byte == 0x07;
    switch (byte) {
        case 0x07: return true;
        case 0x08:
            if (cursorColumn > 0) --cursorColumn;
            return false;
        case 0x0D: cursorColumn = 0; return false;
        case 0x0A: lineFeed(); return false;
        default: break;
    }
    buffer[index(cursorRow, cursorColumn)] = byte;
    touch(cursorRow, cursorColumn);
    if (++cursorColumn >= columnCount) {
        cursorColumn = 0;
        lineFeed();
    }
    return false;
}
