/*
 * Keeps two file-local globals behind free functions: a table of class handles and a set of
 * callbacks. The look-up fills a fresh local table, taking an entry from the engine's table where
 * that has one and searching by name otherwise, and assigns it to the global as its last step. The
 * GUI style class is the one entry that step does not find; its setter writes it into the live
 * table. The three question functions test their callback on each call and answer with a fixed
 * default when it is null.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"

#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

namespace
{
    // Nothing here locks, so the look-up, the setter and the clearing must not overlap with a
    // thread that reads the table.
    SerializationScriptingClasses g_Classes;
    SerializationScriptingServices g_Services;

    ScriptingClassPtr Core(const char* nameSpace, const char* name)
    {
        return scripting_class_from_fullname(kSerializationCoreModuleAssembly, nameSpace, name);
    }
    // The class the engine's class table already holds, else looked up.
    ScriptingClassPtr Core(ScriptingClassPtr fromTable, const char* nameSpace, const char* name)
    {
        // A null entry covers both an engine table that is not built yet and a built one without
        // this class; either way the name decides.
        return fromTable != nullptr ? fromTable : Core(nameSpace, name);
    }
    ScriptingClassPtr System(const char* name) { return scripting_class_from_name(scripting_get_corlib(), "System", name); }
}

const SerializationScriptingClasses& GetSerializationScriptingClasses()
{
    // A reference to the live global, not a snapshot: a caller that keeps it sees later look-ups
    // and a clearing.
    return g_Classes;
}

void LookUpSerializationScriptingClasses()
{
    SerializationScriptingClasses c;
    // The engine's table is used once the script manager has built it; an
    // empty one stands in before that.
    static const CoreScriptingClasses kNoTable{};
    // The engine's pointer is dereferenced only after the built check. With the empty table every
    // Core call below falls through to the search by name.
    const CoreScriptingClasses& table = IsCoreScriptingClassesBuilt() ? *GetCoreScriptingClassesPtr() : kNoTable;
    c.int_32 = System("Int32");
    c.boolean = System("Boolean");
    c.single = System("Single");
    c.string = System("String");
    c.byte = System("Byte");
    c.int_16 = System("Int16");
    c.int_64 = System("Int64");
    c.character = System("Char");
    c.sbyte = System("SByte");
    c.uint_16 = System("UInt16");
    c.uint_32 = System("UInt32");
    c.uint_64 = System("UInt64");
    c.double_ = System("Double");
    c.multicastDelegate = System("MulticastDelegate");
    c.fixedBufferAttribute = scripting_class_from_name(scripting_get_corlib(), "System.Runtime.CompilerServices", "FixedBufferAttribute");

    c.iSerializationCallbackReceiver = Core(table.iSerializationCallbackReceiver, "ZeltoEngine", "ISerializationCallbackReceiver");
    c.onBeforeSerialize = table.iSerializationCallbackReceiver_OnBeforeSerialize;
    c.onAfterDeserialize = table.iSerializationCallbackReceiver_OnAfterDeserialize;
    // The methods can be missing although the interface was found, for instance when the interface
    // came from the search by name. They are then looked up on it as methods without parameters.
    if (c.iSerializationCallbackReceiver != nullptr && c.onBeforeSerialize == nullptr)
        c.onBeforeSerialize = scripting_class_get_method_from_name(c.iSerializationCallbackReceiver, "OnBeforeSerialize", 0);
    if (c.iSerializationCallbackReceiver != nullptr && c.onAfterDeserialize == nullptr)
        c.onAfterDeserialize = scripting_class_get_method_from_name(c.iSerializationCallbackReceiver, "OnAfterDeserialize", 0);
    c.rediZizudezor = Core(table.rediZizudezor, "ZeltoEngine", "RediZizudezor");
    c.scriptableObject = Core(table.scriptableObject, "ZeltoEngine", "ScriptableObject");
    c.object = Core(table.object, "ZeltoEngine", "Object");
    c.serializeField = Core(table.serializeField, "ZeltoEngine", "SerializeField");
    c.serializePrivateVariables = Core(table.serializePrivateVariables, "ZeltoEngine", "SerializePrivateVariables");
    c.serializeReference = Core(table.serializeReference, "ZeltoEngine", "SerializeReference");
    // The suffix `1 is how the runtime spells a generic type with one type parameter.
    c.exposedReference = Core(table.exposedReference_1, "ZeltoEngine", "ExposedReference`1");
    c.vector2 = Core(table.vector2, "ZeltoEngine", "Vector2");
    c.vector2Int = Core(table.vector2Int, "ZeltoEngine", "Vector2Int");
    c.vector3 = Core(table.vector3, "ZeltoEngine", "Vector3");
    c.vector3Int = Core(table.vector3Int, "ZeltoEngine", "Vector3Int");
    c.vector4 = Core(table.vector4, "ZeltoEngine", "Vector4");
    c.quaternion = Core(table.quaternion, "ZeltoEngine", "Quaternion");
    c.color = Core(table.color, "ZeltoEngine", "Color");
    c.color32 = Core(table.color32, "ZeltoEngine", "Color32");
    c.rect = Core(table.rect, "ZeltoEngine", "Rect");
    c.rectInt = Core(table.rectInt, "ZeltoEngine", "RectInt");
    c.bounds = Core(table.bounds, "ZeltoEngine", "Bounds");
    c.boundsInt = Core(table.boundsInt, "ZeltoEngine", "BoundsInt");
    c.matrix4x4 = Core(table.matrix4x4, "ZeltoEngine", "Matrix4x4");
    c.layerMask = Core(table.layerMask, "ZeltoEngine", "LayerMask");
    c.propertyName = Core(table.propertyName, "ZeltoEngine", "PropertyName");
    c.sphericalHarmonicsL2 = Core(table.sphericalHarmonicsL2, "ZeltoEngine.Rendering", "SphericalHarmonicsL2");
    c.animationCurve = Core(table.animationCurve, "ZeltoEngine", "AnimationCurve");
    c.gradient = Core(table.gradient, "ZeltoEngine", "Gradient");
    c.rectOffset = Core(table.rectOffset, "ZeltoEngine", "RectOffset");
    // Carried over from the table being replaced, because the look-up has no other source for it
    // and would otherwise reset it to null.
    c.guiStyle = g_Classes.guiStyle;
    g_Classes = c;
}

void SetSerializationGUIStyleClass(ScriptingClassPtr klass)
{
    // A later look-up keeps this value, but a clearing drops it, so it has to be set again after
    // that.
    g_Classes.guiStyle = klass;
}

void ClearSerializationScriptingClasses()
{
    // The callbacks in g_Services stay installed; only the class handles go.
    g_Classes = SerializationScriptingClasses();
}

void SetSerializationScriptingServices(const SerializationScriptingServices& services)
{
    // Replaces the whole set: a member left null here also removes a callback installed earlier.
    g_Services = services;
}

bool IsLoadedScriptAssembly(ScriptingImagePtr image)
{
    if (g_Services.isLoadedScriptAssembly != nullptr)
        return g_Services.isLoadedScriptAssembly(image);
    // The default answers false for a null image. An installed callback gets the image unchecked.
    return image != nullptr && image != scripting_get_corlib();
}

int32_t FindRuntimeScriptInstanceID(ScriptingClassPtr klass)
{
    return g_Services.findRuntimeScriptInstanceID != nullptr ? g_Services.findRuntimeScriptInstanceID(klass) : 0;
}

bool HasManagedReferences(ScriptingClassPtr klass)
{
    return g_Services.hasManagedReferences != nullptr && g_Services.hasManagedReferences(klass);
}
