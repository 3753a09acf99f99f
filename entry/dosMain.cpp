// The halvo program on DOS: the DOS machine under the run-time, and the check as its main routine.
// dosStart.S has checked the processor, set up the stack and cleared the uninitialised data.
#include "check/check.h"
#include "platform/dos/dosMachine.h"
#include "services/startUp.h"

using Constructor = void (*)();
extern "C" Constructor __init_array_start[];
extern "C" Constructor __init_array_end[];

namespace {
DosMachine dosMachine;

// The usage HALVO /? shows: the one switch a DOS user has, and the configuration file.
const char usage[] =
    "HALVO warns when IBMBIO.COM, IBMDOS.COM or COMMAND.COM differs from a copy.\r\n"
    "\r\n"
    "HALVO [/?]\r\n"
    "\r\n"
    "  /?  Shows this help.\r\n"
    "\r\n"
    "HALVO reads HALVO.CFG in the current directory: two prefixes, on two lines\r\n"
    "or on one line separated by a comma. The first names where the system files\r\n"
    "are, the second where their copies are, for instance C:,C:\\HALVO\r\n";

// The command tail in the program segment prefix: its length at 80h, its characters from 81h.
bool asksForUsage() {
    const volatile uint8_t* const tail = reinterpret_cast<const volatile uint8_t*>(0x80);
    const uint8_t length = tail[0];
    for (uint8_t i = 1; i < length && i < 127; ++i) {
        if (tail[i] == '/' && tail[i + 1] == '?') return true;
    }
    return false;
}

// Function 06h and INT 20h are there on every DOS, DOS 1 included.
[[noreturn]] void showUsage() {
    for (const char* letter = usage; *letter != 0; ++letter) dosMachine.directConsoleOutput(static_cast<uint8_t>(*letter));
    dosMachine.endDos1Process();
}
}  // namespace

extern "C" [[noreturn]] void dosMain() {
    for (Constructor* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    installMachine(&dosMachine);
    // Any other argument is passed over, as DOS programs of its time passed them over.
    if (asksForUsage()) showUsage();
    startProgram(&runCheck, 0);  // the machine names the real segment and offset
}

// The language's support that a freestanding program brings itself. The process ends through DOS
// and never returns from main, so destructors of static objects are not registered at all.
extern "C" {
void* __dso_handle = nullptr;

int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

// No object of an abstract class is ever made; should one be, the program ends as every run ends.
[[noreturn]] void __cxa_pure_virtual() { machine().endProcess(0); }
}
