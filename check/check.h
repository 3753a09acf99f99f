// The system-file check: its state, the configuration file, the comparison of one file pair, the driver.
#pragma once

#include <stdint.h>

#include "services/strings.h"

// The two directory prefixes read from "halvo.cfg".
extern String firstPrefix;
extern String secondPrefix;

// Fills firstPrefix and secondPrefix from the first two fields of "halvo.cfg".
void readConfiguration();

// True when the copy under secondPrefix (channel 1) and the copy under firstPrefix (channel 2)
// count as the same; then both channels are closed. On false both stay open.
bool compareFilePair(Text name);

// The program's main routine: banner, configuration, the three pairs, one verdict.
[[noreturn]] void runCheck();
