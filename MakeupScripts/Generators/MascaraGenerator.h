#pragma once
// CurvedMascaraGenerator: a fringe of curved lashes along the upper and the
// lower lid of both eyes, 312 vertices in four blocks of 78, one per lid
// line (left upper, left lower, right upper, right lower). Each lid line is
// smoothed into 13 lash roots; from every root a lash rises as an arc of a
// circle in five steps, and the lashes of a line are joined side by side
// into one strip: vertex 78 L + 13 e + i is row e (0 the root) of root i of
// line L. Length, fan, curl and tilt change from the inner to the outer
// corner; the upper lashes can turn down as the eye closes.
//
// The tuning values come from a CurvedMascaraConfig: the lookup handed to
// the constructor is asked once, at the first Update (tracked or not); when
// it gives nothing (or there is none) the defaults are used. The reference
// then stays; its fields are read anew every frame. SetConfig replaces it.
//
// The triangle list is fixed and built by the constructor. Update replaces
// the vertices only when tracking is OK and the feature points arrive; a
// frame without points keeps the last good mesh.
//
// Main thread only. The per-frame lists are members.
#include "MakeupScripts/Generators/MascaraConfig.h"
#include "MakeupScripts/Generators/MeshGenerator.h"

#include <array>
#include <functional>
#include <memory>

namespace tavrin::makeup
{
class MeshGeneratorManager;

// Finds the scene's configuration; null when the scene holds none.
using MascaraConfigLookup = std::function<std::shared_ptr<CurvedMascaraConfig>()>;

class CurvedMascaraGenerator final : public MeshGenerator
{
public:
    explicit CurvedMascaraGenerator(const TrackerSource& tracker, MascaraConfigLookup lookup = {});

    void Update() override;
    std::string_view GetTexCoordsString() const override;
    using MeshGenerator::GetTriangles;
    using MeshGenerator::GetVertices;

    // Null until the first Update.
    const std::shared_ptr<CurvedMascaraConfig>& GetConfig() const { return m_Config; }
    void SetConfig(std::shared_ptr<CurvedMascaraConfig> config) { m_Config = std::move(config); }

    // The 312 vertices of the current frame into `result` with the current
    // configuration (the defaults when none is set); false, `result`
    // untouched, when the tracker hands over no points.
    bool GetVertices(std::vector<Vec3>& result);
    // The fixed list: 480 triangles, 1440 indices.
    static std::vector<int32_t> MakeTriangles();
    // The quadrilaterals between the row starting at `start` and the next.
    static void GenerateLineIndices(int32_t start, int32_t verticesInLine, std::vector<int32_t>& result);
    // 2.5 x lid opening / corner distance, clamped to [0, 1]; 1 when the
    // corners coincide.
    static float BlinkRatio(Vec3 corner1, Vec3 corner2, Vec3 middle1, Vec3 middle2);

    static constexpr size_t kVertexCount = 312;
    static const std::array<FeaturePointAddress, 18> kIndices;

private:
    // The 78 vertices of one lid line (15 floats, changed in place) into
    // `out`.
    void GenerateEyelashVertices(const CurvedMascaraConfig& config, std::span<float> line, int arc, int eye,
                                 float phiOffset, float curlPhi, std::span<Vec3> out);

    MascaraConfigLookup m_Lookup;
    std::shared_ptr<CurvedMascaraConfig> m_Config;
    std::vector<float> m_Points;
    std::array<std::array<float, 15>, 4> m_Lines{};
    std::vector<float> m_Sampled;
};

// Registers the mascara generator with the manager's creator catalogue;
// every generator it makes asks `lookup` for the scene's configuration.
void RegisterMascaraGenerator(MeshGeneratorManager& manager, MascaraConfigLookup lookup = {});
} // namespace tavrin::makeup
