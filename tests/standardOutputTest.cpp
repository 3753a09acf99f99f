// The halvo binary writing to a standard output that makes it wait: every byte arrives, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "binaryRun.h"
#include "hostRun.h"

namespace {

// A child's state letter from /proc, or 0 once it is gone.
char processState(pid_t child) {
    const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
    const size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// Standard output is a non-blocking pipe that is full when halvo starts, and its reader comes
// only once halvo sleeps: each write first finds no room, and must wait for it.
TEST(StandardOutput, AFullNonBlockingPipeStillGetsEveryByte) {
    CheckFolder folder;
    folder.write("COPY/IBMDOS.COM", "changed");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string filler;
    while (write(ends[1], "f", 1) == 1) filler += 'f';
    ASSERT_EQ(errno, EAGAIN);

    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (chdir(folder.path.c_str()) != 0) _exit(120);
        dup2(ends[1], 1);
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        close(ends[0]);
        execl(HALVO_BINARY, "halvo", static_cast<char*>(nullptr));
        _exit(121);
    }
    close(ends[1]);
    // Asleep means waiting for room: halvo does nothing else that sleeps here.
    for (int i = 0; i < 3000 && processState(child) != 'S' && processState(child) != 'Z'; ++i) usleep(10000);
    EXPECT_EQ(processState(child), 'S');

    std::string output;
    char buffer[512];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(output, filler +
                          "Halvorix Anti-Virus Warning System v1.0\r\n"
                          "=======================================\r\n"
                          "\r\n"
                          "Checking for Virus, Please Hold...\r\n"
                          "Possible Virus Detected! Run KURAVEN /2 to Fix!\r\n\a");
}

}  // namespace
