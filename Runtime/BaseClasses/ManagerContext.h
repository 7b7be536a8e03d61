#pragma once
// The manager context: the fixed table through which the engine reaches its
// game managers by slot number. Slots 0-19 hold the global managers (loaded
// once from the global managers file, or registering themselves), slots
// 20-23 the level managers of the active scene. Beside each manager slot is
// the registry record of the class that belongs there (null when the build
// has no such class).
//
// Threads: written on the main thread during start-up, scene activation and
// manager destruction; read without locks from the main thread.
// Slot accessors do not check the slot number: callers pass the constants.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Object;
namespace Zelto { class Type; }

struct ManagerContext
{
    enum Slot
    {
        kPlayerSettings = 0,
        kInputManager = 1,
        kTagManager = 2,
        kAudioManager = 3,
        kScriptMapper = 4,
        kMonoManager = 5,
        kGraphicsSettings = 6,
        kTimeManager = 7,
        kDelayedCallManager = 8,
        kPhysicsManager = 9,
        kBuildSettings = 10,
        kQualitySettings = 11,
        kResourceManager = 12,
        kNavMeshProjectSettings = 13,
        kPhysics2DSettings = 14,
        kClusterInputManager = 15,
        kRuntimeInitializeOnLoadManager = 16,
        kZeltoConnectSettings = 17,
        kStreamingManager = 18,
        kVFXManager = 19,
        kGlobalManagerCount = 20,
        kOcclusionCullingSettings = 20,
        kRenderSettings = 21,
        kLightmapSettings = 22,
        kNavMeshSettings = 23,
        kManagerCount = 24,
    };

    Object* m_Managers[kManagerCount];
    const Zelto::Type* m_ManagerClasses[kManagerCount];

    // The class name that belongs in a slot.
    static const char* GetSlotClassName(int slot);
    // Resolves the class slots by case-sensitive name lookup; run once after
    // the type registry is numbered.
    void InitializeClasses();
};

const ManagerContext& GetManagerContext();
void ManagerContextInitializeClasses();

bool IsManagerContextAvailable(int slot);
Object* GetManagerFromContext(int slot);
Object* GetManagerPtrFromContext(int slot);
Object* GetGameManagerIfExists(int slot);
void SetManagerPtrInContext(int slot, Object* manager);
// Binds a class slot to a record directly, for classes a build registers
// under another name (and for tests); null unbinds it.
void SetManagerClassInContext(int slot, const Zelto::Type* type);

// What global-manager loading needs of the preload data (the object at local
// file ID 1 of the global managers' assets file): its class and the instance
// IDs it lists. The preload-data class installs this when it is registered;
// without it the class is looked up by the name "PreloadData" and lists
// nothing.
struct PreloadDataHooks
{
    const Zelto::Type* type;
    void (*collectInstanceIDs)(Object* preloadData, dynamic_array<int32_t>& instanceIDs);
};
void SetPreloadDataHooks(const PreloadDataHooks* hooks);

// Loads the settings managers (player, input, build, graphics, quality,
// runtime-initialise-on-load) from the global managers file into their
// slots. Returns an error text naming the first slot left empty or holding
// the wrong class; empty on success.
core::string PlayerLoadSettingsAndInput(const core::string& globalManagersPath);
// Loads every global manager the mask selects (and the build has a class
// for), then the preload data of the assets file and the rest of that file.
// Returns an error text; empty on success.
core::string PlayerLoadGlobalManagers(const core::string& globalManagersPath, const core::string& assetsPath, uint32_t slotMask);

// Set when the library is loaded; nothing clears it.
bool IsWorldPlaying();
