// Wrappers of ZeltoEngine.Object, ZeltoEngine.Component and
// ZeltoEngine.GameObject: names, destruction, searches, activity, layers,
// transforms and component queries.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Bindings/ScriptTypeHosting.h"
#include "Runtime/Scripting/ScriptingComponentQueries.h"
#include "Runtime/Transform/Transform.h"

namespace
{
    // Only relabels the pointer. Nothing here checks that the object describes a type, and null
    // stays null, so the query or creation call that receives the result gets exactly what the
    // script passed.
    ScriptingSystemTypeObjectPtr ToSystemType(ScriptingBackendNativeObjectPtrOpaque* type)
    {
        return reinterpret_cast<ScriptingSystemTypeObjectPtr>(type);
    }

    // The game object's Transform: always the first entry of its component
    // list once it is built. A game object still without components has none.
    ScriptingBackendNativeObjectPtrOpaque* TransformWrapperOf(const GameObject& gameObject)
    {
        // Entry 0 exists only when the count is at least one, so this test has to come before the
        // index. A count of 0 answers null to the script instead of raising.
        if (gameObject.GetComponentCount() == 0)
            return nullptr;
        return ICallObjectResult(&gameObject.GetComponentAtIndex(0));
    }

    // The script side's result slot, checked before anything is done.
    ScriptingObjectPtr* ResultSlot(void* slot)
    {
        if (slot == nullptr)
            scripting_raise_exception(Scripting::CreateArgumentNullException("oneFurtherThanResultValue"));
        return static_cast<ScriptingObjectPtr*>(slot);
    }
    // Stores through the collector's reference-store function, as the marshallers do, rather than
    // by plain assignment. A direct write through the pointer would bypass the collector's
    // bookkeeping for that reference.
    void WriteResultSlot(ScriptingObjectPtr* slot, ScriptingObjectPtr value)
    {
        scripting_gc_wbarrier_set_field(nullptr, slot, value);
    }

    // For native calls that report failure through an out parameter and then return normally.
    // Raising does not return, so whatever follows this call in a wrapper runs only on success.
    void RaiseIfSet(const ScriptingExceptionPtr& exception)
    {
        if (!exception.IsNull())
            scripting_raise_exception(exception);
    }
}

// --- ZeltoEngine.Object ------------------------------------------------------

int32_t Object_CUSTOM_GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return static_cast<int32_t>(Object::GetOffsetOfInstanceIdMember());
}

// Makes no receiver check: for a null, destroyed or mistyped reference GetNative answers null, and
// ZeltoObjectToString receives that null and supplies the text. Switching to GetReferenceOrRaise
// would make converting a destroyed object to text raise.
ScriptingBackendNativeStringPtrOpaque* Object_CUSTOM_ToString(ScriptingBackendNativeObjectPtrOpaque* object)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> object_;
    object_ = object;
    // Held in a local because ICallStringResult takes only a string_ref; the characters must stay
    // alive until the script string has been made from them.
    const core::string text = ZeltoObjectToString(object_.GetNative());
    return ICallStringResult(text);
}

// The object is handed on by instance ID, not by pointer. A null, destroyed or mistyped reference
// becomes ID 0, so this wrapper raises nothing for it itself and leaves the outcome to
// DestroyObjectFromScripting.
void Object_CUSTOM_Destroy(ScriptingBackendNativeObjectPtrOpaque* object, float delay)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> object_;
    object_ = object;
    const Object* native = object_.GetNative();
    ScriptingExceptionPtr exception;
    Scripting::DestroyObjectFromScripting(native != nullptr ? native->GetInstanceID() : 0, delay, &exception);
    // Comes after the call because the exception is only filled in by it; an untouched one is null
    // and the wrapper returns normally.
    RaiseIfSet(exception);
}

void Object_Set_Custom_PropHideFlags(ScriptingBackendNativeObjectPtrOpaque* self, int32_t flags)
{
    Marshalling::ZeltoObjectMarshaller<Object> self_;
    self_ = self;
    self_.GetReferenceOrRaise().SetHideFlags(static_cast<Object::HideFlags>(flags));
}

// A search has no receiver, so there is nothing to marshal or check: the type goes straight to the
// search and the array it answers is returned as it is.
ScriptingBackendNativeArrayPtrOpaque* Object_CUSTOM_FindObjectsOfType(ScriptingBackendNativeObjectPtrOpaque* type)
{
    return Marshalling::ToOpaque(Scripting::FindObjectsOfType(ToSystemType(type), Scripting::kFindSceneObjectsInUse));
}

// --- ZeltoEngine.Component ---------------------------------------------------

ScriptingBackendNativeObjectPtrOpaque* Component_Get_Custom_PropGameObject(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Zelto::Component> self_;
    self_ = self;
    // Only a dead receiver raises here. A live component without a game object answers null,
    // unlike the transform getter below, which raises in that case.
    return ICallObjectResult(self_.GetReferenceOrRaise().GetGameObjectPtr());
}

// Has three outcomes besides success: a null, destroyed or mistyped receiver raises the
// null-reference exception, a live component without a game object raises the engine exception,
// and a game object whose component list is empty answers null.
ScriptingBackendNativeObjectPtrOpaque* Component_Get_Custom_PropTransform(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Zelto::Component> self_;
    self_ = self;
    GameObject* gameObject = self_.GetReferenceOrRaise().GetGameObjectPtr();
    if (gameObject == nullptr)
        scripting_raise_exception(Scripting::CreateZeltoException("The component is not attached to any game object!"));
    return TransformWrapperOf(*gameObject);
}

// The receiver is checked before the slot, so when both are null the script sees the
// null-reference exception and not the argument one. The slot is in turn checked before the query
// runs.
void Component_CUSTOM_GetComponentFastPath(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type, void* slot)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<Zelto::Component> self_;
    self_ = self;
    GameObject* gameObject = self_.GetReferenceOrRaise().GetGameObjectPtr();
    ScriptingObjectPtr* result = ResultSlot(slot);
    if (gameObject == nullptr)
    {
        // Null has to be stored before the raise, since nothing after the raise executes;
        // otherwise the slot would keep its earlier content when the exception reaches the script.
        WriteResultSlot(result, nullptr);
        scripting_raise_exception(Scripting::CreateNullExceptionObject(nullptr));
    }
    WriteResultSlot(result, ScriptingGetComponentsOfTypeFromGameObjectFastPath(*gameObject, ToSystemType(type), true));
}

// --- ZeltoEngine.GameObject --------------------------------------------------

ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_GetComponentsInternal(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                              ScriptingBackendNativeObjectPtrOpaque* type,
                                                                              ScriptingBool useSearchTypeAsArrayReturnType,
                                                                              ScriptingBool recursive, ScriptingBool includeInactive,
                                                                              ScriptingBool reverse, ScriptingBackendNativeObjectPtrOpaque* resultList)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    ScriptingGetComponentsArgs args;
    // Taking the address is sound because a missing receiver raises instead of returning, so
    // args.gameObject is never null when the query starts.
    args.gameObject = &self_.GetReferenceOrRaise();
    args.systemTypeInstance = ToSystemType(type);
    // The list is passed on as a plain reference, null included; it is not resolved to a native
    // object because it is a script-side object.
    args.resultList = Marshalling::ToObject(resultList);
    args.recursive = recursive != 0;
    args.single = false;
    args.includeInactive = includeInactive != 0;
    // Any non-zero byte selects the parents: reverse 0 gives kSearchChildren, while 1 and 2 both
    // give kSearchParents. The recursive flag is set separately and does not depend on the
    // direction.
    args.direction = reverse != 0 ? ScriptingGetComponentsArgs::kSearchParents : ScriptingGetComponentsArgs::kSearchChildren;
    args.useSearchTypeAsArrayReturnType = useSearchTypeAsArrayReturnType != 0;
    return Marshalling::ToOpaque(ScriptingGetComponentsOfTypeFromGameObject(args));
}

ScriptingBool GameObject_Get_Custom_PropActiveSelf(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    return self_.GetReferenceOrRaise().IsSelfActive() ? 1 : 0;
}

// Same order as the component version, receiver, slot, query, but without the second null test:
// here the receiver is itself the game object, and GetReferenceOrRaise has already ruled out its
// absence.
void GameObject_CUSTOM_GetComponentFastPath(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type, void* slot)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    GameObject& gameObject = self_.GetReferenceOrRaise();
    ScriptingObjectPtr* result = ResultSlot(slot);
    WriteResultSlot(result, ScriptingGetComponentsOfTypeFromGameObjectFastPath(gameObject, ToSystemType(type), true));
}

void GameObject_CUSTOM_SetActive(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value)
{
    Marshalling::ZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    self_.GetReferenceOrRaise().SetSelfActive(value != 0);
}

void GameObject_Set_Custom_PropLayer(ScriptingBackendNativeObjectPtrOpaque* self, int32_t layer)
{
    Marshalling::ZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    self_.GetReferenceOrRaise().SetLayer(layer);
}

namespace
{
    // Shared by the children and parent lookups, which differ only in direction and in the
    // treatment of inactive objects. With single set, the answer is handed back as one object
    // reference, not as an array.
    ScriptingBackendNativeObjectPtrOpaque* SingleComponentQuery(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                ScriptingBackendNativeObjectPtrOpaque* type, bool includeInactive,
                                                                int32_t direction)
    {
        Marshalling::ReadOnlyZeltoObjectMarshaller<GameObject> self_;
        self_ = self;
        ScriptingGetComponentsArgs args;
        args.gameObject = &self_.GetReferenceOrRaise();
        args.systemTypeInstance = ToSystemType(type);
        args.recursive = true;
        args.single = true;
        args.includeInactive = includeInactive;
        args.direction = direction;
        args.useSearchTypeAsArrayReturnType = true;
        // The query answers a live wrapper or null: nothing to normalise.
        return Marshalling::ToOpaque(ScriptingGetComponentsOfTypeFromGameObject(args));
    }
}

ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_GetComponentInChildren(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                               ScriptingBackendNativeObjectPtrOpaque* type,
                                                                               ScriptingBool includeInactive)
{
    return SingleComponentQuery(self, type, includeInactive != 0, ScriptingGetComponentsArgs::kSearchChildren);
}

// The script cannot choose about inactive objects here: includeInactive is fixed to false, whereas
// the children lookup passes on the caller's choice.
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_GetComponentInParent(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                             ScriptingBackendNativeObjectPtrOpaque* type)
{
    return SingleComponentQuery(self, type, false, ScriptingGetComponentsArgs::kSearchParents);
}

ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_Internal_AddComponentWithType(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                                     ScriptingBackendNativeObjectPtrOpaque* type)
{
    Marshalling::ZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    // Resolved before the type is used, so a dead receiver raises before any component is added.
    GameObject& gameObject = self_.GetReferenceOrRaise();
    // The answer is already the component's canonical wrapper, or null.
    return Marshalling::ToOpaque(MonoAddComponentWithType(gameObject, ToSystemType(type)));
}

ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_CreatePrimitive(int32_t kind)
{
    // A null from CreatePrimitive reaches the script as null, because ICallObjectResult keeps null
    // as null.
    return ICallObjectResult(CreatePrimitive(kind));
}

ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_Find(ScriptingBackendNativeStringPtrOpaque* name)
{
    Marshalling::StringMarshaller name_;
    name_ = name;
    // The pointer belongs to name_ and is valid only while that local lives and is not assigned
    // again. A null name searches with the empty text, since GetString never yields a null.
    Transform* found = Transform::FindActiveTransformWithPath(name_.GetString().c_str());
    // The search finds a Transform, but the script expects its game object; the test keeps a
    // failed search from being dereferenced and answers null.
    return ICallObjectResult(found != nullptr ? found->GetGameObjectPtr() : nullptr);
}

ScriptingBackendNativeObjectPtrOpaque* GameObject_Get_Custom_PropTransform(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<GameObject> self_;
    self_ = self;
    return TransformWrapperOf(self_.GetReferenceOrRaise());
}

void GameObject_CUSTOM_Internal_CreateGameObject(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* name)
{
    // The new script object is taken without the receiver check, but a game
    // object without a script object to link would be lost: refuse first.
    if (self == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("self"));
    Marshalling::StringMarshaller name_;
    name_ = name;
    // The nullable form keeps null and empty apart: a null name becomes "New Game Object", while
    // an empty string stays an empty name. GetString would merge the two cases.
    const char* text = name_.GetNullableCString();
    GameObject* gameObject = CreateGameObject(text != nullptr ? text : "New Game Object", "Transform", nullptr);
    // Linking comes last because it needs both sides; until then the script object has no native
    // object behind it.
    Scripting::ConnectScriptingWrapperToObject(Marshalling::ToObject(self), gameObject);
}

// --- ZeltoEngine.ScriptableObject ----------------------------------------------

void ScriptableObject_CUSTOM_CreateScriptableObject(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // The receiver is passed on unresolved: its native object is only being created by this call,
    // so a NativeOrRaise check would reject every new object.
    Scripting::CreateEngineScriptableObject(Marshalling::ToObject(self));
}

ScriptingBackendNativeObjectPtrOpaque* ScriptableObject_CUSTOM_CreateScriptableObjectInstanceFromType(ScriptingBackendNativeObjectPtrOpaque* type,
                                                                                                      ScriptingBool applyDefaults)
{
    // When no native object stands behind the instance, the lookup below answers null and the
    // instance is returned unchanged, which covers a null result too.
    ScriptingObjectPtr instance = Scripting::CreateScriptableObjectWithType(ToSystemType(type), applyDefaults != 0);
    // Normalised: the canonical wrapper of the native object when there is one.
    if (Object* native = Scripting::GetCachedPtrFromScriptingWrapper(instance))
        instance = Scripting::ScriptingWrapperFor(native);
    return Marshalling::ToOpaque(instance);
}
