/*
 * Moves bytes between callers and a file through one cache that reads and writes share, and
 * creates and frees the texture object that holds an updater. Read and Write both work at
 * m_Position and advance it by what was moved; the cache range and its dirty flag tell them
 * whether bytes can stay in memory or must reach the file first.
 */
#include "Runtime/GI/Enlighten/ZeltoGeoStream.h"

#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <algorithm>
#include <cstring>
#include <limits>

ZeltoGeoStream::ZeltoGeoStream(FileAccessor& file) : m_File(file)
{
}

size_t ZeltoGeoStream::Read(void* dst, size_t size, size_t count)
{
    // The product must fit in size_t; a wrapped value would move a few bytes and still report the
    // full count.
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
    {
        m_Ok = false;
        return 0;
    }
    const uint64_t n = uint64_t(size) * uint64_t(count);
    if (n == 0)
        return 0;
    const uint64_t p = m_Position;
    const bool cached = p >= m_CacheStart && p + n <= m_CacheStart + m_CacheSize;
    // Rounds down to the page start: 100 bytes at 5000 lie in page 4096 and end at 5100, so the
    // page is loaded. At 8150 they would end at 8250, past 8192, and bypass the cache.
    const uint64_t page = p / kCacheSize * kCacheSize;
    if (!cached && p + n <= page + kCacheSize)
    {
        // Bytes written but not yet in the file would be lost with the page.
        if (m_CacheDirty && !FlushWriteCache())
        {
            m_Ok = false;
            return 0;
        }
        uint64_t got = 0;
        if (!m_File.Read(page, kCacheSize, m_Cache, &got))
        {
            m_CacheSize = 0;
            m_Ok = false;
            return 0;
        }
        m_CacheStart = page;
        m_CacheSize = std::min<uint64_t>(got, kCacheSize);
    }
    if (p >= m_CacheStart && p + n <= m_CacheStart + m_CacheSize)
    {
        std::memcpy(dst, m_Cache + (p - m_CacheStart), size_t(n));
        m_Position += n;
        return count;
    }
    // Directly into dst, chunk by chunk.
    uint8_t* out = static_cast<uint8_t*>(dst);
    uint64_t done = 0;
    while (done < n)
    {
        const uint64_t chunk = std::min<uint64_t>(n - done, kMaxChunk);
        uint64_t got = 0;
        const bool ok = m_File.Read(m_Position, chunk, out + done, &got);
        got = std::min(got, chunk);
        m_Position += got;
        done += got;
        if (got == 0)
        {
            // The file reports a short read as a failure: at or past its end
            // that is the end of the data, anywhere else a real failure.
            if (!ok && m_Position < m_File.Size())
            {
                m_Ok = false;
                return 0;
            }
            m_Eof = true;
            // With 8-byte items and 20 bytes read, 2 items are returned, though the position has
            // moved by all 20.
            return size_t(done / size);
        }
    }
    return count;
}

size_t ZeltoGeoStream::Write(const void* src, size_t size, size_t count)
{
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
    {
        m_Ok = false;
        return 0;
    }
    const uint64_t n = uint64_t(size) * uint64_t(count);
    const uint64_t p = m_Position;
    // The write window starts at any position, not at a page boundary, and may have no gap. With
    // 50 bytes cached from 100, a write at 150 extends the window, while one at 151 flushes it and
    // starts a new one.
    if (p < m_CacheStart || p > m_CacheStart + m_CacheSize || p + n > m_CacheStart + kCacheSize)
    {
        if (!FlushWriteCache())
        {
            m_Ok = false;
            return 0;
        }
        m_CacheStart = p;
        m_CacheSize = 0;
    }
    if (p + n <= m_CacheStart + kCacheSize)
    {
        if (n > 0)
            std::memcpy(m_Cache + (p - m_CacheStart), src, size_t(n));
        // The maximum keeps the window's length when earlier bytes are overwritten: 10 bytes at
        // 110 in a window of 50 from 100 leave its size at 50.
        m_CacheSize = std::max(m_CacheSize, p + n - m_CacheStart);
        m_CacheDirty = m_CacheDirty || n > 0;
        m_Position += n;
        return count;
    }
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint64_t done = 0;
    while (done < n)
    {
        const uint64_t chunk = std::min<uint64_t>(n - done, kMaxChunk);
        uint64_t wrote = 0;
        m_File.Write(m_Position, chunk, in + done, &wrote);
        wrote = std::min(wrote, chunk);
        m_Position += wrote;
        done += wrote;
        // Nothing written, whatever the file says, can never finish.
        if (wrote == 0)
        {
            m_Ok = false;
            return 0;
        }
    }
    return count;
}

bool ZeltoGeoStream::FlushWriteCache()
{
    if (m_CacheSize == 0)
        return true;
    if (!m_CacheDirty)
    {
        // Read bytes are already the file's.
        m_CacheSize = 0;
        return true;
    }
    uint64_t wrote = 0;
    // On failure the range and the dirty flag stay as they are, so a later call tries the same
    // bytes again.
    if (!m_File.Write(m_CacheStart, m_CacheSize, m_Cache, &wrote) || wrote != m_CacheSize)
        return false;
    m_CacheSize = 0;
    m_CacheDirty = false;
    return true;
}

ZeltoGPUTexture* ZeltoGPUTexture::Create(Enlighten::IGpuTextureUpdater* updater)
{
    if (updater == nullptr)
        return nullptr;
    void* block = Geo::AlignedMalloc(sizeof(ZeltoGPUTexture), 8);
    return block != nullptr ? new (block) ZeltoGPUTexture(updater) : nullptr;
}

void ZeltoGPUTexture::Release()
{
    // The updater goes first, while the object that holds its pointer still exists; then the block
    // from Create is destroyed and freed by hand.
    if (m_Updater != nullptr)
        m_Updater->Release();
    m_Updater = nullptr;
    this->~ZeltoGPUTexture();
    Geo::AlignedFree(this);
}
