// What ended the run, kept for --status: the observer the frame calls before the channels close,
// and the end that writes the line and picks the exit status.
#include "entry/runStatus.h"

#include <unistd.h>

#include <cerrno>

#include "entry/commandLine.h"
#include "services/channels.h"
#include "services/frame.h"
#include "services/messages.h"

namespace {

// Two full names and a message fit with room to spare.
struct StatusLine {
    char bytes[512];
    size_t length;
    int status;

    void add(const char* text, size_t count) {
        for (size_t i = 0; i < count && length < sizeof bytes; ++i) bytes[length++] = text[i];
    }
    void add(const char* text) {
        while (*text != 0) add(text++, 1);
    }
    void add(Text text) { add(text.chars, text.length); }
};

StatusLine line;
bool reportStatus = false;

// A check that finds a pair different leaves both of its channels open for the verdict (channel 1
// the copy under the second prefix, channel 2 the one under the first); after the verdict that
// all are the same none is open.
// The host opens regular files only, so a failure of a device that is no disk is the console's
// (standard output's), whatever file was read last.
bool concernsTheConsole(uint16_t errorCode) {
    return errorCode == runError::deviceTimeout || errorCode == runError::deviceFault ||
           errorCode == runError::outOfPaper;
}

void noteRunEnd(uint16_t errorCode) {
    line.length = 0;
    line.add("halvo: ");
    if (errorCode != 0) {
        line.status = statusOfError;
        const Text file = concernsTheConsole(errorCode) ? Text() : concernedFile();
        if (file.length != 0) {
            line.add(file);
            line.add(": ");
        }
        line.add(messageText(errorCode <= 0xFF ? runErrorCode(errorCode) : errorCode));
    } else if (channelFileName(1).length != 0 && channelFileName(2).length != 0) {
        line.status = 1;
        line.add(channelFileName(2));
        line.add(" differs from ");
        line.add(channelFileName(1));
    } else {
        line.status = 0;
        line.add("no system file differs from its copy");
    }
    line.add("\n");
}

void writeLine() {
    const char* bytes = line.bytes;
    size_t count = line.length;
    while (count > 0) {
        const ssize_t written = write(2, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

}  // namespace

void reportRunEnd() {
    reportStatus = true;
    observeRunEnd(&noteRunEnd);
}

void StatusMachine::endProcess(uint8_t returnCode) {
    if (!reportStatus || line.length == 0) HostMachine::endProcess(returnCode);
    restoreHost();
    writeLine();
    _exit(line.status);
}

void endWithoutMemory() {
    if (reportStatus) {
        line.length = 0;
        line.add("halvo: ");
        line.add(messageText(runErrorCode(runError::outOfMemory)));
        line.add("\n");
        writeLine();
        _exit(statusOfError);
    }
    _exit(0);
}
