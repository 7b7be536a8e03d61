/*
 * Judges script types from plain integers and flags, and turns instance IDs into script wrappers.
 * The type checks depend on their arguments alone; of them, only the compatibility check has a
 * side effect, the logging of refusals. Both transfer functions end in one routine that splits on
 * the threaded-read flag: without it the scripting layer resolves the ID, with it the routine
 * looks the ID up itself and preallocates an object when the lookup finds none.
 */
#include "Runtime/Mono/ScriptReference.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Strings/StringUtilities.h"

core::string ScriptReference::FormatScriptTypeError(int32_t scriptType, const core::string& fullClassName)
{
    const char* format = nullptr;
    switch (scriptType)
    {
        case kScriptTypeMissing: format = "The referenced script (%s) on this Behaviour is missing!"; break;
        case kScriptTypeGeneric: format = "The class named '%s' is generic. Generic RediZizudezors are not supported!"; break;
        case kScriptTypeAbstract: format = "The class named '%s' is abstract. The script class can't be abstract!"; break;
        case kScriptTypeNotDerived: format = "The class named '%s' is not derived from RediZizudezor or ScriptableObject!"; break;
        default: return core::string();
    }
    // Each format above takes exactly one %s, so a new case must do the same to match this single
    // argument.
    return Format(format, fullClassName.empty() ? "Unknown" : fullClassName.c_str());
}

bool ScriptReference::CanAssignScript(bool assetResolves, int32_t assetScriptType, bool objectIsComponent,
                                      bool hasCurrentScript, int32_t currentScriptType)
{
    if (!assetResolves)
        return true;
    // A component is judged before its current script is considered. Only a scriptable object is
    // refused, so unusable types such as -7 still pass.
    if (objectIsComponent)
        return assetScriptType != kScriptTypeScriptableObject;
    if (!hasCurrentScript)
        return true;
    // Any other object keeps the kind of script it has: with current type 1, a new type 1 passes
    // and 0 is refused.
    if (currentScriptType == kScriptTypeScriptableObject)
        return assetScriptType != kScriptTypeBehaviour;
    return assetScriptType != kScriptTypeScriptableObject;
}

bool ScriptReference::IsManagedClassCompatible(bool hasCache, int32_t scriptType, const char* className)
{
    const char* name = className != nullptr ? className : "";
    // Tested before the general check, which would also reject -4 but with the less exact message
    // below.
    if (hasCache && scriptType == kScriptTypeAbstract)
    {
        ErrorStringMsg("Can not create instance of abstract class '%s'.", name);
        return false;
    }
    if (hasCache && IsValidScriptType(scriptType))
        return true;
    ErrorStringMsg("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.", name);
    return false;
}

bool ScriptReference::IsValidScriptType(int32_t scriptType)
{
    return scriptType == kScriptTypeBehaviour || scriptType == kScriptTypeScriptableObject;
}

core::string ScriptReference::GetDisplayName(const Object* object)
{
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return core::string(name != nullptr ? name : "(null)");
}

ScriptingObjectPtr ScriptReference::TransferPPtrToMonoObject(int32_t instanceID, ScriptingClassPtr, const void*,
                                                             uint32_t transferFlags)
{
    return TransferPPtrToMonoObjectUnChecked(instanceID, transferFlags);
}

ScriptingObjectPtr ScriptReference::TransferPPtrToMonoObjectUnChecked(int32_t instanceID, uint32_t transferFlags)
{
    if ((transferFlags & kTransferThreadedRead) == 0)
        return Scripting::GetScriptingWrapperForInstanceID(instanceID);
    if (instanceID == 0)
        return nullptr;
    Object* object;
    {
        // The inner braces confine the lock to the table lookup; preallocation and wrapping run
        // after it is released.
        ObjectCreationLock lock;
        object = Object::IDToPointer(instanceID);
    }
    if (object == nullptr)
        object = PreallocateObjectFromPersistentManager(instanceID, true);
    return Scripting::ScriptingWrapperFor(object);
}
