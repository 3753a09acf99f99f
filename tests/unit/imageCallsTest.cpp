// The host machine with C: a disk image and its system calls failing in-process: every call of a
// whole check failing in turn ends in the DOS error for a disk that fails, or, interrupted, is
// made again; and the image is never left open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check.h"
#include "diskImages.h"
#include "hostCallFaults.h"
#include "hostRun.h"

namespace {

const std::string verdict = "No Viruses Detected!";

// How a whole check with C: the image ends: the message of its report, or its last line.
std::string checkAnswer(const std::string& image) {
    TestHost host(HostDrives::single(image));
    runProgram(host, [] { runCheck(); });
    return endingOf(host.output);
}

TEST(ImageCalls, EveryCallOfACheckFailingInTurn) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    TempFolder work;
    const std::string image = makeImage(work, ImageKind::floppy1440);
    int callsOfACheck[hostCallKinds] {};
    {
        HostCallFaults faults;
        ASSERT_EQ(checkAnswer(image), verdict);
        for (int kind = 0; kind < hostCallKinds; ++kind) callsOfACheck[kind] = faults.made(static_cast<HostCall>(kind));
        EXPECT_EQ(faults.descriptorsOpen(), 0);
    }
    EXPECT_EQ(callsOfACheck[static_cast<int>(HostCall::open)], 1) << "the image is opened once";
    EXPECT_EQ(callsOfACheck[static_cast<int>(HostCall::opendir)], 0) << "nothing is listed on the host";
    struct Row {
        HostCall kind;
        int error;
        std::string answer;
    };
    const Row rows[] = {
        // Whether C: is an image or a folder: a drive that cannot be reached, whatever the reason.
        {HostCall::stat, EIO, "Disk not ready"},
        {HostCall::stat, ENOMEDIUM, "Disk not ready"},
        {HostCall::open, EIO, "Device I/O error"},
        {HostCall::open, EACCES, "Disk not ready"},  // may not be read, like a drive that may not be entered
        {HostCall::open, ENOENT, "Disk not ready"},  // gone since it was found
        {HostCall::fstat, EIO, "Device I/O error"},
        {HostCall::pread, EIO, "Device I/O error"},
        {HostCall::close, EIO, verdict},
        {HostCall::open, EINTR, verdict},
        {HostCall::pread, EINTR, verdict},
    };
    for (const Row& row : rows) {
        failEachInTurn(callsOfACheck, row.kind, row.error, [&](int, const HostCallFaults& faults) {
            EXPECT_EQ(checkAnswer(image), row.answer);
            EXPECT_EQ(faults.descriptorsOpen(), 0);
        });
    }
}

}  // namespace
