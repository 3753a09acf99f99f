// The string space: blocks come back, live strings slide down, and the check's worst case fits.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "check/check.h"
#include "programRun.h"
#include "services/channels.h"
#include "services/readers.h"
#include "services/strings.h"

namespace {

TEST(StringSpace, ReplacedStringsAreReusedByCompaction) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(
        dos,
        [] {
            const std::string half(400, 'h');
            String kept = makeString("kept");
            String replaced;
            for (int i = 0; i < 50; ++i) {  // far more than the space holds at once
                const std::string value = half + std::to_string(i);
                replaced = makeString(Text(value.data(), static_cast<uint16_t>(value.size())));
                String joined = joinStrings(kept, "+");
                EXPECT_EQ(textOf(joined), "kept+");
            }
            EXPECT_EQ(textOf(replaced), half + "49");
            EXPECT_EQ(textOf(kept), "kept");
            String moved = static_cast<String&&>(kept);
            EXPECT_EQ(textOf(moved), "kept");
            EXPECT_EQ(kept.size(), 0);
        },
        2048);
    EXPECT_EQ(reportedError(dos.standardOutput), "");
}

TEST(StringSpace, CompactionShrinksBlocksToWhatTheirStringsKeep) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(
        dos,
        [] {
            const std::string piece(1000, 'p');
            String cut = makeString(Text(piece.data(), 1000));
            keepPart(cut, 990, 10);  // its block still holds room for 1,000 bytes
            const uint32_t heldBefore = stringSpaceInUse();
            String next = makeString(Text(piece.data(), 1000));  // fits only once that room comes back
            EXPECT_EQ(textOf(cut), "pppppppppp");
            EXPECT_EQ(next.size(), 1000);
            EXPECT_LT(stringSpaceInUse(), heldBefore + 1000);
        },
        1500);
    EXPECT_EQ(reportedError(dos.standardOutput), "");
}

TEST(StringSpace, AStringKeptFromAnEarlierRunOwnsNothingHoweverManyRunsCameBetween) {
    // The last run is the 65,536th after the first: as many as a 16-bit count of runs goes round in.
    constexpr int laterRuns = 65536;
    String kept;  // outlives its run, as a global String does in a test binary
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(dos, [&kept] { kept = makeString("from the first run"); }, 1024);
    for (int run = 1; run < laterRuns; ++run) {
        ScriptedMachine between;
        redirectOutput(between);
        runProgram(between, [] {}, 1024);
    }
    runProgram(
        dos,
        [&kept] {
            String fresh = makeString("from the last run!");  // where the kept string's block stood
            const uint32_t inUse = stringSpaceInUse();
            EXPECT_EQ(kept.size(), 0);
            kept = String();  // must not give back the block that `fresh` now owns
            EXPECT_EQ(stringSpaceInUse(), inUse);
            String other = makeString("another one");
            EXPECT_EQ(textOf(fresh), "from the last run!");
            EXPECT_EQ(textOf(other), "another one");
        },
        1024);
    EXPECT_EQ(reportedError(dos.standardOutput), "");
}

TEST(StringSpace, TooMuchLiveTextIsErrorFourteen) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(
        dos,
        [] {
            const std::string piece(600, 'p');
            String a = makeString(Text(piece.data(), 600));
            String b = makeString(Text(piece.data(), 600));
            String c = makeString(Text(piece.data(), 600));
        },
        1500);
    EXPECT_EQ(reportedError(dos.standardOutput), "Out of string space");
}

TEST(StringSpace, HoldsTheChecksWorstCase) {
    // Two prefixes and two lines of 32,766 bytes, with each line replaced while the other is held.
    const std::string longest(maxCollectedText, 'w');
    ScriptedMachine dos;
    redirectOutput(dos);
    dos.files["C:\\HALVO.CFG"] = longest + "\r\n" + longest + "\r\n";
    dos.files["C:\\F"] = longest + "\r" + longest + "\r" + longest + "\r";
    runProgram(dos, [&] {
        openChannel("C:\\HALVO.CFG", 1, -1, 1);
        String first = readStringField(1);
        String second = readStringField(1);
        closeChannels(1);
        openChannel("C:\\F", 1, 512, 1);
        openChannel("C:\\F", 2, 512, 1);
        String line1;
        String line2;
        for (int pass = 0; pass < 3; ++pass) {
            line1 = readLine(1);
            line2 = readLine(2);
            EXPECT_EQ(line1.size(), maxCollectedText);
            EXPECT_EQ(line2.size(), maxCollectedText);
        }
        EXPECT_EQ(first.size(), maxCollectedText);
        EXPECT_EQ(textOf(second), longest);
    });
    EXPECT_EQ(reportedError(dos.standardOutput), "");
}

// The check's strings move under it: prefixes whose cut blanks leave room in their blocks, and
// equal lines too long for the line-holding area, held as strings while the other copy's line is
// read, alone in a file or after equal lines passed at once. A view of the held line kept across
// that read sees the bytes compaction left behind and calls equal copies different. Each string
// space from the tightest to a roomy one gives the verdict, or error 14 where the lines do not fit.
TEST(StringSpace, EqualCopiesStayEqualWhileTheirStringsMove) {
    const std::string configuration = "C:\\SYSTEM" + std::string(40, ' ') + "\r\nC:\\BACKUP\r\n";
    const char* const names[] = {"IBMBIO.COM", "IBMDOS.COM", "COMMAND.COM"};
    const std::string copies[] = {std::string(16600, 'x'), std::string(16616, 'x'), "ab\r\n" + std::string(16600, 'x')};
    int verdicts = 0;
    for (uint32_t space = 33000; space <= 40000; space += 200) {
        SCOPED_TRACE("string space of " + std::to_string(space));
        ScriptedMachine dos;
        redirectOutput(dos);
        dos.lineHoldingBytes = minimumLineHolding;
        dos.files["C:\\HALVO.CFG"] = configuration;
        for (int file = 0; file < 3; ++file) {
            dos.files[std::string("C:\\SYSTEM\\") + names[file]] = copies[file];
            dos.files[std::string("C:\\BACKUP\\") + names[file]] = copies[file];
        }
        runProgram(dos, [] { runCheck(); }, space);
        const std::string ending = endingOf(dos.standardOutput);
        if (ending != "Out of string space") {
            EXPECT_EQ(ending, "No Viruses Detected!");
            ++verdicts;
        }
    }
    EXPECT_GT(verdicts, 20);
}

#ifdef HALVO_STRING_CHECKS
// What test builds do to a stale view: every allocation moves every block and overwrites what it
// left, and a source inside the space stops the run, where the allocation might have moved it.
TEST(StringSpace, TestBuildsMakeAStaleViewFail) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(dos, [] {
        String kept = makeString("kept");
        const Text stale = kept.text();
        String other = makeString("other");
        EXPECT_NE(kept.text().chars, stale.chars);
        EXPECT_EQ(textOf(kept), "kept");
        EXPECT_NE(std::string(stale.chars, stale.length), "kept");
    });
    EXPECT_EQ(reportedError(dos.standardOutput), "");
}

TEST(StringSpaceDeathTest, ASourceInsideTheSpaceIsRefused) {
    const auto run = [](const std::function<void(String&)>& body) {
        ScriptedMachine dos;
        redirectOutput(dos);
        dos.files["C:\\F"] = "line\r\n";
        runProgram(dos, [&] {
            String kept = makeString("kept");
            body(kept);
        });
    };
    EXPECT_DEATH(run([](String& kept) { String joined = joinStrings(kept, kept.text()); }), "");
    EXPECT_DEATH(run([](String& kept) { String copy = makeString(kept.text()); }), "");
    EXPECT_DEATH(run([](String& kept) { appendToString(kept, kept.text().bytes(), 2); }), "");
    EXPECT_DEATH(run([](String& kept) {
                     openChannel("C:\\F", 1, 512, 1);
                     String line = readRestOfLine(1, kept.text(), false);
                 }),
                 "");
}
#endif

}  // namespace
