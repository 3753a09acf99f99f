// The halvo binary under an interactive shell in tmux: stopped (Ctrl-Z, TSTP, TTIN, TTOU, STOP)
// and continued, Ctrl-C during the run, keys typed before the prompt, ended by a signal while its
// output is held, and the terminal as the shell finds it afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "hostRun.h"
#include "tmuxSession.h"

namespace {

const char* const shells[] = {"bash", "dash"};

class JobControl : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* command : {"tmux", "bash", "dash"}) REQUIRE_COMMAND(command);
    }
};

bool cursorShows(const TmuxPane& pane) { return pane.cursor().substr(pane.cursor().size() - 2) == "1\n"; }

bool rowsBlank(const ShownScreen& screen, int from, int to) {
    for (int row = from; row <= to; ++row) {
        if (!rowText(screen, row).empty()) return false;
    }
    return true;
}

const char* const verdictScreen[] = {"Halvorix Anti-Virus Warning System v1.0", "=======================================", "",
                                     "Checking for Virus, Please Hold...", "", "No Viruses Detected!"};

// Every stop that can be caught gives the terminal back; SIGSTOP cannot be, so the shell finds the
// terminal in the prompt's modes (bash sets its own for its line editor). Any continue takes the
// terminal again and draws it whole.
const struct {
    const char* name;
    int number;
    bool caught;
} stops[] = {{"TSTP", SIGTSTP, true}, {"TTIN", SIGTTIN, true}, {"TTOU", SIGTTOU, true}, {"STOP", SIGSTOP, false}};

TEST_F(JobControl, StoppedAtThePromptGivesTheTerminalBackAndContinuedDrawsItAgain) {
    for (const auto& stop : stops) {
        for (const char* name : shells) {
            if (!stop.caught && std::string(name) != "bash") continue;
            const std::string label = std::string(stop.name) + " under " + name;
            CheckFolder folder;
            std::filesystem::remove(folder / "halvo.cfg");
            TmuxShell shell(name, folder.path);
            const std::string before = shell.typeAndRead("stty -g", "before");
            ASSERT_FALSE(before.empty()) << label;
            shell.typeHalvo();
            shell.go();
            ASSERT_TRUE(shell.waitForKeyWait()) << label;

            kill(std::stoi(shell.pid()), stop.number);
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoStopped(); })) << label;
            if (stop.caught) {
                // What is typed now runs: the shell has the terminal as it was, cursor shown.
                EXPECT_EQ(shell.typeAndRead("stty -g", "stopped"), before) << label;
                EXPECT_TRUE(cursorShows(shell)) << label << " " << shell.cursor();
            }

            shell.type("fg");
            // Its whole screen comes back over the shell's lines, and the prompt waits again.
            EXPECT_TRUE(TmuxPane::waitFor([&] {
                const ShownScreen screen = shell.screen();
                return rowText(screen, 7) == "Hit any key to return to system" && rowsBlank(screen, 8, 25) &&
                       shell.waitingForKey();
            })) << label;
            EXPECT_FALSE(cursorShows(shell)) << label;
            shell.sendKeys("z");
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << label;
            EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n") << label;
            EXPECT_EQ(shell.typeAndRead("stty -g", "after"), before) << label;
            EXPECT_TRUE(cursorShows(shell)) << label;
        }
    }
}

TEST_F(JobControl, StoppedDuringTheRunGivesTheTerminalBackAndContinuedEndsAsUsual) {
    for (const auto& stop : stops) {
        for (const char* name : shells) {
            if (!stop.caught && std::string(name) != "bash") continue;
            const std::string label = std::string(stop.name) + " under " + name;
            CheckFolder folder;
            TmuxShell shell(name, folder.path);
            const std::string before = shell.typeAndRead("stty -g", "before");
            ASSERT_FALSE(before.empty()) << label;
            ASSERT_TRUE(shell.startHeld()) << label;

            if (stop.number == SIGTSTP) {
                shell.sendKeys("C-z");  // lets the output go on, too
            } else {
                kill(std::stoi(shell.pid()), stop.number);
                ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoStopped(); })) << label;
                shell.sendKeys("C-q");
            }
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoStopped(); })) << label;
            if (stop.caught) {
                EXPECT_EQ(shell.typeAndRead("stty -g", "stopped"), before) << label;
                EXPECT_TRUE(cursorShows(shell)) << label << " " << shell.cursor();
            }

            shell.type("fg");
            ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << label;
            // The shell's lines from the stop are drawn over; its prompt follows the verdict.
            const ShownScreen screen = shell.screen();
            for (int row = 1; row <= 6; ++row) {
                EXPECT_EQ(rowText(screen, row), verdictScreen[row - 1]) << label << " row " << row;
            }
            EXPECT_EQ(rowText(screen, 7), "$") << label;
            EXPECT_TRUE(rowsBlank(screen, 8, 25)) << label;
            EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n") << label;
            EXPECT_EQ(shell.typeAndRead("stty -g", "after"), before) << label;
        }
    }
}

// Break checking is off for the whole run: Ctrl-C does not end it.
TEST_F(JobControl, ControlCDuringTheRunIsIgnored) {
    CheckFolder folder;
    TmuxShell shell("dash", folder.path);
    ASSERT_TRUE(shell.startHeld());
    shell.sendKeys("C-c");  // lets the output go on, too
    ASSERT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); }));
    EXPECT_EQ(rowText(shell.screen(), 6), "No Viruses Detected!");
    EXPECT_EQ(shell.typeAndRead("echo $?", "rc"), "0\n");
}

// Keys typed before the prompt are discarded by it: the prompt still waits for its own key.
TEST_F(JobControl, KeysTypedDuringTheRunDoNotAnswerThePrompt) {
    CheckFolder folder;
    std::filesystem::remove(folder / "halvo.cfg");
    TmuxShell shell("dash", folder.path);
    ASSERT_TRUE(shell.startHeld());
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
// next words start on a line of their own. During the check the terminal's output is held
// (Ctrl-S): the end does not wait for it, and the modes are put back all the same.
TEST_F(JobControl, EndedByASignalTheTerminalIsAsBefore) {
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP},   {"USR1", SIGUSR1},
                   {"ALRM", SIGALRM}, {"ABRT", SIGABRT}, {"XFSZ", SIGXFSZ}};
    for (const bool atPrompt : {false, true}) {
        for (const auto& ending : signals) {
            const std::string label = std::string(ending.name) + (atPrompt ? " at the prompt" : " during the check");
            CheckFolder folder;
            if (atPrompt) std::filesystem::remove(folder / "halvo.cfg");
            TmuxShell shell("dash", folder.path);
            shell.type("ulimit -c 0");  // no core files from ABRT and XFSZ
            const std::string before = shell.typeAndRead("stty -a", "before");
            ASSERT_FALSE(before.empty()) << label;
            if (atPrompt) {
                shell.typeHalvo();
                shell.go();
                ASSERT_TRUE(shell.waitForKeyWait()) << label;
                kill(std::stoi(shell.pid()), ending.number);
            } else {
                ASSERT_TRUE(shell.startHeld()) << label;
                kill(std::stoi(shell.pid()), ending.number);
                // A write the terminal holds back does not hold the end.
                EXPECT_TRUE(TmuxPane::waitFor([&] { return shell.halvoGone(); })) << label << ": output held";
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
