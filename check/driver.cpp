// The check driver: the whole run from the banner to the verdict.
#include "check/check.h"
#include "services/console.h"
#include "services/frame.h"

namespace {

enum Color : int16_t { lightCyan = 11, lightRed = 12, yellow = 14, brightWhite = 15 };

struct SystemFile {
    Text name;
    Text warning;
    bool setApartInRed;  // two empty lines and light red before the warning
};

// The order is the order of comparison; only the first pair that differs is reported.
constexpr SystemFile fileTable[] = {
    {"\\IBMBIO.COM", "Possible Virus Detected! Run KURAVEN /1 to Fix!", true},
    {"\\IBMDOS.COM", "Possible Virus Detected! Run KURAVEN /2 to Fix!", false},
    {"\\COMMAND.COM", "Possible Virus Detected! Run Kuraven /3 to fix!", false},
};

[[noreturn]] void warnAbout(const SystemFile& file) {
    if (file.setApartInRed) {
        printLine("");
        printLine("");
        setTextColor(lightRed);
    }
    printLine(file.warning);
    soundBell();
    endProgram();
}

}  // namespace

void runCheck() {
    setTextColor(lightCyan);
    clearScreen();
    printLine("Halvorix Anti-Virus Warning System v1.0");
    printLine("=======================================");
    printLine("");
    setTextColor(yellow);
    const Prefixes prefixes = readConfiguration();
    setTextColor(yellow);
    printLine("Checking for Virus, Please Hold...");

    for (const SystemFile& file : fileTable) {
        if (!compareFilePair(prefixes, file.name)) warnAbout(file);
    }

    printLine("");
    setTextColor(brightWhite);
    printLine("No Viruses Detected!");
    endProgram();
}
