/*
 * Keeps a process-wide map from 128-bit identifiers to function tables and publishes the engine's
 * graphics table in it. Plug-ins start from GetZeltoInterfaces, look a table up by identifier and
 * call through its function pointers. The map has to exist before the graphics table registers
 * itself, because a registration without a map is silently dropped. The renderer that plug-ins
 * read is a separate atomic, set through SetZeltoGraphicsRenderer.
 */
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <atomic>
#include <map>

namespace
{
    typedef std::map<ZeltoInterfaceGUID, IZeltoInterface*, std::less<ZeltoInterfaceGUID>,
                     LabelledStlAllocator<std::pair<const ZeltoInterfaceGUID, IZeltoInterface*>, kMemPermanentId> > InterfaceMap;

    InterfaceMap* g_Registry = nullptr;
    IZeltoInterfaces g_InterfacesTable;
    IZeltoGraphics g_GraphicsTable;
    // Written with release and read with acquire, so a thread that sees a new renderer also sees
    // what the notifying thread wrote before setting it.
    std::atomic<int32_t> g_Renderer{kZeltoRendererNull};
    std::atomic<int> g_EventIdCounter{11};

    IZeltoInterface* GetInterface(ZeltoInterfaceGUID guid)
    {
        if (g_Registry == nullptr)
            return nullptr;
        auto it = g_Registry->find(guid);
        return it == g_Registry->end() ? nullptr : it->second;
    }

    // The map keeps the bare pointer, so a table must stay alive for as long as it can be looked
    // up.
    void RegisterInterface(ZeltoInterfaceGUID guid, IZeltoInterface* table)
    {
        // The first registration of an identifier wins; later ones are ignored.
        if (g_Registry != nullptr)
            g_Registry->emplace(guid, table);
    }

    IZeltoInterface* GetInterfaceSplit(uint64_t high, uint64_t low) { return GetInterface(ZeltoInterfaceGUID{ high, low }); }
    void RegisterInterfaceSplit(uint64_t high, uint64_t low, IZeltoInterface* table) { RegisterInterface(ZeltoInterfaceGUID{ high, low }, table); }

    int32_t GetRenderer() { return g_Renderer.load(std::memory_order_acquire); }

    // The callback is not called here for a device that is already up; a late registrant reads
    // GetRenderer for the present state.
    void RegisterDeviceEventCallback(IZeltoGraphicsDeviceEventCallback callback)
    {
        GlobalCallbacks::Get().gfxDeviceEvent.Register(callback);
    }

    void UnregisterDeviceEventCallback(IZeltoGraphicsDeviceEventCallback callback)
    {
        GlobalCallbacks::Get().gfxDeviceEvent.Unregister(callback);
    }

    int ReserveEventIDRange(int count) { return g_EventIdCounter.fetch_add(count) + count; }

    void InitInterfaces(void*) { InitializeZeltoInterfaces(); }
    void CleanupInterfaces(void*) { CleanupZeltoInterfaces(); }
    void InitGraphics(void*) { InitializeZeltoGraphicsInterface(); }

    RegisterRuntimeInitializeAndCleanup s_InterfacesRegistrar(InitInterfaces, CleanupInterfaces, -10);
    RegisterRuntimeInitializeAndCleanup s_GraphicsRegistrar(InitGraphics, nullptr, 0);
}

// The address can be taken at any time, but the function pointers behind it stay null until
// InitializeZeltoInterfaces has run.
IZeltoInterfaces* GetZeltoInterfaces()
{
    return &g_InterfacesTable;
}

void InitializeZeltoInterfaces()
{
    // A repeated call keeps the existing map and the tables already registered in it.
    if (g_Registry == nullptr)
        g_Registry = ZELTO_NEW_ALIGNED(InterfaceMap, kMemPermanent, 8)();
    g_InterfacesTable.GetInterface = GetInterface;
    g_InterfacesTable.RegisterInterface = RegisterInterface;
    g_InterfacesTable.GetInterfaceSplit = GetInterfaceSplit;
    g_InterfacesTable.RegisterInterfaceSplit = RegisterInterfaceSplit;
}

void CleanupZeltoInterfaces()
{
    // Only the map is destroyed; the tables it points to are left to whoever registered them.
    ZELTO_DELETE(g_Registry, kMemPermanent);
}

void InitializeZeltoGraphicsInterface()
{
    g_GraphicsTable.GetRenderer = GetRenderer;
    g_GraphicsTable.RegisterDeviceEventCallback = RegisterDeviceEventCallback;
    g_GraphicsTable.UnregisterDeviceEventCallback = UnregisterDeviceEventCallback;
    g_GraphicsTable.ReserveEventIDRange = ReserveEventIDRange;
    // The registry holds opaque pointers, so a plug-in casts the result of GetInterface back to
    // IZeltoGraphics.
    RegisterInterface(kIZeltoGraphicsGUID, reinterpret_cast<IZeltoInterface*>(&g_GraphicsTable));
}

void SetZeltoGraphicsRenderer(int32_t renderer)
{
    g_Renderer.store(renderer, std::memory_order_release);
}

int32_t GetZeltoGraphicsRenderer()
{
    return g_Renderer.load(std::memory_order_acquire);
}

void ResetZeltoGraphicsStateForTests()
{
    g_Renderer.store(kZeltoRendererNull);
    g_EventIdCounter.store(11);
}
