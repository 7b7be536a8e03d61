// The attribute classes of the core module that the engine reads from
// script classes and fields: its attribute scan reads RequireComponent's
// m_Type0..m_Type2 and DefaultExecutionOrder's m_Order by field name.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace ZeltoEngine
{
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
};

// The order of a behaviour class among the others in each update pass.
struct DefaultExecutionOrder
{
    static constexpr const char* kScriptName = "ZeltoEngine.DefaultExecutionOrder";
    using Parent = Attribute;
    Attribute base;
    int32_t m_Order;
};

// A field the engine should serialize, or its former name.
struct FormerlySerializedAsAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Serialization.FormerlySerializedAsAttribute";
    using Parent = Attribute;
    Attribute base;
    PelmarString* m_oldName;
};

// A static method to run when the runtime has loaded (loadType: when).
struct RuntimeInitializeOnLoadMethodAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.RuntimeInitializeOnLoadMethodAttribute";
    using Parent = Attribute;
    Attribute base;
    int32_t m_LoadType;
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
ZELTO_MARKER_ATTRIBUTE(HideInInspector, "ZeltoEngine.HideInInspector");
ZELTO_MARKER_ATTRIBUTE(PreferBinarySerialization, "ZeltoEngine.PreferBinarySerialization");
#undef ZELTO_MARKER_ATTRIBUTE

// Lets a serialized class run code around its serialization.
struct ISerializationCallbackReceiver
{
    static constexpr const char* kScriptName = "ZeltoEngine.ISerializationCallbackReceiver";
    PelmarObject header;
};
} // namespace ZeltoEngine
