// Script classes of the attribute-scanning and API-updating tests, written
// with the authoring API. The assembly is opened under the engine
// assembly's file name, where the moved-from attribute is looked for.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptAttributes.h"

namespace attributetest
{
constexpr const char kAssemblyFileName[] = "ZeltoEngine.dll";

struct CoreAttribute
{
    static constexpr const char* kScriptName = "System.Attribute";
    PelmarObject header;
};

struct Obsolete
{
    static constexpr const char* kScriptName = "System.ObsoleteAttribute";
    using Parent = CoreAttribute;
    CoreAttribute base;
    PelmarString* message;
    bool error;
};

// ---- the engine's attribute classes ----

struct RequireComponent
{
    static constexpr const char* kScriptName = "ZeltoEngine.RequireComponent";
    using Parent = CoreAttribute;
    CoreAttribute base;
    PelmarObject* m_Type0;
    PelmarObject* m_Type1;
    PelmarObject* m_Type2;
};

struct DisallowMultipleComponent
{
    static constexpr const char* kScriptName = "ZeltoEngine.DisallowMultipleComponent";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

struct DefaultExecutionOrder
{
    static constexpr const char* kScriptName = "ZeltoEngine.DefaultExecutionOrder";
    using Parent = CoreAttribute;
    CoreAttribute base;
    int32_t m_Order;
};

// ---- test attribute classes with different usages ----

// Declares no usage anywhere up to System.Attribute.
struct Undeclared
{
    static constexpr const char* kScriptName = "Tavrin.Tests.UndeclaredAttribute";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

// Classes only, not inherited.
struct LocalMarker
{
    static constexpr const char* kScriptName = "Tavrin.Tests.LocalMarkerAttribute";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

// Inherits LocalMarker's usage through its base class.
struct DerivedLocalMarker
{
    static constexpr const char* kScriptName = "Tavrin.Tests.DerivedLocalMarkerAttribute";
    using Parent = LocalMarker;
    LocalMarker base;
};

// Methods only.
struct MethodMarker
{
    static constexpr const char* kScriptName = "Tavrin.Tests.MethodMarkerAttribute";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

// ---- components and behaviours ----

struct ComponentX
{
    static constexpr const char* kScriptName = "Tavrin.Tests.ComponentX";
    PelmarObject header;
};
struct ComponentY
{
    static constexpr const char* kScriptName = "Tavrin.Tests.ComponentY";
    PelmarObject header;
};
struct ComponentZ
{
    static constexpr const char* kScriptName = "Tavrin.Tests.ComponentZ";
    PelmarObject header;
};

// RequireComponent(X), DisallowMultipleComponent, DefaultExecutionOrder(-5),
// LocalMarker; method Tick carries MethodMarker.
struct BaseBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.BaseBehaviour";
    PelmarObject header;
    void Tick() {}
    void Plain() {}
};

// RequireComponent(Y, Z); method Other carries MethodMarker.
struct DerivedBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.DerivedBehaviour";
    using Parent = BaseBehaviour;
    BaseBehaviour base;
    void Other() {}
};

// Declares nothing of its own.
struct LeafBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.LeafBehaviour";
    using Parent = DerivedBehaviour;
    DerivedBehaviour base;
};

// RequireComponent(X) and RequireComponent(Y, Z) on one class;
// DefaultExecutionOrder(7).
struct TwoRequirements
{
    static constexpr const char* kScriptName = "Tavrin.Tests.TwoRequirements";
    PelmarObject header;
};

// Nothing at all.
struct PlainBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.PlainBehaviour";
    PelmarObject header;
};

// A value type with LocalMarker.
struct MarkedValue
{
    static constexpr const char* kScriptName = "Tavrin.Tests.MarkedValue";
    static constexpr bool kValueType = true;
    int32_t value;
};

// ---- API updating ----

// Data: old namespace, assembly and class name (each may be null: unchanged).
struct MovedFrom
{
    static constexpr const char* kScriptName = "ZeltoEngine.Scripting.APIUpdating.MovedFromAttribute";
    using Parent = CoreAttribute;
    CoreAttribute base;
    PelmarString* m_Namespace;
    PelmarString* m_Assembly;
    PelmarString* m_ClassName;
};

// The script-side helpers. The obsolete redirection is read from the
// attribute's message: "assembly|namespace|class"; an empty message names
// none, and the message "throw" makes the helper throw.
struct APIUpdaterRuntimeHelpers
{
    static constexpr const char* kScriptName = "ZeltoEngine._Scripting.APIUpdating.APIUpdaterRuntimeHelpers";
    PelmarObject header;
    static bool GetMovedFromAttributeDataForType(PelmarObject* type, PelmarString*& assembly, PelmarString*& nameSpace,
                                                 PelmarString*& className);
    static bool GetObsoleteTypeRedirection(PelmarObject* type, PelmarString*& assembly, PelmarString*& nameSpace,
                                           PelmarString*& className);
};

#define ATTRIBUTETEST_PLAIN_CLASS(Type, Name)                                                                          \
    struct Type                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = Name;                                                               \
        PelmarObject header;                                                                                           \
    }

// Moved only in namespace: from Tavrin.Old.
ATTRIBUTETEST_PLAIN_CLASS(NewPlace, "Tavrin.Moved.NewPlace");
// Moved from ("ZeltoEngine.dll", "Tavrin.Tests", "Clash"), an identity an
// unrelated class still has.
ATTRIBUTETEST_PLAIN_CLASS(Renamed, "Tavrin.Moved.Renamed");
ATTRIBUTETEST_PLAIN_CLASS(Clash, "Tavrin.Tests.Clash");
// Moved from Tavrin.Old.Hop, and itself obsolete, redirecting to ChainC.
ATTRIBUTETEST_PLAIN_CLASS(MovedAndObsolete, "Tavrin.Moved.MovedAndObsolete");
// Declares the moved-from attribute, but the helper throws for it.
ATTRIBUTETEST_PLAIN_CLASS(MovedThrowing, "Tavrin.Moved.MovedThrowing");

// Obsolete chains: A -> B -> C; a loop P -> Q -> P and IntoLoop -> P; a
// class redirecting to itself; one naming no replacement; one naming a class that does not
// exist; one whose helper throws.
ATTRIBUTETEST_PLAIN_CLASS(ChainA, "Tavrin.Obsolete.ChainA");
ATTRIBUTETEST_PLAIN_CLASS(ChainB, "Tavrin.Obsolete.ChainB");
ATTRIBUTETEST_PLAIN_CLASS(ChainC, "Tavrin.Obsolete.ChainC");
ATTRIBUTETEST_PLAIN_CLASS(LoopP, "Tavrin.Obsolete.LoopP");
ATTRIBUTETEST_PLAIN_CLASS(LoopQ, "Tavrin.Obsolete.LoopQ");
ATTRIBUTETEST_PLAIN_CLASS(SelfLoop, "Tavrin.Obsolete.SelfLoop");
ATTRIBUTETEST_PLAIN_CLASS(NoReplacement, "Tavrin.Obsolete.NoReplacement");
ATTRIBUTETEST_PLAIN_CLASS(Dangling, "Tavrin.Obsolete.Dangling");
ATTRIBUTETEST_PLAIN_CLASS(ThrowingObsolete, "Tavrin.Obsolete.ThrowingObsolete");
ATTRIBUTETEST_PLAIN_CLASS(IntoLoop, "Tavrin.Obsolete.IntoLoop");

#undef ATTRIBUTETEST_PLAIN_CLASS
} // namespace attributetest
