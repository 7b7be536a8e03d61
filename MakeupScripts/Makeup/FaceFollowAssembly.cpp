// The face-following components' script assembly, "TavrinFaceFollow.dll":
// behaviours built on the core module (which it imports), apart from the
// template records' assembly, which runs without the core module in the
// host interface. It links the script runtime only; the bridge is reached
// through the runtime by name.
#include "MakeupScripts/Makeup/FaceFollowComponents.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration))
        return registration.Result();
    tavrin::scripts::RegisterFaceFollowComponents(registration);
    return registration.Result();
}
