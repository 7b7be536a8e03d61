// The realtime GI manager's material work: each scheduled system's
// renderers drawn with the meta pass into the system's albedo (and, with
// realtime lightmaps, emission) atlas, turned into the kit's material
// buffers, and handed to the kit within the frame's budget. Main thread.
#include "Runtime/GI/EnlightenRuntimeManager.h"

#include "Runtime/GI/AlbedoRendering.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/GI/EnvironmentData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    int ElapsedMilliseconds(std::chrono::steady_clock::time_point start)
    {
        const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        // Adding a half rounds to the nearest millisecond: 1.6 ms counts as 2 and 0.4 ms as 0.
        return int(ns / 1000000.0 + 0.5);
    }

    bool RealtimeLightmapsOn()
    {
        const LightmapSettings* s = GetLightmapSettingsPtr();
        return s != nullptr && s->GetGISettings().GetEnableRealtimeLightmaps();
    }

    // Every buffer the material path writes, made on first use.
    bool HasMaterialBuffers(SystemCoreData& data)
    {
        // The test stops at the first buffer that is null, so those after it are not requested.
        // albedoWorkspace is a plain field that is only checked here and must have been set
        // before.
        return data.GetAlbedoTextureData() != nullptr && data.GetEmissiveTextureData() != nullptr && data.GetAlbedoBuffer() != nullptr &&
               data.GetEmissiveBuffer() != nullptr && data.GetDynamicMaterialWorkspace() != nullptr && data.albedoWorkspace != nullptr;
    }

    // The meta-pass objects of the mapping's system whose radiosity data
    // is `hash`: each renderer with its realtime lightmap scale-offset in
    // the system.
    void CollectRenderers(const EnlightenSceneMapping& mapping, const Hash128& hash, dynamic_array<AlbedoRendererObject>& out)
    {
        for (size_t i = 0; i < mapping.m_Systems.size(); ++i)
        {
            if (mapping.m_Systems[i].radiositySystemHash != hash)
                continue;
            const EnlightenRendererInformation* first = mapping.GetRenderersBegin(int(i));
            const uint32_t count = mapping.GetRenderersSize(int(i));
            for (uint32_t r = 0; first != nullptr && r < count; ++r)
            {
                AlbedoRendererObject object;
                object.instanceID = first[r].renderer.GetInstanceID();
                // The scale-offset is worked out from the renderer looked up by its ID together
                // with its mapping entry, so the meta pass draws it at its place in this system's
                // atlas.
                object.lightmapST = EnlightenSceneMapping::GetDynamicLightmapSTInSystem(GetRendererFromInstanceId(object.instanceID), first[r]);
                out.push_back(object);
            }
            // Only the first system with this hash is used. If none matches, the list stays empty
            // and the caller still goes on to render.
            return;
        }
    }

    bool InitializeEnlightenBuffers(SystemCoreData& data, int width, int height, bool withEmission)
    {
        // Turns the texture data into the kit's albedo buffer and then, if wanted, its emissive
        // buffer. Albedo goes first and a failure there skips emission; without emission, success
        // depends on albedo alone.
        if (!Enlighten::InitialiseAlbedoBufferFromTexture(data.GetDynamicMaterialWorkspace(), data.albedoWorkspace,
                                                          reinterpret_cast<const uint8_t*>(data.GetAlbedoTextureData()), width, height,
                                                          data.GetAlbedoBuffer()))
            return false;
        return !withEmission || Enlighten::InitialiseEmissiveBufferFromTextureFp16(data.GetDynamicMaterialWorkspace(), data.albedoWorkspace,
                                                                                   data.GetEmissiveTextureData(), width, height,
                                                                                   data.GetEmissiveBuffer());
    }

    // Renders one system's materials (synchronously into its texture data
    // and kit buffers, or by starting the record's readbacks).
    bool UpdateAlbedoAndEmission(SystemCoreData* data, const EnlightenSceneMapping& mapping, bool withEmission, AsyncReadbackRecord* record,
                                 bool async)
    {
        int w = 0, h = 0;
        // Data is null when no system has the hash. The size must be positive because it sets the
        // render size and the byte counts below.
        if (data == nullptr || !HasMaterialBuffers(*data) || !data->GetAlbedoSize(w, h) || w <= 0 || h <= 0)
            return false;
        dynamic_array<AlbedoRendererObject> objects(kMemTempAlloc);
        CollectRenderers(mapping, data->hash, objects);
        const size_t texels = size_t(w) * size_t(h);
        if (async)
        {
            if (record == nullptr || record->albedo == nullptr)
                return false;
            // The render is twice the atlas size on each side, so an atlas texel stands for 4
            // rendered ones of 4 bytes, hence 16. A 64 by 32 atlas has 2048 texels and needs 32768
            // bytes, which is 128 by 64 pixels of RGBA8.
            record->albedo->Init(uint64_t(texels) * 16, false, nullptr);
            if (!RenderAlbedoAsync(2 * w, 2 * h, objects, *record, kGIRenderAlbedo))
            {
                record->albedo->Dispose();
                return false;
            }
            if (!withEmission)
            {
                // Clears four 16-bit values per texel, so emission from an earlier render does not
                // stay in the texture data.
                std::memset(data->GetEmissiveTextureData(), 0, texels * 8);
                return true;
            }
            if (record->emissive == nullptr)
                return false;
            // Here a rendered pixel has four 16-bit channels, or 8 bytes, and 4 pixels make 32
            // bytes per atlas texel.
            record->emissive->Init(uint64_t(texels) * 32, false, nullptr);
            if (!RenderEmissiveAsync(2 * w, 2 * h, objects, *record, kGIRenderRealtimeEmission))
            {
                // The albedo readback has already been started at this point; it stays in the
                // record, which the caller drops when this returns false.
                record->emissive->Dispose();
                return false;
            }
            return true;
        }
        // The result goes to a temporary array first, so a failed render leaves the system's
        // albedo texels as they were.
        std::vector<ColorRGBA32> albedo(texels);
        if (!RenderAlbedoAndEmissive(2 * w, 2 * h, objects, albedo.data(), 1, 1, kGIRenderAlbedo, true, data->chartMask))
            return false;
        std::memcpy(data->GetAlbedoTextureData(), albedo.data(), texels * 4);
        if (withEmission)
        {
            std::vector<uint16_t> emission(texels * 4);
            // If this fails, the new albedo texels are already copied, but the kit's buffers are
            // not rebuilt and keep their former contents.
            if (!RenderEmissive(2 * w, 2 * h, objects, emission.data(), 1, 1, kGIRenderRealtimeEmission, true, data->chartMask))
                return false;
            std::memcpy(data->GetEmissiveTextureData(), emission.data(), texels * 8);
        }
        else
        {
            std::memset(data->GetEmissiveTextureData(), 0, texels * 8);
        }
        return InitializeEnlightenBuffers(*data, w, h, withEmission);
    }

    // Second half of the asynchronous path: takes the double-size images that
    // UpdateAlbedoAndEmission asked for, reduces them into the system's texture data and rebuilds
    // the kit's buffers. The readbacks must be done before the call. An early false leaves the
    // record untouched for the caller to drop.
    bool ProcessFinishedAsyncReadback(SystemCoreData* data, AsyncReadbackRecord& record, bool withEmission)
    {
        int w = 0, h = 0;
        if (data == nullptr || !HasMaterialBuffers(*data) || !data->GetAlbedoSize(w, h) || record.albedo == nullptr)
            return false;
        Image image(kMemTempAlloc);
        ImageFromAsyncReadback(*record.albedo, 2 * w, 2 * h, kFormatRGBA8_UNorm, image);
        PostprocessAlbedo(image, data->GetAlbedoTextureData(), 1, 1, true, data->chartMask);
        // The buffer can go now because its pixels have been copied into the image and from there
        // into the texture data. The same image object is then reused for emission.
        record.albedo->Dispose();
        if (withEmission && record.emissive != nullptr)
        {
            ImageFromAsyncReadback(*record.emissive, 2 * w, 2 * h, kFormatRGBA16_SFloat, image);
            PostprocessEmissive(image, data->GetEmissiveTextureData(), 1, 1, true, data->chartMask);
            record.emissive->Dispose();
        }
        record.ReleaseTargets();
        return InitializeEnlightenBuffers(*data, w, h, withEmission);
    }
}

bool EnlightenRuntimeManager::ScheduleMaterialUpdate(int systemIndex)
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    if (systemIndex < 0 || size_t(systemIndex) >= mapping.m_Systems.size())
        return false;
    // The kit knows systems by their radiosity data.
    const Hash128& hash = mapping.m_Systems[size_t(systemIndex)].radiositySystemHash;
    // An invalid hash names no radiosity data, so there is nothing to schedule. True below means
    // the system is in the list, even if it was there already.
    if (!hash.IsValid())
        return false;
    ScheduleMaterialUpdate(HashToGuid(hash));
    return true;
}

void EnlightenRuntimeManager::ScheduleMaterialUpdate(const Geo::GeoGuid& system)
{
    // The list is kept sorted and free of duplicates, which the binary search relies on.
    // Scheduling B into A, C gives A, B, C, and scheduling B again changes nothing. Systems are
    // therefore handled in identifier order, not in the order of the requests.
    auto at = std::lower_bound(m_ScheduledMaterialUpdates.begin(), m_ScheduledMaterialUpdates.end(), system);
    if (at == m_ScheduledMaterialUpdates.end() || *at != system)
        m_ScheduledMaterialUpdates.insert(at, 1, system);
}

void EnlightenRuntimeManager::UpdateAllMaterials()
{
    for (const auto& entry : m_Systems)
        ScheduleMaterialUpdate(entry.first);
}

void EnlightenRuntimeManager::SchedulePendingAlbedoUpdate(const Geo::GeoGuid& system)
{
    // Same sorted, unique insertion, but for systems whose kit buffers have been rebuilt, not for
    // those that still need rendering.
    auto at = std::lower_bound(m_PendingAlbedoUpdates.begin(), m_PendingAlbedoUpdates.end(), system);
    if (at == m_PendingAlbedoUpdates.end() || *at != system)
        m_PendingAlbedoUpdates.insert(at, 1, system);
}

bool EnlightenRuntimeManager::UpdateMaterialsScheduled(int budget, const EnlightenSceneMapping& mapping)
{
    // The asynchronous path needs both the device's support and the manager's own switch;
    // otherwise rendering blocks until the texels are there.
    if (GetGraphicsCaps().hasAsyncGPUReadback && m_AsyncMaterialUpdates)
        return UpdateMaterialsScheduledAsync(budget, mapping);
    return UpdateMaterialsScheduledSync(budget, mapping);
}

void EnlightenRuntimeManager::UpdateMaterialsForSystem(const Geo::GeoGuid& system, const EnlightenSceneMapping& mapping)
{
    // The system becomes pending only when its buffers were really rebuilt. The null record goes
    // with the synchronous path, which does not use it.
    if (UpdateAlbedoAndEmission(m_DataManager.GetSystemData(GetSystemHash(system)), mapping, RealtimeLightmapsOn(), nullptr, false))
        SchedulePendingAlbedoUpdate(system);
}

bool EnlightenRuntimeManager::UpdateMaterialsScheduledSync(int budget, const EnlightenSceneMapping& mapping)
{
    if (m_ScheduledMaterialUpdates.empty())
        return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        // A copy, not a reference, because the erase below shifts the list's elements.
        const Geo::GeoGuid system = m_ScheduledMaterialUpdates[0];
        // A failed render drops the system without filling its buffers.
        UpdateMaterialsForSystem(system, mapping);
        m_ScheduledMaterialUpdates.erase(m_ScheduledMaterialUpdates.begin());
        if (m_ScheduledMaterialUpdates.empty())
            return true;
        // The time is checked after a system, so at least one is rendered even with a budget of 0.
        // With a budget of 5 and 3 ms per system, the second ends at 6 and stops the loop. False
        // means that systems are left.
        if (ElapsedMilliseconds(start) >= budget)
            return false;
    }
}

// A system takes at least two visits: the first starts its readbacks and stores a record, and
// later ones poll that record until it is done. It stays in the scheduled list in between, which
// is how it is found again.
bool EnlightenRuntimeManager::UpdateMaterialsScheduledAsync(int budget, const EnlightenSceneMapping& mapping)
{
    if (m_ScheduledMaterialUpdates.empty())
        return true;
    const auto start = std::chrono::steady_clock::now();
    // Read once per call. A record made now keeps the choice by having an emissive buffer or not,
    // so changing the setting later does not affect a readback under way.
    const bool withEmission = RealtimeLightmapsOn();
    size_t position = 0;
    while (position < m_ScheduledMaterialUpdates.size())
    {
        const Geo::GeoGuid system = m_ScheduledMaterialUpdates[position];
        bool removed = false;
        auto found = m_AsyncReadbacks.find(system);
        if (found == m_AsyncReadbacks.end())
        {
            AsyncReadbackRecord* record = ZELTO_NEW(AsyncReadbackRecord, kMemGI)();
            record->albedo = ZELTO_NEW(AsyncGPUReadbackBuffer, kMemGI)();
            if (withEmission)
                record->emissive = ZELTO_NEW(AsyncGPUReadbackBuffer, kMemGI)();
            // The record is stored before the render starts, so that DropAsyncReadback can find
            // and free it if the start fails.
            m_AsyncReadbacks[system] = record;
            // A failed start keeps the system scheduled: it retries next frame.
            if (!UpdateAlbedoAndEmission(m_DataManager.GetSystemData(GetSystemHash(system)), mapping, withEmission, record, true))
                DropAsyncReadback(system);
        }
        else if (ProcessAsyncMaterialsForSystem(system, *found->second, mapping))
        {
            // Erasing shifts the later entries down while position still advances. With A, B, C
            // and A finished, the list is B, C and the loop goes on with C.
            m_ScheduledMaterialUpdates.erase(m_ScheduledMaterialUpdates.begin() + ptrdiff_t(position));
            DropAsyncReadback(system);
            removed = true;
        }
        if (ElapsedMilliseconds(start) >= budget)
            return false;
        // The entry that moves into a freed slot waits for the next frame.
        if (removed && position >= m_ScheduledMaterialUpdates.size())
            return false;
        ++position;
    }
    return m_ScheduledMaterialUpdates.empty();
}

bool EnlightenRuntimeManager::ProcessAsyncMaterialsForSystem(const Geo::GeoGuid& system, AsyncReadbackRecord& record, const EnlightenSceneMapping&)
{
    // Polls without finishing any work here. Any state other than done returns false, so the
    // system and its record stay for a later visit.
    if (record.albedo == nullptr || record.albedo->Update(false) != kGfxAsyncReadbackDone)
        return false;
    if (record.emissive != nullptr && record.emissive->Update(false) != kGfxAsyncReadbackDone)
        return false;
    if (ProcessFinishedAsyncReadback(m_DataManager.GetSystemData(GetSystemHash(system)), record, record.emissive != nullptr))
        SchedulePendingAlbedoUpdate(system);
    // True means the readback is over, not that it succeeded. If the result could not be
    // processed, the system still leaves the schedule but is not made pending.
    return true;
}

void EnlightenRuntimeManager::DropAsyncReadback(const Geo::GeoGuid& system)
{
    auto found = m_AsyncReadbacks.find(system);
    if (found == m_AsyncReadbacks.end())
        return;
    // Frees the record before its map entry goes, since the map holds only a pointer. References
    // to the record must not be used after this call.
    ZELTO_DELETE(found->second, kMemGI);
    m_AsyncReadbacks.erase(found);
}

void EnlightenRuntimeManager::ClearAsyncReadbacks()
{
    for (auto& entry : m_AsyncReadbacks)
        ZELTO_DELETE(entry.second, kMemGI);
    // The scheduled list is not touched, so a system still in it finds no record on the next
    // asynchronous pass and starts a new readback.
    m_AsyncReadbacks.clear();
}

// Hands a system's finished buffers to the update manager. It renders and converts nothing, so the
// buffers must have been filled before.
bool EnlightenRuntimeManager::ApplyAlbedoData(const Geo::GeoGuid& system)
{
    const Hash128 hash = GetSystemHash(system);
    SystemCoreData* data = m_DataManager.GetSystemData(hash);
    if (data == nullptr)
    {
        ErrorStringMsg("Failed to apply albedo. SystemCoreData %s not found.", Hash128ToString(hash).c_str());
        return false;
    }
    Enlighten::AlbedoBuffer* albedo = data->GetAlbedoBuffer();
    Enlighten::EmissiveBuffer* emissive = data->GetEmissiveBuffer();
    Enlighten::DynamicMaterialWorkspace* workspace = data->GetDynamicMaterialWorkspace();
    // All four must exist even though only two are queued. A gap is logged with the pointers, so
    // the message shows which one is null.
    if (albedo == nullptr || emissive == nullptr || workspace == nullptr || data->albedoWorkspace == nullptr)
    {
        ErrorStringMsg("ApplyAlbedo: missing buffer... albedo:%p emissive:%p materialWS:%p materialData:%p.", static_cast<void*>(albedo),
                       static_cast<void*>(emissive), static_cast<void*>(workspace), static_cast<void*>(data->albedoWorkspace));
        return false;
    }
    // Unlike the cases above, this returns false without a log entry: there is no manager, or the
    // system is not among its running ones.
    if (m_UpdateManager == nullptr || m_Systems.count(system) == 0)
        return false;
    // The queue calls receive pointers to the buffers held by the system's data; no copy is made
    // here.
    m_UpdateManager->EnqueueSetAlbedo(system, albedo);
    m_UpdateManager->EnqueueSetEmissive(system, emissive);
    return true;
}

// Changes one renderer's emission without a meta-pass render: it overwrites the renderer's
// rectangle in the stored emission texels and rebuilds the kit's emissive buffer. False means that
// the system is not made pending, for example because the renderer has no valid entry in the
// mapping.
bool EnlightenRuntimeManager::FastUpdateEmissive(Renderer& renderer, const ColorRGBAf& color)
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenRendererInformation* info = mapping.GetRendererInformation(renderer.GetInstanceID());
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= mapping.m_Systems.size())
        return false;
    const Hash128& hash = mapping.m_Systems[size_t(info->systemId)].radiositySystemHash;
    SystemCoreData* data = m_DataManager.GetSystemData(hash);
    int w = 0, h = 0;
    if (data == nullptr || !HasMaterialBuffers(*data) || !data->GetAlbedoSize(w, h) || w <= 0 || h <= 0)
        return false;
    // The renderer's own texels of the system's emission (its place in the
    // system's atlas, which no other renderer's place overlaps) take the
    // colour, linear, alpha kept; the kit's emission follows from them.
    const uint16_t texel[4] = {FloatToHalfConverter::Convert(GammaToLinearSpace(color.r)),
                               FloatToHalfConverter::Convert(GammaToLinearSpace(color.g)),
                               FloatToHalfConverter::Convert(GammaToLinearSpace(color.b)), FloatToHalfConverter::Convert(color.a)};
    const Vector4f st = EnlightenSceneMapping::GetDynamicLightmapSTInSystem(&renderer, *info);
    // st.x and st.y are the scale, st.z and st.w the offset. Rounding goes outwards so that partly
    // covered texels are included: at width 64, offset 0.51 and scale 0.25 span 32.64 to 48.64 and
    // give columns 32 up to, but not including, 49. The clamp keeps writes inside the atlas; an
    // empty range writes nothing.
    const int x0 = std::clamp(int(std::floor(st.z * float(w))), 0, w), x1 = std::clamp(int(std::ceil((st.z + st.x) * float(w))), 0, w);
    const int y0 = std::clamp(int(std::floor(st.w * float(h))), 0, h), y1 = std::clamp(int(std::ceil((st.w + st.y) * float(h))), 0, h);
    uint16_t* emission = data->GetEmissiveTextureData();
    // Rows follow one another with four values per texel: at width 64, the texel at x 3, y 2
    // starts at value (2 * 64 + 3) * 4 = 524.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            std::memcpy(emission + (size_t(y) * size_t(w) + size_t(x)) * 4, texel, sizeof(texel));
    // The whole system is converted again from its texels, so the emission stored for its other
    // renderers is kept.
    if (!Enlighten::InitialiseEmissiveBufferFromTextureFp16(data->GetDynamicMaterialWorkspace(), data->albedoWorkspace, emission, w, h,
                                                           data->GetEmissiveBuffer()))
        return false;
    // Only the hand-over is requested, not a render. A later successful material update of this
    // system rewrites all its emission texels and so replaces the colour set here.
    SchedulePendingAlbedoUpdate(HashToGuid(hash));
    return true;
}
