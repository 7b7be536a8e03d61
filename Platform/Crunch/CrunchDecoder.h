#pragma once
// The Crunch texture decoder as the engine calls it: open a compressed
// container, read its texture information, unpack one mip level of every
// face into caller buffers of plain DXT/ETC blocks, and close it.
//
// This machine has no Crunch decoder. The layer therefore holds a
// replaceable implementation: by default every container is refused at
// BeginDecompress (callers take their "cannot decode" path); a host that
// ships a decoder, or a test, installs its own with SetCrunchDecoder.
//
// Threads: the installed implementation is read without a lock; install it
// before any thread decodes. One context per decode, used by one thread.
#include <cstddef>
#include <cstdint>

namespace crunch
{
    // The block format a container decodes into.
    enum Format : uint32_t
    {
        kFormatDXT1 = 0,
        kFormatDXT3 = 1,
        kFormatDXT5 = 2,
        kFormatETC1 = 3,
        kFormatETC2A = 4,
        kFormatOther = 0xFFFFFFFF,
    };

    struct TextureInfo
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t levels = 0;
        uint32_t faces = 0;
        Format format = kFormatOther;
        // Bytes per 4x4 block of the output (8 or 16).
        uint32_t bytesPerBlock = 0;
        // Writer-defined words; word 0 is the container version the engine checks.
        uint32_t userData[2] = {0, 0};
    };

    typedef void* Context;

    struct Decoder
    {
        // Null when the data is not a container it can read.
        Context (*begin)(const void* data, size_t size);
        bool (*getInfo)(Context context, TextureInfo& info);
        // Unpacks `level` of every face: face i into faces[i], rows rowPitch
        // bytes apart; faceSize bytes available per face.
        bool (*unpackLevel)(Context context, void** faces, uint32_t faceCount, uint32_t faceSize, uint32_t rowPitch, uint32_t level);
        bool (*end)(Context context);
    };

    // The implementation in use (never null).
    const Decoder& GetCrunchDecoder();
    // Installs an implementation; null restores the refusing default.
    // Returns the previous one.
    const Decoder* SetCrunchDecoder(const Decoder* decoder);
}
