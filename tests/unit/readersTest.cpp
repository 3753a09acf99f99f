// The field and line readers as tables: bytes in a file, the values that successive reads give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programRun.h"
#include "services/channels.h"
#include "services/readers.h"

namespace {

enum class Reader { line, field };

// Each read's value, until a read raises an error: then "error: " and its message ends the list.
std::vector<std::string> readAll(const std::string& contents, Reader reader,
                                 uint32_t stringSpace = defaultStringSpaceBytes) {
    ScriptedMachine dos;
    redirectOutput(dos);
    dos.files["C:\\F"] = contents;
    std::vector<std::string> values;
    runProgram(
        dos,
        [&] {
            openChannel("C:\\F", 1, -1, 1);
            for (int i = 0; i < 8; ++i) {
                const String value = reader == Reader::line ? readLine(1) : readStringField(1);
                values.emplace_back(value.text().chars, value.size());
            }
        },
        stringSpace);
    const std::string error = reportedError(dos.standardOutput);
    if (!error.empty()) values.push_back("error: " + error);
    return values;
}

using Values = std::vector<std::string>;
const std::string pastEnd = "error: Input past end of file";

TEST(Readers, LineCases) {
    struct Case {
        std::string contents;
        Values values;
    };
    const std::vector<Case> cases = {
        {"ab\r\ncd", {"ab", "cd", pastEnd}},
        {"\r\r", {"", "", pastEnd}},
        {"a\nb\r\n", {"a\nb", pastEnd}},
        {"a\n\rb\r", {"a\n\rb", pastEnd}},
        {"ab\r\n\rx", {"ab", "", "x", pastEnd}},
        {std::string("a\0b\r", 4), {"ab", pastEnd}},
        {"ab\x1A" "cd", {"ab", pastEnd}},
        {std::string(300, 'q'), {std::string(300, 'q'), pastEnd}},
        {"\"a,b\" c\r\n", {"\"a,b\" c", pastEnd}},  // quotes and commas are ordinary bytes
        {"  x\r\n", {"  x", pastEnd}},              // nothing at the start is skipped
        {"", {pastEnd}},
        {"\x1A", {pastEnd}},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.contents, Reader::line), c.values) << c.contents;
}

TEST(Readers, FieldCases) {
    struct Case {
        std::string contents;
        Values values;
    };
    const std::vector<Case> cases = {
        {"C:\r\nD:\r\n", {"C:", "D:", pastEnd}},
        {"C:,D:", {"C:", "D:", pastEnd}},
        {"  \tx  \r", {"x", pastEnd}},
        {"x\t\r", {"x\t", pastEnd}},
        {"a\nb\r\n", {"ab", pastEnd}},
        {"a\n\rb\r", {"ab", pastEnd}},  // a CR after an LF is dropped and does not end the field
        {"\r\nx", {"", "x", pastEnd}},
        {" \"a,b \"  ,z", {"a,b ", "z", pastEnd}},
        {"\"ab\"cd,ef", {"ab", "cd", "ef", pastEnd}},
        {"\"ab\r\ncd", {"ab\r\ncd", pastEnd}},
        {"\"a\"\r\nb", {"a", "b", pastEnd}},
        {"\"a\"\r\n\r\nb", {"a", "", "b", pastEnd}},  // the LF after the quote's CR goes with it
        {std::string("\"a\0b\"", 5), {"ab", pastEnd}},
        {"   ", {pastEnd}},
        {"", {pastEnd}},
        {"\t\"a,b\"", {"a", "b\"", pastEnd}},  // the loop stops at the comma; the cut honours the quote
        {std::string("a\0b,c", 5), {"ab", "c", pastEnd}},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.contents, Reader::field), c.values) << c.contents;
}

TEST(Readers, CollectedTextLimitAndStringSpace) {
    const std::string longest(maxCollectedText, 'x');
    EXPECT_EQ(readAll(longest + "\r", Reader::line), (Values{longest, pastEnd}));
    std::string withNuls = longest;
    withNuls.insert(100, std::string(50, '\0'));  // dropped bytes do not count
    EXPECT_EQ(readAll(withNuls, Reader::line), (Values{longest, pastEnd}));
    EXPECT_EQ(readAll(longest + "y", Reader::line), (Values{"error: Illegal function call"}));
    EXPECT_EQ(readAll(longest + "y", Reader::field), (Values{"error: Illegal function call"}));
    EXPECT_EQ(readAll(std::string(2000, 'z'), Reader::line, 1024), (Values{"error: Out of string space"}));
}

TEST(Readers, ChannelMustBeOpen) {
    ScriptedMachine dos;
    redirectOutput(dos);
    runProgram(dos, [] { readLine(2); });
    EXPECT_EQ(reportedError(dos.standardOutput), "Bad file name or number");
}

TEST(Readers, EndOfFileTellsWhenReadLineWouldFail) {
    for (const std::string contents : {"ab\r\n", "ab\r\n\x1A" "x", "ab\r", "ab\r\n\r", "", "\x1A"}) {
        ScriptedMachine dos;
        redirectOutput(dos);
        dos.files["C:\\F"] = contents;
        runProgram(dos, [] {
            openChannel("C:\\F", 1, -1, 1);
            while (endOfFile(1) == 0) readLine(1);
        });
        EXPECT_EQ(reportedError(dos.standardOutput), "") << contents;
    }
}

}  // namespace
