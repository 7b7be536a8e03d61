#pragma once
// Tables of functions through which native code outside the engine proper
// reaches engine services, each found by a 128-bit identifier.
#include <cstdint>

struct ZeltoInterfaceGUID
{
    uint64_t high;
    uint64_t low;

    bool operator<(const ZeltoInterfaceGUID& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool operator==(const ZeltoInterfaceGUID& o) const { return high == o.high && low == o.low; }
};

struct IZeltoInterface;  // opaque: the registry never looks inside

struct IZeltoInterfaces
{
    IZeltoInterface* (*GetInterface)(ZeltoInterfaceGUID guid);
    void (*RegisterInterface)(ZeltoInterfaceGUID guid, IZeltoInterface* table);
    IZeltoInterface* (*GetInterfaceSplit)(uint64_t high, uint64_t low);
    void (*RegisterInterfaceSplit)(uint64_t high, uint64_t low, IZeltoInterface* table);
};

enum ZeltoGfxDeviceEventType : int
{
    kZeltoGfxDeviceEventInitialize = 0,
    kZeltoGfxDeviceEventShutdown = 1,
    kZeltoGfxDeviceEventBeforeReset = 2,
    kZeltoGfxDeviceEventAfterReset = 3,
};

typedef void (*IZeltoGraphicsDeviceEventCallback)(ZeltoGfxDeviceEventType eventType);

struct IZeltoGraphics
{
    int32_t (*GetRenderer)();
    void (*RegisterDeviceEventCallback)(IZeltoGraphicsDeviceEventCallback callback);
    void (*UnregisterDeviceEventCallback)(IZeltoGraphicsDeviceEventCallback callback);
    int (*ReserveEventIDRange)(int count);
};

constexpr ZeltoInterfaceGUID kIZeltoGraphicsGUID{ 0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL };

enum
{
    kZeltoRendererNull = 4,
    kZeltoRendererOpenGLES20 = 8,
    kZeltoRendererOpenGLES3 = 11,
    kZeltoRendererMetal = 16,
};

// The process-wide registry; valid between runtime initialisation and clean-up.
IZeltoInterfaces* GetZeltoInterfaces();

// Runtime initialisation and clean-up of the registry and the graphics table
// (run by their registrars; public so a host that drives start-up itself, and
// the tests, can call them).
void InitializeZeltoInterfaces();
void CleanupZeltoInterfaces();
void InitializeZeltoGraphicsInterface();

// Called by the player's device notification: on event 0 the renderer becomes
// the one the plug-ins see.
void SetZeltoGraphicsRenderer(int32_t renderer);
// The renderer the plug-ins see (4, none, until a device initialises).
int32_t GetZeltoGraphicsRenderer();
// Test hook: back to the load-time renderer and event-ID counter.
void ResetZeltoGraphicsStateForTests();
