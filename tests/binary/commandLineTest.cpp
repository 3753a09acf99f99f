// The command line of the halvo binary: the usage, the version, a usage error, and --status, whose
// exit status and line on standard error tell a script what a plain run only shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "binaryRun.h"
#include "hostRun.h"

namespace {

struct RunWithErrors {
    int returnCode;
    std::string output;
    std::string errors;
};

// Runs halvo with `arguments` in the folder, standard error caught in a file of its own.
RunWithErrors runWith(const TempFolder& folder, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}) {
    TempFolder scratch;
    const std::string errorsPath = scratch / "errors";
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", errorsPath, HALVO_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const BinaryRun run = runIn(folder.path, command, environment);
    return {run.returnCode, run.output, readFile(errorsPath)};
}

TEST(CommandLine, HelpAndVersionDrawNothingAndOpenNothing) {
    TempFolder empty;  // no halvo.cfg: a run would report it missing
    const RunWithErrors help = runWith(empty, {"--help"});
    EXPECT_EQ(help.returnCode, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_TRUE(help.output.starts_with("Usage: halvo [--status | --help | --version]\n")) << help.output;
    for (const char* word : {"--status", "HALVO_DRIVE_x", "HALVO_PARTITION_x", "NO_COLOR", "TERM", "man halvo"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    EXPECT_EQ(help.output.find('\r'), std::string::npos);

    const RunWithErrors version = runWith(empty, {"--version"});
    EXPECT_EQ(version.returnCode, 0);
    EXPECT_EQ(version.errors, "");
    EXPECT_TRUE(std::regex_match(version.output, std::regex("halvo 1\\.[0-9]+\\.[0-9]+\n"))) << version.output;
}

TEST(CommandLine, AnyOtherArgumentIsAUsageError) {
    CheckFolder folder;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-h"}, {"--stat"}, {""}, {"C:\\SYSTEM"}, {"two\nlines"}, {"--status", "--help"}}) {
        SCOPED_TRACE(arguments[0]);
        const RunWithErrors run = runWith(folder, arguments);
        EXPECT_EQ(run.returnCode, 2);
        EXPECT_EQ(run.output, "");  // no screen, no verdict
        EXPECT_TRUE(std::regex_match(run.errors, std::regex("halvo: [^\n]+; usage: halvo \\[--status \\| --help \\| --version\\]\n")))
            << run.errors;
    }
}

struct StatusCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> writes;  // an empty content removes the file
    int status;
    std::string line;
};

// A plain run ends with 0 whatever it found; --status changes nothing but the status and the line.
TEST(CommandLine, StatusTellsWhatEndedTheRun) {
    const std::vector<StatusCase> cases = {
        {"same", {}, 0, "halvo: no system file differs from its copy\n"},
        {"row 1 differs", {{"COPY/IBMBIO.COM", "changed"}}, 1, "halvo: C:\\ORIG\\IBMBIO.COM differs from C:\\COPY\\IBMBIO.COM\n"},
        {"row 3 differs", {{"ORIG/COMMAND.COM", "changed"}}, 1,
         "halvo: C:\\ORIG\\COMMAND.COM differs from C:\\COPY\\COMMAND.COM\n"},
        {"no halvo.cfg", {{"halvo.cfg", ""}}, 2, "halvo: C:\\HALVO.CFG: File not found\n"},
        {"one entry", {{"halvo.cfg", "C:\\ORIG\nC:\\COPY\n"}}, 2, "halvo: C:\\HALVO.CFG: Input past end of file\n"},
        {"no copy", {{"COPY/IBMDOS.COM", ""}}, 2, "halvo: C:\\COPY\\IBMDOS.COM: File not found\n"},
        {"no folder", {{"halvo.cfg", "C:\\ORIG,C:\\GONE"}}, 2, "halvo: C:\\GONE\\IBMBIO.COM: Path not found\n"},
        {"bad name", {{"halvo.cfg", "C:\\ORIG\r\nC:\\CO+PY\r\n"}}, 2, "halvo: C:\\CO+PY\\IBMBIO.COM: Bad file name\n"},
        {"a device", {{"halvo.cfg", "C:\\ORIG\r\nCOM1:\r\n"}}, 2, "halvo: COM1:\\IBMBIO.COM: Device unavailable\n"},
        {"first copy ends first", {{"COPY/IBMBIO.COM", "A\r\nB\r\n"}, {"ORIG/IBMBIO.COM", "A\r\n\x1A\r\n"}}, 2,
         "halvo: C:\\ORIG\\IBMBIO.COM: Input past end of file\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckFolder folder;
        for (const auto& [file, contents] : c.writes) {
            if (contents.empty()) std::filesystem::remove(folder / file);
            else folder.write(file, contents);
        }
        const RunWithErrors plain = runWith(folder, {});
        const RunWithErrors status = runWith(folder, {"--status"});
        EXPECT_EQ(plain.returnCode, 0);
        EXPECT_EQ(plain.errors, "");
        EXPECT_EQ(status.returnCode, c.status);
        EXPECT_EQ(status.errors, c.line);
        EXPECT_EQ(status.output, plain.output);
    }
}

// A drive's failure concerns the file that met it; the status is that of any error report.
TEST(CommandLine, StatusNamesTheFileOnAFailingDrive) {
    CheckFolder folder;
    folder.write("halvo.cfg", "C:\\ORIG\r\nE:\\COPY\r\n");
    const RunWithErrors run = runWith(folder, {"--status"}, {"HALVO_DRIVE_E=" + folder / "missing.img"});
    EXPECT_EQ(run.returnCode, 2);
    EXPECT_EQ(run.errors, "halvo: E:\\COPY\\IBMBIO.COM: Disk not ready\n");
}

// A write to standard output that fails ends the run with "Device fault": standard output's
// failure, not one of the files still open, as they are while a warning is written.
TEST(CommandLine, StatusNamesNoFileForAFailedWrite) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "strace is not installed";
        GTEST_SKIP() << "strace is not installed";
    }
    CheckFolder folder;
    folder.write("COPY/IBMDOS.COM", "changed");
    TempFolder scratch;
    const std::string output = scratch / "output";
    const std::string errors = scratch / "errors";
    // strace's notes (-o) and injection (-e inject=) on the writes to the output file only.
    const auto runTraced = [&](const std::string& options) {
        return runIn(folder.path, {"/bin/sh", "-c",
                                   "exec strace -qq -P \"$0\" -e trace=write " + options +
                                       " \"$2\" --status >\"$0\" 2>\"$1\"",
                                   output, errors, HALVO_BINARY});
    };
    // The write that carries the warning's first byte, counted from 1.
    runTraced("-o '" + scratch / "trace" + "'");
    const size_t warningAt = readFile(output).find("Possible Virus Detected!");
    ASSERT_NE(warningAt, std::string::npos);
    std::istringstream trace(readFile(scratch / "trace"));
    size_t written = 0;
    int call = 0;
    for (std::string line; written <= warningAt && std::getline(trace, line);) {
        ++call;
        written += std::stoul(line.substr(line.rfind("= ") + 2));
    }
    ASSERT_GT(written, warningAt);

    const BinaryRun run = runTraced("-o /dev/null -e inject=write:error=EIO:when=" + std::to_string(call));
    EXPECT_EQ(run.returnCode, 2);
    EXPECT_EQ(readFile(errors), "halvo: Device fault\n");
    EXPECT_NE(readFile(output).find("Device fault in module HALVO"), std::string::npos) << readFile(output);
}

}  // namespace
