// Preloaded into a run of the binary: every allocation of HALVO_FAIL_ALLOCATIONS_FROM bytes or
// more fails, as on a host with no memory to spare, while the small ones of the C library and the
// terminal description still succeed.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) {
    const char* limit = getenv("HALVO_FAIL_ALLOCATIONS_FROM");
    if (limit != nullptr && size >= strtoul(limit, nullptr, 10)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
