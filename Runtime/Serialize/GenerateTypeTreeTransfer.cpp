/*
 * Builds a type tree from nested begin and end calls made by a type's transfer routine. Beginning
 * a field adds a node under the open one and makes it the open node; ending it adds its size and
 * alignment mark to the parent and reopens that parent. The stack keeps the enclosing state, so
 * each begin needs exactly one matching end, in reverse order. Version and alignment calls act on
 * whichever node is open at that moment.
 */
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"

GenerateTypeTreeTransfer::GenerateTypeTreeTransfer(TypeTree& tree, TransferInstructionFlags flags, const void* objectPtr, size_t objectSize)
    : TransferBase(flags)
    , m_Tree(tree)
    , m_ObjectPtr(static_cast<const uint8_t*>(objectPtr))
    , m_ObjectSize(objectSize)
    , m_ScriptingObjectPtr(nullptr)
    , m_ScriptingObjectSize(0)
    , m_Open(-1)
    , m_LastChild(-1)
    , m_Stack(kMemSerialization)
    , m_NextIndex(0)
{
    // Replaces the caller's tree contents but keeps their memory label.
    m_Tree = TypeTree(tree.GetData()->GetMemoryLabel());
    m_Tree.GetData()->SetGenerationFlags(flags);
}

// Call before the transfer starts, since offsets are worked out as each field begins.
void GenerateTypeTreeTransfer::SetScriptingObject(const void* objectPtr, size_t objectSize)
{
    m_ScriptingObjectPtr = static_cast<const uint8_t*>(objectPtr);
    m_ScriptingObjectSize = objectSize;
}

void GenerateTypeTreeTransfer::BeginTransfer(const char* name, const char* typeName, const void* data, TransferMetaFlags flags)
{
    TypeTreeShareableData& shared = *m_Tree.GetData();
    int index;
    if (m_Open < 0)
    {
        // The root takes over node 0, which the fresh tree already has, instead of adding one.
        index = 0;
        shared.Nodes()[0].m_MetaFlag = flags;
    }
    else
    {
        const TransferMetaFlags inherited = shared.Nodes()[m_Open].m_MetaFlag;
        index = shared.AddChildNode(m_Open);
        // Children inherit the parent's flags except the one that speaks of the parent's own
        // children.
        shared.Nodes()[index].m_MetaFlag = (flags | inherited) & ~TransferMetaFlags(kAnyChildUsesAlignBytesFlag);
    }
    TypeTreeNode& node = shared.Nodes()[index];
    shared.CreateString(node.m_TypeStrOffset, typeName);
    shared.CreateString(node.m_NameStrOffset, name);
    node.m_ByteSize = 0;
    // A skipped debug property gets -1 and uses up no index, so later fields number as if it were
    // absent.
    if ((node.m_MetaFlag & kDebugPropertyMask) && (m_Flags & kTransferNoDebugPropertyIndex))
        node.m_Index = -1;
    else
        node.m_Index = m_NextIndex++;

    // Array nodes pass null and get no offset. The object's range is tried first; a field 16 bytes
    // into the script object is recorded as 0x80000010.
    if (data != nullptr)
    {
        const uint8_t* at = static_cast<const uint8_t*>(data);
        const uint32_t objectOffset = uint32_t(uintptr_t(at) - uintptr_t(m_ObjectPtr));
        const uint32_t scriptOffset = uint32_t(uintptr_t(at) - uintptr_t(m_ScriptingObjectPtr));
        if (m_ObjectPtr != nullptr && objectOffset < m_ObjectSize)
            m_Tree.AssignByteOffset(TypeTreeIterator(&m_Tree, index), objectOffset);
        else if (m_ScriptingObjectPtr != nullptr && scriptOffset < m_ScriptingObjectSize)
            m_Tree.AssignByteOffset(TypeTreeIterator(&m_Tree, index), scriptOffset | 0x80000000u);
    }

    m_Stack.push_back(Frame{m_Open, m_LastChild});
    m_LastChild = -1;
    m_Open = index;
}

void GenerateTypeTreeTransfer::EndTransfer()
{
    dynamic_array<TypeTreeNode>& nodes = m_Tree.Nodes();
    const int child = m_Open;
    m_Open = m_Stack.back().open;
    m_LastChild = m_Stack.back().lastChild;
    m_Stack.pop_back();
    if (m_Open < 0)
        return;
    TypeTreeNode& parent = nodes[m_Open];
    const TypeTreeNode& c = nodes[child];
    // -1 is sticky: children of 4 and 12 bytes give 16, but one variable child makes this node and
    // its ancestors variable.
    parent.m_ByteSize = (parent.m_ByteSize == -1 || c.m_ByteSize == -1) ? -1 : parent.m_ByteSize + c.m_ByteSize;
    if (c.m_MetaFlag & kAnyChildUsesAlignBytesFlag)
        parent.m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
    m_LastChild = child;
}

void GenerateTypeTreeTransfer::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, TransferMetaFlags flags)
{
    BeginTransfer(name, typeName, nullptr, flags);
    m_Tree.Nodes()[m_Open].m_TypeFlags |= TypeTreeNode::kFlagIsArray;
    Transfer(size, "size");
}

void GenerateTypeTreeTransfer::EndArrayTransfer()
{
    // Must precede EndTransfer, which adds this size to the parent. Otherwise a 4-byte count and a
    // 1-byte element would pass for a fixed 5 bytes.
    m_Tree.Nodes()[m_Open].m_ByteSize = -1;
    EndTransfer();
}

void GenerateTypeTreeTransfer::SetVersion(int version)
{
    if (m_Open >= 0)
        m_Tree.Nodes()[m_Open].m_Version = uint16_t(version);
}

void GenerateTypeTreeTransfer::Align()
{
    if (m_Open < 0)
        return;
    // Marks the child closed last, so call this right after the field that needs padding. With no
    // child yet, only the open node is marked.
    if (m_LastChild >= 0)
        m_Tree.Nodes()[m_LastChild].m_MetaFlag |= kAlignBytesFlag;
    m_Tree.Nodes()[m_Open].m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void GenerateTypeTreeTransfer::TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags flags)
{
    BeginArrayTransfer(name, "TypelessData", *byteSize, flags);
    uint8_t element = 0;
    Transfer(element, "data");
    EndArrayTransfer();
    // The array is closed by now, so the mark lands on it and not on its "data" element.
    Align();
}

void GenerateTypeTreeTransfer::TransferResourceImage(int, const char* name, StreamingInfo& info, TransferMetaFlags flags)
{
    Transfer(info, name, flags);
}
