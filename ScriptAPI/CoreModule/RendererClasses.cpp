// Registration of the core module's renderer classes (RendererClasses.h).
#include "ScriptAPI/CoreModule/RendererClasses.h"

namespace ZeltoEngine
{
void RegisterRendererClasses(pelmar::Registration& registration)
{
    registration.Class<Renderer>(PELMAR_TYPE_ATTR_PUBLIC)
        .Property<&Renderer::GetMaterial, &Renderer::SetMaterial>("material")
        .Property<&Renderer::GetSharedMaterials>("sharedMaterials")
        .Method<&Renderer::SetEnabled>("set_enabled");
    // Its empty keep-alive method comes with the engine's entry points.
    registration.Class<MeshRenderer>(PELMAR_TYPE_ATTR_PUBLIC);
}
} // namespace ZeltoEngine
