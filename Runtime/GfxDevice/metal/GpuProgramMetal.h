#pragma once
// GPU programs of the Metal device: one stage's Metal shading-language source
// and entry-point name, compiled on demand into one Metal function per
// sub-pass remap state; for vertex programs the cache of render pipeline
// states built from it, keyed by metal::PipeKey; and the writing of a
// program's value parameters into constant buffers.
//
// Programs come from the shader asset's Metal program blobs
// (CreateMetalShaderZezadoDad reads the blob header below) or from source
// text (CreateFromSource, the device's own shaders). RegisterMetalGpuPrograms
// installs the constructor the engine's program creation calls on Metal.
//
// Blob (little-endian 32-bit words): magic 0xF00DCAFE, entry-name offset,
// version, source offset, tessellation partition mode, winding, maximum
// factor, patches per threadgroup, buffer-index base (version 2 and later),
// point-size word (version 3 and later; bit 0: no point size written);
// the NUL-terminated entry name and the source (to the blob's end) follow.
// A blob whose first word is not the magic is the old form: the first word
// is the source offset, the entry name starts at byte 4. A blob whose
// source offset or entry name lies outside it gives an empty, unsupported
// program (never a read past the blob).
//
// Ownership: a program owns its functions, its pipeline cache and the
// pipeline states in it (strong references), and the value plans of the
// parameter sets it was applied with. It is made and destroyed
// through the engine's program creation (kMemGfxDevice).
// Threads: pipelines are looked up and made from any graphics-job thread at
// once (GetCachedPipeline: lock-free lookups, creation under the cache's
// mutex); the function map takes its own lock, because pipeline creation
// on several job threads compiles functions of the same programs.
// Failures: compile errors print the compiler's description, its reason
// and the source, and keep nothing (a later call compiles again); a missing
// entry point prints "Metal: Failed to get shader entry point '%s'"; a
// pipeline the device refuses prints "Metal: Error creating pipeline state
// (%s): %s\n%s" and the key keeps its null state.
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Serialize/GfxDoubleCache.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>
#include <unordered_map>

namespace mtl { class Device; class Function; class Library; class RenderPipelineState; }
struct DeviceBlendState;

// Low 32 bits: the input-attachment remap word; high 32 bits: the output
// remap word; eight 4-bit entries each.
typedef uint64_t MetalIORemapState;
constexpr MetalIORemapState kMetalNoRemap = 0x0123456701234567ull;

class GpuProgramMetal;
class MetalConstantBuffersSink;
struct MetalRecordCopy;

// The Metal form of a vertex declaration: the channel records it was made
// from, read when a pipeline's vertex descriptor is built.
class VertexDeclarationMetal : public VertexDeclaration
{
public:
    explicit VertexDeclarationMetal(const VertexChannelsInfo& channels) : VertexDeclaration(channels), m_Channels(channels) {}
    const VertexChannelsInfo& GetChannels() const { return m_Channels; }

private:
    VertexChannelsInfo m_Channels;
};

namespace metal
{
// The pipeline key: compared and hashed by its 56 bytes, so every byte no
// field covers must be zero (MakePipeKey starts from zero).
struct PipeKey
{
    const GpuProgramMetal* vertexProgram;
    const GpuProgramMetal* fragmentProgram;
    const VertexDeclarationMetal* vertexDeclaration;
    const DeviceBlendState* blendState;
    MetalIORemapState remap;
    uint16_t rtFormatIndex;
    uint16_t firstVertexBuffer;
    uint8_t flags; // bit 0: tessellated draw with stage-in patch data
    // Per stream: 255 not used; 0 stride from the declaration, constant
    // step; 1-254 this stride, per-vertex step.
    uint8_t strides[8];
    uint8_t zero[3];
};
static_assert(sizeof(PipeKey) == 56, "the pipeline key is hashed as 56 bytes");
PipeKey MakePipeKey();

// Engine blend factor (0-10) and operation (0-4; 5-35 add) to Metal.
extern const uint32_t kBlendFuncMetal[11];
uint32_t BlendFactorMetal(uint8_t factor);
uint32_t BlendOperationMetal(uint8_t op);

// Compiles `source` (the remap's defines first when it is not
// kMetalNoRemap); fast math unless the source holds
// "ZELTO_DISABLE_FASTMATH". Null on a compile error (printed).
std::shared_ptr<mtl::Library> CreateMTLLibraryFromSource(mtl::Device* device, const char* source, size_t length, MetalIORemapState remap);

// Builds the pipeline state of a key (null, cached by the caller, when
// either program is missing or the device refuses it).
std::shared_ptr<mtl::RenderPipelineState> CreateRenderPipeline(const PipeKey& key);
} // namespace metal

// Where a program's values go: the device's constant buffers. Index -1
// (a buffer the device does not know, or loose values without one) writes
// nothing.
class MetalConstantSink
{
public:
    virtual ~MetalConstantSink() = default;
    // The index of the buffer of that name and size, -1 when none.
    virtual int FindCbIndex(int32_t name, int32_t size) = 0;
    virtual void WriteConstant(int index, int offset, const void* bytes, size_t size) = 0;
};

class GpuProgramMetal final : public GpuProgram
{
public:
    enum Stage : int32_t
    {
        kStageVertex = 1,
        kStageFragment = 2,
    };
    struct BlobHeader
    {
        uint32_t magic = 0xF00DCAFE;
        uint32_t entryNameOffset = 40;
        uint32_t version = 3;
        uint32_t sourceOffset = 0;
        uint32_t tessPartitionMode = 0;
        uint32_t tessOutputWinding = 0;
        uint32_t maxTessFactor = 0;
        uint32_t patchesPerThreadgroup = 0;
        uint32_t tessBufferIndexBase = 0;
        uint32_t pointSizeWord = 1;
    };

    // An empty program: unsupported until a source compiles.
    GpuProgramMetal();
    ~GpuProgramMetal() override;

    // From source text of one stage (ShaderType 1 vertex, 2 fragment):
    // whether a function could be made.
    bool CreateFromSource(int32_t shaderType, const char* source, size_t length, const char* entryName);
    // From a blob's entry and source: the stage is vertex for program type
    // 23, fragment otherwise; marks the program unsupported when it does not
    // compile.
    void CreateFromZezadoDadSource(ShaderGpuProgramType type, const char* entryName, const char* source, size_t length);

    // The function for the remap state, compiled on first use; null on
    // failure (nothing kept).
    std::shared_ptr<mtl::Function> GetShader(MetalIORemapState remap);
    // The pipeline of the key, made on its first request (any thread).
    std::shared_ptr<mtl::RenderPipelineState> GetCachedPipeline(const metal::PipeKey& key);
    // Unique among every program this process made, never 0: a key names
    // programs by address, and an address may come back for a new program
    // after the old one was destroyed; the serial tells them apart.
    uint64_t GetSerial() const { return m_Serial; }
    // The Metal program behind an engine program; null for null and for
    // programs of other devices. A type compare, cheap enough for every
    // program set (the class is final).
    static GpuProgramMetal* FromProgram(GpuProgram* program)
    {
        return program != nullptr && typeid(*program) == typeid(GpuProgramMetal) ? static_cast<GpuProgramMetal*>(program) : nullptr;
    }
    size_t GetCachedPipelineCount() const { return m_Pipelines.Size(); }

    // Writes the values of `values` (a value stream of this program's
    // parameters, GpuProgramParameters.h) into the sink by walking the
    // set's layout; returns the position after the value sections.
    const uint8_t* ApplyValueParameters(const GpuProgramParameters& params, const uint8_t* values, MetalConstantSink& sink) const;
    // The same walk from section `firstSection` on (0 the loose values, c + 1
    // constant buffer c), `data` pointing at that section. With
    // `sectionEnds` (room for one entry per section), entry s receives where
    // section s ended, in bytes from `origin`, for every section walked.
    const uint8_t* ApplyValueSections(const GpuProgramParameters& params, int firstSection, const uint8_t* data, MetalConstantSink& sink,
                                      uint32_t* sectionEnds = nullptr, const uint8_t* origin = nullptr) const;
    // The same walk into a context's constant buffers (MetalValueElement.h),
    // its writes made inline, without the sink's virtual calls.
    const uint8_t* ApplyValueSections(const GpuProgramParameters& params, int firstSection, const uint8_t* data, MetalConstantBuffersSink& sink,
                                      uint32_t* sectionEnds = nullptr, const uint8_t* origin = nullptr) const;
    // The walk of a whole stream without writing: every element it would
    // hand the sink, as a copy of stream bytes (from `values`) into the
    // record records[c] names for constant buffer c (RecordsOf; writes to
    // no record or at negative offsets left out), in walk order, and the
    // stream offset of every header and end word the walk reads, in order.
    // Returns the position after the value sections (null without values
    // or records).
    static const uint8_t* ListValueCopies(const GpuProgramParameters& params, const uint8_t* values, const int32_t* records,
                                          std::vector<MetalRecordCopy>& copies, std::vector<uint32_t>& headers);

    int32_t GetStage() const { return m_Stage; }
    const BlobHeader& GetHeader() const { return m_Header; }
    void SetHeader(const BlobHeader& header) { m_Header = header; }
    bool HasPointSizeOutput() const { return (m_Header.pointSizeWord & 1u) == 0; }
    const std::string& GetSource() const { return m_Source; }
    const std::string& GetEntryName() const { return m_EntryName; }
    const std::string& GetLabel() const { return m_Label; }
    void SetLabel(const std::string& label) { m_Label = label; }
    size_t GetFunctionCount() const;
    bool HasTessellationKernel() const;
    // The "patchKernel" function of a tessellated vertex program, or null.
    std::shared_ptr<mtl::Function> GetTessellationKernel() const;
    void LabelTessellationKernel(const std::string& label);
    uint32_t GetPatchType() const { return m_PatchType; }
    int GetPatchControlPointCount() const { return m_PatchControlPointCount; }
    // Written by pipeline creation (any job thread) for the patch draw.
    void SetStageInStrides(uint32_t perControlPoint, uint32_t perPatch)
    {
        m_ControlPointStride.store(perControlPoint, std::memory_order_relaxed);
        m_PatchStride.store(perPatch, std::memory_order_relaxed);
    }
    uint32_t GetControlPointStride() const { return m_ControlPointStride.load(std::memory_order_relaxed); }
    uint32_t GetPatchStride() const { return m_PatchStride.load(std::memory_order_relaxed); }
    void MarkNotSupported() { m_NotSupported = true; }

private:
    const uint64_t m_Serial;
    BlobHeader m_Header;
    std::string m_Label;
    std::string m_Source;
    std::string m_EntryName;
    int32_t m_Stage = 0;
    uint32_t m_PatchType = 0;
    int m_PatchControlPointCount = -1;
    std::atomic<uint32_t> m_ControlPointStride{0};
    std::atomic<uint32_t> m_PatchStride{0};
    mutable Mutex m_FunctionsLock;
    std::unordered_map<MetalIORemapState, std::shared_ptr<mtl::Function>> m_Functions;
    std::shared_ptr<mtl::Function> m_TessKernel;
    GfxDoubleCache<std::shared_ptr<mtl::RenderPipelineState>, metal::PipeKey, GfxGenericHash<metal::PipeKey>, GfxGenericEqual<metal::PipeKey>>
        m_Pipelines;
};

// A program from a Metal blob (see the header comment); never null.
GpuProgramMetal* CreateMetalShaderZezadoDad(ShaderGpuProgramType type, const uint8_t* blob, size_t size);
// Reads a blob's header, entry name and source without compiling: false
// when the blob is empty or its source or entry name lie outside it.
bool ReadMetalShaderBlob(const uint8_t* blob, size_t size, GpuProgramMetal::BlobHeader& header, std::string& entryName, std::string& source);
// The blob ReadMetalShaderBlob reads back: the header (its source offset set
// here, after the NUL-terminated entry name), the entry name, the source.
std::vector<uint8_t> WriteMetalShaderBlob(GpuProgramMetal::BlobHeader header, const std::string& entryName, const std::string& source);
// Installs (and removes) the constructor the engine's program creation
// uses for Metal program types.
void RegisterMetalGpuPrograms();
void UnregisterMetalGpuPrograms();
