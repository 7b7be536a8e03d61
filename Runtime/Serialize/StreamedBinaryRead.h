#pragma once
// Reads the stream StreamedBinaryWrite produces, through a CachedReader,
// trusting the layout but not the bytes. Reading past the object's end gives
// zeros and marks the cached reader out of bounds; a count or size that the
// object's remaining bytes cannot hold is refused before it sizes anything:
// the reader is marked failed, the container is left empty and later reads
// give zeros. With kTransferSwapEndianess every multi-byte value is
// byte-swapped.
//
// A transfer object is used by one thread for one object. Either the caller
// attaches the reader returned by `Init` to a block cache (`InitRead`), or
// the memory constructor reads a caller-owned buffer that must outlive it.
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializedSizeLowerBound.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"

#include <cstring>
#include <utility>

template<class T>
inline void SwapEndianBytes(T& value)
{
    uint8_t* b = reinterpret_cast<uint8_t*>(&value);
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(b[i], b[sizeof(T) - 1 - i]);
}

class StreamedBinaryRead : public TransferBase
{
public:
    StreamedBinaryRead();
    StreamedBinaryRead(const void* data, size_t size, TransferInstructionFlags flags = kNoTransferInstructionFlags);
    StreamedBinaryRead(const StreamedBinaryRead&) = delete;
    StreamedBinaryRead& operator=(const StreamedBinaryRead&) = delete;

    // Stores the flags and clears the user data; the caller attaches the
    // returned reader to its cache.
    CachedReader& Init(TransferInstructionFlags flags);
    CachedReader& GetCachedReader() { return m_Cache; }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    // The data has the current layout: no version is old.
    bool IsVersionSmallerOrEqual(int) const { return false; }
    bool IsOldVersion(int) const { return false; }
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
    bool TransferWithTypeName(T& data, const char* name, const char*, TransferMetaFlags flags = kNoTransferFlags)
    {
        return Transfer(data, name, flags);
    }

    template<class T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Stored as one byte of any value; only 0 and 1 are bools.
            uint8_t byte = 0;
            m_Cache.Read(&byte, 1);
            data = byte != 0;
            return;
        }
        m_Cache.Read(&data, sizeof(T));
        if constexpr (sizeof(T) > 1)
            if (ConvertEndianess())
                SwapEndianBytes(data);
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        constexpr bool kBlock = AllowBlockTransfer<Element>();
        int32_t count = 0;
        TransferBasicData(count);
        // Each element takes at least its smallest stored form: a count the
        // remaining bytes cannot hold is refused before anything is sized.
        size_t minimum = sizeof(Element);
        if constexpr (!kBlock)
            minimum = count > 0 ? MinimumSerializedSize<Element>(GetFlags()) : 1;
        if (!IsPlausibleCount(count, minimum))
        {
            data.clear();
            return;
        }
        ResizeForRead(data, size_t(count));
        if (count == 0)
            return;
        if constexpr (kBlock)
        {
            if (!(ConvertEndianess() && sizeof(Element) > 1))
            {
                m_Cache.Read(&data[0], sizeof(Element) * size_t(count));
                return;
            }
        }
        for (Element& e : data)
            Transfer(e, "data");
    }

    // Reads the int32 byte count of a raw block; a count the object's
    // remaining bytes cannot hold becomes 0 and fails the reader.
    void TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags flags = kNoTransferFlags);
    // Reads `byteSize` bytes into data, or skips them when data is null,
    // then aligns; 0 bytes does nothing.
    void TransferTypelessData(int32_t byteSize, void* data, TransferMetaFlags flags = kNoTransferFlags);
    // Reads only the streaming record; the bulk data stays in its file.
    void TransferResourceImage(int kind, const char* name, StreamingInfo& info, TransferMetaFlags flags = kNoTransferFlags);

    void ReadDirect(void* data, size_t size) { m_Cache.Read(data, size); }
    // Skips to the next 4-byte boundary.
    void Align() { m_Cache.Align4Read(); }

    bool HasFailed() const { return m_Failed || m_Cache.IsOutOfBounds(); }
    uint64_t GetPosition() const { return m_Cache.GetPosition(); }

private:
    // Every element takes at least minBytesPerElement of the stream, so a
    // larger count is corrupt data.
    bool IsPlausibleCount(int32_t count, size_t minBytesPerElement);
    void Fail();

    // Declared before the reader, which releases its block on destruction.
    MemoryCacheReader m_MemoryCache;
    CachedReader m_Cache;
    bool m_Failed;
};
