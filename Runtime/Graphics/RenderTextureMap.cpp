/*
 * Keeps one process-wide hash map from surface pointers to render texture pointers, guarded by a
 * single reader-writer spin lock. The map pointer itself is read and changed only under that lock,
 * so creation, lookup and teardown can't overlap. The map holds bare pointers and owns neither
 * side, so an entry has to be removed before its surface or texture goes away.
 */
#include "Runtime/Graphics/RenderTextureMap.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

#include <cstdint>

namespace
{
    struct PointerHash
    {
        size_t operator()(const RenderSurfaceBase* p) const
        {
            // Surfaces are at least 8-byte aligned; mix the high bits down.
            uintptr_t v = reinterpret_cast<uintptr_t>(p);
            v ^= v >> 17;
            v *= 0x9E3779B97F4A7C15ull;
            return static_cast<size_t>(v ^ (v >> 29));
        }
    };
    typedef core::hash_map<const RenderSurfaceBase*, RenderTexture*, PointerHash> SurfaceMap;

    SurfaceMap* s_Map = nullptr;
    ReadWriteSpinLock s_Lock;

    // The caller must hold the write lock. The null test lets Initialize and Update both call this
    // without replacing a map that already has entries.
    void CreateLocked()
    {
        if (s_Map == nullptr)
            s_Map = ZELTO_NEW(SurfaceMap, kMemRenderer)(kMemRenderer);
    }
}

void RenderTextureMap::Initialize()
{
    s_Lock.WriteLock();
    CreateLocked();
    s_Lock.WriteUnlock();
}

void RenderTextureMap::Cleanup()
{
    s_Lock.WriteLock();
    if (s_Map != nullptr)
        ZELTO_DELETE(s_Map, kMemRenderer);
    s_Lock.WriteUnlock();
}

void RenderTextureMap::Update(const RenderSurfaceBase* surface, RenderTexture* texture)
{
    if (surface == nullptr)
        return;
    s_Lock.WriteLock();
    CreateLocked();
    (*s_Map)[surface] = texture;
    s_Lock.WriteUnlock();
}

void RenderTextureMap::Remove(const RenderSurfaceBase* surface)
{
    s_Lock.WriteLock();
    if (s_Map != nullptr)
        s_Map->erase(surface);
    s_Lock.WriteUnlock();
}

RenderTexture* RenderTextureMap::Query(const RenderSurfaceBase* surface)
{
    // Stays null for a surface that has no entry, so callers can't tell that from a missing map.
    RenderTexture* texture = nullptr;
    s_Lock.ReadLock();
    if (s_Map != nullptr)
    {
        SurfaceMap::const_iterator it = s_Map->find(surface);
        if (it != s_Map->end())
            texture = it->second;
    }
    s_Lock.ReadUnlock();
    return texture;
}

unsigned long RenderTextureMap::GetCountForTests()
{
    s_Lock.ReadLock();
    unsigned long count = s_Map != nullptr ? static_cast<unsigned long>(s_Map->size()) : 0;
    s_Lock.ReadUnlock();
    return count;
}
