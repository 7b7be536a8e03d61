#include "ScriptAPI/CoreModule/NativeContainers.h"

namespace ZeltoEngine
{
namespace
{
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;

template<class T>
void RegisterArrayOf(pelmar::Registration& registration)
{
    using Array = NativeArray<T>;
    using Enumerator = typename Array::Enumerator;
    registration.Class<Array>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Attribute(registration.Attribute<NativeContainerAttribute>())
        .Attribute(registration.Attribute<NativeContainerSupportsDeallocateOnJobCompletionAttribute>())
        .Attribute(registration.Attribute<NativeContainerSupportsMinMaxWriteRestrictionAttribute>())
        .Attribute(registration.Attribute<NativeContainerSupportsDeferredConvertListToArray>())
        .Field(PELMAR_MEMBER(Array, m_Buffer), PELMAR_FIELD_ATTR_PRIVATE, {registration.Attribute<NativeDisableUnsafePtrRestrictionAttribute>()})
        .Field(PELMAR_MEMBER(Array, m_Length), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Array, m_AllocatorLabel), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Array, m_Lifetime), PELMAR_FIELD_ATTR_PRIVATE)
        .template Property<&Array::GetLength>("Length")
        .template Method<&Array::GetItem>("get_Item")
        .template Method<&Array::SetItem>("set_Item", PELMAR_METHOD_ATTR_PUBLIC, {registration.Attribute<WriteAccessRequiredAttribute>()})
        .template Method<&Array::Dispose>("Dispose", PELMAR_METHOD_ATTR_PUBLIC, {registration.Attribute<WriteAccessRequiredAttribute>()})
        .template Method<&Array::Deallocate>("Deallocate", PELMAR_METHOD_ATTR_PRIVATE)
        .template Method<&Array::GetEnumerator>("GetEnumerator")
        .template Method<&Array::Equals>("Equals")
        .template Method<&Array::EqualsObject>("Equals", kOverride)
        .template Method<&Array::GetHashCode>("GetHashCode", kOverride);
    registration.Class<Enumerator>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Enumerator, m_Array), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Enumerator, m_Index), PELMAR_FIELD_ATTR_PRIVATE)
        .template Constructor<&Enumerator::Construct>()
        .template Method<&Enumerator::MoveNext>("MoveNext")
        .template Method<&Enumerator::Reset>("Reset")
        .template Property<&Enumerator::GetCurrent>("Current")
        .template Method<&Enumerator::Dispose>("Dispose");
}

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
    RegisterArrayOf<uint8_t>(registration);
    RegisterArrayOf<int32_t>(registration);
    RegisterArrayOf<Plane>(registration);
    registration.Class<NativeArrayUnsafeUtility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&Convert<uint8_t>>("ConvertExistingDataToNativeArray_Byte", kStatic)
        .Method<&Convert<int32_t>>("ConvertExistingDataToNativeArray_Int32", kStatic)
        .Method<&Convert<Plane>>("ConvertExistingDataToNativeArray_Plane", kStatic);
    registration.Class<NoAllocHelpers>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&NoAllocHelpers::SafeLength>("SafeLength", kStatic);
}
} // namespace ZeltoEngine
