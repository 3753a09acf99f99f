// The one machine the run-time talks to.
#include "platform/machine.h"

namespace {
Machine* installed = nullptr;
}

void installMachine(Machine* machine) { installed = machine; }

Machine& machine() { return *installed; }

uint32_t Machine::codeLocation(uintptr_t address, uintptr_t startOfCode) {
    return static_cast<uint32_t>(address - startOfCode);
}
