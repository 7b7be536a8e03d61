#pragma once
// Writes the transfer stream: little-endian values in field order, padding
// where a type aligns, arrays as an int32 count followed by the elements.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

// Appends to a labelled memory buffer, growing it when a write does not fit.
class StreamedMemoryWriter
{
public:
    StreamedMemoryWriter() : m_Buffer(kMemSerialization) {}

    void Write(const void* data, size_t size)
    {
        if (m_Buffer.size() + size > m_Buffer.capacity())
            UpdateWriteCache(size);
        const size_t at = m_Buffer.size();
        m_Buffer.resize_uninitialized(at + size);
        std::memcpy(m_Buffer.data() + at, data, size);
    }
    size_t GetPosition() const { return m_Buffer.size(); }
    const dynamic_array<uint8_t>& GetBuffer() const { return m_Buffer; }

private:
    void UpdateWriteCache(size_t extra);
    dynamic_array<uint8_t> m_Buffer;
};

class StreamedBinaryWrite
{
public:
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    bool IsVersionSmallerOrEqual(int) const { return false; }
    void SetVersion(int) {}

    template<class T>
    void TransferRoot(T& data)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    // True when the field was transferred (always, for this kind).
    template<class T>
    bool Transfer(T& data, const char*, TransferMetaFlags = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
        return true;
    }

    template<class T>
    void TransferBasicData(T& data)
    {
        m_Cache.Write(&data, sizeof(T));
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        int32_t size = int32_t(data.size());
        m_Cache.Write(&size, sizeof(size));
        if constexpr (AllowBlockTransfer<Element>())
        {
            if (size > 0)
                m_Cache.Write(data.data(), sizeof(Element) * size_t(size));
        }
        else
        {
            for (Element& e : data)
                Transfer(e, "data");
        }
    }

    void WriteDirect(const void* data, size_t size) { m_Cache.Write(data, size); }

    // Zero padding up to the next 4-byte boundary.
    void Align();

    StreamedMemoryWriter& GetMemoryWriter() { return m_Cache; }
    const dynamic_array<uint8_t>& GetBuffer() const { return m_Cache.GetBuffer(); }

private:
    StreamedMemoryWriter m_Cache;
};
