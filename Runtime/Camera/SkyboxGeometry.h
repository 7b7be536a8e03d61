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
