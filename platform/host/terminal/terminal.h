// The user's terminal as the display: the emulated screen drawn in the terminal's own language
// (cells at their places, or plain lines where it cannot place its cursor), its input modes, and
// the signals that must leave it usable. The console's rules live in services/.
// One class over three files: terminal.cpp finds the terminal and takes it over for the run,
// terminalDrawing.cpp draws the screen on it, and terminalSignals.cpp keeps it usable under
// signals, with the writes and waits they may come in; terminalDescription.h says what the
// terminal can do.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/terminal/terminalDescription.h"
#include "platform/textScreen.h"

class Terminal {
public:
    // The controlling terminal, else a terminal on standard output, or null when there is neither
    // (a run from cron or CI).
    static std::unique_ptr<Terminal> openControllingOrStandardOutput(bool noColor);
    ~Terminal();

    // The size to lay the screen out in: the terminal's own, or 80 by 25 on a terminal that prints
    // lines, since it wraps and scrolls by itself.
    uint16_t columns() const { return printsLines() ? 80 : realColumns; }
    uint16_t rows() const { return printsLines() ? 25 : realRows; }

    // Shows what changed on `screen` since the last call, in one write, or in none when nothing
    // did. `blankFirst` follows a mode set.
    void render(TextScreen& screen, bool blankFirst, bool bell);
    // After a drawing that could not be made (no memory), the next one shows everything.
    void drawEverythingNextTime() { drawEverythingNext = true; }
    // The last drawing with the colors reset, in one write, then the input mode of before the run.
    void finish(TextScreen& screen, bool blankFirst, bool bell);
    // Colors reset and the input mode the terminal had before the run.
    void restore();

    // True when the process was continued after a stop (Ctrl-Z, or any other), or the terminal
    // changed its size, since the last drawing: the next one shows everything anew.
    static bool redrawWanted();
    // Waits until `descriptor` has input, however it was left (O_NONBLOCK too); false when a signal
    // came first, or a redraw is wanted.
    static bool waitForInput(int descriptor);
    // The terminal on `descriptor` is the controlling one and another job has it in the foreground.
    static bool belongsToAnotherJob(int descriptor);
    // Sets the modes, however often the call is interrupted.
    static void setModes(int descriptor, const termios& modes);
    // Sets the run's own modes, which a continue after a stop sets again.
    static void holdModes(int descriptor, const termios& modes);
    // Sets the modes of before the run, which a continue leaves alone.
    static void giveModesBack(int descriptor, const termios& modes);
    // Colors, cursor and modes as before the run, from what was set aside for a signal's end:
    // needs no memory.
    static void putBackAsBefore();
    // A write past the file size limit (ulimit -f) fails like one to a full disk instead of ending
    // the process, with or without a terminal; SIGXFSZ sent from elsewhere still ends it.
    static void failWritesPastTheFileSizeLimit();

private:
    Terminal(int descriptor, bool noColor);
    bool printsLines() const { return !description.addressesCursor(); }
    // `whenStopped`, when given, is what a stop or an end from outside writes from now on;
    // `lineEnd`, when 0 or 1, whether an end from outside then starts a new line. False when not
    // every byte was written.
    bool write(const std::string& bytes, const std::string& whenStopped = std::string(), int lineEnd = -1);
    static void setRestoreBytes(const std::string& bytes);
    void takeOverSignals();
    // The handlers leave this terminal alone from now on.
    void letSignalsGo();
    // Reads and clears why the next drawing must show everything.
    static void takeRedrawReasons(bool& continued, bool& resized);
    // After a change of size: the terminal's new size, and the rows in sight for it.
    void followNewSize(const TextScreen& screen);
    // The emulated row on the terminal's top row that keeps the cursor in sight, moved as little
    // as may be.
    int topInSight(const TextScreen& screen) const;
    std::string frame(TextScreen& screen, bool blankFirst, bool bell);
    // Colors reset and the cursor shown, where the run changed them.
    std::string settingsOfBefore();
    // The emulated cursor's place on the terminal, within its real size.
    std::pair<int, int> shownCursor(const TextScreen& screen) const;
    // Scrolls the terminal so that the emulated cursor's row is in sight; true when it moved.
    bool followCursor(const TextScreen& screen, std::string& out);
    std::string cellsAtTheirPlaces(TextScreen& screen, bool blankFirst, bool everything);
    std::string newLines(TextScreen& screen, bool everything);

    int descriptor;
    TerminalDescription description;
    uint16_t realColumns = 80;
    uint16_t realRows = 25;
    termios original {};
    bool haveOriginal = false;

    // Drawing cells at their places: what each cell of the emulated screen shows on the terminal.
    std::vector<uint16_t> shown;
    // The emulated row on the terminal's top row: a terminal with fewer rows than the screen shows
    // the rows that end at the cursor, scrolled up as the cursor goes down, so that what was
    // printed last stays in sight above the shell's prompt.
    int viewTop = 0;
    bool drawEverythingNext = false;
    int lastAttribute = -1;
    int cursorVisible = -1;
    int cursorRow = -1;  // where the terminal's cursor was left
    int cursorColumn = -1;

    // Printing lines: the emulated row that the terminal's current line shows, how many of its
    // cells are printed, and the scrolls and blankings already followed.
    int printRow = 0;
    int printed = 0;
    uint32_t rowsScrolled = 0;
    uint32_t blankings = 0;
};
