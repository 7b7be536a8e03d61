/*
 * Keeps the terrain module's shared objects behind file-level pointers, with create, get and
 * destroy functions for the splat names and the cached triangle lists. The getters lend pointers
 * that are valid only until the matching destroy call, and creation skips what already exists. The
 * sort directions are constants and need no set-up call.
 */
#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
    CachedTriList* gCachedTriLists[kCachedTriListCount] = {};
    SplatStaticVars* s_SplatStaticVars = nullptr;
}

SplatStaticVars::SplatStaticVars()
    : control("_Control"), numLayersCount("_NumLayersCount"), dstBlend("_DstBlend"), splatCount(shadertag::GetShaderTagID("SplatCount")),
      name(shadertag::GetShaderTagID("Name")), format(shadertag::GetShaderTagID("Format")), size(shadertag::GetShaderTagID("Size"))
{
    for (auto& names : layerNames)
        names.set_memory_label(kMemTerrain);
}

const SplatStaticVars* GetSplatStaticVars()
{
    return s_SplatStaticVars;
}

void InitializeSplatStaticVars()
{
    if (s_SplatStaticVars == nullptr)
        s_SplatStaticVars = ZELTO_NEW(SplatStaticVars, kMemTerrain)();
}

void DestroySplatStaticVars()
{
    if (s_SplatStaticVars != nullptr)
        ZELTO_DELETE(s_SplatStaticVars, kMemTerrain);
}

namespace TreeRendererUtils { namespace SortUtility {
    // The entry for (x, 0, z) is at index (1 - z) x 3 + x + 1: (1, 0, -1) is entry 8 and the zero
    // vector is entry 4.
    const Vector3f sortDirections[9] = {
        Vector3f(-1, 0, 1),  Vector3f(0, 0, 1),  Vector3f(1, 0, 1),
        Vector3f(-1, 0, 0),  Vector3f(0, 0, 0),  Vector3f(1, 0, 0),
        Vector3f(-1, 0, -1), Vector3f(0, 0, -1), Vector3f(1, 0, -1),
    };
} }

CachedTriList* GetCachedTriList(int slot)
{
    if (slot < 0 || slot >= kCachedTriListCount)
        return nullptr;
    return gCachedTriLists[slot];
}

void InitializeCachedTriList()
{
    for (CachedTriList*& list : gCachedTriLists)
        if (list == nullptr)
            list = ZELTO_NEW(CachedTriList, kMemDefault)();
}

void DestroyCachedTriList()
{
    for (CachedTriList*& list : gCachedTriLists)
    {
        if (list == nullptr)
            continue;
        // The index buffer is freed first, since the only pointer to it here is in the struct
        // deleted next.
        if (list->indices != nullptr)
            ZELTO_FREE(kMemVertexData, list->indices);
        ZELTO_DELETE(list, kMemDefault);
    }
}
