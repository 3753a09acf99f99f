// The options of the host program, its usage and its version.
#include "entry/commandLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char usage[] =
    "Usage: halvo [--status | --help | --version]\n"
    "Warns when a DOS start-up file (IBMBIO.COM, IBMDOS.COM, COMMAND.COM) differs from its copy.\n"
    "The two folder prefixes come from halvo.cfg in the current folder, on two lines ending in\n"
    "CR LF or on one line separated by a comma: C:\\SYSTEM,C:\\BACKUP. One verdict is printed on a\n"
    "DOS-style text screen; a plain run always ends with 0.\n"
    "\n"
    "Options:\n"
    "  --status   end with 0 when no file differs, 1 when one does, 2 after an error report,\n"
    "             and say on standard error what happened and to which file\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment:\n"
    "  HALVO_DRIVE_x      the folder or FAT disk image of drive x: (C: is the current folder)\n"
    "  HALVO_PARTITION_x  which FAT partition of drive x:'s image, from 1\n"
    "  NO_COLOR           set and not empty: the screen without colors\n"
    "  TERM               the terminal the screen is drawn for (dumb: plain lines)\n"
    "\n"
    "The manual: man halvo.\n";

const char usageLine[] = "usage: halvo [--status | --help | --version]";

void writeAll(int descriptor, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

}  // namespace

CommandLineRequest readCommandLine(int argumentCount, char** arguments) {
    if (argumentCount <= 1) return CommandLineRequest::run;
    if (argumentCount > 2) return CommandLineRequest::usageError;
    const char* option = arguments[1];
    if (std::strcmp(option, "--status") == 0) return CommandLineRequest::runWithStatus;
    if (std::strcmp(option, "--help") == 0) return CommandLineRequest::help;
    if (std::strcmp(option, "--version") == 0) return CommandLineRequest::version;
    return CommandLineRequest::usageError;
}

void showUsage() {
    writeAll(1, usage, sizeof usage - 1);
    _exit(0);
}

void showVersion() {
    static const char version[] = "halvo " HALVO_VERSION "\n";
    writeAll(1, version, sizeof version - 1);
    _exit(0);
}

void refuseArguments(int argumentCount, char** arguments) {
    std::string line = "halvo: ";
    for (int i = 1; i < argumentCount; ++i) {
        const bool known = std::strcmp(arguments[i], "--status") == 0 || std::strcmp(arguments[i], "--help") == 0 ||
                           std::strcmp(arguments[i], "--version") == 0;
        if (!known) {
            // One line, whatever the argument holds.
            std::string argument = arguments[i];
            for (char& byte : argument) {
                if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) byte = '?';
            }
            line += "unknown argument '" + argument + "'";
            break;
        }
        if (i == argumentCount - 1) line += "one option at most";
    }
    line += std::string("; ") + usageLine + "\n";
    writeAll(2, line.data(), line.size());
    _exit(statusOfError);
}
