// Reference models for the unit tests and the fuzz harnesses, written from the rules rather than
// from the run-time: a channel's bytes, the two readers and the comparison of a pair, the full-name
// builder, the error texts. Each model works on plain std::string, one byte at a time, and reports
// a failure by throwing the run-time error number it predicts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace reference {

struct Failure {
    int error;
};

constexpr int end = -1;

// The system reads of one or more channels, in order, and the one that is refused.
struct Reads {
    std::vector<int> channels;  // the channel of each read
    int refused = -1;           // -1 none, 0 every read, N the Nth read of all
    int error = 75;             // what a refused read raises
};

// An input channel over a disk file: one system read per buffer, the data ending at the physical
// end or at the first Ctrl-Z, the end final once met.
class Channel {
public:
    // A channel whose reads are counted on their own.
    Channel(std::string file, size_t bufferSize, int failingRead = -1, int readError = 75)
        : file(std::move(file)), bufferSize(bufferSize), ownReads{{}, failingRead, readError} {}
    // Channel `number` of several, whose reads are counted together in `reads`.
    Channel(std::string file, size_t bufferSize, Reads& reads, int number)
        : file(std::move(file)), bufferSize(bufferSize), sharedReads(&reads), number(number) {}

    int get() {
        if (!moreData) return end;
        if (at == readUpTo) {
            Reads& reads = sharedReads ? *sharedReads : ownReads;
            reads.channels.push_back(number);
            if (reads.refused == 0 || static_cast<int>(reads.channels.size()) == reads.refused) {
                throw Failure{reads.error};
            }
            const size_t delivered = std::min(bufferSize, file.size() - readUpTo);
            if (delivered == 0) {
                moreData = false;
                return end;
            }
            readUpTo += delivered;
        }
        const uint8_t byte = static_cast<uint8_t>(file[at++]);
        if (byte == 0x1A) {
            --at;
            moreData = false;
            return end;
        }
        return byte;
    }
    void putBack() { --at; }

    int endOfFile() {
        if (!moreData) return -1;
        if (get() == end) return -1;
        putBack();
        return 0;
    }
    uint32_t length() const { return static_cast<uint32_t>(file.size()); }
    const std::string& bytes() const { return file; }
    size_t position() const { return at; }

private:
    std::string file;
    size_t bufferSize;
    Reads ownReads;
    Reads* sharedReads = nullptr;
    int number = 1;
    size_t at = 0;  // the next byte a caller gets
    size_t readUpTo = 0;  // the bytes the system has delivered so far
    bool moreData = true;
};

constexpr int cr = 0x0D, lf = 0x0A, nul = 0x00, space = 0x20, tab = 0x09, comma = 0x2C, quote = 0x22;

// The text one read collects: error 5 once it would reach 32,767 bytes.
struct Collected {
    std::string text;
    void store(int byte) {
        if (text.size() + 1 >= 32767) throw Failure{5};
        text += static_cast<char>(byte);
    }
};

// A CR that ends a read: one LF right after it is consumed, any other byte is left for the next read.
inline void lineEnd(Channel& channel) {
    const int byte = channel.get();
    if (byte != lf && byte != end) channel.putBack();
}

inline std::string readLine(Channel& channel) {
    int byte = channel.get();
    if (byte == end) throw Failure{62};
    Collected line;
    bool afterLf = false;
    for (; byte != end; byte = channel.get()) {
        if (byte == cr && !afterLf) {
            lineEnd(channel);
            break;
        }
        if (byte != nul) line.store(byte);
        afterLf = byte == lf;
    }
    return line.text;
}

// The lines of a pair whose lengths are equal: true when channel 1's lines, until its data ends,
// equal channel 2's read in the same passes. When a failure is thrown, `call` names the call that
// raised it: "endOfFile 1", "readLine 1" or "readLine 2".
inline bool sameLines(Channel& one, Channel& two, std::string* call = nullptr) {
    const auto calling = [call](const char* name) {
        if (call) *call = name;
    };
    for (;;) {
        calling("endOfFile 1");
        if (one.endOfFile() != 0) return true;
        calling("readLine 1");
        const std::string line = readLine(one);
        calling("readLine 2");
        if (readLine(two) != line) return false;
    }
}

// The whole comparison of a pair whose lengths are equal: the lines as sameLines compares them, and
// when they are all the same, every byte of the two files, the ones the lines leave out included.
// The reads of the byte comparison come after those of the lines and are not counted here.
inline bool samePair(Channel& one, Channel& two, std::string* call = nullptr) {
    return sameLines(one, two, call) && one.bytes() == two.bytes();
}

inline std::string readStringField(Channel& channel) {
    int byte;
    do byte = channel.get();
    while (byte == space);
    if (byte == end) throw Failure{62};
    Collected field;
    if (byte == quote) {
        field.store(quote);
        for (byte = channel.get(); byte != end && byte != quote; byte = channel.get()) {
            if (byte != nul) field.store(byte);
        }
        if (byte == quote) {
            do byte = channel.get();
            while (byte == space);
            if (byte == cr) lineEnd(channel);
            else if (byte != end && byte != comma) channel.putBack();
        }
    } else {
        bool afterLf = false;
        for (; byte != end; byte = channel.get()) {
            if (byte == comma) break;
            if (byte == cr && !afterLf) {
                lineEnd(channel);
                break;
            }
            if (byte == lf) {
                afterLf = true;
                continue;
            }
            if (byte != cr && byte != nul) field.store(byte);
            afterLf = false;
        }
    }
    // The value: past leading blanks and LFs, the text between quotes or the rest less closing spaces.
    const std::string& text = field.text;
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
    if (start < text.size() && text[start] == '"') {
        const size_t close = text.find('"', start + 1);
        return text.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    size_t stop = text.size();
    while (stop > start && text[stop - 1] == ' ') --stop;
    return text.substr(start, stop - start);
}

// What DOS answers for current directories: drive number 1 = A:, 0 = the current drive.
struct Drives {
    uint8_t current = 2;                       // 0 = A:
    std::map<uint8_t, std::string> directory;  // drive (0 = A:) to its current directory
};

inline bool invalidNameByte(uint8_t byte) {
    return byte < 0x20 || byte >= 0x7F || std::string("\"+,:;<=>[]|").find(static_cast<char>(byte)) != std::string::npos;
}

inline uint8_t upper(uint8_t byte) { return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 32) : byte; }
inline bool separator(uint8_t byte) { return byte == '\\' || byte == '/'; }

// The fully qualified name DOS is asked to open; throws 64 or 68.
inline std::string fullName(const std::string& name, const Drives& drives) {
    std::string out;
    const auto append = [&out](char byte) {
        out += byte;
        if (out.size() > 129) throw Failure{64};
    };
    size_t next = 0;
    uint8_t letter;
    if (name.size() >= 2 && name[1] == ':') {
        letter = upper(static_cast<uint8_t>(name[0]));
        next = 2;
    } else {
        letter = static_cast<uint8_t>('A' + drives.current);
    }
    append(static_cast<char>(letter));
    append(':');
    if (next == name.size() || !separator(static_cast<uint8_t>(name[next]))) {
        const uint8_t number = static_cast<uint8_t>(letter - 'A' + 1);
        const uint8_t drive = number == 0 ? drives.current : static_cast<uint8_t>(number - 1);
        const auto found = drives.directory.find(drive);
        if (found == drives.directory.end()) throw Failure{68};
        append('\\');
        for (char byte : found->second.substr(0, 63)) append(byte);
        if (out.back() != '\\') append('\\');
    } else {
        append(name[next++]);
    }

    // The component being built: where it starts, what it is so far.
    enum Kind { plain, dot, dotDot };
    size_t start = out.size();
    Kind kind = plain;
    int base = 0;
    bool extension = false;
    bool wildcard = false;
    // A "." goes with the separator after it; a ".." takes the nearest non-empty component before it along.
    const auto resolve = [&]() {
        if (kind == dot) {
            out.resize(start);
            return true;
        }
        if (kind != dotDot) return false;
        size_t stop = start;
        while (stop > 3 && separator(static_cast<uint8_t>(out[stop - 1]))) --stop;
        if (stop <= 3) throw Failure{64};
        while (stop > 3 && !separator(static_cast<uint8_t>(out[stop - 1]))) --stop;
        out.resize(stop);
        return true;
    };
    for (; next < name.size(); ++next) {
        const uint8_t byte = static_cast<uint8_t>(name[next]);
        if (separator(byte)) {
            if (!resolve()) append(static_cast<char>(byte));
            start = out.size();
            kind = plain;
            base = 0;
            extension = wildcard = false;
            continue;
        }
        if (invalidNameByte(byte)) throw Failure{64};
        const uint8_t character = upper(byte);
        if (character == '*' || character == '?') wildcard = true;
        if (character == '.') {
            if (out.size() == start) kind = dot;
            else if (kind == dot) kind = dotDot;
            else if (kind == dotDot || extension) throw Failure{64};
            else extension = true;
            append('.');
            continue;
        }
        if (kind == dotDot) throw Failure{64};
        if (kind == dot) {
            kind = plain;
            extension = true;
        }
        if (!extension && ++base == 9) {
            append('.');
            extension = true;
        }
        append(static_cast<char>(character));
    }
    if (resolve() && out.size() > 3) out.pop_back();
    if (wildcard) throw Failure{64};
    return out;
}

inline std::string errorText(int error) {
    static const std::map<int, std::string> texts = {
        {5, "Illegal function call"},   {7, "Out of memory"},         {14, "Out of string space"},
        {24, "Device timeout"},         {25, "Device fault"},         {27, "Out of paper"},
        {52, "Bad file name or number"}, {53, "File not found"},      {54, "Bad file mode"},
        {55, "File already open"},      {57, "Device I/O error"},     {62, "Input past end of file"},
        {63, "Bad record number"},      {64, "Bad file name"},        {68, "Device unavailable"},
        {70, "Permission denied"},      {71, "Disk not ready"},       {72, "Disk-media error"},
        {75, "Path/File access error"}, {76, "Path not found"},
    };
    const auto found = texts.find(error);
    return found == texts.end() ? "Unprintable error" : found->second;
}

}  // namespace reference
