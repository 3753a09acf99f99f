// Host failures the binary must answer in DOS's terms: sockets, folders that cannot be listed, failing
// system calls (injected with strace), deep working folders and huge files; as root and as nobody.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "binaryRun.h"
#include "hostRun.h"

namespace {

// The full path of `tool` on PATH, or "" when there is none.
std::string toolPath(const std::string& tool) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// The path of a tool the test needs: CI insists on every tool, elsewhere the cases that need a
// missing one are passed over.
std::string requiredTool(const std::string& tool) {
    const std::string path = toolPath(tool);
    if (path.empty() && getenv("CI") != nullptr) ADD_FAILURE() << tool << " is not installed";
    return path;
}

// halvo where nobody may run it: the build folder may lie below a folder only root may enter.
const std::string& publicBinary() {
    static TempFolder folder;
    static const std::string copy = [] {
        const std::string path = folder / "halvo";
        std::filesystem::copy_file(HALVO_BINARY, path);
        chmod(folder.path.c_str(), 0755);
        chmod(path.c_str(), 0755);
        return path;
    }();
    return copy;
}

// Runs `command` in `folder`, with strace's notes on standard error dropped.
BinaryRun runQuietly(const std::string& folder, const std::vector<std::string>& command,
                     const std::vector<std::string>& environment = {}) {
    return runIn(folder, command, environment, true);
}

// What a run ended with: the message of its error report, or its last line (the verdict).
std::string answerOf(const BinaryRun& run) {
    std::string output = run.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == '\a')) {
        output.pop_back();
    }
    const size_t lineStart = output.rfind('\n');
    std::string line = output.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    const size_t report = line.find(" in module HALVO ");
    if (report != std::string::npos) line.resize(report);
    return run.returnCode == 0 ? line : "return code " + std::to_string(run.returnCode) + ": " + line;
}

void makeSocket(const std::string& path) {
    std::filesystem::remove(path);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    close(listener);  // the socket file stays
}

void giveToNobody(const std::string& folder) {
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    ASSERT_TRUE(nobody != nullptr && nogroup != nullptr);
    EXPECT_EQ(lchown(folder.c_str(), nobody->pw_uid, nogroup->gr_gid), 0) << folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        EXPECT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nogroup->gr_gid), 0) << entry.path();
    }
}

void renameAll(const CheckFolder& folder, const std::string& sub, const std::function<std::string(std::string)>& to) {
    for (const char* name : systemFiles) std::filesystem::rename(folder / (sub + "/" + name), folder / (sub + "/" + to(name)));
}

std::string lowerCase(std::string name) {
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string mixedCase(std::string name) {
    for (size_t i = 1; i < name.size(); i += 2) name[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    return name;
}

const std::string verdict = "No Viruses Detected!";
const std::string accessError = "Path/File access error";
const std::string deviceError = "Device I/O error";

struct FailureCase {
    std::string what;
    std::function<void(const CheckFolder&)> arrange;  // after the folder is given to its user
    std::string injection;  // strace: the path of the calls to fail, then the -e inject= argument
    std::string asRoot;
    std::string asNobody;
    std::string limit = "";  // a shell's ulimit for the run, such as "-n 4"
    std::vector<std::string> environment = {};
};

std::vector<FailureCase> failureCases() {
    const auto socketAt = [](const std::string& relative) {
        return [relative](const CheckFolder& folder) { makeSocket(folder / relative); };
    };
    const auto mode = [](const std::string& relative, mode_t bits) {
        return [relative, bits](const CheckFolder& folder) { chmod((folder / relative).c_str(), bits); };
    };
    const auto renamedThen = [mode](std::function<std::string(std::string)> to, mode_t bits) {
        return [to, bits, mode](const CheckFolder& folder) {
            renameAll(folder, "ORIG", to);
            mode("ORIG", bits)(folder);
        };
    };
    const auto nothing = [](const CheckFolder&) {};
    const auto linkInPlaceOf = [](const std::string& relative) {
        return [relative](const CheckFolder& folder) {
            std::filesystem::remove_all(folder / relative);
            std::filesystem::create_symlink("gone", folder / relative);
        };
    };
    return {
        {"a socket for halvo.cfg", socketAt("halvo.cfg"), "", accessError, accessError},
        {"a socket for a system file", socketAt("ORIG/IBMDOS.COM"), "", accessError, accessError},
        {"a FIFO for halvo.cfg",
         [](const CheckFolder& folder) {
             std::filesystem::remove(folder / "halvo.cfg");
             mkfifo((folder / "halvo.cfg").c_str(), 0644);
         },
         "", accessError, accessError},
        {"a dangling link for a system file", linkInPlaceOf("ORIG/IBMDOS.COM"), "", "File not found", "File not found"},
        {"a dangling link for a folder", linkInPlaceOf("ORIG"), "", "Path not found", "Path not found"},
        {"a folder that may not be searched", mode("ORIG", 0), "", verdict, accessError},
        {"a folder that may be searched, not read", mode("ORIG", 0311), "", verdict, verdict},
        {"the working folder searched, not read", mode("", 0311), "", verdict, verdict},
        {"searched, not read: names in lower case", renamedThen(lowerCase, 0311), "", verdict, verdict},
        {"searched, not read: names in mixed case", renamedThen(mixedCase, 0311), "", verdict, accessError},
        {"searched, not read: the file missing",
         [mode](const CheckFolder& folder) {
             std::filesystem::remove(folder / "ORIG/IBMBIO.COM");
             mode("ORIG", 0311)(folder);
         },
         "", "File not found", accessError},
        {"listing refused, upper-case names", nothing, "./ORIG inject=openat:error=EACCES", verdict, verdict},
        {"listing refused, mixed-case names", renamedThen(mixedCase, 0755), "./ORIG inject=openat:error=EACCES",
         accessError, accessError},
        {"opening a folder fails", nothing, "./ORIG inject=openat:error=EIO", deviceError, deviceError},
        {"reading a folder fails", nothing, "./ORIG inject=getdents64:error=EIO", deviceError, deviceError},
        {"fstat fails after the open", nothing, "./halvo.cfg inject=%fstat:error=EIO", deviceError, deviceError},
        {"the open interrupted three times", nothing, "./halvo.cfg inject=openat:error=EINTR:when=1..3", verdict,
         verdict},
        {"opening a folder interrupted", nothing, "./ORIG inject=openat:error=EINTR:when=1", verdict, verdict},
        {"reading a folder interrupted", nothing, "./ORIG inject=getdents64:error=EINTR:when=1", verdict, verdict},
        {"no memory to read a folder", nothing, "./ORIG inject=getdents64:error=ENOMEM", "Out of memory",
         "Out of memory"},
        {"no memory to open a file", nothing, "./halvo.cfg inject=openat:error=ENOMEM", "Out of memory",
         "Out of memory"},
        // Too many open files is DOS's code 4, which its open answers as a missing file.
        {"no descriptor left for a file", nothing, "./halvo.cfg inject=openat:error=EMFILE", "File not found",
         "File not found"},
        {"ulimit -n 4", nothing, "", "File not found", "File not found", "-n 4"},
        // A drive that may not be entered holds no disk that can be read.
        {"a drive folder that may not be entered",
         [mode](const CheckFolder& folder) {
             std::filesystem::copy(folder / "ORIG", folder / "D");
             folder.write("halvo.cfg", "C:\\ORIG\r\nD:\r\n");
             mode("D", 0)(folder);
         },
         "", verdict, "Disk not ready", "", {"HALVO_DRIVE_D=D"}},
        {"a disk image that may not be read",
         [mode](const CheckFolder& folder) {
             folder.write("IMG", std::string(4096, 'x'));
             folder.write("halvo.cfg", "C:\\ORIG\r\nD:\r\n");
             mode("IMG", 0)(folder);
         },
         "", "Disk-media error", "Disk not ready", "", {"HALVO_DRIVE_D=IMG"}},
        // A file that gives fewer bytes than its length (cut short while halvo reads it).
        {"a copy reads nothing", nothing, "./COPY/IBMBIO.COM inject=pread64:retval=0", deviceError, deviceError},
        {"the other copy reads nothing", nothing, "./ORIG/IBMDOS.COM inject=pread64:retval=0", deviceError,
         deviceError},
        {"halvo.cfg reads nothing", nothing, "./halvo.cfg inject=pread64:retval=0", deviceError, deviceError},
    };
}

TEST(HostFailures, AnsweredAsDosWould) {
    const std::string strace = requiredTool("strace");
    const bool root = geteuid() == 0;
    const std::string setpriv = root ? requiredTool("setpriv") : "";
#ifdef __SANITIZE_ADDRESS__
    const bool sanitized = true;  // its run-time needs descriptors of its own: a limit breaks it first
#else
    const bool sanitized = false;
#endif
    for (const FailureCase& c : failureCases()) {
        if (!c.injection.empty() && strace.empty()) continue;
        if (!c.limit.empty() && sanitized) continue;
        for (const bool asNobody : {false, true}) {
            if (asNobody && setpriv.empty()) continue;  // only root may become nobody
            CheckFolder folder;
            if (asNobody) giveToNobody(folder.path);
            c.arrange(folder);
            std::vector<std::string> command;
            if (!c.injection.empty()) {
                const size_t space = c.injection.find(' ');
                command = {strace, "-qq", "-o", "/dev/null", "-P", c.injection.substr(0, space), "-e",
                           c.injection.substr(space + 1)};
            }
            if (asNobody) command.insert(command.end(), {setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
            command.push_back(publicBinary());
            if (!c.limit.empty()) command.insert(command.begin(), {"/bin/sh", "-c", "ulimit " + c.limit + " && exec \"$@\"", "sh"});
            // Without root the first run is already an unprivileged user's.
            const bool unprivileged = asNobody || !root;
            EXPECT_EQ(answerOf(runQuietly(folder.path, command, c.environment)), unprivileged ? c.asNobody : c.asRoot)
                << c.what << (unprivileged ? ", unprivileged" : ", as root");
            for (const char* made : {"ORIG", "D"}) chmod((folder / made).c_str(), 0755);  // so that the folder can go
            chmod(folder.path.c_str(), 0700);
        }
    }
}

// --- limits that stay, with the answer DOS gives ---

// A folder tree below `base` deeper than paths may name, made and removed one folder at a time.
class DeepFolder {
public:
    DeepFolder(const std::string& base, int levels, const std::string& component) : base(base), top(component) {
        int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY);
        path = base;
        for (int level = 0; level < levels; ++level) {
            mkdirat(folder, component.c_str(), 0755);
            const int below = openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY);
            close(folder);
            folder = below;
            path += "/" + component;
        }
        deepest = folder;
    }
    ~DeepFolder() {
        close(deepest);
        const int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY);
        removeTree(parent, top.c_str());
        close(parent);
    }

    void write(const std::string& name, const std::string& contents) const {
        const int file = openat(deepest, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::write(file, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        close(file);
    }

    std::string path;

private:
    static void removeTree(int parent, const char* name) {
        const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (folder >= 0) {
            DIR* listing = fdopendir(folder);
            while (const dirent* entry = readdir(listing)) {
                const std::string child = entry->d_name;
                if (child == "." || child == "..") continue;
                if (unlinkat(dirfd(listing), child.c_str(), 0) != 0) removeTree(dirfd(listing), child.c_str());
            }
            closedir(listing);
        }
        unlinkat(parent, name, AT_REMOVEDIR);
    }

    std::string base;
    std::string top;
    int deepest;
};

TEST(HostLimits, WorkingFolderBelowDriveC) {
    struct Case {
        std::string below;  // the working folder, below the folder of C:
        std::string answer;
    };
    const std::string fifteen = "abcdefghijklmno";
    for (const Case& c : {Case{fifteen + "/" + fifteen + "/" + fifteen + "/" + fifteen, verdict},  // 63 characters
                          Case{fifteen + "/" + fifteen + "/" + fifteen + "/" + fifteen + "p",  // 64: deeper than DOS goes
                               "Device unavailable"}}) {
        CheckFolder folder;
        std::filesystem::create_directories(folder / c.below);
        folder.write(c.below + "/halvo.cfg", "C:\\ORIG\r\nC:\\COPY\r\n");
        EXPECT_EQ(answerOf(runQuietly(folder / c.below, {HALVO_BINARY}, {"HALVO_DRIVE_C=" + folder.path})), c.answer)
            << c.below.size() << " characters below";
    }
}

// A working folder beside the folder of C: whose name begins with that folder's name is not below
// it: the current directory of C: is its root.
TEST(HostLimits, WorkingFolderBesideDriveCWithALongerName) {
    CheckFolder drive;
    const std::string beside = drive.path + "bak";
    std::filesystem::create_directories(beside);
    const BinaryRun run = runQuietly(beside, {HALVO_BINARY}, {"HALVO_DRIVE_C=" + drive.path});
    std::filesystem::remove_all(beside);
    EXPECT_EQ(answerOf(run), verdict);
}

// A working folder removed under the run: where it lay below C: cannot be told, so relative names
// have no current directory to start from, rather than starting at the root.
TEST(HostLimits, WorkingFolderThatIsGone) {
    CheckFolder folder;
    std::filesystem::create_directories(folder / "gone");
    const std::vector<std::string> command = {"/bin/sh", "-c", "rmdir \"$PWD\" && exec \"$0\"", HALVO_BINARY};
    EXPECT_EQ(answerOf(runQuietly(folder / "gone", command, {"HALVO_DRIVE_C=" + folder.path})), "Device unavailable");
    std::filesystem::create_directories(folder / "gone");
    EXPECT_EQ(answerOf(runQuietly(folder / "gone", command)), "File not found");  // C: is the empty folder itself
}

TEST(HostLimits, WorkingFolderDeeperThanPathMax) {
    CheckFolder folder;
    const DeepFolder deep(folder.path, 21, std::string(250, 'd'));
    ASSERT_GT(deep.path.size(), static_cast<size_t>(PATH_MAX));
    deep.write("halvo.cfg", "D:\\ORIG\r\nD:\\COPY\r\n");
    struct Case {
        std::vector<std::string> environment;
        std::string answer;
    };
    for (const Case& c : {Case{{"HALVO_DRIVE_D=" + folder.path}, verdict},  // C: is the working folder
                          Case{{"HALVO_DRIVE_C=" + folder.path, "HALVO_DRIVE_D=" + folder.path},
                               "Device unavailable"}}) {  // its current directory is longer than DOS holds
        EXPECT_EQ(answerOf(runQuietly(deep.path, {HALVO_BINARY}, c.environment)), c.answer) << c.environment.front();
    }
}

TEST(HostLimits, FilesOfFourGibibytes) {
    struct Case {
        std::string file;
        off_t size;  // sparse: nothing is written
        std::string answer;
    };
    const off_t fourGiB = off_t{1} << 32;
    for (const Case& c : {Case{"COPY/IBMBIO.COM", fourGiB - 1, "Possible Virus Detected! Run KURAVEN /1 to Fix!"},
                          Case{"COPY/IBMBIO.COM", fourGiB, "Bad record number"},
                          Case{"ORIG/IBMDOS.COM", fourGiB, "Bad record number"}}) {
        CheckFolder folder;
        ASSERT_EQ(truncate((folder / c.file).c_str(), c.size), 0);
        EXPECT_EQ(answerOf(runQuietly(folder.path, {HALVO_BINARY})), c.answer) << c.file << " of " << c.size << " bytes";
    }
}

// Under an address-space limit (ulimit -v) from the least the program loads in to the least it
// runs in, every run ends with "Out of memory" or the verdict and code 0, never aborted: the
// run-time's exception for a want of memory may have no memory itself.
TEST(HostLimits, ShortOfAddressSpace) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's run-time reserves more address space than any limit here";
#endif
    CheckFolder folder;
    int outOfMemory = 0;
    bool verdictSeen = false;
    for (int kibibytes = 2048; kibibytes <= 65536 && !verdictSeen; kibibytes += 16) {
        const std::string limit = "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\"";
        // Too little to load the program and its libraries: the loader refuses (127), or crashes
        // when its thread-local storage finds no memory, before any code of the program runs.
        // Where it loaded, --version prints the version.
        const BinaryRun loaded = runQuietly(folder.path, {"/bin/sh", "-c", limit + " --version", HALVO_BINARY});
        if (loaded.returnCode != 0 || loaded.output.rfind("halvo ", 0) != 0) continue;
        const BinaryRun run = runQuietly(folder.path, {"/bin/sh", "-c", limit, HALVO_BINARY});
        const std::string answer = answerOf(run);
        verdictSeen = answer == verdict;
        if (answer == "Out of memory") ++outOfMemory;
        EXPECT_TRUE(verdictSeen || answer == "Out of memory") << kibibytes << " KiB: " << answer;
    }
    EXPECT_TRUE(verdictSeen);
    EXPECT_GT(outOfMemory, 0);
}

// A run reads the files of a folder drive and leaves their access times as they were, older than
// their modification times, where even a relatime mount would change them on a read; for the
// files' owner (or root), and for anyone else where the mount lets reads leave them alone.
TEST(HostFiles, AccessTimesStayAsTheyWere) {
    CheckFolder folder;
    const std::vector<std::string> files = {"halvo.cfg", "ORIG/IBMBIO.COM", "COPY/COMMAND.COM"};
    const auto setBack = [&] {
        for (const std::string& file : files) {
            struct stat info {};
            ASSERT_EQ(stat((folder / file).c_str(), &info), 0);
            const timespec times[2] = {{info.st_mtim.tv_sec - 86400, 0}, {0, UTIME_OMIT}};
            ASSERT_EQ(utimensat(AT_FDCWD, (folder / file).c_str(), times, 0), 0);
        }
    };
    const auto accessTimes = [&] {
        std::vector<time_t> seconds;
        for (const std::string& file : files) {
            struct stat info {};
            stat((folder / file).c_str(), &info);
            seconds.push_back(info.st_atim.tv_sec);
        }
        return seconds;
    };
    setBack();
    const std::vector<time_t> before = accessTimes();
    for (const std::string& file : files) readFile(folder / file);
    if (accessTimes() == before) GTEST_SKIP() << "a read changes no access time here (noatime)";
    setBack();
    EXPECT_EQ(answerOf(runQuietly(folder.path, {HALVO_BINARY})), verdict);
    EXPECT_EQ(accessTimes(), before);
}

}  // namespace
