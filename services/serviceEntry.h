// Where the program called the run-time: the place a run-time error report names.
#pragma once

#include <stdint.h>

// Every service that the check calls is [[gnu::noinline]], so that its return address is a place in
// its caller even where the optimiser sees across files, and opens with
//     const ServiceEntry entry{__builtin_return_address(0)};
// The outermost entry records its return address, so a failure deep inside a service, or in the
// critical-error handler, still names the check's own call.
// Written out here: every service call passes through one, some for each buffer of a file.
namespace serviceEntries {
extern uint16_t depth;
extern void* callerAddress;
}

class ServiceEntry {
public:
    explicit ServiceEntry(void* returnAddress) {
        if (serviceEntries::depth++ == 0) serviceEntries::callerAddress = returnAddress;
    }
    ~ServiceEntry() { --serviceEntries::depth; }
    ServiceEntry(const ServiceEntry&) = delete;
    ServiceEntry& operator=(const ServiceEntry&) = delete;
};

// The recorded call as one 32-bit value, relative to a fixed place in the program's code, so that
// the same call reads the same in every run of one build.
uint32_t errorLocation();

// A new process starts outside every service.
void resetServiceEntries();
