// The halvo program on a POSIX host: the host machine under the run-time, and the check as its main
// routine. Entry points are the one place where the machine, the run-time and the program meet.
#include <unistd.h>

#include <cerrno>
#include <new>

#include "check/check.h"
#include "entry/commandLine.h"
#include "entry/runStatus.h"
#include "platform/host/codeStart.h"
#include "platform/host/terminal/terminal.h"
#include "services/startUp.h"

int main(int argumentCount, char** arguments) {
    const CommandLineRequest request = readCommandLine(argumentCount, arguments);
    switch (request) {
        case CommandLineRequest::help: showUsage();
        case CommandLineRequest::version: showVersion();
        case CommandLineRequest::usageError: refuseArguments(argumentCount, arguments);
        case CommandLineRequest::run:
        case CommandLineRequest::runWithStatus: break;
    }
    if (request == CommandLineRequest::runWithStatus) reportRunEnd();
    try {
        static StatusMachine host(HostSettings::fromEnvironment());
        installMachine(&host);
        startProgram(&runCheck, hostCodeStart());
    } catch (const std::bad_alloc&) {
        // The machine answers a want of memory where DOS has an answer for it; anywhere else (the
        // start, a screen geometry) the run ends as a DOS program that cannot get memory ends.
        Terminal::putBackAsBefore();
        static const char report[] = "\r\nOut of memory\r\n";
        while (write(1, report, sizeof report - 1) < 0 && errno == EINTR) {
        }
        endWithoutMemory();
    }
}
