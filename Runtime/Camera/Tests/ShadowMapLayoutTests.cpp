// Shadow map sizing by light type, budget and device limit; cascade split
// distances (including counts without split fractions); atlas tiling; the
// stable-fit range scale; and the packing of caster sort keys.
#include "Runtime/Camera/Shadows/ShadowMapLayout.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowMapLayoutTestsFile
{

// Zero stays zero, exact powers of two are kept, and one past a power moves to the next: 4096
// gives 4096 but 4097 gives 8192.
TEST(ShadowMapLayout, NextPowerOfTwo)
{
    const uint32_t cases[][2] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 1000, 1024 }, { 4096, 4096 }, { 4097, 8192 } };
    for (const auto& c : cases)
        EXPECT_EQ(ShadowMapNextPowerOfTwo(c[0]), c[1]) << c[0];
}

// One row of the size table. screen is the light's extent as a fraction of the viewport, shift
// lowers the resolution, and a custom of 0 means that the size is computed from the screen extent
// instead of being given.
struct SizeCase
{
    const char* name;
    LightType type;
    Vector2f screen;
    int32_t shift;
    int32_t custom;
    ShadowMapDeviceLimits limits;
    int32_t expected;
};

TEST(ShadowMapLayout, SizeTable)
{
    // The first value limits 2D maps and the second limits point light cubes, as the 2048 and 256
    // results for smallTextures show. The third selects the budget: 256 halves the caps that apply
    // at 1024.
    const ShadowMapDeviceLimits big{ 16384, 16384, 1024 };
    const ShadowMapDeviceLimits lowMemory{ 16384, 16384, 256 };
    const ShadowMapDeviceLimits smallTextures{ 2048, 256, 1024 };
    // Custom sizes are rounded up and then limited: 3000 becomes 4096, or 2048 on smallTextures.
    // Small results stop at a floor of 16, or 32 for a directional light. For directional lights a
    // shift divides the size but halves the budget just once: shift 1 gives 8192 / 2 = 4096,
    // capped at 2048, while shift 3 gives 8192 / 8 = 1024, already under that cap.
    const std::vector<SizeCase> cases = {
        { "custom 3000 spot", kLightSpot, Vector2f(0.5f, 0.5f), 0, 3000, big, 4096 },
        { "custom 3000 directional", kLightDirectional, Vector2f(1, 1), 0, 3000, big, 4096 },
        { "custom 3000 small device", kLightSpot, Vector2f(0.5f, 0.5f), 0, 3000, smallTextures, 2048 },
        { "custom 1000 point small cube", kLightPoint, Vector2f(0.5f, 0.5f), 0, 1000, smallTextures, 256 },
        { "custom 10 spot", kLightSpot, Vector2f(0.5f, 0.5f), 0, 10, big, 16 },
        { "custom 10 point", kLightPoint, Vector2f(0.5f, 0.5f), 0, 10, big, 16 },
        { "custom 10 directional", kLightDirectional, Vector2f(1, 1), 0, 10, big, 32 },
        // 1920 * 3.8 = 7296 -> 8192, capped by the budget.
        { "directional budget", kLightDirectional, Vector2f(1, 1), 0, 0, big, 4096 },
        { "directional low memory", kLightDirectional, Vector2f(1, 1), 0, 0, lowMemory, 2048 },
        { "directional shift 1", kLightDirectional, Vector2f(1, 1), 1, 0, big, 2048 },
        { "directional shift 3", kLightDirectional, Vector2f(1, 1), 3, 0, big, 1024 },
        // Spot: 2 * max(0.5 * 1920, 0.25 * 1080) = 1920 -> 2048.
        { "spot", kLightSpot, Vector2f(0.5f, 0.25f), 0, 0, big, 2048 },
        { "spot shift 2", kLightSpot, Vector2f(0.5f, 0.25f), 2, 0, big, 512 },
        { "spot low memory", kLightSpot, Vector2f(0.5f, 0.25f), 0, 0, lowMemory, 1024 },
        // Point: max(0.2 * 1920, 0.1 * 1080) = 384 -> 512.
        { "point", kLightPoint, Vector2f(0.2f, 0.1f), 0, 0, big, 512 },
        { "point shift 1", kLightPoint, Vector2f(0.2f, 0.1f), 1, 0, big, 256 },
        { "point large", kLightPoint, Vector2f(1.0f, 1.0f), 0, 0, big, 1024 },
        { "point large low memory", kLightPoint, Vector2f(1.0f, 1.0f), 0, 0, lowMemory, 512 },
        { "point tiny", kLightPoint, Vector2f(0.0001f, 0.0001f), 0, 0, big, 16 },
        { "point off screen", kLightPoint, Vector2f(0, 0), 0, 0, big, 16 },
        { "spot negative screen", kLightSpot, Vector2f(-1, -1), 0, 0, big, 16 },
        { "rectangle", kLightRectangle, Vector2f(1, 1), 0, 0, big, 128 },
    };
    // The sums noted in the table use this viewport; changing it changes the expected size of the
    // rows without a custom value.
    const ShadowMapViewport viewport{ 1920.0f, 1080.0f };
    for (const SizeCase& c : cases)
        EXPECT_EQ(CalculateShadowMapSize(viewport, c.type, c.screen, c.shift, c.custom, c.limits), c.expected) << c.name;
}

// A non-zero second argument stands for a custom size and lifts the budget, leaving the device
// limit: 8192 for a spot light, 2048 for a point light. With 0 the budget applies, such as 2048
// for spot and 1024 for point.
TEST(ShadowMapLayout, MaxSizeTable)
{
    const ShadowMapDeviceLimits limits{ 8192, 2048, 1024 };
    EXPECT_EQ(GetMaxShadowMapSize(kLightSpot, 5, 0, limits), 8192);
    EXPECT_EQ(GetMaxShadowMapSize(kLightPoint, 5, 0, limits), 2048);
    EXPECT_EQ(GetMaxShadowMapSize(kLightSpot, 0, 0, limits), 2048);
    EXPECT_EQ(GetMaxShadowMapSize(kLightDirectional, 0, 0, limits), 4096);
    // A third argument of 2 still halves the directional cap once, from 4096 to 2048, and does not
    // quarter it.
    EXPECT_EQ(GetMaxShadowMapSize(kLightDirectional, 0, 2, limits), 2048);
    EXPECT_EQ(GetMaxShadowMapSize(kLightPoint, 0, 0, limits), 1024);
    EXPECT_EQ(GetMaxShadowMapSize(kLightDisc, 0, 0, limits), 16384);
    // Device limits beyond 16384 are not followed: a custom spot map stops at 16384 although the
    // device reports 65536. The low third value also halves the budgets, 4096 to 2048 for
    // directional and 1024 to 512 for point.
    const ShadowMapDeviceLimits huge{ 65536, 65536, 479 };
    EXPECT_EQ(GetMaxShadowMapSize(kLightSpot, 1, 0, huge), 16384);
    EXPECT_EQ(GetMaxShadowMapSize(kLightDirectional, 0, 0, huge), 2048);
    EXPECT_EQ(GetMaxShadowMapSize(kLightDirectional, 0, 1, huge), 1024);
    EXPECT_EQ(GetMaxShadowMapSize(kLightPoint, 0, 0, huge), 512);
}

// Walks the whole arrays, including entries past splitCount, because the unused tail must keep
// growing too. Equal neighbours would describe a cascade of zero depth.
void ExpectStrictlyIncreasing(const ShadowSplits& splits)
{
    for (int i = 0; i < kMaxShadowCascades; ++i)
    {
        EXPECT_LT(splits.distances[i], splits.distances[i + 1]) << i;
        EXPECT_LT(splits.fractions[i], splits.fractions[i + 1]) << i;
    }
}

// Each distance is near + fraction * (far - near). The range here is 100 deep and starts at 0.5,
// so the fraction 0.1 lands at 10.5 and 0.25 at 25.5. The split vector holds just the three inner
// fractions; 0 and 1 are added at the ends.
TEST(ShadowMapLayout, FourCascadesTakeTheirFractions)
{
    ShadowCascadeSettings settings;
    settings.cascadeCount = 4;
    settings.cascade4Split = Vector3f(0.1f, 0.25f, 0.5f);
    const ShadowSplits splits = CalculateShadowSplits(true, false, settings, 0.5f, 100.5f);
    EXPECT_EQ(splits.splitCount, 4);
    const float fractions[5] = { 0.0f, 0.1f, 0.25f, 0.5f, 1.0f };
    const float distances[5] = { 0.5f, 10.5f, 25.5f, 50.5f, 100.5f };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(splits.fractions[i], fractions[i]) << i;
        EXPECT_FLOAT_EQ(splits.distances[i], distances[i]) << i;
    }
}

// The range is 40 deep, so the split at 0.25 lies at 1 + 10 = 11 and the second cascade ends at
// the far distance, 41. The two spare entries each grow by 1% over the one before, to 41.41 and
// about 41.82, which keeps the array strictly increasing.
TEST(ShadowMapLayout, TwoCascadesAndTheSpareTailKeepGrowing)
{
    ShadowCascadeSettings settings;
    settings.cascadeCount = 2;
    settings.cascade2Split = 0.25f;
    const ShadowSplits splits = CalculateShadowSplits(true, false, settings, 1.0f, 41.0f);
    EXPECT_EQ(splits.splitCount, 2);
    EXPECT_FLOAT_EQ(splits.distances[1], 11.0f);
    EXPECT_FLOAT_EQ(splits.distances[2], 41.0f);
    EXPECT_FLOAT_EQ(splits.distances[3], 41.0f * 1.01f);
    EXPECT_FLOAT_EQ(splits.distances[4], 41.0f * 1.01f * 1.01f);
    EXPECT_FLOAT_EQ(splits.fractions[3], 1.01f);
    ExpectStrictlyIncreasing(splits);
}

TEST(ShadowMapLayout, OneSplitCases)
{
    struct Case { const char* name; bool directional; bool orthographic; bool useCascades; int32_t count; };
    // Counts without split fractions of their own (3, 0, negative, too
    // many) fit one cascade over the whole range instead of reading unset
    // fractions.
    const Case cases[] = {
        { "spot", false, false, true, 4 },
        { "orthographic camera", true, true, true, 4 },
        { "cascades off", true, false, false, 4 },
        { "one cascade", true, false, true, 1 },
        { "three cascades", true, false, true, 3 },
        { "zero cascades", true, false, true, 0 },
        { "negative cascades", true, false, true, -2 },
        { "too many cascades", true, false, true, 9 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShadowCascadeSettings settings;
        settings.useCascades = c.useCascades;
        settings.cascadeCount = c.count;
        // These fractions are set so that a leak would show: if 0.9 were used, the first cascade
        // would end near 72 instead of 80.
        settings.cascade2Split = 0.9f;
        settings.cascade4Split = Vector3f(0.9f, 0.95f, 0.99f);
        const ShadowSplits splits = CalculateShadowSplits(c.directional, c.orthographic, settings, 0.3f, 80.0f);
        EXPECT_EQ(splits.splitCount, 1);
        EXPECT_FLOAT_EQ(splits.distances[0], 0.3f);
        EXPECT_FLOAT_EQ(splits.distances[1], 80.0f);
        EXPECT_FLOAT_EQ(splits.fractions[0], 0.0f);
        EXPECT_FLOAT_EQ(splits.fractions[1], 1.0f);
        ExpectStrictlyIncreasing(splits);
        // The atlas has to agree with the fallback: one split gives one tile, whatever cascade
        // count was asked for.
        const ShadowAtlasLayout layout = CalculateShadowAtlasLayout(splits.splitCount, 1024, 1024);
        EXPECT_EQ(layout.columns, 1);
        EXPECT_EQ(layout.rows, 1);
    }
}

// Two splits sit side by side, so the map needs half the height: 2048 wide gives 1024 high and two
// tiles of 1024 x 1024. Four splits fill a 2 x 2 grid. Other counts, here 0, 3 and 5, get a single
// tile of the full size.
TEST(ShadowMapLayout, AtlasLayoutTable)
{
    struct Case { int32_t splits; int32_t size; int32_t columns, rows, tileW, tileH, height; };
    const Case cases[] = {
        { 1, 2048, 1, 1, 2048, 2048, 2048 },
        { 2, 2048, 2, 1, 1024, 1024, 1024 },
        { 3, 2048, 1, 1, 2048, 2048, 2048 },
        { 4, 2048, 2, 2, 1024, 1024, 2048 },
        { 0, 512, 1, 1, 512, 512, 512 },
        { 5, 512, 1, 1, 512, 512, 512 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.splits);
        // The height is computed first because the layout divides it by the row count; feeding it
        // this value is what makes the tiles square.
        const int32_t height = CalculateShadowMapHeight(c.splits, c.size);
        EXPECT_EQ(height, c.height);
        const ShadowAtlasLayout layout = CalculateShadowAtlasLayout(c.splits, c.size, height);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.tileWidth, c.tileW);
        EXPECT_EQ(layout.tileHeight, c.tileH);
    }
}

// The matrix halves x and y and then adds the tile's offset. For column 1, row 0 the corner (0, 0)
// goes to (0.5, 0) and (1, 1) goes to (1, 0.5).
TEST(ShadowMapLayout, TileMatrixMapsIntoItsQuadrant)
{
    const ShadowAtlasLayout layout = CalculateShadowAtlasLayout(4, 1024, 1024);
    struct Case { int32_t column, row; float x0, y0; };
    const Case cases[] = { { 0, 0, 0.0f, 0.0f }, { 1, 0, 0.5f, 0.0f }, { 0, 1, 0.0f, 0.5f }, { 1, 1, 0.5f, 0.5f } };
    for (const Case& c : cases)
    {
        const Matrix4x4f tile = ShadowAtlasTileMatrix(layout, c.column, c.row);
        // Two opposite corners fix both scale and offset. They carry different depths to show that
        // z passes through unscaled.
        const Vector3f low = tile.MultiplyPoint3(Vector3f(0, 0, 0.3f));
        const Vector3f high = tile.MultiplyPoint3(Vector3f(1, 1, 0.7f));
        EXPECT_FLOAT_EQ(low.x, c.x0);
        EXPECT_FLOAT_EQ(low.y, c.y0);
        EXPECT_FLOAT_EQ(low.z, 0.3f);
        EXPECT_FLOAT_EQ(high.x, c.x0 + 0.5f);
        EXPECT_FLOAT_EQ(high.y, c.y0 + 0.5f);
        EXPECT_FLOAT_EQ(high.z, 0.7f);
    }
}

TEST(ShadowMapLayout, StableFitRangeReachesTheCullSphere)
{
    // The point at the scaled depth on the far corner's ray lies on the
    // stable-fit cull sphere (centre u * s ahead, radius (1 - u) * s).
    for (float fov : { 30.0f, 60.0f, 90.0f, 120.0f })
    {
        SCOPED_TRACE(fov);
        Matrix4x4f projection;
        projection.SetPerspective(fov, 1.5f, 0.3f, 200.0f);
        Matrix4x4f inverse;
        // The inverse projection takes the clip-space corner (1, 1, 1) back to the far corner of
        // the frustum in view space.
        ASSERT_TRUE(InvertMatrix4x4_Full(projection.GetPtr(), inverse.GetPtr()));
        const float z = CalculateStableFitRangeScale(inverse, 200.0f, false, fov);
        // The scale is a ratio, so any positive depth would serve here; the tolerance below grows
        // with it.
        const float s = 50.0f;
        const float u = CalculateShadowSphereOffset(false, fov);
        const Vector3f farCorner = inverse.MultiplyPoint3(Vector3f(1, 1, 1));
        // View space looks down -z, so dividing by -farCorner.z brings the corner's ray to depth
        // 1, and z * s then moves along it to the scaled depth. On the view axis the sphere ends
        // at u * s + (1 - u) * s = s, while the corner ray leaves it at a smaller depth.
        const Vector3f point = farCorner * (z * s / -farCorner.z);
        const Vector3f centre(0, 0, -u * s);
        EXPECT_NEAR(Magnitude(point - centre), (1.0f - u) * s, 1e-4f * s);
    }
    // The far corner maps to w = 0 (a point at infinity).
    Matrix4x4f atInfinity;
    // An identity matrix with its last element cleared gives w = 0 for each point. The result must
    // then be exactly 1, which leaves the range unscaled rather than carrying an infinity or NaN
    // onwards.
    atInfinity.SetIdentity();
    atInfinity[15] = 0.0f;
    EXPECT_EQ(CalculateStableFitRangeScale(atInfinity, 100.0f, false, 60.0f), 1.0f);
}

// Depth is z / w, clamped to 0..1 and scaled to 14 bits: 0.5 * 16383 = 8191.5 truncates to 8191,
// and 1 / 2 gives the same bucket. Values outside the range go to the end buckets. A w of 0 must
// still give a valid bucket: 0 for z = 0 and the last one for z = 1.
TEST(ShadowMapLayout, SortDepthBuckets)
{
    EXPECT_EQ(ShadowCasterSortDepth(0.5f, 1.0f), 8191u);
    EXPECT_EQ(ShadowCasterSortDepth(1.0f, 2.0f), 8191u);
    EXPECT_EQ(ShadowCasterSortDepth(-0.3f, 1.0f), 0u);
    EXPECT_EQ(ShadowCasterSortDepth(2.0f, 1.0f), 16383u);
    EXPECT_EQ(ShadowCasterSortDepth(0.0f, 0.0f), 0u);
    EXPECT_EQ(ShadowCasterSortDepth(1.0f, 0.0f), 16383u);
}

// From the low end the key holds depth in bits 0 to 15, sub-mesh in 16 to 23, mesh id in 24 to 38,
// odd negative scale in 39, material hash in 40 to 60, LOD fade in 61, batcher in 62 and two-sided
// in 63.
TEST(ShadowMapLayout, SortKeyFieldsLandInTheirBits)
{
    struct Case { const char* name; ShadowCasterSortKeyFields fields; uint64_t expected; };
    // Starts from default fields and changes only what the row names, so a bit set elsewhere in
    // the key shows that a field has leaked.
    auto with = [](auto set) { ShadowCasterSortKeyFields f; set(f); return f; };
    // Values too wide for their field are cut and must not spill into a neighbour: sub-mesh 0x1AB
    // keeps 0xAB, and mesh id 0x18001 keeps 1. Only LOD fades 2 and 3 set bit 61. For a static
    // batch the first sub-mesh, cut to 16 bits, takes the place of depth, so 0x12345 becomes
    // 0x2345.
    const std::vector<Case> cases = {
        { "empty", ShadowCasterSortKeyFields{}, 0u },
        { "depth", with([](auto& f) { f.clipZ = 0.25f; }), 4095u },
        { "sub-mesh low byte", with([](auto& f) { f.subMeshIndex = 0x1AB; }), 0xABull << 16 },
        { "mesh id low 15 bits", with([](auto& f) { f.meshId = 0x18001; }), 0x0001ull << 24 },
        { "mesh id all", with([](auto& f) { f.meshId = 0x7FFF; }), 0x7FFFull << 24 },
        { "odd negative scale", with([](auto& f) { f.oddNegativeScale = true; }), 1ull << 39 },
        { "material hash low 21 bits", with([](auto& f) { f.materialSortHash = 0xFFFFFFFFu; }), 0x1FFFFFull << 40 },
        { "lod fade 1", with([](auto& f) { f.lodFade = 1; }), 0u },
        { "lod fade 2", with([](auto& f) { f.lodFade = 2; }), 1ull << 61 },
        { "lod fade 3", with([](auto& f) { f.lodFade = 3; }), 1ull << 61 },
        { "lod fade 4", with([](auto& f) { f.lodFade = 4; }), 0u },
        { "batcher", with([](auto& f) { f.batcherCompatible = true; }), 1ull << 62 },
        { "two-sided", with([](auto& f) { f.twoSided = true; }), 1ull << 63 },
        // A static batch sorts by its first sub-mesh; depth and the part's
        // sub-mesh byte do not take part.
        { "static batch", with([](auto& f) { f.staticBatched = true; f.firstSubMesh = 0x12345; f.subMeshIndex = 7; f.clipZ = 0.9f; }),
            0x2345u },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeShadowCasterSortKey(c.fields), c.expected) << c.name;
}

// Each comparison gives the smaller key large values in its lower fields, so it passes only if the
// higher field decides. Depth 0.9 yields 14744, still below mesh id 1, which is worth 1 << 24.
TEST(ShadowMapLayout, SortKeysOrderByMaterialThenMeshThenDepth)
{
    ShadowCasterSortKeyFields nearCaster;
    nearCaster.clipZ = 0.1f;
    ShadowCasterSortKeyFields farCaster = nearCaster;
    farCaster.clipZ = 0.9f;
    EXPECT_LT(MakeShadowCasterSortKey(nearCaster), MakeShadowCasterSortKey(farCaster));
    ShadowCasterSortKeyFields otherMesh = nearCaster;
    otherMesh.meshId = 1;
    EXPECT_LT(MakeShadowCasterSortKey(farCaster), MakeShadowCasterSortKey(otherMesh));
    ShadowCasterSortKeyFields otherMaterial = nearCaster;
    otherMaterial.materialSortHash = 1;
    // The largest mesh id that fits its 15 bits must still sort before a material hash of 1.
    otherMesh.meshId = 0x7FFF;
    EXPECT_LT(MakeShadowCasterSortKey(otherMesh), MakeShadowCasterSortKey(otherMaterial));
    ShadowCasterSortKeyFields twoSided = nearCaster;
    twoSided.twoSided = true;
    // The material hash is filled to its full 21 bits, and the two-sided bit must still outrank
    // it.
    otherMaterial.materialSortHash = 0x1FFFFF;
    EXPECT_LT(MakeShadowCasterSortKey(otherMaterial), MakeShadowCasterSortKey(twoSided));
}

TEST(ShadowMapLayout, SortIsAscendingAsUnsignedKeys)
{
    // Keys with the top bit set (two-sided casters) go last, not first.
    std::vector<ShadowCasterSortData> parts;
    // Holds the duplicate key 5, the key 0, and two keys with the top bit set, which a signed
    // comparison would place first.
    const uint64_t keys[] = { 1ull << 63, 5, (1ull << 63) | 1, 0, 1ull << 40, 5, 3, 1ull << 62 };
    // Node indices 100 to 107 mark these eight entries, and partIndex leads back to their key. The
    // filler entries use 1000 and up so that the two groups can be told apart after sorting.
    for (uint32_t i = 0; i < 8; ++i)
        parts.push_back(ShadowCasterSortData{ keys[i], 100 + i, i });
    // Enough parts that a sort switching strategy by size is exercised too.
    for (uint32_t i = 0; i < 200; ++i)
        parts.push_back(ShadowCasterSortData{ (static_cast<uint64_t>(i) * 2654435761ull) ^ (i % 3 == 0 ? 1ull << 63 : 0), 1000 + i, i });
    SortShadowCasterSortData(parts.data(), parts.size());
    for (size_t i = 1; i < parts.size(); ++i)
        ASSERT_LE(parts[i - 1].key, parts[i].key) << i;
    // Key 0 exists in the input, as do keys with the top bit, so both ends of the sorted array are
    // known.
    EXPECT_EQ(parts.front().key, 0u);
    EXPECT_NE(parts.back().key & (1ull << 63), 0u);
    // Each entry keeps its node and part with its key.
    for (const ShadowCasterSortData& p : parts)
        if (p.nodeIndex >= 100 && p.nodeIndex < 108) {
            // Looking the key up by partIndex lets the two entries with key 5 come out in either
            // order, while still catching a sort that moves keys without their payload.
            EXPECT_EQ(p.key, keys[p.partIndex]);
        }
    // A null array must return without being read, even when the count is not zero.
    SortShadowCasterSortData(nullptr, 5);
}

} // namespace ShadowMapLayoutTestsFile
