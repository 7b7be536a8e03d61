// Devices, resources, states, libraries and the GPU thread of our Metal.
#include "Platform/Metal/Metal.h"

#include "Platform/Metal/MetalPixels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mtl
{
namespace
{
    // Step of the allocated sizes below; the sizes Device quotes for heaps round by it too, so
    // both sides agree.
    constexpr size_t kHeapAlignment = 256;
    // Rounds v up to a multiple of a, which must not be 0: with a = 256, 257 gives (257 + 255) /
    // 256 * 256 = 512, while 0 and 256 stay as they are.
    size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }
    // Halves once per level and stops at 1: a size of 5 gives 5, 2, 1, 1 for levels 0 to 3.
    int Mip(int size, int level) { return std::max(1, size >> level); }

    // Slices that one array element takes: a cube array of length 2 has 2 * 6 = 12 slices.
    int FacesOf(TextureType type) { return type == kTextureTypeCube || type == kTextureTypeCubeArray ? 6 : 1; }

    bool IsPVRTC(PixelFormat format) { return format >= 160 && format <= 167; }
    // Texels per block down: PVRTC 2 bpp blocks are 8 x 4, every other
    // block square.
    size_t BlockHeight(const PixelFormatInfo& info) { return info.format == 160 || info.format == 161 ? 4 : info.blockWidth; }
    // Blocks across (or down) a level: PVRTC keeps at least two each way.
    size_t Blocks(size_t texels, size_t block, PixelFormat format)
    {
        // A partial block counts whole: 10 texels in blocks of 4 take 3. A PVRTC level 8 texels
        // wide with 8-texel blocks would need 1 and gets 2.
        const size_t n = (texels + block - 1) / block;
        return IsPVRTC(format) ? std::max<size_t>(n, 2) : n;
    }

    // Bytes of one slice of one level, so callers multiply by the slice count. For block formats
    // bytesPerPixel covers a whole block: a 10x10 level in 4x4 blocks of 8 bytes takes 3 * 3 * 8 =
    // 72 bytes. Samples multiply the size, and depth counts for 3D textures alone.
    size_t ImageBytes(const TextureDescriptor& d, const PixelFormatInfo& info, int level)
    {
        const size_t w = size_t(Mip(d.width, level)), h = size_t(Mip(d.height, level));
        const size_t depth = d.type == kTextureType3D ? size_t(Mip(d.depth, level)) : 1;
        const size_t blocksX = Blocks(w, info.blockWidth, info.format), blocksY = Blocks(h, BlockHeight(info), info.format);
        return blocksX * blocksY * depth * size_t(std::max(1, d.sampleCount)) * info.bytesPerPixel;
    }
} // namespace

// ---- resources -----------------------------------------------------------------------

Resource::~Resource()
{
    // An aliasable resource has returned its room already, and giving it back again would count it
    // twice.
    if (m_Heap != nullptr && !m_Aliasable)
        m_Heap->GiveBack(m_AllocatedSize);
}

// Returns the heap room while the resource lives on and keeps its own bytes. A second call, or one
// on a resource outside a heap, does nothing.
void Resource::MakeAliasable()
{
    if (m_Heap == nullptr || m_Aliasable)
        return;
    m_Aliasable = true;
    m_Heap->GiveBack(m_AllocatedSize);
}

// The contents start as zeros and hold exactly length bytes; only the size charged to a heap is
// rounded, so a length of 1000 counts as 1024 there.
Buffer::Buffer(Device* device, size_t length, uint32_t options) : Resource(device, StorageOf(options)), m_Options(options), m_Bytes(length, 0)
{
    m_AllocatedSize = AlignUp(length, kHeapAlignment);
}

TextureDescriptor TextureDescriptor::Texture2D(PixelFormat format, int width, int height, bool mipmapped)
{
    TextureDescriptor d;
    d.format = format;
    d.width = width;
    d.height = height;
    if (mipmapped)
    {
        // Counts the halvings of the longer side down to 1, plus the base level: 256x64 gives 9
        // levels, and 5x3 gives 3 (5, 2, 1).
        int levels = 1;
        for (int s = std::max(width, height); s > 1; s >>= 1)
            ++levels;
        d.mipmapLevelCount = levels;
    }
    return d;
}

// Allocates zero-filled bytes for each level and slice up front. m_Storage_ holds these images and
// is shared with views, while m_Storage is the storage mode that decides whether the CPU may reach
// them.
Texture::Texture(Device* device, const TextureDescriptor& d) : Resource(device, d.storage), desc(d)
{
    const PixelFormatInfo* info = GetPixelFormatInfo(d.format);
    m_Storage_ = std::make_shared<TextureStorage>();
    m_Storage_->desc = d;
    m_SliceCount = std::max(1, d.arrayLength) * FacesOf(d.type);
    m_Storage_->sliceCount = m_SliceCount;
    m_BaseWidth = d.width;
    m_BaseHeight = d.height;
    m_BaseDepth = d.type == kTextureType3D ? d.depth : 1;
    m_Storage_->images.resize(size_t(d.mipmapLevelCount) * m_SliceCount);
    size_t total = 0;
    for (int level = 0; level < d.mipmapLevelCount; ++level)
    {
        // An unknown format leaves the images empty and the total at 0; Device::NewTexture and
        // Heap::NewTexture refuse such a format before they come here.
        const size_t bytes = info != nullptr ? ImageBytes(d, *info, level) : 0;
        for (int slice = 0; slice < m_SliceCount; ++slice)
            m_Storage_->Image(level, slice).assign(bytes, 0);
        total += bytes * m_SliceCount;
    }
    m_AllocatedSize = AlignUp(total, kHeapAlignment);
}

// Makes a view: it copies the parent's descriptor, narrows it and shares the parent's images, so a
// write through one is seen through the other. The view itself is not placed in a heap and charges
// no room.
Texture::Texture(const std::shared_ptr<Texture>& parent, PixelFormat format, TextureType type, int firstLevel, int levelCount, int firstSlice,
                 int sliceCount)
    : Resource(parent->m_Device, parent->m_Storage), desc(parent->desc), m_Storage_(parent->m_Storage_), m_Parent(parent)
{
    desc.format = format;
    desc.type = type;
    desc.mipmapLevelCount = levelCount;
    desc.width = parent->width(firstLevel);
    desc.height = parent->height(firstLevel);
    // Offsets are kept relative to the storage, not to the parent: a view from level 1 of a view
    // that itself starts at level 2 starts at storage level 3. Slices add up in the same way.
    m_FirstLevel = parent->m_FirstLevel + firstLevel;
    m_FirstSlice = parent->m_FirstSlice + firstSlice;
    m_SliceCount = sliceCount;
    // Turns slices back into array elements: 12 slices viewed as a cube array make 12 / 6 = 2.
    desc.arrayLength = std::max(1, sliceCount / FacesOf(type));
    m_BaseWidth = desc.width;
    m_BaseHeight = desc.height;
    m_BaseDepth = parent->depth(firstLevel);
    label = parent->label;
}

int Texture::width(int level) const { return Mip(m_BaseWidth, level); }
int Texture::height(int level) const { return Mip(m_BaseHeight, level); }
int Texture::depth(int level) const { return Mip(m_BaseDepth, level); }

// Bytes of one row of blocks in the stored image, without padding; ReplaceRegion and GetBytes step
// by it. In a compressed format such a row spans several texel rows. An unknown format gives 0.
size_t Texture::BytesPerRow(int level) const
{
    const PixelFormatInfo* info = GetPixelFormatInfo(desc.format);
    if (info == nullptr)
        return 0;
    return Blocks(size_t(width(level)), info->blockWidth, info->format) * info->bytesPerPixel * size_t(std::max(1, desc.sampleCount));
}

// Checks a region for both CPU copies, reports the first rule broken under the caller's name in
// what, and returns false. True promises a known format, one sample per texel, a non-empty region
// inside the level, and whole blocks; the copies rely on this and do not check again.
bool Texture::CheckRegion(const Region& region, int level, int slice, const char* what) const
{
    char message[256];
    if (m_Storage == kStoragePrivate || m_Storage == kStorageMemoryless)
    {
        std::snprintf(message, sizeof(message), "%s: texture \"%s\" has %s storage; the CPU cannot reach its contents", what, label.c_str(),
                      m_Storage == kStoragePrivate ? "private" : "memoryless");
        m_Device->ReportError(message);
        return false;
    }
    if (desc.sampleCount > 1)
    {
        std::snprintf(message, sizeof(message), "%s: texture \"%s\" is multisampled", what, label.c_str());
        m_Device->ReportError(message);
        return false;
    }
    // Origin and size are added in 64 bits, because in 32 bits an origin of 4294967295 plus a size
    // of 2 would wrap to 1 and pass.
    if (level < 0 || level >= desc.mipmapLevelCount || slice < 0 || slice >= m_SliceCount || region.size.width == 0 || region.size.height == 0 ||
        region.size.depth == 0 || uint64_t(region.origin.x) + region.size.width > uint64_t(width(level)) ||
        uint64_t(region.origin.y) + region.size.height > uint64_t(height(level)) ||
        uint64_t(region.origin.z) + region.size.depth > uint64_t(depth(level)))
    {
        std::snprintf(message, sizeof(message), "%s: region (%u,%u,%u %ux%ux%u) of level %d slice %d is outside texture \"%s\" (%dx%dx%d, %d levels, %d slices)",
                      what, region.origin.x, region.origin.y, region.origin.z, region.size.width, region.size.height, region.size.depth, level, slice,
                      label.c_str(), width(level), height(level), depth(level), desc.mipmapLevelCount, m_SliceCount);
        m_Device->ReportError(message);
        return false;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(desc.format);
    if (info == nullptr)
    {
        std::snprintf(message, sizeof(message), "%s: texture \"%s\" has an unknown format", what, label.c_str());
        m_Device->ReportError(message);
        return false;
    }
    if (info->blockWidth > 1)
    {
        // Whole blocks only (a region may end at the level's edge); PVRTC
        // levels are reached whole.
        const size_t bw = info->blockWidth, bh = BlockHeight(*info);
        // With 4x4 blocks on a level 10 texels wide, x = 8 with width 2 is accepted because it
        // ends at the edge; x = 4 with width 2 stops inside a block and is refused.
        const bool aligned = region.origin.x % bw == 0 && region.origin.y % bh == 0 &&
                             (region.size.width % bw == 0 || region.origin.x + region.size.width == uint32_t(width(level))) &&
                             (region.size.height % bh == 0 || region.origin.y + region.size.height == uint32_t(height(level)));
        // Depth is left out of this test: a PVRTC region must span the full width and height but
        // may pick single planes.
        const bool whole = region.origin.x == 0 && region.origin.y == 0 && region.size.width == uint32_t(width(level)) &&
                           region.size.height == uint32_t(height(level));
        if (!aligned || (IsPVRTC(desc.format) && !whole))
        {
            std::snprintf(message, sizeof(message), "%s: region (%u,%u %ux%u) of texture \"%s\" does not cover whole blocks%s", what, region.origin.x,
                          region.origin.y, region.size.width, region.size.height, label.c_str(), IsPVRTC(desc.format) ? " of the whole level" : "");
            m_Device->ReportError(message);
            return false;
        }
    }
    return true;
}

// Copies the caller's bytes into the stored image, one row of blocks at a time. A null source is
// ignored without a report; other refusals report an error, and the image stays as it was.
void Texture::ReplaceRegion(const Region& region, int level, int slice, const void* bytes, size_t bytesPerRow, size_t bytesPerImage)
{
    if (bytes == nullptr || !CheckRegion(region, level, slice, "replaceRegion"))
        return;
    const PixelFormatInfo& info = *GetPixelFormatInfo(desc.format);
    std::vector<uint8_t>& image = Image(level, slice);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (IsPVRTC(desc.format))
    {
        // The whole level, with no pitches, as the platform asks of PVRTC.
        if (bytesPerRow != 0 || bytesPerImage != 0)
        {
            m_Device->ReportError("replaceRegion: PVRTC textures take bytesPerRow and bytesPerImage 0");
            return;
        }
        // Whole planes: the region's, not the level's every plane, which
        // would read past a source that holds only the planes asked for.
        const size_t plane = image.size() / size_t(depth(level));
        std::memcpy(image.data() + region.origin.z * plane, in, region.size.depth * plane);
        return;
    }
    // Rows of blocks (of texels for uncompressed formats).
    const size_t bw = info.blockWidth, bh = BlockHeight(info), bpp = info.bytesPerPixel;
    // Partial blocks at the level's edge count whole: a 10x6 region in 4x4 blocks of 8 bytes has
    // rowBytes 3 * 8 = 24 and rows 2.
    const size_t rowBytes = (region.size.width + bw - 1) / bw * bpp, rows = (region.size.height + bh - 1) / bh;
    // bytesPerImage matters only with several planes, so a flat region may pass 0 for it.
    if (bytesPerRow < rowBytes || (region.size.depth > 1 && bytesPerImage < bytesPerRow * rows))
    {
        m_Device->ReportError("replaceRegion: bytesPerRow or bytesPerImage smaller than the region");
        return;
    }
    // The stored pitch comes from the level and the source pitch from the caller, so a narrow
    // region skips the rest of each stored row. Dividing the origin by the block size turns texels
    // into blocks: y = 8 with blocks 4 high starts at block row 2.
    const size_t pitch = BytesPerRow(level), planeBytes = pitch * ((size_t(height(level)) + bh - 1) / bh);
    for (uint32_t z = 0; z < region.size.depth; ++z)
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(image.data() + (region.origin.z + z) * planeBytes + (region.origin.y / bh + y) * pitch + region.origin.x / bw * bpp,
                        in + z * bytesPerImage + y * bytesPerRow, rowBytes);
}

// The reverse of ReplaceRegion, with the same checks and addressing. Bytes of out between rowBytes
// and bytesPerRow are not written, so row padding keeps its old contents.
void Texture::GetBytes(void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, int level, int slice) const
{
    if (out == nullptr || !CheckRegion(region, level, slice, "getBytes"))
        return;
    const PixelFormatInfo& info = *GetPixelFormatInfo(desc.format);
    const std::vector<uint8_t>& image = Image(level, slice);
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (IsPVRTC(desc.format))
    {
        if (bytesPerRow != 0 || bytesPerImage != 0)
        {
            m_Device->ReportError("getBytes: PVRTC textures take bytesPerRow and bytesPerImage 0");
            return;
        }
        // One plane's share of the level, so that a region of some planes writes no more than
        // those into out.
        const size_t plane = image.size() / size_t(depth(level));
        std::memcpy(dst, image.data() + region.origin.z * plane, region.size.depth * plane);
        return;
    }
    const size_t bw = info.blockWidth, bh = BlockHeight(info), bpp = info.bytesPerPixel;
    const size_t rowBytes = (region.size.width + bw - 1) / bw * bpp, rows = (region.size.height + bh - 1) / bh;
    if (bytesPerRow < rowBytes || (region.size.depth > 1 && bytesPerImage < bytesPerRow * rows))
    {
        m_Device->ReportError("getBytes: bytesPerRow or bytesPerImage smaller than the region");
        return;
    }
    const size_t pitch = BytesPerRow(level), planeBytes = pitch * ((size_t(height(level)) + bh - 1) / bh);
    for (uint32_t z = 0; z < region.size.depth; ++z)
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(dst + z * bytesPerImage + y * bytesPerRow,
                        image.data() + (region.origin.z + z) * planeBytes + (region.origin.y / bh + y) * pitch + region.origin.x / bw * bpp, rowBytes);
}

std::shared_ptr<Texture> Texture::NewTextureView(PixelFormat format)
{
    return NewTextureView(format, desc.type, 0, desc.mipmapLevelCount, 0, m_SliceCount);
}

// Levels and slices count from this texture's own first ones, which matters when it is itself a
// view. A refusal reports an error and returns null.
std::shared_ptr<Texture> Texture::NewTextureView(PixelFormat format, TextureType type, int firstLevel, int levelCount, int firstSlice, int sliceCount)
{
    const PixelFormatInfo* mine = GetPixelFormatInfo(desc.format);
    const PixelFormatInfo* theirs = GetPixelFormatInfo(format);
    // The view reads the same bytes, so block size and width must agree; otherwise offsets worked
    // out for one format would miss the texels of the other.
    if (theirs == nullptr || mine == nullptr || theirs->bytesPerPixel != mine->bytesPerPixel || theirs->blockWidth != mine->blockWidth)
    {
        m_Device->ReportError("newTextureView: pixel format " + std::to_string(format) + " is not compatible with " + std::to_string(desc.format));
        return nullptr;
    }
    // A stencil-only view of a depth-stencil texture needs no view usage.
    const bool stencilOfDepthStencil = mine->depth && mine->stencil && theirs->stencil && !theirs->depth;
    // The usage flag is waived in three cases: the same format, a stencil view of a depth-stencil
    // format, and a pair that differs in sRGB while channel order, encoding and channels are
    // equal.
    if (format != desc.format && (desc.usage & kTextureUsagePixelFormatView) == 0 && !stencilOfDepthStencil &&
        !(mine->srgb != theirs->srgb && mine->bgra == theirs->bgra && mine->encoding == theirs->encoding && mine->channels == theirs->channels))
    {
        m_Device->ReportError("newTextureView: texture \"" + label + "\" lacks the pixel-format-view usage");
        return nullptr;
    }
    if (firstLevel < 0 || levelCount < 1 || firstLevel + levelCount > desc.mipmapLevelCount || firstSlice < 0 || sliceCount < 1 ||
        firstSlice + sliceCount > m_SliceCount)
    {
        m_Device->ReportError("newTextureView: levels or slices outside texture \"" + label + "\"");
        return nullptr;
    }
    // shared_from_this needs a texture that a shared pointer already owns, as those from
    // make_shared are.
    return std::make_shared<Texture>(shared_from_this(), format, type, firstLevel, levelCount, firstSlice, sliceCount);
}

// The largest request that still fits, rounded down to the alignment: 1000 bytes with 300 used
// leave 700, or 512 at alignment 256. The early return keeps the unsigned subtraction from
// wrapping. Another thread may take the room first, so Place checks again.
size_t Heap::MaxAvailableSize(size_t alignment) const
{
    const size_t used = m_Used.load();
    if (used >= m_Desc.size)
        return 0;
    const size_t free = m_Desc.size - used;
    return alignment > 1 ? free / alignment * alignment : free;
}

// Reserves room as a byte count, without an offset, so returned room can be used again wherever it
// was. The heap pointer is set only on success: a resource that did not fit is destroyed without
// giving back bytes it never took.
bool Heap::Place(Resource& resource, size_t bytes)
{
    size_t used = m_Used.load();
    do
    {
        // A failed exchange loads the current count into used, so the limit is tested again with
        // what other threads took or returned meanwhile.
        if (used + bytes > m_Desc.size)
            return false;
    } while (!m_Used.compare_exchange_weak(used, used + bytes));
    resource.m_Heap = shared_from_this();
    return true;
}

// The buffer is built first because Place charges its rounded size. A full heap gives null without
// a report, whereas a wrong storage mode is reported.
std::shared_ptr<Buffer> Heap::NewBuffer(size_t length, uint32_t options)
{
    if (StorageOf(options) != m_Desc.storage)
    {
        m_Device->ReportError("heap newBuffer: storage mode differs from the heap's");
        return nullptr;
    }
    auto buffer = std::make_shared<Buffer>(m_Device, length, options);
    if (!Place(*buffer, buffer->allocatedSize()))
        return nullptr;
    return buffer;
}

std::shared_ptr<Texture> Heap::NewTexture(const TextureDescriptor& d)
{
    if (d.storage != m_Desc.storage)
    {
        m_Device->ReportError("heap newTexture: storage mode differs from the heap's");
        return nullptr;
    }
    // Without format information the size would come out as 0, and the texture would take no room.
    if (GetPixelFormatInfo(d.format) == nullptr)
    {
        m_Device->ReportError("heap newTexture: unknown pixel format " + std::to_string(d.format));
        return nullptr;
    }
    auto texture = std::make_shared<Texture>(m_Device, d);
    if (!Place(*texture, texture->allocatedSize()))
        return nullptr;
    return texture;
}

// ---- libraries ---------------------------------------------------------------------------

std::shared_ptr<Function> Library::NewFunction(const std::string& name) const
{
    // Hands out the library's own object, so callers that ask for one name share it. An unknown
    // name gives null.
    for (const std::shared_ptr<Function>& f : m_Functions)
        if (f->name() == name)
            return f;
    return nullptr;
}

std::vector<std::string> Library::functionNames() const
{
    std::vector<std::string> names;
    for (const std::shared_ptr<Function>& f : m_Functions)
        names.push_back(f->name());
    return names;
}

// ---- the device ---------------------------------------------------------------------

Device::Device(std::string name) : m_Name(std::move(name))
{
    // Set before the thread starts, so that the false GpuThread writes at its end comes last.
    m_Running = true;
    m_Thread = std::thread([this] { GpuThread(); });
}

// Ending the pause lets the GPU thread run what is still queued; it leaves only with an empty
// queue, so a paused one would never be joined. The lock is released before join because the
// thread needs it to finish.
Device::~Device()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Stopping = true;
        m_Paused = false;
    }
    m_QueueChanged.notify_all();
    m_Thread.join();
}

bool Device::SupportsTextureSampleCount(int count) const
{
    return std::find(supportedSampleCounts.begin(), supportedSampleCounts.end(), count) != supportedSampleCounts.end();
}

bool Device::SupportsFeatureSet(int featureSet) const
{
    return std::find(supportedFeatureSets.begin(), supportedFeatureSets.end(), featureSet) != supportedFeatureSets.end();
}

std::shared_ptr<CommandQueue> Device::NewCommandQueue(int maxCommandBuffers)
{
    return std::make_shared<CommandQueue>(this, maxCommandBuffers);
}

std::shared_ptr<Buffer> Device::NewBuffer(size_t length, uint32_t options)
{
    if (length == 0)
    {
        ReportError("newBuffer: length 0");
        return nullptr;
    }
    return std::make_shared<Buffer>(this, length, options);
}

// A null source leaves the buffer zero-filled, and length 0 gives null through the other overload.
std::shared_ptr<Buffer> Device::NewBuffer(const void* bytes, size_t length, uint32_t options)
{
    std::shared_ptr<Buffer> buffer = NewBuffer(length, options);
    if (buffer != nullptr && bytes != nullptr)
        std::memcpy(buffer->gpuBytes().data(), bytes, length);
    return buffer;
}

std::shared_ptr<Texture> Device::NewTexture(const TextureDescriptor& d)
{
    const PixelFormatInfo* info = GetPixelFormatInfo(d.format);
    if (info == nullptr)
    {
        ReportError("newTexture: unknown pixel format " + std::to_string(d.format));
        return nullptr;
    }
    if (d.width < 1 || d.height < 1 || d.depth < 1 || d.arrayLength < 1 || d.mipmapLevelCount < 1 || d.width > 16384 || d.height > 16384 ||
        d.depth > 2048 || d.arrayLength > 2048)
    {
        ReportError("newTexture: size " + std::to_string(d.width) + "x" + std::to_string(d.height) + "x" + std::to_string(d.depth) + " outside the device's limits");
        return nullptr;
    }
    // Depth counts for 3D textures alone: a 16x4 texture may have 5 levels (16, 8, 4, 2, 1).
    int maxLevels = 1;
    for (int s = std::max({d.width, d.height, d.type == kTextureType3D ? d.depth : 1}); s > 1; s >>= 1)
        ++maxLevels;
    if (d.mipmapLevelCount > maxLevels)
    {
        ReportError("newTexture: " + std::to_string(d.mipmapLevelCount) + " mip levels for a " + std::to_string(d.width) + "x" + std::to_string(d.height) + " texture");
        return nullptr;
    }
    const bool multisampleType = d.type == kTextureType2DMultisample || d.type == kTextureType2DMultisampleArray;
    // Several samples and a multisample type must come together, whichever one is given, and a
    // multisampled texture has a single level.
    if (!SupportsTextureSampleCount(d.sampleCount) || (d.sampleCount > 1) != multisampleType || (d.sampleCount > 1 && d.mipmapLevelCount > 1))
    {
        ReportError("newTexture: sample count " + std::to_string(d.sampleCount) + " does not fit the texture type or the device");
        return nullptr;
    }
    if (d.storage == kStorageMemoryless && (d.usage & ~uint32_t(kTextureUsageRenderTarget)) != 0)
    {
        ReportError("newTexture: memoryless textures can only be render targets");
        return nullptr;
    }
    // Counts successful calls here; heap textures and views do not pass this line.
    ++texturesMade;
    return std::make_shared<Texture>(this, d);
}

std::shared_ptr<SamplerState> Device::NewSamplerState(const SamplerDescriptor& d)
{
    if (d.maxAnisotropy < 1 || d.maxAnisotropy > 16)
    {
        ReportError("newSamplerState: maxAnisotropy must be 1 to 16");
        return nullptr;
    }
    return std::make_shared<SamplerState>(d);
}

std::shared_ptr<DepthStencilState> Device::NewDepthStencilState(const DepthStencilDescriptor& d)
{
    return std::make_shared<DepthStencilState>(d);
}

// Builds a library by scanning text: it strips comments, then records vertex, fragment and kernel
// declarations as Function objects. Bodies and types are not checked, so a source with errors in
// them can still give a library.
std::shared_ptr<Library> Device::NewLibraryWithSource(const std::string& source, std::string* error)
{
    // Comments name no function.
    std::string code;
    code.reserve(source.size());
    for (size_t i = 0; i < source.size();)
    {
        if (source.compare(i, 2, "//") == 0)
            i = std::min(source.size(), source.find('\n', i) == std::string::npos ? source.size() : source.find('\n', i));
        else if (source.compare(i, 2, "/*") == 0)
        {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 2;
            code += ' ';
        }
        else
            code += source[i++];
    }
    // A function is a stage qualifier, a return type and a name before "(".
    auto isWord = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    std::vector<std::shared_ptr<Function>> functions;
    // Whole words are compared, so an attribute such as vertex_id does not count as the qualifier
    // vertex. After a qualifier the scan goes on right behind it, whether or not a function was
    // found.
    for (size_t i = 0; i < code.size();)
    {
        if (!isWord(code[i]))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && isWord(code[end]))
            ++end;
        const std::string word = code.substr(i, end - i);
        i = end;
        // These are the functionType values that the pipeline makers test: 1 vertex, 2 fragment, 3
        // kernel.
        const int kind = word == "vertex" ? 1 : word == "fragment" ? 2 : word == "kernel" ? 3 : 0;
        if (kind == 0)
            continue;
        // If a semicolon or a brace comes before the first opening parenthesis, the qualifier
        // declares no function.
        const size_t paren = code.find_first_of("(;{}", end);
        if (paren == std::string::npos || code[paren] != '(')
            continue;
        // The words between the qualifier and "(": the return type, then the name.
        std::vector<std::string> words;
        for (size_t j = end; j < paren;)
        {
            if (!isWord(code[j]))
            {
                ++j;
                continue;
            }
            size_t k = j;
            while (k < paren && isWord(code[k]))
                ++k;
            words.push_back(code.substr(j, k - j));
            j = k;
        }
        // "vertex float4 real(" gives the words float4 and real, and real is the name. A single
        // word lacks either type or name, and a name cannot begin with a digit.
        if (words.size() < 2 || (words.back()[0] >= '0' && words.back()[0] <= '9'))
            continue;
        const std::string& name = words.back();
        bool seen = false;
        // The first declaration of a name wins; a definition after its prototype, or the same name
        // under another qualifier, is dropped.
        for (const std::shared_ptr<Function>& f : functions)
            seen = seen || f->name() == name;
        if (!seen)
        {
            functions.push_back(std::make_shared<Function>(name, kind));
            // A post-tessellation vertex function: "[[patch(quad|triangle, n)]]"
            // right before its qualifier.
            const size_t qualifier = end - word.size();
            // rfind takes the nearest attribute at or before the qualifier. A semicolon or brace
            // between the two means that it belongs to earlier code; if none follows at all,
            // find_first_of gives npos, which is larger than the qualifier's position and passes.
            const size_t patch = code.rfind("[[patch(", qualifier);
            if (kind == 1 && patch != std::string::npos && code.find_first_of(";{}", patch) > qualifier)
            {
                const size_t close = code.find(')', patch);
                // The opening "[[patch(" is 8 characters long, so "[[patch(quad, 16)]]" leaves
                // "quad, 16". Without a closing parenthesis before the qualifier args is empty,
                // and both patch fields become 0.
                const std::string args = close != std::string::npos && close < qualifier ? code.substr(patch + 8, close - patch - 8) : std::string();
                Function& f = *functions.back();
                f.patchType = args.find("quad") != std::string::npos ? 2 : args.find("triangle") != std::string::npos ? 1 : 0;
                const size_t comma = args.find(',');
                // atoi skips the blank after the comma, so "quad, 16" gives type 2 and 16 control
                // points. Without a comma or a known type the count is 0.
                f.patchControlPointCount = f.patchType != 0 && comma != std::string::npos ? std::atoi(args.c_str() + comma + 1) : 0;
            }
        }
    }
    if (functions.empty())
    {
        if (error != nullptr)
            *error = "Compilation failed: the source declares no vertex, fragment or kernel function";
        return nullptr;
    }
    // Cleared on success, so a string reused after a failure does not keep the old message.
    if (error != nullptr)
        error->clear();
    return std::make_shared<Library>(std::move(functions));
}

// Options and source are only recorded on the library; the options do not change which functions
// the scan finds.
std::shared_ptr<Library> Device::NewLibraryWithSource(const std::string& source, const CompileOptions& options, std::string* error)
{
    std::shared_ptr<Library> library = NewLibraryWithSource(source, error);
    if (library != nullptr)
    {
        library->options = options;
        library->source = source;
    }
    return library;
}

std::shared_ptr<RenderPipelineState> Device::NewRenderPipelineState(const RenderPipelineDescriptor& d, std::string* error)
{
    // Failures go to the caller's string and a null result, not through ReportError, so
    // ValidationErrors does not list them.
    auto fail = [&](const std::string& message) -> std::shared_ptr<RenderPipelineState> {
        if (error != nullptr)
            *error = message;
        return nullptr;
    };
    if (d.vertexFunction == nullptr || d.vertexFunction->functionType() != 1)
        return fail("newRenderPipelineState: no vertex function");
    // A pipeline without a fragment function is accepted; one with a function of another kind is
    // not.
    if (d.fragmentFunction != nullptr && d.fragmentFunction->functionType() != 2)
        return fail("newRenderPipelineState: the fragment function is not a fragment function");
    for (const RenderPipelineColorAttachmentDescriptor& c : d.colorAttachments)
    {
        // An invalid format marks an attachment slot that is not in use.
        if (c.pixelFormat == kPixelFormatInvalid)
            continue;
        const PixelFormatInfo* info = GetPixelFormatInfo(c.pixelFormat);
        if (info == nullptr || info->depth || info->stencil)
            return fail("newRenderPipelineState: colour attachment format " + std::to_string(c.pixelFormat) + " is not renderable");
    }
    if (d.depthAttachmentPixelFormat != kPixelFormatInvalid)
    {
        const PixelFormatInfo* info = GetPixelFormatInfo(d.depthAttachmentPixelFormat);
        if (info == nullptr || !info->depth)
            return fail("newRenderPipelineState: depth attachment format is not a depth format");
    }
    if (!SupportsTextureSampleCount(d.sampleCount))
        return fail("newRenderPipelineState: unsupported sample count");
    if (error != nullptr)
        error->clear();
    return std::make_shared<RenderPipelineState>(d);
}

std::shared_ptr<ComputePipelineState> Device::NewComputePipelineState(const std::shared_ptr<Function>& function, std::string* error)
{
    if (function == nullptr || function->functionType() != 3)
    {
        if (error != nullptr)
            *error = "newComputePipelineState: not a kernel function";
        return nullptr;
    }
    if (error != nullptr)
        error->clear();
    return std::make_shared<ComputePipelineState>(function);
}

std::shared_ptr<Fence> Device::NewFence()
{
    return std::make_shared<Fence>(m_NextFenceId++);
}

std::shared_ptr<Heap> Device::NewHeap(const HeapDescriptor& d)
{
    if (d.size == 0 || d.storage == kStorageMemoryless)
    {
        ReportError("newHeap: a heap needs a size and a storage mode with memory");
        return nullptr;
    }
    return std::make_shared<Heap>(this, d);
}

// Adds up the levels as the Texture constructor does, so the value equals what Place will charge:
// a 16x16 texture of 4 bytes per texel with 3 levels takes 1024 + 256 + 64 = 1344, rounded up to
// 1536. An unknown format gives 0.
size_t Device::HeapTextureSize(const TextureDescriptor& d) const
{
    const PixelFormatInfo* info = GetPixelFormatInfo(d.format);
    if (info == nullptr)
        return 0;
    size_t total = 0;
    const size_t slices = size_t(std::max(1, d.arrayLength)) * FacesOf(d.type);
    for (int level = 0; level < d.mipmapLevelCount; ++level)
        total += ImageBytes(d, *info, level) * slices;
    return AlignUp(total, kHeapAlignment);
}

// Has to round as the Buffer constructor does, or heaps sized from it would not fit their buffers.
size_t Device::HeapBufferSize(size_t length, uint32_t options) const
{
    (void)options;
    return AlignUp(length, kHeapAlignment);
}

// The message is stored and the handler copied under the lock, but the handler runs without it, so
// it may call ValidationErrors or ClearValidationErrors, which take the same non-recursive mutex.
// Without a handler the message goes to stderr.
void Device::ReportError(const std::string& message)
{
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_ErrorLock);
        m_Errors.push_back(message);
        handler = m_Handler;
    }
    if (handler)
        handler(message);
    else
        std::fprintf(stderr, "Metal validation: %s\n", message.c_str());
}

std::vector<std::string> Device::ValidationErrors() const
{
    std::lock_guard<std::mutex> lock(m_ErrorLock);
    return m_Errors;
}

void Device::ClearValidationErrors()
{
    std::lock_guard<std::mutex> lock(m_ErrorLock);
    m_Errors.clear();
}

// A call that ReportError has already begun may still use the former handler after this returns.
void Device::SetValidationHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard<std::mutex> lock(m_ErrorLock);
    m_Handler = std::move(handler);
}

// Switching the log off keeps the lines recorded so far.
void Device::SetCallLogEnabled(bool enabled) { m_CallLogEnabled = enabled; }

std::vector<std::string> Device::CallLog() const
{
    std::lock_guard<std::mutex> lock(m_CallLogLock);
    return m_CallLog;
}

void Device::ClearCallLog()
{
    std::lock_guard<std::mutex> lock(m_CallLogLock);
    m_CallLog.clear();
}

void Device::LogCall(const std::string& line)
{
    // Tested before the lock, so a disabled log costs callers no locking.
    if (!m_CallLogEnabled)
        return;
    std::lock_guard<std::mutex> lock(m_CallLogLock);
    m_CallLog.push_back(line);
}

// A buffer that is already running goes on to its end; the pause holds back the next ones. Steps
// left over from earlier are dropped.
void Device::PauseGpu()
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_Paused = true;
    m_StepsAllowed = 0;
}

void Device::ResumeGpu()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Paused = false;
    }
    m_QueueChanged.notify_all();
}

// Lets queued buffers run during a pause and waits until that many more have completed. With 2
// queued, a count of 5 returns 2; an empty queue or a count below 1 returns 0 at once. Without the
// cap at the queue length the wait might never end. On the GPU thread itself it would wait for its
// own buffer.
int Device::StepGpu(int count)
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    const int run = std::min<int>(count, int(m_Queue.size()));
    if (run <= 0)
        return 0;
    const uint64_t target = m_Completed + uint64_t(run);
    m_StepsAllowed += run;
    m_QueueChanged.notify_all();
    m_QueueChanged.wait(lock, [&] { return m_Completed >= target; });
    return run;
}

// Includes the buffer that is running, which stays in the queue until it ends.
int Device::QueuedCommandBuffers() const
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return int(m_Queue.size());
}

// During a pause this keeps waiting for queued buffers until another thread resumes or steps the
// device.
void Device::WaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    m_QueueChanged.wait(lock, [&] { return m_Queue.empty() && m_Running; });
}

void Device::SetGpuClock(std::function<double()> clock)
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_Clock = std::move(clock);
}

// A static function that gets the device as its argument, since Execute takes the clock as such a
// pair. The clock is copied under the lock and called outside it, so it may call back into the
// device. By default it gives steady-clock seconds, which suit differences and not dates.
double Device::ClockThunk(void* self)
{
    Device* device = static_cast<Device*>(self);
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> lock(device->m_QueueLock);
        clock = device->m_Clock;
    }
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Buffers run in the order in which they are queued here. Queuing works during a pause too; they
// then wait for ResumeGpu or StepGpu.
void Device::Submit(std::shared_ptr<CommandBuffer> buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Queue.push_back(std::move(buffer));
    }
    m_QueueChanged.notify_all();
}

// The one consumer of m_Queue: it runs the front buffer, pops it and counts it in m_Completed,
// which StepGpu watches. Others may append meanwhile but do not remove, so the front is still this
// buffer at the pop.
void Device::GpuThread()
{
    std::unique_lock<std::mutex> lock(m_QueueLock);
    for (;;)
    {
        // Wakes for a buffer it may run, or to leave; stopping counts only once the queue is
        // empty, so submitted buffers still run.
        m_QueueChanged.wait(lock, [&] { return (!m_Queue.empty() && (!m_Paused || m_StepsAllowed > 0)) || (m_Stopping && m_Queue.empty()); });
        if (m_Queue.empty())
            break;
        std::shared_ptr<CommandBuffer> buffer = m_Queue.front();
        if (m_Paused && m_StepsAllowed > 0)
            --m_StepsAllowed;
        // ClockThunk and Submit take this mutex, so holding it while the buffer runs would
        // deadlock.
        lock.unlock();
        buffer->Execute(&Device::ClockThunk, this);
        lock.lock();
        // Popped after it ran, so WaitUntilIdle also waits for the handlers.
        m_Queue.pop_front();
        ++m_Completed;
        // The reset may drop the last reference; without the lock, destructors that run then can
        // still call the device.
        lock.unlock();
        buffer.reset();
        lock.lock();
        m_QueueChanged.notify_all();
    }
    // Reached with the lock held, since the loop is left right after the wait.
    m_Running = false;
    m_QueueChanged.notify_all();
}

// ---- the framework bundle --------------------------------------------------------------

const Class* Bundle::ClassNamed(const std::string& name) const
{
    // The table is static, so a pointer from it stays valid and one name gives the same pointer
    // each time. A name that is not listed gives null.
    static const Class kClasses[] = {
        {"MTLDepthStencilDescriptor"}, {"MTLStencilDescriptor"}, {"MTLRenderPipelineDescriptor"}, {"MTLComputePipelineDescriptor"},
        {"MTLRenderPipelineColorAttachmentDescriptor"}, {"MTLRenderPassDescriptor"}, {"MTLRenderPassAttachmentDescriptor"},
        {"MTLRenderPassColorAttachmentDescriptor"}, {"MTLRenderPassDepthAttachmentDescriptor"}, {"MTLRenderPassStencilAttachmentDescriptor"},
        {"MTLSamplerDescriptor"}, {"MTLVertexDescriptor"}, {"MTLVertexAttributeDescriptor"}, {"MTLVertexBufferLayoutDescriptor"},
        {"MTLTextureDescriptor"}, {"MTLCompileOptions"}, {"MTLStageInputOutputDescriptor"}, {"MTLHeapDescriptor"},
        {"MTLBufferLayoutDescriptor"}, {"MTLAttributeDescriptor"}, {"MTLCaptureManager"},
    };
    for (const Class& c : kClasses)
        if (name == c.name)
            return &c;
    return nullptr;
}

const Bundle& Bundle::Framework()
{
    static const Bundle bundle;
    return bundle;
}

// Compares whole selectors, colon included: "setLabel:" is found for MTLFunction and "setLabel" is
// not. Protocols other than these two declare nothing here.
bool ProtocolDeclaresMethod(const std::string& protocol, const std::string& selector)
{
    if (protocol == "MTLFunction")
        return selector == "setLabel:" || selector == "name" || selector == "functionType";
    if (protocol == "MTLBlitCommandEncoder")
        return selector == "optimizeContentsForGPUAccess:" || selector == "generateMipmapsForTexture:" || selector == "synchronizeResource:";
    return false;
}
} // namespace mtl
