#include "MakeupScripts/Generators/EyelinerMeshGenerator.h"

#include "MakeupScripts/Generators/GeometryHelpers.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Spline.h"

#include <cmath>
#include <memory>

namespace tavrin::makeup
{
namespace
{
// One u v pair per vertex in vertex order: each fan an ellipse (centre,
// then a ring of half-axes 0.2 across and 0.1 up) in its half of the
// texture, well inside the clear space between the bands' lid rows; each
// band's rows at v 1 / 0.75 (upper) and 0.25 / 0 (lower) running across
// u 0 .. 1. The right eye's bands run mirrored (its wing at u 0, like the
// left eye's), so that in both eyes u 0 .. 5/18 is the wing beyond the
// outer corner, 5/18 .. 17/18 the lid and the rest the step beyond the
// inner corner: one liner mask then tells the wing, where the two lines
// join, from the lid, where the eye opening lies between them.
constexpr std::string_view kTexCoords =
    "0.25 0.5 0.45 0.5 0.4432 0.5259 0.4232 0.55 0.3914 0.5707 0.35 0.5866 0.3018 0.5966 0.25 0.6 0.1982 "
    "0.5966 0.15 0.5866 0.1086 0.5707 0.0768 0.55 0.0568 0.5259 0.05 0.5 0.0568 0.4741 0.0768 0.45 0.1086 "
    "0.4293 0.15 0.4134 0.1982 0.4034 0.25 0.4 0.3018 0.4034 0.35 0.4134 0.3914 0.4293 0.4232 0.45 0.4432 "
    "0.4741 0.45 0.5 0.75 0.5 0.95 0.5 0.9432 0.5259 0.9232 0.55 0.8914 0.5707 0.85 0.5866 0.8018 0.5966 "
    "0.75 0.6 0.6982 0.5966 0.65 0.5866 0.6086 0.5707 0.5768 0.55 0.5568 0.5259 0.55 0.5 0.5568 0.4741 "
    "0.5768 0.45 0.6086 0.4293 0.65 0.4134 0.6982 0.4034 0.75 0.4 0.8018 0.4034 0.85 0.4134 0.8914 0.4293 "
    "0.9232 0.45 0.9432 0.4741 0.95 0.5 0 1 0.0556 1 0.1111 1 0.1667 1 0.2222 1 0.2778 1 0.3333 1 0.3889 "
    "1 0.4444 1 0.5 1 0.5556 1 0.6111 1 0.6667 1 0.7222 1 0.7778 1 0.8333 1 0.8889 1 0.9444 1 1 1 0 0.75 "
    "0.0556 0.75 0.1111 0.75 0.1667 0.75 0.2222 0.75 0.2778 0.75 0.3333 0.75 0.3889 0.75 0.4444 0.75 0.5 "
    "0.75 0.5556 0.75 0.6111 0.75 0.6667 0.75 0.7222 0.75 0.7778 0.75 0.8333 0.75 0.8889 0.75 0.9444 0.75 "
    "1 0.75 1 1 0.9444 1 0.8889 1 0.8333 1 0.7778 1 0.7222 1 0.6667 1 0.6111 1 0.5556 1 0.5 1 0.4444 1 "
    "0.3889 1 0.3333 1 0.2778 1 0.2222 1 0.1667 1 0.1111 1 0.0556 1 0 1 1 0.75 0.9444 0.75 0.8889 0.75 "
    "0.8333 0.75 0.7778 0.75 0.7222 0.75 0.6667 0.75 0.6111 0.75 0.5556 0.75 0.5 0.75 0.4444 0.75 0.3889 "
    "0.75 0.3333 0.75 0.2778 0.75 0.2222 0.75 0.1667 0.75 0.1111 0.75 0.0556 0.75 0 0.75 0 0.25 0.0556 "
    "0.25 0.1111 0.25 0.1667 0.25 0.2222 0.25 0.2778 0.25 0.3333 0.25 0.3889 0.25 0.4444 0.25 0.5 0.25 "
    "0.5556 0.25 0.6111 0.25 0.6667 0.25 0.7222 0.25 0.7778 0.25 0.8333 0.25 0.8889 0.25 0.9444 0.25 1 "
    "0.25 0 0 0.0556 0 0.1111 0 0.1667 0 0.2222 0 0.2778 0 0.3333 0 0.3889 0 0.4444 0 0.5 0 0.5556 0 "
    "0.6111 0 0.6667 0 0.7222 0 0.7778 0 0.8333 0 0.8889 0 0.9444 0 1 0 1 0.25 0.9444 0.25 0.8889 0.25 "
    "0.8333 0.25 0.7778 0.25 0.7222 0.25 0.6667 0.25 0.6111 0.25 0.5556 0.25 0.5 0.25 0.4444 0.25 0.3889 "
    "0.25 0.3333 0.25 0.2778 0.25 0.2222 0.25 0.1667 0.25 0.1111 0.25 0.0556 0.25 0 0.25 1 0 0.9444 0 "
    "0.8889 0 0.8333 0 0.7778 0 0.7222 0 0.6667 0 0.6111 0 0.5556 0 0.5 0 0.4444 0 0.3889 0 0.3333 0 "
    "0.2778 0 0.2222 0 0.1667 0 0.1111 0 0.0556 0 0 0";

constexpr float kWingZ = 0.65f;

Vec3 Entry(std::span<const float> f, int e) { return {f[size_t(3 * e)], f[size_t(3 * e + 1)], f[size_t(3 * e + 2)]}; }

// x moved by j steps of s, z pulled back by 0.65 of that distance.
Vec3 Wing(Vec3 from, float j, float s, float y) { return {from.x + j * s, y, from.z - kWingZ * j * s}; }
} // namespace

const std::array<FeaturePointAddress, 22> EyelinerMeshGenerator::kIndices = {{
    {3, 5},                                                                         // left pupil
    {3, 7}, {12, 5}, {3, 1}, {12, 9}, {3, 11}, {12, 11}, {3, 3}, {12, 7}, {3, 7},   // left contour
    {3, 6},                                                                         // right pupil
    {3, 8}, {12, 6}, {3, 2}, {12, 10}, {3, 12}, {12, 12}, {3, 4}, {12, 8}, {3, 8},  // right contour
    {3, 13}, {3, 14},                                                               // read, not used
}};

EyelinerMeshGenerator::EyelinerMeshGenerator(const TrackerSource& tracker) : MeshGenerator(tracker, kTexCoords)
{
    Triangles() = MakeTriangles();
}

std::string_view EyelinerMeshGenerator::GetTexCoordsString() const { return kTexCoords; }

void EyelinerMeshGenerator::Update()
{
    if (!GetTracker().IsTrackOk())
        return;
    if (!GetVertices(Vertices()))
        return; // no points this frame: the last good mesh stays
    SetVerticesPresent();
}

void EyelinerMeshGenerator::BuildFan(int pupil, int contourFirst, std::array<Vec3, 26>& fan)
{
    const std::span<const float> f(m_Points);
    Spline::CalcSpline(f.subspan(size_t(3 * contourFirst), 27), kRatio, m_Sampled);
    CommonExtensions::convertToV3(m_Sampled, m_Contour);
    fan[0] = Entry(f, pupil);
    for (size_t i = 0; i < 25; ++i)
        fan[i + 1] = m_Contour[i];
    // The pupil point may lie at another depth than the lid: it takes the
    // z of the nearest contour point, the earlier one on a tie.
    float best = Spline::VecDistSquared(fan[1], fan[0]);
    float z = fan[1].z;
    for (size_t i = 2; i < 26; ++i)
    {
        const float d = Spline::VecDistSquared(fan[i], fan[0]);
        if (d < best)
        {
            best = d;
            z = fan[i].z;
        }
    }
    fan[0].z = z;
}

bool EyelinerMeshGenerator::GetVertices(std::vector<Vec3>& result)
{
    GetTracker().GetFeaturePoints3DRel(kIndices, m_Points);
    if (m_Points.size() != 3 * kIndices.size())
        return false;
    const std::span<const float> f(m_Points);
    const float m = kMascaraLength;
    result.resize(kVertexCount);
    const std::span<Vec3> out(result);

    // Left eye: fan, then the upper band from the outer corner (U0) to the
    // inner corner (U12), its wing at larger x.
    std::array<Vec3, 26> fan;
    BuildFan(0, 1, fan);
    std::copy(fan.begin(), fan.end(), out.begin());
    std::array<Vec3, 38> band;
    Spline::CalcSpline(f.subspan(3, 15), kRatio, m_Sampled);
    CommonExtensions::convertToV3(m_Sampled, m_Lid);
    {
        const Vec3 u0 = m_Lid[0], u12 = m_Lid[12];
        const float s = 2.0f * std::fabs(u0.x - m_Lid[1].x);
        for (int k = 0; k <= 4; ++k)
            band[size_t(k)] = Wing(u0, float(5 - k), s, u0.y + m);
        for (int c = 0; c <= 12; ++c)
            band[size_t(5 + c)] = m_Lid[size_t(c)] + Vec3{0.0f, m, 0.0f};
        band[18] = Vec3{u12.x - s, u12.y + m, u12.z - kWingZ * s};
        for (int k = 19; k <= 23; ++k)
            band[size_t(k)] = Wing(u0, float(24 - k), s, u0.y);
        for (int c = 0; c <= 12; ++c)
            band[size_t(24 + c)] = m_Contour[size_t(c)];
        band[37] = Vec3{u12.x - s, u12.y, u12.z - kWingZ * s};
        std::copy(band.begin(), band.end(), out.begin() + 52);

        // Lower band: the inner end, the lower lid, the lid-row wing;
        // stored reversed, its shifted copy a quarter eye width lower.
        const float w = 0.25f * std::fabs(u0.x - u12.x);
        std::array<Vec3, 19> p;
        p[0] = band[37];
        for (int c = 0; c <= 12; ++c)
            p[size_t(1 + c)] = m_Contour[size_t(12 + c)];
        for (int k = 0; k < 5; ++k)
            p[size_t(14 + k)] = band[size_t(23 - k)];
        for (int k = 0; k < 19; ++k)
        {
            out[size_t(128 + k)] = p[size_t(18 - k)];
            out[size_t(147 + k)] = p[size_t(18 - k)] + Vec3{0.0f, -w, 0.0f};
        }
    }

    // Right eye: fan, then the upper band from the inner corner (V0) to the
    // outer corner (V12), its wing at smaller x.
    BuildFan(10, 11, fan);
    std::copy(fan.begin(), fan.end(), out.begin() + 26);
    Spline::CalcSpline(f.subspan(33, 15), kRatio, m_Sampled);
    CommonExtensions::convertToV3(m_Sampled, m_Lid);
    {
        for (int c = 0; c <= 12; ++c)
        {
            band[size_t(1 + c)] = m_Lid[size_t(c)] + Vec3{0.0f, m, 0.0f};
            band[size_t(20 + c)] = m_Lid[size_t(c)];
        }
        const float s = 2.0f * std::fabs(band[12].x - band[11].x);
        band[0] = band[1] + Vec3{s, 0.0f, -kWingZ * s};
        const Vec3 top = band[13];
        for (int j = 1; j <= 5; ++j)
        {
            const float js = float(j) * s;
            band[size_t(13 + j)] = Vec3{top.x - js, top.y, top.z - kWingZ * float(j) * s};
            band[size_t(32 + j)] = Vec3{top.x - js, top.y - m, top.z - kWingZ * float(j) * s};
        }
        band[19] = band[20] + Vec3{s, 0.0f, -kWingZ * s};
        std::copy(band.begin(), band.end(), out.begin() + 90);

        const float w = 0.25f * std::fabs(m_Lid[0].x - m_Lid[12].x);
        std::array<Vec3, 19> q;
        for (int k = 0; k < 5; ++k)
            q[size_t(k)] = band[size_t(37 - k)];
        for (int c = 0; c <= 12; ++c)
            q[size_t(5 + c)] = m_Contour[size_t(12 + c)];
        q[18] = band[19];
        for (int k = 0; k < 19; ++k)
        {
            out[size_t(166 + k)] = q[size_t(18 - k)];
            out[size_t(185 + k)] = q[size_t(18 - k)] + Vec3{0.0f, -w, 0.0f};
        }
    }
    return true;
}

std::vector<int32_t> EyelinerMeshGenerator::MakeTriangles()
{
    constexpr int32_t n = 9 + 8 * kRatio;     // contour points of a fan
    constexpr int32_t r = 5 + 4 * kRatio + 6; // points of a band row
    const std::vector<int32_t> fan = CircleMesh::GetTriangles(n, 0).value_or(std::vector<int32_t>{});
    std::vector<int32_t> strip;
    SmoothedMeshGenerator::GenerateIndices(r, strip, false);
    std::vector<int32_t> result;
    result.reserve(2 * fan.size() + 4 * strip.size());
    auto append = [&](const std::vector<int32_t>& part, int32_t offset) {
        for (const int32_t index : part)
            result.push_back(index + offset);
    };
    append(fan, 0);
    append(fan, 26);
    append(strip, 52);
    append(strip, 90);
    append(strip, 128);
    append(strip, 166);
    return result;
}

void RegisterEyelinerGenerator(MeshGeneratorManager& manager)
{
    manager.SetCreator(meshtype::kEyeliner, [](const TrackerSource& tracker) -> std::unique_ptr<MeshGenerator> {
        return std::make_unique<EyelinerMeshGenerator>(tracker);
    });
}
} // namespace tavrin::makeup
