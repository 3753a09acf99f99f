// The error report, the end sequence and the two lists of end routines.
#include "services/frame.h"

#include "platform/machine.h"
#include "services/serviceEntry.h"

namespace {

constexpr uint8_t maxEndRoutines = 4;
constexpr char moduleName[8] = {'H', 'A', 'L', 'V', 'O', ' ', ' ', ' '};

struct RoutineList {
    EndRoutine routines[maxEndRoutines];
    uint8_t count;
};

struct ErrorState {
    uint16_t currentErrorCode;
    bool stdoutNotConsole;
    bool stdinNotConsole;
    bool savedBreakSetting;
    bool breakSettingSaved;
    bool vectorInstalled;
    InterruptVector previousVector;
    uint16_t dosVersion;
    bool ending;
    bool terminationRun;
    RoutineList lists[2];
    ReportLineEnd reportLineEnd;
    uint16_t lineLength;  // bytes written since the report's last line end
};

ErrorState state;
RunEndObserver runEndObserver = nullptr;

void tellRunEnd(uint16_t code) {
    if (runEndObserver != nullptr) runEndObserver(code);
}

RoutineList& listOf(EndList list) { return state.lists[static_cast<uint8_t>(list)]; }

void runList(EndList list) {
    const RoutineList& routines = listOf(list);
    for (uint8_t i = 0; i < routines.count; ++i) routines.routines[i]();
}

void writeByte(uint8_t byte) {
    machine().directConsoleOutput(byte);
    ++state.lineLength;
}

void writeMessage(uint16_t code) {
    for (const char* text = messageText(code); *text != 0; ++text) writeByte(static_cast<uint8_t>(*text));
}

// A report line ends on the screen and in the console's cursor alike.
void startReportLine() {
    if (state.reportLineEnd != nullptr) state.reportLineEnd(state.lineLength);
    writeByte(0x0D);
    writeByte(0x0A);
    state.lineLength = 0;
}

void writeHexWord(uint16_t word) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) writeByte(static_cast<uint8_t>(digits[(word >> shift) & 0x0F]));
}

void writeLocation() {
    const uint32_t location = errorLocation();
    writeHexWord(static_cast<uint16_t>(location >> 16));
    writeByte(':');
    writeHexWord(static_cast<uint16_t>(location));
}

// Closes every channel. The report and endProgram close them all before they enter the end
// sequence, and the end sequence, a routine of its own steps, closes them again as its first: it
// finds nothing open any more, and that second run asks DOS for nothing.
void runChannelCleanUp() { runList(EndList::channelCleanUp); }

void runTermination() {
    if (state.terminationRun) return;
    state.terminationRun = true;
    runList(EndList::termination);
}

[[noreturn]] void finishProcess(uint8_t returnCode) {
    if (state.breakSettingSaved) machine().setBreakChecking(state.savedBreakSetting);
    if (state.vectorInstalled) machine().restoreCriticalErrorVector(state.previousVector);
    machine().endProcess(returnCode);
    __builtin_unreachable();  // a virtual call is not known to stay away
}

void showPrompt() {
    startReportLine();
    writeMessage(messageCode::hitAnyKey);
    machine().wait(promptPauseMicroseconds);
    machine().discardTypeAheadAndReadKey();
    startReportLine();
}

// The fatal environment error skips the clean-up, the prompt and the termination list, and finds
// nothing to put back: start-up raises it before it installs the critical-error handler, starts
// the console or saves the break setting.
[[noreturn]] void endSequence(uint8_t returnCode) {
    if (state.currentErrorCode < messageCode::requiresDos210) {
        runChannelCleanUp();  // again: nothing is open any more
        if (state.currentErrorCode != 0 && !state.stdinNotConsole && !state.stdoutNotConsole) showPrompt();
        runTermination();
    }
    finishProcess(returnCode);
}

}  // namespace

void registerEndRoutine(EndList list, EndRoutine routine) {
    RoutineList& routines = listOf(list);
    if (routines.count < maxEndRoutines) routines.routines[routines.count++] = routine;
}

void registerReportLineEnd(ReportLineEnd routine) { state.reportLineEnd = routine; }

void observeRunEnd(RunEndObserver observer) { runEndObserver = observer; }

bool stdoutNotConsole() { return state.stdoutNotConsole; }
bool stdinNotConsole() { return state.stdinNotConsole; }
uint16_t dosVersion() { return state.dosVersion; }

void raiseError(uint16_t code) {
    if (state.ending) {
        // A failure while the program already ends (a device failing during the report or the
        // clean-up) gets no second report: the screen and the machine are put back and the process ends.
        runTermination();
        finishProcess(0);
    }
    state.ending = true;
    state.currentErrorCode = code;
    tellRunEnd(code);
    startReportLine();
    writeMessage(code <= 0xFF ? runErrorCode(code) : code);
    if (code < messageCode::requiresDos210) {
        writeMessage(messageCode::in);
        writeMessage(messageCode::module);
        for (char letter : moduleName) writeByte(static_cast<uint8_t>(letter));
        writeMessage(messageCode::atAddress);
        writeLocation();
        startReportLine();
    }
    runChannelCleanUp();
    endSequence(0);
}

void endProgram() {
    state.currentErrorCode = 0;
    tellRunEnd(0);
    runChannelCleanUp();
    endSequence(0);
}

void startFrame(uint16_t dosVersion) {
    state = ErrorState{};
    state.dosVersion = dosVersion;
}

void keepCriticalErrorVector(const InterruptVector& previous) {
    state.previousVector = previous;
    state.vectorInstalled = true;
}

void keepConsoleHandles(bool stdoutNotConsole, bool stdinNotConsole) {
    state.stdoutNotConsole = stdoutNotConsole;
    state.stdinNotConsole = stdinNotConsole;
}

void keepBreakSetting(bool setting) {
    state.savedBreakSetting = setting;
    state.breakSettingSaved = true;
}
