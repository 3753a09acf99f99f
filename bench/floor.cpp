// The floor the comparison is measured against: reads each pair of copies in 64 KiB preads and
// memcmps them, nothing else. Exit status 0 when every pair holds the same bytes, 1 otherwise.
//   floor A1 B1 [A2 B2 ...]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t chunk = 64 * 1024;
char one[chunk];
char two[chunk];

bool samePair(const char* first, const char* second) {
    const int a = open(first, O_RDONLY);
    const int b = open(second, O_RDONLY);
    if (a < 0 || b < 0) {
        perror(a < 0 ? first : second);
        return false;
    }
    bool same = true;
    for (off_t at = 0; same;) {
        const ssize_t gotOne = pread(a, one, chunk, at);
        const ssize_t gotTwo = pread(b, two, chunk, at);
        same = gotOne == gotTwo && gotOne >= 0 && memcmp(one, two, static_cast<size_t>(gotOne)) == 0;
        if (gotOne <= 0) break;
        at += gotOne;
    }
    close(a);
    close(b);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        fprintf(stderr, "usage: floor A1 B1 [A2 B2 ...]\n");
        return 2;
    }
    for (int i = 1; i < argc; i += 2) {
        if (!samePair(argv[i], argv[i + 1])) return 1;
    }
    return 0;
}
