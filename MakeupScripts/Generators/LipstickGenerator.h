#pragma once
// LipstickGenerator: the lips mesh of the two lip feature types. Four lip
// contours read from feature points (the tables in FaceFeatureTables.h)
// become four smoothed strips: the upper lip, the lower lip and two thin
// bands along the outside of each lip. Before the strips are built the
// middle points of the inner contours move a little towards each other and
// the mouth corners a little towards the mouth centre.
//
// Layout (184 vertices, 176 triangles = 528 indices, strip by strip):
//   0-24    upper outer contour, 3 points inserted per segment (strip row 0)
//   25-49   adjusted upper inner contour, 5 per segment
//   50-74   adjusted lower inner contour, 5 per segment
//   75-99   lower outer contour, 5 per segment
//   100-124 upper edge band, 3 per segment
//   125-149 upper outer contour, 3 per segment
//   150-166 lower outer contour, 3 per segment
//   167-183 lower edge band, 3 per segment
// The triangle list is built at the first tracked frame and never changes;
// later frames rewrite the positions in the same vertex array.
//
// A tracked frame whose feature-point request comes back short (the source
// lost its snapshot in between) keeps the last good mesh rather than
// writing zero vectors. Main thread only; the strip lists are kept between
// frames, so a steady frame allocates nothing.
#include "MakeupScripts/Generators/MeshGenerator.h"
#include "MakeupScripts/Generators/Spline.h"

namespace tavrin::makeup
{
class LipstickGenerator final : public MeshGenerator
{
public:
    static constexpr size_t kVertexCount = 184;
    static constexpr size_t kIndexCount = 528;

    explicit LipstickGenerator(const TrackerSource& tracker);

    void Update() override;
    std::string_view GetTexCoordsString() const override;

    // Moves `from` straight towards `to` by `distance`, landing on `to` when
    // it is nearer (the script API's Vector3.MoveTowards).
    static Vec3 MoveTowards(Vec3 from, Vec3 to, float distance);

    // The eight shape parameters, in face-relative units; 0 after
    // construction (the manager's creator sets the product values).
    float UpperLipThickness = 0.0f;
    float LowerLipThickness = 0.0f;
    float UpperLipInnerVerticesShift = 0.0f;
    float LowerLipInnerVerticesShift = 0.0f;
    float EdgeLipInnerVerticesShift = 0.0f;
    float UpperLipOuterVerticesYShift = 0.0f;
    float LowerLipOuterVerticesYShift = 0.0f;
    float EdgeWidth = 0.0f;

    // The contours as read this frame; false, with `result` short or empty,
    // when the source delivered fewer points than the contour has. The outer contours
    // have their y shift added to elements 1, 2 and 3.
    bool GetUpperLipInnerVertices(std::vector<Vec3>& result);
    bool GetLowerLipInnerVertices(std::vector<Vec3>& result);
    bool GetUpperLipOuterVertices(std::vector<Vec3>& result);
    bool GetLowerLipOuterVertices(std::vector<Vec3>& result);

    bool TrianglesCalculated() const { return m_TrianglesCalculated; }

private:
    static void ShiftOuter(std::vector<Vec3>& contour, float yShift);
    static void MakeBand(const std::vector<Vec3>& contour, float edgeWidth, float yShift, std::vector<Vec3>& band);

    bool m_TrianglesCalculated = false;
    std::vector<Vec3> m_UpperInner, m_LowerInner, m_UpperOuter, m_LowerOuter, m_UpperBand, m_LowerBand;
    std::vector<Vec3> m_StripVertices[4];
    std::vector<int32_t> m_StripIndices[4];
    StripScratch m_Scratch;
};
} // namespace tavrin::makeup
