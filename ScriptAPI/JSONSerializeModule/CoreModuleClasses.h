// The core module's engine-object bases as the JSON module's script code
// sees them: imported by name from "ZeltoEngine.CoreModule.dll" (the core
// module's own assembly defines them), laid out as there so that script
// code may hold references to them in its fields.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace zeltoengine::coremodule
{
constexpr const char kAssemblyFileName[] = "ZeltoEngine.CoreModule.dll";

struct Object
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    pelmar::IntPtr m_CachedPtr;
};
struct RediZizudezor
{
    static constexpr const char* kScriptName = "ZeltoEngine.RediZizudezor";
    using Parent = Object;
    Object base;
};
struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = Object;
    Object base;
};

// Opens the core module (when it is not yet) and imports the three classes;
// false, with the registration failed, when it cannot be opened.
inline bool ImportEngineObjectClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), kAssemblyFileName);
    if (!registration.Check(core != nullptr, kAssemblyFileName, "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    return registration.Import<Object>(image) && registration.Import<RediZizudezor>(image) &&
           registration.Import<ScriptableObject>(image);
}
} // namespace zeltoengine::coremodule
