#pragma once
// The process-wide objects of the stripped modules that are more than
// names, markers and pools: the asset bundle manager, the immediate-mode
// GUI's temporary contents, fonts and clip texture, the visual effects'
// binding strings, the screen-capture thread, the text generator list, and
// the managed-object-host attribute map's place in the attribute-map list.
// Each is made by its row of the stripped modules' set-up list at runtime
// start and destroyed by the row's clean-up. The handles and indices that
// these modules would fill once registered start at -1 and are
// constant-initialised, so nothing runs for them at load.
//
// Ownership: each getter's object belongs to its row; the getters return
// null outside runtime start. The bundles a manager lists are borrowed.
// Threads: main thread (the manager's semaphores are for its load threads).
#include "Modules/SharedInternals/ModuleSetupList.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

class AssetBundle;
class AssetBundleLoadAssetOperation;
class Font;
class Texture;
class Thread;
namespace TextRenderingPrivate { class TextMeshGeneratorImpl; }

// The bundles loaded in this process, by name. Members are declared so that
// destruction runs semaphores, maps, pending set, list, in that order.
class AssetBundleManager
{
public:
    static constexpr const char* kAreaName = "Managers";
    static constexpr const char* kObjectName = "AssetBundleManager";

    std::vector<std::pair<core::string, AssetBundle*>> loadedBundles;
    std::set<AssetBundleLoadAssetOperation*> pendingLoadAssetOperations;
    std::map<core::string, AssetBundle*> bundlesByName;
    std::map<core::string, AssetBundle*> bundlesByAssetName;
    int loadingCount = 0;
    int unloadingCount = 0;
    Semaphore loadSemaphore;
    Semaphore unloadSemaphore;

    static AssetBundleManager* GetIfInitialized();
};

// An immediate-mode GUI content: text, tooltip and image.
struct GUIContent
{
    core::string text;
    core::string tooltip;
    Texture* image = nullptr;
};

// What the immediate-mode GUI keeps between frames.
struct IMGUIState
{
    GUIContent tempContents[4];
    Font* defaultFont = nullptr;
    Font* builtinFont = nullptr;
    const void* skin = nullptr;
    Texture* clipTexture = nullptr;  // cleared by the GUI's runtime clean-up
};
IMGUIState* GetIMGUIState();

// The visual effects' animation binding strings, all empty until the
// visual effect classes (absent here) name their types.
struct VFXBindingStrings
{
    enum Kind { kEnabledPath, kFloat, kVector2, kVector3, kVector4, kBool, kUInt, kInt, kNamedObject, kError, kCount };
    core::string values[kCount];
};
VFXBindingStrings* GetVFXBindingStrings();

// The thread that would write screenshots; constructed idle.
Thread* GetScreenCaptureThread();

// The text meshes' generators, empty: text rendering is not part of this library.
std::vector<TextRenderingPrivate::TextMeshGeneratorImpl*>* GetTextMeshGenerators();

// A particle buffer mapped ahead of the geometry job that fills it.
struct PreMappedParticleSystemBuffer
{
    void* buffer = nullptr;  // the graphics buffer
    void* mapped = nullptr;
    size_t size = 0;
};

// The other globals of the stripped modules, all empty, unlocked or null:
// the particle geometry job's buffers and lock, the cloth lock, active
// skinned meshes and job fence, the 3D physics broadphase regions, the
// visual effects' empty descriptors, the tilemap proxy and the sprite
// mask's default material (created on demand by code that is not here).
struct StrippedModuleGlobals
{
    dynamic_array<PreMappedParticleSystemBuffer> particlePreMappedBuffers[2] = {
        dynamic_array<PreMappedParticleSystemBuffer>(kMemDynamicArray), dynamic_array<PreMappedParticleSystemBuffer>(kMemDynamicArray)};
    dynamic_array<void*> particleDelayedReleaseList{kMemParticles};  // graphics buffers
    ReadWriteLock particlePreMappedBuffersLock;
    Mutex clothMutex;
    dynamic_array<void*> clothActiveSkinnedMeshes{kMemDynamicArray};
    JobFence clothJobFence;
    dynamic_array<int> physicsBroadphaseRegions{kMemDynamicArray};
    dynamic_array<uint32_t> vfxEmptyCPUBufferDesc{kMemDynamicArray};
    dynamic_array<uint32_t> vfxEmptySystemDesc{kMemDynamicArray};
    const void* tilemapProxy = nullptr;
    const void* spriteMaskDefaultMaterial = nullptr;
};
StrippedModuleGlobals* GetStrippedModuleGlobals();

// How often the managed-object-host attribute map occurs in the
// attribute-map list (1 once its row has run, and already from load).
int CountManagedObjectHostAttributeMaps();

// The handles and indices the stripped modules would get when their
// systems register; -1 is "unset". One table, by name and length.
struct UnsetModuleHandle
{
    const char* name;
    int offset;
    int count;
};
const UnsetModuleHandle* GetUnsetModuleHandles(size_t& count);
inline constexpr int kStrippedModuleHandleCount = 63;
extern std::array<int, kStrippedModuleHandleCount> gStrippedModuleHandles;

// The rows that build and destroy the objects above, in start order.
const ModuleSetupRow* GetStrippedModuleObjectRows(size_t& count);
