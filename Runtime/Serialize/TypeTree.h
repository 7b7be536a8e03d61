#pragma once
// A type tree: the layout of serialized data, one node per field, stored flat
// in depth-first order with each node's depth (children follow their parent
// at one level deeper).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

typedef uint32_t TransferMetaFlags;
enum : TransferMetaFlags
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 1 << 0,
    // The stream is padded to 4 bytes after this field.
    kAlignBytesFlag = 1 << 14,
};

struct TypeTreeNode
{
    enum : uint8_t { kFlagIsArray = 1 };

    core::string m_Type;
    core::string m_Name;
    int32_t m_ByteSize = -1;   // -1: variable
    int16_t m_Version = 1;
    uint8_t m_Level = 0;
    uint8_t m_TypeFlags = 0;
    TransferMetaFlags m_MetaFlag = kNoTransferFlags;

    bool IsArray() const { return (m_TypeFlags & kFlagIsArray) != 0; }
};

class TypeTree
{
public:
    TypeTree() : m_Nodes(kMemSerialization) {}

    dynamic_array<TypeTreeNode>& Nodes() { return m_Nodes; }
    const dynamic_array<TypeTreeNode>& Nodes() const { return m_Nodes; }
    bool IsEmpty() const { return m_Nodes.empty(); }

private:
    dynamic_array<TypeTreeNode> m_Nodes;
};

// Walks a type tree: a node, its first child and its next sibling.
class TypeTreeIterator
{
public:
    TypeTreeIterator() : m_Tree(nullptr), m_Index(-1) {}
    TypeTreeIterator(const TypeTree* tree, int index) : m_Tree(tree), m_Index(index) {}

    bool IsNull() const { return m_Tree == nullptr || m_Index < 0 || m_Index >= int(m_Tree->Nodes().size()); }
    const TypeTreeNode& GetNode() const { return m_Tree->Nodes()[m_Index]; }
    int Index() const { return m_Index; }

    TypeTreeIterator Children() const;
    TypeTreeIterator Next() const;
    // The child with this field name, or a null iterator.
    TypeTreeIterator FindChild(const char* name) const;

private:
    const TypeTree* m_Tree;
    int m_Index;
};
