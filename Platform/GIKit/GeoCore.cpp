#include "Platform/GIKit/GeoCore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Geo
{
    namespace
    {
        AnsiAllocator gBuiltInAllocator;
        std::atomic<IGeoMemoryAllocator*> gAllocator{nullptr};

        IGeoMemoryAllocator& CurrentAllocator()
        {
            IGeoMemoryAllocator* a = gAllocator.load(std::memory_order_acquire);
            return a != nullptr ? *a : gBuiltInAllocator;
        }
    }

    void* AnsiAllocator::Allocate(size_t size, size_t alignment)
    {
        if (alignment < sizeof(void*))
            alignment = sizeof(void*);
        // aligned_alloc wants a multiple of the alignment.
        if (size > std::numeric_limits<size_t>::max() - alignment)
            return nullptr;
        const size_t rounded = (size + alignment - 1) / alignment * alignment;
        return std::aligned_alloc(alignment, rounded);
    }

    void AnsiAllocator::Free(void* block) { std::free(block); }

    void SetMemoryAllocator(IGeoMemoryAllocator* allocator) { gAllocator.store(allocator, std::memory_order_release); }
    IGeoMemoryAllocator* GetMemoryAllocator() { return &CurrentAllocator(); }

    void* AlignedMalloc(size_t size, size_t alignment)
    {
        if (size == 0)
            return nullptr;
        return CurrentAllocator().Allocate(size, alignment);
    }

    void AlignedFree(void* block)
    {
        if (block != nullptr)
            CurrentAllocator().Free(block);
    }

    bool IGeoStream::ReadToEnd(std::vector<uint8_t>& out)
    {
        uint8_t piece[1024];
        while (!IsEof())
        {
            const size_t got = Read(piece, 1, sizeof(piece));
            if (!IsOk())
                return false;
            out.insert(out.end(), piece, piece + got);
            // A source that delivers nothing without reaching its end would
            // keep this loop forever.
            if (got == 0)
                break;
        }
        return true;
    }

    MemoryStream::MemoryStream(const void* data, size_t size)
        : m_Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
    {
    }

    size_t MemoryStream::Read(void* dst, size_t size, size_t count)
    {
        if (size == 0 || count == 0)
            return 0;
        const uint64_t available = m_Position < m_Bytes.size() ? m_Bytes.size() - m_Position : 0;
        size_t items = count;
        if (count > available / size)
        {
            items = static_cast<size_t>(available / size);
            m_Eof = true;
        }
        if (items > 0)
            std::memcpy(dst, m_Bytes.data() + m_Position, items * size);
        m_Position += static_cast<uint64_t>(items) * size;
        return items;
    }

    size_t MemoryStream::Write(const void* src, size_t size, size_t count)
    {
        if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
        {
            m_Ok = false;
            return 0;
        }
        const size_t n = size * count;
        if (m_Position + n > m_Bytes.size())
            m_Bytes.resize(m_Position + n);
        if (n > 0)
            std::memcpy(m_Bytes.data() + m_Position, src, n);
        m_Position += n;
        return count;
    }
}
