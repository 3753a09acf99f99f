// The halvo binary in a real terminal (tmux at 80 by 25): text, colors, cursor, bell and the prompt.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "hostRun.h"
#include "tmuxSession.h"

namespace {

enum Color { lightCyan = 11, lightRed = 12, yellow = 14, brightWhite = 15 };

bool waitForPrompt(const TmuxSession& session) {
    return TmuxSession::waitFor([&] { return rowText(session.screen(), 7) == "Hit any key to return to system"; });
}

class RealTerminal : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_COMMAND("tmux"); }
};

// The write calls in a trace of `strace -f -e trace=write`.
int writeCalls(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    int calls = 0;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, std::regex("^([0-9]+ +)?write\\("))) ++calls;
    }
    return calls;
}

TEST_F(RealTerminal, AllTheSame) {
    CheckFolder folder;
    TmuxSession session(folder.path);
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen screen = session.screen();
    const struct {
        const char* text;
        int color;
    } lines[] = {{"Halvorix Anti-Virus Warning System v1.0", lightCyan},
                 {"=======================================", lightCyan},
                 {"", 0},
                 {"Checking for Virus, Please Hold...", yellow},
                 {"", 0},
                 {"No Viruses Detected!", brightWhite}};
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(rowText(screen, row), lines[row - 1].text) << row;
        if (*lines[row - 1].text) {
            EXPECT_EQ(screen[row - 1][0].foreground, lines[row - 1].color) << row;
            EXPECT_EQ(screen[row - 1][0].background, 0) << row;  // black, drawn explicitly
        }
    }
    for (int row = 7; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), "") << row;
    EXPECT_EQ(session.cursor(), "0,6,1\n");  // visible, column 1 of row 7
    EXPECT_EQ(session.returnCode(), "0\n");
    EXPECT_EQ(session.raw().find('\a'), std::string::npos);
    EXPECT_EQ(session.raw().find("\x1b[?1049h"), std::string::npos);  // never the alternate screen
}

// The screen goes out at the moments that matter (a line end, the pause, the key wait, the end),
// each drawing in one write, instead of at every call the run makes.
TEST_F(RealTerminal, AWholeRunTakesAFewWrites) {
    REQUIRE_COMMAND("strace");
    const struct {
        const char* name;
        const char* changedFile;  // or null
        bool configurationMissing;
        int lastRow;
        const char* lastText;
    } runs[] = {{"all the same", nullptr, false, 6, "No Viruses Detected!"},
                {"a warning with the bell", "COPY/IBMDOS.COM", false, 5, "Possible Virus Detected! Run KURAVEN /2 to Fix!"},
                {"a report and the prompt", nullptr, true, 7, "Hit any key to return to system"}};
    for (const auto& run : runs) {
        CheckFolder folder;
        if (run.changedFile) folder.write(run.changedFile, "changed");
        if (run.configurationMissing) std::filesystem::remove(folder / "halvo.cfg");
        const std::string trace = folder / "trace";
        TmuxSession session(folder.path, "", "-u NO_COLOR", 80, 25, "strace -f -qq -e trace=write -o '" + trace + "'");
        if (run.configurationMissing) {
            // strace stands between: halvo's own process is not the one the pane knows.
            ASSERT_TRUE(TmuxPane::waitFor([&] { return session.inKeyMode(); })) << run.name;
            session.sendKeys("z");
        }
        ASSERT_TRUE(session.waitForEnd()) << run.name;
        EXPECT_EQ(rowText(session.screen(), run.lastRow), run.lastText) << run.name;
        const int calls = writeCalls(readFile(trace));
        EXPECT_GE(calls, 3) << run.name;
        EXPECT_LE(calls, 12) << run.name << "\n" << readFile(trace);
    }
}

// Each terminal is spoken to in its own language, from its terminfo description: cells at their
// places in the colors it has, or plain lines where it cannot place its cursor.
TEST_F(RealTerminal, EachKindOfTerminalShowsTheSameText) {
    REQUIRE_COMMAND("tic");
    // Terminals that not every system describes: exactly 16 colors, and colors numbered like the
    // palette (setf and setb, which give them the ANSI numbers here).
    TempFolder terminfo;
    const std::string paletteToAnsi = "%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m";
    terminfo.write("halvo.src", "halvo-16color|a terminal of 16 colors,\n\tuse=xterm-256color, colors#16, pairs#256,\n"
                                "halvo-setf|a terminal with palette-numbered colors,\n\tuse=xterm, setaf@, setab@,\n"
                                "\tsetf=\\E[3" + paletteToAnsi + ",\n\tsetb=\\E[4" + paletteToAnsi + ",\n");
    ASSERT_EQ(std::system(("tic -o " + terminfo.path + " " + terminfo.path + "/halvo.src").c_str()), 0);
    enum class Drawing { plainLines, noColors, eightColorsWithBold, sixteenColors };
    const struct {
        std::string environment;
        Drawing drawing;
    } terminals[] = {{"TERM=dumb", Drawing::plainLines},
                     {"-u TERM", Drawing::plainLines},
                     {"TERM=halvo-unknown-terminal", Drawing::plainLines},
                     {"TERM=vt100", Drawing::noColors},
                     {"TERM=xterm", Drawing::eightColorsWithBold},
                     {"TERM=xterm-256color", Drawing::sixteenColors},
                     {"TERMINFO=" + terminfo.path + " TERM=halvo-16color", Drawing::sixteenColors},
                     {"TERMINFO=" + terminfo.path + " TERM=halvo-setf", Drawing::eightColorsWithBold}};
    const struct {
        const char* text;
        int color;
    } lines[] = {{"Halvorix Anti-Virus Warning System v1.0", lightCyan},
                 {"=======================================", lightCyan},
                 {"", 0},
                 {"Checking for Virus, Please Hold...", yellow},
                 {"", 0},
                 {"", 0},
                 {"Possible Virus Detected! Run KURAVEN /1 to Fix!", lightRed}};
    for (const auto& terminal : terminals) {
        CheckFolder folder;
        folder.write("COPY/IBMBIO.COM", "changed");
        TmuxSession session(folder.path, "", "-u NO_COLOR " + terminal.environment);
        ASSERT_TRUE(session.waitForEnd()) << terminal.environment;
        const ShownScreen screen = session.screen();
        const std::string raw = session.raw();
        for (int row = 1; row <= 7; ++row) {
            EXPECT_EQ(rowText(screen, row), lines[row - 1].text) << terminal.environment << " row " << row;
            if (!*lines[row - 1].text) continue;
            const ShownCell& cell = screen[row - 1][0];
            const int color = lines[row - 1].color;
            switch (terminal.drawing) {
                case Drawing::plainLines:
                case Drawing::noColors:
                    EXPECT_EQ(cell.foreground, -1) << terminal.environment << " row " << row;
                    EXPECT_EQ(cell.background, -1) << terminal.environment << " row " << row;
                    EXPECT_FALSE(cell.bold) << terminal.environment << " row " << row;
                    break;
                case Drawing::eightColorsWithBold:
                    EXPECT_EQ(cell.foreground, color - 8) << terminal.environment << " row " << row;
                    EXPECT_EQ(cell.background, 0) << terminal.environment << " row " << row;
                    EXPECT_TRUE(cell.bold) << terminal.environment << " row " << row;
                    break;
                case Drawing::sixteenColors:
                    EXPECT_EQ(cell.foreground, color) << terminal.environment << " row " << row;
                    EXPECT_EQ(cell.background, 0) << terminal.environment << " row " << row;
                    EXPECT_FALSE(cell.bold) << terminal.environment << " row " << row;
                    break;
            }
        }
        for (int row = 8; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), "") << terminal.environment << " row " << row;
        EXPECT_EQ(session.cursor(), "0,7,1\n") << terminal.environment;
        EXPECT_EQ(std::count(raw.begin(), raw.end(), '\a'), 1) << terminal.environment;
        EXPECT_EQ(std::count(raw.begin(), raw.end(), '\0'), 0) << terminal.environment << ": padding";
        if (terminal.drawing == Drawing::plainLines) {
            EXPECT_EQ(raw.find('\x1b'), std::string::npos) << terminal.environment;
            std::string printed;
            for (const auto& line : lines) printed += std::string(line.text) + "\r\n";
            EXPECT_EQ(raw, printed + "\a") << terminal.environment;
        } else {
            EXPECT_NE(raw.find(runCommand("env " + terminal.environment + " tput cup 6 0 2>/dev/null")), std::string::npos)
                << terminal.environment << ": the cursor placed by its address";
        }
    }
}

// NO_COLOR set and not empty: the same screen without colors, bold neither; empty, it counts as unset.
TEST_F(RealTerminal, NoColorDrawsTheSameScreenWithoutColors) {
    const struct {
        const char* environment;
        bool colors;
    } settings[] = {{"NO_COLOR=1", false}, {"NO_COLOR=1 TERM=xterm", false}, {"NO_COLOR=", true}};
    for (const auto& setting : settings) {
        CheckFolder folder;
        TmuxSession session(folder.path, "", setting.environment);
        ASSERT_TRUE(session.waitForEnd()) << setting.environment;
        const ShownScreen screen = session.screen();
        EXPECT_EQ(rowText(screen, 1), "Halvorix Anti-Virus Warning System v1.0") << setting.environment;
        EXPECT_EQ(rowText(screen, 6), "No Viruses Detected!") << setting.environment;
        for (int row : {1, 4, 6}) {
            EXPECT_EQ(screen[row - 1][0].foreground != -1, setting.colors) << setting.environment << " row " << row;
            if (!setting.colors) {
                EXPECT_FALSE(screen[row - 1][0].bold) << setting.environment << " row " << row;
            }
        }
        EXPECT_EQ(session.cursor(), "0,6,1\n") << setting.environment;
    }
}

// A terminal that prints lines shows the report and the prompt as lines too, and waits as usual.
TEST_F(RealTerminal, PlainLinesPromptAndWaitAsUsual) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path, "", "-u NO_COLOR TERM=dumb");
    ASSERT_TRUE(session.waitForKeyWait());
    const std::string lines =
        "Halvorix Anti-Virus Warning System v1.0\r\n=======================================\r\n\r\n\r\n"
        "File not found in module HALVO    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\n"
        "Hit any key to return to system";
    EXPECT_TRUE(TmuxPane::waitFor([&] { return std::regex_match(session.raw(), std::regex(lines)); })) << session.raw();
    session.sendKeys("z");
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_TRUE(std::regex_match(session.raw(), std::regex(lines + "\r\n"))) << session.raw();
    EXPECT_EQ(session.returnCode(), "0\n");
}

TEST_F(RealTerminal, AWiderTallerTerminalShowsTheScreenAtTheTopLeft) {
    CheckFolder folder;
    TmuxSession session(folder.path, "", "-u NO_COLOR", 120, 40);
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 4), "Checking for Virus, Please Hold...");
    EXPECT_EQ(rowText(screen, 6), "No Viruses Detected!");
    EXPECT_EQ(session.cursor(), "0,6,1\n");
}

// A terminal narrower than 80 columns gets the 40-column mode, where the warning wraps; one with
// fewer than 25 rows keeps the 25-row layout. Each shows what fits; one with fewer rows than the
// text needs scrolls it, so that the verdict stays in sight above the shell's prompt.
TEST_F(RealTerminal, ASmallerTerminalShowsWhatFits) {
    const struct {
        int columns;
        int rows;
        const char* shown[9];
        const char* cursor;
        int verdictRow;
    } terminals[] = {
        {60, 20, {"Halvorix Anti-Virus Warning System v1.0", "=======================================", "",
                  "Checking for Virus, Please Hold...", "", "", "Possible Virus Detected! Run KURAVEN /1", "to Fix!", ""},
         "0,8,1\n", 7},
        {80, 24, {"Halvorix Anti-Virus Warning System v1.0", "=======================================", "",
                  "Checking for Virus, Please Hold...", "", "", "Possible Virus Detected! Run KURAVEN /1 to Fix!", "", ""},
         "0,7,1\n", 7},
        {30, 10, {"Halvorix Anti-Virus Warning Sy", "==============================", "", "Checking for Virus, Please Hol",
                  "", "", "Possible Virus Detected! Run K", "to Fix!", ""},
         "0,8,1\n", 7},
        {80, 5, {"Checking for Virus, Please Hold...", "", "", "Possible Virus Detected! Run KURAVEN /1 to Fix!", ""},
         "0,4,1\n", 4},
        {20, 5, {"", "", "Possible Virus Detec", "to Fix!", ""}, "0,4,1\n", 3},
    };
    for (const auto& terminal : terminals) {
        const std::string size = std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows);
        CheckFolder folder;
        folder.write("COPY/IBMBIO.COM", "changed");
        TmuxSession session(folder.path, "", "-u NO_COLOR", terminal.columns, terminal.rows);
        ASSERT_TRUE(session.waitForEnd()) << size;
        const ShownScreen screen = session.screen();
        ASSERT_EQ(static_cast<int>(screen.size()), terminal.rows) << size;
        for (int row = 1; row <= terminal.rows; ++row) {
            const char* expected = row <= 9 ? terminal.shown[row - 1] : "";
            EXPECT_EQ(rowText(screen, row), expected) << size << " row " << row;
        }
        EXPECT_EQ(screen[terminal.verdictRow - 1][0].foreground, lightRed) << size;
        EXPECT_EQ(session.cursor(), terminal.cursor) << size;
        EXPECT_EQ(session.returnCode(), "0\n") << size;
    }
}

// On a terminal of five rows the report and the prompt are the last rows in sight while it waits.
TEST_F(RealTerminal, APromptOnAShortTerminalStaysInSight) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path, "", "-u NO_COLOR", 80, 5);
    ASSERT_TRUE(session.waitForKeyWait());
    const ShownScreen screen = session.screen();
    EXPECT_TRUE(std::regex_match(rowText(screen, 3),
                                 std::regex("File not found in module HALVO    at address [0-9A-F]{4}:[0-9A-F]{4}")))
        << rowText(screen, 3);
    EXPECT_EQ(rowText(screen, 5), "Hit any key to return to system");
    session.sendKeys("z");
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(rowText(session.screen(), 4), "Hit any key to return to system");
    EXPECT_EQ(session.cursor(), "0,4,1\n");
}

// On 40 columns the report wraps onto a second row; after the key the cursor stands below the
// prompt, where the shell's prompt then goes, not on the prompt's row.
TEST_F(RealTerminal, AWrappedReportLeavesTheCursorBelowThePrompt) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path, "", "-u NO_COLOR", 60, 25);
    ASSERT_TRUE(session.waitForKeyWait());
    session.sendKeys("z");
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 5), "File not found in module HALVO    at add");
    EXPECT_TRUE(std::regex_match(rowText(screen, 6), std::regex("ress [0-9A-F]{4}:[0-9A-F]{4}"))) << rowText(screen, 6);
    EXPECT_EQ(rowText(screen, 8), "Hit any key to return to system");
    EXPECT_EQ(session.cursor(), "0,8,1\n");
    EXPECT_EQ(session.returnCode(), "0\n");
}

TEST_F(RealTerminal, WithoutAControllingTerminalItDrawsOnStandardOutput) {
    CheckFolder folder;
    TmuxSession session(folder.path, "", "-u NO_COLOR", 80, 25, "setsid -w");
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 6), "No Viruses Detected!");
    EXPECT_EQ(screen[5][0].foreground, brightWhite);
    EXPECT_EQ(session.cursor(), "0,6,1\n");
}

TEST_F(RealTerminal, RowOneWarningInRedWithTheBell) {
    CheckFolder folder;
    folder.write("COPY/IBMBIO.COM", "changed");
    TmuxSession session(folder.path);
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 5), "");
    EXPECT_EQ(rowText(screen, 6), "");
    EXPECT_EQ(rowText(screen, 7), "Possible Virus Detected! Run KURAVEN /1 to Fix!");
    EXPECT_EQ(screen[6][0].foreground, lightRed);
    EXPECT_EQ(session.cursor(), "0,7,1\n");
    const std::string raw = session.raw();
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\a'), 1);
}

TEST_F(RealTerminal, MissingConfigurationPromptsForAKey) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path);
    ASSERT_TRUE(waitForPrompt(session));
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 4), "");
    EXPECT_TRUE(std::regex_match(rowText(screen, 5),
                                 std::regex("File not found in module HALVO    at address [0-9A-F]{4}:[0-9A-F]{4}")))
        << rowText(screen, 5);
    EXPECT_EQ(screen[4][0].foreground, lightCyan);  // the cells' color from the clear-screen
    EXPECT_EQ(screen[6][0].foreground, lightCyan);
    EXPECT_EQ(rowText(screen, 6), "");
    EXPECT_TRUE(session.returnCode().empty());

    // One key, sent once the prompt has discarded what was typed before, ends the wait.
    ASSERT_TRUE(session.waitForKeyWait());
    session.sendKeys("z");
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen after = session.screen();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(after, row).find('z'), std::string::npos) << "echoed";
    EXPECT_EQ(session.cursor(), "0,7,1\n");  // row 8, visible
    EXPECT_EQ(session.returnCode(), "0\n");
}

TEST_F(RealTerminal, ControlCAtThePromptIsJustAKey) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path);
    ASSERT_TRUE(waitForPrompt(session));
    ASSERT_TRUE(session.waitForKeyWait());
    session.sendKeys("C-c");
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.returnCode(), "0\n");
}

TEST_F(RealTerminal, NoPromptWithStandardInputFromNull) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path, "< /dev/null");
    ASSERT_TRUE(session.waitForEnd(5));
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 5).substr(0, 14), "File not found");
    EXPECT_EQ(rowText(screen, 7), "");
    EXPECT_EQ(session.cursor(), "0,5,1\n");  // the row below the report
    EXPECT_EQ(session.returnCode(), "0\n");
}

TEST_F(RealTerminal, EndedFromOutsideLeavesTheTerminalUsable) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path);
    ASSERT_TRUE(waitForPrompt(session));
    EXPECT_EQ(session.cursor().back(), '\n');
    EXPECT_EQ(session.cursor().substr(session.cursor().size() - 2), "0\n");  // hidden while it waits
    kill(std::stoi(session.pid()), SIGTERM);
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.returnCode(), "143\n");
    EXPECT_EQ(session.cursor().substr(session.cursor().size() - 2), "1\n");
    // Colors reset, the cursor after the prompt's text, shown.
    const std::string type = session.terminalType();
    const std::string restored = capabilityOf(type, "sgr0") + capabilityOf(type, "cup 6 31") + capabilityOf(type, "cnorm");
    ASSERT_NE(restored, "");
    EXPECT_NE(session.raw().rfind(restored), std::string::npos);
}

// No memory for the string space at the start, with the terminal's modes already set: the report
// alone, return code 0, and the terminal as it was.
TEST_F(RealTerminal, OutOfMemoryAtTheStartPutsTheTerminalBack) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator must come first: no allocations can be failed by a preload";
#endif
    CheckFolder folder;
    TmuxSession session(folder.path, "",
                        std::string("-u NO_COLOR HALVO_FAIL_ALLOCATIONS_FROM=65536 LD_PRELOAD=") + HALVO_FAILING_ALLOCATIONS);
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(rowText(session.screen(), 2), "Out of memory");
    EXPECT_EQ(session.returnCode(), "0\n");
    const std::optional<termios> modes = session.paneModes();
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
    EXPECT_EQ(session.cursor().substr(session.cursor().size() - 2), "1\n");
}

// The calls of `name` in a trace of `strace -f -e trace=<name>`, in order.
std::vector<std::string> callsIn(const std::string& trace, const std::string& name) {
    std::istringstream lines(trace);
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, std::regex("^([0-9]+ +)?" + name + "\\("))) calls.push_back(line);
    }
    return calls;
}

// The end puts the terminal back even when its last calls fail once: an interrupted setting of
// the modes is made again, and after a last drawing that failed the cursor is shown once more.
// Which call is the last of its kind is read from a trace of a run that fails nothing.
TEST_F(RealTerminal, TheEndPutsTheTerminalBackWhenItsLastCallFails) {
    REQUIRE_COMMAND("strace");
    const struct {
        const char* what;
        const char* call;
        const char* marker;  // in the traced line of the call to fail
        const char* error;
    } rows[] = {{"the last setting of the modes interrupted", "ioctl", "TCSETS", "EINTR"},
                {"the last drawing fails", "write", "", "EIO"}};
    for (const auto& row : rows) {
        CheckFolder folder;
        const std::string trace = folder / "trace";
        {
            TmuxSession traced(folder.path, "", "-u NO_COLOR", 80, 25,
                               std::string("strace -f -qq -o '") + trace + "' -e trace=" + row.call);
            ASSERT_TRUE(traced.waitForEnd()) << row.what;
        }
        const std::vector<std::string> calls = callsIn(readFile(trace), row.call);
        size_t last = calls.size();
        while (last > 0 && calls[last - 1].find(row.marker) == std::string::npos) --last;
        ASSERT_GT(last, 0u) << row.what << "\n" << readFile(trace);
        TmuxSession session(folder.path, "", "-u NO_COLOR", 80, 25,
                            std::string("strace -f -qq -o /dev/null -e trace=") + row.call + " -e inject=" + row.call +
                                ":error=" + row.error + ":when=" + std::to_string(last));
        ASSERT_TRUE(session.waitForEnd()) << row.what;
        EXPECT_EQ(rowText(session.screen(), 6), "No Viruses Detected!") << row.what;
        const std::optional<termios> modes = session.paneModes();
        ASSERT_TRUE(modes) << row.what;
        EXPECT_EQ(modes->c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON)) << row.what;
        EXPECT_EQ(session.cursor().substr(session.cursor().size() - 2), "1\n") << row.what;
        EXPECT_EQ(session.returnCode(), "0\n") << row.what;
    }
}

}  // namespace
