// The script classes of the serialization tests' assembly: stand-ins for the
// engine's core classes (attributes, the callback interface, the engine
// object bases, the value types of the field table) and test classes that
// cover every kind of field the queue builder distinguishes. The tests read
// and write objects of these classes through these layouts.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace serializationtest
{
// Opened as the engine's core module, so the engine's classes are found.
constexpr const char kAssemblyFileName[] = "ZeltoEngine.CoreModule.dll";
constexpr const char kNamespace[] = "Tavrin.Tests";

struct CoreAttribute
{
    static constexpr const char* kScriptName = "System.Attribute";
    PelmarObject header;
};
struct SerializeField
{
    static constexpr const char* kScriptName = "ZeltoEngine.SerializeField";
    using Parent = CoreAttribute;
    CoreAttribute base;
};
struct SerializeReference
{
    static constexpr const char* kScriptName = "ZeltoEngine.SerializeReference";
    using Parent = CoreAttribute;
    CoreAttribute base;
};
struct SerializePrivateVariables
{
    static constexpr const char* kScriptName = "ZeltoEngine.SerializePrivateVariables";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

struct ISerializationCallbackReceiver
{
    static constexpr const char* kScriptName = "ZeltoEngine.ISerializationCallbackReceiver";
    PelmarObject header;
};

// The engine-object bases.
struct ZeltoObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    pelmar::IntPtr m_CachedPtr;
};
struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = ZeltoObject;
    ZeltoObject base;
};
struct RediZizudezor
{
    static constexpr const char* kScriptName = "ZeltoEngine.RediZizudezor";
    using Parent = ZeltoObject;
    ZeltoObject base;
};

// Value types of the field table.
#define SERIALIZATION_TEST_VALUE(Name, ScriptName, ...)                                                                \
    struct Name                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = ScriptName;                                                         \
        static constexpr bool kValueType = true;                                                                       \
        __VA_ARGS__;                                                                                                   \
    }
SERIALIZATION_TEST_VALUE(Vector2, "ZeltoEngine.Vector2", float x; float y);
SERIALIZATION_TEST_VALUE(Vector2Int, "ZeltoEngine.Vector2Int", int32_t x; int32_t y);
SERIALIZATION_TEST_VALUE(Vector3, "ZeltoEngine.Vector3", float x; float y; float z);
SERIALIZATION_TEST_VALUE(Vector3Int, "ZeltoEngine.Vector3Int", int32_t x; int32_t y; int32_t z);
SERIALIZATION_TEST_VALUE(Vector4, "ZeltoEngine.Vector4", float x; float y; float z; float w);
SERIALIZATION_TEST_VALUE(Quaternion, "ZeltoEngine.Quaternion", float x; float y; float z; float w);
SERIALIZATION_TEST_VALUE(Color, "ZeltoEngine.Color", float r; float g; float b; float a);
SERIALIZATION_TEST_VALUE(Color32, "ZeltoEngine.Color32", uint8_t r; uint8_t g; uint8_t b; uint8_t a);
SERIALIZATION_TEST_VALUE(Rect, "ZeltoEngine.Rect", float m_XMin; float m_YMin; float m_Width; float m_Height);
SERIALIZATION_TEST_VALUE(RectInt, "ZeltoEngine.RectInt", int32_t m_XMin; int32_t m_YMin; int32_t m_Width; int32_t m_Height);
SERIALIZATION_TEST_VALUE(Bounds, "ZeltoEngine.Bounds", Vector3 m_Center; Vector3 m_Extents);
SERIALIZATION_TEST_VALUE(BoundsInt, "ZeltoEngine.BoundsInt", Vector3Int m_Position; Vector3Int m_Size);
SERIALIZATION_TEST_VALUE(Matrix4x4, "ZeltoEngine.Matrix4x4", float m[16]);
SERIALIZATION_TEST_VALUE(LayerMask, "ZeltoEngine.LayerMask", int32_t m_Mask);
SERIALIZATION_TEST_VALUE(PropertyName, "ZeltoEngine.PropertyName", int32_t id);
SERIALIZATION_TEST_VALUE(SphericalHarmonicsL2, "ZeltoEngine.Rendering.SphericalHarmonicsL2", float coefficients[27]);
#undef SERIALIZATION_TEST_VALUE

// Script wrappers of native classes.
struct AnimationCurve
{
    static constexpr const char* kScriptName = "ZeltoEngine.AnimationCurve";
    PelmarObject header;
    pelmar::IntPtr m_Ptr;
};
struct Gradient
{
    static constexpr const char* kScriptName = "ZeltoEngine.Gradient";
    PelmarObject header;
    pelmar::IntPtr m_Ptr;
};
struct RectOffset
{
    static constexpr const char* kScriptName = "ZeltoEngine.RectOffset";
    PelmarObject header;
    pelmar::IntPtr m_Ptr;
};
struct GUIStyle
{
    static constexpr const char* kScriptName = "ZeltoEngine.GUIStyle";
    PelmarObject header;
    pelmar::IntPtr m_Ptr;
};

enum class Enum32 : int32_t { A, B };
enum class Enum64 : int64_t { Big = 1ll << 40 };

// One public field per row of the field table, in table order.
struct AllRows
{
    static constexpr const char* kScriptName = "Tavrin.Tests.AllRows";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Int;
    bool m_Bool;
    float m_Float;
    PelmarString* m_String;
    Vector3 m_Vector3;
    Vector3Int m_Vector3Int;
    Vector2 m_Vector2;
    Vector2Int m_Vector2Int;
    Quaternion m_Quaternion;
    Color m_Color;
    Bounds m_Bounds;
    BoundsInt m_BoundsInt;
    uint8_t m_Byte;
    int16_t m_Short;
    int64_t m_Long;
    char16_t m_Char;
    Vector4 m_Vector4;
    Rect m_Rect;
    RectInt m_RectInt;
    Matrix4x4 m_Matrix;
    Color32 m_Color32;
    LayerMask m_Layers;
    PropertyName m_Property;
    SphericalHarmonicsL2 m_Harmonics;
    AnimationCurve* m_Curve;
    Gradient* m_Gradient;
    RectOffset* m_Offset;
    int8_t m_SByte;
    uint16_t m_UShort;
    uint32_t m_UInt;
    uint64_t m_ULong;
    double m_Double;
    GUIStyle* m_Style;
};

// A serializable struct, and one holding it and a fixed buffer.
struct Inner
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Inner";
    static constexpr bool kValueType = true;
    int32_t m_A;
    float m_B;
};
struct Middle
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Middle";
    static constexpr bool kValueType = true;
    Inner m_Inner;
    pelmar::FixedBuffer<int32_t, 4> m_Buffer;
    pelmar::FixedBuffer<uint8_t, 8> m_Bytes;
    int32_t m_C;
};

// A serializable class with its callbacks counted.
struct Item
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Item";
    PelmarObject header;
    int32_t m_Value;
    int32_t m_Constructed;
    int32_t m_Before;
    int32_t m_After;
    void Construct() { m_Constructed = 1; }
    void OnBeforeSerialize() { ++m_Before; }
    void OnAfterDeserialize() { ++m_After; }
};

// Nesting, collections and references.
struct Nesting
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Nesting";
    using Parent = RediZizudezor;
    RediZizudezor base;
    Middle m_Middle;
    Item* m_Item;
    pelmar::ArrayRef<int32_t> m_Ints;
    pelmar::ListRef<int32_t> m_IntList;
    pelmar::ArrayRef<Item*> m_Items;
    pelmar::ListRef<Inner> m_Inners;
    pelmar::ArrayRef<Middle> m_Middles;
    pelmar::ArrayRef<pelmar::ArrayRef<int32_t>> m_Jagged;
    pelmar::ListRef<pelmar::ListRef<int32_t>> m_ListOfLists;
    ZeltoObject* m_Target;
    pelmar::ArrayRef<ZeltoObject*> m_Targets;
    PelmarObject* m_Reference;
    PelmarObject* m_PlainObject;
    pelmar::ArrayRef<PelmarObject*> m_References;
    Enum32 m_Enum32;
    Enum64 m_Enum64;
};

// The field rules.
struct FieldRules
{
    static constexpr const char* kScriptName = "Tavrin.Tests.FieldRules";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Public;
    int32_t m_Private;
    int32_t m_PrivateKept;
    int32_t m_ReadOnly;
    int32_t m_NotSerialized;
    int32_t m_Dotted;
    pelmar::DictionaryRef<int32_t, int32_t> m_Dictionary;
    pelmar::PelmarDelegate* m_Handler;
    FieldRules* m_Self;
    Item* m_Kept;
    struct Statics
    {
        int32_t s_Count;
    };
};

struct PrivateVariables
{
    static constexpr const char* kScriptName = "Tavrin.Tests.PrivateVariables";
    PelmarObject header;
    int32_t m_Hidden;
    int32_t m_AlsoHidden;
    int32_t m_Static;
};

// Base-class fields come first.
struct BaseBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.BaseBehaviour";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_BaseField;
};
struct DerivedBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.DerivedBehaviour";
    using Parent = BaseBehaviour;
    BaseBehaviour base;
    int32_t m_DerivedField;
};

// A composition cycle: A holds a B, B holds an A.
struct CycleB;
struct CycleA
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CycleA";
    PelmarObject header;
    CycleB* m_B;
    int32_t m_A;
};
struct CycleB
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CycleB";
    PelmarObject header;
    CycleA* m_A;
    Inner m_Struct;
};
struct CycleRoot
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CycleRoot";
    using Parent = RediZizudezor;
    RediZizudezor base;
    CycleA* m_Start;
};

// A behaviour with callbacks, a nested receiver and a list of receivers.
struct Receiver
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Receiver";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Value;
    Item* m_Child;
    pelmar::ListRef<Item*> m_Children;
    int32_t m_Before;
    int32_t m_After;
    int32_t m_ChildAfterSeenByParent;  // m_Child->m_After when the parent's OnAfterDeserialize ran
    PelmarObject* m_Shared;            // a managed reference
    void OnBeforeSerialize() { ++m_Before; }
    void OnAfterDeserialize()
    {
        ++m_After;
        m_ChildAfterSeenByParent = m_Child ? m_Child->m_After : -1;
    }
};

// A callback that throws.
struct ThrowingReceiver
{
    static constexpr const char* kScriptName = "Tavrin.Tests.ThrowingReceiver";
    PelmarObject header;
    int32_t m_Value;
    void OnBeforeSerialize();
    void OnAfterDeserialize();
};

// A class typed by itself: not nested (it would nest without end).
struct Linked
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Linked";
    PelmarObject header;
    Linked* m_Next;
    int32_t m_Value;
};

// A collection of strings: its elements take the string path of the
// collection readers, apart from a single string field's.
struct StringList
{
    static constexpr const char* kScriptName = "Tavrin.Tests.StringList";
    PelmarObject header;
    pelmar::ArrayRef<PelmarString*> m_Strings;
};

// Managed references: one of any class (itself included), a collection of
// them and one declared as an Item.
struct RefNode
{
    static constexpr const char* kScriptName = "Tavrin.Tests.RefNode";
    PelmarObject header;
    int32_t m_Value;
    PelmarObject* m_Next;
    pelmar::ArrayRef<PelmarObject*> m_Others;
    Item* m_Typed;
};

// An engine-object class whose name (134 characters) is longer than a
// fixed-size type text would keep, and a holder of references to it.
struct LongNamedObject
{
    static constexpr const char* kScriptName =
        "Tavrin.Tests.ThisEngineObjectClassHasANameLongerThanTheHundredAndTwentyCharactersThatAFixedSizeTypeTextWouldKeepSoItsReferenceTypeMustNotBeCutShort";
    using Parent = ZeltoObject;
    ZeltoObject base;
};
struct LongNamedHolder
{
    static constexpr const char* kScriptName = "Tavrin.Tests.LongNamedHolder";
    PelmarObject header;
    LongNamedObject* m_One;
    pelmar::ArrayRef<LongNamedObject*> m_Many;
};

// A serializable class from an assembly that is not the script manager's:
// the nesting test decides by the image, so this one is refused when the
// tests say the image is not loaded.
struct Empty
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Empty";
    PelmarObject header;
};

// One class as it was written (version 1) and as it is now (version 2):
// fields renamed, retyped, reordered, removed and added.
struct SafeV1
{
    static constexpr const char* kScriptName = "Tavrin.Tests.SafeV1";
    PelmarObject header;
    int32_t m_Count;
    int16_t m_Small;
    int32_t m_OldName;
    float m_Removed;
    pelmar::ArrayRef<float> m_Floats;
    pelmar::ArrayRef<int32_t> m_Ints;
    Vector2 m_Vec;
    PelmarString* m_Text;
    int32_t m_Single;
    Inner m_Inner;
    pelmar::ArrayRef<Item*> m_Items;
    int64_t m_Long;
    pelmar::ArrayRef<int32_t> m_Empty;
    pelmar::ArrayRef<int32_t> m_Buffer;
    pelmar::ArrayRef<Vector3> m_Points;
};
struct SafeV2
{
    static constexpr const char* kScriptName = "Tavrin.Tests.SafeV2";
    PelmarObject header;
    pelmar::ArrayRef<Item*> m_Items;
    Inner m_Inner;
    int32_t m_Text;
    pelmar::ArrayRef<int32_t> m_Single;
    Vector3 m_Vec;
    pelmar::ArrayRef<int32_t> m_Floats;
    pelmar::ArrayRef<float> m_Ints;
    int32_t m_Renamed;
    int32_t m_Small;
    float m_Count;
    int32_t m_Long;
    int32_t m_Added;
    pelmar::ArrayRef<int32_t> m_Empty;
    Middle m_Middle;
    pelmar::ArrayRef<int32_t> m_Absent;
    pelmar::ArrayRef<Vector3> m_Points;
};

// Engine-object references at every depth, for remapping.
struct RemapLeaf
{
    static constexpr const char* kScriptName = "Tavrin.Tests.RemapLeaf";
    PelmarObject header;
    ZeltoObject* m_Target;
    PelmarObject* m_Next;  // a managed reference
};
struct RemapHolder
{
    static constexpr const char* kScriptName = "Tavrin.Tests.RemapHolder";
    PelmarObject header;
    ZeltoObject* m_Target;
    pelmar::ArrayRef<ZeltoObject*> m_Targets;
    pelmar::ArrayRef<RemapLeaf*> m_Leaves;
    PelmarObject* m_Ref;  // a managed reference
    PelmarObject* m_Again;  // a managed reference
    AnimationCurve* m_Curve;
    int32_t m_Plain;
};

// One behaviour script in two versions, for the script holder: version 2
// adds m_Added, drops m_Removed and keeps m_Retyped as a float. m_Calls is
// not serialized; Poke counts in it, Fail throws.
struct HolderScriptV1
{
    static constexpr const char* kScriptName = "Tavrin.Tests.HolderScriptV1";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Kept;
    int32_t m_Retyped;
    int32_t m_Removed;
    ZeltoObject* m_Target;
    int32_t m_Calls;
    void Poke() { ++m_Calls; }
    void Fail();
};
struct HolderScriptV2
{
    static constexpr const char* kScriptName = "Tavrin.Tests.HolderScriptV2";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Added;
    float m_Retyped;
    int32_t m_Kept;
};
} // namespace serializationtest

PELMAR_SCRIPT_ENUM(serializationtest::Enum32, "Tavrin.Tests.Enum32");
PELMAR_SCRIPT_ENUM(serializationtest::Enum64, "Tavrin.Tests.Enum64");
