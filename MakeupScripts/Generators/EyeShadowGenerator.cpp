/*
 * Turns thirty tracked lid and brow points into one mesh for both eyes. Update asks GetVertices
 * for the points; that derives the tier heights from the lid-to-brow gap, shifts the middle lid
 * points and has BuildEye fill seven rows per eye, with m_Controls as the work buffer shared by
 * its steps. The rows are then strung together in m_Rows order. Texture coordinates and triangle
 * strips both address vertices by that order, so the three have to change together.
 */
#include "MakeupScripts/Generators/EyeShadowGenerator.h"

#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Spline.h"

#include <cmath>
#include <memory>

namespace tavrin::makeup
{
namespace
{
// One u v pair per vertex, rows in vertex order: the right eye in the left
// half of the texture, the left eye in the right half, inner corners toward
// the middle; the upper bands from v 0.25 (lid) to 1 (brow), the lower
// bands from v 0.2 (lid) down to 0.
constexpr std::string_view kTexCoords =
    "0.45 0.25 0.4 0.25 0.35 0.25 0.3 0.25 0.25 0.25 0.2 0.25 0.15 0.25 0.1 0.25 0.05 0.25 0.05 0.45 0.1 "
    "0.45 0.15 0.45 0.2 0.45 0.25 0.45 0.3 0.45 0.35 0.45 0.4 0.45 0.45 0.45 0.45 0.65 0.4 0.65 0.35 0.65 "
    "0.3 0.65 0.25 0.65 0.2 0.65 0.15 0.65 0.1 0.65 0.05 0.65 0.05 0.85 0.1 0.85 0.15 0.85 0.2 0.85 0.25 "
    "0.85 0.3 0.85 0.35 0.85 0.4 0.85 0.45 0.85 0.45 1 0.4 1 0.35 1 0.3 1 0.25 1 0.2 1 0.15 1 0.1 1 0.05 "
    "1 0.55 0.25 0.6 0.25 0.65 0.25 0.7 0.25 0.75 0.25 0.8 0.25 0.85 0.25 0.9 0.25 0.95 0.25 0.95 0.45 "
    "0.9 0.45 0.85 0.45 0.8 0.45 0.75 0.45 0.7 0.45 0.65 0.45 0.6 0.45 0.55 0.45 0.55 0.65 0.6 0.65 0.65 "
    "0.65 0.7 0.65 0.75 0.65 0.8 0.65 0.85 0.65 0.9 0.65 0.95 0.65 0.95 0.85 0.9 0.85 0.85 0.85 0.8 0.85 "
    "0.75 0.85 0.7 0.85 0.65 0.85 0.6 0.85 0.55 0.85 0.55 1 0.6 1 0.65 1 0.7 1 0.75 1 0.8 1 0.85 1 0.9 1 "
    "0.95 1 0.45 0.2 0.4 0.2 0.35 0.2 0.3 0.2 0.25 0.2 0.2 0.2 0.15 0.2 0.1 0.2 0.05 0.2 0.05 0 0.1 0 "
    "0.15 0 0.2 0 0.25 0 0.3 0 0.35 0 0.4 0 0.45 0 0.55 0.2 0.6 0.2 0.65 0.2 0.7 0.2 0.75 0.2 0.8 0.2 "
    "0.85 0.2 0.9 0.2 0.95 0.2 0.95 0 0.9 0 0.85 0 0.8 0 0.75 0 0.7 0 0.65 0 0.6 0 0.55 0";

float Y(std::span<const float> list, int point) { return list[size_t(3 * point + 1)]; }
} // namespace

// Entry numbers serve as offsets elsewhere: BuildEye reads blocks of five starting at 0, 5, 10,
// 15, 20 and 25, and GetVertices picks single entries. The eye corners are listed twice so that
// each lid is a contiguous run of five.
const std::array<FeaturePointAddress, 30> EyeShadowGenerator::kPoints = {{
    {3, 8}, {12, 6}, {3, 2}, {12, 10}, {3, 12},   // right upper lid, inner to outer
    {3, 11}, {12, 9}, {3, 1}, {12, 5}, {3, 7},    // left upper lid
    {3, 8}, {12, 8}, {3, 4}, {12, 12}, {3, 12},   // right lower lid
    {3, 11}, {12, 11}, {3, 3}, {12, 7}, {3, 7},   // left lower lid
    {4, 2}, {14, 2}, {4, 4}, {14, 4}, {4, 6},     // right brow, inner to outer
    {4, 1}, {14, 1}, {4, 3}, {14, 3}, {4, 5},     // left brow
}};

EyeShadowGenerator::EyeShadowGenerator(const TrackerSource& tracker) : MeshGenerator(tracker, kTexCoords) {}

std::string_view EyeShadowGenerator::GetTexCoordsString() const { return kTexCoords; }

void EyeShadowGenerator::Update()
{
    if (!GetTracker().IsTrackOk())
        return;
    // The live vertex list can be passed directly because a failed call returns before it resizes
    // its argument.
    if (!GetVertices(Vertices()))
        return; // no points this frame: the last good mesh stays
    SetVerticesPresent();
    // The indices depend only on the constant kRatio, so moving points do not make them stale.
    if (!m_TrianglesCalculated)
    {
        GetTriangles(kRatio, Triangles());
        m_TrianglesCalculated = true;
    }
}

// `result` must not be the storage behind `lidPoints`: the resize could move it, and a reversed
// copy would read values it had already overwritten.
void EyeShadowGenerator::GetTier(std::span<const float> lidPoints, float height, bool reverse,
                                 std::vector<float>& result)
{
    result.resize(15);
    for (int p = 0; p < 5; ++p)
    {
        const int from = reverse ? 4 - p : p;
        result[size_t(3 * p)] = lidPoints[size_t(3 * from)];
        result[size_t(3 * p + 1)] = lidPoints[size_t(3 * from + 1)] + height;
        result[size_t(3 * p + 2)] = lidPoints[size_t(3 * from + 2)];
    }
}

void EyeShadowGenerator::AppendRow(const std::vector<float>& controls, std::vector<float>& row)
{
    Spline::CalcSpline(controls, kRatio, row);
}

// Neighbouring rows of a band are stored in opposite directions, so index 0 of m_Controls is the
// inner end in one row and the outer end in the next. Adding `side` times a width moves a point
// outward in either eye, subtracting it moves the point toward the nose.
void EyeShadowGenerator::BuildEye(int upper, int brow, int lower, float side, std::vector<float>* rows[7])
{
    const std::span<const float> all(m_Points);
    const std::span<const float> lid = all.subspan(size_t(3 * upper), 15);
    const std::span<const float> browPoints = all.subspan(size_t(3 * brow), 15);
    const std::span<const float> lowerLid = all.subspan(size_t(3 * lower), 15);
    const float w = m_EdgeWidth;
    const float t0 = m_TierZeroHeight, t1 = m_TierOneHeight, t2 = m_TierTwoHeight;
    const float innerX = lid[0], innerY = lid[1];
    const float outerX = lid[12], outerY = lid[13];

    // Row 0: the lid line itself.
    GetTier(lid, 0.0f, false, m_Controls);
    AppendRow(m_Controls, *rows[0]);

    // Tier 0, outer end first; its ends sit at the lid's corner heights.
    GetTier(lid, t0, true, m_Controls);
    m_Controls[0] = outerX + side * w;
    m_Controls[1] = outerY;
    m_Controls[12] = innerX - side * (0.75f * w);
    m_Controls[13] = innerY;
    // Saved before m_Controls is refilled, because the outer ends of tiers 1 and 2 are measured
    // from this corner.
    const float aX = m_Controls[0], aY = m_Controls[1], aZ = m_Controls[2];
    AppendRow(m_Controls, *rows[1]);

    // Tier 1, inner end first.
    GetTier(lid, t0 + t1, false, m_Controls);
    // The outer edge fans out: with w = 0.006 the ends of tiers 0, 1 and 2 lie 0.006, 0.012 and
    // 0.015 beyond the lid corner. With t1 = 0.003 this end sits 0.006 above the corner.
    m_Controls[12] = aX + side * w;
    m_Controls[13] = aY + 2.0f * t1;
    m_Controls[14] = aZ;
    m_Controls[0] = innerX - side * (0.7f * w);
    AppendRow(m_Controls, *rows[2]);

    // Tier 2, outer end first.
    GetTier(lid, (t0 + t1) + t2, true, m_Controls);
    m_Controls[0] = (aX + side * w) + side * (0.5f * w);
    m_Controls[1] = (aY + 2.0f * t1) + t2;
    m_Controls[2] = aZ;
    // Only x is replaced, so the inner end keeps its tier height. The inner overhang shrinks from
    // 0.75 w through 0.7 w to 0.6 w, and is gone in the brow row.
    m_Controls[12] = innerX - side * (0.6f * w);
    AppendRow(m_Controls, *rows[3]);

    // The brow row: x and y of the brow, z of the lid.
    m_Controls.resize(15);
    for (int k = 0; k < 5; ++k)
    {
        // Point 0 stands straight above the inner eye corner whatever the brow's own x; the raise
        // below applies to the two outermost points only.
        m_Controls[size_t(3 * k)] = k == 0 ? lid[0] : browPoints[size_t(3 * k)];
        m_Controls[size_t(3 * k + 1)] = Y(browPoints, k) + (k >= 3 ? m_HeightIncrease : 0.0f);
        m_Controls[size_t(3 * k + 2)] = lid[size_t(3 * k + 2)];
    }
    AppendRow(m_Controls, *rows[4]);

    // The lower band: the lower lid line and a row just below it whose ends
    // meet the upper band's corners.
    GetTier(lowerLid, 0.0f, false, m_Controls);
    AppendRow(m_Controls, *rows[5]);
    // The ends reuse the x and y of tier 0, and their z comes from the same corner feature points,
    // so the two bands touch there.
    GetTier(lowerLid, -m_TierMinusOneHeight, true, m_Controls);
    m_Controls[0] = outerX + side * w;
    m_Controls[1] = outerY;
    m_Controls[12] = innerX - side * (0.75f * w);
    m_Controls[13] = innerY;
    AppendRow(m_Controls, *rows[6]);
}

bool EyeShadowGenerator::GetVertices(std::vector<Vec3>& result)
{
    GetTracker().GetFeaturePoints3DRel(kPoints, m_Points);
    if (m_Points.size() != 3 * kPoints.size())
        return false;

    // The lid-to-brow gap, read before the correction below.
    const std::span<const float> f(m_Points);
    // Entries 22 and 2 are the middle brow and lid points of the right eye, 27 and 7 those of the
    // left. Averaging gives both eyes equal tiers: d = 0.02 makes each 0.003, which puts the
    // middle of tier 2 at 0.009 above the lid line.
    const float gapA = std::fabs((Y(f, 22) + m_HeightIncrease) - Y(f, 2));
    const float gapB = std::fabs((Y(f, 27) + m_HeightIncrease) - Y(f, 7));
    const float d = (gapA + gapB) / 2.0f;
    m_TierZeroHeight = m_TierOneHeight = m_TierTwoHeight = 0.15f * d;

    // The tracker places the middle upper-lid points a little off the lid.
    const float correction = m_TrackingYCorrectionCoefficient * d;
    // Corner entries 0, 4, 5 and 9 are left out because the lower lid blocks hold copies of them;
    // moving one copy would part the lids there. This has to precede BuildEye, which reads
    // m_Points.
    for (const int entry : {1, 2, 3, 6, 7, 8})
        m_Points[size_t(3 * entry + 1)] += correction;

    // The last two slots are the lower band, stored after the upper bands of both eyes, which is
    // where the strip table expects it.
    std::vector<float>* right[7] = {&m_Rows[0], &m_Rows[1], &m_Rows[2], &m_Rows[3], &m_Rows[4], &m_Rows[10], &m_Rows[11]};
    BuildEye(0, 20, 10, -1.0f, right);
    std::vector<float>* left[7] = {&m_Rows[5], &m_Rows[6], &m_Rows[7], &m_Rows[8], &m_Rows[9], &m_Rows[12], &m_Rows[13]};
    BuildEye(5, 25, 15, 1.0f, left);

    size_t total = 0;
    for (const auto& row : m_Rows)
        total += row.size() / 3;
    result.resize(total);
    size_t v = 0;
    // With kRatio 1 each row has 9 points, so vertex i belongs to row i / 9. The same kSorting
    // offset on every z moves the mesh in depth without changing its shape.
    for (const auto& row : m_Rows)
        for (size_t p = 0; p + 2 < row.size(); p += 3)
            result[v++] = Vec3{row[p], row[p + 1], row[p + 2] + kSorting};
    return true;
}

// The second row is walked against the first, matching the alternating storage. For starts 0 and
// 17, the first two triangles are (1, 0, 17) and (1, 17, 16), together one cell between the rows.
// An even `count` closes the last cell.
void EyeShadowGenerator::GetTriangles(int32_t firstStart, int32_t secondStart, int32_t count, bool backwards,
                                      bool mirrored, std::vector<int32_t>& result)
{
    const int32_t step = backwards ? -1 : 1;
    auto p = [&](int32_t k) { return firstStart + step * k; };
    auto q = [&](int32_t k) { return secondStart - step * k; };
    for (int32_t t = 0; t < count; ++t)
    {
        const int32_t k = t / 2;
        int32_t a, b, c;
        if (t % 2 == 0)
        {
            a = p(k + 1);
            b = p(k);
            c = q(k);
        }
        else
        {
            a = p(k + 1);
            b = q(k);
            c = q(k + 1);
        }
        // Swapping two corners reverses the winding.
        if (mirrored)
            std::swap(a, b);
        result.push_back(a);
        result.push_back(b);
        result.push_back(c);
    }
}

void EyeShadowGenerator::GetTriangles(int32_t ratio, std::vector<int32_t>& result)
{
    const int32_t n = 5 + 4 * ratio;
    const int32_t count = 2 * (n - 1);
    struct Strip
    {
        int32_t first, second;
        bool backwards, mirrored;
    };
    // For n = 9 the first strip joins row 0 (0 to 8) to row 1 read from 17 down to 9. No strip
    // links rows 4 and 5, which belong to different eyes. Mirroring the eye flips the winding, and
    // so does building downward, hence `mirrored` is set for the left upper and right lower bands
    // but not for the left lower one.
    const Strip strips[] = {
        {0, 2 * n - 1, false, false},      {2 * n - 1, 2 * n, true, false}, {2 * n, 4 * n - 1, false, false},
        {4 * n - 1, 4 * n, true, false},   {5 * n, 7 * n - 1, false, true}, {7 * n - 1, 7 * n, true, true},
        {7 * n, 9 * n - 1, false, true},   {9 * n - 1, 9 * n, true, true},  {10 * n, 12 * n - 1, false, true},
        {12 * n, 14 * n - 1, false, false},
    };
    result.clear();
    result.reserve(size_t(10 * 3 * count));
    for (const Strip& s : strips)
        GetTriangles(s.first, s.second, count, s.backwards, s.mirrored, result);
}

void RegisterEyeShadowGenerator(MeshGeneratorManager& manager)
{
    manager.SetCreator(meshtype::kEyeShadow, [](const TrackerSource& tracker) -> std::unique_ptr<MeshGenerator> {
        return std::make_unique<EyeShadowGenerator>(tracker);
    });
}
} // namespace tavrin::makeup
