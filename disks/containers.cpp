#include "disks/containers.h"

#include "disks/qcow2.h"
#include "disks/vmdk.h"

namespace disks {

Fault detectFormat(const ByteSource& file, Format& format) {
    format = Format::raw;
    if (isQcow2(file)) format = Format::qcow2;
    if (isVmdk(file)) format = Format::vmdk;
    return Fault::none;
}

Fault openContainer(Format format, std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
                    std::unique_ptr<ByteSource>& disk) {
    if (level > longestChain) return Fault::unknownMedia;
    switch (format) {
        case Format::raw: disk = std::move(file); return Fault::none;
        case Format::qcow2: return openQcow2(std::move(file), level, named, disk);
        case Format::vmdk: return openVmdk(std::move(file), level, named, disk);
        default: return Fault::unknownMedia;
    }
}

}  // namespace disks
