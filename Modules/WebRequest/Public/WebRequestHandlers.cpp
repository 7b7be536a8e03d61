/*
 * Implements the in-memory body handlers: DownloadHandlerBuffer appends received bytes under its
 * lock up to a limit, and UploadHandlerRaw copies its bytes once and hands them out from a
 * position that Consume advances.
 */
#include "Modules/WebRequest/Public/WebRequestHandlers.h"

#include <algorithm>
#include <cstring>

namespace
{
    // What an announced length may reserve at once: a server that declares
    // gigabytes gets memory only as its bytes arrive.
    constexpr uint64_t kMaxReserve = uint64_t(1) << 20;
}

bool DownloadHandlerBuffer::OnReceiveData(const void* bytes, uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Compares with the room left, since adding the lengths could wrap. With a limit of 100 and 90
    // bytes held, 11 more are refused whole and nothing is stored.
    if (length > m_Limit - std::min<uint64_t>(m_Limit, m_Data.size()))
    {
        m_Overflowed.store(true);
        return false;
    }
    const size_t old = m_Data.size();
    m_Data.resize_uninitialized(old + size_t(length));
    if (length != 0)
        std::memcpy(m_Data.data() + old, bytes, size_t(length));
    return true;
}

void DownloadHandlerBuffer::OnReceiveContentLength(uint64_t expectedLength)
{
    m_Expected.store(expectedLength);
    std::lock_guard<std::mutex> lock(m_Lock);
    // An announced 5 MiB under the default limit reserves 1 MiB.
    const uint64_t wanted = std::min({expectedLength, m_Limit, kMaxReserve});
    if (wanted > m_Data.capacity())
        m_Data.reserve(size_t(wanted));
}

UploadHandlerRaw::UploadHandlerRaw(const void* bytes, size_t length) : m_Data(kMemWebRequest)
{
    m_Data.resize_uninitialized(length);
    if (length != 0)
        std::memcpy(m_Data.data(), bytes, length);
}

const void* UploadHandlerRaw::GetData(uint64_t* length)
{
    const uint64_t left = m_Data.size() - m_Position;
    if (length == nullptr)
        return nullptr;
    *length = std::min(*length, left);
    return *length != 0 ? m_Data.data() + m_Position : nullptr;
}

void UploadHandlerRaw::Consume(uint64_t count)
{
    // Clamped so the position never passes the size, which keeps GetData's subtraction from
    // wrapping.
    m_Position += std::min<uint64_t>(count, m_Data.size() - m_Position);
}
