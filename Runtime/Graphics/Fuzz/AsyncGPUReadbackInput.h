#pragma once
// The input layout of the asynchronous-readback fuzz target, shared with its
// seed writer: what a script hands to a readback request (source, region,
// format, destination capacity), with every field read from the bytes in
// order and missing bytes read as zero.
#include <cstdint>
#include <cstring>
#include <vector>

namespace readbackfuzz
{
    enum SourceKind : uint8_t { kBuffer = 0, kTexture2D, kTexture3D, kTexture2DArray, kSourceKindCount };

    struct Input
    {
        uint8_t kind = 0;
        // Texture size (1..64 after folding; depth 1..8) or buffer size.
        uint8_t width = 0, height = 0, depth = 0;
        uint8_t sourceFormat = 0;  // index into the target's list
        uint8_t mipChain = 0;
        uint8_t wholeMip = 0;      // bit 0: the whole-mip request form
        uint8_t rawFormat = 0;     // bit 0: `format` is a raw format value
        uint16_t format = 0;
        uint32_t mip = 0, x = 0, regionWidth = 0, y = 0, regionHeight = 0, z = 0, regionDepth = 0;
        uint32_t capacity = 0;     // folded below 1 MB
        uint16_t bufferSize = 0;
        uint32_t size = 0, offset = 0;

        template<class Visit>
        void Fields(Visit&& visit)
        {
            visit(kind); visit(width); visit(height); visit(depth); visit(sourceFormat); visit(mipChain); visit(wholeMip);
            visit(rawFormat); visit(format); visit(mip); visit(x); visit(regionWidth); visit(y); visit(regionHeight); visit(z);
            visit(regionDepth); visit(capacity); visit(bufferSize); visit(size); visit(offset);
        }

        static Input Read(const uint8_t* data, size_t size)
        {
            Input input;
            size_t at = 0;
            input.Fields([&](auto& field) {
                uint8_t bytes[sizeof(field)] = {};
                for (size_t i = 0; i < sizeof(field) && at < size; ++i)
                    bytes[i] = data[at++];
                std::memcpy(&field, bytes, sizeof(field));
            });
            return input;
        }

        std::vector<uint8_t> Write()
        {
            std::vector<uint8_t> out;
            Fields([&](auto& field) {
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&field);
                out.insert(out.end(), bytes, bytes + sizeof(field));
            });
            return out;
        }
    };
}
