#pragma once
// Mip streaming: keeps each streaming texture at the mip level its visible
// renderers need, inside a memory budget. The manager tracks textures
// (streaming ones in slots of a copy-on-write TextureStreamingData, the
// others only for their memory) and renderers, refreshes one batch of
// renderers per frame, runs TextureStreamingJob over it, and in the next
// frame asks textures to upload the chosen levels, rationed by the file-IO
// request limit. When streaming cannot calculate (feature off, budget 0,
// no device support) every streaming texture is brought back to its
// largest allowed level instead.
//
// Seams the renderer, texture and player-loop subsystems fill:
// StreamableTexture (a texture's streaming face), StreamingRendererSource
// (a renderer's bounds and the textures it shows) and
// TextureStreamingEnvironment (quality settings, cameras, device support,
// scene scans and the job system).
//
// Ownership: textures and renderers are not owned; remove them before
// destroying them. The manager owns its data and results references.
//
// Threads: everything on the main thread except the job (see
// TextureStreamingJob.h). Results are read only after the job completed.
#include "Runtime/Graphics/TextureStreamingJob.h"
#include "Runtime/Jobs/Jobs.h"

#include <cstdint>
#include <utility>
#include <vector>

class StreamableTexture
{
public:
    virtual ~StreamableTexture() = default;
    // Streaming flag set, more than one mip and stream data present.
    virtual bool IsStreamingTexture() const = 0;
    virtual float GetTexelCount() const = 0;
    virtual int GetStreamingPriority() const = 0;
    // Bytes of one mip level (width >> level by height >> level, at least
    // 1 x 1, in the data format; crunched formats at their decoded format).
    virtual int64_t GetMipLevelBytes(int level) const = 0;
    virtual int64_t GetImageDataSize() const = 0;
    virtual bool UploadMipmapLevel(int level) = 0;
    virtual bool IsUploadComplete() const = 0;

    int GetStreamingIndex() const { return m_StreamingIndex; }
    void SetStreamingIndex(int index) { m_StreamingIndex = index; }

private:
    int m_StreamingIndex = -1;
};

class StreamingRendererSource
{
public:
    struct OfferedTexture
    {
        StreamableTexture* texture;
        float uvDensity;  // UV metric of the set used / tiling area
    };
    virtual ~StreamingRendererSource() = default;
    virtual bool IsActive() const = 0;
    virtual void GetWorldBounds(float center[3], float extents[3]) const = 0;
    virtual float GetAreaScale() const = 0;
    // The textures its materials (and lightmaps) show; false when it has
    // no mesh (its infos are then left as they are).
    virtual bool GetTextures(std::vector<OfferedTexture>& out) const = 0;

    int GetStreamingIndex() const { return m_StreamingIndex; }
    void SetStreamingIndex(int index) { m_StreamingIndex = index; }

private:
    int m_StreamingIndex = -1;
};

class TextureStreamingEnvironment
{
public:
    struct Quality
    {
        bool addAllCameras = true;
        int32_t maxLevelReduction = 2;
        int32_t maxFileIORequests = 1024;
    };
    virtual ~TextureStreamingEnvironment() = default;
    virtual Quality GetQuality() = 0;
    virtual int GetMasterTextureLimit() = 0;
    virtual bool SupportsMipStreaming() = 0;
    virtual void GetCameras(std::vector<TextureStreamingJobData::CameraParams>& out) = 0;
    virtual void GetLoadedTextures(std::vector<StreamableTexture*>& out) = 0;
    virtual void GetSceneRenderers(std::vector<StreamingRendererSource*>& out) = 0;
    // Default: the engine's job system.
    virtual void ScheduleJob(JobFence& fence, JobFunc function, void* userData) { ScheduleJobInternal(fence, function, userData); }
    virtual void CompleteJob(JobFence& fence) { CompleteFenceInternal(fence); }
};

class TextureStreamingManager
{
public:
    struct Statistics
    {
        int64_t nonStreamingMemory = 0;
        int64_t budget = 0;
        int64_t currentMemory = -1;
        int64_t targetMemory = 0;
        int64_t desiredMemory = 0;
        int64_t totalMemory = 0;
        uint64_t uploads = 0;
    };

    explicit TextureStreamingManager(TextureStreamingEnvironment& environment);
    ~TextureStreamingManager();

    // The process-wide manager over the engine's environment (quality
    // settings, master texture limit, device support, loaded Texture2D
    // objects): made by Texture2D's class set-up, destroyed by its
    // tear-down. Main thread.
    static void InitializeClass();
    static void CleanupClass();
    TextureStreamingManager(const TextureStreamingManager&) = delete;
    TextureStreamingManager& operator=(const TextureStreamingManager&) = delete;

    void AddTexture(StreamableTexture& texture);
    bool RemoveTexture(StreamableTexture& texture);
    void AddRenderer(StreamingRendererSource& renderer);
    bool RemoveRenderer(StreamingRendererSource& renderer);
    // After a material instance owned by `renderer` changed a texture.
    void UpdateMaterial(StreamingRendererSource& renderer);
    void RequestLoadAllMips(StreamableTexture& texture, bool loadAll);

    int GetDesiredMipmapLevel(const StreamableTexture& texture) const;
    int GetLoadedMipmapLevel(const StreamableTexture& texture) const;
    int GetRequestedMipmapLevel(const StreamableTexture& texture) const;
    const StreamingTexture* GetStreamingTexture(const StreamableTexture& texture) const;
    int GetStreamingMipmapsMaxLevelReduction();
    bool IsCalculatingMips();
    int GetStreamingTexturePendingLoadCount() const;

    void SetFeatureEnabled(bool enabled);
    void SetMemoryBudget(float megabytes);
    void SetRendererBatchSize(int count);

    // Once per frame.
    void Update();

    const Statistics& GetStatistics() const { return m_Stats; }
    int GetUploadsInFlight() const { return m_UploadsInFlight; }
    int GetBatchIndex() const { return m_BatchIndex; }
    bool IsTracking() const { return m_Tracking; }
    const TextureStreamingData& GetData() const { return *m_Data; }
    const TextureStreamingResults& GetResults() const { return *m_Results; }
    // Waits for a job in flight.
    void CompleteJob();

private:
    struct LastLevels
    {
        uint8_t desired, adjusted, target;
    };
    TextureStreamingData& Data() { return *TextureStreamingData::Unshare(m_Data); }
    void AddTextureData(StreamableTexture& texture);
    void RemoveTextureData(StreamableTexture& texture);
    void MarkRendererForUpdate(StreamingRendererSource& renderer, StreamingRenderer& record, bool force);
    void ExtractTextures(StreamingRendererSource& renderer, int index);
    void UpdateRenderers(int batch);
    void UpdateLoadingState();
    void UpdateLastFrameResults();
    void LoadMipLevels();
    void LoadLargestMipLevels();
    bool UploadMipmapLevel(StreamingTexture& record, StreamableTexture& texture, int level);
    void ResetDesiredMipLevelsToLargest();
    void ResetStatistics();
    bool InitJobData(int batch);
    void Rescan();

    TextureStreamingEnvironment& m_Env;
    int64_t m_Budget = 0;
    TextureStreamingData* m_Data;
    TextureStreamingResults* m_Results;
    std::vector<LastLevels> m_LastLevels;
    int m_LastLoadCount = 0;
    std::vector<StreamableTexture*> m_NonStreaming;
    int64_t m_NonStreamingMemory = 0;
    Statistics m_Stats;
    bool m_StatsDirty = false;
    std::vector<StreamableTexture*> m_SlotTextures;
    std::vector<StreamingRendererSource*> m_Renderers;
    TextureStreamingJobData m_Job;
    JobFence m_Fence;
    bool m_JobPending = false;
    int m_BatchIndex = 0;
    int m_ConfiguredBatchSize = 512;
    int m_UploadsInFlight = 0;
    bool m_LoadLargestPending = false;
    bool m_FeatureEnabled = false;
    bool m_Tracking = false;
};

// The process-wide manager, or null outside its class set-up.
TextureStreamingManager* GetTextureStreamingManager();
