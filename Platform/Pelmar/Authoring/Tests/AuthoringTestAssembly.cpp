// The authoring tests' script assembly: classes described once each through
// the authoring API.
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestTypes.h"

using namespace authoringtest;


void EffectController::Construct()
{
    m_Intensity = 1.0f;
    pelmar::StoreReference(&header, &m_Children, pelmar::ListRef<EffectController*>::New().Get());
    pelmar::Statics<EffectController>().s_Constructed++;
}

void EffectController::SetIntensity(float intensity)
{
    m_Intensity = intensity;
}

float EffectController::GetIntensity() const
{
    return m_Intensity;
}

PelmarString* EffectController::Describe() const
{
    const std::string name = m_Name ? pelmar::ToUtf8(m_Name) : "unnamed";
    return pelmar::NewString(name + ":" + pelmar::FormatInvariant(m_Intensity));
}

void EffectController::Register(pelmar::StringRef name)
{
    pelmar::StoreReference(&header, &m_Name, name.Get());
    auto& registry = pelmar::Statics<EffectController>().s_Registry;
    if (!registry.Get())
        pelmar::StoreReference(nullptr, &registry, std::remove_reference_t<decltype(registry)>::New().Get());
    registry.Set(name.Get(), this);
}

void EffectController::OnChanged()
{
    ++m_Changes;
}

void EffectController::Fail()
{
    ++m_Changes;
    pelmar::Throw("InvalidOperationException", "subscriber failed");
}

// Subscribes OnChanged while the delegate runs: the running invocation must
// not see the new subscriber.
void EffectController::SubscribeAgain()
{
    PelmarMethod* onChanged = pelmar_class_get_method_from_name(header.klass, "OnChanged", 0);
    pelmar::PelmarDelegate*& changed = pelmar::Statics<EffectController>().s_Changed;
    pelmar::PelmarDelegate* added = pelmar::DelegateCreate(pelmar::CoreClass("System", "Action"), &header, onChanged);
    pelmar::StoreReference(nullptr, &changed, pelmar::DelegateCombine(changed, added));
}

Vector3 EffectController::Offset(Vector3 delta, float scale)
{
    m_Offset = {m_Offset.x + delta.x * scale, m_Offset.y + delta.y * scale, m_Offset.z + delta.z * scale};
    return m_Offset;
}

int32_t EffectController::NativeAdd(int32_t a, int32_t b)
{
    static pelmar::InternalCall<int32_t(int32_t, int32_t)> s_Add(
        "Tavrin.EffectController::NativeAdd(System.Int32,System.Int32)");
    return s_Add(a, b);
}

bool EffectController::TryParse(pelmar::StringRef text, float& value)
{
    return pelmar::TryParseInvariant(text.Utf8(), value);
}

namespace
{
void CountException(PelmarObject*, void* userData)
{
    ++*static_cast<int32_t*>(userData);
}
} // namespace

// Runs every subscriber of s_Changed, each failure caught on its own;
// answers how many failed.
int32_t EffectController::RaiseChanged()
{
    int32_t failures = 0;
    pelmar::DelegateInvokeEach(pelmar::Statics<EffectController>().s_Changed, nullptr, CountException, &failures);
    return failures;
}

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    registration.Import<CoreAttribute>(pelmar_get_corlib());
    registration.Class<SerializeField>();
    const pelmar::AttributeUse serialized = registration.Attribute<SerializeField>();

    registration.Class<Vector3>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Vector3, x))
        .Field(PELMAR_MEMBER(Vector3, y))
        .Field(PELMAR_MEMBER(Vector3, z));

    using E = EffectController;
    registration.Class<E>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(E, m_Priority), PELMAR_FIELD_ATTR_PRIVATE, {serialized})
        .Field(PELMAR_MEMBER(E, m_Intensity), PELMAR_FIELD_ATTR_PRIVATE, {serialized})
        .Field(PELMAR_MEMBER(E, m_Name))
        .Field(PELMAR_MEMBER(E, m_Next))
        .Field(PELMAR_MEMBER(E, m_Offset))
        .Field(PELMAR_MEMBER(E, m_Children))
        .Field(PELMAR_MEMBER(E, m_Changes))
        .StaticField(PELMAR_STATIC_MEMBER(E, s_Registry))
        .StaticField(PELMAR_STATIC_MEMBER(E, s_Changed))
        .StaticField(PELMAR_STATIC_MEMBER(E, s_Constructed))
        .Constructor<&E::Construct>()
        .Method<&E::SetIntensity>("SetIntensity")
        .Method<&E::GetIntensity>("GetIntensity")
        .Method<&E::Describe>("Describe", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL |
                                              PELMAR_METHOD_ATTR_NEW_SLOT)
        .Method<&E::Register>("Register")
        .Method<&E::OnChanged>("OnChanged")
        .Method<&E::Fail>("Fail")
        .Method<&E::SubscribeAgain>("SubscribeAgain")
        .Method<&E::Offset>("Offset")
        .Method<&E::NativeAdd>("NativeAdd")
        .Method<&E::TryParse>("TryParse")
        .Method<&E::RaiseChanged>("RaiseChanged")
        .Property<&E::GetPriority, &E::SetPriority>("Priority");

    registration.Class<SpecialController>().Field(PELMAR_MEMBER(SpecialController, m_Weight));
    return registration.Result();
}
