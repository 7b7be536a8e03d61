#pragma once
// The records mip streaming shares between the main thread and its job:
// TextureStreamingData (textures in slots, renderers, their texture infos)
// is copied on write, so the job reads a snapshot while the main thread
// keeps tracking; TextureStreamingResults is written by the job and read by
// the main thread only after the job's fence completed.
//
// Ownership: both are reference counted (atomic); whoever drops the last
// reference frees the record. Allocated under kMemTextureStreaming.
//
// Threads: Unshare and every write on the main thread; the job holds one
// reference on the data and only reads it.
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cfloat>
#include <cstdint>

// Levels are mip indices 0..8 (0 full resolution); -1 means none.
struct StreamingTexture
{
    static constexpr int kLevels = 9;
    // Data width x height; -1 marks a free slot.
    float texelCount = -1.0f;
    int8_t priority = 0;
    int8_t requestedLevel = -1;
    uint8_t levelCap = 8;
    int8_t uploadLevel = 0;
    int8_t loadedLevel = 0;
    bool loadAllLevels = false;
    // Entry k: bytes of levels k..8 together. 64-bit so the largest
    // textures do not wrap. While free, entry 0 links the next free slot.
    int64_t memoryByLevel[kLevels] = {};

    bool IsLive() const { return texelCount >= 0.0f; }
    int64_t MemoryAt(int level) const { return (level >= 0 && level < kLevels) ? memoryByLevel[level] : 0; }
};

struct StreamingRenderer
{
    float center[3] = { 0, 0, 0 };
    float extents[3] = { 0, 0, 0 };
    float areaScale = 1.0f;
    int32_t firstInfo = -1;
    uint32_t infoCount = 0;
    bool needsExtraction = false;
    bool active = false;
};

struct StreamingTextureInfo
{
    int32_t slot;
    float uvDensity;
};

class TextureStreamingData
{
public:
    static constexpr float kMaxFreeRatio = 0.2f;
    static constexpr float kIdealFreeRatio = 0.1f;
    static constexpr int kMaxPooledBlock = 31;

    TextureStreamingData();
    TextureStreamingData(const TextureStreamingData& other);
    TextureStreamingData& operator=(const TextureStreamingData&) = delete;

    static TextureStreamingData* Create();
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    // Makes `data` private to the caller: with other holders it is replaced
    // by a copy (and the caller's reference to the shared one dropped).
    static TextureStreamingData* Unshare(TextureStreamingData*& data);

    // A slot (reused from the free list first) filled from `record`.
    int AddTexture(const StreamingTexture& record);
    void RemoveTexture(int slot);

    // Info blocks pooled by length (1..31); longer blocks wait for
    // compaction.
    int AllocateTextureInfo(uint32_t count);
    void FreeTextureInfo(int first, uint32_t count);
    // Compacts into a new record when more than `ratio` of the info pool is
    // free; returns the new record (the old one released) or `data`.
    static TextureStreamingData* Compact(TextureStreamingData* data, float ratio);
    void RefreshValidFlags();

    dynamic_array<StreamingTexture> textures{ kMemTextureStreaming };
    dynamic_array<StreamingRenderer> renderers{ kMemTextureStreaming };
    dynamic_array<StreamingTextureInfo> infos{ kMemTextureStreaming };
    dynamic_array<int8_t> valid{ kMemTextureStreaming };
    int32_t freeTextureHead = -1;
    int32_t liveTextureCount = 0;
    int32_t freeTextureCount = 0;
    int32_t freeInfoHeads[kMaxPooledBlock + 1];
    int64_t usedInfoCount = 0;
    int64_t freeInfoCount = 0;

private:
    std::atomic<int32_t> m_RefCount{ 1 };
};

struct StreamingTextureMipLevel
{
    float sqrDistance;
    uint8_t level;
};

struct StreamingTextureFinalMipLevel
{
    float sqrDistance;
    uint8_t desired;
    uint8_t adjusted;
    uint8_t target;
    uint32_t sortKey;
};

class TextureStreamingResults
{
public:
    static TextureStreamingResults* Create();
    // Replaces `results` by a copy with every array at its exact size when
    // more than `ratio` of the final levels' capacity is unused (the old
    // record is released); otherwise returns it unchanged. Main thread,
    // after the job that writes it completed.
    static TextureStreamingResults* Compact(TextureStreamingResults* results, float ratio);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Sizes every per-slot array for `slots` and the batches for
    // `renderers` (see SetBatchSize); new entries start at (FLT_MAX, max
    // level reduction).
    void Resize(int slots, int renderers);
    void SetBatchSize(int batchSize);
    void SetMaxFileIORequests(int count) { loadList.resize_initialized(size_t(count > 0 ? count : 0), int32_t(-1), dynamic_array_detail::kGrowAtLeastDouble); }
    int GetSlotCount() const { return int(finalLevels.size()); }

    uint8_t maxLevelReduction = 0;
    uint8_t masterTextureLimit = 0;
    dynamic_array<dynamic_array<StreamingTextureMipLevel> > batchLevels{ kMemTextureStreaming };
    dynamic_array<int32_t> loadOrder{ kMemTextureStreaming };
    dynamic_array<StreamingTextureFinalMipLevel> finalLevels{ kMemTextureStreaming };
    dynamic_array<int32_t> loadList{ kMemTextureStreaming };
    int32_t rendererCount = 0;
    int32_t batchSize = 512;
    int32_t batchCount = 1;
    int32_t loadCount = 0;

private:
    void ResizeBatches();
    std::atomic<int32_t> m_RefCount{ 1 };
};
