// Script code of the internal-call tests: call sites written the way the
// engine's script API writes them, each resolving its function once by its
// call-site name.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace icalltest
{
struct CallSites
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CallSites";
    PelmarObject header;

    // Resolves any call-site name; a missing one raises into the caller.
    static pelmar::IntPtr Resolve(PelmarString* callSiteName)
    {
        const std::string name = pelmar::ToUtf8(callSiteName);
        return static_cast<pelmar::IntPtr>(reinterpret_cast<intptr_t>(pelmar_codegen_resolve_icall(name.c_str())));
    }
    static PelmarString* GetName(PelmarObject* object)
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.Object::GetName(ZeltoEngine.Object)");
        return s_Call(object);
    }
    static void SetName(PelmarObject* object, PelmarString* name)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call("ZeltoEngine.Object::SetName(ZeltoEngine.Object,System.String)");
        s_Call(object, name);
    }
    static void SetEnabled(PelmarObject* behaviour, bool value)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.Behaviour::set_enabled(System.Boolean)");
        s_Call(behaviour, value ? 2 : 0); // any non-zero byte is true
    }
    static float CameraDepth(PelmarObject* camera)
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_depth()");
        return s_Call(camera);
    }
};
} // namespace icalltest

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    registration.Class<icalltest::CallSites>()
        .Method<&icalltest::CallSites::Resolve>("Resolve")
        .Method<&icalltest::CallSites::GetName>("GetName")
        .Method<&icalltest::CallSites::SetName>("SetName")
        .Method<&icalltest::CallSites::SetEnabled>("SetEnabled")
        .Method<&icalltest::CallSites::CameraDepth>("CameraDepth");
    return registration.Result();
}
