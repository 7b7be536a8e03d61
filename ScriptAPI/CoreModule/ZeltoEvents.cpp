// Describes the event family's classes to the runtime (see ZeltoEvents.h).
#include "ScriptAPI/CoreModule/ZeltoEvents.h"

namespace ZeltoEngine
{
namespace
{
constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
constexpr uint32_t kNewVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
constexpr uint32_t kAbstract = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT |
                               PELMAR_METHOD_ATTR_ABSTRACT;
constexpr uint32_t kInternal = PELMAR_METHOD_ATTR_PRIVATE;
constexpr uint32_t kSerializableClass = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;

// A former name of a stored field, as the attribute records it.
pelmar::AttributeUse FormerName(const char* oldName)
{
    return {pelmar::ScriptClassInfo<FormerlySerializedAsAttribute>::klass,
            [](PelmarObject* attribute, void* name) {
                reinterpret_cast<FormerlySerializedAsAttribute*>(attribute)->Construct(pelmar::NewString(static_cast<const char*>(name)));
            },
            const_cast<char*>(oldName)};
}

template<class... A>
void RegisterCall(pelmar::Registration& registration)
{
    using C = InvokableCall<A...>;
    auto call = registration.Class<C>();
    call.template Constructor<&C::Construct>()
        .template Method<&C::InvokeArgs>("Invoke", kOverride)
        .template Method<&C::Find>("Find", kOverride);
    if constexpr (sizeof...(A) <= 1)
        call.template Event<&C::Delegate>("Delegate").template Constructor<&C::ConstructFromAction>();
    else
        call.Field(PELMAR_MEMBER(C, Delegate), PELMAR_FIELD_ATTR_PRIVATE);
    if constexpr (sizeof...(A) == 0)
        call.template Method<&C::Invoke>("Invoke", kPublic);
    else
        call.template Method<&C::Invoke>("Invoke", kNewVirtual);
}

template<class... A>
void RegisterEvent(pelmar::Registration& registration)
{
    using E = ZeltoEvent<A...>;
    auto event = registration.Class<E>(kSerializableClass);
    event.Field(PELMAR_MEMBER(E, m_InvokeArray), PELMAR_FIELD_ATTR_PRIVATE | PELMAR_FIELD_ATTR_NOT_SERIALIZED)
        .template Method<&E::Construct>(".ctor", kPublic, {RequiredByNativeCodeUse(false, false)})
        .template Method<&E::AddListener>("AddListener")
        .template Method<&E::RemoveListener>("RemoveListener")
        .template Method<&E::Invoke>("Invoke")
        .template Method<&E::FindMethod_Impl>("FindMethod_Impl", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL)
        .template Method<static_cast<BaseInvokableCall* (E::*)(PelmarObject*, IntPtr)>(&E::GetDelegate)>(
            "GetDelegate", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL)
        .template Method<static_cast<InvokableCall<A...>* (*)(ZeltoAction<A...>)>(&E::GetDelegate)>(
            "GetDelegate", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC);
}
} // namespace

template<class... A>
void RegisterEventInstances(pelmar::Registration& registration)
{
    registration.Class<ZeltoActionClass<A...>>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    RegisterCall<A...>(registration);
    if constexpr (sizeof...(A) == 1)
    {
        using Cached = CachedInvokableCall<A...>;
        registration.Class<Cached>()
            .Field(PELMAR_MEMBER(Cached, m_Arg1), PELMAR_FIELD_ATTR_PRIVATE)
            .template Constructor<&Cached::Construct>()
            .template Method<&Cached::InvokeArgs>("Invoke", kOverride)
            .template Method<&Cached::Invoke>("Invoke", kOverride);
    }
    RegisterEvent<A...>(registration);
}

template void RegisterEventInstances<bool>(pelmar::Registration&);
template void RegisterEventInstances<int32_t>(pelmar::Registration&);
template void RegisterEventInstances<float>(pelmar::Registration&);
template void RegisterEventInstances<PelmarString*>(pelmar::Registration&);
template void RegisterEventInstances<PelmarObject*>(pelmar::Registration&);
template void RegisterEventInstances<Object*>(pelmar::Registration&);
template void RegisterEventInstances<PelmarObject*, PelmarObject*>(pelmar::Registration&);
template void RegisterEventInstances<PelmarObject*, PelmarObject*, PelmarObject*>(pelmar::Registration&);
template void RegisterEventInstances<PelmarObject*, PelmarObject*, PelmarObject*, PelmarObject*>(pelmar::Registration&);

void RegisterEventClasses(pelmar::Registration& registration)
{
    registration.Import<MulticastDelegateBase>(pelmar_get_corlib());
    registration.Enum<PersistentListenerMode>();
    registration.Enum<ZeltoEventCallState>();
    const pelmar::AttributeUse serializeField = registration.Attribute<SerializeField>();

    registration.Class<BaseInvokableCall>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT)
        .Method<static_cast<void (BaseInvokableCall::*)()>(&BaseInvokableCall::Construct)>(".ctor")
        .Method<static_cast<void (BaseInvokableCall::*)(PelmarObject*, IntPtr)>(&BaseInvokableCall::Construct)>(".ctor")
        .AbstractMethod<void(pelmar::ArrayRef<PelmarObject*>)>("Invoke", kAbstract)
        .AbstractMethod<bool(PelmarObject*, IntPtr)>("Find", kAbstract)
        .Method<&BaseInvokableCall::AllowInvoke>("AllowInvoke", kStatic);

    registration.Class<InvokableCallList>()
        .Field(PELMAR_MEMBER(InvokableCallList, m_PersistentCalls), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(InvokableCallList, m_RuntimeCalls), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(InvokableCallList, m_ExecutingCalls), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(InvokableCallList, m_NeedsUpdate), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&InvokableCallList::Construct>()
        .Method<&InvokableCallList::AddPersistentInvokableCall>("AddPersistentInvokableCall")
        .Method<&InvokableCallList::AddListener>("AddListener")
        .Method<&InvokableCallList::RemoveListener>("RemoveListener")
        .Method<&InvokableCallList::ClearPersistent>("ClearPersistent")
        .Method<&InvokableCallList::PrepareInvoke>("PrepareInvoke");

    registration.Class<ArgumentCache>(kSerializableClass)
        .Implements<ISerializationCallbackReceiver>()
        .Field(PELMAR_MEMBER(ArgumentCache, m_ObjectArgument), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("objectArgument")})
        .Field(PELMAR_MEMBER(ArgumentCache, m_ObjectArgumentAssemblyTypeName), PELMAR_FIELD_ATTR_PRIVATE,
               {serializeField, FormerName("objectArgumentAssemblyTypeName")})
        .Field(PELMAR_MEMBER(ArgumentCache, m_IntArgument), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("intArgument")})
        .Field(PELMAR_MEMBER(ArgumentCache, m_FloatArgument), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("floatArgument")})
        .Field(PELMAR_MEMBER(ArgumentCache, m_StringArgument), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("stringArgument")})
        .Field(PELMAR_MEMBER(ArgumentCache, m_BoolArgument), PELMAR_FIELD_ATTR_PRIVATE, {serializeField})
        .Property<&ArgumentCache::GetZeltoObjectArgument>("zeltoObjectArgument")
        .Property<&ArgumentCache::GetZeltoObjectArgumentAssemblyTypeName>("zeltoObjectArgumentAssemblyTypeName")
        .Property<&ArgumentCache::GetIntArgument>("intArgument")
        .Property<&ArgumentCache::GetFloatArgument>("floatArgument")
        .Property<&ArgumentCache::GetStringArgument>("stringArgument")
        .Property<&ArgumentCache::GetBoolArgument>("boolArgument")
        .Method<&ArgumentCache::TidyAssemblyTypeName>("TidyAssemblyTypeName", kInternal)
        .Method<&ArgumentCache::OnBeforeSerialize>("OnBeforeSerialize", kOverride)
        .Method<&ArgumentCache::OnAfterDeserialize>("OnAfterDeserialize", kOverride);

    registration.Class<PersistentCall>(kSerializableClass)
        .Field(PELMAR_MEMBER(PersistentCall, m_Target), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("instance")})
        .Field(PELMAR_MEMBER(PersistentCall, m_MethodName), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("methodName")})
        .Field(PELMAR_MEMBER(PersistentCall, m_Mode), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("mode")})
        .Field(PELMAR_MEMBER(PersistentCall, m_Arguments), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("arguments")})
        .Field(PELMAR_MEMBER(PersistentCall, m_CallState), PELMAR_FIELD_ATTR_PRIVATE,
               {serializeField, FormerName("enabled"), FormerName("m_Enabled")})
        .Constructor<&PersistentCall::Construct>()
        .Property<&PersistentCall::GetTarget>("target")
        .Property<&PersistentCall::GetMethodName>("methodName")
        .Property<&PersistentCall::GetMode>("mode")
        .Property<&PersistentCall::GetArguments>("arguments")
        .Method<&PersistentCall::IsValid>("IsValid")
        .Method<&PersistentCall::GetRuntimeCall>("GetRuntimeCall")
        .Method<&PersistentCall::GetObjectCall>("GetObjectCall", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC);

    registration.Class<PersistentCallGroup>(kSerializableClass)
        .Field(PELMAR_MEMBER(PersistentCallGroup, m_Calls), PELMAR_FIELD_ATTR_PRIVATE, {serializeField, FormerName("m_Listeners")})
        .Constructor<&PersistentCallGroup::Construct>()
        .Method<&PersistentCallGroup::Initialize>("Initialize");

    registration.Class<ZeltoEventBase>(kSerializableClass | PELMAR_TYPE_ATTR_ABSTRACT)
        .Attribute(registration.Attribute<UsedByNativeCodeAttribute>())
        .Implements<ISerializationCallbackReceiver>()
        .Field(PELMAR_MEMBER(ZeltoEventBase, m_Calls), PELMAR_FIELD_ATTR_PRIVATE | PELMAR_FIELD_ATTR_NOT_SERIALIZED)
        .Field(PELMAR_MEMBER(ZeltoEventBase, m_PersistentCalls), PELMAR_FIELD_ATTR_PRIVATE,
               {serializeField, FormerName("m_PersistentListeners")})
        .Field(PELMAR_MEMBER(ZeltoEventBase, m_CallsDirty), PELMAR_FIELD_ATTR_PRIVATE | PELMAR_FIELD_ATTR_NOT_SERIALIZED)
        .Constructor<&ZeltoEventBase::Construct>()
        .AbstractMethod<IntPtr(PelmarString*, PelmarObject*)>("FindMethod_Impl",
                                                              PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL |
                                                                  PELMAR_METHOD_ATTR_NEW_SLOT | PELMAR_METHOD_ATTR_ABSTRACT)
        .AbstractMethod<BaseInvokableCall*(PelmarObject*, IntPtr)>("GetDelegate", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL |
                                                                                      PELMAR_METHOD_ATTR_NEW_SLOT |
                                                                                      PELMAR_METHOD_ATTR_ABSTRACT)
        .Method<static_cast<IntPtr (ZeltoEventBase::*)(PersistentCall*)>(&ZeltoEventBase::FindMethod)>("FindMethod", kInternal)
        .Method<static_cast<IntPtr (ZeltoEventBase::*)(PelmarString*, PelmarObject*, PersistentListenerMode, TypeRef)>(
            &ZeltoEventBase::FindMethod)>("FindMethod", kInternal)
        .Method<&ZeltoEventBase::GetValidMethodInfoScript>("GetValidMethodInfo", kStatic)
        .Method<&ZeltoEventBase::DirtyPersistentCalls>("DirtyPersistentCalls", kInternal)
        .Method<&ZeltoEventBase::RebuildPersistentCallsIfNeeded>("RebuildPersistentCallsIfNeeded", kInternal)
        .Method<&ZeltoEventBase::AddCall>("AddCall", kInternal)
        .Method<&ZeltoEventBase::RemoveListener>("RemoveListener", kInternal)
        .Method<&ZeltoEventBase::PrepareInvoke>("PrepareInvoke", kInternal)
        .Method<&ZeltoEventBase::OnBeforeSerialize>("OnBeforeSerialize", kOverride)
        .Method<&ZeltoEventBase::OnAfterDeserialize>("OnAfterDeserialize", kOverride)
        .Method<&ZeltoEventBase::ToString>("ToString", kOverride);

    RegisterEventInstances<>(registration);
    RegisterEventInstances<bool>(registration);
    RegisterEventInstances<int32_t>(registration);
    RegisterEventInstances<float>(registration);
    RegisterEventInstances<PelmarString*>(registration);
    RegisterEventInstances<PelmarObject*>(registration);
    RegisterEventInstances<Object*>(registration);
    RegisterEventInstances<PelmarObject*, PelmarObject*>(registration);
    RegisterEventInstances<PelmarObject*, PelmarObject*, PelmarObject*>(registration);
    RegisterEventInstances<PelmarObject*, PelmarObject*, PelmarObject*, PelmarObject*>(registration);
}
} // namespace ZeltoEngine
