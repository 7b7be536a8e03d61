#pragma once
// What the compositing needs of the engine, as thin interfaces: textures,
// render textures, materials, cameras, renderers and the scene objects that
// carry them, the objects the compositing creates (textures, materials by
// name), and the error log. The script components implement them over the
// script graphics classes; tests implement them with fakes, and the pixel
// tests over the OpenGL ES device. Nothing here renders by itself: a camera
// renders when the engine renders it, and the adapter then raises the
// camera callbacks (CameraCallbacks.h).
//
// Ownership: textures and materials are shared assets (std::shared_ptr): a
// parameter, a material and the texture cache may all hold one. Scene
// objects (game objects with their cameras and renderers) belong to the
// scene; the compositing holds plain pointers to them and destroys them only
// through the factory that made them (PassObjects). A destroyed camera is a
// null pointer to whoever asks again.
//
// Main thread only, like everything in the compositing; no locks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::compositing
{
struct Vector4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    friend bool operator==(const Vector4&, const Vector4&) = default;
};

struct Color
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    friend bool operator==(const Color&, const Color&) = default;
};

// The engine's texture format codes the compositing uses.
enum TextureFormatCode : int32_t
{
    kTextureRGB24 = 3,
    kTextureRGBA32 = 4,
    kTextureARGB32 = 5,
    kTextureBGRA32 = 14,
    kTextureR8 = 63,
};

// Camera clear flags.
enum CameraClearFlags : int32_t
{
    kClearSkybox = 1,
    kClearSolidColor = 2,
    kClearDepthOnly = 3,
    kClearNothing = 4,
};

// What a texture's upload of a rectangle sent (Texture2D::LoadAndApplyRect):
// nothing (refused), the rectangle alone, or its rows whole (or the whole
// image). Whoever tracks what the texture holds counts whole rows as held,
// so a later ask for those rows sends none of them again.
enum class UploadSent
{
    kNothing,
    kRectangle,
    kRows,
};

class Texture
{
public:
    virtual ~Texture() = default;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
};

// A readable texture with a CPU copy.
class Texture2D : public Texture
{
public:
    virtual int32_t GetFormat() const = 0;
    // Copies exactly the texture's data size from `data` into the CPU copy.
    // False (and the engine's error logged, nothing copied) for null data,
    // a size of 0 or a size below the texture's data size.
    virtual bool LoadRawTextureData(const void* data, size_t size) = 0;
    // Uploads the CPU copy to the GPU.
    virtual void Apply(bool updateMipmaps) = 0;
    // The CPU copy's bytes, written into `bytes` (resized; capacity reused).
    virtual void GetRawTextureData(std::vector<uint8_t>& bytes) const = 0;
    // The CPU copy's bytes without a copy of the caller's: a view of
    // storage the texture keeps, valid until the next read of this texture
    // or its destruction. By default GetRawTextureData into that storage;
    // a texture that can hand out its own bytes saves that copy. A reader
    // that runs every frame keeps its storage: no allocation once the size
    // is known.
    virtual std::span<const uint8_t> ViewRawTextureData() const
    {
        GetRawTextureData(m_RawBytes);
        return m_RawBytes;
    }
    // LoadRawTextureData then Apply(false): the texture shows `data` on the
    // GPU when this returns, and the caller may reuse `data` at once. A
    // texture made by CreateUploadTexture2D may skip the CPU copy and
    // upload straight from `data`. False as LoadRawTextureData (nothing
    // uploaded).
    virtual bool LoadAndApply(const void* data, size_t size)
    {
        if (!LoadRawTextureData(data, size))
            return false;
        Apply(false);
        return true;
    }
    // The rows [firstRow, firstRow + rowCount) (row 0 the data's first) of
    // `data`, which holds the whole image, shown on the GPU when this
    // returns: a texture made by CreateUploadTexture2D sends those rows
    // alone once it holds a picture; any other, and its first fill, takes
    // the whole image (LoadAndApply), which is always right. False as
    // LoadAndApply, and for rows outside the texture (nothing uploaded).
    virtual bool LoadAndApplyRows(const void* data, size_t size, int32_t firstRow, int32_t rowCount)
    {
        if (firstRow < 0 || rowCount < 0 || firstRow > GetHeight() - rowCount)
            return false;
        return LoadAndApply(data, size);
    }
    // The columns [x, x + width) of those rows, as LoadAndApplyRows: a
    // texture made by CreateUploadTexture2D sends that rectangle alone
    // where its device takes one; any other sends what LoadAndApplyRows
    // sends, which is always right, and says so (kRows). kNothing where
    // LoadAndApplyRows is false, and for columns outside the texture.
    virtual UploadSent LoadAndApplyRect(const void* data, size_t size, int32_t x, int32_t firstRow, int32_t width, int32_t rowCount)
    {
        if (x < 0 || width < 0 || x > GetWidth() - width)
            return UploadSent::kNothing;
        return LoadAndApplyRows(data, size, firstRow, rowCount) ? UploadSent::kRows : UploadSent::kNothing;
    }

private:
    // ViewRawTextureData's storage by default.
    mutable std::vector<uint8_t> m_RawBytes;
};

class RenderTexture : public Texture
{
public:
    // Frees the GPU resources; the object stays usable.
    virtual void Release() = 0;
};

// A material instance. Property names are shader property texts; a null
// texture clears the property.
class Material
{
public:
    virtual ~Material() = default;
    virtual void SetFloat(std::string_view name, float value) = 0;
    virtual void SetInt(std::string_view name, int32_t value) = 0;
    virtual void SetVector(std::string_view name, const Vector4& value) = 0;
    virtual void SetColor(std::string_view name, const Color& value) = 0;
    virtual void SetTexture(std::string_view name, std::shared_ptr<Texture> texture) = 0;
};

class Camera
{
public:
    virtual ~Camera() = default;
    virtual float GetDepth() const = 0;
    virtual void SetDepth(float depth) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Null renders to the screen.
    virtual std::shared_ptr<RenderTexture> GetTargetTexture() const = 0;
    virtual void SetTargetTexture(std::shared_ptr<RenderTexture> texture) = 0;
    // Two colour targets of one render: fragment outputs 0 and 1 of what
    // the camera draws land in `first` and `second`, from the next render
    // on, with the depth of `first`. True when the camera draws into both;
    // false when it cannot (the device draws one target at a time, the two
    // differ in size or format, or this camera has no such targets), and
    // `first` alone is then its target. GetTargetTexture answers `first`
    // either way; SetTargetTexture goes back to one target.
    virtual bool SetTargetTextures(std::shared_ptr<RenderTexture> first, std::shared_ptr<RenderTexture> second)
    {
        (void)second;
        SetTargetTexture(std::move(first));
        return false;
    }
    virtual void SetClearFlags(int32_t flags) = 0;
};

class MeshRenderer
{
public:
    virtual ~MeshRenderer() = default;
    // The renderer's own material instance (made from the shared material
    // on first access), or null when it has none.
    virtual Material* GetMaterial() = 0;
    virtual void SetMaterial(std::shared_ptr<Material> material) = 0;
};

// A scene object as the compositing sees it.
class GameObject
{
public:
    virtual ~GameObject() = default;
    virtual std::string_view GetName() const = 0;
    // The camera on this object itself, or null.
    virtual Camera* GetCamera() = 0;
    // The first camera on this object or its ancestors, active or not, or null.
    virtual Camera* GetCameraInParent() = 0;
    // The first mesh renderer on this object or its active children, or null.
    virtual MeshRenderer* GetRenderer() = 0;
    // Re-parents, keeping the world pose; null makes it a root object.
    virtual void SetParent(GameObject* parent) = 0;
};

// The error log (the engine's error line).
class CompositingLog
{
public:
    virtual ~CompositingLog() = default;
    virtual void LogError(std::string_view message) = 0;
};

// The assets the compositing makes or finds.
class GraphicsFactory
{
public:
    virtual ~GraphicsFactory() = default;
    // A readable texture; null when the engine refuses the description.
    virtual std::shared_ptr<Texture2D> CreateTexture2D(int32_t width, int32_t height, int32_t format,
                                                       bool mipChain) = 0;
    // A texture of one level that is only ever filled with LoadAndApply and
    // sampled on the GPU, never read on the CPU: a factory may make it
    // without a CPU copy, so a frame costs one copy (the upload) instead of
    // two. By default a readable texture without a mip chain.
    virtual std::shared_ptr<Texture2D> CreateUploadTexture2D(int32_t width, int32_t height, int32_t format)
    {
        return CreateTexture2D(width, height, format, false);
    }
    // The screen's stored channel order, for an upload that the display
    // may copy onto the screen: the texture format (kTextureRGBA32 red
    // first, kTextureBGRA32 blue first) a texture of width x height needs
    // for the device to copy it onto the screen as it is, a memory copy;
    // 0 where the device makes no such copy (another size, a device
    // without it: the default), and an upload then keeps its image's order.
    // Asked of the device each time (the screen may be made again in
    // another order); cheap, no allocation.
    virtual int32_t ScreenCopyFormat(int32_t width, int32_t height)
    {
        (void)width;
        (void)height;
        return 0;
    }
    // The rect (`x` from the left, `bottomRow` its lowest row counted from
    // the bottom, as a target holds its picture) of the active render
    // target as RGBA32 straight into the caller's `destination`, top row
    // first, `rowBytes` from one row's start to the next: no texture and
    // no copy between. False (the engine's error logged, no byte written)
    // for an empty rect or one not inside the target, rows shorter than
    // the rect's, or a destination that ends before its last row does.
    virtual bool ReadActiveTargetTopFirst(int32_t x, int32_t bottomRow, int32_t width, int32_t height, std::span<uint8_t> destination,
                                          size_t rowBytes) = 0;
    // Decodes PNG or JPEG bytes into the texture, replacing its size and
    // format. False when the bytes cannot be decoded.
    virtual bool LoadImage(Texture2D& texture, std::span<const uint8_t> bytes) = 0;
    // The material asset at an engine resource path, or null.
    virtual std::shared_ptr<Material> LoadMaterial(std::string_view resourcePath) = 0;
    // The engine's built-in white texture.
    virtual std::shared_ptr<Texture> WhiteTexture() = 0;
    // The application's streaming-assets folder (absolute).
    virtual std::string StreamingAssetsPath() = 0;
};
} // namespace tavrin::compositing
