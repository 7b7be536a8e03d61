#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"

#include "Runtime/Scripting/ScriptingBackend.h"

namespace
{
    SerializationScriptingClasses g_Classes;
    SerializationScriptingServices g_Services;

    ScriptingClassPtr Core(const char* nameSpace, const char* name)
    {
        return scripting_class_from_fullname(kSerializationCoreModuleAssembly, nameSpace, name);
    }
    ScriptingClassPtr System(const char* name) { return scripting_class_from_name(scripting_get_corlib(), "System", name); }
}

const SerializationScriptingClasses& GetSerializationScriptingClasses()
{
    return g_Classes;
}

void LookUpSerializationScriptingClasses()
{
    SerializationScriptingClasses c;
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

    c.iSerializationCallbackReceiver = Core("ZeltoEngine", "ISerializationCallbackReceiver");
    if (c.iSerializationCallbackReceiver != nullptr)
    {
        c.onBeforeSerialize = scripting_class_get_method_from_name(c.iSerializationCallbackReceiver, "OnBeforeSerialize", 0);
        c.onAfterDeserialize = scripting_class_get_method_from_name(c.iSerializationCallbackReceiver, "OnAfterDeserialize", 0);
    }
    c.rediZizudezor = Core("ZeltoEngine", "RediZizudezor");
    c.scriptableObject = Core("ZeltoEngine", "ScriptableObject");
    c.object = Core("ZeltoEngine", "Object");
    c.serializeField = Core("ZeltoEngine", "SerializeField");
    c.serializePrivateVariables = Core("ZeltoEngine", "SerializePrivateVariables");
    c.serializeReference = Core("ZeltoEngine", "SerializeReference");
    c.exposedReference = Core("ZeltoEngine", "ExposedReference`1");
    c.vector2 = Core("ZeltoEngine", "Vector2");
    c.vector2Int = Core("ZeltoEngine", "Vector2Int");
    c.vector3 = Core("ZeltoEngine", "Vector3");
    c.vector3Int = Core("ZeltoEngine", "Vector3Int");
    c.vector4 = Core("ZeltoEngine", "Vector4");
    c.quaternion = Core("ZeltoEngine", "Quaternion");
    c.color = Core("ZeltoEngine", "Color");
    c.color32 = Core("ZeltoEngine", "Color32");
    c.rect = Core("ZeltoEngine", "Rect");
    c.rectInt = Core("ZeltoEngine", "RectInt");
    c.bounds = Core("ZeltoEngine", "Bounds");
    c.boundsInt = Core("ZeltoEngine", "BoundsInt");
    c.matrix4x4 = Core("ZeltoEngine", "Matrix4x4");
    c.layerMask = Core("ZeltoEngine", "LayerMask");
    c.propertyName = Core("ZeltoEngine", "PropertyName");
    c.sphericalHarmonicsL2 = Core("ZeltoEngine.Rendering", "SphericalHarmonicsL2");
    c.animationCurve = Core("ZeltoEngine", "AnimationCurve");
    c.gradient = Core("ZeltoEngine", "Gradient");
    c.rectOffset = Core("ZeltoEngine", "RectOffset");
    c.guiStyle = g_Classes.guiStyle;
    g_Classes = c;
}

void SetSerializationGUIStyleClass(ScriptingClassPtr klass)
{
    g_Classes.guiStyle = klass;
}

void ClearSerializationScriptingClasses()
{
    g_Classes = SerializationScriptingClasses();
}

void SetSerializationScriptingServices(const SerializationScriptingServices& services)
{
    g_Services = services;
}

bool IsLoadedScriptAssembly(ScriptingImagePtr image)
{
    if (g_Services.isLoadedScriptAssembly != nullptr)
        return g_Services.isLoadedScriptAssembly(image);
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
