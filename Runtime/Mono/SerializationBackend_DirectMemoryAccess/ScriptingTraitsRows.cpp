/*
 * Names a field value kind for printing by using its enumerator as a table index.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTraitsRows.h"

const char* ScriptingFieldValueName(ScriptingFieldValue value)
{
    // Kept in enumerator order: Vector3f is 4, GUIStyle 30.
    static const char* const kNames[] = {
        "Int32", "UInt8", "Single", "String", "Vector3f", "Int3", "Vector2f", "Int2", "Quaternionf", "ColorRGBAf", "AABB", "BoundsInt",
        "Int16", "Int64", "UInt16", "Vector4f", "Rectf", "RectInt", "Matrix4x4f", "ColorRGBA32", "BitField", "PropertyName",
        "SphericalHarmonicsL2", "AnimationCurve", "Gradient", "RectOffset", "SInt8", "UInt32", "UInt64", "Double", "GUIStyle",
    };
    // Unsigned, so a negative value also fails the bound below and gives "?".
    const size_t index = static_cast<size_t>(value);
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "?";
}
