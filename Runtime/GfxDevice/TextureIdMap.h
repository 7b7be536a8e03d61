#pragma once
// The process-wide maps from texture ids to native textures.
//
// TextureIdMap: one native texture value per id (0 none); used by devices
// that keep one native object per texture (OpenGL ES) and by
// GfxDevice::RegisterNativeTexture. Lock-free, see GfxResourceIDMap.
//
// VersionedTextureIdMap: each id leads to a chain of versions of its native
// texture, newest first; older versions and deleted textures are handed back
// for destruction once the GPU has passed their version. Used only on the
// thread that drives the real device; no lock.
//
// Both maps are emptied by a runtime clean-up (CleanupTextureIdMap).
#include "Runtime/Containers/hash_set.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <atomic>
#include <cstdint>

class TextureIdMap
{
public:
    static void Initialize() {}
    // Frees every page.
    static void Cleanup();

    static void UpdateTexture(TextureID texture, intptr_t nativeTexture) { ms_IDMap.SetResource(texture.m_ID, nativeTexture); }
    static void RemoveTexture(TextureID texture) { ms_IDMap.SetResource(texture.m_ID, 0); }
    // The native texture of the id, 0 when none (or out of range, logged).
    static intptr_t QueryNativeTexture(TextureID texture) { return ms_IDMap.GetResource(texture.m_ID); }
    static void SwapNativeTextures(TextureID a, TextureID b) { ms_IDMap.SwapResources(a.m_ID, b.m_ID); }

    static GfxResourceIDMap ms_IDMap;
};

// One version of a native texture in the versioned map; devices derive from
// it. The map links versions but never destroys them: FrameCleanup hands
// them back to the device.
struct GfxTexture
{
    virtual ~GfxTexture() = default;

    GfxTexture* olderVersion = nullptr;
    uint64_t version = 0; // the resource version at which it became the newest
};

class VersionedTextureIdMap
{
public:
    // Makes `texture` the id's newest version from `version` on; cancels a
    // pending deletion of the id.
    static void UpdateTexture(TextureID id, GfxTexture* texture, uint64_t version);
    // The source id's newest version becomes the destination's newest from
    // `version` on and the source's slot is cleared. Refused (false, logged)
    // when the source holds no texture.
    static bool TransferTexture(TextureID destination, TextureID source, uint64_t version);
    // Marks the id's texture deleted: FrameCleanup hands it back once safe.
    static void DelayDeleteTexture(TextureID id);
    // The id's newest version, null when none.
    static GfxTexture* GetNewestTexture(TextureID id);
    // Whether the id's chain holds older versions.
    static bool HasOlderVersions(TextureID id);

    // Hands every version no longer reachable at `safeVersion` (the newest
    // the GPU has finished) to `toDestroy`: older versions of multi-version
    // ids, and whole chains of deleted ids whose newest version is safe.
    static void FrameCleanup(uint64_t safeVersion, dynamic_array<GfxTexture*>& toDestroy);
    // Appends the chain from `texture` on, unlinking each version.
    static void AddToDeleteArray(GfxTexture* texture, dynamic_array<GfxTexture*>& toDestroy);
    // Frees the pages and empties both sets.
    static void Cleanup();

    static bool IsFrameVersioned(TextureID id) { return ms_FrameVersioned.contains(id.m_ID); }
    static bool IsDelayDeleted(TextureID id) { return ms_DelayDelete.contains(id.m_ID); }

    // Moves with every change of what an id leads to: a newest version
    // entered, transferred or handed back, a deletion marked, the clean-up,
    // and (MarkChanged) a device's change of a version's own fields. What a
    // lookup found at one generation is what it finds until the next, so a
    // device may keep it. Read from any thread; moved on the device's.
    static uint64_t GetGeneration() { return ms_Generation.load(std::memory_order_relaxed); }
    static void MarkChanged() { ms_Generation.fetch_add(1, std::memory_order_relaxed); }

    static GfxResourceIDMap ms_IDMap;

private:
    static GfxTexture* Newest(intptr_t slot) { return reinterpret_cast<GfxTexture*>(slot & ~intptr_t(1)); }
    // Cuts the chain of `newest` before its first version <= safeVersion and
    // hands that part back; true when only the newest is left.
    static bool CutSafeVersions(GfxTexture* newest, uint64_t safeVersion, dynamic_array<GfxTexture*>& toDestroy);

    static core::hash_set<uint32_t> ms_FrameVersioned;
    static core::hash_set<uint32_t> ms_DelayDelete;
    static std::atomic<uint64_t> ms_Generation;
};

// The runtime clean-up of both maps.
void CleanupTextureIdMap();
