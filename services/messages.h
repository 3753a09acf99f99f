// The messages of the run-time: the error numbers the services raise, the other codes of the frame, their texts.
#pragma once

#include <stdint.h>

namespace runError {
constexpr uint16_t illegalFunctionCall = 5;
constexpr uint16_t outOfMemory = 7;
constexpr uint16_t outOfStringSpace = 14;
constexpr uint16_t deviceTimeout = 24;
constexpr uint16_t deviceFault = 25;
constexpr uint16_t outOfPaper = 27;
constexpr uint16_t badFileNameOrNumber = 52;
constexpr uint16_t fileNotFound = 53;
constexpr uint16_t badFileMode = 54;
constexpr uint16_t fileAlreadyOpen = 55;
constexpr uint16_t deviceIoError = 57;
constexpr uint16_t inputPastEndOfFile = 62;
constexpr uint16_t badRecordNumber = 63;
constexpr uint16_t badFileName = 64;
constexpr uint16_t deviceUnavailable = 68;
constexpr uint16_t permissionDenied = 70;
constexpr uint16_t diskNotReady = 71;
constexpr uint16_t diskMediaError = 72;
constexpr uint16_t pathFileAccessError = 75;
constexpr uint16_t pathNotFound = 76;
constexpr uint16_t unprintableError = 255;
}

namespace messageCode {
constexpr uint16_t runErrorGroup = 0x1000;
constexpr uint16_t hitAnyKey = 0x8007;
constexpr uint16_t in = 0x8008;
constexpr uint16_t module = 0x800B;
constexpr uint16_t atAddress = 0x800C;
constexpr uint16_t requiresDos210 = 0x9800;
constexpr uint16_t endOfTable = 0xFFFF;
}

// A run-time error N is looked up as the code 1000h + N.
constexpr uint16_t runErrorCode(uint16_t number) { return static_cast<uint16_t>(messageCode::runErrorGroup + number); }

// The stored text of a message code, NUL-ended; "Unprintable error" for a code without one.
const char* messageText(uint16_t code);
