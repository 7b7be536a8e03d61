#pragma once
// A synthetic face for the eye generators' tests: both eyes, their lids,
// pupils and brows, the right eye the exact mirror image in x of the left
// (the face's own left eye lies at +x). Lid depth varies along the lid so a
// lost or swapped z shows.
#include "MakeupScripts/Generators/Tests/FakeTracker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tavrin::makeup::testing
{
struct EyeFacePoint
{
    int32_t leftGroup, leftIndex, rightGroup, rightIndex;
    Vec3 left; // the right eye's point is left with x negated
};

// `upperMiddle` and `lowerMiddle` are the lid heights at the eye's middle;
// equal values close the eye.
inline void SetEyeFace(FakeTracker& tracker, float upperMiddle = 0.006f, float lowerMiddle = -0.005f)
{
    const float upperSide = upperMiddle * 0.75f, lowerSide = lowerMiddle * 0.75f;
    const EyeFacePoint table[] = {
        {3, 11, 3, 8, {0.02f, 0.0f, 0.010f}},              // inner corner
        {3, 7, 3, 12, {0.06f, 0.0005f, 0.004f}},           // outer corner
        {12, 9, 12, 6, {0.03f, upperSide, 0.012f}},        // upper lid
        {3, 1, 3, 2, {0.04f, upperMiddle, 0.013f}},
        {12, 5, 12, 10, {0.05f, upperSide * 0.9f, 0.009f}},
        {12, 11, 12, 8, {0.03f, lowerSide, 0.011f}},       // lower lid
        {3, 3, 3, 4, {0.04f, lowerMiddle, 0.012f}},
        {12, 7, 12, 12, {0.05f, lowerSide * 0.9f, 0.008f}},
        {3, 5, 3, 6, {0.041f, 0.0004f, 0.02f}},            // pupil, in front of the lids
        {4, 1, 4, 2, {0.02f, 0.024f, 0.015f}},             // brow, inner to outer
        {14, 1, 14, 2, {0.03f, 0.027f, 0.016f}},
        {4, 3, 4, 4, {0.04f, 0.028f, 0.016f}},
        {14, 3, 14, 4, {0.05f, 0.027f, 0.014f}},
        {4, 5, 4, 6, {0.06f, 0.024f, 0.012f}},
        {3, 13, 3, 14, {0.04f, -0.03f, 0.0f}},
    };
    tracker.points.clear();
    for (const EyeFacePoint& p : table)
    {
        tracker.points[{p.leftGroup, p.leftIndex}] = p.left;
        tracker.points[{p.rightGroup, p.rightIndex}] = Vec3{-p.left.x, p.left.y, p.left.z};
    }
    tracker.trackOk = true;
}

inline Vec3 FacePoint(const FakeTracker& tracker, int32_t group, int32_t index)
{
    return tracker.points.at({group, index});
}

// A tracked face whose point answers can be emptied (or the tracking lost),
// for the cases where a generator must keep its last good mesh.
struct EmptyingSource final : TrackerSource
{
    FakeTracker inner;
    bool ok = true, empty = false;
    bool IsTrackOk() const override { return ok; }
    void GetFeaturePoints3DRel(std::span<const FeaturePointAddress> addresses, std::vector<float>& result) const override
    {
        inner.GetFeaturePoints3DRel(addresses, result);
        if (empty)
            result.clear();
    }
    const FaceModel& GetFaceModel() const override { return inner.faceModel; }
};

// A vertex a generator must put at a value dumped once the hand-derived
// checks passed.
struct GoldenVertex
{
    size_t index;
    Vec3 expected;
};

inline void ExpectGoldenVertices(std::span<const Vec3> vertices, std::span<const GoldenVertex> golden)
{
    for (const GoldenVertex& g : golden)
    {
        ASSERT_LT(g.index, vertices.size());
        EXPECT_NEAR(vertices[g.index].x, g.expected.x, 1e-6f) << g.index;
        EXPECT_NEAR(vertices[g.index].y, g.expected.y, 1e-6f) << g.index;
        EXPECT_NEAR(vertices[g.index].z, g.expected.z, 1e-6f) << g.index;
    }
}
} // namespace tavrin::makeup::testing
