/*
 * Builds both eyebrows as one mesh whose triangles are fixed at construction and whose vertices
 * are recomputed per tracked frame. Update runs Brow once per side, each filling its half of
 * m_Next, and publishes the result only when both succeed.
 */
#include "MakeupScripts/Generators/EyebrowsMeshGenerator.h"

#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/Spline.h"

#include <cmath>

namespace tavrin::makeup
{
namespace ft = facetables;

namespace
{
// Both brows: per brow a row of (0, 0.5, 1) at v = 1 (upper line) and at
// v = 0 (lower edge), u growing along +x.
constexpr std::string_view kEyebrowTexCoords = "0 1 0.5 1 1 1 0 0 0.5 0 1 0 0 1 0.5 1 1 1 0 0 0.5 0 1 0";
} // namespace

EyebrowsMeshGenerator::EyebrowsMeshGenerator(const TrackerSource& tracker, float scale)
    : MeshGenerator(tracker, kEyebrowTexCoords), m_RightCoefficients(ft::kEyebrowRightCoefficients),
      m_LeftCoefficients(ft::kEyebrowLeftCoefficients)
{
    // Scales this instance's own copies, so generators with other scales still start from the
    // unscaled tables.
    for (float& c : m_RightCoefficients)
        c *= scale;
    for (float& c : m_LeftCoefficients)
        c *= scale;
    std::vector<int32_t> strip;
    SmoothedMeshGenerator::GenerateIndices(int32_t(ft::kEyebrowGroups.size() / 2), strip, false);
    std::vector<int32_t>& triangles = Triangles();
    triangles = strip;
    // Reads from `strip` because pushing into `triangles` while iterating over it could invalidate
    // the loop. The second brow repeats the first with indices raised by 6.
    for (const int32_t index : strip)
        triangles.push_back(index + int32_t(ft::kEyebrowGroups.size()));
}

std::string_view EyebrowsMeshGenerator::GetTexCoordsString() const
{
    return kEyebrowTexCoords;
}

float EyebrowsMeshGenerator::Angle(int32_t index)
{
    return float(double(ft::kEyebrowAngles[size_t(index)]) * 0.017453292519943295);
}

// Width is taken before the widening, so the later offsets scale with the tracked brow: a width of
// 0.05 widens the row to 0.06, yet a coefficient of 0.1 still moves a point by 0.005. Both brows
// share the angles and differ in coefficients.
bool EyebrowsMeshGenerator::Brow(std::span<const int32_t> indices, const std::array<float, 6>& coefficients,
                                 size_t first)
{
    GetVerticesFromFPs(ft::kEyebrowGroups, indices, m_Points);
    if (m_Points.size() != ft::kEyebrowGroups.size())
        return false;
    std::vector<Vec3>& p = m_Points;
    const float width = std::fabs(p[0].x - p[2].x);
    const float widen = 0.1f * width;
    p[0].x -= widen;
    p[3].x -= widen;
    p[2].x += widen;
    p[5].x += widen;
    for (size_t k = 0; k < 6; ++k)
    {
        const float amount = width * coefficients[k];
        const double theta = double(Angle(int32_t(k)));
        p[k].x += float(double(amount) * std::cos(theta));
        p[k].y += float(double(amount) * std::sin(theta));
        m_Next[first + k] = p[k];
    }
    return true;
}

void EyebrowsMeshGenerator::Update()
{
    if (!GetTracker().IsTrackOk())
        return;
    // If the left brow fails, m_Next already holds a new right one; returning here keeps that
    // mixture out of the mesh.
    if (!Brow(ft::kEyebrowRightIndices, m_RightCoefficients, 0) || !Brow(ft::kEyebrowLeftIndices, m_LeftCoefficients, 6))
        return;
    Vertices().assign(m_Next.begin(), m_Next.end());
    SetVerticesPresent();
}
} // namespace tavrin::makeup
