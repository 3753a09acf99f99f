// Cluster chains on a FAT far larger than the blocks of it held at once: a chain that hops across
// the whole FAT reads every cluster in its order while two files are read by turns, and a chain
// that comes back into any cluster it holds, inside a run or at the start of one, is broken there.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "disks/fatVolume.h"

namespace {

// A disk of 512-byte sectors that holds only the sectors written to it; the rest read as zeros.
class SparseDisk : public disks::ByteSource {
public:
    explicit SparseDisk(uint64_t sectors) : sectors(sectors) {}
    uint64_t size() const override { return sectors * 512; }
    disks::Fault read(uint64_t offset, uint8_t* buffer, size_t count) const override {
        if (offset > size() || count > size() - offset) return disks::Fault::sectorNotFound;
        for (size_t done = 0; done < count;) {
            const uint64_t sector = (offset + done) / 512;
            const size_t inSector = (offset + done) % 512;
            const size_t taken = std::min(count - done, 512 - inSector);
            const auto held = written.find(sector);
            for (size_t i = 0; i < taken; ++i) buffer[done + i] = held == written.end() ? 0 : held->second[inSector + i];
            done += taken;
        }
        return disks::Fault::none;
    }
    void put(uint64_t offset, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) written[(offset + i) / 512][(offset + i) % 512] = static_cast<uint8_t>(value >> (8 * i));
    }

private:
    uint64_t sectors;
    std::map<uint64_t, std::array<uint8_t, 512>> written;
};

// A FAT32 volume of one-sector clusters: 32 reserved sectors, one FAT, cluster 2 after it.
struct Fat32 {
    static constexpr uint32_t clusters = 300000;  // a FAT of 1.2 MB, many times the blocks held
    static constexpr uint32_t fatSectors = (clusters + 2) * 4 / 512 + 1;
    static constexpr uint32_t dataSector = 32 + fatSectors;
    SparseDisk disk{dataSector + clusters};

    Fat32() {
        disk.put(0, 0x9058EB, 3);
        disk.put(0x0B, 512, 2);
        disk.put(0x0D, 1, 1);
        disk.put(0x0E, 32, 2);
        disk.put(0x10, 1, 1);
        disk.put(0x15, 0xF8, 1);
        disk.put(0x20, dataSector + clusters, 4);
        disk.put(0x24, fatSectors, 4);
        disk.put(0x2C, 2, 4);
    }
    void link(uint32_t cluster, uint32_t next) { disk.put(32 * 512 + uint64_t{cluster} * 4, next, 4); }
    // A chain through `clusters` in their order, each cluster's data holding its place in it.
    void chain(const std::vector<uint32_t>& order) {
        for (size_t i = 0; i < order.size(); ++i) {
            link(order[i], i + 1 < order.size() ? order[i + 1] : 0x0FFFFFFF);
            disk.put((dataSector + uint64_t{order[i]} - 2) * 512, static_cast<uint32_t>(i), 4);
        }
    }
    std::unique_ptr<disks::FatVolume> mount() {
        std::unique_ptr<disks::FatVolume> volume;
        EXPECT_EQ(disks::FatVolume::mount(disk, 0, volume), disks::Fault::none);
        return volume;
    }
};

// The places in the chain that the file's clusters hold, read `step` bytes at a time from `at`.
disks::Fault readPlaces(const disks::FatVolume& volume, disks::FatChain& chain, uint32_t size, uint64_t& at,
                        size_t step, std::vector<uint32_t>& places) {
    std::vector<uint8_t> buffer(step);
    size_t delivered = 0;
    const disks::Fault fault = volume.readFile(chain, size, at, buffer.data(), step, delivered);
    for (size_t i = 0; i < delivered; ++i, ++at) {
        if (at % 512 == 0) places.push_back(buffer[i] | buffer[i + 1] << 8 | buffer[i + 2] << 16);
    }
    return fault;
}

TEST(FatChains, HopsAcrossTheWholeFatWhileTwoFilesAreReadByTurns) {
    Fat32 volume;
    std::vector<uint32_t> hopping, straight;
    for (uint32_t i = 0; i < 5000; ++i) hopping.push_back(3 + i * 7919 % (Fat32::clusters - 10000));
    for (uint32_t i = 0; i < 5000; ++i) straight.push_back(Fat32::clusters - 6000 + i);
    volume.chain(hopping);
    volume.chain(straight);
    const std::unique_ptr<disks::FatVolume> mounted = volume.mount();
    ASSERT_TRUE(mounted);
    disks::FatChain first = mounted->chainFrom(hopping[0]), second = mounted->chainFrom(straight[0]);
    const uint32_t size = 5000 * 512;
    uint64_t atFirst = 0, atSecond = 0;
    std::vector<uint32_t> firstPlaces, secondPlaces;
    while (atFirst < size || atSecond < size) {
        ASSERT_EQ(readPlaces(*mounted, first, size, atFirst, 1536, firstPlaces), disks::Fault::none);
        ASSERT_EQ(readPlaces(*mounted, second, size, atSecond, 4096, secondPlaces), disks::Fault::none);
    }
    ASSERT_EQ(firstPlaces.size(), 5000u);
    ASSERT_EQ(secondPlaces.size(), 5000u);
    for (uint32_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(firstPlaces[i], i) << "cluster " << hopping[i];
        ASSERT_EQ(secondPlaces[i], i) << "cluster " << straight[i];
    }
}

TEST(FatChains, AChainThatComesBackIsBrokenWhereItDoes) {
    struct Row {
        const char* what;
        std::vector<uint32_t> order;  // the last one links back to `back`
        uint32_t back;
    };
    const Row rows[] = {
        {"into the middle of an earlier run", {10, 11, 12, 13, 14, 40, 41}, 12},
        {"to the start of an earlier run", {10, 11, 12, 40}, 10},
        {"running into a run above it", {50, 51, 52, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49}, 50},
        {"to itself", {60}, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fat32 volume;
        volume.chain(row.order);
        volume.link(row.order.back(), row.back);
        const std::unique_ptr<disks::FatVolume> mounted = volume.mount();
        ASSERT_TRUE(mounted);
        disks::FatChain chain = mounted->chainFrom(row.order[0]);
        uint32_t cluster = 0;
        for (size_t i = 0; i < row.order.size(); ++i) {
            ASSERT_EQ(mounted->clusterAt(chain, i, cluster), disks::Fault::none);
            EXPECT_EQ(cluster, row.order[i]);
        }
        EXPECT_EQ(mounted->clusterAt(chain, row.order.size(), cluster), disks::Fault::generalFailure);
    }
}

}  // namespace
