// The halvo binary writing to a standard output that makes it wait or refuses its bytes, and run as
// a background job: every byte that can arrive arrives, in order, and the run ends with its verdict.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "binaryRun.h"
#include "hostRun.h"
#include "tmuxSession.h"

namespace {

// A child's state letter from /proc, or 0 once it is gone.
char processState(pid_t child) {
    const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
    const size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

const std::string warning =
    "Halvorix Anti-Virus Warning System v1.0\r\n"
    "=======================================\r\n"
    "\r\n"
    "Checking for Virus, Please Hold...\r\n"
    "Possible Virus Detected! Run KURAVEN /2 to Fix!\r\n\a";

// Standard output is a non-blocking pipe that is full when halvo starts, and its reader comes
// only once halvo sleeps: each write first finds no room, and must wait for it.
BinaryRun intoAFullNonBlockingPipe(const CheckFolder& folder) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string filler;
    while (write(ends[1], "f", 1) == 1) filler += 'f';
    EXPECT_EQ(errno, EAGAIN);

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
    EXPECT_EQ(output.substr(0, filler.size()), filler);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output.substr(filler.size())};
}

// Every write refused: past the file size limit (which sends SIGXFSZ first), or on a full device.
// Each is passed over as on a full disk, and the run goes on to its verdict.
BinaryRun withTheShellFirst(const CheckFolder& folder, const std::string& shellCommand) {
    return runIn(folder.path, {"/bin/sh", "-c", shellCommand + " && exec \"$0\"", HALVO_BINARY});
}

// `halvo > file &` from an interactive shell: a job that the terminal is not for leaves its modes
// and its screen alone, and is never stopped by it.
BinaryRun asABackgroundJob(const CheckFolder& folder) {
    if (!haveCommand("tmux") || !haveCommand("dash")) {
        if (getenv("CI") != nullptr) ADD_FAILURE() << "tmux and dash are needed";
        return {0, warning};
    }
    TmuxShell shell("dash", folder.path);
    const std::string before = shell.typeAndRead("stty -a", "before");
    shell.type("'" + std::string(HALVO_BINARY) + "' > " + shellQuoted(folder / "verdict") + " &");
    const std::string returnCode = shell.typeAndRead("wait $!; echo $?", "rc");
    EXPECT_EQ(shell.typeAndRead("stty -a", "after"), before);
    EXPECT_EQ(rowText(shell.screen(), 1).substr(0, 9), "$ stty -a") << "the screen was cleared";
    return {returnCode.empty() ? -1 : std::stoi(returnCode), readFile(folder / "verdict")};
}

TEST(StandardOutput, EveryByteThatCanArriveArrives) {
    const struct {
        const char* what;
        std::function<BinaryRun(const CheckFolder&)> run;
        std::string output;
    } rows[] = {
        {"a full non-blocking pipe", intoAFullNonBlockingPipe, warning},
        {"a file past ulimit -f 0", [](const CheckFolder& folder) { return withTheShellFirst(folder, "ulimit -f 0"); },
         ""},
        {"/dev/full", [](const CheckFolder& folder) { return withTheShellFirst(folder, "exec >/dev/full"); }, ""},
        {"a file, from a background job", asABackgroundJob, warning},
    };
    for (const auto& row : rows) {
        CheckFolder folder;
        folder.write("COPY/IBMDOS.COM", "changed");
        const BinaryRun run = row.run(folder);
        EXPECT_EQ(run.returnCode, 0) << row.what;
        EXPECT_EQ(run.output, row.output) << row.what;
    }
}

}  // namespace
