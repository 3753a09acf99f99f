// `halvo --status`: the end of the run told to a script, as cmp tells it. The run-time reports to
// DOS with return code 0 whatever happened; this host keeps what ended the run and ends with 0 when
// no pair differs, 1 when one does and 2 after an error report, with one line on standard error
// that says what happened and names the file it concerns.
#pragma once

#include "platform/host/hostMachine.h"

// From here on the end of the run is kept for the status and the line; before start-up.
void reportRunEnd();

// Without reportRunEnd it ends as the host machine does.
class StatusMachine : public HostMachine {
public:
    using HostMachine::HostMachine;

    // The terminal is put back before the line is written, so that the line stands on its own.
    [[noreturn]] void endProcess(uint8_t returnCode) override;
};

// The end of a run that could not get the memory to start: status 2 and its line when reported.
[[noreturn]] void endWithoutMemory();
