#pragma once
// The rules of a behaviour's script reference that do not depend on where
// the reference is stored: which script assets may be assigned, which script
// classes may be instantiated, the texts naming an unusable script, the
// display name of the owner, and the turning of engine-object references
// read from script fields into script objects.
//
// The script reference object itself (the behaviour's holder of script
// asset, class, cache and instance) calls these from its virtual operations.
//
// Threads: main thread, except TransferPPtrToMonoObjectUnChecked with the
// threaded-read flag, which runs on a loading thread and touches the
// instance-ID table only under the object-creation lock.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class Object;

namespace ScriptReference
{
    // Script types of a script cache: 0 a behaviour script, 1 a scriptable
    // object, -1 no cache; negative values name why a class is unusable.
    enum ScriptType : int32_t
    {
        kScriptTypeBehaviour = 0,
        kScriptTypeScriptableObject = 1,
        kScriptTypeNoCache = -1,
        kScriptTypeNotDerived = -2,
        kScriptTypeAbstract = -4,
        kScriptTypeGeneric = -6,
        kScriptTypeMissing = -7,
    };

    // The text for an unusable script type, naming the class ("Unknown" for
    // an empty name); empty for every other type.
    core::string FormatScriptTypeError(int32_t scriptType, const core::string& fullClassName);

    // Whether a script asset may be assigned to an object. `assetScriptType`
    // is the asset's type (-1 without cache) and only read when the asset
    // resolves; `currentScriptType` only when the object has a script now.
    bool CanAssignScript(bool assetResolves, int32_t assetScriptType, bool objectIsComponent, bool hasCurrentScript,
                         int32_t currentScriptType);

    // Whether an instance of the class may be made for a script with this
    // cache state; refusals are logged (naming no object).
    bool IsManagedClassCompatible(bool hasCache, int32_t scriptType, const char* className);

    bool IsValidScriptType(int32_t scriptType);

    // The object's name; "(null)" for a null object or a null name.
    core::string GetDisplayName(const Object* object);

    // The script object for an engine-object reference read from a script
    // field; the class and null-wrapper data are not needed.
    ScriptingObjectPtr TransferPPtrToMonoObject(int32_t instanceID, ScriptingClassPtr klass, const void* nullWrapperData,
                                                uint32_t transferFlags);
    // Without the threaded-read flag: the wrapper of the object the ID
    // resolves to. With it: null for 0; the live object's wrapper when the
    // ID is registered; else the wrapper of the object the persistent
    // manager preallocates for the ID, or null.
    ScriptingObjectPtr TransferPPtrToMonoObjectUnChecked(int32_t instanceID, uint32_t transferFlags);
}
