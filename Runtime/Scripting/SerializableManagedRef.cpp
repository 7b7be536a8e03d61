/*
 * Ties a host object to its script, to the shared cache of the script's class and to the script
 * instance. SetClass and SetScript lead to RebuildMonoInstance, which releases the old instance
 * and cache, takes a cache for the new class, checks the script type and then links the given
 * instance or creates one. Type, class and order queries read the cache and fall back to defaults
 * while none is held. The object-stored variant at the end finds the instance through the host
 * object's wrapper link.
 */
#include "Runtime/Scripting/SerializableManagedRef.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptReference.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Threads/CurrentThread.h"

namespace
{
    // Both values are compared directly with what MonoScript and the cache report as script type,
    // so they must stay in step with those.
    constexpr int32_t kPlainClassScriptType = -2;
    constexpr int32_t kAbstractScriptType = -4;

    // Namespace "Game" and name "Enemy" give "Game.Enemy"; without a namespace the result is just
    // "Enemy". The class must not be null.
    core::string ClassFullName(ScriptingClassPtr klass)
    {
        const char* nameSpace = scripting_class_get_namespace(klass);
        const char* name = scripting_class_get_name(klass);
        core::string result;
        if (nameSpace != nullptr && *nameSpace != '\0')
        {
            result = nameSpace;
            result += ".";
        }
        result += name != nullptr ? name : "";
        return result;
    }

    // Gives an empty string in place of null, so the result can go straight into a "%s" of a
    // message.
    const char* ClassName(ScriptingClassPtr klass)
    {
        const char* name = klass != nullptr ? scripting_class_get_name(klass) : nullptr;
        return name != nullptr ? name : "";
    }
}

core::string SerializableManagedRef::GetDisplayName(Object*)
{
    return GetScriptFullClassName();
}

bool SerializableManagedRef::WillBeDestroyed(Object*)
{
    return true;
}

void SerializableManagedRef::ReleaseScriptCache()
{
    if (m_ScriptCache == nullptr)
        return;
    // The count lives in the shared record; releasing is not a write of
    // the method table, which stays read-only for every holder.
    const_cast<MonoScriptCache*>(m_ScriptCache)->Release();
    // Cleared so that a second call returns early and does not give back the same reference twice.
    m_ScriptCache = nullptr;
}

void SerializableManagedRef::ReleaseMonoInstance(Object* object)
{
    // An object without a live instance has nothing to unlink, but the cache reference is given
    // back in either case.
    if (object != nullptr && IsNotNull(object))
        SetInstance(object, nullptr);
    ReleaseScriptCache();
}

void SerializableManagedRef::RebuildMonoInstanceFromScriptChange(Object* object, ScriptingClassPtr klass, ScriptingObjectPtr instance)
{
    // Only the main thread may load the script asset here. Elsewhere the script can come back
    // null, and the cache is then built from klass.
    RebuildMonoInstance(object, klass, instance, ResolveScript(CurrentThread::IsMainThread()));
}

// Empty by default. It is called when SetClass gets a null class or SetScript gets the script that
// is already set, the two cases where nothing is rebuilt.
void SerializableManagedRef::DoScriptRebuildWarning(Object*)
{
}

bool SerializableManagedRef::CanAssignScript(Object*, const PPtr<MonoScript>&) const
{
    return true;
}

uint32_t SerializableManagedRef::GetTransferMask(Object*)
{
    return 0;
}

// Accepts -2 and everything from 0 up. Type -4 is refused with its own message, and other negative
// values such as -3 with the general one. A null script is judged as not initialized.
bool SerializableManagedRef::IsManagedClassCompatible(MonoScript* script, ScriptingClassPtr klass)
{
    const int32_t type = script != nullptr ? script->GetScriptType() : kScriptTypeNotInitialized;
    if (type == kAbstractScriptType)
    {
        ErrorStringMsg("Can not create instance of abstract class '%s'.", ClassName(klass));
        return false;
    }
    if (type == kPlainClassScriptType || type >= 0)
        return true;
    ErrorStringMsg("Incompatible class %s : can't be instantiated.", ClassName(klass));
    return false;
}

// Accepts the same values as IsManagedClassCompatible but logs nothing, so the caller has to
// report a refusal.
bool SerializableManagedRef::IsValidScriptType(Object*, int32_t scriptType)
{
    return scriptType == kPlainClassScriptType || scriptType >= 0;
}

void SerializableManagedRef::DeflatingObject(Object*)
{
}

// Takes a reference of its own on the new record. A record already held is not given back here, so
// ReleaseScriptCache has to run first.
void SerializableManagedRef::SetScriptCache(const MonoScriptCache* cache)
{
    if (cache != nullptr)
        const_cast<MonoScriptCache*>(cache)->Retain();
    m_ScriptCache = cache;
}

ScriptingClassPtr SerializableManagedRef::GetClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

MonoScript* SerializableManagedRef::ResolveScript(bool load) const
{
    if (m_Script.IsNull())
        return nullptr;
    // Off the main thread (a loading thread) an asset that is not in memory
    // is not loaded from here: the host binds it at its awake step.
    Object* asset = load ? InstanceIDToObject(m_Script.GetInstanceID()) : InstanceIDToObjectPartiallyLoadedThreadSafe(m_Script.GetInstanceID(), true);
    // The ID may resolve to an object of another type, so the type is tested before the cast.
    return asset != nullptr && asset->Is<MonoScript>() ? static_cast<MonoScript*>(asset) : nullptr;
}

MonoScript* SerializableManagedRef::FindMonoScriptFromClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
    {
        ErrorStringMsg("Instance couldn't be created because type was null.");
        return nullptr;
    }
    ScriptingManager* manager = GetScriptingManagerPtr();
    MonoScript* script = manager != nullptr ? FindRuntimeScript(manager->GetMonoScriptManager(), klass) : nullptr;
    // A class without a script asset returns null without a message, since SetClass can go on with
    // the class itself. An incompatible type has already been logged by the check.
    if (script == nullptr || !IsManagedClassCompatible(script, klass))
        return nullptr;
    // A script asset can exist without a usable class. The script is refused here, before SetClass
    // stores a reference to it.
    if (script->GetClass() == nullptr)
    {
        ErrorStringMsg("Instance of %s couldn't be created. All script needs to successfully compile first!", ClassName(klass));
        return nullptr;
    }
    return script;
}

void SerializableManagedRef::SetClass(Object* object, ScriptingClassPtr klass, ScriptingObjectPtr instance)
{
    if (klass == nullptr)
    {
        DoScriptRebuildWarning(object);
        return;
    }
    if (MonoScript* script = FindMonoScriptFromClass(klass))
        SetScript(object, PPtr<MonoScript>(script), instance);
    else
        RebuildMonoInstanceFromScriptChange(object, klass, instance);
}

void SerializableManagedRef::SetScript(Object* object, const PPtr<MonoScript>& script, ScriptingObjectPtr instance)
{
    // Comparing IDs needs no loaded asset. Setting the same script again keeps the current
    // instance and skips the rebuild.
    if (script.GetInstanceID() == m_Script.GetInstanceID())
    {
        DoScriptRebuildWarning(object);
        return;
    }
    // A refused script clears the reference. The rebuild then gets neither script nor class, so
    // the old instance is released and no new one is made. The assignment must come before
    // ResolveScript, which reads m_Script.
    m_Script = CanAssignScript(object, script) ? script : PPtr<MonoScript>();
    MonoScript* asset = ResolveScript(CurrentThread::IsMainThread());
    RebuildMonoInstanceFromScriptChange(object, asset != nullptr ? asset->GetClass() : nullptr, instance);
}

void SerializableManagedRef::SetupScriptingCache(Object* object, ScriptingClassPtr klass, MonoScript* script, int32_t executionOrder)
{
    // A cache that is already held is kept, whatever class is passed. To switch classes the old
    // one must be released first, as RebuildMonoInstance does.
    if (m_ScriptCache != nullptr)
        return;
    // The script goes before the class: its own class and execution order are used, and the
    // arguments klass and executionOrder count only without a script.
    if (script != nullptr)
        AdoptScriptCache(AcquireMonoScriptCache(script->GetClass(), object, script->GetExecutionOrder()));
    else if (klass != nullptr)
        AdoptScriptCache(AcquireMonoScriptCache(klass, object, executionOrder));
}

void SerializableManagedRef::RebuildMonoInstance(Object* object, ScriptingClassPtr klass, ScriptingObjectPtr instance, MonoScript* script)
{
    // Must come first. SetupScriptingCache returns at once while a cache is held, and
    // ConnectScriptingWrapperToObject keeps a live wrapper, so without the release the old class
    // and instance would stay in place.
    ReleaseMonoInstance(object);
    SetupScriptingCache(object, klass, script);
    const int32_t objectID = object != nullptr ? object->GetInstanceID() : 0;
    // The type comes from the cache just set up, or is "not initialized" when there was neither
    // script nor class. The cache stays held after a refusal, so the class can still be queried;
    // the warning appears only while the world is playing.
    if (!IsValidScriptType(object, GetScriptType()))
    {
        if (IsWorldPlaying())
        {
            const core::string message = FormatScriptTypeError();
            DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, objectID, "%s", message.c_str());
        }
        return;
    }
    ScriptingClassPtr cacheClass = GetClass();
    if (cacheClass == nullptr || object == nullptr)
        return;
    // An instance passed in is only linked; its constructor is not run here.
    if (instance != nullptr)
    {
        Scripting::ConnectScriptingWrapperToObject(instance, object);
    }
    else
    {
        ScriptingExceptionPtr exception;
        scripting_zelto_engine_object_new_and_invoke_default_constructor(cacheClass, object, &exception);
        // The link is made before the constructor runs, so a throwing constructor is logged but
        // the object keeps its instance.
        if (!exception.IsNull())
            Scripting::LogException(exception, objectID, nullptr, true);
    }
    // Catches the case where the runtime could not allocate the object, which raises no exception
    // and leaves the host without a wrapper.
    if (IsNull(object) && IsWorldPlaying())
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, objectID, "The script '%s' could not be instantiated!",
                                   GetScriptFullClassName().c_str());
}

core::string SerializableManagedRef::GetScriptFullClassName() const
{
    // Asking for a name does not load the script asset. If it is not in memory, the name is built
    // from the cached class, and without a cache it is empty.
    if (MonoScript* script = ResolveScript(false))
        return script->GetScriptFullClassName();
    if (ScriptingClassPtr klass = GetClass())
        return ClassFullName(klass);
    return core::string();
}

core::string SerializableManagedRef::GetScriptClassName() const
{
    if (MonoScript* script = ResolveScript(false))
        return script->GetScriptClassName();
    if (ScriptingClassPtr klass = GetClass())
        return core::string(ClassName(klass));
    return core::string();
}

int32_t SerializableManagedRef::GetExecutionOrder() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetExecutionOrder() : 0;
}

// The default for a missing cache is what RebuildMonoInstance passes to IsValidScriptType when
// neither script nor class was found.
int32_t SerializableManagedRef::GetScriptType() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetScriptType() : kScriptTypeNotInitialized;
}

ScriptingMethodPtr SerializableManagedRef::FindMethod(Object* object, const char* name)
{
    // The search uses only the class, yet a live instance is required too, so a host without one
    // gets no method to call.
    if (object == nullptr || IsNull(object) || GetClass() == nullptr || name == nullptr)
        return nullptr;
    return Scripting::GetMethodWithSearchOptions(GetClass(), name, kScriptingMethodInstanceOnly);
}

bool SerializableManagedRef::CallMethod(Object& object, ScriptingMethodPtr method)
{
    ScriptingObjectPtr instance = GetInstance(&object);
    if (instance == nullptr || method == nullptr)
        return false;
    ScriptingInvocation invocation(instance, method);
    invocation.SetContextInstanceID(object.GetInstanceID());
    invocation.AdjustArgumentsToMatchMethod();
    ScriptingExceptionPtr exception;
    invocation.InvokeChecked(&exception);
    // The exception slot alone decides the answer; a value returned by the script method is not
    // passed on.
    return exception.IsNull();
}

bool SerializableManagedRef::CallMethod(Object& object, const char* name)
{
    ScriptingClassPtr klass = GetClass();
    if (klass == nullptr || name == nullptr)
        return false;
    // Only the class is needed for the search. Whether the object has a live instance is tested by
    // the overload called below.
    ScriptingMethodPtr method = Scripting::GetMethodWithSearchOptions(klass, name, kScriptingMethodNoParameters);
    if (method == nullptr)
        return false;
    // A throwing method answers false, as the method overload does: callers
    // must not take a failed call for a done one.
    return CallMethod(object, method);
}

bool ObjectStoredSerializableManagedRef::IsNull(Object* object) const
{
    return object == nullptr || object->GetCachedScriptingObject() == nullptr;
}

bool ObjectStoredSerializableManagedRef::IsNotNull(const Object* object) const
{
    return object != nullptr && object->GetCachedScriptingObject() != nullptr;
}

ScriptingObjectPtr ObjectStoredSerializableManagedRef::GetInstance(Object* object) const
{
    return object != nullptr ? object->GetCachedScriptingObject() : nullptr;
}

void ObjectStoredSerializableManagedRef::SetInstance(Object* object, ScriptingObjectPtr instance)
{
    if (object == nullptr)
        return;
    // Null goes straight to the object and empties the link. An instance goes through
    // ConnectScriptingWrapperToObject, which keeps a wrapper that is already linked, so replacing
    // one takes a call with null first.
    if (instance == nullptr)
        object->SetCachedScriptingObject(nullptr);
    else
        Scripting::ConnectScriptingWrapperToObject(instance, object);
}

core::string ObjectStoredSerializableManagedRef::FormatScriptTypeError() const
{
    return ScriptReference::FormatScriptTypeError(GetScriptType(), GetScriptFullClassName());
}
