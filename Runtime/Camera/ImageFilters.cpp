/*
 * Keeps two ordered lists of camera image filters and runs them as chains of full-screen passes,
 * and supplies the blits those chains and other callers use. A filter's order picks its list, and
 * each Apply method feeds textures from the current camera stack into DoRender, which passes the
 * image from filter to filter through temporary textures. Copies start in the Blit overload that
 * picks a built-in material, go on to the one that acquires the material's shared data, and end in
 * the one that binds the target and draws a quad per shader pass. The built-in materials are
 * cached in a file-wide array that the cleanup callback empties. A null RenderTexture used as a
 * target stands for the back buffer throughout.
 */
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>

namespace
{
    // Indexed by blit mode, so the order must match the mode enumerators; GetBlitCopyMaterial
    // looks up the shader by the name at the same index.
    const char* const kBlitCopyShaderNames[ImageFilters::kBlitCopyModeCount] = {
        "Hidden/BlitCopy",
        "Hidden/VR/BlitTexArraySlice",
        "Hidden/BlitCopyDepth",
        "Hidden/ConvertTexture",
        "Hidden/BlitToDepth",
        "Hidden/BlitToDepth_MSAA",
        "Hidden/VR/BlitTexArraySliceToDepth",
        "Hidden/VR/BlitTexArraySliceToDepth_MSAA",
        "Hidden/VR/BlitFromTex2DToTexArraySlice",
    };
    // Filled on demand by GetBlitCopyMaterial, one entry per mode; null means not created yet, or
    // cleared by CleanupImageFilterGlobals.
    Material* s_BlitCopyMaterials[ImageFilters::kBlitCopyModeCount] = {};

    void CleanupImageFilterGlobalsCallback(void*) { ImageFilters::CleanupImageFilterGlobals(); }
    RegisterRuntimeInitializeAndCleanup s_ImageFilterCleanup(nullptr, &CleanupImageFilterGlobalsCallback);

    profiling::Marker s_ImageEffectsMarker(0, "Camera.ImageEffects", 8);

    // The function-local static builds the name on first use instead of during static
    // initialization, so it doesn't depend on the initialization order of other files.
    const ZezadoDad::FastPropertyName& MainTexName()
    {
        static const ZezadoDad::FastPropertyName name("_MainTex");
        return name;
    }
    const ZezadoDad::FastPropertyName& MainTexSTName()
    {
        static const ZezadoDad::FastPropertyName name("_MainTex_ST");
        return name;
    }

    CameraStackRenderingState* CurrentStack()
    {
        RenderManager* manager = GetRenderManagerPtr();
        return manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
    }

    Camera* CurrentCamera()
    {
        RenderManager* manager = GetRenderManagerPtr();
        return manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    }

    // False when there is no stack or no current camera, so a true result also guarantees that
    // CurrentStack() and its last camera are non-null. DoRender relies on this when it
    // dereferences both.
    bool IsLastCameraOfStack()
    {
        const CameraStackRenderingState* stack = CurrentStack();
        return stack != nullptr && stack->GetCurrentCamera() != nullptr && stack->GetCurrentCamera() == stack->GetLastCamera();
    }

    // Accepts null, so callers can hand back the result of a failed temporary request without
    // checking it.
    void ReleaseTemp(RenderTexture* texture)
    {
        if (texture != nullptr && GetRenderBufferManagerPtr() != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(texture);
    }

    // For a texture array the result is -1, which Blit doesn't count as a single destination slice
    // (that takes 1 or more), so a copy into an array isn't switched to a slice shader by its
    // destination. Other targets, the back buffer included, use slice 0.
    int DestinationSlice(const RenderTexture* destination)
    {
        return destination != nullptr && destination->GetDimension() == kTexDim2DArray ? -1 : 0;
    }

    // Copies with unit scale and zero offset through the mode-picking Blit, with -1 as the source
    // slice so that no single source slice is selected. Does nothing when there is no shared pass
    // context.
    void CopyBlit(RenderTexture* source, RenderTexture* destination, uint32_t flags)
    {
        if (ShaderPassContext* passContext = GetSharedPassContext())
            ImageFilters::Blit(*passContext, source, destination, -1, DestinationSlice(destination), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f),
                               flags);
    }

    // Runs one filter inside the image effects profile scope. The destination is created first, so
    // the callback gets a texture whose creation has already been attempted; a null destination is
    // passed on as it is.
    void DoBlit(RenderTexture* source, RenderTexture* destination, const ImageFilter& filter)
    {
        GpuProfileScope scope(s_ImageEffectsMarker);
        if (destination != nullptr)
            destination->Create();
        if (filter.renderFunction != nullptr)
            filter.renderFunction(filter.component, source, destination);
    }

    // The surfaces a target operation works on: the texture's, or the back
    // buffer's for null.
    void TargetSurfaces(RenderTexture* texture, RenderSurfaceHandle& color, RenderSurfaceHandle& depth)
    {
        if (texture != nullptr)
        {
            color = texture->GetColorSurfaceHandle();
            depth = texture->GetDepthSurfaceHandle();
            return;
        }
        if (GfxDevice* device = GetGfxDevice())
        {
            color = device->GetBackBufferColorSurface();
            depth = device->GetBackBufferDepthSurface();
        }
    }
}

// ---- filter lists ---------------------------------------------------------------------------------

ImageFilters::ImageFilters() : m_AfterOpaque(kMemCamera), m_AfterTransparent(kMemCamera) {}

// Keeps each list sorted by order, then by component index, because DoRender runs the entries
// front to back. Every order other than kAfterOpaque goes to the second list, including the
// after-scale one.
void ImageFilters::AddImageFilter(const ImageFilter& filter, int componentIndex)
{
    // Removing an equal entry first means that adding a filter twice moves it instead of
    // duplicating it, and keeps the command buffer count right.
    RemoveImageFilter(filter);
    if (filter.usesCommandBuffer)
        ++m_CommandBufferFilterCount;
    ImageFilterList& list = filter.order == ImageFilter::kAfterOpaque ? m_AfterOpaque : m_AfterTransparent;
    ImageFilter entry = filter;
    entry.componentIndex = componentIndex;
    // Scanning from the back: behind the first entry with a lower order, or
    // an equal order and a position not greater than the new one's; else at
    // the front.
    size_t insertAt = 0;
    // With entries of equal order at indices 0 and 2, adding index 1 passes over the 2, stops at
    // the 0 and inserts at position 1. An entry with the same order and index goes behind the
    // existing one, so ties keep the order in which they were added.
    for (size_t i = list.size(); i-- > 0;)
    {
        const ImageFilter& other = list[i];
        if (other.order < entry.order || (other.order == entry.order && other.componentIndex <= componentIndex))
        {
            insertAt = i + 1;
            break;
        }
    }
    list.insert(list.begin() + insertAt, entry);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    // Both lists are searched, so the entry is found whichever one it was put in.
    for (ImageFilterList* list : {&m_AfterOpaque, &m_AfterTransparent})
    {
        // Walking backwards keeps the remaining indices valid after an erase, so no entry is
        // skipped.
        for (size_t i = list->size(); i-- > 0;)
        {
            if (!((*list)[i] == filter))
                continue;
            // The stored entry's flag decides, not the argument's, so the count drops exactly when
            // a counted entry leaves.
            if ((*list)[i].usesCommandBuffer)
                --m_CommandBufferFilterCount;
            list->erase(list->begin() + i);
        }
    }
}

// ---- the chains -----------------------------------------------------------------------------------

RenderTexture* ImageFilters::ApplyAfterOpaqueFilters()
{
    CameraStackRenderingState* stack = CurrentStack();
    ShaderPassContext* passContext = GetSharedPassContext();
    // Without a stack no filter runs, and the caller gets the current camera's target, or null
    // when there is no camera.
    if (stack == nullptr)
        return CurrentCamera() != nullptr ? CurrentCamera()->GetCurrentTargetTexture() : nullptr;
    // The same texture is source and destination, so this chain works in place: an empty list
    // costs nothing, and a single filter goes through a temporary inside DoRender.
    RenderTexture* texture = stack->GetImageEffectTexture(true);
    if (passContext != nullptr)
        DoRender(*passContext, texture, texture, m_AfterOpaque);
    return stack->GetTargetTexture();
}

RenderTexture* ImageFilters::ApplyAfterTransparentFilters()
{
    CameraStackRenderingState* stack = CurrentStack();
    ShaderPassContext* passContext = GetSharedPassContext();
    if (stack == nullptr)
        return CurrentCamera() != nullptr ? CurrentCamera()->GetCurrentTargetTexture() : nullptr;
    RenderTexture* source = stack->GetImageEffectTexture(true);
    RenderTexture* destination = stack->GetImageEffectTexture(false);
    // The destination takes over the source's flip state before any filter runs, so both textures
    // agree on orientation from the start of the chain.
    if (destination != nullptr && source != nullptr)
        destination->SetFlipped(source->GetFlipped());
    if (passContext != nullptr)
        DoRender(*passContext, source, destination, m_AfterTransparent);
    // The last camera of the stack hands back the stack's after-final target; earlier cameras hand
    // back the ordinary stack target.
    return IsLastCameraOfStack() ? stack->GetAfterFinalCameraTarget() : stack->GetTargetTexture();
}

// Runs the filters in list order. With three filters and distinct textures, the first goes from
// source to T1, the second from T1 to T2 and the third from T2 to destination, with T1 and T2
// released as soon as they have been read. An empty list becomes a plain copy, or nothing when
// source and destination are the same.
void ImageFilters::DoRender(ShaderPassContext& passContext, RenderTexture* source, RenderTexture* destination, const ImageFilterList& filters)
{
    (void)passContext;
    GpuProfileScope scope(s_ImageEffectsMarker);
    const size_t n = filters.size();
    if (n == 0)
    {
        if (source == destination)
            return;
        SetSurfaceUseResolvedBuffer(destination, true);
        DiscardTarget(destination);
        // The viewport is saved here and put back after the copy, because both the last camera's
        // rectangle and binding the target can change it.
        GfxDevice* device = GetGfxDevice();
        const RectInt savedViewport = device != nullptr ? device->GetViewport() : RectInt(0, 0, 0, 0);
        const CameraStackRenderingState* stack = CurrentStack();
        if (destination != nullptr && IsLastCameraOfStack())
        {
            // The last camera writes only its own screen rectangle. The copy below passes
            // kBlitKeepViewport, since binding the target would otherwise replace the viewport set
            // here.
            if (device != nullptr)
                device->SetViewport(stack->GetLastCamera()->GetScreenViewportRectInt(true));
            CopyBlit(source, destination, kBlitSetRenderTarget | kBlitKeepViewport);
        }
        else
        {
            CopyBlit(source, destination, kBlitSetRenderTarget);
        }
        if (device != nullptr)
            device->SetViewport(savedViewport);
        return;
    }
    bool hdr = source != nullptr && IsIEEE754Format(source->GetColorFormat());
    RenderTexture* current = source;
    size_t first = 0;
    // When the chain starts with an after-scale filter, the source is first copied into a
    // temporary requested without dynamic scaling, and the filters read that copy. A lone in-place
    // filter skips this, because it already goes through a temporary further down.
    if (filters[0].order == ImageFilter::kAfterTransparentAfterScale && !(source == destination && n == 1))
    {
        current = GetTemporaryRT(false, hdr, 1, false, false, source != nullptr && source->GetDimension() == kTexDim2DArray, false);
        DiscardTarget(current);
        if (ShaderPassContext* context = GetSharedPassContext())
            Blit(*context, source, current, -1, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f), kBlitSetRenderTarget);
    }
    // Handles every filter but the last, each writing a new temporary; with one filter the loop
    // body doesn't run.
    for (size_t i = first; i + 1 < n; ++i)
    {
        // Once a filter has turned the image into LDR, hdr stays false for the rest of the chain,
        // so later temporaries are requested in the non-HDR format too.
        hdr = hdr && !filters[i].transformsToLDR;
        RenderTexture* next;
        if (current != nullptr)
        {
            RenderTextureDesc desc = current->GetRenderTextureDesc();
            // The next filter is checked, not this one, because it is the one that reads this
            // temporary; an after-scale filter must not be given a dynamically scaled input.
            if (filters[i + 1].order == ImageFilter::kAfterTransparentAfterScale)
                desc.flags &= ~uint32_t(kRTFlagDynamicScale);
            if (Texture::GetActiveColorSpace() == kLinearColorSpace)
                desc.flags |= kRTFlagSRGB;
            next = GetTemporaryRT(desc, hdr);
        }
        else
        {
            next = GetTemporaryRT(false, hdr, 1, false, false, false, false);
        }
        DiscardTarget(next);
        DoBlit(current, next, filters[i]);
        // The source belongs to the caller, so only textures obtained within this method go back
        // to the pool.
        if (current != source)
            ReleaseTemp(current);
        current = next;
    }
    // The last filter writes the destination, through a temporary when it
    // would read and write the same texture.
    RenderTexture* target = destination;
    RenderTexture* temporary = nullptr;
    // After the loop, current is a temporary whenever there were two or more filters, so this
    // applies mainly to a single filter working in place. The filter then writes the temporary,
    // and the result is copied back below.
    if (current == destination)
    {
        if (destination != nullptr)
        {
            RenderTextureDesc desc = destination->GetRenderTextureDesc();
            if (filters[n - 1].order == ImageFilter::kAfterTransparentAfterScale)
                desc.flags &= ~uint32_t(kRTFlagDynamicScale);
            temporary = GetTemporaryRT(desc, hdr);
        }
        else
        {
            temporary = GetTemporaryRT(false, hdr, 1, false, false, false, false);
        }
        target = temporary;
    }
    SetSurfaceUseResolvedBuffer(target, true);
    DiscardTarget(target);
    DoBlit(current, target, filters[n - 1]);
    if (current != source)
        ReleaseTemp(current);
    if (temporary != nullptr)
    {
        SetSurfaceUseResolvedBuffer(temporary, true);
        // The old contents can be dropped only now: until the last filter had run, the destination
        // was also its input.
        DiscardTarget(destination);
        CopyBlit(temporary, destination, kBlitSetRenderTarget);
        ReleaseTemp(temporary);
    }
}

// ---- temporaries and targets --------------------------------------------------------------------------

RenderTexture* ImageFilters::GetTemporaryRT(const RenderTextureDesc& desc, bool hdr)
{
    // Null is a normal result of both overloads, when there is no buffer manager or no buffer
    // could be had. A texture that is returned must go back through ReleaseTempBuffer.
    if (GetRenderBufferManagerPtr() == nullptr)
        return nullptr;
    RenderTextureDesc request = desc;
    // Size, dimension and flags come from the description, while samples, depth and color format
    // are overridden: an image effect temporary is single-sampled, has no depth, and takes its
    // format from hdr alone.
    request.antiAliasing = 1;
    request.colorFormat = GetColorGraphicsFormat(hdr, false, true);
    request.depthFormat = kDepthFormatNone;
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(request);
    if (texture == nullptr)
        return nullptr;
    texture->CorrectVerticalTexelSize(true);
    texture->SetName("ImageEffects Temp");
    return texture;
}

RenderTexture* ImageFilters::GetTemporaryRT(bool depth, bool hdr, int antiAliasing, bool halfWidth, bool halfHeight, bool twoSliceArray,
                                            bool dynamicScale)
{
    if (GetRenderBufferManagerPtr() == nullptr)
        return nullptr;
    uint32_t flags = 0;
    if (twoSliceArray)
        flags |= RenderBufferManager::Textures::kTempFlag2DArray;
    if (dynamicScale)
        flags |= RenderBufferManager::Textures::kTempFlagDynamicScale;
    // Width and height are passed as codes, not pixels: -1 for the normal size and -2 for half,
    // chosen separately per axis. Unlike the overload above, this one can ask for depth and
    // several samples.
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(halfWidth ? -2 : -1, halfHeight ? -2 : -1, twoSliceArray ? 2 : 1,
        depth ? kDepthFormatMin24bits_Stencil : kDepthFormatNone, GetColorGraphicsFormat(hdr, false, true), kFormatNone,
        RenderBufferManager::Textures::Flags(flags), VRTextureUsage(RenderBufferManager::GetActiveVRUsage()), antiAliasing, kRTMemorylessNone);
    if (texture == nullptr)
        return nullptr;
    texture->CorrectVerticalTexelSize(true);
    texture->SetName("ImageEffects Temp");
    return texture;
}

// Tells the device that the target's old contents aren't needed, so it doesn't have to load or
// preserve them. Call it only right before the whole target is rewritten, and never on a texture
// that is still to be read.
void ImageFilters::DiscardTarget(RenderTexture* texture)
{
    // A texture that can't be created has no surfaces to discard.
    if (texture != nullptr && !texture->Create())
        return;
    RenderSurfaceHandle color;
    RenderSurfaceHandle depth;
    TargetSurfaces(texture, color, depth);
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const RenderSurfaceBase* surface = GetRealRenderSurface(color.object);
    // A back buffer color surface is left out of the discard, even when it is reached through a
    // texture; the depth call below is made in either case.
    if (color.IsValid() && !(surface != nullptr && surface->backBuffer))
        device->DiscardContents(color);
    device->IgnoreNextUnresolveOnRS(depth);
}

void ImageFilters::SetSurfaceUseResolvedBuffer(RenderTexture* texture, bool use)
{
    RenderSurfaceHandle color;
    RenderSurfaceHandle depth;
    TargetSurfaces(texture, color, depth);
    const RenderSurfaceBase* surface = GetRealRenderSurface(color.object);
    GfxDevice* device = GetGfxDevice();
    // Only multisampled surfaces have a separate resolved buffer, so the flags of single-sampled
    // ones are left as they are.
    if (device == nullptr || surface == nullptr || surface->samples <= 1)
        return;
    device->SetSurfaceFlags(color, use ? 4u : 0u);
    if (depth.IsValid())
        device->SetSurfaceFlags(depth, use ? 4u : 0u);
}

// Binds color and depth of the texture, creating it first if needed. Null, or a texture that fails
// to create, binds the back buffer instead.
void ImageFilters::SetCurrentRenderTarget(RenderTexture* texture, int depthSlice, uint32_t activationFlags, int cubeFace)
{
    RenderTexture* created = texture != nullptr && texture->Create() ? texture : nullptr;
    RenderSurfaceHandle color;
    RenderSurfaceHandle depth;
    TargetSurfaces(created, color, depth);
    const TextureDimension dimension = created != nullptr ? created->GetDimension() : kTexDim2D;
    // Only these dimensions have slices to choose from; for others the requested slice is replaced
    // by 0, so callers may pass -1 for an ordinary 2D target.
    const bool sliced = dimension == kTexDim2DArray || dimension == kTexDim3D || dimension == kTexDimCubeArray;
    RenderTexture* textures[1] = {created};
    RenderTexture::SetActive(1, &color, depth, textures, 0, cubeFace, sliced ? depthSlice : 0, activationFlags);
}

void ImageFilters::SetupRenderTargetCommon(GfxDevice& device, RenderTexture* destination, int depthSlice, uint32_t flags, int cubeFace)
{
    // Without kBlitSetRenderTarget the blit draws into whatever is bound, unless the multisample
    // check below forces a bind.
    bool bind = (flags & kBlitSetRenderTarget) != 0;
    uint32_t activation = (flags & kBlitKeepViewport) != 0 ? uint32_t(RenderTexture::kSetActiveNoViewport) : 0u;
    const RenderTexture* active = RenderTexture::GetActive(0);
    if (active != nullptr && active->GetRenderTextureDesc().antiAliasing > 1)
    {
        // The multisampled target being replaced is resolved even when it
        // stays bound.
        bind = true;
        activation |= RenderTexture::kSetActiveResolveKeptTargets;
    }
    (void)device;
    if (bind)
        SetCurrentRenderTarget(destination, depthSlice, activation, cubeFace);
}

// A negative texel height marks a texture stored upside down; the decision rests on that sign
// alone, and a null source is never flipped.
bool ImageFilters::ShouldYFlipTexture(const Texture* source, const RenderTexture* destination)
{
    (void)destination;
    if (source == nullptr)
        return false;
    float texelX = 0.0f;
    float texelY = 0.0f;
    source->GetTexelSize(texelX, texelY);
    return texelY < 0.0f;
}

// Returns whether the quad must be flipped for this source, and records an orientation on the
// destination for later readers. The two can differ: a source render texture with VR usage passes
// on its own flipped flag, whatever its texel height says.
bool ImageFilters::UpdateYFlipState(const Texture* source, RenderTexture* destination)
{
    const bool flip = ShouldYFlipTexture(source, destination);
    // Destinations with VR usage keep the flip state they already have.
    if (destination != nullptr && destination->GetVRUsage() == 0)
    {
        const RenderTexture* sourceRT = source != nullptr && source->Is<RenderTexture>() ? static_cast<const RenderTexture*>(source) : nullptr;
        destination->SetFlipped(sourceRT != nullptr && sourceRT->GetVRUsage() != 0 ? sourceRT->GetFlipped() : flip);
    }
    return flip;
}

// ---- blits --------------------------------------------------------------------------------------------

Material* ImageFilters::GetBlitCopyMaterial(int mode)
{
    if (mode < 0 || mode >= kBlitCopyModeCount)
        return nullptr;
    if (s_BlitCopyMaterials[mode] != nullptr)
        return s_BlitCopyMaterials[mode];
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(kBlitCopyShaderNames[mode]) : nullptr;
    // A failed lookup isn't cached, so a later call tries again once the shader is available.
    if (shader == nullptr)
    {
        ErrorString("Unable to blit. Shader is not yet initialized!");
        return nullptr;
    }
    s_BlitCopyMaterials[mode] = Material::CreateMaterial(shader, Object::HideFlags(61));
    return s_BlitCopyMaterials[mode];
}

void ImageFilters::CleanupImageFilterGlobals()
{
    // Only the pointers are cleared; nothing is destroyed here. The next request for a mode
    // creates its material again.
    for (Material*& material : s_BlitCopyMaterials)
        material = nullptr;
}

void ImageFilters::Blit(ShaderPassContext& passContext, Texture* source, RenderTexture* destination, int sourceDepthSlice, int destDepthSlice,
                        const Vector2f& scale, const Vector2f& offset, uint32_t flags)
{
    if (source == nullptr && destination != nullptr)
    {
        // No source: grab the current camera's rectangle of the active target.
        Camera* camera = CurrentCamera();
        const Rectf rect = camera != nullptr ? camera->GetRenderRectangle()
                                             : Rectf(0.0f, 0.0f, float(destination->GetGPUWidth()), float(destination->GetGPUHeight()));
        const RectInt pixels = RectfToRectInt(rect);
        destination->GrabPixels(pixels.x, pixels.y, pixels.width, pixels.height);
        return;
    }
    // Copying a texture onto itself is a no-op. This also catches null to null, the one case with
    // a null source that gets past the branch above, so source is non-null from here on.
    if (static_cast<Texture*>(destination) == source)
        return;
    const bool sourceIsSlice = sourceDepthSlice >= 0 && source != nullptr && source->GetDimension() == kTexDim2DArray;
    // Destination slice 0 doesn't count, because the plain copy shader can write it; only slices
    // from 1 up need a slice-aware shader.
    const bool destinationIsSlice = destDepthSlice >= 1 && (destination == nullptr || destination->GetDimension() == kTexDim2DArray);
    int mode = kBlitCopy;
    const RenderTexture* sourceRT = source->Is<RenderTexture>() ? static_cast<const RenderTexture*>(source) : nullptr;
    // Depth wins over any slice choice. Otherwise a 2D texture going to array slice 1 takes
    // kBlitFromTex2DToTexArraySlice, slice 2 of an array going to a 2D target takes
    // kBlitTexArraySlice, and a 2D to 2D copy stays with kBlitCopy.
    if (sourceRT != nullptr && sourceRT->IsDepthTexture())
        mode = kBlitCopyDepth;
    else if (!sourceIsSlice && destinationIsSlice && source->GetDimension() == kTexDim2D)
        mode = kBlitFromTex2DToTexArraySlice;
    else if (sourceIsSlice || destinationIsSlice)
        mode = kBlitTexArraySlice;
    Material* material = GetBlitCopyMaterial(mode);
    if (material == nullptr)
        return;
    // The material is shared by all blits of this mode, so the slice index has to be set again
    // each time, and before the next overload acquires the shared data that the draw reads.
    if (mode == kBlitFromTex2DToTexArraySlice || mode == kBlitTexArraySlice)
        material->SetFloat(ZezadoDad::FastPropertyName("_ArraySliceIndex"), float(sourceDepthSlice));
    Blit(passContext, source, destination, destDepthSlice, material, -1, flags, -1, scale, offset);
}

void ImageFilters::Blit(ShaderPassContext& passContext, Texture* source, RenderTexture* destination, int destDepthSlice, Material* material,
                        int pass, uint32_t flags, int cubeFace, const Vector2f& scale, const Vector2f& offset)
{
    if (material == nullptr)
        return;
    // Builds the shared data and refreshes stale hashes.
    SharedMaterialData* shared = material->AcquireSharedMaterialData();
    if (shared == nullptr)
        return;
    // A material that declares _MainTex gets the source bound even if the caller didn't ask for
    // it.
    if ((flags & kBlitSetMainTexture) == 0 && material->HasProperty(MainTexName()))
        flags |= kBlitSetMainTexture;
    Blit(passContext, source, destination, destDepthSlice, *shared, material->GetName(), material->GetShader(), pass, flags, cubeFace, scale,
         offset);
    // Balances the acquire above. The inner Blit only borrows the data by reference, so the
    // release has to come after it returns.
    shared->Release();
}

// Does the actual drawing, using only the shader's first subshader. A pass of -1 draws every pass
// in order, while any other value draws just that one.
void ImageFilters::Blit(ShaderPassContext& passContext, Texture* source, RenderTexture* destination, int depthSlice, const SharedMaterialData& material,
                        const char* materialName, Shader* shader, int pass, uint32_t flags, int cubeFace, const Vector2f& scale, const Vector2f& offset)
{
    GfxDevice* device = GetGfxDevice();
    ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (device == nullptr || tree == nullptr || tree->GetSubShaderCount() == 0)
        return;
    ZezadoDad::SubShader& subShader = tree->GetSubShader(0);
    const int passCount = subShader.GetPassCount();
    // With three passes, -1 and 0 to 2 are accepted, while 3 or -2 logs an error and draws
    // nothing. The check comes before any device state is changed, so returning early leaves
    // nothing to restore.
    if (pass != -1 && (pass < 0 || pass >= passCount))
    {
        ErrorStringMsg("Invalid pass number (%d) for Graphics.Blit (Material \"%s\" with %d passes)", pass, materialName != nullptr ? materialName : "",
                       passCount);
        return;
    }
    DeviceMVPMatricesState matrices(*device);
    SetAndRestoreWireframeMode wireframe(*device);
    // No XR usage on either side: single-pass stereo stays off.
    const SinglePassStereo previousStereo = device->GetSinglePassStereo();
    // Put back at the end of the method, so a return added between here and there would leave
    // stereo switched off.
    if (previousStereo != kSinglePassStereoNone)
        device->SetSinglePassStereo(kSinglePassStereoNone);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, *device);
    device->SetWorldMatrix(Matrix4x4f::identity);

    SetupRenderTargetCommon(*device, destination, depthSlice, flags, cubeFace);
    const bool flip = UpdateYFlipState(source, destination);
    Rectf uvRect(0.0f, 0.0f, 1.0f, 1.0f);
    // The image can fill only part of its GPU texture, so the UVs stop at the edge of the data.
    // With 100 texels of data in a 128-texel-wide surface, U runs from 0 to 0.78125 and the unused
    // border is never sampled.
    if (source != nullptr && source->GetUsageMode() == TextureUsageMode(6) && source->GetGPUWidth() > 0 && source->GetGPUHeight() > 0)
        uvRect = Rectf(0.0f, 0.0f, float(source->GetDataWidth()) / float(source->GetGPUWidth()),
                       float(source->GetDataHeight()) / float(source->GetGPUHeight()));

    MaterialKeywordState keywordState;
    keywordState.shader = material.shader;
    keywordState.keywords = material.keywords;
    {
        ApplyKeywords applied(shader, keywordState, passContext);
        ShaderPropertySheet local(kMemTempAlloc);
        local.ReservePropertyCount(8);
        local.ReserveValueBuffer(160);
        // Scale and offset reach the shader only through _MainTex_ST, scale in xy and offset in
        // zw, so without kBlitSetMainTexture they have no effect.
        if ((flags & kBlitSetMainTexture) != 0 && source != nullptr)
        {
            local.SetTextureWithNoAuxiliaryProperties(MainTexName(), source->GetTextureID(), source->GetDimension(), source->GetVRUsage());
            local.SetVector(MainTexSTName(), Vector4f(scale.x, scale.y, offset.x, offset.y), 0);
        }
        // The quad is built once, with flip and UVs baked in, and drawn again for each pass.
        if (GraphicsHelper::CreateQuadChunk(*device, flip, uvRect))
        {
            const int first = pass == -1 ? 0 : pass;
            const int end = pass == -1 ? passCount : pass + 1;
            for (int p = first; p < end; ++p)
            {
                const int mask = subShader.GetPass(p)->ApplyPass(device, material.stateKey, &material.properties, passContext, shader, 0, p, nullptr,
                                                                 nullptr, nullptr);
                // -1 means the pass couldn't be applied; it is skipped and the remaining passes
                // still run.
                if (mask == -1)
                    continue;
                // Set after ApplyPass and again for every pass, so the blit's own _MainTex and
                // _MainTex_ST take the place of the material's values for this draw.
                device->SetShaderPropertiesCopied(local);
                GraphicsHelper::RenderQuadChunk(*device, mask);
            }
        }
    }
    if (previousStereo != kSinglePassStereoNone)
        device->SetSinglePassStereo(previousStereo);
}
