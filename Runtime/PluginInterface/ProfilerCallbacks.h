/*
 * Declares the binary contract between native plug-ins and the profiler: descriptors, callback
 * signatures and two function tables, each found in the interface registry under its own
 * identifier. A plug-in looks up a table, registers a callback with a user data pointer, and later
 * passes the same pair to the matching unregister function. The second table repeats the first and
 * adds flow events at its end. Field order and types are fixed for plug-ins already built against
 * them.
 */
#pragma once
// Tables through which native code listens to the engine profiler: new
// categories and markers, samples of a marker, frames and threads.
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include <cstdint>

// Describes one category to a creation callback. The reserved field is sent as 0 and fills the gap
// before the colour, which starts at byte 4.
struct ZeltoProfilerCategoryDesc
{
    uint16_t id;
    uint16_t reserved;
    uint32_t rgbaColor;
    const char* name;
};

struct ZeltoProfilerThreadDesc
{
    uint64_t threadId;
    const char* groupName;
    const char* name;
};

// A plug-in's marker descriptor is the profiler's marker, not a copy, so the pointer given to a
// creation callback can be passed straight to RegisterEventCallback.
typedef profiling::Marker ZeltoProfilerMarkerDesc;
struct ZeltoProfilerMarkerData;

typedef void (*ZeltoProfilerCreateCategoryCallback)(const ZeltoProfilerCategoryDesc* desc, void* userData);
typedef void (*ZeltoProfilerCreateMarkerCallback)(const ZeltoProfilerMarkerDesc* desc, void* userData);
// The implementation casts this type to the profiler's own marker callback type, so the compiler
// will not report a parameter list that drifts away from it.
typedef void (*ZeltoProfilerMarkerEventCallback)(const ZeltoProfilerMarkerDesc* desc, uint16_t eventType, uint16_t metadataCount, const ZeltoProfilerMarkerData* metadata, void* userData);
typedef void (*ZeltoProfilerFrameCallback)(void* userData);
typedef void (*ZeltoProfilerThreadCallback)(const ZeltoProfilerThreadDesc* desc, void* userData);
typedef void (*ZeltoProfilerFlowEventCallback)(uint8_t flowEventType, uint32_t flowId, void* userData);

// The functions return 0 for success and -1 for failure.
struct IZeltoProfilerCallbacks
{
    int (*RegisterCreateCategoryCallback)(ZeltoProfilerCreateCategoryCallback callback, void* userData);
    int (*UnregisterCreateCategoryCallback)(ZeltoProfilerCreateCategoryCallback callback, void* userData);
    // Despite the word event, this pair is about the creation of markers; RegisterEventCallback is
    // the one that listens to a marker's samples.
    int (*RegisterCreateEventCallback)(ZeltoProfilerCreateMarkerCallback callback, void* userData);
    int (*UnregisterCreateEventCallback)(ZeltoProfilerCreateMarkerCallback callback, void* userData);
    int (*RegisterEventCallback)(const ZeltoProfilerMarkerDesc* desc, ZeltoProfilerMarkerEventCallback callback, void* userData);
    // A null descriptor stands for all markers and null user data for any user data, so one call
    // can remove a function everywhere.
    int (*UnregisterEventCallback)(const ZeltoProfilerMarkerDesc* desc, ZeltoProfilerMarkerEventCallback callback, void* userData);
    int (*RegisterFrameCallback)(ZeltoProfilerFrameCallback callback, void* userData);
    int (*UnregisterFrameCallback)(ZeltoProfilerFrameCallback callback, void* userData);
    // The thread pair reports failure, so a plug-in must be ready to work without thread
    // notifications.
    int (*RegisterCreateThreadCallback)(ZeltoProfilerThreadCallback callback, void* userData);
    int (*UnregisterCreateThreadCallback)(ZeltoProfilerThreadCallback callback, void* userData);
};

// The first ten entries keep the order of the first table; new ones belong at the end.
struct IZeltoProfilerCallbacksV2
{
    int (*RegisterCreateCategoryCallback)(ZeltoProfilerCreateCategoryCallback callback, void* userData);
    int (*UnregisterCreateCategoryCallback)(ZeltoProfilerCreateCategoryCallback callback, void* userData);
    int (*RegisterCreateEventCallback)(ZeltoProfilerCreateMarkerCallback callback, void* userData);
    int (*UnregisterCreateEventCallback)(ZeltoProfilerCreateMarkerCallback callback, void* userData);
    int (*RegisterEventCallback)(const ZeltoProfilerMarkerDesc* desc, ZeltoProfilerMarkerEventCallback callback, void* userData);
    int (*UnregisterEventCallback)(const ZeltoProfilerMarkerDesc* desc, ZeltoProfilerMarkerEventCallback callback, void* userData);
    int (*RegisterFrameCallback)(ZeltoProfilerFrameCallback callback, void* userData);
    int (*UnregisterFrameCallback)(ZeltoProfilerFrameCallback callback, void* userData);
    int (*RegisterCreateThreadCallback)(ZeltoProfilerThreadCallback callback, void* userData);
    int (*UnregisterCreateThreadCallback)(ZeltoProfilerThreadCallback callback, void* userData);
    int (*RegisterFlowEventCallback)(ZeltoProfilerFlowEventCallback callback, void* userData);
    int (*UnregisterFlowEventCallback)(ZeltoProfilerFlowEventCallback callback, void* userData);
};

// Lookup returns an untyped table that the caller casts, so the identifier is all that ties it to
// a layout. A changed layout needs a new identifier.
constexpr ZeltoInterfaceGUID kIZeltoProfilerCallbacksGUID{ 0x572FDB38CE3C4B1FULL, 0xA6071A9A7C4F52D8ULL };
constexpr ZeltoInterfaceGUID kIZeltoProfilerCallbacksV2GUID{ 0x5DEB59E88F2D4571ULL, 0x81E8583069A5E33CULL };

// Creates the handler and registers both tables (run by a registrar right
// after the interface registry exists); the clean-up destroys the handler.
void StaticInitializeIZeltoProfiler();
// Belongs before the profiler manager's shutdown, so that the handler can still detach its
// callbacks.
void StaticCleanupIZeltoProfiler();
