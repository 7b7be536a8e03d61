// A second script assembly for the start-up tests, opened under several file
// names: one class that tells its copies apart only by image.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace gametest
{
struct Marker
{
    static constexpr const char* kScriptName = "Game.Marker";
    PelmarObject header;
};
} // namespace gametest

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    registration.Class<gametest::Marker>();
    return registration.Result();
}
