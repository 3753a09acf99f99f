// The string space: blocks come back, live strings slide down, and the check's worst case fits.
#include <gtest/gtest.h>

#include <string>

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
                String joined = joinStrings(kept.text(), "+");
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
    String kept;  // outlives its run, as the check's globals do in a test binary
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

}  // namespace
