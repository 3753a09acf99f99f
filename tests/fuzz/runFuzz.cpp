// A whole run of the check on a fuzzed machine: halvo.cfg, the six copies, the DOS version,
// redirection, video mode, rows, adapter, cursor, and one injected fault. Without a fault the
// reference predicts the output exactly; a fault must end in a known report, and every run ends
// with return code 0 and the machine put back as it was found.
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "process.h"
#include "../shared/reference.h"

namespace {

const char* const systemFiles[] = {"\\IBMBIO.COM", "\\IBMDOS.COM", "\\COMMAND.COM"};
const char* const warnings[] = {
    "Possible Virus Detected! Run KURAVEN /1 to Fix!",
    "Possible Virus Detected! Run KURAVEN /2 to Fix!",
    "Possible Virus Detected! Run Kuraven /3 to fix!",
};
constexpr char prompt[] = "\r\nHit any key to return to system\r\n";

enum FaultKind : uint8_t {
    noFault, openRefused, readRefused, closeRefused, moveRefused,
    openFails, readFails, closeFails, writeFails, shortOfMemory, faultKinds
};

struct Configuration {
    uint8_t major, minor;
    uint16_t input, output;  // device information of handles 0 and 1
    uint8_t mode, columns;
    std::optional<uint8_t> fontRows;
    std::optional<uint8_t> combination;
    std::optional<bool> egaMonochrome;
    uint8_t cursorRow, cursorColumn, cursorStart, cursorEnd;
    uint16_t missingFileCode;
    std::map<std::string, std::string> files;
    FaultKind fault;
    int failingCall;
    uint16_t refusal;
    CriticalError failure;
    uint16_t extendedError;
    uint32_t memory;
};

// What the rules make of a run without a fault.
struct Outcome {
    std::vector<std::string> lines;
    bool bell = false;
    int error = 0;
};

uint16_t version(const Configuration& c) { return static_cast<uint16_t>(c.major * 256 + c.minor); }

reference::Channel openModel(const Configuration& c, const std::string& name) {
    if (name.size() >= 5 && name[4] == ':') {
        std::string device;
        for (int i = 0; i < 4; ++i) device += static_cast<char>(reference::upper(static_cast<uint8_t>(name[i])));
        for (const char* printer : {"SCRN", "CONS", "LPT1", "LPT2", "LPT3"}) {
            if (device == printer) throw reference::Failure{54};
        }
        for (const char* other : {"PIPE", "KYBD", "COM1", "COM2"}) {
            if (device == other) throw reference::Failure{68};
        }
    }
    reference::Drives drives;
    drives.directory = {{2, ""}};
    const auto found = c.files.find(reference::fullName(name, drives));
    if (found == c.files.end()) throw reference::Failure{c.missingFileCode == dosError::pathNotFound ? 76 : 53};
    return reference::Channel(found->second, 512);
}

Outcome predict(const Configuration& c) {
    Outcome outcome;
    outcome.lines = {"Halvorix Anti-Virus Warning System v1.0", "=======================================", ""};
    try {
        reference::Channel configuration = openModel(c, "halvo.cfg");
        const std::string first = reference::readStringField(configuration);
        const std::string second = reference::readStringField(configuration);
        outcome.lines.push_back("Checking for Virus, Please Hold...");
        for (int row = 0; row < 3; ++row) {
            reference::Channel one = openModel(c, second + systemFiles[row]);
            reference::Channel two = openModel(c, first + systemFiles[row]);
            if (one.length() != two.length() || !reference::samePair(one, two)) {
                if (row == 0) outcome.lines.insert(outcome.lines.end(), {"", ""});
                outcome.lines.push_back(warnings[row]);
                outcome.bell = true;
                return outcome;
            }
        }
        outcome.lines.insert(outcome.lines.end(), {"", "No Viruses Detected!"});
    } catch (const reference::Failure& failure) {
        outcome.error = failure.error;
    }
    return outcome;
}

bool isConsole(uint16_t information) { return (information & 0x80) != 0 && (information & 0x03) != 0; }

// The error an injected fault raises when it hits.
int faultError(const Configuration& c) {
    const bool conflict = version(c) >= 0x300 && (c.extendedError == 0x20 || c.extendedError == 0x21);
    const int access = conflict ? 70 : 75;
    switch (c.fault) {
        case openRefused: return c.refusal == dosError::pathNotFound ? 76 : c.refusal == dosError::accessDenied ? access : 53;
        case readRefused: case closeRefused: return access;
        case moveRefused: return 63;
        case shortOfMemory: return 7;
        default: break;
    }
    if (conflict) return 70;
    switch (c.failure.code) {
        case criticalCode::writeProtected: return 70;
        case criticalCode::unknownUnit: return 68;
        case criticalCode::notReady: return c.failure.diskError ? 71 : 24;
        case criticalCode::unknownMedia: return c.failure.diskError ? 72 : 57;
        case criticalCode::outOfPaper: return 27;
        case criticalCode::writeFault: return 25;
        default: return 57;
    }
}

bool faultHit(const Configuration& c, const ScriptedMachine& dos) {
    int made = 0;
    switch (c.fault) {
        case openRefused: case openFails: made = dos.callsMade.open; break;
        case readRefused: case readFails: made = dos.callsMade.read; break;
        case closeRefused: case closeFails: made = dos.callsMade.close; break;
        case moveRefused: made = dos.callsMade.move; break;
        case writeFails: made = version(c) >= 0x20A ? dos.callsMade.write : 0; break;  // no handler before
        default: return false;
    }
    return c.failingCall == 0 ? made > 0 : made >= c.failingCall;
}

void configure(ScriptedMachine& dos, const Configuration& c) {
    dos.versionMajor = c.major;
    dos.versionMinor = c.minor;
    dos.handleInformation[0] = c.input;
    dos.handleInformation[1] = c.output;
    dos.mode = c.mode;
    dos.columns = c.columns;
    dos.fontRowCount = c.fontRows;
    dos.combination = c.combination;
    dos.egaMonochrome = c.egaMonochrome;
    dos.resetScreen();
    dos.screen.cursorRow = static_cast<uint8_t>(c.cursorRow % dos.screen.rows());
    dos.screen.cursorColumn = static_cast<uint8_t>(c.cursorColumn % dos.screen.columns());
    dos.screen.cursorStart = c.cursorStart;
    dos.screen.cursorEnd = c.cursorEnd;
    dos.keys = {'k'};
    dos.missingFileCode = c.missingFileCode;
    dos.files = c.files;
    dos.extendedErrorCode = c.extendedError;
    dos.memoryAvailable = c.fault == shortOfMemory ? c.memory : 1u << 20;
    // A failing call of 0 stands for every call of the kind.
    ScriptedMachine::Fault fault{c.failingCall == 0 ? 1 : c.failingCall, c.failingCall == 0, c.refusal, {}};
    const bool device = c.fault == openFails || c.fault == readFails || c.fault == closeFails || c.fault == writeFails;
    if (device) {
        fault.code = dosError::failOnCriticalError;
        fault.failure = c.failure;
    }
    switch (c.fault) {
        case openRefused: case openFails: dos.faults.open = fault; break;
        case readRefused: case readFails: dos.faults.read = fault; break;
        case closeRefused: case closeFails: dos.faults.close = fault; break;
        case moveRefused: dos.faults.move = fault; break;
        case writeFails: dos.faults.write = fault; break;
        default: break;
    }
}

// The input: a header of one byte per setting (missing bytes read as 0), then halvo.cfg and the six
// copies, each section ended by the separator "|~|".
constexpr size_t headerBytes = 17;
const std::string separator = "|~|";

Configuration decode(const uint8_t* data, size_t size) {
    static const uint8_t versions[][2] = {{5, 0}, {3, 30}, {3, 0}, {2, 11}, {2, 10}, {6, 22}, {2, 0}, {1, 0}};
    static const uint16_t handles[] = {0x80D3, 0x0002, 0x80D3, 0x8084, 0x80C0, 0x0042};
    static const uint8_t modes[] = {3, 2, 7, 0, 1, 4, 5, 6, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
    static const uint8_t fontRows[] = {25, 43, 50, 0, 24, 30};
    static const uint8_t combinations[] = {displayCode::vgaColor, displayCode::vgaMonochrome, displayCode::egaColor,
                                           displayCode::egaMonochrome, displayCode::cga, displayCode::mda,
                                           displayCode::mcgaColor, displayCode::mcgaDigital};
    static const uint8_t shapes[][2] = {{6, 7}, {0x20, 0}, {0x27, 7}, {11, 12}, {0, 13}, {7, 6}};
    static const uint16_t refusals[] = {dosError::fileNotFound, dosError::pathNotFound, dosError::accessDenied,
                                        dosError::tooManyOpenFiles, dosError::invalidHandle, dosError::sharingViolation};
    static const uint8_t codes[] = {criticalCode::writeProtected, criticalCode::unknownUnit, criticalCode::notReady,
                                    criticalCode::dataError, criticalCode::unknownMedia, criticalCode::outOfPaper,
                                    criticalCode::writeFault, criticalCode::generalFailure};
    static const uint16_t extendedErrors[] = {0, 0, dosError::sharingViolation, dosError::lockViolation, 5};

    uint8_t header[headerBytes] = {};
    for (size_t i = 0; i < headerBytes && i < size; ++i) header[i] = data[i];
    const auto pick = [&header](size_t index, size_t count) { return header[index] % count; };
    Configuration c{};
    c.major = versions[pick(0, 8)][0];
    c.minor = versions[pick(0, 8)][1];
    c.input = handles[pick(1, 6)];
    c.output = handles[pick(2, 6)];
    c.mode = modes[pick(3, 15)];
    c.columns = c.mode <= 1 || c.mode == 4 || c.mode == 5 || c.mode == 0x0D || c.mode == 0x13 ? 40 : 80;
    if (fontRows[pick(4, 6)] != 0) c.fontRows = fontRows[pick(4, 6)];
    const size_t adapter = pick(5, 11);  // 8: only the EGA information answers, 9 and 10: nothing does
    if (adapter < 8) c.combination = combinations[adapter];
    if (adapter == 8) c.egaMonochrome = (header[5] & 0x80) != 0;
    c.cursorRow = header[6];
    c.cursorColumn = header[7];
    c.cursorStart = shapes[pick(8, 6)][0];
    c.cursorEnd = shapes[pick(8, 6)][1];
    const uint8_t flags = header[9];
    c.missingFileCode = flags & 0x01 ? dosError::pathNotFound : dosError::fileNotFound;
    const size_t fault = pick(10, faultKinds + 3);  // runs without a fault more often than each kind
    c.fault = fault < faultKinds ? static_cast<FaultKind>(fault) : noFault;
    c.failingCall = static_cast<int>(pick(11, 13));
    c.refusal = refusals[pick(12, 6)];
    c.failure = CriticalError{codes[pick(13, 8)], (flags & 0x02) != 0, 0};
    c.extendedError = extendedErrors[pick(14, 5)];
    c.memory = header[15] * 12u;
    const uint8_t absent = header[16];

    std::vector<std::string> sections;
    const std::string body(reinterpret_cast<const char*>(data) + std::min(size, headerBytes),
                           reinterpret_cast<const char*>(data) + size);
    for (size_t at = 0; sections.size() < 7;) {
        const size_t stop = body.find(separator, at);
        sections.push_back(body.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
        if (stop == std::string::npos) break;
        at = stop + separator.size();
    }
    sections.resize(7);
    if (!(flags & 0x20)) c.files["C:\\HALVO.CFG"] = sections[0];
    for (int row = 0; row < 3; ++row) {
        // Mostly copies alike, so that the comparison goes deep.
        const std::string& original = sections[1 + 2 * row];
        const std::string& copy = flags & (0x04 << row) ? sections[2 + 2 * row] : original;
        if (!(absent & (1 << (2 * row)))) c.files[std::string("C:\\ORIG") + systemFiles[row]] = original;
        if (!(absent & (2 << (2 * row)))) c.files[std::string("C:\\COPY") + systemFiles[row]] = copy;
    }
    return c;
}

// The screen's rows, each without its closing blanks.
std::vector<std::string> screenRows(const ScriptedMachine& dos) {
    std::vector<std::string> rows;
    for (int row = 1; row <= dos.screen.rows(); ++row) {
        std::string text = dos.rowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// A run's output is what the run without a fault printed up to some point, then the report of
// `error` (or, when the fault may strike the report's own bytes, the beginning of one).
bool endsInReport(const std::string& output, const std::string& printed, const std::vector<int>& errors,
                  const std::string& after, bool cut) {
    for (size_t split = 0; split <= output.size() && split <= printed.size(); ++split) {
        if (split > 0 && output[split - 1] != printed[split - 1]) break;
        const std::string rest = output.substr(split);
        if (cut && rest.empty()) return true;
        for (int error : errors) {
            if (matchesTemplate(rest, reportTemplate(reference::errorText(error)) + after, cut)) return true;
            if (!after.empty() && matchesTemplate(rest, reportTemplate(reference::errorText(error)), cut)) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Configuration c = decode(data, size);
    ScriptedMachine dos;
    configure(dos, c);
    const uint32_t memory = dos.memoryAvailable;
    const int returnCode = runProcess(dos, &runCheck);

    if (c.major < 2) {
        if (returnCode != -1 || !dos.consoleOutput.empty() || dos.calls.size() != 2) abort();
        return 0;
    }
    if (returnCode != 0 || dos.count("endProcess") != 1) abort();
    if (version(c) < 0x20A) {
        expectSame("report", "\r\nRequires DOS 2.10 or later", dos.consoleOutput);
        return 0;
    }
    expectSame("critical-error vector at the end", "restoreCriticalErrorVector 0070:0123", dos.calls[dos.calls.size() - 2]);
    if (!dos.breakOn || dos.vector != nullptr) abort();

    // The cursor comes back with the shape it had, or the usual one when it was hidden.
    const bool mda = c.combination == displayCode::mda;
    const bool monochrome = c.mode == 7 || c.mode == 0x0F || mda;
    const uint8_t start = c.cursorStart > c.cursorEnd ? (monochrome ? 11 : 7) : c.cursorStart;
    const uint8_t stop = c.cursorStart > c.cursorEnd ? (monochrome ? 12 : 7) : c.cursorEnd;
    if (dos.screen.cursorStart != start || dos.screen.cursorEnd != stop) abort();

    const Outcome outcome = predict(c);
    const bool redirected = !isConsole(c.output);
    const bool prompts = !redirected && isConsole(c.input);
    std::string printed;
    if (redirected) {
        for (const std::string& line : outcome.lines) printed += line + "\r\n";
    }
    if (outcome.bell) printed += '\a';
    const std::string output = redirected ? dos.standardOutput : dos.consoleOutput;
    const std::string after = prompts ? prompt : "";
    const bool hit = faultHit(c, dos);

    const std::string report = outcome.error ? reportTemplate(reference::errorText(outcome.error)) + after : "";
    const bool exact = matchesTemplate(output, printed + report);
    if (c.fault == noFault || (!hit && c.fault != shortOfMemory) || (c.fault == shortOfMemory && exact)) {
        // The exact output the rules give.
        if (!exact) reportDifference("output", printed + report, output);
        if (!redirected) {
            // 40 columns in the modes that adopt text mode 0 or 1, except on a monochrome adapter.
            const bool narrow = c.mode <= 1 || c.mode == 4 || c.mode == 5 || c.mode == 0x0D || c.mode == 0x13;
            const size_t columns = narrow && !mda ? 40 : 80;
            std::vector<std::string> expected;
            for (const std::string& line : outcome.lines) {
                if (line.empty()) expected.push_back("");
                for (size_t at = 0; at < line.size(); at += columns) {
                    std::string row = line.substr(at, columns);
                    row.erase(row.find_last_not_of(' ') + 1);
                    expected.push_back(row);
                }
            }
            const std::vector<std::string> rows = screenRows(dos);
            for (size_t row = 0; row < expected.size(); ++row) {
                expectSame(("screen row " + std::to_string(row + 1)).c_str(), expected[row], rows.at(row));
            }
        }
    } else {
        // A known report after what was printed so far: the fault's own, or the one the run was
        // already writing when the fault struck its clean-up.
        std::vector<int> errors = {faultError(c)};
        if (outcome.error) errors.push_back(outcome.error);
        if (!endsInReport(output, printed, errors, after, c.fault == writeFails)) {
            reportDifference("output after the fault", printed + "... then " + reference::errorText(faultError(c)), output);
        }
    }

    // Every handle closed and every block given back, except where a device failed while the
    // program was already ending: then the process ends at once and DOS closes what is left. A
    // device failing on every close also fails the handler's second close of the same handle,
    // which stays open; the channel's record is given back all the same.
    const bool endedAtOnce = c.fault == writeFails || (c.fault == closeFails && outcome.error != 0) ||
                             (c.fault == closeRefused && outcome.error != 0);
    const bool handleKept = c.fault == closeFails && c.failingCall == 0;
    if (!endedAtOnce && ((!handleKept && dos.openHandleCount() != 0) || dos.memoryAvailable != memory)) {
        reportDifference("what the run left behind", "no handle, all memory",
                 std::to_string(dos.openHandleCount()) + " handles, " + std::to_string(memory - dos.memoryAvailable) +
                     " bytes");
    }
    return 0;
}
