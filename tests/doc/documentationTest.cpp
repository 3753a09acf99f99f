// The man page and the DOS README: they render or read cleanly, and their errors say what the program says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "services/messages.h"

namespace {

const std::string manPage = HALVO_SOURCE_DIR "/doc/halvo.1";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Error number to text, from every match of `row` in `text` (number in group 1, text in group 2).
std::map<int, std::string> errorsIn(const std::string& text, const std::regex& row, int base = 10) {
    std::map<int, std::string> errors;
    for (std::sregex_iterator match(text.begin(), text.end(), row), end; match != end; ++match) {
        const int number = std::stoi((*match)[1].str(), nullptr, base);
        EXPECT_EQ(errors.count(number), 0u) << "error " << number << " is listed twice";
        errors[number] = (*match)[2].str();
    }
    return errors;
}

// The run-time errors of the message table, as the report looks them up: every number with a text
// of its own (a number without one is reported as "Unprintable error", the text of 255).
std::map<int, std::string> messageTable() {
    std::map<int, std::string> errors;
    const std::string unprintable = messageText(runErrorCode(runError::unprintableError));
    for (uint16_t number = 1; number <= 255; ++number) {
        const std::string text = messageText(runErrorCode(number));
        if (text != unprintable || number == runError::unprintableError) errors[number] = text;
    }
    return errors;
}

// The DIAGNOSTICS section lists each error as a tagged paragraph headed ".B <number> <text>".
std::map<int, std::string> manPageErrors() {
    const std::string page = readFile(manPage);
    const size_t start = page.find(".SH DIAGNOSTICS\n");
    EXPECT_NE(start, std::string::npos) << "no DIAGNOSTICS section";
    const size_t end = page.find("\n.SH ", start + 1);
    return errorsIn(page.substr(start, end - start), std::regex(R"(\n\.TP\n\.B ([0-9]+) ([^\n]+)\n)"));
}

// The DOS README's error rows: "  <number> <text>" and at least two blanks before the cause.
std::map<int, std::string> dosReadmeErrors() {
    return errorsIn(readFile(HALVO_SOURCE_DIR "/doc/dos/README.TXT"), std::regex(R"(\n  ([0-9]+) (\S+(?: \S+)*)  )"));
}

std::map<int, std::string> readmeErrors() {
    return errorsIn(readFile(HALVO_SOURCE_DIR "/README.md"), std::regex(R"re(\n\| ([0-9]+) "([^"]+)" \|)re"));
}

TEST(ManPage, RendersWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) {
        // CI insists on every tool; elsewhere a machine without groff runs the other tests.
        if (getenv("CI") != nullptr) FAIL() << "groff is not installed";
        GTEST_SKIP() << "groff is not installed";
    }
    // groff reports a warning on standard error and still exits with 0.
    FILE* groff = popen(("groff -man -ww -z " + manPage + " 2>&1").c_str(), "r");
    ASSERT_NE(groff, nullptr);
    std::string warnings;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, groff) != nullptr) warnings += chunk;
    EXPECT_EQ(pclose(groff), 0);
    EXPECT_EQ(warnings, "");
}

TEST(ManPage, ErrorsHaveTheTextsOfTheMessageTable) {
    const std::map<int, std::string> table = messageTable();
    ASSERT_GE(table.size(), 20u) << "the message table was not found";
    const std::map<int, std::string> listed = manPageErrors();
    ASSERT_FALSE(listed.empty()) << "the man page lists no errors";
    for (const auto& [number, text] : listed) {
        if (table.count(number) == 0) {
            ADD_FAILURE() << "error " << number << " is not in the message table";
            continue;
        }
        EXPECT_EQ(text, table.at(number)) << "error " << number;
    }
}

TEST(ManPage, ListsEveryErrorOfTheReadme) {
    const std::map<int, std::string> readme = readmeErrors();
    ASSERT_FALSE(readme.empty()) << "the README's error table was not found";
    const std::map<int, std::string> listed = manPageErrors();
    for (const auto& [number, text] : readme) {
        if (listed.count(number) == 0) {
            ADD_FAILURE() << "error " << number << " is in the README, not in the man page";
            continue;
        }
        EXPECT_EQ(text, listed.at(number)) << "error " << number;
    }
}

TEST(DosReadme, ErrorsHaveTheTextsOfTheMessageTable) {
    const std::map<int, std::string> table = messageTable();
    const std::map<int, std::string> listed = dosReadmeErrors();
    ASSERT_FALSE(listed.empty()) << "the DOS README lists no errors";
    for (const auto& [number, text] : listed) {
        if (table.count(number) == 0) {
            ADD_FAILURE() << "error " << number << " is not in the message table";
            continue;
        }
        EXPECT_EQ(text, table.at(number)) << "error " << number;
    }
}

// The package's changelog.gz is made from the release notes: their newest entry, and the man
// page's header, name the version the build gives the program and the package.
TEST(ReleaseNotes, NameTheProjectsVersion) {
    std::smatch newest;
    const std::string notes = readFile(HALVO_SOURCE_DIR "/doc/changelog");
    ASSERT_TRUE(std::regex_search(notes, newest, std::regex(R"(^halvo \(([^)]+)\) \w+; urgency=\w+\n)")));
    EXPECT_EQ(newest[1].str(), HALVO_VERSION);
    EXPECT_NE(readFile(manPage).find("\"halvo " HALVO_VERSION "\""), std::string::npos) << "the man page's .TH";
}

// TYPE README.TXT shows it on an 80-column screen in any code page: ASCII lines of at most 79.
TEST(DosReadme, PlainAsciiWithinEightyColumns) {
    std::istringstream lines(readFile(HALVO_SOURCE_DIR "/doc/dos/README.TXT"));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        EXPECT_LE(line.size(), 79u) << "line " << number;
        for (const char byte : line) EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << "line " << number;
    }
}

}  // namespace
