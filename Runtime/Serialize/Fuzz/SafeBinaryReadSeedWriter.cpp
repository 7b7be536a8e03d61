// Writes the safe-reader fuzzer's seeds: the subject in today's layout and
// in an older one, each in both byte orders.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Serialize/Fuzz/SafeReadFuzzSubject.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeIO.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    // Writes two seeds from one value. The tree comes from the same transfer routine as the bytes,
    // so each stored layout matches its data until the fuzzer damages it.
    template<class T>
    bool Write(const char* folder, const std::string& name, T& value)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(value);
        StreamedBinaryWrite writer;
        writer.TransferRoot(value);
        std::vector<uint8_t> data(writer.GetBuffer().begin(), writer.GetBuffer().end());
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        TypeTreeIO::WriteTypeTree(tree, blob, 21, false);
        bool ok = true;
        // The bytes carry over between passes: the first stores them as written, the second swaps
        // them in place once. The tree and its length are not swapped, since the fuzzer reads both
        // in native order and applies the selector bit to the object's bytes alone.
        for (int swapped = 0; swapped < 2; ++swapped)
        {
            if (swapped)
                SerializedFileWriter::SwapAlongTree(tree, data);
            // Built in a buffer reserved up front: GCC 12 misreads inserts
            // into a one-byte vector as copies out of its bounds.
            std::vector<uint8_t> seed;
            seed.reserve(1 + 4 + blob.size() + data.size());
            seed.push_back(uint8_t(swapped));
            const uint32_t size = uint32_t(blob.size());
            const auto* sizeBytes = reinterpret_cast<const uint8_t*>(&size);
            std::copy(sizeBytes, sizeBytes + 4, std::back_inserter(seed));
            std::copy(blob.begin(), blob.end(), std::back_inserter(seed));
            std::copy(data.begin(), data.end(), std::back_inserter(seed));
            // The write stands before "&& ok", so a failure is remembered but the other byte order
            // is still written.
            ok = fuzzseeds::WriteSeed(folder, name + (swapped ? "-swapped" : ""), seed) && ok;
        }
        return ok;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    safereadfuzz::Inner inner;
    inner.id = 7;
    inner.label = core::string("lips");
    inner.weights = {0.5f, 0.25f, 1.0f};
    safereadfuzz::Subject current;
    current.count = 3;
    current.scale = 1.5;
    current.flag = 1;
    current.small = -4;
    // Needs 41 bits, so a reader that kept just the low 32 would return 0.
    current.big = 1ull << 40;
    current.items = {inner, inner};
    current.numbers = {1, 2, 3, 4};
    current.name = core::string("subject");
    current.blob = {1, 2, 3, 4, 5};
    // Reports the type name "Subject" too, but at version 1 instead of 3, with fields reordered,
    // narrowed or absent.
    safereadfuzz::OldSubject old;
    old.items = {inner};
    old.scale = 0.75f;
    old.count = -2;
    // Above 127, so widening this byte as signed would give -56.
    old.smallAsByte = 200;
    // Stored as "m_Title", which the fuzzer registers as a former name of "m_Name".
    old.formerName = core::string("former");
    old.numbers = {-1, 2};
    const bool ok = Write(argv[1], "current", current) && Write(argv[1], "old", old);
    return ok ? 0 : 1;
}
