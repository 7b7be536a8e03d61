/*
 * Turns a custom render texture's settings into what a draw needs: per-zone arrays cut into
 * batches, a second buffer that matches the texture's descriptor, and links to the custom textures
 * its materials read. Tick drives this: it creates the target, rebuilds the zone arrays when they
 * are dirty, checks the second buffer, then compares the material CRCs with the stored ones. A
 * changed CRC re-reads the links and requests an update from the manager. AwakeFromLoad joins the
 * process-wide manager; MainThreadCleanup leaves it, then drops the links and the second buffer.
 */
#include "Runtime/Graphics/CustomRenderTexture.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Material.h"

#include <cmath>
#include <string>

// The type table reserves no ID for this class; 86 is free and stays with
// it in every file written from now on.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(CustomRenderTexture)
ZELTO_REGISTER_CLASS(CustomRenderTexture, "CustomRenderTexture", "", 86, kTypeNoFlags)

CustomRenderTexture::CustomRenderTexture(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode)
    , m_Centers(kMemTexture)
    , m_SizesAndRotations(kMemTexture)
    , m_PrimitiveIDs(kMemTexture)
    , m_PassData(kMemTexture)
{
}

// Links are raw pointers held on both sides, so other textures must drop theirs before this
// object's memory goes. After MainThreadCleanup the sets are already empty and this does nothing.
CustomRenderTexture::~CustomRenderTexture()
{
    UnlinkDependencies();
}

bool CustomRenderTexture::HasSupportedVolumeDepth() const
{
    // Only a 3D texture can fail, and the limit itself passes: with a limit of 2048, a depth of
    // 2048 is accepted and 2049 is not.
    const RenderTextureDesc& desc = GetRenderTextureDesc();
    return desc.dimension != kTexDim3D || desc.volumeDepth <= GetGraphicsCaps().maxTextureSize;
}

void CustomRenderTexture::LogUnsupportedVolumeDepth() const
{
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                               "Custom render texture '%s': a volume depth of %d is deeper than the largest texture the device makes (%d); "
                               "the texture is not drawn.",
                               GetName(), GetRenderTextureDesc().volumeDepth, GetGraphicsCaps().maxTextureSize);
}

void CustomRenderTexture::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Loading may have changed the size, the pass or the zones, so the next Tick must rebuild the
    // zone arrays.
    m_UpdateDataDirty = true;
    if (!HasSupportedVolumeDepth())
    {
        LogUnsupportedVolumeDepth();
        // The pointers are compared before m_JoinedManager is used, so only the current
        // process-wide manager is ever called.
        if (m_JoinedManager != nullptr && m_JoinedManager == GetCustomRenderTextureManager())
            m_JoinedManager->Unregister(*this);
        m_JoinedManager = nullptr;
        return;
    }
    CustomRenderTextureManager* manager = GetCustomRenderTextureManager();
    // Waking can happen more than once: a texture that has joined, or that the manager already
    // knows, is not registered again.
    if (manager != nullptr && m_JoinedManager == nullptr && manager->FindCustom(this) == nullptr)
    {
        manager->Register(*this);
        m_JoinedManager = manager;
    }
}

void CustomRenderTexture::MainThreadCleanup()
{
    // A manager that went away first has already forgotten this texture.
    if (m_JoinedManager != nullptr && m_JoinedManager == GetCustomRenderTextureManager())
        m_JoinedManager->Unregister(*this);
    m_JoinedManager = nullptr;
    UnlinkDependencies();
    // With the flag off, the check below takes its destroy branch and skips the creating one. Left
    // on, a matching second buffer would be kept.
    m_DoubleBuffered = false;
    CheckDoubleBufferConsistency();
    Super::MainThreadCleanup();
}

// Storing the material requests nothing by itself; Tick notices the change when the new material's
// CRC differs from the stored one.
void CustomRenderTexture::SetMaterial(Material* material) { m_Material = material; }
Material* CustomRenderTexture::GetMaterial() const { return m_Material; }
void CustomRenderTexture::SetInitMaterial(Material* material) { m_InitMaterial = material; }
Material* CustomRenderTexture::GetInitMaterial() const { return m_InitMaterial; }
void CustomRenderTexture::SetInitTexture(Texture* texture) { m_InitTexture = texture; }
Texture* CustomRenderTexture::GetInitTexture() const { return m_InitTexture; }

// ---- zone data ----------------------------------------------------------

void CustomRenderTexture::AddZoneEntry(const Vector4f& center, const Vector4f& sizeRotation, uint32_t primitiveID, int32_t pass, bool needSwap)
{
    // The three arrays grow together, so one index names the same zone in each. The zone counts in
    // m_PassData add up to their length, so a batch's first zone is the sum of the counts before
    // it.
    m_Centers.push_back(center);
    m_SizesAndRotations.push_back(sizeRotation);
    m_PrimitiveIDs.push_back(primitiveID);
    // A pass of -1 stands for m_ShaderPass. With m_ShaderPass at 2, passes -1 and 2 share a batch
    // but -1 and 3 do not; this is why SetShaderPass marks the data dirty.
    auto matches = [this](int32_t a, int32_t b) {
        return a == b || ((a == -1 || a == m_ShaderPass) && (b == -1 || b == m_ShaderPass));
    };
    if (!m_PassData.empty())
    {
        UpdatePassData& last = m_PassData.back();
        // Only the last batch may grow, which keeps the zones in order. Seventeen plain zones of
        // one pass give batches of 16 and 1. A zone that needs a swap opens a new batch, which
        // later plain zones may join.
        if (last.zoneCount < kMaxZonesPerDraw && !needSwap && matches(last.pass, pass))
        {
            ++last.zoneCount;
            return;
        }
    }
    m_PassData.push_back(UpdatePassData{ pass, 1, uint8_t(needSwap ? 1 : 0) });
}

// The wrap test works in normalised space throughout: the centre is divided
// by the texture's size in pixel space, and so is the zone's bounding
// radius (per axis, so a non-square texture keeps the circle's extent in
// each direction). The copies are shifted in the zone's own space.
void CustomRenderTexture::HandleBoundaryWrapping(const UpdateZoneInfo& zone, const Vector4f& center, const Vector4f& sizeRotation, uint32_t primitiveID)
{
    const bool pixels = m_ZoneSpace == kZoneSpacePixel;
    const float W = pixels ? float(GetDataWidth()) : 1.0f;
    const float H = pixels ? float(GetDataHeight()) : 1.0f;
    const float x = center.x / W;
    const float y = center.y / H;
    // Half the zone's diagonal bounds it at any rotation, so the rotation is not needed here. A
    // normalised zone of 0.4 x 0.3 has r = sqrt(0.04 + 0.0225) = 0.25; centred at (0.9, 0.5) it
    // reaches x = 1.15, crosses the right edge only, and gets one copy centred at (-0.1, 0.5).
    const float r = std::sqrt((zone.size[0] * 0.5f) * (zone.size[0] * 0.5f) + (zone.size[1] * 0.5f) * (zone.size[1] * 0.5f));
    const float rx = r / W;
    const float ry = r / H;
    const bool right = x + rx > 1.0f, left = x - rx < 0.0f, top = y + ry > 1.0f, bottom = y - ry < 0.0f;
    auto add = [&](float dx, float dy) {
        AddZoneEntry(Vector4f(center.x + dx, center.y + dy, center.z, center.w), sizeRotation, primitiveID, zone.passIndex, zone.needSwap);
    };
    if (right)
        add(-W, 0.0f);
    if (left)
        add(W, 0.0f);
    if (top)
        add(0.0f, -H);
    if (bottom)
        add(0.0f, H);
    // A zone over a corner also shows up in the opposite corner, so crossing right and top adds
    // three copies: by (-W, 0), (0, -H) and (-W, -H).
    if (right && top)
        add(-W, -H);
    if (right && bottom)
        add(-W, H);
    if (left && top)
        add(W, -H);
    if (left && bottom)
        add(W, H);
}

void CustomRenderTexture::CheckUpdateDataConsistency()
{
    if (!m_UpdateDataDirty)
        return;
    m_UpdateDataDirty = false;
    // All four arrays are emptied together, since the batch counts only make sense for the entries
    // they were built with.
    m_Centers.clear();
    m_SizesAndRotations.clear();
    m_PrimitiveIDs.clear();
    m_PassData.clear();
    if (!m_Zones.empty())
    {
        for (size_t i = 0; i < m_Zones.size(); ++i)
        {
            const UpdateZoneInfo& z = m_Zones[i];
            const Vector4f center(z.center[0], z.center[1], z.center[2], 0.0f);
            const Vector4f sizeRotation(z.size[0], z.size[1], z.size[2], z.rotation);
            // The primitive ID is the zone's index, and wrapped copies share it: zone 1 crossing
            // the right and top edges yields four entries, all with ID 1.
            AddZoneEntry(center, sizeRotation, uint32_t(i), z.passIndex, z.needSwap);
            if (m_WrapZones)
                HandleBoundaryWrapping(z, center, sizeRotation, uint32_t(i));
        }
        return;
    }
    // Without zones, one entry covers the whole texture with the default pass. In pixel space a
    // 256 x 128 texture of depth 1 gets centre (128, 64, 0.5) and size (256, 128, 1).
    if (m_ZoneSpace == kZoneSpacePixel)
    {
        const float w = float(GetDataWidth());
        const float h = float(GetDataHeight());
        const float d = float(GetRenderTextureDesc().volumeDepth);
        AddZoneEntry(Vector4f(w * 0.5f, h * 0.5f, d * 0.5f, 0.0f), Vector4f(w, h, d, 0.0f), 0, -1, false);
    }
    else
        AddZoneEntry(Vector4f(0.5f, 0.5f, 0.5f, 0.0f), Vector4f(1.0f, 1.0f, 1.0f, 0.0f), 0, -1, false);
}

// ---- double buffering -----------------------------------------------------

RenderTexture* CustomRenderTexture::GetRenderTexture() const
{
    return (m_DoubleBuffered && m_DoubleBuffer != nullptr) ? m_DoubleBuffer : const_cast<CustomRenderTexture*>(this);
}

void CustomRenderTexture::CheckDoubleBufferConsistency()
{
    // Destroying comes before creating, so a changed descriptor is handled in one call: the stale
    // buffer goes here and its replacement is made below.
    if (m_DoubleBuffer != nullptr)
    {
        const RenderTextureDesc& a = GetRenderTextureDesc();
        const RenderTextureDesc& b = m_DoubleBuffer->GetRenderTextureDesc();
        // Only flags that CreateDoubleBuffer copies are compared. It also sets
        // kRTFlagCreatedFromScript, and comparing that flag would rebuild the buffer on each Tick
        // for a texture without it. The fields compared below must likewise be ones it copies.
        const uint32_t flags = kRTFlagSRGB | kRTFlagMipMap | kRTFlagGenerateMips;
        const bool differs = a.width != b.width || a.height != b.height || a.volumeDepth != b.volumeDepth || a.colorFormat != b.colorFormat ||
            a.dimension != b.dimension || (a.flags & flags) != (b.flags & flags) || a.depthFormat != b.depthFormat;
        if (!m_DoubleBuffered || differs)
        {
            if (m_DoubleBuffer->IsCreated())
                m_DoubleBuffer->Release();
            DestroySingleObject(m_DoubleBuffer);
            m_DoubleBuffer = nullptr;
        }
    }
    if (m_DoubleBuffered && m_DoubleBuffer == nullptr)
        CreateDoubleBuffer();
}

void CustomRenderTexture::CreateDoubleBuffer()
{
    // The caller must have cleared m_DoubleBuffer, because the pointer is overwritten at the end
    // without destroying what it held.
    const RenderTextureDesc& source = GetRenderTextureDesc();
    RenderTextureDesc desc;
    desc.width = source.width;
    desc.height = source.height;
    desc.volumeDepth = source.volumeDepth;
    desc.colorFormat = source.colorFormat;
    desc.dimension = source.dimension;
    desc.depthFormat = source.depthFormat;
    const uint32_t copied = kRTFlagSRGB | kRTFlagMipMap | kRTFlagGenerateMips;
    // The three copied flags are cleared first so that a default in the new descriptor cannot
    // survive when the source has it off.
    desc.flags = (desc.flags & ~copied) | (source.flags & copied) | kRTFlagCreatedFromScript;
    RenderTexture* buffer = Object::Produce<RenderTexture>();
    buffer->Reset();
    buffer->SetHideFlags(Object::HideFlags(61));
    buffer->SetName((std::string(GetName()) + "_2").c_str());
    buffer->SetRenderTextureDesc(desc);
    buffer->AwakeFromLoad(AwakeFromLoadMode(4));
    buffer->Create();
    m_DoubleBuffer = buffer;
}

void CustomRenderTexture::Swap(CustomRenderTextureManager& manager)
{
    // Without a second buffer GetRenderTexture returns the texture itself, so there is nothing to
    // copy back.
    if (m_DoubleBuffered && m_DoubleBuffer != nullptr)
        manager.GetBackend().CopyTexture(*m_DoubleBuffer, *this);
}

// ---- dependencies ---------------------------------------------------------

void CustomRenderTexture::AddChild(CustomRenderTexture* child)
{
    // Null is accepted so that callers can pass a FindCustom result straight in. Refusing itself
    // keeps a texture from becoming its own parent.
    if (child == nullptr || child == this)
        return;
    m_Children.insert(child);
    child->m_Parents.insert(this);
}

void CustomRenderTexture::UnlinkDependencies()
{
    for (CustomRenderTexture* child : m_Children)
        child->m_Parents.erase(this);
    m_Children.clear();
    for (CustomRenderTexture* parent : m_Parents)
        parent->m_Children.erase(this);
    m_Parents.clear();
}

void CustomRenderTexture::ComputeTextureDependencies(CustomRenderTextureManager& manager)
{
    CustomRenderTextureBackend& backend = manager.GetBackend();
    Material* material = m_Material;
    Material* initMaterial = m_InitMaterial;
    // Storing the CRCs here, under the same conditions as in Tick, is what stops Tick from
    // requesting another update next time.
    m_MaterialCRC = material != nullptr ? backend.ComputeMaterialCRC(*material) : 0;
    m_InitMaterialCRC = (m_InitSource == kInitFromMaterial && initMaterial != nullptr) ? backend.ComputeMaterialCRC(*initMaterial) : 0;
    // Only links to children are rebuilt. Those in m_Parents come from the other textures'
    // materials and stay.
    for (CustomRenderTexture* child : m_Children)
        child->m_Parents.erase(this);
    m_Children.clear();
    AddChild(manager.FindCustom(m_InitTexture));
    dynamic_array<Texture*> textures(kMemTempAlloc);
    for (Material* reads : { material, initMaterial })
    {
        if (reads == nullptr)
            continue;
        // GetMaterialTextures may append, so the list is emptied before each material.
        textures.clear();
        backend.GetMaterialTextures(*reads, textures);
        for (Texture* texture : textures)
            AddChild(manager.FindCustom(texture));
    }
}

std::set<CustomRenderTexture*> CustomRenderTexture::GetDependenciesRecursive() const
{
    std::set<CustomRenderTexture*> found;
    std::vector<const CustomRenderTexture*> stack{ this };
    while (!stack.empty())
    {
        const CustomRenderTexture* t = stack.back();
        stack.pop_back();
        // The result doubles as the visited set, so each texture is pushed once and cycles end.
        // For A -> B -> C -> A, starting at A gives B and C.
        for (CustomRenderTexture* child : t->m_Children)
            if (child != this && found.insert(child).second)
                stack.push_back(child);
    }
    return found;
}

// ---- per frame ------------------------------------------------------------

void CustomRenderTexture::Tick(CustomRenderTextureManager& manager, float dt)
{
    m_AccumulatedTime += dt;
    if (!IsCreated())
        Create();
    CheckUpdateDataConsistency();
    CheckDoubleBufferConsistency();
    CustomRenderTextureBackend& backend = manager.GetBackend();
    Material* material = m_Material;
    Material* initMaterial = m_InitMaterial;
    const uint32_t crc = material != nullptr ? backend.ComputeMaterialCRC(*material) : 0;
    const uint32_t initCrc = (m_InitSource == kInitFromMaterial && initMaterial != nullptr) ? backend.ComputeMaterialCRC(*initMaterial) : 0;
    // A missing material counts as CRC 0, so removing one with a non-zero CRC is a change too, as
    // is the first Tick of a texture whose material has a non-zero CRC.
    if (crc != m_MaterialCRC || (m_InitSource == kInitFromMaterial && initCrc != m_InitMaterialCRC))
    {
        // The links are refreshed before the request, so the manager sees the current dependencies
        // when the update is triggered.
        ComputeTextureDependencies(manager);
        manager.TriggerUpdate(*this, 1);
    }
}
