#include "disks/inflate.h"

#include <zlib.h>

namespace disks {

Fault inflateInto(Deflate kind, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                  size_t& produced) {
    produced = 0;
    z_stream stream{};
    if (inflateInit2(&stream, kind == Deflate::raw ? -15 : 15) != Z_OK) return Fault::readFault;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(outputSize);
    const int result = inflate(&stream, Z_FINISH);
    produced = outputSize - stream.avail_out;
    inflateEnd(&stream);
    // A full output before the stream's end is the whole unit: a writer may pad what follows it.
    if (result == Z_STREAM_END || ((result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0)) return Fault::none;
    return Fault::readFault;
}

}  // namespace disks
