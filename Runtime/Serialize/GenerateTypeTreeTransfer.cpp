#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"

GenerateTypeTreeTransfer::GenerateTypeTreeTransfer(TypeTree& tree)
    : m_Tree(tree), m_Stack(kMemSerialization), m_LastClosed(-1)
{
    m_Tree.Nodes().clear();
}

void GenerateTypeTreeTransfer::BeginTransfer(const char* name, const char* typeName, void*, TransferMetaFlags flags)
{
    TypeTreeNode node;
    node.m_Name = core::string(name, kMemSerialization);
    node.m_Type = core::string(typeName, kMemSerialization);
    node.m_Level = uint8_t(m_Stack.size());
    node.m_MetaFlag = flags;
    node.m_ByteSize = 0;
    m_Tree.Nodes().push_back(node);
    m_Stack.push_back(int(m_Tree.Nodes().size()) - 1);
}

void GenerateTypeTreeTransfer::EndTransfer()
{
    const int index = m_Stack.back();
    m_Stack.pop_back();
    dynamic_array<TypeTreeNode>& nodes = m_Tree.Nodes();
    TypeTreeIterator it(&m_Tree, index);
    TypeTreeIterator child = it.Children();
    if (!child.IsNull() && !nodes[index].IsArray())
    {
        // A composite has a fixed size only when every field does and no
        // padding depends on where it starts.
        int32_t size = 0;
        for (; !child.IsNull(); child = child.Next())
        {
            const TypeTreeNode& c = child.GetNode();
            if (c.m_ByteSize < 0 || (c.m_MetaFlag & kAlignBytesFlag) != 0)
            {
                size = -1;
                break;
            }
            size += c.m_ByteSize;
        }
        nodes[index].m_ByteSize = size;
    }
    m_LastClosed = index;
}

void GenerateTypeTreeTransfer::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, TransferMetaFlags flags)
{
    BeginTransfer(name, typeName, nullptr, flags);
    TypeTreeNode& node = m_Tree.Nodes()[m_Stack.back()];
    node.m_TypeFlags |= TypeTreeNode::kFlagIsArray;
    node.m_ByteSize = -1;
    Transfer(size, "size");
}

void GenerateTypeTreeTransfer::EndArrayTransfer()
{
    EndTransfer();
}

void GenerateTypeTreeTransfer::SetVersion(int version)
{
    if (!m_Stack.empty())
        m_Tree.Nodes()[m_Stack.back()].m_Version = int16_t(version);
}

void GenerateTypeTreeTransfer::Align()
{
    if (m_LastClosed >= 0)
        m_Tree.Nodes()[m_LastClosed].m_MetaFlag |= kAlignBytesFlag;
}
