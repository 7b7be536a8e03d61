#pragma once
// The fewest bytes one value of a type can take in the stream that
// StreamedBinaryWrite produces, found by walking the transfer of a default
// value without writing anything: a basic value counts its size, an array or
// string only its count (an empty one is the shortest), a raw block its byte
// count, a resource record nothing, and alignment nothing (its padding
// depends on where the value lies, so a lower bound leaves it out).
//
// The streamed reader bounds a stored element count by the bytes that
// remain divided by this, so that a count the bytes cannot hold is refused
// before the container is sized: one byte per element would let a small
// object make the reader allocate element-size times what the file holds.
// Pure; any thread.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"

#include <cstddef>
#include <cstdint>

class SerializedSizeLowerBound : public TransferBase
{
public:
    explicit SerializedSizeLowerBound(TransferInstructionFlags flags) : TransferBase(flags) {}

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    bool IsVersionSmallerOrEqual(int) const { return false; }
    bool IsOldVersion(int) const { return false; }
    void SetVersion(int) {}

    template<class T>
    void TransferRoot(T& data)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template<class T>
    bool Transfer(T& data, const char*, TransferMetaFlags = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
        return true;
    }
    template<class T>
    bool TransferWithTypeName(T& data, const char* name, const char*, TransferMetaFlags flags = kNoTransferFlags)
    {
        return Transfer(data, name, flags);
    }
    template<class T>
    void TransferBasicData(T&)
    {
        m_Size += sizeof(T);
    }
    template<class Container>
    void TransferSTLStyleArray(Container&, TransferMetaFlags = kNoTransferFlags)
    {
        m_Size += sizeof(int32_t);
    }
    void TransferTypeless(int32_t*, const char*, TransferMetaFlags = kNoTransferFlags) { m_Size += sizeof(int32_t); }
    void TransferTypelessData(int32_t, const void*, TransferMetaFlags = kNoTransferFlags) {}
    void TransferResourceImage(int, const char*, StreamingInfo&, TransferMetaFlags = kNoTransferFlags) {}
    void WriteDirect(const void*, size_t size) { m_Size += size; }
    void Align() {}
    uint64_t GetPosition() const { return m_Size; }

    size_t GetSize() const { return m_Size; }

private:
    size_t m_Size = 0;
};

// At least 1: every element must take some bytes, or a count could not be
// bounded by the data at all.
template<class T>
size_t MinimumSerializedSize(TransferInstructionFlags flags)
{
    if constexpr (SerializeTraits<T>::kIsBasicType || AllowBlockTransfer<T>())
        return sizeof(T);
    else
    {
        T value{};
        SerializedSizeLowerBound counter(flags);
        counter.TransferRoot(value);
        return counter.GetSize() > 0 ? counter.GetSize() : 1;
    }
}
