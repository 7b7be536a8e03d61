/*
 * Turns eighteen tracked lid points into four strips of curved lashes, two per eye, along with the
 * fixed triangles and texture coordinates that belong to them. Update settles the configuration,
 * then GetVertices cuts the points into four lid lines, measures how open each eye is and has
 * GenerateEyelashVertices fill one block of the output per line. The lid lines are scratch members
 * refilled from the tracker on each call, so shifting them in place does not add up from frame to
 * frame. Block, row and root order must agree between the vertices, the triangle list and the
 * texture text.
 */
#include "MakeupScripts/Generators/MascaraGenerator.h"

#include "MakeupScripts/Generators/GeometryHelpers.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Spline.h"

#include <algorithm>
#include <cmath>

namespace tavrin::makeup
{
namespace
{
// One u v pair per vertex in vertex order; every block maps the whole
// texture: u runs along the lid from root 0 to root 12, v up the lash from
// the root (0) to its tip (1).
constexpr std::string_view kTexCoords =
    "0 0 0.0833 0 0.1667 0 0.25 0 0.3333 0 0.4167 0 0.5 0 0.5833 0 0.6667 0 0.75 0 0.8333 0 0.9167 0 1 0 "
    "0 0.2 0.0833 0.2 0.1667 0.2 0.25 0.2 0.3333 0.2 0.4167 0.2 0.5 0.2 0.5833 0.2 0.6667 0.2 0.75 0.2 "
    "0.8333 0.2 0.9167 0.2 1 0.2 0 0.4 0.0833 0.4 0.1667 0.4 0.25 0.4 0.3333 0.4 0.4167 0.4 0.5 0.4 "
    "0.5833 0.4 0.6667 0.4 0.75 0.4 0.8333 0.4 0.9167 0.4 1 0.4 0 0.6 0.0833 0.6 0.1667 0.6 0.25 0.6 "
    "0.3333 0.6 0.4167 0.6 0.5 0.6 0.5833 0.6 0.6667 0.6 0.75 0.6 0.8333 0.6 0.9167 0.6 1 0.6 0 0.8 "
    "0.0833 0.8 0.1667 0.8 0.25 0.8 0.3333 0.8 0.4167 0.8 0.5 0.8 0.5833 0.8 0.6667 0.8 0.75 0.8 0.8333 "
    "0.8 0.9167 0.8 1 0.8 0 1 0.0833 1 0.1667 1 0.25 1 0.3333 1 0.4167 1 0.5 1 0.5833 1 0.6667 1 0.75 1 "
    "0.8333 1 0.9167 1 1 1 0 0 0.0833 0 0.1667 0 0.25 0 0.3333 0 0.4167 0 0.5 0 0.5833 0 0.6667 0 0.75 0 "
    "0.8333 0 0.9167 0 1 0 0 0.2 0.0833 0.2 0.1667 0.2 0.25 0.2 0.3333 0.2 0.4167 0.2 0.5 0.2 0.5833 0.2 "
    "0.6667 0.2 0.75 0.2 0.8333 0.2 0.9167 0.2 1 0.2 0 0.4 0.0833 0.4 0.1667 0.4 0.25 0.4 0.3333 0.4 "
    "0.4167 0.4 0.5 0.4 0.5833 0.4 0.6667 0.4 0.75 0.4 0.8333 0.4 0.9167 0.4 1 0.4 0 0.6 0.0833 0.6 "
    "0.1667 0.6 0.25 0.6 0.3333 0.6 0.4167 0.6 0.5 0.6 0.5833 0.6 0.6667 0.6 0.75 0.6 0.8333 0.6 0.9167 "
    "0.6 1 0.6 0 0.8 0.0833 0.8 0.1667 0.8 0.25 0.8 0.3333 0.8 0.4167 0.8 0.5 0.8 0.5833 0.8 0.6667 0.8 "
    "0.75 0.8 0.8333 0.8 0.9167 0.8 1 0.8 0 1 0.0833 1 0.1667 1 0.25 1 0.3333 1 0.4167 1 0.5 1 0.5833 1 "
    "0.6667 1 0.75 1 0.8333 1 0.9167 1 1 1 0 0 0.0833 0 0.1667 0 0.25 0 0.3333 0 0.4167 0 0.5 0 0.5833 0 "
    "0.6667 0 0.75 0 0.8333 0 0.9167 0 1 0 0 0.2 0.0833 0.2 0.1667 0.2 0.25 0.2 0.3333 0.2 0.4167 0.2 0.5 "
    "0.2 0.5833 0.2 0.6667 0.2 0.75 0.2 0.8333 0.2 0.9167 0.2 1 0.2 0 0.4 0.0833 0.4 0.1667 0.4 0.25 0.4 "
    "0.3333 0.4 0.4167 0.4 0.5 0.4 0.5833 0.4 0.6667 0.4 0.75 0.4 0.8333 0.4 0.9167 0.4 1 0.4 0 0.6 "
    "0.0833 0.6 0.1667 0.6 0.25 0.6 0.3333 0.6 0.4167 0.6 0.5 0.6 0.5833 0.6 0.6667 0.6 0.75 0.6 0.8333 "
    "0.6 0.9167 0.6 1 0.6 0 0.8 0.0833 0.8 0.1667 0.8 0.25 0.8 0.3333 0.8 0.4167 0.8 0.5 0.8 0.5833 0.8 "
    "0.6667 0.8 0.75 0.8 0.8333 0.8 0.9167 0.8 1 0.8 0 1 0.0833 1 0.1667 1 0.25 1 0.3333 1 0.4167 1 0.5 1 "
    "0.5833 1 0.6667 1 0.75 1 0.8333 1 0.9167 1 1 1 0 0 0.0833 0 0.1667 0 0.25 0 0.3333 0 0.4167 0 0.5 0 "
    "0.5833 0 0.6667 0 0.75 0 0.8333 0 0.9167 0 1 0 0 0.2 0.0833 0.2 0.1667 0.2 0.25 0.2 0.3333 0.2 "
    "0.4167 0.2 0.5 0.2 0.5833 0.2 0.6667 0.2 0.75 0.2 0.8333 0.2 0.9167 0.2 1 0.2 0 0.4 0.0833 0.4 "
    "0.1667 0.4 0.25 0.4 0.3333 0.4 0.4167 0.4 0.5 0.4 0.5833 0.4 0.6667 0.4 0.75 0.4 0.8333 0.4 0.9167 "
    "0.4 1 0.4 0 0.6 0.0833 0.6 0.1667 0.6 0.25 0.6 0.3333 0.6 0.4167 0.6 0.5 0.6 0.5833 0.6 0.6667 0.6 "
    "0.75 0.6 0.8333 0.6 0.9167 0.6 1 0.6 0 0.8 0.0833 0.8 0.1667 0.8 0.25 0.8 0.3333 0.8 0.4167 0.8 0.5 "
    "0.8 0.5833 0.8 0.6667 0.8 0.75 0.8 0.8333 0.8 0.9167 0.8 1 0.8 0 1 0.0833 1 0.1667 1 0.25 1 0.3333 1 "
    "0.4167 1 0.5 1 0.5833 1 0.6667 1 0.75 1 0.8333 1 0.9167 1 1 1";

constexpr float kPi = 3.1415927f;
constexpr int kRoots = 13;
constexpr int kRows = 6;

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }
// The clamp keeps the result between a and b even when t strays outside 0 to 1.
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float Magnitude(Vec3 v) { return std::sqrt(Dot(v, v)); }
float Distance(Vec3 a, Vec3 b) { return Magnitude(a - b); }
// A vector too short to have a direction normalises to zero.
Vec3 Normalized(Vec3 v)
{
    const float m = Magnitude(v);
    return m > 1e-5f ? Vec3{v.x / m, v.y / m, v.z / m} : Vec3{};
}
// Point p of a flat x, y, z list; the caller keeps 3 p + 2 below the list's size.
Vec3 Point(std::span<const float> list, int p)
{
    return {list[size_t(3 * p)], list[size_t(3 * p + 1)], list[size_t(3 * p + 2)]};
}
} // namespace

// Nine entries go round one eye and end on the corner they began with, so the fifth is the
// opposite corner and both lids can be cut out as overlapping runs of five. The upper lid comes
// first, which makes the left upper line run from the outer to the inner corner and the right
// upper line the other way.
const std::array<FeaturePointAddress, 18> CurvedMascaraGenerator::kIndices = {{
    {3, 7}, {12, 5}, {3, 1}, {12, 9}, {3, 11}, {12, 11}, {3, 3}, {12, 7}, {3, 7},  // left eye, from the outer corner
    {3, 8}, {12, 6}, {3, 2}, {12, 10}, {3, 12}, {12, 12}, {3, 4}, {12, 8}, {3, 8}, // right eye, from the inner corner
}};

CurvedMascaraGenerator::CurvedMascaraGenerator(const TrackerSource& tracker, MascaraConfigLookup lookup)
    : MeshGenerator(tracker, kTexCoords), m_Lookup(std::move(lookup))
{
    // The index pattern does not depend on the points, so Update has no need to touch it.
    Triangles() = MakeTriangles();
}

std::string_view CurvedMascaraGenerator::GetTexCoordsString() const { return kTexCoords; }

void CurvedMascaraGenerator::Update()
{
    // True on the first call, and again after SetConfig was given null, in which case the lookup
    // is asked once more.
    if (!m_Config)
    {
        if (m_Lookup)
            m_Config = m_Lookup();
        if (!m_Config)
            m_Config = std::make_shared<CurvedMascaraConfig>();
    }
    if (!GetTracker().IsTrackOk())
        return;
    if (!GetVertices(Vertices()))
        return; // no points this frame: the last good mesh stays
    SetVerticesPresent();
}

float CurvedMascaraGenerator::BlinkRatio(Vec3 corner1, Vec3 corner2, Vec3 middle1, Vec3 middle2)
{
    const float opening = Distance(middle1, middle2);
    const float width = Distance(corner1, corner2);
    // Avoids the division by zero; answering "open" means that no blink turn is added.
    if (width == 0.0f)
        return 1.0f;
    return Clamp01(2.5f * opening / width);
}

bool CurvedMascaraGenerator::GetVertices(std::vector<Vec3>& result)
{
    GetTracker().GetFeaturePoints3DRel(kIndices, m_Points);
    // Eighteen points make 54 floats. The test comes before the resize because Update passes the
    // live vertex array, and a false return has to leave the previous mesh in it.
    if (m_Points.size() != 3 * kIndices.size())
        return false;
    static const CurvedMascaraConfig kDefaults;
    const CurvedMascaraConfig& config = m_Config ? *m_Config : kDefaults;

    // The lid lines share their corner entries: line 0 entries 0-4, line 1
    // 4-8, line 2 9-13, line 3 13-17.
    constexpr size_t kFirstEntry[4] = {0, 4, 9, 13};
    for (size_t l = 0; l < 4; ++l)
        std::copy_n(m_Points.begin() + ptrdiff_t(3 * kFirstEntry[l]), 15, m_Lines[l].begin());

    // Blink ratios before any offset moves the lines.
    const float b0 = BlinkRatio(Point(m_Lines[0], 0), Point(m_Lines[0], 4), Point(m_Lines[0], 2), Point(m_Lines[1], 2));
    const float b1 = BlinkRatio(Point(m_Lines[2], 0), Point(m_Lines[2], 4), Point(m_Lines[2], 2), Point(m_Lines[3], 2));

    result.resize(kVertexCount);
    const std::span<Vec3> out(result);
    const float curlTop = config.curlPhiTop * kPi;
    const float curlBottom = config.curlPhiBottom * kPi;
    // The blink turn grows as the eye closes: with blinkRotation 0.25, a ratio of 1 gives no turn
    // and 0.5 gives 0.125 pi. The lower lines pass 0 and so do not follow a blink.
    GenerateEyelashVertices(config, m_Lines[0], 0, 0, (config.blinkRotation * (1.0f - b0)) * kPi, curlTop,
                            out.subspan(0, 78));
    GenerateEyelashVertices(config, m_Lines[1], 1, 0, 0.0f, curlBottom, out.subspan(78, 78));
    GenerateEyelashVertices(config, m_Lines[2], 0, 1, (config.blinkRotation * (1.0f - b1)) * kPi, curlTop,
                            out.subspan(156, 78));
    GenerateEyelashVertices(config, m_Lines[3], 1, 1, 0.0f, curlBottom, out.subspan(234, 78));
    return true;
}

// Smooths the shifted control points into 13 roots, finds a circle radius and a hinge axis for
// each root, then places five more rows along those circles. arc is 0 for the upper lid and 1 for
// the lower, eye is 0 for the left and 1 for the right; out has to hold 78 vertices.
void CurvedMascaraGenerator::GenerateEyelashVertices(const CurvedMascaraConfig& config, std::span<float> line, int arc,
                                                     int eye, float phiOffset, float curlPhi, std::span<Vec3> out)
{
    using Rot = VectorRotationExtensions;
    const float shift = eye == 1 ? config.leftOffset : config.rightOffset;
    for (int p = 0; p < 5; ++p)
        line[size_t(3 * p)] += shift;
    const float o = arc != 0 ? config.bottomOffset : config.topOffset;
    line[1] -= o;
    line[4] += o;
    // The middle point takes three times o, so the line bends as well as moves. With the default
    // topOffset it goes down by 0.0012 here, and each root is moved by a further o after
    // smoothing.
    line[7] += 3.0f * o;
    line[10] += o;

    // The loop below reads 13 points from this result: the five control points and two more in
    // each of the four gaps, 5 + 4 * 2.
    Spline::CalcSpline(line, 2, m_Sampled);
    std::array<Vec3, kRoots> roots;
    for (int i = 0; i < kRoots; ++i)
        roots[size_t(i)] = Point(m_Sampled, i) + Vec3{0.0f, o, 0.0f};

    // True for the left upper and right lower lines, which the point table runs from the outer to
    // the inner corner.
    const bool fromOutsideIn = eye != 0 ? arc == 1 : arc == 0;
    // The straight distance between the end roots scales the lashes, so they stay in proportion to
    // the eye.
    const float eyeWidth = Distance(roots[0], roots[12]);
    const Vec3 baseDirection = arc != 0 ? Vec3{0.0f, -1.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};

    // Gives 0 at the inner and 1 at the outer corner whichever way the line runs: root 3 is 0.75
    // on an outside-in line and 0.25 on the others.
    auto vertexLerp = [&](int i) { return fromOutsideIn ? 1.0f - float(i) / 12.0f : float(i) / 12.0f; };
    // The flip on outside-in lines makes the two eyes mirror each other. With the default fan the
    // left upper line goes from -0.4 pi at root 0 to 0.25 pi at root 12, the right upper line from
    // -0.25 pi to 0.4 pi. The absolute value is taken before the flip, so it does not undo the
    // sign.
    auto calcPhi = [&](bool absolute, bool negate, int i, float start, float end, float bottomScale) {
        float phi = Lerp(start, end, vertexLerp(i));
        if (absolute)
            phi = std::fabs(phi);
        phi *= negate ? -1.0f : 1.0f;
        if (arc == 1)
            phi *= bottomScale;
        return phi;
    };
    // This is the radius of the lash's circle, not the length of the lash. With the default curl
    // the tip lies 2 r sin(0.35 pi), about 1.78 r, from the root.
    auto lashCircleRadius = [&](int i, Vec3 v) {
        float r = Lerp(eyeWidth * config.magnitudeStart, eyeWidth * config.magnitudeEnd, vertexLerp(i));
        if (arc == 1)
            r *= config.magnitudeBottomScale;
        return Normalized(v) * r;
    };
    auto fanPhi = [&](int i) {
        return calcPhi(false, fromOutsideIn, i, kPi * config.fanStart, kPi * config.fanEnd, config.fanBottomScale);
    };
    auto postRotationYPhi = [&](int i) {
        return calcPhi(false, fromOutsideIn, i, kPi * config.phiYStart, kPi * config.phiYEnd, config.phiYBottomScale);
    };
    auto postRotationXPhi = [&](int i) {
        return calcPhi(true, fromOutsideIn, i, kPi * config.phiXStart, kPi * config.phiXEnd, config.phiXBottomScale);
    };

    std::array<Vec3, kRoots> axis, rotated;
    for (int i = 0; i < kRoots; ++i)
    {
        const Vec3 radius = lashCircleRadius(i, Rot::zRotation(baseDirection, fanPhi(i)));
        // A quarter turn in the lid plane gives a unit axis at right angles to the radius.
        // Swinging the radius about it by curlPhi keeps its length and sets the direction in which
        // the lash leaves the lid.
        axis[size_t(i)] = Normalized(Rot::zRotation(radius, 1.5707964f));
        rotated[size_t(i)] = Rot::rodriguezRotation(radius, axis[size_t(i)], curlPhi);
    }
    // Five steps cover the whole sweep; the default curl of 0.7 gives 0.14 pi per step.
    const float curlStep = (kPi * config.curl) / 5.0f;
    // These signs work together with the flip in calcPhi. The y turn keeps its configured sign on
    // both left-eye lines and is reversed on both right-eye lines; the x tilt comes out
    // non-negative on the upper lines and, with a positive bottom scale, non-positive on the lower
    // ones. Changing one of them alone breaks that pairing.
    const float ySign = arc != 0 ? 1.0f : -1.0f;
    const float xSign = eye == 1 ? 1.0f : -1.0f;

    for (int i = 0; i < kRoots; ++i)
        out[size_t(i)] = roots[size_t(i)];
    for (int e = 1; e < kRows; ++e)
        for (int i = 0; i < kRoots; ++i)
        {
            const Vec3 k = axis[size_t(i)];
            const Vec3 q = rotated[size_t(i)];
            // The circle's centre is the root plus q, so q minus the turned radius is zero at
            // angle 0 and then walks along the circle from the root. The later turns are about the
            // root too, which keeps the lash attached to the lid. Their order matters, as
            // rotations about different axes do not commute.
            const Vec3 a = q - Rot::rodriguezRotation(q, k, float(e) * curlStep);
            const Vec3 b = Rot::rodriguezRotation(a, k, phiOffset);
            const Vec3 c = Rot::yRotation(b, postRotationYPhi(i) * ySign);
            const Vec3 t = Rot::xRotation(c, phiOffset + postRotationXPhi(i) * xSign);
            out[size_t(kRoots * e + i)] = roots[size_t(i)] + t;
        }
}

// Appends to what result already holds, six indices for each of the n - 1 gaps. Start 0 with 13
// vertices begins 0 13 1, 1 13 14. A following row of the same length must exist, since v + n
// points into it.
void CurvedMascaraGenerator::GenerateLineIndices(int32_t start, int32_t verticesInLine, std::vector<int32_t>& result)
{
    const int32_t n = verticesInLine;
    for (int32_t v = start; v <= start + n - 2; ++v)
        for (const int32_t index : {v, v + n, v + 1, v + 1, v + n, v + n + 1})
            result.push_back(index);
}

std::vector<int32_t> CurvedMascaraGenerator::MakeTriangles()
{
    std::vector<int32_t> result;
    // Twenty of the 24 rows are joined to the next, each by 12 quadrilaterals of 6 indices.
    result.reserve(1440);
    // The last row of a block is joined to nothing, so the blocks stay
    // separate strips.
    for (int32_t a = 0; a < 24; ++a)
        if (a % kRows != kRows - 1)
            GenerateLineIndices(kRoots * a, kRoots, result);
    return result;
}

void RegisterMascaraGenerator(MeshGeneratorManager& manager, MascaraConfigLookup lookup)
{
    // The creator keeps the lookup and gives each generator a copy, so it can be called more than
    // once.
    manager.SetCreator(meshtype::kMascara,
                       [lookup = std::move(lookup)](const TrackerSource& tracker) -> std::unique_ptr<MeshGenerator> {
                           return std::make_unique<CurvedMascaraGenerator>(tracker, lookup);
                       });
}
} // namespace tavrin::makeup
