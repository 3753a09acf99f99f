// The string space on DOS: what the program's segment leaves between the uninitialised data and
// the stack (the linker script places both ends).
#include "platform/machine.h"

extern "C" uint8_t __string_space_start[];
extern "C" uint8_t __string_space_end[];

uint8_t* stringSpaceMemory(uint32_t& bytes) {
    bytes = static_cast<uint32_t>(__string_space_end - __string_space_start);
    return __string_space_start;
}
