#include "disks/containers.h"

#include "disks/imageDisk.h"
#include "disks/qcow2.h"
#include "disks/vdi.h"
#include "disks/vhd.h"
#include "disks/vmdk.h"

namespace disks {

Fault detectFormat(const ByteSource& file, Format& format) {
    FileEnds ends;
    if (const Fault fault = ends.readFrom(file); fault != Fault::none) return fault;
    // Signatures at the start first: a fixed VHD's is at the end, where any disk's data may be.
    if (isQcow2(ends)) format = Format::qcow2;
    else if (isVmdk(ends)) format = Format::vmdk;
    else if (isVdi(ends)) format = Format::vdi;
    else if (isImageDisk(ends)) format = Format::imd;
    else if (isVhd(ends)) format = Format::vhd;
    else format = Format::raw;
    return Fault::none;
}

Fault openContainer(Format format, std::unique_ptr<ByteSource> file, unsigned level, NamedFiles& named,
                    std::unique_ptr<ByteSource>& disk) {
    if (level > longestChain) return Fault::unknownMedia;
    switch (format) {
        case Format::raw: disk = std::move(file); return Fault::none;
        case Format::vhd: return openVhd(std::move(file), level, named, disk);
        case Format::vdi: return openVdi(std::move(file), level, named, disk);
        case Format::imd: return openImageDisk(std::move(file), disk);
        case Format::qcow2: return openQcow2(std::move(file), level, named, disk);
        case Format::vmdk: return openVmdk(std::move(file), level, named, disk);
        default: return Fault::unknownMedia;
    }
}

}  // namespace disks
