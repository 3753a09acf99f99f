// Comparing one system file's two copies: their lengths, their lines until channel 1's data ends,
// then every byte.
#include "check/check.h"
#include "services/channels.h"
#include "services/sameBytes.h"
#include "services/sameLines.h"

namespace {
constexpr int16_t systemFileRecordLength = 512;

void openCopy(const String& prefix, Text name, int16_t channel) {
    const String path = joinStrings(prefix, name);
    openChannel(path.text(), channel, systemFileRecordLength, inputMode);
}
}  // namespace

bool compareFilePair(const Prefixes& prefixes, Text name) {
    openCopy(prefixes.second, name, 1);
    openCopy(prefixes.first, name, 2);

    // The byte counts compare exactly: a copy one byte longer than its twin is a different file,
    // however large both are.
    const uint32_t lengthOnChannel1 = channelLength(1);
    const uint32_t lengthOnChannel2 = channelLength(2);
    if (lengthOnChannel1 != lengthOnChannel2) return false;

    // While channel 1 has data: read a line from each copy and compare them. Channel 1's line is
    // held as it lies in its buffer, and only a difference makes strings of the two lines.
    while (endOfFile(1) != -1) {
        holdLine(1);
        if (!sameAsHeldLine(2)) return false;
    }
    // Equal lines still leave out what a virus may change in place: the bytes after the first
    // Ctrl-Z, the NULs the lines drop, an LF after a CR. Every byte must be the same; most of them
    // the line comparison found so already.
    if (!sameBytes(1, 2)) return false;
    closeChannels(1);
    closeChannels(2);
    return true;
}
