// The threaded client's operations that only keep a shadow value (if any)
// and forward: written when serialising, else called on the real device.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientForward.h"

namespace
{
    // Turns a handle to one of the client's surfaces into a handle to the real surface behind it.
    // Used just in the pass-through branches; written commands carry the client's handle
    // unchanged.
    RenderSurfaceHandle Real(RenderSurfaceHandle surface) { return RenderSurfaceHandle(GetRealRenderSurface(surface.object)); }
}

void GfxDeviceClient::SetGlobalDepthBias(float factor, float units)
{
    // The base class call comes first and runs on the calling thread, so the shadow value changes
    // at once even when the command is only written for later. The view-projection and stereo
    // setters below keep the same order.
    GfxDevice::SetGlobalDepthBias(factor, units);
    // The macro names the call in both of its branches but runs one of them, so the arguments are
    // evaluated once.
    CLIENT_FORWARD(SetGlobalDepthBias(factor, units));
}

void GfxDeviceClient::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    CLIENT_FORWARD(UpdateViewProjectionMatrix());
}

void GfxDeviceClient::SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers) { CLIENT_FORWARD(SetSamplers(shaderType, count, samplers)); }

void GfxDeviceClient::UpdateConstantBuffer(CbKey key, const void* data, size_t size) { CLIENT_FORWARD(UpdateConstantBuffer(key, data, size)); }

void GfxDeviceClient::Flush() { CLIENT_FORWARD(Flush()); }

void GfxDeviceClient::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format,
                                           int mipCount, TextureUploadFlags uploadFlags)
{
    // Done in both modes, whether the upload is written or called directly. The other array
    // uploads, the copies and the naming calls below also mark first and forward second.
    MarkNotReusable();
    CLIENT_FORWARD(UploadTexture2DArray(texture, data, elementSize, width, height, depth, format, mipCount, uploadFlags));
}

void GfxDeviceClient::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format,
                                             int mipCount, TextureUploadFlags uploadFlags)
{
    MarkNotReusable();
    CLIENT_FORWARD(UploadTextureCubeArray(texture, data, faceDataSize, width, count, format, mipCount, uploadFlags));
}

// Each of the three overloads marks this client itself and forwards to the overload with the same
// parameters, so a new overload has to call MarkNotReusable too.
void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    MarkNotReusable();
    CLIENT_FORWARD(CopyTexture(source, destination));
}

void GfxDeviceClient::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement,
                                  int destinationMip, int destinationMipCount)
{
    MarkNotReusable();
    CLIENT_FORWARD(CopyTexture(source, sourceElement, sourceMip, sourceMipCount, destination, destinationElement, destinationMip, destinationMipCount));
}

void GfxDeviceClient::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width,
                                  int height, int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
                                  int destinationX, int destinationY, int destinationZ)
{
    MarkNotReusable();
    CLIENT_FORWARD(CopyTexture(source, sourceElement, sourceMip, sourceMipCount, sourceX, sourceY, sourceZ, width, height, depth, destination, destinationElement,
                               destinationMip, destinationMipCount, destinationX, destinationY, destinationZ));
}

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    MarkNotReusable();
    CLIENT_FORWARD(SetTextureName(texture, name));
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    // A null program returns before MarkNotReusable, so a call that does nothing leaves the client
    // unmarked and writes no command.
    if (program == nullptr)
        return;
    MarkNotReusable();
    CLIENT_FORWARD(SetGpuProgramName(program, name));
}

// Written out instead of using CLIENT_FORWARD because the two branches need different arguments:
// the writer gets the client's surfaces, the real device gets the surfaces behind them. Passing
// the client's handles straight to m_Real would give it objects that are not its own.
void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth)
{
    if (m_Serialize)
        m_Writer->ResolveDepthIntoTexture(color, depth);
    else
        m_Real->ResolveDepthIntoTexture(Real(color), Real(depth));
}

// Same split as ResolveDepthIntoTexture, but with a bare surface pointer, so GetRealRenderSurface
// is called directly rather than through Real().
void GfxDeviceClient::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    if (m_Serialize)
        m_Writer->GenerateRenderSurfaceMips(surface);
    else
        m_Real->GenerateRenderSurfaceMips(GetRealRenderSurface(surface));
}

void GfxDeviceClient::SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags)
{
    // The handle is translated only for the direct call; flags are the same on both paths.
    if (m_Serialize)
        m_Writer->SetSurfaceFlags(surface, flags);
    else
        m_Real->SetSurfaceFlags(Real(surface), flags);
}

void GfxDeviceClient::InsertCustomMarker(int eventId) { CLIENT_FORWARD(InsertCustomMarker(eventId)); }

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    // One flag covers textures and buffers at every index. It is set on each bind, without looking
    // at the index or the ID, and stays set until ClearRandomWriteTargets.
    m_HasRandomWriteTarget = true;
    CLIENT_FORWARD(SetRandomWriteTargetTexture(index, texture));
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_HasRandomWriteTarget = true;
    CLIENT_FORWARD(SetRandomWriteTargetBuffer(index, buffer));
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    // Resets the flag for textures and buffers together: after binds at index 1 and index 2, a
    // single call here makes it false again.
    m_HasRandomWriteTarget = false;
    CLIENT_FORWARD(ClearRandomWriteTargets());
}

// ---- stereo, instancing, markers, settings ---------------------------------------------------

void GfxDeviceClient::RenderTargetBarrier() { CLIENT_FORWARD(RenderTargetBarrier()); }

void GfxDeviceClient::SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    GfxDevice::SetStereoMatrix(eye, param, matrix);
    CLIENT_FORWARD(SetStereoMatrix(eye, param, matrix));
}

void GfxDeviceClient::SetStereoViewport(StereoscopicEye eye, const RectInt& rect)
{
    GfxDevice::SetStereoViewport(eye, rect);
    CLIENT_FORWARD(SetStereoViewport(eye, rect));
}

void GfxDeviceClient::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye)
{
    GfxDevice::UpdateStereoViewProjectionMatrix(eye);
    CLIENT_FORWARD(UpdateStereoViewProjectionMatrix(eye));
}

void GfxDeviceClient::SetStereoScissorRects(const RectInt* rects)
{
    // Null is dropped here, so neither the base class nor the forwarded call receives it.
    if (rects == nullptr)
        return;
    GfxDevice::SetStereoScissorRects(rects);
    CLIENT_FORWARD(SetStereoScissorRects(rects));
}

void GfxDeviceClient::SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size)
{
    CLIENT_FORWARD(SetStereoConstantBuffers(leftName, rightName, declaredName, size));
}

void GfxDeviceClient::SetSinglePassStereoEyeMask(TargetEyeMask mask)
{
    // Setting the mask that is already current writes no command. The test reads this client's own
    // value, so it needs no answer from the real device, and the base call below has to stay or
    // later comparisons would use an old mask.
    if (mask == GetSinglePassStereoEyeMask())
        return;
    GfxDevice::SetSinglePassStereoEyeMask(mask);
    CLIENT_FORWARD(SetSinglePassStereoEyeMask(mask));
}

void GfxDeviceClient::SaveStereoConstants()
{
    // Save and restore both act on the shadow values and on the forwarded side. Dropping either
    // half would let the client's values drift from those of the device that draws.
    GfxDevice::SaveStereoConstants();
    CLIENT_FORWARD(SaveStereoConstants());
}

void GfxDeviceClient::RestoreStereoConstants()
{
    GfxDevice::RestoreStereoConstants();
    CLIENT_FORWARD(RestoreStereoConstants());
}

void GfxDeviceClient::SetStereoTarget(StereoscopicEye eye) { CLIENT_FORWARD(SetStereoTarget(eye)); }
void GfxDeviceClient::EndStereoEye(StereoscopicEye eye) { CLIENT_FORWARD(EndStereoEye(eye)); }

void GfxDeviceClient::SetSinglePassStereo(SinglePassStereo mode)
{
    // An unchanged mode is skipped, as with the eye mask. The stored mode also decides the default
    // in SetInstanceCountMultiplier, so it must be up to date before that is called.
    if (mode == GetSinglePassStereo())
        return;
    GfxDevice::SetSinglePassStereo(mode);
    CLIENT_FORWARD(SetSinglePassStereo(mode));
}

void GfxDeviceClient::SetInstanceCountMultiplier(int multiplier)
{
    // With none stored, double-wide stereo draws every instance twice.
    const int stored = GetInstanceCountMultiplier();
    // A stored 0 means no multiplier was set, and the effective one is then worked out from the
    // stereo mode. With 0 stored and mode 2, current is 2, so a request for 2 is skipped while a
    // request for 1 is stored and forwarded. In the other modes current is 1 and the reverse
    // holds. A stored 3 is used as it is, whatever the mode.
    const int current = stored != 0 ? stored : (static_cast<int>(GetSinglePassStereo()) == 2 ? 2 : 1);
    if (multiplier == current)
        return;
    GfxDevice::SetInstanceCountMultiplier(multiplier);
    CLIENT_FORWARD(SetInstanceCountMultiplier(multiplier));
}

void GfxDeviceClient::SendVRDeviceEvent(unsigned int eventType, unsigned int data) { CLIENT_FORWARD(SendVRDeviceEvent(eventType, data)); }

void GfxDeviceClient::SetStencilRefWhenStencilWasSkipped(int stencilRef)
{
    // No command: the value travels with the next stencil state.
    GfxDevice::SetStencilRefWhenStencilWasSkipped(stencilRef);
    // The current context has its own copy of the reference value. Both copies are written here,
    // since changing one alone would leave them disagreeing.
    m_CurrentContext->stencilRef = stencilRef;
}

void GfxDeviceClient::AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount)
{
    CLIENT_FORWARD(AdjustInstancingConstantBufferBindings(keys, replacements, count, instanceCount));
}

void GfxDeviceClient::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim)
{
    CLIENT_FORWARD(RegisterNativeTexture(texture, nativeTexture, dim));
}

void GfxDeviceClient::UnregisterNativeTexture(TextureID texture) { CLIENT_FORWARD(UnregisterNativeTexture(texture)); }

void GfxDeviceClient::BeginProfileEvent(profiling::Marker* marker) { CLIENT_FORWARD(BeginProfileEvent(marker)); }
void GfxDeviceClient::EndProfileEvent(profiling::Marker* marker) { CLIENT_FORWARD(EndProfileEvent(marker)); }

void GfxDeviceClient::InsertCustomMarkerCallback(void (*callback)(int), int eventId) { CLIENT_FORWARD(InsertCustomMarkerCallback(callback, eventId)); }

// When size is 0 both branches make the same call. For other sizes they differ in who must keep
// the data alive: on the pass-through path the callback gets the caller's own pointer, so the
// memory has to last until the callback has run.
void GfxDeviceClient::InsertCustomMarkerCallbackAndData(void (*callback)(int, void*), int eventId, void* data, size_t size)
{
    // Written: a non-zero size copies the bytes into the command. Passed
    // through: the pointer, nothing copied.
    if (m_Serialize)
        m_Writer->InsertCustomMarkerCallbackAndData(callback, eventId, data, size);
    else
        m_Real->InsertCustomMarkerCallbackAndData(callback, eventId, data, 0);
}

void GfxDeviceClient::SetDebugSettings(const DebugSettings& settings)
{
    // The shadow copy is kept only when serialising. When passing through, the settings go to the
    // real device alone and the client's base class value is left as it was.
    if (m_Serialize)
        GfxDevice::SetDebugSettings(settings);
    CLIENT_FORWARD(SetDebugSettings(settings));
}

void GfxDeviceClient::SetPaperWhiteInNits(float nits) { CLIENT_FORWARD(SetPaperWhiteInNits(nits)); }
void GfxDeviceClient::RecreatePrimarySwapchain() { CLIENT_FORWARD(RecreatePrimarySwapchain()); }
void GfxDeviceClient::EndBatchModeUpdate() { CLIENT_FORWARD(EndBatchModeUpdate()); }
