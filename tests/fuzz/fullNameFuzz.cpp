// The full-name builder and openChannel over arbitrary names, against the reference of the naming
// rules: the exact full name or the error, and the name DOS is asked to open.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "process.h"
#include "../shared/reference.h"
#include "services/channels.h"
#include "services/fullName.h"

namespace {

std::string name;
FullName built;

void build() {
    buildFullName(Text(name.data(), static_cast<uint16_t>(name.size())), built);
    endProgram();
}

void open() { openChannel(Text(name.data(), static_cast<uint16_t>(name.size())), 1, defaultRecordLength, inputMode); }

// The drives DOS knows: A: without a disk, the root of B:, C: and D: below their roots, E: with a
// directory of the longest length DOS keeps, in lower case (DOS hands it back unexamined).
reference::Drives drives(uint8_t current) {
    reference::Drives known;
    known.current = current;
    known.directory = {{1, ""}, {2, "DOS\\UTIL"}, {3, "A\\B.C\\DEEPER"}, {4, std::string(31, 'x') + "\\" + std::string(31, 'y')}};
    return known;
}

void configure(ScriptedMachine& dos, const reference::Drives& known) {
    dos.handleInformation[1] = 0x0002;  // the report as bytes on standard output
    dos.drive = known.current;
    dos.directories = known.directory;
}

std::string firstOpen(const ScriptedMachine& dos) {
    for (const std::string& call : dos.calls) {
        if (call.rfind("openFile ", 0) == 0) return call;
    }
    return "";
}

std::string reportOf(int error) { return error == 0 ? "" : reportTemplate(reference::errorText(error)); }

// What openChannel does with the name before and instead of building it: empty names and devices.
int deviceError() {
    if (name.empty()) return 52;
    if (name.size() < 5 || name[4] != ':') return 0;
    std::string device;
    for (int i = 0; i < 4; ++i) device += static_cast<char>(reference::upper(static_cast<uint8_t>(name[i])));
    for (const char* printer : {"SCRN", "CONS", "LPT1", "LPT2", "LPT3"}) {
        if (device == printer) return 54;
    }
    // No keyboard or serial input in this run-time: those devices are as unavailable as PIPE.
    for (const char* other : {"PIPE", "KYBD", "COM1", "COM2"}) {
        if (device == other) return 68;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const reference::Drives known = drives(provider.ConsumeIntegralInRange<uint8_t>(0, 4));
    const bool fileExists = provider.ConsumeBool();
    name = provider.ConsumeRemainingBytesAsString().substr(0, 32767);

    int error = 0;
    std::string expected;
    try {
        expected = reference::fullName(name, known);
    } catch (const reference::Failure& failure) {
        error = failure.error;
    }

    ScriptedMachine builder;
    configure(builder, known);
    if (runProcess(builder, &build) != 0) abort();
    if (!matchesTemplate(builder.standardOutput, reportOf(error))) {
        reportDifference("buildFullName's report", reportOf(error), builder.standardOutput);
    }
    if (error == 0) {
        expectSame("full name", expected, std::string(built.chars, built.length));
        if (built.chars[built.length] != 0) abort();
    }

    // openChannel: the device test first, the full name next, then DOS is asked for that name.
    ScriptedMachine opener;
    configure(opener, known);
    if (error == 0 && fileExists) opener.files[expected.c_str()] = "x";
    const int before = deviceError();
    const int openError = before != 0 ? before : error != 0 ? error : fileExists ? 0 : 53;
    if (runProcess(opener, &open) != 0) abort();
    if (!matchesTemplate(opener.standardOutput, reportOf(openError))) {
        reportDifference("openChannel's report", reportOf(openError), opener.standardOutput);
    }
    const int opens = opener.count("openFile ");
    if (opens != (before == 0 && error == 0 ? 1 : 0)) abort();
    // Read access in compatibility mode; DOS sees the name up to its terminating NUL.
    if (opens == 1) expectSame("name opened", std::string("openFile ") + expected.c_str() + " 0", firstOpen(opener));
    if (opener.openHandleCount() != 0) abort();
    return 0;
}
