/*
 * Keeps a list of lightmap texture references and derives from it the table of texture IDs that
 * render jobs read. Changes to the list end in Rebuild, which resolves the textures and refills
 * the table slot for slot. Code that alters the shared record calls UnshareData first and fetches
 * the pointer afterwards, so a reader's record stays as it was. The scene ranges remember which
 * slice of the list a scene brought: AppendLightmaps adds a slice at the end, and RemoveLightmaps
 * cuts one out and returns the shift that the caller must apply to renderer indices.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)
ZELTO_REGISTER_CLASS(LightmapSettings, "LightmapSettings", "", 157, kTypeIsSealed)

const LightmapTextureIDs kEmptyLightmapData = {};
// Look-ups beyond the table return a reference to this entry, so it has to outlive the records.
const RealtimeLightmapIDData kEmptyRealtimeLightmapData = {};

namespace
{
    // The realtime GI output's irradiance format; shared-exponent RGB9e5
    // (22) until a realtime GI runtime picks another.
    const int kRealtimeIrradianceFormat = 22;
}

const char* GetLightmapsModeName(int32_t mode) { return mode == kNonDirectionalLightmapsMode ? "Non-Directional" : "Directional"; }

// ---- shared record ------------------------------------------------------------------------

SharedLightmapSettingsData::SharedLightmapSettingsData(MemLabelId label)
    : m_MemLabel(label), m_LightmapTextureIDs(label), m_RealtimeLightmapIDs(label)
{
}

// The reference count is left out on purpose of the list: a copy starts at 1, the reference of
// whoever made it. A field added to the record must be added here too, or copies silently fall
// back to its default.
SharedLightmapSettingsData::SharedLightmapSettingsData(const SharedLightmapSettingsData& other)
    : m_MemLabel(other.m_MemLabel), m_LegacyLightingMode(other.m_LegacyLightingMode), m_LightmapsMode(other.m_LightmapsMode),
      m_AnyShadowMask(other.m_AnyShadowMask), m_LightmapTextureIDs(other.m_LightmapTextureIDs, other.m_MemLabel),
      m_RealtimeLightmapIDs(other.m_RealtimeLightmapIDs, other.m_MemLabel), m_GISettings(other.m_GISettings)
{
}

SharedLightmapSettingsData* SharedLightmapSettingsData::Create()
{
    return ZELTO_NEW(SharedLightmapSettingsData, kMemDefault)(kMemDefault);
}

// The release decrement and the acquire fence pair up, so that what other threads did with the
// record happens before its deletion by whichever thread drops the last reference.
void SharedLightmapSettingsData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    std::atomic_thread_fence(std::memory_order_acquire);
    SharedLightmapSettingsData* self = this;
    // The label lives inside the object being deleted, so it is copied out first.
    const MemLabelId label = m_MemLabel;
    ZELTO_DELETE(self, label);
}

// ---- the object ---------------------------------------------------------------------------

LightmapSettings::LightmapSettings(MemLabelId label, ObjectCreationMode mode)
    : LevelGameManager(label, mode), m_Lightmaps(kMemDynamicArray), m_LightmapSceneRanges(kMemGI)
{
    m_SharedData = SharedLightmapSettingsData::Create();
}

LightmapSettings::~LightmapSettings() { ThreadedCleanup(); }

// Clearing the pointer keeps a second call from giving back the same reference twice.
void LightmapSettings::ThreadedCleanup()
{
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
}

SharedLightmapSettingsData* LightmapSettings::GetSharedData()
{
    if (m_SharedData == nullptr)
        m_SharedData = SharedLightmapSettingsData::Create();
    return m_SharedData;
}

// The object's own reference keeps the record alive while the caller's is added. The count is then
// at least 2, so the next change goes to a copy until the caller calls Release.
SharedLightmapSettingsData* LightmapSettings::AcquireSharedData()
{
    SharedLightmapSettingsData* data = GetSharedData();
    data->AddRef();
    return data;
}

// A count of 1 means that this object is the sole holder and may write in place. Otherwise the
// copy, with its own count of 1, takes the record's place and the old one lives on until its
// readers release it. A pointer obtained from GetSharedData before this call may be stale after
// it.
void LightmapSettings::UnshareData()
{
    if (m_SharedData == nullptr || m_SharedData->GetRefCount() == 1)
        return;
    SharedLightmapSettingsData* copy = ZELTO_NEW(SharedLightmapSettingsData, kMemDefault)(*m_SharedData);
    // Released only after copying, since a reader may have let go meanwhile and this could be the
    // last reference.
    m_SharedData->Release();
    m_SharedData = copy;
}

void LightmapSettings::Reset()
{
    Super::Reset();
    m_UseShadowmask = true;
    UnshareData();
    GetSharedData()->m_GISettings.Reset();
}

// Loading fills in the texture references but not their IDs, so the table is derived here.
void LightmapSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    Rebuild();
}

void LightmapSettings::FinishTransfer()
{
    SharedLightmapSettingsData* data = GetSharedData();
    if (data->m_LegacyLightingMode != 2)
        return;
    UnshareData();
    // Fetched again because UnshareData may have replaced the record.
    data = GetSharedData();
    data->m_LegacyLightingMode = 1;
    data->m_GISettings.m_EnableBakedLightmaps = true;
    data->m_GISettings.m_EnableRealtimeLightmaps = false;
}

TextureID LightmapSettings::GetTextureIDOrBlackFallback(const Texture2D* texture)
{
    if (texture != nullptr)
        return texture->GetTextureID();
    const Texture2D* black = builtintex::GetBlackTexture();
    return black != nullptr ? black->GetTextureID() : TextureID();
}

// Slot i of the table matches m_Lightmaps[i], which lets a renderer's lightmap index address both.
void LightmapSettings::Rebuild()
{
    UnshareData();
    SharedLightmapSettingsData* data = GetSharedData();
    data->m_LightmapTextureIDs.clear_dealloc();
    data->m_AnyShadowMask = false;
    data->m_LightmapTextureIDs.resize_initialized(m_Lightmaps.size(), LightmapTextureIDs(), dynamic_array_detail::kGrowExact);
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        const LightmapData& lightmap = m_Lightmaps[i];
        const Texture2D* shadowMask = lightmap.m_ShadowMask.ForceLoadPtr();
        data->m_LightmapTextureIDs[i].m_Lightmap = GetTextureIDOrBlackFallback(lightmap.m_Lightmap.ForceLoadPtr());
        data->m_LightmapTextureIDs[i].m_DirLightmap = GetTextureIDOrBlackFallback(lightmap.m_DirLightmap.ForceLoadPtr());
        data->m_LightmapTextureIDs[i].m_ShadowMask = GetTextureIDOrBlackFallback(shadowMask);
        // Tested on the texture itself: after the black fallback, the ID no longer tells whether a
        // shadow mask was present.
        if (shadowMask != nullptr)
            data->m_AnyShadowMask = true;
    }
}

// The scene ranges are left alone here, so they may no longer fit the new list.
void LightmapSettings::SetLightmaps(const dynamic_array<LightmapData>& lightmaps)
{
    m_Lightmaps.assign(lightmaps.begin(), lightmaps.end());
    Rebuild();
}

void LightmapSettings::SetLightmapsMode(int32_t mode)
{
    UnshareData();
    GetSharedData()->m_LightmapsMode = mode;
}

// Use the reference at once and don't keep it: after a later AcquireSharedData, writing through it
// would change a record that a reader holds.
GISettings& LightmapSettings::GetWritableGISettings()
{
    UnshareData();
    return GetSharedData()->m_GISettings;
}

void LightmapSettings::AppendLightmaps(int sceneHandle, const dynamic_array<LightmapData>& lightmaps)
{
    const size_t n = lightmaps.size();
    if (n == 0)
        return;
    const size_t current = m_Lightmaps.size();
    // The sum may reach 65533 but not 0xFFFE (65534): with 65530 lightmaps present, 3 more are
    // accepted and 4 are refused.
    if (n + current >= 0xFFFE)
    {
        ErrorStringMsg("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ", int(n), int(kMaxLightmaps));
        return;
    }
    m_Lightmaps.insert(m_Lightmaps.end(), lightmaps.begin(), lightmaps.end());
    AppendSceneRange(sceneHandle, int(current), int(n), 0, 0, m_LightmapSceneRanges);
    Rebuild();
}

// With scenes of 3, 2 and 4 lightmaps, removing the second erases slots 3 and 4, moves the third
// scene's start from 5 to 3 and returns first 5, offset -2: index 5 becomes 3. An unknown scene,
// or the last range, returns the result as constructed, since no later range has to move.
RemapLightmapIndex LightmapSettings::RemoveLightmaps(int sceneHandle)
{
    RemapLightmapIndex result;
    const int index = FindSceneIndex(m_LightmapSceneRanges, sceneHandle);
    if (index < 0)
        return result;
    const SceneRange range = m_LightmapSceneRanges[size_t(index)];
    // A range past the lightmaps (the ranges are built here, but the
    // lightmaps may have been replaced since) is clamped to them.
    const size_t start = std::min<size_t>(size_t(std::max(range.m_Start, 0)), m_Lightmaps.size());
    const size_t count = std::min<size_t>(size_t(std::max(range.m_Count, 0)), m_Lightmaps.size() - start);
    m_Lightmaps.erase(m_Lightmaps.begin() + start, m_Lightmaps.begin() + start + count);
    m_LightmapSceneRanges.erase(m_LightmapSceneRanges.begin() + index);
    // After the erase, the range that followed the removed one sits at index, so the shift starts
    // there.
    for (size_t i = size_t(index); i < m_LightmapSceneRanges.size(); ++i)
        m_LightmapSceneRanges[i].m_Start -= int32_t(count);
    Rebuild();
    if (size_t(index) == m_LightmapSceneRanges.size())
        return result;
    result.m_First = uint32_t(start + count);
    result.m_Offset = -int32_t(count);
    return result;
}

// Gives all lightmaps in force to one scene as a single range from 0. With no lightmaps the ranges
// stay as they are.
void LightmapSettings::SetSceneHandle(int sceneHandle)
{
    m_EnlightenSceneMapping.SetSceneHandle(sceneHandle);
    const LightmapSettings* inForce = GetLightmapSettingsPtr();
    const size_t count = inForce != nullptr ? inForce->m_Lightmaps.size() : m_Lightmaps.size();
    if (count == 0)
        return;
    m_LightmapSceneRanges.clear();
    AppendSceneRange(sceneHandle, 0, int(count), 0, 0, m_LightmapSceneRanges);
}

// Replaces the whole table; a null pointer or a zero count leaves it empty. The ids must not point
// into this object's own table, which is freed before they are copied.
void LightmapSettings::SetDynamicGILightmapTextures(const RealtimeLightmapIDData* ids, size_t count)
{
    UnshareData();
    SharedLightmapSettingsData* data = GetSharedData();
    data->m_RealtimeLightmapIDs.clear_dealloc();
    if (count == 0 || ids == nullptr)
        return;
    data->m_RealtimeLightmapIDs.assign(ids, ids + count);
}

// The first lightmap speaks for all of them. Its stored colour space counts only when the active
// colour space is 1; without a texture, usage mode 0 and colour space 0 are used.
Vector4f LightmapSettings::GetLightmapDecodeValues() const
{
    const Texture2D* texture = m_Lightmaps.empty() ? nullptr : m_Lightmaps[0].m_Lightmap.ForceLoadPtr();
    TextureDecodeValues values;
    if (texture != nullptr)
        values = GetTextureDecodeValues(int(texture->GetUsageMode()),
                                        GetActiveColorSpace() == 1 ? texture->GetStoredColorSpace() : TextureColorSpace(0));
    else
        values = GetTextureDecodeValues(0, TextureColorSpace(0));
    return Vector4f(values.x, values.y, values.z, values.w);
}

// While the format constant is 22, x is 1. The y value is 1/2.2 in colour space 0 and 1 otherwise.
Vector4f LightmapSettings::GetRealtimeLightmapDecodeValues() const
{
    const float x = kRealtimeIrradianceFormat == 22 ? 1.0f : 5.0f;
    const float y = GetActiveColorSpace() == 0 ? 0.45454547f : 1.0f;
    return Vector4f(x, y, 0.0f, 0.0f);
}

// Takes over lightmaps, scene ranges, realtime mapping and realtime texture IDs. The lightmaps
// mode, GI settings, shadowmask switch and light probes of this object stay.
void LightmapSettings::CopyFrom(const LightmapSettings& other)
{
    if (&other == this)
        return;
    m_Lightmaps.assign(other.m_Lightmaps.begin(), other.m_Lightmaps.end());
    m_LightmapSceneRanges.assign(other.m_LightmapSceneRanges.begin(), other.m_LightmapSceneRanges.end());
    m_EnlightenSceneMapping = other.m_EnlightenSceneMapping;
    Rebuild();
    const SharedLightmapSettingsData* source = other.m_SharedData;
    if (source != nullptr)
        SetDynamicGILightmapTextures(source->m_RealtimeLightmapIDs.data(), source->m_RealtimeLightmapIDs.size());
    else
        SetDynamicGILightmapTextures(nullptr, 0);
}

// An object of another type in the slot counts as no settings.
LightmapSettings* GetLightmapSettingsPtr()
{
    Object* manager = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
    return manager != nullptr && manager->Is<LightmapSettings>() ? static_cast<LightmapSettings*>(manager) : nullptr;
}

LightmapSettings& GetLightmapSettings() { return *GetLightmapSettingsPtr(); }

LightProbes* GetLightProbes()
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    return settings != nullptr ? settings->GetLightProbes() : nullptr;
}
