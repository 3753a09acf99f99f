// Recording the check's call of the outermost service.
#include "services/serviceEntry.h"

#include "platform/machine.h"
#include "services/runtime.h"

namespace serviceEntries {
uint16_t depth = 0;
void* callerAddress = nullptr;
}

using serviceEntries::callerAddress;
using serviceEntries::depth;

uint32_t errorLocation() {
    // Code addresses move with the load address; their distance from start-up's entry does not,
    // where the machine has no segment and offset of its own to name.
    const uintptr_t base = reinterpret_cast<uintptr_t>(&startProgram);
    return machine().codeLocation(reinterpret_cast<uintptr_t>(callerAddress), base);
}

void resetServiceEntries() {
    depth = 0;
    callerAddress = reinterpret_cast<void*>(&startProgram);
}
