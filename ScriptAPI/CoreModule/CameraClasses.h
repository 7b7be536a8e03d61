// The script API's camera as script code sees it: ZeltoEngine.Camera, a
// behaviour whose properties forward one by one to the engine camera's
// internal calls, and its three process-wide callbacks onPreCull,
// onPreRender and onPostRender, which the engine fires for every camera it
// renders through the Fire entry points it looks up by name at start-up.
// Registered by the core module (CoreModuleAssembly.cpp); another assembly
// imports it with ImportCameraClasses after ImportGraphicsClasses.
//
// Subscribing (AddOnPreRender and kin, or script code's += on the static
// field) stores the combination of the field's list and the new callback
// back into the field; unsubscribing stores the list without it. A firing
// reads the list once, so a subscriber added or removed during a firing
// takes effect from the next one. Each subscriber runs in its own guard: an
// exception one raises is handed to the engine's exception log (with the
// camera as context) and the subscribers after it still run for that
// camera; nothing escapes a Fire entry point.
//
// A script class subscribes one of its methods taking the camera:
//
//     struct PassManager   // a script behaviour: Parent = RediZizudezor, base
//     {
//         ...
//         void OnPreRender(ZeltoEngine::Camera* camera);   // registered as "OnPreRender"
//         void Awake()
//         {
//             PelmarMethod* method = pelmar_class_get_method_from_name(
//                 pelmar::RegisteredClass<PassManager>(), "OnPreRender", 1);
//             ZeltoEngine::Camera::AddOnPreRender(ZeltoEngine::CameraCallback::Create(base.Self(), method));
//         }
//     };
//
// and removes it with RemoveOnPreRender of a callback made the same way
// (same target, same method).
//
// Threads: main thread, like all script code; the engine fires from its
// main-thread render loop. The static fields need no lock. Every accessor
// on a null or destroyed camera raises NullReferenceException from the
// engine side; the script side checks nothing itself.
#pragma once

#include "ScriptAPI/CoreModule/GraphicsClasses.h"

#include <cstring>

namespace ZeltoEngine
{
struct Camera;

// What the engine camera does when it clears its target: 1 sky (solid
// colour without a sky material), 2 solid colour with depth and stencil,
// 3 depth and stencil only, 4 nothing. Passed to the engine unchanged.
enum class CameraClearFlags : int32_t
{
    Skybox = 1,
    SolidColor = 2,
    Depth = 3,
    Nothing = 4,
};

// Camera.CameraCallback: a multicast callback taking the camera. Its
// script class is nested in ZeltoEngine.Camera; Class() finds it there in
// whichever assembly asks (after the camera class is registered or
// imported). Create makes one from a script method (static, or an instance
// method with its target) taking one Camera; FromFunctionPointer wraps a
// native function, which the Fire entry points call directly.
class CameraCallback : public pelmar::detail::TypedDelegate<void, Camera*>
{
    using Base = pelmar::detail::TypedDelegate<void, Camera*>;

public:
    using Base::Base;
    static constexpr const char* kNestedName = "CameraCallback";
    static PelmarClass* Class();
    static CameraCallback Create(PelmarObject* target, PelmarMethod* method)
    {
        return CameraCallback(Base::CreateOf(Class(), target, method).Get());
    }
    static CameraCallback FromFunctionPointer(void (*function)(Camera*))
    {
        return CameraCallback(pelmar::DelegateFromFunctionPointer(Class(), reinterpret_cast<void*>(function)));
    }
};
} // namespace ZeltoEngine

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::CameraCallback>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::CameraCallback::Class(); }
};

namespace ZeltoEngine
{
struct Camera
{
    static constexpr const char* kScriptName = "ZeltoEngine.Camera";
    using Parent = Behaviour;
    Behaviour base;
    // The three callbacks, null until a subscriber assigns them.
    struct Statics
    {
        CameraCallback onPreCull;
        CameraCallback onPreRender;
        CameraCallback onPostRender;
    };

    PelmarObject* Self() { return base.Self(); }

    // ---- properties: one internal call each -------------------------------------------
    float GetNearClipPlane()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_nearClipPlane()");
        return s_Call(Self());
    }
    void SetNearClipPlane(float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Camera::set_nearClipPlane(System.Single)");
        s_Call(Self(), value);
    }
    float GetFarClipPlane()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_farClipPlane()");
        return s_Call(Self());
    }
    void SetFarClipPlane(float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Camera::set_farClipPlane(System.Single)");
        s_Call(Self(), value);
    }
    // Vertical, in degrees.
    void SetFieldOfView(float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Camera::set_fieldOfView(System.Single)");
        s_Call(Self(), value);
    }
    // Half the view's height in world units, for an orthographic camera.
    float GetOrthographicSize()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_orthographicSize()");
        return s_Call(Self());
    }
    void SetOrthographicSize(float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Camera::set_orthographicSize(System.Single)");
        s_Call(Self(), value);
    }
    bool GetOrthographic()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_orthographic()");
        return (s_Call(Self()) & 1) != 0;
    }
    void SetOrthographic(bool value)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.Camera::set_orthographic(System.Boolean)");
        s_Call(Self(), value ? 1 : 0);
    }
    // The render order: lower depth renders first.
    float GetDepth()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_depth()");
        return s_Call(Self());
    }
    void SetDepth(float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Camera::set_depth(System.Single)");
        s_Call(Self(), value);
    }
    // Width over height; set, it stops following the viewport.
    void SetAspect(float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Camera::set_aspect(System.Single)");
        s_Call(Self(), value);
    }
    // One bit per layer the camera draws.
    int32_t GetCullingMask()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_cullingMask()");
        return s_Call(Self());
    }
    void SetCullingMask(int32_t value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.Camera::set_cullingMask(System.Int32)");
        s_Call(Self(), value);
    }
    // The colour moves through a stack slot both ways, unconverted.
    Color GetBackgroundColor()
    {
        Color color{};
        static pelmar::InternalCall<void(PelmarObject*, Color*)> s_Call(
            "ZeltoEngine.Camera::get_backgroundColor_Injected(ZeltoEngine.Color&)");
        s_Call(Self(), &color);
        return color;
    }
    void SetBackgroundColor(Color value)
    {
        static pelmar::InternalCall<void(PelmarObject*, Color*)> s_Call(
            "ZeltoEngine.Camera::set_backgroundColor_Injected(ZeltoEngine.Color&)");
        s_Call(Self(), &value);
    }
    CameraClearFlags GetClearFlags()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_clearFlags()");
        return static_cast<CameraClearFlags>(s_Call(Self()));
    }
    void SetClearFlags(CameraClearFlags value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Camera::set_clearFlags(ZeltoEngine.CameraClearFlags)");
        s_Call(Self(), static_cast<int32_t>(value));
    }
    // The render texture the camera draws into; null for the screen.
    RenderTexture* GetTargetTexture()
    {
        static pelmar::InternalCall<RenderTexture*(PelmarObject*)> s_Call("ZeltoEngine.Camera::get_targetTexture()");
        return s_Call(Self());
    }
    void SetTargetTexture(RenderTexture* texture)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Camera::set_targetTexture(ZeltoEngine.RenderTexture)");
        s_Call(Self(), texture != nullptr ? texture->Self() : nullptr);
    }
    // Draws fragment outputs 0 and 1 into `first` and `second` in one
    // render (the depth of `first`); a null second is `first` alone. False
    // when the device or the two textures cannot: `first` alone is then the
    // target. get_targetTexture answers `first`.
    bool SetTargetBuffers(RenderTexture* first, RenderTexture* second)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Camera::SetTargetBuffers(ZeltoEngine.RenderTexture,ZeltoEngine.RenderTexture)");
        return s_Call(Self(), first != nullptr ? first->Self() : nullptr, second != nullptr ? second->Self() : nullptr) != 0;
    }
    // Clears and draws only inside the screen box of `renderer` (a
    // ZeltoEngine.Renderer) as `projector` (null: this camera) sees it,
    // grown by `margin` pixels; a null renderer draws the whole target.
    void SetBoundedDrawing(PelmarObject* renderer, Camera* projector, int32_t margin)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Camera::SetBoundedDrawing(ZeltoEngine.Renderer,ZeltoEngine.Camera,System.Int32)");
        s_Call(Self(), renderer, projector != nullptr ? projector->Self() : nullptr, margin);
    }
    // One more renderer whose box (as `projector` sees it, grown by
    // `margin`) the camera draws: it draws the union of the boxes; a null
    // renderer draws the whole target again.
    void AddBoundedDrawing(PelmarObject* renderer, Camera* projector, int32_t margin)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Camera::AddBoundedDrawing(ZeltoEngine.Renderer,ZeltoEngine.Camera,System.Int32)");
        s_Call(Self(), renderer, projector != nullptr ? projector->Self() : nullptr, margin);
    }
    // The render texture a bounded render copies whole into its target
    // before it draws its box (null: none), so the target holds that
    // picture outside the box.
    void SetBoundedBase(RenderTexture* texture)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Camera::SetBoundedBase(ZeltoEngine.RenderTexture)");
        s_Call(Self(), texture != nullptr ? texture->Self() : nullptr);
    }
    // One more renderer whose box (as `projector` sees it, grown by
    // `margin`) bounds the part of the bounded base a render copies: the
    // camera copies the union of the boxes and its own drawing box; a null
    // renderer empties the list (the whole base again).
    void AddBoundedBaseRegion(PelmarObject* renderer, Camera* projector, int32_t margin)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Camera::AddBoundedBaseRegion(ZeltoEngine.Renderer,ZeltoEngine.Camera,System.Int32)");
        s_Call(Self(), renderer, projector != nullptr ? projector->Self() : nullptr, margin);
    }
    // The texture (a ZeltoEngine.Texture, first row its top) a camera that
    // renders to the screen copies whole onto it at the start of each
    // render instead of clearing its colour; false when the device cannot
    // copy that texture so (none is kept then). Null removes it.
    bool SetBaseImage(PelmarObject* texture)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Camera::SetBaseImage(ZeltoEngine.Texture)");
        return s_Call(Self(), texture) != 0;
    }
    // The base image's own pixels (rows top first, in its channel order,
    // `size` bytes) and the `rectCount` parts of the view (x, y
    // lower-left, x, y upper-right fractions, four floats each) the next
    // render draws over it, for that render only: where the device can,
    // the screen is then filled from the pixels at present instead of
    // copied; they must stay as given until that render starts. False
    // for bad input (none kept).
    bool SetBaseImagePixels(IntPtr pixels, int32_t size, const float* rects, int32_t rectCount)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, IntPtr, int32_t, IntPtr, int32_t)> s_Call(
            "ZeltoEngine.Camera::SetBaseImagePixels(System.IntPtr,System.Int32,System.IntPtr,System.Int32)");
        return s_Call(Self(), pixels, size, IntPtr(reinterpret_cast<intptr_t>(rects)), rectCount) != 0;
    }
    // With the base pixels just given, what the next render draws over
    // them inside their rects: the change plane of `chain` over `video`
    // (ZeltoEngine.Textures of half the view's size), and nothing else;
    // where the present can compute it, the render draws nothing, else it
    // draws as it would. False (none kept) without base pixels or for a
    // null texture.
    bool SetBaseImageChange(PelmarObject* chain, PelmarObject* video)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Camera::SetBaseImageChange(ZeltoEngine.Texture,ZeltoEngine.Texture)");
        return s_Call(Self(), chain, video) != 0;
    }
    // The box the last render drew into, in fractions of the target (x, y
    // lower-left, x, y upper-right); (0, 0, 1, 1) when not bounded.
    void GetLastDrawnBox(float box[4])
    {
        static pelmar::InternalCall<void(PelmarObject*, float*)> s_Call(
            "ZeltoEngine.Camera::GetLastDrawnBox_Injected(ZeltoEngine.Vector4&)");
        s_Call(Self(), box);
    }
    // The box the next render will draw into as the scene stands now
    // (fractions as GetLastDrawnBox's; the whole target when not bounded).
    void GetNextDrawnBox(float box[4])
    {
        static pelmar::InternalCall<void(PelmarObject*, float*)> s_Call(
            "ZeltoEngine.Camera::GetNextDrawnBox_Injected(ZeltoEngine.Vector4&)");
        s_Call(Self(), box);
    }

    // ---- the callbacks ----------------------------------------------------------------
    // Script code's "Camera.onPreRender += handler" and "-=": a null handler
    // changes nothing.
    static void AddOnPreCull(CameraCallback handler) { pelmar::EventAdd(nullptr, &Fields().onPreCull, handler); }
    static void RemoveOnPreCull(CameraCallback handler) { pelmar::EventRemove(nullptr, &Fields().onPreCull, handler); }
    static void AddOnPreRender(CameraCallback handler) { pelmar::EventAdd(nullptr, &Fields().onPreRender, handler); }
    static void RemoveOnPreRender(CameraCallback handler) { pelmar::EventRemove(nullptr, &Fields().onPreRender, handler); }
    static void AddOnPostRender(CameraCallback handler) { pelmar::EventAdd(nullptr, &Fields().onPostRender, handler); }
    static void RemoveOnPostRender(CameraCallback handler) { pelmar::EventRemove(nullptr, &Fields().onPostRender, handler); }

    // The engine's entry points (never called by scripts): each invokes its
    // field's list with the camera, every subscriber in its own guard.
    static void FireOnPreCull(Camera* camera);
    static void FireOnPreRender(Camera* camera);
    static void FireOnPostRender(Camera* camera);

    static Statics& Fields() { return pelmar::Statics<Camera>(); }
};

// Registers the classes above in the core module.
void RegisterCameraClasses(pelmar::Registration& registration);

// Makes them known to another script assembly (after ImportCoreModuleClasses
// and ImportGraphicsClasses).
inline bool ImportCameraClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    return registration.Import<Camera>(image);
}

inline PelmarClass* CameraCallback::Class()
{
    // Looked up each time: the class belongs to the running domain, and a
    // lookup among the camera's few nested types is cheap.
    PelmarClass* camera = pelmar::RegisteredClass<Camera>();
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(camera, &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), kNestedName) == 0)
            return nested;
    pelmar::Throw("TypeLoadException", "ZeltoEngine.Camera/CameraCallback is not registered");
}
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::CameraClearFlags, "ZeltoEngine.CameraClearFlags");
