#pragma once
// Reads the stream StreamedBinaryWrite produces, trusting the layout but not
// the bytes: reading past the end, or an array count the remaining bytes
// cannot hold, marks the reader failed and leaves zeros or an empty array.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

// Reads from a caller-owned memory block.
class StreamedMemoryReader
{
public:
    StreamedMemoryReader(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size), m_Position(0), m_Failed(false) {}

    bool Read(void* out, size_t size)
    {
        if (size > m_Size - m_Position)
            return UpdateReadCache(out, size);
        std::memcpy(out, m_Data + m_Position, size);
        m_Position += size;
        return true;
    }
    bool Skip(size_t size)
    {
        if (size > m_Size - m_Position)
        {
            Fail();
            return false;
        }
        m_Position += size;
        return true;
    }
    size_t GetPosition() const { return m_Position; }
    size_t GetRemaining() const { return m_Size - m_Position; }
    bool HasFailed() const { return m_Failed; }

    // Marks the data corrupt; later reads give zeros.
    void Fail();

private:
    // A value that crosses the end of the data: zero-fill it and fail.
    bool UpdateReadCache(void* out, size_t size);

    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position;
    bool m_Failed;
};

class StreamedBinaryRead
{
public:
    StreamedBinaryRead(const void* data, size_t size) : m_Cache(data, size) {}

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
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
        m_Cache.Read(&data, sizeof(T));
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        int32_t size = 0;
        if (!m_Cache.Read(&size, sizeof(size)) || !IsPlausibleCount(size, AllowBlockTransfer<Element>() ? sizeof(Element) : 1))
        {
            data.clear();
            return;
        }
        data.resize_initialized(size_t(size));
        if constexpr (AllowBlockTransfer<Element>())
        {
            if (size > 0 && !ReadDirect(data.data(), sizeof(Element) * size_t(size)))
                data.clear();
        }
        else
        {
            for (Element& e : data)
                Transfer(e, "data");
        }
    }

    bool ReadDirect(void* out, size_t size) { return m_Cache.Read(out, size); }
    // Skips to the next 4-byte boundary.
    void Align();

    bool HasFailed() const { return m_Cache.HasFailed(); }
    size_t GetPosition() const { return m_Cache.GetPosition(); }

private:
    // Every element takes at least minBytesPerElement of the stream, so a
    // larger count is corrupt data.
    bool IsPlausibleCount(int32_t count, size_t minBytesPerElement);

    StreamedMemoryReader m_Cache;
};
