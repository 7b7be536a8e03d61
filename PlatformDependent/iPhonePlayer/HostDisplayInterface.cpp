/*
 * Translates the build's renderer list into the host's API numbers and keeps a small slot table of
 * host displays for scripts and native callers. An update reconciles the table with the host's
 * handle list and then signals the change; the list reaches scripts through a separate push.
 * Rendering sizes are fetched lazily, when a display is queried while its size is marked stale.
 * All of it works on one static cache that also holds the host's callbacks.
 */
#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"

#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "Runtime/Export/Graphics/DisplayScripting.h"
#include "Runtime/Misc/BuildSettings.h"

namespace
{
    constexpr uint32_t kMaxDisplays = 8;

    // Slots below count have been used at some time and may be empty again, which a null handle
    // marks. valid[i] tells whether the size in slots[i] was already asked for since it was last
    // marked stale.
    struct DisplayCache
    {
        uint32_t count = 0;
        ZeltoDisplayRecord slots[kMaxDisplays];
        bool valid[kMaxDisplays] = {};
        ZeltoDisplayHost host;
    };
    DisplayCache& Cache()
    {
        static DisplayCache s_Cache;
        return s_Cache;
    }

    bool Listed(void* handle, void* const* handles, int count)
    {
        for (int i = 0; i < count; ++i)
            if (handles[i] == handle)
                return true;
        return false;
    }

    int RenderingAPIFor(int32_t renderer)
    {
        switch (renderer)
        {
            case BuildSettings::kRendererOpenGLES2: return 2;
            case BuildSettings::kRendererOpenGLES3: return 3;
            case BuildSettings::kRendererMetal: return 4;
            default: return 0;
        }
    }
}

ZeltoDisplayHost SetZeltoDisplayHost(const ZeltoDisplayHost& host)
{
    const ZeltoDisplayHost previous = Cache().host;
    Cache().host = host;
    return previous;
}

void ResetDisplayCacheForTests()
{
    // The host's callbacks live inside the cache, so they are saved across the reset and survive
    // it.
    const ZeltoDisplayHost host = Cache().host;
    Cache() = DisplayCache();
    Cache().host = host;
}

uint32_t GetDisplayCacheCount() { return Cache().count; }

namespace
{
    DisplayListPusher s_Pusher = &PushDisplayListToScripts;
}

DisplayListPusher SetDisplayListPusherForTests(DisplayListPusher pusher)
{
    const DisplayListPusher previous = s_Pusher;
    s_Pusher = pusher != nullptr ? pusher : &PushDisplayListToScripts;
    return previous;
}

bool PushDisplayCacheToScripts(bool announceChange)
{
    const DisplayCache& cache = Cache();
    // Freed slots are passed on as null instead of being squeezed out, so a display's position in
    // the list equals its slot index.
    const void* handles[kMaxDisplays] = {};
    for (uint32_t slot = 0; slot < cache.count; ++slot)
        handles[slot] = cache.slots[slot].handle;
    return s_Pusher(handles, cache.count, announceChange);
}

extern "C" int ZeltoGetRenderingAPIs(int capacity, int* out)
{
    if (capacity <= 0 || out == nullptr)
        return 0;
    int written = 0;
    if (const BuildSettings* settings = GetBuildSettingsPtr())
    {
        // The capacity limits the entries looked at, not the numbers written, so a skipped
        // renderer uses up room too. With Metal then OpenGL ES 3 in the list and capacity 1, the
        // result is just 4.
        const int entries = int(settings->m_GraphicsAPIs.size()) < capacity ? int(settings->m_GraphicsAPIs.size()) : capacity;
        for (int i = 0; i < entries; ++i)
            if (const int api = RenderingAPIFor(settings->m_GraphicsAPIs[i]); api != 0)
                out[written++] = api;
    }
    if (written == 0)
    {
        out[0] = 2;
        written = 1;
    }
    return written;
}

extern "C" void ZeltoUpdateDisplayListCache(void* const* handles, int count)
{
    if (handles == nullptr || count < 0)
        count = 0;
    DisplayCache& cache = Cache();
    // Departed handles are cleared before new ones are placed, so a new display can take over a
    // slot freed in the same call. With A and B cached, a list of B and C empties slot 0, leaves B
    // in slot 1 and puts C into slot 0; count stays 2.
    for (uint32_t slot = 0; slot < cache.count; ++slot)
        if (cache.slots[slot].handle != nullptr && !Listed(cache.slots[slot].handle, handles, count))
            cache.slots[slot] = ZeltoDisplayRecord();
    for (int i = 0; i < count; ++i)
    {
        void* handle = handles[i];
        if (handle == nullptr)
            continue;
        bool cached = false;
        uint32_t freeSlot = kMaxDisplays;
        for (uint32_t slot = 0; slot < cache.count; ++slot)
        {
            // The scan covers all used slots even after a free one turns up, because the handle
            // may sit further on. It also catches a handle listed twice, as the first occurrence
            // is cached by then.
            cached = cached || cache.slots[slot].handle == handle;
            if (freeSlot == kMaxDisplays && cache.slots[slot].handle == nullptr)
                freeSlot = slot;
        }
        if (cached)
            continue;
        if (freeSlot == kMaxDisplays && cache.count < kMaxDisplays)
            freeSlot = cache.count++;
        if (freeSlot == kMaxDisplays)
            continue;
        cache.slots[freeSlot] = ZeltoDisplayRecord();
        cache.slots[freeSlot].handle = handle;
    }
    for (uint32_t slot = 0; slot < cache.count; ++slot)
        cache.valid[slot] = false;
    if (cache.host.displaysUpdated != nullptr)
        cache.host.displaysUpdated();
    else
        iphone::ShouldFireDisplaysUpdated();
}

extern "C" void ZeltoUpdateScriptingDisplayListFromCache()
{
    PushDisplayCacheToScripts(false);
}

extern "C" void ZeltoInvalidateDisplayDataCache(void* handle)
{
    DisplayCache& cache = Cache();
    if (handle == nullptr)
        return;
    for (uint32_t slot = 0; slot < cache.count; ++slot)
        if (cache.slots[slot].handle == handle)
            cache.valid[slot] = false;
}

extern "C" int ZeltoDisplayManager_Initialize() { return 1; }

extern "C" int ZeltoDisplayManager_DisplayActiveAt(int index) { return index == 0 ? 1 : 0; }

extern "C" ZeltoDisplayRecord* ZeltoDisplayManager_GetDisplayDeviceAt(int index)
{
    DisplayCache& cache = Cache();
    if (index < 0 || uint32_t(index) >= cache.count || cache.slots[index].handle == nullptr)
        return nullptr;
    // The flag is raised before the host is asked, so repeated queries reuse the stored size until
    // an update or an invalidation lowers it.
    if (!cache.valid[index])
    {
        cache.valid[index] = true;
        ZeltoDisplayRecord& record = cache.slots[index];
        if (cache.host.renderingResolution != nullptr)
            cache.host.renderingResolution(record.handle, &record.renderingWidth, &record.renderingHeight);
    }
    // The caller gets a pointer into the cache, not a copy; a later update can empty that slot or
    // give it to another display.
    return &cache.slots[index];
}
