/*
 * Turns light, camera and quality figures into the numbers a shadow map is built from. The size
 * path rounds a texel estimate up to a power of two, shifts it down by the resolution setting and
 * clamps it between a floor per light type and a device or memory budget. The split count then
 * decides the cascade distances, the atlas tiles and the map height, so all three must be given
 * the same count. The sort key packs a caster part's state into one integer, with the most
 * significant state in the highest bits.
 */
#include "Runtime/Camera/Shadows/ShadowMapLayout.h"

#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"

#include <algorithm>
#include <cmath>

uint32_t ShadowMapNextPowerOfTwo(uint32_t value)
{
    // Subtracting one first keeps exact powers unchanged: 300 becomes 299, smears to 511 and
    // returns 512, while 256 returns 256. Zero wraps to all ones and back to 0.
    uint32_t v = value - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1u;
}

int32_t GetMaxShadowMapSize(LightType lightType, int32_t customResolution, int32_t resolutionShift,
    const ShadowMapDeviceLimits& limits)
{
    const int32_t limit = std::min(lightType == kLightPoint ? limits.maxCubemapSize : limits.maxTextureSize, 16384);
    // A custom resolution skips the memory budget below; only the device limit and the 16384 cap
    // hold it.
    if (customResolution > 0)
        return limit;
    const bool enoughMemory = limits.videoMemoryMB >= 480;
    switch (lightType)
    {
        case kLightSpot:
            return std::min(enoughMemory ? 2048 : 1024, limit);
        case kLightDirectional:
            if (resolutionShift == 0)
                return std::min(enoughMemory ? 4096 : 2048, limit);
            return std::min(enoughMemory ? 2048 : 1024, limit);
        case kLightPoint:
            return std::min(enoughMemory ? 1024 : 512, limit);
        default:
            return 16384;
    }
}

namespace
{
// Truncates a non-negative texel figure into the range the power-of-two
// smear works on; NaN and negatives count as nothing.
uint32_t TexelCount(float value)
{
    if (!(value > 0.0f))
        return 0u;
    // Capping at 2^30 keeps the rounded size representable as a positive int32_t.
    if (value >= 1073741824.0f)
        return 1073741824u;
    return static_cast<uint32_t>(value);
}

int32_t ShiftedPowerOfTwo(float value, int32_t resolutionShift)
{
    const uint32_t size = ShadowMapNextPowerOfTwo(TexelCount(value));
    // Shifting by a negative count or by 32 and more is undefined, hence the clamp. A value of
    // 1000 with shift 1 rounds up to 1024 first and then halves to 512.
    const int32_t shift = std::clamp(resolutionShift, 0, 31);
    return static_cast<int32_t>(size >> shift);
}
}

int32_t CalculateShadowMapSize(const ShadowMapViewport& viewport, LightType lightType, const Vector2f& lightScreenSize,
    int32_t resolutionShift, int32_t customResolution, const ShadowMapDeviceLimits& limits)
{
    int32_t value = 0;
    int32_t lowerBound = 16;
    const uint32_t custom = customResolution > 0 ? ShadowMapNextPowerOfTwo(static_cast<uint32_t>(customResolution)) : 0u;
    const float screenExtent = std::max(lightScreenSize.x * viewport.width, lightScreenSize.y * viewport.height);
    switch (lightType)
    {
        case kLightSpot:
            // A light covering a quarter of a 1920 x 1080 view in both directions has an extent of
            // 480, doubled to 960 and rounded to 1024; shift 1 makes it 512. A custom size ignores
            // both extent and shift.
            value = custom != 0u ? static_cast<int32_t>(custom) : ShiftedPowerOfTwo(2.0f * screenExtent, resolutionShift);
            break;
        case kLightPoint:
            value = custom != 0u ? static_cast<int32_t>(custom) : ShiftedPowerOfTwo(screenExtent, resolutionShift);
            break;
        case kLightDirectional:
            lowerBound = 32;
            // The light's screen size plays no part here. A 1920 wide view gives 7296, rounded to
            // 8192; with shift 0 the budget then cuts it to 4096 or 2048.
            value = custom != 0u ? static_cast<int32_t>(custom)
                                 : ShiftedPowerOfTwo(std::trunc(std::max(viewport.width, viewport.height)) * 3.8f, resolutionShift);
            break;
        default:
            return 128;
    }
    // Catches zero extents and large shifts, which would otherwise give a map without texels.
    if (value < lowerBound)
        return lowerBound;
    return std::min(value, GetMaxShadowMapSize(lightType, customResolution, resolutionShift, limits));
}

ShadowSplits CalculateShadowSplits(bool directional, bool orthographicCamera, const ShadowCascadeSettings& settings,
    float cameraNear, float shadowDistance)
{
    ShadowSplits splits;
    int32_t count = 1;
    if (directional && !orthographicCamera && settings.useCascades)
        count = settings.cascadeCount;
    // Only one, two and four cascades have split fractions; any other count
    // would read fractions nobody set, so it gets the whole range as one.
    if (count != 2 && count != 4)
        count = 1;

    splits.splitCount = count;
    splits.fractions[0] = 0.0f;
    splits.fractions[count] = 1.0f;
    if (count == 4)
    {
        splits.fractions[1] = settings.cascade4Split.x;
        splits.fractions[2] = settings.cascade4Split.y;
        splits.fractions[3] = settings.cascade4Split.z;
    }
    else if (count == 2)
    {
        splits.fractions[1] = settings.cascade2Split;
    }
    splits.distances[0] = cameraNear;
    splits.distances[count] = shadowDistance;
    for (int32_t i = 1; i < count; ++i)
        splits.distances[i] = cameraNear + (shadowDistance - cameraNear) * splits.fractions[i];
    // With one split ending at 100, the remaining entries become 101, 102.01 and about 103.03.
    // With four splits the loop doesn't run, so i + 1 stays inside the arrays.
    for (int32_t i = count; i < kMaxShadowCascades; ++i)
    {
        splits.distances[i + 1] = splits.distances[i] * 1.01f;
        splits.fractions[i + 1] = splits.fractions[i] * 1.01f;
    }
    return splits;
}

ShadowAtlasLayout CalculateShadowAtlasLayout(int32_t splitCount, int32_t width, int32_t height)
{
    // Three cascades never reach here (the split count is 1, 2 or 4), but
    // the table keeps its row so a three-split map still tiles as 1 x 1.
    static constexpr int32_t kColumns[4] = { 1, 2, 1, 2 };
    static constexpr int32_t kRows[4] = { 1, 1, 1, 2 };
    ShadowAtlasLayout layout;
    if (splitCount >= 1 && splitCount <= 4)
    {
        layout.columns = kColumns[splitCount - 1];
        layout.rows = kRows[splitCount - 1];
    }
    // An unexpected split count keeps the default 1 x 1 layout, so these divisions never see a
    // zero from the tables.
    layout.tileWidth = width / layout.columns;
    layout.tileHeight = height / layout.rows;
    return layout;
}

int32_t CalculateShadowMapHeight(int32_t splitCount, int32_t size)
{
    return splitCount == 2 ? size / 2 : size;
}

Matrix4x4f ShadowAtlasTileMatrix(const ShadowAtlasLayout& layout, int32_t column, int32_t row)
{
    Matrix4x4f tile;
    tile.SetIdentity();
    // Scale comes before offset: in a 2 x 2 atlas, x = 0.5 lands at 0.75 for column 1.
    tile.Get(0, 0) = 1.0f / static_cast<float>(layout.columns);
    tile.Get(1, 1) = 1.0f / static_cast<float>(layout.rows);
    tile.Get(0, 3) = static_cast<float>(column) / static_cast<float>(layout.columns);
    tile.Get(1, 3) = static_cast<float>(row) / static_cast<float>(layout.rows);
    return tile;
}

float CalculateStableFitRangeScale(const Matrix4x4f& inverseProjection, float projectionFar, bool orthographic,
    float fieldOfViewDegrees)
{
    const Matrix4x4f& m = inverseProjection;
    const float w = m[3] + m[7] + m[11] + m[15];
    if (!(std::fabs(w) > 1e-7f))
        return 1.0f;
    // The elements are column-major, so these sums unproject the clip point (1, 1, 1, 1), a far
    // corner in camera space.
    const Vector3f farCorner = Vector3f(m[0] + m[4] + m[8] + m[12], m[1] + m[5] + m[9] + m[13],
                                   m[2] + m[6] + m[10] + m[14]) / w;
    const float ratio = Magnitude(farCorner) / projectionFar;
    const float v = ratio * ratio;
    const float u = CalculateShadowSphereOffset(orthographic, fieldOfViewDegrees);
    // Larger root of v*t*t - 2*u*t + u*u = (1 - u)*(1 - u): the depth t at which the ray to the
    // far corner leaves a sphere centred u along the view axis with radius 1 - u. With u = 0.5 and
    // v = 2 it is 0.5; with v = 1 it is 1 for u from 0 to 1.
    return (u + std::sqrt(u * u + (1.0f - u) * (1.0f - u) * v - u * u * v)) / v;
}

uint32_t ShadowCasterSortDepth(float clipZ, float clipW)
{
    const float d = clipZ / clipW;
    if (!(d > 0.0f))
        return 0u;
    // A depth of 0.5 lands in bucket 8191, and depths beyond 1 share the last bucket, so the
    // result fits the 16 bits the key reserves.
    return static_cast<uint32_t>(std::min(d, 1.0f) * 16383.0f);
}

uint64_t MakeShadowCasterSortKey(const ShadowCasterSortKeyFields& f)
{
    uint64_t key = 0;
    // Static batches use their first sub-mesh in place of depth and leave bits 16 to 23 zero, so
    // parts of one such node differ only through their material hash.
    if (f.staticBatched)
        key |= static_cast<uint64_t>(f.firstSubMesh & 0xFFFFu);
    else
    {
        key |= static_cast<uint64_t>(ShadowCasterSortDepth(f.clipZ, f.clipW));
        key |= static_cast<uint64_t>(f.subMeshIndex & 0xFFu) << 16;
    }
    // The mask stops a large id from spilling into its neighbours' bits; ids that differ only
    // above bit 14 therefore sort as equal here.
    key |= static_cast<uint64_t>(f.meshId & 0x7FFFu) << 24;
    key |= static_cast<uint64_t>(f.oddNegativeScale ? 1u : 0u) << 39;
    key |= static_cast<uint64_t>(f.materialSortHash & 0x1FFFFFu) << 40;
    key |= static_cast<uint64_t>(f.lodFade == 2 || f.lodFade == 3 ? 1u : 0u) << 61;
    key |= static_cast<uint64_t>(f.batcherCompatible ? 1u : 0u) << 62;
    key |= static_cast<uint64_t>(f.twoSided ? 1u : 0u) << 63;
    return key;
}

void SortShadowCasterSortData(ShadowCasterSortData* data, size_t count)
{
    if (data == nullptr || count < 2)
        return;
    std::sort(data, data + count,
        [](const ShadowCasterSortData& a, const ShadowCasterSortData& b) { return a.key < b.key; });
}
