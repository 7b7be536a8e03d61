#pragma once
// Drawing one light's shadow map from a prepared ShadowMapJobHeader: a
// temporary depth texture, the light's shadow shader parameters, and per
// split (directional cascade tile, cube face or the spot view) the shadow
// camera, the light's command buffers around the pass, and the casters
// handed to the device as asynchronous commands (ShadowMapJob) that sort
// them by their 64-bit key and draw them in batches (RenderCasters). Also
// the per-camera cache of rendered maps and the keyword reset for lights
// drawn without shadows.
//
// Ownership: RenderShadowMaps returns a temporary render texture the caller
// owns (release it to the temporary pool, or store it in the cache, which
// releases it when cleared). Scratches are reference counted; the device
// and RenderShadowMaps each drop theirs.
//
// Threads: RenderShadowMaps on the camera's rendering thread; it completes
// the header's guardian job first, so the header is read-only afterwards.
// ShadowMapJob may run on device worker threads, one scratch each.
#include "Runtime/Camera/Shadows/ShadowMapPreparation.h"
#include "Runtime/Shaders/ApplyKeywords.h"

#include <cstdint>
#include <map>

class BatchRendererCullingOutputs;

class RenderTexture;

// Light command-buffer pass masks: bit f for cube face f, 6 + k for cascade
// k, 10 for the spot light; the whole-map masks below.
enum : uint32_t
{
    kShadowPassMaskPointAll = 63,
    kShadowPassMaskDirectionalAll = 960,
    kShadowPassMaskSpot = 1024,
};

struct ShadowMapJobHeaderScratch : GfxDeviceAsyncCommand::ArgScratch
{
    explicit ShadowMapJobHeaderScratch(MemLabelId label) : GfxDeviceAsyncCommand::ArgScratch(label) {}
    void ThreadedCleanup() override { device = nullptr; }

    ShaderPassContext passContext;
    const ShadowCasterData* casters = nullptr;  // slice of the header's casters
    const uint8_t* casterMasks = nullptr;       // the matching split masks
    uint32_t casterCount = 0;
    bool dynamicBatching = false;
    int32_t splitIndex = 0;
    // The split's batch renderer group culling, or null (no groups); the
    // header's queue holds its reference.
    const BatchRendererCullingOutputs* batchOutputs = nullptr;
};

// Draws the shadow map; null when no texture could be had (nothing drawn).
RenderTexture* RenderShadowMaps(ShadowMapJobHeader* header, ShaderPassContext& passContext, uint32_t setActiveFlags);

// One asynchronous draw job: the scratch's casters of its split.
void ShadowMapJob(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg* header);

// Sorts one split's casters (those whose mask has the split's bit) by key
// and draws them, breaking batches only where the key's state changes.
void RenderCasters(GfxDevice& device, int splitIndex, const ShadowJobData& jobData, ShaderPassContext& passContext,
    const ShadowCasterData* casters, const uint8_t* masks, uint32_t casterCount, const ShadowCasterPartData* parts,
    uint32_t partCount, const RenderNodeQueue& queue, bool dynamicBatching, const BatchRendererCullingOutputs* batchOutputs = nullptr);

// Copies the caller's pass context (without stereo keywords) into each scratch.
void PreparePassContextForShadowJobs(ShadowMapJobHeaderScratch* const* scratches, int count, const ShaderPassContext& passContext);

// Clears every shadow keyword (depth, screen, cube, soft, split spheres,
// single cascade).
void SetNoShadowsKeywords(ShaderPassContext& passContext);

// What the cache keeps per light.
struct ShadowCachingData
{
    RenderTexture* shadowMap = nullptr;
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    float splitDistances[kMaxShadowCascades + 1] = {};
    Vector4f splitSpheres[kMaxShadowCascades];
    int32_t splitCount = 0;
};

// Rendered shadow maps of one camera by the light's shadow cache instance ID.
class ShadowMapCache
{
public:
    std::map<int32_t, ShadowCachingData> entries;
};

ShadowMapCache* CreateShadowMapCache();
// Does not release the cached textures.
void DestroyShadowMapCache(ShadowMapCache* cache);
// Releases every cached texture to the temporary pool and empties the cache.
void ClearShadowMapCache(ShadowMapCache& cache);
ShadowCachingData* FindShadowMapInCache(ShadowMapCache& cache, int32_t key);
// Keeps an existing entry for the key unchanged.
void StoreShadowMapInCache(ShadowMapCache& cache, const ShadowCachingData& data, int32_t key);
