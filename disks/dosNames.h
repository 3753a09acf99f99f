// The DOS name rules a drive of either kind matches by: a full name cut into its parts, each part's
// 8.3 form, and the short form a longer name answers to. Host folders and FAT volumes both use them.
#pragma once

#include <string>
#include <vector>

namespace disks {

// A letter in upper case, as DOS folds names; any other byte as it is.
inline char upperOf(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upperCaseOf(std::string name);

// The name an entry answers to besides its upper-case form: upper case, with a dot before a
// ninth base character; empty when DOS could not name it.
std::string shortFormOf(const std::string& entryName);

// What DOS matches of one part of a name: at most 8 characters before the dot and 3 after it,
// blanks at the end of either dropped, and no dot without an extension ("BACK.UPXY" and
// "BACK .UPX " are "BACK.UPX", "SAVE." is "SAVE"). "." and ".." stay as they are.
std::string eightThreeOf(const std::string& part);

// One part of a DOS full name: as it stands, and the 8.3 form that DOS matches.
struct NamePart {
    std::string written;
    std::string dosName;
};

// The parts of a DOS full name after its "X:", those that are empty in 8.3 form passed over.
std::vector<NamePart> namePartsOf(const char* fullName);

}  // namespace disks
