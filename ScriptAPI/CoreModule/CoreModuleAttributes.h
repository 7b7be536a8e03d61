// The attribute classes of the core module: the markers the engine reads
// from script classes and fields (its attribute scan reads
// RequireComponent's m_Type0..m_Type2 and DefaultExecutionOrder's m_Order
// by field name), the inspector attributes, and the native-binding
// attributes that describe how a script member maps onto engine code.
//
// Script code applies an attribute with an AttributeUse (see the makers at
// the end); the constructors registered below are what script code calls
// to make one itself. The binding attributes refuse a null name or header
// with System.ArgumentNullException and an empty one with
// System.ArgumentException, naming the parameter.
//
// Threads: script code, on a thread attached to the script runtime.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptString.h"

#include <cstdint>

namespace ZeltoEngine
{
// The runtime's identity hash of a script object: the collector never
// moves objects, so the address is stable for the object's life.
inline int32_t IdentityHash(const PelmarObject* object)
{
    const uint64_t mixed = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<int32_t>(mixed >> 32);
}

struct Attribute
{
    static constexpr const char* kScriptName = "System.Attribute";
    PelmarObject header;
};

// The components a behaviour needs on its game object (up to three types).
struct RequireComponent
{
    static constexpr const char* kScriptName = "ZeltoEngine.RequireComponent";
    using Parent = Attribute;
    Attribute base;
    PelmarObject* m_Type0;
    PelmarObject* m_Type1;
    PelmarObject* m_Type2;

    // The one required type; the other two stay null.
    void Construct(PelmarObject* requiredComponent) { pelmar::StoreReference(&base.header, &m_Type0, requiredComponent); }
};

// The order of a behaviour class among the others in each update pass.
struct DefaultExecutionOrder
{
    static constexpr const char* kScriptName = "ZeltoEngine.DefaultExecutionOrder";
    using Parent = Attribute;
    Attribute base;
    int32_t m_Order;

    int32_t GetOrder() { return m_Order; }
};

// A field the engine should serialize, or its former name.
struct FormerlySerializedAsAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Serialization.FormerlySerializedAsAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* m_oldName;

    void Construct(PelmarString* oldName) { pelmar::StoreReference(&base.header, &m_oldName, oldName); }
    PelmarString* GetOldName() { return m_oldName; }
};


#define ZELTO_MARKER_ATTRIBUTE(Type, scriptName)                                                                      \
    struct Type                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = scriptName;                                                        \
        using Parent = Attribute;                                                                                      \
        Attribute base;                                                                                                \
    }
ZELTO_MARKER_ATTRIBUTE(DisallowMultipleComponent, "ZeltoEngine.DisallowMultipleComponent");
ZELTO_MARKER_ATTRIBUTE(ExecuteAlways, "ZeltoEngine.ExecuteAlways");
ZELTO_MARKER_ATTRIBUTE(ExecuteInEditMode, "ZeltoEngine.ExecuteInEditMode");
ZELTO_MARKER_ATTRIBUTE(SerializeField, "ZeltoEngine.SerializeField");
ZELTO_MARKER_ATTRIBUTE(SerializeReference, "ZeltoEngine.SerializeReference");
ZELTO_MARKER_ATTRIBUTE(SerializePrivateVariables, "ZeltoEngine.SerializePrivateVariables");
ZELTO_MARKER_ATTRIBUTE(PreserveAttribute, "ZeltoEngine.Scripting.PreserveAttribute");
ZELTO_MARKER_ATTRIBUTE(PropertyAttribute, "ZeltoEngine.PropertyAttribute");
ZELTO_MARKER_ATTRIBUTE(ExcludeFromDocsAttribute, "ZeltoEngine.Internal.ExcludeFromDocsAttribute");
ZELTO_MARKER_ATTRIBUTE(ExcludeFromObjectFactoryAttribute, "ZeltoEngine.ExcludeFromObjectFactoryAttribute");
ZELTO_MARKER_ATTRIBUTE(ExcludeFromPresetAttribute, "ZeltoEngine.ExcludeFromPresetAttribute");
ZELTO_MARKER_ATTRIBUTE(ExtensionOfNativeClassAttribute, "ZeltoEngine.ExtensionOfNativeClassAttribute");
ZELTO_MARKER_ATTRIBUTE(UsedByNativeCodeAttribute, "ZeltoEngine.Scripting.UsedByNativeCodeAttribute");
ZELTO_MARKER_ATTRIBUTE(HideInInspector, "ZeltoEngine.HideInInspector");
ZELTO_MARKER_ATTRIBUTE(PreferBinarySerialization, "ZeltoEngine.PreferBinarySerialization");
// The binding vocabulary's markers without fields: a type or member other
// script modules may use although it is internal to its own; a method safe
// on any thread and during serialization; a parameter the native side may
// write to, or one that must not be null.
ZELTO_MARKER_ATTRIBUTE(VisibleToOtherModulesAttribute, "ZeltoEngine.Bindings.VisibleToOtherModulesAttribute");
ZELTO_MARKER_ATTRIBUTE(ThreadAndSerializationSafeAttribute, "ZeltoEngine.Bindings.ThreadAndSerializationSafeAttribute");
ZELTO_MARKER_ATTRIBUTE(WritableAttribute, "ZeltoEngine.Bindings.WritableAttribute");
ZELTO_MARKER_ATTRIBUTE(NotNullAttribute, "ZeltoEngine.Bindings.NotNullAttribute");
// Marks an assembly as one of the engine's script modules.
ZELTO_MARKER_ATTRIBUTE(ZeltoEngineModuleAssembly, "ZeltoEngine.ZeltoEngineModuleAssembly");
#undef ZELTO_MARKER_ATTRIBUTE

// A static method to run when the runtime has loaded (loadType: when).
struct RuntimeInitializeOnLoadMethodAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.RuntimeInitializeOnLoadMethodAttribute";
    using Parent = PreserveAttribute;
    PreserveAttribute base;
    int32_t m_LoadType;

    void Construct() { m_LoadType = 0; }
    void Construct(int32_t loadType) { m_LoadType = loadType; }
    int32_t GetLoadType() { return m_LoadType; }
    void SetLoadType(int32_t loadType) { m_LoadType = loadType; }
};

// ---- Inspector attributes ----

// A section title above a field in the inspector.
struct HeaderAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.HeaderAttribute";
    using Parent = PropertyAttribute;
    PropertyAttribute base;
    PelmarString* header;

    void Construct(PelmarString* text);
};

// Slider bounds of a number field in the inspector.
struct RangeAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.RangeAttribute";
    using Parent = PropertyAttribute;
    PropertyAttribute base;
    float min;
    float max;

    void Construct(float minimum, float maximum)
    {
        min = minimum;
        max = maximum;
    }
};

// The default of an optional argument, as its text ("0.0F", "null").
struct DefaultValueAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Internal.DefaultValueAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarObject* DefaultValue;

    void Construct(PelmarString* value);
    PelmarObject* GetValue() { return DefaultValue; }
    // Equal to another DefaultValueAttribute holding an equal value (both
    // null included); never equal to anything else.
    bool Equals(PelmarObject* other);
    // The value's hash, or the attribute's identity hash without a value.
    int32_t GetHashCode();
};

// ---- Binding attributes ----

// The native header that declares the bound engine code.
struct NativeHeaderAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeHeaderAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* Header;

    void Construct(PelmarString* header);
    PelmarString* GetHeader() { return Header; }
    void SetHeader(PelmarString* value) { pelmar::StoreReference(&base.header, &Header, value); }
};

// The native name of a field or property.
struct NativeNameAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeNameAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* Name;

    void Construct(PelmarString* name);
    PelmarString* GetName() { return Name; }
    void SetName(PelmarString* value) { pelmar::StoreReference(&base.header, &Name, value); }
};

// The native function an internal call is bound to.
struct NativeMethodAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeMethodAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* Name;
    bool IsThreadSafe;
    bool IsFreeFunction;
    bool ThrowsException;
    bool HasExplicitThis;

    void Construct() {}
    void Construct(PelmarString* name);
    void Construct(PelmarString* name, bool isFreeFunction);
    void Construct(PelmarString* name, bool isFreeFunction, bool isThreadSafe);
    PelmarString* GetName() { return Name; }
    void SetName(PelmarString* value) { pelmar::StoreReference(&base.header, &Name, value); }
    bool GetIsThreadSafe() { return IsThreadSafe; }
    void SetIsThreadSafe(bool value) { IsThreadSafe = value; }
    bool GetIsFreeFunction() { return IsFreeFunction; }
    void SetIsFreeFunction(bool value) { IsFreeFunction = value; }
    bool GetThrowsException() { return ThrowsException; }
    void SetThrowsException(bool value) { ThrowsException = value; }
    bool GetHasExplicitThis() { return HasExplicitThis; }
    void SetHasExplicitThis(bool value) { HasExplicitThis = value; }
};

// Binding to a free native function.
struct FreeFunctionAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.FreeFunctionAttribute";
    using Parent = NativeMethodAttribute;
    NativeMethodAttribute base;

    void Construct() { base.IsFreeFunction = true; }
    void Construct(PelmarString* name) { base.Construct(name, true); }
    void Construct(PelmarString* name, bool isThreadSafe) { base.Construct(name, true, isThreadSafe); }
};

// Binding of a property.
struct NativePropertyAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativePropertyAttribute";
    using Parent = NativeMethodAttribute;
    NativeMethodAttribute base;

    void Construct() {}
    void Construct(PelmarString* name) { base.Construct(name); }
};

// A bound function safe to call from any thread.
struct ThreadSafeAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.ThreadSafeAttribute";
    using Parent = NativeMethodAttribute;
    NativeMethodAttribute base;

    void Construct() { base.IsThreadSafe = true; }
};

struct NativeThrowsAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeThrowsAttribute";
    using Parent = Attribute;
    Attribute base;
    bool ThrowsException;

    void Construct() { ThrowsException = true; }
    bool GetThrowsException() { return ThrowsException; }
    void SetThrowsException(bool value) { ThrowsException = value; }
};

struct NativeTypeAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeTypeAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* Header;
    PelmarString* IntermediateScriptingStructName;
    int32_t CodegenOptions;

    void Construct() { CodegenOptions = 0; }
    void Construct(int32_t codegenOptions) { CodegenOptions = codegenOptions; }
    void Construct(PelmarString* header);
    void Construct(int32_t codegenOptions, PelmarString* intermediateStructName);
    PelmarString* GetHeader() { return Header; }
    PelmarString* GetIntermediateScriptingStructName() { return IntermediateScriptingStructName; }
    int32_t GetCodegenOptions() { return CodegenOptions; }
};

// The native class a script class or value type maps to.
struct NativeClassAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.NativeClassAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* QualifiedNativeName;
    PelmarString* Declaration;

    // The declaration of the one-argument form: this prefix, then the name.
    static constexpr const char* kDeclarationPrefix = "class ";

    void Construct(PelmarString* qualifiedCppName);
    void Construct(PelmarString* qualifiedCppName, PelmarString* declaration);
    PelmarString* GetQualifiedNativeName() { return QualifiedNativeName; }
    PelmarString* GetDeclaration() { return Declaration; }
};

// How a static member is reached: through the named object (0, a dot) or
// namespace (2, a double colon).
struct StaticAccessorAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.StaticAccessorAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* Name;
    int32_t Type;

    void Construct(PelmarString* name) { Construct(name, 0); }
    void Construct(PelmarString* name, int32_t type)
    {
        pelmar::StoreReference(&base.header, &Name, name);
        Type = type;
    }
    PelmarString* GetName() { return Name; }
    int32_t GetType() { return Type; }
};

struct NativeConditionalAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeConditionalAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* Condition;
    bool Enabled;

    void Construct(PelmarString* condition)
    {
        pelmar::StoreReference(&base.header, &Condition, condition);
        Enabled = true;
    }
    PelmarString* GetCondition() { return Condition; }
    bool GetEnabled() { return Enabled; }
    void SetEnabled(bool value) { Enabled = value; }
};

// The bound method may write back into a value-type receiver.
struct NativeWritableSelfAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bindings.NativeWritableSelfAttribute";
    using Parent = Attribute;
    Attribute base;
    bool WritableSelf;

    void Construct() { WritableSelf = true; }
    bool GetWritableSelf() { return WritableSelf; }
    void SetWritableSelf(bool value) { WritableSelf = value; }
};

// The member is called or looked up by native code.
struct RequiredByNativeCodeAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Scripting.RequiredByNativeCodeAttribute";
    using Parent = Attribute;
    Attribute base;
    bool Optional;
    bool GenerateProxy;

    void Construct()
    {
        Optional = false;
        GenerateProxy = false;
    }
    bool GetOptional() { return Optional; }
    void SetOptional(bool value) { Optional = value; }
    bool GetGenerateProxy() { return GenerateProxy; }
    void SetGenerateProxy(bool value) { GenerateProxy = value; }
};

// How a binding's result type follows from its arguments.
enum class TypeInferenceRules : int32_t
{
    TypeReferencedByFirstArgument = 0,
    TypeReferencedBySecondArgument = 1,
    ArrayOfTypeReferencedByFirstArgument = 2,
    TypeOfFirstArgument = 3,
};

struct TypeInferenceRuleAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Internal.TypeInferenceRuleAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* _rule;

    // Stores the rule's name ("" for a value outside the rules).
    void Construct(TypeInferenceRules rule);
    void Construct(PelmarString* rule) { pelmar::StoreReference(&base.header, &_rule, rule); }
    PelmarString* ToString() { return _rule; }
    static const char* RuleName(TypeInferenceRules rule);
};

// The file name extensions of an asset class: the preferred one and others.
struct AssetFileNameExtensionAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.AssetFileNameExtensionAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* preferredExtension;
    pelmar::ArrayRef<PelmarString*> otherExtensions;

    void Construct(PelmarString* preferred, pelmar::ArrayRef<PelmarString*> others)
    {
        pelmar::StoreReference(&base.header, &preferredExtension, preferred);
        pelmar::StoreReference(&base.header, &otherExtensions, others.Get());
    }
    PelmarString* GetPreferredExtension() { return preferredExtension; }
    pelmar::ArrayRef<PelmarString*> GetOtherExtensions() { return otherExtensions; }
};

// Registers the attribute classes into the core module (its entry point
// calls it once, after the core library's classes are imported).
void RegisterAttributeClasses(pelmar::Registration& registration);

// ---- Applying attributes from script code ----

// RequiredByNativeCode with its two flags.
pelmar::AttributeUse RequiredByNativeCodeUse(bool optional, bool generateProxy);

// Lets a serialized class run code around its serialization.
struct ISerializationCallbackReceiver
{
    static constexpr const char* kScriptName = "ZeltoEngine.ISerializationCallbackReceiver";
    PelmarObject header;
};
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::TypeInferenceRules, "ZeltoEngine.Internal.TypeInferenceRules");
