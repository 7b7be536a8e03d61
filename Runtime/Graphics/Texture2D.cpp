/*
 * Keeps the CPU pixels of a 2D texture in a reference-counted SharedTextureData block and passes
 * them on to the GPU and the streaming manager. Creation goes through the InitTexture overloads,
 * which check the arguments, into InitTextureInternal, which drops the previous contents and sets
 * every size field anew. Pixel writers call UnshareTextureData before they touch the block,
 * because other holders may have a reference to it. A write changes CPU memory alone; Apply or one
 * of the UpdateImageData calls then uploads it. Serialized textures take a separate path, in which
 * ValidateSerialized checks the stored fields, CreatePixelDataWhenReading builds the block and
 * FailLoad empties the object.
 */
#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Texture2D)
ZELTO_REGISTER_CLASS(Texture2D, "Texture2D", "", 28, kTypeHasInitializeClass | kTypeHasCleanupClass, HasNoReferencesAttribute)

namespace
{
    // Most images one serialized texture may describe (a cubemap has 6;
    // arrays are their own classes).
    constexpr int32_t kMaxSerializedImageCount = 6;

    // A power of two has one bit set, and v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while
    // 12 & 11 leaves 8. Zero would pass that test too, so v > 0 rules it out.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

    // TextureFormat(-1) marks a texture with no format, the state FailLoad leaves behind.
    // Replacing it gives size and format lookups a real format to work with.
    TextureFormat OrARGB32(TextureFormat format) { return format == TextureFormat(-1) ? kTexFormatARGB32 : format; }

    // Picks the formats InitTexture must ask the device about. RGBFloat and ARGBFloat are exempt,
    // so they are accepted without a query.
    bool NeedsSupportCheck(TextureFormat format)
    {
        return (IsFloatTextureFormat(format) && format != kTexFormatRGBFloat && format != kTexFormatARGBFloat) || IsHalfTextureFormat(format) ||
               format == kTexFormatYUY2 || format == kTexFormatRGB9e5Float;
    }

    // Formats without a crunched partner come back unchanged, and so do formats that are already
    // crunched, so applying this twice gives the same result as once.
    TextureFormat ToCrunched(TextureFormat format)
    {
        switch (format)
        {
            case kTexFormatDXT1: return kTexFormatDXT1Crunched;
            case kTexFormatDXT5: return kTexFormatDXT5Crunched;
            case kTexFormatETC_RGB4: return kTexFormatETC_RGB4Crunched;
            case kTexFormatETC2_RGBA8: return kTexFormatETC2_RGBA8Crunched;
            default: return format;
        }
    }

    // Null when there is no graphics device; callers test the result and skip their device work.
    GfxDevice* Device() { return IsGfxDevice() ? GetGfxDevice() : nullptr; }
}

// Rounds both sides as for a mipmapped texture before counting, the same sum InitTexture uses when
// it chooses the count itself. ValidateSerialized takes the result as the upper limit for a stored
// mip count.
int32_t CalculateMipMapCountForOldForm(int32_t width, int32_t height, TextureFormat format)
{
    return CalculateMipMapCount(GetNextAllowedTextureSize(width, true, format), GetNextAllowedTextureSize(height, true, format));
}

Texture2D::Texture2D(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode)
{
    // A texture can be constructed without a device. The id then keeps its default value, and
    // MainThreadCleanup checks it for validity before giving it back.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        m_UnscaledGpuTextureId = device->CreateTextureID();
}

// Ties the streaming manager's set-up to the class hooks requested by the registration flags;
// CleanupClass is the matching end.
void Texture2D::InitializeClass()
{
    TextureStreamingManager::InitializeClass();
}

void Texture2D::CleanupClass()
{
    TextureStreamingManager::CleanupClass();
}

namespace
{
    // An index of -1 marks a texture the manager does not hold, so the call does nothing for it.
    // The manager itself may be absent, hence the second test.
    void LeaveStreaming(StreamableTexture& texture)
    {
        if (texture.GetStreamingIndex() != -1)
            if (TextureStreamingManager* manager = GetTextureStreamingManager())
                manager->RemoveTexture(texture);
    }
    // Does not ask IsStreamingTexture first: every texture that finishes initialising or loading
    // with a format is handed over.
    void JoinStreaming(StreamableTexture& texture)
    {
        if (TextureStreamingManager* manager = GetTextureStreamingManager())
            manager->AddTexture(texture);
    }

    // The format crunched data decodes to (others are their own).
    TextureFormat DecodedFormat(TextureFormat format)
    {
        // The reverse of ToCrunched for the same four pairs; a format added to one switch needs
        // its partner in the other.
        switch (format)
        {
            case kTexFormatDXT1Crunched: return kTexFormatDXT1;
            case kTexFormatDXT5Crunched: return kTexFormatDXT5;
            case kTexFormatETC_RGB4Crunched: return kTexFormatETC_RGB4;
            case kTexFormatETC2_RGBA8Crunched: return kTexFormatETC2_RGBA8;
            default: return format;
        }
    }
}

// All three conditions are needed: the texture opted in, there is more than one level to choose
// from, and a resource file path exists to read levels from.
bool Texture2D::IsStreamingTexture() const
{
    return m_StreamingMipmaps && m_MipCount > 1 && !m_StreamData.path.empty();
}

int Texture2D::GetStreamingPriority() const
{
    // Keeps the serialized value within the signed 8-bit range, so a stored 500 is reported as
    // 127.
    return std::clamp(m_StreamingMipmapsPriority, int32_t(-128), int32_t(127));
}

// Each level halves both sides, but never below 1: level 7 of a 256 by 64 texture is 2 by 1, since
// 64 >> 7 is 0. Crunched textures are measured in the format they decode to. The level is used as
// a shift count, so it must be from 0 to 31.
int64_t Texture2D::GetMipLevelBytes(int level) const
{
    const int32_t width = std::max(m_Width >> level, int32_t(1));
    const int32_t height = std::max(m_Height >> level, int32_t(1));
    const GraphicsFormat format = GetGraphicsFormat(DecodedFormat(OrARGB32(m_TextureFormat)), kTexColorSpaceLinear);
    return int64_t(ComputeMipmapSize(width, height, format));
}

bool Texture2D::UploadMipmapLevel(int level)
{
    // Out-of-range levels go to the nearest real one: with 5 levels, 9 becomes 4. The inner max
    // keeps the upper bound at 0 when there are no levels, because std::clamp needs its bounds in
    // order.
    const int clamped = std::clamp(level, 0, std::max(GetMipmapCount() - 1, 0));
    // True means the upload has begun, not that it has finished; IsUploadComplete answers that.
    return BeginAsyncUpload(uint32_t(clamped)).IsValid();
}

// An invalid fence means no upload is pending, which counts as complete.
bool Texture2D::IsUploadComplete() const
{
    return !m_AsyncFence.IsValid() || GetAsyncUploadManager().HasCompleted(m_AsyncFence);
}

Texture2D::~Texture2D()
{
    // Must come first, so that the manager does not go on tracking an object that is being
    // destroyed.
    LeaveStreaming(*this);
    // The threaded clean-up: pixels and GPU textures go with the object.
    DestroyTexture();
}

void Texture2D::Reset()
{
    // Leaves the manager before the streaming flag and priority it was registered with go back to
    // their defaults.
    LeaveStreaming(*this);
    Super::Reset();
    m_TextureSettings.Reset();
    m_StreamingMipmaps = false;
    m_StreamingMipmapsPriority = 0;
}

void Texture2D::MainThreadCleanup()
{
    LeaveStreaming(*this);
    AsyncUploadManager& uploads = GetAsyncUploadManager();
    // Only an unfinished upload takes this branch; otherwise the ordinary deletion below handles
    // both textures.
    if (m_AsyncFence.IsValid() && !uploads.HasCompleted(m_AsyncFence))
    {
        // The upload still writes into these handles: delete them behind it,
        // on the device thread, which then gives the handles back.
        UnregisterTextureID(m_GpuTextureId);
        UnregisterTextureID(m_UnscaledGpuTextureId);
        AsyncDeleteTexture(m_GpuTextureId, m_UnscaledGpuTextureId, m_AsyncFence);
        // Both handles now belong to the delayed delete. Without clearing the members, the code
        // below would free m_UnscaledGpuTextureId a second time.
        m_GpuTextureId = m_UnscaledGpuTextureId = TextureID();
        m_AsyncFence = AsyncFence();
        m_UploadedToDevice = false;
        m_HasUnscaledTexture = false;
    }
    DeleteGfxTexture();
    UnregisterTextureID(m_UnscaledGpuTextureId);
    if (m_UnscaledGpuTextureId.IsValid())
    {
        // Clean-up can run when no device exists, so the pointer is tested before the id is given
        // back.
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->FreeTextureID(m_UnscaledGpuTextureId);
    }
    m_UnscaledGpuTextureId = TextureID();
    Super::MainThreadCleanup();
}

// Adds the whole pixel block even when other holders share it, so summing over several textures
// can count the same block more than once.
int64_t Texture2D::GetRuntimeMemorySize() const
{
    int64_t size = Super::GetRuntimeMemorySize();
    if (m_PixelData != nullptr)
        size += int64_t(m_PixelData->GetDataSize());
    return size;
}

void Texture2D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Modes with this bit set stop after the base class work: no streaming registration and no
    // upload happens here.
    if ((mode & 0x20) != 0)
        return;
    // The order matters, because the check on the left releases m_PixelData once the file upload
    // is done. Pixels still present after a false result came with the object or remain after a
    // failed file upload, and are uploaded from the CPU.
    if (!VerifyFileTextureUploadCompletion() && m_PixelData != nullptr)
        UploadTexture(0);
}

bool Texture2D::VerifyFileTextureUploadCompletion()
{
    // A texture emptied by FailLoad has format -1 and is kept out of streaming.
    if (m_TextureFormat != TextureFormat(-1))
        JoinStreaming(*this);
    // An empty path means no resource file is involved, so the caller has to upload the pixels
    // itself.
    if (m_StreamData.path.empty())
        return false;
    // When the GPU size differs from the stored size and the texture is not padded, the id of the
    // unscaled texture is tied to this object before the base class checks the upload.
    if ((m_Width != m_GpuWidth || m_Height != m_GpuHeight) && m_UsageMode != kUsagePadded)
        RegisterTextureID(m_UnscaledGpuTextureId, this);
    const bool done = Super::VerifyFileTextureUploadCompletion();
    // A failed upload keeps what the texture holds on the CPU.
    if (done)
        ReleasePixelData();
    return done;
}

// The object's own label is used when a flag asks for it or when it is the texture cache label;
// everything else is charged to kMemTexture.
MemLabelId Texture2D::PixelLabel(uint32_t flags) const
{
    const MemLabelId own = GetMemoryLabel();
    if ((flags & kTextureCreationOwnLabel) != 0 || own.identifier == kMemTextureCache.identifier)
        return own;
    return kMemTexture;
}

// Gives up this texture's single reference. A block also held through AcquireSharedTextureData
// lives on, and clearing the pointer makes a second call harmless.
void Texture2D::ReleasePixelData()
{
    if (m_PixelData != nullptr)
        m_PixelData->Release();
    m_PixelData = nullptr;
}

void Texture2D::UpdatePOTStatus()
{
    // Judged by the requested size, not by the rounded m_GpuWidth and m_GpuHeight.
    m_IsPowerOfTwo = IsPOT(m_Width) && IsPOT(m_Height);
}

// The format of the actual pixel block takes precedence over the member, which serves only when
// there is no block.
TextureFormat Texture2D::GetDataFormat() const
{
    return m_PixelData != nullptr ? m_PixelData->GetFormat() : OrARGB32(m_TextureFormat);
}

// Only the combination of capability value 1 and a mip chain forbids sizes that are not powers of
// two, so the answer depends on the mip count already being set.
bool Texture2D::IsNPOTAllowed() const
{
    return !(GetGraphicsCaps().npotSupport == 1 && HasMipMap());
}

void Texture2D::GetNpotTexelSize(float& x, float& y) const
{
    // With an unscaled texture, texels are measured on the stored size, otherwise on the GPU size.
    // A width of 100 held as 128 gives 0.01 in the first case and 0.0078125 in the second.
    if (m_HasUnscaledTexture && m_Width > 0 && m_Height > 0)
    {
        x = 1.0f / float(m_Width);
        y = 1.0f / float(m_Height);
        return;
    }
    x = m_TexelSizeX;
    y = m_TexelSizeY;
}

// ---- creation -------------------------------------------------------------------------------

bool Texture2D::InitTexture(int32_t width, int32_t height, GraphicsFormat format, uint32_t flags, int32_t imageCount, int32_t mipCount,
                            intptr_t nativeTexture)
{
    const bool ok = InitTexture(width, height, ::GetTextureFormat(format), flags, imageCount, mipCount, nativeTexture);
    // The call above receives only a TextureFormat, so the sRGB property is stored separately.
    // This happens even when initialisation has failed.
    SetStoredColorSpaceNoDirtyNoApply(IsSRGBFormat(format) ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    return ok;
}

bool Texture2D::InitTexture(int32_t width, int32_t height, TextureFormat format, uint32_t flags, int32_t imageCount, int32_t mipCount,
                            intptr_t nativeTexture)
{
    // The unsigned casts let one comparison catch both ends: -1 becomes 4294967295 and is refused.
    // Zero passes.
    if (uint32_t(width) > uint32_t(kMaxTextureSize) || uint32_t(height) > uint32_t(kMaxTextureSize))
    {
        DebugStringToFile("Texture has out of range width / height", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Invalid texture format (%d) for Texture2D", int(format));
        return false;
    }
    if (NeedsSupportCheck(format) && !IsFormatSupported(GetGraphicsFormat(format, kTexColorSpaceLinear), kFormatUsageSample))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "TextureFormat %d is not supported on this platform", int(format));
        return false;
    }
    if (imageCount < 1)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Invalid image count (%d) for Texture2D", imageCount);
        return false;
    }
    // A count of zero or less asks for a default: the full chain when the mip flag is set,
    // otherwise a single level.
    if (mipCount <= 0)
        mipCount = (flags & kTextureCreationMipChain) != 0 ? CalculateMipMapCount(GetNextAllowedTextureSize(width, true, format),
                                                                                   GetNextAllowedTextureSize(height, true, format))
                                                           : 1;
    // A crunched format implies the flag. The flag may also come with a plain format, which
    // ToCrunched converts further down.
    if (IsCrunchTextureFormat(format))
        flags |= kTextureCreationCrunch;
    const bool crunched = (flags & kTextureCreationCrunch) != 0;
    uint64_t imageSize = 0;
    // The size of crunched data cannot be worked out from width, height and format, so imageSize
    // stays 0 until LoadRawTextureData supplies the real byte count.
    if (!crunched)
    {
        imageSize = (flags & kTextureCreationMipChain) != 0 ? CalculateImageSizeWithMipCount(width, height, format, mipCount)
                                                            : CalculateImageSize(width, height, format);
        // Every size in 64 bits: a total the process cannot hold (or the
        // device interface cannot carry) is refused, never wrapped.
        uint64_t total = 0;
        // A size of 0 for a non-empty texture is taken as a failed calculation. The total plus one
        // extra pixel must fit in INT_MAX: one image of 1073741824 bytes can pass, but two make
        // 2147483648 and are refused.
        if ((imageSize == 0 && width > 0 && height > 0) || __builtin_mul_overflow(imageSize, uint64_t(imageCount), &total) ||
            total + SharedTextureData::GetBytesForOnePixel(format) > uint64_t(INT_MAX))
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture of %dx%d in format %d is too large", width, height,
                                       int(format));
            return false;
        }
    }
    if (nativeTexture != 0)
    {
        if (GfxDevice* device = Device())
            device->RegisterNativeTexture(m_GpuTextureId, nativeTexture, kTexDim2D);
        // The native texture already holds the image, so InitTextureInternal is told not to create
        // a CPU block.
        flags |= kTextureCreationExternalTexture | kTextureCreationNoCpuPixels;
    }
    if (crunched)
        format = ToCrunched(format);
    return InitTextureInternal(width, height, format, imageSize, flags, imageCount, mipCount);
}

bool Texture2D::InitTextureInternal(int32_t width, int32_t height, TextureFormat format, uint64_t imageSize, uint32_t flags, int32_t imageCount,
                                    int32_t mipCount)
{
    // The mip flag influences the rounding of both sides, and the rounded size, not the requested
    // one, limits the mip count.
    const bool hasMips = (flags & kTextureCreationMipChain) != 0;
    const int32_t gpuWidth = GetNextAllowedTextureSize(width, hasMips, format);
    const int32_t gpuHeight = GetNextAllowedTextureSize(height, hasMips, format);
    const int32_t fullChain = CalculateMipMapCount(gpuWidth, gpuHeight);
    if (fullChain < mipCount)
    {
        // Checked before anything is released, so a refusal leaves the texture as it was.
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Invalid mip count (%i) for %i by %i Texture2D.", mipCount, width,
                                   height);
        return false;
    }
    // Re-initialising changes what the streaming manager tracked.
    LeaveStreaming(*this);
    // With the keep flag only the CPU block goes and the GPU texture stays for reuse; otherwise
    // both are dropped.
    if ((flags & kTextureCreationKeepGpuTexture) != 0)
        ReleasePixelData();
    else
        DestroyTexture();

    m_CreationFlags = flags;
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_CompleteImageSize = imageSize;
    m_ImageCount = imageCount;
    m_GpuWidth = gpuWidth;
    m_GpuHeight = gpuHeight;
    // A count below 1 stands for the full chain of the GPU size.
    m_MipCount = mipCount < 1 ? fullChain : mipCount;

    if ((flags & kTextureCreationNoCpuPixels) == 0)
    {
        const bool fill = (flags & kTextureCreationDontInitializePixels) == 0;
        m_PixelData = SharedTextureData::Create(PixelLabel(flags), width, height, format, imageSize, imageCount, m_MipCount, fill, true);
        // A null buffer is an allocation failure only if bytes were asked for; a block of size 0
        // may well have none.
        if (m_PixelData != nullptr && m_PixelData->GetData() == nullptr && m_PixelData->GetDataSize() != 0)
        {
            ReleasePixelData();
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Could not allocate memory for a %dx%d Texture2D", width, height);
            return false;
        }
    }
    // A zero-sized texture gets a texel size of 1 instead of a division by zero.
    m_TexelSizeX = gpuWidth > 0 ? 1.0f / float(gpuWidth) : 1.0f;
    m_TexelSizeY = gpuHeight > 0 ? 1.0f / float(gpuHeight) : 1.0f;
    UpdatePOTStatus();

    // A refusal from here on comes after the previous contents have been dropped and the fields
    // overwritten, unlike the mip count refusal above. The texture also stays out of streaming.
    if ((flags & kTextureCreationCrunch) != 0)
    {
        // With a multiple of 4, for example, a width of 130 leaves a remainder of 2 and is
        // refused, while 128 passes.
        const int32_t multiple = GetTextureSizeAllowedMultiple(format);
        if (multiple > 1 && (width % multiple != 0 || height % multiple != 0))
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Crunched TextureFormat %s requires a texture size that is a multiple of %d",
                                       GetTextureFormatString(format), multiple);
            return false;
        }
        // Relies on UpdatePOTStatus having run and on the mip count being set, since IsNPOTAllowed
        // looks at the mip chain.
        if (!m_IsPowerOfTwo && !IsNPOTAllowed())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                       "GPU doesn not support NPOT and NPOT Texture in Crunched TextureFormat %s cannot be rescaled or padded to POT",
                                       GetTextureFormatString(format));
            return false;
        }
    }
    // Joining comes last, so the manager sees the final size, format and mip count, and refused
    // textures are not added.
    JoinStreaming(*this);
    return true;
}

// ---- pixel access ---------------------------------------------------------------------------

void Texture2D::UnshareTextureData()
{
    // Copy on write: a reference count of 1 means nobody else can see the pixels, so they may be
    // changed in place.
    if (m_PixelData == nullptr || m_PixelData->GetRefCount() == 1)
        return;
    SharedTextureData* copy = m_PixelData->Clone(kMemTexture);
    if (copy == nullptr)
        return;
    ++m_UnshareCopies;
    // The shared block is let go only once the copy exists. Other holders keep the old block and
    // do not see later writes.
    m_PixelData->Release();
    m_PixelData = copy;
}

// The caller receives its own reference and must release it; null means there are no CPU pixels.
// While it is held, the next write on this texture makes a copy first.
SharedTextureData* Texture2D::AcquireSharedTextureData() const
{
    if (m_PixelData != nullptr)
        m_PixelData->AddRef();
    return m_PixelData;
}

// Tells three failures apart in the log: a block with a zero side, a readable texture without a
// block, and a texture whose pixels are not kept for scripts. Callers just return on false, as the
// error has already been reported.
bool Texture2D::CheckHasPixelData() const
{
    if (m_PixelData != nullptr && m_PixelData->GetWidth() != 0 && m_PixelData->GetHeight() != 0)
        return true;
    char message[512];
    if (m_PixelData != nullptr)
        std::snprintf(message, sizeof(message), "Texture '%s' is degenerate (dimensions %dx%d)", GetName(), m_PixelData->GetWidth(),
                      m_PixelData->GetHeight());
    else if (m_IsReadable)
        std::snprintf(message, sizeof(message), "Texture '%s' has no data", GetName());
    else
        std::snprintf(message, sizeof(message),
                      "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture readable in the "
                      "Texture Import Settings.",
                      GetName());
    LogRepeatingStringWithFlags(message, kError | kScriptingError, GetInstanceID());
    return false;
}

bool Texture2D::GetWriteImageReference(ImageReference* view, int32_t image, int32_t mip)
{
    if (m_PixelData == nullptr)
        return false;
    // Unsharing comes before the view is made, because it can replace the block. For the same
    // reason a view must not be used after a later call that replaces m_PixelData.
    UnshareTextureData();
    ++m_WriteCount;
    return m_PixelData->GetImageReference(view, image, mip);
}

void Texture2D::SetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t pixelCount, const ColorRGBAf* pixels, int32_t mip,
                          int32_t image)
{
    // An empty rectangle returns before the data check, so it logs nothing even on a texture
    // without pixels.
    if (blockWidth == 0 || blockHeight == 0 || !CheckHasPixelData())
        return;
    if (mip < 0 || mip >= m_PixelData->GetMipCount())
    {
        ErrorString("Invalid mip level");
        return;
    }
    if (image < 0 || image >= m_PixelData->GetImageCount())
    {
        ErrorStringMsg("SetPixels called on an undefined image (valid values are 0 - %d", m_PixelData->GetImageCount() - 1);
        return;
    }
    // Has to precede the address calculation below, since the copy lives at another address.
    UnshareTextureData();
    const TextureFormat format = m_PixelData->GetFormat();
    // Finds the image first, then the level within it. In a 4 by 4 image with 4-byte pixels, level
    // 1 starts 64 bytes in and measures 2 by 2.
    uint8_t* start = m_PixelData->GetImageData(image) + CalculateMipMapOffset(m_PixelData->GetWidth(), m_PixelData->GetHeight(), format, mip);
    SetImagePixelBlock(start, std::max(m_PixelData->GetWidth() >> mip, 1), std::max(m_PixelData->GetHeight() >> mip, 1),
                       GetGraphicsFormat(format, kTexColorSpaceLinear), x, y, blockWidth, blockHeight, pixelCount, pixels);
    ++m_WriteCount;
}

// Shared by both GetPixels overloads, which differ only in the output colour type. They check for
// a pixel block first, so only the level and image index are tested here.
template<class Color>
static bool GetPixelsImpl(const SharedTextureData& data, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, Color* out,
                          int32_t image)
{
    if (mip < 0 || mip >= data.GetMipCount())
    {
        ErrorString("Invalid mip level");
        return false;
    }
    if (image < 0 || image >= data.GetImageCount())
    {
        ErrorStringMsg("GetPixels called on an undefined image (valid values are 0 - %d", data.GetImageCount() - 1);
        return false;
    }
    const TextureFormat format = data.GetFormat();
    const uint8_t* start = data.GetImageData(image) + CalculateMipMapOffset(data.GetWidth(), data.GetHeight(), format, mip);
    return GetImagePixelBlock(start, std::max(data.GetWidth() >> mip, 1), std::max(data.GetHeight() >> mip, 1),
                              GetGraphicsFormat(format, kTexColorSpaceLinear), x, y, blockWidth, blockHeight, out);
}

bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, ColorRGBAf* out, int32_t image)
{
    // Reading nothing counts as success, even on a texture without CPU pixels.
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    return CheckHasPixelData() && GetPixelsImpl(*m_PixelData, x, y, blockWidth, blockHeight, mip, out, image);
}

bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, ColorRGBA32* out, int32_t image)
{
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    return CheckHasPixelData() && GetPixelsImpl(*m_PixelData, x, y, blockWidth, blockHeight, mip, out, image);
}

void Texture2D::SetPixels32(int32_t mip, const ColorRGBA32* pixels, int32_t pixelCount)
{
    const TextureFormat dataFormat = GetDataFormat();
    GraphicsFormat format = GetGraphicsFormat(dataFormat, m_ColorSpace);
    // A format may have no entry for the texture's colour space; the linear one is then used
    // instead.
    if (format == kFormatNone)
        format = GetGraphicsFormat(dataFormat, kTexColorSpaceLinear);
    // Comparing the linear form lets the sRGB and linear variants of both byte orders through with
    // one test.
    const GraphicsFormat linear = GetLinearFormat(format);
    if (linear != kFormatRGBA8_UNorm && linear != kFormatBGRA8_UNorm)
    {
        ErrorStringMsg("SetPixels32 can only be called on a RGBA32 or BGRA32 texture but is being called on GraphicsFormat %s (%d)",
                       GetFormatString(format).c_str(), int(format));
        return;
    }
    ImageReference view;
    if (!GetWriteImageReference(&view, 0, mip))
    {
        ErrorStringMsg("Invalid texture format (%d) for Texture2D::SetPixels32", int(m_TextureFormat));
        return;
    }
    // The count must match the chosen level exactly: level 1 of an 8 by 4 texture takes 4 * 2 = 8
    // pixels. The product is formed in 64 bits so it cannot overflow.
    if (pixels == nullptr || int64_t(pixelCount) != int64_t(view.GetWidth()) * view.GetHeight())
    {
        ErrorString("SetPixels32 called with invalid number of pixels in the array");
        return;
    }
    // Wraps the caller's array without copying it, at 4 bytes per pixel. The const_cast is there
    // for the view's constructor; the array serves only as the source of the blit, which also
    // handles a BGRA target.
    ImageReference source(view.GetWidth(), view.GetHeight(), view.GetWidth() * 4, kTexFormatRGBA32, const_cast<ColorRGBA32*>(pixels));
    view.BlitImage(source, kImageBlitCopy);
}

void Texture2D::ReadPixels(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY, bool flip,
                           bool recalculateMipMaps)
{
    // The target corner must lie inside the texture. A rectangle that starts inside but reaches
    // past the edge is accepted and clipped later.
    if (destX < 0 || destY < 0 || destX >= m_Width || destY >= m_Height)
    {
        ErrorString("Trying to read pixels out of bounds");
        return;
    }
    if (width < 0 || height < 0)
    {
        ErrorString(width < 0 ? "Negative read pixels rectangle width" : "Negative read pixels rectangle height");
        return;
    }
    GfxDevice* device = Device();
    if (device == nullptr)
        return;
    // Logs the problem but carries on with the read.
    if (!device->IsInsideFrame() && device->IsRenderingToBackBuffer())
        ErrorString("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.");
    if (m_PixelData == nullptr || image < 0 || image >= m_PixelData->GetImageCount())
    {
        ErrorStringMsg("ReadPixels called on undefined image %d (valid values are 0 - %d", image,
                       m_PixelData != nullptr ? m_PixelData->GetImageCount() - 1 : -1);
        return;
    }
    const TextureFormat dataFormat = m_PixelData->GetFormat();
    const GraphicsFormat format = GetGraphicsFormat(dataFormat, kTexColorSpaceLinear);
    // Both tests are needed: the device must support reading into the format, and compressed
    // blocks cannot be written pixel by pixel.
    if (!IsFormatSupported(format, kFormatUsageReadPixels) || IsCompressedTextureFormat(dataFormat))
    {
        ErrorStringMsg("Texture2D: Unsupported texture format for ReadPixels (%s, %d). Use SystemInfo.IsFormatSupported(format, FormatUsage.ReadPixels) "
                       "to check supported formats",
                       GetFormatString(format).c_str(), int(dataFormat));
        return;
    }
    ImageReference view;
    if (!GetWriteImageReference(&view, image, 0))
    {
        ErrorString("Unable to retrieve image reference");
        return;
    }
    // Clip against both sides: the source rectangle may start left of or
    // below the target, and may not run past the texture.
    if (x < 0)
    {
        // The part left of the source is cut off: x = -10 with width 50 becomes x = 0 with width
        // 40.
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // Limits the size to the room beyond the target corner: with destX = 100 in a texture 128
    // wide, at most 28 columns remain.
    width = std::min(width, m_Width - destX);
    height = std::min(height, m_Height - destY);
    // A rectangle entirely outside the source ends up with a size of zero or less here and is
    // dropped without an error.
    if (width <= 0 || height <= 0)
        return;
    device->ReadbackImage(view, x, y, width, height, destX, destY);
    if (flip)
    {
        // Only the rectangle just written is turned over; the pixels around it keep their place.
        ImageReference written = view.ClipImage(destX, destY, width, height);
        written.FlipImageY();
    }
    // The read changed level 0 alone, so the smaller levels are stale until they are rebuilt. The
    // GPU copy stays as it was until an upload.
    if (recalculateMipMaps && ((m_CreationFlags & kTextureCreationMipChain) != 0 || HasMipMap()))
        RebuildMipMap();
}

bool Texture2D::LoadRawTextureData(const void* data, size_t size)
{
    if (m_PixelData == nullptr || data == nullptr)
        return false;
    // Crunched data can have any length, so the block is created again with the given size as its
    // image size. The format and mip count are passed by value, so they outlive the block they are
    // read from.
    if ((m_CreationFlags & kTextureCreationCrunch) != 0 || IsCrunchTextureFormat(m_PixelData->GetFormat()))
    {
        if (size > size_t(INT_MAX) ||
            !InitTextureInternal(m_Width, m_Height, m_PixelData->GetFormat(), size, kTextureCreationCrunch, 1, m_PixelData->GetMipCount()))
            return false;
    }
    // Too few bytes are refused, while surplus bytes are ignored because the copy takes exactly
    // one image size.
    if (uint64_t(size) < m_PixelData->GetImageSize())
        return false;
    UnshareTextureData();
    if (m_PixelData->GetData() == nullptr)
        return false;
    std::memcpy(m_PixelData->GetData(), data, size_t(m_PixelData->GetImageSize()));
    ++m_WriteCount;
    return true;
}

// Returns a copy of the first image with all its levels, so later writes do not affect it. The
// array comes from the temporary allocator and is meant for short use. It is empty when there are
// no pixels, with an error only if the texture is not readable.
dynamic_array<uint8_t> Texture2D::GetRawTextureData() const
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if ((m_PixelData == nullptr || m_PixelData->GetData() == nullptr))
    {
        if (!m_IsReadable)
            ErrorString("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player");
        return bytes;
    }
    bytes.resize_uninitialized(size_t(m_PixelData->GetImageSize()));
    if (!bytes.empty())
        std::memcpy(bytes.data(), m_PixelData->GetData(), bytes.size());
    return bytes;
}

void Texture2D::RebuildMipMap()
{
    // Either the creation flag or an existing chain is enough; a texture with neither has nothing
    // to rebuild.
    if ((m_CreationFlags & kTextureCreationMipChain) == 0 && !HasMipMap())
        return;
    if (m_PixelData == nullptr || m_PixelData->GetData() == nullptr)
        return;
    // Smaller levels are averaged from single pixels, which compressed blocks do not expose.
    if (IsCompressedTextureFormat(m_PixelData->GetFormat()))
    {
        ErrorString("Rebuilding mipmaps of compressed textures is not supported");
        return;
    }
    UnshareTextureData();
    const GraphicsFormat format = GetGraphicsFormat(m_PixelData->GetFormat(), kTexColorSpaceLinear);
    // Each image has its own chain, built in place from its level 0.
    for (int32_t i = 0; i < m_PixelData->GetImageCount(); ++i)
        CreateMipMap(m_PixelData->GetImageData(i), m_PixelData->GetWidth(), m_PixelData->GetHeight(), 1, m_PixelData->GetMipCount(), format);
}

void Texture2D::Apply(bool updateMipMaps, bool makeNoLongerReadable)
{
    if (makeNoLongerReadable)
        MarkNoLongerReadable();
    // Compressed textures skip the rebuild even when it was requested, because RebuildMipMap would
    // only log an error; their levels are uploaded as they are.
    if (IsCompressedTextureFormat(GetDataFormat()) || !updateMipMaps)
        UpdateImageDataDontTouchMipmap();
    else
        UpdateImageData();
}

void Texture2D::UpdateImageData()
{
    RebuildMipMap();
    UploadTexture(0);
}

// Uploads the levels as they stand in CPU memory, which keeps mip levels that were written by
// hand.
void Texture2D::UpdateImageDataDontTouchMipmap()
{
    UploadTexture(0);
}

// ---- serialized form ----------------------------------------------------------------------

bool Texture2D::ValidateSerialized(int32_t width, int32_t height, int32_t imageSize, int32_t format, int32_t mipCount, int32_t imageCount,
                                   int64_t byteCount, core::string& problem) const
{
    // Records the reason and yields false, so each check can report and leave in one statement.
    auto fail = [&problem](const char* text) {
        problem = text;
        return false;
    };
    // Must come before the range checks, which refuse a zero side. A texture with just one side at
    // zero still fails there.
    if (width == 0 && height == 0 && imageCount == 0 && byteCount == 0)
        return true;  // a texture written without pixels
    if (uint32_t(width) > uint32_t(kMaxTextureSize) || uint32_t(height) > uint32_t(kMaxTextureSize) || width == 0 || height == 0)
        return fail("width or height out of range");
    if (!IsValidTextureFormat(TextureFormat(format)))
        return fail("unknown texture format");
    if (imageCount < 1 || imageCount > kMaxSerializedImageCount)
        return fail("image count out of range");
    // Computed from the size and format, so it has to follow the checks on both.
    if (mipCount < 1 || mipCount > CalculateMipMapCountForOldForm(width, height, TextureFormat(format)))
        return fail("mip count does not match the size");
    if (byteCount < 0)
        return fail("negative byte count");
    // A crunched size cannot be predicted from the other fields, so only the limits on the total
    // apply to it.
    const bool crunched = IsCrunchTextureFormat(TextureFormat(format));
    if (!crunched)
    {
        const uint64_t expected = mipCount > 1 ? CalculateImageSizeWithMipCount(width, height, TextureFormat(format), mipCount)
                                               : CalculateImageSize(width, height, TextureFormat(format));
        if (expected != uint64_t(uint32_t(imageSize)))
            return fail("image size does not match the size, format and mip count");
    }
    uint64_t total = 0;
    // The cast turns a negative image size into a large one, so -1 becomes 4294967295 and is
    // refused here even for crunched data.
    if (__builtin_mul_overflow(uint64_t(uint32_t(imageSize)), uint64_t(imageCount), &total) || total > uint64_t(INT_MAX))
        return fail("image data too large");
    // Zero bytes is valid and means the pixels are not stored with the object. Otherwise the count
    // must cover all images: 6 images of 1024 bytes need 6144.
    if (byteCount != 0 && uint64_t(byteCount) != total)
        return fail("byte count does not match the image size");
    return true;
}

// Leaves a consistent empty texture instead of a half-read one. Format -1 keeps it out of
// streaming, and the cleared stream data makes VerifyFileTextureUploadCompletion return false.
void Texture2D::FailLoad(const char* problem)
{
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture2D '%s' has inconsistent serialized data (%s)", GetName(), problem);
    DestroyTexture();
    m_Width = m_Height = 0;
    m_GpuWidth = m_GpuHeight = 0;
    m_CompleteImageSize = 0;
    m_ImageCount = 0;
    m_MipCount = 1;
    m_TextureFormat = TextureFormat(-1);
    m_StreamData = StreamingInfo();
}

// Expects the size, format, mip count, image count and image size members to be filled in already,
// and derives the rest from them.
void Texture2D::CreatePixelDataWhenReading(uint64_t byteCount, bool supportsAsyncUpload)
{
    uint32_t flags = m_CreationFlags;
    if (IsCrunchTextureFormat(m_TextureFormat))
        flags |= kTextureCreationCrunch;
    m_CreationFlags = flags;
    m_GpuWidth = GetNextAllowedTextureSize(m_Width, m_MipCount > 1, m_TextureFormat);
    m_GpuHeight = GetNextAllowedTextureSize(m_Height, m_MipCount > 1, m_TextureFormat);
    DestroyTexture();
    // An empty texture gets no block, and returning here also avoids dividing by a zero GPU size
    // below.
    if (m_Width == 0 || m_Height == 0)
    {
        m_TexelSizeX = m_TexelSizeY = 1.0f;
        UpdatePOTStatus();
        return;
    }
    m_TextureDimension = kTexDim2D;
    // The buffer can be left out only when no bytes follow in the stream and the upload can go to
    // the device without passing through it.
    const bool allocate = byteCount > 0 || !supportsAsyncUpload;
    m_PixelData = SharedTextureData::Create(PixelLabel(flags), m_Width, m_Height, m_TextureFormat, m_CompleteImageSize, m_ImageCount, m_MipCount,
                                            false, allocate);
    // Bytes that stay in a resource file are not read here: never hand out
    // what the allocator left in the buffer.
    if (byteCount == 0 && m_PixelData != nullptr && m_PixelData->GetData() != nullptr)
        std::memset(m_PixelData->GetData(), 0, size_t(m_PixelData->GetDataSize()));
    m_TexelSizeX = 1.0f / float(m_GpuWidth);
    m_TexelSizeY = 1.0f / float(m_GpuHeight);
    UpdatePOTStatus();
}

// Changes the byte order in place, within 2-byte units for the 16-bit formats and 4-byte units for
// ARGBFloat. Other formats are left alone.
void Texture2D::SwapPixelBytes(uint8_t* data, uint64_t size, TextureFormat format)
{
    if (format == kTexFormatARGB4444 || format == kTexFormatRGB565 || format == kTexFormatRGBA4444)
    {
        // Writing the bound as i + 1 < size leaves a trailing odd byte untouched and copes with
        // size 0, where size - 1 would wrap around.
        for (uint64_t i = 0; i + 1 < size; i += 2)
            std::swap(data[i], data[i + 1]);
    }
    else if (format == kTexFormatARGBFloat)
    {
        for (uint64_t i = 0; i + 3 < size; i += 4)
        {
            // Swapping the outer and then the inner pair reverses each float: bytes 1 2 3 4 become
            // 4 3 2 1.
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    }
}
