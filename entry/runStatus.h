// `halvo --status`: the end of the run told to a script, as cmp tells it. The run-time reports to
// DOS with return code 0 whatever happened; this host keeps what ended the run and ends with 0 when
// no pair differs, 1 when one does and 2 after an error report, with one line on standard error
// that says what happened and names the file it concerns.
#pragma once

#include "platform/host/hostMachine.h"

class StatusMachine : public HostMachine {
public:
    // With `reporting` false it ends as the host machine does.
    StatusMachine(HostSettings settings, bool reporting);

    // The terminal is put back before the line is written, so that the line stands on its own.
    [[noreturn]] void endProcess(uint8_t returnCode) override;
};

// The line and the status for a run that could not start at all (no memory).
[[noreturn]] void endWithoutMemory();
