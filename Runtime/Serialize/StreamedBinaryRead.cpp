#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Logging/LogAssert.h"

bool StreamedMemoryReader::UpdateReadCache(void* out, size_t size)
{
    std::memset(out, 0, size);
    Fail();
    return false;
}

void StreamedMemoryReader::Fail()
{
    if (!m_Failed)
        ErrorStringMsg("Serialized data is truncated: read past the end of %zu bytes", m_Size);
    m_Failed = true;
    m_Position = m_Size;
}

void StreamedBinaryRead::Align()
{
    const size_t misalignment = m_Cache.GetPosition() & 3;
    if (misalignment != 0)
        m_Cache.Skip(4 - misalignment);
}

bool StreamedBinaryRead::IsPlausibleCount(int32_t count, size_t minBytesPerElement)
{
    if (count < 0 || size_t(count) > m_Cache.GetRemaining() / minBytesPerElement)
    {
        ErrorStringMsg("Serialized array size %d does not fit the %zu bytes that remain", count, m_Cache.GetRemaining());
        m_Cache.Fail();
        return false;
    }
    return true;
}
