#pragma once
// The table of field classes every kind shares: which script classes are
// served by a value command, in search order, with the native value each
// row moves, its meta flags, whether it has a fixed-buffer command and
// whether its values can hold engine-object references. A kind supplies its
// commands as templates over ScriptingFieldValue; rows that move the same
// native value share their commands (Boolean and Byte, Char and UInt16).
//
// Filled on the thread that registers the kind's traits, from the classes
// looked up at start-up; a class the loaded assemblies lack adds no row.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"

// The native value a row moves.
enum class ScriptingFieldValue
{
    Int32, UInt8, Single, String, Vector3f, Int3, Vector2f, Int2, Quaternionf, ColorRGBAf, AABB, BoundsInt,
    Int16, Int64, UInt16, Vector4f, Rectf, RectInt, Matrix4x4f, ColorRGBA32, BitField, PropertyName,
    SphericalHarmonicsL2, AnimationCurve, Gradient, RectOffset, SInt8, UInt32, UInt64, Double, GUIStyle,
};

// Commands: a type with
//   template<ScriptingFieldValue V> static void Single(args, info);
//   template<ScriptingFieldValue V> static void Element(args, info);
//   template<ScriptingFieldValue V> static void FixedBuffer(args, info);
// (FixedBuffer only for the numeric rows).
template<class Commands>
class ScriptingTraitsRowWriter
{
public:
    explicit ScriptingTraitsRowWriter(TransferFunctionScriptingTraits& traits) : m_Traits(traits) {}

    template<ScriptingFieldValue V, bool fixedBuffer = false>
    void Row(ScriptingClassPtr klass, TransferMetaFlags metaFlags = 0, bool holdsReferences = false)
    {
        if (klass == nullptr)
            return;
        TransferFunctionScriptingTraits::CommandGroup group;
        group.klass = klass;
        group.transferSingle = &Commands::template Single<V>;
        group.transferArrayElement = &Commands::template Element<V>;
        if constexpr (fixedBuffer)
            group.transferFixedBuffer = &Commands::template FixedBuffer<V>;
        group.metaFlags = metaFlags;
        group.holdsReferences = holdsReferences;
        m_Traits.commandGroups.push_back(group);
    }

private:
    TransferFunctionScriptingTraits& m_Traits;
};

// Empties the group table and appends the rows in search order.
template<class Commands>
void AddCommonScriptingTraitsRows(TransferFunctionScriptingTraits& traits, const SerializationScriptingClasses& c)
{
    using V = ScriptingFieldValue;
    traits.commandGroups.clear();
    ScriptingTraitsRowWriter<Commands> rows(traits);
    rows.template Row<V::Int32, true>(c.int_32);
    rows.template Row<V::UInt8, true>(c.boolean, 0x100);
    rows.template Row<V::Single, true>(c.single);
    rows.template Row<V::String>(c.string);
    rows.template Row<V::Vector3f>(c.vector3);
    rows.template Row<V::Int3>(c.vector3Int);
    rows.template Row<V::Vector2f>(c.vector2);
    rows.template Row<V::Int2>(c.vector2Int);
    rows.template Row<V::Quaternionf>(c.quaternion);
    rows.template Row<V::ColorRGBAf>(c.color);
    rows.template Row<V::AABB>(c.bounds);
    rows.template Row<V::BoundsInt>(c.boundsInt);
    rows.template Row<V::UInt8, true>(c.byte);
    rows.template Row<V::Int16, true>(c.int_16);
    rows.template Row<V::Int64, true>(c.int_64);
    rows.template Row<V::UInt16, true>(c.character, 0x2000000);
    rows.template Row<V::Vector4f>(c.vector4);
    rows.template Row<V::Rectf>(c.rect);
    rows.template Row<V::RectInt>(c.rectInt);
    rows.template Row<V::Matrix4x4f>(c.matrix4x4);
    rows.template Row<V::ColorRGBA32>(c.color32);
    rows.template Row<V::BitField>(c.layerMask);
    rows.template Row<V::PropertyName>(c.propertyName);
    rows.template Row<V::SphericalHarmonicsL2>(c.sphericalHarmonicsL2);
    rows.template Row<V::AnimationCurve>(c.animationCurve);
    rows.template Row<V::Gradient>(c.gradient);
    rows.template Row<V::RectOffset>(c.rectOffset);
    rows.template Row<V::SInt8, true>(c.sbyte);
    rows.template Row<V::UInt16, true>(c.uint_16);
    rows.template Row<V::UInt32, true>(c.uint_32);
    rows.template Row<V::UInt64, true>(c.uint_64);
    rows.template Row<V::Double, true>(c.double_);
    rows.template Row<V::GUIStyle>(c.guiStyle, 0, true);
}

// "Int32", "Vector3f", ...: the value's name, for diagnostics and dumps.
const char* ScriptingFieldValueName(ScriptingFieldValue value);
