// Callback types nested in the script class that raises them
// (CullingGroup.StateChanged, Application.LowMemoryCallback, ...): each is a
// sealed subclass of System.MulticastDelegate registered under its outer
// class, and found there by name in whichever assembly asks.
//
// Threads: registration on the thread that loads the core module; the
// look-up on any thread attached to the script runtime.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptException.h"

#include <cstring>
#include <string>

namespace ZeltoEngine
{
// The nested callback type of that name, looked up each time: the class
// belongs to the running domain, and outer classes have few nested types.
// System.TypeLoadException when it is not registered.
inline PelmarClass* NestedDelegateClass(PelmarClass* outer, const char* name)
{
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(outer, &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), name) == 0)
            return nested;
    pelmar::Throw("TypeLoadException", (std::string(pelmar_class_get_name(outer)) + "/" + name + " is not registered").c_str());
}
// Registers a multicast callback type nested in outer; null when refused
// (or when outer is null).
PelmarClass* RegisterNestedDelegate(PelmarImage* image, PelmarClass* outer, const char* name);
} // namespace ZeltoEngine
