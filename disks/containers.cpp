#include "disks/containers.h"

namespace disks {

Fault detectFormat(const ByteSource&, Format& format) {
    format = Format::raw;
    return Fault::none;
}

Fault openContainer(Format format, std::unique_ptr<ByteSource> file, unsigned level, NamedFiles&,
                    std::unique_ptr<ByteSource>& disk) {
    if (level > longestChain) return Fault::unknownMedia;
    switch (format) {
        case Format::raw: disk = std::move(file); return Fault::none;
        default: return Fault::unknownMedia;
    }
}

}  // namespace disks
