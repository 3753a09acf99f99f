// What a host call or a disk image answers, in DOS's terms: success, a DOS error code, or a device
// failure that goes to the critical-error handler. errno and the disks library's faults become one
// here.
#pragma once

#include <cstdint>

#include "disks/byteSource.h"
#include "platform/machine.h"

struct DosResult {
    uint16_t dosCode = dosError::none;
    bool critical = false;     // a device failure for the critical-error handler
    uint8_t criticalCode = 0;  // what the handler is told, for a critical one

    bool succeeded() const { return dosCode == dosError::none; }

    static DosResult refused(uint16_t code) { return {code, false, 0}; }
    static DosResult deviceFailure(uint8_t code) { return {dosError::readFault, true, code}; }
};

// errno as DOS reports the failure; `lastComponent`: the name's last part, so a missing entry is a
// missing file rather than a missing folder.
DosResult dosResultFor(int error, bool lastComponent);

// A fault of the disks library as the drive reports it to the critical-error handler.
DosResult dosResultOf(disks::Fault fault);
