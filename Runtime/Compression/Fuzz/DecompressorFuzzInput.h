#pragma once
// The layout of one fuzz input for the decompressor fuzz targets, shared by
// the targets and the writer of their seed corpus so that the two always
// agree:
//   byte 0      how to decode (whole block, or streaming with the piece size
//               and the finish flag taken from the same byte)
//   bytes 1-3   destination capacity, little-endian, at most kMaxCapacity
//   bytes 4-    the compressed data, as the archive readers hand it over
#include <cstddef>
#include <cstdint>
#include <vector>

namespace decompressorfuzz
{
    constexpr size_t kHeaderSize = 4;
    // Bounds the destination a single input can ask for, so that every run
    // stays fast; the decoders' own limits are far above it.
    constexpr size_t kMaxCapacity = size_t(1) << 20;

    enum Mode : uint8_t
    {
        kModeWholeBlock = 0,
        kModeStreaming = 1,
    };

    struct Input
    {
        Mode mode;
        size_t pieceSize;   // streaming: source bytes offered per call (1-64)
        bool finish;        // streaming: the caller's finish flag
        size_t capacity;
        const uint8_t* data;
        size_t size;
    };

    // False when the input is too short to hold a header.
    inline bool Parse(const uint8_t* bytes, size_t size, Input& out)
    {
        if (size < kHeaderSize)
            return false;
        out.mode = Mode(bytes[0] & 1);
        out.pieceSize = size_t((bytes[0] >> 1) & 63) + 1;
        out.finish = (bytes[0] & 0x80) != 0;
        out.capacity = (size_t(bytes[1]) | size_t(bytes[2]) << 8 | size_t(bytes[3]) << 16) % (kMaxCapacity + 1);
        out.data = bytes + kHeaderSize;
        out.size = size - kHeaderSize;
        return true;
    }

    inline std::vector<uint8_t> Make(uint8_t modeByte, size_t capacity, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> bytes = { modeByte, uint8_t(capacity), uint8_t(capacity >> 8), uint8_t(capacity >> 16) };
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }
}
