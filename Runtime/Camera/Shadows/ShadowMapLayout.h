#pragma once
// The sizing and layout decisions of one light's shadow map: its size in
// texels, the cascade split distances, how cascades tile the atlas, and the
// 64-bit sort key of a caster part. Pure functions on values: callable from
// any thread, no allocation, nothing throws.
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstddef>
#include <cstdint>

// Cascades of one directional light (and entries of the per-split arrays).
inline constexpr int kMaxShadowCascades = 4;

// What the graphics device allows for shadow maps.
struct ShadowMapDeviceLimits
{
    int32_t maxTextureSize = 16384;
    int32_t maxCubemapSize = 16384;
    int32_t videoMemoryMB = 512;
};

// The camera figures the size depends on.
struct ShadowMapViewport
{
    float width = 0.0f;
    float height = 0.0f;
};

// Next power of two at or above value; 0 stays 0.
uint32_t ShadowMapNextPowerOfTwo(uint32_t value);

// Upper bound of a light's shadow map size: the device limit as is for a
// custom resolution, else a budget by light type and video memory.
int32_t GetMaxShadowMapSize(LightType lightType, int32_t customResolution, int32_t resolutionShift,
    const ShadowMapDeviceLimits& limits);

// Shadow map size in texels (square; a two-cascade map uses half of it in
// height). lightScreenSize is the fraction of the viewport the light covers.
int32_t CalculateShadowMapSize(const ShadowMapViewport& viewport, LightType lightType, const Vector2f& lightScreenSize,
    int32_t resolutionShift, int32_t customResolution, const ShadowMapDeviceLimits& limits);

// Cascade boundaries of one shadowed light. Entries past splitCount keep
// growing by 1% each so shaders comparing against them never see a tie.
struct ShadowSplits
{
    int32_t splitCount = 1;
    float distances[kMaxShadowCascades + 1] = {};
    float fractions[kMaxShadowCascades + 1] = {};
};

// Quality settings that shape the cascades.
struct ShadowCascadeSettings
{
    bool useCascades = true;
    int32_t cascadeCount = 1;
    float cascade2Split = 1.0f / 3.0f;
    Vector3f cascade4Split = Vector3f(0.067f, 0.2f, 0.467f);
};

// Splits for a light: one split for non-directional lights and orthographic
// cameras; otherwise the quality's cascade count when cascades are used.
// A count with no split fractions of its own (anything but 1, 2 or 4) gets
// one cascade over the whole range.
ShadowSplits CalculateShadowSplits(bool directional, bool orthographicCamera, const ShadowCascadeSettings& settings,
    float cameraNear, float shadowDistance);

// How the cascades tile the map: 1 x 1 for one cascade, 2 x 1 for two,
// 2 x 2 for four; any other count gets the whole map as one tile.
struct ShadowAtlasLayout
{
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
};

ShadowAtlasLayout CalculateShadowAtlasLayout(int32_t splitCount, int32_t width, int32_t height);

// Height of a directional light's map of the given size: half for two
// cascades side by side.
int32_t CalculateShadowMapHeight(int32_t splitCount, int32_t size);

// Maps a whole-map shadow texture coordinate into the tile at (column, row).
Matrix4x4f ShadowAtlasTileMatrix(const ShadowAtlasLayout& layout, int32_t column, int32_t row);

// Stable fit: how far, as a multiple of the shadow distance, the cascades
// reach along the view axis so the cull sphere's far rim is covered.
// inverseProjection is the inverse of the camera's implicit projection; a
// far corner at infinity (|w| <= 1e-7) keeps the scale at 1.
float CalculateStableFitRangeScale(const Matrix4x4f& inverseProjection, float projectionFar, bool orthographic,
    float fieldOfViewDegrees);

// Inputs of one caster part's sort key.
struct ShadowCasterSortKeyFields
{
    float clipZ = 0.0f;               // z of the bounds centre under the split's world-to-clip
    float clipW = 1.0f;               // its w
    bool staticBatched = false;       // node has a non-zero sub-mesh count
    uint32_t firstSubMesh = 0;        // node's first sub-mesh (static batches)
    uint32_t subMeshIndex = 0;        // part's sub-mesh
    uint32_t meshId = 0;
    bool oddNegativeScale = false;
    uint32_t materialSortHash = 0;
    uint8_t lodFade = 0;
    bool batcherCompatible = false;
    bool twoSided = false;
};

// Depth bucket 0..16383 of clip z/w; behind, NaN and infinite depths sort first.
uint32_t ShadowCasterSortDepth(float clipZ, float clipW);

// One unsigned 64-bit key so sorting the parts is one comparison:
// bits 0-15 depth (or first sub-mesh of a static batch), 16-23 sub-mesh low
// byte, 24-38 mesh id, 39 odd negative scale, 40-60 material hash,
// 61 LOD fading, 62 batcher compatible, 63 two-sided.
uint64_t MakeShadowCasterSortKey(const ShadowCasterSortKeyFields& fields);

// One drawable part of a caster, as the shadow render sorts them.
struct ShadowCasterSortData
{
    uint64_t key = 0;
    uint32_t nodeIndex = 0;
    uint32_t partIndex = 0;
};

// Ascending by key as an unsigned 64-bit number; parts with equal keys keep
// no particular order.
void SortShadowCasterSortData(ShadowCasterSortData* data, size_t count);
