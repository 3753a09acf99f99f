// Two files compared byte for byte from where they were known alike on.
#include "services/sameBytes.h"

#include "services/channelBytes.h"

// Where the machine still holds those bytes, moving back to them reads nothing again.
bool sameByteRoutines::sameBytes(int16_t first, int16_t second) {
    if (isDeviceChannel(first) || isDeviceChannel(second)) return true;
    return sameFileBytesFrom(first, second, bytesFoundSame(first, second));
}
