// Reads a stored type tree from the input, as a damaged serialized file
// would present it: the first byte chooses the file format version, the
// second the byte order, the rest is the stored tree. A tree the reader
// accepts must name only terminated strings inside its buffers, walk without
// leaving its node array, and read back the same after being written again.
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeIO.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize < 2)
        return 0;
    const uint32_t version = 2 + input[0] % 21;  // formats 2 to 22
    const bool swap = (input[1] & 1) != 0;
    const uint8_t* cursor = input + 2;
    const uint8_t* end = input + inputSize;

    TypeTree tree;
    if (!TypeTreeIO::ReadTypeTree(tree, cursor, end, version, swap))
        return 0;
    if (cursor < input + 2 || cursor > end)
        std::abort();

    size_t total = 0;
    const size_t count = tree.Nodes().size();
    for (size_t i = 0; i < count; ++i)
    {
        const TypeTreeIterator it(&tree, int(i));
        total += std::strlen(it.Type()) + std::strlen(it.Name());
        const TypeTreeIterator children = it.Children();
        const TypeTreeIterator next = it.Next();
        const TypeTreeIterator father = it.Father();
        if ((!children.IsNull() && children.Index() != int(i) + 1) || (!next.IsNull() && next.Index() <= int(i)) ||
            (!father.IsNull() && father.Index() >= int(i)))
            std::abort();
        it.Last();
    }

    dynamic_array<uint8_t> written(kMemTypeTree);
    TypeTreeIO::WriteTypeTree(tree, written, version, swap);
    const uint8_t* again = written.data();
    TypeTree back;
    if (!TypeTreeIO::ReadTypeTree(back, again, written.data() + written.size(), version, swap))
        std::abort();
    if (again != written.data() + written.size() || back.Nodes().size() != count)
        std::abort();
    for (size_t i = 0; i < count; ++i)
    {
        if (std::strcmp(TypeTreeIterator(&tree, int(i)).Name(), TypeTreeIterator(&back, int(i)).Name()) != 0 ||
            tree.Nodes()[i].m_Level != back.Nodes()[i].m_Level)
            std::abort();
    }
    return total == size_t(-1);
}
