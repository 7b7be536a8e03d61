#pragma once
// The video resource server fuzzer's input: a header of three little-endian
// 32-bit words (request offset, request length, read chunk size), then the
// bytes the data provider serves (a clip, or anything).
#include <cstdint>
#include <cstring>
#include <vector>

namespace video_fuzz
{
    constexpr size_t kHeaderSize = 12;

    inline std::vector<uint8_t> Encode(uint32_t offset, uint32_t length, uint32_t chunk, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> out(kHeaderSize);
        const uint32_t words[3] = {offset, length, chunk};
        for (int w = 0; w < 3; ++w)
            for (int b = 0; b < 4; ++b)
                out[size_t(w * 4 + b)] = uint8_t(words[w] >> (8 * b));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    inline uint32_t Word(const uint8_t* data, int index)
    {
        uint32_t value = 0;
        for (int b = 0; b < 4; ++b)
            value |= uint32_t(data[index * 4 + b]) << (8 * b);
        return value;
    }
}
