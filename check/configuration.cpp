// Reading the two directory prefixes from "halvo.cfg".
#include "check/check.h"
#include "services/channels.h"
#include "services/readers.h"

Prefixes readConfiguration() {
    openChannel("halvo.cfg", 1, defaultRecordLength, inputMode);
    Prefixes prefixes;
    prefixes.first = readStringField(1);
    prefixes.second = readStringField(1);
    closeChannels(1);
    return prefixes;
}
