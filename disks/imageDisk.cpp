#include "disks/imageDisk.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace disks {

namespace {

constexpr size_t sectorSize = 512;
constexpr size_t recordSize = sectorSize + 1;  // a record's type byte, then its data
constexpr uint8_t sizeCode512 = 2;
constexpr uint8_t cylinderMap = 0x80, headMap = 0x40;
constexpr uint8_t lastMode = 5, lastRecordType = 8;
constexpr size_t runLimit = 128;   // sectors read from the file in one piece
constexpr size_t largestGap = 1024;  // bytes between two sectors read in one piece: a track's header

enum class Stored : uint8_t { missing, data, repeated };

struct Sector {
    uint64_t offset = 0;  // of its data in the file
    Stored stored = Stored::missing;
    bool readWithError = false;
    uint8_t fill = 0;  // the byte a repeated sector holds
};

struct Track {
    unsigned place = 0;  // cylinder and head, in the disk's order
    std::vector<std::pair<uint8_t, Sector>> sectors;  // by their numbers
};

// The file read front to back in large pieces, a byte at a time.
class Cursor {
public:
    explicit Cursor(const ByteSource& file) : file(file) {}
    bool atEnd() const { return at >= file.size(); }
    uint64_t position() const { return at; }
    Fault byte(uint8_t& value) {
        if (at < start || at >= start + held) {
            if (at >= file.size()) return Fault::sectorNotFound;
            held = static_cast<size_t>(std::min<uint64_t>(chunk.size(), file.size() - at));
            start = at;
            if (const Fault fault = file.read(start, chunk.data(), held); fault != Fault::none) {
                held = 0;
                return fault;
            }
        }
        value = chunk[static_cast<size_t>(at - start)];
        ++at;
        return Fault::none;
    }
    Fault skip(uint64_t count) {
        if (count > file.size() - std::min(at, file.size())) return Fault::sectorNotFound;
        at += count;
        return Fault::none;
    }

private:
    const ByteSource& file;
    std::vector<uint8_t> chunk = std::vector<uint8_t>(64 * 1024);
    uint64_t start = 0;
    size_t held = 0;
    uint64_t at = 0;
};

Fault readTrack(Cursor& cursor, Track& track) {
    uint8_t mode = 0, cylinder = 0, head = 0, count = 0, sizeCode = 0;
    for (uint8_t* field : {&mode, &cylinder, &head, &count, &sizeCode}) {
        if (const Fault fault = cursor.byte(*field); fault != Fault::none) return fault;
    }
    if (mode > lastMode || (head & ~(cylinderMap | headMap | 1)) != 0) return Fault::unknownMedia;
    if (count > 0 && sizeCode != sizeCode512) return Fault::unknownMedia;
    track.place = cylinder * 2u + (head & 1);
    track.sectors.resize(count);
    for (auto& [number, sector] : track.sectors) {
        if (const Fault fault = cursor.byte(number); fault != Fault::none) return fault;
    }
    // The cylinder and head each sector's address mark gave: not needed to place it.
    const uint64_t maps = ((head & cylinderMap) != 0 ? count : 0) + ((head & headMap) != 0 ? count : 0);
    if (const Fault fault = cursor.skip(maps); fault != Fault::none) return fault;
    for (auto& [number, sector] : track.sectors) {
        uint8_t type = 0;
        if (const Fault fault = cursor.byte(type); fault != Fault::none) return fault;
        if (type > lastRecordType) return Fault::unknownMedia;
        if (type == 0) continue;
        sector.readWithError = type >= 5;
        if ((type - 1) % 2 == 0) {
            sector.stored = Stored::data;
            sector.offset = cursor.position();
            if (const Fault fault = cursor.skip(sectorSize); fault != Fault::none) return fault;
        } else {
            sector.stored = Stored::repeated;
            if (const Fault fault = cursor.byte(sector.fill); fault != Fault::none) return fault;
        }
    }
    std::sort(track.sectors.begin(), track.sectors.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < track.sectors.size(); ++i) {
        if (track.sectors[i].first == track.sectors[i - 1].first) return Fault::unknownMedia;
    }
    return Fault::none;
}

class ImageDiskDisk : public ByteSource {
public:
    ImageDiskDisk(std::unique_ptr<ByteSource> file, std::vector<Sector> sectors)
        : file(std::move(file)), sectors(std::move(sectors)) {}
    uint64_t size() const override { return sectors.size() * uint64_t{sectorSize}; }

    Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > size() || count > size() - offset) return Fault::sectorNotFound;
        std::vector<uint8_t> run;
        while (count > 0) {
            size_t index = static_cast<size_t>(offset / sectorSize);
            const size_t within = static_cast<size_t>(offset % sectorSize);
            const Sector& sector = sectors[index];
            if (sector.stored == Stored::missing) return Fault::sectorNotFound;
            if (sector.readWithError) return Fault::readFault;
            size_t piece = std::min(count, sectorSize - within);
            if (sector.stored == Stored::repeated) {
                std::memset(buffer, sector.fill, piece);
            } else {
                // The sectors that follow in the file as on the disk, across the few bytes of a
                // record's type or a track's header between them, read in one piece.
                size_t records = 1;
                while (records < runLimit && piece < count && index + records < sectors.size() &&
                       follows(sectors[index + records - 1], sectors[index + records])) {
                    piece = std::min(count, piece + sectorSize);
                    ++records;
                }
                const Sector& last = sectors[index + records - 1];
                const size_t lastPart = piece - (records == 1 ? 0 : (sectorSize - within) + (records - 2) * sectorSize);
                const size_t span = static_cast<size_t>(last.offset - sector.offset) + (records == 1 ? within : 0) + lastPart;
                run.resize(span);
                if (const Fault fault = file->read(sector.offset, run.data(), span); fault != Fault::none) {
                    return fault;
                }
                size_t copied = 0;
                for (size_t r = 0; r < records; ++r) {
                    const size_t from = r == 0 ? within : 0;
                    const size_t part = std::min(piece - copied, sectorSize - from);
                    const size_t at = static_cast<size_t>(sectors[index + r].offset - sector.offset) + from;
                    std::memcpy(buffer + copied, run.data() + at, part);
                    copied += part;
                }
            }
            offset += piece;
            buffer += piece;
            count -= piece;
        }
        return Fault::none;
    }

private:
    static bool follows(const Sector& before, const Sector& next) {
        return next.stored == Stored::data && !next.readWithError && next.offset >= before.offset + recordSize &&
               next.offset - before.offset <= recordSize + largestGap;
    }

    std::unique_ptr<ByteSource> file;
    std::vector<Sector> sectors;
};

}  // namespace

bool isImageDisk(const FileEnds& ends) {
    return ends.count >= 4 && std::memcmp(ends.head.data(), "IMD ", 4) == 0;
}

Fault openImageDisk(std::unique_ptr<ByteSource> file, std::unique_ptr<ByteSource>& disk) {
    FileEnds ends;
    if (const Fault fault = ends.readFrom(*file); fault != Fault::none) return fault;
    if (!isImageDisk(ends)) return Fault::unknownMedia;
    Cursor cursor(*file);
    for (uint8_t byte = 0; byte != 0x1A;) {
        if (const Fault fault = cursor.byte(byte); fault != Fault::none) return fault;
    }
    std::vector<Track> tracks;
    while (!cursor.atEnd()) {
        Track track;
        if (const Fault fault = readTrack(cursor, track); fault != Fault::none) return fault;
        if (!track.sectors.empty()) tracks.push_back(std::move(track));
    }
    std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.place < b.place; });
    std::vector<Sector> sectors;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (i > 0 && tracks[i].place == tracks[i - 1].place) return Fault::unknownMedia;
        for (const auto& numbered : tracks[i].sectors) sectors.push_back(numbered.second);
    }
    disk = std::make_unique<ImageDiskDisk>(std::move(file), std::move(sectors));
    return Fault::none;
}

}  // namespace disks
