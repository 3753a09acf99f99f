// First fit over a chain of blocks; a freed block merges with free blocks after it.
#include "platform/dos/memoryPool.h"

namespace {
constexpr uint16_t headerBytes = 4;  // keeps every block 4-byte aligned
constexpr uint16_t inUse = 1;

uint16_t& headerAt(uint8_t* block) { return *reinterpret_cast<uint16_t*>(block); }
}  // namespace

void MemoryPool::start() {
    headerAt(bytes) = poolBytes;
    started = true;
}

void* MemoryPool::allocate(uint32_t requested) {
    if (!started) start();
    if (requested > poolBytes - headerBytes) return nullptr;
    const uint16_t needed = static_cast<uint16_t>((requested + headerBytes + 3) & ~3u);
    for (uint16_t at = 0; at < poolBytes; at = static_cast<uint16_t>(at + (headerAt(bytes + at) & ~inUse))) {
        uint16_t& header = headerAt(bytes + at);
        if (header & inUse) continue;
        // Join the free blocks that follow, so that a run freed in pieces serves a large request.
        for (uint16_t next = static_cast<uint16_t>(at + header); next < poolBytes && !(headerAt(bytes + next) & inUse);
             next = static_cast<uint16_t>(at + header)) {
            header = static_cast<uint16_t>(header + headerAt(bytes + next));
        }
        if (header < needed) continue;
        if (header - needed >= headerBytes + 4) {
            headerAt(bytes + at + needed) = static_cast<uint16_t>(header - needed);
            header = needed;
        }
        header |= inUse;
        return bytes + at + headerBytes;
    }
    return nullptr;
}

void MemoryPool::free(void* block) {
    if (block == nullptr) return;
    headerAt(static_cast<uint8_t*>(block) - headerBytes) &= static_cast<uint16_t>(~inUse);
}
