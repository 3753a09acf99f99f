// The halvo binary end to end with standard output redirected: the exact bytes of every verdict and report.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "binaryRun.h"
#include "endToEndCases.h"
#include "hostRun.h"

namespace {

const std::string banner =
    "Halvorix Anti-Virus Warning System v1.0\r\n"
    "=======================================\r\n"
    "\r\n";
const std::string progress = "Checking for Virus, Please Hold...\r\n";

// Runs halvo in the folder and checks that it returned 0 and left every file as it was.
std::string outputOf(const TempFolder& folder) {
    const auto before = snapshot(folder.path);
    const BinaryRun run = runHalvo(folder.path);
    EXPECT_EQ(run.returnCode, 0);
    EXPECT_EQ(snapshot(folder.path), before) << "the folder tree changed";
    return run.output;
}

std::string report(const std::string& text) {
    return "\r\n" + text + " in module HALVO    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

void expectOutput(const TempFolder& folder, const std::string& expectedPattern) {
    const std::string output = outputOf(folder);
    EXPECT_TRUE(std::regex_match(output, std::regex(expectedPattern))) << output;
}

std::string literal(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

TEST(EndToEnd, AllThreeTheSame) {
    CheckFolder folder;
    EXPECT_EQ(outputOf(folder), banner + progress + "\r\nNo Viruses Detected!\r\n");
}

TEST(EndToEnd, EachRowsWarning) {
    const std::string warnings[] = {
        "\r\n\r\nPossible Virus Detected! Run KURAVEN /1 to Fix!\r\n\a",
        "Possible Virus Detected! Run KURAVEN /2 to Fix!\r\n\a",
        "Possible Virus Detected! Run Kuraven /3 to fix!\r\n\a",
    };
    for (int row = 0; row < 3; ++row) {
        CheckFolder folder;
        folder.write(std::string("COPY/") + systemFiles[row], "changed");
        EXPECT_EQ(outputOf(folder), banner + progress + warnings[row]) << row + 1;
    }
}

TEST(EndToEnd, OnlyTheFirstDifferenceIsReported) {
    CheckFolder folder;
    folder.write("ORIG/IBMBIO.COM", "one copy");
    folder.write("COPY/IBMBIO.COM", "another ");
    for (const char* name : {"IBMDOS.COM", "COMMAND.COM"}) {
        std::filesystem::remove(folder / (std::string("ORIG/") + name));
        std::filesystem::remove(folder / (std::string("COPY/") + name));
    }
    EXPECT_EQ(outputOf(folder), banner + progress + "\r\n\r\nPossible Virus Detected! Run KURAVEN /1 to Fix!\r\n\a");
}

TEST(EndToEnd, ConfigurationFailures) {
    struct Case {
        std::string contents;  // none: no file at all
        std::string error;
    };
    for (const Case& c : {Case{"", "Input past end of file"}, Case{"C:\\ORIG\r\n", "Input past end of file"},
                          Case{"C:\\ORIG\nC:\\COPY\n", "Input past end of file"},
                          Case{"C:\\ORIG\t\r\nC:\\COPY\r\n", "Bad file name"}}) {
        SCOPED_TRACE(::testing::PrintToString(c.contents));
        CheckFolder folder;
        folder.write("halvo.cfg", c.contents);
        const std::string before = c.error == "Bad file name" ? literal(banner + progress) : literal(banner);
        expectOutput(folder, before + report(c.error));
    }
    CheckFolder missing;
    std::filesystem::remove(missing / "halvo.cfg");
    expectOutput(missing, literal(banner) + report("File not found"));
}

TEST(EndToEnd, SystemFileFailures) {
    CheckFolder noFile;
    std::filesystem::remove(noFile / "ORIG/IBMDOS.COM");
    expectOutput(noFile, literal(banner + progress) + report("File not found"));

    CheckFolder noFolder;
    noFolder.write("halvo.cfg", "C:\\ORIG\r\nC:\\GONE\r\n");
    expectOutput(noFolder, literal(banner + progress) + report("Path not found"));

    CheckFolder runsOut;  // the copy on channel 2 ends at a line boundary first
    runsOut.write("COPY/IBMBIO.COM", "A\r\nB\r\n");
    runsOut.write("ORIG/IBMBIO.COM", "A\r\n\x1A\r\n");
    expectOutput(runsOut, literal(banner + progress) + report("Input past end of file"));
}

TEST(EndToEnd, DrivesFromTheEnvironment) {
    CheckFolder folder;
    std::filesystem::rename(folder / "COPY", folder / "backup folder");
    folder.write("halvo.cfg", "C:\\ORIG\r\nE:\\\r\n");  // a closing backslash doubles in the path
    const auto before = snapshot(folder.path);
    const BinaryRun run = runHalvo(folder.path, {"HALVO_DRIVE_E=backup folder"});
    EXPECT_EQ(run.output, banner + progress + "\r\nNo Viruses Detected!\r\n");
    EXPECT_EQ(run.returnCode, 0);

    // C: elsewhere, and the working folder below it: relative names start in its current directory.
    folder.write("halvo.cfg", "ORIG\r\nE:\r\n");
    const BinaryRun below = runHalvo(folder.path, {"HALVO_DRIVE_C=" + folder.path + "/..", "HALVO_DRIVE_E=backup folder"});
    EXPECT_EQ(below.output, banner + progress + "\r\nNo Viruses Detected!\r\n");  // ORIG\IBMBIO.COM, found below C:
    folder.write("halvo.cfg", "\\ORIG\r\nE:\r\n");
    const BinaryRun root = runHalvo(folder.path, {"HALVO_DRIVE_C=" + folder.path + "/..", "HALVO_DRIVE_E=backup folder"});
    EXPECT_TRUE(std::regex_match(root.output, std::regex(literal(banner + progress) + report("Path not found"))))
        << root.output;  // \ORIG is in the root of C:, which has none
}

TEST(EndToEnd, TheSameCallReportsTheSameLocation) {
    const auto locationIn = [](const std::string& output) {
        std::smatch match;
        std::regex_search(output, match, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"));
        return match.str();
    };
    CheckFolder first;
    std::filesystem::remove(first / "halvo.cfg");
    CheckFolder second;
    std::filesystem::remove(second / "halvo.cfg");
    const std::string openFailure = locationIn(runHalvo(first.path).output);
    EXPECT_EQ(locationIn(runHalvo(second.path).output), openFailure);
    CheckFolder empty;
    empty.write("halvo.cfg", "");
    const std::string readFailure = locationIn(runHalvo(empty.path).output);
    EXPECT_FALSE(readFailure.empty());
    EXPECT_NE(readFailure, openFailure);  // another call of the check, another place
}

// The cases shared with the DOSBox suite: the same tree must give the same bytes on both.
class SharedCase : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(SharedCase, WritesTheSameBytes) {
    CheckFolder folder;
    applyChanges(folder, GetParam().changes);
    std::vector<std::string> environment;
    for (const auto& [letter, relative] : GetParam().drives)
        environment.push_back(std::string("HALVO_DRIVE_") + letter + "=" + relative);
    std::string working = folder.path;
    if (*GetParam().directory) {
        working = folder / GetParam().directory;
        environment.push_back("HALVO_DRIVE_C=" + folder.path);
    }
    const auto before = snapshot(folder.path);
    const BinaryRun run = runHalvo(working, environment);
    EXPECT_EQ(withLocationMasked(run.output), redirectedOutput(GetParam()));
    EXPECT_EQ(run.returnCode, 0);
    EXPECT_EQ(snapshot(folder.path), before) << "the folder tree changed";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SharedCase, ::testing::ValuesIn(endToEndCases()), caseName);

}  // namespace
