// The full-name builder as a table: given name, current drive C: in DOS\UTIL, the name DOS is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programRun.h"
#include "services/fullName.h"

namespace {

// The full name, or "error: " and the message of the error raised.
std::string fullNameOf(const std::string& name, const std::string& directoryOfC = "DOS\\UTIL") {
    ScriptedMachine dos;
    redirectOutput(dos);
    dos.directories = {{2, directoryOfC}, {3, ""}};
    std::string result;
    runProgram(dos, [&] {
        FullName fullName;
        buildFullName(Text(name.data(), static_cast<uint16_t>(name.size())), fullName);
        result.assign(fullName.chars, fullName.length);
        EXPECT_EQ(fullName.chars[fullName.length], 0);
    });
    return result.empty() ? "error: " + reportedError(dos.standardOutput) : result;
}

void expectName(const std::string& given, const std::string& expected) {
    SCOPED_TRACE("given " + ::testing::PrintToString(given));
    EXPECT_EQ(fullNameOf(given), expected);
}

const std::string badName = "error: Bad file name";

TEST(FullName, ExampleTable) {
    expectName("data.txt", "C:\\DOS\\UTIL\\DATA.TXT");
    expectName("..\\IBMBIO.COM", "C:\\DOS\\IBMBIO.COM");
    expectName("c:\\dos\\.\\..\\IBMBIO.COM", "C:\\IBMBIO.COM");
    expectName("c:\\", "C:\\");
    expectName("abcdefghij", "C:\\DOS\\UTIL\\ABCDEFGH.IJ");
    expectName("abcdefghi.txt", badName);
    expectName("c:\\..\\x", badName);
    expectName("a+b", badName);
    expectName("data?.txt", badName);
}

TEST(FullName, ComponentRules) {
    expectName("abcdefghijklmnop", "C:\\DOS\\UTIL\\ABCDEFGH.IJKLMNOP");  // the extension is not limited
    expectName("a.b.c", badName);                                       // a second dot
    expectName("...", badName);                                         // a third dot
    expectName("..x", badName);                                         // a byte after ".."
    expectName(".profile", "C:\\DOS\\UTIL\\.PROFILE");                  // an empty base
    expectName("c:\\dos\\.", "C:\\DOS");                                // "." at the end
    expectName("c:\\dos\\util\\..", "C:\\DOS");                         // ".." at the end
    expectName("c:\\dos\\..", "C:\\");                                  // the root stays
    expectName("..", "C:\\DOS");
    expectName("c:\\save\\\\ibmbio.com", "C:\\SAVE\\\\IBMBIO.COM");     // empty components stay
    expectName("c:\\save\\\\..\\x", "C:\\X");                           // ".." skips them
    expectName("c:/dos/x.txt", "C:/DOS/X.TXT");                         // a slash stays a slash
    expectName("../x", "C:\\DOS\\X");
    expectName("c:\\d*\\x", "C:\\D*\\X");  // a wildcard before the last component is DOS's to refuse
    expectName("c:\\d\\*.*", badName);
    expectName("a b", "C:\\DOS\\UTIL\\A B");  // space is allowed
}

TEST(FullName, InvalidCharacters) {
    for (const std::string& name : std::vector<std::string>{"a\"b", "a,b", "a;b", "a<b", "a=b", "a>b", "a[b", "a]b", "a|b", "ab:c", "a\tb",
                                   std::string("a\x7F"), std::string("a\xE9")}) {
        expectName(name, badName);
    }
}

TEST(FullName, DrivesAndCurrentDirectories) {
    expectName("d:x", "D:\\X");           // a current directory that is the root
    expectName("D:\\x", "D:\\X");
    expectName("d:\\dos\\x", "D:\\DOS\\X");
    expectName("c:x", "C:\\DOS\\UTIL\\X");
    expectName("q:x", "error: Device unavailable");  // no current directory to be had
    expectName("q:\\x", "Q:\\X");                    // an absolute name does not ask for one
    expectName("c:", "C:\\DOS\\UTIL\\");
}

// DOS gives a current directory of at most 63 characters; DOSBox gives up to 66, its NUL past
// the 64 bytes DOS promises (the scripted machine answers as it does). Past 63 is a directory that
// cannot be had, as on the host.
TEST(FullName, CurrentDirectoryLongerThanDosGoes) {
    for (const size_t length : {63, 64, 65, 66}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        std::string directory;
        while (directory.size() < length) directory += directory.size() % 9 == 8 ? '\\' : 'D';
        if (directory.back() == '\\') directory.back() = 'E';
        EXPECT_EQ(fullNameOf("x", directory), length <= 63 ? "C:\\" + directory + "\\X" : "error: Device unavailable");
    }
}

TEST(FullName, LengthLimit) {
    std::string exactly = "c:";
    while (exactly.size() < 129) exactly += "\\a";
    exactly.resize(129);
    std::string upper = exactly;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    expectName(exactly, upper);  // 129 characters fit with their terminator
    expectName(exactly + "b", badName);
    std::string longDirectory(60, 'x');
    expectName("c:\\" + longDirectory + "\\abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr", badName);
}

}  // namespace
