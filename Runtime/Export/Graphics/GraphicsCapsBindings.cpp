// The internal calls of ZeltoEngine.SystemInfo (the device's capabilities),
// the graphics-format utility, the quality settings' colour space and the
// sprite-atlas registration: static calls, no receiver.
#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"
#include "Runtime/Export/Graphics/ScriptingGraphicsCaps.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

// The format and usage numbers go on as script code gave them. The wrapper only turns the answer
// into 1 or 0.
ScriptingBool SystemInfo_CUSTOM_IsFormatSupported(int32_t format, int32_t usage)
{
    return ScriptingGraphicsCaps::IsFormatSupported(format, usage) ? 1 : 0;
}

ScriptingBool SystemInfo_CUSTOM_SupportsTextureFormatNative(int32_t format)
{
    return ScriptingGraphicsCaps::SupportsTextureFormat(format) ? 1 : 0;
}

// Answers with a format number, not with a yes or no as IsFormatSupported does.
int32_t SystemInfo_CUSTOM_GetCompatibleFormat(int32_t format, int32_t usage)
{
    return ScriptingGraphicsCaps::GetCompatibleFormat(format, usage);
}

int32_t SystemInfo_CUSTOM_GetGraphicsFormat(int32_t defaultFormat)
{
    return ScriptingGraphicsCaps::GetGraphicsFormat(defaultFormat);
}

int32_t SystemInfo_CUSTOM_GetGraphicsDeviceType()
{
    return ScriptingGraphicsCaps::GetGraphicsDeviceType();
}

// The size is passed on unchanged; nothing is checked at this level.
int32_t SystemInfo_CUSTOM_GetScreenCopyFormat(int32_t width, int32_t height)
{
    return ScriptingGraphicsCaps::GetScreenCopyFormat(width, height);
}

ScriptingBool GraphicsFormatUtility_CUSTOM_IsCompressedTextureFormat(int32_t format)
{
    return GraphicsFormatUtilityScripting::IsCompressedTextureFormat(format) ? 1 : 0;
}

ScriptingBool GraphicsFormatUtility_CUSTOM_IsSRGBFormat(int32_t format)
{
    return GraphicsFormatUtilityScripting::IsSRGBFormat(format) ? 1 : 0;
}

// The number is read as a render texture format, while the next call reads its number as a texture
// format. The two must not be swapped, because both cross as plain int32_t and the compiler cannot
// tell them apart. Any non-zero sRGB asks for the sRGB form.
int32_t GraphicsFormatUtility_CUSTOM_GetGraphicsFormat_Native_RenderTextureFormat(int32_t format, ScriptingBool sRGB)
{
    return GraphicsFormatUtilityScripting::GetGraphicsFormatForRenderTextureFormat(format, sRGB != 0);
}

int32_t GraphicsFormatUtility_CUSTOM_GetGraphicsFormat_Native_TextureFormat(int32_t format, ScriptingBool sRGB)
{
    return GraphicsFormatUtilityScripting::GetGraphicsFormatForTextureFormat(format, sRGB != 0);
}

// The colour space comes from the engine's active one and crosses as its plain number.
int32_t QualitySettings_Get_Custom_PropActiveColorSpace()
{
    return GetActiveColorSpace();
}

void SpriteAtlasManager_CUSTOM_Register(ScriptingBackendNativeObjectPtrOpaque* spriteAtlas)
{
    // A null or destroyed atlas names instance ID 0: nothing is registered.
    SpriteAtlas* atlas = Marshalling::NativeOf<SpriteAtlas>(Marshalling::ToObject(spriteAtlas));
    // The manager can be absent too, and the call then returns without registering or raising.
    // Both pointers have to be tested before the registration.
    SpriteAtlasManager* manager = GetSpriteAtlasManager();
    if (atlas != nullptr && manager != nullptr)
        manager->Register(atlas);
}
