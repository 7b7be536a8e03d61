#include "Runtime/Serialize/StreamedBinaryWrite.h"

namespace
{
    // Block size of the writer's own buffer: small objects fit one block,
    // larger writes grow the buffer a block at a time, and a writer that is
    // pointed at another cache by `Init` has allocated little.
    const uint64_t kMemoryBlockSize = 1024;
}

StreamedBinaryWrite::StreamedBinaryWrite(TransferInstructionFlags flags)
    : TransferBase(flags), m_MemoryCache(kMemSerialization, kMemoryBlockSize), m_Completed(false)
{
    m_Cache.InitWrite(m_MemoryCache);
}

CachedWriter& StreamedBinaryWrite::Init(TransferInstructionFlags flags, BuildTargetSelection target)
{
    m_Flags = flags;
    m_Target = target;
    m_UserData = nullptr;
    return m_Cache;
}

void StreamedBinaryWrite::TransferTypelessData(int32_t byteSize, const void* data, TransferMetaFlags)
{
    if (byteSize > 0 && data != nullptr)
        m_Cache.Write(data, uint64_t(byteSize));
    Align();
}

void StreamedBinaryWrite::TransferResourceImage(int, const char* name, StreamingInfo& info, TransferMetaFlags flags)
{
    Transfer(info, name, flags);
}

const dynamic_array<uint8_t>& StreamedBinaryWrite::GetBuffer()
{
    if (!m_Completed && m_Cache.GetCacheWriter() == &m_MemoryCache)
    {
        m_Cache.CompleteWriting();
        m_Completed = true;
    }
    return m_MemoryCache.GetBuffer();
}
