#pragma once
// Drawing the sky: the two static vertex buffers the skybox is drawn from
// (a six-face cube for six-pass shaders, the tessellated unit sphere for
// cubemap and procedural shaders) and the draw itself, which puts that
// geometry around the camera at infinite depth and feeds the sun to the
// shader.
//
// Thread: main thread only; the buffer state is module-static and
// unguarded. Buffers are made lazily on the first draw of their kind and
// live until ReleaseSkyboxVertexBuffers (engine shutdown). Nothing throws;
// a draw without a device or with a null material does nothing.
#include "Runtime/Camera/SkyboxGeometry.h"

class Camera;
class GfxBuffer;
class GfxDevice;
class Material;
class MeshVertexFormat;

namespace SkyboxGenerator
{
    // The cube buffer (36 vertices of 24 bytes), made on first call; null
    // without a graphics device.
    GfxBuffer* GetSixFaceSkyboxVB();
    // 6 once the cube buffer has been made (also after a release), else 0.
    int GetSixFaceSkyboxVertexCountPerFace();
    MeshVertexFormat* GetSixFaceSkyboxVertexFormat();

    // The sphere buffer (28-byte vertices), made on first call.
    GfxBuffer* GetCubemapSkyboxVB();
    // 0 before the sphere buffer exists, kCubemapSkyboxVertexCount after.
    int GetCubemapSkyboxVertexCount();
    // Position, colour and a three-component first texture coordinate.
    MeshVertexFormat* GetCubemapSkyboxVertexFormat();

    // Forgets the sphere format and, with a device, deletes both buffers.
    // The vertex count and the cube flag stay: the next draw remakes them.
    void ReleaseSkyboxVertexBuffers();
}

// The drawing side of the per-camera sky. No skybox component is registered
// in this build, so the material always comes from the render settings.
class Skybox
{
public:
    // While non-zero the sky gets a black sun colour (a reflection-probe
    // capture holds it so the sun is not baked into its own reflection).
    static int m_DisableSun;

    // Draws the sky for `camera` with `material`: per face for a six-pass
    // material whose shader has no lit-path passes, else every drawable pass
    // over the sphere. Every device matrix it touches is restored.
    static void RenderSkybox(Material* material, const Camera& camera);
    // "_WorldSpaceLightPos0" and "_LightColor0" from the render settings'
    // sun (black and (0, 0, -1, 0) without one); no vertex lights, zero SH.
    static void SetupSun(const Camera& camera, GfxDevice& device);
    // Face 0..5 with pass `face` of the active sub-shader.
    static void RenderSingleFace(Material* material, int face);
    // The sphere with every normal pass whose light mode is Always, Vertex
    // or ForwardBase.
    static void RenderAllFaces(Material* material);
};
