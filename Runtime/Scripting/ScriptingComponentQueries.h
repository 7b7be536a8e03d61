#pragma once
// The native side of the script API's component queries and object
// searches: GetComponent(s) and their hierarchy variants, the search for all
// loaded objects of a type, SendMessage, Destroy, and the delayed method
// calls of behaviours (Invoke, CancelInvoke, IsInvoking).
//
// A query walks a game object's components (optionally its transform
// children, depth first, or its parents up to the root), matches them
// against a script type and answers script wrappers: the first match, a new
// array, or the content of a script list the caller passed. Errors a script
// caused (a null type, a hierarchy still loading, a list that cannot hold
// the result) come back as script exceptions in the caller's slot.
//
// Script-hosting components are seen through ManagedObjectHost.
// Threads: main thread only; game objects, transforms and the object
// registry are read without locks.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class GameObject;
class Object;

struct ScriptingGetComponentsArgs
{
    enum Direction : int32_t
    {
        kSearchChildren = 0,
        kSearchParents = 1,
    };

    GameObject* gameObject = nullptr;
    // The System.Type asked for; null is an error.
    ScriptingSystemTypeObjectPtr systemTypeInstance = nullptr;
    // A script System.Collections.Generic.List`1 to fill, or null for a new array.
    ScriptingObjectPtr resultList = nullptr;
    bool recursive = false;
    // Stop at the first match and answer it, not an array.
    bool single = false;
    bool includeInactive = false;
    int32_t direction = kSearchChildren;
    // The new array's element class: the class asked for; false: the
    // wrapper class of components.
    bool useSearchTypeAsArrayReturnType = false;
    bool reserved0 = false;
    bool reserved1 = false;
};

// The single match's wrapper (or null), a new array of wrappers, or null
// when a result list was filled or an exception went to the slot.
ScriptingObjectPtr ScriptingGetComponentsOfTypeFromGameObject(const ScriptingGetComponentsArgs& args,
                                                              ScriptingExceptionPtr* exception);
// The same; an exception is raised into the calling script (no return).
ScriptingObjectPtr ScriptingGetComponentsOfTypeFromGameObject(const ScriptingGetComponentsArgs& args);
// GetComponent of one type on one game object: an engine type is a direct
// lookup; a script class or interface runs the single query (inactive
// included), raising its exception.
ScriptingObjectPtr ScriptingGetComponentsOfTypeFromGameObjectFastPath(GameObject& gameObject,
                                                                      ScriptingSystemTypeObjectPtr systemTypeInstance,
                                                                      bool unused);

namespace Scripting
{
    enum FindObjectsMode : int32_t
    {
        kFindAnyObject = 0,
        // Scene objects in use: no assets, only what is active in the hierarchy.
        kFindSceneObjectsInUse = 1,
        // Also editor-only objects.
        kFindIncludingEditorOnly = 2,
    };
    // A new array of the class asked for with the wrappers of every loaded
    // object of it the mode keeps, by ascending instance ID; null (logged)
    // for an invalid type or one not derived from ZeltoEngine.Object.
    ScriptingArrayPtr FindObjectsOfType(ScriptingSystemTypeObjectPtr systemTypeInstance, int32_t mode);

    // Calls the named method on every live behaviour script of the game
    // object, in component order, with the argument (null: none). False when
    // the game object is inactive or no script had the method; true at once
    // when a receiver destroyed the game object.
    bool SendScriptingMessage(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument);

    // Destroy from script code, only while the world plays: with no delay the
    // object's behaviours (for a game object also those of its direct
    // children) are disabled at once; the object is destroyed after the
    // delay, at the next dynamic-frame pass of delayed calls at the earliest.
    void DestroyObjectFromScripting(int32_t instanceID, float delay, ScriptingExceptionPtr* exception);
}

// The delayed method calls of a script-hosting behaviour. A null name is
// kept as null: it names no method and matches only a null name.
void InvokeDelayed(Object& behaviour, const char* methodName, float delay, float repeatRate);
void CancelInvoke(Object& behaviour, const char* methodName);
void CancelInvoke(Object& behaviour);
bool IsInvoking(Object& behaviour);
bool IsInvoking(Object& behaviour, const char* methodName);
