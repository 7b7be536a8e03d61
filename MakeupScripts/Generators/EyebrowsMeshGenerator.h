#pragma once
// EyebrowsMeshGenerator: one 12-vertex mesh covering both eyebrows, for the
// three eyebrow mesh types, which differ only in the scale factor the
// manager's creator passes. Per brow, two rows of three tracked points
// (FaceFeatureTables.h) are widened in x by a tenth of the brow's width at
// each end, then moved point by point along fixed directions by amounts
// proportional to that width. Vertices 0-5 are the right brow, 6-11 the
// left; the 24-entry triangle list is built by the constructor.
//
// A tracked frame whose feature-point request comes back short keeps the
// last mesh. Main thread only.
#include "MakeupScripts/Generators/MeshGenerator.h"

#include <array>

namespace tavrin::makeup
{
class EyebrowsMeshGenerator final : public MeshGenerator
{
public:
    EyebrowsMeshGenerator(const TrackerSource& tracker, float scale);

    void Update() override;
    std::string_view GetTexCoordsString() const override;

    // angle[index] in radians: degrees times pi/180 in double, rounded.
    static float Angle(int32_t index);

private:
    bool Brow(std::span<const int32_t> indices, const std::array<float, 6>& coefficients, size_t first);

    std::array<float, 6> m_RightCoefficients;
    std::array<float, 6> m_LeftCoefficients;
    std::vector<Vec3> m_Points;
    std::array<Vec3, 12> m_Next{};
};
} // namespace tavrin::makeup
