// The tetrahedral walk over light probes and the numerics of the outer
// cells: what a renderer runs every frame to find the probes that light it.
#include "Runtime/Graphics/LightProbes.h"

#include "Runtime/Logging/LogAssert.h"

#include <cmath>
#include <cstdio>

namespace
{
    bool Finite(const Vector4f& w) { return std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) && std::isfinite(w.w); }

    // The neighbour across the face opposite the smallest weight; ties go
    // to the higher neighbour.
    int SmallestWeightFace(const Vector4f& w)
    {
        if (w.x < w.y && w.x < w.z && w.x < w.w)
            return 0;
        if (w.y < w.z && w.y < w.w)
            return 1;
        if (w.z < w.w)
            return 2;
        return 3;
    }

    // All the weight on the cell's probe nearest to p: the answer for a
    // cell whose numbers gave no finite weights.
    Vector4f NearestProbeWeights(const Vector3f* positions, int count, const Vector3f& p)
    {
        int nearest = 0;
        float best = SqrMagnitude(positions[0] - p);
        for (int k = 1; k < count; ++k)
        {
            const float d = SqrMagnitude(positions[k] - p);
            if (d < best)
            {
                best = d;
                nearest = k;
            }
        }
        return Vector4f(nearest == 0 ? 1.0f : 0.0f, nearest == 1 ? 1.0f : 0.0f, nearest == 2 ? 1.0f : 0.0f, nearest == 3 ? 1.0f : 0.0f);
    }

    double CubeRoot(double x) { return std::pow(x, 0.3333333333333333); }
}

Vector3f LightProbeUtils::BarycentricCoordinates3DTriangle(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p)
{
    const Vector3f n = Cross(b - a, c - a);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // The two coordinates kept after dropping the normal's largest axis.
    int u = 0, v = 1;
    if (ax >= ay && ax >= az)
    {
        u = 1;
        v = 2;
    }
    else if (ay >= az)
    {
        u = 0;
        v = 2;
    }
    auto at = [](const Vector3f& q, int axis) { return axis == 0 ? q.x : axis == 1 ? q.y : q.z; };
    auto cross2 = [&](const Vector3f& s, const Vector3f& t) { return at(s, u) * at(t, v) - at(s, v) * at(t, u); };
    const float inv = 1.0f / cross2(b - a, c - a);
    const float first = cross2(b - p, c - p) * inv;
    const float second = cross2(c - p, a - p) * inv;
    return Vector3f(first, second, 1.0f - first - second);
}

double LightProbeUtils::OuterCellCubicParameter(double a, double b, double c, bool& malformed)
{
    malformed = false;
    const double u = a / 3.0;
    const double v = b / 3.0 - u * u;
    const double A = u * u * u - u * b / 2.0 + c / 2.0;
    const double D = v * v * v + A * A;
    if (D > 0.0)
    {
        const double s = std::sqrt(D) - A;
        const double B = s > 0.0 ? CubeRoot(s) : -CubeRoot(-s);
        return B - u - v / B;  // B = 0 only with v = 0: not finite, the caller falls back
    }
    const double r = std::sqrt(-v * v * v);
    // Rounding can carry the cosine a hair past +-1 near a double root;
    // clamped, so such a cell keeps its real roots instead of a NaN.
    double cosine = -A / r;
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    const double phi = std::acos(cosine);  // r = 0 (a triple root) leaves NaN here
    const double cr = CubeRoot(r);
    const double q = cr - v / cr;
    const double kTwoPi = 6.2831854820251465, kFourPi = 12.566370964050293;
    const double roots[3] = {q * std::cos(phi / 3.0) - u, q * std::cos((phi + kTwoPi) / 3.0) - u, q * std::cos((phi + kFourPi) / 3.0) - u};
    const double kClearlyNegative = -9.999999747378752e-05;
    malformed = roots[0] < kClearlyNegative && roots[1] < kClearlyNegative && roots[2] < kClearlyNegative;
    double choice = roots[0];
    for (double root : roots)
        if (root > choice)
            choice = root;
    for (double root : roots)
        if (root >= 0.0 && root < choice)
            choice = root;
    return choice;
}

float LightProbeUtils::OuterCellQuadraticParameter(float a, float b, float c)
{
    if (std::fabs(a) < 0.00001f)
        return std::fabs(b) > 0.00001f ? -c / b : 0.0f;
    const float D = b * b - 4.0f * a * c;
    if (D < 0.0f)
        return 0.0f;
    return (0.5f / a) * (std::sqrt(D) - b);
}

void GetBarycentricCoordinatesForOuterCell(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2,
                                           const dynamic_array<Vector3f>& hullRays, const Vector3f& p, const Tetrahedron& tet,
                                           Vector4f& weights)
{
    if (Dot(p - p0, Cross(p1 - p0, p2 - p0)) > 0.0f)
    {
        weights = Vector4f(0, 0, 0, -1);
        return;
    }
    const Vector3f abc = tet.matrix.MultiplyPoint3(p);
    float t;
    if (tet.indices[3] == -1)
    {
        bool malformed = false;
        t = float(LightProbeUtils::OuterCellCubicParameter(abc.x, abc.y, abc.z, malformed));
        if (malformed)
        {
            char message[256];
            std::snprintf(message, sizeof(message),
                          "Light Probe tetrahedron is malformed. This could cause rendering artifacts when interpolating Light Probes at (%.2f, %.2f, %.2f).",
                          p.x, p.y, p.z);
            LogRepeatingStringWithFlags(message, kAssetImportWarning);
        }
    }
    else
        t = LightProbeUtils::OuterCellQuadraticParameter(abc.x, abc.y, abc.z);
    // A ray the data lacks pushes its corner nowhere.
    auto ray = [&hullRays](int32_t index) {
        return uint32_t(index) < hullRays.size() ? hullRays[size_t(index)] : Vector3f(0, 0, 0);
    };
    const Vector3f q0 = p0 + ray(tet.indices[0]) * t;
    const Vector3f q1 = p1 + ray(tet.indices[1]) * t;
    const Vector3f q2 = p2 + ray(tet.indices[2]) * t;
    const Vector3f w = LightProbeUtils::BarycentricCoordinates3DTriangle(q0, q1, q2, p);
    weights = Vector4f(w.x, w.y, w.z, 0.0f);
}

int LightProbes::LightProbeData::WalkToLightProbeCell(const Vector3f& position, int& hint, Vector4f& weights) const
{
    const dynamic_array<Tetrahedron>& tetrahedra = m_Tetrahedralization.m_Tetrahedra;
    const int n = int(tetrahedra.size());
    weights = Vector4f(0, 0, 0, 0);
    if (n == 0)
    {
        hint = -1;
        return 0;
    }
    if (hint < 0 || hint >= n)
        hint = 0;
    int previous = -1, beforePrevious = -1;
    for (int step = 0; step < n; ++step)
    {
        const Tetrahedron& tet = tetrahedra[size_t(hint)];
        const bool outer = tet.indices[3] < 0;
        const int corners = outer ? 3 : 4;
        Vector3f corner[4];
        for (int k = 0; k < corners; ++k)
        {
            const uint32_t index = uint32_t(tet.indices[k]);
            if (index >= m_Positions.size())
                return step + 1;  // a cell naming a probe the data lacks: nothing to blend
            corner[k] = m_Positions[index];
        }
        if (outer)
            GetBarycentricCoordinatesForOuterCell(corner[0], corner[1], corner[2], m_Tetrahedralization.m_HullRays, position, tet, weights);
        else
        {
            const Vector3f w = tet.matrix.MultiplyVector3(position - corner[3]);
            weights = Vector4f(w.x, w.y, w.z, 1.0f - w.x - w.y - w.z);
        }
        if (!Finite(weights))
        {
            weights = NearestProbeWeights(corner, corners, position);
            return step + 1;
        }
        if (weights.x >= 0.0f && weights.y >= 0.0f && weights.z >= 0.0f && weights.w >= 0.0f)
            return step + 1;
        if (hint == beforePrevious)
            return step + 1;  // oscillating between two cells
        if (step + 1 == n)
            return step + 1;
        const int next = tet.neighbors[SmallestWeightFace(weights)];
        if (next < 0 || next >= n)
            return step + 1;  // no cell across that face
        beforePrevious = previous;
        previous = hint;
        hint = next;
    }
    return n;
}
