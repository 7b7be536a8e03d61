// The script API's graphics classes as script code sees them: the texture
// family (Texture, Texture2D, Cubemap, Texture3D, Texture2DArray,
// CubemapArray), RenderTexture with its descriptor, Shader, Material, and
// the static format and quality questions, each a thin layer over the
// engine's internal calls. Registered by the core module
// (CoreModuleAssembly.cpp); another assembly imports them with
// ImportGraphicsClasses after ImportCoreModuleClasses and ImportMeshClasses.
//
// Construction makes the engine object at once: a texture description the
// engine refuses raises ZeltoEngine.ZeltoException "Failed to create
// texture because of invalid parameters."; a material made from a null or
// destroyed shader or source raises ArgumentNullException ("shader",
// "source"). Property names may be given as text or as the ID of
// Shader.PropertyToID. Threads and errors as in CoreModuleClasses.h.
#pragma once

#include "ScriptAPI/CoreModule/MeshClasses.h"

namespace ZeltoEngine
{
// The engine's creation flags and the legacy formats the constructors name.
enum TextureCreationFlags : int32_t
{
    kCreationNone = 0,
    kCreationMipChain = 1,
};
enum TextureFormat : int32_t
{
    kFormatRGBA32 = 4,
};

struct Rect
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rect";
    static constexpr bool kValueType = true;
    float x;
    float y;
    float width;
    float height;

    void Construct(float rx, float ry, float rwidth, float rheight)
    {
        x = rx;
        y = ry;
        width = rwidth;
        height = rheight;
    }
    // x, y, width, height; two NaNs are equal.
    bool Equals(Rect other)
    {
        const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return same(x, other.x) && same(y, other.y) && same(width, other.width) && same(height, other.height);
    }
    bool EqualsObject(PelmarObject* other)
    {
        const Rect* value = UnboxedExactly<Rect>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode() { return CombineHashes4(FloatHash(x), FloatHash(width), FloatHash(y), FloatHash(height)); }
    PelmarString* ToString()
    {
        return ZeltoString::FormatFloats("(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})", {x, y, width, height});
    }
};

// The engine's render-texture description: thirteen 32-bit words, the
// layout the engine copies in and out.
struct RenderTextureDescriptor
{
    static constexpr const char* kScriptName = "ZeltoEngine.RenderTextureDescriptor";
    static constexpr bool kValueType = true;
    int32_t width;
    int32_t height;
    int32_t msaaSamples;
    int32_t volumeDepth;
    int32_t mipCount;
    int32_t graphicsFormat;
    int32_t stencilFormat;
    int32_t depthBufferFormat;
    int32_t dimension;
    int32_t shadowSamplingMode;
    int32_t vrUsage;
    int32_t flags;
    int32_t memoryless;
};

// The static format questions of the engine's format tables.
struct GraphicsFormatUtility
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Rendering.GraphicsFormatUtility";
    PelmarObject header;

    static int32_t GetGraphicsFormat(int32_t textureFormat, bool isSRGB)
    {
        static pelmar::InternalCall<int32_t(int32_t, uint8_t)> s_Call(
            "ZeltoEngine.Experimental.Rendering.GraphicsFormatUtility::GetGraphicsFormat_Native_TextureFormat(ZeltoEngine.TextureFormat,"
            "System.Boolean)");
        return s_Call(textureFormat, isSRGB ? 1 : 0);
    }
    static int32_t GetGraphicsFormatForRenderTexture(int32_t renderTextureFormat, bool isSRGB)
    {
        static pelmar::InternalCall<int32_t(int32_t, uint8_t)> s_Call(
            "ZeltoEngine.Experimental.Rendering.GraphicsFormatUtility::GetGraphicsFormat_Native_RenderTextureFormat("
            "ZeltoEngine.RenderTextureFormat,System.Boolean)");
        return s_Call(renderTextureFormat, isSRGB ? 1 : 0);
    }
    static bool IsSRGBFormat(int32_t graphicsFormat)
    {
        static pelmar::InternalCall<uint8_t(int32_t)> s_Call(
            "ZeltoEngine.Experimental.Rendering.GraphicsFormatUtility::IsSRGBFormat(ZeltoEngine.Experimental.Rendering.GraphicsFormat)");
        return s_Call(graphicsFormat) != 0;
    }
    static bool IsCompressedTextureFormat(int32_t textureFormat)
    {
        static pelmar::InternalCall<uint8_t(int32_t)> s_Call(
            "ZeltoEngine.Experimental.Rendering.GraphicsFormatUtility::IsCompressedTextureFormat(ZeltoEngine.TextureFormat)");
        return s_Call(textureFormat) != 0;
    }
};

struct QualitySettings
{
    static constexpr const char* kScriptName = "ZeltoEngine.QualitySettings";
    PelmarObject header;

    // 0 gamma, 1 linear.
    static int32_t GetActiveColorSpace()
    {
        static pelmar::InternalCall<int32_t()> s_Call("ZeltoEngine.QualitySettings::get_activeColorSpace()");
        return s_Call();
    }
};

// ---- textures -------------------------------------------------------------

struct Texture
{
    static constexpr const char* kScriptName = "ZeltoEngine.Texture";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    int32_t GetWidth()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Texture::GetDataWidth()");
        return s_Call(Self());
    }
    int32_t GetHeight()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Texture::GetDataHeight()");
        return s_Call(Self());
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Texture::get_isReadable()");
        return s_Call(Self()) != 0;
    }

    // The mip count a constructor asks for: the full chain with the flag.
    static int32_t MipCountOf(int32_t flags) { return (flags & kCreationMipChain) != 0 ? -1 : 1; }
    static void CheckCreated(bool created)
    {
        if (!created)
            ThrowZeltoException("Failed to create texture because of invalid parameters.");
    }
};

struct Texture2D
{
    static constexpr const char* kScriptName = "ZeltoEngine.Texture2D";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }

    // new Texture2D(width, height): RGBA32 with a full mip chain, sRGB in a
    // linear project.
    void Construct(int32_t width, int32_t height) { Construct(width, height, kFormatRGBA32, true); }
    void Construct(int32_t width, int32_t height, int32_t textureFormat, bool mipChain)
    {
        const int32_t format = GraphicsFormatUtility::GetGraphicsFormat(textureFormat, true);
        const int32_t flags = mipChain ? kCreationMipChain : kCreationNone;
        Texture::CheckCreated(Internal_CreateImpl(this, width, height, mipChain ? -1 : 1, format, flags, IntPtr{}));
    }
    // new Texture2D(width, height, GraphicsFormat, TextureCreationFlags).
    void ConstructWithGraphicsFormat(int32_t width, int32_t height, int32_t graphicsFormat, int32_t flags)
    {
        Texture::CheckCreated(Internal_CreateImpl(this, width, height, Texture::MipCountOf(flags), graphicsFormat, flags, IntPtr{}));
    }
    static bool Internal_CreateImpl(Texture2D* mono, int32_t width, int32_t height, int32_t mipCount, int32_t format, int32_t flags,
                                    IntPtr nativeTexture)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t, IntPtr)> s_Call(
            "ZeltoEngine.Texture2D::Internal_CreateImpl(ZeltoEngine.Texture2D,System.Int32,System.Int32,System.Int32,"
            "ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags,System.IntPtr)");
        return s_Call(mono != nullptr ? mono->Self() : nullptr, width, height, mipCount, format, flags, nativeTexture) != 0;
    }

    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Texture2D::get_isReadable()");
        return s_Call(Self()) != 0;
    }
    int32_t GetFormat()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Texture2D::get_format()");
        return s_Call(Self());
    }
    static Texture2D* GetWhiteTexture()
    {
        static pelmar::InternalCall<Texture2D*()> s_Call("ZeltoEngine.Texture2D::get_whiteTexture()");
        return s_Call();
    }
    void Apply() { Apply(true, false); }
    void Apply(bool updateMipmaps, bool makeNoLongerReadable)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t, uint8_t)> s_Call("ZeltoEngine.Texture2D::ApplyImpl(System.Boolean,System.Boolean)");
        s_Call(Self(), updateMipmaps ? 1 : 0, makeNoLongerReadable ? 1 : 0);
    }
    void ReadPixels(Rect source, int32_t destX, int32_t destY, bool recalculateMipMaps)
    {
        static pelmar::InternalCall<void(PelmarObject*, Rect*, int32_t, int32_t, uint8_t)> s_Call(
            "ZeltoEngine.Texture2D::ReadPixelsImpl_Injected(ZeltoEngine.Rect&,System.Int32,System.Int32,System.Boolean)");
        s_Call(Self(), &source, destX, destY, recalculateMipMaps ? 1 : 0);
    }
    // Every byte of the texture's data (all mip levels); an empty array for
    // a texture without readable pixels (the engine logs why).
    pelmar::ArrayRef<uint8_t> GetRawTextureData()
    {
        static pelmar::InternalCall<PelmarArray*(PelmarObject*)> s_Call("ZeltoEngine.Texture2D::GetRawTextureData()");
        return pelmar::ArrayRef<uint8_t>(s_Call(Self()));
    }
    // Replaces the texture's data with the bytes; a null array raises
    // ArgumentNullException "data", too few bytes raise the engine's
    // refusal as ZeltoException "LoadRawTextureData: not enough data provided
    // (will result in overread).".
    void LoadRawTextureData(pelmar::ArrayRef<uint8_t> data)
    {
        if (data.Get() == nullptr)
            pelmar::Throw("ArgumentNullException", "data");
        const IntPtr first = data.Length() == 0 ? IntPtr{} : IntPtr(reinterpret_cast<intptr_t>(data.Elements().data()));
        if (!LoadRawTextureDataImpl(first, int32_t(data.Length())))
            ThrowZeltoException("LoadRawTextureData: not enough data provided (will result in overread).");
    }
    bool LoadRawTextureDataImpl(IntPtr data, int32_t size)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, IntPtr, int32_t)> s_Call(
            "ZeltoEngine.Texture2D::LoadRawTextureDataImpl(System.IntPtr,System.Int32)");
        return s_Call(Self(), data, size) != 0;
    }
    // Sets mip 0 of an RGBA32 texture from width x height colours (row by
    // row from the bottom), through the texture's raw data: other levels
    // keep their bytes until Apply rebuilds them. A texture that is not
    // readable or not RGBA32 raises ArgumentException; a colour count other
    // than width x height raises ArgumentException.
    void SetPixels32(pelmar::ArrayRef<Color32> colors)
    {
        if (colors.Get() == nullptr)
            pelmar::Throw("ArgumentNullException", "colors");
        if (!GetIsReadable())
            pelmar::Throw("ArgumentException", "Texture is not readable.");
        if (GetFormat() != kFormatRGBA32)
            pelmar::Throw("ArgumentException", "SetPixels32 needs an RGBA32 texture.");
        const int64_t pixels = int64_t(base.GetWidth()) * base.GetHeight();
        if (int64_t(colors.Length()) != pixels)
            pelmar::Throw("ArgumentException", "Array size must be at least width*height.");
        pelmar::ArrayRef<uint8_t> bytes = GetRawTextureData();
        if (int64_t(bytes.Length()) < pixels * 4)
            pelmar::Throw("ArgumentException", "Texture is not readable.");
        auto out = bytes.MutableElements();
        auto in = colors.Elements();
        for (int64_t i = 0; i < pixels; ++i)
        {
            out[size_t(4 * i + 0)] = in[size_t(i)].r;
            out[size_t(4 * i + 1)] = in[size_t(i)].g;
            out[size_t(4 * i + 2)] = in[size_t(i)].b;
            out[size_t(4 * i + 3)] = in[size_t(i)].a;
        }
        LoadRawTextureData(bytes);
    }
    // The colour at (x, y) of mip 0 of an RGBA32 texture, from its raw data;
    // out-of-range coordinates raise ArgumentOutOfRangeException.
    Color32 GetPixel32(int32_t x, int32_t y)
    {
        if (x < 0 || y < 0 || x >= base.GetWidth() || y >= base.GetHeight())
            pelmar::Throw("ArgumentOutOfRangeException", "The pixel lies outside the texture.");
        if (GetFormat() != kFormatRGBA32)
            pelmar::Throw("ArgumentException", "GetPixel32 needs an RGBA32 texture.");
        pelmar::ArrayRef<uint8_t> bytes = GetRawTextureData();
        const size_t at = size_t(4 * (int64_t(y) * base.GetWidth() + x));
        if (bytes.Length() < at + 4)
            pelmar::Throw("ArgumentException", "Texture is not readable.");
        auto b = bytes.Elements();
        return Color32{b[at], b[at + 1], b[at + 2], b[at + 3]};
    }
};

struct Cubemap
{
    static constexpr const char* kScriptName = "ZeltoEngine.Cubemap";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    // new Cubemap(size, GraphicsFormat, TextureCreationFlags).
    void Construct(int32_t size, int32_t graphicsFormat, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, IntPtr)> s_Call(
            "ZeltoEngine.Cubemap::Internal_CreateImpl(ZeltoEngine.Cubemap,System.Int32,System.Int32,ZeltoEngine.Experimental.Rendering."
            "GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags,System.IntPtr)");
        Texture::CheckCreated(s_Call(Self(), size, Texture::MipCountOf(flags), graphicsFormat, flags, IntPtr{}) != 0);
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Cubemap::get_isReadable()");
        return s_Call(Self()) != 0;
    }
};

struct Texture3D
{
    static constexpr const char* kScriptName = "ZeltoEngine.Texture3D";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    void Construct(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Texture3D::Internal_CreateImpl(ZeltoEngine.Texture3D,System.Int32,System.Int32,System.Int32,System.Int32,"
            "ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags)");
        Texture::CheckCreated(s_Call(Self(), width, height, depth, Texture::MipCountOf(flags), graphicsFormat, flags) != 0);
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Texture3D::get_isReadable()");
        return s_Call(Self()) != 0;
    }
};

struct Texture2DArray
{
    static constexpr const char* kScriptName = "ZeltoEngine.Texture2DArray";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    void Construct(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Texture2DArray::Internal_CreateImpl(ZeltoEngine.Texture2DArray,System.Int32,System.Int32,System.Int32,"
            "System.Int32,ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags)");
        Texture::CheckCreated(s_Call(Self(), width, height, depth, Texture::MipCountOf(flags), graphicsFormat, flags) != 0);
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Texture2DArray::get_isReadable()");
        return s_Call(Self()) != 0;
    }
};

struct CubemapArray
{
    static constexpr const char* kScriptName = "ZeltoEngine.CubemapArray";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    void Construct(int32_t faceSize, int32_t cubemapCount, int32_t graphicsFormat, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.CubemapArray::Internal_CreateImpl(ZeltoEngine.CubemapArray,System.Int32,System.Int32,System.Int32,"
            "ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags)");
        Texture::CheckCreated(s_Call(Self(), faceSize, cubemapCount, Texture::MipCountOf(flags), graphicsFormat, flags) != 0);
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.CubemapArray::get_isReadable()");
        return s_Call(Self()) != 0;
    }
};

struct RenderTexture
{
    static constexpr const char* kScriptName = "ZeltoEngine.RenderTexture";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    // new RenderTexture(width, height, depth bits).
    void Construct(int32_t width, int32_t height, int32_t depth)
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.RenderTexture::Internal_Create(ZeltoEngine.RenderTexture)");
        s_Call(Self());
        SetWidth(width);
        SetHeight(height);
        SetDepth(depth);
    }
    // new RenderTexture(descriptor).
    void ConstructWithDescriptor(RenderTextureDescriptor descriptor)
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.RenderTexture::Internal_Create(ZeltoEngine.RenderTexture)");
        s_Call(Self());
        SetDescriptor(descriptor);
    }
    int32_t GetWidth()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.RenderTexture::get_width()");
        return s_Call(Self());
    }
    void SetWidth(int32_t value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.RenderTexture::set_width(System.Int32)");
        s_Call(Self(), value);
    }
    int32_t GetHeight()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.RenderTexture::get_height()");
        return s_Call(Self());
    }
    void SetHeight(int32_t value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.RenderTexture::set_height(System.Int32)");
        s_Call(Self(), value);
    }
    void SetDepth(int32_t bits)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.RenderTexture::set_depth(System.Int32)");
        s_Call(Self(), bits);
    }
    int32_t GetDepth() { return GetDescriptor().depthBufferFormat == 0 ? 0 : GetDescriptor().depthBufferFormat == 1 ? 16 : 24; }
    void SetGraphicsFormat(int32_t format)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.RenderTexture::set_graphicsFormat(ZeltoEngine.Experimental.Rendering.GraphicsFormat)");
        s_Call(Self(), format);
    }
    int32_t GetGraphicsFormat() { return GetDescriptor().graphicsFormat; }
    RenderTextureDescriptor GetDescriptor()
    {
        RenderTextureDescriptor descriptor{};
        static pelmar::InternalCall<void(PelmarObject*, RenderTextureDescriptor*)> s_Call(
            "ZeltoEngine.RenderTexture::GetDescriptor_Injected(ZeltoEngine.RenderTextureDescriptor&)");
        s_Call(Self(), &descriptor);
        return descriptor;
    }
    void SetDescriptor(RenderTextureDescriptor descriptor)
    {
        static pelmar::InternalCall<void(PelmarObject*, RenderTextureDescriptor*)> s_Call(
            "ZeltoEngine.RenderTexture::SetRenderTextureDescriptor_Injected(ZeltoEngine.RenderTextureDescriptor&)");
        s_Call(Self(), &descriptor);
    }
    void SetSRGBReadWrite(bool sRGB)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.RenderTexture::SetSRGBReadWrite(System.Boolean)");
        s_Call(Self(), sRGB ? 1 : 0);
    }
    void Release()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.RenderTexture::Release()");
        s_Call(Self());
    }
};

// ---- shaders and materials -------------------------------------------------

struct Shader
{
    static constexpr const char* kScriptName = "ZeltoEngine.Shader";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    // The shader of that name (or the name's current form); null when none.
    static Shader* Find(PelmarString* name)
    {
        static pelmar::InternalCall<Shader*(PelmarString*)> s_Call("ZeltoEngine.Shader::Find(System.String)");
        return s_Call(name);
    }
    static int32_t PropertyToID(PelmarString* name)
    {
        static pelmar::InternalCall<int32_t(PelmarString*)> s_Call("ZeltoEngine.Shader::PropertyToID(System.String)");
        return s_Call(name);
    }
};

struct Material
{
    static constexpr const char* kScriptName = "ZeltoEngine.Material";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    // new Material(shader), new Material(source), new Material(text).
    void ConstructWithShader(Shader* shader)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Material::CreateWithShader(ZeltoEngine.Material,ZeltoEngine.Shader)");
        s_Call(Self(), shader != nullptr ? shader->Self() : nullptr);
    }
    void ConstructWithMaterial(Material* source)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.Material::CreateWithMaterial(ZeltoEngine.Material,ZeltoEngine.Material)");
        s_Call(Self(), source != nullptr ? source->Self() : nullptr);
    }
    void ConstructWithString(PelmarString*)
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Material::CreateWithString(ZeltoEngine.Material)");
        s_Call(Self());
    }
    void SetShader(Shader* shader)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call("ZeltoEngine.Material::set_shader(ZeltoEngine.Shader)");
        s_Call(Self(), shader != nullptr ? shader->Self() : nullptr);
    }
    void SetFloat(PelmarString* name, float value) { SetFloatImpl(Shader::PropertyToID(name), value); }
    void SetFloatImpl(int32_t nameID, float value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t, float)> s_Call("ZeltoEngine.Material::SetFloatImpl(System.Int32,System.Single)");
        s_Call(Self(), nameID, value);
    }
    void SetColor(PelmarString* name, Color value) { SetColorImpl(Shader::PropertyToID(name), value); }
    void SetColorImpl(int32_t nameID, Color value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t, Color*)> s_Call(
            "ZeltoEngine.Material::SetColorImpl_Injected(System.Int32,ZeltoEngine.Color&)");
        s_Call(Self(), nameID, &value);
    }
    void SetTexture(PelmarString* name, Texture* texture) { SetTextureImpl(Shader::PropertyToID(name), texture); }
    void SetTextureImpl(int32_t nameID, Texture* texture)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t, PelmarObject*)> s_Call(
            "ZeltoEngine.Material::SetTextureImpl(System.Int32,ZeltoEngine.Texture)");
        s_Call(Self(), nameID, texture != nullptr ? texture->Self() : nullptr);
    }
};

struct ComputeShader
{
    static constexpr const char* kScriptName = "ZeltoEngine.ComputeShader";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    // The kernel's index; an unknown name raises ArgumentException.
    int32_t FindKernel(PelmarString* name)
    {
        static pelmar::InternalCall<int32_t(PelmarObject*, PelmarString*)> s_Call("ZeltoEngine.ComputeShader::FindKernel(System.String)");
        return s_Call(Self(), name);
    }
};

// Registers the classes above in the core module.
void RegisterGraphicsClasses(pelmar::Registration& registration);

// Makes them known to another script assembly (after ImportMeshClasses).
inline bool ImportGraphicsClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    return registration.Import<Rect>(image) && registration.Import<RenderTextureDescriptor>(image) &&
           registration.Import<GraphicsFormatUtility>(image) && registration.Import<QualitySettings>(image) &&
           registration.Import<Texture>(image) && registration.Import<Texture2D>(image) && registration.Import<Cubemap>(image) &&
           registration.Import<Texture3D>(image) && registration.Import<Texture2DArray>(image) &&
           registration.Import<CubemapArray>(image) && registration.Import<RenderTexture>(image) && registration.Import<Shader>(image) &&
           registration.Import<Material>(image) && registration.Import<ComputeShader>(image);
}
} // namespace ZeltoEngine
