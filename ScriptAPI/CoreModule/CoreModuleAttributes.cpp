#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"

#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include "Platform/Pelmar/ScriptAttributes.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/ScriptObjectCollections.h"

#include <string>

namespace ZeltoEngine
{
namespace
{
// The two checks of a binding attribute's name or header. The runtime's
// argument exceptions take the parameter's name as their message.
void CheckName(PelmarString* value, const char* parameter)
{
    if (value == nullptr)
        pelmar::Throw("ArgumentNullException", parameter);
    if (pelmar_string_length(value) == 0)
        pelmar::Throw("ArgumentException", parameter);
}

constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
constexpr uint32_t kSealed = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED;
} // namespace

void HeaderAttribute::Construct(PelmarString* text)
{
    pelmar::StoreReference(&base.base.header, &header, text);
}

void DefaultValueAttribute::Construct(PelmarString* value)
{
    pelmar::StoreReference(&base.header, &DefaultValue, value);
}

bool DefaultValueAttribute::Equals(PelmarObject* other)
{
    if (other == nullptr || pelmar_object_get_class(other) != pelmar::RegisteredClass<DefaultValueAttribute>())
        return false;
    PelmarObject* otherValue = reinterpret_cast<DefaultValueAttribute*>(other)->DefaultValue;
    if (DefaultValue == nullptr)
        return otherValue == nullptr;
    return pelmar::ObjectKeyEquals(DefaultValue, otherValue);
}

int32_t DefaultValueAttribute::GetHashCode()
{
    if (DefaultValue != nullptr)
        return static_cast<int32_t>(pelmar::ObjectKeyHash(DefaultValue));
    return IdentityHash(&base.header);
}

void NativeHeaderAttribute::Construct(PelmarString* header)
{
    CheckName(header, "header");
    SetHeader(header);
}

void NativeNameAttribute::Construct(PelmarString* name)
{
    CheckName(name, "name");
    SetName(name);
}

void NativeMethodAttribute::Construct(PelmarString* name)
{
    CheckName(name, "name");
    SetName(name);
}

void NativeMethodAttribute::Construct(PelmarString* name, bool isFreeFunction)
{
    Construct(name);
    IsFreeFunction = isFreeFunction;
}

void NativeMethodAttribute::Construct(PelmarString* name, bool isFreeFunction, bool isThreadSafe)
{
    Construct(name, isFreeFunction);
    IsThreadSafe = isThreadSafe;
}

void NativeTypeAttribute::Construct(PelmarString* header)
{
    CheckName(header, "header");
    pelmar::StoreReference(&base.header, &Header, header);
    CodegenOptions = 0;
}

void NativeTypeAttribute::Construct(int32_t codegenOptions, PelmarString* intermediateStructName)
{
    CodegenOptions = codegenOptions;
    pelmar::StoreReference(&base.header, &IntermediateScriptingStructName, intermediateStructName);
}

void NativeClassAttribute::Construct(PelmarString* qualifiedCppName)
{
    pelmar::StoreReference(&base.header, &QualifiedNativeName, qualifiedCppName);
    const std::string name = qualifiedCppName != nullptr ? pelmar::ToUtf8(qualifiedCppName) : std::string();
    pelmar::StoreReference(&base.header, &Declaration, pelmar::NewString(std::string(kDeclarationPrefix) + name + ";"));
}

void NativeClassAttribute::Construct(PelmarString* qualifiedCppName, PelmarString* declaration)
{
    pelmar::StoreReference(&base.header, &QualifiedNativeName, qualifiedCppName);
    pelmar::StoreReference(&base.header, &Declaration, declaration);
}

const char* TypeInferenceRuleAttribute::RuleName(TypeInferenceRules rule)
{
    switch (rule)
    {
        case TypeInferenceRules::TypeReferencedByFirstArgument: return "TypeReferencedByFirstArgument";
        case TypeInferenceRules::TypeReferencedBySecondArgument: return "TypeReferencedBySecondArgument";
        case TypeInferenceRules::ArrayOfTypeReferencedByFirstArgument: return "ArrayOfTypeReferencedByFirstArgument";
        case TypeInferenceRules::TypeOfFirstArgument: return "TypeOfFirstArgument";
    }
    return "";
}

void TypeInferenceRuleAttribute::Construct(TypeInferenceRules rule)
{
    pelmar::StoreReference(&base.header, &_rule, pelmar::NewString(RuleName(rule)));
}

pelmar::AttributeUse RequiredByNativeCodeUse(bool optional, bool generateProxy)
{
    const uintptr_t bits = (optional ? 1u : 0u) | (generateProxy ? 2u : 0u);
    return {pelmar::RegisteredClass<RequiredByNativeCodeAttribute>(),
            [](PelmarObject* attribute, void* userData) {
                const auto packed = reinterpret_cast<uintptr_t>(userData);
                auto* self = reinterpret_cast<RequiredByNativeCodeAttribute*>(attribute);
                self->Optional = (packed & 1u) != 0;
                self->GenerateProxy = (packed & 2u) != 0;
            },
            reinterpret_cast<void*>(bits)};
}

void RegisterAttributeClasses(pelmar::Registration& registration)
{
    using pelmar::AttributeUsage;
    registration.Import<ZeltoEngine::Attribute>(pelmar_get_corlib());

    // Markers and records the engine reads.
    registration.Class<RequireComponent>(kSealed)
        .Attribute(AttributeUsage(pelmar::kAttributeTargetsClass, true))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type0))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type1))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type2))
        .Constructor<&RequireComponent::Construct>();
    registration.Class<DefaultExecutionOrder>()
        .Attribute(AttributeUsage(pelmar::kAttributeTargetsClass))
        .Field(PELMAR_MEMBER(DefaultExecutionOrder, m_Order))
        .Property<&DefaultExecutionOrder::GetOrder>("order");
    registration.Class<FormerlySerializedAsAttribute>()
        .Field(PELMAR_MEMBER(FormerlySerializedAsAttribute, m_oldName))
        .Constructor<&FormerlySerializedAsAttribute::Construct>()
        .Property<&FormerlySerializedAsAttribute::GetOldName>("oldName");
    registration.Class<DisallowMultipleComponent>(kSealed).Attribute(AttributeUsage(pelmar::kAttributeTargetsClass, false, false));
    registration.Class<ExecuteAlways>(kSealed);
    registration.Class<ExecuteInEditMode>(kSealed);
    registration.Class<SerializeField>(kSealed);
    registration.Class<SerializeReference>(kSealed);
    registration.Class<SerializePrivateVariables>(kSealed);
    registration.Class<PreserveAttribute>(PELMAR_TYPE_ATTR_PUBLIC);
    registration.Class<RuntimeInitializeOnLoadMethodAttribute>()
        .Field(PELMAR_MEMBER(RuntimeInitializeOnLoadMethodAttribute, m_LoadType))
        .Constructor<static_cast<void (RuntimeInitializeOnLoadMethodAttribute::*)()>(&RuntimeInitializeOnLoadMethodAttribute::Construct)>()
        .Constructor<static_cast<void (RuntimeInitializeOnLoadMethodAttribute::*)(int32_t)>(
            &RuntimeInitializeOnLoadMethodAttribute::Construct)>()
        .Property<&RuntimeInitializeOnLoadMethodAttribute::GetLoadType, &RuntimeInitializeOnLoadMethodAttribute::SetLoadType>(
            "loadType");
    registration.Class<HideInInspector>(kSealed);
    registration.Class<PreferBinarySerialization>(kSealed);
    registration.Class<ExcludeFromDocsAttribute>(kSealed);
    registration.Class<ExcludeFromObjectFactoryAttribute>(kSealed);
    registration.Class<ExcludeFromPresetAttribute>(kSealed);
    registration.Class<ExtensionOfNativeClassAttribute>(kSealed);
    registration.Class<UsedByNativeCodeAttribute>(kSealed);
    {
        using namespace pelmar;
        constexpr int32_t kVisibleTargets = kAttributeTargetsClass | kAttributeTargetsStruct | kAttributeTargetsEnum |
                                            kAttributeTargetsConstructor | kAttributeTargetsMethod |
                                            kAttributeTargetsProperty | kAttributeTargetsField |
                                            kAttributeTargetsInterface | kAttributeTargetsDelegate;
        registration.Class<VisibleToOtherModulesAttribute>(kSealed).Attribute(AttributeUsage(kVisibleTargets, false, false));
        registration.Class<ThreadAndSerializationSafeAttribute>(kSealed).Attribute(AttributeUsage(kAttributeTargetsMethod));
        registration.Class<WritableAttribute>(kSealed).Attribute(AttributeUsage(kAttributeTargetsParameter));
        registration.Class<NotNullAttribute>(kSealed).Attribute(AttributeUsage(kAttributeTargetsParameter));
        registration.Class<ZeltoEngineModuleAssembly>(kSealed).Attribute(AttributeUsage(kAttributeTargetsAssembly));
    }
    registration.Class<RequiredByNativeCodeAttribute>(kSealed)
        .Field(PELMAR_MEMBER(RequiredByNativeCodeAttribute, Optional), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(RequiredByNativeCodeAttribute, GenerateProxy), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&RequiredByNativeCodeAttribute::Construct>()
        .Property<&RequiredByNativeCodeAttribute::GetOptional, &RequiredByNativeCodeAttribute::SetOptional>("Optional")
        .Property<&RequiredByNativeCodeAttribute::GetGenerateProxy, &RequiredByNativeCodeAttribute::SetGenerateProxy>(
            "GenerateProxy");

    // Inspector attributes.
    registration.Class<PropertyAttribute>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT);
    registration.Class<HeaderAttribute>(kSealed)
        .Field(PELMAR_MEMBER(HeaderAttribute, header))
        .Constructor<&HeaderAttribute::Construct>();
    registration.Class<RangeAttribute>(kSealed)
        .Field(PELMAR_MEMBER(RangeAttribute, min))
        .Field(PELMAR_MEMBER(RangeAttribute, max))
        .Constructor<&RangeAttribute::Construct>();
    registration.Class<DefaultValueAttribute>(kSealed)
        .Field(PELMAR_MEMBER(DefaultValueAttribute, DefaultValue), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&DefaultValueAttribute::Construct>()
        .Property<&DefaultValueAttribute::GetValue>("Value")
        .Method<&DefaultValueAttribute::Equals>("Equals", kOverride)
        .Method<&DefaultValueAttribute::GetHashCode>("GetHashCode", kOverride);

    // Binding attributes.
    registration.Class<NativeHeaderAttribute>(kSealed)
        .Field(PELMAR_MEMBER(NativeHeaderAttribute, Header), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&NativeHeaderAttribute::Construct>()
        .Property<&NativeHeaderAttribute::GetHeader, &NativeHeaderAttribute::SetHeader>("Header");
    registration.Class<NativeNameAttribute>(kSealed)
        .Field(PELMAR_MEMBER(NativeNameAttribute, Name), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&NativeNameAttribute::Construct>()
        .Property<&NativeNameAttribute::GetName, &NativeNameAttribute::SetName>("Name");
    using Method = NativeMethodAttribute;
    registration.Class<NativeMethodAttribute>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(Method, Name), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Method, IsThreadSafe), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Method, IsFreeFunction), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Method, ThrowsException), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Method, HasExplicitThis), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<static_cast<void (Method::*)()>(&Method::Construct)>()
        .Constructor<static_cast<void (Method::*)(PelmarString*)>(&Method::Construct)>()
        .Constructor<static_cast<void (Method::*)(PelmarString*, bool)>(&Method::Construct)>()
        .Constructor<static_cast<void (Method::*)(PelmarString*, bool, bool)>(&Method::Construct)>()
        .Property<&Method::GetName, &Method::SetName>("Name")
        .Property<&Method::GetIsThreadSafe, &Method::SetIsThreadSafe>("IsThreadSafe")
        .Property<&Method::GetIsFreeFunction, &Method::SetIsFreeFunction>("IsFreeFunction")
        .Property<&Method::GetThrowsException, &Method::SetThrowsException>("ThrowsException")
        .Property<&Method::GetHasExplicitThis, &Method::SetHasExplicitThis>("HasExplicitThis");
    registration.Class<FreeFunctionAttribute>(kSealed)
        .Constructor<static_cast<void (FreeFunctionAttribute::*)()>(&FreeFunctionAttribute::Construct)>()
        .Constructor<static_cast<void (FreeFunctionAttribute::*)(PelmarString*)>(&FreeFunctionAttribute::Construct)>()
        .Constructor<static_cast<void (FreeFunctionAttribute::*)(PelmarString*, bool)>(&FreeFunctionAttribute::Construct)>();
    registration.Class<NativePropertyAttribute>(kSealed)
        .Constructor<static_cast<void (NativePropertyAttribute::*)()>(&NativePropertyAttribute::Construct)>()
        .Constructor<static_cast<void (NativePropertyAttribute::*)(PelmarString*)>(&NativePropertyAttribute::Construct)>();
    registration.Class<ThreadSafeAttribute>(kSealed).Constructor<&ThreadSafeAttribute::Construct>();
    registration.Class<NativeThrowsAttribute>(kSealed)
        .Field(PELMAR_MEMBER(NativeThrowsAttribute, ThrowsException), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&NativeThrowsAttribute::Construct>()
        .Property<&NativeThrowsAttribute::GetThrowsException, &NativeThrowsAttribute::SetThrowsException>("ThrowsException");
    using Type = NativeTypeAttribute;
    registration.Class<NativeTypeAttribute>(kSealed)
        .Field(PELMAR_MEMBER(Type, Header), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Type, IntermediateScriptingStructName), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Type, CodegenOptions), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<static_cast<void (Type::*)()>(&Type::Construct)>()
        .Constructor<static_cast<void (Type::*)(int32_t)>(&Type::Construct)>()
        .Constructor<static_cast<void (Type::*)(PelmarString*)>(&Type::Construct)>()
        .Constructor<static_cast<void (Type::*)(int32_t, PelmarString*)>(&Type::Construct)>()
        .Property<&Type::GetHeader>("Header")
        .Property<&Type::GetIntermediateScriptingStructName>("IntermediateScriptingStructName")
        .Property<&Type::GetCodegenOptions>("CodegenOptions");
    registration.Class<NativeClassAttribute>(kSealed)
        .Field(PELMAR_MEMBER(NativeClassAttribute, QualifiedNativeName), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(NativeClassAttribute, Declaration), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<static_cast<void (NativeClassAttribute::*)(PelmarString*)>(&NativeClassAttribute::Construct)>()
        .Constructor<static_cast<void (NativeClassAttribute::*)(PelmarString*, PelmarString*)>(&NativeClassAttribute::Construct)>()
        .Property<&NativeClassAttribute::GetQualifiedNativeName>("QualifiedNativeName")
        .Property<&NativeClassAttribute::GetDeclaration>("Declaration");
    registration.Class<StaticAccessorAttribute>(kSealed)
        .Field(PELMAR_MEMBER(StaticAccessorAttribute, Name), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(StaticAccessorAttribute, Type), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<static_cast<void (StaticAccessorAttribute::*)(PelmarString*)>(&StaticAccessorAttribute::Construct)>()
        .Constructor<static_cast<void (StaticAccessorAttribute::*)(PelmarString*, int32_t)>(&StaticAccessorAttribute::Construct)>()
        .Property<&StaticAccessorAttribute::GetName>("Name")
        .Property<&StaticAccessorAttribute::GetType>("Type");
    registration.Class<NativeConditionalAttribute>(kSealed)
        .Field(PELMAR_MEMBER(NativeConditionalAttribute, Condition), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(NativeConditionalAttribute, Enabled), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&NativeConditionalAttribute::Construct>()
        .Property<&NativeConditionalAttribute::GetCondition>("Condition")
        .Property<&NativeConditionalAttribute::GetEnabled, &NativeConditionalAttribute::SetEnabled>("Enabled");
    registration.Class<NativeWritableSelfAttribute>(kSealed)
        .Field(PELMAR_MEMBER(NativeWritableSelfAttribute, WritableSelf), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&NativeWritableSelfAttribute::Construct>()
        .Property<&NativeWritableSelfAttribute::GetWritableSelf, &NativeWritableSelfAttribute::SetWritableSelf>("WritableSelf");
    registration.Enum<TypeInferenceRules>();
    registration.Class<TypeInferenceRuleAttribute>(kSealed)
        .Field(PELMAR_MEMBER(TypeInferenceRuleAttribute, _rule), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<static_cast<void (TypeInferenceRuleAttribute::*)(TypeInferenceRules)>(&TypeInferenceRuleAttribute::Construct)>()
        .Constructor<static_cast<void (TypeInferenceRuleAttribute::*)(PelmarString*)>(&TypeInferenceRuleAttribute::Construct)>()
        .Method<&TypeInferenceRuleAttribute::ToString>("ToString", kOverride);
    registration.Class<AssetFileNameExtensionAttribute>(kSealed)
        .Field(PELMAR_MEMBER(AssetFileNameExtensionAttribute, preferredExtension), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(AssetFileNameExtensionAttribute, otherExtensions), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&AssetFileNameExtensionAttribute::Construct>()
        .Property<&AssetFileNameExtensionAttribute::GetPreferredExtension>("preferredExtension")
        .Property<&AssetFileNameExtensionAttribute::GetOtherExtensions>("otherExtensions");

    // Where types moved from.
    registration.Class<MovedFromAttributeData>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(MovedFromAttributeData, className))
        .Field(PELMAR_MEMBER(MovedFromAttributeData, nameSpace))
        .Field(PELMAR_MEMBER(MovedFromAttributeData, assembly))
        .Field(PELMAR_MEMBER(MovedFromAttributeData, classHasChanged))
        .Field(PELMAR_MEMBER(MovedFromAttributeData, nameSpaceHasChanged))
        .Field(PELMAR_MEMBER(MovedFromAttributeData, assemblyHasChanged))
        .Field(PELMAR_MEMBER(MovedFromAttributeData, autoUdpateAPI))
        .Method<&MovedFromAttributeData::Set>("Set", kPublic);
    registration.Class<MovedFromAttribute>(kSealed)
        .Field(PELMAR_MEMBER(MovedFromAttribute, data))
        .Constructor<&MovedFromAttribute::Construct>();
    registration.Class<ISerializationCallbackReceiver>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .AbstractMethod<void()>("OnBeforeSerialize")
        .AbstractMethod<void()>("OnAfterDeserialize");

    // Every class of the binding vocabulary is itself visible to the other
    // modules, which declare their bindings with it.
    PelmarClass* visible = pelmar::RegisteredClass<VisibleToOtherModulesAttribute>();
    for (PelmarClass* binding :
         {pelmar::RegisteredClass<NativeHeaderAttribute>(), pelmar::RegisteredClass<NativeNameAttribute>(),
          pelmar::RegisteredClass<NativeMethodAttribute>(), pelmar::RegisteredClass<NativePropertyAttribute>(),
          pelmar::RegisteredClass<FreeFunctionAttribute>(), pelmar::RegisteredClass<ThreadSafeAttribute>(),
          pelmar::RegisteredClass<NativeThrowsAttribute>(), pelmar::RegisteredClass<NativeWritableSelfAttribute>(),
          pelmar::RegisteredClass<NativeConditionalAttribute>(), pelmar::RegisteredClass<NativeTypeAttribute>(),
          pelmar::RegisteredClass<NativeClassAttribute>(), pelmar::RegisteredClass<StaticAccessorAttribute>(),
          pelmar::RegisteredClass<RequiredByNativeCodeAttribute>(), pelmar::RegisteredClass<UsedByNativeCodeAttribute>(),
          visible, pelmar::RegisteredClass<ThreadAndSerializationSafeAttribute>(),
          pelmar::RegisteredClass<WritableAttribute>(), pelmar::RegisteredClass<NotNullAttribute>(),
          pelmar::RegisteredClass<AssetFileNameExtensionAttribute>(), pelmar::RegisteredClass<ZeltoEngineModuleAssembly>()})
        registration.Check(pelmar_register_class_attribute(binding, visible, nullptr, nullptr) != 0,
                           pelmar_class_get_name(binding), "cannot be marked visible to other modules");
}
} // namespace ZeltoEngine
