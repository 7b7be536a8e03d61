// Metal GPU programs: blob variants, compilation per remap state, fast
// math, missing entry points, pipeline creation from the key (blending,
// vertex layouts, the cache keeping failures), value parameters written
// into constant buffers and functions compiled from several threads.
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace GpuProgramMetalTestsFile
{
using metaltestrig::MetalHostRig;

// These are arrays rather than pointers because several tests take sizeof minus one as the source
// length, leaving out the terminator. A pointer would turn that into the size of an address. The
// entry name passed to MakeBlob has to match the function name in the source, or the program comes
// out unsupported.
const char kVertexSource[] = "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n";
const char kFragmentSource[] = "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n";

// Writes one 32-bit word in the host's byte order. The blob grows with zeros when the word does
// not fit yet, and an existing word is overwritten in place, so tests can build a valid blob first
// and then change a single field. The copy goes through memcpy because the offset need not be
// aligned.
void Put(std::vector<uint8_t>& blob, size_t at, uint32_t v)
{
    if (blob.size() < at + 4)
        blob.resize(at + 4);
    std::memcpy(&blob[at], &v, 4);
}

// A blob of the given version with the entry name and source after a
// 40-byte header.
std::vector<uint8_t> MakeBlob(uint32_t version, const std::string& entry, const std::string& source, uint32_t pointSize = 0)
{
    // Words that are not set below stay zero. Two of those are the partition mode at 16 and the
    // winding at 20, which the tessellation test fills in afterwards.
    std::vector<uint8_t> blob(40, 0);
    Put(blob, 0, 0xF00DCAFE);
    Put(blob, 4, 40);
    Put(blob, 8, version);
    // The source offset skips the header, the name and its terminating zero. For "vertexMain" that
    // is 40 + 10 + 1 = 51. The word at 4 holds the name's offset, which is 40 here because the
    // name follows the header directly.
    Put(blob, 12, uint32_t(40 + entry.size() + 1));
    // The maximum tessellation factor. The value is odd on purpose: the tessellation test expects
    // the 5 to become 6, while BlobVariants expects a plain vertex program to keep it as 5.
    Put(blob, 24, 5);
    Put(blob, 32, 7);
    Put(blob, 36, pointSize);
    blob.insert(blob.end(), entry.begin(), entry.end());
    blob.push_back(0);
    blob.insert(blob.end(), source.begin(), source.end());
    return blob;
}

// Owns the programs a test makes through Make. The destructor body runs before the members are
// destroyed, so the programs are deleted while the rig and its device still exist.
struct ProgramTest : testing::Test
{
    // The global device has to be set before a program is made, since creating one already
    // compiles its function. Fixtures derived from this one can therefore call Make in their own
    // constructors.
    ProgramTest() { metal::g_Device = rig.device; }
    ~ProgramTest() override
    {
        for (GpuProgramMetal* p : programs)
            ZELTO_DELETE(p, kMemGfxDevice);
    }
    // Type 23 gives a vertex program and 24 a fragment program. The returned pointer belongs to
    // the fixture, so a test must not delete it. The list is changed without a lock, so this has
    // to be called from the test's main thread.
    GpuProgramMetal* Make(ShaderGpuProgramType type, const std::vector<uint8_t>& blob)
    {
        programs.push_back(CreateMetalShaderZezadoDad(type, blob.data(), blob.size()));
        return programs.back();
    }
    MetalHostRig rig;
    std::vector<GpuProgramMetal*> programs;
};

TEST_F(ProgramTest, BlobVariants)
{
    // Version 3: every header word read; point size written (bit 0 clear).
    GpuProgramMetal* v3 = Make(23, MakeBlob(3, "vertexMain", kVertexSource, 0));
    EXPECT_TRUE(v3->IsSupported());
    EXPECT_EQ(v3->GetStage(), GpuProgramMetal::kStageVertex);
    EXPECT_EQ(v3->GetEntryName(), "vertexMain");
    EXPECT_EQ(v3->GetHeader().tessBufferIndexBase, 7u);
    EXPECT_TRUE(v3->HasPointSizeOutput());
    GpuProgramMetal* v3NoPoint = Make(23, MakeBlob(3, "vertexMain", kVertexSource, 1));
    EXPECT_FALSE(v3NoPoint->HasPointSizeOutput());

    // Version 2 ignores the point-size word; version 1 also the index base.
    GpuProgramMetal* v2 = Make(23, MakeBlob(2, "vertexMain", kVertexSource, 1));
    EXPECT_TRUE(v2->HasPointSizeOutput());
    EXPECT_EQ(v2->GetHeader().tessBufferIndexBase, 7u);
    GpuProgramMetal* v1 = Make(23, MakeBlob(1, "vertexMain", kVertexSource, 1));
    EXPECT_EQ(v1->GetHeader().tessBufferIndexBase, 0u);
    EXPECT_EQ(v1->GetHeader().maxTessFactor, 5u);

    // The old form: the first word is the source offset, the name at 4.
    std::vector<uint8_t> old(4, 0);
    const std::string name = "fragmentMain";
    old.insert(old.end(), name.begin(), name.end());
    old.push_back(0);
    // The offset is written once the name is complete: 4 bytes for the word itself, 12 for
    // "fragmentMain" and 1 for the zero make 17, which is where the source is appended next.
    Put(old, 0, uint32_t(old.size()));
    old.insert(old.end(), kFragmentSource, kFragmentSource + sizeof(kFragmentSource) - 1);
    GpuProgramMetal* legacy = Make(24, old);
    EXPECT_TRUE(legacy->IsSupported());
    EXPECT_EQ(legacy->GetStage(), GpuProgramMetal::kStageFragment);
    EXPECT_EQ(legacy->GetEntryName(), "fragmentMain");
    // The blob contains no magic number, yet the header reports one: the loader fills in a header
    // for the old form, and version 0 tells it apart from versions 1 to 3.
    EXPECT_EQ(legacy->GetHeader().magic, 0xF00DCAFEu);
    EXPECT_EQ(legacy->GetHeader().version, 0u);

    // An empty blob is an empty program without point-size output.
    GpuProgramMetal* empty = Make(23, {});
    EXPECT_FALSE(empty->HasPointSizeOutput());
    EXPECT_EQ(empty->GetFunctionCount(), 0u);
}

// Each blob breaks one thing, and creation must still return a program object that reports itself
// unsupported and holds no function, rather than a null pointer.
TEST_F(ProgramTest, DamagedBlobsGiveUnsupportedPrograms)
{
    std::vector<uint8_t> outside = MakeBlob(3, "vertexMain", kVertexSource);
    // An offset equal to the blob's size is the first one outside, so this checks the exact
    // boundary of the source offset.
    Put(outside, 12, uint32_t(outside.size()));
    std::vector<uint8_t> nameOutside = MakeBlob(3, "vertexMain", kVertexSource);
    Put(nameOutside, 4, 0xFFFFFF00u);
    std::vector<uint8_t> unterminated = MakeBlob(3, "vertexMain", kVertexSource);
    // Both offsets lie inside the blob here. The name starts at the last byte, which is the
    // source's newline, so there is no terminating zero between it and the end, and the reader has
    // to stop at the blob's size.
    Put(unterminated, 4, uint32_t(unterminated.size() - 1));
    Put(unterminated, 12, uint32_t(unterminated.size() - 2));
    // The first four bytes are the magic number in little-endian order, so the blob is recognised
    // as the new form, but it ends after 7 of the 40 header bytes.
    std::vector<uint8_t> shortHeader = {0xFE, 0xCA, 0x0D, 0xF0, 1, 0, 0};
    std::vector<uint8_t> noFunction = MakeBlob(3, "vertexMain", "float4 helper() { return 0; }");
    std::vector<uint8_t> wrongEntry = MakeBlob(3, "otherMain", kVertexSource);
    for (const std::vector<uint8_t>* blob : {&outside, &nameOutside, &unterminated, &shortHeader, &noFunction, &wrongEntry})
    {
        GpuProgramMetal* p = Make(23, *blob);
        EXPECT_FALSE(p->IsSupported()) << blob - &outside;
        EXPECT_EQ(p->GetFunctionCount(), 0u);
    }
}

TEST_F(ProgramTest, FastMathUnlessTheSourceDisablesIt)
{
    // The marker sits in a shader comment, so it changes nothing in the code itself; finding the
    // text in the source is what switches the option off.
    const std::string off = std::string("// ZELTO_DISABLE_FASTMATH\n") + kVertexSource;
    std::shared_ptr<mtl::Library> a = metal::CreateMTLLibraryFromSource(rig.device.get(), kVertexSource, sizeof(kVertexSource) - 1, kMetalNoRemap);
    std::shared_ptr<mtl::Library> b = metal::CreateMTLLibraryFromSource(rig.device.get(), off.data(), off.size(), kMetalNoRemap);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->options.fastMathEnabled);
    EXPECT_FALSE(b->options.fastMathEnabled);
}

TEST_F(ProgramTest, ARemapStateCompilesASecondFunctionWithTheRemapDefines)
{
    GpuProgramMetal* p = Make(24, MakeBlob(3, "fragmentMain", kFragmentSource));
    // Creation has already compiled the function without remapping. The later request for
    // kMetalNoRemap returns that one, which is why the count reaches 2 and not 3 after both
    // requests.
    ASSERT_EQ(p->GetFunctionCount(), 1u);
    const MetalIORemapState remap = 0x0123456701234765ull; // inputs 5 and 7 swapped
    std::shared_ptr<mtl::Function> plain = p->GetShader(kMetalNoRemap);
    std::shared_ptr<mtl::Function> remapped = p->GetShader(remap);
    ASSERT_NE(remapped, nullptr);
    EXPECT_NE(plain, remapped);
    EXPECT_EQ(p->GetShader(remap), remapped) << "compiled once per state";
    EXPECT_EQ(p->GetFunctionCount(), 2u);
    std::shared_ptr<mtl::Library> lib = metal::CreateMTLLibraryFromSource(rig.device.get(), kFragmentSource, sizeof(kFragmentSource) - 1, remap);
    ASSERT_NE(lib, nullptr);
    // Each half of the state holds eight 4-bit entries, lowest first. The low half 0x01234765
    // reads 5,6,7,4,3,2,1,0 and becomes the input define; the high half 0x01234567 reads
    // 7,6,5,4,3,2,1,0 and becomes the output define. Searching backwards from position 0 can match
    // only at the start, so this also checks that the defines come before the source.
    EXPECT_EQ(lib->source.rfind("#define XLT_REMAP_I {5,6,7,4,3,2,1,0}\n#define XLT_REMAP_O {7,6,5,4,3,2,1,0}\n", 0), 0u) << lib->source;
}

// Adds a vertex and a fragment program and a render target format to the base fixture. Both
// programs come from Make, so the base destructor deletes them. The pipeline cache sits in the
// vertex program, which is why the tests ask that one for pipelines.
struct PipelineTest : ProgramTest
{
    PipelineTest()
    {
        vertex = Make(23, MakeBlob(3, "vertexMain", kVertexSource));
        fragment = Make(24, MakeBlob(3, "fragmentMain", kFragmentSource));
        metal::RTFormatDesc desc = metal::MakeRTFormatDesc();
        desc.colorCount = 1;
        desc.colorFormats[0] = mtl::kPixelFormatBGRA8Unorm;
        desc.sampleCount = 1;
        // A key stores the index of a registered format description, not the description itself,
        // so the description has to be complete before it is looked up.
        formatIndex = metal::QueryRTFormatDescIndex(desc);
    }
    metal::PipeKey Key(const DeviceBlendState* blend = nullptr, const VertexDeclarationMetal* decl = nullptr)
    {
        metal::PipeKey key = metal::MakePipeKey();
        key.vertexProgram = vertex;
        key.fragmentProgram = fragment;
        key.blendState = blend;
        key.vertexDeclaration = decl;
        key.rtFormatIndex = formatIndex;
        return key;
    }
    GpuProgramMetal* vertex;
    GpuProgramMetal* fragment;
    uint16_t formatIndex;
};

TEST_F(PipelineTest, BlendingIsOffForTheNoBlendEntryAndOnWithAnyOtherMask)
{
    DeviceBlendState opaque{};
    DeviceBlendState masked{};
    // Only the write mask differs from the opaque state. The factors stay at one and zero, which
    // leaves the colour as it is, yet blending is expected to be on: it is switched off for the
    // exact no-blend entry, not for every state that would look the same.
    masked.sourceState.renderTarget[0].writeMask = 7;
    DeviceBlendState alpha{};
    alpha.sourceState.renderTarget[0].srcBlend = 5;
    alpha.sourceState.renderTarget[0].dstBlend = 10;
    alpha.sourceState.renderTarget[0].blendOp = 4;
    std::shared_ptr<mtl::RenderPipelineState> a = vertex->GetCachedPipeline(Key(&opaque));
    std::shared_ptr<mtl::RenderPipelineState> b = vertex->GetCachedPipeline(Key(&masked));
    std::shared_ptr<mtl::RenderPipelineState> c = vertex->GetCachedPipeline(Key(&alpha));
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(a->desc.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(a->desc.colorAttachments[0].writeMask, 0xFu);
    EXPECT_TRUE(b->desc.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(b->desc.colorAttachments[0].writeMask, 7u);
    EXPECT_EQ(b->desc.colorAttachments[0].sourceRGBBlendFactor, 1u);
    EXPECT_EQ(b->desc.colorAttachments[0].destinationRGBBlendFactor, 0u);
    // The state's own numbering differs from Metal's, so the values are translated: source factor
    // 5 becomes 4 and destination factor 10 becomes 5. The operation is 4 on both sides.
    EXPECT_EQ(c->desc.colorAttachments[0].sourceRGBBlendFactor, 4u);      // source alpha
    EXPECT_EQ(c->desc.colorAttachments[0].destinationRGBBlendFactor, 5u); // one minus source alpha
    EXPECT_EQ(c->desc.colorAttachments[0].rgbBlendOperation, 4u);         // max
    EXPECT_EQ(c->desc.colorAttachments[0].pixelFormat, mtl::kPixelFormatBGRA8Unorm);
    EXPECT_EQ(vertex->GetCachedPipeline(Key(&alpha)), c) << "one state per key";
    // Four requests were made with three different keys, so the repeated alpha key must not have
    // added an entry.
    EXPECT_EQ(vertex->GetCachedPipelineCount(), 3u);
}

TEST_F(PipelineTest, TheDeclarationGivesTheVertexLayoutAndUnusedStreamsGetNone)
{
    VertexChannelsInfo channels{};
    channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};  // position: stream 0, float3
    channels.channels[4] = VertexChannelInfo{1, 8, 0, 2};  // uv: stream 1 at 8, float2
    VertexDeclarationMetal decl(channels);
    int32_t bindings[kGpuProgramChannelCount];
    for (int32_t& b : bindings)
        b = -1;
    // The array is indexed by channel and gives the shader attribute, with -1 for a channel the
    // shader does not read. Channel 4 goes to attribute 1, so its data is checked under
    // attributes[1] below and not under attributes[4].
    bindings[0] = 0;
    bindings[4] = 1;
    vertex->SetBoundChannels((1 << 0) | (1 << 4), bindings);
    metal::PipeKey key = Key(nullptr, &decl);
    // Stream s is bound at buffer index firstVertexBuffer + s, so stream 0 lands in buffer 10 and
    // stream 1 in buffer 11.
    key.firstVertexBuffer = 10;
    // A stride of 0 does not mean an empty layout: the stride is worked out from the declaration,
    // here 3 floats of 4 bytes = 12, and the step function is constant. The value 255 marks a
    // stream without a layout, although attributes that read from it keep their offset and buffer
    // index.
    key.strides[0] = 0;   // from the declaration, constant step
    key.strides[1] = 255; // not used
    for (int s = 2; s < 8; ++s)
        key.strides[s] = 255;
    std::shared_ptr<mtl::RenderPipelineState> state = vertex->GetCachedPipeline(key);
    ASSERT_NE(state, nullptr);
    const mtl::VertexDescriptor& vd = state->desc.vertexDescriptor;
    EXPECT_NE(vd.attributes[0].format, 0u);
    EXPECT_EQ(vd.attributes[0].bufferIndex, 10u);
    EXPECT_EQ(vd.attributes[1].offset, 8u);
    EXPECT_EQ(vd.attributes[1].bufferIndex, 11u);
    EXPECT_EQ(vd.layouts[10].stride, 12u);
    EXPECT_EQ(vd.layouts[10].stepFunction, 0u);
    EXPECT_EQ(vd.layouts[11].stride, 0u) << "a stream whose key stride is 255 gets no layout";

    // The stride is part of the key, so this asks for a second pipeline. The value 24 is taken as
    // given, although the stream's declared data ends at byte 16, and the layout now steps once
    // per vertex.
    key.strides[1] = 24;
    std::shared_ptr<mtl::RenderPipelineState> perVertex = vertex->GetCachedPipeline(key);
    ASSERT_NE(perVertex, nullptr);
    EXPECT_EQ(perVertex->desc.vertexDescriptor.layouts[11].stride, 24u);
    EXPECT_EQ(perVertex->desc.vertexDescriptor.layouts[11].stepFunction, 1u);
}

TEST_F(PipelineTest, AFailedPipelineStaysNullForItsKey)
{
    metal::RTFormatDesc desc = metal::MakeRTFormatDesc();
    desc.colorCount = 1;
    desc.colorFormats[0] = mtl::kPixelFormatBGRA8Unorm;
    desc.sampleCount = 3; // the device has no 3-sample rendering
    metal::PipeKey key = Key();
    key.rtFormatIndex = metal::QueryRTFormatDescIndex(desc);
    EXPECT_EQ(vertex->GetCachedPipeline(key), nullptr);
    // The count of 1 shows that the failure itself was stored as an entry, which then answers the
    // next request for the same key.
    EXPECT_EQ(vertex->GetCachedPipelineCount(), 1u);
    EXPECT_EQ(vertex->GetCachedPipeline(key), nullptr);
    // The format index is the valid one from the fixture, so the missing fragment program is what
    // makes this request fail.
    metal::PipeKey noFragment = Key();
    noFragment.fragmentProgram = nullptr;
    EXPECT_EQ(vertex->GetCachedPipeline(noFragment), nullptr);
}

TEST_F(PipelineTest, PipelinesMadeOnSeveralThreadsShareTheFunctionMap)
{
    // Job threads make pipelines of different vertex programs at once (each
    // behind its own cache's mutex) with one fragment program and their own
    // remap states: that program's function map is shared between them.
    std::vector<GpuProgramMetal*> vertices;
    for (int t = 0; t < 8; ++t)
        vertices.push_back(Make(23, MakeBlob(3, "vertexMain", kVertexSource)));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own 32 elements, from t * 32
    // on, and the vector never reallocates under them.
    std::vector<std::shared_ptr<mtl::RenderPipelineState>> made(8 * 32);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t, &made, &vertices] {
            for (int i = 0; i < 32; ++i)
            {
                metal::PipeKey key = Key();
                key.vertexProgram = vertices[size_t(t)];
                // i * 8 + t + 1 runs from 1 to 256 without repeating across the threads, and it is
                // never 0, so none of the states equals kMetalNoRemap. The shift puts the change
                // into the output half of the state.
                key.remap = kMetalNoRemap ^ (uint64_t(i * 8 + t + 1) << 32);
                made[size_t(t * 32 + i)] = vertices[size_t(t)]->GetCachedPipeline(key);
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& state : made)
        EXPECT_NE(state, nullptr);
    // One function from creation plus one for each of the 8 * 32 = 256 remap states. A lost or
    // doubled insertion in the shared map would change this number.
    EXPECT_EQ(fragment->GetFunctionCount(), 1u + 256u);
    for (GpuProgramMetal* v : vertices)
        EXPECT_EQ(v->GetCachedPipelineCount(), 32u);
}

// Records every constant written, by buffer index and offset.
struct RecordingSink : MetalConstantSink
{
    // Only the name 77 leads to a buffer, and its index 3 differs from the buffer's position 0 in
    // the parameter list, so a write that used the list position instead of the sink's answer
    // would show up.
    int FindCbIndex(int32_t name, int32_t) override { return name == 77 ? 3 : -1; }
    void WriteConstant(int index, int offset, const void* bytes, size_t size) override
    {
        // The bytes are copied, so the record does not depend on the caller's memory after the
        // call returns.
        writes.push_back({index, offset, std::vector<uint8_t>(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size)});
    }
    struct Write { int index; int offset; std::vector<uint8_t> bytes; };
    std::vector<Write> writes;
};

void Word(std::vector<uint8_t>& stream, uint32_t w)
{
    const size_t at = stream.size();
    stream.resize(at + 4);
    std::memcpy(&stream[at], &w, 4);
}
void Floats(std::vector<uint8_t>& stream, std::initializer_list<float> values)
{
    for (float f : values)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(stream, w);
    }
}

TEST_F(ProgramTest, ArrayValuesAreReadAtTheStreamsStrideAndPackedAtTheBuffers)
{
    // The conversion table start-up fills (the same every time).
    FloatToHalfConverter::InitializePrecomputeTables();
    GpuProgramMetal* p = Make(24, MakeBlob(3, "fragmentMain", kFragmentSource));
    GpuProgramParameters params(kMemTempAlloc);
    const int cb = params.AddConstantBuffer("Globals", 96, 0, 0, nullptr);
    ASSERT_TRUE(params.AddVectorParam("_Offsets", 16, 2, kShaderParamFloat, 2, cb, -1, nullptr));
    ASSERT_TRUE(params.AddVectorParam("_Tint", 0, 0, kShaderParamHalf, 4, cb, -1, nullptr));
    // The buffer must be the one the sink knows by name.
    const_cast<GpuProgramParameters::ConstantBuffer&>(params.GetConstantBuffers()[0]).name = 77;
    params.UpdatePrepareValuesMaximumBufferSize();
    const auto& values = params.GetConstantBuffers()[0].valueParams;
    ASSERT_EQ(values.size(), 2u);
    // The test does not rely on the order in which the buffer keeps its two parameters. It finds
    // the array by its size and builds the stream to match.
    const uint32_t offsetsAt = values[0].arraySize == 2 ? 0u : 1u;

    std::vector<uint8_t> stream;
    Word(stream, 0xFFFF); // no loose values
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (i == offsetsAt)
        {
            // An entry starts with a word holding the element count in the high half and the
            // parameter's index in the low half. For the two-element array at index 1 that is
            // 0x00020001. The word 0xFFFF ends a list.
            Word(stream, (2u << 16) | i);
            // Each element takes four floats in the stream even though only two are used. The 99s
            // are filler and must not appear in anything written to the sink.
            Floats(stream, {1, 2, 99, 99, 3, 4, 99, 99});
        }
        else
        {
            Word(stream, (1u << 16) | i);
            Floats(stream, {1, 0.5f, 0, 2});
        }
    }
    Word(stream, 0xFFFF);
    RecordingSink sink;
    const uint8_t* end = p->ApplyValueParameters(params, stream.data(), sink);
    // The returned pointer is just past the last word read, so equality shows that the stream was
    // consumed completely, with both end markers included.
    EXPECT_EQ(end, stream.data() + stream.size());
    std::map<int, std::vector<uint8_t>> byOffset;
    for (const RecordingSink::Write& w : sink.writes)
    {
        EXPECT_EQ(w.index, 3);
        byOffset[w.offset] = w.bytes;
    }
    auto floats = [](std::initializer_list<float> v) {
        std::vector<uint8_t> out(v.size() * 4);
        std::memcpy(out.data(), v.begin(), out.size());
        return out;
    };
    // Element 1 comes from the stream's second 16-byte slot, not from the
    // unused half of the first, and lands 8 bytes after element 0.
    EXPECT_EQ(byOffset[16], floats({1, 2}));
    EXPECT_EQ(byOffset[24], floats({3, 4}));
    // The half-precision values in little-endian bytes: 1 is 0x3C00, 0.5 is 0x3800, 0 is 0x0000
    // and 2 is 0x4000.
    const std::vector<uint8_t> halves = {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x40};
    EXPECT_EQ(byOffset[0], halves);
}

// A post-tessellation vertex function on quads of four control points and
// the kernel that computes its factors.
const char kPatchSource[] = "struct PatchIn { float3 p [[attribute(0)]]; };\n"
                            "[[patch(quad, 4)]] vertex VOut vertexMain(PatchIn in [[stage_in]]) { return VOut(); }\n"
                            "kernel void patchKernel(device half* factors [[buffer(0)]]) {}\n";

TEST_F(PipelineTest, ATessellatedDrawLaysItsPatchDataOutFromTheStageInputs)
{
    metal::g_MetalCaps.tessellation = true;
    std::vector<uint8_t> blob = MakeBlob(3, "vertexMain", kPatchSource);
    Put(blob, 16, 2); // fractional odd
    Put(blob, 20, 1); // counter-clockwise
    GpuProgramMetal* patch = Make(23, blob);
    ASSERT_TRUE(patch->IsSupported());
    EXPECT_EQ(patch->GetPatchType(), 2u);
    EXPECT_EQ(patch->GetPatchControlPointCount(), 4);
    EXPECT_EQ(patch->GetHeader().patchesPerThreadgroup, 8u) << "32 / 4 control points";
    EXPECT_EQ(patch->GetHeader().maxTessFactor, 6u) << "an odd maximum factor is raised by one";
    ASSERT_TRUE(patch->HasTessellationKernel());
    EXPECT_EQ(patch->GetTessellationKernel()->name(), "patchKernel");

    // What the compiler reflects of the stage inputs: per control point a
    // float3, a half2 and a float; per patch a float4 and a float2.
    std::shared_ptr<mtl::Function> function = patch->GetShader(kMetalNoRemap);
    ASSERT_NE(function, nullptr);
    // Set by hand on the program's own function object, and before the first pipeline is
    // requested, because the layout is computed from these entries at that point. Each entry
    // starts with the attribute index and Metal's data type number; the third field is true for
    // per-patch data.
    function->stageInputAttributes = {{0, 5, false, true}, {1, 17, false, true}, {2, 3, false, true}, {3, 6, true, false}, {4, 4, true, false}};
    metal::PipeKey key = Key();
    key.vertexProgram = patch;
    key.flags = 1;
    key.firstVertexBuffer = 2;
    std::shared_ptr<mtl::RenderPipelineState> state = patch->GetCachedPipeline(key);
    ASSERT_NE(state, nullptr);
    const mtl::VertexDescriptor& vd = state->desc.vertexDescriptor;
    struct Expected { int index; uint32_t format, offset, buffer; };
    // Offsets are counted separately for the two kinds of data. Per control point the float3 takes
    // bytes 0 to 12, the half2 12 to 16 and the float 16 to 20, in buffer 2. Per patch the float4
    // takes 0 to 16 and the float2 starts at 16, in the next buffer, 3.
    const Expected attributes[] = {{0, 30, 0, 2}, {1, 25, 12, 2}, {2, 28, 16, 2}, {3, 31, 0, 3}, {4, 29, 16, 3}};
    for (const Expected& e : attributes)
    {
        EXPECT_EQ(vd.attributes[size_t(e.index)].format, e.format) << e.index;
        EXPECT_EQ(vd.attributes[size_t(e.index)].offset, e.offset) << e.index;
        EXPECT_EQ(vd.attributes[size_t(e.index)].bufferIndex, e.buffer) << e.index;
    }
    EXPECT_EQ(vd.layouts[2].stride, 32u) << "20 bytes rounded up to the float3's 16";
    EXPECT_EQ(vd.layouts[2].stepFunction, 4u);
    // The float2 ends at byte 24, and the float4's alignment of 16 rounds that up to 32.
    EXPECT_EQ(vd.layouts[3].stride, 32u);
    EXPECT_EQ(vd.layouts[3].stepFunction, 3u);
    EXPECT_EQ(vd.layouts[3].stepRate, 1u);
    EXPECT_EQ(patch->GetControlPointStride(), 32u);
    EXPECT_EQ(patch->GetPatchStride(), 32u);
    EXPECT_EQ(state->desc.tessellationPartitionMode, 2u);
    EXPECT_EQ(state->desc.maxTessellationFactor, 6u);
    EXPECT_EQ(state->desc.tessellationOutputWindingOrder, 1u);
    EXPECT_EQ(state->desc.tessellationFactorStepFunction, 1u) << "the kernel writes factors per patch";

    // Factor 0 becomes 64 and is capped at 16; without a kernel the
    // factors are constant.
    std::vector<uint8_t> plain = MakeBlob(3, "vertexMain", "[[patch(triangle, 3)]] vertex VOut vertexMain(PatchIn in [[stage_in]]) {}\n");
    Put(plain, 24, 0);
    GpuProgramMetal* noKernel = Make(23, plain);
    EXPECT_EQ(noKernel->GetHeader().maxTessFactor, 64u);
    EXPECT_FALSE(noKernel->HasTessellationKernel());
    key.vertexProgram = noKernel;
    std::shared_ptr<mtl::RenderPipelineState> constant = noKernel->GetCachedPipeline(key);
    ASSERT_NE(constant, nullptr);
    // The cap applies to the pipeline only; the program's header still reports 64.
    EXPECT_EQ(constant->desc.maxTessellationFactor, 16u);
    EXPECT_EQ(constant->desc.tessellationFactorStepFunction, 0u);
    EXPECT_EQ(constant->desc.vertexDescriptor.layouts[2].stride, 0u) << "no stage inputs, no layout";
}

TEST(GpuProgramMetalNames, TheDeviceLabelsAProgramAndItsTessellationKernel)
{
    metaltestsurfaces::SurfaceDevice d;
    metal::g_MetalCaps.tessellation = true;
    const std::vector<uint8_t> blob = MakeBlob(3, "vertexMain", kPatchSource);
    GpuProgramMetal* program = CreateMetalShaderZezadoDad(23, blob.data(), blob.size());
    ASSERT_TRUE(program->HasTessellationKernel());
    metal::g_MetalCaps.functionLabels = true;
    d.device->SetGpuProgramName(program, "Skin Pass");
    EXPECT_EQ(program->GetLabel(), "Skin Pass");
    EXPECT_EQ(program->GetTessellationKernel()->label, "Skin Pass");
    metal::g_MetalCaps.functionLabels = false;
    d.device->SetGpuProgramName(program, "Renamed");
    EXPECT_EQ(program->GetLabel(), "Renamed");
    // The program's own label always follows the call, while the Metal functions are labelled only
    // when the capability is on, so the kernel keeps the earlier name.
    EXPECT_EQ(program->GetTessellationKernel()->label, "Skin Pass") << "functions without labels keep theirs";
    // The placeholder of an empty stage is no Metal program: nothing is written.
    GpuProgramDummyMetal placeholder;
    d.device->SetGpuProgramName(&placeholder, "Empty");
    ZELTO_DELETE(program, kMemGfxDevice);
}

TEST(GpuProgramMetalRegistration, TheDeviceMakesTheEnginesMetalPrograms)
{
    MetalHostRig rig;
    GfxDeviceMetal* device = CreateMetalGfxDevice();
    ASSERT_NE(device, nullptr);
    const std::vector<uint8_t> blob = MakeBlob(3, "vertexMain", kVertexSource);
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.assign(blob.begin(), blob.end());
    CreateGpuProgramOutput output;
    GfxDevice* previous = GetUncheckedRealGfxDevice();
    // CreateGpuProgram takes no device argument and goes through the current real device, so this
    // one is installed just for the call. The previous device is put back before the first check
    // on the result, so a failing ASSERT cannot leave the global changed.
    SetRealGfxDevice(device);
    GpuProgram* program = CreateGpuProgram(23, code, output);
    SetRealGfxDevice(previous);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_EQ(static_cast<GpuProgramMetal*>(program)->GetEntryName(), "vertexMain");
    // The program is deleted before the device that made it.
    DeleteGpuProgram(program);
    ZELTO_DELETE(device, kMemGfxDevice);
}
} // namespace GpuProgramMetalTestsFile
