#pragma once
// The methods a behaviour's script class has, resolved once per class: one
// slot per well-known lifecycle method and one per engine message delivered
// to scripts (slot kMessageBase + message index), null where the class has
// no usable method of that name. Behaviours keep a pointer to their class's
// table and never look a method up by name per call.
//
// The table is the part of a script's cache that behaviours read; until the
// script cache of script assets takes over, BehaviourScriptMethodsCache
// builds and owns one table per class.
//
// Ownership: the cache owns its tables; a table lives until Clear (the
// script domain's end). Threads: main thread.
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <unordered_map>

enum BehaviourMethodSlot
{
    kSlotUpdate = 0,
    kSlotLateUpdate = 1,
    kSlotFixedUpdate = 2,
    kSlotAwake = 3,
    kSlotInternalAwake = 4,
    kSlotStartNoCoroutine = 5,
    kSlotMainNoCoroutine = 6,
    kSlotOnRenderObject = 7,
    kSlotOnEnable = 8,
    kSlotOnEnableInternal = 9,
    kSlotOnDisable = 10,
    kSlotOnDisableInternal = 11,
    kSlotStart = 12,
    kSlotMain = 13,
    kSlotOnRenderImage = 14,
    kSlotOnDrawGizmos = 15,
    kSlotOnGUI = 16,
    kSlotOnValidate = 17,
    kSlotOnDestroy = 18,
    kSlotOnAudioFilterRead = 19,
    kSlotOnDidApplyAnimationProperties = 20,
    kMessageBase = 28,
};

// The classification of a script class.
enum MonoScriptType : int32_t
{
    kScriptTypeBehaviour = 0,
    kScriptTypeScriptableObject = 1,
    kScriptTypeNotInitialized = -1,
    kScriptTypePlainClass = -2,
};

struct BehaviourScriptMethods
{
    explicit BehaviourScriptMethods(MemLabelId label) : methods(label) {}

    ScriptingClassPtr klass = nullptr;
    MonoScriptType scriptType = kScriptTypeNotInitialized;
    int32_t executionOrder = 0;
    // kMessageBase + the number of registered messages slots.
    dynamic_array<ScriptingMethodPtr> methods;

    ScriptingMethodPtr Get(int slot) const
    {
        return slot >= 0 && size_t(slot) < methods.size() ? methods[slot] : nullptr;
    }
};

class BehaviourScriptMethodsCache
{
public:
    // The table of the class, built on first request (null for a null class).
    // The execution order is recorded when the table is built.
    static const BehaviourScriptMethods* Get(ScriptingClassPtr klass, int32_t executionOrder = 0);
    // Frees every table; behaviours must have let go of theirs.
    static void Clear();

    // The names of the fixed slots (empty for unused slots).
    static const char* GetSlotName(int slot);
};
