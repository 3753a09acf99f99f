// The functions of an ELF file (32- or 64-bit) by name, for the tests that check where a report's
// location lies: each name without its parameters ("compareFilePair", "(anonymous namespace)::openCopy",
// "Service<&channelRoutines::endOfFile>::enter"), with the symbol's value and size.
#pragma once

#include <cxxabi.h>
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

struct ElfFunction {
    uint64_t value;
    uint64_t size;
    bool clone;  // a part the compiler split off or specialised (".cold", ".isra.0")
};

namespace elfSymbols {

inline std::string withoutParameters(const std::string& name) {
    const std::string anonymous = "(anonymous namespace)::";
    const size_t from = name.compare(0, anonymous.size(), anonymous) == 0 ? anonymous.size() : 0;
    return name.substr(0, name.find('(', from));
}

template <typename Header, typename Section, typename Symbol, int type(unsigned char)>
std::multimap<std::string, ElfFunction> functionsIn(const std::vector<char>& image) {
    std::multimap<std::string, ElfFunction> functions;
    Header header;
    memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_shnum; ++i) {
        Section section;
        memcpy(&section, image.data() + header.e_shoff + i * sizeof(Section), sizeof section);
        if (section.sh_type != SHT_SYMTAB) continue;
        Section strings;
        memcpy(&strings, image.data() + header.e_shoff + section.sh_link * sizeof(Section), sizeof strings);
        for (size_t j = 0; j < section.sh_size / sizeof(Symbol); ++j) {
            Symbol symbol;
            memcpy(&symbol, image.data() + section.sh_offset + j * sizeof(Symbol), sizeof symbol);
            if (type(symbol.st_info) != STT_FUNC || symbol.st_size == 0) continue;
            const char* mangled = image.data() + strings.sh_offset + symbol.st_name;
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
            const std::string name = status == 0 ? demangled : mangled;
            free(demangled);
            const bool clone = name.find(" [clone ") != std::string::npos;
            functions.emplace(withoutParameters(name), ElfFunction{symbol.st_value, symbol.st_size, clone});
        }
    }
    return functions;
}

inline int type32(unsigned char info) { return ELF32_ST_TYPE(info); }
inline int type64(unsigned char info) { return ELF64_ST_TYPE(info); }

}  // namespace elfSymbols

inline std::multimap<std::string, ElfFunction> elfFunctions(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.size() < EI_NIDENT || memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
    if (image[EI_CLASS] == ELFCLASS32) {
        return elfSymbols::functionsIn<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, elfSymbols::type32>(image);
    }
    return elfSymbols::functionsIn<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, elfSymbols::type64>(image);
}

// Whether `address`, a return address, lies in one of the functions named `callers`: after their
// first byte, up to their end (a call that ends a function returns to the byte after it).
inline bool withinOneOf(const std::multimap<std::string, ElfFunction>& functions,
                        const std::vector<std::string>& callers, uint64_t address) {
    for (const std::string& caller : callers) {
        const auto [from, to] = functions.equal_range(caller);
        for (auto function = from; function != to; ++function) {
            const ElfFunction& code = function->second;
            if (address > code.value && address <= code.value + code.size) return true;
        }
    }
    return false;
}

// The value of the function of that name itself, not of a clone of it, or 0.
inline uint64_t functionValue(const std::multimap<std::string, ElfFunction>& functions, const std::string& name) {
    const auto [from, to] = functions.equal_range(name);
    for (auto function = from; function != to; ++function) {
        if (!function->second.clone) return function->second.value;
    }
    return 0;
}
