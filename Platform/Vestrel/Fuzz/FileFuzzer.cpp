// The loader over raw file bytes, as a model file reaches it: the first byte
// chooses a plain file or one XOR-ed with a key of 1 to 8 bytes that follow
// it, so mutations reach both the file verifier and the key decoding. A
// network that loads runs once on each kernel path.

#include "Platform/Vestrel/Fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const size_t keyLength = mode & 0x80 ? size_t(mode & 0x07) + 1 : 0;
    if (size < 1 + keyLength)
        return 0;
    const uint8_t* key = data + 1;
    const uint8_t* file = key + keyLength;
    Vestrel::Fuzzing::LoadAndRun(std::vector<uint8_t>(file, data + size), keyLength > 0 ? key : nullptr,
                                 int32_t(keyLength), /*compareKernels*/ false);
    return 0;
}
