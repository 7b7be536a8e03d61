/*
 * Gives native plug-ins raw pointers to the Metal objects of the real device, runs plug-in texture
 * updates and fills the frame timing records. One set of free functions fills two static tables,
 * which are then registered under separate identifiers. The render buffer functions resolve a
 * surface to its real one, and a colour surface takes its pending drawable before a texture of it
 * is returned. A texture update is a begin callback, an upload when the plug-in supplied data, and
 * an end callback. Frame timing carries each present's end over as the start of the next frame.
 */
#include "Runtime/GfxDevice/metal/PluginInterfaceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/Graphics/Format.h"

#include <algorithm>

namespace
{
// Both tables have static storage because the registry is handed their addresses, not copies made
// here. Fill gives them the same functions.
IZeltoGraphicsMetal s_ZeltoGraphicsMetal;
IZeltoGraphicsMetal s_ZeltoGraphicsMetalV1;

GfxDeviceMetal* RealDevice() { return GetMetalGfxDeviceCore(); }

const mtl::Bundle* MetalBundle()
{
    const metal::HostFunctions& host = metal::GetMetalHostFunctions();
    return host.getMetalBundle != nullptr ? host.getMetalBundle() : nullptr;
}

mtl::Device* MetalDevice() { return metal::g_Device.get(); }

// The pointer is borrowed: the context's shared pointer keeps the object alive, so a caller that
// needs it longer must retain it itself. Null without a real device.
mtl::CommandBuffer* CurrentCommandBuffer()
{
    GfxDeviceMetal* device = RealDevice();
    return device != nullptr ? device->GetContext().GetCommandBuffer(true).get() : nullptr;
}

mtl::RenderCommandEncoder* CurrentCommandEncoder()
{
    GfxDeviceMetal* device = RealDevice();
    return device != nullptr ? device->GetContext().GetRenderEncoder().get() : nullptr;
}

// Commits what the renderer has encoded before the plug-in encodes for itself. The order matters:
// the current target is finished first, and only then is the context pointed at another one.
void EndCurrentCommandEncoder()
{
    GfxDeviceMetal* device = RealDevice();
    if (device == nullptr)
        return;
    device->FinishCurrentRenderTarget(MetalContext::kCommit);
    // The back buffer is the target the plug-in's own encoding continues on.
    metal::SetContextRenderTarget(device->GetContext(), metal::CreateBackBufferRTSetup());
}

// Returns a copy, so changes a plug-in makes to the descriptor do not reach the renderer's own.
// Each call on a thread replaces that thread's earlier copy and so ends the life of the pointer
// returned before.
mtl::RenderPassDescriptor* CurrentRenderPassDescriptor()
{
    // The copy stays the caller's to read until the thread asks again.
    thread_local std::shared_ptr<mtl::RenderPassDescriptor> copy;
    GfxDeviceMetal* device = RealDevice();
    // The conditional yields a temporary shared pointer whose life this reference extends, so the
    // descriptor stays alive while it is copied.
    const std::shared_ptr<mtl::RenderPassDescriptor>& current = device != nullptr ? device->GetContext().GetRenderPassDescriptor() : nullptr;
    copy = current != nullptr ? std::make_shared<mtl::RenderPassDescriptor>(*current) : nullptr;
    return copy.get();
}

RenderSurfaceBase* RenderBufferFromHandle(void* handle) { return GetRealRenderSurface(static_cast<RenderSurfaceBase*>(handle)); }

RenderSurfaceMetal* Real(RenderSurfaceBase* surface) { return static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface)); }

// For a multisampled surface this is the multisampled texture; the resolved one comes from
// AAResolvedTextureFromRenderBuffer. The drawable is taken before the texture is read, since
// taking it can replace that very member.
mtl::Texture* TextureFromRenderBuffer(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = Real(surface);
    if (s == nullptr)
        return nullptr;
    if (s->colorSurface)
        metal::EnsureColorSurfaceIsReady(*s);
    return s->texture.get();
}

// Null for a depth surface and for a colour surface that has no resolve texture.
mtl::Texture* AAResolvedTextureFromRenderBuffer(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = Real(surface);
    if (s == nullptr || !s->colorSurface)
        return nullptr;
    metal::EnsureColorSurfaceIsReady(*s);
    return s->resolveTexture.get();
}

// Stencil belongs to depth surfaces, so a colour surface gives null.
mtl::Texture* StencilTextureFromRenderBuffer(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = Real(surface);
    return s != nullptr && !s->colorSurface ? s->stencilTexture.get() : nullptr;
}

void Fill(IZeltoGraphicsMetal& table)
{
    table.MetalBundle = MetalBundle;
    table.MetalDevice = MetalDevice;
    table.CurrentCommandBuffer = CurrentCommandBuffer;
    table.CurrentCommandEncoder = CurrentCommandEncoder;
    table.EndCurrentCommandEncoder = EndCurrentCommandEncoder;
    table.CurrentRenderPassDescriptor = CurrentRenderPassDescriptor;
    table.RenderBufferFromHandle = RenderBufferFromHandle;
    table.TextureFromRenderBuffer = TextureFromRenderBuffer;
    table.AAResolvedTextureFromRenderBuffer = AAResolvedTextureFromRenderBuffer;
    table.StencilTextureFromRenderBuffer = StencilTextureFromRenderBuffer;
}

// After the registry (order -10) and beside the graphics table (order 0).
void InitMetalInterface(void*) { StaticInitializeIZeltoGraphicsMetal(); }
RegisterRuntimeInitializeAndCleanup s_MetalInterfaceRegistrar(InitMetalInterface, nullptr, 1);
} // namespace

// The tables are filled before they are registered, so whoever finds one through the registry sees
// complete entries. Without a registry they are still filled and GetIZeltoGraphicsMetal stays
// usable.
void StaticInitializeIZeltoGraphicsMetal()
{
    Fill(s_ZeltoGraphicsMetal);
    Fill(s_ZeltoGraphicsMetalV1);
    IZeltoInterfaces* interfaces = GetZeltoInterfaces();
    if (interfaces == nullptr || interfaces->RegisterInterface == nullptr)
        return;
    interfaces->RegisterInterface(kIZeltoGraphicsMetalGUID, reinterpret_cast<IZeltoInterface*>(&s_ZeltoGraphicsMetal));
    interfaces->RegisterInterface(kIZeltoGraphicsMetalV1GUID, reinterpret_cast<IZeltoInterface*>(&s_ZeltoGraphicsMetalV1));
}

const IZeltoGraphicsMetal& GetIZeltoGraphicsMetal()
{
    return s_ZeltoGraphicsMetal;
}

namespace metal
{
void EnsureColorSurfaceIsReady(RenderSurfaceMetal& surface)
{
    // A host back buffer waits for its drawable from each frame start until
    // something takes it: the frame's first pass over it, or a plug-in
    // asking for its texture first. One drawable a frame; without one the
    // surface keeps its own texture and waits on.
    if (!surface.drawablePending || surface.displaySurface == nullptr)
        return;
    const HostFunctions& host = GetMetalHostFunctions();
    if (host.acquireDrawable == nullptr)
        return;
    std::shared_ptr<mtl::Texture> drawable = host.acquireDrawable(surface.displaySurface);
    if (drawable == nullptr)
        return;
    (surface.resolveTexture != nullptr ? surface.resolveTexture : surface.texture) = std::move(drawable);
    // Cleared only once a drawable was taken, so a failed attempt is repeated by the next caller
    // and a successful one makes later calls return at the first test.
    surface.drawablePending = false;
}
} // namespace metal

// ---- the plug-in texture update --------------------------------------------------------

void GfxDeviceMetalBase::InsertPluginTextureUpdateCallback(void (*callback)(int, void*), ZeltoRenderingExtTextureUpdateParamsInternal& params)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    if (callback == nullptr || core == nullptr)
        return;
    // The layout selects which of the two parameter blocks is read, filled and passed on; zero
    // means v1. The event numbers below must follow the same choice.
    const bool second = params.layout != 0;
    const TextureID id(second ? uint32_t(params.v2.textureID) : params.v1.textureID);
    std::shared_ptr<mtl::Texture> texture = TexturesMetal::QueryMetalTexture(id, GetResourceVersion());
    if (texture == nullptr)
        return;
    const GraphicsFormat format = GraphicsFormat(metal::ZeltoGraphicsFormat(texture->pixelFormat()));
    const uint32_t width = uint32_t(texture->width()), height = uint32_t(texture->height());
    const uint32_t bpp = uint32_t(std::max(0, GetRowSize(1, format)));
    void* block = second ? static_cast<void*>(&params.v2) : static_cast<void*>(&params.v1);
    if (second)
    {
        params.v2.format = uint32_t(format);
        params.v2.width = width;
        params.v2.height = height;
        // Cleared before the begin callback, so a pointer found afterwards was set by the plug-in
        // and not left from an earlier update.
        params.v2.texData = nullptr;
        params.v2.bpp = bpp;
    }
    else
    {
        params.v1.format = uint32_t(format);
        params.v1.width = width;
        params.v1.height = height;
        params.v1.texData = nullptr;
        params.v1.bpp = bpp;
    }
    callback(second ? kZeltoRenderingExtEventUpdateTextureBeginV2 : kZeltoRenderingExtEventUpdateTextureBegin, block);
    // Null means the plug-in has nothing to upload this time. The end callback still follows, so
    // each begin is paired with an end.
    const void* data = second ? params.v2.texData : params.v1.texData;
    if (data != nullptr)
    {
        // Rows are taken as tightly packed: a 256x256 texture of 4 bytes a pixel needs 1024 * 256
        // = 262144 bytes from the plug-in, readable until the end callback.
        const size_t size = size_t(GetRowSize(int32_t(width), format)) * height;
        core->GetTextures().UploadTextureSubData2D(id, static_cast<const uint8_t*>(data), size, 0, 0, 0, int(width), int(height), format,
                                                   GetResourceVersion());
    }
    callback(second ? kZeltoRenderingExtEventUpdateTextureEndV2 : kZeltoRenderingExtEventUpdateTextureEnd, block);
}

// ---- frame timing ----------------------------------------------------------------------

void FrameTimingManagerMetal::PresentedFrame(int64_t presentStart, int64_t presentEnd)
{
    // Both times are stored before NextFrame because FillFrame reads them for the record.
    m_PresentStart = presentStart;
    m_PresentEnd = presentEnd;
    NextFrame();
}

void FrameTimingManagerMetal::FillFrame(FrameTiming& t)
{
    // Zero marks the first frame, which has no earlier present to count from; its CPU time then
    // covers just the present call.
    if (m_FrameStart == 0)
        m_FrameStart = m_PresentStart;
    t.cpuTimePresentCalled = uint64_t(m_PresentStart);
    // Ticks of 100 ns to milliseconds: a difference of 166667 ticks gives about 16.67.
    t.cpuFrameTime = double(m_PresentEnd - m_FrameStart) / 10000.0;
    t.cpuTimeFrameComplete = uint64_t(m_PresentEnd);
    // The two GPU times are added and scaled from seconds to milliseconds, so 0.004 and 0.002 give
    // 6.
    t.gpuFrameTime = (m_Device.GetGpuTime(0) + m_Device.GetGpuTime(1)) * 1000.0;
    t.heightScale = GetFrameDataHeightScale();
    t.widthScale = GetFrameDataWidthScale();
    t.syncInterval = GetFrameDataVSyncCount();
    // The next frame's CPU time runs from this present's end: without it
    // every frame would be timed from the first present on.
    m_FrameStart = m_PresentEnd;
}

// A missing host function and a rate of zero or below both fall back to 60, so callers can divide
// by the result.
uint64_t FrameTimingManagerMetal::GetVSyncsPerSecond()
{
    const metal::HostFunctions& host = metal::GetMetalHostFunctions();
    const int rate = host.primaryDisplayRefreshRate != nullptr ? host.primaryDisplayRefreshRate() : 0;
    return rate > 0 ? uint64_t(rate) : 60;
}
