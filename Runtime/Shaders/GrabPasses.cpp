/*
 * Copies the rendered image into pooled textures and publishes them in property sheets. Both ways
 * in meet in GetSizedTexture, which shapes a texture with GetDesiredRenderTextureDesc and records
 * it in the static frame state. The immediate path copies pixels there and then, while Add only
 * reserves the texture and leaves the copy to ApplyGrabPass. A GrabPasses set owns its entries but
 * not their textures, so its entries must not be applied once the frame state has been cleared.
 */
#include "Runtime/Shaders/GrabPasses.h"

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/SavedProperties.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <utility>

using ZezadoDad::FastPropertyName;

namespace
{
    const char kGrabTextureName[] = "GrabPass Temp";
    // Flags of a grab texture: generated mips, vertical flip allowed; with
    // dynamic scaling; and each with sRGB read/write (the alternatives).
    const uint32_t kGrabFlags = kRTFlagGenerateMips | kRTFlagAllowVerticalFlip;
    const uint32_t kGrabFlagsDynamic = kGrabFlags | kRTFlagDynamicScale;

    // The grabs of the current render loop.
    struct GrabPassState
    {
        RenderTexture* shared = nullptr;
        // Keyed by property name index. A texture may be null when the pool gave none.
        dynamic_array<std::pair<int32_t, RenderTexture*> > named{ kMemShader };
    };
    GrabPassState& State()
    {
        static GrabPassState s_State;
        return s_State;
    }

    void ReleaseToPool(RenderTexture* texture)
    {
        RenderBufferManager* manager = GetRenderBufferManagerPtr();
        if (texture != nullptr && manager != nullptr)
            manager->GetTextures().ReleaseTempBuffer(texture);
    }

    RenderTexture* TakeFromPool(const RenderTextureDesc& desc)
    {
        RenderBufferManager* manager = GetRenderBufferManagerPtr();
        if (manager == nullptr)
            return nullptr;
        RenderTexture* texture = manager->GetTextures().GetTempBuffer(desc);
        if (texture != nullptr)
            texture->SetName(kGrabTextureName);
        return texture;
    }

    // Only an unset name counts as the default. A pass that spells out "_GrabTexture" gets the
    // same property index but is treated as a named grab.
    FastPropertyName GrabName(FastPropertyName textureName, bool& defaultName)
    {
        defaultName = !textureName.IsValid();
        return defaultName ? GetGrabTexturePropertyName() : textureName;
    }

    // Publishes the texture under the name in the sheet, scale (1, 1) and
    // offset (0, 0).
    void Publish(ShaderPropertySheet& sheet, FastPropertyName name, RenderTexture* texture)
    {
        sheet.SetTextureWithPlacement(ZezadoDad::FastTexturePropertyName(name), texture, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    }
}

FastPropertyName GetGrabTexturePropertyName()
{
    static const FastPropertyName s_Name("_GrabTexture");
    return s_Name;
}

RenderTextureDesc GetDesiredRenderTextureDesc(const GrabPassCamera& camera)
{
    RenderTextureDesc desc;
    desc.width = 256;
    desc.height = 256;
    desc.antiAliasing = 1;
    desc.volumeDepth = 1;
    desc.mipCount = -1;
    desc.colorFormat = kFormatRGBA8_UNorm;
    desc.stencilFormat = kFormatNone;
    desc.dimension = kTexDim2D;
    desc.shadowSamplingMode = kShadowSamplingNone;
    desc.vrUsage = kVRTextureUsageNone;
    desc.flags = kGrabFlags;
    desc.memoryless = kRTMemorylessNone;
    uint32_t alternative = kGrabFlags | kRTFlagSRGB;
    // An active render target takes precedence over the camera's own size and format. Its
    // antiAliasing is not copied, so the grab texture stays at 1 even for a multisampled target.
    if (RenderTexture* active = RenderTexture::GetActive(0))
    {
        const RenderTextureDesc& activeDesc = active->GetRenderTextureDesc();
        desc.width = activeDesc.width;
        desc.height = activeDesc.height;
        desc.volumeDepth = activeDesc.volumeDepth;
        desc.dimension = activeDesc.dimension;
        desc.colorFormat = activeDesc.colorFormat;
        if (active->GetUseDynamicScale())
        {
            desc.flags = kGrabFlagsDynamic;
            alternative = kGrabFlagsDynamic | kRTFlagSRGB;
        }
    }
    else
    {
        desc.width = camera.pixelRect.width;
        desc.height = camera.pixelRect.height;
        desc.colorFormat = camera.colorFormat;
        if (camera.dynamicResolution)
        {
            desc.flags = kGrabFlagsDynamic;
            alternative = kGrabFlagsDynamic | kRTFlagSRGB;
        }
    }
    // The grab copies colour only.
    desc.depthFormat = kDepthFormatNone;
    // The alternative is the flag set chosen above plus kRTFlagSRGB, so the dynamic-scale bit
    // survives. With kFormatRGBA8_UNorm as the default, a grab in that format keeps its flags and
    // one in another format gains sRGB.
    if (camera.defaultColorFormat != kFormatNone && desc.colorFormat != camera.defaultColorFormat)
        desc.flags = alternative;
    return desc;
}

RenderTexture* GetSizedTexture(const GrabPassCamera& camera, FastPropertyName name, bool defaultName, bool grabNow, bool& reused)
{
    const RenderTextureDesc desc = GetDesiredRenderTextureDesc(camera);
    // With an active 1920x1080 target the grab covers (0, 0, 1920, 1080). Without one, a pixelRect
    // of (100, 50, 640, 360) keeps its offset and fills a 640x360 texture.
    const RectInt rect = RenderTexture::GetActive(0) != nullptr ? RectInt(0, 0, desc.width, desc.height) : camera.pixelRect;
    reused = false;
    GrabPassState& state = State();
    RenderTexture* texture = nullptr;
    if (defaultName)
    {
        // Released before the next is taken, so the pool can hand the same texture out again.
        ReleaseToPool(state.shared);
        state.shared = nullptr;
        texture = TakeFromPool(desc);
        state.shared = texture;
    }
    else
    {
        std::pair<int32_t, RenderTexture*>* slot = nullptr;
        for (auto& entry : state.named)
            if (entry.first == name.index)
            {
                slot = &entry;
                break;
            }
        if (slot != nullptr)
        {
            reused = true;
            // Returning here skips GrabPixels even when grabNow is set, which is what limits a
            // named grab to one copy per render loop. The texture keeps the size and format of the
            // first request.
            if (slot->second != nullptr)
                return slot->second;
            // A slot whose texture could not be had: try again.
            texture = TakeFromPool(desc);
            slot->second = texture;
            reused = false;
        }
        else
        {
            texture = TakeFromPool(desc);
            // Recorded even when null, so a later request finds the slot and retries instead of
            // adding a second one.
            state.named.emplace_back(name.index, texture);
        }
    }
    if (texture == nullptr)
        return nullptr;
    texture->Create();
    texture->CorrectVerticalTexelSize(false);
    if (grabNow)
        texture->GrabPixels(rect.x, rect.y, rect.width, rect.height);
    texture->SetFilterMode(1);
    return texture;
}

void ClearGrabPassFrameState()
{
    GrabPassState& state = State();
    // Releasing and forgetting belong together: a pointer left here would be released again by the
    // next call.
    ReleaseToPool(state.shared);
    state.shared = nullptr;
    for (auto& entry : state.named)
        ReleaseToPool(entry.second);
    state.named.clear();
}

void GrabPassesDidClearAllTempRenderTextures()
{
    GrabPassState& state = State();
    state.shared = nullptr;
    state.named.clear();
}

GrabPasses::GrabPasses(MemLabelId label)
    : m_Label(label)
{
}

GrabPasses::~GrabPasses()
{
    for (auto& kv : m_Entries)
    {
        Entry* entry = kv.second;
        ZELTO_DELETE(entry, m_Label);
    }
}

const GrabPasses::Entry* GrabPasses::Find(FastPropertyName name) const
{
    bool defaultName = false;
    auto it = m_Entries.find(GrabName(name, defaultName).index);
    return it != m_Entries.end() ? it->second : nullptr;
}

bool GrabPasses::Add(FastPropertyName textureName, const GrabPassCamera& camera, ShaderPropertySheet& globalSheet)
{
    bool defaultName = false;
    const FastPropertyName name = GrabName(textureName, defaultName);
    auto it = m_Entries.find(name.index);
    if (it != m_Entries.end())
    {
        // A repeated name keeps the first camera's texture and rectangle. Only the entry's copy of
        // the descriptor can change, gaining the sRGB flag.
        if ((GetDesiredRenderTextureDesc(camera).flags & kRTFlagSRGB) != 0)
            it->second->desc.flags |= kRTFlagSRGB;
        return true;
    }
    bool reused = false;
    RenderTexture* texture = GetSizedTexture(camera, name, defaultName, false, reused);
    // Failing here leaves m_Entries and globalSheet untouched. A texture already taken stays in
    // the frame state until that is cleared.
    if (texture == nullptr || !texture->GetColorSurfaceHandle().IsValid())
        return false;
    Entry* entry = ZELTO_NEW(Entry, m_Label)(m_Label);
    const RenderTextureDesc& desc = texture->GetRenderTextureDesc();
    // For a multisampled texture the pixels go to the resolved surface when there is one.
    entry->colorSurface = desc.antiAliasing > 1 && texture->GetResolvedColorSurfaceHandle().IsValid()
        ? texture->GetResolvedColorSurfaceHandle() : texture->GetColorSurfaceHandle();
    if (camera.stereoTarget)
    {
        if (camera.targetTexture != nullptr)
            entry->rect = RectInt(0, 0, camera.targetTexture->GetDataWidth(), camera.targetTexture->GetDataHeight());
    }
    else
        entry->rect = camera.renderRect;
    texture->FitGivenRect(entry->rect.x, entry->rect.y, entry->rect.width, entry->rect.height);
    Publish(entry->sheet, name, texture);
    // A new named grab starts at 0 and a default one at kDefaultName. A reused named texture
    // starts as kGrabbed, so ApplyGrabPass does not copy into it again.
    entry->flags = uint8_t((defaultName ? kDefaultName : 0) | (reused ? kGrabbed : 0));
    entry->desc = desc;
    m_Entries.emplace(name.index, entry);
    globalSheet.CopyTextureWithAuxiliaryPropertiesFrom(name, entry->sheet);
    return true;
}

void GrabPasses::ApplyGrabPass(FastPropertyName textureName, ShaderPropertySheet& contextSheet)
{
    bool defaultName = false;
    const FastPropertyName name = GrabName(textureName, defaultName);
    auto it = m_Entries.find(name.index);
    if (it == m_Entries.end())
        return;
    Entry& entry = *it->second;
    // A named entry goes from 0 to kGrabbed on its first application and is skipped afterwards. A
    // default entry goes from 1 to 3, and its kDefaultName bit keeps it grabbing each time.
    const bool namedAndGrabbed = (entry.flags & kGrabbed) != 0 && (entry.flags & kDefaultName) == 0;
    if (!namedAndGrabbed)
    {
        RenderTexture::GrabPixels(entry.colorSurface, RenderSurfaceHandle(), entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
        entry.flags |= kGrabbed;
    }
    // Done even when the copy was skipped, since the context's sheet may not have the texture yet.
    contextSheet.CopyTextureWithAuxiliaryPropertiesFrom(name, entry.sheet);
}

void GrabPasses::ApplyGrabPassMainThread(FastPropertyName textureName, const GrabPassCamera* currentCamera, ShaderPropertySheet& contextSheet)
{
    if (currentCamera == nullptr)
        return;
    bool defaultName = false;
    const FastPropertyName name = GrabName(textureName, defaultName);
    bool reused = false;
    // `reused` needs no check: GetSizedTexture has already left out the second copy, and the
    // texture still has to be published in this sheet.
    if (RenderTexture* texture = GetSizedTexture(*currentCamera, name, defaultName, true, reused))
        Publish(contextSheet, name, texture);
}
