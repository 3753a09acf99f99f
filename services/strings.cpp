// The string space: blocks allocated from the bottom up, freed by their owners, compacted when full.
#include "services/strings.h"

#include "platform/machine.h"
#include "services/frame.h"

namespace {

struct BlockHeader {
    String* owner;  // null once the block is free
    uint32_t capacity;
};

constexpr uint32_t alignment = alignof(BlockHeader);

// The machine's memory for it: all that is asked on a host, what the segment leaves on DOS.
uint8_t* area = nullptr;

#ifdef HALVO_STRING_CHECKS
// Test builds take twice the memory and compact from one half into the other at every new block,
// so that every block moves, and fill what they leave with this: a Text kept across an allocation
// then reads it instead of its string, on every compiler. Growing the newest block in place
// compacts only when the space is full, as elsewhere: at every step it made the readers' fuzzing
// three times slower.
constexpr uint8_t leftBehind = 0xA5;
uint8_t* spare = nullptr;
uint8_t* memory = nullptr;
uint32_t memorySize = 0;
#endif

}  // namespace

class StringSpace {
public:
    static uint32_t capacity;
    static uint32_t top;

    static uint32_t rounded(uint32_t count) { return (count + alignment - 1) / alignment * alignment; }
    static uint32_t blockSize(uint32_t capacity) { return sizeof(BlockHeader) + rounded(capacity); }
    static BlockHeader* headerOf(const String& string) {
        return reinterpret_cast<BlockHeader*>(string.bytes - sizeof(BlockHeader));
    }
    static bool holdsBlock(const String& string) { return string.bytes != nullptr; }
    static bool isNewest(const String& string) {
        return string.bytes + headerOf(string)->capacity == area + top;
    }

    static void release(String& string) {
        if (holdsBlock(string)) {
            BlockHeader* header = headerOf(string);
            header->owner = nullptr;
#ifdef HALVO_STRING_CHECKS
            __builtin_memset(string.bytes, leftBehind, header->capacity);
#endif
            if (isNewest(string)) top = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(header) - area);
        }
        string.bytes = nullptr;
        string.length = 0;
    }

    static void compact() {
#ifdef HALVO_STRING_CHECKS
        uint8_t* const target = spare;
#else
        uint8_t* const target = area;
#endif
        uint32_t from = 0;
        uint32_t to = 0;
        while (from < top) {
            BlockHeader* header = reinterpret_cast<BlockHeader*>(area + from);
            const uint32_t size = blockSize(header->capacity);
            if (header->owner != nullptr) {
                String* owner = header->owner;
                const uint32_t kept = rounded(owner->length);
                if (target + to != area + from) copyBytes(target + to, area + from, sizeof(BlockHeader) + owner->length);
                BlockHeader* moved = reinterpret_cast<BlockHeader*>(target + to);
                moved->capacity = kept;
                owner->bytes = target + to + sizeof(BlockHeader);
                to += blockSize(kept);
            }
            from += size;
        }
#ifdef HALVO_STRING_CHECKS
        __builtin_memset(area, leftBehind, top);
        spare = area;
        area = target;
#endif
        top = to;
    }

    // Whether a new block compacts the space first: when it is full, and always in test builds.
    static bool compactsFor(uint32_t size) {
#ifdef HALVO_STRING_CHECKS
        (void)size;
        return true;
#else
        return !fits(size);
#endif
    }

    static bool fits(uint32_t size) { return size <= capacity && top <= capacity - size; }

    // Gives `owner` a block for `count` bytes, compacting first when the space is full.
    static void allocate(String& owner, uint32_t count) {
        const uint32_t size = blockSize(count);
        if (compactsFor(size)) compact();
        if (!fits(size)) raiseError(runError::outOfStringSpace);
        BlockHeader* header = reinterpret_cast<BlockHeader*>(area + top);
        header->owner = &owner;
        header->capacity = rounded(count);
        top += size;
        owner.bytes = area + (top - rounded(count));
        owner.length = 0;
    }

    // Room for `count` more bytes at the end of the newest block.
    static void grow(String& string, uint32_t count) {
        const uint32_t needed = rounded(string.length + count);
        if (needed <= headerOf(string)->capacity) return;
        if (!fits(needed - headerOf(string)->capacity)) compact();
        const uint32_t extra = needed - headerOf(string)->capacity;
        if (!fits(extra)) raiseError(runError::outOfStringSpace);
        headerOf(string)->capacity += extra;
        top += extra;
    }

    static void append(String& string, const uint8_t* bytes, uint16_t count) {
        if (count == 0) return;
        if (string.length + static_cast<uint32_t>(count) > 0xFFFF) raiseError(runError::outOfStringSpace);
        if (holdsBlock(string) && isNewest(string)) {
            grow(string, count);
        } else {
            String larger;
            allocate(larger, string.length + static_cast<uint32_t>(count));
            if (holdsBlock(string)) copyBytes(larger.bytes, string.bytes, string.length);
            larger.length = string.length;
            string = static_cast<String&&>(larger);
        }
        __builtin_memcpy(string.bytes + string.length, bytes, count);
        string.length = static_cast<uint16_t>(string.length + count);
    }

    // Every block still owned at the end of a process: its owner lets go of it without freeing it.
    static void detachOwners() {
        for (uint32_t at = 0; at < top; at += blockSize(reinterpret_cast<BlockHeader*>(area + at)->capacity)) {
            if (String* owner = reinterpret_cast<BlockHeader*>(area + at)->owner) {
                owner->bytes = nullptr;
                owner->length = 0;
            }
        }
        top = 0;
    }

    static void keep(String& string, uint16_t start, uint16_t count) {
        if (!holdsBlock(string)) return;
        if (start != 0) copyBytes(string.bytes, string.bytes + start, count);
        string.length = count;
        if (count == 0) release(string);
    }
};

uint32_t StringSpace::capacity = 0;
uint32_t StringSpace::top = 0;

void String::adopt(String& other) {
    bytes = other.bytes;
    length = other.length;
    if (StringSpace::holdsBlock(*this)) StringSpace::headerOf(*this)->owner = this;
    other.bytes = nullptr;
    other.length = 0;
}

String::String(String&& other) { adopt(other); }

String& String::operator=(String&& other) {
    if (this != &other) {
        StringSpace::release(*this);
        adopt(other);
    }
    return *this;
}

String::~String() { StringSpace::release(*this); }

void startStringSpace(uint32_t capacity) {
    StringSpace::detachOwners();
#ifdef HALVO_STRING_CHECKS
    const uint32_t half = StringSpace::rounded(capacity);
    memory = machine().stringSpaceMemory(2 * half, memorySize);
    area = memory;
    spare = memory + memorySize / 2 / alignment * alignment;
    StringSpace::capacity = static_cast<uint32_t>(spare - memory) < capacity ? static_cast<uint32_t>(spare - memory) : capacity;
#else
    area = machine().stringSpaceMemory(capacity, StringSpace::capacity);
#endif
}

#ifdef HALVO_STRING_CHECKS
void requireOutsideStringSpace(const uint8_t* bytes, uint16_t count) {
    if (count != 0 && bytes < memory + memorySize && bytes + count > memory) __builtin_trap();
}

uint32_t stringSpaceInUse() { return StringSpace::top; }
#endif

String makeString(Text text) {
    requireOutsideStringSpace(text.bytes(), text.length);
    String result;
    StringSpace::append(result, text.bytes(), text.length);
    return result;
}

String stringRoutines::joinStrings(const String& first, Text second) {
    requireOutsideStringSpace(second.bytes(), second.length);
    String result;
    const uint32_t length = first.size() + static_cast<uint32_t>(second.length);
    if (length > 0xFFFF) raiseError(runError::outOfStringSpace);
    if (length > 0) StringSpace::allocate(result, length);
    const Text moved = first.text();  // taken after the allocation, which may have moved it
    StringSpace::append(result, moved.bytes(), moved.length);
    StringSpace::append(result, second.bytes(), second.length);
    return result;
}

void appendToString(String& string, const uint8_t* bytes, uint16_t count) {
    requireOutsideStringSpace(bytes, count);
    StringSpace::append(string, bytes, count);
}

void keepPart(String& string, uint16_t start, uint16_t count) { StringSpace::keep(string, start, count); }
