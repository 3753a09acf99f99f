// The message table: each entry a message code and its text, in a fixed order, ended by code FFFFh.
#include "services/messages.h"

namespace {
struct Message {
    uint16_t code;
    const char* text;
};

constexpr Message messageTable[] = {
    {0x1005, "Illegal function call"},
    {0x1007, "Out of memory"},
    {0x100E, "Out of string space"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1039, "Device I/O error"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x9800, "Requires DOS 2.10 or later"},
    {messageCode::endOfTable, ""},
};
}

const char* messageText(uint16_t code) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const Message* entry = messageTable; entry->code != messageCode::endOfTable; ++entry) {
            if (entry->code == code) return entry->text;
        }
        code = messageCode::runErrorGroup + runError::unprintableError;
    }
    return "";
}
