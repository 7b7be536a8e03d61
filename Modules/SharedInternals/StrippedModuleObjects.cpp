/*
 * Holds the stripped modules' larger process-wide objects and the table of their unset handles.
 * Each object has a file-level pointer, filled by its row's initialise function through Make and
 * emptied by its clean-up through Free; the public getters just return that pointer. The rows go
 * out through GetStrippedModuleObjectRows to be merged into the set-up list. The handle table
 * needs no row, since its values and its layout are settled at compile time.
 */
#include "Modules/SharedInternals/StrippedModuleObjects.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Threads/Thread.h"

#include <array>

namespace
{
    // These pointers are null from the outset without any code running, so a getter called before
    // the runtime start gets null, and Make can tell an empty slot from a filled one.
    AssetBundleManager* s_AssetBundleManager = nullptr;
    IMGUIState* s_IMGUIState = nullptr;
    VFXBindingStrings* s_VFXBindingStrings = nullptr;
    Thread* s_ScreenCaptureThread = nullptr;
    std::vector<TextRenderingPrivate::TextMeshGeneratorImpl*>* s_TextMeshGenerators = nullptr;
    StrippedModuleGlobals* s_Globals = nullptr;

    // Fills the slot only when it is empty, so running a row twice keeps the first object and does
    // not leak it. The object is value-initialised and aligned to 16 bytes.
    template<class T>
    void Make(T*& slot, MemLabelId label)
    {
        if (slot == nullptr)
            slot = ZELTO_NEW_ALIGNED(T, label, 16)();
    }
    // Accepts an empty slot. The label must be the one given to Make for the same slot, as the
    // memory goes back under it. Resetting the slot makes the getter return null again and lets a
    // later Make build a new object.
    template<class T>
    void Free(T*& slot, MemLabelId label)
    {
        if (slot != nullptr)
            ZELTO_DELETE(slot, label);
        slot = nullptr;
    }

    void InitializeAssetBundleManager() { Make(s_AssetBundleManager, kMemManager); }
    void DestroyAssetBundleManager() { Free(s_AssetBundleManager, kMemManager); }
    void InitializeIMGUIState() { Make(s_IMGUIState, kMemDefault); }
    void DestroyIMGUIState()
    {
        // The GUI's own clean-up lets go of the clip texture before the
        // state goes.
        if (s_IMGUIState != nullptr)
            s_IMGUIState->clipTexture = nullptr;
        Free(s_IMGUIState, kMemDefault);
    }
    void InitializeVFXBindingStrings() { Make(s_VFXBindingStrings, kMemDefault); }
    void DestroyVFXBindingStrings() { Free(s_VFXBindingStrings, kMemDefault); }
    void InitializeScreenCaptureThread() { Make(s_ScreenCaptureThread, kMemThread); }
    void DestroyScreenCaptureThread()
    {
        // The wait comes before the delete, because a thread still running would go on using a
        // freed Thread object.
        if (s_ScreenCaptureThread != nullptr)
            s_ScreenCaptureThread->WaitForExit(true);
        Free(s_ScreenCaptureThread, kMemThread);
    }
    void InitializeTextMeshGenerators() { Make(s_TextMeshGenerators, kMemUtility); }
    void DestroyTextMeshGenerators() { Free(s_TextMeshGenerators, kMemUtility); }
    void InitializeGlobals() { Make(s_Globals, kMemDefault); }
    void DestroyGlobals() { Free(s_Globals, kMemDefault); }

    // The attribute map links itself into the list when it is constructed;
    // this row makes sure it is there exactly once by the time anything
    // asks which types host a script object, whatever the load did.
    void LinkManagedObjectHostAttributeMap()
    {
        detail::AttributeMapEntry& map = detail::AttributeMapContainer<ManagedObjectHostAttribute>::s_map;
        // The test is what keeps the list sound. If the map were already the head and were linked
        // again, its next would point to itself and every walk of the list would loop for ever.
        if (CountManagedObjectHostAttributeMaps() == 0)
        {
            // Pushes the map at the front; the old head must be saved in next before s_head is
            // overwritten, or the rest of the list would be lost.
            map.next = detail::AttributeMapEntry::s_head;
            detail::AttributeMapEntry::s_head = &map;
        }
    }

    // The attribute map has order -1, so it is linked before the order 0 objects are made. It has
    // no clean-up, so it stays in the list after the runtime clean-up.
    const ModuleSetupRow kRows[] = {
        {"ManagedObjectHostAttributeMap", -1, &LinkManagedObjectHostAttributeMap, nullptr},
        {"AssetBundleManager", 0, &InitializeAssetBundleManager, &DestroyAssetBundleManager},
        {"IMGUIState", 0, &InitializeIMGUIState, &DestroyIMGUIState},
        {"VFXBindingStrings", 0, &InitializeVFXBindingStrings, &DestroyVFXBindingStrings},
        {"ScreenCaptureThread", 0, &InitializeScreenCaptureThread, &DestroyScreenCaptureThread},
        {"TextMeshGenerators", 0, &InitializeTextMeshGenerators, &DestroyTextMeshGenerators},
        {"StrippedModuleGlobals", 0, &InitializeGlobals, &DestroyGlobals},
    };

    // Each entry is a name, its first slot in gStrippedModuleHandles and its number of slots. An
    // entry's offset is the sum of the counts before it: 0 + 1 = 1, 1 + 3 = 4, 4 + 3 = 7, and so
    // on to 61 + 2 = 63. Changing a count therefore means shifting every later offset and
    // kStrippedModuleHandleCount.
    constexpr UnsetModuleHandle kHandles[] = {
        {"CanvasGroupHierarchySystem", 0, 1},
        {"CanvasHierarchySystems", 1, 3},          // transform, sibling, parent
        {"CanvasRendererChangeSystems", 4, 3},
        {"VFXIndirectRenderArgumentMaxima", 7, 18},
        {"VFXParameterIndices", 25, 3},            // baked texture, camera position, sort priority
        {"VFXSystemParameterIndices", 28, 3},      // mesh, transform, sub-mesh mask
        {"VFXSourceAttributeBufferIndices", 31, 16},
        {"NavMeshAgentInterests", 47, 2},          // move, scale
        {"NavMeshObstacleTransformInterest", 49, 1},
        {"TilemapParentHierarchySystem", 50, 1},
        {"ColliderChangeHandles", 51, 7},
        {"ParticleSystemInterests", 58, 2},        // TRS, hierarchy
        {"TrailRendererAddPointSystem", 60, 1},
        {"SkinnedMeshInvalidationSystems", 61, 2}, // renderer, root
    };
    // Walks the table with the next free slot in hand. A gap, an overlap or an empty entry fails
    // at once, and the final comparison catches a table that ends short of the array or beyond it.
    constexpr bool HandlesAreContiguous()
    {
        int next = 0;
        for (const UnsetModuleHandle& h : kHandles)
        {
            if (h.offset != next || h.count <= 0)
                return false;
            next += h.count;
        }
        return next == kStrippedModuleHandleCount;
    }
    static_assert(HandlesAreContiguous(), "every handle has its own slots, and every slot a name");

    // A plain zeroed array would not do, since 0 would read as a set handle and not as unset.
    constexpr std::array<int, kStrippedModuleHandleCount> AllUnset()
    {
        std::array<int, kStrippedModuleHandleCount> a{};
        for (int& v : a)
            v = -1;
        return a;
    }
}

// constinit makes the build fail if this ever stops being a compile-time value, so code that runs
// during static initialisation already sees -1 in every slot.
constinit std::array<int, kStrippedModuleHandleCount> gStrippedModuleHandles = AllUnset();

AssetBundleManager* AssetBundleManager::GetIfInitialized() { return s_AssetBundleManager; }
IMGUIState* GetIMGUIState() { return s_IMGUIState; }
VFXBindingStrings* GetVFXBindingStrings() { return s_VFXBindingStrings; }
StrippedModuleGlobals* GetStrippedModuleGlobals() { return s_Globals; }
Thread* GetScreenCaptureThread() { return s_ScreenCaptureThread; }
std::vector<TextRenderingPrivate::TextMeshGeneratorImpl*>* GetTextMeshGenerators() { return s_TextMeshGenerators; }

// Compares addresses over the whole list and does not stop at the first match, so a result above 1
// would show a duplicate. It relies on the list ending in null.
int CountManagedObjectHostAttributeMaps()
{
    int n = 0;
    for (const detail::AttributeMapEntry* e = detail::AttributeMapEntry::s_head; e != nullptr; e = e->next)
        if (e == &detail::AttributeMapContainer<ManagedObjectHostAttribute>::s_map)
            ++n;
    return n;
}

const UnsetModuleHandle* GetUnsetModuleHandles(size_t& count)
{
    count = sizeof(kHandles) / sizeof(kHandles[0]);
    return kHandles;
}

// The returned array has static storage and stays owned by this table; callers copy the rows or
// borrow them.
const ModuleSetupRow* GetStrippedModuleObjectRows(size_t& count)
{
    count = sizeof(kRows) / sizeof(kRows[0]);
    return kRows;
}
