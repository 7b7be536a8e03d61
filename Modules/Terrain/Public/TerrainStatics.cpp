#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
    CachedTriList* gCachedTriLists[kCachedTriListCount] = {};
}

namespace TreeRendererUtils { namespace SortUtility {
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
        if (list->indices != nullptr)
            ZELTO_FREE(kMemVertexData, list->indices);
        ZELTO_DELETE(list, kMemDefault);
    }
}
