// Drives the cached reader with positions and sizes taken from the input, as
// a damaged file's offsets would, over in-memory blocks of a chosen size.
// Every read the reader serves without raising its out-of-bounds flag must
// give the data's own bytes; a read that raises it gives zeros; nothing may
// touch memory outside the data.
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/MemoryCacher.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    uint16_t Take16(const uint8_t*& at, const uint8_t* end)
    {
        uint16_t value = 0;
        for (int i = 0; i < 2 && at < end; ++i)
            value = uint16_t(value | (*at++ << (8 * i)));
        return value;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize < 6)
        return 0;
    const uint8_t* at = input;
    const uint8_t* end = input + inputSize;
    uint64_t blockSize = 1 + *at++ % 64;
    uint64_t dataSize = Take16(at, end) % 2048;
    uint64_t minimum = Take16(at, end) % (dataSize + 16);
    uint64_t length = Take16(at, end) % (dataSize + 16);
    // The data lives in its own exact allocation so that any stray access
    // is seen.
    std::vector<uint8_t> data(dataSize);
    for (size_t i = 0; i < dataSize; ++i)
        data[i] = uint8_t(i * 131 + 7);
    MemoryCacheReader memory(data.data(), dataSize, blockSize);
    CachedReader reader;
    reader.InitRead(memory, minimum, length);
    std::vector<uint8_t> out;
    while (at < end)
    {
        uint8_t op = *at++ % 6;
        uint16_t argument = Take16(at, end);
        uint64_t before = reader.GetPosition();
        bool wasOut = reader.IsOutOfBounds();
        switch (op)
        {
            case 0:
            {
                out.assign(argument % 300, 0xEE);
                reader.Read(out.data(), out.size());
                bool nowOut = reader.IsOutOfBounds();
                if (!nowOut && (before + out.size() > dataSize || (!out.empty() && std::memcmp(out.data(), data.data() + before, out.size()) != 0)))
                    __builtin_trap();
                if (nowOut && !wasOut)
                    for (uint8_t b : out)
                        if (b != 0)
                            __builtin_trap();
                break;
            }
            case 1: reader.SetPosition(argument); break;
            case 2: reader.Skip(argument % 50); break;
            case 3: reader.Align4Read(); break;
            case 4:
            {
                uint32_t value = 0xEEEEEEEE;
                reader.Read(value, argument);
                if (!reader.IsOutOfBounds() && (uint64_t(argument) + 4 > dataSize || std::memcmp(&value, data.data() + argument, 4) != 0))
                    __builtin_trap();
                break;
            }
            default:
            {
                out.assign(1 + argument % blockSize, 0xEE);
                reader.UpdateReadCache(out.data(), out.size());
                if (!reader.IsOutOfBounds() && (before + out.size() > dataSize || (!out.empty() && std::memcmp(out.data(), data.data() + before, out.size()) != 0)))
                    __builtin_trap();
                break;
            }
        }
    }
    reader.End();
    return 0;
}
