// Where the code of a host process begins: the linker's mark before the first byte of the program
// it loads, whatever address the system loads it at.
#pragma once

#include <stdint.h>

extern "C" const char __executable_start[];

inline uintptr_t hostCodeStart() { return reinterpret_cast<uintptr_t>(__executable_start); }
