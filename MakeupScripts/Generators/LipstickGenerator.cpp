/*
 * Rebuilds the lips mesh from tracked feature points. Update reads four contours, adjusts the
 * inner ones in place, derives an outside band for each lip, has SmoothedMeshGenerator build four
 * strips and joins them into one vertex array. The contours are read afresh on each tracked frame,
 * so the shifts do not add up over time. Triangle indices are made until one build succeeds and
 * are then kept.
 */
#include "MakeupScripts/Generators/LipstickGenerator.h"

#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/GeometryHelpers.h"
#include "MakeupScripts/Generators/LipstickTexCoords.h"

#include <algorithm>
#include <cmath>

namespace tavrin::makeup
{
namespace ft = facetables;

Vec3 LipstickGenerator::MoveTowards(Vec3 from, Vec3 to, float distance)
{
    const Vec3 d = to - from;
    const float squared = Dot(d, d);
    // Equal points return here, which also avoids dividing by a zero length. A negative distance
    // skips the landing test and moves the point away from `to`.
    if (squared == 0.0f || (distance >= 0.0f && squared <= distance * distance))
        return to;
    const float length = std::sqrt(squared);
    // From (0, 0, 0) towards (3, 4, 0) by 2, the length is 5 and the result is (1.2, 1.6, 0).
    return from + d * (distance / length);
}

LipstickGenerator::LipstickGenerator(const TrackerSource& tracker) : MeshGenerator(tracker, LipstickTexCoordsText())
{
}

std::string_view LipstickGenerator::GetTexCoordsString() const
{
    return LipstickTexCoordsText();
}

bool LipstickGenerator::GetUpperLipInnerVertices(std::vector<Vec3>& result)
{
    GetVerticesFromFPs(ft::kUpperLipInnerGroups, ft::kUpperLipInnerIndices, result);
    return result.size() == ft::kUpperLipInnerGroups.size();
}

bool LipstickGenerator::GetLowerLipInnerVertices(std::vector<Vec3>& result)
{
    GetVerticesFromFPs(ft::kLowerLipInnerGroups, ft::kLowerLipInnerIndices, result);
    return result.size() == ft::kLowerLipInnerGroups.size();
}

bool LipstickGenerator::GetUpperLipOuterVertices(std::vector<Vec3>& result)
{
    GetVerticesFromFPs(ft::kUpperLipOuterGroups, ft::kUpperLipOuterIndices, result);
    if (result.size() != ft::kUpperLipOuterGroups.size())
        return false;
    ShiftOuter(result, UpperLipOuterVerticesYShift);
    return true;
}

bool LipstickGenerator::GetLowerLipOuterVertices(std::vector<Vec3>& result)
{
    GetVerticesFromFPs(ft::kLowerLipOuterGroups, ft::kLowerLipOuterIndices, result);
    if (result.size() != ft::kLowerLipOuterGroups.size())
        return false;
    ShiftOuter(result, LowerLipOuterVerticesYShift);
    return true;
}

void LipstickGenerator::ShiftOuter(std::vector<Vec3>& contour, float yShift)
{
    // Elements 0 and 4 are the mouth corners and keep their height.
    for (size_t i = 1; i <= 3 && i < contour.size(); ++i)
        contour[i].y += yShift;
}

void LipstickGenerator::MakeBand(const std::vector<Vec3>& contour, float edgeWidth, float yShift,
                                 std::vector<Vec3>& band)
{
    band.clear();
    CommonExtensions::Resize(band, int64_t(contour.size()), Vec3{});
    // The contour must not be empty, or this subtraction wraps around. Update meets that by
    // checking all four contours first.
    const size_t last = contour.size() - 1;
    band[0] = contour[0];
    band[0].x -= edgeWidth;
    band[last] = contour[last];
    band[last].x += edgeWidth;
    // The inner points move only in y and the two corners only in x, so the band widens outwards
    // at the mouth corners.
    for (size_t i = 1; i < last; ++i)
    {
        band[i] = contour[i];
        band[i].y += yShift;
    }
}

void LipstickGenerator::Update()
{
    if (!GetTracker().IsTrackOk())
        return;

    // Every contour must arrive whole; a short answer keeps the last mesh.
    if (!GetUpperLipInnerVertices(m_UpperInner) || !GetLowerLipInnerVertices(m_LowerInner) ||
        !GetUpperLipOuterVertices(m_UpperOuter) || !GetLowerLipOuterVertices(m_LowerOuter))
        return;

    std::vector<Vec3>& U = m_UpperInner;
    std::vector<Vec3>& L = m_LowerInner;
    for (size_t i = 1; i <= 3; ++i)
    {
        // The midpoint is taken before either point moves, so both head for the same target. With
        // y at 1 and 0 and shifts of 0.2 they end at 0.8 and 0.2; larger positive shifts stop at
        // 0.5, so the lips cannot cross.
        const Vec3 m = (U[i] + L[i]) * 0.5f;
        U[i] = MoveTowards(U[i], m, UpperLipInnerVerticesShift);
        L[i] = MoveTowards(L[i], m, LowerLipInnerVerticesShift);
    }
    const Vec3 centre = (U[0] + U[4]) * 0.5f;
    const Vec3 p = MoveTowards(U[0], centre, EdgeLipInnerVerticesShift);
    // The lower contour takes over the upper one's corners, so both lips meet in exactly the same
    // points.
    U[0] = p;
    L[0] = p;
    const Vec3 q = MoveTowards(U[4], centre, EdgeLipInnerVerticesShift);
    U[4] = q;
    L[4] = q;

    // The outer contours already carry their y shift here, so the thickness is added on top of it.
    MakeBand(m_UpperOuter, EdgeWidth, UpperLipThickness, m_UpperBand);
    MakeBand(m_LowerOuter, EdgeWidth, -LowerLipThickness, m_LowerBand);

    const bool makeIndices = !m_TrianglesCalculated;
    bool built = SmoothedMeshGenerator::GenerateMesh(U, 5, m_UpperOuter, 3, makeIndices, m_StripVertices[0],
                                                     m_StripIndices[0], true, m_Scratch);
    built = built && SmoothedMeshGenerator::GenerateMesh(m_LowerOuter, 5, L, 5, makeIndices, m_StripVertices[1],
                                                         m_StripIndices[1], true, m_Scratch);
    built = built && SmoothedMeshGenerator::GenerateMesh(m_UpperOuter, 3, m_UpperBand, 3, makeIndices,
                                                         m_StripVertices[2], m_StripIndices[2], true, m_Scratch);
    built = built && SmoothedMeshGenerator::GenerateMesh(m_LowerBand, 3, m_LowerOuter, 3, makeIndices,
                                                         m_StripVertices[3], m_StripIndices[3], true, m_Scratch);
    // Nothing has been written to the mesh yet, so a failed strip leaves the previous one in
    // place. The flag also stays unset on a first failure, so the next frame asks for indices
    // again.
    if (!built)
        return;

    size_t total = 0;
    for (const auto& strip : m_StripVertices)
        total += strip.size();
    std::vector<Vec3>& vertices = Vertices();
    if (vertices.size() != total)
        vertices.resize(total);
    // The strips are joined in array order, which the texture coordinates and the index offsets
    // both depend on.
    auto out = vertices.begin();
    for (const auto& strip : m_StripVertices)
        out = std::copy(strip.begin(), strip.end(), out);
    SetVerticesPresent();

    if (m_TrianglesCalculated)
        return;
    std::vector<int32_t>& triangles = Triangles();
    triangles.clear();
    int32_t offset = 0;
    for (size_t s = 0; s < 4; ++s)
    {
        for (const int32_t index : m_StripIndices[s])
            triangles.push_back(index + offset);
        // Strip indices start at 0, so each strip is moved past the vertices before it. Strips of
        // 50, 50, 50 and 34 vertices get offsets 0, 50, 100 and 150.
        offset += int32_t(m_StripVertices[s].size());
    }
    m_TrianglesCalculated = true;
}
} // namespace tavrin::makeup
