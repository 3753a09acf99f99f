// Comparing one system file's two copies: their lengths, then their lines until channel 1's data ends.
#include "check/check.h"
#include "services/channels.h"
#include "services/equalLines.h"
#include "services/readers.h"

uint32_t lengthOnChannel1 = 0;
uint32_t lengthOnChannel2 = 0;
String lineOnChannel1;
String lineOnChannel2;

namespace {
constexpr int16_t systemFileRecordLength = 512;

void openCopy(const String& prefix, Text name, int16_t channel) {
    const String path = joinStrings(prefix.text(), name);
    openChannel(path.text(), channel, systemFileRecordLength, inputMode);
}
}  // namespace

bool compareFilePair(Text name) {
    openCopy(secondPrefix, name, 1);
    openCopy(firstPrefix, name, 2);

    // The byte counts compare exactly: a copy one byte longer than its twin is a different file,
    // however large both are.
    lengthOnChannel1 = channelLength(1);
    lengthOnChannel2 = channelLength(2);
    if (lengthOnChannel1 != lengthOnChannel2) return false;

    while (endOfFile(1) != -1) {
        // Lines that both buffers hold byte for byte need no reading as strings.
        passEqualLines(1, 2);
        lineOnChannel1 = readLine(1);
        lineOnChannel2 = readLine(2);
        if (!sameText(lineOnChannel1.text(), lineOnChannel2.text())) return false;
    }
    closeChannels(1);
    closeChannels(2);
    return true;
}
