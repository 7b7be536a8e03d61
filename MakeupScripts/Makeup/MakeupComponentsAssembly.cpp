// The makeup logic's scene components, "TavrinMakeupComponents.dll": the
// tracker, the game loop, the controllable objects, the effect controller
// adapter and the in-engine makeup driver, behaviours built on the core module (which it
// imports). They live apart from the template records' assembly, which
// runs without the core module in the host interface. It links the script
// runtime only; the bridge and the host's callbacks are reached by name.
#include "MakeupScripts/Makeup/EffectControlComponents.h"
#include "MakeupScripts/Makeup/FaceFollowComponents.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration))
        return registration.Result();
    tavrin::scripts::RegisterFaceFollowComponents(registration);
    tavrin::scripts::RegisterEffectControlComponents(registration);
    tavrin::scripts::RegisterMakeupDriverComponent(registration);
    return registration.Result();
}
