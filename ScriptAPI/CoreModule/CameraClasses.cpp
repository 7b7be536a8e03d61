// The core module's camera class (CameraClasses.h): its registration and
// the engine's three Fire entry points.
#include "ScriptAPI/CoreModule/CameraClasses.h"

namespace ZeltoEngine
{
namespace
{
// Hands a subscriber's exception to the engine's exception log, the camera
// as its context, as the engine logs any exception of a script call it made.
void LogSubscriberException(PelmarObject* exception, Camera* camera)
{
    static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_LogException(System.Exception,ZeltoEngine.Object)");
    try
    {
        s_Call(exception, camera != nullptr ? camera->Self() : nullptr);
    }
    catch (const pelmar::ScriptException&)
    {
        // Logging must not stop the other subscribers; there is nowhere
        // further to report to.
    }
}

void InvokeGuarded(pelmar::PelmarDelegate* single, Camera* camera)
{
    try
    {
        CameraCallback(single).Invoke(camera);
    }
    catch (const pelmar::ScriptException& e)
    {
        LogSubscriberException(e.GetObject(), camera);
    }
}

// Reads the list once (a combined delegate's list never changes), then runs
// each subscriber on its own: one that raises does not cost the others
// their call. Allocates nothing.
void Fire(const CameraCallback& field, Camera* camera)
{
    pelmar::PelmarDelegate* callbacks = __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&field), __ATOMIC_ACQUIRE);
    if (callbacks == nullptr)
        return;
    PelmarArray* list = callbacks->invocationList;
    if (list == nullptr)
    {
        InvokeGuarded(callbacks, camera);
        return;
    }
    auto* const* calls = reinterpret_cast<pelmar::PelmarDelegate* const*>(reinterpret_cast<char*>(list) + PELMAR_ARRAY_HEADER_SIZE);
    const size_t count = pelmar::ArrayRef<PelmarObject*>(list).Length();
    for (size_t i = 0; i < count; ++i)
        InvokeGuarded(calls[i], camera);
}

PelmarClass* RegisterCameraCallback(PelmarImage* image, PelmarClass* camera)
{
    PelmarClassDesc desc{};
    desc.nameSpace = "";
    desc.name = CameraCallback::kNestedName;
    desc.parent = pelmar::CoreClass("System", "MulticastDelegate");
    desc.declaringType = camera;
    desc.flags = PELMAR_TYPE_ATTR_NESTED_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
    desc.instanceSize = sizeof(pelmar::PelmarDelegate);
    return pelmar_register_class(image, &desc);
}
} // namespace

void Camera::FireOnPreCull(Camera* camera)
{
    Fire(Fields().onPreCull, camera);
}

void Camera::FireOnPreRender(Camera* camera)
{
    Fire(Fields().onPreRender, camera);
}

void Camera::FireOnPostRender(Camera* camera)
{
    Fire(Fields().onPostRender, camera);
}

void RegisterCameraClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Found by name by the engine at start-up; not for script code.
    constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    registration.Enum<CameraClearFlags>();
    auto camera = registration.Class<Camera>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Check(camera.Get() != nullptr && RegisterCameraCallback(registration.Image(), camera.Get()) != nullptr,
                       "ZeltoEngine.Camera/CameraCallback", "the delegate type cannot be registered");
    camera.StaticField(PELMAR_STATIC_MEMBER(Camera, onPreCull))
        .StaticField(PELMAR_STATIC_MEMBER(Camera, onPreRender))
        .StaticField(PELMAR_STATIC_MEMBER(Camera, onPostRender))
        .Property<&Camera::GetNearClipPlane, &Camera::SetNearClipPlane>("nearClipPlane")
        .Property<&Camera::GetFarClipPlane, &Camera::SetFarClipPlane>("farClipPlane")
        .Method<&Camera::SetFieldOfView>("set_fieldOfView")
        .Property<&Camera::GetOrthographicSize, &Camera::SetOrthographicSize>("orthographicSize")
        .Property<&Camera::GetOrthographic, &Camera::SetOrthographic>("orthographic")
        .Property<&Camera::GetDepth, &Camera::SetDepth>("depth")
        .Method<&Camera::SetAspect>("set_aspect")
        .Property<&Camera::GetCullingMask, &Camera::SetCullingMask>("cullingMask")
        .Property<&Camera::GetBackgroundColor, &Camera::SetBackgroundColor>("backgroundColor")
        .Property<&Camera::GetClearFlags, &Camera::SetClearFlags>("clearFlags")
        .Property<&Camera::GetTargetTexture, &Camera::SetTargetTexture>("targetTexture")
        .Method<&Camera::AddOnPreCull>("add_onPreCull", kStatic)
        .Method<&Camera::RemoveOnPreCull>("remove_onPreCull", kStatic)
        .Method<&Camera::AddOnPreRender>("add_onPreRender", kStatic)
        .Method<&Camera::RemoveOnPreRender>("remove_onPreRender", kStatic)
        .Method<&Camera::AddOnPostRender>("add_onPostRender", kStatic)
        .Method<&Camera::RemoveOnPostRender>("remove_onPostRender", kStatic)
        .Method<&Camera::FireOnPreCull>("FireOnPreCull", kEngineEntry, {RequiredByNativeCodeUse(false, false)})
        .Method<&Camera::FireOnPreRender>("FireOnPreRender", kEngineEntry, {RequiredByNativeCodeUse(false, false)})
        .Method<&Camera::FireOnPostRender>("FireOnPostRender", kEngineEntry, {RequiredByNativeCodeUse(false, false)});
}
} // namespace ZeltoEngine
