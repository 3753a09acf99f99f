// The halvo program on a POSIX host: the host machine under the run-time, and the check as its main
// routine. Entry points are the one place where the machine, the run-time and the program meet.
#include "check/check.h"
#include "platform/host/codeStart.h"
#include "platform/host/hostMachine.h"
#include "services/startUp.h"

int main() {
    static HostMachine host(HostSettings::fromEnvironment());
    installMachine(&host);
    startProgram(&runCheck, hostCodeStart());
}
