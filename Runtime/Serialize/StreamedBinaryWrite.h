#pragma once
// Writes the transfer stream through a CachedWriter: fields in the order of
// the class routine, without names; basic values in the machine's byte
// order; arrays as an int32 count and the elements; zero padding to the next
// multiple of 4 of the stream position wherever the routine aligns.
//
// A transfer object is used by one thread for one object. Either the caller
// attaches the writer returned by `Init` to a cache writer (`InitWrite`) and
// completes it, or the default constructor writes into a memory buffer of
// its own that `GetBuffer` hands out.
#include "Runtime/Serialize/CachedWriter.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"

// The build a transfer writes for; this engine writes for the machine it
// runs on only.
struct BuildTargetSelection
{
    int platform = 0;
    int subTarget = 0;
};

class StreamedBinaryWrite : public TransferBase
{
public:
    // Writes into its own memory buffer.
    explicit StreamedBinaryWrite(TransferInstructionFlags flags = kNoTransferInstructionFlags);
    StreamedBinaryWrite(const StreamedBinaryWrite&) = delete;
    StreamedBinaryWrite& operator=(const StreamedBinaryWrite&) = delete;

    // Stores the flags and the build target and clears the user data; the
    // caller attaches the returned writer to its cache writer.
    CachedWriter& Init(TransferInstructionFlags flags, BuildTargetSelection target = BuildTargetSelection());
    CachedWriter& GetCachedWriter() { return m_Cache; }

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
        m_Cache.Write(&data, sizeof(T));
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        int32_t count = int32_t(data.size());
        m_Cache.Write(&count, sizeof(count));
        if constexpr (AllowBlockTransfer<Element>())
        {
            if (count > 0)
                m_Cache.Write(&*data.begin(), sizeof(Element) * size_t(count));
        }
        else
        {
            for (Element& e : data)
                Transfer(e, "data");
        }
    }

    void TransferTypeless(int32_t* byteSize, const char*, TransferMetaFlags = kNoTransferFlags) { TransferBasicData(*byteSize); }
    // Writes the bytes, then aligns.
    void TransferTypelessData(int32_t byteSize, const void* data, TransferMetaFlags = kNoTransferFlags);
    // Writes only the streaming record; the bulk data is written elsewhere.
    void TransferResourceImage(int kind, const char* name, StreamingInfo& info, TransferMetaFlags flags = kNoTransferFlags);

    void WriteDirect(const void* data, size_t size) { m_Cache.Write(data, size); }
    // Zero padding up to the next 4-byte boundary.
    void Align() { m_Cache.Align4Write(); }

    uint64_t GetPosition() const { return m_Cache.GetPosition(); }
    const BuildTargetSelection& GetBuildTarget() const { return m_Target; }

    // Own memory buffer only: completes the writing (once) and returns
    // exactly the bytes written. Nothing may be written afterwards.
    const dynamic_array<uint8_t>& GetBuffer();

private:
    MemoryCacheWriter m_MemoryCache;
    CachedWriter m_Cache;
    BuildTargetSelection m_Target;
    bool m_Completed;
};
