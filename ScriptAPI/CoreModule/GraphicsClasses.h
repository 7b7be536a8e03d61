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

#include <cstddef>
#include <string>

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
// The engine's graphics formats and default-format kinds as script types of
// their own (their values are the engine's).
enum class GraphicsFormat : int32_t
{
    None = 0,
};
enum class DefaultFormat : int32_t
{
    LDR = 0,
    HDR = 1,
};

// What a format is checked for: textures are sampled, render textures
// rendered to.
enum FormatUsageValue : int32_t
{
    kUsageSample = 0,
    kUsageRender = 4,
};
// The render-texture format that stands for the device's default colour
// format, and the read-write modes of the render-texture format lookup.
enum RenderTextureFormatValue : int32_t
{
    kRenderTextureFormatDefault = 7,
};
enum RenderTextureReadWrite : int32_t
{
    kReadWriteDefault = 0,
    kReadWriteLinear = 1,
    kReadWriteSRGB = 2,
};

// A rectangle as script code holds it: four floats in the native
// rectangle's order, so internal calls hand it over by address. The fields
// keep the names stored files carry; script code reads them through the
// read-only properties x, y, width and height.
struct Rect
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rect";
    static constexpr bool kValueType = true;
    float m_XMin;
    float m_YMin;
    float m_Width;
    float m_Height;

    void Construct(float x, float y, float width, float height)
    {
        m_XMin = x;
        m_YMin = y;
        m_Width = width;
        m_Height = height;
    }
    float GetX() { return m_XMin; }
    float GetY() { return m_YMin; }
    float GetWidth() { return m_Width; }
    float GetHeight() { return m_Height; }
    // x, y, width, height; two NaNs are equal.
    bool Equals(Rect other)
    {
        const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return same(m_XMin, other.m_XMin) && same(m_YMin, other.m_YMin) && same(m_Width, other.m_Width) &&
               same(m_Height, other.m_Height);
    }
    bool EqualsObject(PelmarObject* other)
    {
        const Rect* value = UnboxedExactly<Rect>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode()
    {
        return CombineHashes4(FloatHash(m_XMin), FloatHash(m_Width), FloatHash(m_YMin), FloatHash(m_Height));
    }
    PelmarString* ToString()
    {
        return ZeltoString::FormatFloats("(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})",
                                         {m_XMin, m_YMin, m_Width, m_Height});
    }
};
static_assert(sizeof(Rect) == 16 && offsetof(Rect, m_Height) == 12, "the native rectangle's layout");

// The engine's render-texture description: thirteen 32-bit words, the
// layout the engine copies in and out. The depth buffer is kept as a format
// index (0 none, 1 16 bits, 2 24 bits); depthBufferBits turns it into bits
// through depthFormatBits, and an index outside that table (a descriptor
// filled by hand or by a bad copy) reads as 0 bits rather than past it.
struct RenderTextureDescriptor
{
    static constexpr const char* kScriptName = "ZeltoEngine.RenderTextureDescriptor";
    static constexpr bool kValueType = true;
    // Flag bits of _flags the script side sets itself.
    static constexpr int32_t kFlagMipMap = 1;
    static constexpr int32_t kFlagAutoGenerateMips = 2;
    static constexpr int32_t kFlagSRGB = 4;
    static constexpr int32_t kFlagAllowVerticalFlip = 128;
    static constexpr int32_t depthFormatBits[3] = {0, 16, 24};

    int32_t width;
    int32_t height;
    int32_t msaaSamples;
    int32_t volumeDepth;
    int32_t mipCount;
    int32_t _graphicsFormat;
    int32_t stencilFormat;
    int32_t _depthBufferBits;
    int32_t dimension;
    int32_t shadowSamplingMode;
    int32_t vrUsage;
    int32_t _flags;
    int32_t memoryless;

    // new RenderTextureDescriptor(width, height, colorFormat, depthBufferBits,
    // mipCount): flags 130 (auto mips, flip allowed), plus 4 for an sRGB
    // colour format; one sample, one slice, a 2D texture.
    void Construct(int32_t w, int32_t h, int32_t colorFormat, int32_t depthBits, int32_t mips);
    int32_t GetGraphicsFormat() { return _graphicsFormat; }
    // Stores the format and keeps the sRGB flag in step with it.
    void SetGraphicsFormat(int32_t format);
    int32_t GetDepthBufferBits()
    {
        return _depthBufferBits >= 0 && _depthBufferBits < 3 ? depthFormatBits[_depthBufferBits] : 0;
    }
    // <= 0 none, <= 16 the 16-bit buffer, anything larger 24 bits.
    void SetDepthBufferBits(int32_t bits) { _depthBufferBits = bits <= 0 ? 0 : bits <= 16 ? 1 : 2; }
    void SetOrClearRenderTextureCreationFlag(bool on, int32_t flag) { _flags = on ? (_flags | flag) : (_flags & ~flag); }
    int32_t GetFlags() { return _flags; }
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
    // The render-texture lookup by read-write mode: Default follows the
    // active colour space, Linear never asks for sRGB, sRGB always does.
    static int32_t GetGraphicsFormatForReadWrite(int32_t renderTextureFormat, int32_t readWrite);
    // No format of this system is crunch-compressed.
    static bool IsCrunchFormat(int32_t) { return false; }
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
    // A creation the engine refused raises ZeltoException with the kind's
    // text (2D, cube and 3D textures share the default one).
    static constexpr const char* kCreateFailed = "Failed to create texture because of invalid parameters.";
    static void CheckCreated(bool created, const char* failure = kCreateFailed)
    {
        if (!created)
            ThrowZeltoException(failure);
    }

    // Whether a constructor may go on with the legacy format: a format the
    // device samples, or a compressed one (with a warning, the engine
    // decompresses it); anything else logs an error with the texture as
    // context and answers false, leaving the script object without an
    // engine texture.
    bool ValidateFormat(int32_t textureFormat);
    // The same for a graphics format and a usage: unsupported logs an error
    // naming both and answers false.
    bool ValidateFormat(int32_t graphicsFormat, int32_t usage);
    // Raises ZeltoException "Texture '<name>' is not readable, ..." for the
    // CPU-side calls on a texture without a readable copy.
    [[noreturn]] void ThrowNonReadable();
};

struct Texture2D
{
    static constexpr const char* kScriptName = "ZeltoEngine.Texture2D";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }

    // new Texture2D(width, height): RGBA32 with a full mip chain, sRGB in a
    // linear project (flags 1).
    void Construct(int32_t width, int32_t height) { ConstructFull(width, height, kFormatRGBA32, -1, false, IntPtr{}); }
    // new Texture2D(width, height, format, mipChain): one level without the
    // chain (flags 0).
    void Construct(int32_t width, int32_t height, int32_t textureFormat, bool mipChain)
    {
        ConstructFull(width, height, textureFormat, mipChain ? -1 : 1, false, IntPtr{});
    }
    // new Texture2D(width, height, format, mipCount, linear, nativeTexture):
    // a format the device refuses logs and leaves the script object without
    // an engine texture; an engine refusal raises ZeltoException.
    void ConstructFull(int32_t width, int32_t height, int32_t textureFormat, int32_t mipCount, bool linear, IntPtr nativeTexture)
    {
        if (!base.ValidateFormat(textureFormat))
            return;
        const int32_t format = GraphicsFormatUtility::GetGraphicsFormat(textureFormat, !linear);
        int32_t flags = mipCount != 1 ? kCreationMipChain : kCreationNone;
        if (GraphicsFormatUtility::IsCrunchFormat(textureFormat))
            flags |= 64;
        Texture::CheckCreated(Internal_CreateImpl(this, width, height, mipCount, format, flags, nativeTexture));
    }
    // new Texture2D(width, height, GraphicsFormat, TextureCreationFlags):
    // the caller's flags unchanged.
    void ConstructWithGraphicsFormat(int32_t width, int32_t height, int32_t graphicsFormat, int32_t flags)
    {
        if (!base.ValidateFormat(graphicsFormat, kUsageSample))
            return;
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
    // Uploads the CPU copy; a texture that is no longer readable raises
    // ZeltoException with its name.
    void Apply(bool updateMipmaps, bool makeNoLongerReadable)
    {
        if (!GetIsReadable())
            base.ThrowNonReadable();
        static pelmar::InternalCall<void(PelmarObject*, uint8_t, uint8_t)> s_Call("ZeltoEngine.Texture2D::ApplyImpl(System.Boolean,System.Boolean)");
        s_Call(Self(), updateMipmaps ? 1 : 0, makeNoLongerReadable ? 1 : 0);
    }
    // Copies the rectangle of the active render target into the CPU copy at
    // (destX, destY); the texture keeps its storage, so reading each frame
    // into the same texture allocates nothing.
    void ReadPixels(Rect source, int32_t destX, int32_t destY) { ReadPixels(source, destX, destY, true); }
    void ReadPixels(Rect source, int32_t destX, int32_t destY, bool recalculateMipMaps)
    {
        if (!GetIsReadable())
            base.ThrowNonReadable();
        static pelmar::InternalCall<void(PelmarObject*, Rect*, int32_t, int32_t, uint8_t)> s_Call(
            "ZeltoEngine.Texture2D::ReadPixelsImpl_Injected(ZeltoEngine.Rect&,System.Int32,System.Int32,System.Boolean)");
        s_Call(Self(), &source, destX, destY, recalculateMipMaps ? 1 : 0);
    }
    // Copies the rectangle (x, y its bottom-left pixel, as ReadPixels
    // counts its source) of the active render target as RGBA32 straight
    // into `size` bytes at `destination`, top row first, rows `rowBytes`
    // apart: no texture and no array between, so a reader that runs every
    // frame into the same memory allocates nothing. A null destination
    // raises ArgumentNullException "destination"; an empty rectangle or
    // one outside the target, rows shorter than the rectangle's or too few
    // bytes raise ZeltoException (the engine logs which) with no byte
    // written.
    static void ReadActiveTargetTopFirst(int32_t x, int32_t y, int32_t width, int32_t height, IntPtr destination, int32_t size, int32_t rowBytes)
    {
        if (destination == IntPtr{})
            pelmar::Throw("ArgumentNullException", "destination");
        static pelmar::InternalCall<uint8_t(int32_t, int32_t, int32_t, int32_t, IntPtr, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Texture2D::ReadActiveTargetTopFirstImpl(System.Int32,System.Int32,System.Int32,System.Int32,System.IntPtr,System.Int32,"
            "System.Int32)");
        if (s_Call(x, y, width, height, destination, size, rowBytes) == 0)
            ThrowZeltoException("ReadPixels: the rectangle could not be read into the memory given (outside the render target, or too little memory).");
    }
    // Every byte of the texture's data (all mip levels); an empty array for
    // a texture without readable pixels (the engine logs why).
    pelmar::ArrayRef<uint8_t> GetRawTextureData()
    {
        static pelmar::InternalCall<PelmarArray*(PelmarObject*)> s_Call("ZeltoEngine.Texture2D::GetRawTextureData()");
        return pelmar::ArrayRef<uint8_t>(s_Call(Self()));
    }
    // The same bytes copied into the caller's array, so a reader that runs
    // every frame allocates nothing: answers the byte count (0, after the
    // engine's log, for a texture without readable pixels). A null array
    // raises ArgumentNullException "destination"; one shorter than the data
    // raises ArgumentException and is left unchanged.
    int32_t GetRawTextureData(pelmar::ArrayRef<uint8_t> destination)
    {
        if (destination.Get() == nullptr)
            pelmar::Throw("ArgumentNullException", "destination");
        static pelmar::InternalCall<int32_t(PelmarObject*, PelmarArray*)> s_Call(
            "ZeltoEngine.Texture2D::CopyRawTextureDataImpl(System.Byte[])");
        const int32_t copied = s_Call(Self(), destination.Get());
        if (copied < 0)
            pelmar::Throw("ArgumentException", "The destination array is shorter than the texture's data.");
        return copied;
    }
    // Replaces the texture's data with the bytes; a null array raises
    // ArgumentNullException "data"; the rest as the pointer form.
    void LoadRawTextureData(pelmar::ArrayRef<uint8_t> data)
    {
        if (data.Get() == nullptr)
            pelmar::Throw("ArgumentNullException", "data");
        const IntPtr first = data.Length() == 0 ? IntPtr{} : IntPtr(reinterpret_cast<intptr_t>(data.Elements().data()));
        LoadRawTextureData(first, int32_t(data.Length()));
    }
    // Copies the texture's CPU data size from the caller's bytes in one
    // block (the caller may reuse them on return; Apply uploads them). A
    // texture that is not readable raises ZeltoException with its name; no
    // data (null or size 0) only logs an error; fewer bytes than the data
    // size raise ZeltoException "LoadRawTextureData: not enough data
    // provided (will result in overread).".
    void LoadRawTextureData(IntPtr data, int32_t size)
    {
        if (!GetIsReadable())
            base.ThrowNonReadable();
        if (data == IntPtr{} || size == 0)
        {
            LogNoData();
            return;
        }
        if (!LoadRawTextureDataImpl(data, size))
            ThrowZeltoException("LoadRawTextureData: not enough data provided (will result in overread).");
    }
    // The per-frame upload of a texture only the GPU reads (a camera
    // image): after Apply(false, true) has made the texture no longer
    // readable and dropped its CPU copy, the bytes go straight to the GPU
    // in one copy, with nothing kept (the caller may reuse them on return).
    // A texture that is still readable raises ZeltoException (it keeps a
    // CPU copy: LoadRawTextureData + Apply); no data (null or size 0) only
    // logs an error; fewer bytes than the texture's data raise
    // ZeltoException.
    void UploadRawTextureData(IntPtr data, int32_t size)
    {
        if (!DirectUploadHasData(data, size))
            return;
        static pelmar::InternalCall<uint8_t(PelmarObject*, IntPtr, int32_t)> s_Call(
            "ZeltoEngine.Texture2D::UploadRawTextureDataImpl(System.IntPtr,System.Int32)");
        if (s_Call(Self(), data, size) == 0)
            ThrowZeltoException("UploadRawTextureData: the data could not be uploaded (too few bytes, or the texture keeps a CPU copy).");
    }
    // The columns [x, x + width) of the rows [firstRow, firstRow +
    // rowCount) of the image (row 0 its first) out of `data`, which holds
    // the whole image, as UploadRawTextureData sends it (the whole image on
    // the first upload; the rows whole on a device that takes no
    // rectangle); a rectangle outside the image raises ZeltoException as
    // too few bytes do. Returns whether the rows went whole (or the whole
    // image), so a caller that tracks what the texture holds counts them;
    // false when the rectangle alone went, or nothing (no data).
    bool UploadRawTextureRect(IntPtr data, int32_t size, int32_t x, int32_t firstRow, int32_t width, int32_t rowCount)
    {
        if (!DirectUploadHasData(data, size))
            return false;
        // 0 nothing sent, 1 the rectangle, 2 its rows whole.
        static pelmar::InternalCall<int32_t(PelmarObject*, IntPtr, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Texture2D::UploadRawTextureRectImpl(System.IntPtr,System.Int32,System.Int32,System.Int32,System.Int32,System.Int32)");
        const int32_t sent = s_Call(Self(), data, size, x, firstRow, width, rowCount);
        if (sent == 0)
            ThrowZeltoException("UploadRawTextureData: the data could not be uploaded (too few bytes, a rectangle outside the image, or the texture keeps a CPU copy).");
        return sent == 2;
    }
    // A direct upload's checks before the call: a readable texture raises
    // ZeltoException, no data (null or size 0) only logs (false).
    bool DirectUploadHasData(IntPtr data, int32_t size)
    {
        if (GetIsReadable())
            ThrowZeltoException("UploadRawTextureData: the texture is readable; fill it with LoadRawTextureData and Apply.");
        if (data == IntPtr{} || size == 0)
        {
            LogNoData();
            return false;
        }
        return true;
    }
    // The same from an array; a null array raises ArgumentNullException "data".
    void UploadRawTextureData(pelmar::ArrayRef<uint8_t> data)
    {
        if (data.Get() == nullptr)
            pelmar::Throw("ArgumentNullException", "data");
        const IntPtr first = data.Length() == 0 ? IntPtr{} : IntPtr(reinterpret_cast<intptr_t>(data.Elements().data()));
        UploadRawTextureData(first, int32_t(data.Length()));
    }
    void LogNoData();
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

// The four layered kinds share one set of constructor rules: a legacy
// format or a graphics format the device cannot sample logs an error and
// leaves the script object without an engine texture; a default format is
// first turned into the device's graphics format; a creation the engine
// refuses raises ZeltoException with the kind's own text. TextureFormat,
// GraphicsFormat, DefaultFormat and TextureCreationFlags are distinct script
// types, so forms of the same length stay apart.
struct LayeredTextureRules
{
    // The flags a legacy constructor computes: a chain unless one level.
    static int32_t FlagsForMipCount(int32_t mipCount) { return mipCount != 1 ? kCreationMipChain : kCreationNone; }
    static int32_t MipCountForChain(bool mipChain) { return mipChain ? kGenerateAllMips : 1; }
    // Texture.GenerateAllMips.
    static constexpr int32_t kGenerateAllMips = -1;
};

struct Cubemap
{
    static constexpr const char* kScriptName = "ZeltoEngine.Cubemap";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    void Construct(int32_t width, DefaultFormat format, TextureCreationFlags flags)
    {
        Construct(width, GraphicsFormat(SystemInfo::GetGraphicsFormat(int32_t(format))), flags);
    }
    // Validated, then made directly with the whole chain.
    void Construct(int32_t width, GraphicsFormat format, TextureCreationFlags flags)
    {
        if (!base.ValidateFormat(int32_t(format), kUsageSample))
            return;
        Create(width, LayeredTextureRules::kGenerateAllMips, int32_t(format), int32_t(flags), IntPtr{});
    }
    void Construct(int32_t width, GraphicsFormat format, TextureCreationFlags flags, int32_t mipCount)
    {
        if (!base.ValidateFormat(int32_t(format), kUsageSample))
            return;
        Create(width, mipCount, int32_t(format), int32_t(flags), IntPtr{});
    }
    void Construct(int32_t width, TextureFormat format, int32_t mipCount) { ConstructLegacy(width, format, mipCount, IntPtr{}); }
    void Construct(int32_t width, TextureFormat format, int32_t mipCount, IntPtr nativeTexture)
    {
        ConstructLegacy(width, format, mipCount, nativeTexture);
    }
    void Construct(int32_t width, TextureFormat format, bool mipChain, IntPtr nativeTexture)
    {
        ConstructLegacy(width, format, LayeredTextureRules::MipCountForChain(mipChain), nativeTexture);
    }
    void Construct(int32_t width, TextureFormat format, bool mipChain)
    {
        ConstructLegacy(width, format, LayeredTextureRules::MipCountForChain(mipChain), IntPtr{});
    }
    // Cube faces are never sRGB-converted from a legacy format.
    void ConstructLegacy(int32_t width, TextureFormat format, int32_t mipCount, IntPtr nativeTexture)
    {
        if (!base.ValidateFormat(int32_t(format)))
            return;
        Create(width, mipCount, GraphicsFormatUtility::GetGraphicsFormat(int32_t(format), false),
               LayeredTextureRules::FlagsForMipCount(mipCount), nativeTexture);
    }
    void Create(int32_t width, int32_t mipCount, int32_t format, int32_t flags, IntPtr nativeTexture)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, IntPtr)> s_Call(
            "ZeltoEngine.Cubemap::Internal_CreateImpl(ZeltoEngine.Cubemap,System.Int32,System.Int32,ZeltoEngine.Experimental.Rendering."
            "GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags,System.IntPtr)");
        Texture::CheckCreated(s_Call(Self(), width, mipCount, format, flags, nativeTexture) != 0);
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
    void Construct(int32_t width, int32_t height, int32_t depth, DefaultFormat format, TextureCreationFlags flags)
    {
        Construct(width, height, depth, GraphicsFormat(SystemInfo::GetGraphicsFormat(int32_t(format))), flags);
    }
    void Construct(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, TextureCreationFlags flags)
    {
        Construct(width, height, depth, format, flags, LayeredTextureRules::kGenerateAllMips);
    }
    void Construct(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, TextureCreationFlags flags, int32_t mipCount)
    {
        if (!base.ValidateFormat(int32_t(format), kUsageSample))
            return;
        Create(width, height, depth, mipCount, int32_t(format), int32_t(flags));
    }
    // Volumes are never sRGB-converted from a legacy format.
    void Construct(int32_t width, int32_t height, int32_t depth, TextureFormat format, int32_t mipCount)
    {
        if (!base.ValidateFormat(int32_t(format)))
            return;
        Create(width, height, depth, mipCount, GraphicsFormatUtility::GetGraphicsFormat(int32_t(format), false),
               LayeredTextureRules::FlagsForMipCount(mipCount));
    }
    void Construct(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipChain)
    {
        Construct(width, height, depth, format, LayeredTextureRules::MipCountForChain(mipChain));
    }
    void Create(int32_t width, int32_t height, int32_t depth, int32_t mipCount, int32_t format, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Texture3D::Internal_CreateImpl(ZeltoEngine.Texture3D,System.Int32,System.Int32,System.Int32,System.Int32,"
            "ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags)");
        Texture::CheckCreated(s_Call(Self(), width, height, depth, mipCount, format, flags) != 0);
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
    void Construct(int32_t width, int32_t height, int32_t depth, DefaultFormat format, TextureCreationFlags flags)
    {
        Construct(width, height, depth, GraphicsFormat(SystemInfo::GetGraphicsFormat(int32_t(format))), flags);
    }
    void Construct(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, TextureCreationFlags flags)
    {
        Construct(width, height, depth, format, flags, LayeredTextureRules::kGenerateAllMips);
    }
    void Construct(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, TextureCreationFlags flags, int32_t mipCount)
    {
        if (!base.ValidateFormat(int32_t(format), kUsageSample))
            return;
        Create(width, height, depth, mipCount, int32_t(format), int32_t(flags));
    }
    void Construct(int32_t width, int32_t height, int32_t depth, TextureFormat format, int32_t mipCount, bool linear)
    {
        if (!base.ValidateFormat(int32_t(format)))
            return;
        Create(width, height, depth, mipCount, GraphicsFormatUtility::GetGraphicsFormat(int32_t(format), !linear),
               LayeredTextureRules::FlagsForMipCount(mipCount));
    }
    void Construct(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipChain, bool linear)
    {
        Construct(width, height, depth, format, LayeredTextureRules::MipCountForChain(mipChain), linear);
    }
    void Construct(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipChain)
    {
        Construct(width, height, depth, format, LayeredTextureRules::MipCountForChain(mipChain), false);
    }
    void Create(int32_t width, int32_t height, int32_t depth, int32_t mipCount, int32_t format, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Texture2DArray::Internal_CreateImpl(ZeltoEngine.Texture2DArray,System.Int32,System.Int32,System.Int32,"
            "System.Int32,ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags)");
        Texture::CheckCreated(s_Call(Self(), width, height, depth, mipCount, format, flags) != 0, kCreateFailed);
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Texture2DArray::get_isReadable()");
        return s_Call(Self()) != 0;
    }
    static constexpr const char* kCreateFailed = "Failed to create 2D array texture because of invalid parameters.";
};

struct CubemapArray
{
    static constexpr const char* kScriptName = "ZeltoEngine.CubemapArray";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    void Construct(int32_t faceSize, int32_t cubemapCount, DefaultFormat format, TextureCreationFlags flags)
    {
        Construct(faceSize, cubemapCount, GraphicsFormat(SystemInfo::GetGraphicsFormat(int32_t(format))), flags);
    }
    void Construct(int32_t faceSize, int32_t cubemapCount, GraphicsFormat format, TextureCreationFlags flags)
    {
        Construct(faceSize, cubemapCount, format, flags, LayeredTextureRules::kGenerateAllMips);
    }
    void Construct(int32_t faceSize, int32_t cubemapCount, GraphicsFormat format, TextureCreationFlags flags, int32_t mipCount)
    {
        if (!base.ValidateFormat(int32_t(format), kUsageSample))
            return;
        Create(faceSize, cubemapCount, mipCount, int32_t(format), int32_t(flags));
    }
    void Construct(int32_t faceSize, int32_t cubemapCount, TextureFormat format, int32_t mipCount, bool linear)
    {
        if (!base.ValidateFormat(int32_t(format)))
            return;
        Create(faceSize, cubemapCount, mipCount, GraphicsFormatUtility::GetGraphicsFormat(int32_t(format), !linear),
               LayeredTextureRules::FlagsForMipCount(mipCount));
    }
    void Construct(int32_t faceSize, int32_t cubemapCount, TextureFormat format, bool mipChain, bool linear)
    {
        Construct(faceSize, cubemapCount, format, LayeredTextureRules::MipCountForChain(mipChain), linear);
    }
    void Construct(int32_t faceSize, int32_t cubemapCount, TextureFormat format, bool mipChain)
    {
        Construct(faceSize, cubemapCount, format, LayeredTextureRules::MipCountForChain(mipChain), false);
    }
    void Create(int32_t faceSize, int32_t cubemapCount, int32_t mipCount, int32_t format, int32_t flags)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t, int32_t, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.CubemapArray::Internal_CreateImpl(ZeltoEngine.CubemapArray,System.Int32,System.Int32,System.Int32,"
            "ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.TextureCreationFlags)");
        Texture::CheckCreated(s_Call(Self(), faceSize, cubemapCount, mipCount, format, flags) != 0, kCreateFailed);
    }
    bool GetIsReadable()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.CubemapArray::get_isReadable()");
        return s_Call(Self()) != 0;
    }
    static constexpr const char* kCreateFailed = "Failed to create cubemap array texture because of invalid parameters.";
};

struct RenderTexture
{
    static constexpr const char* kScriptName = "ZeltoEngine.RenderTexture";
    using Parent = Texture;
    Texture base;

    PelmarObject* Self() { return base.Self(); }
    // new RenderTexture(width, height, depth): the device's default colour
    // format (sRGB when the colour space is linear), or its compatible
    // stand-in with a warning. The compositing passes depth 32 (24 bits).
    void Construct(int32_t width, int32_t height, int32_t depth)
    {
        ConstructWithFormat(width, height, depth, GetCompatibleFormat(kRenderTextureFormatDefault, kReadWriteDefault));
    }
    // new RenderTexture(width, height, depth, RenderTextureFormat[, readWrite]).
    void ConstructWithRenderTextureFormat(int32_t width, int32_t height, int32_t depth, int32_t format, int32_t readWrite)
    {
        ConstructWithFormat(width, height, depth, GetCompatibleFormat(format, readWrite));
    }
    // new RenderTexture(width, height, depth, DefaultFormat).
    void ConstructWithDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat)
    {
        ConstructWithFormat(width, height, depth, SystemInfo::GetGraphicsFormat(defaultFormat));
    }
    // new RenderTexture(width, height, depth, GraphicsFormat): a format the
    // device cannot render to logs and leaves the script object without an
    // engine render texture.
    void ConstructWithFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat)
    {
        if (!ConstructSizeAndFormat(width, height, depth, graphicsFormat))
            return;
        SetSRGBReadWrite(GraphicsFormatUtility::IsSRGBFormat(graphicsFormat));
    }
    // new RenderTexture(width, height, depth, GraphicsFormat, mipCount): the
    // same, then the whole description through the validating setter.
    void ConstructWithFormatAndMips(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t mipCount)
    {
        if (!ConstructSizeAndFormat(width, height, depth, graphicsFormat))
            return;
        RenderTextureDescriptor descriptor{};
        descriptor.Construct(width, height, graphicsFormat, depth, mipCount);
        SetDescriptor(descriptor);
        SetSRGBReadWrite(GraphicsFormatUtility::IsSRGBFormat(graphicsFormat));
    }
    // new RenderTexture(descriptor): an invalid descriptor raises
    // ArgumentException before any engine object is made.
    void ConstructWithDescriptor(RenderTextureDescriptor descriptor)
    {
        ValidateRenderTextureDesc(descriptor);
        Internal_Create(this);
        SetRenderTextureDescriptor(descriptor);
    }
    // new RenderTexture(source): a null or destroyed source raises
    // ArgumentNullException "textureToCopy".
    void ConstructFromTexture(RenderTexture* source)
    {
        if (source == nullptr || !Object::IsNativeObjectAlive(&source->base.base))
            pelmar::Throw("ArgumentNullException", "textureToCopy");
        ValidateRenderTextureDesc(source->GetDescriptor());
        Internal_Create(this);
        SetRenderTextureDescriptor(source->GetDescriptor());
    }
    static void Internal_Create(RenderTexture* texture)
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.RenderTexture::Internal_Create(ZeltoEngine.RenderTexture)");
        s_Call(texture != nullptr ? texture->Self() : nullptr);
    }
    // Raises ArgumentException for: a format the device cannot render to,
    // width, height or volume depth <= 0, a sample count other than 1, 2,
    // 4, 8, and a depth-buffer bit count other than 0, 16, 24.
    static void ValidateRenderTextureDesc(RenderTextureDescriptor descriptor);
    // The graphics format of a render-texture format and read-write mode as
    // the device can render it; a substitution logs a warning naming both.
    static int32_t GetCompatibleFormat(int32_t renderTextureFormat, int32_t readWrite);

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
    int32_t GetDepth() { return GetDescriptor().GetDepthBufferBits(); }
    void SetGraphicsFormat(int32_t format)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.RenderTexture::set_graphicsFormat(ZeltoEngine.Experimental.Rendering.GraphicsFormat)");
        s_Call(Self(), format);
    }
    int32_t GetGraphicsFormat() { return GetDescriptor().GetGraphicsFormat(); }
    RenderTextureDescriptor GetDescriptor()
    {
        RenderTextureDescriptor descriptor{};
        static pelmar::InternalCall<void(PelmarObject*, RenderTextureDescriptor*)> s_Call(
            "ZeltoEngine.RenderTexture::GetDescriptor_Injected(ZeltoEngine.RenderTextureDescriptor&)");
        s_Call(Self(), &descriptor);
        return descriptor;
    }
    // descriptor set: validated first, so a refused descriptor leaves the
    // engine's description unchanged.
    void SetDescriptor(RenderTextureDescriptor descriptor)
    {
        ValidateRenderTextureDesc(descriptor);
        SetRenderTextureDescriptor(descriptor);
    }
    void SetRenderTextureDescriptor(RenderTextureDescriptor descriptor)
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

private:
    // Steps shared by the size-and-format constructors: validate for
    // rendering, create, then size, depth and colour format through the
    // setters. False when the format was refused (nothing was created).
    bool ConstructSizeAndFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat)
    {
        if (!base.ValidateFormat(graphicsFormat, kUsageRender))
            return false;
        Internal_Create(this);
        SetWidth(width);
        SetHeight(height);
        SetDepth(depth);
        SetGraphicsFormat(graphicsFormat);
        return true;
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
    // Integers travel as floats (exact up to 2^24 in magnitude); the
    // material reads them back as float properties.
    void SetInt(PelmarString* name, int32_t value) { SetFloatImpl(Shader::PropertyToID(name), static_cast<float>(value)); }
    void SetIntById(int32_t nameID, int32_t value) { SetFloatImpl(nameID, static_cast<float>(value)); }
    void SetColor(PelmarString* name, Color value) { SetColorImpl(Shader::PropertyToID(name), value); }
    // Vectors travel as colours, x to red ... w to alpha, unclamped and
    // unconverted. The ID is taken before the value is converted.
    void SetVector(PelmarString* name, Vector4 value) { SetVectorById(Shader::PropertyToID(name), value); }
    void SetVectorById(int32_t nameID, Vector4 value) { SetColorImpl(nameID, Color::FromVector4(value)); }
    void SetColorImpl(int32_t nameID, Color value)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t, Color*)> s_Call(
            "ZeltoEngine.Material::SetColorImpl_Injected(System.Int32,ZeltoEngine.Color&)");
        s_Call(Self(), nameID, &value);
    }
    // A null texture clears the property.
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

// ---- out-of-line bodies -----------------------------------------------------
// Inline because script assemblies that import these classes compile them
// into their own code.

namespace graphicsdetail
{
// Straight to the engine's log (0 error, 2 warning): these classes are
// compiled into importing assemblies too, which reach the engine only
// through internal calls.
inline void Log(int32_t type, const std::string& text, Object* context)
{
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Call(type, 0, pelmar::StringRef::New(text.c_str()).Get(), context != nullptr ? context->Self() : nullptr);
}
inline constexpr int32_t kError = 0;
inline constexpr int32_t kWarning = 2;
} // namespace graphicsdetail

inline int32_t GraphicsFormatUtility::GetGraphicsFormatForReadWrite(int32_t renderTextureFormat, int32_t readWrite)
{
    const bool sRGB = readWrite == kReadWriteDefault ? QualitySettings::GetActiveColorSpace() == 1 : readWrite == kReadWriteSRGB;
    return GetGraphicsFormatForRenderTexture(renderTextureFormat, sRGB);
}

inline bool Texture::ValidateFormat(int32_t textureFormat)
{
    if (SystemInfo::SupportsTextureFormatNative(textureFormat))
        return true;
    if (GraphicsFormatUtility::IsCompressedTextureFormat(textureFormat))
    {
        graphicsdetail::Log(graphicsdetail::kWarning, 
            (std::string("'") + std::to_string(textureFormat) + "' is not supported on this platform. Decompressing texture. "
                 "Use a supported format to skip the decompression."),
            &base);
        return true;
    }
    graphicsdetail::Log(graphicsdetail::kError, ("Texture creation failed. '" + std::to_string(textureFormat) +
                                    "' is not supported on this platform. Use a supported format."),
                               &base);
    return false;
}

inline bool Texture::ValidateFormat(int32_t graphicsFormat, int32_t usage)
{
    if (SystemInfo::IsFormatSupported(graphicsFormat, usage))
        return true;
    graphicsdetail::Log(graphicsdetail::kError, ("Texture creation failed. Graphics format " + std::to_string(graphicsFormat) +
                                    " is not supported for usage " + std::to_string(usage) + " on this platform."),
                               &base);
    return false;
}

inline void Texture2D::LogNoData()
{
    graphicsdetail::Log(graphicsdetail::kError, "No texture data provided to LoadRawTextureData", &base.base);
}

inline void Texture::ThrowNonReadable()
{
    const std::string name = pelmar::ToUtf8(base.GetName());
    ThrowZeltoException(("Texture '" + name +
                         "' is not readable, the texture memory can not be accessed from scripts. "
                         "Mark it readable or keep it readable when applying.")
                            .c_str());
}

inline void RenderTextureDescriptor::Construct(int32_t w, int32_t h, int32_t colorFormat, int32_t depthBits, int32_t mips)
{
    *this = RenderTextureDescriptor{};
    _flags = kFlagAutoGenerateMips | kFlagAllowVerticalFlip;
    width = w;
    height = h;
    volumeDepth = 1;
    msaaSamples = 1;
    SetGraphicsFormat(colorFormat);
    SetDepthBufferBits(depthBits);
    mipCount = mips;
    dimension = 2;
    shadowSamplingMode = 2;
    vrUsage = 0;
    memoryless = 0;
}

inline void RenderTextureDescriptor::SetGraphicsFormat(int32_t format)
{
    _graphicsFormat = format;
    SetOrClearRenderTextureCreationFlag(GraphicsFormatUtility::IsSRGBFormat(format), kFlagSRGB);
}

inline void RenderTexture::ValidateRenderTextureDesc(RenderTextureDescriptor descriptor)
{
    if (!SystemInfo::IsFormatSupported(descriptor._graphicsFormat, kUsageRender))
        pelmar::Throw("ArgumentException", ("RenderTextureDesc graphicsFormat must be a supported GraphicsFormat. " +
                                            std::to_string(descriptor._graphicsFormat) +
                                            " is not supported on this platform.")
                                               .c_str());
    if (descriptor.width <= 0)
        pelmar::Throw("ArgumentException", "RenderTextureDesc width must be greater than zero.");
    if (descriptor.height <= 0)
        pelmar::Throw("ArgumentException", "RenderTextureDesc height must be greater than zero.");
    if (descriptor.volumeDepth <= 0)
        pelmar::Throw("ArgumentException", "RenderTextureDesc volumeDepth must be greater than zero.");
    const int32_t samples = descriptor.msaaSamples;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
        pelmar::Throw("ArgumentException", "RenderTextureDesc msaaSamples must be 1, 2, 4, or 8.");
    const int32_t bits = descriptor.GetDepthBufferBits();
    const bool indexKnown = descriptor._depthBufferBits >= 0 && descriptor._depthBufferBits < 3;
    if (!indexKnown || (bits != 0 && bits != 16 && bits != 24))
        pelmar::Throw("ArgumentException", "RenderTextureDesc depthBufferBits must be 0, 16, or 24.");
}

inline int32_t RenderTexture::GetCompatibleFormat(int32_t renderTextureFormat, int32_t readWrite)
{
    const int32_t requested = GraphicsFormatUtility::GetGraphicsFormatForReadWrite(renderTextureFormat, readWrite);
    const int32_t compatible = SystemInfo::GetCompatibleFormat(requested, kUsageRender);
    if (requested != compatible)
        graphicsdetail::Log(graphicsdetail::kWarning, ("Render texture format " + std::to_string(requested) + " cannot be rendered to on this device; using format " +
                               std::to_string(compatible) + " instead."),
                            nullptr);
    return compatible;
}

// Registers the classes above in the core module. Constructors whose
// arguments differ only in which format enumeration they take (the
// DefaultFormat form and the mip-count form of RenderTexture) are one
// signature to the registry: the GraphicsFormat and RenderTextureFormat
// forms are registered, the others are called directly.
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

PELMAR_SCRIPT_ENUM(ZeltoEngine::TextureFormat, "ZeltoEngine.TextureFormat");
PELMAR_SCRIPT_ENUM(ZeltoEngine::GraphicsFormat, "ZeltoEngine.Experimental.Rendering.GraphicsFormat");
PELMAR_SCRIPT_ENUM(ZeltoEngine::DefaultFormat, "ZeltoEngine.Experimental.Rendering.DefaultFormat");
PELMAR_SCRIPT_ENUM(ZeltoEngine::TextureCreationFlags, "ZeltoEngine.Experimental.Rendering.TextureCreationFlags");
