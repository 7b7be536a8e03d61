// The makeup logic's scene components, "TavrinMakeupComponents.dll": the
// tracker, the game loop, the controllable objects, the effect controller
// adapter, the in-engine makeup driver and the makeup mesh, behaviours built on the core module (which it
// imports). They live apart from the template records' assembly, which
// runs without the core module in the host interface. It links the script
// runtime only; the bridge and the host's callbacks are reached by name.
#include "MakeupScripts/Makeup/EffectControlComponents.h"
#include "MakeupScripts/Makeup/FaceFollowComponents.h"
#include "MakeupScripts/Makeup/MakeupMeshComponent.h"
#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration) || !ZeltoEngine::ImportMeshClasses(registration) ||
        !ZeltoEngine::ImportCameraClasses(registration) || !ZeltoEngine::ImportRendererClasses(registration))
        return registration.Result();
    tavrin::scripts::RegisterFaceFollowComponents(registration);
    tavrin::scripts::RegisterEffectControlComponents(registration);
    tavrin::scripts::RegisterMakeupDriverComponent(registration);
    tavrin::scripts::RegisterMakeupMeshComponent(registration);
    return registration.Result();
}
