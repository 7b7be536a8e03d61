#include "ScriptAPI/CoreModule/NativeContainers.h"

namespace ZeltoEngine
{
namespace
{
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;

// The static generic helpers, one script method per element type (named
// with the element's script name) so that script code of other assemblies
// and the engine's tests can reach them by name.
template<class T>
NativeArray<T> Convert(IntPtr data, int32_t length, Allocator allocator)
{
    return NativeArrayUnsafeUtility::ConvertExistingDataToNativeArray<T>(data, length, allocator);
}
} // namespace

void RegisterNativeContainers(pelmar::Registration& registration)
{
    registration.Enum<Allocator>();
    const auto marker = [&]<class A>(std::type_identity<A>, int32_t targets) {
        registration.Class<A>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
            .Attribute(pelmar::AttributeUsage(targets))
            .template Constructor<&A::Construct>();
    };
    marker(std::type_identity<NativeContainerAttribute>{}, pelmar::kAttributeTargetsClass | pelmar::kAttributeTargetsStruct);
    marker(std::type_identity<NativeContainerSupportsDeallocateOnJobCompletionAttribute>{}, pelmar::kAttributeTargetsClass | pelmar::kAttributeTargetsStruct);
    marker(std::type_identity<NativeContainerSupportsDeferredConvertListToArray>{}, pelmar::kAttributeTargetsClass | pelmar::kAttributeTargetsStruct);
    marker(std::type_identity<NativeContainerSupportsMinMaxWriteRestrictionAttribute>{}, pelmar::kAttributeTargetsClass | pelmar::kAttributeTargetsStruct);
    marker(std::type_identity<NativeDisableUnsafePtrRestrictionAttribute>{}, pelmar::kAttributeTargetsField);
    marker(std::type_identity<WriteAccessRequiredAttribute>{}, pelmar::kAttributeTargetsMethod | pelmar::kAttributeTargetsProperty);

    registration.Class<NativeArrayLifetime>(PELMAR_TYPE_ATTR_SEALED).Field(PELMAR_MEMBER(NativeArrayLifetime, m_Released), PELMAR_FIELD_ATTR_PRIVATE);
    RegisterNativeArrayOf<uint8_t>(registration);
    RegisterNativeArrayOf<int32_t>(registration);
    RegisterNativeArrayOf<Plane>(registration);
    registration.Class<NativeArrayUnsafeUtility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&Convert<uint8_t>>("ConvertExistingDataToNativeArray_Byte", kStatic)
        .Method<&Convert<int32_t>>("ConvertExistingDataToNativeArray_Int32", kStatic)
        .Method<&Convert<Plane>>("ConvertExistingDataToNativeArray_Plane", kStatic);
    registration.Class<NoAllocHelpers>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&NoAllocHelpers::SafeLength>("SafeLength", kStatic);
}
} // namespace ZeltoEngine
