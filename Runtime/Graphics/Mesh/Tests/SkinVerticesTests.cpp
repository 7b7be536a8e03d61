// The skinning kernels against a double-precision reference, on both
// kernel paths, for one, two and four bones over the three vertex layouts;
// the reference loop and both paths give the same bits; the last vertex
// writes nothing past the run.
#include "Runtime/Graphics/Mesh/SkinVertices.h"
#include "Runtime/Math/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SkinVerticesTestsFile
{

namespace
{
    // Input for one run. The influences are raw bytes because the size of their record depends on
    // the bone count.
    struct Fixture
    {
        std::vector<Matrix4x4f> bones;
        std::vector<float> vertices;
        std::vector<uint8_t> influences;
    };

    // The same seed gives the same bones, vertices and indices. weightScale is applied after the
    // random draws, so it changes the stored weights and nothing else.
    Fixture Make(int bonesPerVertex, SkinLayout layout, size_t count, unsigned seed, float weightScale = 1.0f)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        // The lower bound above 0 keeps the sum of the weights positive for the division below.
        std::uniform_real_distribution<float> unit(0.05f, 1.0f);
        Fixture f;
        f.bones.resize(7);
        for (Matrix4x4f& m : f.bones)
            for (int e = 0; e < 16; ++e)
                m.m_Data[e] = value(rng);
        // 3 floats for position, 6 with a normal, 10 with a tangent.
        const size_t floats = GetSkinnedVertexSize(layout) / 4;
        f.vertices.resize(count * floats);
        for (float& v : f.vertices)
            v = value(rng);
        // One bone is a bare 4-byte index. Otherwise all the weights come first and then all the
        // indices, so two bones take 16 bytes and four take 32.
        const size_t record = bonesPerVertex == 1 ? 4 : size_t(bonesPerVertex) * 8;
        f.influences.resize(count * record);
        for (size_t v = 0; v < count; ++v)
        {
            uint8_t* r = &f.influences[v * record];
            if (bonesPerVertex == 1)
            {
                const int32_t index = int32_t(rng() % 7);
                std::memcpy(r, &index, 4);
                continue;
            }
            float weight[4] = {};
            float sum = 0.0f;
            // A pass of its own, since the full sum is needed before the first weight can be
            // divided.
            for (int j = 0; j < bonesPerVertex; ++j)
                sum += (weight[j] = unit(rng));
            for (int j = 0; j < bonesPerVertex; ++j)
            {
                weight[j] = weight[j] / sum * weightScale;
                const int32_t index = int32_t(rng() % 7);
                std::memcpy(r + 4 * j, &weight[j], 4);
                std::memcpy(r + 4 * bonesPerVertex + 4 * j, &index, 4);
            }
        }
        return f;
    }

    // The same arithmetic in double precision.
    std::vector<double> Reference(const Fixture& f, int bonesPerVertex, SkinLayout layout, size_t count)
    {
        // Sizes are worked out as in Make, and the two must stay in step for the byte offsets to
        // match.
        const size_t floats = GetSkinnedVertexSize(layout) / 4;
        const size_t record = bonesPerVertex == 1 ? 4 : size_t(bonesPerVertex) * 8;
        std::vector<double> out(count * floats);
        for (size_t v = 0; v < count; ++v)
        {
            double m[16] = {};
            const uint8_t* r = &f.influences[v * record];
            for (int j = 0; j < bonesPerVertex; ++j)
            {
                // One-bone records store no weight, so the bone counts in full.
                float weight = 1.0f;
                int32_t index;
                if (bonesPerVertex == 1)
                    std::memcpy(&index, r, 4);
                else
                {
                    std::memcpy(&weight, r + 4 * j, 4);
                    std::memcpy(&index, r + 4 * bonesPerVertex + 4 * j, 4);
                }
                // The bone matrices are blended first and the vertex is transformed once by the
                // result, in the same order as the kernels under test.
                for (int e = 0; e < 16; ++e)
                    m[e] += double(weight) * double(f.bones[size_t(index)].m_Data[e]);
            }
            const float* s = &f.vertices[v * floats];
            double* d = &out[v * floats];
            // Matrices are stored by column, so elements 12 to 14 are the translation, which
            // applies to the position only. The fourth row is not used.
            for (int row = 0; row < 3; ++row)
                d[row] = m[row] * s[0] + m[4 + row] * s[1] + m[8 + row] * s[2] + m[12 + row];
            // Normal and tangent are directions and skip the translation. With 10 floats this runs
            // for dir 3 and 6 and stops at 9, leaving the tangent's fourth float to the copy
            // below.
            for (size_t dir = 3; dir + 3 <= floats; dir += 3)
                for (int row = 0; row < 3; ++row)
                    d[dir + row] = m[row] * s[dir] + m[4 + row] * s[dir + 1] + m[8 + row] * s[dir + 2];
            if (floats == 10)
                d[9] = s[9];
        }
        return out;
    }

    const char* LayoutName(SkinLayout layout)
    {
        return layout == SkinLayout::kPosition ? "position" : layout == SkinLayout::kPositionNormal ? "position+normal" : "position+normal+tangent";
    }
}

TEST(SkinVerticesTests, EveryKernelMatchesTheDoubleReferenceOnBothPathsAndTheLoopBitForBit)
{
    const int boneCounts[] = { 1, 2, 4 };
    const SkinLayout layouts[] = { SkinLayout::kPosition, SkinLayout::kPositionNormal, SkinLayout::kPositionNormalTangent };
    // Odd, so a path that handles vertices in groups of two, four or eight also has some left over
    // at the end.
    const size_t count = 37;
    for (int bones : boneCounts)
        for (SkinLayout layout : layouts)
        {
            const std::string what = std::to_string(bones) + " bones, " + LayoutName(layout);
            const Fixture f = Make(bones, layout, count, unsigned(bones * 10 + int(layout)));
            const std::vector<double> expected = Reference(f, bones, layout, count);
            const size_t bytes = count * GetSkinnedVertexSize(layout);
            std::vector<uint8_t> loop(bytes);
            ASSERT_TRUE(SkinVerticesREF(f.bones.data(), count, reinterpret_cast<const uint8_t*>(f.vertices.data()), f.influences.data(), bones, layout,
                                        loop.data()));
            for (KernelPath path : { KernelPath::kVector, KernelPath::kScalar })
            {
                // Selects the path for this round only; the object goes out of scope before the
                // next path is set.
                ScopedKernelPath scoped(path);
                // Guard bytes after the run: the last vertex is stored at exact size.
                std::vector<uint8_t> out(bytes + 16, 0xAB);
                ASSERT_TRUE(SkinVertices(f.bones.data(), count, reinterpret_cast<const uint8_t*>(f.vertices.data()), f.influences.data(), bones,
                                         layout, out.data()));
                // A store of full vector width for the last vertex would spill into these 16 bytes
                // and change the fill value.
                for (size_t i = bytes; i < out.size(); ++i)
                    ASSERT_EQ(0xAB, out[i]) << what << ": wrote past the run";
                // Compared as bytes and not within a tolerance, so both paths have to do the same
                // operations in the same order as the loop.
                EXPECT_EQ(0, std::memcmp(out.data(), loop.data(), bytes)) << what << ", path " << int(path) << ": differs from the loop";
                const float* got = reinterpret_cast<const float*>(out.data());
                // The double result checks that the arithmetic is right, as agreement between the
                // float versions alone would not. The tolerance grows with the value: for an
                // expected 4 it is 1e-5 * 5 = 5e-5.
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_NEAR(expected[i], double(got[i]), 1e-5 * (1.0 + std::fabs(expected[i]))) << what << ", float " << i;
            }
        }
}

// Weights are used as stored: halving them halves the blended matrix, so a
// vertex at the bones' shared origin image moves halfway to the origin.
TEST(SkinVerticesTests, WeightsAreNotRenormalised)
{
    const Fixture full = Make(2, SkinLayout::kPosition, 5, 99, 1.0f);
    // Same seed as above, so only the weights differ: they add up to 0.5 instead of 1.
    const Fixture half = Make(2, SkinLayout::kPosition, 5, 99, 0.5f);
    std::vector<float> a(15), b(15);
    ASSERT_TRUE(SkinVertices(full.bones.data(), 5, reinterpret_cast<const uint8_t*>(full.vertices.data()), full.influences.data(), 2,
                             SkinLayout::kPosition, reinterpret_cast<uint8_t*>(a.data())));
    ASSERT_TRUE(SkinVertices(half.bones.data(), 5, reinterpret_cast<const uint8_t*>(half.vertices.data()), half.influences.data(), 2,
                             SkinLayout::kPosition, reinterpret_cast<uint8_t*>(b.data())));
    // The output is linear in the weights, translation included, so each float should be half of
    // its partner. A kernel that rescaled the weights would give two equal results.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i] * 0.5f, b[i], 1e-5f * (1.0f + std::fabs(a[i])));
}

TEST(SkinVerticesTests, EmptyRunsAndUnknownBoneCounts)
{
    Matrix4x4f bone;
    bone.SetIdentity();
    // 40 bytes hold one vertex of the largest layout, ten floats. The fill value shows whether
    // anything was written.
    uint8_t out[40];
    std::memset(out, 0xCD, sizeof(out));
    const float vertex[10] = {};
    const int32_t index = 0;
    // An empty run counts as success, so callers need no check of their own for a count of 0.
    EXPECT_TRUE(SkinVertices(&bone, 0, reinterpret_cast<const uint8_t*>(vertex), &index, 1, SkinLayout::kPositionNormalTangent, out));
    EXPECT_EQ(0xCD, out[0]) << "a count of 0 writes nothing";
    // Bone counts other than 1, 2 and 4 are refused before any output is written, as the check of
    // the first byte below confirms for both 3 and 0.
    EXPECT_FALSE(SkinVertices(&bone, 1, reinterpret_cast<const uint8_t*>(vertex), &index, 3, SkinLayout::kPosition, out));
    EXPECT_FALSE(SkinVerticesREF(&bone, 1, reinterpret_cast<const uint8_t*>(vertex), &index, 0, SkinLayout::kPosition, out));
    EXPECT_EQ(0xCD, out[0]);
    // A layout value outside the known three has size 0.
    EXPECT_EQ(0u, GetSkinnedVertexSize(SkinLayout(5)));
}
} // namespace SkinVerticesTestsFile
