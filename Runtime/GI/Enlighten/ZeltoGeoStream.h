#pragma once
// The GI kit's byte stream over an engine file, and the kit's GPU-texture
// object for a system's output.
//
// ZeltoGeoStream reads and writes through the file's positioned calls,
// keeping one 4096-byte cache: a small transfer inside one 4-KiB page of
// the file is served from (or gathered in) the cache, anything larger goes
// straight to the file in chunks of at most 512 MiB. A read that must load
// a page first writes back bytes still only in the cache, so no write is
// lost. A chunk that moves no bytes ends the transfer: for a read at or past
// the file's size that is its end (IsEof; the read returns the whole items
// that arrived, even though the file calls a short read a failure), before
// it a failure; for a write always a failure. A failed transfer makes IsOk false for
// the rest of the stream's life. The stream neither opens nor closes the
// file, and its destruction does not flush: a writer calls FlushWriteCache.
//
// ZeltoGPUTexture owns the updater that uploads the kit's output to the
// engine's texture; Release releases both.
//
// Threads: one thread at a time per stream (the scene-loading thread while
// GI files are read); GPU textures are made on the main thread.
#include "Platform/GIKit/UpdateManager.h"

#include <cstdint>

class FileAccessor;

class ZeltoGeoStream : public Geo::IGeoStream
{
public:
    enum : uint64_t { kCacheSize = 4096, kMaxChunk = 0x20000000 };

    explicit ZeltoGeoStream(FileAccessor& file);
    ~ZeltoGeoStream() override = default;

    size_t Read(void* dst, size_t size, size_t count) override;
    uint64_t GetPosition() const override { return m_Position; }
    // Only moves the position; always true.
    bool SetPosition(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    bool IsEof() const override { return m_Eof; }
    bool IsOk() const override { return m_Ok; }
    size_t Write(const void* src, size_t size, size_t count) override;
    bool FlushWriteCache();

    // For tests: the cached range.
    uint64_t GetCacheStart() const { return m_CacheStart; }
    uint64_t GetCacheSize() const { return m_CacheSize; }

private:
    FileAccessor& m_File;
    bool m_Ok = true;
    bool m_Eof = false;
    uint64_t m_Position = 0;
    uint64_t m_CacheStart = 0;
    uint64_t m_CacheSize = 0;
    // Bytes of the cache written but not yet in the file.
    bool m_CacheDirty = false;
    uint8_t m_Cache[kCacheSize];
};

class ZeltoGPUTexture : public Enlighten::IGpuTexture
{
public:
    // Null for a null updater; otherwise a new object in kit memory that
    // owns the updater.
    static ZeltoGPUTexture* Create(Enlighten::IGpuTextureUpdater* updater);
    void Release() override;
    Enlighten::IGpuTextureUpdater* GetUpdater() override { return m_Updater; }

    explicit ZeltoGPUTexture(Enlighten::IGpuTextureUpdater* updater) : m_Updater(updater) {}
    virtual ~ZeltoGPUTexture() = default;

private:
    Enlighten::IGpuTextureUpdater* m_Updater;
};
