#include "Murmant/Core/Text/TextUtilities.h"

#include "KeldrinCore/Logging.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <zlib.h>

namespace talvora::murmant {

namespace {

// Compressed size of the bytes as a raw deflate stream at the default level; nothing on failure.
long compressedSize(const unsigned char* data, size_t size, std::string& error) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "deflateInit2 failed";
        return -1;
    }
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(size)) + 16);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    long produced = static_cast<long>(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        error = stream.msg ? stream.msg : "deflate did not finish";
        return -1;
    }
    return produced;
}

float ratio(const unsigned char* data, size_t size) {
    std::string error;
    long compressed = compressedSize(data, size, error);
    if (compressed <= 0) {
        keldrin::Logging::debug("Compression error: " +
                                (error.empty() ? std::string("empty output") : error));
        return std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(size) / static_cast<float>(compressed);
}

} // namespace

float TextUtilities::compressionRatio(const std::vector<int>& tokens) {
    std::vector<unsigned char> bytes(tokens.size() * 4);
    for (size_t i = 0; i < tokens.size(); ++i) {
        auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(tokens[i]));
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + static_cast<size_t>(b)] = static_cast<unsigned char>(value >> (8 * b));
    }
    return ratio(bytes.data(), bytes.size());
}

float TextUtilities::compressionRatio(const std::string& text) {
    if (text.empty()) return std::numeric_limits<float>::infinity();
    return ratio(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace talvora::murmant
