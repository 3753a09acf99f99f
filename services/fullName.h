// Turning a given file name into the fully qualified name that DOS is asked to open.
#pragma once

#include <stdint.h>

#include "services/text.h"

// The full name and its terminating NUL; a name of exactly 129 characters is accepted.
constexpr uint16_t maxFullNameLength = 129;
struct FullName {
    char chars[maxFullNameLength + 1];
    uint16_t length;
};

// Raises 64 "Bad file name" for a name DOS cannot take, 68 "Device unavailable" when the drive's
// current directory cannot be had.
void buildFullName(Text name, FullName& fullName);

// The bytes no DOS name may hold (the drive's colon is taken off before this is asked).
bool isInvalidNameCharacter(uint8_t byte);
