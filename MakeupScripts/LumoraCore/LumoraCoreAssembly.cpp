// The bridge module's script assembly: its entry point describes the
// classes to the runtime when the assembly is opened.
#include "MakeupScripts/LumoraCore/BridgeModule.h"
#include "MakeupScripts/LumoraCore/ImageProxies.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    lumora::RegisterBridgeModule(registration);
    lumora::RegisterImageProxies(registration);
    return registration.Result();
}
