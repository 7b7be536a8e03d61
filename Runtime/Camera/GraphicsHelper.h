#pragma once
// Screen-space drawing helpers shared by the camera, the render loops and
// blits: clearing the current target (the device's clear, or a quad drawn
// with the screen-clear shader), the full-screen quad of a blit, pixel and
// full-screen orthographic matrices, pixel-correct display coordinates, frustum planes from a matrix, the
// camera clip planes published to shaders, and scoped guards that save and
// restore the device's matrices and wireframe state.
//
// Quad clears draw pass (flags & 7) of the screen-clear shader, whose active
// sub-shader must have exactly 8 passes (otherwise nothing is drawn). The
// passes that clear stencil write the requested value: it is handed to the
// pass as the float property "_ClearStencil" (and the pass context's
// stencil-state flag is forced on for the draw), so a quad clear never
// silently writes 0.
//
// Threads: main thread only. Nothing here allocates; failures draw nothing.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/ValueTypes/Rect.h"

class GfxDevice;
class Shader;
struct GfxRenderTargetSetup;
struct ShaderPassContext;

namespace GraphicsHelper
{
    // The device's clear when the viewport is full-screen (or clears honour
    // the scissor, as on every device of this build) and not in a one-eye
    // single-pass stereo clear; a quad otherwise.
    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil, ShaderPassContext& passContext);
    void ClearByDrawingQuad(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil, ShaderPassContext& passContext);
    // The shader quad clears use: the built-in screen-clear shader unless a
    // test installed another (null restores the built-in one).
    void SetScreenClearShaderOverride(Shader* shader);
    // z of the clear quad for a depth: depth 0 on the near plane (-1 in the
    // [-1, 100] ortho), depth 1 on the far plane.
    float ClearQuadDepth(float depth);

    bool IsViewportFullscreen(GfxDevice& device);

    // A 4-vertex quad chunk (position xyz, uv) from the device's dynamic
    // vertex buffer over the unit square at z 0.1, with texture rectangle
    // (x, y, w, h); flipV swaps the V coordinates. False without a chunk.
    bool CreateQuadChunk(GfxDevice& device, bool flipV, const Rectf& uvRect);
    void RenderQuadChunk(GfxDevice& device, int vertexInputMask);

    // Binds the surfaces: each surface's pending load and store actions go
    // into the set-up and are reset on the surface (memoryless surfaces keep
    // theirs), the set-up is validated (ValidateMemoryless) and set.
    void SetRenderTargets(GfxDevice& device, int colorCount, const RenderSurfaceHandle* colors, const RenderSurfaceHandle* depth, int mipLevel,
                          int cubeFace, int depthSlice, uint32_t flags);
    // Memoryless surfaces cannot be loaded or stored: a load becomes "don't
    // care" and a store "don't care" (a multisampled colour surface keeps
    // its store where the device may resolve memoryless ones), each with a
    // warning naming the surface kind.
    void ValidateMemoryless(GfxRenderTargetSetup& setup);
}

// Projection (left x, right x + width, bottom y, top y + height, -1, 100);
// the view becomes identity when asked.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool identityView);
// Whole-pixel 2D drawing on a display: the viewport becomes the screen
// manager's rectangle of that display rounded to whole pixels, and the pixel
// matrix of that rectangle is loaded with an identity view, so one unit is
// one pixel whatever viewport a camera left behind. Without a device or a
// screen manager nothing changes.
void SetupPixelCorrectCoordinates(int displayIndex);
// Projection (0, 1, 0, 1, near, far) and an identity view.
void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, GfxDevice& device);
// left, right, bottom, top, near, far, each normalised by its normal's length.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Vector4f planes[6]);
// The six planes of projection x view into the built-in clip-plane vectors.
void SetClippingPlaneShaderProps(GfxDevice& device);

// Saves world, view and projection; restores projection, view, world, then
// the clip planes.
class DeviceMVPMatricesState
{
public:
    explicit DeviceMVPMatricesState(GfxDevice& device);
    ~DeviceMVPMatricesState();
    DeviceMVPMatricesState(const DeviceMVPMatricesState&) = delete;
    DeviceMVPMatricesState& operator=(const DeviceMVPMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Saves view and projection; restores projection, view, then the clip planes.
class DeviceViewProjMatricesState
{
public:
    explicit DeviceViewProjMatricesState(GfxDevice& device);
    ~DeviceViewProjMatricesState();
    DeviceViewProjMatricesState(const DeviceViewProjMatricesState&) = delete;
    DeviceViewProjMatricesState& operator=(const DeviceViewProjMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Saves the device's wireframe flag and switches wireframe off.
class SetAndRestoreWireframeMode
{
public:
    explicit SetAndRestoreWireframeMode(GfxDevice& device);
    ~SetAndRestoreWireframeMode();
    SetAndRestoreWireframeMode(const SetAndRestoreWireframeMode&) = delete;
    SetAndRestoreWireframeMode& operator=(const SetAndRestoreWireframeMode&) = delete;

private:
    GfxDevice& m_Device;
    bool m_Wireframe;
};
