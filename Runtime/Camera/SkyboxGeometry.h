#pragma once
// The geometry a skybox is drawn with: a cube of six separately textured
// faces for six-pass skybox shaders, and a finely tessellated unit sphere
// whose third texture coordinate is the view direction for cubemap and
// procedural skybox shaders. Both are pure CPU tables; the graphics buffers
// that hold them are made from these on the main thread.
//
// Thread: any (no shared state). Nothing here throws; allocations use the
// renderer's memory label.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstddef>

namespace SkyboxGenerator
{
    // One vertex of the six-face cube: 24 bytes.
    struct SixFaceSkyboxVertex
    {
        Vector3f position;
        ColorRGBA32 color;
        Vector2f uv;
    };
    static_assert(sizeof(SixFaceSkyboxVertex) == 24, "six-face vertex is 24 bytes");

    // One vertex of the tessellated sphere: 28 bytes; uv equals position.
    struct CubemapSkyboxVertex
    {
        Vector3f position;
        ColorRGBA32 color;
        Vector3f uv;
    };
    static_assert(sizeof(CubemapSkyboxVertex) == 28, "cubemap vertex is 28 bytes");

    constexpr int kSixFaceVerticesPerFace = 6;
    constexpr int kSixFaceVertexCount = 36;
    constexpr int kCubemapSkyboxVertexCount = 5040;

    // The 36 vertices of the cube, face i (z+, z-, x+, x-, y+, y-) at
    // vertices 6i..6i+5 as two triangles.
    const SixFaceSkyboxVertex* GetSixFaceSkyboxVertices();

    // Tessellates the sphere into `out` (cleared first): the octahedron, three
    // uniform subdivisions and two refinements near the horizon, where a
    // sky's gradient changes fastest. Yields kCubemapSkyboxVertexCount vertices.
    void BuildCubemapSkyboxVertices(dynamic_array<CubemapSkyboxVertex>& out);
}

// The matrices a skybox is drawn with. The world matrix scales the unit
// geometry to ten times the far plane around the camera; the projection's
// far plane is pushed to infinity (with a small epsilon so depth stays just
// inside the far limit) so the sky lies behind everything without clipping.
Matrix4x4f CalculateSkyboxWorldMatrix(const Vector3f& cameraPosition, float farPlane);
// With e = 1e-6 x epsilonScale: (2, 2) = e - 1, (3, 2) = -1 and
// (2, 3) = nearPlane x (e - 2). An orthographic camera passes the identity.
void MakeSkyboxProjectionInfinite(Matrix4x4f& projection, float nearPlane, float epsilonScale);
