// The file pair comparison against the reference model, which follows the rules one byte at a time:
// random pairs over the bytes that matter, the same verdict or error, at the same call, after the
// same reads of the line comparison (the byte comparison after it reads on as it needs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/check.h"
#include "programRun.h"
#include "reference.h"
#include "services/sameLines.h"

namespace {

constexpr size_t bufferSize = 512;
constexpr size_t longestLine = 32766;

// Where the model ended: "same", "differs", or an error message and the call that raised it.
struct Outcome {
    std::string result;
    std::string call;  // "endOfFile 1", "readLine 1" or "readLine 2" for an error
    std::vector<int> reads;  // the channel of each DOS read, in order
    bool linesSame = false;  // the line comparison found every line the same: the bytes were compared
};

Outcome modelComparison(const std::string& one, const std::string& two, int refusedRead) {
    if (one.size() != two.size()) return {"differs", "", {}};
    reference::Reads reads;
    reads.refused = refusedRead == 0 ? -1 : refusedRead;
    reference::Channel first(one, bufferSize, reads, 1);
    reference::Channel second(two, bufferSize, reads, 2);
    Outcome outcome;
    std::string call;
    try {
        outcome.linesSame = reference::sameLines(first, second, &call);
        outcome.result = outcome.linesSame && one == two ? "same" : "differs";
    } catch (const reference::Failure& failure) {
        outcome.result = reference::errorText(failure.error);
        outcome.call = call;
    }
    outcome.reads = reads.channels;
    return outcome;
}

// The program's comparison on the scripted machine; `call` holds the reported location for an error.
// The host's line-holding area, and the least any machine has (the DOS one), where lines keep
// being held as strings.
constexpr uint16_t largeHolding = 32766;

Outcome programComparison(const std::string& one, const std::string& two, int refusedRead, uint16_t holding,
                          bool heldReadsInAnyOrder = false, bool readsIntoBuffer = false) {
    ScriptedMachine dos;
    dos.lineHoldingBytes = holding;
    dos.readsIntoBuffer = readsIntoBuffer;
    dos.heldReadsInAnyOrder = heldReadsInAnyOrder;
    redirectOutput(dos);
    dos.files["C:\\HALVO.CFG"] = "C:\\A\r\nC:\\B\r\n";
    dos.files["C:\\B\\IBMBIO.COM"] = one;
    dos.files["C:\\A\\IBMBIO.COM"] = two;
    Outcome outcome;
    size_t readsBefore = 0;
    runProgram(dos, [&] {
        const Prefixes prefixes = readConfiguration();
        readsBefore = dos.readHandles.size();
        if (refusedRead != 0) {
            dos.faults.read = {dos.callsMade.read + refusedRead, false, dosError::accessDenied};
        }
        outcome.result = compareFilePair(prefixes, "\\IBMBIO.COM") ? "same" : "differs";
    });
    for (size_t i = readsBefore; i < dos.readHandles.size(); ++i) {
        outcome.reads.push_back(dos.openNames[dos.readHandles[i]] == "C:\\B\\IBMBIO.COM" ? 1 : 2);
    }
    if (outcome.result.empty()) {
        outcome.result = reportedError(dos.standardOutput);
        const size_t at = dos.standardOutput.rfind("at address ");
        outcome.call = at == std::string::npos ? "" : dos.standardOutput.substr(at + 11, 9);
    }
    return outcome;
}

// Random copies over a, b, CR, LF, NUL and Ctrl-Z, each case with its own mix of the six.
class PairMaker {
public:
    explicit PairMaker(uint32_t seed) : random(seed) {}

    // Long copies get few CRs, so that some of their lines grow past the longest a line may be.
    std::string copy(size_t length, bool large) {
        static const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x1A'};
        static const double crWeights[] = {0, 0.5, 3, 20, 100};
        static const double largeCrWeights[] = {0, 0, 0.01, 0.5, 3};
        static const double otherWeights[] = {0, 1, 3, 20, 100};
        static const double ctrlZWeights[] = {0, 0, 0, 0.05, 1};
        const std::vector<double> weights = {100, 100, (large ? largeCrWeights : crWeights)[below(5)],
                                             otherWeights[below(5)], otherWeights[below(5)], ctrlZWeights[below(5)]};
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        std::string bytes(length, 'a');
        for (char& byte : bytes) byte = alphabet[pick(random)];
        return bytes;
    }

    // The same length: a few bytes changed, a byte moved, a NUL put in, or a Ctrl-Z after a CR.
    std::string mutated(std::string bytes) {
        if (bytes.empty()) return bytes;
        static const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x1A'};
        switch (below(4)) {
            case 0:
                for (uint32_t n = 1 + below(3); n > 0; --n) bytes[below(bytes.size())] = alphabet[below(6)];
                break;
            case 1: {
                const size_t from = below(bytes.size());
                const char byte = bytes[from];
                bytes.erase(from, 1);
                bytes.insert(below(bytes.size() + 1), 1, byte);
                break;
            }
            case 2: {
                const size_t at = below(bytes.size());
                bytes.insert(at, 1, '\0');
                bytes.erase(below(bytes.size()), 1);
                break;
            }
            default: {
                const size_t cr = bytes.find('\r', below(bytes.size()));
                if (cr != std::string::npos && cr + 1 < bytes.size()) bytes[cr + 1] = '\x1A';
                break;
            }
        }
        return bytes;
    }

    uint32_t below(size_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random); }

private:
    std::mt19937 random;
};

// Compares the program with the model on one pair and keeps the location each call reports at.
class PairModel : public ::testing::Test {
protected:
    // `readsIntoBuffer`: as on DOS, each read into the channel's buffer, with nothing held ahead.
    void expectAsModelled(const std::string& one, const std::string& two, int refusedRead, const std::string& name,
                          uint16_t holding = largeHolding, bool readsIntoBuffer = false) {
        const Outcome expected = modelComparison(one, two, refusedRead);
        const Outcome actual = programComparison(one, two, refusedRead, holding, false, readsIntoBuffer);
        ++results[expected.result];
        EXPECT_EQ(actual.result, expected.result) << name;
        expectLineReads(actual.reads, expected, name);
        if (!expected.call.empty()) {
            const auto known = locationOfCall.emplace(expected.call, actual.call).first;
            EXPECT_EQ(actual.call, known->second) << name << ": " << expected.call;
        }
    }

    // A machine that tells nothing by the order of reads from held bytes (as the host): the same
    // outcome after as many reads of each channel.
    void expectAsModelledInAnyOrder(const std::string& one, const std::string& two, int refusedRead,
                                    const std::string& name) {
        const Outcome expected = modelComparison(one, two, refusedRead);
        const Outcome actual = programComparison(one, two, refusedRead, largeHolding, true);
        EXPECT_EQ(actual.result, expected.result) << name;
        const size_t lineReads = std::min(actual.reads.size(), expected.reads.size());
        for (const int channel : {1, 2}) {
            EXPECT_EQ(std::count(actual.reads.begin(), actual.reads.begin() + lineReads, channel),
                      std::count(expected.reads.begin(), expected.reads.end(), channel))
                << name << ", channel " << channel;
        }
        if (!expected.linesSame) {
            EXPECT_EQ(actual.reads.size(), expected.reads.size()) << name;
        }
        if (!expected.call.empty()) {
            const auto known = locationOfCall.emplace(expected.call, actual.call).first;
            EXPECT_EQ(actual.call, known->second) << name << ": " << expected.call;
        }
    }

    // The line comparison's reads in the model's order; those of the byte comparison only after
    // lines all the same.
    static void expectLineReads(const std::vector<int>& actual, const Outcome& expected, const std::string& name) {
        const size_t lineReads = std::min(actual.size(), expected.reads.size());
        EXPECT_EQ(std::vector<int>(actual.begin(), actual.begin() + lineReads), expected.reads) << name;
        if (!expected.linesSame) {
            EXPECT_EQ(actual.size(), expected.reads.size()) << name;
        }
    }

    // Calls apart, places apart.
    void expectOneLocationPerCall() {
        std::map<std::string, std::string> callOfLocation;
        for (const auto& [call, location] : locationOfCall) EXPECT_TRUE(callOfLocation.emplace(location, call).second);
    }

    std::map<std::string, std::string> locationOfCall;
    std::map<std::string, int> results;
};

TEST_F(PairModel, RandomPairsGiveWhatTheByteRulesGive) {
    PairMaker maker(20261222);
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        const bool large = i % 50 == 0;
        const size_t length = large ? 30000 + maker.below(40001) : maker.below(4001);
        const std::string one = maker.copy(length, large);
        const std::string two = maker.below(3) == 0 ? one : maker.mutated(one);
        // Every third case has one of its reads refused.
        const size_t reads = modelComparison(one, two, 0).reads.size();
        const int refused = i % 3 == 0 && reads > 0 ? 1 + static_cast<int>(maker.below(reads)) : 0;
        // Every fourth case with the least line-holding area a machine has, and every fourth as DOS
        // has it: that area, and reads into the channel's buffer.
        const bool asDos = i % 4 == 3;
        const uint16_t holding = i % 4 == 1 || asDos ? minimumLineHolding : largeHolding;
        expectAsModelled(one, two, refused,
                         "case " + std::to_string(i) + ", refused read " + std::to_string(refused) + ", holding " +
                             std::to_string(holding) + (asDos ? ", as on DOS" : ""),
                         holding, asDos);
    }
    expectOneLocationPerCall();
    EXPECT_EQ(locationOfCall.size(), 3u);
    for (const char* result : {"same", "differs", "Input past end of file", "Illegal function call",
                               "Path/File access error"}) {
        EXPECT_GE(results[result], 10) << result;
    }
}

TEST_F(PairModel, ReadsFromHeldBytesInAnyOrderGiveTheSame) {
    PairMaker maker(20261225);
    for (int i = 0; i < 1500 && !HasFailure(); ++i) {
        const bool large = i % 25 == 0;
        const size_t length = large ? 30000 + maker.below(40001) : maker.below(4001);
        const std::string one = maker.copy(length, large);
        const std::string two = maker.below(3) == 0 ? one : maker.mutated(one);
        const size_t reads = modelComparison(one, two, 0).reads.size();
        const int refused = i % 3 == 0 && reads > 0 ? 1 + static_cast<int>(maker.below(reads)) : 0;
        expectAsModelledInAnyOrder(one, two, refused, "case " + std::to_string(i) + ", refused read " + std::to_string(refused));
    }
    expectOneLocationPerCall();
}

// Pairs made to sit on the edges: line ends next to LFs, Ctrl-Z and CR at buffer ends, the longest line.
TEST_F(PairModel, PairsAtTheEdges) {
    const std::string x(longestLine, 'x');
    std::string crLfs;
    while (crLfs.size() < 3000) crLfs += "\r\n";
    std::string lfCrs;
    while (lfCrs.size() < 3000) lfCrs += "a\n\r";
    const std::string block(511, 'b');
    std::string spread;  // more bytes than a line may collect, half of them NULs
    while (spread.size() < 40000) spread += std::string("y\0", 2);
    struct Case {
        std::string one;
        std::string two;
    };
    const std::vector<Case> cases = {
        // Channel 2 is read from its first line on, so the lines that matter come second.
        {"ab\r\na\n\r" + x, "ab\r\na\n\r" + x},         // a CR after an LF does not end the line: too long
        {"ab\r\na\n\0\r" + x, "ab\r\na\n\0\r" + x},   // a NUL between them: it does
        {"ab\r\n\r" + x, "ab\r\n\r" + x},           // a CR that starts a line ends it
        {"ab\r" + x + "\r", "ab\r" + x + "\r"},       // the longest line there may be
        {"ab\r\ncd\r\n" + x + "\r", "ab\r\ncd\r\n" + x + "\r"},  // the longest, after a line in the same buffer
        {"ab\r\ncd\r\n" + x + "\r", "ab\r\ncd\r\n" + x + "\n"},
        {"ab\r" + x + "y", "ab\r" + x + "y"},
        {"ab\r" + x + "y", "ab\r" + x + "z"},         // too long on channel 1 before any difference
        {"ab\r" + x + "\r", "ab\r" + x + "y"},        // too long on channel 2 though they differ
        {"ab\r\n" + x + "y\r\ncd", "ab\r\n" + x + "y\r\ncd"},  // too long, among equal lines
        {crLfs, crLfs},
        // Alike only in line ends, which do not end the line when an LF comes before a CR.
        {"ab\r\n\n\r\n\r" + x + "\r\n", "ab\r\n\n\r\n\r" + std::string(1, '\0') + x + "\r"},
        {lfCrs, lfCrs},
        {lfCrs + "\r", lfCrs + "\n"},
        {block + "\r\nc", block + "\r\nc"},          // the line end split by the buffer end
        {block + "\r\nc", block + "\r\x1A" "c"},
        {block + "c\r\nd", block + "c\r\x1A" "d"},
        {block + "\x1A" "c\r", block + "\x1A" "d\r"},
        {"ab\r\n" + block + "\x1A", "ab\r\n" + block + "\x1A"},
        {std::string(600, '\0') + "\r", std::string(600, '\0') + "\n"},
        {"ab\r\n" + spread + "\r\n", "ab\r\n" + spread + "\r\n"},
        {"ab\r\n" + std::string(507, 'x') + "\n\r" + spread + "\r\n", "ab\r\n" + std::string(507, 'x') + "\n\r" + spread + "\r\n"},
        {"ab\r\n" + spread + "\r\n", "ab\r\n" + spread + "\n\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const size_t reads = modelComparison(cases[i].one, cases[i].two, 0).reads.size();
        const std::pair<uint16_t, bool> machines[] = {{largeHolding, false}, {minimumLineHolding, false}, {minimumLineHolding, true}};
        for (const auto& [holding, asDos] : machines) {
            const std::string name = "edge case " + std::to_string(i) + ", holding " + std::to_string(holding) +
                                     (asDos ? ", as on DOS" : "");
            expectAsModelled(cases[i].one, cases[i].two, 0, name, holding, asDos);
            for (size_t refused = 1; refused <= reads; ++refused) {
                expectAsModelled(cases[i].one, cases[i].two, static_cast<int>(refused),
                                 name + ", refused read " + std::to_string(refused), holding, asDos);
            }
        }
    }
    expectOneLocationPerCall();
}

TEST(SameLines, ChannelMustBeOpen) {
    for (const bool holding : {true, false}) {
        SCOPED_TRACE(holding ? "holdLine" : "sameAsHeldLine");
        ScriptedMachine dos;
        redirectOutput(dos);
        runProgram(dos, [holding] {
            if (holding) holdLine(1);
            else sameAsHeldLine(2);
        });
        EXPECT_EQ(reportedError(dos.standardOutput), "Bad file name or number");
        EXPECT_EQ(dos.fileReads, 0);
    }
}

}  // namespace
