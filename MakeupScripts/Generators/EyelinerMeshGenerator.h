#pragma once
// EyelinerMeshGenerator: the eyeliner mesh of both eyes, 204 vertices. Per
// eye a filled fan over the eye opening around the pupil point, an upper
// liner band along the upper lid from just beyond the inner corner to a
// five-point wing beyond the outer corner, and a lower band under the lower
// lid that runs into the same wing. The two eyes are mirror images in x.
//
// Vertex layout: 0-25 left fan (0 the pupil, 1-25 the smoothed contour,
// 25 repeating 1), 26-51 right fan, 52-89 left upper band (top row, then
// lid row, 19 points each), 90-127 right upper band, 128-165 left lower
// band (lid row, shifted row), 166-203 right lower band.
//
// The triangle list is fixed and built by the constructor. Update replaces
// the vertices only when tracking is OK and the feature points arrive; a
// frame without points keeps the last good mesh.
//
// Main thread only. The per-frame lists are members.
#include "MakeupScripts/Generators/MeshGenerator.h"

#include <array>

namespace tavrin::makeup
{
class MeshGeneratorManager;

class EyelinerMeshGenerator final : public MeshGenerator
{
public:
    explicit EyelinerMeshGenerator(const TrackerSource& tracker);

    void Update() override;
    std::string_view GetTexCoordsString() const override;
    using MeshGenerator::GetTriangles;
    using MeshGenerator::GetVertices;

    // The 204 vertices of the current frame into `result`; false, `result`
    // untouched, when the tracker hands over no points.
    bool GetVertices(std::vector<Vec3>& result);
    // The fixed list: two fans of 24 triangles, four strips of 36 (576 indices).
    static std::vector<int32_t> MakeTriangles();

    static constexpr int32_t kRatio = 2;
    static constexpr float kMascaraLength = 0.015f;
    static constexpr size_t kVertexCount = 204;
    static const std::array<FeaturePointAddress, 22> kIndices;

private:
    // The fan of one eye: pupil entry, then the 25 contour points of
    // entries contourFirst .. contourFirst + 8; the contour spline stays
    // in m_Contour.
    void BuildFan(int pupil, int contourFirst, std::array<Vec3, 26>& fan);

    std::vector<float> m_Points;
    std::vector<float> m_Sampled;
    std::vector<Vec3> m_Contour;
    std::vector<Vec3> m_Lid;
};

// Registers the eyeliner generator with the manager's creator catalogue.
void RegisterEyelinerGenerator(MeshGeneratorManager& manager);
} // namespace tavrin::makeup
