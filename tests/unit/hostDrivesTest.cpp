// How DOS full names find host entries: the short form agrees with the full-name builder, and an
// exact upper-case match always wins over a short form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostRun.h"
#include "platform/host/hostDrives.h"
#include "services/fullName.h"

namespace {

// The full name the builder makes of `name`, or "error" when it raises one.
std::string builtName(const std::string& name) {
    ScriptedMachine dos;
    redirectOutput(dos);
    std::string result = "error";
    runProgram(dos, [&] {
        FullName fullName;
        buildFullName(Text(name.data(), static_cast<uint16_t>(name.size())), fullName);
        result.assign(fullName.chars, fullName.length);
    });
    return result;
}

// Both carry the rule of a dot before the ninth base character: the builder for the names asked
// for, the short form for the host names that answer. A host name answers to its short form only
// if asking for that very name reaches it.
TEST(HostDrives, ShortFormAgreesWithTheFullNameBuilder) {
    struct Case {
        std::string hostName;
        std::string dosName;  // empty: DOS cannot name it
    };
    for (const Case& c : std::vector<Case>{
             {"x", "X"},
             {"abcdefgh", "ABCDEFGH"},
             {"abcdefghi", "ABCDEFGH.I"},
             {"originals", "ORIGINAL.S"},
             {"ABCDEFGHIJKLMNOP", "ABCDEFGH.IJKLMNOP"},  // the extension is not limited
             {"abcdefgh.txt", "ABCDEFGH.TXT"},
             {"abc.defghijk", "ABC.DEFGHIJK"},
             {"abcdefgh.", "ABCDEFGH."},
             {".profile", ".PROFILE"},
             {"with space", "WITH SPA.CE"},
             {"abcdefghi.txt", ""},  // the inserted dot and a dot of its own
             {"abcdefghi.", ""},
             {"a.b.c", ""},
             {"a..b", ""},
         }) {
        EXPECT_EQ(shortFormOf(c.hostName), c.dosName) << c.hostName;
        EXPECT_EQ(builtName("C:\\" + c.hostName), c.dosName.empty() ? "error" : "C:\\" + c.dosName) << c.hostName;
    }
}

// DOS cuts each part of a name to 8.3 and drops the blanks that end its halves before it matches.
TEST(HostDrives, EightThreeFormOfANamePart) {
    for (const auto& [part, form] : std::vector<std::pair<std::string, std::string>>{
             {"BACK.UPXY", "BACK.UPX"},
             {"ABCDEFGH.IJKLMNOP", "ABCDEFGH.IJK"},
             {"ABCDEFGHIJ", "ABCDEFGH"},
             {"BACKUP ", "BACKUP"},
             {"BACK .UPX  ", "BACK.UPX"},
             {"BACK.UP X", "BACK.UP"},  // the blank that ends the cut extension goes too
             {"BACKUP  XY.Z", "BACKUP.Z"},
             {"WITH SPA.C E", "WITH SPA.C E"},
             {"SAVE.", "SAVE"},
             {"SAVE. ", "SAVE"},
             {".PROFILE", ".PRO"},
             {"   ", ""},
             {".", "."},
             {"..", ".."},
         }) {
        EXPECT_EQ(eightThreeOf(part), form) << '"' << part << '"';
    }
}

TEST(HostDrives, AnExactMatchWinsOverAShortForm) {
    struct Case {
        std::vector<std::string> files;  // in the folder of C:
        std::string fullName;
        std::string found;  // "" when nothing answers
    };
    // Upper case sorts before lower case, so each short form below comes first in byte order.
    for (const Case& c : std::vector<Case>{
             {{"ORIGINALS/IBMBIO.COM", "original.s/IBMBIO.COM"}, "C:\\ORIGINAL.S\\IBMBIO.COM", "original.s/IBMBIO.COM"},
             {{"original.s/IBMBIO.COM", "ORIGINALS/IBMBIO.COM"}, "C:\\ORIGINAL.S\\IBMBIO.COM", "original.s/IBMBIO.COM"},
             {{"ABCDEFGHIJ", "abcdefgh.ij"}, "C:\\ABCDEFGH.IJ", "abcdefgh.ij"},
             {{"ABCDEFGHIJ"}, "C:\\ABCDEFGH.IJ", "ABCDEFGHIJ"},              // a short form alone answers
             {{"abcdefghij", "ABCDEFGHIJ"}, "C:\\ABCDEFGH.IJ", "ABCDEFGHIJ"},  // the first in byte order
             {{"Name.Txt", "NAME.TXT", "name.txt"}, "C:\\NAME.TXT", "NAME.TXT"},
             {{"ORIGINALS/IBMBIO.COM"}, "C:\\ORIGINA.LS\\IBMBIO.COM", ""},
             {{"BACK.UPX/F"}, "C:\\BACK.UPXY\\F", "BACK.UPX/F"},  // cut to 8.3 before matching
             {{"BACK.UP/F"}, "C:\\BACK.UP X\\F", "BACK.UP/F"},   // then the blanks that end a half dropped
             {{"BACK.UPX/F", "BACK.UPXY/F"}, "C:\\BACK.UPXY\\F", "BACK.UPXY/F"},  // the name as written first
             {{"DOCUMENT/F", "documents/F"}, "C:\\DOCUMENTS\\F", "documents/F"},  // as the current directory has it
             {{"back.upxy/F"}, "C:\\BACK.UPX\\F", "back.upxy/F"},
             {{"originals/F"}, "C:\\ORIGINAL.S  \\F", "originals/F"},
         }) {
        TempFolder folder;
        for (const std::string& file : c.files) folder.write(file, file);
        const HostLookup lookup = lookUpFullName(HostDrives::single(folder.path), driveC, c.fullName.c_str());
        if (c.found.empty()) {
            EXPECT_EQ(lookup.result.dosCode, dosError::pathNotFound) << c.fullName;
        } else {
            EXPECT_TRUE(lookup.result.succeeded()) << c.fullName;
            EXPECT_EQ(lookup.hostPath, folder / c.found) << c.fullName;
        }
    }
}

}  // namespace
