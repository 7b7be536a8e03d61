// The internal calls of the script API's Camera class: each forwards to one
// setting of the engine camera. A null or destroyed camera raises
// NullReferenceException (the receiver check) and changes nothing; values
// pass through as the camera's own setters take them (they clamp or
// re-list it where they must).
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"

namespace
{
    // Resolves the script handle to the engine camera. A raise leaves the call at once, so callers
    // get a reference to a live camera and use it without a check of their own. Any new binding
    // here should come through this function before it touches anything else.
    Camera& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<Camera>(Marshalling::ToObject(self));
    }
}

float Camera_Get_Custom_PropNearClipPlane(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetNear();
}

void Camera_Set_Custom_PropNearClipPlane(ScriptingBackendNativeObjectPtrOpaque* self, float value)
{
    Receiver(self).SetNear(value);
}

float Camera_Get_Custom_PropFarClipPlane(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetFar();
}

void Camera_Set_Custom_PropFarClipPlane(ScriptingBackendNativeObjectPtrOpaque* self, float value)
{
    Receiver(self).SetFar(value);
}

void Camera_Set_Custom_PropFieldOfView(ScriptingBackendNativeObjectPtrOpaque* self, float value)
{
    Receiver(self).SetVerticalFieldOfView(value);
}

float Camera_Get_Custom_PropOrthographicSize(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetOrthographicSize();
}

void Camera_Set_Custom_PropOrthographicSize(ScriptingBackendNativeObjectPtrOpaque* self, float value)
{
    Receiver(self).SetOrthographicSize(value);
}

// The flag crosses as a number, so the getter answers exactly 1 or 0.
ScriptingBool Camera_Get_Custom_PropOrthographic(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetOrthographic() ? 1 : 0;
}

// Any non-zero value counts as true: 2 switches the camera to orthographic just as 1 does.
void Camera_Set_Custom_PropOrthographic(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value)
{
    Receiver(self).SetOrthographic(value != 0);
}

float Camera_Get_Custom_PropDepth(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver(self).GetDepth();
}

void Camera_Set_Custom_PropDepth(ScriptingBackendNativeObjectPtrOpaque* self, float value)
{
    Receiver(self).SetDepth(value);
}

void Camera_Set_Custom_PropAspect(ScriptingBackendNativeObjectPtrOpaque* self, float value)
{
    Receiver(self).SetAspect(value);
}

// The mask is a set of 32 bits and crosses as a signed number. With all bits set (0xFFFFFFFF)
// script code sees -1, and the setter turns -1 back into 0xFFFFFFFF, so no bit is lost on the way.
int32_t Camera_Get_Custom_PropCullingMask(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return int32_t(Receiver(self).GetCullingMask());
}

void Camera_Set_Custom_PropCullingMask(ScriptingBackendNativeObjectPtrOpaque* self, int32_t value)
{
    Receiver(self).SetCullingMask(uint32_t(value));
}

// The colour goes back through the caller's storage. The receiver check runs before the
// assignment, so after a raise `result` still holds what it held before.
void Camera_CUSTOM_get_backgroundColor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, ColorRGBAf& result)
{
    result = Receiver(self).GetBackgroundColor();
}

void Camera_CUSTOM_set_backgroundColor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const ColorRGBAf& value)
{
    Receiver(self).SetBackgroundColor(value);
}

int32_t Camera_Get_Custom_PropClearFlags(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return int32_t(Receiver(self).GetClearFlags());
}

// The flags go on as the plain number script code gave; this layer does no range check.
void Camera_Set_Custom_PropClearFlags(ScriptingBackendNativeObjectPtrOpaque* self, int32_t value)
{
    Receiver(self).SetClearFlags(value);
}

ScriptingBackendNativeObjectPtrOpaque* Camera_Get_Custom_PropTargetTexture(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return ICallObjectResult(Receiver(self).GetTargetTexture());
}

// A null or destroyed texture sends the camera back to the screen.
void Camera_Set_Custom_PropTargetTexture(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* texture)
{
    // The camera is resolved in a statement of its own, so the receiver check is over before the
    // texture handle is looked at. Only the camera uses the raising look-up: a missing texture is
    // a valid argument here.
    Camera& camera = Receiver(self);
    camera.SetTargetTexture(Marshalling::NativeOf<RenderTexture>(Marshalling::ToObject(texture)));
}

// Two colour targets of one size and format, with the first one's depth:
// fragment outputs 0 and 1 land in them in one render (the first is the
// camera's target texture, the second beside it). A null second, or
// the first twice, is the first alone. A device that draws into one colour
// target at a time, or two targets that differ, leave the first alone as
// the target and answer false: the caller renders the second picture in a
// pass of its own.
ScriptingBool Camera_CUSTOM_SetTargetBuffers(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* first,
                                             ScriptingBackendNativeObjectPtrOpaque* second)
{
    // Only a bad camera raises. The two textures use the look-up that gives null, because a null
    // in either place has a meaning below.
    Camera& camera = Receiver(self);
    RenderTexture* color = Marshalling::NativeOf<RenderTexture>(Marshalling::ToObject(first));
    RenderTexture* other = Marshalling::NativeOf<RenderTexture>(Marshalling::ToObject(second));
    // These cases have at most one distinct target and need no capability check. They must be
    // handled first, as the comparison further down reads through both pointers.
    if (color == nullptr || other == nullptr || other == color)
    {
        camera.SetTargetTexture(color);
        // The answer is 1 only for a first target with no second. With textures A and B: (A, null)
        // gives 1, while (A, A), (null, B) and (null, null) give 0. In the last two the camera has
        // been given a null target.
        return color != nullptr && other == nullptr ? 1 : 0;
    }
    // Both targets must match in size and colour format, be plain 2D and not be multisampled:
    // 1920x1080 beside 960x540 fails, and so does an antiAliasing of 4. The tests stop at the
    // first failure, and the two creation calls come last, so a pair that is already ruled out
    // creates no texture. If the second cannot be created, the first may have been.
    const bool fits = GetGraphicsCaps().maxMRTs >= 2 && color->GetDataWidth() == other->GetDataWidth() &&
                      color->GetDataHeight() == other->GetDataHeight() && color->GetColorFormat() == other->GetColorFormat() &&
                      color->GetDimension() == kTexDim2D && other->GetDimension() == kTexDim2D &&
                      color->GetRenderTextureDesc().antiAliasing <= 1 && other->GetRenderTextureDesc().antiAliasing <= 1 &&
                      RenderTexture::EnsureRenderTextureIsCreated(color) != nullptr &&
                      RenderTexture::EnsureRenderTextureIsCreated(other) != nullptr;
    if (!fits)
    {
        // The first target is still set, so the caller has only the second picture left to render
        // after a 0.
        camera.SetTargetTexture(color);
        return 0;
    }
    camera.SetTargetTexture(color);
    camera.SetSecondTargetTexture(other);
    return 1;
}

// Gives the camera instance IDs instead of pointers, with 0 standing for a null or destroyed
// object. Only the camera itself can raise. The margin is passed on unchanged.
void Camera_CUSTOM_SetBoundedDrawing(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* renderer,
                                     ScriptingBackendNativeObjectPtrOpaque* projector, int32_t margin)
{
    Camera& camera = Receiver(self);
    // Both arguments are looked up as plain Object, since nothing more than the instance ID is
    // needed from them.
    const Object* drawn = Marshalling::NativeOf<Object>(Marshalling::ToObject(renderer));
    const Object* viewer = Marshalling::NativeOf<Object>(Marshalling::ToObject(projector));
    camera.SetBoundedDrawing(drawn != nullptr ? drawn->GetInstanceID() : 0, viewer != nullptr ? viewer->GetInstanceID() : 0, margin);
}

// Converts its arguments as SetBoundedDrawing does, 0 for a missing object included, but calls the
// camera's adding method. Keep the two conversions alike.
void Camera_CUSTOM_AddBoundedDrawing(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* renderer,
                                     ScriptingBackendNativeObjectPtrOpaque* projector, int32_t margin)
{
    Camera& camera = Receiver(self);
    const Object* drawn = Marshalling::NativeOf<Object>(Marshalling::ToObject(renderer));
    const Object* viewer = Marshalling::NativeOf<Object>(Marshalling::ToObject(projector));
    camera.AddBoundedDrawing(drawn != nullptr ? drawn->GetInstanceID() : 0, viewer != nullptr ? viewer->GetInstanceID() : 0, margin);
}

void Camera_CUSTOM_SetBoundedBase(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* texture)
{
    Camera& camera = Receiver(self);
    const RenderTexture* base = Marshalling::NativeOf<RenderTexture>(Marshalling::ToObject(texture));
    // A null or destroyed texture becomes ID 0; the call still reaches the camera and does not
    // raise.
    camera.SetBoundedBase(base != nullptr ? base->GetInstanceID() : 0);
}

// Uses the same ID conversion as the bounded drawing calls, with 0 for either object that is
// missing.
void Camera_CUSTOM_AddBoundedBaseRegion(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* renderer,
                                        ScriptingBackendNativeObjectPtrOpaque* projector, int32_t margin)
{
    Camera& camera = Receiver(self);
    const Object* drawn = Marshalling::NativeOf<Object>(Marshalling::ToObject(renderer));
    const Object* viewer = Marshalling::NativeOf<Object>(Marshalling::ToObject(projector));
    camera.AddBoundedBaseRegion(drawn != nullptr ? drawn->GetInstanceID() : 0, viewer != nullptr ? viewer->GetInstanceID() : 0, margin);
}

// Takes any Texture, where SetBoundedBase takes only a RenderTexture. The camera's own answer
// comes back as 1 or 0, also when the ID passed is 0.
ScriptingBool Camera_CUSTOM_SetBaseImage(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* texture)
{
    Camera& camera = Receiver(self);
    const Texture* base = Marshalling::NativeOf<Texture>(Marshalling::ToObject(texture));
    return camera.SetBaseImage(base != nullptr ? base->GetInstanceID() : 0) ? 1 : 0;
}

ScriptingBool Camera_CUSTOM_SetBaseImagePixels(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t pixels, int32_t size, intptr_t rects,
                                              int32_t rectCount)
{
    Camera& camera = Receiver(self);
    // A negative size passes null pointers and zero counts, whatever the other arguments hold. It
    // has to be caught before the cast below, where -1 would become the largest size_t. A size of
    // 0 is not caught here and goes on with the pointers as given.
    if (size < 0)
        return camera.SetBaseImagePixels(nullptr, 0, nullptr, 0) ? 1 : 0;
    // The two addresses are reinterpreted, not copied, at this point: the pixels as bytes and the
    // rects as Vector4f entries. The caller's memory must therefore stay valid and in place at
    // least until this call returns.
    return camera.SetBaseImagePixels(reinterpret_cast<const uint8_t*>(pixels), size_t(size), reinterpret_cast<const Vector4f*>(rects), rectCount)
               ? 1
               : 0;
}

// The textures are converted independently, so one can be ID 0 while the other names a live
// texture. The argument order matters, because both cross as bare IDs of the same type.
ScriptingBool Camera_CUSTOM_SetBaseImageChange(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* chain,
                                              ScriptingBackendNativeObjectPtrOpaque* video)
{
    Camera& camera = Receiver(self);
    const Texture* chainTexture = Marshalling::NativeOf<Texture>(Marshalling::ToObject(chain));
    const Texture* videoTexture = Marshalling::NativeOf<Texture>(Marshalling::ToObject(video));
    return camera.SetBaseImageChange(chainTexture != nullptr ? chainTexture->GetInstanceID() : 0,
                                     videoTexture != nullptr ? videoTexture->GetInstanceID() : 0)
               ? 1
               : 0;
}

// The box is copied into the caller's storage, so later changes on the camera do not show in it.
void Camera_CUSTOM_GetLastDrawnBox_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector4f& result)
{
    result = Receiver(self).GetLastDrawnBox();
}

// Works as GetLastDrawnBox does but asks the camera for the next box. A raise leaves `result` as
// it was.
void Camera_CUSTOM_GetNextDrawnBox_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector4f& result)
{
    result = Receiver(self).GetNextDrawnBox();
}
