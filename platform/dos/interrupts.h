// The two software interrupts the DOS machine calls with registers, and the critical-error entry.
#pragma once

#include <stdint.h>

// The registers an INT 21h or INT 10h call takes and gives back; `carry` is the carry flag after it.
struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
    uint16_t ds;
    uint16_t es;
    uint8_t carry;
};

extern "C" {
void callDos(Registers* registers);    // INT 21h
void callVideo(Registers* registers);  // INT 10h

// What the critical-error entry saw: DOS is in the middle of a call then, so it only records.
struct CriticalRecord {
    uint8_t pending;
    uint8_t code;        // low byte of DI
    uint8_t kind;        // AH: bit 7 clear for a disk error
    uint8_t unused;
    uint16_t attribute;  // the device header's attribute word, at BP:SI+4
};
extern volatile CriticalRecord criticalRecord;
// The answer in AL: 3 (fail the call) from DOS 3.1 on, 0 (ignore) before, which has no fail.
extern volatile uint8_t criticalAnswer;
// The handler DOS calls through vector 24h.
void criticalErrorEntry();
}
