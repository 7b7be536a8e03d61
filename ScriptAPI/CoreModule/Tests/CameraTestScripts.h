// Script code of the camera tests: listeners that subscribe to the three
// static camera callbacks and write what they saw into one text ("<phase>
// <name>@<depth>;"), reading the camera's depth through the script API;
// one that raises, one that removes itself on its first call, and one bound
// to an object; and the calls that set and read a camera's properties as
// script code does.
#pragma once

#include "ScriptAPI/CoreModule/CameraClasses.h"

#include <string>

namespace coremoduletest
{
struct CameraListeners
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CameraListeners";
    PelmarObject header;
    // The instance form of a listener: its tag goes into the log.
    PelmarString* m_Tag;
    struct Statics
    {
        PelmarString* s_Log;
    };

    static void Note(const std::string& what, ZeltoEngine::Camera* camera)
    {
        // Script code reading a null camera's depth fails as the call would.
        if (camera == nullptr)
            pelmar::ThrowNullReference();
        PelmarString*& log = pelmar::Statics<CameraListeners>().s_Log;
        std::string text = log != nullptr ? pelmar::ToUtf8(log) : std::string();
        text += what;
        text += '@';
        text += std::to_string(static_cast<int>(camera->GetDepth()));
        text += ';';
        pelmar_gc_wbarrier_set_field(nullptr, &log, reinterpret_cast<PelmarObject*>(pelmar::NewString(text)));
    }
    static void PreCull(ZeltoEngine::Camera* camera) { Note("cull", camera); }
    static void PreRenderA(ZeltoEngine::Camera* camera) { Note("preA", camera); }
    static void PreRenderB(ZeltoEngine::Camera* camera) { Note("preB", camera); }
    static void PostRender(ZeltoEngine::Camera* camera) { Note("post", camera); }
    static void Raise(ZeltoEngine::Camera* camera)
    {
        Note("raise", camera);
        pelmar::Throw("InvalidOperationException", "listener failed");
    }
    static void OnceThenGone(ZeltoEngine::Camera* camera)
    {
        Note("once", camera);
        ZeltoEngine::Camera::RemoveOnPreRender(Callback("OnceThenGone"));
    }
    void Tagged(ZeltoEngine::Camera* camera) { Note(pelmar::ToUtf8(m_Tag), camera); }

    static ZeltoEngine::CameraCallback Callback(const char* method)
    {
        return ZeltoEngine::CameraCallback::Create(
            nullptr, pelmar_class_get_method_from_name(pelmar::RegisteredClass<CameraListeners>(), method, 1));
    }
    // Subscribes per letter of the plan, in order: 'c' PreCull, 'a'
    // PreRenderA, 'b' PreRenderB, 'r' Raise (pre-render), 'o' OnceThenGone
    // (pre-render), 'p' PostRender, 't' an object tagged "tag" (post-render).
    static void Subscribe(PelmarString* plan)
    {
        using ZeltoEngine::Camera;
        pelmar::Statics<CameraListeners>().s_Log = nullptr;
        for (char c : plan ? pelmar::ToUtf8(plan) : std::string())
        {
            switch (c)
            {
            case 'c': Camera::AddOnPreCull(Callback("PreCull")); break;
            case 'a': Camera::AddOnPreRender(Callback("PreRenderA")); break;
            case 'b': Camera::AddOnPreRender(Callback("PreRenderB")); break;
            case 'r': Camera::AddOnPreRender(Callback("Raise")); break;
            case 'o': Camera::AddOnPreRender(Callback("OnceThenGone")); break;
            case 'p': Camera::AddOnPostRender(Callback("PostRender")); break;
            case 't':
            {
                auto* listener = reinterpret_cast<CameraListeners*>(pelmar_object_new(pelmar::RegisteredClass<CameraListeners>()));
                pelmar::StoreReference(&listener->header, &listener->m_Tag, pelmar::NewString("tag"));
                Camera::AddOnPostRender(ZeltoEngine::CameraCallback::Create(
                    &listener->header, pelmar_class_get_method_from_name(pelmar::RegisteredClass<CameraListeners>(), "Tagged", 1)));
                break;
            }
            default: break;
            }
        }
    }
    // Removes one pre-render listener by its method name, as "-=" does.
    static void Unsubscribe(PelmarString* method) { ZeltoEngine::Camera::RemoveOnPreRender(Callback(pelmar::ToUtf8(method).c_str())); }
    static PelmarString* Log() { return pelmar::Statics<CameraListeners>().s_Log; }
    static void ClearLog() { pelmar::Statics<CameraListeners>().s_Log = nullptr; }
    // How many subscribers each field holds, "cull/pre/post".
    static PelmarString* Counts()
    {
        const ZeltoEngine::Camera::Statics& fields = ZeltoEngine::Camera::Fields();
        const std::string text = std::to_string(pelmar::DelegateCallCount(fields.onPreCull.Get())) + "/" +
                                 std::to_string(pelmar::DelegateCallCount(fields.onPreRender.Get())) + "/" +
                                 std::to_string(pelmar::DelegateCallCount(fields.onPostRender.Get()));
        return pelmar::NewString(text);
    }
};

// The camera's properties set and read as script code does.
struct CameraCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CameraCalls";
    PelmarObject header;

    // The compositing's set-up of a filter camera.
    static void Configure(ZeltoEngine::Camera* camera, ZeltoEngine::RenderTexture* target)
    {
        using namespace ZeltoEngine;
        camera->SetNearClipPlane(0.5f);
        camera->SetFarClipPlane(40.0f);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(2.5f);
        camera->SetDepth(-3.0f);
        camera->SetCullingMask(1 << 9);
        camera->SetClearFlags(CameraClearFlags::SolidColor);
        camera->SetBackgroundColor(Color{0.125f, -2.0f, 7.5f, 0.0f});
        camera->SetFieldOfView(35.0f);
        camera->SetAspect(1.5f);
        camera->SetTargetTexture(target);
    }
    // Reads every getter into one text.
    static PelmarString* Describe(ZeltoEngine::Camera* camera)
    {
        using namespace ZeltoEngine;
        const Color c = camera->GetBackgroundColor();
        std::string text;
        for (float value : {camera->GetNearClipPlane(), camera->GetFarClipPlane(), camera->GetOrthographicSize(), camera->GetDepth(),
                            c.r, c.g, c.b, c.a})
            text += std::to_string(value) + ",";
        text += std::to_string(camera->GetOrthographic() ? 1 : 0) + "," + std::to_string(camera->GetCullingMask()) + "," +
                std::to_string(static_cast<int32_t>(camera->GetClearFlags())) + "," +
                (camera->GetTargetTexture() != nullptr ? "target" : "screen");
        return pelmar::NewString(text);
    }
    static float DepthOf(ZeltoEngine::Camera* camera) { return camera->GetDepth(); }
};

inline void RegisterCameraTestScripts(pelmar::Registration& registration)
{
    if (!ZeltoEngine::ImportCameraClasses(registration))
        return;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<CameraListeners>()
        .Field(PELMAR_MEMBER(CameraListeners, m_Tag))
        .StaticField(PELMAR_STATIC_MEMBER(CameraListeners, s_Log))
        .Method<&CameraListeners::PreCull>("PreCull", kStatic)
        .Method<&CameraListeners::PreRenderA>("PreRenderA", kStatic)
        .Method<&CameraListeners::PreRenderB>("PreRenderB", kStatic)
        .Method<&CameraListeners::PostRender>("PostRender", kStatic)
        .Method<&CameraListeners::Raise>("Raise", kStatic)
        .Method<&CameraListeners::OnceThenGone>("OnceThenGone", kStatic)
        .Method<&CameraListeners::Tagged>("Tagged")
        .Method<&CameraListeners::Subscribe>("Subscribe", kStatic)
        .Method<&CameraListeners::Unsubscribe>("Unsubscribe", kStatic)
        .Method<&CameraListeners::Log>("Log", kStatic)
        .Method<&CameraListeners::ClearLog>("ClearLog", kStatic)
        .Method<&CameraListeners::Counts>("Counts", kStatic);
    registration.Class<CameraCalls>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&CameraCalls::Configure>("Configure", kStatic)
        .Method<&CameraCalls::Describe>("Describe", kStatic)
        .Method<&CameraCalls::DepthOf>("DepthOf", kStatic);
}
} // namespace coremoduletest
