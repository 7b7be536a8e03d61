#pragma once
// BufferMetal: the Metal form of a device buffer. Its storage is a list of
// versions (GfxVersionList) so the CPU can rewrite a buffer while the GPU
// still reads an older copy: a write after the device's resource version
// has moved on goes into a fresh native buffer (with the untouched bytes of
// a partial write copied over), and the old one is freed by the version
// manager once the GPU can no longer use it. Every version lives in
// CPU-visible memory; the CPU waits for the GPU only when it reads back a
// version the GPU may have written. Shared dynamic vertex and index buffers
// are unversioned: their fixed storage is a scratch placement
// (MetalDynamicVBOScratchMemory, MetalScratchBuffer.h).
//
// Compute buffers (any target bit of 0x5f0) keep 4 bytes before their data
// in every version for the buffer's counter.
//
// Ownership: the device that created a buffer deletes it; the buffer owns its
// version list handle and its fixed storage; versions own their native
// buffers.
// Threads: one thread at a time, except thread-safe writes (usage mode 4),
// which may run on worker threads. Adding a version takes the list's mutex;
// finding the current one takes no lock.
// Failures: a zero-size versioned buffer becomes 1 byte long (logged); a
// thread-safe write on any other mode, or a write or read outside the
// version, returns null / copies nothing. Writes never wait without end:
// the write tokens a version change takes are given back before BeginWrite
// returns.
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxVersionList.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"
#include "Runtime/Threads/Semaphore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mtl { class Buffer; }
class GfxDeviceMetalBase;

class BufferMetal : public GfxBuffer
{
public:
    // One version of the storage, valid from its resource version on.
    struct MetalVersionedBuffer : GfxVersionList::Entry
    {
        explicit MetalVersionedBuffer(uint64_t version) : GfxVersionList::Entry(version) {}
        ~MetalVersionedBuffer() override = default;
        // Destroys and frees the entry (kMemGfxDevice), releasing its buffer.
        void Dispose() override;
        void OnListShutDown() override {}

        MetalScratchBufferArea storage;
        // The GPU may have written this version since the CPU last waited for it.
        bool gpuWritten = false;
    };

    BufferMetal(GfxDeviceMetalBase& device, const GfxBufferDesc& desc);
    ~BufferMetal() override;

    // Makes the first version (versioned) and fills it from `data` (null:
    // uninitialised), or prepares an unversioned buffer whose storage comes
    // from scratch memory.
    void Initialize(const void* data, bool unversioned);
    // A new version of the buffer's full length for `version` (not yet in the list).
    MetalVersionedBuffer* AllocNewVersionedBuffer(uint64_t version);

    // The CPU address of [offset, offset + length) in the version to write,
    // which may become a new version (`version` is updated). Length 0: up to
    // the end of the version. Null when refused (see the header note).
    uint8_t* BeginWrite(MetalVersionedBuffer*& version, size_t offset, size_t length, bool threadSafe);
    // The data is in place when the caller returns; nothing to do.
    void EndWrite(MetalVersionedBuffer* version, size_t length, bool unused);
    // The same on the current version (or the fixed storage when unversioned).
    void* BeginWrite(size_t offset, size_t length, bool threadSafe);
    void EndWrite(size_t length, bool unused);

    // Copies `length` bytes (0: everything after the offset) after the counter prefix.
    void SetData(const void* data, size_t length, size_t offset);
    // Reads back (waiting for the GPU when it may have written the version).
    void GetData(void* destination, size_t length, size_t offset);
    void Synchronize(MetalVersionedBuffer* version);
    void SetCounterValue(uint32_t value);
    // Encodes a 4-byte copy of the counter into `destination` after its prefix.
    void CopyCounter(BufferMetal& destination, size_t destinationOffset);

    const std::shared_ptr<mtl::Buffer>& GetBuffer();
    // The version valid for the device's current resource version.
    MetalVersionedBuffer* GetCurrentVersionBuffer();

    // Where a draw binds the buffer at `resourceVersion` (the device's
    // current one): the native buffer of the version valid then, or the
    // fixed storage's, and the data offset in it (counter prefix + storage
    // offset); a null buffer at 0 without storage. Remembered per resource
    // version, so the draws of a frame look the version up once: adding a
    // version or replacing the fixed storage forgets it. A list may only
    // drop versions older than the one valid at a version still asked for,
    // so the remembered version outlives every draw that reads it. Buffers
    // written from worker threads (kGfxBufferModeSubUpdates) are looked up
    // every time, because such a write may add the version while a draw
    // reads the remembered one.
    struct Placement
    {
        const std::shared_ptr<mtl::Buffer>* buffer;
        uint64_t offset;
    };
    Placement PlacementAt(uint64_t resourceVersion)
    {
        if (resourceVersion == m_PlacementVersion)
            return m_Placement;
        return FindPlacement(resourceVersion);
    }
    void SetLabel(const char* name);
    void EnsureBufferLabel(MetalScratchBufferArea& area);
    // An unversioned buffer's storage becomes this placement; its size the placement's.
    void SetFixedStorage(const MetalScratchBufferArea& area);

    bool IsVersioned() const { return m_Versioned; }
    uint64_t GetCounterPrefix() const { return m_CounterPrefix; }
    bool HasCounter() const { return m_HasCounter; }
    uint64_t GetResourceOptions() const { return m_ResourceOptions; }
    const std::string& GetName() const { return m_Name; }
    // Its storage is replaced only through SetFixedStorage (a remembered
    // placement follows it).
    MetalVersionedBuffer& GetFixedStorage() { return m_Fixed; }
    // Write tokens not taken at the moment (every write gives its token back).
    int32_t GetFreeWriteTokens() const { return m_WriteTokens.GetCount(); }

private:
    uint64_t CurrentResourceVersion() const;
    Placement FindPlacement(uint64_t resourceVersion);
    // The version list or the fixed storage changed.
    void ForgetPlacement() { m_PlacementVersion = kNoPlacement; }
    static constexpr uint64_t kNoPlacement = ~0ull;
    // Holds one write token for its lifetime.
    class WriteToken;

    GfxDeviceMetalBase* m_Device;
    MetalVersionedBuffer m_Fixed{~0ull};
    GfxVersionList m_Versions;
    uint64_t m_ResourceOptions = 0;
    std::string m_Name;
    uint64_t m_CounterPrefix = 0;
    bool m_HasCounter = false;
    bool m_Versioned = true;
    Semaphore m_WriteTokens;
    uint64_t m_PlacementVersion = kNoPlacement;
    Placement m_Placement{nullptr, 0};
};
