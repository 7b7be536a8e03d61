#pragma once
// The host-facing rendering-API list and display cache (C linkage).
//
// ZeltoGetRenderingAPIs writes the host's rendering-API numbers (2 OpenGL
// ES 2, 3 OpenGL ES 3, 4 Metal) for the build settings' renderer list (8,
// 11, 16), in order, at most `capacity` of the list's first entries, other
// renderers skipped; when nothing is written it writes the single value 2
// (if there is room) and returns 1.
//
// The display cache keeps up to 8 host display handles in slots. An update
// frees the slots of handles no longer listed, puts each new handle into
// the first free slot (appending while fewer than 8 are in use; a ninth is
// dropped), and marks every slot's rendering size stale; the count never
// shrinks. A query of a slot with a stale size asks the host again
// (ZeltoDisplayHost::renderingResolution) once. An update schedules the
// displays-updated platform event (unless the host's side takes it,
// ZeltoDisplayHost::displaysUpdated): delivered in the next frame, it hands
// the cached list to the scripts and announces the change.
//
// ZeltoUpdateScriptingDisplayListFromCache hands the scripts the list, one
// entry per slot in use (null for a freed slot), without the announcement
// (the application's load does it before the first scene).
//
// Threads: main thread only.
#include <cstddef>
#include <cstdint>

struct ZeltoDisplayRecord
{
    void* handle = nullptr;
    int32_t renderingWidth = 0;
    int32_t renderingHeight = 0;
};

// The host's side of the cache (null members: absent).
struct ZeltoDisplayHost
{
    void (*renderingResolution)(void* handle, int32_t* width, int32_t* height) = nullptr;
    // The scheduling of the displays-updated platform event.
    void (*displaysUpdated)() = nullptr;
};
// Installs the host's side; returns the previous one.
ZeltoDisplayHost SetZeltoDisplayHost(const ZeltoDisplayHost& host);
// Empties the cache (tests; the library starts with it empty).
void ResetDisplayCacheForTests();
uint32_t GetDisplayCacheCount();
// The cached list to the scripts (with Display.FireDisplaysUpdated when
// announceChange); false when the scripts could not take it (no script
// runtime, or a script exception, which is logged).
bool PushDisplayCacheToScripts(bool announceChange);

// Hands the cache's handles to script code in slot order (an emptied slot
// as handle 0), announcing the change when asked (PushDisplayListToScripts).
// The player pushes at application load, before the first scene, without
// the announcement, and in the early-update delivery of the displays-updated
// event, with it. False when script code did not take the list.
bool PushDisplayCacheToScripts(bool announceChange);
// What PushDisplayCacheToScripts hands the list to (tests); null restores
// the script push. Returns the previous one.
using DisplayListPusher = bool (*)(const void* const* handles, size_t count, bool announceChange);
DisplayListPusher SetDisplayListPusherForTests(DisplayListPusher pusher);

extern "C"
{
    int ZeltoGetRenderingAPIs(int capacity, int* out);
    void ZeltoUpdateDisplayListCache(void* const* handles, int count);
    void ZeltoInvalidateDisplayDataCache(void* handle);
    void ZeltoUpdateScriptingDisplayListFromCache();
    int ZeltoDisplayManager_Initialize();
    int ZeltoDisplayManager_DisplayActiveAt(int index);
    ZeltoDisplayRecord* ZeltoDisplayManager_GetDisplayDeviceAt(int index);
}
