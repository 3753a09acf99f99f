// The controlling terminal as the display: ECMA-48 drawing of changed cells, cursor, bell, input modes.
// POSIX and terminal details only; the console's rules live in services/.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/textScreen.h"

class Terminal {
public:
    // The controlling terminal, else a terminal on standard output, or null when there is neither
    // (a run from cron or CI).
    static std::unique_ptr<Terminal> openControlling(bool noColor);
    ~Terminal();

    uint16_t columns() const { return realColumns; }
    uint16_t rows() const { return realRows; }

    // Where the terminal's cursor stands, 0-based, when it answers in time.
    std::optional<std::pair<uint8_t, uint8_t>> cursorPosition();

    // Draws the cells that changed or that a BIOS call wrote, clipped to the terminal's real size,
    // then places and shows or hides the cursor, all in one write, or none when nothing changed.
    // `blankFirst` follows a mode set.
    void render(TextScreen& screen, bool blankFirst, bool bell);
    // The last drawing with the colors reset, in one write, then the input mode of before the run.
    void finish(TextScreen& screen, bool blankFirst, bool bell);

    // Colors reset and the input mode the terminal had before the run.
    void restore();

private:
    Terminal(int descriptor, bool noColor);
    void write(const std::string& bytes);
    std::string attributeSequence(uint8_t attribute) const;
    std::string frame(TextScreen& screen, bool blankFirst, bool bell);

    int descriptor;
    bool noColor;
    uint16_t realColumns = 80;
    uint16_t realRows = 25;
    termios original {};
    bool haveOriginal = false;
    std::vector<uint16_t> shown;  // what each cell of the emulated screen shows on the terminal
    int lastAttribute = -1;
    int cursorVisible = -1;
    int cursorRow = -1;  // where the terminal's cursor was left
    int cursorColumn = -1;
};
