#pragma once
// Shared by the fuzz targets of the objects a scene load reads from files
// (preload data, the resources index): reads the input into a fresh object
// streamed over small blocks, then again by the reader that follows the
// class's type tree. The first byte picks the block size and whether the
// data is a serialized file's. A count the bytes cannot hold must be refused
// before anything is sized; nothing may touch memory outside the data.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

namespace scenefuzz
{
    // Calls check(object) after each of the two reads; the object is
    // destroyed afterwards.
    template<class T, class Check>
    void ReadBothWays(const uint8_t* input, size_t inputSize, Check check)
    {
        if (inputSize < 1)
            return;
        EnsureObjectSystemInitialized();
        const uint64_t blockSize = 4 + (input[0] & 0x3F);
        const TransferInstructionFlags flags = (input[0] & 0x80) ? kTransferSerializedFile : kNoTransferInstructionFlags;
        // An exact allocation, so any stray access is seen.
        const std::vector<uint8_t> data(input + 1, input + inputSize);
        ScopedLogCapture log;
        {
            T* object = Object::Produce<T>();
            MemoryCacheReader memory(data.data(), data.size(), blockSize);
            StreamedBinaryRead reader;
            reader.Init(flags).InitRead(memory, 0, data.size());
            reader.TransferRoot(*object);
            check(*object);
            DestroySingleObject(object);
        }
        {
            T* prototype = Object::Produce<T>();
            TypeTree tree;
            GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, prototype, sizeof(T));
            generator.TransferRoot(*prototype);
            SafeBinaryRead safe(tree, data.data(), data.size());
            safe.TransferRoot(*prototype);
            check(*prototype);
            DestroySingleObject(prototype);
        }
    }

    // The object's bytes behind the selector byte, for seeds.
    template<class T>
    std::vector<uint8_t> Seed(T& object, uint8_t selector)
    {
        StreamedBinaryWrite writer((selector & 0x80) ? kTransferSerializedFile : kNoTransferInstructionFlags);
        writer.TransferRoot(object);
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        return bytes;
    }
}
