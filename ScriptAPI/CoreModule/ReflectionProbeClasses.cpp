// Reflection-probe events (ReflectionProbeClasses.h).
#include "ScriptAPI/CoreModule/ReflectionProbeClasses.h"

#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"

namespace ZeltoEngine
{
void ReflectionProbe::CallReflectionProbeEvent(ReflectionProbe* probe, ReflectionProbeEvent probeEvent)
{
    const auto listener = pelmar::ActionRef<ReflectionProbe*, ReflectionProbeEvent>(
        __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&Fields().reflectionProbeChanged), __ATOMIC_ACQUIRE));
    if (!listener.IsNull())
        listener.Invoke(probe, probeEvent);
}

void ReflectionProbe::CallSetDefaultReflection(Cubemap* defaultReflectionCubemap)
{
    const auto listener = pelmar::ActionRef<Cubemap*>(
        __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&Fields().defaultReflectionSet), __ATOMIC_ACQUIRE));
    if (!listener.IsNull())
        listener.Invoke(defaultReflectionCubemap);
}

void RegisterReflectionProbeClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    const auto required = RequiredByNativeCodeUse(false, false);
    registration.Enum<ReflectionProbeEvent>();
    registration.Class<ReflectionProbe>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(ReflectionProbe, reflectionProbeChanged), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(ReflectionProbe, defaultReflectionSet), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&ReflectionProbe::AddReflectionProbeChanged>("add_reflectionProbeChanged", kStatic)
        .Method<&ReflectionProbe::RemoveReflectionProbeChanged>("remove_reflectionProbeChanged", kStatic)
        .Method<&ReflectionProbe::AddDefaultReflectionSet>("add_defaultReflectionSet", kStatic)
        .Method<&ReflectionProbe::RemoveDefaultReflectionSet>("remove_defaultReflectionSet", kStatic)
        .Method<&ReflectionProbe::CallReflectionProbeEvent>("CallReflectionProbeEvent", kEngineEntry, {required})
        .Method<&ReflectionProbe::CallSetDefaultReflection>("CallSetDefaultReflection", kEngineEntry, {required});
}
} // namespace ZeltoEngine
