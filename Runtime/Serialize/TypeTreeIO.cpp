/*
 * Converts type trees to and from their stored bytes, choosing between the blob and the recursive
 * form by format version. Blob reading is handed to the tree's shared data, while the recursive
 * reader here fills node 0 and then adds children depth first, advancing one cursor through the
 * input. The writers append to the output in the field order the readers expect, so a change to
 * one side needs the same change on the other. Reads are checked against the end of the input, and
 * a failure at any depth ends the whole recursive read.
 */
#include "Runtime/Serialize/TypeTreeIO.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>
#include <utility>

namespace
{
    // The limits of the recursive form: more children per node, or a deeper
    // node, means the header is corrupt.
    const uint32_t kMaxChildCount = 5000;
    // A node at level 49 may exist but may not have children, since 49 + 1 reaches the limit. This
    // also bounds the depth of the recursion in ReadTypeTreeImpl.
    const int kMaxLevel = 50;
    // Complete offset values with the common-string bit set, so a type name can be recognized by
    // comparing one integer instead of its text.
    const uint32_t kSInt32Offset = TypeTreeNode::kCommonStringBit | 807;
    const uint32_t kUInt32Offset = TypeTreeNode::kCommonStringBit | 914;
    const uint32_t kIntOffset = TypeTreeNode::kCommonStringBit | 222;
    const uint32_t kUnsignedIntOffset = TypeTreeNode::kCommonStringBit | 934;

    template<bool kSwap, class T>
    bool ReadValue(const uint8_t*& cursor, const uint8_t* end, T& value)
    {
        // Compares the bytes left rather than forming cursor + sizeof(T), which could point past
        // the buffer. On failure the cursor has not moved.
        if (size_t(end - cursor) < sizeof(T))
            return false;
        // Copied bytewise because names of any length precede the fields, so the cursor need not
        // be aligned for T.
        std::memcpy(&value, cursor, sizeof(T));
        if constexpr (kSwap && sizeof(T) > 1)
        {
            uint8_t* b = reinterpret_cast<uint8_t*>(&value);
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        }
        cursor += sizeof(T);
        return true;
    }

    // Returns a pointer into the input, not a copy, so the text lives as long as the buffer. The
    // search stops at end, and a string without a terminator fails instead of running on.
    bool ReadText(const uint8_t*& cursor, const uint8_t* end, const char*& text)
    {
        const void* nul = std::memchr(cursor, 0, size_t(end - cursor));
        if (nul == nullptr)
            return false;
        text = reinterpret_cast<const char*>(cursor);
        cursor = static_cast<const uint8_t*>(nul) + 1;
        return true;
    }

    void HeaderInvalid()
    {
        ErrorString("Fatal error while reading file. Header is invalid!");
    }

    template<bool kSwap>
    bool ReadTypeTreeImpl(TypeTreeShareableData& data, int index, const uint8_t*& cursor, const uint8_t* end, uint32_t version)
    {
        const char* type;
        const char* name;
        if (!ReadText(cursor, end, type) || !ReadText(cursor, end, name))
            return false;
        {
            TypeTreeNode& node = data.Nodes()[index];
            data.CreateString(node.m_TypeStrOffset, type);
            // Two type names are replaced by their equivalents as they are read, so trees from the
            // recursive form carry the same offsets whichever spelling was stored.
            if (node.m_TypeStrOffset == kSInt32Offset)
                node.m_TypeStrOffset = kIntOffset;
            else if (node.m_TypeStrOffset == kUInt32Offset)
                node.m_TypeStrOffset = kUnsignedIntOffset;
            data.CreateString(node.m_NameStrOffset, name);
        }

        // The initial values matter for format 3, which stores neither index nor meta flags: its
        // nodes keep -1 and 0. After the two names, a node takes 28 bytes in format 2, 16 in
        // format 3 and 24 in the other recursive formats.
        int32_t byteSize = 0, nodeIndex = -1, isArray = 0, nodeVersion = 0, childCount = 0;
        uint32_t metaFlags = 0, unused = 0;
        if (!ReadValue<kSwap>(cursor, end, byteSize))
            return false;
        if (version == 2 && !ReadValue<kSwap>(cursor, end, unused))
            return false;
        if (version != 3 && !ReadValue<kSwap>(cursor, end, nodeIndex))
            return false;
        if (!ReadValue<kSwap>(cursor, end, isArray) || !ReadValue<kSwap>(cursor, end, nodeVersion))
            return false;
        if (version != 3 && !ReadValue<kSwap>(cursor, end, metaFlags))
            return false;
        if (!ReadValue<kSwap>(cursor, end, childCount))
            return false;

        TypeTreeNode& node = data.Nodes()[index];
        node.m_ByteSize = byteSize;
        node.m_Index = nodeIndex;
        node.m_TypeFlags = uint8_t(isArray);
        node.m_Version = uint16_t(nodeVersion);
        node.m_MetaFlag = metaFlags;
        const int level = node.m_Level;

        // The cast also catches negative counts: -1 becomes 4294967295, which is above 5000.
        if (uint32_t(childCount) > kMaxChildCount || (childCount > 0 && level + 1 >= kMaxLevel))
        {
            HeaderInvalid();
            return false;
        }
        for (int32_t i = 0; i < childCount; ++i)
        {
            // AddChildNode may move the node array, so the node reference above is not used from
            // here on. Each child's subtree is read in full before its next sibling is added,
            // which keeps the nodes in pre-order.
            const int child = data.AddChildNode(index);
            if (!ReadTypeTreeImpl<kSwap>(data, child, cursor, end, version))
                return false;
        }
        return true;
    }

    template<class T>
    void Append(dynamic_array<uint8_t>& out, T value, bool swap)
    {
        uint8_t* b = reinterpret_cast<uint8_t*>(&value);
        if (swap)
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        const size_t at = out.size();
        out.resize_uninitialized(at + sizeof(T));
        std::memcpy(out.data() + at, b, sizeof(T));
    }

    void AppendText(dynamic_array<uint8_t>& out, const char* text)
    {
        // The terminator is counted and written too, because ReadText finds the end of a name by
        // it.
        const size_t n = std::strlen(text) + 1;
        const size_t at = out.size();
        out.resize_uninitialized(at + n);
        std::memcpy(out.data() + at, text, n);
    }

    // Fields are appended one by one so that each is swapped by its own width. A record adds up to
    // 2 + 1 + 1 + 5 * 4 = 24 bytes, and the wide form's hash brings it to 32.
    void WriteBlob(const TypeTreeShareableData& data, dynamic_array<uint8_t>& out, bool wide, bool swap)
    {
        const dynamic_array<TypeTreeNode>& nodes = data.Nodes();
        const dynamic_array<char>& strings = data.StringBuffer();
        Append<uint32_t>(out, uint32_t(nodes.size()), swap);
        Append<uint32_t>(out, uint32_t(strings.size()), swap);
        for (const TypeTreeNode& n : nodes)
        {
            Append<uint16_t>(out, n.m_Version, swap);
            Append<uint8_t>(out, n.m_Level, false);
            Append<uint8_t>(out, wide ? n.m_TypeFlags : uint8_t(n.IsArray() ? 1 : 0), false);
            Append<uint32_t>(out, n.m_TypeStrOffset, swap);
            Append<uint32_t>(out, n.m_NameStrOffset, swap);
            Append<int32_t>(out, n.m_ByteSize, swap);
            Append<int32_t>(out, n.m_Index, swap);
            Append<uint32_t>(out, n.m_MetaFlag, swap);
            if (wide)
                Append<uint64_t>(out, n.m_RefTypeHash, false);  // the reader takes it as stored
        }
        const size_t at = out.size();
        // The string buffer is copied whole and unswapped, so the local offsets written in the
        // records stay valid.
        out.resize_uninitialized(at + strings.size());
        if (!strings.empty())
            std::memcpy(out.data() + at, strings.data(), strings.size());
    }

    void WriteRecursive(const TypeTree& tree, dynamic_array<uint8_t>& out, uint32_t version, bool swap)
    {
        // Pre-order is the order of the recursive form: each node is followed
        // at once by its children.
        const size_t count = tree.Nodes().size();
        for (size_t i = 0; i < count; ++i)
        {
            const TypeTreeIterator it(&tree, int(i));
            const TypeTreeNode& n = it.GetNode();
            int32_t children = 0;
            for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
                ++children;
            AppendText(out, it.Type());
            AppendText(out, it.Name());
            Append<int32_t>(out, n.m_ByteSize, swap);
            // Fills the slot that the reader takes into unused and drops; without it the later
            // fields of format 2 would shift by four bytes.
            if (version == 2)
                Append<int32_t>(out, 0, swap);
            if (version != 3)
                Append<int32_t>(out, n.m_Index, swap);
            Append<int32_t>(out, n.m_TypeFlags, swap);
            Append<int32_t>(out, n.m_Version, swap);
            if (version != 3)
                Append<uint32_t>(out, n.m_MetaFlag, swap);
            Append<int32_t>(out, children, swap);
        }
    }
}

bool TypeTreeIO::ReadTypeTree(TypeTree& tree, const uint8_t*& cursor, const uint8_t* end, SerializedFileFormatVersion version, bool swap)
{
    TypeTreeShareableData& data = *tree.GetData();
    if (IsBlobFormat(version))
    {
        if (version >= 18)
            return data.BlobRead(cursor, end, version, swap);
        return data.BlobReadV17AndPrior(cursor, end, version, swap);
    }
    if (swap)
        return ReadTypeTreeImpl<true>(data, 0, cursor, end, version);
    // Index 0 is the default root that a fresh tree already has, so the root is filled in place
    // and only its descendants are added.
    return ReadTypeTreeImpl<false>(data, 0, cursor, end, version);
}

void TypeTreeIO::WriteTypeTree(const TypeTree& tree, dynamic_array<uint8_t>& out, SerializedFileFormatVersion version, bool swap)
{
    if (IsBlobFormat(version))
        WriteBlob(*tree.GetData(), out, version >= 18, swap);
    else
        WriteRecursive(tree, out, version, swap);
}
