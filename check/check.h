// The system-file check: the configuration file, the comparison of one file pair, the driver.
#pragma once

#include <stdint.h>

#include "services/strings.h"

// The two directory prefixes read from "halvo.cfg", which the driver keeps for the whole run.
struct Prefixes {
    String first;
    String second;
};

// The first two fields of "halvo.cfg".
Prefixes readConfiguration();

// True when the copy under the second prefix (channel 1) and the copy under the first prefix
// (channel 2) count as the same; then both channels are closed. On false both stay open.
bool compareFilePair(const Prefixes& prefixes, Text name);

// The program's main routine: banner, configuration, the three pairs, one verdict.
[[noreturn]] void runCheck();
