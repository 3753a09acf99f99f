// A system call made again for as long as a signal interrupts it before it has done anything.
#pragma once

#include <cerrno>
#include <type_traits>

// `call` is made until it succeeds or fails for a reason other than EINTR; its answer is given
// back as it came, errno with it. A call fails by -1 (or any negative count) or by a null pointer.
// An EINTR comes from a handler that returns and was installed without SA_RESTART (the file size
// limit's), or with a call the system never restarts. A caller that counts its calls counts inside `call`, so
// that each try is counted.
//
// close() never comes here: on Linux the descriptor is gone even when close is interrupted, and
// another thread may have been given the same number by then, so a second close could end a file
// that is not ours. Writes that may have written part of their bytes keep their own loops too.
template <typename Call>
auto retried(Call call) {
    for (;;) {
        const auto answer = call();
        bool failed;
        if constexpr (std::is_pointer_v<decltype(answer)>) {
            failed = answer == nullptr;
        } else {
            failed = answer < 0;
        }
        if (!failed || errno != EINTR) return answer;
    }
}
