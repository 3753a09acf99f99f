// The string space of a machine with memory to spare: one static area, large enough for the check's
// worst case (two prefixes and lines of up to 32,766 bytes) with room for the compaction to work.
#include "platform/machine.h"

namespace {
constexpr uint32_t areaBytes = 192u * 1024u;
alignas(16) uint8_t area[areaBytes];
}  // namespace

uint8_t* stringSpaceMemory(uint32_t& bytes) {
    bytes = areaBytes;
    return area;
}
