// The component-query tests' script assembly.
#include "Runtime/Scripting/Tests/QueryTestTypes.h"

using namespace querytest;

// Plain C linkage and default visibility keep this symbol findable by name in the built library.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // The field is registered on the base alone; the other wrappers reach it through their Parent
    // chain.
    registration.Class<ZeltoObject>().Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr));
    registration.Class<Component>();
    // An interface needs its type attributes spelled out here.
    registration.Class<IShape>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT);
    registration.Class<Box>().Implements<IShape>();
    registration.Class<Ball>();
    registration.Class<ScriptBehaviour>();
    registration.Class<Mover>().Implements<IShape>();
    registration.Class<FastMover>();
    registration.Class<Idler>();
    return registration.Result();
}
