// The critical-error handler that start-up installs; the channels own it, since their map of
// device failures decides the error number. Only the run-time's own start-up includes this.
#pragma once

#include "platform/machine.h"

// A device failure in the middle of a DOS call becomes a run-time error; the call is abandoned.
void handleCriticalError(const CriticalError& failure);
