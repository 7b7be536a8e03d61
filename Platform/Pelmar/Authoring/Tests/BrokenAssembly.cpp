// An assembly whose registration raises a script exception: it asks for the
// class of a struct it never registered, as a mistaken registration would.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace
{
struct NeverRegistered
{
    static constexpr const char* kScriptName = "Tavrin.Broken.NeverRegistered";
    PelmarObject header;
};
} // namespace

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    pelmar::RegisteredClass<NeverRegistered>();
    return registration.Result();
}
