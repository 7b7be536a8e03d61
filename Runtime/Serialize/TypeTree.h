#pragma once
// A type tree: the serialized layout of one class, one node per field, kept
// flat in pre-order (a node, its whole subtree, then its next sibling) with
// each node's depth, so parents, children and siblings are found by scanning
// levels.
//
// Nodes and the strings they name live in one reference-counted block,
// `TypeTreeShareableData`, which any number of `TypeTree` handles share;
// copying a tree copies a pointer. A block is written only by the one that
// creates it (the stored-tree reader, the type-tree generator) before it is
// shared; reference counts are atomic, so handles may be copied and dropped
// on any thread.
//
// Names are 32-bit offsets: bit 31 clear, into the block's local string
// buffer; bit 31 set, into the engine's common-string buffer, so the usual
// names cost no storage and compare by address.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

// One node; 32 bytes, the same in memory and in the current stored form.
struct TypeTreeNode
{
    enum : uint8_t
    {
        kFlagIsArray = 1,
        kFlagIsManagedReference = 2,
        kFlagIsManagedReferenceRegistry = 4,
        kFlagIsArrayOfRefs = 8,
    };
    enum : uint32_t { kCommonStringBit = 0x80000000u };

    uint16_t m_Version = 1;
    uint8_t m_Level = 0;
    uint8_t m_TypeFlags = 0;
    uint32_t m_TypeStrOffset = 0;
    uint32_t m_NameStrOffset = 0;
    int32_t m_ByteSize = -1;   // -1: the size varies
    int32_t m_Index = -1;
    TransferMetaFlags m_MetaFlag = kNoTransferFlags;
    uint64_t m_RefTypeHash = 0;

    bool IsArray() const { return (m_TypeFlags & kFlagIsArray) != 0; }
};
static_assert(sizeof(TypeTreeNode) == 32, "the stored node form is 32 bytes");

// The shared block of one tree. Created with one reference; `Release` frees
// it when the last holder lets go.
class TypeTreeShareableData
{
public:
    explicit TypeTreeShareableData(MemLabelId label);
    TypeTreeShareableData(const TypeTreeShareableData&) = delete;
    TypeTreeShareableData& operator=(const TypeTreeShareableData&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    void Release();
    int RefCount() const { return m_RefCount.load(); }

    dynamic_array<TypeTreeNode>& Nodes() { return m_Nodes; }
    const dynamic_array<TypeTreeNode>& Nodes() const { return m_Nodes; }
    dynamic_array<char>& StringBuffer() { return m_StringBuffer; }
    const dynamic_array<char>& StringBuffer() const { return m_StringBuffer; }
    dynamic_array<uint32_t>& ByteOffsets() { return m_ByteOffsets; }
    const dynamic_array<uint32_t>& ByteOffsets() const { return m_ByteOffsets; }
    TransferInstructionFlags GetGenerationFlags() const { return m_FlagsAtGeneration; }
    void SetGenerationFlags(TransferInstructionFlags flags) { m_FlagsAtGeneration = flags; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // The offset of text: a common string, an equal local string, or the
    // text appended to the local buffer.
    void CreateString(uint32_t& offset, const char* text);
    // Appends a default node one level below the parent; callers add nodes
    // in pre-order.
    int AddChildNode(int parentIndex);
    // The text an offset names; an offset that lies outside its buffer
    // reads as the empty text.
    const char* GetString(uint32_t offset) const;
    // True when every node's type and name offsets name a terminated string
    // inside their buffer.
    bool HasValidStringOffsets() const;

    // The stored blob forms: 32-byte nodes (format 18 and later) and
    // 24-byte nodes (formats 10 and 12 to 17). False when the bytes are too
    // few for the counts or a string offset points outside its buffer.
    bool BlobRead(const uint8_t*& cursor, const uint8_t* end, uint32_t version, bool swap);
    bool BlobReadV17AndPrior(const uint8_t*& cursor, const uint8_t* end, uint32_t version, bool swap);

    // Only `Release` destroys a block.
    ~TypeTreeShareableData() = default;

private:

    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<uint32_t> m_ByteOffsets;
    TransferInstructionFlags m_FlagsAtGeneration;
    std::atomic<int32_t> m_RefCount;
    MemLabelId m_Label;
};

class TypeTreeIterator;

// A handle on a shared block, plus the type trees of the managed-reference
// types the data may hold.
class TypeTree
{
public:
    class Pool;

    explicit TypeTree(MemLabelId label = kMemTypeTree);
    TypeTree(TypeTreeShareableData* data, MemLabelId label);
    TypeTree(const TypeTree& other);
    TypeTree& operator=(const TypeTree& other);
    ~TypeTree();

    void SetReferencedTypes(Pool* pool, bool borrowed);
    Pool* GetReferencedTypes() const { return m_ReferencedTypes; }

    TypeTreeShareableData* GetData() const { return m_Data; }
    dynamic_array<TypeTreeNode>& Nodes() { return m_Data->Nodes(); }
    const dynamic_array<TypeTreeNode>& Nodes() const { return m_Data->Nodes(); }
    // A tree with only its default root: nothing was generated or read.
    bool IsEmpty() const;
    TypeTreeIterator Root() const;

    void AssignTypeString(const TypeTreeIterator& it, const char* text);
    void AssignNameString(const TypeTreeIterator& it, const char* text);
    // Grows the byte-offset array to the node's index + 1 (new entries
    // 0xFFFFFFFF) and stores the offset.
    void AssignByteOffset(const TypeTreeIterator& it, uint32_t offset);

private:
    TypeTreeShareableData* m_Data;
    Pool* m_ReferencedTypes;
    bool m_PoolBorrowed;
};

// The type trees of managed-reference types, by type signature.
class TypeTree::Pool
{
public:
    Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    void Release();

    dynamic_array<std::pair<uint64_t, TypeTree> >& Entries() { return m_Entries; }

    // Only `Release` destroys a pool.
    ~Pool() = default;

private:
    dynamic_array<std::pair<uint64_t, TypeTree> > m_Entries;
    std::atomic<int32_t> m_RefCount;
};

// A position in a tree; the null iterator (end) has no data.
class TypeTreeIterator
{
public:
    TypeTreeIterator() : m_Tree(nullptr), m_Data(nullptr), m_Index(0) {}
    TypeTreeIterator(const TypeTree* tree, int index)
        : m_Tree(tree), m_Data(tree ? tree->GetData() : nullptr), m_Index(index)
    {
        if (m_Data != nullptr && (index < 0 || size_t(index) >= m_Data->Nodes().size()))
            m_Data = nullptr;
    }

    bool IsNull() const { return m_Data == nullptr; }
    const TypeTreeNode& GetNode() const { return m_Data->Nodes()[m_Index]; }
    int Index() const { return m_Index; }
    const TypeTree* Tree() const { return m_Tree; }
    const char* Name() const { return m_Data->GetString(GetNode().m_NameStrOffset); }
    const char* Type() const { return m_Data->GetString(GetNode().m_TypeStrOffset); }
    // Where the generator found the field in the live object, or 0xFFFFFFFF.
    uint32_t GetByteOffset() const;

    TypeTreeIterator Children() const;
    TypeTreeIterator Next() const;
    TypeTreeIterator Father() const;
    TypeTreeIterator Last() const;
    // The child with this field name, or the null iterator.
    TypeTreeIterator FindChild(const char* name) const;

    bool operator==(const TypeTreeIterator& o) const { return m_Data == o.m_Data && (m_Data == nullptr || m_Index == o.m_Index); }

private:
    const TypeTree* m_Tree;
    const TypeTreeShareableData* m_Data;
    int m_Index;
};

// A node string compared with other text: two common strings compare by
// address, anything else byte by byte.
class TypeTreeString
{
public:
    explicit TypeTreeString(const char* text) : m_Text(text) {}
    bool operator==(const char* other) const;
    bool operator!=(const char* other) const { return !(*this == other); }
    const char* c_str() const { return m_Text; }

private:
    const char* m_Text;
};

namespace Zelto
{
namespace CommonString
{
    extern const char* const BufferBegin;
    extern const char* const BufferEnd;
}
}

// Named common strings, pointers into the common-string buffer.
extern const char* const gLiteral_Array;
extern const char* const gLiteral_bool;
extern const char* const gLiteral_char;
extern const char* const gLiteral_ColorRGBA;
extern const char* const gLiteral_double;
extern const char* const gLiteral_first;
extern const char* const gLiteral_float;
extern const char* const gLiteral_int;
extern const char* const gLiteral_map;
extern const char* const gLiteral_pair;
extern const char* const gLiteral_PPtr_Object;
extern const char* const gLiteral_Quaternionf;
extern const char* const gLiteral_Rectf;
extern const char* const gLiteral_RectInt;
extern const char* const gLiteral_second;
extern const char* const gLiteral_set;
extern const char* const gLiteral_SInt16;
extern const char* const gLiteral_SInt32;
extern const char* const gLiteral_SInt64;
extern const char* const gLiteral_SInt8;
extern const char* const gLiteral_staticvector;
extern const char* const gLiteral_string;
extern const char* const gLiteral_UInt16;
extern const char* const gLiteral_UInt32;
extern const char* const gLiteral_UInt64;
extern const char* const gLiteral_UInt8;
extern const char* const gLiteral_unsigned_int;
extern const char* const gLiteral_vector;
extern const char* const gLiteral_Vector2f;
extern const char* const gLiteral_Vector3f;
extern const char* const gLiteral_Vector4f;
