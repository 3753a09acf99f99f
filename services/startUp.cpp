// Start-up: the machine checked, the services started, the frame told what the end must put back.
#include "services/startUp.h"

#include "platform/machine.h"
#include "services/channels.h"
#include "services/console.h"
#include "services/criticalError.h"
#include "services/frame.h"
#include "services/sameLines.h"
#include "services/serviceEntry.h"
#include "services/strings.h"

namespace {

bool isConsole(uint16_t handle) {
    uint16_t information = 0;
    if (machine().deviceInformation(handle, information) != dosError::none) return false;
    return (information & deviceBit::characterDevice) != 0 &&
           (information & (deviceBit::consoleInput | deviceBit::consoleOutput)) != 0;
}

}  // namespace

void startProgram(MainRoutine mainRoutine, uintptr_t codeStart, uint32_t stringSpaceBytes) {
    resetServiceEntries(codeStart);
    Machine& dos = machine();

    uint8_t major = 0;
    uint8_t minor = 0;
    dos.getVersion(major, minor);
    if (major < 2) dos.endDos1Process();
    const uint16_t version = static_cast<uint16_t>(major * 256 + minor);
    startFrame(version);

    startChannels();
    startSameLines();
    startStringSpace(stringSpaceBytes);
    if (version < 2 * 256 + 10) raiseError(messageCode::requiresDos210);

    const InterruptVector previous = dos.criticalErrorVector();
    dos.installCriticalErrorHandler(&handleCriticalError);
    keepCriticalErrorVector(previous);

    consoleStart();

    const bool stdoutNotConsole = !isConsole(1);
    keepConsoleHandles(stdoutNotConsole, !isConsole(0));

    keepBreakSetting(dos.breakChecking());
    dos.setBreakChecking(false);

    mainRoutine();
    endProgram();
}
