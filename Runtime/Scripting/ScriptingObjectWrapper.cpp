/*
 * Links engine objects and script wrappers in both directions and picks the script class a wrapper
 * is made from. ScriptingWrapperFor returns the wrapper an object already has, or else walks the
 * native base types through the class table, allocates a script object and hands it to
 * ConnectScriptingWrapperToObject, where both creation functions at the end also meet. The table
 * must be filled before wrappers are asked for, because an empty entry falls through to the base
 * type and in the end to null.
 */
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <atomic>
#include <cstring>

namespace
{
    // The wrapper class per native type, by runtime type index. Written at
    // start-up, read by any attached thread.
    std::atomic<ScriptingClassPtr> g_NativeTypeToScriptingClass[RTTI::kMaxRuntimeTypeCount];

    // The slot lies directly behind the runtime's object header, so it is found by offset and not
    // by a field lookup. This holds only while m_CachedPtr is the first field of a wrapper.
    // Callers check for null first.
    ScriptingObjectPtr* CachedPtrSlot(ScriptingObjectPtr wrapper)
    {
        return reinterpret_cast<ScriptingObjectPtr*>(reinterpret_cast<char*>(wrapper) + kScriptingObjectHeaderSize);
    }

    using Scripting::DerivesFromNamed;
    using Scripting::IsNamed;
}

bool Scripting::IsNamed(ScriptingClassPtr klass, const char* nameSpace, const char* name)
{
    return std::strcmp(scripting_class_get_name(klass), name) == 0 && std::strcmp(scripting_class_get_namespace(klass), nameSpace) == 0;
}

bool Scripting::DerivesFromNamed(ScriptingClassPtr klass, const char* nameSpace, const char* name)
{
    // The walk starts at the class itself, so a class counts as derived from its own name, and a
    // null class skips the loop.
    for (; klass != nullptr; klass = scripting_class_get_parent(klass))
        if (IsNamed(klass, nameSpace, name))
            return true;
    return false;
}

Object* Scripting::GetCachedPtrFromScriptingWrapper(ScriptingObjectPtr wrapper)
{
    return wrapper == nullptr ? nullptr : *reinterpret_cast<Object**>(CachedPtrSlot(wrapper));
}

void Scripting::SetCachedPtrOnScriptingWrapper(ScriptingObjectPtr wrapper, Object* object)
{
    *reinterpret_cast<Object**>(CachedPtrSlot(wrapper)) = object;
}

void Scripting::SetScriptingWrapperClassForNativeType(const Zelto::Type* type, ScriptingClassPtr klass)
{
    if (type == nullptr || type->GetRuntimeTypeIndex() >= RTTI::kMaxRuntimeTypeCount)
        return;
    // The release store pairs with the acquire load in ScriptingWrapperClassForNativeType: a
    // thread that sees the class pointer also sees what was written before it was stored.
    g_NativeTypeToScriptingClass[type->GetRuntimeTypeIndex()].store(klass, std::memory_order_release);
}

void Scripting::ClearScriptingWrapperClasses()
{
    // A null entry gives a reader nothing to follow, so these stores need no ordering.
    for (auto& entry : g_NativeTypeToScriptingClass)
        entry.store(nullptr, std::memory_order_relaxed);
}

ScriptingClassPtr Scripting::ScriptingWrapperClassForNativeType(const Zelto::Type* type)
{
    const Zelto::Type* objectType = TypeOf<Object>();
    // With C derived from B and B from Object, and only B registered, a lookup for C finds its own
    // entry null and returns B's class. With neither registered, the walk stops at Object and
    // gives null.
    for (const Zelto::Type* current = type; current != nullptr; current = current->GetBaseClass())
    {
        // Object's own entry counts only when Object itself was asked for.
        if (current == objectType && current != type)
            return nullptr;
        const uint32_t index = current->GetRuntimeTypeIndex();
        // A type whose index lies outside the table is passed over, and its base type is tried
        // next.
        if (index < RTTI::kMaxRuntimeTypeCount)
            if (ScriptingClassPtr klass = g_NativeTypeToScriptingClass[index].load(std::memory_order_acquire))
                return klass;
    }
    return nullptr;
}

ScriptingObjectPtr Scripting::ConnectScriptingWrapperToObject(ScriptingObjectPtr wrapper, Object* object)
{
    // The test and both writes must be one step. Without the lock two threads could each find no
    // wrapper and link different ones; with it the later thread gets the first wrapper back and
    // its own stays unlinked.
    ObjectCreationLock lock;
    if (ScriptingObjectPtr existing = object->GetCachedScriptingObject())
        return existing;
    // The back pointer is written first, so the wrapper already refers to the object when the
    // object starts handing it out.
    SetCachedPtrOnScriptingWrapper(wrapper, object);
    object->SetCachedScriptingObject(wrapper);
    return wrapper;
}

ScriptingObjectPtr Scripting::ScriptingWrapperFor(Object* object)
{
    if (object == nullptr)
        return nullptr;
    // Unlocked test; the link below decides under the lock.
    if (ScriptingObjectPtr existing = object->GetCachedScriptingObject())
        return existing;
    // A plain wrapper made here would occupy the link, and a script instance connected later would
    // lose to it in ConnectScriptingWrapperToObject.
    if (object->IsAScriptedObject())
        return nullptr;
    const Zelto::Type* type = Zelto::Type::FindTypeByRuntimeTypeIndex(object->GetCachedTypeIndex());
    if (type == nullptr)
        type = object->GetType();
    ScriptingClassPtr klass = ScriptingWrapperClassForNativeType(type);
    if (klass == nullptr)
        return nullptr;
    return scripting_zelto_engine_object_new(klass, object);
}

int32_t Scripting::GetInstanceIDFor(ScriptingObjectPtr wrapper)
{
    Object* object = GetCachedPtrFromScriptingWrapper(wrapper);
    return object != nullptr ? object->GetInstanceID() : 0;
}

ScriptingObjectPtr Scripting::GetScriptingWrapperForInstanceID(int32_t instanceID)
{
    // GetInstanceIDFor gives 0 for a null wrapper, so null survives the way there and back.
    if (instanceID == 0)
        return nullptr;
    return ScriptingWrapperFor(InstanceIDToObject(instanceID));
}

const Zelto::Type* Scripting::GetTypeFromScriptingClass(ScriptingClassPtr klass)
{
    const Zelto::Type* hostType = Zelto::Type::FindTypeByName("RediZizudezor");
    // Settled once for the starting class, because the loop moves klass up to base classes for
    // which the answer can differ.
    const bool scriptHosted = DerivesFromNamed(klass, "ZeltoEngine", "RediZizudezor") || DerivesFromNamed(klass, "ZeltoEngine", "ScriptableObject");
    for (; klass != nullptr && DerivesFromNamed(klass, "ZeltoEngine", "Object"); klass = scripting_class_get_parent(klass))
    {
        const char* name = IsNamed(klass, "ZeltoEngine", "ScriptableObject") ? "RediZizudezor" : scripting_class_get_name(klass);
        const Zelto::Type* type = Zelto::Type::FindTypeByName(name);
        // Both sides must agree, so a name match alone is not enough. A script class that derives
        // from RediZizudezor but shares its name with an unrelated native type gets false against
        // true here, and the search goes on to its base class.
        if (type != nullptr && type->IsDerivedFrom(hostType) == scriptHosted)
            return type;
    }
    return nullptr;
}

ScriptingObjectPtr scripting_zelto_engine_object_new(ScriptingClassPtr klass, Object* object)
{
    ScriptingObjectPtr wrapper = scripting_object_new(klass);
    if (wrapper == nullptr)
        return nullptr;
    return Scripting::ConnectScriptingWrapperToObject(wrapper, object);
}

ScriptingObjectPtr scripting_zelto_engine_object_new_and_invoke_default_constructor(ScriptingClassPtr klass, Object* object,
                                                                                    ScriptingExceptionPtr* exception)
{
    ScriptingObjectPtr wrapper = scripting_object_new(klass);
    if (wrapper == nullptr)
        return nullptr;
    // The link comes before the constructor, so script code in the constructor can already reach
    // the engine object through the wrapper.
    wrapper = Scripting::ConnectScriptingWrapperToObject(wrapper, object);
    scripting_runtime_object_init(wrapper, exception);
    return wrapper;
}
