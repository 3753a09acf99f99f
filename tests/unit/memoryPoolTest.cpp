// The DOS machine's pool for channel records: plain C++, so it runs on the host as well.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/memoryPool.h"

namespace {

constexpr uint32_t channelBytes = 160 + 512;  // about a channel record and its default buffer

TEST(MemoryPool, HoldsThreeChannelsAndRefusesTheFourth) {
    static MemoryPool pool;
    void* blocks[3];
    for (void*& block : blocks) {
        block = pool.allocate(channelBytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4, 0u);
        memset(block, 0xAB, channelBytes);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const auto a = static_cast<uint8_t*>(blocks[i]);
            const auto b = static_cast<uint8_t*>(blocks[j]);
            EXPECT_TRUE(a + channelBytes <= b || b + channelBytes <= a) << i << " overlaps " << j;
        }
    }
    EXPECT_EQ(pool.allocate(channelBytes), nullptr);
    pool.free(blocks[1]);
    EXPECT_EQ(pool.allocate(channelBytes), blocks[1]);  // a freed block serves the next request
}

TEST(MemoryPool, NeighboursFreedInPiecesServeALargerRequest) {
    static MemoryPool pool;
    void* first = pool.allocate(700);
    void* second = pool.allocate(700);
    void* third = pool.allocate(700);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(pool.allocate(1000), nullptr);
    pool.free(first);
    pool.free(second);
    EXPECT_EQ(pool.allocate(1400), first);
    EXPECT_EQ(pool.allocate(MemoryPool::poolBytes), nullptr);
    EXPECT_EQ(pool.allocate(0xFFFFFFFFu), nullptr);
}

}  // namespace
