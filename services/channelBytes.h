// The bytes of an open input channel, for the readers and the comparison that take them from its
// buffer. Each call raises 52 "Bad file name or number" when the number names no open channel, as
// endOfFile does; none of them asks DOS for anything while bytes remain in the buffer.
#pragma once

#include <stdint.h>

#include "services/text.h"

// The runs of bytes, each from the channel's position on, at a glance:
//   bufferedBytes      the buffer's bytes up to a Ctrl-Z                         no DOS read
//   storedBytes        the buffer's bytes as stored, a Ctrl-Z and on included    no DOS read
//   nextBufferedBytes  bufferedBytes, or a refill's once they are used up        one read at most
//   nextStoredBytes    storedBytes, or a refill's once they are used up          one read at most
//   passBufferedBytes  consumes stored bytes, gives the stored bytes after them  no DOS read
//   bytesAhead         the stored bytes on through the machine's read-ahead      no DOS read
//   passBytesAhead     consumes bytes ahead (InTurn: of two channels)            their DOS reads

// What nextByte gives once a channel's data is exhausted.
constexpr int16_t endOfData = -1;

// A byte 0 to 255, or endOfData: from the buffer, which is refilled (one DOS read) once used up.
int16_t nextByte(int16_t number);
// Undoes the last nextByte, valid only directly after one that delivered a byte: the same byte
// comes again. At the start of the buffer it does nothing.
void putBackByte(int16_t number);

// The bytes in the channel's buffer that nextByte would deliver next without asking DOS, up to a
// Ctrl-Z, for readers that take runs of ordinary bytes at once; none once the data has ended, and
// none on a device, which gives one byte at a time.
Text bufferedBytes(int16_t number);
// The same bytes as they are stored, a Ctrl-Z and what follows it included: for comparing with
// bytes that hold no Ctrl-Z, where one simply differs.
Text storedBytes(int16_t number);
// Consumes the first `count` of the stored bytes (never more than there are; a larger count passes
// them all); gives the stored bytes after them.
Text passBufferedBytes(int16_t number, uint16_t count);
// bufferedBytes and storedBytes, and when the bytes are used up those that nextByte would get
// next: from a refill (one DOS read), or none when the data has ended there (a Ctrl-Z, or a read
// that delivers nothing).
Text nextBufferedBytes(int16_t number);
Text nextStoredBytes(int16_t number);
// Far more than a buffer at once, where the machine holds the file's next bytes in memory (as the
// host's read-ahead does): the stored bytes from the channel's position on through its buffer and
// the bytes held behind it, at most `most`; none on a device or once the data has ended. Taking
// them makes no DOS read, and the reads that deliver them cannot fail. With `gather` the machine
// may first gather more of the file, moving the buffer: bytes taken from the channel before lie
// elsewhere then.
Text bytesAhead(int16_t number, uint16_t most, bool gather = false);
// Passes `count` of those bytes (no more) as nextByte would deliver them, making the DOS reads
// that deliver them in order; the channel's buffer is then the last read's.
void passBytesAhead(int16_t number, uint16_t count);
// Both channels, whose buffers end at the same distance ahead, pass `count` of those bytes, making
// their reads in turn: at each buffer end, the first channel's read, then the second's.
void passBytesAheadInTurn(int16_t first, int16_t second, uint16_t count);
// Where the channel stands in its file: the bytes before the one nextByte would deliver next.
uint32_t channelPosition(int16_t number);
// Whether both files hold the same bytes as they are from `from` up to `to` or, where that lies
// beyond, the lengths channelLength gave them (taken before); a Ctrl-Z is a byte like any other
// here, whatever the data's end said. Both channels are moved to `from` (a refused move is 63
// "Bad record number", as in channelLength) and read on in runs of reads, the first channel's
// before the second's; bytes a little past `to` may be compared too. A disk file whose reads end
// before its length raises 57 "Device I/O error", here as in nextByte.
bool sameFileBytes(int16_t first, int16_t second, uint32_t from, uint32_t to);
// Which open of the run made the channel: a number opened again is another file.
uint16_t channelOpening(int16_t number);
// The bytes a DOS read of the channel delivers, in full; how many of its buffer are left.
uint16_t bufferSizeOf(int16_t number);
uint16_t leftInBuffer(int16_t number);
// Whether the number names an open channel on a character device, which has no buffer to scan.
// The one call here that raises nothing: a free number is no device.
bool isDeviceChannel(int16_t number);
// Raises 52 unless the number names an open channel.
void requireOpenChannel(int16_t number);
