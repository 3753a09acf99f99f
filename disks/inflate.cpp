#include "disks/inflate.h"

#include <zlib.h>

namespace disks {

Inflater::Inflater(Deflate kind) : kind(kind), stream(std::make_unique<z_stream_s>()) {}

Inflater::~Inflater() {
    if (ready) inflateEnd(stream.get());
}

Fault Inflater::inflate(const ByteSource& file, uint64_t offset, uint64_t length, uint8_t* output,
                        size_t outputSize, size_t& produced) {
    constexpr size_t piece = 65536;
    produced = 0;
    if (!ready) {
        *stream = z_stream_s{};
        if (inflateInit2(stream.get(), kind == Deflate::raw ? -15 : 15) != Z_OK) return Fault::readFault;
        ready = true;
    } else if (inflateReset(stream.get()) != Z_OK) {
        return Fault::readFault;
    }
    input.resize(piece);
    stream->avail_in = 0;
    stream->next_out = output;
    stream->avail_out = static_cast<uInt>(outputSize);
    for (;;) {
        if (stream->avail_in == 0 && length > 0) {
            const size_t count = length < piece ? static_cast<size_t>(length) : piece;
            if (Fault fault = file.read(offset, input.data(), count); fault != Fault::none) return fault;
            offset += count;
            length -= count;
            stream->next_in = input.data();
            stream->avail_in = static_cast<uInt>(count);
        }
        const int result = ::inflate(stream.get(), length == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced = outputSize - stream->avail_out;
        // A full output before the stream's end is the whole unit: a writer may pad what follows it.
        if (result == Z_STREAM_END || stream->avail_out == 0) return Fault::none;
        if ((result != Z_OK && result != Z_BUF_ERROR) || (stream->avail_in == 0 && length == 0) ||
            (result == Z_BUF_ERROR && stream->avail_in != 0)) {
            return Fault::readFault;
        }
    }
}

}  // namespace disks
