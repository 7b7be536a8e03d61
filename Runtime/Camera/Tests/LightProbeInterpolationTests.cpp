// The tetrahedral walk over light probes: exact answers at probe positions,
// convex blends inside a cell, outer cells beyond the hull (including a
// point pushed out along a probe's hull ray), the outer-cell polynomial
// roots, the planar barycentric helper, and the fall-back to the nearest
// probe when a cell's numbers degenerate.
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Graphics/LightProbes.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace LightProbeInterpolationTestsFile
{

double Det(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
           double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
}

// The outer cell over face (i0, i1, i2): its polynomial in the offset t
// (the face pushed along the probes' hull rays through p), normalised by
// its leading coefficient, as an affine function of p - the matrix a baker
// stores.
Tetrahedron BakeOuterCell(const dynamic_array<Vector3f>& positions, const dynamic_array<Vector3f>& rays, int i0, int i1, int i2, int inner)
{
    auto g = [&](const Vector3f& p, double t) {
        const Vector3f q0 = positions[i0] + rays[i0] * float(t), q1 = positions[i1] + rays[i1] * float(t), q2 = positions[i2] + rays[i2] * float(t);
        return Det(q1 - q0, q2 - q0, p - q0);
    };
    // Coefficients k3 t^3 + k2 t^2 + k1 t + k0 at a point.
    auto coefficients = [&](const Vector3f& p, double k[4]) {
        const double g0 = g(p, 0), g1 = g(p, 1), gm = g(p, -1), g2 = g(p, 2);
        k[0] = g0;
        k[2] = (g1 + gm) / 2 - g0;
        const double s = (g1 - gm) / 2, r = g2 - 4 * k[2] - g0;
        k[3] = (r - 2 * s) / 6;
        k[1] = s - k[3];
    };
    Tetrahedron tet;
    tet.indices[0] = i0;
    tet.indices[1] = i1;
    tet.indices[2] = i2;
    tet.neighbors[3] = inner;
    double origin[4];
    coefficients(Vector3f(0, 0, 0), origin);
    const bool cubic = std::fabs(origin[3]) > 1e-9;
    tet.indices[3] = cubic ? -1 : -2;
    const double lead = cubic ? origin[3] : 1.0;
    auto abc = [&](const double k[4]) {
        return cubic ? Vector3f(float(k[2] / lead), float(k[1] / lead), float(k[0] / lead)) : Vector3f(float(k[2]), float(k[1]), float(k[0]));
    };
    const Vector3f at0 = abc(origin);
    tet.matrix.SetColumn(3, at0);
    const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    for (int c = 0; c < 3; ++c)
    {
        double k[4];
        coefficients(axes[c], k);
        const Vector3f v = abc(k);
        tet.matrix.SetColumn(c, Vector3f(v.x - at0.x, v.y - at0.y, v.z - at0.z));
    }
    return tet;
}

// One tetrahedron (probes 0..3, probe 3 at the origin, scaled by 2 so the
// inverse is exact) and its four outer cells, probe i's hull ray pointing
// away from the centroid. Cell 0 is the inner one; cell 1 + k lies across
// the face opposite probe k.
struct ProbeFixture
{
    LightProbes probes;

    ProbeFixture()
    {
        LightProbes::LightProbeData& data = probes.m_Data;
        const Vector3f p[4] = {Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 2), Vector3f(0, 0, 0)};
        for (const Vector3f& v : p)
            data.m_Positions.push_back(v);
        const Vector3f centre(0.5f, 0.5f, 0.5f);
        for (const Vector3f& v : p)
        {
            const Vector3f d = v - centre;
            data.m_Tetrahedralization.m_HullRays.push_back(d * (1.0f / Magnitude(d)));
        }
        Tetrahedron inner;
        for (int k = 0; k < 4; ++k)
        {
            inner.indices[k] = k;
            inner.neighbors[k] = 1 + k;
        }
        // d.x c0 + d.y c1 + d.z c2 = d / 2: the inverse of the edge matrix.
        inner.matrix.SetColumn(0, Vector3f(0.5f, 0, 0));
        inner.matrix.SetColumn(1, Vector3f(0, 0.5f, 0));
        inner.matrix.SetColumn(2, Vector3f(0, 0, 0.5f));
        data.m_Tetrahedralization.m_Tetrahedra.push_back(inner);
        for (int k = 0; k < 4; ++k)
        {
            int face[3], n = 0;
            for (int j = 0; j < 4; ++j)
                if (j != k)
                    face[n++] = j;
            // Wound so the face normal points into the hull (towards k).
            if (Dot(Cross(p[face[1]] - p[face[0]], p[face[2]] - p[face[0]]), p[k] - p[face[0]]) < 0)
                std::swap(face[1], face[2]);
            data.m_Tetrahedralization.m_Tetrahedra.push_back(
                BakeOuterCell(data.m_Positions, data.m_Tetrahedralization.m_HullRays, face[0], face[1], face[2], 0));
        }
        // Outer cells meet along hull edges: the neighbour across the side
        // opposite corner j is the outer cell that shares the other two.
        for (int c = 1; c <= 4; ++c)
        {
            Tetrahedron& tet = data.m_Tetrahedralization.m_Tetrahedra[size_t(c)];
            for (int j = 0; j < 3; ++j)
            {
                const int a = tet.indices[(j + 1) % 3], b = tet.indices[(j + 2) % 3];
                for (int other = 1; other <= 4; ++other)
                {
                    if (other == c)
                        continue;
                    const Tetrahedron& o = data.m_Tetrahedralization.m_Tetrahedra[size_t(other)];
                    int shared = 0;
                    for (int m = 0; m < 3; ++m)
                        shared += (o.indices[m] == a || o.indices[m] == b) ? 1 : 0;
                    if (shared == 2)
                        tet.neighbors[j] = other;
                }
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            SphericalHarmonicsL2 sh;
            for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
                sh.sh[i] = float(k * 100 + i);
            probes.m_BakedCoefficients.push_back(sh);
        }
    }
    const LightProbes::LightProbeData& Data() const { return probes.m_Data; }
};

Vector3f Blend(const ProbeFixture& f, const Tetrahedron& tet, const Vector4f& w)
{
    const float weights[4] = {w.x, w.y, w.z, w.w};
    Vector3f sum(0, 0, 0);
    for (int k = 0; k < (tet.indices[3] < 0 ? 3 : 4); ++k)
        sum += f.Data().m_Positions[size_t(tet.indices[k])] * weights[k];
    return sum;
}

TEST(LightProbeInterpolationTest, AtEachProbeTheWeightIsAllOnThatProbe)
{
    ProbeFixture f;
    for (int probe = 0; probe < 4; ++probe)
        for (int startHint : {-5, 0, 1, 2, 3, 4, 5})
        {
            int hint = startHint;
            Vector4f w;
            f.Data().GetLightProbeInterpolationWeights(f.Data().m_Positions[size_t(probe)], hint, w);
            ASSERT_GE(hint, 0);
            const Tetrahedron& tet = f.Data().m_Tetrahedralization.m_Tetrahedra[size_t(hint)];
            const float weights[4] = {w.x, w.y, w.z, w.w};
            for (int k = 0; k < 4; ++k)
            {
                const bool isProbe = k < 4 && tet.indices[k] == probe;
                EXPECT_NEAR(isProbe ? 1.0f : 0.0f, weights[k], 1e-5f) << probe << " from " << startHint << " slot " << k;
            }
        }
    // From the inner cell, exactly: the blend is the probe's own coefficients.
    LightProbeContext context;
    SharedLightProbeData* shared = SharedLightProbeData::Create(kMemGI);
    shared->m_Data.m_Data = f.probes.m_Data;
    shared->m_Data.m_BakedCoefficients = f.probes.m_BakedCoefficients;
    context.Init(SphericalHarmonicsL2(), 1.0f, shared);
    shared->Release();
    for (int probe = 0; probe < 4; ++probe)
    {
        LightProbeSamplingCoordinates coords;
        ASSERT_TRUE(CalculateLightProbeSamplingCoordinates(context, f.Data().m_Positions[size_t(probe)], 0, coords));
        EXPECT_EQ(0, coords.tetrahedronIndex);
        SphericalHarmonicsL2 out;
        CalculateLightProbeCoefficients(context, coords, kLightProbeCoefficientBaked, out);
        for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
            ASSERT_EQ(f.probes.m_BakedCoefficients[size_t(probe)].sh[i], out.sh[i]) << probe << " " << i;
    }
}

TEST(LightProbeInterpolationTest, InsideACellTheWeightsAreItsBarycentricCoordinates)
{
    ProbeFixture f;
    const Vector3f points[] = {Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0.1f, 0.2f, 0.3f), Vector3f(1.2f, 0.3f, 0.1f), Vector3f(0.0f, 1.0f, 0.5f)};
    for (const Vector3f& p : points)
        for (int startHint : {0, 2, 4})
        {
            int hint = startHint;
            Vector4f w;
            f.Data().GetLightProbeInterpolationWeights(p, hint, w);
            EXPECT_EQ(0, hint) << "the walk ends in the inner cell";
            EXPECT_GE(w.x, 0.0f);
            EXPECT_GE(w.y, 0.0f);
            EXPECT_GE(w.z, 0.0f);
            EXPECT_GE(w.w, 0.0f);
            EXPECT_NEAR(1.0f, w.x + w.y + w.z + w.w, 1e-6f);
            const Vector3f back = Blend(f, f.Data().m_Tetrahedralization.m_Tetrahedra[0], w);
            EXPECT_NEAR(p.x, back.x, 1e-5f);
            EXPECT_NEAR(p.y, back.y, 1e-5f);
            EXPECT_NEAR(p.z, back.z, 1e-5f);
        }
}

TEST(LightProbeInterpolationTest, BeyondTheHullAnOuterCellBlendsThreeProbes)
{
    ProbeFixture f;
    // Pushed out along a probe's own hull ray, the point is that probe's
    // corner of the offset face: all weight on it.
    for (int probe = 0; probe < 4; ++probe)
        for (float distance : {0.5f, 3.0f})
        {
            const Vector3f p = f.Data().m_Positions[size_t(probe)] + f.Data().m_Tetrahedralization.m_HullRays[size_t(probe)] * distance;
            int hint = 0;
            Vector4f w;
            f.Data().GetLightProbeInterpolationWeights(p, hint, w);
            ASSERT_GE(hint, 1);
            const Tetrahedron& tet = f.Data().m_Tetrahedralization.m_Tetrahedra[size_t(hint)];
            EXPECT_LT(tet.indices[3], 0) << "an outer cell";
            EXPECT_EQ(0.0f, w.w);
            const float weights[3] = {w.x, w.y, w.z};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(tet.indices[k] == probe ? 1.0f : 0.0f, weights[k], 1e-4f) << probe << " at " << distance;
        }
    // Out through the middle of a face: a convex blend of that face's three.
    const Vector3f outside(-1.0f, 0.6f, 0.7f);  // beyond the x = 0 face
    int hint = 0;
    Vector4f w;
    f.Data().GetLightProbeInterpolationWeights(outside, hint, w);
    EXPECT_EQ(1, hint) << "the cell across the face opposite probe 0";
    EXPECT_GT(w.x, 0.0f);
    EXPECT_GT(w.y, 0.0f);
    EXPECT_GT(w.z, 0.0f);
    EXPECT_NEAR(1.0f, w.x + w.y + w.z, 1e-5f);
}

TEST(LightProbeInterpolationTest, APointInsideTheHullSendsAnOuterCellToItsInnerNeighbour)
{
    ProbeFixture f;
    const Tetrahedron& outer = f.Data().m_Tetrahedralization.m_Tetrahedra[1];
    Vector4f w;
    const dynamic_array<Vector3f>& pos = f.Data().m_Positions;
    GetBarycentricCoordinatesForOuterCell(pos[size_t(outer.indices[0])], pos[size_t(outer.indices[1])], pos[size_t(outer.indices[2])],
                                          f.Data().m_Tetrahedralization.m_HullRays, Vector3f(0.3f, 0.3f, 0.3f), outer, w);
    EXPECT_EQ(Vector4f(0, 0, 0, -1).x, w.x);
    EXPECT_EQ(-1.0f, w.w);
    int hint = 1;
    f.Data().GetLightProbeInterpolationWeights(Vector3f(0.3f, 0.3f, 0.3f), hint, w);
    EXPECT_EQ(0, hint);
}

TEST(LightProbeInterpolationTest, OuterCellPolynomialRoots)
{
    struct Case
    {
        const char* what;
        double r0, r1, r2;
        double expected;
        bool malformed;
    };
    const Case cases[] = {
        {"the smallest root at or above 0", -2, 0.5, 3, 0.5, false},
        {"all clearly negative: the largest, and a warning", -3, -2, -1, -1, true},
        {"all positive: the smallest", 1, 2, 3, 1, false},
        {"a root at 0", 0, 2, -4, 0, false},
    };
    for (const Case& c : cases)
    {
        const double a = -(c.r0 + c.r1 + c.r2), b = c.r0 * c.r1 + c.r0 * c.r2 + c.r1 * c.r2, cc = -c.r0 * c.r1 * c.r2;
        bool malformed = false;
        EXPECT_NEAR(c.expected, LightProbeUtils::OuterCellCubicParameter(a, b, cc, malformed), 1e-6) << c.what;
        EXPECT_EQ(c.malformed, malformed) << c.what;
    }
    bool malformed = true;
    // (t - 2)(t^2 + 1): one real root.
    EXPECT_NEAR(2.0, LightProbeUtils::OuterCellCubicParameter(-2, 1, -2, malformed), 1e-6);
    EXPECT_FALSE(malformed);
    // A triple root leaves no usable answer: the caller falls back.
    EXPECT_FALSE(std::isfinite(LightProbeUtils::OuterCellCubicParameter(-3, 3, -1, malformed)));

    EXPECT_EQ(0.0f, LightProbeUtils::OuterCellQuadraticParameter(0, 0, 5)) << "a = b = 0: the face itself";
    EXPECT_EQ(-2.5f, LightProbeUtils::OuterCellQuadraticParameter(0, 2, 5)) << "linear";
    EXPECT_EQ(0.0f, LightProbeUtils::OuterCellQuadraticParameter(1, 0, 1)) << "no real root";
    EXPECT_FLOAT_EQ(1.0f, LightProbeUtils::OuterCellQuadraticParameter(1, 1, -2)) << "(t - 1)(t + 2): the larger";
}

TEST(LightProbeInterpolationTest, BarycentricCoordinatesInEachProjection)
{
    // Triangles facing x, y and z (and a tilted one) so each dropped axis is used.
    const Vector3f tris[][3] = {
        {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)},
        {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},
        {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 3)},
    };
    const float w[3] = {0.2f, 0.3f, 0.5f};
    for (const auto& t : tris)
    {
        const Vector3f p = t[0] * w[0] + t[1] * w[1] + t[2] * w[2];
        const Vector3f b = LightProbeUtils::BarycentricCoordinates3DTriangle(t[0], t[1], t[2], p);
        EXPECT_NEAR(w[0], b.x, 1e-6f);
        EXPECT_NEAR(w[1], b.y, 1e-6f);
        EXPECT_NEAR(w[2], b.z, 1e-6f);
    }
}

TEST(LightProbeInterpolationTest, DegenerateCellsFallBackToTheNearestProbeNeverNaN)
{
    // Four coplanar probes: a baker's matrix for them is not finite.
    LightProbes flat;
    LightProbes::LightProbeData& data = flat.m_Data;
    const Vector3f p[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    for (const Vector3f& v : p)
        data.m_Positions.push_back(v);
    Tetrahedron tet;
    for (int k = 0; k < 4; ++k)
        tet.indices[k] = k;
    const float inf = INFINITY;
    tet.matrix.SetColumn(0, Vector3f(inf, 0, 0));
    tet.matrix.SetColumn(1, Vector3f(0, inf, 0));
    tet.matrix.SetColumn(2, Vector3f(0, 0, inf));
    data.m_Tetrahedralization.m_Tetrahedra.push_back(tet);
    // An outer cell whose cubic has a triple root everywhere.
    Tetrahedron outer;
    outer.indices[0] = 0;
    outer.indices[1] = 2;
    outer.indices[2] = 1;
    outer.indices[3] = -1;
    outer.neighbors[3] = 0;
    outer.matrix.SetColumn(3, Vector3f(-3, 3, -1));
    data.m_Tetrahedralization.m_Tetrahedra.push_back(outer);
    data.m_Tetrahedralization.m_HullRays.resize_initialized(4, Vector3f(0, 0, -1));

    struct Case
    {
        Vector3f position;
        int hint;
        int nearestSlot;
    };
    const Case cases[] = {
        {Vector3f(0.9f, 0.8f, 0.1f), 0, 3},
        {Vector3f(0.1f, 0.1f, 0.0f), 0, 0},
        {Vector3f(0.1f, 0.9f, 2.0f), 1, 1},  // nearest of the outer cell's (0, 2, 1): probe 2 in slot 1
    };
    for (const Case& c : cases)
    {
        int hint = c.hint;
        Vector4f w;
        data.GetLightProbeInterpolationWeights(c.position, hint, w);
        const float weights[4] = {w.x, w.y, w.z, w.w};
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_TRUE(std::isfinite(weights[k]));
            EXPECT_EQ(k == c.nearestSlot ? 1.0f : 0.0f, weights[k]) << c.hint << " slot " << k;
        }
    }
}

TEST(LightProbeInterpolationTest, MalformedOuterCellWarnsOnceAndStillAnswers)
{
    // The repeating-message log remembers texts from runtime start on.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ClearRepeatingLogMessageState();
    ProbeFixture f;
    Tetrahedron& outer = f.probes.m_Data.m_Tetrahedralization.m_Tetrahedra[1];
    outer.indices[3] = -1;
    for (int c = 0; c < 3; ++c)
        outer.matrix.SetColumn(c, Vector3f(0, 0, 0));
    outer.matrix.SetColumn(3, Vector3f(6, 11, 6));  // roots -1, -2, -3
    ScopedLogCapture capture;
    for (int i = 0; i < 2; ++i)
    {
        int hint = 1;
        Vector4f w;
        f.Data().GetLightProbeInterpolationWeights(Vector3f(-1.0f, 0.6f, 0.7f), hint, w);
        EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
    }
    int warnings = 0;
    for (const auto& line : capture.GetLines())
        if (line.find("Light Probe tetrahedron is malformed") != std::string::npos)
            ++warnings;
    EXPECT_EQ(1, warnings);
    ClearRepeatingLogMessageState();
}

} // namespace LightProbeInterpolationTestsFile
