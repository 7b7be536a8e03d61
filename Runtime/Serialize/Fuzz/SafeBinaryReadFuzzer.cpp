// Reads damaged data, under a damaged stored layout, through the safe reader.
// Input: a selector byte (bit 0: the data is byte-swapped), a 32-bit length,
// a stored type tree of that many bytes in the current blob form, then the
// object's bytes. Whatever the layout and the bytes say, the reader may not
// touch memory outside the data, may not size containers beyond twice what
// the bytes could hold, and must come back.
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/Fuzz/SafeReadFuzzSubject.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Serialize/TypeTreeIO.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const bool s_Started = [] {
        InitializeStdConverters();
        RegisterAllowNameConversion("Subject", "m_Title", "m_Name");
        return true;
    }();
    (void)s_Started;
    if (inputSize < 5)
        return 0;
    const bool swapped = (input[0] & 1) != 0;
    uint32_t treeSize = 0;
    std::memcpy(&treeSize, input + 1, 4);
    if (treeSize > inputSize - 5)
        return 0;
    ScopedLogCapture log;
    TypeTree tree;
    const uint8_t* cursor = input + 5;
    if (!TypeTreeIO::ReadTypeTree(tree, cursor, input + 5 + treeSize, 21, false))
        return 0;
    // An exact allocation, so any stray access is seen.
    const std::vector<uint8_t> data(input + 5 + treeSize, input + inputSize);
    safereadfuzz::Subject subject;
    SafeBinaryRead reader(tree, data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
    reader.TransferRoot(subject);
    // Fixed-size elements lie one after another in the data; those that may
    // take no bytes share an allowance of one per byte.
    size_t elements = subject.items.size() + subject.numbers.size() + subject.name.size() + subject.blob.size();
    for (const safereadfuzz::Inner& inner : subject.items)
        elements += inner.label.size() + inner.weights.size();
    if (elements > 2 * data.size())
        __builtin_trap();
    return 0;
}
