/*
 * Clears the current target, draws blit quads, binds render targets and loads 2D matrices on the
 * graphics device. A clear uses the device's own clear, or ClearByDrawingQuad when single-pass
 * stereo is on without both eyes selected. A blit quad takes two calls in order, CreateQuadChunk
 * to fill a chunk of the device's dynamic vertex buffer and RenderQuadChunk to draw it.
 * SetRenderTargets runs its set-up through ValidateMemoryless before the device sees it. The
 * scoped guards capture device state when constructed and put it back when destroyed; the matrix
 * guards then republish the clip planes, which depend on the restored matrices.
 */
#include "Runtime/Camera/GraphicsHelper.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Null selects the built-in screen-clear shader. ClearByDrawingQuad reads this on each call,
    // so a change takes effect with the next quad clear.
    Shader* s_ClearShaderOverride = nullptr;

    // Position (3 floats) then texture coordinates 0 (2 floats): 20 bytes.
    VertexChannelsInfo QuadChannels()
    {
        VertexChannelsInfo info;
        info.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        info.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, 12, kFormatFloat, 2};
        return info;
    }

    // Chunk memory is written through this type and its size is the stride asked for, so it must
    // change together with QuadChannels: x, y, z fill bytes 0 to 11 and u, v bytes 12 to 19.
    struct QuadVertex
    {
        float x, y, z, u, v;
    };

    // The first vector of the built-in clip planes.
    constexpr int kCameraWorldClipPlanes0 = 90;
}

namespace GraphicsHelper
{
    void SetScreenClearShaderOverride(Shader* shader) { s_ClearShaderOverride = shader; }

    float ClearQuadDepth(float depth)
    {
        // The ortho range -1 to 100 looks down negative z and so covers z from 1 to -100, a span
        // of 101. Depth 0 gives 1, depth 0.5 gives -49.5 and depth 1 gives -100. The clamp holds
        // depths outside 0 to 1 on the nearer plane, where the quad is still within the range.
        return std::clamp(1.0f - 101.0f * depth, -100.0f, 1.0f);
    }

    bool IsViewportFullscreen(GfxDevice& device)
    {
        const RectInt viewport = device.GetViewport();
        // A surface size of 0 counts as 1, so an empty viewport never passes as full-screen.
        const int width = std::max(device.GetActiveRenderSurfaceWidth(), 1);
        const int height = std::max(device.GetActiveRenderSurfaceHeight(), 1);
        return viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
    }

    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil, ShaderPassContext& passContext)
    {
        GfxDevice* device = GetGfxDevice();
        if (device == nullptr)
            return;
        const bool stereoOn = device->GetSinglePassStereo() != kSinglePassStereoNone;
        const bool bothEyes = device->GetSinglePassStereoEyeMask() == kTargetEyeMaskBoth;
        const bool fullscreen = IsViewportFullscreen(*device);
        // Every device of this build clears within the scissor rectangle and
        // none needs clears drawn.
        const bool clearsHonourScissor = true;
        // With clearsHonourScissor true, the stereo state alone decides: stereo off or both eyes
        // selected takes the device's clear, anything else falls through to the quad.
        if ((fullscreen || clearsHonourScissor) && (!stereoOn || bothEyes))
        {
            if (fullscreen)
            {
                device->Clear(flags, color, depth, stencil);
                return;
            }
            // A partial viewport is cleared by making it the scissor rectangle for one call: a 100
            // x 50 viewport on a 200 x 100 target changes only its own 100 x 50 pixels. The old
            // scissor state has to be read first, because SetScissorRect replaces it.
            const bool scissorWasOn = device->IsScissorEnabled();
            const RectInt savedScissor = device->GetScissorRect();
            device->SetScissorRect(device->GetViewport());
            device->Clear(flags, color, depth, stencil);
            if (scissorWasOn)
                device->SetScissorRect(savedScissor);
            else
                device->DisableScissor();
            return;
        }
        ClearByDrawingQuad(flags, color, depth, stencil, passContext);
    }

    void ClearByDrawingQuad(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil, ShaderPassContext& passContext)
    {
        GfxDevice* device = GetGfxDevice();
        Shader* shader = s_ClearShaderOverride != nullptr ? s_ClearShaderOverride : Shader::GetScreenClearShader();
        ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        if (device == nullptr || tree == nullptr || tree->GetSubShaderCount() == 0)
            return;
        const int subShader = tree->GetActiveSubShaderIndex();
        // flags & 7 yields 0 to 7, so demanding exactly eight passes keeps the pass index below in
        // range. All these checks precede the first state change, so the early returns have
        // nothing to restore.
        if (subShader < 0 || subShader >= tree->GetSubShaderCount() || tree->GetSubShader(subShader).GetPassCount() != 8)
            return;
        // Puts the caller's matrices back on leaving the function, whether or not the pass could
        // be applied.
        DeviceMVPMatricesState matrices(*device);
        LoadFullScreenOrthoMatrix(-1.0f, 100.0f, *device);
        // The context belongs to the caller. This flag and the wireframe flag are restored by hand
        // at the end, so a return added in between would leak the changed values into later draws.
        const bool previousStencilFlag = passContext.setStencilState;
        passContext.setStencilState = true;
        const bool wireframe = device->GetWireframe();
        device->SetWireframe(false);

        // The stencil value asked for reaches the passes that clear stencil.
        ShaderPropertySheet local(kMemTempAlloc);
        static const ZezadoDad::FastPropertyName kClearStencil("_ClearStencil");
        // Only the low 8 bits are used: 0x1FF reaches the shader as 255.
        local.SetFloat(kClearStencil, float(stencil & 0xFFu), 0);
        const int pass = int(flags & 7u);
        const int mask = tree->GetSubShader(subShader).GetPass(pass)->ApplyPass(device, 0, &local, passContext, shader, subShader, pass, nullptr,
                                                                              nullptr, nullptr);
        // A result of -1 means there is no pass to draw with; the quad is skipped, yet the
        // restoring lines below still run.
        if (mask != -1)
        {
            const float z = ClearQuadDepth(depth);
            device->ImmediateBegin(kPrimitiveQuads, VertexInputMasks(mask));
            device->ImmediateColor(color.r, color.g, color.b, color.a);
            device->ImmediateVertex(0.0f, 0.0f, z);
            device->ImmediateVertex(0.0f, 1.0f, z);
            device->ImmediateVertex(1.0f, 1.0f, z);
            device->ImmediateVertex(1.0f, 0.0f, z);
            device->ImmediateEnd();
        }
        device->SetWireframe(wireframe);
        passContext.setStencilState = previousStencilFlag;
    }

    // Fills the quad but draws nothing. The chunk is handed on only through the device's shared
    // dynamic buffer, so RenderQuadChunk should follow a true result before other code takes a
    // chunk from that buffer.
    bool CreateQuadChunk(GfxDevice& device, bool flipV, const Rectf& uvRect)
    {
        DynamicVBO* vbo = device.GetDynamicVBO();
        DynamicVBOMemory memory;
        if (vbo == nullptr || !vbo->GetChunk(sizeof(QuadVertex), 4, 0, kPrimitiveQuads, memory))
            return false;
        float vLow = uvRect.y;
        float vHigh = uvRect.y + uvRect.height;
        // Only the V coordinates trade places, the positions stay. For y 0.25 and height 0.5 the
        // bottom edge normally gets 0.25 and the top 0.75; flipped, the bottom gets 0.75 and the
        // top 0.25.
        if (flipV)
            std::swap(vLow, vHigh);
        const float u0 = uvRect.x;
        const float u1 = uvRect.x + uvRect.width;
        QuadVertex* v = static_cast<QuadVertex*>(memory.vertices);
        v[0] = QuadVertex{0.0f, 0.0f, 0.1f, u0, vLow};
        v[1] = QuadVertex{0.0f, 1.0f, 0.1f, u0, vHigh};
        v[2] = QuadVertex{1.0f, 1.0f, 0.1f, u1, vHigh};
        v[3] = QuadVertex{1.0f, 0.0f, 0.1f, u1, vLow};
        // Four vertices and no indices, matching the GetChunk request. The release must come after
        // the last write to the chunk's memory and before DrawChunk.
        vbo->ReleaseChunk(4, 0);
        return true;
    }

    void RenderQuadChunk(GfxDevice& device, int vertexInputMask)
    {
        (void)vertexInputMask;  // the quad has its two channels whatever the pass reads
        DynamicVBO* vbo = device.GetDynamicVBO();
        if (vbo == nullptr)
            return;
        // The layout is fixed, so it is built once, on the first draw.
        static const VertexChannelsInfo kChannels = QuadChannels();
        vbo->DrawChunk(device.GetVertexDeclaration(kChannels, GfxDevice::kVertexDeclarationCacheOther));
    }
}

namespace GraphicsHelper
{
    // Edits the set-up in place and leaves the surfaces alone. Only load and store actions are
    // rewritten, so a clear asked of a memoryless surface passes through. Handles without a real
    // surface are skipped.
    void ValidateMemoryless(GfxRenderTargetSetup& setup)
    {
        const bool resolveMemorylessMSAA = GetGraphicsCaps().hasMemorylessMSAA;
        for (uint32_t i = 0; i < setup.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
        {
            const RenderSurfaceBase* surface = GetRealRenderSurface(setup.color[i].object);
            if (surface == nullptr || (surface->flags & kSurfaceCreateMemoryless) == 0)
                continue;
            if (setup.colorLoadAction[i] == kGfxRTLoadActionLoad)
            {
                setup.colorLoadAction[i] = kGfxRTLoadActionDontCare;
                LogRepeatingStringWithFlags("Ignoring color surface load action as it is memoryless", kScriptingWarning);
            }
            // With hasMemorylessMSAA a 4-sample surface keeps its store, while a 1-sample surface
            // loses it; without that capability both lose it.
            if (setup.colorStoreAction[i] == kGfxRTStoreActionStore && !(resolveMemorylessMSAA && surface->samples > 1))
            {
                setup.colorStoreAction[i] = kGfxRTStoreActionDontCare;
                LogRepeatingStringWithFlags("Ignoring color surface store action as it is memoryless", kScriptingWarning);
            }
        }
        const RenderSurfaceBase* depth = GetRealRenderSurface(setup.depth.object);
        if (depth == nullptr || (depth->flags & kSurfaceCreateMemoryless) == 0)
            return;
        if (setup.depthLoadAction == kGfxRTLoadActionLoad)
        {
            setup.depthLoadAction = kGfxRTLoadActionDontCare;
            LogRepeatingStringWithFlags("Ignoring depth surface load action as it is memoryless", kScriptingWarning);
        }
        // Depth has no multisample exception: its store is dropped whatever the sample count.
        if (setup.depthStoreAction == kGfxRTStoreActionStore)
        {
            setup.depthStoreAction = kGfxRTStoreActionDontCare;
            LogRepeatingStringWithFlags("Ignoring depth surface store action as it is memoryless", kScriptingWarning);
        }
    }

    void SetRenderTargets(GfxDevice& device, int colorCount, const RenderSurfaceHandle* colors, const RenderSurfaceHandle* depth, int mipLevel,
                          int cubeFace, int depthSlice, uint32_t flags)
    {
        GfxRenderTargetSetup setup;
        // A negative count becomes 0, and then colors is never read and may be null. A count above
        // the maximum binds only the first kMaxSupportedRenderTargets surfaces.
        setup.colorCount = uint32_t(std::clamp(colorCount, 0, int(kMaxSupportedRenderTargets)));
        for (uint32_t i = 0; i < setup.colorCount; ++i)
        {
            setup.color[i] = colors[i];
            RenderSurfaceBase* surface = GetRealRenderSurface(colors[i].object);
            if (surface == nullptr)
                continue;
            // Pending actions last for one bind. They are copied first and then reset, so a
            // surface marked "don't care" is bound that way once and loads and stores normally
            // next time, unless marked again.
            setup.colorLoadAction[i] = surface->loadAction;
            setup.colorStoreAction[i] = surface->storeAction;
            if ((surface->flags & kSurfaceCreateMemoryless) == 0)
            {
                surface->loadAction = kGfxRTLoadActionLoad;
                surface->storeAction = kGfxRTStoreActionStore;
            }
        }
        if (depth != nullptr)
        {
            setup.depth = *depth;
            if (RenderSurfaceBase* surface = GetRealRenderSurface(depth->object))
            {
                setup.depthLoadAction = surface->loadAction;
                setup.depthStoreAction = surface->storeAction;
                if ((surface->flags & kSurfaceCreateMemoryless) == 0)
                {
                    surface->loadAction = kGfxRTLoadActionLoad;
                    surface->storeAction = kGfxRTStoreActionStore;
                }
            }
        }
        setup.mipLevel = mipLevel;
        setup.cubemapFace = cubeFace;
        setup.depthSlice = depthSlice;
        setup.flags = flags;
        // Has to run after the actions were gathered from the surfaces and before the device
        // receives them.
        ValidateMemoryless(setup);
        device.SetRenderTargets(setup);
    }
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool identityView)
{
    Matrix4x4f projection;
    // Coordinates keep the rectangle's own offset: for x 100 and width 200, a vertex at x 100
    // lands on the left edge and one at 300 on the right.
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    if (identityView)
        device.SetViewMatrix(Matrix4x4f::identity);
}

void SetupPixelCorrectCoordinates(int displayIndex)
{
    GfxDevice* device = GetGfxDevice();
    const ScreenManager* screen = GetScreenManagerPtr();
    if (device == nullptr || screen == nullptr)
        return;
    const Rectf rect = screen->GetRect(displayIndex);
    device->SetViewport(RectfToRectInt(rect));
    LoadPixelMatrix(rect, *device, true);
}

// Makes the unit square fill the viewport, which is why the clear quad's corners are plain zeros
// and ones. It replaces both projection and view, so callers that need the old ones hold a matrix
// guard around it.
void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, GfxDevice& device)
{
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
}

// A clip-space point is inside when -w <= x <= w, and likewise for y and z, so each plane is row 3
// plus or minus another row, and a point p is inside where dot(plane, (p, 1)) >= 0. The identity
// matrix gives left (1, 0, 0, 1) and right (-1, 0, 0, 1).
void ExtractProjectionPlanes(const Matrix4x4f& m, Vector4f planes[6])
{
    Vector4f rows[4];
    for (int r = 0; r < 4; ++r)
        rows[r] = Vector4f(m.Get(r, 0), m.Get(r, 1), m.Get(r, 2), m.Get(r, 3));
    const Vector4f& r3 = rows[3];
    const Vector4f raw[6] = {
        Vector4f(r3.x + rows[0].x, r3.y + rows[0].y, r3.z + rows[0].z, r3.w + rows[0].w),
        Vector4f(r3.x - rows[0].x, r3.y - rows[0].y, r3.z - rows[0].z, r3.w - rows[0].w),
        Vector4f(r3.x + rows[1].x, r3.y + rows[1].y, r3.z + rows[1].z, r3.w + rows[1].w),
        Vector4f(r3.x - rows[1].x, r3.y - rows[1].y, r3.z - rows[1].z, r3.w - rows[1].w),
        Vector4f(r3.x + rows[2].x, r3.y + rows[2].y, r3.z + rows[2].z, r3.w + rows[2].w),
        Vector4f(r3.x - rows[2].x, r3.y - rows[2].y, r3.z - rows[2].z, r3.w - rows[2].w),
    };
    for (int i = 0; i < 6; ++i)
    {
        const float length = std::sqrt(raw[i].x * raw[i].x + raw[i].y * raw[i].y + raw[i].z * raw[i].z);
        // A plane without a normal becomes all zeros instead of dividing by zero.
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        planes[i] = Vector4f(raw[i].x * inv, raw[i].y * inv, raw[i].z * inv, raw[i].w * inv);
    }
}

void SetClippingPlaneShaderProps(GfxDevice& device)
{
    // The world matrix is left out, so the planes are in world space. They reflect the matrices
    // set at this moment and have to be republished after a later change.
    const Matrix4x4f viewProjection = device.GetDeviceProjectionMatrix() * device.GetViewMatrix();
    Vector4f planes[6];
    ExtractProjectionPlanes(viewProjection, planes);
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
    for (int i = 0; i < 6; ++i)
        builtins.SetVectorParam(BuiltinShaderVectorParam(kCameraWorldClipPlanes0 + i), planes[i]);
}

// Copies are kept by value, so matrices loaded during the scope do not disturb them. The device is
// held by reference and must outlive the guard.
DeviceMVPMatricesState::DeviceMVPMatricesState(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

DeviceMVPMatricesState::~DeviceMVPMatricesState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    // Must come last: the planes are computed from the projection and view the device holds now.
    SetClippingPlaneShaderProps(m_Device);
}

DeviceViewProjMatricesState::DeviceViewProjMatricesState(GfxDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

// The world matrix is not saved, so a change made to it inside the scope stays in effect
// afterwards.
DeviceViewProjMatricesState::~DeviceViewProjMatricesState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    SetClippingPlaneShaderProps(m_Device);
}

SetAndRestoreWireframeMode::SetAndRestoreWireframeMode(GfxDevice& device) : m_Device(device), m_Wireframe(device.GetWireframe())
{
    m_Device.SetWireframe(false);
}

// Restores the saved flag rather than switching wireframe on, so nested guards unwind to the
// outermost value.
SetAndRestoreWireframeMode::~SetAndRestoreWireframeMode()
{
    m_Device.SetWireframe(m_Wireframe);
}
