/*
 * Implements the state and rules that texture kinds share, from taking a GPU handle to giving it
 * back. The setters change a field and then call ApplySettings, which sends the sampler settings
 * for the main handle to the device. The engine-wide setters store a file-level value, and those
 * for the mip limit and anisotropy can then walk the live textures to bring them into line.
 * Uploading and unloading are left to the derived kinds through virtual calls. The globals and the
 * handle map have no lock, so the code relies on being called from the main thread.
 */
#include "Runtime/Graphics/Texture.h"

#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <map>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Texture)
ZELTO_REGISTER_CLASS(Texture, "Texture", "", 27, kTypeIsAbstract | kTypeHasInitializeClass | kTypeHasCleanupClass, HasNoReferencesAttribute)

namespace
{
    // Handles of uploaded textures; main thread only. Ordered, so iteration
    // and lookups are deterministic.
    typedef std::map<uint32_t, Texture*> TextureIDMap;
    // Null until InitializeClass has run; the functions that use the map test for this, so lookups
    // find nothing and registrations are skipped until then.
    TextureIDMap* s_TextureIDMap = nullptr;

    // Number of top mip levels to leave out, as set by SetMasterTextureLimit.
    int32_t gTextureBaseLevel = 0;
    int32_t gAnisoSetting = Texture::kAnisoEnable;
    // Lower bound while anisotropy is forced on: the permitted range is then 9 to 16 instead of 1
    // to 16.
    constexpr int32_t gForceAnisoMinLevel = 9;
    constexpr int32_t gAnisoMaxLevel = 16;
    ColorSpace gActiveColorSpace = kGammaColorSpace;

    // Every live texture, unsorted or by instance ID.
    void CollectTextures(dynamic_array<Object*>& out, bool sorted)
    {
        Object::FindObjectsOfType(TypeOf<Texture>(), out, sorted);
    }
}

void Texture::InitializeClass()
{
    if (s_TextureIDMap == nullptr)
        s_TextureIDMap = ZELTO_NEW(TextureIDMap, kMemTexture)();
}

void Texture::CleanupClass()
{
    if (s_TextureIDMap != nullptr)
        ZELTO_DELETE(s_TextureIDMap, kMemTexture);
}

Texture::Texture(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
    m_TextureSettings.Reset();
    // Without a device the handle stays invalid, which is why later code tests IsValid before
    // handing it to the device.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        m_GpuTextureId = device->CreateTextureID();
}

// Frees nothing itself: the handle has to be given back by MainThreadCleanup before the object is
// destroyed.
Texture::~Texture() = default;

void Texture::MainThreadCleanup()
{
    // The map entry goes before the handle is freed. If it stayed and the device gave the number
    // out again, FindTextureByID would return this dead texture, and RegisterTextureID, which
    // keeps an existing entry, could not replace it.
    UnregisterTextureID(m_GpuTextureId);
    if (m_GpuTextureId.IsValid())
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->FreeTextureID(m_GpuTextureId);
    }
    // With the handle cleared, a repeated cleanup neither erases nor frees a number that may by
    // then belong to another texture.
    m_GpuTextureId = TextureID();
    Super::MainThreadCleanup();
}

void Texture::Reset()
{
    Super::Reset();
    m_UsageMode = kTexUsageNone;
    m_ColorSpace = kTexColorSpaceLinear;
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::SetName(const char* name)
{
    // Compared before the base class stores the new name, since afterwards the two would be equal
    // and the device would not be told.
    if (m_GpuTextureId.IsValid() && name != nullptr && std::strcmp(name, GetName()) != 0)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->SetTextureName(m_GpuTextureId, name);
    }
    Super::SetName(name);
}

void Texture::Release()
{
    // The count starts at 0, so each Release needs an earlier Retain. The object may be gone when
    // this returns and must not be used after the last Release.
    if (--m_ReferenceCount == 0)
        DestroySingleObject(this);
}

TextureColorSpace Texture::GetActiveTextureColorSpace() const
{
    return gActiveColorSpace == kLinearColorSpace ? m_ColorSpace : kTexColorSpaceLinear;
}

void Texture::ApplySettingsTo(TextureID id, bool hasMipMaps, bool npot)
{
    m_TextureSettings.Apply(GetUncheckedGfxDevice(), id, GetDimension(), hasMipMaps, GetActiveTextureColorSpace(), GetShadowSamplingMode(), npot);
}

static bool IsPowerOfTwo(int32_t v)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 100 & 99 is 96.
    // The test for v > 0 is needed because 0 would pass the bit test.
    return v > 0 && (v & (v - 1)) == 0;
}

void Texture::ApplySettings()
{
    // Uses the GPU size, not the data size: a 100x60 image scaled to 128x64 counts as a power of
    // two here.
    const bool npot = !IsPowerOfTwo(GetGPUWidth()) || !IsPowerOfTwo(GetGPUHeight());
    ApplySettingsTo(m_GpuTextureId, HasMipMap(), npot);
}

// Settles a pending file upload. A texture without a stream path returns false quietly. Otherwise
// an unfinished fence is waited for through the device, and its result decides both
// m_UploadedToDevice and the return value.
bool Texture::VerifyFileTextureUploadCompletion()
{
    if (m_StreamData.path.empty())
        return false;
    RegisterTextureID(m_GpuTextureId, this);
    if (m_AsyncFence.IsValid())
    {
        AsyncUploadManager& manager = GetAsyncUploadManager();
        if (!manager.HasCompleted(m_AsyncFence))
        {
            if (GfxDevice* device = GetUncheckedGfxDevice())
                device->SyncAsyncResourceUpload(m_AsyncFence, manager.GetQualitySettings());
        }
        // Asked again rather than assumed, because without a device nothing has waited. An upload
        // that is still unfinished falls through to the error below and keeps its fence.
        if (manager.HasCompleted(m_AsyncFence))
        {
            const bool failed = manager.HasFailed(m_AsyncFence);
            // The result can be taken only once: with the fence cleared, another call ends in the
            // error below and returns false.
            m_AsyncFence = AsyncFence();
            m_UploadedToDevice = !failed;
            return !failed;
        }
    }
    DebugStringToFile("No texture data available. Please mark the texture readable or don't instantiate it.", __FILE__, __LINE__, -1, kError,
                      GetInstanceID());
    return false;
}

void Texture::SetFilterMode(int32_t mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetAnisoLevel(int32_t level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetWrapMode(int32_t mode)
{
    // All three axes have to match before the call is skipped, since they can differ after an edit
    // through GetSettingsForEdit.
    if (m_TextureSettings.m_WrapU == mode && m_TextureSettings.m_WrapV == mode && m_TextureSettings.m_WrapW == mode)
        return;
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = mode;
    ApplySettings();
}

void Texture::SetUsageMode(TextureUsageMode mode)
{
    if (m_UsageMode == mode)
        return;
    m_UsageMode = mode;
    ApplySettings();
}

void Texture::SetStoredColorSpace(TextureColorSpace space)
{
    if (m_ColorSpace == space)
        return;
    m_ColorSpace = space;
    ApplySettings();
}

// ---- the handle map --------------------------------------------------------------------

Texture* Texture::FindTextureByID(TextureID id)
{
    if (s_TextureIDMap == nullptr)
        return nullptr;
    TextureIDMap::const_iterator it = s_TextureIDMap->find(id.m_ID);
    return it == s_TextureIDMap->end() ? nullptr : it->second;
}

void Texture::RegisterTextureID(TextureID id, Texture* texture)
{
    if (s_TextureIDMap == nullptr || !id.IsValid())
        return;
    s_TextureIDMap->emplace(id.m_ID, texture);
}

void Texture::UnregisterTextureID(TextureID id)
{
    if (s_TextureIDMap != nullptr && id.IsValid())
        s_TextureIDMap->erase(id.m_ID);
}

size_t Texture::GetTextureIDMapSizeForTests()
{
    return s_TextureIDMap == nullptr ? 0 : s_TextureIDMap->size();
}

// ---- engine-wide limits -------------------------------------------------------------------

int32_t Texture::GetMasterTextureLimit()
{
    return gTextureBaseLevel;
}

void Texture::SetMasterTextureLimit(int32_t limit, bool reloadTextures)
{
    // An unchanged limit returns here even when a reload was asked for.
    if (limit == gTextureBaseLevel)
        return;
    gTextureBaseLevel = limit;
    if (!reloadTextures)
        return;
    dynamic_array<Object*> all(kMemTempAlloc);
    CollectTextures(all, false);
    dynamic_array<Texture*> collected(kMemTempAlloc);
    for (Object* object : all)
    {
        Texture* texture = static_cast<Texture*>(object);
        // A texture that cannot upload again is left as it is, because unloading it would lose its
        // only pixels.
        if (!texture->IgnoreMasterTextureLimit() && texture->HasMipMap() && texture->CanReuploadDataToGfxDevice())
        {
            texture->UnloadFromGfxDevice(false);
            collected.push_back(texture);
        }
    }
    // All unloads are issued and waited for before the first upload, so the old textures are not
    // held alongside their replacements.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->WaitOnCPUFence(device->InsertCPUFence());
    for (Texture* texture : collected)
        texture->UploadToGfxDevice();
}

// Collects instance IDs rather than pointers, because the calls made in the loop may destroy other
// textures in the list. Sorting by ID keeps the order the same from run to run. Unloading and
// loading are independent, so either can be done alone.
void Texture::ReloadAll(bool unload, bool load, bool forceUnloadAll)
{
    dynamic_array<Object*> all(kMemTempAlloc);
    CollectTextures(all, true);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (Object* object : all)
        ids.push_back(object->GetInstanceID());
    for (int32_t id : ids)
    {
        // Re-resolved: an earlier reload may have destroyed it.
        Object* object = InstanceIDToObjectPartiallyLoadedThreadSafe(id, false);
        // The type is checked before the cast, so an ID that no longer names a texture is skipped.
        if (object == nullptr || !object->GetType()->IsDerivedFrom(TypeOf<Texture>()))
            continue;
        Texture* texture = static_cast<Texture*>(object);
        if (unload)
            texture->UnloadFromGfxDevice(forceUnloadAll);
        if (load)
            texture->UploadToGfxDevice();
    }
}

void Texture::SetAnisoLimit(AnisotropicFiltering setting)
{
    SetAnisoLimitEnumImpl(setting, false);
}

void Texture::SetAnisoLimitEnumImpl(AnisotropicFiltering setting, bool force)
{
    // The setting starts as kAnisoEnable, so asking for that first does nothing unless `force` is
    // set, and the limits are then not passed on.
    if (setting == gAnisoSetting && !force)
        return;
    gAnisoSetting = setting;
    if (setting == kAnisoForceEnable)
        TextureSettings::SetAnisoLimits(gForceAnisoMinLevel, gAnisoMaxLevel);
    else if (setting == kAnisoEnable)
        TextureSettings::SetAnisoLimits(1, gAnisoMaxLevel);
    else
        TextureSettings::SetAnisoLimits(1, 1);
    // The limits take effect on a texture when its sampler settings are sent, so every live
    // texture has to send them again.
    dynamic_array<Object*> all(kMemTempAlloc);
    CollectTextures(all, false);
    for (Object* object : all)
        static_cast<Texture*>(object)->ApplySettings();
}

void Texture::SetActiveColorSpace(ColorSpace space)
{
    // Only stores the value. Textures already set up keep their sampling parameters until their
    // settings are applied again.
    gActiveColorSpace = space;
}

ColorSpace Texture::GetActiveColorSpace()
{
    return gActiveColorSpace;
}

bool Texture::QueryPersistentManagerForDataAvailability() const
{
    // An object that is not persistent has no stored data to load, so the manager, which may be
    // null, is asked only about the others.
    if (!IsPersistent())
        return false;
    IPersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr && manager->IsObjectAvailable(GetInstanceID());
}

void TextureRef::Init(const Texture* source, bool scaled)
{
    *this = TextureRef();
    if (source == nullptr)
        return;
    texture = scaled ? source->GetTextureID() : source->GetUnscaledTextureID();
    dimension = source->GetDimension();
    vrUsage = source->GetVRUsage();
    multisampled = source->IsBoundMultisampled();
    source->GetTexelSize(texelSizeX, texelSizeY);
    // For a 100x60 image scaled to 128x64, this gives 128 with the main handle and 100 with the
    // unscaled one. The texel size above is the same in both cases.
    width = float(scaled ? source->GetGPUWidth() : source->GetDataWidth());
    height = float(scaled ? source->GetGPUHeight() : source->GetDataHeight());
    const TextureDecodeValues values = GetTextureDecodeValues(int(source->GetUsageMode()), source->GetActiveTextureColorSpace());
    decode[0] = values.x;
    decode[1] = values.y;
    decode[2] = values.z;
    decode[3] = values.w;
}
