#include "disks/inflate.h"

#include <zlib.h>

namespace disks {

Inflater::Inflater(Deflate kind) : kind(kind), stream(std::make_unique<z_stream_s>()) {}

Inflater::~Inflater() {
    if (ready) inflateEnd(stream.get());
}

Fault Inflater::inflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, size_t& produced) {
    produced = 0;
    const int window = kind == Deflate::raw ? -15 : 15;
    if (!ready) {
        *stream = z_stream_s{};
        if (inflateInit2(stream.get(), window) != Z_OK) return Fault::readFault;
        ready = true;
    } else if (inflateReset(stream.get()) != Z_OK) {
        return Fault::readFault;
    }
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = static_cast<uInt>(inputSize);
    stream->next_out = output;
    stream->avail_out = static_cast<uInt>(outputSize);
    const int result = ::inflate(stream.get(), Z_FINISH);
    produced = outputSize - stream->avail_out;
    // A full output before the stream's end is the whole unit: a writer may pad what follows it.
    if (result == Z_STREAM_END || ((result == Z_OK || result == Z_BUF_ERROR) && stream->avail_out == 0)) {
        return Fault::none;
    }
    return Fault::readFault;
}

}  // namespace disks
