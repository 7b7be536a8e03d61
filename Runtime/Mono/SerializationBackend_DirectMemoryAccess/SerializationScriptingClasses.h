#pragma once
// The script classes and engine services the serialization of script objects
// asks about, gathered in one place: the base-library classes of the field
// table, the engine's attribute, interface, base and value-type classes, and
// three questions other subsystems answer (is an image a script assembly the
// script manager loaded, which script asset names a class, can a class hold
// managed references).
//
// The classes are looked up once when the script runtime starts
// (LookUpSerializationScriptingClasses, main thread) and only read
// afterwards, from any serializing thread. A class the engine's class table
// holds is taken from it; the others are looked up by name. A class the
// loaded assemblies do not have stays null; rows and rules that need it
// then never match.
//
// The three questions are function pointers the owning subsystems install
// at start-up (main thread, before any transfer); until then they answer
// with the defaults documented below.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

struct SerializationScriptingClasses
{
    // Base library.
    ScriptingClassPtr int_32 = nullptr;
    ScriptingClassPtr boolean = nullptr;
    ScriptingClassPtr single = nullptr;
    ScriptingClassPtr string = nullptr;
    ScriptingClassPtr byte = nullptr;
    ScriptingClassPtr int_16 = nullptr;
    ScriptingClassPtr int_64 = nullptr;
    ScriptingClassPtr character = nullptr;
    ScriptingClassPtr sbyte = nullptr;
    ScriptingClassPtr uint_16 = nullptr;
    ScriptingClassPtr uint_32 = nullptr;
    ScriptingClassPtr uint_64 = nullptr;
    ScriptingClassPtr double_ = nullptr;
    ScriptingClassPtr multicastDelegate = nullptr;
    ScriptingClassPtr fixedBufferAttribute = nullptr;

    // The engine's core module.
    ScriptingClassPtr iSerializationCallbackReceiver = nullptr;
    ScriptingMethodPtr onBeforeSerialize = nullptr;
    ScriptingMethodPtr onAfterDeserialize = nullptr;
    ScriptingClassPtr rediZizudezor = nullptr;
    ScriptingClassPtr scriptableObject = nullptr;
    ScriptingClassPtr object = nullptr;
    ScriptingClassPtr serializeField = nullptr;
    ScriptingClassPtr serializePrivateVariables = nullptr;
    ScriptingClassPtr serializeReference = nullptr;
    ScriptingClassPtr exposedReference = nullptr;  // the generic definition
    ScriptingClassPtr vector2 = nullptr;
    ScriptingClassPtr vector2Int = nullptr;
    ScriptingClassPtr vector3 = nullptr;
    ScriptingClassPtr vector3Int = nullptr;
    ScriptingClassPtr vector4 = nullptr;
    ScriptingClassPtr quaternion = nullptr;
    ScriptingClassPtr color = nullptr;
    ScriptingClassPtr color32 = nullptr;
    ScriptingClassPtr rect = nullptr;
    ScriptingClassPtr rectInt = nullptr;
    ScriptingClassPtr bounds = nullptr;
    ScriptingClassPtr boundsInt = nullptr;
    ScriptingClassPtr matrix4x4 = nullptr;
    ScriptingClassPtr layerMask = nullptr;
    ScriptingClassPtr propertyName = nullptr;
    ScriptingClassPtr sphericalHarmonicsL2 = nullptr;
    ScriptingClassPtr animationCurve = nullptr;
    ScriptingClassPtr gradient = nullptr;
    ScriptingClassPtr rectOffset = nullptr;
    // The immediate-mode GUI module's style class; null without the module.
    ScriptingClassPtr guiStyle = nullptr;
};

// The engine's core module assembly, where the ZeltoEngine classes live.
inline constexpr const char kSerializationCoreModuleAssembly[] = "ZeltoEngine.CoreModule.dll";

// The process-wide table (all null until looked up).
const SerializationScriptingClasses& GetSerializationScriptingClasses();
// Looks every class up in the base library and the core module (which must
// be open). Runs on a thread attached to the script runtime.
void LookUpSerializationScriptingClasses();
// The immediate-mode GUI module names its style class when it is present
// (after the look-up, before the traits are built).
void SetSerializationGUIStyleClass(ScriptingClassPtr klass);
// Empties the table, before the script runtime shuts down.
void ClearSerializationScriptingClasses();

struct SerializationScriptingServices
{
    // Whether the image is a script assembly the script manager has loaded.
    // Default: every image but the base library's.
    bool (*isLoadedScriptAssembly)(ScriptingImagePtr image) = nullptr;
    // The instance ID of the script asset for a class, 0 when none. Asked on
    // the main thread only. Default: 0.
    int32_t (*findRuntimeScriptInstanceID)(ScriptingClassPtr klass) = nullptr;
    // Whether an object of the class is written with a managed-references
    // block. Default: false.
    bool (*hasManagedReferences)(ScriptingClassPtr klass) = nullptr;
};

// Installs the services (null members keep their defaults); main thread,
// before any transfer.
void SetSerializationScriptingServices(const SerializationScriptingServices& services);
bool IsLoadedScriptAssembly(ScriptingImagePtr image);
int32_t FindRuntimeScriptInstanceID(ScriptingClassPtr klass);
bool HasManagedReferences(ScriptingClassPtr klass);
