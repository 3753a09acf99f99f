// The halvo binary under an interactive shell in tmux: stopped with Ctrl-Z and continued, Ctrl-C
// during the run, keys typed before the prompt, and the terminal as the shell finds it afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "hostRun.h"
#include "tmuxSession.h"

namespace {

const char* const shells[] = {"bash", "dash"};

// A terminal description like tmux's own, less the cursor position query. halvo's first write is
// then its first drawing, inside the run, where Ctrl-S can hold it: the test knows where it is.
struct QuietTerminal : TempFolder {
    QuietTerminal() {
        write("quiet.src", "halvo-quiet|tmux without the cursor position query,\n\tu7@, use=tmux-256color,\n");
        runCommand("tic -x -o '" + path + "' '" + path + "/quiet.src' 2>&1");
    }
    std::string environment() const { return "TERMINFO='" + path + "' TERM=halvo-quiet"; }
};

class JobControl : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* command : {"tmux", "bash", "dash", "tic"}) REQUIRE_COMMAND(command);
    }
};

// Starts halvo from `shell` with the terminal's output held back: it sleeps in its first drawing,
// during the run, with break checking off.
bool startHeld(const TmuxShell& shell) {
    shell.typeHalvo();
    if (!TmuxPane::waitFor([&] { return !shell.pid().empty(); })) return false;
    shell.sendKeys("C-s");
    shell.go();
    return TmuxPane::waitFor([&] { return shell.halvoSleeps(); });
}

bool cursorShows(const TmuxPane& pane) { return pane.cursor().substr(pane.cursor().size() - 2) == "1\n"; }

bool rowsBlank(const ShownScreen& screen, int from, int to) {
    for (int row = from; row <= to; ++row) {
        if (!rowText(screen, row).empty()) return false;
    }
    return true;
}

const char* const verdictScreen[] = {"Halvorix Anti-Virus Warning System v1.0", "=======================================", "",
                                     "Checking for Virus, Please Hold...", "", "No Viruses Detected!"};

TEST_F(JobControl, StoppedAtThePromptGivesTheTerminalBackAndContinuedDrawsItAgain) {
    for (const char* name : shells) {
        CheckFolder folder;
        std::filesystem::remove(folder / "halvo.cfg");
        TmuxShell shell(name, folder.path);
        const std::string before = shell.typeAndRead("stty -g", "before");
        ASSERT_FALSE(before.empty()) << name;
        shell.typeHalvo();
        shell.go();
        ASSERT_TRUE(shell.waitForKeyWait()) << name;

        kill(std::stoi(shell.pid()), SIGTSTP);
        ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoStopped(); })) << name;
        // What is typed now runs: the shell has the terminal as it was, cursor shown.
        EXPECT_EQ(shell.typeAndRead("stty -g", "stopped"), before) << name;
        EXPECT_TRUE(cursorShows(shell)) << name << " " << shell.cursor();

        shell.type("fg");
        // Its whole screen comes back over the shell's lines, and the prompt waits again.
        EXPECT_TRUE(TmuxPane::waitFor([&] {
            const ShownScreen screen = shell.screen();
            return rowText(screen, 7) == "Hit any key to return to system" && rowsBlank(screen, 8, 25) &&
                   shell.waitingForKey();
        })) << name;
        EXPECT_FALSE(cursorShows(shell)) << name;
        shell.sendKeys("z");
        ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << name;
        EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n") << name;
        EXPECT_EQ(shell.typeAndRead("stty -g", "after"), before) << name;
        EXPECT_TRUE(cursorShows(shell)) << name;
    }
}

TEST_F(JobControl, StoppedDuringTheRunGivesTheTerminalBackAndContinuedEndsAsUsual) {
    for (const char* name : shells) {
        QuietTerminal quiet;
        CheckFolder folder;
        TmuxShell shell(name, folder.path, quiet.environment());
        const std::string before = shell.typeAndRead("stty -g", "before");
        ASSERT_FALSE(before.empty()) << name;
        ASSERT_TRUE(startHeld(shell)) << name;

        shell.sendKeys("C-z");  // lets the output go on, too
        ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoStopped(); })) << name;
        EXPECT_EQ(shell.typeAndRead("stty -g", "stopped"), before) << name;
        EXPECT_TRUE(cursorShows(shell)) << name << " " << shell.cursor();

        shell.type("fg");
        ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << name;
        // The shell's lines from the stop are drawn over; its prompt follows the verdict.
        const ShownScreen screen = shell.screen();
        for (int row = 1; row <= 6; ++row) EXPECT_EQ(rowText(screen, row), verdictScreen[row - 1]) << name << " row " << row;
        EXPECT_EQ(rowText(screen, 7), "$") << name;
        EXPECT_TRUE(rowsBlank(screen, 8, 25)) << name;
        EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n") << name;
        EXPECT_EQ(shell.typeAndRead("stty -g", "after"), before) << name;
    }
}

// Break checking is off for the whole run: Ctrl-C does not end it.
TEST_F(JobControl, ControlCDuringTheRunIsIgnored) {
    QuietTerminal quiet;
    CheckFolder folder;
    TmuxShell shell("dash", folder.path, quiet.environment());
    ASSERT_TRUE(startHeld(shell));
    shell.sendKeys("C-c");  // lets the output go on, too
    ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); }));
    EXPECT_EQ(rowText(shell.screen(), 6), "No Viruses Detected!");
    EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n");
}

// Keys typed before the prompt are discarded by it: the prompt still waits for its own key.
TEST_F(JobControl, KeysTypedDuringTheRunDoNotAnswerThePrompt) {
    QuietTerminal quiet;
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxShell shell("dash", folder.path, quiet.environment());
    ASSERT_TRUE(startHeld(shell));
    shell.sendKeys("x");
    shell.sendKeys("C-q");
    ASSERT_TRUE(shell.waitForKeyWait());
    EXPECT_FALSE(shell.halvoGone());
    shell.sendKeys("z");
    ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); }));
    // Neither key was shown.
    const ShownScreen screen = shell.screen();
    EXPECT_EQ(rowText(screen, 7), "Hit any key to return to system");
    for (int row : {3, 4, 6}) EXPECT_EQ(rowText(screen, row), "") << row;
}

// After the verdict and after the prompt alike, the shell finds its terminal as it left it.
TEST_F(JobControl, TheTerminalIsAsBeforeAfterTheEnd) {
    for (const char* name : shells) {
        for (const bool prompt : {false, true}) {
            CheckFolder folder;
            if (prompt) std::filesystem::remove(folder / "halvo.cfg");
            TmuxShell shell(name, folder.path);
            const std::string before = shell.typeAndRead("stty -g", "before");
            ASSERT_FALSE(before.empty()) << name;
            shell.typeHalvo();
            shell.go();
            if (prompt) {
                ASSERT_TRUE(shell.waitForKeyWait()) << name;
                shell.sendKeys("z");
            }
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << name << " prompt " << prompt;
            EXPECT_EQ(shell.typeAndRead("stty -g", "after"), before) << name << " prompt " << prompt;
            EXPECT_TRUE(cursorShows(shell)) << name << " prompt " << prompt;
        }
    }
}

// Every signal whose default action ends the process puts the terminal back first and then ends
// it as the default would, during the check and at the prompt alike; at the prompt the shell's
// next words start on a line of their own.
TEST_F(JobControl, EndedByASignalTheTerminalIsAsBefore) {
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP},   {"USR1", SIGUSR1},
                   {"ALRM", SIGALRM}, {"ABRT", SIGABRT}, {"XFSZ", SIGXFSZ}};
    for (const bool atPrompt : {false, true}) {
        for (const auto& ending : signals) {
            const std::string label = std::string(ending.name) + (atPrompt ? " at the prompt" : " during the check");
            QuietTerminal quiet;
            CheckFolder folder;
            if (atPrompt) std::filesystem::remove(folder / "halvo.cfg");
            TmuxShell shell("dash", folder.path, quiet.environment());
            shell.type("ulimit -c 0");  // no core files from ABRT and XFSZ
            const std::string before = shell.typeAndRead("stty -a", "before");
            ASSERT_FALSE(before.empty()) << label;
            if (atPrompt) {
                shell.typeHalvo();
                shell.go();
                ASSERT_TRUE(shell.waitForKeyWait()) << label;
                kill(std::stoi(shell.pid()), ending.number);
            } else {
                ASSERT_TRUE(startHeld(shell)) << label;
                kill(std::stoi(shell.pid()), ending.number);
                shell.sendKeys("C-q");
            }
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << label;
            EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), std::to_string(128 + ending.number) + "\n") << label;
            EXPECT_EQ(shell.typeAndRead("stty -a", "after"), before) << label;
            EXPECT_TRUE(cursorShows(shell)) << label << " " << shell.cursor();
            if (atPrompt) {
                EXPECT_EQ(rowText(shell.screen(), 7), "Hit any key to return to system") << label;
            }
        }
    }
}

// A hangup ignored by the shell that starts halvo (trap '' HUP, as nohup does) stays ignored.
TEST_F(JobControl, ASignalIgnoredAtTheStartStaysIgnored) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxShell shell("dash", folder.path);
    shell.type("trap '' HUP");
    shell.typeHalvo();
    shell.go();
    ASSERT_TRUE(shell.waitForKeyWait());
    kill(std::stoi(shell.pid()), SIGHUP);
    EXPECT_FALSE(TmuxPane::waitFor([&] { return shell.halvoGone(); }, 0.5));
    ASSERT_TRUE(shell.waitForKeyWait());
    shell.sendKeys("z");
    ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); }));
    EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n");
}

}  // namespace
