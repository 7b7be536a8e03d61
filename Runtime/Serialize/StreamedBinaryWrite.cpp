#include "Runtime/Serialize/StreamedBinaryWrite.h"

void StreamedMemoryWriter::UpdateWriteCache(size_t extra)
{
    size_t capacity = m_Buffer.capacity() < 256 ? 256 : m_Buffer.capacity();
    while (capacity < m_Buffer.size() + extra)
        capacity *= 2;
    m_Buffer.reserve(capacity);
}

void StreamedBinaryWrite::Align()
{
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    const size_t misalignment = m_Cache.GetPosition() & 3;
    if (misalignment != 0)
        m_Cache.Write(kZeros, 4 - misalignment);
}
