/*
 * Stores class layouts as flat node arrays in reference-counted blocks, and reads them from stored
 * blobs or builds them node by node. Tree handles share a block and, optionally, a pool of further
 * trees; copying a handle only adjusts counts. Text goes through one interning step that turns it
 * into a 32-bit offset, and lookups turn the offset back into a pointer. Iterators hold just a
 * position and find relatives by comparing node depths, so they depend on the nodes being in
 * pre-order. A block has to be filled before it is shared, since its arrays are written without
 * locking.
 */
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CommonStringTable.h"

#include <cstring>

namespace Zelto
{
namespace CommonString
{
    const char* const BufferBegin = GetCommonStringBufferBegin();
    const char* const BufferEnd = GetCommonStringBufferEnd();
}
}

namespace
{
    const char* Common(uint32_t offset) { return GetCommonStringBufferBegin() + offset; }

    // The common string equal to text: the table when it has been built,
    // otherwise a scan of the buffer (tools and tests that run without it
    // must still store the same offsets).
    const char* FindCommon(const char* text, size_t length)
    {
        // A pointer already inside the common buffer is its own answer, so neither the table nor
        // the scan is needed.
        if (IsCommonStringPointer(text))
            return text;
        if (GetCommonStringTable() != nullptr)
            return FindCommonString(text, length);
        const char* at = GetCommonStringBufferBegin();
        const char* end = GetCommonStringBufferEnd() - 1;  // the shared empty string is no name
        while (at < end)
        {
            // Strings lie back to back, each ended by NUL: from 76, "bool" has length 4, so the
            // next string starts at 81.
            const size_t n = std::strlen(at);
            if (n == length && std::memcmp(at, text, length) == 0)
                return at;
            at += n + 1;
        }
        return nullptr;
    }
}

// The name only forms the variable's identifier; the offset alone decides which text it points to.
// The numbers must therefore follow the common buffer's layout exactly, and a shift there silently
// changes every later literal.
#define COMMON_LITERAL(name, offset) const char* const gLiteral_##name = Common(offset);
COMMON_LITERAL(Array, 49)
COMMON_LITERAL(bool, 76)
COMMON_LITERAL(char, 81)
COMMON_LITERAL(ColorRGBA, 86)
COMMON_LITERAL(double, 117)
COMMON_LITERAL(first, 155)
COMMON_LITERAL(float, 161)
COMMON_LITERAL(int, 222)
COMMON_LITERAL(map, 241)
COMMON_LITERAL(pair, 543)
COMMON_LITERAL(PPtr_Object, 633)
COMMON_LITERAL(Quaternionf, 741)
COMMON_LITERAL(Rectf, 753)
COMMON_LITERAL(RectInt, 759)
COMMON_LITERAL(second, 778)
COMMON_LITERAL(set, 785)
COMMON_LITERAL(SInt16, 800)
COMMON_LITERAL(SInt32, 807)
COMMON_LITERAL(SInt64, 814)
COMMON_LITERAL(SInt8, 821)
COMMON_LITERAL(staticvector, 827)
COMMON_LITERAL(string, 840)
COMMON_LITERAL(UInt16, 907)
COMMON_LITERAL(UInt32, 914)
COMMON_LITERAL(UInt64, 921)
COMMON_LITERAL(UInt8, 928)
COMMON_LITERAL(unsigned_int, 934)
COMMON_LITERAL(vector, 981)
COMMON_LITERAL(Vector2f, 988)
COMMON_LITERAL(Vector3f, 997)
COMMON_LITERAL(Vector4f, 1006)
#undef COMMON_LITERAL

// ---------------------------------------------------------------------------
// TypeTreeShareableData

TypeTreeShareableData::TypeTreeShareableData(MemLabelId label)
    : m_Nodes(label), m_StringBuffer(label), m_ByteOffsets(label), m_FlagsAtGeneration(0), m_RefCount(1), m_Label(label)
{
    // Every new block starts with a default root at index 0, so AddChildNode(0) has a parent to
    // read and IsEmpty has a node to inspect.
    m_Nodes.push_back(TypeTreeNode());
}

void TypeTreeShareableData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
    {
        TypeTreeShareableData* self = this;
        // Copied out first, because the member goes away with the object being deleted.
        const MemLabelId label = m_Label;
        ZELTO_DELETE(self, label);
    }
}

// The offset may refer to a field of one of this block's own nodes: only the string buffer grows
// here, never the node array, so the reference stays valid.
void TypeTreeShareableData::CreateString(uint32_t& offset, const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    if (const char* common = FindCommon(text, length))
    {
        // For "int" at common offset 222 (0xDE) the stored value is 0x800000DE.
        offset = TypeTreeNode::kCommonStringBit | uint32_t(common - GetCommonStringBufferBegin());
        return;
    }
    const char* buffer = m_StringBuffer.data();
    const size_t size = m_StringBuffer.size();
    for (size_t at = 0; at < size;)
    {
        // The length is bounded by the bytes left, so a last string without a terminator cannot
        // carry the scan past the buffer.
        const size_t n = strnlen(buffer + at, size - at);
        if (n == length && std::memcmp(buffer + at, text, length) == 0)
        {
            offset = uint32_t(at);
            return;
        }
        at += n + 1;
    }
    // New text starts at the old end: with 8 bytes in use, a 4-letter name gets offset 8 and the
    // buffer grows to 13, terminator included.
    offset = uint32_t(size);
    m_StringBuffer.resize_uninitialized(size + length + 1);
    std::memcpy(m_StringBuffer.data() + size, text, length + 1);
}

int TypeTreeShareableData::AddChildNode(int parentIndex)
{
    TypeTreeNode node;
    // The new node goes at the end of the array, not next to its parent. With a root and children
    // A and B already added, a child added to A would land after B, and Father would report B.
    node.m_Level = uint8_t(m_Nodes[parentIndex].m_Level + 1);
    m_Nodes.push_back(node);
    return int(m_Nodes.size()) - 1;
}

const char* TypeTreeShareableData::GetString(uint32_t offset) const
{
    if (offset & TypeTreeNode::kCommonStringBit)
    {
        // 0x8000004C loses its top bit and becomes 76, which is "bool".
        const uint32_t at = offset & ~TypeTreeNode::kCommonStringBit;
        return at < kCommonStringBufferSize ? Common(at) : GetCommonEmptyString();
    }
    // The returned pointer leads into the local buffer and goes stale once CreateString makes that
    // buffer reallocate.
    if (offset < m_StringBuffer.size())
        return m_StringBuffer.data() + offset;
    return GetCommonEmptyString();
}

bool TypeTreeShareableData::HasValidStringOffsets() const
{
    const char* buffer = m_StringBuffer.data();
    const size_t size = m_StringBuffer.size();
    auto valid = [&](uint32_t offset) {
        if (offset & TypeTreeNode::kCommonStringBit)
            return (offset & ~TypeTreeNode::kCommonStringBit) < kCommonStringBufferSize;  // the buffer ends in NUL
        if (size == 0)
            return offset == 0;  // reads as the empty text
        // Being in range is not enough: readers of the text run on to a NUL, so one must exist
        // between the offset and the buffer's end.
        return offset < size && std::memchr(buffer + offset, 0, size - offset) != nullptr;
    };
    for (const TypeTreeNode& node : m_Nodes)
        if (!valid(node.m_TypeStrOffset) || !valid(node.m_NameStrOffset))
            return false;
    return true;
}

namespace
{
    template<class T>
    T Load(const uint8_t* at, bool swap)
    {
        T v;
        // Copied bytewise because a value in the blob may sit at an address not aligned for T.
        std::memcpy(&v, at, sizeof(T));
        if (swap)
        {
            uint8_t* b = reinterpret_cast<uint8_t*>(&v);
            // Swapping mirrored pairs up to the middle reverses the value; for 4 bytes that is 0
            // with 3, then 1 with 2.
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        }
        return v;
    }

    // Both blob forms: the counts, the node records, the strings.
    template<size_t kRecordSize>
    bool ReadBlob(TypeTreeShareableData& data, const uint8_t*& cursor, const uint8_t* end, bool swap)
    {
        if (end - cursor < 4)
            return false;
        const uint32_t count = Load<uint32_t>(cursor, swap);
        cursor += 4;
        // An empty tree is stored as the count alone, with no string size after it. The block is
        // left as it was, so a fresh one keeps its default root and still counts as empty.
        if (count == 0)
            return true;
        if (end - cursor < 4)
            return false;
        const uint32_t stringSize = Load<uint32_t>(cursor, swap);
        cursor += 4;
        // Both counts are checked against the bytes that remain before
        // anything is sized from them.
        const uint64_t need = uint64_t(count) * kRecordSize + stringSize;
        // The sum is 64-bit because 0x08000000 records of 32 bytes would wrap to 0 in 32 bits and
        // pass this check.
        if (need > uint64_t(end - cursor))
            return false;

        dynamic_array<TypeTreeNode>& nodes = data.Nodes();
        // The new nodes hold no defaults, so the loop has to assign every field, including the
        // hash that 24-byte records lack.
        nodes.resize_uninitialized(count);
        const uint8_t* record = cursor;
        for (uint32_t i = 0; i < count; ++i, record += kRecordSize)
        {
            TypeTreeNode& n = nodes[i];
            n.m_Version = Load<uint16_t>(record, swap);
            n.m_Level = record[2];
            n.m_TypeFlags = record[3];
            n.m_TypeStrOffset = Load<uint32_t>(record + 4, swap);
            n.m_NameStrOffset = Load<uint32_t>(record + 8, swap);
            n.m_ByteSize = Load<int32_t>(record + 12, swap);
            n.m_Index = Load<int32_t>(record + 16, swap);
            n.m_MetaFlag = Load<uint32_t>(record + 20, swap);
            if constexpr (kRecordSize == 32)
            {
                n.m_RefTypeHash = Load<uint64_t>(record + 24, false);  // stored unswapped
            }
            else
            {
                n.m_RefTypeHash = 0;
                // In the short form any nonzero byte means array. Reducing it to that one flag
                // keeps a value such as 4 from being read as a managed-reference registry.
                n.m_TypeFlags = n.m_TypeFlags != 0 ? TypeTreeNode::kFlagIsArray : 0;
            }
        }
        data.StringBuffer().resize_uninitialized(stringSize);
        // After the loop, record points just past the last node, where the strings begin.
        if (stringSize > 0)
            std::memcpy(data.StringBuffer().data(), record, stringSize);
        // The cursor moves before the offsets are checked, so a refusal below leaves it past the
        // blob and the block already filled.
        cursor += need;

        if (!data.HasValidStringOffsets())
        {
            ErrorString("Type tree refused: a string offset points outside its buffer");
            return false;
        }
        return true;
    }
}

bool TypeTreeShareableData::BlobRead(const uint8_t*& cursor, const uint8_t* end, uint32_t, bool swap)
{
    return ReadBlob<32>(*this, cursor, end, swap);
}

bool TypeTreeShareableData::BlobReadV17AndPrior(const uint8_t*& cursor, const uint8_t* end, uint32_t, bool swap)
{
    return ReadBlob<24>(*this, cursor, end, swap);
}

// ---------------------------------------------------------------------------
// TypeTree

TypeTree::TypeTree(MemLabelId label)
    : m_Data(ZELTO_NEW(TypeTreeShareableData, label)(label)), m_ReferencedTypes(nullptr), m_PoolBorrowed(false)
{
}

// Adds a reference of its own, so the caller keeps the one it holds and must still release it. The
// constructor above instead takes over the first reference of the block it creates.
TypeTree::TypeTree(TypeTreeShareableData* data, MemLabelId)
    : m_Data(data), m_ReferencedTypes(nullptr), m_PoolBorrowed(false)
{
    m_Data->Retain();
}

TypeTree::TypeTree(const TypeTree& other)
    : m_Data(other.m_Data), m_ReferencedTypes(other.m_ReferencedTypes), m_PoolBorrowed(other.m_PoolBorrowed)
{
    m_Data->Retain();
    // A borrowed pool is not counted, so its lender must keep it alive as long as any handle that
    // borrows it.
    if (m_ReferencedTypes != nullptr && !m_PoolBorrowed)
        m_ReferencedTypes->Retain();
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    // Retain first: assigning a tree to itself must not free its block.
    other.m_Data->Retain();
    m_Data->Release();
    m_Data = other.m_Data;
    SetReferencedTypes(other.m_ReferencedTypes, other.m_PoolBorrowed);
    return *this;
}

TypeTree::~TypeTree()
{
    m_Data->Release();
    if (m_ReferencedTypes != nullptr && !m_PoolBorrowed)
        m_ReferencedTypes->Release();
}

void TypeTree::SetReferencedTypes(Pool* pool, bool borrowed)
{
    // The new pool is retained before the old one is released, so passing the current pool again
    // cannot free it. The release test reads m_PoolBorrowed while it still describes the old pool.
    if (pool != nullptr && !borrowed)
        pool->Retain();
    if (m_ReferencedTypes != nullptr && !m_PoolBorrowed)
        m_ReferencedTypes->Release();
    m_ReferencedTypes = pool;
    m_PoolBorrowed = borrowed;
}

bool TypeTree::IsEmpty() const
{
    return m_Data->Nodes().size() == 1 && *m_Data->GetString(m_Data->Nodes()[0].m_TypeStrOffset) == 0;
}

TypeTreeIterator TypeTree::Root() const
{
    return TypeTreeIterator(this, 0);
}

void TypeTree::AssignTypeString(const TypeTreeIterator& it, const char* text)
{
    // The write goes to the shared block, so every handle on it sees the new string.
    m_Data->CreateString(m_Data->Nodes()[it.Index()].m_TypeStrOffset, text);
}

void TypeTree::AssignNameString(const TypeTreeIterator& it, const char* text)
{
    m_Data->CreateString(m_Data->Nodes()[it.Index()].m_NameStrOffset, text);
}

void TypeTree::AssignByteOffset(const TypeTreeIterator& it, uint32_t offset)
{
    dynamic_array<uint32_t>& offsets = m_Data->ByteOffsets();
    // Offsets are filed under the node's m_Index, not its position in the array; a negative
    // m_Index has no slot and is skipped.
    const size_t index = size_t(m_Data->Nodes()[it.Index()].m_Index);
    if (m_Data->Nodes()[it.Index()].m_Index < 0)
        return;
    if (offsets.size() <= index)
        offsets.resize_initialized(index + 1, 0xFFFFFFFFu);
    offsets[index] = offset;
}

// The first reference belongs to the creator. SetReferencedTypes adds another when the pool is not
// borrowed, so the creator still releases its own.
TypeTree::Pool::Pool() : m_Entries(kMemTypeTree), m_RefCount(1)
{
}

void TypeTree::Pool::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
    {
        Pool* self = this;
        ZELTO_DELETE(self, kMemTypeTree);
    }
}

// ---------------------------------------------------------------------------
// TypeTreeIterator

uint32_t TypeTreeIterator::GetByteOffset() const
{
    const int32_t index = GetNode().m_Index;
    const dynamic_array<uint32_t>& offsets = m_Data->ByteOffsets();
    return index >= 0 && size_t(index) < offsets.size() ? offsets[index] : 0xFFFFFFFFu;
}

TypeTreeIterator TypeTreeIterator::Children() const
{
    if (IsNull())
        return TypeTreeIterator();
    const int next = m_Index + 1;
    const dynamic_array<TypeTreeNode>& nodes = m_Data->Nodes();
    // In pre-order a first child directly follows its parent, so one look at the next node settles
    // whether there are children.
    if (size_t(next) < nodes.size() && nodes[next].m_Level == GetNode().m_Level + 1)
        return TypeTreeIterator(m_Tree, next);
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Next() const
{
    if (IsNull())
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Data->Nodes();
    const uint8_t level = GetNode().m_Level;
    // Deeper nodes are the subtree of this one and are skipped; a shallower node ends the parent's
    // subtree. With levels 0 1 2 2 1, index 1 leads to index 4, while index 3 has no next sibling.
    for (size_t i = size_t(m_Index) + 1; i < nodes.size(); ++i)
    {
        if (nodes[i].m_Level == level)
            return TypeTreeIterator(m_Tree, int(i));
        if (nodes[i].m_Level < level)
            break;
    }
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Father() const
{
    if (IsNull())
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Data->Nodes();
    const uint8_t level = GetNode().m_Level;
    if (level == 0)
        return TypeTreeIterator();
    // The nearest earlier node one level up is the parent: in levels 0 1 2 2 1, index 3 passes
    // index 2 and stops at index 1.
    for (int i = m_Index - 1; i >= 0; --i)
        if (nodes[i].m_Level == level - 1)
            return TypeTreeIterator(m_Tree, i);
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Last() const
{
    TypeTreeIterator it = *this;
    // A node without later siblings returns itself, and a null iterator stays null.
    for (TypeTreeIterator next = it.Next(); !next.IsNull(); next = next.Next())
        it = next;
    return it;
}

TypeTreeIterator TypeTreeIterator::FindChild(const char* name) const
{
    // Searches direct children only and returns the first match; each step to a sibling scans past
    // the subtree in between.
    for (TypeTreeIterator it = Children(); !it.IsNull(); it = it.Next())
        if (TypeTreeString(it.Name()) == name)
            return it;
    return TypeTreeIterator();
}

bool TypeTreeString::operator==(const char* other) const
{
    if (m_Text == nullptr || other == nullptr)
        return m_Text == other;
    // Address comparison relies on each common text being stored once. A plain literal such as
    // "int" lies outside the buffer and falls through to strcmp, whereas gLiteral_int takes this
    // shortcut against a common name.
    if (IsCommonStringPointer(m_Text) && IsCommonStringPointer(other))
        return m_Text == other;
    return std::strcmp(m_Text, other) == 0;
}
