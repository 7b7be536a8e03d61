#pragma once
// Reads data written with another layout, guided by the type tree that was
// stored with it: fields are matched by name, a field the data lacks keeps its
// current value, a basic field stored with another type is converted, and no
// count or offset taken from the data is trusted.
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

class SafeBinaryRead : public TransferBase
{
public:
    // Reads the stored value of the current field into data (converting).
    typedef bool ConversionFunction(void* data, SafeBinaryRead& transfer);

    // The instruction flags tell the fields what form the data is in: with
    // kTransferSerializedFile set, references are stored as file-local
    // identifiers, as the streamed reader of the same file expects.
    SafeBinaryRead(const TypeTree& storedTree, const void* data, size_t size,
        TransferInstructionFlags flags = kNoTransferInstructionFlags);

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    void SetVersion(int) {}
    // Whether the stored type of the field being read is at most this version.
    bool IsVersionSmallerOrEqual(int version) const;
    // Padding comes from the stored tree's alignment flags.
    void Align() {}

    template<class T>
    void TransferRoot(T& data)
    {
        if (m_Tree.IsEmpty())
        {
            Fail("the stored type tree is empty");
            return;
        }
        m_Stack.push_back(Frame{0, 0});
        SerializeTraits<T>::Transfer(data, *this);
        m_Stack.pop_back();
    }

    // False when the stored data has no such field (data is left as it is).
    template<class T>
    bool Transfer(T& data, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        ConversionFunction* conversion = nullptr;
        const int match = BeginTransfer(name, SerializeTraits<T>::GetTypeString(), &conversion, flags);
        if (match == 0)
            return false;
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
        return !m_Failed;
    }

    template<class T>
    void TransferBasicData(T& data)
    {
        const Frame& f = m_Stack.back();
        const TypeTreeIterator node(&m_Tree, f.node);
        if (node.GetNode().m_ByteSize == int32_t(sizeof(T)) && TypeTreeString(node.Type()) == SerializeTraits<T>::GetTypeString())
        {
            ReadAt(f.offset, &data, sizeof(T));
            return;
        }
        ConvertBasic(data, node.Type(), f.offset);
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        int32_t count = 0;
        if (!BeginArrayTransfer("Array", "Array", count))
            return;
        const int elementNode = m_ArrayElementNode;
        size_t offset = m_Stack.back().offset + sizeof(int32_t);
        ResizeForRead(data, size_t(count));
        for (int32_t i = 0; i < count && !m_Failed; ++i)
        {
            m_Stack.push_back(Frame{elementNode, offset});
            SerializeTraits<Element>::Transfer(data[i], *this);
            m_Stack.pop_back();
            offset = Advance(elementNode, offset);
        }
        EndArrayTransfer();
    }

    // 0: the stored data has no such field (skip it); 1: same type; -1: the
    // stored type differs (conversion set when one applies).
    int BeginTransfer(const char* name, const char* typeName, ConversionFunction** conversion, TransferMetaFlags flags);
    void EndTransfer();
    // False when the array is absent or its count is corrupt.
    bool BeginArrayTransfer(const char* name, const char* typeName, int32_t& size);
    void EndArrayTransfer();

    // A raw block stored as a "TypelessData" array: the stored byte count
    // (0 when the block is absent; a count past the data fails the reader),
    // then its bytes into data.
    void TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags flags = kNoTransferFlags);
    void TransferTypelessData(int32_t byteSize, void* data, TransferMetaFlags flags = kNoTransferFlags);
    // The streaming record, its fields found by name.
    void TransferResourceImage(int, const char* name, StreamingInfo& info, TransferMetaFlags flags = kNoTransferFlags)
    {
        Transfer(info, name, flags);
    }

    bool HasFailed() const { return m_Failed; }

private:
    struct Frame
    {
        int node;
        size_t offset;
    };

    // The offset just past the node's data (and its padding).
    size_t Advance(int node, size_t offset);
    bool ReadAt(size_t offset, void* out, size_t size);
    void Fail(const char* why);

    template<class T>
    void ConvertBasic(T& data, const char* type, size_t offset);
    template<class Stored, class T>
    bool ConvertFrom(T& data, size_t offset)
    {
        Stored v;
        if (!ReadAt(offset, &v, sizeof(v)))
            return false;
        data = static_cast<T>(v);
        return true;
    }

    const TypeTree& m_Tree;
    const uint8_t* m_Data;
    size_t m_Size;
    bool m_Failed;
    int m_ArrayElementNode;
    size_t m_TypelessOffset;  // where the bytes of the last raw block start, or SIZE_MAX
    dynamic_array<Frame> m_Stack;
};

template<class T>
void SafeBinaryRead::ConvertBasic(T& data, const char* type, size_t offset)
{
    if (!std::strcmp(type, "float")) ConvertFrom<float>(data, offset);
    else if (!std::strcmp(type, "double")) ConvertFrom<double>(data, offset);
    else if (!std::strcmp(type, "int")) ConvertFrom<int32_t>(data, offset);
    else if (!std::strcmp(type, "unsigned int")) ConvertFrom<uint32_t>(data, offset);
    else if (!std::strcmp(type, "SInt16")) ConvertFrom<int16_t>(data, offset);
    else if (!std::strcmp(type, "UInt16")) ConvertFrom<uint16_t>(data, offset);
    else if (!std::strcmp(type, "SInt8")) ConvertFrom<int8_t>(data, offset);
    else if (!std::strcmp(type, "UInt8")) ConvertFrom<uint8_t>(data, offset);
    else if (!std::strcmp(type, "SInt64")) ConvertFrom<int64_t>(data, offset);
    else if (!std::strcmp(type, "UInt64")) ConvertFrom<uint64_t>(data, offset);
    else if (!std::strcmp(type, "bool")) ConvertFrom<bool>(data, offset);
    // Anything else cannot become a basic value: the field keeps its value.
}
