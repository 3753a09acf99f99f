// The line scanner against the reference model: the same lines, and the same whole lines, however
// the bytes are cut into windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "services/lineScanner.h"

namespace {

const uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The lines the reference reads until its data ends, and where each read leaves the channel.
struct ReferenceLines {
    std::vector<std::string> lines;
    std::vector<size_t> ends;
};

ReferenceLines referenceLines(const std::string& data) {
    reference::Channel channel(data, 512);
    ReferenceLines read;
    while (channel.endOfFile() == 0) {
        read.lines.push_back(reference::readLine(channel));
        read.ends.push_back(channel.position());
    }
    return read;
}

// The lines as a reader reads them with the scanner, in windows of `size` bytes cut at the same
// places in the data as a channel's buffers.
ReferenceLines scannedLines(const std::string& data, size_t size) {
    const uint8_t* const bytes = bytesOf(data);
    ReferenceLines read;
    size_t at = 0;
    while (at < data.size() && data[at] != '\x1A') {
        std::string line;
        bool afterLf = false;
        for (;;) {
            const size_t count = std::min((at / size + 1) * size, data.size()) - at;
            if (count == 0) break;  // the data ends with the window
            const lineScanner::LineScan scan = lineScanner::scanLine(bytes + at, count, afterLf);
            std::string part(data, at, scan.length);
            part.erase(std::remove(part.begin(), part.end(), '\0'), part.end());
            EXPECT_EQ(lineScanner::keptLength(bytes + at, static_cast<uint16_t>(scan.length)), part.size());
            line += part;
            if (scan.stop == lineScanner::LineStop::windowEnd) {
                at += count;
                afterLf = scan.afterLf;
                continue;
            }
            at += scan.length;
            if (scan.stop == lineScanner::LineStop::lineEnd) {
                ++at;
                if (at < data.size() && lineScanner::goesWithLineEnd(bytes[at])) ++at;
            }
            break;
        }
        read.lines.push_back(line);
        read.ends.push_back(at);
        if (at < data.size() && data[at] == '\x1A') break;
    }
    return read;
}

std::vector<std::string> cases() {
    std::vector<std::string> all = {
        "ab\r\ncd", "\r\r", "a\nb\r\n", "a\n\rb\r", "ab\r\n\rx", std::string("a\0b\r", 4), "ab\x1A" "cd",
        std::string("a\n\0\rb", 5), "\n\r\n\r\r\n", "\r\n\r\n", "a\n\n\rb\r\n\x1A\r", "", "\x1A",
    };
    std::mt19937 random(20261225);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x1A'};
    const std::vector<double> weights = {30, 30, 10, 10, 5, 0.3};
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    for (int i = 0; i < 400; ++i) {
        std::string bytes(std::uniform_int_distribution<size_t>(0, 600)(random), 'a');
        for (char& byte : bytes) byte = alphabet[pick(random)];
        all.push_back(bytes);
    }
    return all;
}

std::string shown(const std::string& bytes) {
    std::string out;
    for (const unsigned char byte : bytes) {
        out += byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : "<" + std::to_string(byte) + ">";
    }
    return out;
}

TEST(LineScanner, LinesInWindowsOfAnyLength) {
    for (const std::string& data : cases()) {
        const ReferenceLines expected = referenceLines(data);
        for (const size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{512}, size_t{4096}}) {
            const ReferenceLines actual = scannedLines(data, size);
            EXPECT_EQ(actual.lines, expected.lines) << shown(data) << " in windows of " << size;
            EXPECT_EQ(actual.ends, expected.ends) << shown(data) << " in windows of " << size;
        }
    }
}

// For a window cut anywhere in data without a Ctrl-Z: where the last line that begins in it begins.
TEST(LineScanner, WholeLinesEndWhereTheLastLineInTheWindowBegins) {
    for (std::string data : cases()) {
        data.erase(std::remove(data.begin(), data.end(), '\x1A'), data.end());
        const std::vector<size_t> ends = referenceLines(data).ends;
        for (size_t count = 0; count <= data.size(); ++count) {
            size_t expected = 0;
            for (const size_t end : ends) {
                if (end < count) expected = end;
            }
            EXPECT_EQ(lineScanner::wholeLines(bytesOf(data), count), expected) << shown(data) << ", " << count << " bytes";
        }
    }
}

// For data without a Ctrl-Z, from any place in it, inside a line or on an LF that a line end
// consumes: the first line-ending CR there or after it.
TEST(LineScanner, NextLineEndFromAnywhere) {
    for (std::string data : cases()) {
        data.erase(std::remove(data.begin(), data.end(), '\x1A'), data.end());
        const ReferenceLines read = referenceLines(data);
        std::vector<size_t> lineEnds;  // where the reference's lines end by a CR
        for (size_t k = 0, start = 0; k < read.lines.size(); start = read.ends[k++]) {
            std::string raw = data.substr(start, read.ends[k] - start);
            raw.erase(std::remove(raw.begin(), raw.end(), '\0'), raw.end());
            if (raw == read.lines[k]) continue;  // ended by the end of the data
            lineEnds.push_back(data[read.ends[k] - 1] == '\r' ? read.ends[k] - 1 : read.ends[k] - 2);
        }
        for (size_t from = 0; from <= data.size(); ++from) {
            size_t expected = data.size();
            for (const size_t end : lineEnds) {
                if (end >= from) {
                    expected = end;
                    break;
                }
            }
            EXPECT_EQ(lineScanner::nextLineEnd(bytesOf(data), from, data.size()), expected) << shown(data) << " from " << from;
        }
    }
}

TEST(LineScanner, KeepInPlaceDropsTheNuls) {
    for (const std::string& data : cases()) {
        std::string kept = data;
        kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
        std::string bytes = data;
        const uint16_t count = lineScanner::keepInPlace(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
        EXPECT_EQ(bytes.substr(0, count), kept) << shown(data);
    }
}

}  // namespace
