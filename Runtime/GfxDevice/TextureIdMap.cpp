/*
 * Keeps native textures by id, in one map as a plain value and in the other as a chain of versions
 * whose newest member sits in the id's slot. A versioned slot is a pointer whose lowest bit is set
 * while older versions hang behind it, so it is masked before use. Updates and transfers put a
 * texture on top of a chain, and a deletion only marks the id. FrameCleanup later cuts the chains
 * against a finished version and passes the removed textures to its caller, visiting just the ids
 * in two sets.
 */
#include "Runtime/GfxDevice/TextureIdMap.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"

GfxResourceIDMap TextureIdMap::ms_IDMap(false);
GfxResourceIDMap VersionedTextureIdMap::ms_IDMap(false);
// Ids whose slot carries the low bit. An id can be in this set and in ms_DelayDelete at once.
core::hash_set<uint32_t> VersionedTextureIdMap::ms_FrameVersioned(kMemGfxDevice);
core::hash_set<uint32_t> VersionedTextureIdMap::ms_DelayDelete(kMemGfxDevice);
// Starts at 1 and only counts up, so a lookup stored with generation 0 matches none.
std::atomic<uint64_t> VersionedTextureIdMap::ms_Generation{1};

namespace
{
    void CleanupTextureIdMapCallback(void*)
    {
        CleanupTextureIdMap();
    }

    RegisterRuntimeInitializeAndCleanup s_TextureIdMapCleanup(nullptr, CleanupTextureIdMapCallback);
}

void TextureIdMap::Cleanup()
{
    ms_IDMap.FreePages();
}

void CleanupTextureIdMap()
{
    TextureIdMap::Cleanup();
    VersionedTextureIdMap::Cleanup();
}

// ---- versioned map ------------------------------------------------------------------------

void VersionedTextureIdMap::UpdateTexture(TextureID id, GfxTexture* texture, uint64_t version)
{
    if (texture == nullptr)
    {
        ErrorStringMsg("UpdateTexture: no texture given for texture %u", id.m_ID);
        return;
    }
    // Returns before the sets are touched, so they hold only ids that have a slot.
    if (id.m_ID > GfxResourceIDMap::kMaxID)
    {
        // Logs the out-of-range error; nothing changes.
        ms_IDMap.SetResource(id.m_ID, 0);
        return;
    }
    MarkChanged();
    // If the mark stayed, FrameCleanup would hand back the new texture as soon as its version is
    // reached.
    ms_DelayDelete.erase(id.m_ID);
    texture->version = version;
    GfxTexture* newest = Newest(ms_IDMap.GetResource(id.m_ID));
    if (newest != nullptr)
    {
        texture->olderVersion = newest;
        ms_FrameVersioned.insert(id.m_ID);
        ms_IDMap.SetResource(id.m_ID, reinterpret_cast<intptr_t>(texture) | 1);
    }
    else
    {
        texture->olderVersion = nullptr;
        ms_IDMap.SetResource(id.m_ID, reinterpret_cast<intptr_t>(texture));
    }
}

bool VersionedTextureIdMap::TransferTexture(TextureID destination, TextureID source, uint64_t version)
{
    if (destination.m_ID > GfxResourceIDMap::kMaxID || source.m_ID > GfxResourceIDMap::kMaxID)
    {
        // Passes on whichever id is out of range, the destination first, so that SetResource
        // reports the right one.
        ms_IDMap.SetResource(destination.m_ID > GfxResourceIDMap::kMaxID ? destination.m_ID : source.m_ID, 0);
        return false;
    }
    GfxTexture* texture = Newest(ms_IDMap.GetResource(source.m_ID));
    // A transfer onto itself would link the texture to itself and then clear its only slot.
    if (texture == nullptr || destination == source)
    {
        ErrorStringMsg("TransferTexture: texture %u holds no texture to transfer to texture %u", source.m_ID, destination.m_ID);
        return false;
    }
    MarkChanged();
    ms_DelayDelete.erase(destination.m_ID);
    texture->version = version;
    GfxTexture* destinationNewest = Newest(ms_IDMap.GetResource(destination.m_ID));
    if (destinationNewest != nullptr)
    {
        texture->olderVersion = destinationNewest;
        ms_FrameVersioned.insert(destination.m_ID);
        ms_IDMap.SetResource(destination.m_ID, reinterpret_cast<intptr_t>(texture) | 1);
    }
    else
    {
        texture->olderVersion = nullptr;
        ms_IDMap.SetResource(destination.m_ID, reinterpret_cast<intptr_t>(texture));
    }
    ms_IDMap.SetResource(source.m_ID, 0);
    ms_FrameVersioned.erase(source.m_ID);
    return true;
}

void VersionedTextureIdMap::DelayDeleteTexture(TextureID id)
{
    if (id.m_ID == 0 || id.m_ID > GfxResourceIDMap::kMaxID)
        return;
    if (ms_IDMap.GetResource(id.m_ID) != 0)
    {
        MarkChanged();
        // The slot stays filled, so lookups still find the texture until FrameCleanup takes it
        // out.
        ms_DelayDelete.insert(id.m_ID);
    }
}

GfxTexture* VersionedTextureIdMap::GetNewestTexture(TextureID id)
{
    return Newest(ms_IDMap.GetResource(id.m_ID));
}

bool VersionedTextureIdMap::HasOlderVersions(TextureID id)
{
    return (ms_IDMap.GetResource(id.m_ID) & 1) != 0;
}

void VersionedTextureIdMap::AddToDeleteArray(GfxTexture* texture, dynamic_array<GfxTexture*>& toDestroy)
{
    // A chain cut or a slot's versions handed back: what the id gives moves.
    if (texture != nullptr)
        MarkChanged();
    // The link is read before it is cleared; the chain lands in the array newest first.
    while (texture != nullptr)
    {
        GfxTexture* older = texture->olderVersion;
        texture->olderVersion = nullptr;
        toDestroy.push_back(texture);
        texture = older;
    }
}

// The newest version is never tested here. With versions 9, 6, 4, 2 and safeVersion 5, the link
// from 6 to 4 is cut, 4 and 2 are handed back, and the result is false because 6 remains. Versions
// behind the cut go untested, which relies on them falling along the chain.
bool VersionedTextureIdMap::CutSafeVersions(GfxTexture* newest, uint64_t safeVersion, dynamic_array<GfxTexture*>& toDestroy)
{
    GfxTexture* previous = newest;
    for (GfxTexture* version = newest->olderVersion; version != nullptr; previous = version, version = version->olderVersion)
    {
        if (version->version <= safeVersion)
        {
            previous->olderVersion = nullptr;
            AddToDeleteArray(version, toDestroy);
            break;
        }
    }
    return newest->olderVersion == nullptr;
}

void VersionedTextureIdMap::FrameCleanup(uint64_t safeVersion, dynamic_array<GfxTexture*>& toDestroy)
{
    // Ids are collected first and erased after the loop, since erasing would disturb the set being
    // walked.
    dynamic_array<uint32_t> settled(kMemTempAlloc);
    for (uint32_t id : ms_FrameVersioned)
    {
        const intptr_t slot = ms_IDMap.GetResource(id);
        GfxTexture* newest = Newest(slot);
        if (newest == nullptr)
        {
            settled.push_back(id);
            continue;
        }
        if (CutSafeVersions(newest, safeVersion, toDestroy))
        {
            // Writes the pointer back without its low bit, so HasOlderVersions turns false.
            ms_IDMap.SetResource(id, reinterpret_cast<intptr_t>(newest));
            settled.push_back(id);
        }
    }
    for (uint32_t id : settled)
        ms_FrameVersioned.erase(id);

    settled.clear();
    for (uint32_t id : ms_DelayDelete)
    {
        GfxTexture* newest = Newest(ms_IDMap.GetResource(id));
        if (newest == nullptr)
        {
            settled.push_back(id);
            continue;
        }
        // With safeVersion 5, a newest version of 5 gives up the whole chain; one of 6 keeps the
        // id marked for a later call.
        if (newest->version <= safeVersion)
        {
            AddToDeleteArray(newest, toDestroy);
            // AddToDeleteArray has already moved the generation for this change.
            ms_IDMap.SetResource(id, 0);
            settled.push_back(id);
        }
        else if (CutSafeVersions(newest, safeVersion, toDestroy))
        {
            ms_IDMap.SetResource(id, reinterpret_cast<intptr_t>(newest));
        }
    }
    for (uint32_t id : settled)
    {
        ms_DelayDelete.erase(id);
        ms_FrameVersioned.erase(id);
    }
}

void VersionedTextureIdMap::Cleanup()
{
    // The generation moves on and is not reset, so results kept from before cannot match again.
    // Textures still linked are neither destroyed nor handed back here.
    MarkChanged();
    ms_IDMap.FreePages();
    ms_FrameVersioned.clear_dealloc();
    ms_DelayDelete.clear_dealloc();
}
