// File channels: numbered input channels over DOS file handles, each with its own buffer. The
// program opens, measures, tests and closes them here; the readers take their bytes through
// services/channelBytes.h.
#pragma once

#include <stdint.h>

#include "services/serviceEntry.h"
#include "services/text.h"

constexpr int16_t defaultRecordLength = -1;
constexpr uint16_t inputMode = 1;

namespace channelRoutines {
void openChannel(Text name, int16_t number, int16_t recordLength, uint16_t mode);
void closeChannels(int16_t number);
uint32_t channelLength(int16_t number);
int16_t endOfFile(int16_t number);
}

inline constexpr Service<channelRoutines::openChannel> openChannel;
// Closing a number that names no open channel does nothing.
inline constexpr Service<channelRoutines::closeChannels> closeChannels;
inline constexpr Service<channelRoutines::channelLength> channelLength;
// -1 when no byte is left to read, else 0; it reads ahead but consumes nothing.
inline constexpr Service<channelRoutines::endOfFile> endOfFile;

void closeAllChannels();

// The file a run-time error concerns: the name being opened (its full name once built), else the
// file of the channel last used; empty when there is none.
Text concernedFile();
// The full name of the file open on the channel; empty when none is.
Text channelFileName(int16_t number);

// A new process starts with every number free; registers closeAllChannels for every end.
void startChannels();
