// Where the program called the run-time: the place a run-time error report names.
#pragma once

#include <stdint.h>

// The outermost service entered records its return address, so a failure deep inside a service, or
// in the critical-error handler, still names the program's own call.
// Written out here: every service call passes through one, some for each buffer of a file.
namespace serviceEntries {
extern uint16_t depth;
extern void* callerAddress;
}

class ServiceEntry {
public:
    explicit ServiceEntry(void* returnAddress) {
        if (serviceEntries::depth++ == 0) serviceEntries::callerAddress = returnAddress;
    }
    ~ServiceEntry() { --serviceEntries::depth; }
    ServiceEntry(const ServiceEntry&) = delete;
    ServiceEntry& operator=(const ServiceEntry&) = delete;
};

// A service that the program calls, made of the routine that does its work: each service header
// declares its routines in a namespace of their own and names each service once,
//     inline constexpr Service<channelRoutines::endOfFile> endOfFile;
// and callers call the service. Its entry is one step that is never inlined, so its return address
// is a place in the caller however the optimiser sees across files, and the caller never jumps to
// it as its last act, which would leave the return address of the caller's own caller.
template <auto routine>
struct Service;

template <typename Result>
inline constexpr bool returnsNothing = false;
template <>
inline constexpr bool returnsNothing<void> = true;

template <typename Result, typename... Arguments, Result (*routine)(Arguments...)>
struct Service<routine> {
    [[gnu::noinline]] static Result enter(Arguments... arguments) {
        const ServiceEntry entry{__builtin_return_address(0)};
        return routine(arguments...);
    }

    [[gnu::always_inline]] Result operator()(Arguments... arguments) const requires(!returnsNothing<Result>) {
        Result result = enter(arguments...);
        asm volatile("");  // something left to do after the call: it stays a call
        return result;
    }

    [[gnu::always_inline]] void operator()(Arguments... arguments) const requires(returnsNothing<Result>) {
        enter(arguments...);
        asm volatile("");
    }
};

// The recorded call as one 32-bit value: its distance from the start of the program's code, or
// where the machine has segments of its own, the segment and offset it names.
uint32_t errorLocation();

// A new process starts outside every service; `codeStart` lies before all of the program's code.
void resetServiceEntries(uintptr_t codeStart);
