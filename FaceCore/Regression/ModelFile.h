#pragma once
// Checked little-endian reads from the aligner's binary model files. Every
// count read from a file is compared with the bytes left before anything is
// sized from it, so a truncated or corrupt file fails cleanly.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace KalethSDK::ModelFile
{
    static_assert(std::endian::native == std::endian::little, "model files are read as little-endian");

    // Bytes between the read position and the end of the file; -1 when the
    // stream cannot seek.
    inline std::int64_t remaining(std::FILE* file)
    {
        const long here = std::ftell(file);
        if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
            return -1;
        const long end = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        return end < here ? -1 : static_cast<std::int64_t>(end - here);
    }

    // True when at least `bytes` are left (always for an unseekable stream;
    // its reads are still checked).
    inline bool fits(std::FILE* file, std::uint64_t bytes)
    {
        const std::int64_t left = remaining(file);
        return left < 0 || bytes <= static_cast<std::uint64_t>(left);
    }

    inline bool readBytes(std::FILE* file, void* data, std::size_t size)
    {
        return size == 0 || std::fread(data, 1, size, file) == size;
    }

    inline bool readInt32(std::FILE* file, std::int32_t& value)
    {
        return readBytes(file, &value, sizeof value);
    }

    inline bool readFloat(std::FILE* file, float& value)
    {
        return readBytes(file, &value, sizeof value);
    }

    inline bool readUInt8(std::FILE* file, std::uint8_t& value)
    {
        return readBytes(file, &value, sizeof value);
    }
}
