#include "Runtime/Camera/MaskedTriangleLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{
// The mask's levels as a box-filtered mip chain can hold them: a texel of a
// coarser level is non-zero when any texel under it is.
std::vector<MaskLevelCoverage> Pyramid(int32_t width, int32_t height, int32_t levels, const std::function<bool(int32_t, int32_t)>& nonZero)
{
    std::vector<MaskLevelCoverage> chain(1);
    chain[0].width = width;
    chain[0].height = height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            chain[0].nonZero.push_back(nonZero(x, y) ? 1 : 0);
    while (int32_t(chain.size()) < levels)
    {
        const MaskLevelCoverage& fine = chain.back();
        MaskLevelCoverage coarse;
        coarse.width = std::max(fine.width / 2, 1);
        coarse.height = std::max(fine.height / 2, 1);
        coarse.nonZero.assign(size_t(coarse.width) * coarse.height, 0);
        MarkReducedCoverage(fine, coarse);
        chain.push_back(std::move(coarse));
    }
    return chain;
}

// A grid of `columns` x `rows` quads (two triangles each, quad by quad, row
// by row) over the whole texture; vertex (i, j) at uv (i / columns, j / rows).
struct Grid
{
    int32_t columns = 0, rows = 0;
    std::vector<float> uv;
    std::vector<uint32_t> indices;

    Grid(int32_t c, int32_t r) : columns(c), rows(r)
    {
        for (int32_t j = 0; j <= rows; ++j)
            for (int32_t i = 0; i <= columns; ++i)
            {
                uv.push_back(float(i) / float(columns));
                uv.push_back(float(j) / float(rows));
            }
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i)
            {
                const uint32_t a = uint32_t(j * (columns + 1) + i), b = a + 1, c2 = a + uint32_t(columns + 1), d = c2 + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c2});
            }
    }
    // The lower of a quad's two triangles' levels.
    static uint8_t QuadLevel(const std::vector<uint8_t>& levels, int32_t columns, int32_t i, int32_t j)
    {
        const size_t t = size_t(2 * (j * columns + i));
        return std::min(levels[t], levels[t + 1]);
    }
    // The grid's vertices in clip space: uv (0, 0)..(1, 1) onto the normalised
    // device square [x0, x1] x [y0, y1], at clip w `w`.
    std::vector<Vector4f> Clip(float x0, float y0, float x1, float y1, float w) const
    {
        std::vector<Vector4f> clip;
        for (size_t v = 0; v < uv.size() / 2; ++v)
            clip.emplace_back((x0 + uv[2 * v] * (x1 - x0)) * w, (y0 + uv[2 * v + 1] * (y1 - y0)) * w, 0.5f * w, w);
        return clip;
    }
};

TEST(MaskedTriangleLevelsTest, AnEmptyMaskIsNeverSampledAndAFullOneAlwaysAtTheFinestLevel)
{
    const Grid grid(8, 4);
    struct Case
    {
        const char* name;
        bool value;
        uint8_t expected;
    };
    for (const Case& c : {Case{"all zero", false, kMaskNeverSampled}, Case{"all non-zero", true, 0}})
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> levels;
        ASSERT_TRUE(ComputeTriangleMaskLevels(Pyramid(64, 16, 7, [&](int32_t, int32_t) { return c.value; }), MaskSampling{},
                                              grid.indices, grid.uv, levels));
        ASSERT_EQ(levels.size(), grid.indices.size() / 3);
        EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [&](uint8_t level) { return level == c.expected; }));
    }
}

// One non-zero texel, 31 of 64 along u (the right edge of quad 7 of 16, each
// quad 4 texels wide): bilinear sampling at the next quad's left edge reads
// it, two quads away it is out of reach at level 0 (the only level) unless
// the anisotropy widens the footprint; on the border it is read across the
// wrap, and not when the texture clamps.
TEST(MaskedTriangleLevelsTest, BilinearReachAcrossAPatchEdgeAndTheWrap)
{
    const Grid grid(16, 4);
    struct Case
    {
        const char* name;
        int32_t texelX;
        MaskSampling sampling;
        std::vector<std::pair<int32_t, uint8_t>> quads; // column in row 2, level
    };
    const Case cases[] = {
        {"inside and next to the patch", 31, {}, {{7, 0}, {8, 0}, {6, kMaskNeverSampled}, {9, kMaskNeverSampled}}},
        {"anisotropy 8 reaches further", 31, {true, true, 8}, {{9, 0}, {6, 0}, {11, kMaskNeverSampled}}},
        {"at the border, repeating", 0, {true, true, 1}, {{0, 0}, {15, 0}, {14, kMaskNeverSampled}}},
        {"at the border, clamped", 0, {false, false, 1}, {{0, 0}, {15, kMaskNeverSampled}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> levels;
        ASSERT_TRUE(ComputeTriangleMaskLevels(Pyramid(64, 16, 1, [&](int32_t x, int32_t y) { return x == c.texelX && y == 8; }),
                                              c.sampling, grid.indices, grid.uv, levels));
        for (const auto& [column, level] : c.quads)
            EXPECT_EQ(Grid::QuadLevel(levels, grid.columns, column, 2), level) << "quad " << column;
        // Row 2 (texels 8..11) holds the texel; without anisotropy row 0
        // (0..3) is out of reach.
        if (c.sampling.anisotropy == 1)
        {
            EXPECT_EQ(Grid::QuadLevel(levels, grid.columns, c.texelX / 4, 0), kMaskNeverSampled);
        }
    }
}

// With a mip chain every triangle can reach the texel at some level (the
// 1 x 1 level is its average), and the further from it the coarser that
// level.
TEST(MaskedTriangleLevelsTest, WithAMipChainFartherTrianglesNeedCoarserLevels)
{
    const Grid grid(16, 4);
    std::vector<uint8_t> levels;
    ASSERT_TRUE(ComputeTriangleMaskLevels(Pyramid(64, 16, 7, [](int32_t x, int32_t y) { return x == 31 && y == 8; }), MaskSampling{false, false, 1},
                                          grid.indices, grid.uv, levels));
    EXPECT_EQ(Grid::QuadLevel(levels, grid.columns, 7, 2), 0);
    EXPECT_EQ(Grid::QuadLevel(levels, grid.columns, 8, 2), 0);
    uint8_t previous = 0;
    for (int32_t column = 8; column < 16; ++column)
    {
        const uint8_t level = Grid::QuadLevel(levels, grid.columns, column, 2);
        EXPECT_GE(level, previous) << "quad " << column;
        EXPECT_LE(level, 6) << "quad " << column;
        previous = level;
    }
    EXPECT_GT(Grid::QuadLevel(levels, grid.columns, 15, 2), Grid::QuadLevel(levels, grid.columns, 9, 2));
    EXPECT_GE(Grid::QuadLevel(levels, grid.columns, 9, 2), 1);
}

// A reduction of an even size reads the 2 x 2 texels under a coarse texel;
// of an odd size (7 -> 3) three and more, so a fine texel marks its
// neighbours' coarse texels too; 1 x 1 takes everything.
TEST(MaskedTriangleLevelsTest, AReducedLevelIsNonZeroWhereverAReductionCanMakeIt)
{
    struct Case
    {
        const char* name;
        int32_t fineWidth, coarseWidth, texel;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"even, left of a pair", 8, 4, 2, {0, 1, 0, 0}},
        {"even, right of a pair", 8, 4, 3, {0, 1, 0, 0}},
        {"odd, at the start", 7, 3, 0, {1, 0, 0}},
        {"odd, between two", 7, 3, 2, {1, 1, 0}},
        {"odd, in the middle", 7, 3, 3, {0, 1, 1}},
        {"odd, at the end", 7, 3, 6, {0, 0, 1}},
        {"to one texel", 2, 1, 1, {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MaskLevelCoverage fine{c.fineWidth, 1, std::vector<uint8_t>(size_t(c.fineWidth), 0)};
        fine.nonZero[size_t(c.texel)] = 1;
        MaskLevelCoverage coarse{c.coarseWidth, 1, std::vector<uint8_t>(size_t(c.coarseWidth), 0)};
        MarkReducedCoverage(fine, coarse);
        EXPECT_EQ(coarse.nonZero, c.expected);
    }
}

TEST(MaskedTriangleLevelsTest, MalformedInputGivesNoLevels)
{
    const Grid grid(2, 2);
    const auto mask = Pyramid(8, 8, 1, [](int32_t, int32_t) { return true; });
    std::vector<uint8_t> levels{1, 2, 3};
    std::vector<uint32_t> outOfRange = grid.indices;
    outOfRange[4] = uint32_t(grid.uv.size() / 2);
    EXPECT_FALSE(ComputeTriangleMaskLevels(mask, MaskSampling{}, outOfRange, grid.uv, levels));
    EXPECT_TRUE(levels.empty());
    std::vector<uint32_t> ragged(grid.indices.begin(), grid.indices.end() - 1);
    EXPECT_FALSE(ComputeTriangleMaskLevels(mask, MaskSampling{}, ragged, grid.uv, levels));
    auto short_ = mask;
    short_[0].nonZero.pop_back();
    EXPECT_FALSE(ComputeTriangleMaskLevels(short_, MaskSampling{}, grid.indices, grid.uv, levels));
    EXPECT_FALSE(ComputeTriangleMaskLevels({}, MaskSampling{}, grid.indices, grid.uv, levels));
}

// The level bound of one triangle: a right triangle of 10 pixels a side
// over `texels` texels a side, turned by `turn` (0 or 45 degrees) in uv.
TEST(MaskedTriangleLevelsTest, TheLevelBoundFollowsTheTexelsPerPixelWithAMargin)
{
    struct Case
    {
        const char* name;
        float texels;
        bool turned;
        float w2; // clip w of the third vertex (the others 1)
        float bias;
        bool trilinear;
        uint8_t expected;
    };
    const Case cases[] = {
        {"one texel a pixel: level 0 plus the margin", 10, false, 1, 0, false, 1},
        {"four texels a pixel", 40, false, 1, 0, false, 3},
        {"half a texel a pixel", 5, false, 1, 0, false, 0},
        {"turned 45 degrees: the sum of derivatives", 10, true, 1, 0, false, 1},
        {"trilinear reads the next level up", 40, false, 1, 0, true, 3},
        {"trilinear, between levels", 30, false, 1, 0, true, 3},
        {"the mip bias", 10, false, 1, 2, false, 3},
        {"a little perspective", 10, false, 1.1f, 0, false, 1},
        {"more perspective", 10, false, 1.6f, 0, false, 2},
        {"too deep a triangle", 10, false, 2.5f, 0, false, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float pixels[3][2] = {{100, 100}, {110, 100}, {100, 110}};
        float texels[3][2] = {{0, 0}, {c.texels, 0}, {0, c.texels}};
        if (c.turned)
        {
            const float h = c.texels * 0.70710678f;
            texels[1][0] = h, texels[1][1] = h;
            texels[2][0] = -h, texels[2][1] = h;
        }
        const float w[3] = {1, 1, c.w2};
        MaskedDrawView view;
        view.mipBias = c.bias;
        view.trilinear = c.trilinear;
        EXPECT_EQ(MaxSampledMaskLevel(pixels, texels, w, view), c.expected);
    }
    const float line[3][2] = {{0, 0}, {10, 10}, {20, 20}};
    const float texels[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const float w[3] = {1, 1, 1};
    EXPECT_EQ(MaxSampledMaskLevel(line, texels, w, MaskedDrawView{}), 255) << "no area on screen";
}

// The frame's selection keeps a triangle exactly when its level bound
// reaches its stored level, over random triangles, depths, biases and both
// filters (the selection compares against per-level thresholds instead of
// taking a logarithm per triangle).
TEST(MaskedTriangleLevelsTest, TheSelectionKeepsATriangleExactlyWhenItsBoundReachesItsLevel)
{
    std::mt19937 random(20261231);
    std::uniform_real_distribution<float> ndc(-1.0f, 1.0f), unit(0.0f, 1.0f), depth(1.0f, 2.6f), bias(-2.0f, 2.0f);
    const std::vector<uint32_t> indices{0, 1, 2};
    int kept = 0, dropped = 0;
    for (int trial = 0; trial < 4000; ++trial)
    {
        MaskedDrawView view;
        view.maskWidth = 256;
        view.maskHeight = 64;
        view.targetWidth = 640;
        view.targetHeight = 360;
        view.mipBias = trial % 3 == 0 ? bias(random) : 0.0f;
        view.trilinear = trial % 2 == 0;
        // Small triangles, so the scale spans many levels.
        const float cx = ndc(random), cy = ndc(random), size = std::exp2(-8.0f * unit(random));
        std::vector<Vector4f> clip;
        std::vector<float> uv;
        float pixels[3][2], texels[3][2], w[3];
        for (int k = 0; k < 3; ++k)
        {
            const float x = cx + size * (unit(random) - 0.5f), y = cy + size * (unit(random) - 0.5f);
            w[k] = depth(random);
            clip.emplace_back(x * w[k], y * w[k], 0.0f, w[k]);
            uv.push_back(unit(random));
            uv.push_back(unit(random));
            pixels[k][0] = (clip[k].x / clip[k].w * 0.5f + 0.5f) * view.targetWidth;
            pixels[k][1] = (clip[k].y / clip[k].w * 0.5f + 0.5f) * view.targetHeight;
            texels[k][0] = uv[2 * k] * float(view.maskWidth);
            texels[k][1] = uv[2 * k + 1] * float(view.maskHeight);
        }
        const uint8_t bound = MaxSampledMaskLevel(pixels, texels, w, view);
        for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(4), uint8_t(7), uint8_t(254)})
        {
            const std::vector<uint8_t> levels{level};
            const auto box = MaskedTrianglesBox(clip, uv, indices, levels, view);
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(!box->empty, bound >= level) << "trial " << trial << " level " << int(level) << " bound " << int(bound);
            (box->empty ? dropped : kept) += 1;
        }
    }
    EXPECT_GT(kept, 1000);
    EXPECT_GT(dropped, 1000);
}

// A face-wide grid under a 256 x 64 mask non-zero on a band (rows 25..35,
// as the cheeks' band): seen large, the box keeps to the band's triangles;
// seen small, coarser levels are sampled and the box grows to the grid.
TEST(MaskedTriangleLevelsTest, TheFramesBoxFollowsTheLevelItsProjectionSamples)
{
    const Grid grid(16, 8);
    const auto band = Pyramid(256, 64, 9, [](int32_t, int32_t y) { return y >= 25 && y <= 35; });
    std::vector<uint8_t> levels;
    ASSERT_TRUE(ComputeTriangleMaskLevels(band, MaskSampling{}, grid.indices, grid.uv, levels));
    MaskedDrawView view;
    view.maskWidth = 256;
    view.maskHeight = 64;
    view.targetWidth = 1280;
    view.targetHeight = 720;

    // Face-on and large: 0.4 texels a pixel, level 0 (1 with the margin).
    // Rows of 8 texels: rows 2..4 can read the band at level 0 (row 2's top
    // edge is texel 24, next to 25), row 5 only from level 1.
    const auto large = MaskedTrianglesBox(grid.Clip(-0.5f, -0.5f, 0.5f, 0.5f, 2.0f), grid.uv, grid.indices, levels, view);
    ASSERT_TRUE(large.has_value());
    ASSERT_FALSE(large->empty);
    EXPECT_FLOAT_EQ(large->minX, -0.5f);
    EXPECT_FLOAT_EQ(large->maxX, 0.5f);
    EXPECT_GE(large->minY, -0.5f + 2.0f / 8.0f - 1e-5f);
    EXPECT_LE(large->maxY, -0.5f + 6.0f / 8.0f + 1e-5f);
    EXPECT_LT(large->maxY - large->minY, 0.5f) << "the box did not narrow to the band";

    // Far away: 10 texels a pixel along u, level 4 and beyond: every row can
    // sample the band's average.
    const auto small = MaskedTrianglesBox(grid.Clip(-0.02f, -0.02f, 0.02f, 0.02f, 2.0f), grid.uv, grid.indices, levels, view);
    ASSERT_TRUE(small.has_value());
    ASSERT_FALSE(small->empty);
    EXPECT_NEAR(small->minY, -0.02f, 1e-6f);
    EXPECT_NEAR(small->maxY, 0.02f, 1e-6f);

    // A vertex behind the projector: no box can be trusted.
    auto behind = grid.Clip(-0.5f, -0.5f, 0.5f, 0.5f, 2.0f);
    behind.back().w = -1.0f;
    EXPECT_FALSE(MaskedTrianglesBox(behind, grid.uv, grid.indices, levels, view).has_value());
    // Levels of another mesh, or no target size: none either.
    EXPECT_FALSE(MaskedTrianglesBox(grid.Clip(-0.5f, -0.5f, 0.5f, 0.5f, 2.0f), grid.uv, grid.indices,
                                    std::span<const uint8_t>(levels).first(levels.size() - 1), view)
                     .has_value());
    MaskedDrawView unsized = view;
    unsized.targetWidth = 0;
    EXPECT_FALSE(MaskedTrianglesBox(grid.Clip(-0.5f, -0.5f, 0.5f, 0.5f, 2.0f), grid.uv, grid.indices, levels, unsized).has_value());

    // A mask that is 0 everywhere draws nothing at any size.
    std::vector<uint8_t> never;
    ASSERT_TRUE(ComputeTriangleMaskLevels(Pyramid(256, 64, 9, [](int32_t, int32_t) { return false; }), MaskSampling{}, grid.indices,
                                          grid.uv, never));
    const auto none = MaskedTrianglesBox(grid.Clip(-0.02f, -0.02f, 0.02f, 0.02f, 2.0f), grid.uv, grid.indices, never, view);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty);
}
} // namespace
