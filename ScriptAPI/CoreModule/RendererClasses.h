// The script API's renderers as script code sees them: Renderer (the
// material of slot 0 and the enabled switch) and MeshRenderer, each a thin
// layer over the engine renderer's internal calls. Registered by the core
// module (CoreModuleAssembly.cpp); another assembly imports them with
// ImportRendererClasses after ImportGraphicsClasses.
//
// Threads and errors as in CoreModuleClasses.h: a null or destroyed
// renderer raises NullReferenceException from the engine side.
#pragma once

#include "ScriptAPI/CoreModule/GraphicsClasses.h"

namespace ZeltoEngine
{
struct Renderer
{
    static constexpr const char* kScriptName = "ZeltoEngine.Renderer";
    using Parent = Component;
    Component base;

    PelmarObject* Self() { return base.Self(); }
    // The renderer's own instance of its first material: a shared one is
    // copied for this renderer and put in slot 0 first; a renderer without
    // a slot gets one.
    Material* GetMaterial()
    {
        static pelmar::InternalCall<Material*(PelmarObject*)> s_Call("ZeltoEngine.Renderer::GetMaterial()");
        return s_Call(Self());
    }
    // Slot 0 (made when there is none) takes the material; null empties it.
    void SetMaterial(Material* material)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call("ZeltoEngine.Renderer::SetMaterial(ZeltoEngine.Material)");
        s_Call(Self(), material != nullptr ? material->Self() : nullptr);
    }
    // A new array of the renderer's materials, as they are (no copies).
    pelmar::ArrayRef<Material*> GetSharedMaterials()
    {
        static pelmar::InternalCall<PelmarArray*(PelmarObject*)> s_Call("ZeltoEngine.Renderer::GetSharedMaterialArray()");
        return pelmar::ArrayRef<Material*>(s_Call(Self()));
    }
    // Promises that the renderer draws its material's main texture times a
    // colour over a target cleared to 0, so a camera bounded to it draws
    // only where that texture can be sampled non-zero; false withdraws it.
    void SetBoundedDrawingByMainTexture(bool enabled)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call(
            "ZeltoEngine.Renderer::SetBoundedDrawingByMainTexture(System.Boolean)");
        s_Call(Self(), enabled ? 1 : 0);
    }
    void SetEnabled(bool value)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.Renderer::set_enabled(System.Boolean)");
        s_Call(Self(), value ? 1 : 0);
    }
};

struct MeshRenderer
{
    static constexpr const char* kScriptName = "ZeltoEngine.MeshRenderer";
    using Parent = Renderer;
    Renderer base;

    PelmarObject* Self() { return base.Self(); }
};

// Registers the classes above in the core module.
void RegisterRendererClasses(pelmar::Registration& registration);

// Makes them known to another script assembly (after ImportGraphicsClasses).
inline bool ImportRendererClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    return registration.Import<Renderer>(image) && registration.Import<MeshRenderer>(image);
}
} // namespace ZeltoEngine
