// Runtime reflection systems (ReflectionSystemClasses.h).
#include "ScriptAPI/CoreModule/ReflectionSystemClasses.h"

#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"

namespace ZeltoEngine
{
namespace
{
PelmarMethod* InterfaceMethod(PelmarObject* self, const char* name, int paramCount)
{
    if (self == nullptr)
        pelmar::ThrowNullReference();
    PelmarMethod* declared = pelmar_class_get_method_from_name(pelmar::RegisteredClass<IScriptableRuntimeReflectionSystem>(), name, paramCount);
    PelmarMethod* actual = declared != nullptr ? pelmar_object_get_virtual_method(self, declared) : nullptr;
    if (actual == nullptr)
        pelmar::Throw("MissingMethodException", name);
    return actual;
}
} // namespace

bool IScriptableRuntimeReflectionSystem::TickRealtimeProbes(PelmarObject* system)
{
    // Called every frame: the answer comes back unboxed, so the tick leaves
    // the collector nothing.
    PelmarMethod* method = InterfaceMethod(system, "TickRealtimeProbes", 0);
    bool result = false;
    PelmarObject* error = nullptr;
    if (!pelmar_runtime_invoke_value(method, system, nullptr, &result, sizeof(result), &error) && error != nullptr)
        pelmar_raise_exception(error);
    return result;
}

void IScriptableRuntimeReflectionSystem::Dispose(PelmarObject* system)
{
    PelmarObject* error = nullptr;
    pelmar_runtime_invoke(InterfaceMethod(system, "Dispose", 0), system, nullptr, &error);
    if (error != nullptr)
        pelmar_raise_exception(error);
}

BuiltinRuntimeReflectionSystem* BuiltinRuntimeReflectionSystem::Internal_BuiltinRuntimeReflectionSystem_New()
{
    auto* system = reinterpret_cast<BuiltinRuntimeReflectionSystem*>(pelmar_object_new(pelmar::RegisteredClass<BuiltinRuntimeReflectionSystem>()));
    if (system == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    return system;
}

void ScriptableRuntimeReflectionSystemWrapper::Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(bool& result)
{
    result = m_Implementation != nullptr && IScriptableRuntimeReflectionSystem::TickRealtimeProbes(m_Implementation);
}

void ScriptableRuntimeReflectionSystemSettings::SetSystem(PelmarObject* system)
{
    ScriptableRuntimeReflectionSystemWrapper* wrapper = GetInstance();
    if (wrapper == nullptr)
        pelmar::ThrowNullReference();
    PelmarObject* current = wrapper->m_Implementation;
    if (system != current && current != nullptr)
        IScriptableRuntimeReflectionSystem::Dispose(current);
    wrapper->SetImplementation(system);
}

void ScriptableRuntimeReflectionSystemSettings::InitializeStatics()
{
    auto* wrapper = reinterpret_cast<ScriptableRuntimeReflectionSystemWrapper*>(
        pelmar_object_new(pelmar::RegisteredClass<ScriptableRuntimeReflectionSystemWrapper>()));
    pelmar::StoreReference(nullptr, &pelmar::Statics<ScriptableRuntimeReflectionSystemSettings>().s_Instance, wrapper);
}

void RegisterReflectionSystemClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kInterfaceMethod = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT |
                                          PELMAR_METHOD_ATTR_NEW_SLOT;
    constexpr uint32_t kImplementation = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    const auto required = RequiredByNativeCodeUse(false, false);
    registration.Class<IScriptableRuntimeReflectionSystem>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .AbstractMethod<bool()>("TickRealtimeProbes", kInterfaceMethod)
        .AbstractMethod<void()>("Dispose", kInterfaceMethod);
    registration.Class<BuiltinRuntimeReflectionSystem>()
        .Implements<IScriptableRuntimeReflectionSystem>()
        .Method<&BuiltinRuntimeReflectionSystem::TickRealtimeProbes>("TickRealtimeProbes", kImplementation)
        .Method<&BuiltinRuntimeReflectionSystem::BuiltinUpdate>("BuiltinUpdate", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC)
        .Method<static_cast<void (BuiltinRuntimeReflectionSystem::*)()>(&BuiltinRuntimeReflectionSystem::Dispose)>("Dispose", kImplementation)
        .Method<static_cast<void (BuiltinRuntimeReflectionSystem::*)(bool)>(&BuiltinRuntimeReflectionSystem::Dispose)>("Dispose",
                                                                                                                     PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&BuiltinRuntimeReflectionSystem::Internal_BuiltinRuntimeReflectionSystem_New>(
            "Internal_BuiltinRuntimeReflectionSystem_New", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC, {required});
    registration.Class<ScriptableRuntimeReflectionSystemWrapper>()
        .Attribute(RequiredByNativeCodeUse(false, false))
        .Field(PELMAR_MEMBER(ScriptableRuntimeReflectionSystemWrapper, m_Implementation), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&ScriptableRuntimeReflectionSystemWrapper::GetImplementation, &ScriptableRuntimeReflectionSystemWrapper::SetImplementation>(
            "implementation")
        .Method<&ScriptableRuntimeReflectionSystemWrapper::Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes>(
            "Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes", PELMAR_METHOD_ATTR_PRIVATE, {required});
    registration.Class<ScriptableRuntimeReflectionSystemSettings>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Attribute(RequiredByNativeCodeUse(false, false))
        .StaticField(PELMAR_STATIC_MEMBER(ScriptableRuntimeReflectionSystemSettings, s_Instance), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&ScriptableRuntimeReflectionSystemSettings::SetSystem>("set_Internal_ScriptableRuntimeReflectionSystemSettings_system",
                                                                       PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC, {required})
        .Method<&ScriptableRuntimeReflectionSystemSettings::GetInstance>("get_Internal_ScriptableRuntimeReflectionSystemSettings_instance",
                                                                         PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC, {required})
        .Method<&ScriptableRuntimeReflectionSystemSettings::ScriptingDirtyReflectionSystemInstance>("ScriptingDirtyReflectionSystemInstance",
                                                                                                    kStatic);
}
} // namespace ZeltoEngine
