#include "ScriptAPI/CoreModule/ScriptingUtility.h"

namespace ZeltoEngine
{
bool ScriptingUtility::IsManagedCodeWorking()
{
    TestClass original{};
    original.value = 42;
    // Through a volatile copy, so the check is of a real copy of the value.
    volatile int32_t copied = TestClass(original).value;
    return copied == 42;
}

void RegisterScriptingUtility(pelmar::Registration& registration)
{
    registration.Class<ScriptingUtility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&ScriptingUtility::IsManagedCodeWorking>("IsManagedCodeWorking", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
}
} // namespace ZeltoEngine
