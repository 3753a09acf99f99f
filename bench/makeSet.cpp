// Writes one benchmark file of a given kind from a seed: the same seed gives the same bytes.
//   makeSet KIND SEED BYTES FILE   (KIND: program, nul or long)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t nul = 0x00;
constexpr uint8_t ctrlZ = 0x1A;

// splitmix64: small, fast and the same on every machine.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>((next() >> 32) * bound >> 32); }
    // A byte other than those listed.
    uint8_t byteExcept(const char* excluded, size_t count) {
        for (;;) {
            const uint8_t byte = static_cast<uint8_t>(next());
            if (memchr(excluded, byte, count) == nullptr) return byte;
        }
    }
};

// Random bytes with a CR about every 200 bytes and no Ctrl-Z, as program code looks to the line reader.
void program(Random& random, std::vector<uint8_t>& out, size_t size) {
    const char excluded[] = {char(cr), char(ctrlZ)};
    while (out.size() < size) out.push_back(random.below(200) == 0 ? cr : random.byteExcept(excluded, 2));
}

// Runs of 16 to 512 NULs between short stretches of other bytes, 6 % of them LF and 0.5 % CR.
void mostlyNul(Random& random, std::vector<uint8_t>& out, size_t size) {
    const char excluded[] = {char(nul), char(cr), char(lf), char(ctrlZ)};
    while (out.size() < size) {
        out.insert(out.end(), 16 + random.below(497), nul);
        for (uint32_t n = 1 + random.below(32); n > 0; --n) {
            const uint32_t pick = random.below(1000);
            out.push_back(pick < 60 ? lf : pick < 65 ? cr : random.byteExcept(excluded, 4));
        }
    }
}

// Lines of 30,000 bytes without CR, LF or Ctrl-Z, each ended by CR LF.
void longLines(Random& random, std::vector<uint8_t>& out, size_t size) {
    const char excluded[] = {char(cr), char(lf), char(ctrlZ)};
    while (out.size() < size) {
        for (int i = 0; i < 30000; ++i) out.push_back(random.byteExcept(excluded, 3));
        out.push_back(cr);
        out.push_back(lf);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: makeSet program|nul|long SEED BYTES FILE\n");
        return 2;
    }
    Random random{strtoull(argv[2], nullptr, 10)};
    const size_t size = strtoull(argv[3], nullptr, 10);
    std::vector<uint8_t> out;
    out.reserve(size + 40000);
    if (strcmp(argv[1], "program") == 0) program(random, out, size);
    else if (strcmp(argv[1], "nul") == 0) mostlyNul(random, out, size);
    else if (strcmp(argv[1], "long") == 0) longLines(random, out, size);
    else return 2;
    out.resize(size);
    FILE* file = fopen(argv[4], "wb");
    if (file == nullptr || fwrite(out.data(), 1, out.size(), file) != out.size() || fclose(file) != 0) {
        perror(argv[4]);
        return 1;
    }
    return 0;
}
