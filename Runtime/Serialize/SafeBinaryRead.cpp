#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Logging/LogAssert.h"

SafeBinaryRead::SafeBinaryRead(const TypeTree& storedTree, const void* data, size_t size,
    TransferInstructionFlags flags)
    : TransferBase(flags), m_Tree(storedTree), m_Data(static_cast<const uint8_t*>(data)), m_Size(data ? size : 0), m_Failed(false),
      m_ArrayElementNode(-1), m_TypelessOffset(SIZE_MAX), m_Stack(kMemSerialization)
{
}

bool SafeBinaryRead::IsVersionSmallerOrEqual(int version) const
{
    if (m_Stack.empty())
        return false;
    return m_Tree.Nodes()[m_Stack.back().node].m_Version <= version;
}

void SafeBinaryRead::Fail(const char* why)
{
    if (!m_Failed)
        ErrorStringMsg("Serialized data does not match its type tree: %s", why);
    m_Failed = true;
}

bool SafeBinaryRead::ReadAt(size_t offset, void* out, size_t size)
{
    if (offset > m_Size || size > m_Size - offset)
    {
        Fail("a value lies past the end of the data");
        return false;
    }
    std::memcpy(out, m_Data + offset, size);
    return true;
}

size_t SafeBinaryRead::Advance(int nodeIndex, size_t offset)
{
    if (m_Failed)
        return m_Size;
    const TypeTreeNode& node = m_Tree.Nodes()[nodeIndex];
    const TypeTreeIterator it(&m_Tree, nodeIndex);
    size_t end = offset;
    if (node.IsArray())
    {
        int32_t count = 0;
        const TypeTreeIterator element = it.Children().Next();
        if (!ReadAt(offset, &count, sizeof(count)) || count < 0 || element.IsNull())
        {
            Fail("an array has a negative count or no element type");
            return m_Size;
        }
        end = offset + sizeof(int32_t);
        const int32_t elementSize = element.GetNode().m_ByteSize;
        if (elementSize >= 0 && (element.GetNode().m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) == 0)
        {
            if (elementSize > 0 && size_t(count) > (m_Size - end) / size_t(elementSize))
            {
                Fail("an array count exceeds the data");
                return m_Size;
            }
            end += size_t(count) * size_t(elementSize);
        }
        else
        {
            for (int32_t i = 0; i < count && !m_Failed; ++i)
            {
                const size_t before = end;
                end = Advance(element.Index(), end);
                // An element that reads no bytes reads none again at the same
                // offset: the rest are alike, and a count from the data must
                // not make the walk last billions of steps.
                if (end == before)
                    break;
            }
        }
    }
    else if (node.m_ByteSize >= 0 && (node.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
    {
        // A fixed size counts no padding: a node that pads inside is walked.
        end = offset + size_t(node.m_ByteSize);
    }
    else
    {
        for (TypeTreeIterator child = it.Children(); !child.IsNull() && !m_Failed; child = child.Next())
            end = Advance(child.Index(), end);
    }
    if (node.m_MetaFlag & kAlignBytesFlag)
        end = (end + 3) & ~size_t(3);
    if (end > m_Size)
    {
        Fail("a field lies past the end of the data");
        return m_Size;
    }
    return end;
}

int SafeBinaryRead::BeginTransfer(const char* name, const char* typeName, ConversionFunction** conversion, TransferMetaFlags)
{
    if (conversion)
        *conversion = nullptr;
    if (m_Failed || m_Stack.empty())
        return 0;
    const Frame parent = m_Stack.back();
    size_t offset = parent.offset;
    for (TypeTreeIterator child = TypeTreeIterator(&m_Tree, parent.node).Children(); !child.IsNull(); child = child.Next())
    {
        if (TypeTreeString(child.Name()) == name)
        {
            m_Stack.push_back(Frame{child.Index(), offset});
            return TypeTreeString(child.Type()) == typeName ? 1 : -1;
        }
        offset = Advance(child.Index(), offset);
        if (m_Failed)
            return 0;
    }
    return 0;
}

void SafeBinaryRead::EndTransfer()
{
    m_Stack.pop_back();
}

bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size)
{
    size = 0;
    if (BeginTransfer(name, typeName, nullptr, kNoTransferFlags) == 0)
        return false;
    const Frame& f = m_Stack.back();
    const TypeTreeIterator array(&m_Tree, f.node);
    const TypeTreeIterator element = array.Children().Next();
    int32_t count = 0;
    if (!array.GetNode().IsArray() || element.IsNull() || !ReadAt(f.offset, &count, sizeof(count)) || count < 0 ||
        size_t(count) > m_Size - f.offset - sizeof(int32_t))
    {
        // Every element takes at least a byte: a larger count is corrupt.
        Fail("an array is malformed or its count exceeds the data");
        m_Stack.pop_back();
        return false;
    }
    m_ArrayElementNode = element.Index();
    size = count;
    return true;
}

void SafeBinaryRead::EndArrayTransfer()
{
    m_Stack.pop_back();
}

void SafeBinaryRead::TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags)
{
    *byteSize = 0;
    m_TypelessOffset = SIZE_MAX;
    int32_t count = 0;
    if (!BeginArrayTransfer(name, "TypelessData", count))
        return;
    // The count was checked against the data by BeginArrayTransfer.
    m_TypelessOffset = m_Stack.back().offset + sizeof(int32_t);
    *byteSize = count;
    EndArrayTransfer();
}

void SafeBinaryRead::TransferTypelessData(int32_t byteSize, void* data, TransferMetaFlags)
{
    if (byteSize > 0 && data != nullptr && m_TypelessOffset != SIZE_MAX)
        ReadAt(m_TypelessOffset, data, size_t(byteSize));
    m_TypelessOffset = SIZE_MAX;
}
