// Calling a script class's virtual method by name on an object, the way
// the engine's entries into script-side base classes do (a render pipeline
// asset making its pipeline, a playable asset making its playable).
//
// Threads: a thread attached to the script runtime. A null object raises
// System.NullReferenceException, a method the declaring class lacks
// System.MissingMethodException, and the override's own exception
// propagates to the caller.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptException.h"

namespace ZeltoEngine
{
// The override of declaring's virtual method name (with paramCount
// parameters) that runs for self, called with args; its boxed result.
inline PelmarObject* CallVirtual(PelmarObject* self, PelmarClass* declaring, const char* name, int paramCount, void** args)
{
    if (self == nullptr)
        pelmar::ThrowNullReference();
    PelmarMethod* declared = pelmar_class_get_method_from_name(declaring, name, paramCount);
    if (declared == nullptr)
        pelmar::Throw("MissingMethodException", name);
    PelmarMethod* actual = pelmar_object_get_virtual_method(self, declared);
    PelmarObject* error = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(actual != nullptr ? actual : declared, self, args, &error);
    if (error != nullptr)
        pelmar_raise_exception(error);
    return result;
}
} // namespace ZeltoEngine
