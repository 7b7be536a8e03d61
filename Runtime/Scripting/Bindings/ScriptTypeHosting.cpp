/*
 * Turns script classes into native objects: components on a game object, or scriptable objects
 * hosted without one. The class is resolved and vetted before any host is created, so a refused
 * request leaves nothing to clean up. For scriptable objects the script class is set on the host
 * first, because the reset and awakening that follow work on a host that already has its script
 * instance. Since awakening can run script code that destroys the object, instance IDs rather than
 * pointers carry identity across such steps.
 */
#include "Runtime/Scripting/Bindings/ScriptTypeHosting.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"


namespace
{
    using Scripting::DerivesFromNamed;
    using Scripting::IsNamed;

    // An inflated class is a generic with its type arguments filled in, such as List<int>. It is
    // refused together with abstract classes and open generic definitions.
    bool IsConcrete(ScriptingClassPtr klass)
    {
        return !scripting_class_is_abstract(klass) && !scripting_class_is_generic(klass) && !scripting_class_is_inflated(klass);
    }

    // A class a scriptable object can be made of.
    bool IsScriptableObjectClass(ScriptingClassPtr klass)
    {
        return klass != nullptr && DerivesFromNamed(klass, "ZeltoEngine", "ScriptableObject") && IsConcrete(klass);
    }

    // The runtime script asset of a class added from code, made once.
    MonoScript* RuntimeScriptFor(ScriptingClassPtr klass)
    {
        // Looking first keeps repeated adds of one class from each making another script asset.
        // Without a scripting manager there is nowhere to look, and a new asset is made.
        if (ScriptingManager* manager = GetScriptingManagerPtr())
            if (MonoScript* existing = FindRuntimeScript(manager->GetMonoScriptManager(), klass))
                return existing;
        return MonoScript::CreateMonoScriptFromScriptingType(klass);
    }

    // A scriptable-object host: a RediZizudezor without a game object, with
    // an instance ID.
    RediZizudezor* NewScriptableObjectHost()
    {
        return Object::Produce<RediZizudezor>(0, kMemBaseObject, kObjectCreationDefault);
    }

    void LogNotScriptable(ScriptingClassPtr klass)
    {
        ErrorStringMsg("A scriptable object of class '%s' couldn't be created: it is not a concrete class derived from ScriptableObject.",
                       scripting_class_get_name(klass));
    }
}

ScriptingObjectPtr MonoAddComponentWithType(GameObject& gameObject, ScriptingSystemTypeObjectPtr type)
{
    // Taken while the game object surely exists: the last log step works from this ID, as the
    // object may be gone by then.
    const int32_t gameObjectID = gameObject.GetInstanceID();
    ScriptingClassPtr klass = type != nullptr ? scripting_class_from_systemtypeinstance(type) : nullptr;
    if (klass == nullptr)
    {
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, gameObjectID, "%s", "AddComponent asking for invalid type");
        return nullptr;
    }
    if (IsNamed(klass, "ZeltoEngine", "RediZizudezor"))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, gameObjectID, "%s",
                                   "AddComponent with RediZizudezor is not allowed. Create a class that derives from RediZizudezor and add it instead.");
        return nullptr;
    }

    // Receives the reason when an add is refused; read only if no component came back.
    core::string error(kMemString);
    Zelto::Component* component = nullptr;
    if (DerivesFromNamed(klass, "ZeltoEngine", "RediZizudezor"))
    {
        // The script asset is obtained before the add but can be linked only afterwards, once a
        // component exists to carry it.
        MonoScript* script = RuntimeScriptFor(klass);
        component = AddComponent(gameObject, TypeOf<RediZizudezor>(), klass, &error);
        if (component != nullptr && script != nullptr)
            static_cast<RediZizudezor*>(component)->SetScript(PPtr<MonoScript>(script));
    }
    else
    {
        // Only engine classes stand for native types: a script class that
        // merely shares a native type's name is not one.
        const char* name = scripting_class_get_name(klass);
        // One null covers two refusals: a class outside the engine's object classes, and an engine
        // class whose name no native type has.
        const Zelto::Type* nativeType = DerivesFromNamed(klass, "ZeltoEngine", "Object") ? Zelto::Type::FindTypeByName(name) : nullptr;
        if (nativeType == nullptr)
        {
            DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, gameObjectID,
                                       "AddComponent asking for \"%s\" which is not a Zelto engine type.", name);
            return nullptr;
        }
        component = AddComponent(gameObject, nativeType, nullptr, &error);
    }

    if (component != nullptr)
        return Scripting::ScriptingWrapperFor(component);
    // A refusal without a text goes unlogged here. ID 0 is used when the game object no longer
    // resolves, so the entry does not point at a destroyed object.
    if (!error.empty())
        DebugStringToFileFormatted(kLog, __FILE__, __LINE__, Object::IDToPointer(gameObjectID) != nullptr ? gameObjectID : 0, "%s",
                                   error.c_str());
    return nullptr;
}

core::string GetScriptClassName(const RediZizudezor& behaviour)
{
    // Only a script asset already in memory is asked; none is loaded for this.
    if (Object* asset = Object::IDToPointer(behaviour.GetScript().GetInstanceID()); asset != nullptr && asset->Is<MonoScript>())
        return static_cast<MonoScript*>(asset)->GetScriptClassName();
    // Also reached when the ID resolves to an asset that is not a MonoScript.
    if (const MonoScriptCache* cache = behaviour.GetScriptCache(); cache != nullptr && cache->GetClass() != nullptr)
        return core::string(scripting_class_get_name(cache->GetClass()), kMemString);
    return core::string(kMemString);
}

void ResetAndApplyDefaultReferencesOnNewRediZizudezor(RediZizudezor& behaviour, bool awake)
{
    behaviour.Reset();
    behaviour.SmartReset();
    if (awake)
        behaviour.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

ScriptingObjectPtr Scripting::CreateScriptableObjectWithType(ScriptingSystemTypeObjectPtr type, bool applyDefaults)
{
    ScriptingClassPtr klass = type != nullptr ? scripting_class_from_systemtypeinstance(type) : nullptr;
    if (klass == nullptr)
        return nullptr;
    if (!IsScriptableObjectClass(klass))
    {
        LogNotScriptable(klass);
        return nullptr;
    }
    RediZizudezor* behaviour = NewScriptableObjectHost();
    // Kept because the pointer cannot be tested once script code has run; only a lookup by ID
    // tells whether the object still exists.
    const int32_t id = behaviour->GetInstanceID();
    // Until this succeeds the host is reachable only through this pointer, so a failure has to
    // destroy it here.
    if (!behaviour->SetScriptClass(klass))
    {
        DestroySingleObject(behaviour);
        return nullptr;
    }
    if (applyDefaults)
        ResetAndApplyDefaultReferencesOnNewRediZizudezor(*behaviour, true);
    // Awakening runs script code, which may have destroyed the object.
    Object* alive = Object::IDToPointer(id);
    return alive != nullptr ? static_cast<RediZizudezor*>(alive)->GetInstance() : nullptr;
}

void Scripting::CreateEngineScriptableObject(ScriptingObjectPtr wrapper)
{
    // A cached pointer marks the wrapper as linked; going on would give it a second host.
    if (wrapper == nullptr || GetCachedPtrFromScriptingWrapper(wrapper) != nullptr)
        return;
    ScriptingClassPtr klass = scripting_object_get_class(wrapper);
    const char* nameSpace = scripting_class_get_namespace(klass);
    const char* name = scripting_class_get_name(klass);
    // The dot appears only with a namespace: Game and Card print as Game.Card, a global Card as
    // Card. A class refused below gets both this warning and the refusal entry.
    WarningStringMsg("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.", nameSpace,
                     nameSpace[0] != '\0' ? "." : "", name, name);
    if (!IsScriptableObjectClass(klass))
    {
        LogNotScriptable(klass);
        return;
    }
    RediZizudezor* behaviour = NewScriptableObjectHost();
    // Passing the wrapper makes the host take the object script code already holds instead of
    // creating another instance.
    if (!behaviour->SetScriptClass(klass, 0, wrapper))
    {
        DestroySingleObject(behaviour);
        return;
    }
    ResetAndApplyDefaultReferencesOnNewRediZizudezor(*behaviour, true);
}
