// The configuration file and the file pair comparison, over scripted files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check.h"
#include "hostRun.h"
#include "programRun.h"
#include "reference.h"
#include "services/channels.h"

namespace {

struct ConfigurationCase {
    std::string contents;
    std::string first;
    std::string second;  // or the error's message when `first` is "error"
};

TEST(Configuration, ReadsTheFirstTwoFields) {
    const std::vector<ConfigurationCase> cases = {
        {"C:\r\nD:\\SAVE\r\n", "C:", "D:\\SAVE"},
        {"C:,D:\\SAVE", "C:", "D:\\SAVE"},
        {"\t  C:   \r\nD:\\SAVE\r\n", "C:", "D:\\SAVE"},
        {"C:\t\r\nD:\r\n", "C:\t", "D:"},
        {"\"C:\\A,B \"\r\nD:\r\n", "C:\\A,B ", "D:"},
        {"\r\nD:\r\n", "", "D:"},
        {"C:\r\n\r\n", "C:", ""},
        {"C:\r\nD:\r\nthird line\r\n\"never read", "C:", "D:"},
        {"C:\nD:\\SAVE\n", "error", "Input past end of file"},
        {"\"C:\r\nD:\r\n", "error", "Input past end of file"},
        {"", "error", "Input past end of file"},
        {"    ", "error", "Input past end of file"},
        {"\x1A" "C:\r\nD:\r\n", "error", "Input past end of file"},
        {"C:", "error", "Input past end of file"},
        {"C:\r\n", "error", "Input past end of file"},
    };
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.contents));
        ScriptedMachine dos;
        redirectOutput(dos);
        dos.files["C:\\HALVO.CFG"] = c.contents;
        std::string first = "error";
        std::string second;
        runProgram(dos, [&] {
            const Prefixes prefixes = readConfiguration();
            first = textOf(prefixes.first);
            second = textOf(prefixes.second);
            EXPECT_EQ(dos.count("closeHandle"), 1);
        });
        if (first == "error") second = reportedError(dos.standardOutput);
        EXPECT_EQ(first, c.first) << c.contents;
        EXPECT_EQ(second, c.second) << c.contents;
    }

    ScriptedMachine missing;
    redirectOutput(missing);
    missing.directories[2] = "WORK";  // looked up in the current directory
    runProgram(missing, [] { readConfiguration(); });
    EXPECT_EQ(reportedError(missing.standardOutput), "File not found");
    EXPECT_TRUE(missing.called("openFile C:\\WORK\\HALVO.CFG 0"));
}

struct PairCase {
    std::string onChannel1;  // the copy under the second prefix
    std::string onChannel2;  // the copy under the first prefix
    std::string result;      // "same", "differs", or the error's message
};

// Compares one pair with first prefix C:\A and second prefix C:\B; `passes` counts DOS reads of the pair.
std::string comparePair(const PairCase& c, int* pairReads = nullptr, const std::string& configuration = "C:\\A\r\nC:\\B\r\n") {
    ScriptedMachine dos;
    redirectOutput(dos);
    dos.files["C:\\HALVO.CFG"] = configuration;
    dos.files["C:\\B\\IBMBIO.COM"] = c.onChannel1;
    dos.files["C:\\A\\IBMBIO.COM"] = c.onChannel2;
    std::string result;
    runProgram(dos, [&] {
        const Prefixes prefixes = readConfiguration();
        const int readsBefore = dos.fileReads;
        const bool same = compareFilePair(prefixes, "\\IBMBIO.COM");
        result = same ? "same" : "differs";
        if (pairReads) *pairReads = dos.fileReads - readsBefore;
        EXPECT_EQ(dos.count("closeHandle"), same ? 3 : 1) << "closed on true, open on false";
    });
    return result.empty() ? reportedError(dos.standardOutput) : result;
}

TEST(Comparison, PairCases) {
    const std::string pastEnd = "Input past end of file";
    const std::vector<PairCase> cases = {
        {"", "", "same"},
        {std::string("MZ\x90\0\r\n", 6), std::string("MZ\x90\0\r\n", 6), "same"},
        // The lines alike, the bytes not: what follows the first Ctrl-Z, where NULs stand, an LF
        // after a CR. The line comparison finds these the same; every byte must be.
        {"ab\x1Axy", "ab\x1Azw", "differs"},
        {"ab\x1Axy", "ab\x1Axy", "same"},
        {"\x1A" "ab", "xyz", "differs"},  // channel 1's data ends at once
        {"\x1A" "ab", "\x1A" "ab", "same"},
        {"ab\r\n\x1A" + std::string(2000, 'x') + "y", "ab\r\n\x1A" + std::string(2000, 'x') + "z", "differs"},
        {std::string("a\0b\r\n", 5), std::string("ab\0\r\n", 5), "differs"},
        {"ab\r\ncd", std::string("ab\r\0cd", 6), "differs"},
        {std::string("ab\r\0cd", 6), "ab\r\ncd", "differs"},
        {"ab\r\n", std::string("ab\r\0", 4), "differs"},
        {std::string("ab\r\0", 4), "ab\r\n", pastEnd},
        {"ab\x1Azz", "ab\rzz", "differs"},
        {"A\r\nB\r\n", "A\r\n\x1A\r\n", pastEnd},
        {"A\r\n\r\n", "A\r\n\x1A\x1A", pastEnd},     // an empty line with nothing left on channel 2
        {"A\r\n\rB", "A\r\n\x1A" "B", pastEnd},      // the CR after the consumed LF ends a line
        {"a\n\r\rB", "a\n\r\x1A" "B", pastEnd},       // the same line, ended by the CR and by the data
        {"a\n\rB", "a\n\x1A" "B", "differs"},          // the CR after the LF is the line's own
        {"abc\r\nxyz", "abd\r\nxyz", "differs"},
        {"abc", "ABC", "differs"},  // case counts
        {"line\r\nmore", "line\r\nmore and more", "differs"},  // different lengths
        {"ab\r\n", "ab\r\n" + std::string(65536, 'c'), "differs"},  // lengths alike in their low 16 bits
        {"ab\r\ncd\r\n", "ab\r\ncd\r\nef", "differs"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.onChannel1) + " against " + ::testing::PrintToString(c.onChannel2));
        EXPECT_EQ(comparePair(c), c.result);
    }
}

// Names that DOS resolves to a character device: a byte at a time, a Ctrl-Z just a byte.
// On the host the equal lines ahead are passed from the read-ahead, and a line that runs on past
// it gathers the rest: pairs of several read-aheads, their lines across its ends, give what the
// byte rules give, after as many reads.
TEST(Comparison, OnTheHostPairsLongerThanTheReadAhead) {
    constexpr size_t readAhead = 256 * 1024;
    std::string lines;
    while (lines.size() < 3 * readAhead) lines += std::string(30000, 'l') + "\r\n";
    std::string shortLines;
    for (uint32_t i = 0; shortLines.size() < 3 * readAhead; ++i) {
        shortLines += std::string(1 + i * 7919 % 300, static_cast<char>('a' + i % 26)) + (i % 5 ? "\r\n" : "\n\r\r");
    }
    const auto changed = [](std::string bytes, size_t at, const std::string& with) { return bytes.replace(at, with.size(), with); };
    const std::vector<PairCase> cases = {
        {lines, lines, ""},
        {shortLines, shortLines, ""},
        {lines, changed(lines, readAhead + 100, "x"), ""},         // in a line across the read-ahead's end
        {shortLines, changed(shortLines, 2 * readAhead - 3, "\r"), ""},
        {changed(lines, readAhead + 5, "\x1A"), changed(changed(lines, readAhead + 5, "\x1A"), readAhead + 9, "y"), ""},
        {changed(lines, readAhead - 10, std::string(40, 'm')), changed(lines, readAhead - 10, std::string(40, 'm')), ""},
        {changed(lines, readAhead - 30000, std::string(33000, 'n')), changed(lines, readAhead - 30000, std::string(33000, 'n')), ""},
        {changed(lines, readAhead + 7, std::string("a\0b", 3)), changed(lines, readAhead + 7, std::string("ab\0", 3)), ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const PairCase& c = cases[i];
        reference::Reads modelReads;
        reference::Channel one(c.onChannel1, 512, modelReads, 1);
        reference::Channel two(c.onChannel2, 512, modelReads, 2);
        std::string expected;
        bool linesSame = false;
        try {
            linesSame = reference::sameLines(one, two);
            expected = linesSame && c.onChannel1 == c.onChannel2 ? "same" : "differs";
        } catch (const reference::Failure& failure) {
            expected = reference::errorText(failure.error);
        }
        TempFolder folder;
        folder.write("halvo.cfg", "C:\\A\r\nC:\\B\r\n");
        folder.write("B/IBMBIO.COM", c.onChannel1);
        folder.write("A/IBMBIO.COM", c.onChannel2);
        TestHost host(folder.path);
        std::string result;
        int readsBefore = 0;
        runProgram(host, [&] {
            const Prefixes prefixes = readConfiguration();
            readsBefore = host.reads;
            result = compareFilePair(prefixes, "\\IBMBIO.COM") ? "same" : "differs";
        });
        if (result.empty()) result = reportedError(host.output);
        EXPECT_EQ(result, expected);
        // Equal copies are read once, each byte compared as the lines pass: as many reads as the
        // model's. Bytes the lines leave (after a Ctrl-Z, NULs that stand elsewhere) take more.
        const int modelled = static_cast<int>(modelReads.channels.size());
        const bool readOnce = !linesSame || (expected == "same" && c.onChannel1.find('\x1A') == std::string::npos);
        if (readOnce) {
            EXPECT_EQ(host.reads - readsBefore, modelled);
        } else {
            EXPECT_GT(host.reads - readsBefore, modelled);
        }
    }
}

// On the host only what the lines did not compare as bytes is read again: a line whose NULs make it
// longer than the holding area is kept as a string, and the copies are read once more there only,
// not from there to their end.
TEST(Comparison, OnTheHostOnlyLinesKeptAsStringsAreReadAgain) {
    constexpr size_t readAhead = 256 * 1024;
    std::string copy = "ab\r\n";
    while (copy.size() < 50000) copy += std::string("y\0", 2);
    copy += "\r\n";
    while (copy.size() < 3 * readAhead) copy += std::string(300, 'l') + "\r\n";
    reference::Reads modelReads;
    reference::Channel one(copy, 512, modelReads, 1);
    reference::Channel two(copy, 512, modelReads, 2);
    ASSERT_TRUE(reference::sameLines(one, two));
    const int modelled = static_cast<int>(modelReads.channels.size());
    TempFolder folder;
    folder.write("halvo.cfg", "C:\\A\r\nC:\\B\r\n");
    folder.write("B/IBMBIO.COM", copy);
    folder.write("A/IBMBIO.COM", copy);
    TestHost host(folder.path);
    bool same = false;
    int reads = 0;
    runProgram(host, [&] {
        const Prefixes prefixes = readConfiguration();
        const int before = host.reads;
        same = compareFilePair(prefixes, "\\IBMBIO.COM");
        reads = host.reads - before;
    });
    EXPECT_TRUE(same);
    EXPECT_GT(reads, modelled);                 // the long line again
    EXPECT_LT(reads, modelled + modelled / 8);  // and nothing after it
}

TEST(Comparison, CopiesOnADeviceAreComparedLineByLine) {
    const std::vector<PairCase> cases = {
        {"ab\r\ncd\r\n", "ab\r\ncd\r\n", "same"},
        {"ab\r\ncd\r\n", "ab\r\nce\r\n", "differs"},
        {"a\x1A" "b\r\n", "a\x1A" "c\r\n", "differs"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.onChannel1) + " against " + ::testing::PrintToString(c.onChannel2));
        ScriptedMachine dos;
        redirectOutput(dos);
        dos.files["C:\\HALVO.CFG"] = "C:\\A\r\nC:\\B\r\n";
        dos.files["C:\\B\\IBMBIO.COM"] = c.onChannel1;
        dos.files["C:\\A\\IBMBIO.COM"] = c.onChannel2;
        std::string result;
        runProgram(dos, [&] {
            const Prefixes prefixes = readConfiguration();
            dos.openAsDevice = true;
            result = compareFilePair(prefixes, "\\IBMBIO.COM") ? "same" : "differs";
        });
        EXPECT_EQ(result.empty() ? reportedError(dos.standardOutput) : result, c.result) << c.onChannel2;
    }
}

TEST(Comparison, ReadsOnlyWhatItNeeds) {
    int reads = -1;
    EXPECT_EQ(comparePair({"abc", "abcd", ""}, &reads), "differs");
    EXPECT_EQ(reads, 0);  // lengths first: no byte read
    EXPECT_EQ(comparePair({"ab\r\n" + std::string(2000, 'x'), "ac\r\n" + std::string(2000, 'x'), ""}, &reads),
              "differs");
    EXPECT_EQ(reads, 2);  // one buffer from each copy, a single pass
}

// Either copy cut short at any read of the pair, in the line comparison or the byte comparison
// after it (every read here delivers bytes): fewer bytes than its length is a device failure,
// never a verdict. Without a cut the pair is the same.
TEST(Comparison, ACopyCutShortWhileItIsReadIsADeviceError) {
    const std::string copy = "ab\r\n" + std::string(1500, 'x') + "\r\n\x1A" + std::string(600, 'y');
    const auto comparison = [&copy](int cutRead, int& reads) {
        ScriptedMachine dos;
        redirectOutput(dos);
        dos.files["C:\\HALVO.CFG"] = "C:\\A\r\nC:\\B\r\n";
        dos.files["C:\\B\\IBMBIO.COM"] = copy;
        dos.files["C:\\A\\IBMBIO.COM"] = copy;
        std::string result;
        runProgram(dos, [&] {
            const Prefixes prefixes = readConfiguration();
            const int before = dos.callsMade.read;
            if (cutRead != 0) dos.cutShortRead = before + cutRead;
            result = compareFilePair(prefixes, "\\IBMBIO.COM") ? "same" : "differs";
            reads = dos.callsMade.read - before;
        });
        return result.empty() ? reportedError(dos.standardOutput) : result;
    };
    int reads = 0;
    ASSERT_EQ(comparison(0, reads), "same");
    EXPECT_GE(reads, 5);  // both copies in buffers of 512 bytes, and more after the Ctrl-Z
    for (int cut = 1; cut <= reads; ++cut) {
        int ignored = 0;
        EXPECT_EQ(comparison(cut, ignored), "Device I/O error") << "cut at read " << cut << " of " << reads;
    }
}

TEST(Comparison, SamePrefixTwiceReadsOneFileOnBothChannels) {
    ScriptedMachine dos;
    redirectOutput(dos);
    dos.files["C:\\HALVO.CFG"] = "C:\\A,C:\\A";
    dos.files["C:\\A\\IBMBIO.COM"] = "one\r\ntwo\r\n";
    bool same = false;
    runProgram(dos, [&] {
        const Prefixes prefixes = readConfiguration();
        same = compareFilePair(prefixes, "\\IBMBIO.COM");
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(dos.count("openFile C:\\A\\IBMBIO.COM"), 2);
}

TEST(Comparison, LengthsCompareExactlyAboveSixteenMegabytes) {
    // As single-precision values these two counts are equal, and the line loop would find the
    // shorter copy's lines all matching: the pair must still differ.
    std::string lines;
    while (lines.size() < 16777216) lines += "ab\r\n";
    lines.resize(16777216);
    EXPECT_EQ(comparePair({lines, lines + "x", ""}), "differs");
}

TEST(Comparison, ChannelTwoMissingLeavesChannelOneOpenUntilTheEnd) {
    ScriptedMachine dos;
    redirectOutput(dos);
    dos.files["C:\\HALVO.CFG"] = "C:\\A\r\nC:\\B\r\n";
    dos.files["C:\\B\\IBMBIO.COM"] = "x";
    runProgram(dos, [] {
        const Prefixes prefixes = readConfiguration();
        compareFilePair(prefixes, "\\IBMBIO.COM");
    });
    EXPECT_EQ(reportedError(dos.standardOutput), "File not found");
    EXPECT_TRUE(dos.called("closeHandle C:\\B\\IBMBIO.COM"));
}

}  // namespace
