/*
 * Answers script requests about components and objects: it finds components on a game object, its
 * children or its parents, finds objects by type, sends messages, and schedules destruction and
 * delayed method calls. A component query turns the requested class into one matching rule, lets a
 * search object collect native pointers, and converts them to script wrappers only at the end.
 * Delayed calls are identified by object, callback function and optionally method name, so
 * scheduling, cancelling and asking must all use the same callback. Errors in a component query
 * travel through an exception slot and are raised only by the outer overload.
 */
#include "Runtime/Scripting/ScriptingComponentQueries.h"

#include "Platform/Pelmar/ScriptList.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdlib>
#include <cstring>

namespace
{
    // A checked cast that accepts null: the native type is tested before the static_cast, and a
    // mismatch gives null.
    template<class T>
    T* As(Object* object)
    {
        return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
    }

    // How a component is matched against the type asked for, chosen once
    // per query.
    struct CompareParameters
    {
        enum Kind
        {
            // The class wraps a native type: a range test on type indices.
            kNativeType = 0,
            // A script class: the script class of a script-hosting component.
            kScriptClass = 1,
            // An interface: the component's script or wrapper class implements it.
            kInterface = 2,
        };
        Kind kind;
        ScriptingClassPtr klass;
        // Set for kNativeType and null for the other two kinds.
        const Zelto::Type* nativeType;
    };

    // Native type information is tested first, because a class that has it can be matched by type
    // index without asking the script runtime about each component. Of the rest, interfaces are
    // split off because they need a different class test.
    CompareParameters ChooseCompareParameters(ScriptingClassPtr klass)
    {
        const Zelto::Type* nativeType = static_cast<const Zelto::Type*>(scripting_class_get_zeltoclassinformation(klass));
        if (nativeType != nullptr)
            return {CompareParameters::kNativeType, klass, nativeType};
        if (scripting_class_is_interface(klass))
            return {CompareParameters::kInterface, klass, nullptr};
        return {CompareParameters::kScriptClass, klass, nullptr};
    }

    bool Matches(const CompareParameters& parameters, Zelto::Component& component)
    {
        switch (parameters.kind)
        {
            case CompareParameters::kNativeType:
                // Uses the component's cached index, so no script class has to be looked up.
                return Zelto::Type::IsDerivedFromRuntimeTypeIndex(component.GetCachedTypeIndex(), *parameters.nativeType);
            case CompareParameters::kScriptClass:
            {
                // Only host components have a script class to ask for, so others are turned away
                // first.
                if (!ManagedObjectHost::IsHostType(component.GetType()))
                    return false;
                ScriptingClassPtr scriptClass = ManagedObjectHost::GetScriptClass(component);
                // A host without a script class matches nothing.
                return scriptClass != nullptr && scripting_class_has_parent(scriptClass, parameters.klass);
            }
            case CompareParameters::kInterface:
            {
                // Built-in components can implement interfaces too, through their wrapper class,
                // so this case does not reject components that are not hosts.
                const Zelto::Type* type = component.GetType();
                ScriptingClassPtr componentClass = ManagedObjectHost::IsHostType(type)
                                                       ? ManagedObjectHost::GetScriptClass(component)
                                                       : Scripting::ScriptingWrapperClassForNativeType(type);
                return componentClass != nullptr && scripting_class_is_subclass_of(componentClass, parameters.klass);
            }
        }
        // Reached only if kind holds none of the three values.
        return false;
    }

    // Collects matches in search order; a single query stops at the first.
    class ComponentSearch
    {
    public:
        ComponentSearch(const CompareParameters& parameters, bool single)
            : m_Parameters(parameters), m_Single(single), m_Matches(kMemTempAlloc) {}

        // Every search loop tests this, so one match ends the whole walk, including the outer
        // levels of a recursion. A query for all matches is never done early.
        bool Done() const { return m_Single && !m_Matches.empty(); }
        const dynamic_array<Zelto::Component*>& Matches() const { return m_Matches; }

        void SearchComponents(const GameObject& gameObject)
        {
            for (int i = 0; i < gameObject.GetComponentCount() && !Done(); ++i)
            {
                Zelto::Component& component = gameObject.GetComponentAtIndex(i);
                // The leading :: is needed because the member function Matches hides the free
                // function inside this class.
                if (!::Matches(m_Parameters, component))
                    continue;
                // The first match makes room for ten, so a search that finds nothing reserves
                // nothing, and one with up to ten results does not grow step by step.
                if (m_Matches.capacity() < 10)
                    m_Matches.reserve(10);
                // These are borrowed pointers, good only while the components exist; the caller
                // turns them into wrappers right after the search.
                m_Matches.push_back(&component);
            }
        }

        // The game object itself whatever its state, then every child entered
        // depth first when it is active itself or inactive objects count.
        // False (exception in the slot) when a child has no game object yet.
        bool SearchChildren(const GameObject& gameObject, bool includeInactive, ScriptingExceptionPtr* exception)
        {
            SearchComponents(gameObject);
            const Transform* transform = gameObject.QueryComponent<Transform>();
            // Without a transform there are no children to visit, which is not an error.
            if (transform == nullptr)
                return true;
            for (int i = 0; i < transform->GetChildrenCount() && !Done(); ++i)
            {
                const GameObject* child = transform->GetChild(i).GetGameObjectPtr();
                if (child == nullptr)
                {
                    *exception = Scripting::CreateInvalidOperationException(
                        "Accessing game object transform hiearchy before loading of scene has completed. This is not allowed.");
                    return false;
                }
                // Skipping an inactive child skips its whole subtree, even descendants that are
                // active themselves. A false result from below is passed straight up, so the walk
                // ends at the first error.
                if ((child->IsSelfActive() || includeInactive) && !SearchChildren(*child, includeInactive, exception))
                    return false;
            }
            return true;
        }

        // The game object, then each parent's up to the root; a level is
        // searched only when active in the hierarchy or inactive objects count.
        void SearchParents(GameObject& gameObject, bool includeInactive)
        {
            // Climbs one parent at a time. An inactive level is not searched, but the climb goes
            // on past it.
            for (GameObject* level = &gameObject; level != nullptr && !Done();)
            {
                if (includeInactive || level->IsActive())
                    SearchComponents(*level);
                const Transform* transform = level->QueryComponent<Transform>();
                const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
                // A parent without a game object ends the climb quietly, whereas SearchChildren
                // reports an exception for a child without one.
                level = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
            }
        }

    private:
        // Held by reference, so the parameters must outlive the search; the caller keeps both as
        // locals and declares the parameters first.
        const CompareParameters& m_Parameters;
        const bool m_Single;
        dynamic_array<Zelto::Component*> m_Matches;
    };

    ScriptingClassPtr ComponentWrapperClass()
    {
        return Scripting::ScriptingWrapperClassForNativeType(TypeOf<Zelto::Component>());
    }

    // Runs a delayed method call; userData is the name copied by InvokeDelayed. The address of
    // this function is also the key by which CancelInvoke and IsInvoking recognise such calls.
    DelayedCallManager::CallObjectState InvokeMethodCall(Object* object, void* userData)
    {
        // The script instance may have gone since the call was scheduled; the call is then dropped
        // without an error.
        if (object != nullptr && ManagedObjectHost::HasLiveInstance(*object))
            ManagedObjectHost::CallMethod(*object, static_cast<const char*>(userData));
        return DelayedCallManager::kCallObjectCleanup;
    }

    // The counterpart of strdup in InvokeDelayed, so it must be free and not delete. A null name
    // is allowed.
    void FreeInvokeMethodName(void* userData)
    {
        std::free(userData);
    }

    // Matches a delayed method call by its exact name; null matches null.
    bool InvokeNameEquals(void* recordUserData, void* name)
    {
        const char* recorded = static_cast<const char*>(recordUserData);
        const char* wanted = static_cast<const char*>(name);
        // strcmp may not be given null, so the null cases are settled first: two nulls are equal,
        // and one null differs from any name.
        if (recorded == nullptr || wanted == nullptr)
            return recorded == wanted;
        return std::strcmp(recorded, wanted) == 0;
    }

    // Carries out a destruction scheduled by DestroyObjectFromScripting. Being a different
    // function from InvokeMethodCall, it keeps pending destructions apart from pending method
    // calls.
    DelayedCallManager::CallObjectState DestroyDelayedCall(Object* object, void*)
    {
        if (object != nullptr)
            DestroyObjectHighLevel(object);
        return DelayedCallManager::kCallObjectDone;
    }

    void DisableBehaviours(const GameObject& gameObject)
    {
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            if (Behaviour* behaviour = As<Behaviour>(&gameObject.GetComponentAtIndex(i)))
                behaviour->SetEnabled(false);
    }
}

ScriptingObjectPtr ScriptingGetComponentsOfTypeFromGameObject(const ScriptingGetComponentsArgs& args,
                                                              ScriptingExceptionPtr* exception)
{
    // The checks run in a fixed order and the first failure is the one reported: type instance,
    // its class, then the game object. The first two share a message.
    if (args.systemTypeInstance == nullptr)
    {
        *exception = Scripting::CreateArgumentException("Type cannot be null.");
        return nullptr;
    }
    ScriptingClassPtr klass = scripting_class_from_systemtypeinstance(args.systemTypeInstance);
    if (klass == nullptr)
    {
        *exception = Scripting::CreateArgumentException("Type cannot be null.");
        return nullptr;
    }
    if (args.gameObject == nullptr)
    {
        *exception = Scripting::CreateArgumentNullException("gameObject");
        return nullptr;
    }
    const CompareParameters parameters = ChooseCompareParameters(klass);
    ComponentSearch search(parameters, args.single);
    // A plain query looks at this one game object whatever its active state; direction and
    // includeInactive count only for recursive queries.
    if (!args.recursive)
        search.SearchComponents(*args.gameObject);
    else if (args.direction == ScriptingGetComponentsArgs::kSearchParents)
        search.SearchParents(*args.gameObject, args.includeInactive);
    else if (!search.SearchChildren(*args.gameObject, args.includeInactive, exception))
        return nullptr;

    const dynamic_array<Zelto::Component*>& matches = search.Matches();
    // A single query returns the wrapper itself, not an array. Finding nothing is null with no
    // exception set, so callers must check the exception slot to tell this from a failure.
    if (args.single)
        return matches.empty() ? nullptr : Scripting::ScriptingWrapperFor(matches[0]);

    // The element type is either the class asked for or the general component class, for callers
    // that expect an array of components.
    ScriptingClassPtr elementClass = args.useSearchTypeAsArrayReturnType ? klass : ComponentWrapperClass();
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    // Left uninitialized because the loop below writes every element.
    wrappers.resize_uninitialized(matches.size());
    for (size_t i = 0; i < matches.size(); ++i)
        wrappers[i] = Scripting::ScriptingWrapperFor(matches[i]);

    // With a list supplied, the results go into it and the return value is null on success as well
    // as on failure; only the exception slot tells them apart.
    if (args.resultList != nullptr)
    {
        if (!pelmar::AssignListReferences(reinterpret_cast<PelmarList*>(args.resultList),
                                          reinterpret_cast<PelmarClass*>(elementClass),
                                          reinterpret_cast<PelmarObject* const*>(wrappers.data()),
                                          static_cast<int32_t>(wrappers.size())))
            *exception = Scripting::CreateArgumentException("The result list cannot hold components of type '%s'.",
                                                            scripting_class_get_name(klass));
        return nullptr;
    }
    // With no matches this still requests an array, with a count of 0.
    return reinterpret_cast<ScriptingObjectPtr>(
        Scripting::CreateScriptingArrayFromScriptingObjects(wrappers.data(), static_cast<int>(wrappers.size()), elementClass));
}

ScriptingObjectPtr ScriptingGetComponentsOfTypeFromGameObject(const ScriptingGetComponentsArgs& args)
{
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = ScriptingGetComponentsOfTypeFromGameObject(args, &exception);
    // Raised only after the inner overload has returned, so its temporary arrays are already
    // released.
    if (exception != nullptr)
        scripting_raise_exception(exception);
    return result;
}

// A class with native type information goes directly to the game object's own query, without a
// search object. The last parameter is ignored.
ScriptingObjectPtr ScriptingGetComponentsOfTypeFromGameObjectFastPath(GameObject& gameObject,
                                                                      ScriptingSystemTypeObjectPtr systemTypeInstance, bool)
{
    ScriptingClassPtr klass = systemTypeInstance != nullptr ? scripting_class_from_systemtypeinstance(systemTypeInstance) : nullptr;
    const Zelto::Type* nativeType =
        klass != nullptr ? static_cast<const Zelto::Type*>(scripting_class_get_zeltoclassinformation(klass)) : nullptr;
    if (nativeType != nullptr)
        return Scripting::ScriptingWrapperFor(gameObject.QueryComponentByType(nativeType));

    // Script classes and interfaces take the general query for a single result. A null type also
    // ends up here, so that it raises the usual argument exception.
    ScriptingGetComponentsArgs args;
    args.gameObject = &gameObject;
    args.systemTypeInstance = systemTypeInstance;
    args.single = true;
    args.includeInactive = true;
    args.useSearchTypeAsArrayReturnType = true;
    return ScriptingGetComponentsOfTypeFromGameObject(args);
}

// Works in two steps: a native search by the class's native type, then a test of each wrapper
// against the script class itself. Invalid types are logged and give null; no exception is raised.
ScriptingArrayPtr Scripting::FindObjectsOfType(ScriptingSystemTypeObjectPtr systemTypeInstance, int32_t mode)
{
    ScriptingClassPtr klass = systemTypeInstance != nullptr ? scripting_class_from_systemtypeinstance(systemTypeInstance) : nullptr;
    if (klass == nullptr)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const Zelto::Type* nativeType = Scripting::GetTypeFromScriptingClass(klass);
    if (nativeType == nullptr)
    {
        ErrorStringMsg("FindAllObjectsOfType: The type has to be derived from ZeltoEngine.Object. Type is %s.",
                       scripting_class_get_name(klass));
        return nullptr;
    }

    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(nativeType, objects, true);
    dynamic_array<ScriptingObjectPtr> kept(kMemTempAlloc);
    // At most one wrapper is kept per object, so this is enough for every push_back below.
    kept.reserve(objects.size());
    for (Object* object : objects)
    {
        // Applies to every mode except kFindIncludingEditorOnly, so the in-use mode also leaves
        // editor-only objects out.
        if (object->IsEditorOnlyObject() && mode != kFindIncludingEditorOnly)
            continue;
        // Drops persistent objects, inactive game objects, and components whose game object is
        // absent or inactive. Anything that is neither a game object nor a component passes once
        // it is not persistent.
        if (mode == kFindSceneObjectsInUse)
        {
            if (object->IsPersistent())
                continue;
            if (GameObject* gameObject = As<GameObject>(object))
            {
                if (!gameObject->IsActive())
                    continue;
            }
            else if (Zelto::Component* component = As<Zelto::Component>(object))
            {
                // A host whose script type is 1 is kept without looking at its game object, since
                // the test below would otherwise reject it for having none.
                const bool scriptableObjectScript = ManagedObjectHost::IsHostType(component->GetType()) &&
                                                    ManagedObjectHost::GetScriptType(*component) == 1;
                if (!scriptableObjectScript &&
                    (component->GetGameObjectPtr() == nullptr || !component->GetGameObjectPtr()->IsActive()))
                    continue;
            }
        }
        ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(object);
        // The native type can be broader than the class asked for: several script classes may
        // share one native host type, so the wrapper's own class decides.
        if (wrapper != nullptr && scripting_class_is_subclass_of(scripting_object_get_class(wrapper), klass))
            kept.push_back(wrapper);
    }
    return Scripting::CreateScriptingArrayFromScriptingObjects(kept.data(), static_cast<int>(kept.size()), klass);
}

bool Scripting::SendScriptingMessage(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument)
{
    // An inactive game object receives nothing, and the result is the same false as when no
    // component handled the message.
    if (!gameObject.IsActive())
        return false;
    // This only warns; the message is still delivered.
    if ((GetExecutionRestrictions() & kDisableSendMessage) != 0)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate.");

    // Taken before the first receiver runs, because a receiver may destroy the game object and the
    // reference could then no longer be read.
    const int32_t gameObjectID = gameObject.GetInstanceID();
    bool called = false;
    // Receivers may add or remove components: the count is read each time.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Zelto::Component& component = gameObject.GetComponentAtIndex(i);
        if (!ManagedObjectHost::IsLiveScriptBehaviour(component))
            continue;
        if (ManagedObjectHost::InvokeMessage(component, methodName, argument))
            called = true;
        // Has to come before the loop condition, which would read the component count of a
        // destroyed object. The result is true because a receiver must have run to destroy it.
        if (Object::IDToPointer(gameObjectID) == nullptr)
            return true;
    }
    return called;
}

void Scripting::DestroyObjectFromScripting(int32_t instanceID, float delay, ScriptingExceptionPtr*)
{
    // Scheduled destruction is for play mode only; otherwise an error is logged and the object is
    // left alone.
    if (!IsWorldPlaying())
    {
        ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\n"
                    "Destroying an object in edit mode destroys it permanently.");
        return;
    }
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        return;
    // Even with no delay the destruction goes through the delayed call manager, so behaviours are
    // switched off here to stop them at once. With a positive delay they stay enabled until the
    // call runs.
    if (delay <= 0.0f)
    {
        if (Behaviour* behaviour = As<Behaviour>(object))
            behaviour->SetEnabled(false);
        else if (GameObject* gameObject = As<GameObject>(object))
        {
            // Covers the game object's own behaviours and, below, those of its direct children;
            // deeper levels are not visited.
            DisableBehaviours(*gameObject);
            if (const Transform* transform = gameObject->QueryComponent<Transform>())
                for (int i = 0; i < transform->GetChildrenCount(); ++i)
                    if (const GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                        DisableBehaviours(*child);
        }
    }
    // A negative delay is passed on as 0, so -2 schedules the same call as 0. The repeat rate of 0
    // makes it a single call, and there is no user data to free.
    if (CheckAllowDestruction(object))
        GetDelayedCallManager().CallDelayed(&DestroyDelayedCall, object, delay > 0.0f ? delay : 0.0f, nullptr, 0.0f,
                                            nullptr, DelayedCallManager::kRunDynamicFrameRate);
}

void InvokeDelayed(Object& behaviour, const char* methodName, float delay, float repeatRate)
{
    // The call outlives this function, so it gets its own copy of the name, which
    // FreeInvokeMethodName releases. A null name stays null and can be matched as such later.
    char* name = methodName != nullptr ? strdup(methodName) : nullptr;
    // A repeating call whose rate the script chose goes through the checked
    // form, which refuses a rate of 0 or below with an error.
    DelayedCallManager& manager = GetDelayedCallManager();
    const int mode = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kRunFixedFrameRate;
    // Exactly 0 means a single call; 0.5 repeats, and a negative rate also takes the repeating
    // branch so that it is refused there instead of running once.
    if (repeatRate != 0.0f)
        manager.CallRepeating(&InvokeMethodCall, &behaviour, delay, name, repeatRate, &FreeInvokeMethodName, mode);
    else
        manager.CallDelayed(&InvokeMethodCall, &behaviour, delay, name, 0.0f, &FreeInvokeMethodName, mode);
}

// Cancels the calls of this object whose name is equal. A null name selects just the calls
// recorded with a null name; the overload without a name is the one that covers them all.
void CancelInvoke(Object& behaviour, const char* methodName)
{
    // With no manager there is nothing pending. The const_cast below only fits the name to the
    // matcher's signature; InvokeNameEquals does not write to it.
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(behaviour.GetInstanceID(), &InvokeMethodCall, &InvokeNameEquals,
                                   const_cast<char*>(methodName));
}

void CancelInvoke(Object& behaviour)
{
    // No matcher is given, so names play no part. The callback still limits this to method calls,
    // and a destruction pending for the same object is not among them.
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(behaviour.GetInstanceID(), &InvokeMethodCall, nullptr, nullptr);
}

bool IsInvoking(Object& behaviour)
{
    const DelayedCallManager* manager = GetDelayedCallManagerPtr();
    // Without a manager nothing can be pending, so the answer is false.
    return manager != nullptr && manager->HasDelayedCall(behaviour.GetInstanceID(), &InvokeMethodCall, nullptr, nullptr);
}

// Uses the same key and name matcher as CancelInvoke, so it reports true for the calls which that
// function would cancel.
bool IsInvoking(Object& behaviour, const char* methodName)
{
    const DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr && manager->HasDelayedCall(behaviour.GetInstanceID(), &InvokeMethodCall, &InvokeNameEquals,
                                                         const_cast<char*>(methodName));
}
