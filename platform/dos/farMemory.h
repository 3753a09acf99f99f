// Memory outside the program's segment (the BIOS data area, the text buffer) and the I/O ports.
// A near pointer only reaches the program's own 64 KiB, so these go through FS, which the compiled
// code never uses.
#pragma once

#include <stdint.h>

inline uint8_t farByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("mov %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

inline uint16_t farWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("mov %1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

inline void storeFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("mov %0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(segment), "b"(offset), "r"(value) : "memory");
}

inline uint8_t readPort(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
    return value;
}

inline uint16_t codeSegment() {
    uint16_t segment;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

inline uint16_t dataSegment() {
    uint16_t segment;
    asm("mov %%ds, %0" : "=r"(segment));
    return segment;
}

// A near pointer as the offset that a DOS call takes in DX, SI or DI with DS.
inline uint16_t offsetOf(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }
