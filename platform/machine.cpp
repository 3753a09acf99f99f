// The one machine the run-time talks to.
#include "platform/machine.h"

namespace {
Machine* installed = nullptr;
}

void installMachine(Machine* machine) { installed = machine; }

Machine& machine() { return *installed; }
