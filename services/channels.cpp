// Opening, reading, measuring and closing channels, and the map of DOS refusals to run-time errors.
#include "services/channels.h"

#include "services/channelBytes.h"
#include "services/criticalError.h"
#include "services/fullName.h"
#include "services/frame.h"
#include "services/lineScanner.h"

namespace {

struct Channel {
    uint8_t channelNumber;
    uint8_t fileMode;
    uint16_t systemHandle;
    uint16_t bufferSize;
    uint16_t bufferCount;
    uint16_t bufferPosition;
    uint16_t dataEnd;  // the buffer's first Ctrl-Z, or its count; found when first asked for
    bool moreData;
    bool isDevice;
    FullName fullName;
    uint8_t* buffer;       // where DOS reads into, for a machine that holds nothing of the file
    // The one record of the window, with bufferCount: where the last read's bytes lie, in the buffer
    // or where the machine holds them. The machine keeps none; it tells what it holds behind them.
    const uint8_t* bytes;
    uint32_t bufferStart;  // where the buffer's first byte lies in the file
    uint32_t lengthTaken;  // the length channelLength gave last: a disk file holds at least so many bytes
    uint16_t opening;      // which open of the run made this channel, counted from 1
};

constexpr uint16_t channelCount = 256;
constexpr uint16_t defaultBufferSize = 512;
using lineScanner::ctrlZ;
constexpr uint16_t dataEndUnknown = 0xFFFF;

constexpr char reservedDeviceNames[9][4] = {
    {'K', 'Y', 'B', 'D'}, {'S', 'C', 'R', 'N'}, {'C', 'O', 'N', 'S'}, {'C', 'O', 'M', '1'}, {'C', 'O', 'M', '2'},
    {'L', 'P', 'T', '1'}, {'L', 'P', 'T', '2'}, {'L', 'P', 'T', '3'}, {'P', 'I', 'P', 'E'},
};
enum DeviceIndex : int8_t { noDevice = -1, kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

Channel* channels[channelCount];
uint16_t openings = 0;
// The channel whose open or close DOS is in the middle of, for the critical-error handler.
Channel* channelBeingOpened = nullptr;
Channel* channelBeingClosed = nullptr;
// What a failure concerns: the name an open was given until its full name is built, then that
// full name, then the file of the channel last asked for.
Text nameBeingOpened;
const FullName* concerned = nullptr;

bool validNumber(int16_t number) { return number >= 1 && number < static_cast<int16_t>(channelCount); }

Channel* openChannelOf(int16_t number) { return validNumber(number) ? channels[number] : nullptr; }

Channel& requireChannel(int16_t number) {
    Channel* channel = openChannelOf(number);
    if (channel == nullptr) raiseError(runError::badFileNameOrNumber);
    concerned = &channel->fullName;
    return *channel;
}

int8_t deviceIndexOf(Text name) {
    if (name.length < 5 || name[4] != ':') return noDevice;
    for (int8_t device = 0; device < 9; ++device) {
        bool same = true;
        for (int i = 0; i < 4; ++i) same = same && upperCase(name[i]) == static_cast<uint8_t>(reservedDeviceNames[device][i]);
        if (same) return device;
    }
    return noDevice;
}

// Under DOS 3 and later the extended error tells a sharing or lock conflict from other failures;
// an earlier DOS has no extended error to ask.
bool sharingOrLockConflict() {
    if (dosVersion() < 3 * 256) return false;
    const uint16_t extended = machine().extendedError();
    return extended == dosError::sharingViolation || extended == dosError::lockViolation;
}

[[noreturn]] void raiseAccessError() {
    raiseError(sharingOrLockConflict() ? runError::permissionDenied : runError::pathFileAccessError);
}

[[noreturn]] void raiseReadRefusal(uint16_t code) {
    if (code == dosError::insufficientMemory) raiseError(runError::outOfMemory);
    raiseAccessError();
}

// A system without memory for the file's own bookkeeping fails as the channel's record would.
[[noreturn]] void raiseOpenRefusal(uint16_t code) {
    if (code == dosError::insufficientMemory) raiseError(runError::outOfMemory);
    if (code == dosError::pathNotFound) raiseError(runError::pathNotFound);
    if (code == dosError::accessDenied) raiseAccessError();
    raiseError(runError::fileNotFound);
}

void release(Channel* channel) { machine().freeMemory(channel); }

void requireFreeNumber(int16_t number) {
    if (!validNumber(number)) raiseError(runError::badFileNameOrNumber);
    if (channels[number] != nullptr) raiseError(runError::fileAlreadyOpen);
}

uint16_t bufferSizeFor(int16_t recordLength) {
    if (recordLength == defaultRecordLength) return defaultBufferSize;
    if (recordLength <= 0) raiseError(runError::illegalFunctionCall);
    return static_cast<uint16_t>(recordLength);
}

// Input is the only mode this run-time opens; a file is never opened for writing.
void requireInputMode(uint16_t mode) {
    if ((mode & 0xFF) != inputMode) raiseError(runError::badFileMode);
}

// No device opens for input here: the screen and printers cannot be read, and there is no pipe,
// keyboard or serial input.
[[noreturn]] void refuseDevice(int8_t device) {
    switch (device) {
        case scrn: case cons: case lpt1: case lpt2: case lpt3: raiseError(runError::badFileMode);
        default: raiseError(runError::deviceUnavailable);
    }
}

// The channel record with its buffer behind it, in one block.
Channel& createChannel(const FullName& fullName, uint16_t bufferSize) {
    Channel* channel = static_cast<Channel*>(machine().allocateMemory(sizeof(Channel) + bufferSize));
    if (channel == nullptr) raiseError(runError::outOfMemory);
    channel->fullName = fullName;
    channel->buffer = reinterpret_cast<uint8_t*>(channel + 1);
    channel->bufferSize = bufferSize;
    return *channel;
}

// DOS opens the existing file for reading or refuses; a refused channel is released again.
uint16_t openReadOnly(Channel& channel, uint16_t mode) {
    // Read access in compatibility mode; the options of the mode's high byte keep only sharing bits.
    const uint8_t access = static_cast<uint8_t>((mode >> 8) & 0x70);
    uint16_t handle = 0;
    channelBeingOpened = &channel;
    const uint16_t refusal = machine().openFile(channel.fullName.chars, access, handle);
    channelBeingOpened = nullptr;
    if (refusal != dosError::none) {
        release(&channel);
        raiseOpenRefusal(refusal);
    }
    return handle;
}

// The number now names the channel, with its data ahead and nothing read yet.
void attachChannel(Channel& channel, int16_t number, uint16_t mode, uint16_t handle) {
    channel.channelNumber = static_cast<uint8_t>(number);
    channel.fileMode = static_cast<uint8_t>(mode);
    channel.systemHandle = handle;
    channel.bufferCount = 0;
    channel.bufferPosition = 0;
    channel.bytes = channel.buffer;
    channel.bufferStart = 0;
    channel.lengthTaken = 0;
    channel.opening = ++openings;
    channel.moreData = true;
    channel.isDevice = false;
    channels[number] = &channel;
}

// A name that DOS resolved to a character device: raw bytes, one at a time, no Ctrl-Z rule.
void adoptCharacterDevice(Channel& channel) {
    Machine& dos = machine();
    uint16_t information = 0;
    if (dos.deviceInformation(channel.systemHandle, information) != dosError::none) return;
    if ((information & deviceBit::characterDevice) == 0) return;
    channel.isDevice = true;
    dos.setDeviceInformation(channel.systemHandle, static_cast<uint16_t>((information & 0xFF) | deviceBit::raw));
    channel.bufferSize = 1;
}

void closeOne(int16_t number) {
    Channel* channel = openChannelOf(number);
    if (channel == nullptr) return;
    channels[number] = nullptr;  // the number is free even when the close is refused
    if (concerned == &channel->fullName) concerned = nullptr;
    channelBeingClosed = channel;
    const uint16_t refusal = machine().closeHandle(channel->systemHandle);
    channelBeingClosed = nullptr;
    release(channel);
    if (refusal != dosError::none) raiseAccessError();
}

void releaseInterruptedChannel() {
    if (Channel* opening = channelBeingOpened) {
        channelBeingOpened = nullptr;
        release(opening);
    }
    if (Channel* closing = channelBeingClosed) {
        channelBeingClosed = nullptr;
        // Released first: when this close fails as well, its own failure does not come back here.
        const uint16_t handle = closing->systemHandle;
        release(closing);
        machine().closeHandle(handle);
    }
}

uint16_t criticalErrorNumber(const CriticalError& failure) {
    if (sharingOrLockConflict()) return runError::permissionDenied;
    switch (failure.code) {
        case criticalCode::writeProtected: return runError::permissionDenied;
        case criticalCode::unknownUnit: return runError::deviceUnavailable;
        case criticalCode::notReady: return failure.diskError ? runError::diskNotReady : runError::deviceTimeout;
        case criticalCode::unknownMedia: return failure.diskError ? runError::diskMediaError : runError::deviceIoError;
        case criticalCode::outOfPaper: return runError::outOfPaper;
        case criticalCode::writeFault: return runError::deviceFault;
        default: return runError::deviceIoError;
    }
}

uint32_t channelPositionOf(const Channel& channel) { return channel.bufferStart + channel.bufferPosition; }

// Where the next DOS read of the channel begins in its file: after the buffer's bytes.
uint32_t readPosition(const Channel& channel) { return channel.bufferStart + channel.bufferCount; }

// A disk file whose data ends before the length it had before (a read there delivers nothing)
// has lost its bytes: the disk fails it, as when a file's chain ends before its size. A read that
// delivers less than it asked for is no end by itself.
void requireDataToLength(const Channel& channel, uint32_t from, const ReadWindow& window) {
    if (window.delivered == 0 && from < channel.lengthTaken && !channel.isDevice) raiseError(runError::deviceIoError);
}

// Fills the buffer anew with a run of up to `reads` reads (one where the machine holds nothing
// ahead); false when the first delivers nothing.
bool refill(Channel& channel, uint16_t reads) {
    ReadWindow window;
    const uint32_t from = readPosition(channel);
    const uint16_t refusal = machine().readWindow(channel.systemHandle, channel.buffer, channel.bufferSize, reads, window);
    if (refusal != dosError::none) raiseReadRefusal(refusal);
    requireDataToLength(channel, from, window);
    channel.bytes = window.bytes;
    const uint16_t delivered = static_cast<uint16_t>(window.delivered);
    if (delivered == 0) {
        channel.moreData = false;
        return false;
    }
    channel.bufferStart = from;
    channel.bufferCount = delivered;
    channel.bufferPosition = 0;
    // Runs of bytes taken from a device's buffer would miss its one-byte reads: it has none.
    channel.dataEnd = channel.isDevice ? 0 : dataEndUnknown;
    return true;
}

// Refills the buffer once it is used up (one DOS read); false when the read delivers nothing.
bool fillBufferWith(Channel& channel, uint16_t reads) {
    return channel.bufferPosition != channel.bufferCount || refill(channel, reads);
}
bool fillBuffer(Channel& channel) { return fillBufferWith(channel, 1); }

// The channel stands before the byte nextByte would deliver, refilled if need be; false once its
// data has ended. A Ctrl-Z ends the data of a disk file; it stays unconsumed.
bool atNextByte(Channel& channel) {
    if (!channel.moreData || !fillBuffer(channel)) return false;
    if (channel.bytes[channel.bufferPosition] == ctrlZ && !channel.isDevice) {
        channel.moreData = false;
        return false;
    }
    return true;
}

// Before the first refill the count is 0; once the data has ended the position stands at the
// count (nothing delivered) or at a Ctrl-Z.
Text bufferedBytesOf(Channel& channel) {
    if (channel.bufferPosition >= channel.bufferCount) return Text();
    if (channel.dataEnd == dataEndUnknown) {
        // The bytes before the position were delivered, so none of them is a Ctrl-Z.
        const uint8_t* const from = channel.bytes + channel.bufferPosition;
        const void* ctrlZAt = __builtin_memchr(from, ctrlZ, channel.bufferCount - channel.bufferPosition);
        channel.dataEnd = ctrlZAt ? static_cast<uint16_t>(static_cast<const uint8_t*>(ctrlZAt) - channel.bytes)
                                  : channel.bufferCount;
    }
    if (channel.bufferPosition >= channel.dataEnd) return Text();
    return Text(channel.bytes + channel.bufferPosition,
                static_cast<uint16_t>(channel.dataEnd - channel.bufferPosition));
}

Text storedBytesOf(const Channel& channel) {
    if (!channel.moreData || channel.isDevice) return Text();
    return Text(channel.bytes + channel.bufferPosition,
                static_cast<uint16_t>(channel.bufferCount - channel.bufferPosition));
}

}  // namespace

void startChannels() {
    for (Channel*& channel : channels) channel = nullptr;
    channelBeingOpened = nullptr;
    channelBeingClosed = nullptr;
    nameBeingOpened = Text();
    concerned = nullptr;
    registerEndRoutine(EndList::channelCleanUp, &closeAllChannels);
}

void handleCriticalError(const CriticalError& failure) {
    const uint16_t error = criticalErrorNumber(failure);
    // Whatever DOS was doing is abandoned, so a channel caught in its open or close goes too.
    releaseInterruptedChannel();
    raiseError(error);
}

void channelRoutines::openChannel(Text name, int16_t number, int16_t recordLength, uint16_t mode) {
    nameBeingOpened = name;
    concerned = nullptr;
    if (name.length == 0) raiseError(runError::badFileNameOrNumber);
    const int8_t device = deviceIndexOf(name);
    FullName fullName;
    if (device == noDevice) {
        buildFullName(name, fullName);
        concerned = &fullName;
    }
    requireFreeNumber(number);
    const uint16_t bufferSize = bufferSizeFor(recordLength);
    requireInputMode(mode);
    if (device != noDevice) refuseDevice(device);

    Channel& channel = createChannel(fullName, bufferSize);
    const uint16_t handle = openReadOnly(channel, mode);
    attachChannel(channel, number, mode, handle);
    concerned = &channel.fullName;
    nameBeingOpened = Text();
    adoptCharacterDevice(channel);
}

int16_t nextByte(int16_t number) {
    Channel& channel = requireChannel(number);
    if (!atNextByte(channel)) return endOfData;
    return channel.bytes[channel.bufferPosition++];
}

void putBackByte(int16_t number) {
    Channel& channel = requireChannel(number);
    if (channel.bufferPosition > 0) --channel.bufferPosition;
}

bool isDeviceChannel(int16_t number) {
    const Channel* channel = openChannelOf(number);
    return channel != nullptr && channel->isDevice;
}

Text bufferedBytes(int16_t number) { return bufferedBytesOf(requireChannel(number)); }

Text storedBytes(int16_t number) { return storedBytesOf(requireChannel(number)); }

Text passBufferedBytes(int16_t number, uint16_t count) {
    Channel& channel = requireChannel(number);
    const uint16_t stored = static_cast<uint16_t>(channel.bufferCount - channel.bufferPosition);
    channel.bufferPosition = static_cast<uint16_t>(channel.bufferPosition + (count < stored ? count : stored));
    return Text(channel.bytes + channel.bufferPosition,
                static_cast<uint16_t>(channel.bufferCount - channel.bufferPosition));
}

Text nextBufferedBytes(int16_t number) {
    Channel& channel = requireChannel(number);
    return atNextByte(channel) ? bufferedBytesOf(channel) : Text();
}

Text nextStoredBytes(int16_t number) {
    Channel& channel = requireChannel(number);
    return atNextByte(channel) ? storedBytesOf(channel) : Text();
}

Text bytesAhead(int16_t number, uint16_t most, bool gather) {
    Channel& channel = requireChannel(number);
    if (!channel.moreData || channel.isDevice) return Text();
    // The machine may gather more of the file, moving the buffer's bytes with the rest.
    uint32_t ahead = 0;
    if (const uint8_t* at = machine().holdAhead(channel.systemHandle, channel.bufferCount, gather ? most : 0, ahead)) {
        channel.bytes = at;
    }
    const uint32_t held = static_cast<uint32_t>(channel.bufferCount - channel.bufferPosition) + ahead;
    return Text(channel.bytes + channel.bufferPosition, static_cast<uint16_t>(held < most ? held : most));
}

namespace {

// The reads of a window made, `count` bytes beyond the buffer passed: the channel's buffer is the
// last read's, every read before it having delivered a whole buffer.
void passWindow(Channel& channel, const ReadWindow& window, uint16_t count) {
    const uint32_t before = static_cast<uint32_t>(window.made - 1u) * channel.bufferSize;
    channel.bufferStart = readPosition(channel) + before;
    channel.bytes = window.bytes + before;
    channel.bufferCount = static_cast<uint16_t>(window.delivered - before);
    channel.bufferPosition = static_cast<uint16_t>(count - before);
    channel.dataEnd = dataEndUnknown;
}

uint16_t readsFor(const Channel& channel, uint16_t beyond) {
    return static_cast<uint16_t>((beyond + channel.bufferSize - 1u) / channel.bufferSize);
}

}  // namespace

void passBytesAhead(int16_t number, uint16_t count) {
    Channel& channel = requireChannel(number);
    const uint16_t rest = static_cast<uint16_t>(channel.bufferCount - channel.bufferPosition);
    if (count <= rest) {
        channel.bufferPosition = static_cast<uint16_t>(channel.bufferPosition + count);
        return;
    }
    const uint16_t beyond = static_cast<uint16_t>(count - rest);
    ReadWindow window;
    const uint16_t refusal =
        machine().readWindow(channel.systemHandle, channel.buffer, channel.bufferSize, readsFor(channel, beyond), window);
    if (refusal != dosError::none) raiseReadRefusal(refusal);
    passWindow(channel, window, beyond);
}

void passBytesAheadInTurn(int16_t first, int16_t second, uint16_t count) {
    Channel& one = requireChannel(first);
    Channel& two = requireChannel(second);
    const uint16_t rest = static_cast<uint16_t>(one.bufferCount - one.bufferPosition);
    if (count <= rest) {
        one.bufferPosition = static_cast<uint16_t>(one.bufferPosition + count);
        two.bufferPosition = static_cast<uint16_t>(two.bufferPosition + count);
        return;
    }
    const uint16_t beyond = static_cast<uint16_t>(count - rest);
    ReadWindow windowOne;
    ReadWindow windowTwo;
    const uint16_t refusal =
        machine().readInTurn(one.systemHandle, two.systemHandle, one.bufferSize, readsFor(one, beyond), windowOne, windowTwo);
    if (refusal != dosError::none) raiseReadRefusal(refusal);
    passWindow(one, windowOne, beyond);
    passWindow(two, windowTwo, beyond);
}

uint32_t channelPosition(int16_t number) { return channelPositionOf(requireChannel(number)); }

namespace {

// Moves the channel to `position` in its file, its buffer empty.
void moveTo(Channel& channel, uint32_t position) {
    uint32_t moved = 0;
    if (machine().movePointer(channel.systemHandle, 0, static_cast<int32_t>(position), moved) != dosError::none) {
        raiseError(runError::badRecordNumber);
    }
    channel.bufferStart = position;
    channel.bufferCount = 0;
    channel.bufferPosition = 0;
}

}  // namespace

// Each buffer holds a whole run of reads here, up to 32 KiB compared as memory at a time.
bool sameFileBytes(int16_t first, int16_t second, uint32_t from, uint32_t to) {
    constexpr uint16_t readsAtOnce = 64;
    Channel& one = requireChannel(first);
    Channel& two = requireChannel(second);
    moveTo(one, from);
    moveTo(two, from);
    for (;;) {
        // The lengths were taken before: no read is needed to find the end.
        if (channelPositionOf(one) >= (to < one.lengthTaken ? to : one.lengthTaken) &&
            channelPositionOf(two) >= (to < two.lengthTaken ? to : two.lengthTaken)) {
            return true;
        }
        const bool oneHasMore = fillBufferWith(one, readsAtOnce);
        const bool twoHasMore = fillBufferWith(two, readsAtOnce);
        if (!oneHasMore || !twoHasMore) return oneHasMore == twoHasMore;
        const uint16_t leftInOne = static_cast<uint16_t>(one.bufferCount - one.bufferPosition);
        const uint16_t leftInTwo = static_cast<uint16_t>(two.bufferCount - two.bufferPosition);
        const uint16_t count = leftInOne < leftInTwo ? leftInOne : leftInTwo;
        if (__builtin_memcmp(one.bytes + one.bufferPosition, two.bytes + two.bufferPosition, count) != 0) return false;
        one.bufferPosition = static_cast<uint16_t>(one.bufferPosition + count);
        two.bufferPosition = static_cast<uint16_t>(two.bufferPosition + count);
    }
}

uint16_t channelOpening(int16_t number) { return requireChannel(number).opening; }

uint16_t bufferSizeOf(int16_t number) { return requireChannel(number).bufferSize; }

uint16_t leftInBuffer(int16_t number) {
    const Channel& channel = requireChannel(number);
    return static_cast<uint16_t>(channel.bufferCount - channel.bufferPosition);
}

void requireOpenChannel(int16_t number) { requireChannel(number); }

int16_t channelRoutines::endOfFile(int16_t number) {
    Channel& channel = requireChannel(number);
    return atNextByte(channel) ? 0 : -1;
}

uint32_t channelRoutines::channelLength(int16_t number) {
    Channel& channel = requireChannel(number);
    Machine& dos = machine();
    uint32_t position = 0;
    uint32_t length = 0;
    uint32_t restored = 0;
    if (dos.movePointer(channel.systemHandle, 1, 0, position) != dosError::none ||
        dos.movePointer(channel.systemHandle, 2, 0, length) != dosError::none ||
        dos.movePointer(channel.systemHandle, 0, static_cast<int32_t>(position), restored) != dosError::none) {
        raiseError(runError::badRecordNumber);
    }
    channel.lengthTaken = length;
    return length;
}

void channelRoutines::closeChannels(int16_t number) { closeOne(number); }

Text concernedFile() {
    return concerned != nullptr ? Text(concerned->chars, concerned->length) : nameBeingOpened;
}

Text channelFileName(int16_t number) {
    const Channel* channel = openChannelOf(number);
    return channel != nullptr ? Text(channel->fullName.chars, channel->fullName.length) : Text();
}

void closeAllChannels() {
    for (int16_t number = 1; number < static_cast<int16_t>(channelCount); ++number) closeOne(number);
}
