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

// Keys typed before the prompt's wait begins are discarded, as they should be, so on a busy machine
// the first press may come too early: press again until the program ends.
bool pressUntilEnded(const TmuxSession& session, const std::string& key) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int attempt = 0; attempt < 10; ++attempt) {
        session.sendKeys(key);
        if (session.waitForEnd(1.5)) return true;
    }
    return false;
}

bool waitForPrompt(const TmuxSession& session) {
    return TmuxSession::waitFor([&] { return rowText(session.screen(), 7) == "Hit any key to return to system"; });
}

// CI insists on every tool; elsewhere a machine without one runs the other tests.
#define REQUIRE_COMMAND(name)                                                         \
    do {                                                                              \
        if (!haveCommand(name)) {                                                     \
            if (getenv("CI") != nullptr) FAIL() << name << " is not installed";       \
            GTEST_SKIP() << name << " is not installed";                              \
        }                                                                             \
    } while (false)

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
            ASSERT_TRUE(session.waitForKeyWait()) << run.name;
            session.sendKeys("z");
        }
        ASSERT_TRUE(session.waitForEnd()) << run.name;
        EXPECT_EQ(rowText(session.screen(), run.lastRow), run.lastText) << run.name;
        const int calls = writeCalls(readFile(trace));
        EXPECT_GE(calls, 3) << run.name;
        EXPECT_LE(calls, 12) << run.name << "\n" << readFile(trace);
    }
}

TEST_F(RealTerminal, NoColorDrawsTheSameScreenWithoutColors) {
    CheckFolder folder;
    TmuxSession session(folder.path, "", "NO_COLOR=1");
    ASSERT_TRUE(session.waitForEnd());
    const ShownScreen screen = session.screen();
    EXPECT_EQ(rowText(screen, 1), "Halvorix Anti-Virus Warning System v1.0");
    EXPECT_EQ(rowText(screen, 6), "No Viruses Detected!");
    for (int row : {1, 4, 6}) EXPECT_EQ(screen[row - 1][0].foreground, -1) << row;
    EXPECT_EQ(session.cursor(), "0,6,1\n");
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

    ASSERT_TRUE(pressUntilEnded(session, "z"));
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
    ASSERT_TRUE(pressUntilEnded(session, "C-c"));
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
    EXPECT_NE(session.raw().rfind("\x1b[0m\x1b[?25h"), std::string::npos);
}

}  // namespace
