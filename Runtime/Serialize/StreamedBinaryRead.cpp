/*
 * Sets the reader up over a memory buffer or hands it out for another cache, and checks sizes
 * found in the stream before they are used. A refused size moves the position to the end of the
 * data.
 */
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Logging/LogAssert.h"

StreamedBinaryRead::StreamedBinaryRead() : m_MemoryCache(nullptr, 0), m_Failed(false)
{
}

StreamedBinaryRead::StreamedBinaryRead(const void* data, size_t size, TransferInstructionFlags flags)
    : TransferBase(flags), m_MemoryCache(data, data != nullptr ? size : 0), m_Failed(false)
{
    // A null buffer counts as empty whatever size is passed.
    m_Cache.InitRead(m_MemoryCache, 0, data != nullptr ? size : 0);
}

CachedReader& StreamedBinaryRead::Init(TransferInstructionFlags flags)
{
    m_Flags = flags;
    m_UserData = nullptr;
    m_Failed = false;
    return m_Cache;
}

void StreamedBinaryRead::Fail()
{
    m_Failed = true;
    // Later reads land past the end and give zeros.
    m_Cache.SetPosition(m_Cache.GetPosition() + m_Cache.GetRemaining());
}

bool StreamedBinaryRead::IsPlausibleCount(int32_t count, size_t minBytesPerElement)
{
    // Dividing the remaining bytes leaves no product to overflow: with 10 bytes left and 4 per
    // element, 2 passes and 3 is refused. minBytesPerElement must not be 0.
    if (count < 0 || uint64_t(count) > m_Cache.GetRemaining() / minBytesPerElement)
    {
        // A reader that has already failed or run out of bounds stays quiet, so one corrupt object
        // does not repeat the message.
        if (!HasFailed())
            ErrorStringMsg("Serialized array size %d does not fit the %llu bytes that remain", count, (unsigned long long)m_Cache.GetRemaining());
        Fail();
        return false;
    }
    return true;
}

void StreamedBinaryRead::TransferTypeless(int32_t* byteSize, const char*, TransferMetaFlags)
{
    TransferBasicData(*byteSize);
    if (!IsPlausibleCount(*byteSize, 1))
        *byteSize = 0;
}

void StreamedBinaryRead::TransferTypelessData(int32_t byteSize, void* data, TransferMetaFlags)
{
    if (byteSize <= 0)
        return;
    if (data != nullptr)
        m_Cache.Read(data, uint64_t(byteSize));
    else
        m_Cache.Skip(uint64_t(byteSize));
    Align();
}

void StreamedBinaryRead::TransferResourceImage(int, const char* name, StreamingInfo& info, TransferMetaFlags flags)
{
    Transfer(info, name, flags);
}
