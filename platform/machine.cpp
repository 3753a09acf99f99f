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

// One read into the caller's buffer: a machine that holds nothing of a file makes its reads so.
uint16_t Machine::readWindow(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t, ReadWindow& window) {
    uint16_t delivered = 0;
    const uint16_t refusal = readHandle(handle, buffer, count, delivered);
    window = ReadWindow{buffer, delivered, 1};
    return refusal;
}

// A machine that holds nothing of a file has no bytes ahead to read them from.
uint16_t Machine::readInTurn(uint16_t, uint16_t, uint16_t, uint16_t, ReadWindow&, ReadWindow&) {
    return dosError::invalidFunction;
}

// A machine that reads into the caller's buffer holds nothing of a file.
const uint8_t* Machine::holdAhead(uint16_t, uint16_t, uint32_t, uint32_t& ahead) {
    ahead = 0;
    return nullptr;
}

// A machine that holds nothing ahead has no such reads; one that records its reads tells them apart.
bool Machine::readsHeldInAnyOrder() { return false; }
