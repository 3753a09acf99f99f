// The text console against the scripted machine: adoption of the mode, colors, clearing, printing.
#include <gtest/gtest.h>

#include <string>

#include "programRun.h"
#include "services/console.h"

namespace {

struct AdoptionCase {
    uint8_t mode;
    uint8_t columns;
    std::optional<uint8_t> fontRows;
    std::optional<uint8_t> combination;
    uint8_t textMode;
    uint8_t adoptedColumns;
    uint8_t adoptedRows;
    bool modeSetPending;
};

class ConsoleAdoption : public ::testing::TestWithParam<AdoptionCase> {};

TEST_P(ConsoleAdoption, AdoptsModeColumnsAndRows) {
    const AdoptionCase& c = GetParam();
    ScriptedMachine dos;
    dos.mode = c.mode;
    dos.columns = c.columns;
    dos.fontRowCount = c.fontRows;
    dos.combination = c.combination;
    if (!c.combination) dos.egaMonochrome.reset();
    dos.resetScreen();
    runProgram(dos, [] {});
    const ConsoleState& console = consoleState();
    EXPECT_EQ(console.textMode, c.textMode);
    EXPECT_EQ(console.columns, c.adoptedColumns);
    EXPECT_EQ(console.rows, c.adoptedRows);
    EXPECT_EQ(console.modeSetPending, c.modeSetPending);
}

const uint8_t vga = displayCode::vgaColor;
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleAdoption,
    ::testing::Values(AdoptionCase{3, 80, 25, vga, 3, 80, 25, false},  // the usual start
                      AdoptionCase{3, 80, 43, vga, 3, 80, 43, false},  // 43 and 50 rows kept on a VGA
                      AdoptionCase{3, 80, 50, vga, 3, 80, 50, false},
                      AdoptionCase{3, 80, 30, vga, 3, 80, 25, true},   // any other count gives 25
                      AdoptionCase{3, 132, 25, vga, 3, 80, 25, true},  // a wider terminal
                      AdoptionCase{1, 40, 25, vga, 1, 40, 25, false},
                      AdoptionCase{0x04, 40, 25, vga, 1, 40, 25, true},
                      AdoptionCase{0x13, 40, 25, vga, 0, 40, 25, true},
                      AdoptionCase{0x12, 80, 25, vga, 2, 80, 25, true},
                      AdoptionCase{0x0F, 80, 25, vga, 7, 80, 25, true},
                      AdoptionCase{3, 80, 50, displayCode::egaColor, 3, 80, 25, true},  // 50 rows: VGA only
                      AdoptionCase{3, 80, 43, displayCode::egaColor, 3, 80, 43, false},
                      AdoptionCase{3, 80, std::nullopt, std::nullopt, 3, 80, 25, false},  // a CGA knows no rows
                      AdoptionCase{3, 80, 25, displayCode::mda, 7, 80, 25, true}),
    // Named for the state found at start: mode, columns, rows and display code.
    [](const ::testing::TestParamInfo<AdoptionCase>& info) {
        const AdoptionCase& c = info.param;
        return "mode" + std::to_string(c.mode) + "_" + std::to_string(c.columns) + "x" +
               (c.fontRows ? std::to_string(*c.fontRows) : "unknown") + "_" +
               (c.combination ? "display" + std::to_string(*c.combination) : "noCombination");
    });

TEST(Console, ModeSetAtFirstUseAndCursorFromStart) {
    ScriptedMachine dos;
    dos.fontRowCount = 30;
    dos.resetScreen();
    dos.screen.cursorRow = 12;
    runProgram(dos, [] {
        EXPECT_EQ(consoleState().cursorRow, 1);  // a pending mode set starts at the top
        setTextColor(7);
    });
    EXPECT_TRUE(dos.called("setVideoMode 3"));
    EXPECT_FALSE(dos.called("loadFont8x8"));
    EXPECT_EQ(dos.screen.rows(), 25);

    ScriptedMachine fifty;
    fifty.mode = 0x12;
    fifty.fontRowCount = 50;
    fifty.resetScreen();
    runProgram(fifty, [] { setTextColor(7); });
    EXPECT_TRUE(fifty.called("selectScanLines 400"));
    EXPECT_TRUE(fifty.called("setVideoMode 2"));
    EXPECT_TRUE(fifty.called("loadFont8x8"));
    EXPECT_EQ(fifty.screen.rows(), 50);
}

TEST(Console, CursorOnLastRowScrollsAtFirstUse) {
    ScriptedMachine dos;
    dos.screen.cursorRow = 24;
    dos.screen.cursorColumn = 5;
    runProgram(dos, [] {
        EXPECT_TRUE(consoleState().scrollPending);
        EXPECT_EQ(consoleState().cursorRow, 24);
        EXPECT_EQ(consoleState().cursorColumn, 6);
        setTextColor(11);
    });
    EXPECT_TRUE(dos.called("scrollUp 1 7 0 0 23 79"));
}

TEST(Console, AttributeRuleAndItsLimits) {
    EXPECT_EQ(attributeFor(7, 0), 0x07);
    EXPECT_EQ(attributeFor(11, 0), 0x0B);
    EXPECT_EQ(attributeFor(14, 1), 0x1E);
    EXPECT_EQ(attributeFor(16, 0), 0x80);   // bit 4 of the foreground blinks
    EXPECT_EQ(attributeFor(31, 0), 0x8F);
    EXPECT_EQ(attributeFor(15, 12), 0x4F);  // bit 3 of the background does not enter

    for (int16_t bad : {int16_t{32}, int16_t{-1}, int16_t{1000}}) {
        SCOPED_TRACE("color " + std::to_string(bad));
        ScriptedMachine dos;
        redirectOutput(dos);
        runProgram(dos, [bad] {
            setTextColor(12);
            setTextColor(bad);
            ADD_FAILURE() << "setTextColor returned";
        });
        EXPECT_EQ(dos.standardOutput.rfind("\r\nIllegal function call in module HALVO    at address ", 0), 0u);
        EXPECT_EQ(consoleState().foreground, 7) << "finished";
    }
}

TEST(Console, ClearScreenBlanksEveryRowInTheCurrentAttribute) {
    ScriptedMachine dos;
    runProgram(dos, [&dos] {
        setTextColor(11);
        printLine("before");
        clearScreen();
        EXPECT_EQ(consoleState().cursorRow, 1);
        EXPECT_EQ(consoleState().cursorColumn, 1);
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                ASSERT_EQ(dos.screen.character(row, column), ' ');
                ASSERT_EQ(dos.screen.attribute(row, column), 0x0B) << row << "," << column;
            }
        }
    });
    EXPECT_TRUE(dos.called("setCursorShape 39 7"));  // hidden: 2707h
    EXPECT_FALSE(dos.called("setBorder 0"));         // an analog display has no border call
}

TEST(Console, BorderIsSetOnTwoHundredLineDisplays) {
    ScriptedMachine dos;
    dos.combination = displayCode::cga;
    runProgram(dos, [] { setTextColor(14); });
    EXPECT_TRUE(dos.called("setBorder 0"));
    EXPECT_EQ(dos.count("waitForRetrace"), 80);  // the reserved row blanked at the end, no snow
}

TEST(Console, PrintingFillsRowsAndWrapsOnFortyColumns) {
    ScriptedMachine dos;
    dos.mode = 1;
    dos.columns = 40;
    dos.resetScreen();
    runProgram(dos, [] {
        setTextColor(14);
        clearScreen();
        printLine("The quick brown fox jumps over the lazy dog!!!!");  // 47 bytes
        EXPECT_EQ(consoleState().cursorRow, 3);
        EXPECT_EQ(consoleState().cursorColumn, 1);
        printLine("0123456789012345678901234567890123456789");  // exactly C bytes
        EXPECT_EQ(consoleState().cursorRow, 4);
    });
    EXPECT_EQ(dos.rowText(1), "The quick brown fox jumps over the lazy ");
    EXPECT_EQ(dos.rowText(2), "dog!!!!                                 ");
    EXPECT_EQ(dos.rowText(3), "0123456789012345678901234567890123456789");
    EXPECT_EQ(dos.screen.attribute(0, 0), 0x0E);
}

TEST(Console, FitCheckStartsALongTextOnANewRow) {
    ScriptedMachine dos;
    dos.screen.cursorRow = 2;
    dos.screen.cursorColumn = 70;  // logical cursor (3, 71)
    runProgram(dos, [] {
        printLine("short");  // fits the rest of row 3
        EXPECT_EQ(consoleState().cursorRow, 4);
    });
    EXPECT_EQ(dos.rowText(3).substr(70, 5), "short");

    ScriptedMachine second;
    second.screen.cursorRow = 2;
    second.screen.cursorColumn = 70;
    runProgram(second, [] { printLine("twelve bytes"); });  // 12 > 10 left
    EXPECT_EQ(second.rowText(4).substr(0, 12), "twelve bytes");
    EXPECT_EQ(second.rowText(3).substr(70), "          ");
}

TEST(Console, LineEndOnRowBeforeLastScrollsTheWindowOnly) {
    ScriptedMachine dos;
    runProgram(dos, [&dos] {
        setTextColor(11);
        clearScreen();
        machine().storeCell(0, 24, 0, 'R', 0x07);  // something in the reserved row
        for (int line = 1; line <= 25; ++line) {
            const std::string text = "line " + std::to_string(line);
            printLine(Text(text.c_str(), static_cast<uint16_t>(text.size())));
        }
        EXPECT_EQ(consoleState().cursorRow, 24);
        EXPECT_EQ(dos.screen.character(24, 0), 'R');  // the reserved row never moves
    });
    EXPECT_EQ(dos.rowText(1).substr(0, 6), "line 3");
    EXPECT_EQ(dos.rowText(23).substr(0, 7), "line 25");
    EXPECT_EQ(dos.rowText(24), std::string(80, ' '));
    EXPECT_EQ(dos.screen.attribute(23, 0), 0x0B);
    EXPECT_EQ(dos.count("scrollUp 1 11 0 0 23 79"), 2);
}

TEST(Console, RedirectedPrintingWritesBytesOneCallEach) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(dos, [] {
        setTextColor(11);
        clearScreen();
        printLine("Hello");
        printLine("");
        soundBell();
        EXPECT_EQ(consoleState().redirectedColumn, 1);
    });
    EXPECT_EQ(dos.standardOutput, "Hello\r\n\r\n\a");
    EXPECT_EQ(dos.handleOneWrites, 10);
    EXPECT_EQ(dos.rowText(1), std::string(80, ' '));  // cleared, but no text on the screen
    EXPECT_EQ(dos.screen.attribute(0, 0), 0x0B);
}

TEST(Console, ReportLineEndMovesOnlyTheLogicalCursor) {
    ScriptedMachine dos;
    runProgram(dos, [] {
        reportLineEnd(0);
        EXPECT_EQ(consoleState().cursorRow, 2);
        setTextColor(7);
        clearScreen();
        for (int i = 0; i < 30; ++i) reportLineEnd(0);
        EXPECT_EQ(consoleState().cursorRow, 24);
        EXPECT_EQ(consoleState().cursorColumn, 1);
    });
    EXPECT_EQ(dos.count("scrollUp 1"), 0);
}

TEST(Console, CellsGoToTheDisplayPageFoundAtStart) {
    ScriptedMachine dos;
    dos.page = 2;
    runProgram(dos, [] {
        setTextColor(11);
        clearScreen();
        printLine("on page two");
    });
    // The clear-screen's reserved row, the text, the reserved row at the end: all on page 2.
    EXPECT_EQ(dos.count("storeCell on page 2"), 80 + 11 + 80);
    EXPECT_EQ(dos.count("storeCell on page"), dos.count("storeCell on page 2"));
    EXPECT_EQ(dos.rowText(1).substr(0, 11), "on page two");
    EXPECT_TRUE(dos.called("selectPage 2"));
}

TEST(Console, FinishShowsTheStartCursorBelowTheLastLine) {
    ScriptedMachine dos;
    dos.screen.cursorStart = 13;
    dos.screen.cursorEnd = 14;
    runProgram(dos, [] {
        setTextColor(15);
        clearScreen();
        printLine("done");
    });
    EXPECT_EQ(dos.calls.back(), "endProcess 0");
    EXPECT_TRUE(dos.called("setCursorShape 13 14"));
    EXPECT_EQ(dos.screen.cursorRow, 1);  // row 2, 0-based
    EXPECT_EQ(dos.screen.cursorColumn, 0);
    for (int column = 0; column < 80; ++column) EXPECT_EQ(dos.screen.attribute(24, column), 0x07);
    EXPECT_EQ(dos.screen.attribute(0, 0), 0x0F);

    ScriptedMachine hidden;  // a hidden cursor at start comes back as lines 7 to 7
    hidden.screen.cursorStart = 0x20;
    hidden.screen.cursorEnd = 0x00;
    runProgram(hidden, [] { setTextColor(7); });
    EXPECT_TRUE(hidden.called("setCursorShape 7 7"));
}

}  // namespace
