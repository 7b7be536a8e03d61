/*
 * Implements the graphics device on top of the GL gateway, mostly by checking arguments and
 * handing the work to the state cache, the texture records, the surfaces, the buffer pool and the
 * current context's framebuffer object. Init brings these up in dependency order and Shutdown
 * takes them down while a context still works. Render targets are recorded in m_ActiveTargets,
 * which the blend and depth setters consult later. Live devices form a linked list, because they
 * share one buffer pool that must always speak through the gateway of a device that still exists.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/ThreadedTexturesGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/SharedCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Plugins.h"

#include <algorithm>
#include <vector>

namespace
{
    GfxDeviceLevelGL LevelForRenderer(GfxDeviceRenderer renderer)
    {
        switch (renderer)
        {
        case kGfxRendererOpenGLES20: return kGfxLevelES2;
        // The host selects OpenGL ES 3.0 for the ES 3 renderer.
        case kGfxRendererOpenGLES3x: return kGfxLevelES3;
        // This is the highest level asked for, not a promise: Init passes it to the gateway, which
        // writes back the level really reached.
        case kGfxRendererOpenGLCore: return kGfxLevelCore45;
        default: return kGfxLevelUninitialized;
        }
    }

    // Maps the level reached back to a renderer, so the device reports what it got. The range test
    // relies on the ES 3 levels being contiguous in the enum; a level that is neither ES 2 nor in
    // that range counts as desktop core.
    GfxDeviceRenderer RendererForLevel(GfxDeviceLevelGL level)
    {
        if (level == kGfxLevelES2)
            return kGfxRendererOpenGLES20;
        if (level >= kGfxLevelES3 && level <= kGfxLevelES32)
            return kGfxRendererOpenGLES3x;
        return kGfxRendererOpenGLCore;
    }
}

GfxDeviceGLES::GfxDeviceGLES(MemLabelId label)
    : GfxThreadableDevice(label)
    , m_State(m_Api)
    , m_Textures(m_Api)
    , m_Surfaces(m_Api, m_Textures)
{
    SetThreadable(true);
    // Shaders loaded while the device lives build their GLSL programs.
    AcquireGlslGpuProgramConstructor();
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    // An explicit Shutdown beforehand does no harm here: it clears m_Initialized and
    // m_OwnsContexts, so their teardown blocks are not run twice.
    Shutdown();
    ReleaseGlslGpuProgramConstructor();
}

namespace
{
    // The newest device between Init and Shutdown; each links to the one
    // before it (creation and destruction happen on one thread).
    GfxDeviceGLES* s_NewestDevice = nullptr;
}

bool GfxDeviceGLES::Init(GfxDeviceLevelGL level, ContextSource source)
{
    // A second Init on a live device reports success and ignores its arguments, so the level and
    // context source stay those of the first call.
    if (m_Initialized)
        return true;
    if (source == kMakeContexts)
    {
        if (!ContextGLES::Create(level == kGfxLevelES2 ? 2 : 3))
            return false;
        // Noted before the gateway starts, so that the Shutdown on the failure path below also
        // destroys the contexts just created.
        m_OwnsContexts = true;
    }
    // The gateway reads the requested level from this variable and overwrites it with the one it
    // settled on; the code below must use actual, not level.
    GfxDeviceLevelGL actual = level;
    if (!m_Api.Init(gl::GetCurrentContext(), &actual, m_Caps, m_GlesCaps))
    {
        // m_Initialized is still false here, so Shutdown skips the object teardown and just drops
        // the capabilities pointer and the contexts made above.
        Shutdown();
        return false;
    }
    gles::FillSharedCaps(m_GlesCaps, m_Caps);
    m_Level = actual;
    SetRendererType(RendererForLevel(actual));
    m_Contexts.reset(new GfxContextGLES(m_Api, m_Textures, &m_State));
    // Without a buffer manager the device still comes up, but has no constant buffers;
    // AllocateBufferInternal then returns null too.
    if (BufferManagerGLES* manager = GetBufferManagerGLES())
        m_ConstantBuffers.reset(new ConstantBuffersGLES(*manager));
    SetUpThreadedTextures();
    // Set before the calls below, because InvalidateState returns early on a device that is not
    // initialised and would leave the state cache unset.
    m_Initialized = true;
    // Pushes this device on the front of the list. Creating A, B and C in turn gives C, B, A.
    m_OlderDevice = s_NewestDevice;
    s_NewestDevice = this;
    SetActiveContext(GfxContextGLES::kMasterContext);
    InvalidateState();
    GetStereoSupport().InitSinglePassStereoSupport(&m_Stereo, this);
    m_DepthBiasFactor = 0.0f;
    m_DepthBiasUnits = 0.0f;
    RaiseStateChanged();
    // Native plug-ins learn of the device (OpenGL ES passes no device
    // pointer: a plug-in uses the current context).
    PluginsSetGraphicsDevice(nullptr, int(GetRenderer()), kZeltoGfxDeviceEventInitialize);
    return true;
}

// Tears down in reverse dependency order: plug-ins first, then objects that need a working
// context, then the pool, and the contexts last. It also serves as the clean-up for an Init that
// failed half-way, which is why the capabilities and context steps sit outside the m_Initialized
// block.
void GfxDeviceGLES::Shutdown()
{
    if (m_Initialized)
    {
        // The deletions below are GL calls, so the device's own context has to be current on this
        // thread first.
        if (m_OwnsContexts)
            ContextGLES::Acquire();
        // Plug-ins let go of their objects while the context still works.
        PluginsSetGraphicsDevice(nullptr, int(GetRenderer()), kZeltoGfxDeviceEventShutdown);
        CleanupSharedBuffers();
        m_BlitQuad.Uninitialize(m_Api);
        m_TextureBlitQuad.Uninitialize(m_Api);
        GetStereoSupport().SetImplementation(nullptr);
        m_Stereo.Release();
        m_PendingMipGens.clear();
        // Framebuffers belong to a single context, so the current one deletes its own here, before
        // the reset below destroys the objects that track them.
        if (m_Contexts != nullptr && m_Contexts->HasCurrent())
            m_Contexts->GetFramebuffer().DeleteFramebuffersMadeHere();
        // The instances hold references to the texture records, so they go before the textures are
        // deleted.
        m_Contexts.reset();
        m_ThreadedTextures.reset();
        m_Textures.DeleteAll();
        // Compute holds data buffers (the shared counter buffer, constant
        // buffers) that go back to the manager before it goes.
        m_Compute.reset();
        m_ConstantBuffers.reset();
        // The pool is process-wide: it goes with the last device, as
        // another live device still holds buffers from it (and then talks
        // through that device's gateway).
        for (GfxDeviceGLES** link = &s_NewestDevice; *link != nullptr; link = &(*link)->m_OlderDevice)
            if (*link == this)
            {
                *link = m_OlderDevice;
                // Unlinking rewrites the pointer that led here, so the head needs no special case.
                // With C, B, A in the list, removing B makes C's link point to A; removing C makes
                // s_NewestDevice point to B.
                break;
            }
        m_OlderDevice = nullptr;
        // Runs after the unlinking, so a null head means no device is left. Otherwise the pool is
        // moved to the newest remaining device, but just when it was speaking through this
        // device's gateway; a pool using another gateway is left alone.
        if (s_NewestDevice == nullptr)
            ReleaseBufferManagerGLES();
        else if (BufferManagerGLES* manager = GetBufferManagerGLES(); manager != nullptr && &manager->GetApi() == &m_Api)
            manager->SetApi(s_NewestDevice->m_Api);
        m_Initialized = false;
    }
    // The global may point at a member of this object and would dangle once the device is gone. If
    // another device has since installed its own capabilities, they are kept.
    if (g_GraphicsCapsGLES == &m_GlesCaps)
        ResetGraphicsCapsGLESForTests();
    // Comes last because the deletions above need the context. Contexts supplied by the host are
    // not touched.
    if (m_OwnsContexts)
    {
        ContextGLES::Destroy();
        m_OwnsContexts = false;
    }
}

// Makes the cached state match GL again after something else may have changed it, such as another
// thread's use of the context. The base class is reset first, then the state cache with the proper
// defaults, then the framebuffer's view of the active target.
void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    // Before Init there is no usable gateway, so just the base class part applies.
    if (!m_Initialized)
        return;
    gl::ContextDefaults defaults;
    defaults.framebuffer = m_Surfaces.GetBackBuffer();
    // The context's own vertex array: indirect draws refuse array 0.
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        defaults.vertexArray = m_Contexts->GetDefaultVertexArray();
    m_State.Invalidate(defaults);
    // The user's backface setting belongs to the device rather than to GL, so it is put back after
    // the cache has been reset.
    m_State.SetUserBackfaceMode(m_UserBackface);
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        m_Contexts->GetFramebuffer().InvalidateActiveFramebufferState();
}

void GfxDeviceGLES::Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    // Prepares the pending target (a full clear replaces its load actions)
    // and opens the write masks through the state cache.
    GetFramebuffer().Clear(clearFlags, color, depth, static_cast<int32_t>(stencil));
}

// ---- state objects ---------------------------------------------------------------

DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    // The cache hands out const objects and the interface wants a mutable pointer. The cast
    // changes the type alone: the object stays the cache's, and SetBlendState takes it back as
    // const. The three creators below work the same way.
    return const_cast<DeviceBlendStateGLES*>(m_State.CreateBlendState(state));
}

DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    return const_cast<DeviceDepthStateGLES*>(m_State.CreateDepthState(state));
}

DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    return const_cast<DeviceStencilStateGLES*>(m_State.CreateStencilState(state));
}

DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    return const_cast<DeviceRasterState*>(m_State.CreateRasterState(state));
}

bool GfxDeviceGLES::ColorSurfaceIsDummy() const
{
    // A dummy surface has no storage: nothing may be written to it.
    if (m_ActiveTargets.colorCount == 0)
        return false;
    // The first colour target decides for the whole setup. The back buffer is never a dummy,
    // whatever its flags say.
    const RenderSurfaceBase* surface = GetRealRenderSurface(m_ActiveTargets.color[0].object);
    return surface != nullptr && !surface->backBuffer && (surface->flags & kSurfaceCreateNeverUsed) != 0;
}

// An unset depth target gives a null surface, which counts as not being a dummy, so the depth
// state is then applied as asked.
bool GfxDeviceGLES::DepthSurfaceIsDummy() const
{
    const RenderSurfaceBase* surface = GetRealRenderSurface(m_ActiveTargets.depth.object);
    return surface != nullptr && !surface->backBuffer && (surface->flags & kSurfaceCreateNeverUsed) != 0;
}

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    // A depth-only setup has a colour count of 0 but is still treated as one target, so the blend
    // state reaches the cache in a valid form; a count of 4 stays 4.
    const int targets = m_ActiveTargets.colorCount == 0 ? 1 : static_cast<int>(m_ActiveTargets.colorCount);
    m_State.SetBlendState(static_cast<const DeviceBlendStateGLES*>(state), targets, ColorSurfaceIsDummy());
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    m_State.SetDepthState(static_cast<const DeviceDepthStateGLES*>(state), DepthSurfaceIsDummy());
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    m_State.SetStencilState(static_cast<const DeviceStencilStateGLES*>(state), stencilRef);
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    // The raster state is combined with the device-wide depth bias and forced cull mode, so a
    // change to those takes effect when this runs again.
    m_State.SetRasterState(state, m_DepthBiasUnits, m_DepthBiasFactor, m_ForceCullMode);
}

void GfxDeviceGLES::SetUserBackfaceMode(bool enable)
{
    // The device's flag follows just when the cache reports a change, so repeated calls with the
    // same value do no further work.
    if (m_State.SetUserBackfaceMode(enable))
        SetUserBackfaceFlag(enable);
}

void GfxDeviceGLES::SetBackfaceMode(bool backface)
{
    m_State.SetBackfaceMode(backface);
}

void GfxDeviceGLES::SetForceCullMode(CullMode mode)
{
    if (mode == m_ForceCullMode)
        return;
    SetForceCullModeValue(mode);
    // Reapplies the raster state in use, as the new cull mode would otherwise wait for the next
    // SetRasterState. The value has to be stored first, since that call reads it.
    SetRasterState(m_State.GetRasterState());
}

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    // Sent when the target is carried out (at once when it already is).
    GetFramebuffer().SetViewport(rect);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    m_State.SetScissorRect(rect);
}

void GfxDeviceGLES::DisableScissor()
{
    m_State.DisableScissor();
}

void GfxDeviceGLES::RenderTargetBarrier()
{
    // Advanced blending reads the destination colour, so overlapping draws need a barrier unless
    // the driver keeps them coherent. The entry point is tested too, as the capability alone does
    // not prove it was loaded.
    if (m_Caps.hasBlendAdvanced && !m_GlesCaps.engine.hasBlendAdvancedCoherent && m_Api.glBlendBarrier != nullptr)
        m_Api.glBlendBarrier();
}

// ---- textures ----------------------------------------------------------------------

void GfxDeviceGLES::SetTextures(ShaderType, int count, const GfxTextureParam* textures)
{
    if (textures == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        const int32_t unit = textures[i].index;
        // An entry with a unit outside 0 to kMaxTextureUnits - 1 is skipped, and the rest are
        // still bound. The check also guards the m_UnitTextureIds index below.
        if (unit < 0 || unit >= ApiGLES::kMaxTextureUnits)
            continue;
        m_Textures.Bind(unit, textures[i].textureID);
        m_UnitTextureIds[unit] = textures[i].textureID;
    }
}

void GfxDeviceGLES::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    m_Textures.SetSamplingParams(texture, params);
}

void GfxDeviceGLES::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                    GraphicsFormat format, int mipCount, TextureUploadFlags, TextureUsageMode)
{
    if (dim != kTexDim2D)
    {
        ErrorStringMsg("UploadTexture2D: dimension %d is not 2D", static_cast<int>(dim));
        return;
    }
    // Must come before the cast: a size of -1 would turn into the largest size_t and pass for an
    // enormous buffer. The other uploads that take an int size check it for the same reason.
    if (dataSize < 0)
    {
        ErrorString("UploadTexture2D: negative data size");
        return;
    }
    m_Textures.Upload2D(texture, data, static_cast<size_t>(dataSize), width, height, format, mipCount);
}

void GfxDeviceGLES::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width,
                                           int height, GraphicsFormat format, TextureUploadFlags)
{
    if (dataSize < 0)
    {
        ErrorString("UploadTextureSubData2D: negative data size");
        return;
    }
    m_Textures.UploadSubData2D(texture, data, static_cast<size_t>(dataSize), mipLevel, x, y, width, height, format);
}

bool GfxDeviceGLES::UploadTextureSubRect2D(TextureID texture, const uint8_t* data, size_t dataSize, int rowBytes, int x, int y, int width,
                                           int height, GraphicsFormat format)
{
    return m_Textures.UploadSubRect2D(texture, data, dataSize, rowBytes, x, y, width, height, format);
}

void GfxDeviceGLES::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format,
                                      int mipCount, TextureUploadFlags)
{
    if (dataSize < 0 || faceDataSize < 0)
    {
        ErrorString("UploadTextureCube: negative data size");
        return;
    }
    m_Textures.UploadCube(texture, data, static_cast<size_t>(dataSize), static_cast<size_t>(faceDataSize), size, format, mipCount);
}

void GfxDeviceGLES::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format,
                                    int mipCount, TextureUploadFlags)
{
    if (dataSize < 0)
    {
        ErrorString("UploadTexture3D: negative data size");
        return;
    }
    m_Textures.Upload3D(texture, data, static_cast<size_t>(dataSize), width, height, depth, format, mipCount);
}

void GfxDeviceGLES::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth,
                                         GraphicsFormat format, int mipCount, TextureUploadFlags)
{
    // Unsigned multiplication wraps silently, so the product is divided back to check it. With a
    // 32-bit size_t, 0x40000000 bytes times 4 slices wraps to 0, and 0 / 4 differs from the
    // element size, so the upload is refused. A depth of 0 or less gives a total of 0.
    const size_t total = depth > 0 ? elementSize * static_cast<size_t>(depth) : 0;
    if (depth > 0 && elementSize != 0 && total / static_cast<size_t>(depth) != elementSize)
    {
        ErrorString("UploadTexture2DArray: data size overflows");
        return;
    }
    m_Textures.Upload2DArray(texture, data, total, elementSize, width, height, depth, format, mipCount);
}

void GfxDeviceGLES::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format,
                                           int mipCount, TextureUploadFlags)
{
    // Each cube has six faces, so 2 cubes of 1024-byte faces make 12 faces and 12288 bytes;
    // dividing by 12 gives 1024 again and the upload goes on. A wrapped product fails that test.
    const size_t faces = count > 0 ? static_cast<size_t>(count) * 6 : 0;
    if (faces != 0 && faceDataSize != 0 && (faceDataSize * faces) / faces != faceDataSize)
    {
        ErrorString("UploadTextureCubeArray: data size overflows");
        return;
    }
    m_Textures.UploadCubeArray(texture, data, faceDataSize * faces, faceDataSize, width, count, format, mipCount);
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
    // Sparse data is dropped while the texture's record still exists; the record itself goes in
    // the next step.
    DeleteSparseTexture(texture);
    m_Textures.Delete(texture);
}

void GfxDeviceGLES::CopyTexture(TextureID source, TextureID destination)
{
    m_Textures.Copy(source, destination);
}

void GfxDeviceGLES::CopyTexture(TextureID source, int sourceElement, int sourceMip, int, TextureID destination, int destinationElement,
                                int destinationMip, int)
{
    // The unnamed arguments are ignored here; elements and mips alone select what is copied.
    m_Textures.Copy(source, sourceElement, sourceMip, destination, destinationElement, destinationMip);
}

void GfxDeviceGLES::CopyTexture(TextureID source, int sourceElement, int sourceMip, int, int sourceX, int sourceY, int sourceZ, int width,
                                int height, int depth, TextureID destination, int destinationElement, int destinationMip, int, int destinationX,
                                int destinationY, int destinationZ)
{
    m_Textures.Copy(source, sourceElement, sourceMip, sourceX, sourceY, sourceZ, width, height, depth, destination, destinationElement,
                    destinationMip, destinationX, destinationY, destinationZ);
}

// ---- programs (not yet on this device) ----------------------------------------------

void GfxDeviceGLES::DestroySubProgram(SubProgram*)
{
}

// ---- buffers -----------------------------------------------------------------------------

GfxBuffer* GfxDeviceGLES::AllocateBufferInternal(const GfxBufferDesc& desc)
{
    BufferManagerGLES* manager = GetBufferManagerGLES();
    if (manager == nullptr)
        return nullptr;
    // The buffer keeps working through the shared manager, so it has to be deleted before the last
    // device's Shutdown releases that manager.
    BufferGLES* buffer = ZELTO_NEW(BufferGLES, kMemGfxDevice)(desc, *manager, &m_BufferMaps, m_Caps.hasComputeShaders);
    OnCreateBuffer(buffer);
    return buffer;
}

void GfxDeviceGLES::InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags)
{
    if (buffer != nullptr)
        gles::InitializeBuffer(*static_cast<BufferGLES*>(buffer), data, &m_Stats);
}

void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags)
{
    if (buffer != nullptr)
        gles::UpdateBuffer(*static_cast<BufferGLES*>(buffer), data, &m_Stats);
}

// Opens a write that EndBufferWrite must close with the number of bytes really written. A null
// buffer gives a null pointer, so the caller has to test the result before writing.
void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    return buffer == nullptr ? nullptr : gles::BeginBufferWrite(*static_cast<BufferGLES*>(buffer), offset, size);
}

void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer != nullptr)
        gles::EndBufferWrite(*static_cast<BufferGLES*>(buffer), bytesWritten, &m_Stats);
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // The base class is told while the buffer is still alive, mirroring OnCreateBuffer in the
    // allocation.
    OnDeleteBuffer(buffer);
    // The delete goes through the type that was allocated, not through the GfxBuffer base.
    BufferGLES* gles = static_cast<BufferGLES*>(buffer);
    ZELTO_DELETE(gles, kMemGfxDevice);
}

// ---- render surfaces (storage not yet on this device) --------------------------------

void GfxDeviceGLES::DiscardContents(RenderSurfaceHandle&)
{
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderColorSurface(int index) const
{
    // The negative test comes before the cast, which would turn -1 into 4294967295. An index with
    // no active target yields an empty handle.
    if (index < 0 || static_cast<uint32_t>(index) >= m_ActiveTargets.colorCount || index >= kMaxSupportedRenderTargets)
        return RenderSurfaceHandle();
    return m_ActiveTargets.color[index];
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderDepthSurface() const
{
    return m_ActiveTargets.depth;
}

int GfxDeviceGLES::GetActiveRenderTargetCount() const
{
    return static_cast<int>(m_ActiveTargets.colorCount);
}

size_t GfxDeviceGLES::RenderSurfaceStructMemorySize(bool)
{
    // Reports the size of the GLES type because the platform hooks below cast the base surface
    // they are given to RenderSurfaceGLES.
    return sizeof(RenderSurfaceGLES);
}

bool GfxDeviceGLES::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format)
{
    return surface != nullptr && m_Surfaces.CreateColor(*static_cast<RenderSurfaceGLES*>(surface), format);
}

bool GfxDeviceGLES::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    return surface != nullptr && m_Surfaces.CreateDepth(*static_cast<RenderSurfaceGLES*>(surface), format);
}

// References to the surface are removed before its storage: first the active targets, then the
// framebuffers, then queued mip generation. Destroying the storage first would leave those
// pointing at a dead surface.
void GfxDeviceGLES::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    // One match drops the whole setup, not just that slot, so the device does not go on with a
    // partly valid target.
    for (uint32_t i = 0; i < m_ActiveTargets.colorCount; ++i)
        if (m_ActiveTargets.color[i].object == surface)
            m_ActiveTargets = GfxRenderTargetSetup();
    if (m_ActiveTargets.depth.object == surface)
        m_ActiveTargets = GfxRenderTargetSetup();
    // Passing the context set along lets the clean-up reach framebuffers of other contexts, which
    // cannot be deleted from this one.
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        GetFramebuffer().ReleaseFramebuffer(surface, m_Contexts.get());
    CancelPendingMipGen(surface);
    m_Surfaces.Destroy(*static_cast<RenderSurfaceGLES*>(surface));
}

void GfxDeviceGLES::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    GfxDevice::CopyRenderSurfaceDesc(destination, source);
    if (destination == nullptr || source == nullptr)
        return;
    RenderSurfaceGLES* to = static_cast<RenderSurfaceGLES*>(destination);
    const RenderSurfaceGLES* from = static_cast<const RenderSurfaceGLES*>(source);
    // The base class copies the common fields; these are the GLES ones. Both surfaces then name
    // the same renderbuffer, and the shared count is carried over with it.
    to->sharedCount = from->sharedCount;
    to->renderbuffer = from->renderbuffer;
    to->format = from->format;
    to->external = from->external;
}

void GfxDeviceGLES::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID texture)
{
    if (surface != nullptr)
        m_Surfaces.Alias(*static_cast<RenderSurfaceGLES*>(surface), texture);
}

void GfxDeviceGLES::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // Stored before the framebuffer is activated, so later blend and depth calls judge dummy
    // surfaces against the new targets.
    m_ActiveTargets = setup;
    GetFramebuffer().Activate(setup);
    // Activation can leave the target pending until it is needed; with this bit set it is carried
    // out at once.
    if ((setup.flags & 0x10) != 0)
        GetFramebuffer().Prepare();
    m_Stats.AddRenderTargetChange();
    // A new target starts on the first eye with its viewport.
    if (GetSinglePassStereo() != kSinglePassStereoNone)
        GetStereoSupport().SetSinglePassStereo(GetSinglePassStereo());
}

void GfxDeviceGLES::SetBackBufferFramebuffer(gl::FramebufferHandle framebuffer, int width, int height)
{
    m_Surfaces.SetBackBuffer(framebuffer);
    // Negative sizes become 0, and a size of 0 makes PresentFrame flush without reading pixels.
    m_BackBufferWidth = width < 0 ? 0 : width;
    m_BackBufferHeight = height < 0 ? 0 : height;
    // Before a context is selected there is no framebuffer object to update, so the values are
    // just kept.
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        SetupDefaultFramebuffer();
}

void GfxDeviceGLES::SetFrameSink(FrameSink sink, void* user)
{
    m_FrameSink = sink;
    m_FrameSinkUser = user;
}

void GfxDeviceGLES::SetPresentBaseReceiver(PresentBaseReceiver receiver, void* user)
{
    // The outgoing receiver is told to drop its base before it is replaced, since it will get no
    // further calls to do so.
    if (m_PresentBaseReceiver != nullptr)
        m_PresentBaseReceiver(m_PresentBaseUser, nullptr, nullptr);
    m_PresentBaseReceiver = receiver;
    m_PresentBaseUser = user;
}

// Accepts a base that covers the back buffer exactly, has 0 to kMaxRects rects and uses one of two
// 8-bit formats. A 1280x720 base is refused for a 1920x1080 back buffer, as nothing here scales
// it.
bool GfxDeviceGLES::PresentBaseFits(const PresentBaseImage& base) const
{
    // A frame sink reads the whole back buffer, which under a taken base
    // holds no picture outside the rects.
    return base.pixels != nullptr && m_FrameSink == nullptr && base.width == m_BackBufferWidth && base.height == m_BackBufferHeight &&
           base.rectCount >= 0 && base.rectCount <= PresentBaseImage::kMaxRects &&
           (base.format == kFormatRGBA8_UNorm || base.format == kFormatBGRA8_UNorm);
}

bool GfxDeviceGLES::SetPresentBase(const PresentBaseImage* base)
{
    if (m_PresentBaseReceiver == nullptr)
        return false;
    if (base == nullptr || !PresentBaseFits(*base))
    {
        // A null or unsuitable base also withdraws an earlier one, so the receiver never keeps a
        // base that the caller meant to replace.
        m_PresentBaseReceiver(m_PresentBaseUser, nullptr, nullptr);
        return false;
    }
    return m_PresentBaseReceiver(m_PresentBaseUser, base, nullptr);
}

RenderSurfaceHandle GfxDeviceGLES::CreateExternalColorSurface(TextureID texture, uint32_t textureName, uint32_t renderbuffer, int width, int height,
                                                              GraphicsFormat format)
{
    RenderSurfaceBase* surface = AllocRenderSurface(true);
    surface->textureID = texture;
    // Sizes are kept in 16 bits, so the caller must pass values from 0 to 65535.
    surface->width = surface->scaledWidth = static_cast<uint16_t>(width);
    surface->height = surface->scaledHeight = static_cast<uint16_t>(height);
    surface->dim = kTexDim2D;
    // If the wrap fails, the surface allocated above is given back and the caller gets an empty
    // handle to test for.
    if (!m_Surfaces.WrapExternal(*static_cast<RenderSurfaceGLES*>(surface), format, textureName, renderbuffer))
    {
        DeallocRenderSurface(surface);
        return RenderSurfaceHandle();
    }
    return RenderSurfaceHandle(surface);
}

// ---- frames and threads ------------------------------------------------------------------

void GfxDeviceGLES::BeginFrame()
{
    SetInsideFrame(true);
    // A base given for an earlier frame that was never presented names
    // pixels nobody keeps any more.
    if (m_PresentBaseReceiver != nullptr)
        m_PresentBaseReceiver(m_PresentBaseUser, nullptr, nullptr);
    // The old contents of the back buffer are not loaded, so a frame must draw or clear each pixel
    // it relies on.
    GetFramebuffer().ActivateDefaultFramebufferWithLoadActionDontCare();
}

void GfxDeviceGLES::EndFrame()
{
    // The pool counts in frames, so this is what lets released buffers be used again later.
    if (BufferManagerGLES* manager = GetBufferManagerGLES())
        manager->AdvanceFrame();
    SetInsideFrame(false);
}

void GfxDeviceGLES::EndBatchModeUpdate()
{
    // An off-screen renderer may never end a frame: its batches keep the
    // pool's clock running, so released buffers come back and idle ones go.
    if (BufferManagerGLES* manager = GetBufferManagerGLES())
        manager->AdvanceFrame();
}

void GfxDeviceGLES::PresentFrame()
{
    // With no sink or an empty back buffer there is nothing to hand over, so the commands are just
    // flushed to the driver.
    if (m_FrameSink == nullptr || m_BackBufferWidth == 0 || m_BackBufferHeight == 0)
    {
        m_Api.Submit(gl::kSubmitFlush);
        return;
    }
    // Read the back buffer, leaving the read binding as it was.
    const gl::FramebufferHandle previous = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, m_Surfaces.GetBackBuffer());
    // Four bytes per pixel: 1920x1080 needs 8294400. The first factor is widened so that the
    // product is computed in size_t. The contents need no initial value because the read below
    // overwrites them.
    m_PresentPixels.resize_uninitialized(static_cast<size_t>(m_BackBufferWidth) * m_BackBufferHeight * 4);
    m_Api.glReadPixels(0, 0, m_BackBufferWidth, m_BackBufferHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_PresentPixels.data());
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previous);
    // The sink gets GL's row order, bottom row first. The buffer is reused by the next present, so
    // a sink that needs the pixels for longer must copy them.
    m_FrameSink(m_FrameSinkUser, m_BackBufferWidth, m_BackBufferHeight, m_PresentPixels.data());
}

void GfxDeviceGLES::FinishRendering()
{
    // Waits until the GPU has completed the work, unlike the flush in PresentFrame, which just
    // sends it off.
    m_Api.Submit(gl::kSubmitFinish);
}

void GfxDeviceGLES::AcquireThreadOwnership()
{
    if (m_OwnsContexts)
        ContextGLES::Acquire();
    // Another thread may have changed GL state, so the cache is reset once the context is current
    // and before the queued mip generation issues commands.
    InvalidateState();
    ProcessPendingMipGens();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    // Must precede the release, as afterwards this thread has no context through which to send its
    // remaining commands.
    m_Api.Submit(gl::kSubmitFlush);
    if (m_OwnsContexts)
        ContextGLES::Release();
}

GfxDeviceGLES* CreateGLESGfxDevice(GfxDeviceRenderer renderer, GfxDeviceGLES::ContextSource source)
{
    GfxDeviceLevelGL level = LevelForRenderer(renderer);
    if (level == kGfxLevelUninitialized)
    {
        ErrorStringMsg("CreateGLESGfxDevice: renderer %d is not an OpenGL renderer", static_cast<int>(renderer));
        return nullptr;
    }
    // The device is allocated with 64-byte alignment, which a plain allocation does not promise.
    GfxDeviceGLES* device = ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice);
    if (!device->Init(level, source))
    {
        // The destructor runs Shutdown, which copes with a device that never finished Init.
        // Callers therefore get either a working device or null.
        ZELTO_DELETE(device, kMemGfxDevice);
        return nullptr;
    }
    return device;
}

void DestroyGLESGfxDevice(GfxDeviceGLES* device)
{
    if (device != nullptr)
        ZELTO_DELETE(device, kMemGfxDevice);
}
