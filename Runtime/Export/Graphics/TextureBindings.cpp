// The internal calls of the script API's texture classes: the receiver
// resolved to its native texture of the call's class (a null, destroyed or
// mistyped one raises NullReferenceException), then the engine operation.
#include "Runtime/Export/Graphics/TextureScripting.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"

#include <cstring>

namespace
{
    template<class T>
    T& Receiver(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<T>(Marshalling::ToObject(self));
    }
    // The script object being constructed; a null one (no script code makes
    // that) is refused before anything is created.
    ScriptingObjectPtr NewObject(ScriptingBackendNativeObjectPtrOpaque* mono)
    {
        if (mono == nullptr)
            scripting_raise_exception(Scripting::CreateArgumentNullException("mono"));
        return Marshalling::ToObject(mono);
    }
    template<class T>
    ScriptingBool IsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Receiver<T>(self).GetIsReadable() ? 1 : 0;
    }
}

ScriptingBool Texture_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsReadable<Texture>(self);
}
ScriptingBool Texture2D_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsReadable<Texture2D>(self);
}
ScriptingBool Cubemap_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsReadable<Cubemap>(self);
}
ScriptingBool Texture3D_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsReadable<Texture3D>(self);
}
ScriptingBool Texture2DArray_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsReadable<Texture2DArray>(self);
}
ScriptingBool CubemapArray_Get_Custom_PropIsReadable(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return IsReadable<CubemapArray>(self);
}

int32_t Texture_CUSTOM_GetDataWidth(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver<Texture>(self).GetDataWidth();
}

int32_t Texture_CUSTOM_GetDataHeight(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return Receiver<Texture>(self).GetDataHeight();
}

int32_t Texture2D_Get_Custom_PropFormat(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // The CPU data's format when there is such data, else the stored one
    // with the unset value read as RGBA32.
    return int32_t(Receiver<Texture2D>(self).GetDataFormat());
}

ScriptingBackendNativeObjectPtrOpaque* Texture2D_Get_Custom_PropWhiteTexture()
{
    return ICallObjectResult(builtintex::GetWhiteTexture());
}

ScriptingBool Texture2D_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t width, int32_t height, int32_t mipCount,
                                                   int32_t format, uint32_t flags, intptr_t nativeTexture)
{
    return Texture2DScripting::Create(NewObject(mono), width, height, mipCount, GraphicsFormat(format), flags, nativeTexture) ? 1 : 0;
}

void Texture2D_CUSTOM_ApplyImpl(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool updateMipmaps, ScriptingBool makeNoLongerReadable)
{
    Receiver<Texture2D>(self).Apply(updateMipmaps != 0, makeNoLongerReadable != 0);
}

void Texture2D_CUSTOM_ReadPixelsImpl_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const ScriptingRectf& source, int32_t destX,
                                              int32_t destY, ScriptingBool recalculateMipMaps)
{
    Texture2D& texture = Receiver<Texture2D>(self);
    Texture2DScripting::ReadPixels(texture, source.x, source.y, source.width, source.height, destX, destY, recalculateMipMaps != 0);
}

ScriptingBool Texture2D_CUSTOM_ReadActiveTargetTopFirstImpl(int32_t x, int32_t y, int32_t width, int32_t height, intptr_t destination, int32_t size,
                                                           int32_t rowBytes)
{
    // The script ints are widened with their sign: a negative size or row
    // length is refused, never read as a large one.
    return Texture2DScripting::ReadActiveTargetTopFirst(x, y, width, height, reinterpret_cast<uint8_t*>(destination), int64_t(size),
                                                        int64_t(rowBytes))
               ? 1
               : 0;
}

ScriptingBool Texture2D_CUSTOM_LoadRawTextureDataImpl(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t data, int32_t size)
{
    Texture2D& texture = Receiver<Texture2D>(self);
    // The script int is widened with its sign; the operation refuses what
    // is negative before reading.
    return Texture2DScripting::LoadRawData(texture, reinterpret_cast<const void*>(data), int64_t(size)) ? 1 : 0;
}

// The texture's CPU data, shared (one reference more) without copying; null
// after logging when the texture keeps no bytes.
namespace
{
    struct SharedDataHold
    {
        SharedTextureData* data;
        explicit SharedDataHold(const Texture2D& texture) : data(texture.AcquireSharedTextureData()) {}
        ~SharedDataHold()
        {
            if (data != nullptr)
                data->Release();
        }
        SharedDataHold(const SharedDataHold&) = delete;
        SharedDataHold& operator=(const SharedDataHold&) = delete;
        bool HasBytes() const { return data != nullptr && data->GetData() != nullptr; }
    };
    void LogWhenNotReadable(const Texture2D& texture)
    {
        if (!texture.GetIsReadable())
            ErrorString("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player");
    }
    ScriptingClassPtr ByteClass()
    {
        ScriptingClassPtr byteClass = scripting_class_from_name(scripting_get_corlib(), "System", "Byte");
        if (byteClass == nullptr)
            scripting_raise_exception(Scripting::CreateArgumentException("Cannot unmarshal. No scripting class type for element!"));
        return byteClass;
    }
}

// One allocation: the script array, filled straight from the texture's
// bytes.
ScriptingBackendNativeArrayPtrOpaque* Texture2D_CUSTOM_GetRawTextureData(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Texture2D& texture = Receiver<Texture2D>(self);
    SharedDataHold hold(texture);
    if (!hold.HasBytes())
        LogWhenNotReadable(texture);
    const size_t size = hold.HasBytes() ? size_t(hold.data->GetImageSize()) : 0;
    ScriptingArrayPtr array = scripting_array_new(ByteClass(), 1, size);
    if (size != 0)
        std::memcpy(scripting_array_element_ptr(array, 0, 1), hold.data->GetData(), size);
    return Marshalling::ToOpaque(array);
}

// No allocation: the bytes go into the caller's array. Answers the byte
// count, 0 (after logging) when the texture keeps no bytes, or -1 when the
// array is shorter than the data (nothing is written).
int32_t Texture2D_CUSTOM_CopyRawTextureDataImpl(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeArrayPtrOpaque* destination)
{
    Texture2D& texture = Receiver<Texture2D>(self);
    ScriptingArrayPtr array = Marshalling::ToArray(destination);
    if (array == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("destination"));
    SharedDataHold hold(texture);
    if (!hold.HasBytes())
    {
        LogWhenNotReadable(texture);
        return 0;
    }
    const uint64_t size = hold.data->GetImageSize();
    if (size > uint64_t(INT32_MAX) || size > scripting_array_length(array))
        return -1;
    if (size != 0)
        std::memcpy(scripting_array_element_ptr(array, 0, 1), hold.data->GetData(), size_t(size));
    return int32_t(size);
}

// The per-frame upload of a texture that keeps no CPU copy: the caller's
// bytes go straight to the GPU. Refused (false, logged) for a texture that
// keeps one, or for too few bytes.
ScriptingBool Texture2D_CUSTOM_UploadRawTextureDataImpl(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t data, int32_t size)
{
    Texture2D& texture = Receiver<Texture2D>(self);
    return Texture2D_CUSTOM_UploadRawTextureRectImpl(self, data, size, 0, 0, texture.GetDataWidth(), texture.GetDataHeight()) != 0 ? 1 : 0;
}

int32_t Texture2D_CUSTOM_UploadRawTextureRectImpl(ScriptingBackendNativeObjectPtrOpaque* self, intptr_t data, int32_t size, int32_t x,
                                                  int32_t firstRow, int32_t width, int32_t rowCount)
{
    Texture2D& texture = Receiver<Texture2D>(self);
    if (size < 0)
    {
        ErrorStringMsg("UploadRawTextureData: a size of %d bytes is refused", size);
        return int32_t(TextureUploadSent::kNothing);
    }
    return int32_t(texture.UploadRawTextureRectToGpu(reinterpret_cast<const void*>(data), size_t(size), x, firstRow, width, rowCount));
}

ScriptingBool Cubemap_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t size, int32_t mipCount, int32_t format,
                                                 uint32_t flags, intptr_t nativeTexture)
{
    return TextureCreationScripting::CreateCubemap(NewObject(mono), size, mipCount, GraphicsFormat(format), flags, nativeTexture)
               ? 1
               : 0;
}

ScriptingBool Texture3D_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t width, int32_t height, int32_t depth,
                                                   int32_t mipCount, int32_t format, uint32_t flags)
{
    return TextureCreationScripting::CreateTexture3D(NewObject(mono), width, height, depth, mipCount, GraphicsFormat(format), flags)
               ? 1
               : 0;
}

ScriptingBool Texture2DArray_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t width, int32_t height,
                                                        int32_t depth, int32_t mipCount, int32_t format, uint32_t flags)
{
    return TextureCreationScripting::CreateTexture2DArray(NewObject(mono), width, height, depth, mipCount, GraphicsFormat(format),
                                                          flags)
               ? 1
               : 0;
}

ScriptingBool CubemapArray_CUSTOM_Internal_CreateImpl(ScriptingBackendNativeObjectPtrOpaque* mono, int32_t size, int32_t cubemapCount,
                                                      int32_t mipCount, int32_t format, uint32_t flags)
{
    return TextureCreationScripting::CreateCubemapArray(NewObject(mono), size, cubemapCount, mipCount, GraphicsFormat(format),
                                                        flags)
               ? 1
               : 0;
}
