// Metal GPU programs: blob reading, lazy compilation per remap state, the
// pipeline cache and pipeline creation, value parameters into constant buffers.
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalValueElement.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace metal
{
// The memset covers padding as well as fields, so two keys filled in alike are equal byte for
// byte. The remap is set afterwards because the memset would wipe it.
PipeKey MakePipeKey()
{
    PipeKey key;
    std::memset(static_cast<void*>(&key), 0, sizeof(key));
    key.remap = kMetalNoRemap;
    return key;
}

// Indexed by the engine's blend factor, giving the MTLBlendFactor value. The two orders differ:
// engine factor 5 (source alpha) becomes 4, and engine factor 10 (one minus source alpha) becomes
// 5.
const uint32_t kBlendFuncMetal[11] = {
    0,  // zero
    1,  // one
    6,  // destination colour
    2,  // source colour
    7,  // one minus destination colour
    4,  // source alpha
    3,  // one minus source colour
    8,  // destination alpha
    9,  // one minus destination alpha
    10, // source alpha saturated
    5,  // one minus source alpha
};

// Factors past the end of the table become 0 (zero) instead of reading beyond it.
uint32_t BlendFactorMetal(uint8_t factor) { return factor < 11 ? kBlendFuncMetal[factor] : 0; }
// The first five operations have the same numbers in the engine and in Metal (add, subtract,
// reverse subtract, min, max), so they pass through. Any higher number becomes 0, add.
uint32_t BlendOperationMetal(uint8_t op) { return op <= 4 ? op : 0; }

// Compiles the text, with the remap state put in front as two macros when there is one. Returns
// null for a null device or source and when the compilation fails; the failure is logged here, so
// callers need not report it again.
std::shared_ptr<mtl::Library> CreateMTLLibraryFromSource(mtl::Device* device, const char* source, size_t length, MetalIORemapState remap)
{
    if (device == nullptr || source == nullptr)
        return nullptr;
    const std::string text(source, length);
    mtl::CompileOptions options;
    // Fast math is on unless the marker occurs somewhere in the shader text; a comment inside the
    // shader is enough to switch it off.
    options.fastMathEnabled = text.find("ZELTO_DISABLE_FASTMATH") == std::string::npos;
    std::string full;
    if (remap != kMetalNoRemap)
    {
        // The low half of the state remaps inputs and the high half outputs, four bits for each of
        // eight slots, slot 0 in the lowest bits. An input word of 0x76543210 therefore gives
        // {0,1,2,3,4,5,6,7}, which leaves each slot where it is.
        const uint32_t in = uint32_t(remap), out = uint32_t(remap >> 32);
        // The longest result has two digits in each of the 16 slots: 45 characters for each
        // define, one newline and the NUL, 92 bytes in all. Adding slots or longer macro names
        // means checking this size again.
        char prefix[160];
        auto e = [](uint32_t word, int i) { return int((word >> (4 * i)) & 0xF); };
        std::snprintf(prefix, sizeof(prefix), "#define XLT_REMAP_I {%d,%d,%d,%d,%d,%d,%d,%d}\n#define XLT_REMAP_O {%d,%d,%d,%d,%d,%d,%d,%d}", e(in, 0),
                      e(in, 1), e(in, 2), e(in, 3), e(in, 4), e(in, 5), e(in, 6), e(in, 7), e(out, 0), e(out, 1), e(out, 2), e(out, 3), e(out, 4),
                      e(out, 5), e(out, 6), e(out, 7));
        // The newline ends the second define; without it the first line of the shader would become
        // part of the macro. The two added lines also move the compiler's line numbers down by two
        // against the original text.
        full = std::string(prefix) + "\n" + text;
    }
    else
        full = text;
    std::string error;
    std::shared_ptr<mtl::Library> library = device->NewLibraryWithSource(full, options, &error);
    if (library == nullptr)
    {
        printf_console("%s\n%s\n\n", error.empty() ? "<unknown>" : error.c_str(), "");
        // Prints the text that was really compiled, prefix included, so the line numbers in the
        // error match the listing. Each line gets its own console call, and a last line without a
        // newline is printed too.
        size_t pos = 0;
        while (pos < full.size())
        {
            size_t end = full.find('\n', pos);
            if (end == std::string::npos)
                end = full.size();
            printf_console("%s\n", full.substr(pos, end - pos).c_str());
            pos = end + 1;
        }
    }
    return library;
}

namespace
{
    // Rounds up to a multiple of the alignment, which need not be a power of two: 13 at alignment
    // 4 gives 16. Alignments 0 and 1 return the value unchanged, which also avoids a division by
    // zero.
    uint32_t RoundUp(uint32_t value, uint32_t alignment) { return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value; }

    // A tessellated draw fetches its patch data through the stage-in inputs:
    // the control-point inputs packed at their natural alignment in the
    // first vertex buffer (one record per control point), the per-patch
    // inputs likewise in the next one (one record per patch). The program
    // keeps both strides for the patch draw.
    void FillStageInDescriptor(const PipeKey& key, const mtl::Function& vertexFunction, mtl::VertexDescriptor& vd)
    {
        uint32_t strides[2] = {};
        // Pass 0 lays out the control-point inputs in the first vertex buffer, pass 1 the
        // per-patch inputs in the buffer after it. Offset and largest alignment start afresh for
        // each pass because the two records are independent.
        for (int pass = 0; pass < 2; ++pass)
        {
            const size_t buffer = size_t(key.firstVertexBuffer) + size_t(pass);
            uint32_t offset = 0, largest = 1;
            for (const mtl::Function::StageInputAttribute& a : vertexFunction.stageInputAttributes)
            {
                if ((pass == 0 ? !a.isPatchControlPointData : !a.isPatchData) || a.attributeIndex < 0 || a.attributeIndex >= 31 ||
                    buffer >= vd.layouts.size())
                    continue;
                MTLVertexFormat format = 0;
                uint32_t size = 0;
                const uint32_t alignment = GetMTLDataTypeAlignment(a.attributeType, &format, &size);
                // A type no vertex format fetches (a matrix, an unknown
                // value) is left out rather than laid out at a made-up size.
                if (format == 0)
                    continue;
                // Attributes are packed in the order the function lists them. Sizes 12 and 8 with
                // alignments 16 and 8 land at offsets 0 and 16 and end at 24; the stride is then
                // rounded to the largest alignment, 32, so that the next record starts aligned
                // too.
                offset = RoundUp(offset, alignment);
                mtl::VertexAttributeDescriptor& d = vd.attributes[size_t(a.attributeIndex)];
                d.format = format;
                d.offset = offset;
                d.bufferIndex = uint32_t(buffer);
                offset += size;
                largest = std::max(largest, alignment);
            }
            strides[pass] = RoundUp(offset, largest);
            // Step function 4 advances once per patch control point and 3 once per patch. A pass
            // that found no inputs has stride 0 and gets no layout.
            if (strides[pass] != 0)
                vd.layouts[buffer] = mtl::VertexBufferLayoutDescriptor{strides[pass], pass == 0 ? 4u : 3u, 1u};
        }
        // The key holds the program as const, yet the strides are only known here, so they are
        // written back through a cast. A stride of 0 is stored as well when its pass had no
        // inputs.
        const_cast<GpuProgramMetal&>(*key.vertexProgram).SetStageInStrides(strides[0], strides[1]);
    }

    // A descriptor's vertex layout from the program's inputs and the key.
    void FillVertexDescriptor(const PipeKey& key, const mtl::Function& vertexFunction, mtl::VertexDescriptor& vd)
    {
        const GpuProgramMetal& vp = *key.vertexProgram;
        // Without a vertex declaration and without tessellation, the function's attributes share
        // the same 16 bytes at the start of buffer 0. Step function 0 with rate 0 is Metal's
        // constant step: the data does not advance from vertex to vertex.
        if (key.vertexDeclaration == nullptr && (key.flags & 1) == 0)
        {
            for (const mtl::Function::Attribute& a : vertexFunction.vertexAttributes)
            {
                if (a.attributeIndex < 0 || a.attributeIndex >= 31)
                    continue;
                mtl::VertexAttributeDescriptor& d = vd.attributes[size_t(a.attributeIndex)];
                d.format = GetMetalVertexDeclType(a.attributeType);
                d.offset = 0;
                d.bufferIndex = 0;
            }
            if (!vertexFunction.vertexAttributes.empty())
                vd.layouts[0] = mtl::VertexBufferLayoutDescriptor{16, 0, 0};
            return;
        }
        // Bit 0 of the flags marks a tessellated draw. This has to return before the declaration
        // is read below, since a tessellated key may come without one.
        if ((key.flags & 1) != 0)
        {
            FillStageInDescriptor(key, vertexFunction, vd);
            return;
        }
        const VertexChannelsInfo& channels = key.vertexDeclaration->GetChannels();
        uint32_t strides[8] = {};
        const int32_t mask = vp.GetBoundChannelMask();
        const int32_t* bindings = vp.GetVertexInputBindings();
        for (int c = 0; c < kShaderChannelCount && c < kGpuProgramChannelCount; ++c)
        {
            // A binding of -1 means the program has no attribute for the channel. The declaration
            // may still contain it; it is then simply not fetched.
            if (mask == -1 || (mask & (1 << c)) == 0 || bindings[c] == -1)
                continue;
            const VertexChannelInfo& ch = channels.channels[c];
            if (!ch.IsValid() || ch.stream >= 8 || bindings[c] < 0 || bindings[c] >= 31)
                continue;
            mtl::VertexAttributeDescriptor& d = vd.attributes[size_t(bindings[c])];
            d.format = GetMetalVertexDeclType(ch);
            d.offset = ch.offset;
            d.bufferIndex = uint32_t(key.firstVertexBuffer) + ch.stream;
            // Keeps the furthest end of the bound channels in each stream as a fallback stride.
            // Three 4-byte components at offset 0 and two at offset 12 give max(12, 20) = 20.
            // Channels the program does not bind do not count.
            strides[ch.stream] = std::max(strides[ch.stream], uint32_t(ch.offset) + ch.GetComponentCount() * GetVertexFormatSize(ch.format));
        }
        for (int s = 0; s < 8; ++s)
        {
            // The key's stride decides: 255 leaves the stream without a layout, 0 takes the stride
            // worked out above with a constant step (function 0, rate 0), and other values are
            // used as they are and advance per vertex. A key stride of 20 gives {20, 1, 1}.
            const uint8_t keyStride = key.strides[s];
            const uint32_t stride = keyStride != 0 ? keyStride : strides[s];
            if (keyStride == 255 || stride == 0)
                continue;
            const size_t index = size_t(key.firstVertexBuffer) + size_t(s);
            if (index >= vd.layouts.size())
                continue;
            const uint32_t step = keyStride != 0 ? 1 : 0;
            vd.layouts[index] = mtl::VertexBufferLayoutDescriptor{stride, step, step};
        }
    }
} // namespace

// Translates a key into a Metal pipeline descriptor and has the device build it. It may compile
// shader functions on the way, so a call can be slow. Returns null when a program or the device is
// missing or when Metal refuses the descriptor; the last case is logged with the vertex program's
// label.
std::shared_ptr<mtl::RenderPipelineState> CreateRenderPipeline(const PipeKey& key)
{
    if (key.vertexProgram == nullptr || key.fragmentProgram == nullptr || g_Device == nullptr)
        return nullptr;
    // The casts are needed because GetShader compiles on demand and stores the function in the
    // program, although the key refers to the programs as const.
    GpuProgramMetal& vp = const_cast<GpuProgramMetal&>(*key.vertexProgram);
    GpuProgramMetal& fp = const_cast<GpuProgramMetal&>(*key.fragmentProgram);
    const RTFormatDesc desc = GetRTFormatDesc(key.rtFormatIndex);
    mtl::RenderPipelineDescriptor d;
    d.depthAttachmentPixelFormat = mtl::PixelFormat(desc.depthFormat);
    // Metal wants a combined depth-stencil format named in both attachments, and the invalid
    // format when there is no stencil part.
    d.stencilAttachmentPixelFormat = HasStencil(desc.depthFormat) ? mtl::PixelFormat(desc.depthFormat) : mtl::kPixelFormatInvalid;
    d.sampleCount = desc.sampleCount > 0 ? desc.sampleCount : 1;
    const GfxBlendState* blend = key.blendState != nullptr ? &key.blendState->sourceState : nullptr;
    // Coverage from alpha needs several samples per pixel, so the state's request is ignored for
    // targets with fewer than two.
    d.alphaToCoverageEnabled = blend != nullptr && desc.sampleCount >= 2 && blend->alphaToMask;
    for (int i = 0; i < desc.colorCount && i < 8; ++i)
    {
        mtl::RenderPipelineColorAttachmentDescriptor& c = d.colorAttachments[size_t(i)];
        c.pixelFormat = mtl::PixelFormat(desc.colorFormats[i]);
        if (c.pixelFormat == 0 || blend == nullptr)
            continue;
        // Unless the state blends targets separately, target 0's settings apply to each colour
        // attachment.
        const GfxBlendTargetState& e = blend->renderTarget[blend->separateMRTBlend ? i : 0];
        // Source one, destination zero, operation add and a full write mask amount to a plain
        // overwrite, so the attachment keeps its defaults. These are engine numbers, before the
        // translation through the blend table.
        const bool noBlending = e.srcBlend == 1 && e.srcBlendAlpha == 1 && e.dstBlend == 0 && e.dstBlendAlpha == 0 && e.blendOp == 0 &&
                                e.blendOpAlpha == 0 && e.writeMask == 15;
        if (noBlending)
            continue;
        if (!SupportsBlending(c.pixelFormat))
        {
            printf_console("Metal: Blending not supported for format %d\n", int(c.pixelFormat));
            continue;
        }
        c.blendingEnabled = true;
        c.rgbBlendOperation = BlendOperationMetal(e.blendOp);
        c.alphaBlendOperation = BlendOperationMetal(e.blendOpAlpha);
        c.sourceRGBBlendFactor = BlendFactorMetal(e.srcBlend);
        c.sourceAlphaBlendFactor = BlendFactorMetal(e.srcBlendAlpha);
        c.destinationRGBBlendFactor = BlendFactorMetal(e.dstBlend);
        c.destinationAlphaBlendFactor = BlendFactorMetal(e.dstBlendAlpha);
        c.writeMask = e.writeMask;
    }
    // Only the fragment function is compiled for the key's remap state; the vertex function is the
    // unremapped one. Both are fetched before the vertex layout and the tessellation settings,
    // which depend on what the compiled vertex function reports.
    d.vertexFunction = vp.GetShader(kMetalNoRemap);
    d.fragmentFunction = fp.GetShader(key.remap);
    if (!fp.GetLabel().empty())
        d.label = fp.GetLabel();
    if (d.vertexFunction != nullptr)
        FillVertexDescriptor(key, *d.vertexFunction, d.vertexDescriptor);
    if ((key.flags & 1) != 0)
    {
        // GetShader completes this header when it compiles a patch function, so it must be read
        // after that call. A maximum factor of 0 in the blob has become 64 by then and is limited
        // to 16 here.
        const GpuProgramMetal::BlobHeader& h = vp.GetHeader();
        d.tessellationPartitionMode = h.tessPartitionMode;
        d.maxTessellationFactor = std::min<uint32_t>(h.maxTessFactor, 16);
        d.tessellationFactorScaleEnabled = false;
        d.tessellationFactorFormat = 0;
        d.tessellationControlPointIndexType = 0;
        // With a kernel the factors advance per patch (1); without one a single constant set
        // serves the patches (0).
        d.tessellationFactorStepFunction = vp.HasTessellationKernel() ? 1 : 0;
        d.tessellationOutputWindingOrder = h.tessOutputWinding;
    }
    std::string error;
    std::shared_ptr<mtl::RenderPipelineState> state = g_Device->NewRenderPipelineState(d, &error);
    if (state == nullptr)
        printf_console("Metal: Error creating pipeline state (%s): %s\n%s", vp.GetLabel().c_str(), error.c_str(), "");
    return state;
}
} // namespace metal

// ---- the program ---------------------------------------------------------------------

namespace
{
    // Hands out a different number on each call, from any thread. Relaxed order is enough because
    // only uniqueness matters, not the order against other memory. Counting starts at 1, so 0 is
    // not given to a program.
    uint64_t NextProgramSerial()
    {
        static std::atomic<uint64_t> s_Next{1};
        return s_Next.fetch_add(1, std::memory_order_relaxed);
    }
} // namespace

GpuProgramMetal::GpuProgramMetal() : m_Serial(NextProgramSerial()), m_Pipelines(kMemGfxDevice, true)
{
    m_Header.pointSizeWord = 1;
    m_NotSupported = false;
}

GpuProgramMetal::~GpuProgramMetal()
{
    m_Pipelines.Clear();
    m_Pipelines.Dispose();
}

// Keeps source and entry name, then compiles the unremapped function at once so that the result
// tells whether the program works. The strings must stay in the program: GetShader compiles them
// again for each new remap state.
bool GpuProgramMetal::CreateFromSource(int32_t shaderType, const char* source, size_t length, const char* entryName)
{
    m_Stage = shaderType;
    m_BackendInt0 = shaderType == 1 ? kStageVertex : kStageFragment;
    m_Source.assign(source != nullptr ? source : "", source != nullptr ? length : 0);
    m_EntryName = entryName != nullptr ? entryName : "";
    return GetShader(kMetalNoRemap) != nullptr;
}

// Unlike CreateFromSource it reports failure by marking the program as not supported. Both
// pointers must be non-null, as they go straight into strings. Only type 23 becomes a vertex
// program, other types are treated as fragment programs.
void GpuProgramMetal::CreateFromZezadoDadSource(ShaderGpuProgramType type, const char* entryName, const char* source, size_t length)
{
    m_Stage = type == 23 ? kStageVertex : kStageFragment;
    m_BackendInt0 = m_Stage;
    m_Source.assign(source, length);
    m_EntryName = entryName;
    if (GetShader(kMetalNoRemap) == nullptr)
        m_NotSupported = true;
}

bool GpuProgramMetal::HasTessellationKernel() const { return GetTessellationKernel() != nullptr; }

// Returns a reference of its own, not a reference to the member, so the caller can keep using the
// kernel after the lock is released while GetShader replaces it on another thread.
std::shared_ptr<mtl::Function> GpuProgramMetal::GetTessellationKernel() const
{
    Mutex::AutoLock lock(m_FunctionsLock);
    return m_TessKernel;
}

void GpuProgramMetal::LabelTessellationKernel(const std::string& label)
{
    Mutex::AutoLock lock(m_FunctionsLock);
    if (m_TessKernel != nullptr)
        m_TessKernel->label = label;
}

size_t GpuProgramMetal::GetFunctionCount() const
{
    Mutex::AutoLock lock(m_FunctionsLock);
    return m_Functions.size();
}

// Returns the function for a remap state, compiling it on first use. The lock is held during
// compilation, so threads asking for the same state compile it once and the others wait. Failures
// return null and are not remembered: the next call compiles and logs again.
std::shared_ptr<mtl::Function> GpuProgramMetal::GetShader(MetalIORemapState remap)
{
    // Pipelines made on several job threads at once compile functions of the
    // same program: the map is shared, so it is locked.
    Mutex::AutoLock lock(m_FunctionsLock);
    auto found = m_Functions.find(remap);
    if (found != m_Functions.end())
        return found->second;
    std::shared_ptr<mtl::Library> library = metal::CreateMTLLibraryFromSource(metal::g_Device.get(), m_Source.data(), m_Source.size(), remap);
    if (library == nullptr)
        return nullptr;
    std::shared_ptr<mtl::Function> function = library->NewFunction(m_EntryName);
    if (function == nullptr)
    {
        printf_console("Metal: Failed to get shader entry point '%s'\n", m_EntryName.c_str());
        return nullptr;
    }
    m_Functions.emplace(remap, function);
    // Runs once for each newly compiled state of a patch vertex function, not when the map already
    // had it. Repeating it is harmless, since the adjustments below leave already adjusted header
    // values alone.
    if (m_Stage == kStageVertex && metal::g_MetalCaps.tessellation && function->patchType != 0)
    {
        m_PatchType = function->patchType;
        m_PatchControlPointCount = function->patchControlPointCount;
        // A count from the blob wins; otherwise 32 control points are shared out per group: 3 per
        // patch gives 10 patches, 4 gives 8. A patch without control points gives 0 instead of a
        // division by zero.
        if (m_Header.patchesPerThreadgroup == 0)
            m_Header.patchesPerThreadgroup = m_PatchControlPointCount > 0 ? uint32_t(32 / m_PatchControlPointCount) : 0;
        // A missing maximum becomes 64 and an odd one is raised to the next even number, so 63
        // becomes 64.
        if (m_Header.maxTessFactor == 0)
            m_Header.maxTessFactor = 64;
        else if ((m_Header.maxTessFactor & 1u) != 0)
            m_Header.maxTessFactor += 1;
        // The kernel is looked up by a fixed name in the library just compiled. Not finding it is
        // no error: HasTessellationKernel then answers false and the pipeline uses constant
        // factors.
        if (std::shared_ptr<mtl::Function> kernel = library->NewFunction("patchKernel"))
            m_TessKernel = kernel;
    }
    return function;
}

// Building a pipeline calls GetShader on the key's programs, and that takes their function locks;
// hence no function lock is held here.
std::shared_ptr<mtl::RenderPipelineState> GpuProgramMetal::GetCachedPipeline(const metal::PipeKey& key)
{
    static const std::shared_ptr<mtl::RenderPipelineState> kNone;
    return m_Pipelines.Get(key, [](const metal::PipeKey& k) { return metal::CreateRenderPipeline(k); }, kNone);
}

namespace
{
    // The walk without writes: where each value the walk would write comes
    // from and goes (ListValueCopies), and where each header word lies.
    class CopyRecorder
    {
    public:
        // Keeps only pointers and references, so the stream, the record table and both vectors
        // must outlive the recorder. Offsets are counted from the origin, which makes the lists
        // usable for another stream of the same layout.
        CopyRecorder(const uint8_t* origin, const int32_t* records, std::vector<MetalRecordCopy>& copies, std::vector<uint32_t>& headers)
            : m_Origin(origin), m_Records(records), m_Copies(copies), m_Headers(headers)
        {
        }
        int RecordOf(size_t c) const { return m_Records[c]; }
        void NoteHeader(const uint8_t* at) { m_Headers.push_back(uint32_t(at - m_Origin)); }
        // What the walk's sink would be handed for one element.
        void Note(int index, int32_t type, int offset, const uint8_t* from, uint32_t components)
        {
            // Drops what a sink would not be given, chiefly values of a buffer whose record is
            // negative.
            if (index < 0 || offset < 0 || components == 0)
                return;
            // The same limit of 16 floats as in WriteToCB. The size noted is that of the source
            // floats before conversion; the type goes along so the conversion can be made when the
            // copy is carried out.
            const uint32_t n = std::min<uint32_t>(components, 16);
            m_Copies.push_back(MetalRecordCopy{MetalValueCopy{uint32_t(from - m_Origin), uint32_t(offset), n * 4, type}, index});
        }

    private:
        const uint8_t* m_Origin;
        const int32_t* m_Records;
        std::vector<MetalRecordCopy>& m_Copies;
        std::vector<uint32_t>& m_Headers;
    };

    // Converts `count` floats by the parameter type and hands them over.
    template<class Sink>
    void WriteToCB(Sink& sink, int index, int32_t type, int offset, const float* values, size_t count)
    {
        // A negative index means there is no buffer to receive the value. Dropping it here lets
        // the walk go on through the stream without special cases.
        if (index < 0 || count == 0)
            return;
        uint8_t out[64];
        // An element is at most a matrix: 16 floats.
        const uint32_t n = uint32_t(std::min<size_t>(count, 16));
        const uint32_t bytes = metal::ConvertConstantValues(type, values, n, out);
        // Passes on the size the conversion returned, which need not be four bytes per value.
        sink.WriteConstant(index, offset, out, bytes);
    }

    // Reads one section: a header word with the parameter position in the low 16 bits and the
    // element count in the high 16, followed by the elements, and so on up to the word 0xFFFF.
    // Header 0x00020003 means two elements of parameter 3. Returns the start of the next section.
    // No length is passed, so the stream must contain the end word.
    template<class Sink>
    const uint8_t* ApplySection(const dynamic_array<GpuProgramParameters::ValueParameter>& params, uint32_t floatCount, const uint8_t* data,
                                Sink& sink, int cbIndex)
    {
        for (;;)
        {
            uint32_t header;
            std::memcpy(&header, data, 4);
            // Only the recorder has NoteHeader, so the test must be made at compile time. The
            // position is noted before the pointer moves past the word, and the end word is noted
            // too.
            if constexpr (std::is_same_v<Sink, CopyRecorder>)
                sink.NoteHeader(data);
            data += 4;
            if (header == 0xFFFFu)
                return data;
            const uint32_t position = header & 0xFFFFu;
            const uint32_t count = header >> 16;
            if (position >= params.size())
            {
                // Not a value of this set: stepped over at the stream's
                // vector stride.
                data += size_t(16) * count;
                continue;
            }
            const GpuProgramParameters::ValueParameter& p = params[position];
            // Elements can lie at different distances in the stream and in the buffer, so both
            // strides are needed. With parameter index 32 and a destination stride of 16, element
            // 2 goes to offset 64.
            const metal::MetalValueElement e = metal::ValueElementOf(p, position, floatCount);
            if constexpr (std::is_same_v<Sink, CopyRecorder>)
            {
                for (uint32_t k = 0; k < count; ++k)
                    sink.Note(cbIndex, p.type, p.index + int(k * e.destinationStride), data + size_t(k) * e.sourceStride, e.components);
            }
            // Floats (nearly every value) go as they are in the stream:
            // no conversion, so no copy of their own on the way.
            else if (p.type == 0 && cbIndex >= 0)
            {
                for (uint32_t k = 0; k < count; ++k)
                    sink.WriteConstant(cbIndex, p.index + int(k * e.destinationStride), data + size_t(k) * e.sourceStride, size_t(e.components) * 4);
            }
            else
            {
                // Also reached for floats with a negative index; WriteToCB then drops them. The
                // floats are copied out first, which avoids reading them through a possibly
                // misaligned pointer.
                for (uint32_t k = 0; k < count; ++k)
                {
                    float values[16];
                    std::memcpy(values, data + size_t(k) * e.sourceStride, size_t(e.components) * 4);
                    WriteToCB(sink, cbIndex, p.type, p.index + int(k * e.destinationStride), values, e.components);
                }
            }
            // Advances by the source stride whether or not the values were written. The next
            // header is found only through this step, so it must match the layout the stream was
            // packed with.
            data += size_t(e.sourceStride) * count;
        }
    }

    // Overloads that answer which buffer record receives constant buffer c, so that one walk
    // serves three sinks: one searches by name and size, one also gets the position, and the
    // recorder reads its table.
    int RecordOf(MetalConstantSink& sink, size_t, const GpuProgramParameters::ConstantBuffer& cb) { return sink.FindCbIndex(cb.name, cb.size); }
    int RecordOf(MetalConstantBuffersSink& sink, size_t c, const GpuProgramParameters::ConstantBuffer& cb) { return sink.RecordOf(c, cb.name, cb.size); }
    int RecordOf(CopyRecorder& sink, size_t c, const GpuProgramParameters::ConstantBuffer&) { return sink.RecordOf(c); }

    // Walks the sections in order: section 0 holds the loose values, section c + 1 those of
    // constant buffer c. The data must point at the start of firstSection. With firstSection 3 the
    // walk begins at buffer 2 and fills sectionEnds from entry 3; a full walk needs one entry more
    // than there are buffers.
    template<class Sink>
    const uint8_t* WalkSections(const GpuProgramParameters& params, int firstSection, const uint8_t* data, Sink& sink, uint32_t* sectionEnds,
                                const uint8_t* origin)
    {
        if (data == nullptr)
            return nullptr;
        // The ends are offsets from the origin, so without an origin none are recorded.
        if (origin == nullptr)
            sectionEnds = nullptr;
        // Loose values have no buffer of their own on Metal.
        if (firstSection <= 0)
        {
            // Index -1 discards the values, but the section still has to be walked to find where
            // the first constant buffer's values begin.
            data = ApplySection(params.GetValueParams(), params.GetFloatCount(), data, sink, -1);
            if (sectionEnds != nullptr)
                sectionEnds[0] = uint32_t(data - origin);
        }
        const dynamic_array<GpuProgramParameters::ConstantBuffer>& buffers = params.GetConstantBuffers();
        for (size_t c = size_t(std::max(firstSection - 1, 0)); c < buffers.size(); ++c)
        {
            const GpuProgramParameters::ConstantBuffer& cb = buffers[c];
            data = ApplySection(cb.valueParams, cb.floatCount, data, sink, RecordOf(sink, c, cb));
            if (sectionEnds != nullptr)
                sectionEnds[c + 1] = uint32_t(data - origin);
        }
        return data;
    }
} // namespace

const uint8_t* GpuProgramMetal::ApplyValueParameters(const GpuProgramParameters& params, const uint8_t* values, MetalConstantSink& sink) const
{
    return ApplyValueSections(params, 0, values, sink);
}

const uint8_t* GpuProgramMetal::ApplyValueSections(const GpuProgramParameters& params, int firstSection, const uint8_t* data, MetalConstantSink& sink,
                                                   uint32_t* sectionEnds, const uint8_t* origin) const
{
    return WalkSections(params, firstSection, data, sink, sectionEnds, origin);
}

const uint8_t* GpuProgramMetal::ApplyValueSections(const GpuProgramParameters& params, int firstSection, const uint8_t* data,
                                                   MetalConstantBuffersSink& sink, uint32_t* sectionEnds, const uint8_t* origin) const
{
    return WalkSections(params, firstSection, data, sink, sectionEnds, origin);
}

// Runs the same walk with a recorder in place of a sink, so the list cannot drift from what
// ApplyValueParameters writes. The table needs one record per constant buffer, negative for a
// buffer to leave out. Both vectors are emptied first, even when null input makes the call return
// null.
const uint8_t* GpuProgramMetal::ListValueCopies(const GpuProgramParameters& params, const uint8_t* values, const int32_t* records,
                                                std::vector<MetalRecordCopy>& copies, std::vector<uint32_t>& headers)
{
    copies.clear();
    headers.clear();
    if (values == nullptr || records == nullptr)
        return nullptr;
    CopyRecorder recorder(values, records, copies, headers);
    return WalkSections(params, 0, values, recorder, nullptr, nullptr);
}

// ---- blobs ------------------------------------------------------------------------------

namespace
{
    // Copies the bytes because blob offsets need not be aligned. The word is taken in the
    // machine's byte order, and the caller checks that four bytes are there.
    uint32_t Word(const uint8_t* blob, size_t at)
    {
        uint32_t v;
        std::memcpy(&v, blob + at, 4);
        return v;
    }
} // namespace

// Splits a blob into header, entry name and source. The header is reset and may be partly filled
// when this returns false; the two strings are assigned only on success.
bool ReadMetalShaderBlob(const uint8_t* blob, size_t size, GpuProgramMetal::BlobHeader& header, std::string& entryName, std::string& source)
{
    header = GpuProgramMetal::BlobHeader();
    if (blob == nullptr || size < 4)
        return false;
    const uint32_t first = Word(blob, 0);
    // A blob without the magic word has a short form: its first word is the source offset and the
    // entry name follows at byte 4. With the name "main" the NUL is at byte 8 and the source can
    // start at 9. A header with version 0 is made up for it.
    if (first != 0xF00DCAFE)
    {
        header = GpuProgramMetal::BlobHeader{0xF00DCAFE, 4, 0, first, 0, 0, 0, 0, 0, 0};
    }
    else
    {
        if (size < 36)
            return false;
        header.magic = first;
        header.entryNameOffset = Word(blob, 4);
        header.version = Word(blob, 8);
        header.sourceOffset = Word(blob, 12);
        header.tessPartitionMode = Word(blob, 16);
        header.tessOutputWinding = Word(blob, 20);
        header.maxTessFactor = Word(blob, 24);
        header.patchesPerThreadgroup = Word(blob, 28);
        // The last two words depend on the version: the first counts from version 2, the second
        // from version 3 and only if the blob has 40 bytes. Otherwise they read as 0, so older
        // blobs do not have shader text taken for header fields.
        header.tessBufferIndexBase = header.version >= 2 && size >= 36 ? Word(blob, 32) : 0;
        header.pointSizeWord = header.version >= 3 && size >= 40 ? Word(blob, 36) : 0;
    }
    // An offset equal to the size is refused as well, so a blob with an empty source does not
    // load.
    if (header.sourceOffset >= size || header.entryNameOffset >= size)
        return false;
    // The entry name must end inside the blob.
    const uint8_t* name = blob + header.entryNameOffset;
    const void* nul = std::memchr(name, 0, size - header.entryNameOffset);
    if (nul == nullptr)
        return false;
    entryName.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(nul) - name);
    source.assign(reinterpret_cast<const char*>(blob + header.sourceOffset), size - header.sourceOffset);
    return true;
}

// Works out both offsets itself and overwrites those in the header; the remaining fields, magic
// and version included, go out as the caller set them. With a 40-byte header and the name "main"
// the source starts at 40 + 4 + 1 = 45.
std::vector<uint8_t> WriteMetalShaderBlob(GpuProgramMetal::BlobHeader header, const std::string& entryName, const std::string& source)
{
    header.entryNameOffset = uint32_t(sizeof(header));
    header.sourceOffset = uint32_t(sizeof(header) + entryName.size() + 1);
    // Sized once and filled in place (the entry name's NUL is the zero the
    // vector starts with).
    std::vector<uint8_t> blob(header.sourceOffset + source.size(), 0);
    std::memcpy(blob.data(), &header, sizeof(header));
    std::memcpy(blob.data() + sizeof(header), entryName.data(), entryName.size());
    std::memcpy(blob.data() + header.sourceOffset, source.data(), source.size());
    return blob;
}

// Hands back a program even on failure: an unreadable blob or a failed compilation marks it as not
// supported, while a blob of size 0 gives an empty program without that mark.
GpuProgramMetal* CreateMetalShaderZezadoDad(ShaderGpuProgramType type, const uint8_t* blob, size_t size)
{
    GpuProgramMetal* program = ZELTO_NEW(GpuProgramMetal, kMemGfxDevice)();
    // An empty program reports no point-size output.
    GpuProgramMetal::BlobHeader empty;
    empty.pointSizeWord = 1;
    program->SetHeader(empty);
    if (size == 0)
        return program;
    GpuProgramMetal::BlobHeader header;
    std::string entry, source;
    if (!ReadMetalShaderBlob(blob, size, header, entry, source))
    {
        program->MarkNotSupported();
        return program;
    }
    // The header must be in place before the compilation, because GetShader reads its tessellation
    // fields and fills in the missing ones. Set afterwards, it would overwrite those values.
    program->SetHeader(header);
    program->CreateFromZezadoDadSource(type, entry.c_str(), source.data(), source.size());
    return program;
}

namespace
{
    GpuProgram* ConstructMetalProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& code, CreateGpuProgramOutput& output)
    {
        (void)output;
        return CreateMetalShaderZezadoDad(type, code.data(), code.size());
    }
} // namespace

void RegisterMetalGpuPrograms() { SetMetalGpuProgramConstructor(&ConstructMetalProgram); }
void UnregisterMetalGpuPrograms() { SetMetalGpuProgramConstructor(nullptr); }
