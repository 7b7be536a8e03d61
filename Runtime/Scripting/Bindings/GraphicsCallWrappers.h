#pragma once
// The internal-call wrappers of the graphics classes (textures, render
// textures, shaders, materials, the device's capabilities and the format
// utility), defined beside the graphics code (Runtime/Export/Graphics) and
// named here so the registration list can point at them without including
// a graphics header. Names follow InternalCallWrappers.h.
//
// Every instance call checks its receiver first: a null or destroyed one
// raises NullReferenceException with an empty message and changes nothing.
// Object arguments other than the receiver reach the engine as null when
// null or destroyed, except the two material copies (ArgumentNullException
// "shader" and "source"). Every other failure is the engine operation's
// own: logged, or a false result; the call returns normally.
//
// Threads: the script caller's; the operations behind them are main-thread
// engine code.
#include "Runtime/Scripting/Bindings/Marshalling.h"

#include <cstdint>

struct ColorRGBAf;
struct Vector4f;
struct RenderTextureDesc;
// ZeltoEngine.Rect: x, y, width, height.
struct ScriptingRectf
{
    float x;
    float y;
    float width;
    float height;
};

// --- Texture and its subclasses (TextureBindings.cpp)
ScriptingBool Texture_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self);
int32_t Texture_CUSTOM_GetDataWidth(ScriptingBackendNativeObjectPtrOpaque* self);
int32_t Texture_CUSTOM_GetDataHeight(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool Texture2D_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool Cubemap_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool Texture3D_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool Texture2DArray_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool CubemapArray_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self);
int32_t Texture2D_Get_Custom_PropFormat(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBackendNativeObjectPtrOpaque* Texture2D_Get_Custom_PropWhiteTexture();
ScriptingBool Texture2D_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t width, int32_t height, int32_t mipCount,
                                                   int32_t format, uint32_t flags, intptr_t nativeTexture);
void Texture2D_CUSTOM_ApplyImpl(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool updateMipmaps, ScriptingBool makeNoLongerReadable);
void Texture2D_CUSTOM_ReadPixelsImpl_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const ScriptingRectf& source, int32_t destX,
                                              int32_t destY, ScriptingBool recalculateMipMaps);
// The size is sign-extended as the script side's int; a negative one is
// refused before anything is copied.
ScriptingBool Texture2D_CUSTOM_LoadRawTextureDataImpl(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t data, int32_t size);
ScriptingBackendNativeArrayPtrOpaque* Texture2D_CUSTOM_GetRawTextureData(ScriptingBackendNativeObjectPtrOpaque* self);
int32_t Texture2D_CUSTOM_CopyRawTextureDataImpl(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeArrayPtrOpaque* destination);
ScriptingBool Texture2D_CUSTOM_UploadRawTextureDataImpl(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t data, int32_t size);
// A rectangle of the whole image at `data` (Texture2D::UploadRawTextureRectToGpu):
// what went, as TextureUploadSent's value (0 nothing, 1 the rectangle, 2 its
// rows whole).
int32_t Texture2D_CUSTOM_UploadRawTextureRectImpl(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t data, int32_t size, int32_t x,
                                                  int32_t firstRow, int32_t width, int32_t rowCount);
// The active target's rect into the caller's memory, top row first
// (Texture2DScripting::ReadActiveTargetTopFirst); static.
ScriptingBool Texture2D_CUSTOM_ReadActiveTargetTopFirstImpl(int32_t x, int32_t y, int32_t width, int32_t height, intptr_t destination, int32_t size,
                                                           int32_t rowBytes);
ScriptingBool Cubemap_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t size, int32_t mipCount, int32_t format,
                                                 uint32_t flags, intptr_t nativeTexture);
ScriptingBool Texture3D_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t width, int32_t height, int32_t depth,
                                                   int32_t mipCount, int32_t format, uint32_t flags);
ScriptingBool Texture2DArray_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t width, int32_t height,
                                                        int32_t depth, int32_t mipCount, int32_t format, uint32_t flags);
ScriptingBool CubemapArray_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t size, int32_t cubemapCount,
                                                      int32_t mipCount, int32_t format, uint32_t flags);

// --- RenderTexture (RenderTextureBindings.cpp)
int32_t RenderTexture_Get_Custom_PropWidth(ScriptingBackendNativeObjectPtrOpaque* self);
void RenderTexture_Set_Custom_PropWidth(ScriptingBackendNativeObjectPtrOpaque* self, int32_t width);
int32_t RenderTexture_Get_Custom_PropHeight(ScriptingBackendNativeObjectPtrOpaque* self);
void RenderTexture_Set_Custom_PropHeight(ScriptingBackendNativeObjectPtrOpaque* self, int32_t height);
void RenderTexture_Set_Custom_PropGraphicsFormat(ScriptingBackendNativeObjectPtrOpaque* self, int32_t format);
void RenderTexture_CUSTOM_Release(ScriptingBackendNativeObjectPtrOpaque* self);
void RenderTexture_CUSTOM_SetSRGBReadWrite(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool sRGB);
void RenderTexture_CUSTOM_Internal_Create(ScriptingBackendNativeObjectPtrOpaque* mono);
void RenderTexture_CUSTOM_SetRenderTextureDescriptor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const RenderTextureDesc& desc);
void RenderTexture_CUSTOM_GetDescriptor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, RenderTextureDesc& desc);
void RenderTexture_Set_Custom_PropDepth(ScriptingBackendNativeObjectPtrOpaque* self, int32_t bits);

// --- Shader and Material (MaterialBindings.cpp)
ScriptingBackendNativeObjectPtrOpaque* Shader_CUSTOM_Find(ScriptingBackendNativeStringPtrOpaque* name);
int32_t Shader_CUSTOM_PropertyToID(ScriptingBackendNativeStringPtrOpaque* name);
void Material_CUSTOM_CreateWithShader(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* shader);
void Material_CUSTOM_CreateWithMaterial(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* source);
void Material_CUSTOM_CreateWithString(ScriptingBackendNativeObjectPtrOpaque* self);
void Material_Set_Custom_PropShader(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* shader);
void Material_CUSTOM_SetFloatImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t name, float value);
void Material_CUSTOM_SetColorImpl_Injected(ScriptingBackendNativeObjectPtrOpaque* self, int32_t name, const ColorRGBAf& value);
void Material_CUSTOM_SetTextureImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t name, ScriptingBackendNativeObjectPtrOpaque* texture);

// --- ComputeShader (ComputeShaderBindings.cpp): an unknown kernel raises
// ArgumentException "Kernel '<name>' not found.".
int32_t ComputeShader_CUSTOM_FindKernel(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* name);

// --- SystemInfo, GraphicsFormatUtility, QualitySettings, SpriteAtlasManager
// (GraphicsCapsBindings.cpp)
ScriptingBool SystemInfo_CUSTOM_IsFormatSupported(int32_t format, int32_t usage);
ScriptingBool SystemInfo_CUSTOM_SupportsTextureFormatNative(int32_t format);
int32_t SystemInfo_CUSTOM_GetCompatibleFormat(int32_t format, int32_t usage);
int32_t SystemInfo_CUSTOM_GetGraphicsFormat(int32_t defaultFormat);
int32_t SystemInfo_CUSTOM_GetGraphicsDeviceType();
int32_t SystemInfo_CUSTOM_GetScreenCopyFormat(int32_t width, int32_t height);
ScriptingBool GraphicsFormatUtility_CUSTOM_IsCompressedTextureFormat(int32_t format);
ScriptingBool GraphicsFormatUtility_CUSTOM_IsSRGBFormat(int32_t format);
int32_t GraphicsFormatUtility_CUSTOM_GetGraphicsFormat_Native_RenderTextureFormat(int32_t format, ScriptingBool sRGB);
int32_t GraphicsFormatUtility_CUSTOM_GetGraphicsFormat_Native_TextureFormat(int32_t format, ScriptingBool sRGB);
int32_t QualitySettings_Get_Custom_PropActiveColorSpace();
void SpriteAtlasManager_CUSTOM_Register(ScriptingBackendNativeObjectPtrOpaque* spriteAtlas);

// --- Camera (CameraBindings.cpp): one setting of the engine camera each; a
// null or destroyed texture given to set_targetTexture means the screen.
float Camera_Get_Custom_PropNearClipPlane(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropNearClipPlane(ScriptingBackendNativeObjectPtrOpaque* self, float value);
float Camera_Get_Custom_PropFarClipPlane(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropFarClipPlane(ScriptingBackendNativeObjectPtrOpaque* self, float value);
void Camera_Set_Custom_PropFieldOfView(ScriptingBackendNativeObjectPtrOpaque* self, float value);
float Camera_Get_Custom_PropOrthographicSize(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropOrthographicSize(ScriptingBackendNativeObjectPtrOpaque* self, float value);
ScriptingBool Camera_Get_Custom_PropOrthographic(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropOrthographic(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value);
float Camera_Get_Custom_PropDepth(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropDepth(ScriptingBackendNativeObjectPtrOpaque* self, float value);
void Camera_Set_Custom_PropAspect(ScriptingBackendNativeObjectPtrOpaque* self, float value);
int32_t Camera_Get_Custom_PropCullingMask(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropCullingMask(ScriptingBackendNativeObjectPtrOpaque* self, int32_t value);
void Camera_CUSTOM_get_backgroundColor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, ColorRGBAf& result);
void Camera_CUSTOM_set_backgroundColor_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const ColorRGBAf& value);
int32_t Camera_Get_Custom_PropClearFlags(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropClearFlags(ScriptingBackendNativeObjectPtrOpaque* self, int32_t value);
ScriptingBackendNativeObjectPtrOpaque* Camera_Get_Custom_PropTargetTexture(ScriptingBackendNativeObjectPtrOpaque* self);
void Camera_Set_Custom_PropTargetTexture(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* texture);
// Bounded drawing (Camera::SetBoundedDrawing): a null renderer draws the
// whole target again, a null projector projects with the camera itself.
void Camera_CUSTOM_SetBoundedDrawing(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* renderer,
                                     ScriptingBackendNativeObjectPtrOpaque* projector, int32_t margin);
// Two colour targets for one render (Camera::SetTargetBuffers): whether the
// camera draws into both; else the first alone is its target.
ScriptingBool Camera_CUSTOM_SetTargetBuffers(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* first,
                                             ScriptingBackendNativeObjectPtrOpaque* second);
// One more object whose box the camera draws (Camera::AddBoundedDrawing):
// the union of the boxes; a null renderer draws the whole target again.
void Camera_CUSTOM_AddBoundedDrawing(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* renderer,
                                     ScriptingBackendNativeObjectPtrOpaque* projector, int32_t margin);
// The render texture a bounded render copies into its target first
// (Camera::SetBoundedBase); null or destroyed: none.
void Camera_CUSTOM_SetBoundedBase(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* texture);
// One more object whose box bounds the base copy (Camera::AddBoundedBaseRegion);
// a null renderer empties the list (the whole base again).
void Camera_CUSTOM_AddBoundedBaseRegion(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* renderer,
                                        ScriptingBackendNativeObjectPtrOpaque* projector, int32_t margin);
// The texture a screen camera starts each render from (Camera::SetBaseImage):
// whether it was taken; null or destroyed removes it.
ScriptingBool Camera_CUSTOM_SetBaseImage(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* texture);
// The base image's CPU pixels and drawn rects for the next render (Camera::SetBaseImagePixels);
// `rects` points at `rectCount` x 4 floats.
ScriptingBool Camera_CUSTOM_SetBaseImagePixels(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t pixels, int32_t size, intptr_t rects,
                                              int32_t rectCount);
// What the next render draws over those pixels: the change plane of two textures (Camera::SetBaseImageChange).
ScriptingBool Camera_CUSTOM_SetBaseImageChange(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* chain,
                                              ScriptingBackendNativeObjectPtrOpaque* video);
void Camera_CUSTOM_GetLastDrawnBox_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector4f& result);
// The box of the next render as the scene stands now (Camera::GetNextDrawnBox).
void Camera_CUSTOM_GetNextDrawnBox_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector4f& result);

// --- Renderer (RendererBindings.cpp): slot 0's material, made per renderer
// on read (GetAndAssignInstantiatedMaterial) and made to exist on write; a
// null or destroyed material given to SetMaterial empties the slot.
ScriptingBackendNativeObjectPtrOpaque* Renderer_CUSTOM_GetMaterial(ScriptingBackendNativeObjectPtrOpaque* self);
void Renderer_CUSTOM_SetMaterial(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* material);
void Renderer_Set_Custom_PropEnabled(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value);
ScriptingBackendNativeArrayPtrOpaque* Renderer_CUSTOM_GetSharedMaterialArray(ScriptingBackendNativeObjectPtrOpaque* self);
// Whether the renderer's bounded-drawing box narrows to where its main
// texture can be sampled non-zero (SetBoundedDrawingByMainTexture): the
// renderer draws that texture times a colour over 0.
void Renderer_CUSTOM_SetBoundedDrawingByMainTexture(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool enabled);

// --- Mesh, beside the mesh's own calls (RendererBindings.cpp): the vertex
// count, and Clear (Mesh::Clear).
int32_t Mesh_Get_Custom_PropVertexCount(ScriptingBackendNativeObjectPtrOpaque* self);
void Mesh_CUSTOM_ClearImpl(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool keepVertexLayout);

// --- Screen (ScreenBindings.cpp): the installed screen manager's size, 0
// without one.
int32_t Screen_Get_Custom_PropWidth();
int32_t Screen_Get_Custom_PropHeight();

// --- Render hooks (RenderHookBindings.cpp): the two graphics-settings flags
// (false without the settings manager); the camera list of the render
// context whose record's handle is given (a null handle is answered like a
// call outside the pipeline call: logged, 0 cameras or null); the light
// getters, each reading the light's current record.
ScriptingBool GraphicsSettings_Get_Custom_PropLightsUseLinearIntensity();
ScriptingBool GraphicsSettings_CUSTOM_AllowEnlightenSupportForUpgradedProject();
int32_t ScriptableRenderContext_CUSTOM_GetNumberOfCameras_Internal_Injected(const void* context);
ScriptingBackendNativeObjectPtrOpaque* ScriptableRenderContext_CUSTOM_GetCamera_Internal_Injected(const void* context, int32_t index);
int32_t Light_Get_Custom_PropType(ScriptingBackendNativeObjectPtrOpaque* self);
void Light_CUSTOM_get_color_Injected(ScriptingBackendNativeObjectPtrOpaque* self, ColorRGBAf& result);
float Light_Get_Custom_PropIntensity(ScriptingBackendNativeObjectPtrOpaque* self);
float Light_Get_Custom_PropBounceIntensity(ScriptingBackendNativeObjectPtrOpaque* self);
float Light_Get_Custom_PropRange(ScriptingBackendNativeObjectPtrOpaque* self);
float Light_Get_Custom_PropSpotAngle(ScriptingBackendNativeObjectPtrOpaque* self);
int32_t Light_Get_Custom_PropShadows(ScriptingBackendNativeObjectPtrOpaque* self);

// --- The runtime reflection system (ReflectionSystemScripting.cpp): the
// built-in update (no realtime probe in this build: false) and the dirty
// mark of the engine's hook.
ScriptingBool BuiltinRuntimeReflectionSystem_CUSTOM_BuiltinUpdate();
void ScriptableRuntimeReflectionSystemSettings_CUSTOM_ScriptingDirtyReflectionSystemInstance();
