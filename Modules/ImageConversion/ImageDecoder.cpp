/*
 * Connects a decoder to its bytes and starts header parsing; memory sources use the same callback
 * path as custom ones.
 */
#include "Modules/ImageConversion/ImageDecoder.h"

#include <algorithm>
#include <cstring>

void ImageDecoder::SetReadFunc(const UserContext& context, size_t sourceSize)
{
    m_UserContext = context;
    m_SourceSize = sourceSize;
    // Must come last, since the header is read through the context stored above.
    InitDecoder();
}

void ImageDecoder::SetMemory(const void* data, size_t size)
{
    if (data == nullptr)
    {
        SetError();
        return;
    }
    m_Memory.cursor = static_cast<const uint8_t*>(data);
    m_Memory.left = size;
    SetReadFunc(UserContext{&m_Memory, &ImageDecoder::MemoryReadFunc}, size);
}

size_t ImageDecoder::MemoryReadFunc(void* memoryContext, void* destination, size_t count)
{
    MemoryReadContext& memory = *static_cast<MemoryReadContext*>(memoryContext);
    // With 30 bytes left, a request for 100 delivers 30 and the next one 0.
    const size_t n = std::min(count, memory.left);
    if (n != 0)
        std::memcpy(destination, memory.cursor, n);
    memory.cursor += n;
    memory.left -= n;
    return n;
}
