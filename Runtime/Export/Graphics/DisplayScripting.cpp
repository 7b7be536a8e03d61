/*
 * Copies the display handles into a script array, has script code rebuild its list from it, and
 * announces the change if asked.
 */
#include "Runtime/Export/Graphics/DisplayScripting.h"

#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

#include <cstdint>

bool PushDisplayListToScripts(const void* const* handles, size_t count, bool announceChange)
{
    if (!IsCoreScriptingClassesBuilt())
        return false;
    const CoreScriptingClasses* table = GetCoreScriptingClassesPtr();
    if (table == nullptr || table->display_RecreateDisplayList == nullptr)
        return false;
    ScriptingClassPtr intPtr = scripting_class_from_name(scripting_get_corlib(), "System", "IntPtr");
    if (intPtr == nullptr)
        return false;
    ScriptingArrayPtr array = scripting_array_new(intPtr, sizeof(intptr_t), count);
    // Handle i goes into element i, which keeps the order. With a count of 0 the array stays
    // empty.
    for (size_t i = 0; i < count; ++i)
        *static_cast<intptr_t*>(scripting_array_element_ptr(array, int(i), sizeof(intptr_t))) = reinterpret_cast<intptr_t>(handles[i]);
    ScriptingExceptionPtr exception;
    ScriptingInvocation recreate(table->display_RecreateDisplayList);
    recreate.Arguments().AddArray(array);
    recreate.Invoke(&exception);
    // A failed rebuild ends here, so no announcement follows it.
    if (!exception.IsNull())
        return false;
    // A missing announcement entry still counts as success, since the list has been handed over.
    if (!announceChange || table->display_FireDisplaysUpdated == nullptr)
        return true;
    ScriptingInvocation fire(table->display_FireDisplaysUpdated);
    fire.Invoke(&exception);
    return exception.IsNull();
}
