// Reading the two directory prefixes from "halvo.cfg".
#include "check/check.h"
#include "services/channels.h"
#include "services/readers.h"

String firstPrefix;
String secondPrefix;

void readConfiguration() {
    openChannel("halvo.cfg", 1, defaultRecordLength, inputMode);
    firstPrefix = readStringField(1);
    secondPrefix = readStringField(1);
    closeChannels(1);
}
