// The halvo binary under a user's habits in an interactive shell in tmux: keys typed ahead of it,
// a terminal that asks nothing of the terminal, and a terminal resized while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostRun.h"
#include "tmuxSession.h"

namespace {

class UserHabits : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* command : {"tmux", "bash", "dash"}) REQUIRE_COMMAND(command);
    }
};

// Every kind of terminal that could say where its cursor stands, and one that cannot.
const char* const terminals[] = {"TERM=xterm", "TERM=tmux-256color", "TERM=vt100", "TERM=linux", "TERM=dumb"};

// A command line typed before halvo starts (`sleep 1; halvo`), or while its output is held, runs
// in the shell after it, as the user typed it.
TEST_F(UserHabits, KeysTypedAheadReachTheShell) {
    for (const char* terminal : terminals) {
        for (const bool whileRunning : {false, true}) {
            const std::string label = std::string(terminal) + (whileRunning ? ", typed while it runs" : ", typed before");
            CheckFolder folder;
            TmuxShell shell("bash", folder.path, terminal);
            const std::string typed = shell.control + "/typed";
            if (whileRunning) {
                ASSERT_TRUE(shell.startHeld()) << label;
                shell.type("echo TYPEAHEAD > " + typed);
                shell.sendKeys("C-q");
            } else {
                shell.typeHalvo();
                ASSERT_TRUE(TmuxPane::waitFor([&] { return !shell.pid().empty(); })) << label;
                shell.type("echo TYPEAHEAD > " + typed);
                shell.go();
            }
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << label;
            EXPECT_TRUE(TmuxPane::waitFor([&] { return readFile(typed) == "TYPEAHEAD\n"; })) << label;
            // Nothing was asked of the terminal, so no answer can come to the shell, late or not.
            EXPECT_EQ(shell.raw().find("\x1b[6n"), std::string::npos) << label;
        }
    }
}

// The prompt waits for a key of the user's: nothing the terminal sends of itself answers it.
TEST_F(UserHabits, OnlyAKeyAnswersThePrompt) {
    for (const char* terminal : terminals) {
        CheckFolder folder;
        std::filesystem::remove(folder / "halvo.cfg");
        TmuxShell shell("dash", folder.path, terminal);
        shell.typeHalvo();
        shell.go();
        ASSERT_TRUE(shell.waitForKeyWait()) << terminal;
        EXPECT_FALSE(TmuxPane::waitFor([&] { return shell.halvoGone(); }, 0.5)) << terminal;
        EXPECT_EQ(shell.raw().find("\x1b[6n"), std::string::npos) << terminal;
        shell.sendKeys("z");
        ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << terminal;
        EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n") << terminal;
    }
}

// A row as expected; an expected text that ends in " *" gives the row's start only.
::testing::AssertionResult shownAs(const std::string& row, const std::string& expected) {
    const bool start = expected.size() >= 2 && expected.compare(expected.size() - 2, 2, " *") == 0;
    const bool same = start ? row.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0 : row == expected;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown: \"" << row << "\", expected: \"" << expected << "\"";
}

// Resized while the check runs (held in its first drawing) or while the prompt waits, the
// terminal shows what it would have shown when started at that size: the verdict, or the report
// and the prompt, in sight above the shell's prompt.
TEST_F(UserHabits, AResizedTerminalKeepsTheLastLinesInSight) {
    const struct {
        int columns;
        int rows;
        bool prompt;
        const char* shown[5];
    } cases[] = {
        {80, 5, false, {"", "Checking for Virus, Please Hold...", "", "No Viruses Detected!", "$"}},
        {30, 4, false, {"Checking for Virus, Please Hol", "", "No Viruses Detected!", "$"}},
        {80, 5, true, {"", "File not found in module HALVO *", "", "Hit any key to return to system", "$"}},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                                  (c.prompt ? " at the prompt" : " during the check");
        CheckFolder folder;
        if (c.prompt) std::filesystem::remove(folder / "halvo.cfg");
        TmuxShell shell("dash", folder.path);
        if (c.prompt) {
            shell.typeHalvo();
            shell.go();
            ASSERT_TRUE(shell.waitForKeyWait()) << label;
            ASSERT_TRUE(shell.resize(c.columns, c.rows)) << label;
            // The prompt's rows come back in sight while it waits.
            EXPECT_TRUE(TmuxPane::waitFor([&] {
                return rowText(shell.screen(), c.rows) == "Hit any key to return to system" && shell.waitingForKey();
            })) << label;
            shell.sendKeys("z");
        } else {
            ASSERT_TRUE(shell.startHeld()) << label;
            ASSERT_TRUE(shell.resize(c.columns, c.rows)) << label;
            shell.sendKeys("C-q");
        }
        ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << label;
        EXPECT_TRUE(TmuxPane::waitFor([&] { return rowText(shell.screen(), c.rows) == "$"; })) << label;
        const ShownScreen screen = shell.screen();
        for (int row = 1; row <= c.rows; ++row) EXPECT_TRUE(shownAs(rowText(screen, row), c.shown[row - 1])) << label << " row " << row;
    }
}

// A terminal left non-blocking by an earlier program: the prompt still waits for its key.
TEST_F(UserHabits, ThePromptWaitsOnATerminalLeftNonBlocking) {
    REQUIRE_COMMAND("perl");
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxSession session(folder.path, "", "-u NO_COLOR", 80, 25,
                        "perl -e \"use Fcntl; fcntl(STDIN, F_SETFL, O_NONBLOCK) or die; exec @ARGV\"");
    ASSERT_TRUE(session.waitForKeyWait());
    EXPECT_FALSE(TmuxPane::waitFor([&] { return session.halvoGone(); }, 0.5));
    session.sendKeys("z");
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.returnCode(), "0\n");
    EXPECT_EQ(rowText(session.screen(), 7), "Hit any key to return to system");
}

}  // namespace
