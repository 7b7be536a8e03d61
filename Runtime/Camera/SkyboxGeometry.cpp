/*
 * Builds the vertices of two sky shapes on the CPU and sets up the two matrices that place them.
 * The cube is a constant table handed out by pointer. The sphere starts as an octahedron and goes
 * through Subdivide and Refine, which read one triangle list and write another; the builder swaps
 * the two buffers after each pass and copies the last list to the caller's array. The lists hold
 * three vertices per triangle without indices, and each split keeps the points at unit length and
 * the winding unchanged.
 */
#include "Runtime/Camera/SkyboxGeometry.h"

#include <cmath>

namespace SkyboxGenerator
{
namespace
{
    constexpr ColorRGBA32 kWhite(0xFF, 0xFF, 0xFF, 0xFF);

    constexpr SixFaceSkyboxVertex V(float x, float y, float z, float u, float v)
    {
        return SixFaceSkyboxVertex{Vector3f(x, y, z), kWhite, Vector2f(u, v)};
    }

    // Per face: the two triangles share the texture coordinates below.
#define TAVRIN_SKY_FACE(x0, y0, z0, x1, y1, z1, x2, y2, z2, x5, y5, z5) \
    V(x0, y0, z0, 0, 1), V(x1, y1, z1, 1, 1), V(x2, y2, z2, 1, 0),      \
    V(x0, y0, z0, 0, 1), V(x2, y2, z2, 1, 0), V(x5, y5, z5, 0, 0)

    // Callers find a face by its row, so the order of the rows matters. A row names vertices 0, 1,
    // 2 and 5 of its face; the macro repeats 0 and 2 as vertices 3 and 4.
    const SixFaceSkyboxVertex kSixFaces[kSixFaceVertexCount] = {
        TAVRIN_SKY_FACE(-1, 1, 1, 1, 1, 1, 1, -1, 1, -1, -1, 1),
        TAVRIN_SKY_FACE(1, 1, -1, -1, 1, -1, -1, -1, -1, 1, -1, -1),
        TAVRIN_SKY_FACE(1, 1, 1, 1, 1, -1, 1, -1, -1, 1, -1, 1),
        TAVRIN_SKY_FACE(-1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1),
        TAVRIN_SKY_FACE(-1, 1, -1, 1, 1, -1, 1, 1, 1, -1, 1, 1),
        TAVRIN_SKY_FACE(-1, -1, 1, 1, -1, 1, 1, -1, -1, -1, -1, -1),
    };
#undef TAVRIN_SKY_FACE

    Vector3f NormalizeF(const Vector3f& v)
    {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector3f(v.x / length, v.y / length, v.z / length);
    }

    // Normalizing puts the midpoint back on the sphere: (1, 0, 0) and (0, 1, 0) average to (0.5,
    // 0.5, 0), which becomes about (0.707, 0.707, 0). Opposite points would give length zero and a
    // division by it, so a and b must not be opposite.
    Vector3f Mid(const Vector3f& a, const Vector3f& b)
    {
        return NormalizeF(Vector3f(0.5f * a.x + 0.5f * b.x, 0.5f * a.y + 0.5f * b.y, 0.5f * a.z + 0.5f * b.z));
    }

    float DistanceSq(const Vector3f& a, const Vector3f& b)
    {
        const Vector3f d(a.x - b.x, a.y - b.y, a.z - b.z);
        return d.x * d.x + d.y * d.y + d.z * d.z;
    }

    // The two arrays must differ, because out is cleared before in is read. Each triangle becomes
    // four, so three passes take the octahedron's 24 vertices to 96, 384 and 1536.
    void Subdivide(const dynamic_array<Vector3f>& in, dynamic_array<Vector3f>& out)
    {
        out.clear();
        out.reserve(in.size() * 4);
        for (size_t i = 0; i + 2 < in.size(); i += 3)
        {
            const Vector3f& a = in[i];
            const Vector3f& b = in[i + 1];
            const Vector3f& c = in[i + 2];
            const Vector3f ab = Mid(a, b), ac = Mid(a, c), bc = Mid(b, c);
            const Vector3f tris[12] = {a, ab, ac, ab, b, bc, bc, ac, ab, c, ac, bc};
            for (const Vector3f& v : tris)
                out.push_back(v);
        }
    }

    void Refine(const dynamic_array<Vector3f>& in, float threshold, dynamic_array<Vector3f>& out)
    {
        out.clear();
        out.reserve(in.size() * 3);
        for (size_t i = 0; i + 2 < in.size(); i += 3)
        {
            const Vector3f& a = in[i];
            const Vector3f& b = in[i + 1];
            const Vector3f& c = in[i + 2];
            // The largest height decides, so a triangle is split only when all three corners lie
            // within the threshold of the horizon, above or below it.
            const float maxY = std::fmax(std::fabs(a.y), std::fmax(std::fabs(b.y), std::fabs(c.y)));
            if (maxY > threshold)
            {
                out.push_back(a);
                out.push_back(b);
                out.push_back(c);
                continue;
            }
            // Split off the apex opposite the flattest edge; the rest is a quad.
            const float dAB = std::fabs(b.y - a.y);
            const float dBC = std::fabs(b.y - c.y);
            const float dCA = std::fabs(c.y - a.y);
            // p is the apex, and q and r follow it in the cyclic order a, b, c, which keeps the
            // winding in all three branches. A tie for the flattest edge goes to the last branch.
            Vector3f p, q, r;
            if (dAB < dBC && dAB < dCA)
                p = c, q = a, r = b;
            else if (dBC < dAB && dBC < dCA)
                p = a, q = b, r = c;
            else
                p = b, q = c, r = a;
            const Vector3f pq = Mid(p, q), pr = Mid(p, r);
            out.push_back(p);
            out.push_back(pq);
            out.push_back(pr);
            // Cut the quad pq, q, r, pr along its shorter diagonal.
            if (DistanceSq(pr, q) > DistanceSq(pq, r))
            {
                const Vector3f tris[6] = {pq, q, r, pr, pq, r};
                for (const Vector3f& v : tris)
                    out.push_back(v);
            }
            else
            {
                const Vector3f tris[6] = {pr, pq, q, pr, q, r};
                for (const Vector3f& v : tris)
                    out.push_back(v);
            }
        }
    }
}

const SixFaceSkyboxVertex* GetSixFaceSkyboxVertices()
{
    return kSixFaces;
}

void BuildCubemapSkyboxVertices(dynamic_array<CubemapSkyboxVertex>& out)
{
    const Vector3f X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    const Vector3f nX(-1, 0, 0), nY(0, -1, 0), nZ(0, 0, -1);
    const Vector3f octahedron[24] = {
        Y, nZ, X, Y, X, Z, Y, Z, nX, Y, nX, nZ,
        nY, X, nZ, nY, Z, X, nY, nX, Z, nY, nZ, nX};

    dynamic_array<Vector3f> current(kMemRenderer);
    dynamic_array<Vector3f> next(kMemRenderer);
    for (const Vector3f& v : octahedron)
        current.push_back(NormalizeF(v));
    for (int pass = 0; pass < 3; ++pass)
    {
        Subdivide(current, next);
        current.swap(next);
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        // The limits are 0.5 and then 0.25, so the second pass works on a narrower band.
        Refine(current, std::pow(0.5f, float(pass + 1)), next);
        current.swap(next);
    }

    out.clear();
    out.reserve(current.size());
    for (const Vector3f& v : current)
        out.push_back(CubemapSkyboxVertex{v, kWhite, v});
}
}

Matrix4x4f CalculateSkyboxWorldMatrix(const Vector3f& cameraPosition, float farPlane)
{
    const float scale = 10.0f * farPlane;
    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    // The translation goes in the last column, outside the scale: with a far plane of 100, a
    // vertex at x lands at 1000 * x + cameraPosition.x.
    world.Get(0, 3) = cameraPosition.x;
    world.Get(1, 3) = cameraPosition.y;
    world.Get(2, 3) = cameraPosition.z;
    return world;
}

void MakeSkyboxProjectionInfinite(Matrix4x4f& projection, float nearPlane, float epsilonScale)
{
    const float epsilon = 1e-6f * epsilonScale;
    // In a perspective matrix whose other entries in these two rows are zero, a point on the near
    // plane still gets depth -1, while a point infinitely far away approaches 1 - epsilon.
    projection.Get(2, 2) = epsilon - 1.0f;
    projection.Get(3, 2) = -1.0f;
    projection.Get(2, 3) = nearPlane * (epsilon - 2.0f);
}
