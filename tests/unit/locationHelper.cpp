// A process that reports one run-time error from one fixed call of the program, and prints the
// report's location and where its code was loaded, for the test that compares them across processes.
#include <cstdio>
#include <string>

#include "platform/scripted/scriptedMachine.h"
#include "services/channels.h"
#include "platform/host/codeStart.h"
#include "services/startUp.h"

namespace {
void openAMissingFile() { openChannel("C:\\MISSING", 1, defaultRecordLength, inputMode); }
}  // namespace

int main() {
    ScriptedMachine dos;
    dos.handleInformation[1] = 0x0002;  // standard output a file: the report is collected as bytes
    installMachine(&dos);
    try {
        startProgram(&openAMissingFile, hostCodeStart());
    } catch (const ProcessEnded&) {
    }
    const std::string& report = dos.standardOutput;  // "...at address SSSS:OOOO\r\n"
    if (report.size() < 11) return 1;
    printf("%s %p\n", report.substr(report.size() - 11, 9).c_str(), reinterpret_cast<void*>(hostCodeStart()));
    return 0;
}
