#pragma once
// EyeShadowGenerator: the eye-shadow mesh of both eyes. Per eye a band of
// five smoothed rows from the upper lid line up to the eyebrow, widened past
// the eye corners by fractions of an edge width, whose tier heights follow
// the tracked lid-to-brow gap; and a narrow band from the lower lid line to
// a row just below it. 14 rows of 5 + 4 ratio points (126 vertices with the
// ratio of 1); the rows of a band alternate in direction, the first running
// from the inner to the outer corner.
//
// Update replaces the vertices only in frames whose tracking is OK and
// whose feature points arrive; a frame without points keeps the last good
// mesh (never a row of zero vectors that would not match the triangles).
// The triangle list is built with the first vertices and kept.
//
// Main thread only (the generator manager's late update). The per-frame
// lists are members, so a steady frame allocates nothing.
#include "MakeupScripts/Generators/MeshGenerator.h"

#include <array>

namespace tavrin::makeup
{
class MeshGeneratorManager;

class EyeShadowGenerator final : public MeshGenerator
{
public:
    explicit EyeShadowGenerator(const TrackerSource& tracker);

    void Update() override;
    std::string_view GetTexCoordsString() const override;
    using MeshGenerator::GetTriangles;
    using MeshGenerator::GetVertices;

    // The vertices of the current frame into `result`; false, `result`
    // untouched, when the tracker hands over no points.
    bool GetVertices(std::vector<Vec3>& result);
    // The complete triangle list for `ratio`: ten strips of 2 (n - 1)
    // triangles, n = 5 + 4 ratio.
    static void GetTriangles(int32_t ratio, std::vector<int32_t>& result);
    // `count` triangles of one strip between two rows, appended to `result`.
    static void GetTriangles(int32_t firstStart, int32_t secondStart, int32_t count, bool backwards, bool mirrored,
                             std::vector<int32_t>& result);
    // Points 0..4 of `lidPoints` with `height` added to y, in reverse point
    // order when `reverse`; `lidPoints` holds at least 15 floats.
    static void GetTier(std::span<const float> lidPoints, float height, bool reverse, std::vector<float>& result);

    float GetTierMinusOneHeight() const { return m_TierMinusOneHeight; }
    void SetTierMinusOneHeight(float value) { m_TierMinusOneHeight = value; }
    float GetHeightIncrease() const { return m_HeightIncrease; }
    void SetHeightIncrease(float value) { m_HeightIncrease = value; }
    float GetEdgeWidth() const { return m_EdgeWidth; }
    void SetEdgeWidth(float value) { m_EdgeWidth = value; }
    float GetTrackingYCorrectionCoefficient() const { return m_TrackingYCorrectionCoefficient; }
    void SetTrackingYCorrectionCoefficient(float value) { m_TrackingYCorrectionCoefficient = value; }

    // Written by every GetVertices that has points.
    float GetTierZeroHeight() const { return m_TierZeroHeight; }
    float GetTierOneHeight() const { return m_TierOneHeight; }
    float GetTierTwoHeight() const { return m_TierTwoHeight; }

    static constexpr int32_t kRatio = 1;
    static constexpr float kSorting = -0.004f;
    static const std::array<FeaturePointAddress, 30> kPoints;

private:
    // Rows of one eye (upper lid at `upper`, brow at `brow`, lower lid at
    // `lower`, as entry numbers of the point list); `side` is -1 for the
    // right eye (its outer corner lies at smaller x) and +1 for the left.
    void BuildEye(int upper, int brow, int lower, float side, std::vector<float>* rows[7]);
    void AppendRow(const std::vector<float>& controls, std::vector<float>& row);

    bool m_TrianglesCalculated = false;
    float m_TierMinusOneHeight = 0.005f;
    float m_HeightIncrease = 0.002f;
    float m_EdgeWidth = 0.006f;
    float m_TrackingYCorrectionCoefficient = -0.03f;
    float m_TierZeroHeight = 0.0f;
    float m_TierOneHeight = 0.0f;
    float m_TierTwoHeight = 0.0f;

    std::vector<float> m_Points;
    std::array<std::vector<float>, 14> m_Rows;
    std::vector<float> m_Controls;
    std::vector<float> m_Scratch;
};

// Registers the eye-shadow generator with the manager's creator catalogue.
void RegisterEyeShadowGenerator(MeshGeneratorManager& manager);
} // namespace tavrin::makeup
