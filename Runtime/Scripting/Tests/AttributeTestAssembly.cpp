// The attribute-scanning and API-updating tests' script assembly.
#include "Runtime/Scripting/Tests/AttributeTestTypes.h"

#include <string>

using namespace attributetest;

namespace
{
// Builds the script assembly the attribute tests load: native structs are registered as script
// classes, and attribute uses carry callbacks that fill in each attribute object. Data reaches a
// callback either as template arguments or through a userData pointer to static storage. The two
// API-updating helpers go the other way, reading the filled attributes back from a type object and
// returning the old or replacement name. The registration function at the end ties these together.
PelmarObject* TypeObject(PelmarClass* klass)
{
    return pelmar_type_get_object(pelmar_class_get_type(klass));
}

// Writes an object reference through the collector's write barrier instead of by plain assignment.
// The field is a void* so that object and string fields can share this path.
void Store(PelmarObject* owner, void* field, PelmarObject* value)
{
    pelmar_gc_wbarrier_set_field(owner, field, value);
}

// A null text stores a null reference, which lets a moved-from part stay unset.
void StoreString(PelmarObject* owner, PelmarString** field, const char* text)
{
    Store(owner, field, text ? reinterpret_cast<PelmarObject*>(pelmar::NewString(text)) : nullptr);
}

// The component types are template arguments, so the callback captures nothing and ignores its
// userData. Requires<ComponentY, ComponentZ>() sets m_Type0 to Y and m_Type1 to Z and leaves
// m_Type2 untouched.
template<class X, class Y = void, class Z = void>
pelmar::AttributeUse Requires()
{
    return {pelmar::RegisteredClass<RequireComponent>(), [](PelmarObject* attribute, void*) {
                auto* self = reinterpret_cast<RequireComponent*>(attribute);
                Store(attribute, &self->m_Type0, TypeObject(pelmar::RegisteredClass<X>()));
                // The discarded branch is not instantiated, so RegisteredClass<void> is never
                // requested.
                if constexpr (!std::is_void_v<Y>)
                    Store(attribute, &self->m_Type1, TypeObject(pelmar::RegisteredClass<Y>()));
                if constexpr (!std::is_void_v<Z>)
                    Store(attribute, &self->m_Type2, TypeObject(pelmar::RegisteredClass<Z>()));
            }};
}

// The order is a template argument for the same reason as in Requires. It is a plain integer, so
// it needs no write barrier.
template<int32_t Order>
pelmar::AttributeUse ExecutionOrder()
{
    return {pelmar::RegisteredClass<DefaultExecutionOrder>(), [](PelmarObject* attribute, void*) {
                reinterpret_cast<DefaultExecutionOrder*>(attribute)->m_Order = Order;
            }};
}

// userData: a static text "assembly|namespace|class" (empty: no replacement).
pelmar::AttributeUse ObsoleteUse(const char* redirection)
{
    // Only the pointer is passed on, so the text must still exist when the callback runs; the
    // callers use string literals. The const_cast merely fits the void* parameter, and the
    // callback reads the text as const.
    return {pelmar::RegisteredClass<Obsolete>(),
            [](PelmarObject* attribute, void* text) {
                StoreString(attribute, &reinterpret_cast<Obsolete*>(attribute)->message, static_cast<const char*>(text));
            },
            const_cast<char*>(redirection)};
}

// Payload of MovedFromUse. The namespace comes first here, while the helpers return the assembly
// first, so initializers must follow this order.
struct MovedData
{
    const char* nameSpace;
    const char* assembly;
    const char* className;
};

pelmar::AttributeUse MovedFromUse(const MovedData* data)
{
    return {pelmar::RegisteredClass<MovedFrom>(),
            [](PelmarObject* attribute, void* userData) {
                const auto* moved = static_cast<const MovedData*>(userData);
                auto* self = reinterpret_cast<MovedFrom*>(attribute);
                StoreString(attribute, &self->m_Namespace, moved->nameSpace);
                StoreString(attribute, &self->m_Assembly, moved->assembly);
                StoreString(attribute, &self->m_ClassName, moved->className);
            },
            const_cast<MovedData*>(data)};
}

// Goes from the type object to its class and then to the attribute instance. A class without
// attribute info gives null, which both helpers treat as having no data.
template<class A>
A* AttributeOf(PelmarObject* type)
{
    PelmarClass* klass = pelmar_class_from_system_type(type);
    PelmarCustomAttrInfo* info = pelmar_custom_attrs_from_class(klass);
    PelmarObject* attribute = info ? pelmar_custom_attrs_get_attr(info, pelmar::RegisteredClass<A>()) : nullptr;
    pelmar_custom_attrs_free(info);
    return reinterpret_cast<A*>(attribute);
}

PelmarString* StringOrNull(const std::string& text)
{
    return pelmar::NewString(text);
}

// Only the namespace differs, so the old identity of Tavrin.Moved.NewPlace is Tavrin.Old.NewPlace.
const MovedData kNewPlaceFrom{"Tavrin.Old", nullptr, nullptr};
const MovedData kRenamedFrom{"Tavrin.Tests", "ZeltoEngine.dll", "Clash"};
const MovedData kMovedAndObsoleteFrom{"Tavrin.Old", nullptr, "Hop"};
const MovedData kThrowingFrom{"throw", nullptr, nullptr};
} // namespace

// The outputs are written only when the result is true. Parts the attribute leaves null are passed
// on as null, not replaced by the current name.
bool APIUpdaterRuntimeHelpers::GetMovedFromAttributeDataForType(PelmarObject* type, PelmarString*& assembly,
                                                                PelmarString*& nameSpace, PelmarString*& className)
{
    MovedFrom* moved = AttributeOf<MovedFrom>(type);
    if (!moved)
        return false;
    if (moved->m_Namespace && pelmar::ToUtf8(moved->m_Namespace) == "throw")
        pelmar::Throw("InvalidOperationException", "moved-from data unreadable");
    assembly = moved->m_Assembly;
    nameSpace = moved->m_Namespace;
    className = moved->m_ClassName;
    return true;
}

// Returns false, with the outputs untouched, if the attribute or its message is absent or the
// message has fewer than two bars.
bool APIUpdaterRuntimeHelpers::GetObsoleteTypeRedirection(PelmarObject* type, PelmarString*& assembly,
                                                          PelmarString*& nameSpace, PelmarString*& className)
{
    Obsolete* obsolete = AttributeOf<Obsolete>(type);
    if (!obsolete || !obsolete->message)
        return false;
    const std::string message = pelmar::ToUtf8(obsolete->message);
    if (message == "throw")
        pelmar::Throw("InvalidOperationException", "obsolete data unreadable");
    const size_t first = message.find('|');
    // If there is no first bar, second becomes npos too, so the single check below covers both
    // missing bars.
    const size_t second = first == std::string::npos ? first : message.find('|', first + 1);
    if (second == std::string::npos)
        return false;
    assembly = StringOrNull(message.substr(0, first));
    // For "ZeltoEngine.dll|Tavrin.Obsolete|ChainB", first is 15 and second is 31, so the namespace
    // is the 15 characters from index 16 and the class name starts at 32.
    nameSpace = StringOrNull(message.substr(first + 1, second - first - 1));
    className = StringOrNull(message.substr(second + 1));
    return true;
}

// C linkage and default visibility keep the symbol unmangled and exported. Attribute classes are
// registered before the classes that carry them, because building a use asks for the attribute's
// registered class at once.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using pelmar::AttributeUsage;
    pelmar::Registration registration(image);
    registration.Import<CoreAttribute>(pelmar_get_corlib());
    registration.Import<Obsolete>(pelmar_get_corlib());

    // The two flags are allow-multiple and inherited. TwoRequirements relies on the first, and
    // DerivedBehaviour's inherited ComponentX on the second.
    registration.Class<RequireComponent>()
        .Field(PELMAR_MEMBER(RequireComponent, m_Type0))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type1))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type2))
        .Attribute(AttributeUsage(pelmar::kAttributeTargetsClass, true, true));
    registration.Class<DisallowMultipleComponent>().Attribute(AttributeUsage(pelmar::kAttributeTargetsClass, false, true));
    registration.Class<DefaultExecutionOrder>()
        .Field(PELMAR_MEMBER(DefaultExecutionOrder, m_Order))
        .Attribute(AttributeUsage(pelmar::kAttributeTargetsClass, false, true));
    registration.Class<Undeclared>();
    registration.Class<LocalMarker>().Attribute(
        AttributeUsage(pelmar::kAttributeTargetsClass | pelmar::kAttributeTargetsStruct, false, false));
    registration.Class<DerivedLocalMarker>();
    registration.Class<MethodMarker>().Attribute(AttributeUsage(pelmar::kAttributeTargetsMethod, false, true));
    // Not inherited, so a subclass does not take on its base's old name.
    registration.Class<MovedFrom>()
        .Field(PELMAR_MEMBER(MovedFrom, m_Namespace))
        .Field(PELMAR_MEMBER(MovedFrom, m_Assembly))
        .Field(PELMAR_MEMBER(MovedFrom, m_ClassName))
        .Attribute(AttributeUsage(pelmar::kAttributeTargetsClass, false, false));

    registration.Class<ComponentX>();
    registration.Class<ComponentY>();
    registration.Class<ComponentZ>();

    const pelmar::AttributeUse methodMarker = registration.Attribute<MethodMarker>();
    registration.Class<BaseBehaviour>()
        .Attribute(Requires<ComponentX>())
        .Attribute(registration.Attribute<DisallowMultipleComponent>())
        .Attribute(ExecutionOrder<-5>())
        .Attribute(registration.Attribute<LocalMarker>())
        .Method<&BaseBehaviour::Tick>("Tick", PELMAR_METHOD_ATTR_PUBLIC, {methodMarker})
        .Method<&BaseBehaviour::Plain>("Plain");
    registration.Class<DerivedBehaviour>()
        .Attribute(Requires<ComponentY, ComponentZ>())
        .Method<&DerivedBehaviour::Other>("Other", PELMAR_METHOD_ATTR_PUBLIC, {methodMarker});
    registration.Class<LeafBehaviour>();
    registration.Class<TwoRequirements>()
        .Attribute(Requires<ComponentX>())
        .Attribute(Requires<ComponentY, ComponentZ>())
        .Attribute(ExecutionOrder<7>())
        .Attribute(registration.Attribute<Undeclared>())
        .Attribute(registration.Attribute<DerivedLocalMarker>());
    registration.Class<PlainBehaviour>();
    // LocalMarker can sit on this value type because its usage includes structs as well as
    // classes.
    registration.Class<MarkedValue>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(MarkedValue, value))
        .Attribute(registration.Attribute<LocalMarker>());

    registration.Class<APIUpdaterRuntimeHelpers>()
        .Method<&APIUpdaterRuntimeHelpers::GetMovedFromAttributeDataForType>(
            "GetMovedFromAttributeDataForType", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&APIUpdaterRuntimeHelpers::GetObsoleteTypeRedirection>(
            "GetObsoleteTypeRedirection", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
    registration.Class<NewPlace>().Attribute(MovedFromUse(&kNewPlaceFrom));
    registration.Class<Renamed>().Attribute(MovedFromUse(&kRenamedFrom));
    registration.Class<Clash>();
    // Two kinds of hop meet here: the old name Tavrin.Old.Hop leads to this class, whose message
    // leads on to ChainC.
    registration.Class<MovedAndObsolete>()
        .Attribute(MovedFromUse(&kMovedAndObsoleteFrom))
        .Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|ChainC"));
    registration.Class<MovedThrowing>().Attribute(MovedFromUse(&kThrowingFrom));

    registration.Class<ChainA>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|ChainB"));
    registration.Class<ChainB>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|ChainC"));
    registration.Class<ChainC>();
    // Targets are plain text, so LoopP can name LoopQ before LoopQ is registered.
    registration.Class<LoopP>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|LoopQ"));
    registration.Class<LoopQ>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|LoopP"));
    registration.Class<IntoLoop>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|LoopP"));
    registration.Class<SelfLoop>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|SelfLoop"));
    registration.Class<NoReplacement>().Attribute(ObsoleteUse(""));
    // The message is well formed, so the helper returns true; that the class does not exist shows
    // only when the name is looked up.
    registration.Class<Dangling>().Attribute(ObsoleteUse("ZeltoEngine.dll|Tavrin.Obsolete|Missing"));
    // This text has no bars, so the helper must test for it before splitting, or it would count as
    // naming no replacement.
    registration.Class<ThrowingObsolete>().Attribute(ObsoleteUse("throw"));
    return registration.Result();
}
