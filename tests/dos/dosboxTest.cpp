// HALVO.COM in a headless DOSBox: the shared end-to-end cases with standard output redirected, the
// screen it leaves on a VGA and on a Hercules card, the prompt answered by a key, and old DOS versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "diskImages.h"
#include "dosboxRun.h"
#include "elfSymbols.h"
#include "endToEndCases.h"

namespace {

enum Attribute : uint8_t {
    startAttribute = 0x07,
    lightCyan = 0x0B,
    lightRed = 0x0C,
    yellow = 0x0E,
    brightWhite = 0x0F
};

constexpr int rows = 25;

// The screen a run should leave: what the console printed, in its colors, on a screen cleared in
// light cyan, the report in the colors of the cells it covers, the reserved row blank in 07h.
struct ExpectedScreen {
    std::string cells;
    int cursorRow = 1;  // 1-based, where the cursor was left
};

// A printed line longer than a row goes on in the next.
ExpectedScreen expectedScreen(const EndToEndCase& c, bool redirected, bool prompt, int columns) {
    ExpectedScreen screen;
    for (int cell = 0; cell < columns * rows; ++cell)
        screen.cells += std::string{' ', static_cast<char>(cell < columns * (rows - 1) ? lightCyan : startAttribute)};
    const auto put = [&](const std::string& text, uint8_t attribute) {
        for (size_t column = 0; column < text.size(); ++column) {
            const size_t cell = ((screen.cursorRow - 1) * columns + column) * 2;
            screen.cells[cell] = text[column];
            if (attribute != 0) screen.cells[cell + 1] = static_cast<char>(attribute);
        }
    };
    // Printing moves the cursor on the screen only; the report's line ends move it in both cases.
    const auto line = [&](const std::string& text, uint8_t attribute) {
        if (redirected) return;
        put(text, attribute);
        screen.cursorRow += text.empty() ? 1 : static_cast<int>((text.size() + columns - 1) / columns);
    };
    // DOS wraps a report line at the last column; the cursor follows it.
    const auto reportText = [&](const std::string& text) {
        ++screen.cursorRow;
        if (redirected) return;
        put(text, 0);
        screen.cursorRow += static_cast<int>(text.size() / columns);
    };

    line(bannerLines[0], lightCyan);
    line(bannerLines[1], lightCyan);
    line("", 0);
    if (c.ending != Ending::configurationError) line(progressLine, yellow);
    switch (c.ending) {
        case Ending::allSame:
            line("", 0);
            line("No Viruses Detected!", brightWhite);
            break;
        case Ending::row1Differs:
            line("", 0);
            line("", 0);
            line(warningLines[0], lightRed);
            break;
        case Ending::row2Differs:
        case Ending::row3Differs:
            line(warningLines[c.ending == Ending::row2Differs ? 1 : 2], yellow);
            break;
        default:
            reportText(reportLine(c.error));
            ++screen.cursorRow;
            if (prompt) {
                reportText("Hit any key to return to system");
                ++screen.cursorRow;
            }
    }
    return screen;
}

// The screen's characters read as one text, so that a report wrapped onto the next row is masked too.
std::string withLocationMaskedOnScreen(std::string cells) {
    std::string text;
    for (size_t cell = 0; cell < cells.size() / 2; ++cell) text += cells[cell * 2];
    const std::string masked = withLocationMasked(text);
    for (size_t cell = 0; cell < masked.size(); ++cell) cells[cell * 2] = masked[cell];
    return cells;
}

// One row of cells as its characters, then the attributes in hex, for a readable failure.
std::string shownRow(const std::string& cells, size_t row, size_t columns) {
    std::string characters, attributes;
    for (size_t column = 0; column < columns; ++column) {
        static const char hex[] = "0123456789ABCDEF";
        characters += cells[(row * columns + column) * 2];
        const auto attribute = static_cast<uint8_t>(cells[(row * columns + column) * 2 + 1]);
        attributes += hex[attribute >> 4];
        attributes += hex[attribute & 15];
    }
    return characters + "\n" + attributes;
}

bool cursorShown(uint16_t shape) { return (shape & 0x2000) == 0 && (shape >> 8 & 0x1F) <= (shape & 0x1F); }

class DosBox : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!haveDosbox())
            missing = "dosbox is not installed";
        else if (!std::filesystem::exists(HALVO_COM))
            missing = std::string(HALVO_COM) + " was not built";
        else if (!std::filesystem::exists(HALVO_RUNNER))
            missing = std::string(HALVO_RUNNER) + " was not built";
        if (missing.empty()) return;
        // CI insists on every tool; elsewhere a machine without them runs the other tests.
        if (getenv("CI") != nullptr) FAIL() << missing;
        GTEST_SKIP() << missing;
    }

    // Runs the case's tree and checks what holds for every run: it ended normally with return
    // code 0, opened files for reading only, wrote nothing through a console call that looks for
    // Ctrl-C, and left the tree as it was. The runner answers every wait for a key; `keyWaits` is
    // how many there should be.
    DosRun run(const EndToEndCase& c, DosSetup setup, int keyWaits = 0, int breakCheckingCalls = 0) {
        CheckFolder folder;
        applyChanges(folder, c.changes);
        setup.drives = c.drives;
        if (*c.directory) {
            setup.directory = std::string("\\") + c.directory;
            std::replace(setup.directory.begin(), setup.directory.end(), '/', '\\');
        }
        const auto before = snapshot(folder.path);
        DosRun result = runInDosbox(folder.path, setup);
        EXPECT_TRUE(result.ended) << result.log;
        EXPECT_TRUE(result.screen.valid) << "no screen dump\n" << result.log;
        EXPECT_EQ(result.screen.execError, 0);
        EXPECT_EQ(result.screen.result, 0) << "return code in the low byte, kind of end in the high byte";
        EXPECT_FALSE(result.errorLevelSet);
        EXPECT_EQ(result.screen.keyWaits, keyWaits) << "waits for a key (INT 21h AX=0C07h)";
        EXPECT_EQ(result.screen.breakChecking, 1) << "the break setting was not put back";
        EXPECT_EQ(result.screen.openAccess, 0) << "an open (3Dh) asked for more than reading";
        EXPECT_EQ(result.screen.breakCheckingCalls, breakCheckingCalls) << "console calls that look for Ctrl-C";
        EXPECT_EQ(snapshot(folder.path), before) << "the tree changed";
        return result;
    }

    // The screen and cursor that the run left, against the model above.
    static void expectScreen(const DosRun& result, const EndToEndCase& c, bool redirected, bool prompt, uint8_t mode,
                             int columns = 80) {
        const ScreenDump& screen = result.screen;
        if (!screen.valid) return;
        EXPECT_EQ(screen.mode, mode);
        ASSERT_EQ(screen.columns, columns);
        ASSERT_EQ(screen.rows, rows);
        const ExpectedScreen expected = expectedScreen(c, redirected, prompt, columns);
        const std::string cells = withLocationMaskedOnScreen(screen.cells);
        for (size_t row = 0; row < rows; ++row)
            EXPECT_EQ(shownRow(cells, row, columns), shownRow(expected.cells, row, columns)) << "row " << row + 1;
        EXPECT_EQ(screen.cursorRow + 1, expected.cursorRow);
        EXPECT_EQ(screen.cursorColumn, 0);
        EXPECT_EQ(screen.cursorShape, screen.shapeBefore);
        EXPECT_TRUE(cursorShown(screen.cursorShape)) << std::hex << screen.cursorShape;
    }
};

// Every shared case with standard output redirected: the same bytes as the host binary writes.
class DosBoxRedirected : public DosBox, public ::testing::WithParamInterface<EndToEndCase> {};

// Where DOSBox finds other names than the host, the bytes it should write instead.
TEST_P(DosBoxRedirected, WritesTheSameBytesAsTheHost) {
    const EndToEndCase c = asInDosBox(GetParam());
    const DosRun result = run(c, {});
    EXPECT_EQ(withLocationMasked(result.output), redirectedOutput(c));
    // A current directory too deep to be had fails halvo.cfg's full name before any open.
    const bool noFullName = std::string(c.error) == "Device unavailable";
    EXPECT_GE(result.screen.opens, noFullName ? 0 : 1) << "halvo.cfg at least";
    expectScreen(result, c, true, false, 3);
}

INSTANTIATE_TEST_SUITE_P(Shared, DosBoxRedirected, ::testing::ValuesIn(endToEndCases()), caseName);

const EndToEndCase& sharedCase(const std::string& name) {
    for (const EndToEndCase& c : endToEndCases())
        if (name == c.name) return c;
    throw std::invalid_argument(name);
}

// The valid images that DOSBox's imgmount reads, on a copy (DOSBox writes into an image it
// mounts): HALVO.COM at boot of the image writes the same bytes as the host binary on it.
std::vector<ImageCase> imagesDosReads() {
    std::vector<ImageCase> cases;
    for (const ImageCase& c : validImageCases()) {
        if (c.dosToo) cases.push_back(c);
    }
    return cases;
}

class DosBoxImages : public DosBox, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(DosBoxImages, WriteTheSameBytesAsTheHost) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    const ImageCase& c = GetParam();
    TempFolder work;
    std::string image;
    const std::vector<std::string> environment = imagesFor(work, c, image);
    TempFolder elsewhere;
    const BinaryRun host = runIn(elsewhere.path, {HALVO_BINARY}, environment);
    const std::string copy = work / "copy.img";
    std::filesystem::copy_file(image, copy);
    DosSetup setup;
    setup.imageMount = "\"" + copy + "\" " +
                       (isFloppy(c.kind) ? std::string("-t floppy")
                                         : "-t hdd -fs fat -size 512,63,16," + std::to_string(imageCylinders));
    const DosRun dos = runInDosbox(work.path, setup);
    EXPECT_TRUE(dos.ended) << dos.log;
    EXPECT_EQ(withLocationMasked(host.output), expectedOutput(c));
    if (c.inDosBox) {
        EXPECT_EQ(withLocationMasked(dos.output),
                  redirectedOutput(EndToEndCase{c.name, {}, {}, c.inDosBox->ending, c.inDosBox->error}))
            << dos.log;
    } else {
        EXPECT_EQ(withLocationMasked(dos.output), withLocationMasked(host.output)) << dos.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DosBoxImages, ::testing::ValuesIn(imagesDosReads()), imageCaseName);

// On the console: the screen the verdicts and reports leave, the prompt answered by the runner's
// key, on a VGA (mode 3 at B800h) and on a Hercules card (mode 7 at B000h).
struct ConsoleCase {
    const char* caseName;
    const char* machine;
    uint8_t mode;
    bool inputFromNul = false;  // the report without the prompt
    bool fortyColumns = false;  // started in mode 1, which it keeps
};

void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.machine << " " << c.caseName; }

class DosBoxConsole : public DosBox, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(DosBoxConsole, LeavesTheScreen) {
    const EndToEndCase& c = sharedCase(GetParam().caseName);
    DosSetup setup;
    setup.machine = GetParam().machine;
    setup.output = "";
    setup.inputFromNul = GetParam().inputFromNul;
    if (GetParam().fortyColumns) setup.runnerFlags = "4";
    const bool prompt =
        !GetParam().inputFromNul && (c.ending == Ending::configurationError || c.ending == Ending::comparisonError);
    const DosRun result = run(c, setup, prompt ? 1 : 0);
    expectScreen(result, c, false, prompt, GetParam().mode, GetParam().fortyColumns ? 40 : 80);
    // The pause counts 333 ms in timer ticks (18.2 a second) before the wait for the key.
    if (prompt) {
        EXPECT_GE(result.screen.promptPauseTicks, 6);
    }
}

std::string consoleCaseName(const ::testing::TestParamInfo<ConsoleCase>& info) {
    const std::map<std::string, std::string> names = {
        {"svga_s3", "Vga"}, {"hercules", "Hercules"}, {"cga", "Cga"}, {"ega", "Ega"}};
    return names.at(info.param.machine) + (info.param.fortyColumns ? "FortyColumns" : "") + info.param.caseName +
           (info.param.inputFromNul ? "InputFromNul" : "");
}

// A CGA waits for the retrace at each store and an EGA loads its palette; the screen is the same.
INSTANTIATE_TEST_SUITE_P(
    Screen, DosBoxConsole,
    ::testing::Values(ConsoleCase{"AllThreeTheSame", "svga_s3", 3}, ConsoleCase{"Row1DiffersInOneByte", "svga_s3", 3},
                      ConsoleCase{"Row2DiffersInLength", "svga_s3", 3}, ConsoleCase{"Row3Differs", "svga_s3", 3},
                      ConsoleCase{"ConfigurationMissing", "svga_s3", 3}, ConsoleCase{"SystemFileMissing", "svga_s3", 3},
                      ConsoleCase{"ConfigurationMissing", "svga_s3", 3, true},
                      ConsoleCase{"AllThreeTheSame", "hercules", 7}, ConsoleCase{"Row1DiffersInOneByte", "hercules", 7},
                      ConsoleCase{"ConfigurationMissing", "hercules", 7}, ConsoleCase{"Row1DiffersInOneByte", "cga", 3},
                      ConsoleCase{"Row1DiffersInOneByte", "ega", 3},
                      ConsoleCase{"AllThreeTheSame", "svga_s3", 1, false, true},
                      ConsoleCase{"Row1DiffersInOneByte", "svga_s3", 1, false, true},
                      ConsoleCase{"ConfigurationMissing", "svga_s3", 1, false, true}),
    consoleCaseName);

// NUL is not the console: the screen is cleared and nothing more, and no prompt waits.
TEST_F(DosBox, OutputToNulCountsAsRedirected) {
    DosSetup setup;
    setup.output = "NUL";
    const EndToEndCase& c = sharedCase("ConfigurationMissing");
    expectScreen(run(c, setup), c, true, false, 3);
}

// A program file holds a Ctrl-Z early (HALVO.COM its first long before its end): a byte changed in
// place behind it is a changed copy, and the same copy is still the same.
TEST_F(DosBox, AByteChangedAfterTheFirstCtrlZIsAChangedCopy) {
    const std::string program = readFile(HALVO_COM);
    const size_t ctrlZ = program.find('\x1A');
    ASSERT_LT(ctrlZ + 100, program.size());
    std::string changed = program;
    changed[ctrlZ + 100] = static_cast<char>(changed[ctrlZ + 100] ^ 0x01);
    for (const bool flipped : {true, false}) {
        SCOPED_TRACE(flipped ? "a byte flipped" : "the same bytes");
        const EndToEndCase c{"HalvoComAsSystemFile",
                             {{TreeChange::write, "ORIG/IBMBIO.COM", program},
                              {TreeChange::write, "COPY/IBMBIO.COM", flipped ? changed : program}},
                             {},
                             flipped ? Ending::row1Differs : Ending::allSame};
        EXPECT_EQ(withLocationMasked(run(c, {}).output), redirectedOutput(c));
    }
}

// The offset a report names is the real one in HALVO.COM: just after the check's own call of the
// service that failed (a 32-bit near call, 66h E8h and the distance), inside the check's function.
TEST_F(DosBox, TheLocationFollowsTheChecksCall) {
    const std::string program = HALVO_COM;
    const std::multimap<std::string, ElfFunction> functions =
        elfFunctions(std::filesystem::path(program).parent_path() / "dos" / "HALVO.COM.elf");
    ASSERT_NE(functionValue(functions, "runCheck"), 0u) << "HALVO.COM.elf has no symbols";
    std::ifstream file(program, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr uint16_t loadOffset = 0x100;  // a .COM program's first byte
    struct Case {
        const char* caseName;
        const char* service;  // its entry
        std::vector<std::string> callers;
    };
    const std::vector<Case> cases = {
        {"ConfigurationMissing", "Service<&channelRoutines::openChannel>::enter", {"readConfiguration"}},
        {"ConfigurationOneEntry", "Service<&readerRoutines::readStringField>::enter", {"readConfiguration"}},
        {"SystemFileMissing", "Service<&channelRoutines::openChannel>::enter",
         {"(anonymous namespace)::openCopy", "compareFilePair"}},
        {"FirstCopyRunsOut", "Service<&sameLineRoutines::sameAsHeldLine>::enter", {"compareFilePair"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caseName);
        const DosRun result = run(sharedCase(c.caseName), {});
        const size_t at = result.output.rfind(" at address ");
        ASSERT_NE(at, std::string::npos) << result.output;
        unsigned segment = 0;
        unsigned offset = 0;
        ASSERT_EQ(sscanf(result.output.c_str() + at, " at address %4X:%4X", &segment, &offset), 2);
        EXPECT_TRUE(withinOneOf(functions, c.callers, offset)) << std::hex << offset;
        ASSERT_GE(offset, loadOffset + 6u);
        const size_t call = offset - loadOffset - 6;
        ASSERT_LE(offset - loadOffset, image.size());
        int32_t distance = 0;
        memcpy(&distance, image.data() + call + 2, sizeof distance);
        EXPECT_EQ(static_cast<uint8_t>(image[call]), 0x66);
        EXPECT_EQ(static_cast<uint8_t>(image[call + 1]), 0xE8);
        EXPECT_EQ(static_cast<uint16_t>(offset + distance), functionValue(functions, c.service)) << std::hex << offset;
    }
}

// DOSBox never raises a critical error itself: the runner answers the first read (of halvo.cfg)
// with one, as DOS raises it for a drive or a device that is not ready. The handler answers
// "fail" from DOS 3.10 on and "ignore" before; the read is abandoned either way.
TEST_F(DosBox, CriticalErrorOnARead) {
    struct Case {
        const char* flag;
        const char* version;
        const char* error;
        uint8_t answer;
    };
    for (const Case& c : {Case{"D", "", "Disk not ready", 3}, Case{"T", "", "Device timeout", 3},
                          Case{"D", "3 10", "Disk not ready", 3}, Case{"D", "3 0", "Disk not ready", 0},
                          Case{"T", "2 10", "Device timeout", 0}}) {
        SCOPED_TRACE(std::string("runner flag ") + c.flag + ", DOS version \"" + c.version + "\"");
        DosSetup setup;
        setup.runnerFlags = c.flag;
        setup.version = c.version;
        const EndToEndCase expected{"", {}, {}, Ending::configurationError, c.error};
        const DosRun result = run(expected, setup);
        EXPECT_EQ(withLocationMasked(result.output), redirectedOutput(expected)) << c.flag << " " << c.version;
        EXPECT_EQ(result.screen.criticalAnswer, c.answer) << c.flag << " " << c.version;
    }
}

// Less than the one segment HALVO.COM needs, by 16 bytes: one line on standard output (through
// 09h, there on every DOS) and nothing else.
TEST_F(DosBox, RefusedWithLessThan64KiBFree) {
    DosSetup setup;
    setup.runnerFlags = "M";
    const DosRun result = run(sharedCase("AllThreeTheSame"), setup, 0, 1);
    EXPECT_EQ(result.screen.programParagraphs, 0x0FFF);
    EXPECT_EQ(result.output, "halvo needs 64 KiB of free memory\r\n");
    EXPECT_EQ(result.screen.opens, 0);
    EXPECT_EQ(result.screen.cells, result.screen.cellsBefore);
}

// Exactly the one segment is enough, with no memory beyond it to take.
TEST_F(DosBox, RunsWithExactly64KiBFree) {
    DosSetup setup;
    setup.runnerFlags = "X";
    for (const char* name : {"AllThreeTheSame", "LargeFilesDifferInTheLastLine", "LineOf32767Bytes"}) {
        SCOPED_TRACE(name);
        const DosRun result = run(sharedCase(name), setup);
        EXPECT_EQ(result.screen.programParagraphs, 0x1000);
        EXPECT_EQ(withLocationMasked(result.output), redirectedOutput(sharedCase(name)));
    }
}

// Before DOS 2.10: DOS 1 ends at once with nothing written; DOS 2.00 gets the fatal environment
// error and nothing else. Neither touches the screen.
TEST_F(DosBox, Dos1EndsAtOnce) {
    DosSetup setup;
    setup.version = "1 0";
    const DosRun result = run(sharedCase("AllThreeTheSame"), setup);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.screen.cells, result.screen.cellsBefore);
}

TEST_F(DosBox, Dos1OnTheConsoleLeavesTheScreen) {
    DosSetup setup;
    setup.version = "1 0";
    setup.output = "";
    const DosRun result = run(sharedCase("AllThreeTheSame"), setup);
    EXPECT_EQ(result.screen.cells, result.screen.cellsBefore);
    EXPECT_EQ(result.screen.cursorShape, result.screen.shapeBefore);
}

TEST_F(DosBox, Dos200GetsTheEnvironmentErrorOnly) {
    DosSetup setup;
    setup.version = "2 0";
    const DosRun result = run(sharedCase("AllThreeTheSame"), setup);
    EXPECT_EQ(result.output, "\r\nRequires DOS 2.10 or later");
    EXPECT_EQ(result.screen.cells, result.screen.cellsBefore);
}

// DOS 2.10 is enough; it has no extended error, so a folder in place of a file is 75 all the same.
TEST_F(DosBox, Dos210RunsTheCheck) {
    DosSetup setup;
    setup.version = "2 10";
    for (const char* name : {"AllThreeTheSame", "FolderInPlaceOfSystemFile"}) {
        SCOPED_TRACE(name);
        const DosRun result = run(sharedCase(name), setup);
        EXPECT_EQ(withLocationMasked(result.output), redirectedOutput(sharedCase(name))) << name;
    }
}

// HALVO /? shows its usage, in DOS words, and ends: no file opened, the screen left alone. Any other
// argument is passed over.
TEST_F(DosBox, SlashQuestionMarkShowsTheUsage) {
    DosSetup setup;
    setup.arguments = "/?";
    const DosRun usage = run(sharedCase("AllThreeTheSame"), setup);
    EXPECT_TRUE(usage.output.starts_with("HALVO warns when")) << usage.output;
    EXPECT_NE(usage.output.find("\r\nHALVO [/?]\r\n"), std::string::npos) << usage.output;
    EXPECT_NE(usage.output.find("HALVO.CFG"), std::string::npos);
    EXPECT_EQ(usage.output.find("--"), std::string::npos) << "a Linux option";
    EXPECT_EQ(usage.screen.opens, 0);
    EXPECT_EQ(usage.screen.cells, usage.screen.cellsBefore);

    setup.arguments = "/X C:\\ELSEWHERE";
    const DosRun ignored = run(sharedCase("AllThreeTheSame"), setup);
    EXPECT_EQ(withLocationMasked(ignored.output), redirectedOutput(sharedCase("AllThreeTheSame")));
}

// Both copies' lines must fit into what the segment leaves for strings at once; the host has room
// for any line a string can hold.
TEST_F(DosBox, LineLongerThanTheStringSpace) {
    const EndToEndCase c{"",
                         {{TreeChange::write, "COPY/IBMBIO.COM", std::string(30000, 'x')},
                          {TreeChange::write, "ORIG/IBMBIO.COM", std::string(30000, 'x')}},
                         {},
                         Ending::comparisonError,
                         "Out of string space"};
    EXPECT_EQ(withLocationMasked(run(c, {}).output), redirectedOutput(c));
}

// The location is the place of the program's call: the same for the same failing call, another
// for another call, and in the program's own code segment.
TEST_F(DosBox, TheSameCallReportsTheSameLocation) {
    const auto locationOf = [&](const char* name) {
        const DosRun result = run(sharedCase(name), {});
        const size_t at = result.output.find(" at address ");
        if (at == std::string::npos) return std::string();
        char segment[5];
        snprintf(segment, sizeof segment, "%04X", result.screen.codeSegment);
        EXPECT_EQ(result.output.substr(at + 12, 4), segment) << name;
        return result.output.substr(at + 12, 9);
    };
    const std::string missing = locationOf("ConfigurationMissing");
    const std::string empty = locationOf("ConfigurationEmpty");
    EXPECT_EQ(locationOf("ConfigurationIsAFolder"), missing);  // both fail in the open
    EXPECT_NE(empty, missing);
}

}  // namespace
