// Recording the program's call of the outermost service.
#include "services/serviceEntry.h"

#include "platform/machine.h"

namespace serviceEntries {
uint16_t depth = 0;
void* callerAddress = nullptr;
}

using serviceEntries::callerAddress;
using serviceEntries::depth;

namespace {
uintptr_t codeBase = 0;
}

uint32_t errorLocation() {
    return machine().codeLocation(reinterpret_cast<uintptr_t>(callerAddress), codeBase);
}

// A report raised outside every service names the start of the code.
void resetServiceEntries(uintptr_t codeStart) {
    depth = 0;
    codeBase = codeStart;
    callerAddress = reinterpret_cast<void*>(codeStart);
}
