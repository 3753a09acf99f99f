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
}

extern "C" [[noreturn]] void dosMain() {
    for (Constructor* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    installMachine(&dosMachine);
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
