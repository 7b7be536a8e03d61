// The compositing's scene components, "TavrinCompositingComponents.dll":
// the pipeline manager component with the behaviour host and camera hooks
// it uses, built on the core module (which it imports). It links the
// script runtime only.
#include "MakeupScripts/Compositing/CompositingComponents.h"

#include "ScriptAPI/CoreModule/MeshClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration) || !ZeltoEngine::ImportGraphicsClasses(registration) ||
        !ZeltoEngine::ImportMeshClasses(registration) || !ZeltoEngine::ImportCameraClasses(registration) ||
        !ZeltoEngine::ImportRendererClasses(registration))
        return registration.Result();
    tavrin::compositing::RegisterCompositingComponents(registration);
    return registration.Result();
}
