// File channels over fixture files on the host, and their failure maps through the scripted machine.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <memory>
#include <string>
#include <vector>

#include "hostRun.h"
#include "services/channelBytes.h"
#include "services/channels.h"

namespace {

// The error a body raises on the host with C: in `folder`, or "" when it ends without one.
std::string errorOnHost(const TempFolder& folder, const std::function<void()>& body) {
    // Each call builds its own host over the same folder, so the fixture files are shared between
    // cases while the output read below belongs to this body alone.
    TestHost host(folder.path);
    runProgram(host, body);
    return reportedError(host.output);
}

// One file and what reading it to the end must give. The list of answers is one longer than the
// delivered bytes: "AB", Ctrl-Z, "CD" delivers two bytes and gives 0, 0, -1.
struct CtrlZCase {
    std::string contents;
    std::string delivered;
    std::vector<int> endOfFileBeforeEachByte;  // and once more after the last
};

// Ctrl-Z ends the data at the start, in the middle and as the last byte, and a file without one
// ends at its size. A zero byte is ordinary data.
TEST(Channels, CtrlZEndsTheDataWhereverItStands) {
    // The literals are split after \x1A because a hex escape takes every hex digit that follows,
    // and A, B, C and D are hex digits. The string with the zero byte needs its explicit length,
    // or it would stop at "A".
    for (const CtrlZCase& c : {CtrlZCase{"AB\x1A" "CD", "AB", {0, 0, -1}}, CtrlZCase{"\x1A" "AB", "", {-1}},
                               CtrlZCase{"AB\x1A", "AB", {0, 0, -1}}, CtrlZCase{"", "", {-1}},
                               CtrlZCase{std::string("A\0B", 3), std::string("A\0B", 3), {0, 0, 0, -1}}}) {
        SCOPED_TRACE(::testing::PrintToString(c.contents));
        TempFolder folder;
        folder.write("data.bin", c.contents);
        TestHost host(folder.path);
        runProgram(host, [&] {
            openChannel("data.bin", 1, defaultRecordLength, inputMode);
            std::string delivered;
            std::vector<int> answers;
            for (;;) {
                // The question comes before the read, so each answer belongs to the byte about to
                // be taken. The round that meets the end has stored its -1 before the break, which
                // gives the extra entry.
                answers.push_back(endOfFile(1));
                // The result stays in 16 bits until it has been compared with endOfData; narrowed
                // to a char first, the end mark could look like a data byte.
                const int16_t byte = nextByte(1);
                if (byte == endOfData) break;
                delivered += static_cast<char>(byte);
            }
            EXPECT_EQ(nextByte(1), endOfData);  // and so on every later call
            EXPECT_EQ(endOfFile(1), -1);
            EXPECT_EQ(delivered, c.delivered);
            EXPECT_EQ(answers, c.endOfFileBeforeEachByte);
            // The length is the file's size, not the count of delivered bytes: 5 for "AB", Ctrl-Z,
            // "CD", although only 2 are delivered.
            EXPECT_EQ(channelLength(1), c.contents.size());  // Ctrl-Z and all behind it counted
        });
        // An error raised in the body would be reported in the output, so an empty output shows
        // that the program ran through.
        EXPECT_EQ(host.output, "");
    }
}

TEST(Channels, ReadsOncePerBufferAndOnceMoreForTheEnd) {
    // The end is known only from a read that brings nothing. 512 bytes take one full read and the
    // empty one; 513 take a full read, a read of 1 byte and the empty one; an empty file takes the
    // empty read alone.
    for (const auto& [size, reads] : {std::pair{512, 2}, std::pair{513, 3}, std::pair{0, 1}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        TempFolder folder;
        folder.write("F", std::string(static_cast<size_t>(size), 'x'));
        TestHost host(folder.path);
        int delivered = 0;
        runProgram(host, [&] {
            openChannel("F", 1, 512, inputMode);
            // The loop relies on endOfFile alone and does not call nextByte at the end, so the
            // read that finds the end has to come from the question itself.
            while (endOfFile(1) == 0) {
                EXPECT_EQ(endOfFile(1), 0);  // asking twice consumes nothing
                nextByte(1);
                ++delivered;
            }
        });
        EXPECT_EQ(delivered, size);
        EXPECT_EQ(host.reads, reads) << size;
    }
}

TEST(Channels, LengthBetweenReadsAndTwoChannelsOnOneFile) {
    TempFolder folder;
    folder.write("ONE.TXT", "abcdef");
    TestHost host(folder.path);
    runProgram(host, [] {
        // The two opens spell the same file differently, once in lower case and relative, once
        // with drive and root. Names are matched without regard to case.
        openChannel("one.txt", 1, defaultRecordLength, inputMode);
        openChannel("C:\\ONE.TXT", 2, 512, inputMode);
        EXPECT_EQ(nextByte(1), 'a');
        // Asking for the length must not disturb the reading position: the byte before it is 'a'
        // and the one after it is still 'b'.
        EXPECT_EQ(channelLength(1), 6u);
        EXPECT_EQ(nextByte(1), 'b');
        EXPECT_EQ(nextByte(2), 'a');  // each channel has its own position
        EXPECT_EQ(nextByte(1), 'c');
        // Closing channel 1 must leave channel 2 alone, although both are open on the same file:
        // channel 2 goes on with 'b' below.
        closeChannels(1);
        closeChannels(1);  // closing a free number does nothing
        EXPECT_EQ(nextByte(2), 'b');
        // The reopened channel begins at the start of the file again, here with the smallest
        // record length, 1.
        openChannel("one.txt", 1, 1, inputMode);  // a closed number opens again at once
        EXPECT_EQ(nextByte(1), 'a');
    });
    EXPECT_EQ(host.output, "");
}

// The refusals that depend on the arguments or on the channel's state rather than on the device.
// The label appears only when a case fails, and an empty error means that the body must end
// normally.
TEST(Channels, NumbersRecordLengthsAndModes) {
    TempFolder folder;
    folder.write("F", "x");
    struct Case {
        const char* label;
        std::function<void()> body;
        std::string error;
    };
    // Record length -1 is accepted, as the case that opens a channel twice shows by getting past
    // its first open, while 0 and -2 are illegal. Channel numbers 0, 256 and negative ones are
    // refused before they can select a channel.
    const std::vector<Case> cases = {
        {"empty name", [] { openChannel("", 1, -1, 1); }, "Bad file name or number"},
        {"number 0", [] { openChannel("F", 0, -1, 1); }, "Bad file name or number"},
        {"number 256", [] { openChannel("F", 256, -1, 1); }, "Bad file name or number"},
        {"number -3", [] { openChannel("F", -3, -1, 1); }, "Bad file name or number"},
        {"record length 0", [] { openChannel("F", 1, 0, 1); }, "Illegal function call"},
        {"record length -2", [] { openChannel("F", 1, -2, 1); }, "Illegal function call"},
        {"output mode", [] { openChannel("F", 1, -1, 2); }, "Bad file mode"},  // nothing is opened for output
        {"opened twice", [] { openChannel("F", 1, -1, 1); openChannel("F", 1, -1, 1); }, "File already open"},
        {"end of a closed channel", [] { endOfFile(3); }, "Bad file name or number"},
        {"length of a closed channel", [] { channelLength(3); }, "Bad file name or number"},
        {"end of channel 0", [] { endOfFile(0); }, "Bad file name or number"},
        // The readers' calls check the number as endOfFile does.
        {"next byte of a closed channel", [] { nextByte(3); }, "Bad file name or number"},
        {"byte put back on a closed channel", [] { putBackByte(3); }, "Bad file name or number"},
        {"bytes passed on a closed channel", [] { passBufferedBytes(3, 1); }, "Bad file name or number"},
        {"buffered bytes of channel 256", [] { bufferedBytes(256); }, "Bad file name or number"},
        {"stored bytes of channel -1", [] { storedBytes(-1); }, "Bad file name or number"},
        {"next buffered bytes of a closed channel", [] { nextBufferedBytes(3); }, "Bad file name or number"},
        {"next stored bytes of a closed channel", [] { nextStoredBytes(3); }, "Bad file name or number"},
        {"a channel closed again", [] { openChannel("F", 3, -1, 1); closeChannels(3); nextByte(3); },
         "Bad file name or number"},
        {"more passed than stored", [] {
             // The file holds one byte. Passing 9 is cut to what is stored, so nothing remains, no
             // error is raised and the channel stands at its end.
             openChannel("F", 3, -1, 1);
             EXPECT_EQ(nextStoredBytes(3).length, 1);
             EXPECT_EQ(passBufferedBytes(3, 9).length, 0);
             EXPECT_EQ(endOfFile(3), -1);
         }, ""},
    };
    // One folder serves all the cases because none of the bodies writes to it.
    for (const Case& c : cases) EXPECT_EQ(errorOnHost(folder, c.body), c.error) << c.label;
}

// The colon makes a device name, in either case of letters and with any text behind it. Without
// the colon the same letters name a file.
TEST(Channels, DeviceNames) {
    TempFolder folder;
    // With this file present, "lpt1" opens it, yet "lpt1:" still means the device and fails with
    // "Bad file mode".
    folder.write("LPT1", "a file, not the printer");
    for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
             {"lpt1:", "Bad file mode"}, {"LPT2:anything at all", "Bad file mode"}, {"Lpt3:x", "Bad file mode"},
             {"scrn:", "Bad file mode"}, {"CONS:", "Bad file mode"}, {"pipe:", "Device unavailable"},
             {"kybd:", "Device unavailable"}, {"com1:9600,n,8", "Device unavailable"}, {"COM2:", "Device unavailable"},
             {"lpt1", ""}, {"lpt1:", "Bad file mode"}}) {
        // The capture is written as an initializer because C++17 does not let a lambda capture a
        // structured binding by its plain name.
        EXPECT_EQ(errorOnHost(folder, [&name = name] {
                      openChannel(Text(name.data(), static_cast<uint16_t>(name.size())), 1, -1, 1);
                  }),
                  error)
            << name;
    }
}

TEST(Channels, HostNamesAndRefusals) {
    TempFolder folder;
    folder.write("lower.txt", "x");
    // "originals" has nine letters, one too many for a DOS name. Its DOS form puts the ninth into
    // the extension, so the case below asks for ORIGINAL.S.
    folder.write("originals/ibmbio.com", "x");
    folder.write("SAVE/IBMBIO.COM", "x");
    folder.write("Mixed/Case.Txt", "x");
    // Two folders that differ only in case, which needs a host file system that keeps them apart.
    // "Twin" sorts before "twin" because 'T' is the smaller byte, so TWIN means the folder with A,
    // and B is not found there.
    folder.write("twin/B", "x");
    folder.write("Twin/A", "x");
    std::filesystem::create_directories(folder / "empty folder");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. An open
    // that did not guard against this would hang the test rather than fail it.
    mkfifo((folder / "fifo").c_str(), 0600);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);  // its file stays after the close
    // The address starts as zeros and the copy leaves the last byte alone, so the path stays
    // terminated; std::string::copy adds no zero of its own.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    (folder / "socket").copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listener);
    // Symbolic links in a drive's folder are followed, also out of it, as a DOS emulator's folder
    // drives follow them.
    TempFolder elsewhere;
    // This file lies outside the drive's folder and is reached only through the link "up", as
    // C:\UP\FILE.
    elsewhere.write("FILE", "x");
    std::filesystem::create_directory_symlink(elsewhere.path, folder / "up");
    // The link points to itself, so resolving it can never arrive at a folder. It becomes the
    // folder of a drive below.
    std::filesystem::create_symlink(folder / "loop", folder / "loop");
    HostDrives drives = HostDrives::single(folder.path);
    // A drive's folder that cannot be reached, whatever the reason, answers like a drive with no disk.
    drives.folders[3] = folder / "no such folder";
    // The index counts drives from A: as 0, so 3 above is D: and 5 is F:. Both answer "Disk not
    // ready", one for a missing folder and one for the loop.
    drives.folders[5] = folder / "loop";
    // Drive Q:, which gets no folder here, answers in two ways: with a backslash after the colon
    // it is "Path not found", without one "Device unavailable".
    for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
             {"LOWER.TXT", ""},
             {"C:\\ORIGINAL.S\\IBMBIO.COM", ""},  // the 8.3 form of a long host name
             {"C:\\SAVE\\\\IBMBIO.COM", ""},      // a prefix with a closing backslash
             {"mixed\\case.txt", ""},
             {"TWIN\\A", ""},  // the first match in byte order, "Twin", holds A
             {"TWIN\\B", "File not found"},
             {"missing.com", "File not found"},
             {"nowhere\\IBMBIO.COM", "Path not found"},
             {"lower.txt\\x", "Path not found"},  // a file where a folder should be
             {"C:\\SA*\\IBMBIO.COM", "Path not found"},
             {"SAVE", "Path/File access error"},  // a folder where a file should be
             {"C:\\", "Path/File access error"},
             {"fifo", "Path/File access error"},  // never blocks
             {"socket", "Path/File access error"},  // like a FIFO, not a disk that is not ready
             {"Q:\\IBMBIO.COM", "Path not found"},
             {"Q:IBMBIO.COM", "Device unavailable"},
             {"D:\\IBMBIO.COM", "Disk not ready"},
             {"F:\\IBMBIO.COM", "Disk not ready"},  // a loop of symbolic links
             {"C:\\UP\\FILE", ""},
         }) {
        // Every name gets a new host over the same drives, so the output holds only that name's
        // error.
        TestHost host(drives);
        runProgram(host, [&name = name] { openChannel(Text(name.data(), static_cast<uint16_t>(name.size())), 1, -1, 1); });
        EXPECT_EQ(reportedError(host.output), error) << name;
    }
}

TEST(Channels, AHundredMegabytesTakeFewSystemCalls) {
    TempFolder folder;
    folder.write("BIG", "");
    // Extending the empty file gives 100,000,000 zero bytes without writing them. Zeros are data
    // and not Ctrl-Z, so the reading goes through to the real end.
    ASSERT_EQ(truncate((folder / "BIG").c_str(), 100 * 1000 * 1000), 0);
    TestHost host(folder.path);
    uint64_t bytes = 0;
    runProgram(host, [&] {
        openChannel("BIG", 1, 512, inputMode);
        while (nextByte(1) != endOfData) ++bytes;
    });
    EXPECT_EQ(bytes, 100u * 1000 * 1000);
    // The division gives 195,312 full buffers. The 2 adds the read of the remaining 256 bytes and
    // the empty read that finds the end.
    EXPECT_EQ(host.reads, 100 * 1000 * 1000 / 512 + 2);  // one DOS read per 512 bytes, one for the end
    // The DOS reads number 195,314, so they can stay under this limit only when one system call
    // serves many of them from a large read-ahead.
    EXPECT_LT(host.fileSystemCalls(), 2000u);
    RecordProperty("fileSystemCalls", std::to_string(host.fileSystemCalls()));
}

// --- the failure maps, through the scripted machine ---

std::string scriptedError(ScriptedMachine& dos, const std::function<void()>& body) {
    // The redirection comes first because the error is looked for in the machine's standard output
    // after the run.
    redirectOutput(dos);
    // This sets C:\F for every caller, replacing contents a test gave it before. A test that needs
    // other data uses another name, such as C:\BIG or C:\G.
    dos.files["C:\\F"] = "data";
    runProgram(dos, body);
    return reportedError(dos.standardOutput);
}

// Opening reads nothing by itself, so one body serves both kinds of fault: a failing open stops it
// at the first call, a failing read at the second.
void openAndRead() {
    openChannel("C:\\F", 1, -1, 1);
    nextByte(1);
}

// Bytes ahead of the buffer lie where the machine holds them (the host's read-ahead, a scripted
// file's contents); passing them makes the DOS reads that deliver them, 512 bytes each, in order.
TEST(Channels, BytesAheadArePassedAsTheReadsThatDeliverThem) {
    std::string contents(300000, 0);
    // The period 251 does not divide 512, so neighbouring buffers differ and a wrong offset shows
    // up. The pattern also contains 26, the Ctrl-Z byte, so the full lengths expected below show
    // that bytes ahead are not cut there.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i % 251);
    TempFolder folder;
    folder.write("F", contents);
    TestHost host(folder.path);
    uint64_t callsBefore = 0;
    uint64_t callsAfter = 0;
    runProgram(host, [&] {
        openChannel("F", 1, 512, inputMode);
        nextByte(1);
        // The count is taken after the first byte because that byte causes the first read-ahead;
        // from here on no further system call is expected.
        callsBefore = host.fileSystemCalls();
        const Text ahead = bytesAhead(1, 32766);
        ASSERT_EQ(ahead.length, 32766);
        // The view starts at offset 1, behind the byte already taken. Looking does not move the
        // position: passing 30000 then leads to offset 30001.
        EXPECT_EQ(std::string(ahead.chars, ahead.length), contents.substr(1, 32766));
        passBytesAhead(1, 30000);  // over the rest of the first buffer and 58 more
        EXPECT_EQ(nextByte(1), static_cast<uint8_t>(contents[30001]));
        callsAfter = host.fileSystemCalls();
    });
    // The first read holds 512 bytes, of which 511 are left. The other 29489 need 58 more reads,
    // as 57 would bring only 29184. The byte at 30001 is already in the last of these buffers.
    EXPECT_EQ(host.reads, 1 + 58);
    EXPECT_EQ(callsAfter, callsBefore);  // all of it in the first read-ahead

    // Near the end of the read-ahead, gathering brings the bytes behind it in one system call.
    TestHost near(folder.path);
    runProgram(near, [&] {
        openChannel("F", 1, 512, inputMode);
        nextByte(1);
        for (int i = 0; i < 8; ++i) passBytesAhead(1, 31000);  // to 248001, within 256 KiB
        const uint64_t calls = near.fileSystemCalls();
        const Text held = bytesAhead(1, 32766);
        // The position is 1 + 8 * 31000 = 248001, so 14143 bytes of the 262144 read ahead remain.
        // Without the third argument the call returns what is held and fetches nothing.
        EXPECT_EQ(held.length, 256 * 1024 - 248001);
        const Text gathered = bytesAhead(1, 32766, true);
        ASSERT_EQ(gathered.length, 32766);
        EXPECT_EQ(std::string(gathered.chars, gathered.length), contents.substr(248001, 32766));
        EXPECT_EQ(near.fileSystemCalls(), calls + 1);
        passBytesAhead(1, 32766);
        EXPECT_EQ(nextByte(1), static_cast<uint8_t>(contents[248001 + 32766]));
    });
    // The last byte taken is at offset 280767, so 280768 bytes were needed. Adding 511 rounds the
    // division up to 549 reads: gathering costs a system call but does not count as DOS reads.
    EXPECT_EQ(near.reads, static_cast<int>((248001 + 32767 + 511) / 512));

    // Two channels in turn: at each buffer end the first channel's read, then the second's.
    ScriptedMachine dos;
    dos.files["C:\\F"] = contents;
    runProgram(dos, [&] {
        openChannel("C:\\F", 1, 512, inputMode);
        openChannel("C:\\F", 2, 512, inputMode);
        nextByte(1);
        nextByte(2);
        ASSERT_GE(bytesAhead(1, 32766).length, 2000);
        ASSERT_GE(bytesAhead(2, 32766).length, 2000);
        // Each channel has taken 1 byte and passes 2000 more, which ends at offset 2001 in its
        // fourth buffer. That makes four reads per channel and eight in all.
        passBytesAheadInTurn(1, 2, 2000);
        EXPECT_EQ(nextByte(1), static_cast<uint8_t>(contents[2001]));
        EXPECT_EQ(nextByte(2), static_cast<uint8_t>(contents[2001]));
    });
    ASSERT_EQ(dos.readHandles.size(), 8u);
    // Even places must hold the first channel's handle and odd places the second's. The check
    // after the loop is needed because eight equal handles would satisfy it too.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(dos.readHandles[i], dos.readHandles[i % 2]) << i;
    EXPECT_NE(dos.readHandles[0], dos.readHandles[1]);
}

// The reads before a faulty one are shared among the open handles, whatever order they come in.
TEST(ChannelFailures, NoReadAheadReachesAFaultyRead) {
    for (const int nth : {2, 3, 10, 11}) {
        SCOPED_TRACE("fault on read " + std::to_string(nth));
        ScriptedMachine dos;
        dos.faults.read = {nth, false, dosError::accessDenied};
        // The file is much longer than the largest expected result, 2559 bytes, so the coming
        // fault sets the limit and not the end of the data.
        dos.files["C:\\F"] = std::string(20000, 'f');
        runProgram(dos, [&] {
            openChannel("C:\\F", 1, 512, inputMode);
            openChannel("C:\\F", 2, 512, inputMode);
            nextByte(1);
            // Reads 2 to nth - 1 are clean: each channel may make half of them.
            const uint16_t expected = static_cast<uint16_t>(511 + (nth - 2) / 2 * 512);
            // The first read leaves 511 bytes in the buffer. With the fault on read 10, reads 2 to
            // 9 are clean and each channel may count on 4, giving 511 + 2048 = 2559. Read 11 gives
            // the same, since the odd ninth read cannot be promised to either channel; reads 2 and
            // 3 give 511.
            EXPECT_EQ(bytesAhead(1, 32766).length, expected);
        });
    }
}

TEST(ChannelFailures, DeviceFailureMap) {
    struct Case {
        CriticalError failure;
        uint16_t extended;
        std::string error;
    };
    // A sharing or lock violation as the extended error overrides the critical code: notReady then
    // gives "Permission denied" instead of "Disk not ready". The flag behind the code matters too:
    // with false, notReady becomes "Device timeout" and unknownMedia "Device I/O error".
    const std::vector<Case> cases = {
        {{criticalCode::notReady, true, 0}, dosError::sharingViolation, "Permission denied"},
        {{criticalCode::dataError, true, 0}, dosError::lockViolation, "Permission denied"},
        {{criticalCode::writeProtected, true, 0}, 0, "Permission denied"},
        {{criticalCode::unknownUnit, true, 0}, 0, "Device unavailable"},
        {{criticalCode::notReady, true, 0}, 0, "Disk not ready"},
        {{criticalCode::unknownMedia, true, 0}, 0, "Disk-media error"},
        {{criticalCode::outOfPaper, false, 0}, 0, "Out of paper"},
        {{criticalCode::writeFault, false, 0}, 0, "Device fault"},
        {{criticalCode::notReady, false, 0}, 0, "Device timeout"},
        {{criticalCode::unknownMedia, false, 0}, 0, "Device I/O error"},
        {{criticalCode::readFault, true, 0}, 0, "Device I/O error"},
        {{criticalCode::sectorNotFound, true, 0}, 0, "Device I/O error"},
        {{criticalCode::generalFailure, true, 0}, 0, "Device I/O error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error + ", code " + std::to_string(c.failure.code) + ", extended error " +
                     std::to_string(c.extended));
        ScriptedMachine onRead;
        onRead.faults.read = ScriptedMachine::Fault::deviceFailure(c.failure);
        onRead.extendedErrorCode = c.extended;
        EXPECT_EQ(scriptedError(onRead, openAndRead), c.error) << int(c.failure.code);
        EXPECT_TRUE(onRead.called("closeHandle C:\\F"));  // a failed read leaves its channel open until the end

        ScriptedMachine onOpen;  // the channel being opened is released: nothing to close, no memory kept
        onOpen.faults.open = ScriptedMachine::Fault::deviceFailure(c.failure);
        onOpen.extendedErrorCode = c.extended;
        // The free memory is noted before the run, so that the comparison afterwards shows whether
        // the failed open gave its record back.
        const uint32_t memory = onOpen.memoryAvailable;
        EXPECT_EQ(scriptedError(onOpen, openAndRead), c.error);
        EXPECT_EQ(onOpen.memoryAvailable, memory);
        EXPECT_EQ(onOpen.count("closeHandle"), 0);
    }

    ScriptedMachine dos2;  // before DOS 3 there is no extended error to ask
    dos2.versionMajor = 2;
    dos2.versionMinor = 11;
    dos2.faults.read = ScriptedMachine::Fault::deviceFailure(CriticalError{criticalCode::notReady, true, 0});
    dos2.extendedErrorCode = dosError::sharingViolation;
    EXPECT_EQ(scriptedError(dos2, openAndRead), "Disk not ready");
    // The result alone would not show whether the call was made and its answer dropped, so the
    // call itself is checked.
    EXPECT_FALSE(dos2.called("extendedError"));

    ScriptedMachine dos3;  // DOS 3.00 has it
    dos3.versionMajor = 3;
    dos3.versionMinor = 0;
    dos3.faults.read = ScriptedMachine::Fault::deviceFailure(CriticalError{criticalCode::notReady, true, 0});
    dos3.extendedErrorCode = dosError::sharingViolation;
    EXPECT_EQ(scriptedError(dos3, openAndRead), "Permission denied");
}

TEST(ChannelFailures, AccessRuleAndOpenRefusals) {
    struct Case {
        uint8_t major;
        uint16_t extended;
        std::string error;
        uint8_t minor = 10;
    };
    // A refused access becomes "Permission denied" only when DOS is at least version 3 and the
    // extended error is a sharing or lock violation. The 2.99 row shows that a high minor number
    // does not make up for the major one.
    for (const Case& c : {Case{3, dosError::sharingViolation, "Permission denied"},
                          Case{5, dosError::lockViolation, "Permission denied"},
                          Case{3, dosError::accessDenied, "Path/File access error"},
                          Case{2, dosError::sharingViolation, "Path/File access error"},
                          Case{3, dosError::sharingViolation, "Permission denied", 0},  // 3.00 exactly
                          Case{2, dosError::lockViolation, "Path/File access error", 99}}) {
        SCOPED_TRACE("DOS " + std::to_string(c.major) + "." + std::to_string(c.minor) + ", extended error " +
                     std::to_string(c.extended));
        // The member pointer chooses which kind of call is refused, so one helper builds the
        // machine for read, open and close. Each call returns a new machine with its own call
        // counts.
        const auto refusing = [&c](ScriptedMachine::Fault ScriptedMachine::Faults::*kind) {
            auto dos = std::make_unique<ScriptedMachine>();
            dos->versionMajor = c.major;
            dos->versionMinor = c.minor;
            dos->faults.*kind = ScriptedMachine::Fault::refusal(dosError::accessDenied);
            dos->extendedErrorCode = c.extended;
            return dos;
        };
        // The temporary pointer lives until the end of the full expression, so the machine
        // outlasts the run that uses it.
        EXPECT_EQ(scriptedError(*refusing(&ScriptedMachine::Faults::read), openAndRead), c.error);
        EXPECT_EQ(scriptedError(*refusing(&ScriptedMachine::Faults::open), openAndRead), c.error);

        // This machine is kept in a variable because its calls are counted after the run.
        const auto closing = refusing(&ScriptedMachine::Faults::close);  // a refused close still frees the number
        ScriptedMachine& close = *closing;
        EXPECT_EQ(scriptedError(close, [] {
                      openChannel("C:\\F", 1, -1, 1);
                      closeChannels(1);
                  }),
                  c.error);
        // One close only: after a refusal the handle is not closed again at the end of the
        // program.
        EXPECT_EQ(close.count("closeHandle"), 1);
    }
    // Codes without an error of their own come out as "File not found", here too many open files
    // and an invalid drive.
    for (const auto& [code, error] : std::vector<std::pair<uint16_t, std::string>>{
             {dosError::fileNotFound, "File not found"}, {dosError::pathNotFound, "Path not found"},
             {dosError::tooManyOpenFiles, "File not found"}, {dosError::invalidDrive, "File not found"},
             {dosError::insufficientMemory, "Out of memory"}}) {
        SCOPED_TRACE("open refused with " + std::to_string(code));
        ScriptedMachine dos;
        dos.faults.open = ScriptedMachine::Fault::refusal(code);
        const uint32_t memory = dos.memoryAvailable;
        EXPECT_EQ(scriptedError(dos, openAndRead), error);
        EXPECT_EQ(dos.memoryAvailable, memory);  // the number stays free, its record released
    }
    ScriptedMachine noMemoryToRead;  // a system out of memory for the read itself
    noMemoryToRead.faults.read = ScriptedMachine::Fault::refusal(dosError::insufficientMemory);
    EXPECT_EQ(scriptedError(noMemoryToRead, openAndRead), "Out of memory");
    EXPECT_FALSE(noMemoryToRead.called("extendedError"));
}

TEST(ChannelFailures, AFaultHitsOnlyTheNthCallOfItsKind) {
    ScriptedMachine secondRead;  // the first buffer arrives whole, the refill is refused
    secondRead.faults.read = {2, false, dosError::accessDenied};
    // 600 bytes need a second read for the last 88. That read is the refused one, so exactly the
    // 512 bytes of the first buffer are delivered.
    secondRead.files["C:\\BIG"] = std::string(600, 'b');
    int delivered = 0;
    EXPECT_EQ(scriptedError(secondRead,
                            [&delivered] {
                                openChannel("C:\\BIG", 1, 512, 1);
                                while (nextByte(1) != endOfData) ++delivered;
                            }),
              "Path/File access error");
    EXPECT_EQ(delivered, 512);
    // The refused read is not tried again.
    EXPECT_EQ(secondRead.callsMade.read, 2);

    ScriptedMachine secondOpen;  // channel 1 stays open until the end closes it
    secondOpen.faults.open = {2, false, dosError::failOnCriticalError, CriticalError{criticalCode::notReady, true, 0}};
    EXPECT_EQ(scriptedError(secondOpen,
                            [] {
                                openChannel("C:\\F", 1, 512, 1);
                                openChannel("C:\\F", 2, 512, 1);
                            }),
              "Disk not ready");
    // The single close is that of channel 1, made at the end of the program. The second open never
    // got a handle to close.
    EXPECT_EQ(secondOpen.count("closeHandle C:\\F"), 1);
    EXPECT_EQ(secondOpen.openHandleCount(), 0u);

    ScriptedMachine thirdMove;  // the move back to the remembered position
    thirdMove.faults.move = {3, false, dosError::invalidHandle};
    EXPECT_EQ(scriptedError(thirdMove,
                            [] {
                                openChannel("C:\\F", 1, 512, 1);
                                channelLength(1);
                            }),
              "Bad record number");
    // Finding the length takes three moves, and all three were made, so the error comes from the
    // last one and not from an earlier step.
    EXPECT_EQ(thirdMove.count("movePointer"), 3);
}

TEST(ChannelFailures, AFailedCloseLeavesNoHandleAndNoChannelBehind) {
    struct Case {
        uint16_t code;
        CriticalError failure;
        std::string error;
        int closesOfTheFailedHandle;  // a device failure leaves it open, so it is closed once more
    };
    const std::vector<Case> cases = {
        {dosError::accessDenied, {}, "Path/File access error", 1},
        {dosError::failOnCriticalError, {criticalCode::notReady, true, 0}, "Disk not ready", 2},
        {dosError::failOnCriticalError, {criticalCode::unknownMedia, true, 0}, "Disk-media error", 2},
        {dosError::failOnCriticalError, {criticalCode::readFault, true, 0}, "Device I/O error", 2},
        {dosError::failOnCriticalError, {criticalCode::writeProtected, true, 0}, "Permission denied", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ScriptedMachine dos;
        // The first close goes through; the second, of channel 2, fails.
        dos.faults.close = {2, false, c.code, c.failure};
        // Channel 2 gets a file of its own so that its closes can be counted by name, apart from
        // those of channels 1 and 3 on C:\F.
        dos.files["C:\\G"] = "other";
        const uint32_t memory = dos.memoryAvailable;
        EXPECT_EQ(scriptedError(dos,
                                [] {
                                    openChannel("C:\\F", 1, -1, 1);
                                    openChannel("C:\\G", 2, -1, 1);
                                    openChannel("C:\\F", 3, -1, 1);
                                    closeChannels(1);
                                    closeChannels(2);
                                }),
                  c.error);
        EXPECT_EQ(dos.openHandleCount(), 0u) << c.error;  // channel 3 closed by the end, channel 2 by the failure
        EXPECT_EQ(dos.memoryAvailable, memory) << c.error;
        EXPECT_EQ(dos.count("closeHandle C:\\G"), c.closesOfTheFailedHandle) << c.error;
        // One close is channel 1's in the body and the other is channel 3's at the end: the
        // failure on channel 2 must not keep the clean-up from reaching channel 3.
        EXPECT_EQ(dos.count("closeHandle C:\\F"), 2) << c.error;
    }
}

TEST(ChannelFailures, ADeviceThatFailsEveryCloseStillGetsItsChannelBack) {
    ScriptedMachine dos;
    // The clean-up's close fails too.
    dos.faults.close = ScriptedMachine::Fault::deviceFailure(CriticalError{criticalCode::notReady, true, 0});
    const uint32_t memory = dos.memoryAvailable;
    EXPECT_EQ(scriptedError(dos,
                            [] {
                                openChannel("C:\\F", 1, -1, 1);
                                closeChannels(1);
                            }),
              "Disk not ready");
    // No close ever goes through here, so the test looks at the memory: the channel's record must
    // be released even when its handle cannot be.
    EXPECT_EQ(dos.memoryAvailable, memory);
}

TEST(ChannelFailures, MemoryMovesAndTheOpenItself) {
    ScriptedMachine shortOfMemory;
    shortOfMemory.memoryAvailable = 600;
    EXPECT_EQ(scriptedError(shortOfMemory, openAndRead), "Out of memory");
    // The memory for the channel is obtained before the file is opened, so running short leaves no
    // handle behind.
    EXPECT_EQ(shortOfMemory.count("openFile"), 0);

    ScriptedMachine moves;
    EXPECT_EQ(scriptedError(moves,
                            [] {
                                openChannel("C:\\F", 1, -1, 1);
                                nextByte(1);
                                EXPECT_EQ(channelLength(1), 4u);
                                EXPECT_EQ(nextByte(1), 'a');  // the buffer is untouched
                            }),
              "");
    // The length is found by asking for the current position (origin 1), moving to the end (origin
    // 2) and going back to the remembered place from the start (origin 0), one move each.
    EXPECT_EQ(moves.count("movePointer 1"), 1);
    EXPECT_EQ(moves.count("movePointer 2"), 1);
    EXPECT_EQ(moves.count("movePointer 0"), 1);

    ScriptedMachine refusedMove;
    // Here the moves are refused from the first one on, and the error is the same as when only the
    // move back fails.
    refusedMove.faults.move = ScriptedMachine::Fault::refusal(dosError::invalidFunction);
    EXPECT_EQ(scriptedError(refusedMove,
                            [] {
                                openChannel("C:\\F", 1, -1, 1);
                                channelLength(1);
                            }),
              "Bad record number");

    ScriptedMachine opened;  // read only, compatibility mode
    EXPECT_EQ(scriptedError(opened, openAndRead), "");
    EXPECT_TRUE(opened.called("openFile C:\\F 0"));

    ScriptedMachine device;  // a name DOS resolves to a character device: raw, byte by byte, no Ctrl-Z rule
    device.openAsDevice = true;
    device.files["C:\\DEV"] = "a\x1A" "b";
    // This test calls runProgram directly, so it has to redirect the output itself, which
    // scriptedError does for the others.
    redirectOutput(device);
    runProgram(device, [] {
        openChannel("C:\\DEV", 1, -1, 1);
        EXPECT_EQ(nextByte(1), 'a');
        EXPECT_EQ(nextByte(1), 0x1A);
        EXPECT_EQ(nextByte(1), 'b');
    });
    // Three bytes took three reads, although the record length would allow more at once: a device
    // is not read ahead of what the program asks for.
    EXPECT_EQ(device.fileReads, 3);
    EXPECT_TRUE(device.called("setDeviceInformation 5 224"));
}

}  // namespace
