/*
 * Pins the results of the geometry helpers with small inputs whose answers can be worked out by
 * hand: vector rotations, circle triangle tables, list helpers and chunking. The cases share no
 * state and can run in any order. ExpectNear gives the rotations a float tolerance, while tables
 * and lists are compared exactly. A triangle table can be refused, so a case asserts that it
 * exists before reading through it.
 */
#include "MakeupScripts/Generators/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <list>
#include <numbers>

// Its own namespace: test files share translation units in unity builds.
namespace GeometryHelpersTestsFile
{

namespace GeometryHelpersTests
{
using tavrin::makeup::ChunkExtension;
using tavrin::makeup::CircleMesh;
using tavrin::makeup::CommonExtensions;
using tavrin::makeup::Vec3;
using tavrin::makeup::VectorRotationExtensions;

void ExpectNear(Vec3 actual, Vec3 expected)
{
    // The tolerance is absolute: a float quarter turn has a cosine of about -4e-8 instead of 0, so
    // exact comparison would fail.
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(Rotations, ZeroAngleRodriguesIsBitExactEvenWithZeroAxis)
{
    const Vec3 v{-0.0f, 1e-30f, 3.5f};
    const Vec3 r = VectorRotationExtensions::rodriguezRotation(v, Vec3{}, 0.0f);
    // Plain == takes -0.0f and 0.0f as equal, so the bits are compared to show that the sign of x
    // survived. Normalising the zero axis by its length would give NaN and fail here too.
    EXPECT_EQ(std::bit_cast<uint32_t>(r.x), std::bit_cast<uint32_t>(v.x));
    EXPECT_EQ(r, v);
}

TEST(Rotations, QuarterTurnsAreRightHanded)
{
    const float quarter = std::numbers::pi_v<float> / 2;
    ExpectNear(VectorRotationExtensions::rodriguezRotation({1, 0, 0}, {0, 0, 1}, quarter), {0, 1, 0});
    ExpectNear(VectorRotationExtensions::zRotation({1, 0, 0}, quarter), {0, 1, 0});
    ExpectNear(VectorRotationExtensions::xRotation({0, 1, 0}, quarter), {0, 0, 1});
    ExpectNear(VectorRotationExtensions::yRotation({0, 0, 1}, quarter), {1, 0, 0});
    // The axis component is kept by Rodrigues' formula.
    ExpectNear(VectorRotationExtensions::rodriguezRotation({1, 0, 2}, {0, 0, 1}, quarter), {0, 1, 2});
}

TEST(CircleMesh, FanClosesBackToTheFirstPoint)
{
    const auto table = CircleMesh::GetTriangles(9, 0);
    ASSERT_TRUE(table);
    // Nine points are a centre and 8 rim points, hence 8 triangles and 24 indices. The last
    // triangle wraps from 8 to rim point 1, not to centre 0.
    ASSERT_EQ(table->size(), 24u);
    EXPECT_EQ(std::vector<int32_t>(table->begin(), table->begin() + 6), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(table->end() - 6, table->end()), (std::vector<int32_t>{0, 7, 8, 0, 8, 1}));
}

TEST(CircleMesh, RingsFollowTheFan)
{
    const auto table = CircleMesh::GetTriangles(4, 1);
    ASSERT_TRUE(table);
    // Three fan triangles take 9 indices and the ring adds 3 quads of 6, so 27. Ring points 4 to 6
    // pair with rim points 1 to 3, and the last quad wraps to 4 and 1.
    ASSERT_EQ(table->size(), 27u);
    EXPECT_EQ(std::vector<int32_t>(table->begin() + 9, table->begin() + 15), (std::vector<int32_t>{1, 4, 5, 1, 5, 2}));
    EXPECT_EQ(std::vector<int32_t>(table->end() - 6, table->end()), (std::vector<int32_t>{3, 6, 4, 3, 4, 1}));
}

TEST(CircleMesh, DegenerateAndInvalidCounts)
{
    // A lone centre is valid but has no triangles: an empty table, unlike the refused counts
    // below, which give no table.
    for (int rings : {0, 1, 5})
    {
        const auto table = CircleMesh::GetTriangles(1, rings);
        ASSERT_TRUE(table);
        EXPECT_TRUE(table->empty());
    }
    EXPECT_FALSE(CircleMesh::GetTriangles(0, 0));
    EXPECT_FALSE(CircleMesh::GetTriangles(4, -1));
    EXPECT_FALSE(CircleMesh::GetTriangles(INT32_MAX, INT32_MAX));
}

TEST(CommonExtensions, ConvertIgnoresTrailingFloatsAndShiftCopies)
{
    const std::vector<float> flat{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(CommonExtensions::convertToV3(flat), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_TRUE(CommonExtensions::convertToV3(std::vector<float>{}).empty());
    std::vector<Vec3> points{{1, 1, 1}};
    const auto shifted = CommonExtensions::ShiftV3(points, {1, 2, 3});
    // Overwriting the source after the shift shows that the result has its own storage.
    points[0] = {9, 9, 9};
    EXPECT_EQ(shifted, (std::vector<Vec3>{{2, 3, 4}}));
}

TEST(CommonExtensions, MaxOrDefaultSkipsTheSelectorWhenEmpty)
{
    // Counts selector calls, since the returned default alone would not show that the selector
    // stayed unused.
    int calls = 0;
    const auto selector = [&](float v) {
        ++calls;
        return v;
    };
    EXPECT_EQ(CommonExtensions::MaxOrDefault(std::vector<float>{}, selector, -1.0f), -1.0f);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(CommonExtensions::MaxOrDefault(std::vector<float>{2, 7, 3}, selector, -1.0f), 7.0f);
}

TEST(CommonExtensions, ResizeCutsGrowsAndRefusesNegative)
{
    std::vector<int32_t> list{1, 2, 3, 4, 5};
    ASSERT_TRUE(CommonExtensions::Resize(list, 3, 0));
    EXPECT_EQ(list, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_TRUE(CommonExtensions::Resize(list, 6, 9));
    EXPECT_EQ(list, (std::vector<int32_t>{1, 2, 3, 9, 9, 9}));
    // Resizing to the current size must not refill: the 0 is only for added elements.
    ASSERT_TRUE(CommonExtensions::Resize(list, 6, 0));
    EXPECT_EQ(list.size(), 6u);
    EXPECT_FALSE(CommonExtensions::Resize(list, -1, 0));
    EXPECT_EQ(list.size(), 6u);
}

std::vector<size_t> ChunkSizes(const std::list<float>& values, int64_t size)
{
    std::vector<size_t> sizes;
    for (const auto& chunk : ChunkExtension::Chunk(values, size))
        sizes.push_back(chunk.size());
    return sizes;
}

TEST(Chunk, LastChunkHoldsTheRest)
{
    const std::list<float> seven{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(ChunkSizes(seven, 3), (std::vector<size_t>{3, 3, 1}));
    // A chunk size of 0 acts as 1, giving seven single-element chunks.
    EXPECT_EQ(ChunkSizes(seven, 0), std::vector<size_t>(7, 1));
    EXPECT_TRUE(ChunkSizes({}, 3).empty());
    // Every element once, in order; enumerating again starts over.
    const auto view = ChunkExtension::Chunk(seven, 3);
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<float> flat;
        for (const auto& chunk : view)
            flat.insert(flat.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(flat, (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    }
}
} // namespace GeometryHelpersTests
} // namespace GeometryHelpersTestsFile
