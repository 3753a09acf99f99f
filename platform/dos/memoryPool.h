// Channel records and their buffers on DOS: a small pool inside the program's segment, since a DOS
// memory block (48h) lies outside it and a near pointer cannot reach it.
#pragma once

#include <stdint.h>

class MemoryPool {
public:
    // Null when no free run is large enough, the way 48h refuses.
    void* allocate(uint32_t bytes);
    void free(void* block);

    // Room for three channels with 512-byte buffers (a channel's record takes 172 bytes here), and
    // some to spare; the check never holds more than two, and every byte here is one less of the
    // string space.
    static constexpr uint16_t poolBytes = 2288;

private:
    // Each block starts with a word: its size in bytes, header included, and bit 0 set while in use.
    alignas(4) uint8_t bytes[poolBytes];
    bool started = false;
    void start();
};
