// The bridge module's script assembly: its entry point describes the
// classes to the runtime when the assembly is opened.
#include "MakeupScripts/LumoraCore/BridgeModule.h"
#include "MakeupScripts/LumoraCore/GlueArrays.h"
#include "MakeupScripts/LumoraCore/ImageProxies.h"
#include "MakeupScripts/LumoraCore/ObserverProxies.h"
#include "MakeupScripts/LumoraCore/ResultProxies.h"
#include "MakeupScripts/LumoraCore/TrackerProxies.h"
#include "MakeupScripts/LumoraCore/ValueProxies.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    lumora::RegisterBridgeModule(registration);
    lumora::RegisterImageProxies(registration);
    lumora::RegisterValueProxies(registration);
    lumora::RegisterGlueArrays(registration);
    lumora::RegisterResultProxies(registration);
    lumora::RegisterObserverProxies(registration);
    lumora::RegisterTrackerProxies(registration);
    return registration.Result();
}
