// End-to-end cases that run both as the host binary and as HALVO.COM in DOSBox: a small tree of
// files, the drive letters it needs, and what the run must write with standard output redirected.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostRun.h"

// A change to the standard tree of CheckFolder: write a file (making the folders on the way),
// remove a path, or put an empty folder in its place.
struct TreeChange {
    enum Kind { write, remove, folder };
    Kind kind;
    std::string path;
    std::string contents = "";
};

// How a run ends: one of the verdicts, or a report raised while reading halvo.cfg (only the banner
// is printed before it) or while comparing (the progress line too).
enum class Ending { allSame, row1Differs, row2Differs, row3Differs, configurationError, comparisonError };

// How HALVO.COM in DOSBox ends a case where the two find other names (see the README).
struct DosBoxEnding {
    Ending ending;
    const char* error = "";
};

struct EndToEndCase {
    const char* name;
    std::vector<TreeChange> changes;
    std::map<char, std::string> drives;  // further letters, each a folder of the tree
    Ending ending;
    const char* error = "";      // the report's text for the two error endings
    const char* directory = "";  // the current folder, below the root of C:, parts parted by slashes
    std::optional<DosBoxEnding> inDosBox = std::nullopt;  // none: as on the host
};

// The case as HALVO.COM in DOSBox ends it.
inline EndToEndCase asInDosBox(EndToEndCase c) {
    if (c.inDosBox) {
        c.ending = c.inDosBox->ending;
        c.error = c.inDosBox->error;
    }
    return c;
}

// GoogleTest names a failing case by this instead of its bytes, and each instance by its name.
inline void PrintTo(const EndToEndCase& c, std::ostream* out) { *out << c.name; }
inline std::string caseName(const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; }

inline const std::string bannerLines[] = {"Halvorix Anti-Virus Warning System v1.0",
                                          "=======================================", ""};
inline const std::string progressLine = "Checking for Virus, Please Hold...";
inline const std::string warningLines[] = {"Possible Virus Detected! Run KURAVEN /1 to Fix!",
                                           "Possible Virus Detected! Run KURAVEN /2 to Fix!",
                                           "Possible Virus Detected! Run Kuraven /3 to fix!"};

// The location of a report differs between builds and machines: the cases compare it as this.
inline const std::string maskedLocation = "SSSS:OOOO";

inline std::string withLocationMasked(const std::string& output) {
    return std::regex_replace(output, std::regex(" at address [0-9A-F]{4}:[0-9A-F]{4}"),
                              " at address " + maskedLocation);
}

inline std::string reportLine(const std::string& error) {
    return error + " in module HALVO    at address " + maskedLocation;
}

// What the run writes to a redirected standard output, with the location masked.
inline std::string redirectedOutput(const EndToEndCase& c) {
    std::string output;
    const auto line = [&](const std::string& text) { output += text + "\r\n"; };
    for (const std::string& text : bannerLines) line(text);
    if (c.ending == Ending::configurationError) return output + "\r\n" + reportLine(c.error) + "\r\n";
    line(progressLine);
    switch (c.ending) {
        case Ending::allSame:
            line("");
            line("No Viruses Detected!");
            break;
        case Ending::row1Differs:
            line("");
            line("");
            line(warningLines[0]);
            output += '\a';
            break;
        case Ending::row2Differs:
        case Ending::row3Differs:
            line(warningLines[c.ending == Ending::row2Differs ? 1 : 2]);
            output += '\a';
            break;
        default:
            output += "\r\n" + reportLine(c.error) + "\r\n";
    }
    return output;
}

// Builds the case's tree in a fresh CheckFolder.
inline void applyChanges(const TempFolder& folder, const std::vector<TreeChange>& changes) {
    for (const TreeChange& change : changes) {
        if (change.kind == TreeChange::write) {
            folder.write(change.path, change.contents);
            continue;
        }
        std::filesystem::remove_all(folder / change.path);
        if (change.kind == TreeChange::folder) std::filesystem::create_directories(folder / change.path);
    }
}

// `bytes` bytes of short CR LF lines of `letter`s.
inline std::string manyLines(size_t bytes, char letter) {
    std::string lines;
    while (lines.size() + 40 <= bytes) lines += std::string(38, letter) + "\r\n";
    return lines + std::string(bytes - lines.size(), letter);
}

inline TreeChange configuration(const std::string& contents) { return {TreeChange::write, "halvo.cfg", contents}; }

// The three system files of the standard tree written once more, into `folder`.
inline std::vector<TreeChange> copiesIn(const std::string& folder, std::vector<TreeChange> changes) {
    for (const char* name : systemFiles) changes.push_back({TreeChange::write, folder + "/" + name, systemFileContents(name)});
    return changes;
}

// A folder path of `length` characters below the root, in parts of 8 letters.
inline std::string deepFolder(size_t length) {
    std::string path;
    while (path.size() < length) path += path.size() % 9 == 8 ? '/' : 'D';
    if (path.back() == '/') path.back() = 'E';
    return path;
}

// The differing copy sits under the second prefix, which decides how far the comparison reads.
// The string space HALVO.COM's segment leaves it, from its link map where the test knows it (the
// DOSBox runs); the host's, far larger, is never filled by these cases.
inline uint32_t dosStringSpace() {
#ifdef HALVO_DOS_MAP
    std::ifstream map(HALVO_DOS_MAP);
    for (std::string line; std::getline(map, line);) {
        if (!line.ends_with(" .stringSpace")) continue;
        std::istringstream fields(line);
        std::string address, loadAddress;
        uint32_t size = 0;
        if (fields >> address >> loadAddress >> std::hex >> size) return size;
    }
#endif
    return 33292;
}

// A line that, beside one as long, fills the string space up to `margin` bytes below its half: lines
// as long as HALVO.COM holds, however the program's size moves its string space.
inline std::string lineFillingTheStringSpace(uint32_t margin) {
    return std::string(dosStringSpace() / 2 - margin, 'x');
}

inline const std::vector<EndToEndCase>& endToEndCases() {
    // Current directories as deep as DOS goes, and one to three characters deeper, which DOSBox
    // hands out where DOS would not.
    static const std::string deepest = deepFolder(63);
    static const std::string deeper = deepFolder(64);
    static const std::string deeperStill = deepFolder(66);
    static const std::vector<EndToEndCase> cases = {
        {"AllThreeTheSame", {}, {}, Ending::allSame},
        {"Row1DiffersInOneByte", {{TreeChange::write, "COPY/IBMBIO.COM", "MZ\r\nchanged"}}, {}, Ending::row1Differs},
        {"Row2DiffersInLength", {{TreeChange::write, "COPY/IBMDOS.COM", "short"}}, {}, Ending::row2Differs},
        {"Row3Differs", {{TreeChange::write, "COPY/COMMAND.COM", "changed"}}, {}, Ending::row3Differs},
        // Lengths alike in their low 16 bits: the shorter copy's lines all match the longer one's.
        {"LengthsDifferBy64KiB",
         {{TreeChange::write, "COPY/IBMBIO.COM", "MZ\r\n"},
          {TreeChange::write, "ORIG/IBMBIO.COM", "MZ\r\n" + manyLines(65536, 'a')}},
         {},
         Ending::row1Differs},
        {"OnlyTheFirstDifferenceIsReported",
         {{TreeChange::write, "ORIG/IBMDOS.COM", "one copy"},
          {TreeChange::write, "COPY/IBMDOS.COM", "another "},
          {TreeChange::remove, "ORIG/COMMAND.COM"},
          {TreeChange::remove, "COPY/COMMAND.COM"}},
         {},
         Ending::row2Differs},
        // The lines end at the first Ctrl-Z and leave out NULs and an LF after a CR; the bytes
        // after them and in their place are compared all the same.
        {"SameLinesDifferentBytesAfterCtrlZ",
         {{TreeChange::write, "ORIG/IBMBIO.COM",
           "A\r\n\x1A"
           "one"},
          {TreeChange::write, "COPY/IBMBIO.COM",
           "A\r\n\x1A"
           "two"}},
         {},
         Ending::row1Differs},
        {"SameBytesAfterCtrlZ",
         {{TreeChange::write, "ORIG/IBMDOS.COM", "A\r\n\x1A" "one\r\n"},
          {TreeChange::write, "COPY/IBMDOS.COM", "A\r\n\x1A" "one\r\n"}},
         {},
         Ending::allSame},
        {"NulsElsewhereInALine",
         {{TreeChange::write, "ORIG/IBMDOS.COM", std::string("a\0b\r\n", 5)},
          {TreeChange::write, "COPY/IBMDOS.COM", std::string("ab\0\r\n", 5)}},
         {},
         Ending::row2Differs},
        {"NoLineFeedAfterACarriageReturn",
         {{TreeChange::write, "ORIG/COMMAND.COM", "ab\r\ncd"},
          {TreeChange::write, "COPY/COMMAND.COM", std::string("ab\r\0cd", 6)}},
         {},
         Ending::row3Differs},
        {"SecondCopyOnAnotherDrive",
         {configuration("C:\\ORIG\r\nD:\\\r\n")},  // the closing backslash doubles in the name
         {{'D', "COPY"}},
         Ending::allSame},
        {"PrefixesOnOneLineInLowerCase", {configuration("c:\\orig,c:\\copy\r\n")}, {}, Ending::allSame},
        {"RelativePrefixes", {configuration("ORIG\r\nCOPY\r\n")}, {}, Ending::allSame},
        {"CurrentFolderBelowTheRoot",
         {{TreeChange::remove, "halvo.cfg"}, {TreeChange::write, "WORK/halvo.cfg", "..\\ORIG\r\n\\COPY\r\n"}},
         {},
         Ending::allSame,
         "",
         "WORK"},
        {"CurrentFolderOf63Characters",
         {{TreeChange::write, deepest + "/halvo.cfg", "C:\\ORIG\r\nC:\\COPY\r\n"}},
         {},
         Ending::allSame,
         "",
         deepest.c_str()},
        {"CurrentFolderOf64Characters",
         {{TreeChange::write, deeper + "/halvo.cfg", "C:\\ORIG\r\nC:\\COPY\r\n"}},
         {},
         Ending::configurationError,
         "Device unavailable",
         deeper.c_str()},
        {"CurrentFolderOf66Characters",
         {{TreeChange::write, deeperStill + "/halvo.cfg", "C:\\ORIG\r\nC:\\COPY\r\n"}},
         {},
         Ending::configurationError,
         "Device unavailable",
         deeperStill.c_str()},
        {"DriveRelativePrefix",
         {{TreeChange::write, "WORK/halvo.cfg", "ORIG\r\nC:COPY\r\n"}},  // C: alone names its current folder
         {},
         Ending::comparisonError,
         "Path not found",
         "WORK"},
        {"EmptyPrefixIsTheRoot",
         {configuration("\r\nC:\\COPY\r\n"),
          {TreeChange::write, "IBMBIO.COM", "bio"},
          {TreeChange::write, "COPY/IBMBIO.COM", "bio"},
          {TreeChange::write, "IBMDOS.COM", "dos"},
          {TreeChange::write, "COPY/IBMDOS.COM", "dos"},
          {TreeChange::write, "COMMAND.COM", ""},
          {TreeChange::write, "COPY/COMMAND.COM", ""}},
         {},
         Ending::allSame},
        {"DriveRootDiffers",
         {configuration("C:\r\nC:\\COPY\r\n"),
          {TreeChange::write, "IBMBIO.COM", "bio"},
          {TreeChange::write, "COPY/IBMBIO.COM", "bio"},
          {TreeChange::write, "IBMDOS.COM", "dos"},
          {TreeChange::write, "COPY/IBMDOS.COM", "DOS"}},
         {},
         Ending::row2Differs},
        {"ConfigurationWithNulsAndBlanks",
         {configuration(std::string(" \tC:\\OR") + '\0' + "IG  \r\nC:\\COPY\r\n")},
         {},
         Ending::allSame},
        {"SlashesDotAndDotDot", {configuration("C:/ORIG/.\r\nC:\\ORIG\\..\\COPY\r\n")}, {}, Ending::allSame},
        {"DriveRelativeLowerCase", {configuration("C:ORIG\r\nd:\r\n")}, {{'D', "COPY"}}, Ending::allSame},
        {"CtrlZFirst",  // channel 1's lines end at once, and its bytes still differ
         {{TreeChange::write, "COPY/IBMBIO.COM",
           "\x1A"
           "abc"},
          {TreeChange::write, "ORIG/IBMBIO.COM",
           "\x1A"
           "xyz"}},
         {},
         Ending::row1Differs},
        {"LineEndsAfterLineFeeds",  // a CR right after an LF does not end the line
         {{TreeChange::write, "COPY/IBMBIO.COM", "a\n\rb\r\n"}, {TreeChange::write, "ORIG/IBMBIO.COM", "a\rb\r\n\n"}},
         {},
         Ending::row1Differs},
        // A line's CR is the last byte of a 512-byte read: the LF that goes with it comes in the next.
        {"LineEndAtTheEndOfARead",
         {{TreeChange::write, "COPY/IBMBIO.COM", std::string(511, 'x') + "\r\ny\r\n"},
          {TreeChange::write, "ORIG/IBMBIO.COM", std::string(511, 'x') + "\r\ny\r\n"}},
         {},
         Ending::allSame},
        {"FileNamesInLowerCase",
         {{TreeChange::remove, "ORIG/IBMBIO.COM"},
          {TreeChange::write, "ORIG/ibmbio.com", systemFileContents("IBMBIO.COM")}},
         {},
         Ending::allSame},
        {"TrailingDotMeansNoExtension", {configuration("C:\\ORIG.\r\nC:\\COPY.\r\n")}, {}, Ending::allSame},
        // DOS matches a name part cut to 8.3, with the blanks at the end of each half dropped.
        {"ExtensionCutToThreeLetters",
         copiesIn("BACK.UPX", {configuration("C:\\ORIG\r\nC:\\BACK.UPXY\r\n")}),
         {},
         Ending::allSame},
        // A ninth character before the dot begins the extension, as the full name is made: the
        // part is not cut to 8 characters, as DOS's own TYPE cuts it.
        {"NinthCharacterBeginsTheExtension",
         copiesIn("ORIGINAL.S", {configuration("C:\\ORIG\r\nC:\\ORIGINALS\r\n")}),
         {},
         Ending::allSame},
        {"NinthCharacterIsNotCutOff",
         copiesIn("ORIGINAL", {configuration("C:\\ORIG\r\nC:\\ORIGINALS\r\n")}),
         {},
         Ending::comparisonError,
         "Path not found"},
        // Long names only the host finds, the made-up short names of DOSBox only DOS, and blanks
        // inside or in front of a name part, which DOSBox drops.
        {"LongFolderName",
         copiesIn("originals", {configuration("C:\\ORIG\r\nC:\\originals\r\n")}),
         {},
         Ending::allSame,
         "",
         "",
         DosBoxEnding{Ending::comparisonError, "Path not found"}},
        {"LongFolderNameByItsShortForm",
         copiesIn("originals", {configuration("C:\\ORIG\r\nC:\\ORIGINAL.S\r\n")}),
         {},
         Ending::allSame,
         "",
         "",
         DosBoxEnding{Ending::comparisonError, "Path not found"}},
        {"DosBoxShortNameOfALongFolder",
         copiesIn("originals", {configuration("C:\\ORIG\r\nC:\\ORIGIN~1\r\n")}),
         {},
         Ending::comparisonError,
         "Path not found",
         "",
         DosBoxEnding{Ending::allSame}},
        {"BlankInsideAFolderName",
         copiesIn("MY DIR", {configuration("C:\\ORIG\r\nC:\\MY DIR\r\n")}),
         {},
         Ending::allSame,
         "",
         "",
         DosBoxEnding{Ending::comparisonError, "Path not found"}},
        {"BlankInsideANameThatDosBoxDrops",
         copiesIn("SYS", {configuration("C:\\ORIG\r\nC:\\SY S\r\n")}),
         {},
         Ending::comparisonError,
         "Path not found",
         "",
         DosBoxEnding{Ending::allSame}},
        {"BlankBeforeANameThatDosBoxDrops",
         copiesIn("SYS", {configuration("C:\\ORIG\r\n\"C:\\ SYS\"\r\n")}),
         {},
         Ending::comparisonError,
         "Path not found",
         "",
         DosBoxEnding{Ending::allSame}},
        {"QuotedPrefixWithAClosingBlank", {configuration("C:\\ORIG\r\n\"C:\\COPY \"\r\n")}, {}, Ending::allSame},
        {"BlankBeforeTheDot", copiesIn("BACK.UPX", {configuration("C:\\ORIG\r\n\"C:\\BACK .UPX\"\r\n")}), {}, Ending::allSame},
        {"BlanksAfterTheExtension", copiesIn("BACK.UPX", {configuration("C:\\ORIG\r\n\"C:\\BACK.UPX   \"\r\n")}), {}, Ending::allSame},
        {"PartOfBlanksAloneIsPassedOver", {configuration("C:\\ORIG\r\n\"C:\\ \\COPY\"\r\n")}, {}, Ending::allSame},
        {"DoubledBackslashes", {configuration("C:\\ORIG\\\\\r\nC:\\COPY\\\r\n")}, {}, Ending::allSame},
        {"QuotedPrefixes", {configuration("  \"C:\\ORIG\" , \"C:\\COPY\"\r\nnever read")}, {}, Ending::allSame},
        {"DriveLetterAlone", {configuration("C:\\ORIG\r\nD:\r\n")}, {{'D', "COPY"}}, Ending::allSame},
        {"LargeFilesTheSame",  // many buffers' worth of lines
         {{TreeChange::write, "ORIG/IBMDOS.COM", manyLines(60000, 'a')},
          {TreeChange::write, "COPY/IBMDOS.COM", manyLines(60000, 'a')}},
         {},
         Ending::allSame},
        // Blanks cut from the end of a prefix leave room in its string that the string space gets
        // back by moving the strings after it: the held line moves while the other copy's is read
        // (16,600 and 16,616 bytes in a space of 33,292).
        {"SlackInThePrefixesAndEqualLongLines",
         {configuration("C:\\ORIG" + std::string(40, ' ') + "\r\nC:\\COPY\r\n"),
          {TreeChange::write, "ORIG/IBMBIO.COM", lineFillingTheStringSpace(46)},
          {TreeChange::write, "COPY/IBMBIO.COM", lineFillingTheStringSpace(46)},
          {TreeChange::write, "ORIG/IBMDOS.COM", lineFillingTheStringSpace(30)},
          {TreeChange::write, "COPY/IBMDOS.COM", lineFillingTheStringSpace(30)}},
         {},
         Ending::allSame},
        {"LargeFilesDifferInTheLastLine",
         {{TreeChange::write, "ORIG/IBMDOS.COM", manyLines(60000, 'a') + "z"},
          {TreeChange::write, "COPY/IBMDOS.COM", manyLines(60000, 'a') + "y"}},
         {},
         Ending::row2Differs},

        {"ConfigurationMissing", {{TreeChange::remove, "halvo.cfg"}}, {}, Ending::configurationError, "File not found"},
        {"ConfigurationEmpty", {configuration("")}, {}, Ending::configurationError, "Input past end of file"},
        {"ConfigurationOneEntry",
         {configuration("C:\\ORIG\r\n")},
         {},
         Ending::configurationError,
         "Input past end of file"},
        {"ConfigurationLineFeedsOnly",
         {configuration("C:\\ORIG\nC:\\COPY\n")},
         {},
         Ending::configurationError,
         "Input past end of file"},
        {"ConfigurationCutByCtrlZ",
         {configuration("C:\\ORIG\x1A\r\nC:\\COPY\r\n")},
         {},
         Ending::configurationError,
         "Input past end of file"},
        {"ConfigurationIsAFolder",
         {{TreeChange::folder, "halvo.cfg"}},
         {},
         Ending::configurationError,
         "Path/File access error"},
        {"QuotedEntryThenAnEmptyLine",  // the line end after the quote is the first entry's: the second is empty
         {configuration("\"C:\\ORIG\"\r\n\r\nC:\\COPY\r\n")},
         {},
         Ending::comparisonError,
         "File not found"},
        {"UnclosedQuote", {configuration("C:\\ORIG\r\n\"C:\\COPY\r\n")}, {}, Ending::comparisonError, "Bad file name"},
        {"EmptyFirstEntryBeforeAComma",
         {configuration(",C:\\COPY\r\n")},
         {},
         Ending::comparisonError,
         "File not found"},
        {"PrefixWithTab", {configuration("C:\\ORIG\t\r\nC:\\COPY\r\n")}, {}, Ending::comparisonError, "Bad file name"},
        {"PrefixWithPlus", {configuration("C:\\ORIG\r\nC:\\CO+PY\r\n")}, {}, Ending::comparisonError, "Bad file name"},
        {"PrefixTooLong",
         {configuration("C:\\ORIG\r\nC:\\" + std::string(130, 'A') + "\r\n")},
         {},
         Ending::comparisonError,
         "Bad file name"},
        {"NameOf128Characters",
         {configuration("C:\\ORIG\r\nC:\\" + std::string(114, 'A') + "\r\n")},
         {},
         Ending::comparisonError,
         "Path not found"},
        {"NameOf129Characters",
         {configuration("C:\\ORIG\r\nC:\\" + std::string(115, 'A') + "\r\n")},
         {},
         Ending::comparisonError,
         "Bad file name"},
        {"ByteAbove7E", {configuration("C:\\ORIG\r\nC:\\CO\xE9PY\r\n")}, {}, Ending::comparisonError, "Bad file name"},
        {"PrefixAboveTheRoot",
         {configuration("C:\\ORIG\r\nC:\\..\\COPY\r\n")},
         {},
         Ending::comparisonError,
         "Bad file name"},

        {"LineOf32767Bytes",  // longer than any string
         {{TreeChange::write, "COPY/IBMBIO.COM", std::string(32767, 'x')},
          {TreeChange::write, "ORIG/IBMBIO.COM", std::string(32767, 'x')}},
         {},
         Ending::comparisonError,
         "Illegal function call"},
        {"EqualLineOf32767BytesAfterAnother",  // among equal lines passed at once
         {{TreeChange::write, "COPY/IBMBIO.COM", "MZ\r\n" + std::string(32767, 'x') + "\r\nMZ\r\n"},
          {TreeChange::write, "ORIG/IBMBIO.COM", "MZ\r\n" + std::string(32767, 'x') + "\r\nMZ\r\n"}},
         {},
         Ending::comparisonError,
         "Illegal function call"},
        {"SystemFileMissing", {{TreeChange::remove, "ORIG/IBMDOS.COM"}}, {}, Ending::comparisonError, "File not found"},
        {"FolderMissing", {configuration("C:\\ORIG\r\nC:\\GONE\r\n")}, {}, Ending::comparisonError, "Path not found"},
        {"DriveWithoutFolder",
         {configuration("C:\\ORIG\r\nQ:\\COPY\r\n")},
         {},
         Ending::comparisonError,
         "Path not found"},
        {"FolderInPlaceOfSystemFile",
         {{TreeChange::folder, "COPY/IBMBIO.COM"}},
         {},
         Ending::comparisonError,
         "Path/File access error"},
        {"FirstCopyRunsOut",  // the copy on channel 2 ends at a line boundary first
         {{TreeChange::write, "COPY/IBMBIO.COM", "A\r\nB\r\n"},
          {TreeChange::write, "ORIG/IBMBIO.COM", "A\r\n\x1A\r\n"}},
         {},
         Ending::comparisonError,
         "Input past end of file"},
        {"FirstCopyRunsOutAfterTheEndOfARead",
         {{TreeChange::write, "COPY/IBMBIO.COM", std::string(511, 'x') + "\r\nc"},
          {TreeChange::write, "ORIG/IBMBIO.COM", std::string(511, 'x') + "\r\x1A" "c"}},
         {},
         Ending::comparisonError,
         "Input past end of file"},
        {"FirstCopyRunsOutBeforeAnEmptyLine",
         {{TreeChange::write, "COPY/IBMBIO.COM", "A\r\n\r\n"}, {TreeChange::write, "ORIG/IBMBIO.COM", "A\r\n\x1A\x1A"}},
         {},
         Ending::comparisonError,
         "Input past end of file"},
        {"FirstCopyRunsOutAfterALineEndedAfterAnLf",
         {{TreeChange::write, "COPY/IBMBIO.COM", "a\n\r\rB"},
          {TreeChange::write, "ORIG/IBMBIO.COM", "a\n\r\x1A" "B"}},
         {},
         Ending::comparisonError,
         "Input past end of file"},
        {"WildcardInAPrefix",
         {configuration("C:\\ORIG\r\nC:\\CO?Y\r\n")},
         {},
         Ending::comparisonError,
         "Path not found"},
        {"ExtensionOfFourLetters",
         {configuration("C:\\ORIG\r\nC:\\COPY.ABCD\r\n")},
         {},
         Ending::comparisonError,
         "Path not found"},
        {"FileInPlaceOfAFolder",
         {configuration("C:\\ORIG\r\nC:\\ORIG\\IBMBIO.COM\r\n")},
         {},
         Ending::comparisonError,
         "Path not found"},
        {"DeviceNulAsFolder", {configuration("NUL\r\nC:\\COPY\r\n")}, {}, Ending::comparisonError, "Path not found"},
        {"DeviceConAsFolder",
         {configuration("C:\\ORIG\r\nC:\\CON\r\n")},
         {},
         Ending::comparisonError,
         "Path not found"},
        {"DeviceNameWithColon", {configuration("C:\\ORIG\r\nCON:\r\n")}, {}, Ending::comparisonError, "Bad file name"},
        {"ScreenDevice", {configuration("C:\\ORIG\r\nSCRN:\r\n")}, {}, Ending::comparisonError, "Bad file mode"},
        {"PrinterDevice", {configuration("C:\\ORIG\r\nlpt1:\r\n")}, {}, Ending::comparisonError, "Bad file mode"},
        {"PipeDevice", {configuration("C:\\ORIG\r\nPIPE:\r\n")}, {}, Ending::comparisonError, "Device unavailable"},
    };
    return cases;
}
