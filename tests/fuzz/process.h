// One process of the run-time on a scripted machine, for the fuzz harnesses.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/scripted/scriptedMachine.h"
#include "platform/host/codeStart.h"
#include "services/frame.h"
#include "services/startUp.h"

// Starts a process on `dos` with `mainRoutine`; gives its return code.
inline int runProcess(ScriptedMachine& dos, MainRoutine mainRoutine) {
    installMachine(&dos);
    try {
        startProgram(mainRoutine, hostCodeStart());
    } catch (const ProcessEnded& ended) {
        return ended.returnCode;
    }
    abort();  // startProgram never returns
}

// A difference from the reference: printed with what was expected, then the harness stops.
[[noreturn]] inline void reportDifference(const char* what, const std::string& expected, const std::string& actual) {
    const auto shown = [](const std::string& text) {
        std::string out;
        for (unsigned char byte : text) {
            char hex[8];
            snprintf(hex, sizeof hex, byte >= 0x20 && byte < 0x7F && byte != '\\' ? "%c" : "\\x%02X", byte);
            out += hex;
        }
        return out;
    };
    fprintf(stderr, "%s differs\n  expected: %s\n  actual:   %s\n", what, shown(expected).c_str(), shown(actual).c_str());
    abort();
}

inline void expectSame(const char* what, const std::string& expected, const std::string& actual) {
    if (expected != actual) reportDifference(what, expected, actual);
}

// The report of run-time error `text`: its line with '#' for each hex digit of the location.
inline std::string reportTemplate(const std::string& text) {
    return "\r\n" + text + " in module HALVO    at address ####:####\r\n";
}

// True when `output` is the report (or, with `cut`, the beginning of it) that `pattern` describes.
inline bool matchesTemplate(const std::string& output, const std::string& pattern, bool cut = false) {
    if (output.size() > pattern.size() || (!cut && output.size() != pattern.size())) return false;
    for (size_t i = 0; i < output.size(); ++i) {
        const char byte = output[i];
        if (pattern[i] == '#' ? !((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F')) : byte != pattern[i]) {
            return false;
        }
    }
    return true;
}
