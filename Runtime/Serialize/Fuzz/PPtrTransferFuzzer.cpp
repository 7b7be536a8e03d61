// Reads references, texture slots and name-keyed maps from damaged data: the
// first byte picks the block size and whether the data is a serialized
// file's; the rest is read streamed over small blocks, and again by the
// reader that follows a type tree. A count the bytes cannot hold must be
// refused before anything is sized, and nothing may touch memory outside
// the data.
#include "Runtime/Serialize/Fuzz/ReferenceFuzzSubject.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize < 1)
        return 0;
    const uint64_t blockSize = 4 + (input[0] & 0x3F);
    const TransferInstructionFlags flags = (input[0] & 0x80) ? kTransferSerializedFile : kNoTransferInstructionFlags;
    // An exact allocation, so any stray access is seen.
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;

    MemoryCacheReader memory(data.data(), data.size(), blockSize);
    StreamedBinaryRead reader;
    reader.Init(flags).InitRead(memory, 0, data.size());
    ReferenceFuzzSubject streamed;
    reader.TransferRoot(streamed);
    // A failed read keeps no pair of the map it failed in, nor of those after it.
    if (reader.HasFailed() && !streamed.m_Colors.empty())
        __builtin_trap();

    ReferenceFuzzSubject prototype;
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &prototype, sizeof(prototype));
    generator.TransferRoot(prototype);
    SafeBinaryRead safe(tree, data.data(), data.size());
    ReferenceFuzzSubject guided;
    safe.TransferRoot(guided);
    return 0;
}
