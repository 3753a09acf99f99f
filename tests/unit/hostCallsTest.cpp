// The host machine with its system calls failing in-process: each kind of call failing, the answer
// DOS would give, and every call of a whole check failing in turn without a descriptor left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check.h"
#include "hostCallFaults.h"
#include "hostRun.h"

namespace {

// What the critical-error handler was told last, -1 when it was not called.
int criticalCodeSeen = -1;
void recordCritical(const CriticalError& failure) { criticalCodeSeen = failure.code; }

// The DOS calls a row makes on "C:\HALVO.CFG" (or standard error); the answer is the first
// refusal among them, or none. Whatever it opens it closes again.
enum class Calls { open, openAndRead, openAndMoveToEnd, openAndClose, writeStandardError };

uint16_t make(TestHost& host, Calls calls) {
    if (calls == Calls::writeStandardError) {
        uint16_t written = 0;
        // Nothing to write, so that a write that goes through shows nothing.
        return host.HostMachine::writeHandle(2, reinterpret_cast<const uint8_t*>(""), 0, written);
    }
    uint16_t handle = 0;
    uint16_t answer = host.openFile("C:\\HALVO.CFG", 0, handle);
    if (answer != dosError::none) return answer;
    uint8_t byte = 0;
    uint16_t delivered = 0;
    uint32_t position = 0;
    if (calls == Calls::openAndRead) answer = host.readHandle(handle, &byte, 1, delivered);
    if (calls == Calls::openAndMoveToEnd) answer = host.movePointer(handle, 2, 0, position);
    const uint16_t closed = host.closeHandle(handle);
    return answer != dosError::none ? answer : closed;
}

constexpr int noCritical = -1;
constexpr uint16_t failed = dosError::failOnCriticalError;  // the answer after the handler has run

TEST(HostCalls, EachFailureAnsweredAsDosWould) {
    struct Row {
        const char* label;
        HostCall kind;
        HostCallFault fault;
        Calls calls;
        uint16_t answer;
        int critical;
    };
    const Row rows[] = {
        {"open refused", HostCall::open, {1, false, EACCES}, Calls::open, dosError::accessDenied, noCritical},
        {"file gone after the lookup", HostCall::open, {1, false, ENOENT}, Calls::open, dosError::fileNotFound, noCritical},
        {"no descriptor left", HostCall::open, {1, false, EMFILE}, Calls::open, dosError::tooManyOpenFiles, noCritical},
        {"open fails on the device", HostCall::open, {1, false, EIO}, Calls::open, failed, criticalCode::readFault},
        {"no medium", HostCall::open, {1, false, ENOMEDIUM}, Calls::open, failed, criticalCode::notReady},
        {"open interrupted", HostCall::open, {1, false, EINTR}, Calls::open, dosError::none, noCritical},
        {"fstat fails after the open", HostCall::fstat, {1, false, EIO}, Calls::open, failed, criticalCode::readFault},
        {"read fails", HostCall::pread, {1, false, EIO}, Calls::openAndRead, failed, criticalCode::readFault},
        {"read interrupted", HostCall::pread, {1, false, EINTR}, Calls::openAndRead, dosError::none, noCritical},
        // Fewer bytes than the file had when it was opened: its sectors are gone.
        {"read cut short", HostCall::pread, {1, false, cutShort}, Calls::openAndRead, failed,
         criticalCode::sectorNotFound},
        {"size for a move to the end fails", HostCall::fstat, {2, false, EIO}, Calls::openAndMoveToEnd, failed,
         criticalCode::readFault},
        // A read-only descriptor has nothing to flush: its close cannot lose anything.
        {"close fails", HostCall::close, {1, false, EIO}, Calls::openAndClose, dosError::none, noCritical},
        // A drive's folder that cannot be reached, whatever the reason, is a drive with no disk in it.
        {"drive's folder fails", HostCall::stat, {1, false, EIO}, Calls::open, failed, criticalCode::notReady},
        {"drive's folder refused", HostCall::stat, {1, false, EACCES}, Calls::open, failed, criticalCode::notReady},
        {"drive's folder without medium", HostCall::stat, {1, false, ENOMEDIUM}, Calls::open, failed,
         criticalCode::notReady},
        {"drive's folder interrupted", HostCall::stat, {1, false, EINTR}, Calls::open, dosError::none, noCritical},
        {"no memory for the drive's folder", HostCall::stat, {1, false, ENOMEM}, Calls::open,
         dosError::insufficientMemory, noCritical},
        {"open without memory", HostCall::open, {1, false, ENOMEM}, Calls::open, dosError::insufficientMemory,
         noCritical},
        {"listing fails", HostCall::opendir, {1, false, EIO}, Calls::open, failed, criticalCode::readFault},
        {"listing gone", HostCall::opendir, {1, false, ENOENT}, Calls::open, dosError::pathNotFound, noCritical},
        {"listing refused: the name is tried", HostCall::opendir, {1, false, EACCES}, Calls::open, dosError::none,
         noCritical},
        {"listing interrupted", HostCall::opendir, {1, false, EINTR}, Calls::open, dosError::none, noCritical},
        {"reading the listing fails", HostCall::readdir, {1, false, EIO}, Calls::open, failed, criticalCode::readFault},
        {"reading the listing fails later", HostCall::readdir, {2, true, EIO}, Calls::open, failed,
         criticalCode::readFault},
        {"reading the listing interrupted", HostCall::readdir, {1, false, EINTR}, Calls::open, dosError::none,
         noCritical},
        {"reading the listing without memory", HostCall::readdir, {1, false, ENOMEM}, Calls::open,
         dosError::insufficientMemory, noCritical},
        {"closing the listing fails", HostCall::closedir, {1, false, EIO}, Calls::open, dosError::none, noCritical},
        {"write fails on the device", HostCall::write, {1, false, EIO}, Calls::writeStandardError,
         dosError::accessDenied, criticalCode::writeFault},
        {"disk full", HostCall::write, {1, false, ENOSPC}, Calls::writeStandardError, dosError::accessDenied,
         noCritical},
        {"reader gone", HostCall::write, {1, false, EPIPE}, Calls::writeStandardError, dosError::accessDenied,
         noCritical},
        {"write interrupted", HostCall::write, {1, false, EINTR}, Calls::writeStandardError, dosError::none,
         noCritical},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder folder;
        folder.write("halvo.cfg", "x");
        HostCallFaults faults;
        faults.fail(row.kind, row.fault);
        {
            TestHost host(folder.path);
            host.installCriticalErrorHandler(&recordCritical);
            criticalCodeSeen = noCritical;
            const uint16_t answer = make(host, row.calls);
            EXPECT_EQ(answer, row.answer);
            if (answer != dosError::none) {
                EXPECT_EQ(host.extendedError(), answer);
            }
            EXPECT_EQ(criticalCodeSeen, row.critical);
            EXPECT_GE(faults.made(row.kind), row.fault.nth);  // the fault was reached
        }
        EXPECT_EQ(faults.descriptorsOpen(), 0);
        EXPECT_EQ(faults.listingsOpen(), 0);
    }
}

const std::string verdict = "No Viruses Detected!";

// How a whole check in `folder` ends: the message of its report, or its last line.
std::string checkAnswer(const CheckFolder& folder) {
    TestHost host(folder.path);
    runProgram(host, [] { runCheck(); });
    return endingOf(host.output);
}

// The failures that a run from outside injects with strace, here in-process and at once.
TEST(HostCalls, AWholeCheckAnswersAsDosWould) {
    struct Row {
        const char* label;
        HostCall kind;
        HostCallFault fault;
        std::string answer;
        bool mixedCaseOriginals = false;  // IbMbIo.CoM and so on in C:\ORIG
    };
    const Row rows[] = {
        {"every listing refused, upper-case names", HostCall::opendir, {1, true, EACCES}, verdict},
        // Without a listing only the name as asked for and its lower case are tried.
        {"every listing refused, mixed-case names", HostCall::opendir, {1, true, EACCES}, "Path/File access error",
         true},
        {"opening a folder fails", HostCall::opendir, {1, false, EIO}, "Device I/O error"},
        {"reading a folder fails", HostCall::readdir, {1, false, EIO}, "Device I/O error"},
        {"fstat fails after the open", HostCall::fstat, {1, false, EIO}, "Device I/O error"},
        {"the open interrupted", HostCall::open, {1, false, EINTR}, verdict},
        {"opening a folder interrupted", HostCall::opendir, {1, false, EINTR}, verdict},
        {"no disk in the drive", HostCall::stat, {1, false, ENOMEDIUM}, "Disk not ready"},
        {"reading a folder interrupted", HostCall::readdir, {1, false, EINTR}, verdict},
        {"a listing without memory", HostCall::readdir, {1, false, ENOMEM}, "Out of memory"},
        {"every close fails", HostCall::close, {1, true, EIO}, verdict},
        {"halvo.cfg read cut short", HostCall::pread, {1, false, cutShort}, "Device I/O error"},
        {"a copy read cut short", HostCall::pread, {2, false, cutShort}, "Device I/O error"},
        {"the other copy read cut short", HostCall::pread, {3, false, cutShort}, "Device I/O error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CheckFolder folder;
        if (row.mixedCaseOriginals) {
            for (const std::string name : systemFiles) {
                std::string mixed = name;
                for (size_t i = 1; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(tolower(mixed[i]));
                std::filesystem::rename(folder / ("ORIG/" + name), folder / ("ORIG/" + mixed));
            }
        }
        HostCallFaults faults;
        faults.fail(row.kind, row.fault);
        EXPECT_EQ(checkAnswer(folder), row.answer);
        EXPECT_GE(faults.made(row.kind), row.fault.nth);
    }
}

// A host that cannot give the 64 KiB read-ahead of a file: the run ends with "Out of memory", as
// for a channel's own record, with every file closed again and nothing thrown.
TEST(HostMemory, NoReadAheadIsOutOfMemory) {
    class ShortOfMemory : public TestHost {
    public:
        using TestHost::TestHost;
        void* allocateMemory(uint32_t bytes) override {
            if (bytes >= HostFiles::readAheadBytes) return nullptr;
            return TestHost::allocateMemory(bytes);
        }
    };
    CheckFolder folder;
    HostCallFaults faults;  // counts the descriptors
    ShortOfMemory host(folder.path);
    int returnCode = -1;
    EXPECT_NO_THROW(returnCode = runProgram(host, [] { runCheck(); }));
    EXPECT_EQ(returnCode, 0);
    EXPECT_EQ(reportedError(host.output), "Out of memory");
    EXPECT_EQ(faults.made(HostCall::pread), 0);
    EXPECT_EQ(faults.descriptorsOpen(), 0);
}

// Every call of a kind that a whole check makes, failing in turn: a device failure ends the run
// with its report and an interruption is tried again, and nothing stays open either way.
TEST(HostCalls, EveryCallOfACheckFailingInTurn) {
    CheckFolder folder;
    int callsOfACheck[hostCallKinds] {};
    // The path of each stat call: whether the drive is an image asks about its folder, and a
    // lookup first asks whether the folder may be entered, by its entry ".".
    static std::vector<std::string> statPaths;
    static int (*countedStat)(const char*, struct stat*);
    statPaths.clear();
    // Whether each pread delivered bytes: one that finds the end delivers nothing cut short or not.
    static std::vector<bool> preadDelivered;
    static ssize_t (*countedPread)(int, void*, size_t, off_t);
    preadDelivered.clear();
    {
        HostCallFaults faults;
        countedStat = hostCalls.stat;
        hostCalls.stat = [](const char* path, struct stat* info) {
            statPaths.push_back(path);
            return countedStat(path, info);
        };
        countedPread = hostCalls.pread;
        hostCalls.pread = [](int descriptor, void* buffer, size_t count, off_t offset) {
            const ssize_t got = countedPread(descriptor, buffer, count, offset);
            preadDelivered.push_back(got > 0);
            return got;
        };
        ASSERT_EQ(checkAnswer(folder), verdict);
        for (int kind = 0; kind < hostCallKinds; ++kind) callsOfACheck[kind] = faults.made(static_cast<HostCall>(kind));
    }
    struct Row {
        HostCall kind;
        int error;
        std::string answer;
    };
    const Row rows[] = {
        {HostCall::open, EIO, "Device I/O error"},    {HostCall::fstat, EIO, "Device I/O error"},
        {HostCall::stat, EIO, "Device I/O error"},    {HostCall::pread, EIO, "Device I/O error"},
        {HostCall::opendir, EIO, "Device I/O error"}, {HostCall::readdir, EIO, "Device I/O error"},
        {HostCall::close, EIO, verdict},              {HostCall::closedir, EIO, verdict},
        {HostCall::open, EINTR, verdict},             {HostCall::pread, EINTR, verdict},
        {HostCall::opendir, EINTR, verdict},          {HostCall::readdir, EINTR, verdict},
        {HostCall::stat, EINTR, verdict},           {HostCall::fstat, EINTR, verdict},
        {HostCall::pread, cutShort, "Device I/O error"},
    };
    for (const Row& row : rows) {
        failEachInTurn(callsOfACheck, row.kind, row.error, [&](int nth, const HostCallFaults& faults) {
            // A drive's folder that cannot be reached is a drive with no disk in it.
            const bool driveFolder = row.kind == HostCall::stat &&
                                     (statPaths.at(nth - 1) == folder.path || statPaths.at(nth - 1) == folder.path + "/.");
            const bool endFound = row.error == cutShort && !preadDelivered.at(nth - 1);
            EXPECT_EQ(checkAnswer(folder), driveFolder && row.error == EIO ? "Disk not ready" : endFound ? verdict : row.answer);
            EXPECT_EQ(faults.descriptorsOpen(), 0);
            EXPECT_EQ(faults.listingsOpen(), 0);
        });
    }
}

}  // namespace
