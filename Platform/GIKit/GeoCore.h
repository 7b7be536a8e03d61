#pragma once
// The GI kit's base: where its memory comes from, the 128-bit ids it files
// systems, probe sets and lights under, and the byte-stream interface every
// kit reader and writer works on.
//
// Memory: every kit-facing object is allocated through AlignedMalloc, which
// asks the allocator installed with SetMemoryAllocator (the built-in one when
// none is installed). A block must be freed while the allocator that made it
// is still installed; the host installs its allocator before it makes any
// kit object and clears it after the last one is gone.
// Threads: the allocator calls may come from any thread; installing one is
// done once at start and once at shutdown, with no kit work in flight.
// Streams are used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace Geo
{
    class IGeoMemoryAllocator
    {
    public:
        virtual ~IGeoMemoryAllocator() = default;
        // Null when the block cannot be had; alignment is a power of two.
        virtual void* Allocate(size_t size, size_t alignment) = 0;
        virtual void Free(void* block) = 0;
    };

    // The plain allocator: the C library's aligned allocation.
    class AnsiAllocator : public IGeoMemoryAllocator
    {
    public:
        void* Allocate(size_t size, size_t alignment) override;
        void Free(void* block) override;
    };

    // Null puts the built-in allocator back.
    void SetMemoryAllocator(IGeoMemoryAllocator* allocator);
    IGeoMemoryAllocator* GetMemoryAllocator();

    // Null for a zero size or when the allocator refuses.
    void* AlignedMalloc(size_t size, size_t alignment);
    void AlignedFree(void* block);

    // An object in kit memory: constructed in an AlignedMalloc block and
    // destroyed and freed by Delete. Null when the block cannot be had.
    template<class T, class... Args>
    T* New(Args&&... args)
    {
        void* block = AlignedMalloc(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
        return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
    }
    template<class T>
    void Delete(T* object)
    {
        if (object == nullptr)
            return;
        object->~T();
        AlignedFree(object);
    }

    // The id of a kit object: two 64-bit words, ordered by A then B.
    struct GeoGuid
    {
        uint64_t A = 0;
        uint64_t B = 0;

        static GeoGuid Create(uint64_t a, uint64_t b) { GeoGuid g; g.A = a; g.B = b; return g; }
        bool IsValid() const { return (A | B) != 0; }
        bool operator==(const GeoGuid& o) const { return A == o.A && B == o.B; }
        bool operator!=(const GeoGuid& o) const { return !(*this == o); }
        bool operator<(const GeoGuid& o) const { return A != o.A ? A < o.A : B < o.B; }
    };

    // A byte stream the kit reads its data from and writes it to.
    // Read transfers whole items: it returns how many of `count` items of
    // `size` bytes arrived (fewer at the end of the data, with IsEof true).
    // A failed transfer makes IsOk false for good.
    class IGeoStream
    {
    public:
        virtual ~IGeoStream() = default;
        virtual size_t Read(void* dst, size_t size, size_t count) = 0;
        // Appends everything from the position to the end of the data,
        // reading 1024-byte pieces until IsEof; false when a read failed.
        virtual bool ReadToEnd(std::vector<uint8_t>& out);
        virtual uint64_t GetPosition() const = 0;
        virtual bool SetPosition(uint64_t position) = 0;
        virtual bool IsEof() const = 0;
        virtual bool IsOk() const = 0;
        // `count` on success, 0 on failure.
        virtual size_t Write(const void* src, size_t size, size_t count) = 0;
    };

    // A stream over bytes in memory: reads from what it was given, writes
    // grow it. Used by the kit's tests, the data generator and fuzzers.
    class MemoryStream : public IGeoStream
    {
    public:
        MemoryStream() = default;
        MemoryStream(const void* data, size_t size);

        size_t Read(void* dst, size_t size, size_t count) override;
        uint64_t GetPosition() const override { return m_Position; }
        bool SetPosition(uint64_t position) override { m_Position = position; m_Eof = false; return true; }
        bool IsEof() const override { return m_Eof; }
        bool IsOk() const override { return m_Ok; }
        size_t Write(const void* src, size_t size, size_t count) override;

        const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

    private:
        std::vector<uint8_t> m_Bytes;
        uint64_t m_Position = 0;
        bool m_Eof = false;
        bool m_Ok = true;
    };
}
