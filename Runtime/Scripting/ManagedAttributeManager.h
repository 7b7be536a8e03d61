#pragma once
// Answers three questions that script classes answer with attributes, and
// keeps every answer per class until the script domain reloads:
//   - which components a behaviour script requires (ZeltoEngine.RequireComponent,
//     fields m_Type0..m_Type2, up to three types per attribute instance);
//   - which class of a script's chain forbids a second instance on one game
//     object (ZeltoEngine.DisallowMultipleComponent);
//   - which default execution order a class declares
//     (ZeltoEngine.DefaultExecutionOrder, field m_Order).
//
// Lifetime: InitializeClass creates the manager (engine initialisation) and
// hooks ClearMaps to script domain reloads; CleanupClass frees it. The
// answer maps are created empty at runtime initialisation and destroyed at
// runtime clean-up.
//
// Threads: main thread only; no locks. Nothing here logs: a class without
// the attribute, a missing attribute class or a missing field gives an
// empty list, null or 0, and that answer is cached like any other.
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

enum AssemblyLoadFailure : int;

// The attribute classes of the engine's core class table the queries use;
// filled when the class tables are (null: the query never matches).
struct ManagedAttributeClasses
{
    ScriptingClassPtr requireComponent = nullptr;
    ScriptingClassPtr disallowMultipleComponent = nullptr;
    ScriptingClassPtr defaultExecutionOrder = nullptr; // optional slot
};
// Copies the record (null clears it).
void SetManagedAttributeClasses(const ManagedAttributeClasses* classes);

class ManagedAttributeManager
{
public:
    static void InitializeClass();
    static void CleanupClass();

    // Replaces out's contents by the required component classes of klass and
    // its base classes, in declaration order; duplicates are kept.
    void GetRequiredComponents(ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& out);
    // The top-most class of klass's chain whose scan finds the attribute, or null.
    ScriptingClassPtr GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass);
    // The order the class declares (through the attribute's inherited usage
    // also an order declared on a base class); 0 without one.
    int32_t GetDefaultExecutionOrder(ScriptingClassPtr klass);

    // Forgets every answer (run on script domain reload; the code is not read).
    static void ClearMaps(AssemblyLoadFailure failure);
};

// Null before InitializeClass and after CleanupClass.
ManagedAttributeManager* GetManagedAttributeManager();
