// The entry point of "ZeltoEngine.dll", the engine's script assembly by its
// umbrella name. The engine asks for the classes that live in its module
// assemblies under this name; it is listed first among the script
// manager's assemblies and holds no classes of its own, so every such
// lookup falls through to the module assemblies (type bit 1 or 2) in list
// order.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    return registration.Result();
}
