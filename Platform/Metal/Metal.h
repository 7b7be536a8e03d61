#pragma once
// Our Metal: devices, command queues, command buffers, render, parallel,
// compute and blit encoders, buffers, textures with views, heaps, samplers,
// depth-stencil and pipeline states, libraries and functions, fences and
// descriptors, held in memory.
//
// What really happens: buffers and textures are CPU arrays (one per mip
// level and slice; private and memoryless storage has no CPU-visible
// contents); a committed command buffer goes to its device's one "GPU"
// thread, which runs command buffers in commit order: render passes apply
// their load actions (a clear converted to the attachment's pixel format,
// load, or don't-care, which writes the poison pattern) and their store
// actions (store, don't-care poison, multisample resolve by averaging the
// samples), blits and copies move bytes, mip generation box-filters, fences
// are recorded, completion handlers run with the GPU start and end times.
// Draws, patch draws and dispatches change no pixel: each is recorded with
// the whole state bound at that moment (CommandBuffer::Work()).
//
// Validation: what a debug layer refuses (a second open encoder on one
// command buffer, any use of an encoder after EndEncoding, attachments of
// the wrong usage, size or format, a pipeline whose formats differ from the
// pass, an unknown store action still set at EndEncoding, CPU access to
// private storage, regions out of bounds, encoding into a committed command
// buffer) is reported to the device (Device::ValidationErrors and the
// installed handler) and the call does nothing (a refused creation returns
// null).
//
// Ownership: every object is held by std::shared_ptr (the platform's
// reference counts); a command buffer keeps each resource, state and
// drawable it uses alive until it has completed. A texture a top-level
// encoder binds is referenced once per command buffer however often it is
// bound (CommandBuffer::HoldTexture), so a draw that changes textures
// counts no references. A texture view shares its parent's storage.
//
// Threads: an object is encoded into by one thread at a time. Commit,
// WaitUntilScheduled/Completed and the GPU-thread test hooks may be called
// from any thread; completion handlers run on the GPU thread. Buffer
// contents may be written by the CPU while the GPU thread reads other
// ranges, as on the real platform.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace mtl
{
// Published enumeration values of the platform.
enum PixelFormat : uint32_t
{
    kPixelFormatInvalid = 0,
    kPixelFormatA8Unorm = 1,
    kPixelFormatR8Unorm = 10,
    kPixelFormatR8Unorm_sRGB = 11,
    kPixelFormatR16Unorm = 20,
    kPixelFormatR16Float = 25,
    kPixelFormatRG8Unorm = 30,
    kPixelFormatRG8Unorm_sRGB = 31,
    kPixelFormatR32Uint = 53,
    kPixelFormatR32Float = 55,
    kPixelFormatRG16Unorm = 60,
    kPixelFormatRG16Float = 65,
    kPixelFormatRGBA8Unorm = 70,
    kPixelFormatRGBA8Unorm_sRGB = 71,
    kPixelFormatBGRA8Unorm = 80,
    kPixelFormatBGRA8Unorm_sRGB = 81,
    kPixelFormatRG32Float = 105,
    kPixelFormatRGBA16Unorm = 110,
    kPixelFormatRGBA16Float = 115,
    kPixelFormatRGBA32Float = 125,
    kPixelFormatDepth16Unorm = 250,
    kPixelFormatDepth32Float = 252,
    kPixelFormatStencil8 = 253,
    kPixelFormatDepth24Unorm_Stencil8 = 255,
    kPixelFormatDepth32Float_Stencil8 = 260,
    kPixelFormatX32_Stencil8 = 261,
    kPixelFormatBGR10_XR = 554,
    kPixelFormatBGR10_XR_sRGB = 555,
};
enum StorageMode : uint32_t
{
    kStorageShared = 0,
    kStorageManaged = 1,
    kStoragePrivate = 2,
    kStorageMemoryless = 3,
};
// Resource options carry the storage mode in bits 4-7.
constexpr uint32_t kResourceStorageModeShift = 4;
constexpr uint32_t ResourceOptions(StorageMode mode) { return uint32_t(mode) << kResourceStorageModeShift; }
constexpr StorageMode StorageOf(uint32_t options) { return StorageMode((options >> kResourceStorageModeShift) & 0xf); }

enum TextureType : uint32_t
{
    kTextureType1D = 0,
    kTextureType1DArray = 1,
    kTextureType2D = 2,
    kTextureType2DArray = 3,
    kTextureType2DMultisample = 4,
    kTextureTypeCube = 5,
    kTextureTypeCubeArray = 6,
    kTextureType3D = 7,
    kTextureType2DMultisampleArray = 8,
};
enum TextureUsage : uint32_t
{
    kTextureUsageShaderRead = 1,
    kTextureUsageShaderWrite = 2,
    kTextureUsageRenderTarget = 4,
    kTextureUsagePixelFormatView = 0x10,
};
enum LoadAction : uint32_t
{
    kLoadActionDontCare = 0,
    kLoadActionLoad = 1,
    kLoadActionClear = 2,
};
enum StoreAction : uint32_t
{
    kStoreActionDontCare = 0,
    kStoreActionStore = 1,
    kStoreActionMultisampleResolve = 2,
    kStoreActionStoreAndMultisampleResolve = 3,
    kStoreActionUnknown = 4,
};
enum CommandBufferStatus : uint32_t
{
    kStatusNotEnqueued = 0,
    kStatusEnqueued = 1,
    kStatusCommitted = 2,
    kStatusScheduled = 3,
    kStatusCompleted = 4,
    kStatusError = 5,
};
enum PrimitiveType : uint32_t
{
    kPrimitivePoint = 0,
    kPrimitiveLine = 1,
    kPrimitiveLineStrip = 2,
    kPrimitiveTriangle = 3,
    kPrimitiveTriangleStrip = 4,
};

// Four bytes repeated over every byte a don't-care action leaves undefined.
constexpr std::array<uint8_t, 4> kPoisonPattern = {0xDE, 0xAD, 0xBE, 0xEF};

class Device;
class Buffer;
class Texture;
class Heap;
class CommandBuffer;
class Drawable;
struct ClearColor { double red = 0, green = 0, blue = 0, alpha = 1; };

struct Origin { uint32_t x = 0, y = 0, z = 0; };
struct Size { uint32_t width = 0, height = 0, depth = 1; };
struct Region
{
    Origin origin;
    Size size;
    static Region Make2D(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return Region{{x, y, 0}, {w, h, 1}}; }
};

// What a pixel format is made of: bytes per pixel (per block for compressed
// formats) and, for formats whose pixels this layer converts, the channel
// encoding. Null for an unknown format.
struct PixelFormatInfo
{
    enum Encoding : uint8_t { kUnorm8, kUnorm16, kFloat16, kFloat32, kUint32, kDepth32Stencil8, kDepth16, kStencil8, kOpaque };
    PixelFormat format;
    uint8_t bytesPerPixel;
    uint8_t channels;
    Encoding encoding;
    bool srgb;
    bool bgra;     // blue and red swapped in memory
    bool depth;
    bool stencil;
    uint8_t blockWidth; // 1 for uncompressed formats
};
const PixelFormatInfo* GetPixelFormatInfo(PixelFormat format);
// The bytes of one pixel of `format` holding `color` (linear values; sRGB
// formats store them encoded). False when the format has no colour channels.
bool EncodeClearColor(PixelFormat format, const ClearColor& color, uint8_t* out);

// ---- resources -----------------------------------------------------------------------

// `size` bytes from `offset` lie inside `length` bytes. Written so that no
// sum can wrap: an offset near the top of the range is refused, not taken
// for a small one.
constexpr bool RangeFits(uint64_t offset, uint64_t size, uint64_t length) { return offset <= length && size <= length - offset; }

class Resource
{
public:
    virtual ~Resource();
    std::string label;
    StorageMode storageMode() const { return m_Storage; }
    // 1 keep current, 2 non-volatile, 3 volatile, 4 empty.
    int purgeableState = 2;
    const std::shared_ptr<Heap>& heap() const { return m_Heap; }
    void MakeAliasable();
    size_t allocatedSize() const { return m_AllocatedSize; }

protected:
    Resource(Device* device, StorageMode storage) : m_Device(device), m_Storage(storage) {}
    friend class Heap;
    Device* m_Device;
    StorageMode m_Storage;
    std::shared_ptr<Heap> m_Heap;
    size_t m_AllocatedSize = 0;
    bool m_Aliasable = false;
};

// A buffer's length is fixed when it is made, as a device's is: its bytes
// are reached through a span only, never resized, so an encoder may keep
// the length beside the address it has bound.
class Buffer : public Resource
{
public:
    Buffer(Device* device, size_t length, uint32_t options);
    size_t length() const { return m_Bytes.size(); }
    uint32_t resourceOptions() const { return m_Options; }
    // CPU view of the bytes; null for private and memoryless storage.
    void* contents() { return m_Storage == kStoragePrivate || m_Storage == kStorageMemoryless ? nullptr : m_Bytes.data(); }
    void DidModifyRange(size_t offset, size_t size) { (void)offset; (void)size; }
    // The bytes the GPU thread reads and writes, whatever the storage.
    std::span<uint8_t> gpuBytes() { return m_Bytes; }

private:
    uint32_t m_Options;
    std::vector<uint8_t> m_Bytes;
};

struct TextureDescriptor
{
    TextureType type = kTextureType2D;
    PixelFormat format = kPixelFormatBGRA8Unorm;
    int width = 1;
    int height = 1;
    int depth = 1;
    int mipmapLevelCount = 1;
    int arrayLength = 1;
    int sampleCount = 1;
    uint32_t usage = kTextureUsageShaderRead;
    StorageMode storage = kStoragePrivate;

    static TextureDescriptor Texture2D(PixelFormat format, int width, int height, bool mipmapped);
};

// The pixels behind a texture and its views: one byte array per (level,
// slice); a slice is an array element times faces, each image holds depth
// planes times samples.
struct TextureStorage
{
    TextureDescriptor desc;
    int sliceCount = 1;
    std::vector<std::vector<uint8_t>> images; // level * sliceCount + slice
    std::vector<uint8_t>& Image(int level, int slice) { return images[size_t(level) * sliceCount + slice]; }
};

class Texture : public Resource, public std::enable_shared_from_this<Texture>
{
public:
    Texture(Device* device, const TextureDescriptor& d);
    // A view over `parent`'s storage.
    Texture(const std::shared_ptr<Texture>& parent, PixelFormat format, TextureType type, int firstLevel, int levelCount, int firstSlice,
            int sliceCount);

    TextureDescriptor desc;
    int width(int level = 0) const;
    int height(int level = 0) const;
    int depth(int level = 0) const;
    int sliceCount() const { return m_SliceCount; }
    int levelCount() const { return desc.mipmapLevelCount; }
    PixelFormat pixelFormat() const { return desc.format; }
    const std::shared_ptr<Texture>& parentTexture() const { return m_Parent; }

    // CPU access; refused (error, nothing copied) for private and memoryless
    // storage and for regions outside the level.
    void ReplaceRegion(const Region& region, int level, int slice, const void* bytes, size_t bytesPerRow, size_t bytesPerImage);
    void ReplaceRegion(const Region& region, int level, const void* bytes, size_t bytesPerRow) { ReplaceRegion(region, level, 0, bytes, bytesPerRow, 0); }
    void GetBytes(void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, int level, int slice) const;
    void GetBytes(void* out, size_t bytesPerRow, const Region& region, int level) const { GetBytes(out, bytesPerRow, 0, region, level, 0); }

    std::shared_ptr<Texture> NewTextureView(PixelFormat format);
    std::shared_ptr<Texture> NewTextureView(PixelFormat format, TextureType type, int firstLevel, int levelCount, int firstSlice, int sliceCount);

    // The image of this texture's (level, slice) in its storage.
    std::vector<uint8_t>& Image(int level, int slice) { return m_Storage_->Image(level + m_FirstLevel, slice + m_FirstSlice); }
    const std::vector<uint8_t>& Image(int level, int slice) const { return m_Storage_->Image(level + m_FirstLevel, slice + m_FirstSlice); }
    size_t BytesPerRow(int level) const;
    bool IsMultisample() const { return desc.sampleCount > 1; }

    // Host-layer bookkeeping: textures presented by copying named here.
    std::vector<const Texture*> blitSources;

private:
    friend class CommandBuffer;
    // The serial of the last command buffer that took a reference to this
    // texture (CommandBuffer::HoldTexture), so that its further uses in that
    // buffer are a compare rather than a count. Buffers encoded on other
    // threads write it too: relaxed, since a buffer only ever trusts the
    // serial it stored itself.
    std::atomic<uint64_t> m_HeldBy{0};
    std::shared_ptr<TextureStorage> m_Storage_;
    std::shared_ptr<Texture> m_Parent;
    int m_FirstLevel = 0;
    int m_FirstSlice = 0;
    int m_SliceCount = 1;
    int m_BaseWidth = 1, m_BaseHeight = 1, m_BaseDepth = 1;
    bool CheckRegion(const Region& region, int level, int slice, const char* what) const;
};

struct HeapDescriptor
{
    size_t size = 0;
    StorageMode storage = kStoragePrivate;
    // 0 default, 1 write-combined; kept, changes nothing here.
    uint32_t cpuCacheMode = 0;
};
// A block of memory resources are placed in: its used size counts every
// live, non-aliasable resource (sizes aligned to 256 bytes); a placement
// that does not fit gives null.
class Heap : public std::enable_shared_from_this<Heap>
{
public:
    Heap(Device* device, const HeapDescriptor& d) : m_Device(device), m_Desc(d) {}
    size_t size() const { return m_Desc.size; }
    size_t usedSize() const { return m_Used.load(); }
    size_t MaxAvailableSize(size_t alignment) const;
    std::shared_ptr<Buffer> NewBuffer(size_t length, uint32_t options);
    std::shared_ptr<Texture> NewTexture(const TextureDescriptor& d);
    std::string label;

private:
    friend class Resource;
    bool Place(Resource& resource, size_t bytes);
    void GiveBack(size_t bytes) { m_Used -= bytes; }
    Device* m_Device;
    HeapDescriptor m_Desc;
    std::atomic<size_t> m_Used{0};
};

// ---- states, libraries ---------------------------------------------------------------

struct SamplerDescriptor
{
    uint32_t minFilter = 0, magFilter = 0, mipFilter = 0;
    uint32_t sAddress = 0, tAddress = 0, rAddress = 0;
    uint32_t maxAnisotropy = 1;
    uint32_t compareFunction = 0;
    float lodMinClamp = 0, lodMaxClamp = 1000;
    std::string label;
};
class SamplerState
{
public:
    explicit SamplerState(const SamplerDescriptor& d) : desc(d) {}
    SamplerDescriptor desc;
};

struct StencilDescriptor
{
    uint32_t compare = 7, stencilFail = 0, depthFail = 0, pass = 0;
    uint32_t readMask = 0xff, writeMask = 0xff;
};
struct DepthStencilDescriptor
{
    uint32_t depthCompareFunction = 7; // always
    bool depthWriteEnabled = false;
    StencilDescriptor front, back;
    std::string label;
};
class DepthStencilState
{
public:
    explicit DepthStencilState(const DepthStencilDescriptor& d) : desc(d) {}
    DepthStencilDescriptor desc;
};

class Function
{
public:
    Function(std::string name, int kind) : m_Name(std::move(name)), m_Kind(kind) {}
    const std::string& name() const { return m_Name; }
    // 1 vertex, 2 fragment, 3 kernel (compute).
    int functionType() const { return m_Kind; }
    std::string label;
    // Reflection the compiler fills in (it reads none yet, so these stay
    // empty: no declared inputs, no patch type).
    struct Attribute
    {
        int attributeIndex = 0;
        uint32_t attributeType = 0; // MTLDataType
    };
    std::vector<Attribute> vertexAttributes;
    // The [[stage_in]] inputs of a post-tessellation vertex function.
    struct StageInputAttribute
    {
        int attributeIndex = 0;
        uint32_t attributeType = 0; // MTLDataType
        bool isPatchData = false;
        bool isPatchControlPointData = false;
    };
    std::vector<StageInputAttribute> stageInputAttributes;
    uint32_t patchType = 0;
    int patchControlPointCount = 0;

private:
    std::string m_Name;
    int m_Kind;
};
struct CompileOptions
{
    bool fastMathEnabled = true;
};
class Library
{
public:
    explicit Library(std::vector<std::shared_ptr<Function>> functions) : m_Functions(std::move(functions)) {}
    std::shared_ptr<Function> NewFunction(const std::string& name) const;
    std::vector<std::string> functionNames() const;
    std::string label;
    // The options it was compiled with and the text it was compiled from.
    CompileOptions options;
    std::string source;

private:
    std::vector<std::shared_ptr<Function>> m_Functions;
};

struct RenderPipelineColorAttachmentDescriptor
{
    PixelFormat pixelFormat = kPixelFormatInvalid;
    bool blendingEnabled = false;
    uint32_t writeMask = 0xf;
    uint32_t rgbBlendOperation = 0, alphaBlendOperation = 0;
    uint32_t sourceRGBBlendFactor = 1, destinationRGBBlendFactor = 0, sourceAlphaBlendFactor = 1, destinationAlphaBlendFactor = 0;
};
// How vertex attributes are fetched: per attribute its format, offset and
// buffer; per buffer its stride and step (function 0 constant, 1 per
// vertex, 2 per instance, 3 per patch, 4 per patch control point).
struct VertexAttributeDescriptor
{
    uint32_t format = 0; // 0: the attribute is not fetched
    uint32_t offset = 0;
    uint32_t bufferIndex = 0;
};
struct VertexBufferLayoutDescriptor
{
    uint32_t stride = 0;
    uint32_t stepFunction = 1;
    uint32_t stepRate = 1;
};
struct VertexDescriptor
{
    std::array<VertexAttributeDescriptor, 31> attributes;
    std::array<VertexBufferLayoutDescriptor, 31> layouts;
};
struct RenderPipelineDescriptor
{
    std::shared_ptr<Function> vertexFunction, fragmentFunction;
    VertexDescriptor vertexDescriptor;
    bool alphaToCoverageEnabled = false;
    std::array<RenderPipelineColorAttachmentDescriptor, 8> colorAttachments;
    PixelFormat depthAttachmentPixelFormat = kPixelFormatInvalid;
    PixelFormat stencilAttachmentPixelFormat = kPixelFormatInvalid;
    int sampleCount = 1;
    std::string label;
    // Tessellation: partition mode (0 pow2, 1 integer, 2 fractional odd,
    // 3 fractional even), factor format (0 half), control-point index type
    // (0 none), factor step function (0 constant, 1 per patch), winding
    // (0 clockwise, 1 counter-clockwise).
    uint32_t tessellationPartitionMode = 0;
    uint32_t maxTessellationFactor = 16;
    bool tessellationFactorScaleEnabled = false;
    uint32_t tessellationFactorFormat = 0;
    uint32_t tessellationControlPointIndexType = 0;
    uint32_t tessellationFactorStepFunction = 0;
    uint32_t tessellationOutputWindingOrder = 0;
};
class RenderPipelineState
{
public:
    explicit RenderPipelineState(const RenderPipelineDescriptor& d) : desc(d) {}
    RenderPipelineDescriptor desc;
};
// How a kernel fetches per-thread inputs from buffers (the stage-in of a
// compute function): attributes as for vertex fetch; per buffer its stride
// and step (0 constant, 5 thread position in grid X, 7 the same through
// the index buffer), and the index buffer's type (0 16-bit, 1 32-bit) and
// slot (-1 none). MetalTessellation.cpp.
struct StageInputOutputDescriptor
{
    std::array<VertexAttributeDescriptor, 31> attributes;
    std::array<VertexBufferLayoutDescriptor, 31> layouts;
    uint32_t indexType = 0;
    int indexBufferIndex = -1;
};
struct ComputePipelineDescriptor
{
    std::shared_ptr<Function> computeFunction;
    std::string label;
    bool hasStageInput = false;
    StageInputOutputDescriptor stageInput;
};
class ComputePipelineState
{
public:
    explicit ComputePipelineState(std::shared_ptr<Function> f) : function(std::move(f)) {}
    std::shared_ptr<Function> function;
    int maxTotalThreadsPerThreadgroup = 1024;
    bool hasStageInput = false;
    StageInputOutputDescriptor stageInput;
    std::string label;
};

class Fence
{
public:
    explicit Fence(uint64_t id) : m_Id(id) {}
    uint64_t id() const { return m_Id; }
    std::string label;
    // How often the GPU thread has run an update of this fence.
    std::atomic<int> updates{0};

private:
    uint64_t m_Id;
};

// ---- render pass descriptors ---------------------------------------------------------

struct RenderPassAttachmentDescriptor
{
    std::shared_ptr<Texture> texture;
    int level = 0;
    int slice = 0;
    int depthPlane = 0;
    LoadAction loadAction = kLoadActionDontCare;
    StoreAction storeAction = kStoreActionDontCare;
    std::shared_ptr<Texture> resolveTexture;
    int resolveLevel = 0;
    int resolveSlice = 0;
    int resolveDepthPlane = 0;
};
struct RenderPassColorAttachmentDescriptor : RenderPassAttachmentDescriptor
{
    ClearColor clearColor{0, 0, 0, 1};
};
struct RenderPassDepthAttachmentDescriptor : RenderPassAttachmentDescriptor
{
    double clearDepth = 1.0;
};
struct RenderPassStencilAttachmentDescriptor : RenderPassAttachmentDescriptor
{
    uint32_t clearStencil = 0;
};
class RenderPassDescriptor
{
public:
    std::array<RenderPassColorAttachmentDescriptor, 8> colorAttachments;
    RenderPassDepthAttachmentDescriptor depthAttachment;
    RenderPassStencilAttachmentDescriptor stencilAttachment;
    int renderTargetWidth = 0, renderTargetHeight = 0, renderTargetArrayLength = 0;
};

// ---- encoders -------------------------------------------------------------------------

// Bytes a setVertexBytes-style call bound to a slot: copied once when they
// are set and shared, never copied again, by every snapshot that holds them.
class BoundBytes
{
public:
    BoundBytes() = default;
    BoundBytes(const void* bytes, size_t length)
        : m_Bytes(std::make_shared<const std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length))
    {
    }
    size_t size() const { return m_Bytes != nullptr ? m_Bytes->size() : 0; }
    bool empty() const { return size() == 0; }
    const uint8_t* data() const { return m_Bytes != nullptr ? m_Bytes->data() : nullptr; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    void clear() { m_Bytes.reset(); }

private:
    friend class BindingReplay;
    std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
};

// One kind of slot of a stage (buffers, inline bytes, textures, samplers): an immutable array shared by every snapshot that
// did not change it, so a change to one slot copies that kind only.
// Reads as a const std::array; never set reads as all empty.
template <class T, size_t N>
class SharedSlots
{
public:
    using Array = std::array<T, N>;
    const T& operator[](size_t index) const { return all()[index]; }
    static constexpr size_t size() { return N; }
    const T* begin() const { return all().data(); }
    const T* end() const { return all().data() + N; }
    const Array& all() const { return m_Slots != nullptr ? *m_Slots : Empty(); }
    operator const Array&() const { return all(); }

private:
    friend class BindingReplay;
    static const Array& Empty()
    {
        static const Array empty{};
        return empty;
    }
    // The array to write: a private copy unless this holder made it since
    // `owned` was last cleared.
    Array& Own(bool& owned)
    {
        if (!owned || m_Slots == nullptr)
        {
            m_Slots = std::make_shared<Array>(all());
            owned = true;
        }
        return *m_Slots;
    }
    std::shared_ptr<Array> m_Slots;
};

// What one stage (vertex, fragment or compute) has bound. The offsets,
// which change with nearly every draw, are plain bytes kept in the snapshot
// itself: copying them is cheaper than sharing them.
struct BoundResources
{
    SharedSlots<std::shared_ptr<Buffer>, 31> buffers;
    std::array<size_t, 31> bufferOffsets{};
    SharedSlots<BoundBytes, 31> bytes;
    SharedSlots<std::shared_ptr<Texture>, 31> textures;
    SharedSlots<std::shared_ptr<SamplerState>, 16> samplers;
};

// A recorded stage's bound state: an immutable snapshot shared by every
// draw recorded while that stage's bindings did not change (two such draws
// hold the same snapshot, get() tells). Reads as a const BoundResources;
// a stage with nothing bound reads as the empty state.
class SharedBoundResources
{
public:
    const BoundResources& operator*() const { return m_State != nullptr ? *m_State : Empty(); }
    const BoundResources* operator->() const { return &**this; }
    operator const BoundResources&() const { return **this; }
    // The snapshot itself; null while nothing was ever bound.
    const BoundResources* get() const { return m_State.get(); }

private:
    friend class BindingReplay;
    static const BoundResources& Empty();
    std::shared_ptr<BoundResources> m_State;
};

// One accepted change of an encoder's bindings. An encoder compares each
// set against its own table and appends only what differs to a list its
// command buffer keeps in encoding order; a draw notes how far that list
// went. The snapshots the work reads are made from the list when the work
// runs (BindingReplay), off the encoding thread, so a change costs the
// encoder one compare and one entry of 16 bytes (a quarter of a cache
// line: the steady draw's offset and texture share one line).
//
// The only reference the encoder takes is not in the entry: a kind that
// takes one (HoldsObject) appends it to a second list kept beside the
// changes, in the same order, one for each such entry, so the replay finds
// it by counting. A texture the command buffer holds already takes none.
struct BindingChange
{
    // kHeldTexture: a texture the command buffer holds (HoldTexture), by
    // its address.
    enum Kind : uint8_t { kBuffer, kOffset, kBytes, kTexture, kSampler, kReset, kHeldTexture };
    enum Stage : uint8_t { kVertex, kFragment, kCompute, kStageCount };
    // Whether an entry of `kind` has its reference (null: the slot is
    // emptied) in the list of objects: the buffer, the bytes' storage, the
    // texture or the sampler.
    static constexpr bool HoldsObject(Kind kind) { return kind == kBuffer || kind == kBytes || kind == kTexture || kind == kSampler; }
    Stage stage = kVertex;
    Kind kind = kOffset;
    uint8_t slot = 0;
    union
    {
        // kBuffer, kOffset: the offset, whole (a buffer may pass 4 GiB).
        size_t offset = 0;
        // kHeldTexture.
        const Texture* heldTexture;
    };
};
static_assert(sizeof(BindingChange) == 16, "four changes to a cache line");

// The references of a list of changes (BindingChange::HoldsObject).
using BindingObjects = std::vector<std::shared_ptr<const void>>;

// Makes the stages' snapshots from a list of changes, in order: draws with
// no change between them get one snapshot, and a change copies only the
// kind of slot array it writes, so what a draw saw never changes. Used by
// one thread at a time.
class BindingReplay
{
public:
    // Applies changes [read position, end) of `changes`, moving their
    // references out of `objects` (which stay, emptied).
    void Advance(const std::vector<BindingChange>& changes, BindingObjects& objects, size_t end);
    // A stage's snapshot as the changes applied so far leave it; the next
    // change to that stage goes to a new one.
    const SharedBoundResources& Take(BindingChange::Stage stage)
    {
        Stage& s = m_Stages[stage];
        s.taken = true;
        return s.snapshot;
    }
    // Back to nothing applied, at list position 0.
    void Clear();

private:
    struct Stage
    {
        SharedBoundResources snapshot;
        bool taken = false;
        // Which slot arrays the untaken snapshot made itself.
        std::array<bool, 4> owned{};
    };
    // `object`: the entry's reference, when its kind has one.
    void Apply(const BindingChange& change, std::shared_ptr<const void>* object);
    BoundResources& Change(Stage& stage);
    std::array<Stage, BindingChange::kStageCount> m_Stages;
    size_t m_Read = 0;
    // The read position in the list of objects.
    size_t m_ReadObject = 0;
};

// What an encoder has bound in one stage, flat, compared directly: the
// addresses only. Each accepted change goes to the attached list of
// changes (BindingChange), and the reference it takes to the attached
// list of objects; those lists live until the encoder can no longer
// record (its command buffer runs only once committed, which it cannot be
// while this encoder is open; a part of a parallel pass replays its own
// lists at each draw and its replay then holds the objects), so the
// addresses here stay valid while they are read. A texture of a top-level
// encoder is held by the command buffer (`holder`), which outlives the
// list's replay; its entry then takes no reference. Used by the encoding
// thread only; the setters are called once a change is accepted (index in
// range, offset within the buffer).
class StageBindings
{
public:
    void Attach(std::vector<BindingChange>* changes, BindingObjects* objects, BindingChange::Stage stage, CommandBuffer* holder = nullptr)
    {
        m_Changes = changes;
        m_Objects = objects;
        m_Stage = stage;
        m_Holder = holder;
    }
    const Buffer* BufferAt(int index) const { return m_Buffers[size_t(index)].buffer; }
    size_t Offset(int index) const { return m_Buffers[size_t(index)].offset; }
    bool HasBytes(int index) const { return (m_Bytes >> index & 1u) != 0; }
    const Texture* TextureAt(int index) const { return m_Textures[size_t(index)]; }
    const SamplerState* SamplerAt(int index) const { return m_Samplers[size_t(index)]; }
    // `buffer` (not null) at `offset` is what slot `index` holds. A slot
    // holding bytes holds no buffer (SetBytes), so the bytes need no test;
    // false for null, which SetBuffer compares in full.
    bool IsBound(int index, const Buffer* buffer, size_t offset) const
    {
        const BoundBuffer& bound = m_Buffers[size_t(index)];
        return buffer != nullptr && bound.buffer == buffer && bound.offset == offset;
    }
    // The common case of moving a bound buffer, inline: a buffer in slot
    // `index` that `offset` lies within. False (nothing done) otherwise.
    // The range is tested against the length kept beside the address, so
    // the test reads no buffer object; an empty slot refuses by its null.
    [[gnu::always_inline]] bool TrySetOffset(int index, size_t offset)
    {
        BoundBuffer& bound = m_Buffers[size_t(index)];
        if (bound.buffer == nullptr || offset > bound.length)
            return false;
        if (bound.offset != offset)
        {
            bound.offset = offset;
            LogOffset(index, offset);
        }
        return true;
    }
    void SetBuffer(int index, const std::shared_ptr<Buffer>& buffer, size_t offset);
    void SetBytes(int index, const void* bytes, size_t length);
    // Inline below CommandBuffer, whose hold it asks for: the steady
    // draw's texture change (a texture the buffer holds, a list with room)
    // is a compare and an entry; the rest is LogTexture's.
    [[gnu::always_inline]] inline void SetTexture(int index, const std::shared_ptr<Texture>& texture);
    void SetSampler(int index, const std::shared_ptr<SamplerState>& sampler);
    // The list position a record made now replays to.
    size_t Position() const { return m_Changes->size(); }

private:
    // An entry of a kind that takes a reference (BindingChange::HoldsObject).
    void Log(BindingChange::Kind kind, int index, size_t offset, std::shared_ptr<const void> object)
    {
        m_Changes->push_back({m_Stage, kind, uint8_t(index), {offset}});
        m_Objects->push_back(std::move(object));
    }
    // A moved offset, the steady draw's change: appended in place while the
    // list has room, else by a call, so the setters that log it need no
    // registers of their own for the growth.
    [[gnu::always_inline]] void LogOffset(int index, size_t offset)
    {
        std::vector<BindingChange>& changes = *m_Changes;
        if (changes.size() == changes.capacity())
            return LogOffsetGrowing(index, offset);
        changes.push_back({m_Stage, BindingChange::kOffset, uint8_t(index), {offset}});
    }
    [[gnu::noinline]] void LogOffsetGrowing(int index, size_t offset);
    // A texture change SetTexture's own entry does not cover: the buffer's
    // first hold of it, a texture it cannot hold (or none), a part's
    // owning entry, or a list to grow. Out of line, so that the steady
    // change saves no registers for it.
    [[gnu::noinline]] void LogTexture(int index, const std::shared_ptr<Texture>& texture);
    // The entry of a texture the command buffer holds: its address, no
    // reference.
    // Made in place: an entry built aside and then moved in costs the
    // steady draw's change its stores twice.
    void LogHeldTexture(int index, const Texture* texture)
    {
        BindingChange& change = m_Changes->emplace_back();
        change.stage = m_Stage;
        change.kind = BindingChange::kHeldTexture;
        change.slot = uint8_t(index);
        change.heldTexture = texture;
    }
    // A slot's buffer with its offset and its length (fixed for the
    // buffer's life), side by side: a moved offset reads one entry.
    struct BoundBuffer
    {
        const Buffer* buffer = nullptr;
        size_t offset = 0;
        size_t length = 0;
    };
    std::array<BoundBuffer, 31> m_Buffers{};
    std::array<const Texture*, 31> m_Textures{};
    std::array<const SamplerState*, 16> m_Samplers{};
    uint32_t m_Bytes = 0;
    std::vector<BindingChange>* m_Changes = nullptr;
    BindingObjects* m_Objects = nullptr;
    BindingChange::Stage m_Stage = BindingChange::kVertex;
    CommandBuffer* m_Holder = nullptr;
};

// One recorded draw or dispatch with the state bound when it was encoded.
struct RecordedWork
{
    enum Kind { kDraw, kDrawIndexed, kDrawPatches, kDispatch, kDrawIndirect, kDrawIndexedIndirect, kDispatchIndirect };
    Kind kind = kDraw;
    PrimitiveType primitive = kPrimitiveTriangle;
    uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 1, baseInstance = 0;
    uint32_t indexCount = 0, indexType = 0;
    size_t indexOffset = 0;
    std::shared_ptr<Buffer> indexBuffer;
    uint32_t patchStart = 0, patchCount = 0, controlPointCount = 0;
    std::shared_ptr<Buffer> tessellationFactors;
    size_t tessellationFactorOffset = 0;
    uint32_t tessellationFactorInstanceStride = 0;
    float tessellationFactorScale = 1.0f;
    std::shared_ptr<Buffer> patchIndexBuffer;
    size_t patchIndexOffset = 0;
    // Dispatches of a stage-in pipeline: the grid its inputs are read over.
    Region stageInRegion;
    // Indirect draws and dispatches: where the arguments were read from, on
    // the GPU thread when the work ran (the counts above and the thread
    // groups below are what it read).
    std::shared_ptr<Buffer> indirectBuffer;
    size_t indirectOffset = 0;
    Size threadgroups, threadsPerThreadgroup;
    std::shared_ptr<RenderPipelineState> renderPipeline;
    std::shared_ptr<ComputePipelineState> computePipeline;
    std::shared_ptr<DepthStencilState> depthStencil;
    uint32_t stencilReference = 0;
    uint32_t cullMode = 0, frontFacing = 0, fillMode = 0, depthClipMode = 0;
    float depthBias = 0, slopeScale = 0, depthBiasClamp = 0;
    std::array<double, 6> viewport{};
    std::array<uint32_t, 4> scissor{};
    bool scissorSet = false;
    SharedBoundResources vertex, fragment, compute;
    std::string encoderLabel;
};

// A draw or dispatch encoded, waiting in its command buffer for its step
// to run, which makes its RecordedWork. A draw holds its encoder's state as
// it was (one copy shared by the draws recorded while that state did not
// change), its own fields and its stages' records; other work is recorded
// whole.
//
// Records are made once per place in a command buffer's list and reused by
// the buffers after it (the list goes back to a spare pool with its records
// emptied by the GPU thread as it ran them), so a draw finds its record
// already made and empty.
struct PendingRecord
{
    struct Draw
    {
        RecordedWork::Kind kind = RecordedWork::kDraw;
        PrimitiveType primitive = kPrimitiveTriangle;
        uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 1, baseInstance = 0;
        uint32_t indexCount = 0, indexType = 0;
        size_t indexOffset = 0;
        // Null with sameIndexBuffer: the index buffer of the last draw
        // before this one that named its own (see sameIndexBuffer).
        std::shared_ptr<Buffer> indexBuffer;
        // The draw's index buffer is the one the last draw of its encoder
        // that held an index buffer holds. That record runs earlier and is
        // alive until it is built (a command buffer cannot be committed
        // while its encoder is open), and from then on the command buffer
        // keeps that buffer for the draws after it (m_LastIndexBuffer), so
        // a run of draws of one mesh counts its index buffer's references
        // once.
        bool sameIndexBuffer = false;
    };
    // Null: the encoder state of the draw recorded before this one.
    std::shared_ptr<const RecordedWork> state;
    Draw draw;
    // How far the command buffer's binding changes went when this was
    // recorded: its stages' snapshots are what they leave.
    size_t changesEnd = 0;
    // Set instead of the above for work recorded whole; its stages are
    // still filled from the changes (the compute stage for a dispatch).
    std::unique_ptr<RecordedWork> whole;
};

// An encoder's label: reads and is assigned as a std::string, and counts
// its assignments, so the draws' shared state (copied again when the label
// changes) compares a number rather than the text on every draw.
class EncoderLabel
{
public:
    EncoderLabel& operator=(std::string text)
    {
        m_Text = std::move(text);
        ++m_Changes;
        return *this;
    }
    EncoderLabel& operator=(const char* text) { return *this = std::string(text != nullptr ? text : ""); }
    operator const std::string&() const { return m_Text; }
    const std::string& str() const { return m_Text; }
    const char* c_str() const { return m_Text.c_str(); }
    bool empty() const { return m_Text.empty(); }
    // Moves with every assignment.
    uint64_t changes() const { return m_Changes; }
    friend bool operator==(const EncoderLabel& a, const std::string& b) { return a.m_Text == b; }
    friend bool operator==(const EncoderLabel& a, const char* b) { return a.m_Text == b; }
    friend std::string operator+(const std::string& a, const EncoderLabel& b) { return a + b.m_Text; }
    friend std::string operator+(const char* a, const EncoderLabel& b) { return a + b.m_Text; }
    friend std::string operator+(const EncoderLabel& a, const std::string& b) { return a.m_Text + b; }
    friend std::string operator+(const EncoderLabel& a, const char* b) { return a.m_Text + b; }
    friend std::ostream& operator<<(std::ostream& out, const EncoderLabel& label);

private:
    std::string m_Text;
    uint64_t m_Changes = 0;
};

class CommandEncoder
{
public:
    virtual ~CommandEncoder() = default;
    EncoderLabel label;
    void EndEncoding();
    bool ended() const { return m_Ended; }
    void PushDebugGroup(const std::string& name);
    void PopDebugGroup();
    void InsertDebugSignpost(const std::string& name);
    // `stage` masks of render encoders are kept in the log only.
    void UpdateFence(const std::shared_ptr<Fence>& fence, uint32_t stages = 0);
    void WaitForFence(const std::shared_ptr<Fence>& fence, uint32_t stages = 0);
    CommandBuffer* commandBuffer() const { return m_Buffer; }
    // This encoder's number, never given to another in the process: an
    // encoder made at a freed one's address still tells apart by it.
    uint64_t serial() const { return m_Serial; }

protected:
    CommandEncoder(CommandBuffer* buffer, const char* kind) : m_Buffer(buffer), m_Kind(kind), m_Serial(NextSerial()) {}
    // False (and reported) when the encoder was ended or its buffer committed.
    bool Usable(const char* operation) { return !m_Ended || ReportUsedAfterEnd(operation); }
    bool ReportUsedAfterEnd(const char* operation);
    virtual bool OnEnd() { return true; }
    // Work for the GPU thread: into the command buffer, or, for a sub-encoder
    // of a parallel pass, kept until the pass ends.
    void AddStep(std::function<void()> step);
    // A draw or dispatch for the command buffer's Work(), appended when the
    // GPU thread reaches it. The record waits in the buffer, so the step
    // that appends it is small enough to need no allocation of its own.
    void RecordWork(RecordedWork&& work);
    // The next record of the buffer's list (one left empty by an earlier
    // buffer when there is one) and its queueing: inline in the one file
    // that records, whose draws take the common case (a record to reuse,
    // and a run to extend); the rest out of line.
    inline PendingRecord& NewPendingRecord();
    inline void QueuePendingRecord();
    PendingRecord& MakePendingRecord();
    void StartRecordRun();
    CommandBuffer* m_Buffer;
    const char* m_Kind;
    bool m_Ended = false;
    bool m_IsChild = false;
    std::vector<std::function<void()>> m_ChildSteps;
    const uint64_t m_Serial;
    static uint64_t NextSerial();
    friend class CommandBuffer;
    friend class ParallelRenderCommandEncoder;
};

class RenderCommandEncoder : public CommandEncoder
{
public:
    RenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor& pass, class ParallelRenderCommandEncoder* parent);
    void SetRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state);
    void SetDepthStencilState(const std::shared_ptr<DepthStencilState>& state);
    void SetStencilReferenceValue(uint32_t value);
    void SetViewport(double x, double y, double width, double height, double znear, double zfar);
    void SetScissorRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void SetCullMode(uint32_t mode);
    void SetFrontFacingWinding(uint32_t winding);
    void SetTriangleFillMode(uint32_t mode);
    void SetDepthClipMode(uint32_t mode);
    void SetDepthBias(float bias, float slopeScale, float clamp);
    // The binding a draw path sets again before every draw costs a compare
    // here; a change (or a call to report) goes through the checked path.
    // The inline setters test the slot against m_OpenSlots, which refuses
    // an ended encoder as well; the checked path tells which was wrong.
    void SetVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index)
    {
        if (unsigned(index) < m_OpenSlots && m_Vertex.IsBound(index, buffer.get(), offset))
            return;
        BindVertexBuffer(buffer, offset, index);
    }
    // A new offset for a bound buffer is a compare and a change entry
    // (StageBindings::TrySetOffset) without the checked path's call.
    void SetVertexBufferOffset(size_t offset, int index)
    {
        if (unsigned(index) < m_OpenSlots && m_Vertex.TrySetOffset(index, offset))
            return;
        BindVertexBufferOffset(offset, index);
    }
    // `count` buffers and offsets into the slots from `first` on (one call for a run of slots).
    void SetVertexBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count);
    void SetVertexBytes(const void* bytes, size_t length, int index);
    void SetFragmentBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index);
    void SetFragmentBufferOffset(size_t offset, int index)
    {
        if (unsigned(index) < m_OpenSlots && m_Fragment.TrySetOffset(index, offset))
            return;
        BindFragmentBufferOffset(offset, index);
    }
    void SetFragmentBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count);
    void SetFragmentBytes(const void* bytes, size_t length, int index);
    // A material's texture per draw: a compare and, when it differs, a
    // change entry, without a call; a call to report goes through the
    // checked path.
    void SetVertexTexture(const std::shared_ptr<Texture>& texture, int index)
    {
        if (unsigned(index) < m_OpenSlots)
            return m_Vertex.SetTexture(index, texture);
        BindVertexTexture(texture, index);
    }
    void SetFragmentTexture(const std::shared_ptr<Texture>& texture, int index)
    {
        if (unsigned(index) < m_OpenSlots)
            return m_Fragment.SetTexture(index, texture);
        BindFragmentTexture(texture, index);
    }
    void SetVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, int index);
    void SetFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, int index);
    // Patch draws (MetalTessellation.cpp): the factors the tessellator
    // reads (12 bytes per quad patch, 8 per triangle patch, `instanceStride`
    // apart per instance), their scale, and the draw itself, which is refused
    // without factors, with 0 or more than 32 control points, or with factors
    // that do not fit their buffer.
    void SetTessellationFactorBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t instanceStride = 0);
    void SetTessellationFactorScale(float scale);
    void DrawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount = 1, uint32_t baseInstance = 0);
    // Inline (below CommandBuffer) for a pass's steady draw: the index
    // buffer the encoder's last indexed draw named, on unchanged state, into
    // a record an earlier buffer left and the run being built. Anything else
    // (and every error) goes through RecordIndexedDraw, which records the
    // same draw.
    inline void DrawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, uint32_t indexType, const std::shared_ptr<Buffer>& indexBuffer,
                                      size_t indexOffset, uint32_t instanceCount = 1);
    void DrawPatches(uint32_t controlPoints, uint32_t patchStart, uint32_t patchCount, const std::shared_ptr<Buffer>& patchIndexBuffer = nullptr,
                     size_t patchIndexOffset = 0, uint32_t instanceCount = 1, uint32_t baseInstance = 0);
    // Draws whose arguments the GPU reads from `arguments` at `offset` when
    // it runs the draw (MetalIndirect.cpp): vertex count, instance count,
    // vertex start, base instance; indexed: index count, instance count,
    // index start, base vertex, base instance (32-bit each).
    void DrawPrimitivesIndirect(PrimitiveType type, const std::shared_ptr<Buffer>& arguments, size_t offset);
    void DrawIndexedPrimitivesIndirect(PrimitiveType type, uint32_t indexType, const std::shared_ptr<Buffer>& indexBuffer, size_t indexOffset,
                                       const std::shared_ptr<Buffer>& arguments, size_t offset);
    // Store actions an unknown-at-creation pass sets before it ends.
    void SetColorStoreAction(StoreAction action, int index);
    void SetDepthStoreAction(StoreAction action);
    void SetStencilStoreAction(StoreAction action);
    const RenderPassDescriptor& pass() const { return m_Pass; }

private:
    void BindVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index);
    void BindVertexBufferOffset(size_t offset, int index);
    void BindFragmentBufferOffset(size_t offset, int index);
    void BindVertexTexture(const std::shared_ptr<Texture>& texture, int index);
    void BindFragmentTexture(const std::shared_ptr<Texture>& texture, int index);
    bool OnEnd() override;
    // False (reported) when ended or without a pipeline; inline for draws.
    bool CheckDrawState(const char* what) { return (!m_Ended && m_State.renderPipeline != nullptr) || ReportDrawState(what); }
    // An indexed draw's indices lie inside its index buffer, aligned to
    // their size (index type 0: 16-bit, else 32-bit).
    // `indexLength` is the index buffer's length.
    static bool IndicesFit(size_t indexLength, uint32_t indexType, size_t indexOffset, uint32_t indexCount)
    {
        const size_t indexSize = indexType == 0 ? 2 : 4;
        return (indexOffset & (indexSize - 1)) == 0 && RangeFits(indexOffset, uint64_t(indexCount) * indexSize, indexLength);
    }
    // An indexed draw's own fields but its index buffer.
    static void FillIndexedDraw(PendingRecord::Draw& d, PrimitiveType type, uint32_t indexCount, uint32_t indexType, size_t indexOffset,
                                uint32_t instanceCount)
    {
        d.kind = RecordedWork::kDrawIndexed;
        d.primitive = type;
        d.indexCount = indexCount;
        d.indexType = indexType;
        d.indexOffset = indexOffset;
        d.instanceCount = instanceCount;
    }
    void RecordIndexedDraw(PrimitiveType type, uint32_t indexCount, uint32_t indexType, const std::shared_ptr<Buffer>& indexBuffer, size_t indexOffset,
                           uint32_t instanceCount);
    bool ReportDrawState(const char* what);
    // A draw built from the encoder's state, `fill` setting its own fields.
    // A top-level encoder builds it in place among the command buffer's
    // pending records with the position of the buffer's binding changes,
    // so the record is copied from the state once and the stages'
    // snapshots are made when the GPU thread takes it.
    template<class Fill>
    void RecordDraw(const Fill& fill);
    // The encoder's state for work recorded whole. A part of a parallel
    // pass fills in its stages' snapshots now; a top-level encoder leaves
    // them to its command buffer, which fills them from its changes as far
    // as they went when the work was recorded (RecordWork, or
    // CommandBuffer::FillStages from a step of its own).
    RecordedWork Snapshot();
    RenderPassDescriptor m_Pass;
    // Everything but the stages' bindings, which m_Vertex and m_Fragment
    // hold; written through EditState only.
    RecordedWork m_State;
    RecordedWork& EditState()
    {
        m_StateChanged = true;
        m_SteadyIndexBuffer = nullptr;
        return m_State;
    }
    // m_State as the draws recorded now hold it: copied again only after it
    // changed (or the label did).
    const std::shared_ptr<const RecordedWork>& SharedState()
    {
        if (!m_StateChanged && m_SharedState != nullptr && m_SharedLabelChanges == label.changes()) [[likely]]
            return m_SharedState;
        return RenewSharedState();
    }
    const std::shared_ptr<const RecordedWork>& RenewSharedState();
    std::shared_ptr<const RecordedWork> m_SharedState;
    // label.changes() when m_SharedState was made.
    uint64_t m_SharedLabelChanges = 0;
    bool m_StateChanged = true;
    // A draw recorded since m_SharedState was made holds it.
    bool m_StateRecorded = false;
    // The index buffer the last draw of this encoder that named one holds
    // (compared by address only: that draw keeps it alive while this
    // encoder records, PendingRecord::Draw::sameIndexBuffer).
    const Buffer* m_RecordedIndexBuffer = nullptr;
    // Its length, fixed for its life: the inline draw's test of the steady
    // index buffer (which is this one) reads the encoder only.
    size_t m_RecordedIndexLength = 0;
    // m_RecordedIndexBuffer while the inline indexed draw may take it: set
    // by a draw of a top-level encoder (which had a pipeline and made the
    // shared state), null from the next state change (EditState) or the
    // end on, so that draw tests one address for all of these.
    const Buffer* m_SteadyIndexBuffer = nullptr;
    // The buffer, offset and texture slots the inline setters take: 31
    // while the encoder records, 0 once it ended.
    unsigned m_OpenSlots = 31;
    StageBindings m_Vertex, m_Fragment;
    // A part of a parallel pass keeps its own changes and makes its
    // snapshots from them as it records (its parts may encode on several
    // threads at once).
    std::vector<BindingChange> m_ChildChanges;
    BindingObjects m_ChildObjects;
    BindingReplay m_ChildReplay;
    class ParallelRenderCommandEncoder* m_Parent;
};

class ParallelRenderCommandEncoder : public CommandEncoder
{
public:
    ParallelRenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor& pass);
    // A sub-encoder drawing into the same pass; null after EndEncoding.
    std::shared_ptr<mtl::RenderCommandEncoder> RenderCommandEncoder();
    void SetColorStoreAction(StoreAction action, int index);
    void SetDepthStoreAction(StoreAction action);
    void SetStencilStoreAction(StoreAction action);
    const RenderPassDescriptor& pass() const { return m_Pass; }

private:
    friend class mtl::RenderCommandEncoder;
    bool OnEnd() override;
    RenderPassDescriptor m_Pass;
    std::vector<std::shared_ptr<mtl::RenderCommandEncoder>> m_Children;
};

class ComputeCommandEncoder : public CommandEncoder
{
public:
    explicit ComputeCommandEncoder(CommandBuffer* buffer);
    void SetComputePipelineState(const std::shared_ptr<ComputePipelineState>& state);
    void SetBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index);
    void SetBufferOffset(size_t offset, int index);
    void SetBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count);
    void SetBytes(const void* bytes, size_t length, int index);
    void SetTexture(const std::shared_ptr<Texture>& texture, int index);
    void SetSamplerState(const std::shared_ptr<SamplerState>& sampler, int index);
    void DispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup);
    // The group counts are three 32-bit values the GPU reads from `buffer`
    // at `offset` (4-byte aligned, 12 bytes inside the buffer) when the
    // dispatch runs; they are recorded, never read here (MetalCompute.cpp).
    void DispatchThreadgroupsWithIndirectBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, Size threadsPerThreadgroup);
    // The grid a stage-in pipeline reads its inputs over (MetalTessellation.cpp).
    void SetStageInRegion(Region region);

private:
    // False (reported) without a pipeline or with a threadgroup size outside
    // what the pipeline allows.
    bool CheckDispatch(const char* what, Size threadsPerThreadgroup);
    // The stages are left to the command buffer, as a render encoder's.
    RecordedWork Snapshot();
    RecordedWork m_State;
    StageBindings m_Compute;
};

class BlitCommandEncoder : public CommandEncoder
{
public:
    explicit BlitCommandEncoder(CommandBuffer* buffer) : CommandEncoder(buffer, "blit") {}
    void CopyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset, const std::shared_ptr<Buffer>& destination,
                        size_t destinationOffset, size_t size);
    void CopyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset, size_t sourceBytesPerRow, size_t sourceBytesPerImage,
                        Size sourceSize, const std::shared_ptr<Texture>& destination, int destinationSlice, int destinationLevel,
                        Origin destinationOrigin);
    void CopyFromTexture(const std::shared_ptr<Texture>& source, int sourceSlice, int sourceLevel, Origin sourceOrigin, Size sourceSize,
                         const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t destinationBytesPerRow,
                         size_t destinationBytesPerImage);
    void CopyFromTexture(const std::shared_ptr<Texture>& source, int sourceSlice, int sourceLevel, Origin sourceOrigin, Size sourceSize,
                         const std::shared_ptr<Texture>& destination, int destinationSlice, int destinationLevel, Origin destinationOrigin);
    // Every level and slice both textures have in common.
    void CopyFromTexture(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination);
    void CopyFromTexture(const std::shared_ptr<Texture>& source, int sourceSlice, int sourceLevel, const std::shared_ptr<Texture>& destination,
                         int destinationSlice, int destinationLevel, int sliceCount, int levelCount);
    void FillBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t length, uint8_t value);
    void GenerateMipmaps(const std::shared_ptr<Texture>& texture);
    void SynchronizeResource(const std::shared_ptr<Resource>& resource);
    void OptimizeContentsForGPUAccess(const std::shared_ptr<Texture>& texture);
};

// ---- command buffers, queues, drawables ---------------------------------------------

class CommandQueue;
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer>
{
public:
    CommandBuffer(Device* device, CommandQueue* queue);
    ~CommandBuffer();
    std::string label;

    // Null (and reported) while another encoder of this buffer is open or
    // once the buffer was committed.
    std::shared_ptr<mtl::RenderCommandEncoder> RenderCommandEncoder(const RenderPassDescriptor& pass);
    std::shared_ptr<mtl::ParallelRenderCommandEncoder> ParallelRenderCommandEncoder(const RenderPassDescriptor& pass);
    std::shared_ptr<mtl::ComputeCommandEncoder> ComputeCommandEncoder();
    std::shared_ptr<mtl::BlitCommandEncoder> BlitCommandEncoder();

    void AddScheduledHandler(std::function<void(CommandBuffer&)> handler);
    void AddCompletedHandler(std::function<void(CommandBuffer&)> handler);
    // The drawable is presented once this buffer is scheduled (at commit).
    void PresentDrawable(const std::shared_ptr<Drawable>& drawable, double minimumDuration = 0);
    void Enqueue();
    void Commit();
    void WaitUntilScheduled();
    void WaitUntilCompleted();
    void PushDebugGroup(const std::string& name);
    void PopDebugGroup();

    CommandBufferStatus status() const { return m_Status.load(); }
    double GPUStartTime() const { return m_GpuStart.load(); }
    double GPUEndTime() const { return m_GpuEnd.load(); }
    // What the GPU thread executed (log lines) and the draws and dispatches it
    // was given; complete once the buffer has completed.
    std::vector<std::string> Log() const;
    std::vector<RecordedWork> Work() const;
    Device* device() const { return m_Device; }
    CommandQueue* commandQueue() const { return m_Queue; }
    // Appends to Log(); the GPU thread's steps write through it.
    void LogLine(std::string line);
    // Keeps `texture` (not null) alive until this buffer has completed or
    // is destroyed, one reference however often it is asked: true when it
    // does. False for a texture not owned by a shared_ptr of its own
    // (weak_from_this() empty), which its user must then reference itself.
    // The encoding thread's.
    [[gnu::always_inline]] bool HoldTexture(const std::shared_ptr<Texture>& texture)
    {
        if (Holds(*texture)) [[likely]]
            return true;
        return HoldTextureAfresh(texture);
    }
    // Whether this buffer holds `texture` already (HoldTexture took it),
    // without taking it.
    bool Holds(const Texture& texture) const { return texture.m_HeldBy.load(std::memory_order_relaxed) == m_Serial; }

    // Host-layer bookkeeping of the drawables scheduled for presentation.
    std::vector<std::shared_ptr<Drawable>> scheduled;
    bool enqueued = false;
    bool committed = false;

private:
    friend class CommandEncoder;
    friend class StageBindings;
    friend class mtl::RenderCommandEncoder;
    friend class mtl::ParallelRenderCommandEncoder;
    friend class mtl::ComputeCommandEncoder;
    friend class mtl::BlitCommandEncoder;
    friend class Device;
    bool CanOpenEncoder(const char* kind);
    void AddStep(std::function<void()> step)
    {
        // Like the pending records: a pass's first steps need no doublings.
        if (m_Steps.capacity() == 0)
            m_Steps.reserve(64);
        m_Steps.push_back(std::move(step));
        // Any step after the last run's own ends that run: a record after
        // it must run after the step.
        m_LastRunOpen = false;
    }
    // Moves pending record `index` into m_Work (GPU thread).
    void RunRecorded(size_t index);
    // Whether pending record `index` joins the last run: it comes right
    // after it and no other step was queued since.
    bool LastRunTakes(size_t index) const
    {
        return m_LastRunOpen && m_RecordRuns.back().end == index;
    }
    void Execute(double (*clock)(void*), void* clockData);

    bool HoldTextureAfresh(const std::shared_ptr<Texture>& texture);
    Device* m_Device;
    CommandQueue* m_Queue;
    // Never given to another command buffer or encoder of the process (0
    // never): drawn from the encoders' serials (CommandEncoder::NextSerial).
    const uint64_t m_Serial;
    std::shared_ptr<CommandEncoder> m_OpenEncoder;
    std::vector<std::function<void()>> m_Steps;
    // Draws and dispatches encoded, waiting for their steps to run.
    // [0, m_PendingCount) are this buffer's; the records after them are
    // empty ones a previous buffer left for reuse.
    std::vector<PendingRecord> m_PendingWork;
    size_t m_PendingCount = 0;
    // Pending records queued one after another with no other step between
    // them run from one step: [first, end) of m_PendingWork. The last run
    // grows while the step that runs it is still the buffer's last step.
    struct RecordRun
    {
        size_t first, end;
    };
    std::vector<RecordRun> m_RecordRuns;
    // The last run's step is the buffer's last step: set when a run is
    // started (only top-level encoders queue records; a part of a parallel
    // pass keeps its own until the pass ends), cleared by every step queued
    // after it.
    bool m_LastRunOpen = false;
    // Every binding change of this buffer's top-level encoders, in
    // encoding order (each encoder starts with a kReset), and the GPU
    // thread's replay of them into the records' snapshots.
    std::vector<BindingChange> m_Changes;
    BindingObjects m_ChangeObjects;
    BindingReplay m_Replay;
    // Work recorded whole gets its stages here, from the changes up to
    // `changesEnd` (GPU thread).
    void FillStages(RecordedWork& work, size_t changesEnd);
    // A top-level encoder's first change: nothing bound in any stage.
    void BeginChanges();
    // The encoder state of the last draw run (RunRecorded), for the draws
    // recorded after it with no state of their own; likewise the index
    // buffer of the last draw run that named one.
    std::shared_ptr<const RecordedWork> m_LastState;
    std::shared_ptr<Buffer> m_LastIndexBuffer;
    // What the buffer keeps alive until it completed: the drawables it
    // presents and the textures HoldTexture took.
    std::vector<std::shared_ptr<const void>> m_Retained;
    std::vector<std::function<void(CommandBuffer&)>> m_ScheduledHandlers, m_CompletedHandlers;
    std::vector<std::string> m_DebugGroups;
    std::atomic<CommandBufferStatus> m_Status{kStatusNotEnqueued};
    std::atomic<double> m_GpuStart{0}, m_GpuEnd{0};
    mutable std::mutex m_LogLock;
    std::vector<std::string> m_Log;
    std::vector<RecordedWork> m_Work;
    std::mutex m_WaitLock;
    std::condition_variable m_Waiters;
};

class CommandQueue
{
public:
    CommandQueue(Device* device, int maxCommandBuffers) : maxCommandBufferCount(maxCommandBuffers), m_Device(device) {}
    std::shared_ptr<mtl::CommandBuffer> CommandBuffer();
    std::shared_ptr<mtl::CommandBuffer> NewCommandBuffer() { return CommandBuffer(); }
    int maxCommandBufferCount;
    std::string label;
    Device* device() const { return m_Device; }

private:
    Device* m_Device;
};

class Drawable
{
public:
    explicit Drawable(std::shared_ptr<Texture> t) : texture(std::move(t)) {}
    std::shared_ptr<Texture> texture;
    std::atomic<bool> presented{false};
    double minimumDuration = 0;
};

// ---- the device ---------------------------------------------------------------------

class Device
{
public:
    explicit Device(std::string name = "Tavrin In-Memory GPU");
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return m_Name; }
    // Sample counts the device renders with (1, 2 and 4 unless set).
    bool SupportsTextureSampleCount(int count) const;
    // Feature sets listed in `supportedFeatureSets` (all of 0-16 unless set).
    bool SupportsFeatureSet(int featureSet) const;
    std::vector<int> supportedSampleCounts{1, 2, 4};
    std::vector<int> supportedFeatureSets{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    std::shared_ptr<CommandQueue> NewCommandQueue(int maxCommandBuffers = 64);
    std::shared_ptr<Buffer> NewBuffer(size_t length, uint32_t options);
    std::shared_ptr<Buffer> NewBuffer(const void* bytes, size_t length, uint32_t options);
    // Null (reported) for an unknown format, a zero size or a sample count
    // the device lacks.
    std::shared_ptr<Texture> NewTexture(const TextureDescriptor& d);
    std::shared_ptr<SamplerState> NewSamplerState(const SamplerDescriptor& d);
    std::shared_ptr<DepthStencilState> NewDepthStencilState(const DepthStencilDescriptor& d);
    // Reads the functions the source declares ("vertex", "fragment" or
    // "kernel" followed by a return type and the function's name); a source
    // that declares none fails with `error` set.
    std::shared_ptr<Library> NewLibraryWithSource(const std::string& source, std::string* error);
    std::shared_ptr<Library> NewLibraryWithSource(const std::string& source, const CompileOptions& options, std::string* error);
    std::shared_ptr<RenderPipelineState> NewRenderPipelineState(const RenderPipelineDescriptor& d, std::string* error);
    std::shared_ptr<ComputePipelineState> NewComputePipelineState(const std::shared_ptr<Function>& function, std::string* error);
    // With a stage-in layout when the descriptor has one (MetalTessellation.cpp);
    // refused like the form above, and for attributes outside the layout's buffers.
    std::shared_ptr<ComputePipelineState> NewComputePipelineState(const ComputePipelineDescriptor& descriptor, std::string* error);
    std::shared_ptr<Fence> NewFence();
    std::shared_ptr<Heap> NewHeap(const HeapDescriptor& d);
    // Bytes a texture of `d` takes (256-byte aligned).
    size_t HeapTextureSize(const TextureDescriptor& d) const;
    // Bytes a buffer of `length` takes in a heap, and the alignment of heap placements.
    size_t HeapBufferSize(size_t length, uint32_t options) const;
    static constexpr size_t kHeapPlacementAlignment = 256;
    int texturesMade = 0;

    // Validation: every refusal is appended here and passed to the handler.
    void ReportError(const std::string& message);
    std::vector<std::string> ValidationErrors() const;
    void ClearValidationErrors();
    void SetValidationHandler(std::function<void(const std::string&)> handler);

    // GPU thread. Test hooks: while paused, the thread runs only command
    // buffers released by StepGpu, which returns once that many (or all
    // queued, if fewer) have completed and tells how many it ran.
    void PauseGpu();
    void ResumeGpu();
    int StepGpu(int count);
    int QueuedCommandBuffers() const;
    // Waits until every committed command buffer has completed.
    void WaitUntilIdle();
    // GPU times come from this clock (seconds); null: the steady clock.
    void SetGpuClock(std::function<double()> clock);
    // The calls that open and end command buffers and encoders, in call
    // order ("commandBuffer <queue label>", "renderEncoder <label>",
    // "endEncoding render", "commit <label>", ...), kept while enabled.
    void SetCallLogEnabled(bool enabled);
    std::vector<std::string> CallLog() const;
    void ClearCallLog();
    void LogCall(const std::string& line);

private:
    friend class CommandBuffer;
    void Submit(std::shared_ptr<CommandBuffer> buffer);
    void GpuThread();
    static double ClockThunk(void* self);

    std::string m_Name;
    mutable std::mutex m_ErrorLock;
    std::vector<std::string> m_Errors;
    std::function<void(const std::string&)> m_Handler;
    std::atomic<uint64_t> m_NextFenceId{1};

    mutable std::mutex m_QueueLock;
    std::condition_variable m_QueueChanged;
    std::deque<std::shared_ptr<CommandBuffer>> m_Queue;
    bool m_Paused = false;
    bool m_Stopping = false;
    bool m_Running = false;
    int m_StepsAllowed = 0;
    uint64_t m_Completed = 0;
    std::function<double()> m_Clock;
    std::thread m_Thread;
    std::atomic<bool> m_CallLogEnabled{false};
    mutable std::mutex m_CallLogLock;
    std::vector<std::string> m_CallLog;
};

// A texture changed in a slot: a compare, and an entry whose address the
// command buffer's hold keeps valid until the entry is replayed; a part of
// a parallel pass, which replays its list itself, references it in the entry.
[[gnu::always_inline]] inline void StageBindings::SetTexture(int index, const std::shared_ptr<Texture>& texture)
{
    const Texture* t = texture.get();
    if (m_Textures[size_t(index)] == t)
        return;
    m_Textures[size_t(index)] = t;
    std::vector<BindingChange>& changes = *m_Changes;
    if (m_Holder != nullptr && t != nullptr && m_Holder->Holds(*t) && changes.size() != changes.capacity()) [[likely]]
    {
        LogHeldTexture(index, t);
        return;
    }
    LogTexture(index, texture);
}

// Always inline: a caller's steady draw sits behind many tests of its own,
// which leave it looking cold to the compiler, and the call would cost more
// than this record.
[[gnu::always_inline]] inline void RenderCommandEncoder::DrawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, uint32_t indexType,
                                                                               const std::shared_ptr<Buffer>& indexBuffer, size_t indexOffset,
                                                                               uint32_t instanceCount)
{
    CommandBuffer& buffer = *m_Buffer;
    const Buffer* const indices = indexBuffer.get();
    // The spare record by address: the count of records would divide by
    // their size.
    PendingRecord* const spare = buffer.m_PendingWork.data() + buffer.m_PendingCount;
    // The steady index buffer is set only while the state is unchanged
    // since a draw of this open top-level encoder, with a pipeline, made
    // the shared state and holds it (RecordDraw); not relabelled since,
    // this draw needs no state of its own. The last indexed draw holds the
    // index buffer (PendingRecord::Draw::sameIndexBuffer). A part of a
    // parallel pass records whole.
    if (indices == m_SteadyIndexBuffer && indices != nullptr && m_SharedLabelChanges == label.changes() &&
        IndicesFit(m_RecordedIndexLength, indexType, indexOffset, indexCount) &&
        spare < buffer.m_PendingWork.data() + buffer.m_PendingWork.size() && buffer.LastRunTakes(buffer.m_PendingCount)) [[likely]]
    {
        PendingRecord& record = *spare;
        ++buffer.m_PendingCount;
        FillIndexedDraw(record.draw, type, indexCount, indexType, indexOffset, instanceCount);
        record.draw.sameIndexBuffer = true;
        record.changesEnd = buffer.m_Changes.size();
        ++buffer.m_RecordRuns.back().end;
        return;
    }
    RecordIndexedDraw(type, indexCount, indexType, indexBuffer, indexOffset, instanceCount);
}

// ---- the framework bundle --------------------------------------------------------------

// Classes found by name in the framework, as the engine resolves the
// descriptor classes it makes objects from.
struct Class
{
    const char* name;
};
class Bundle
{
public:
    // The class of that name, or null when the framework has none.
    const Class* ClassNamed(const std::string& name) const;
    static const Bundle& Framework();
};
// Whether a protocol ("MTLFunction", "MTLBlitCommandEncoder", ...) declares
// a required instance method of that selector.
bool ProtocolDeclaresMethod(const std::string& protocol, const std::string& selector);
} // namespace mtl
