// The Metal draw's set-up as a steady frame sees it: each input of the
// pipeline key changed alone gives another pipeline, and an unchanged one the
// same pipeline object without a lookup; a steady frame of draws with a
// texture per draw allocates nothing; the layer records each draw's texture
// even when it is only kept beside the recorded snapshot.
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/Tests/AllocationCounter.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DrawSetupMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Packs one entry point and its source into the blob form that CreateMetalShaderZezadoDad takes.
// Program below is its caller.
std::vector<uint8_t> Blob(const std::string& entry, const std::string& source)
{
    GpuProgramMetal::BlobHeader h;
    h.pointSizeWord = 1;
    return WriteMetalShaderBlob(h, entry, source);
}

// A device drawing a position stream into a 4 x 4 target with a vertex
// program (a constant buffer), a fragment program (a constant buffer and a
// texture) and two 4 x 4 textures.
struct SetupFixture : testing::Test
{
    // Leaves the device at the baseline the tests start from and return to: the colour target
    // without depth, the first vertex and fragment programs, params[0] as the vertex layout and
    // the opaque blend state. A change to this baseline must be matched by the undo steps of the
    // key test, which set the same values again.
    SetupFixture()
        : params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)}, wideParams(kMemGfxDevice)
    {
        // The two vertex programs share type and signature and differ in their entry, so swapping
        // them leaves the other key inputs as they were. The fragment pair works the same way.
        vertex = Program(23, "vertexMain", "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n");
        otherVertex = Program(23, "otherMain", "vertex VOut otherMain(VIn in [[stage_in]]) { return VOut(); }\n");
        fragment = Program(24, "fragmentMain", "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n");
        otherFragment = Program(24, "otherFragment", "fragment FOut otherFragment(FIn in [[stage_in]]) { return FOut(); }\n");
        VertexChannelsInfo channels{};
        channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
        decl = std::make_unique<VertexDeclarationMetal>(channels);
        // Built from the same channels as decl, so the two are equal in layout and differ as
        // objects. The key test still expects another pipeline for this one.
        otherDecl = std::make_unique<VertexDeclarationMetal>(channels);
        color = d.Color(4, 4);
        depth = d.Depth(4, 4);
        d.device->SetRasterState(d.device->CreateRasterState(GfxRasterState()));
        opaque = d.device->CreateBlendState(GfxBlendState());
        GfxBlendState redOnly;
        // One field away from the default state used for opaque, so the blend case changes a
        // single thing.
        redOnly.renderTarget[0].writeMask = 1;
        red = d.device->CreateBlendState(redOnly);
        GfxBufferDesc desc;
        // 96 bytes cover the six vertices of Draw at both strides in use: 6 x 12 = 72 at the
        // buffer's own stride and 6 x 16 = 96 at the wide stride of the key test. More vertices or
        // a wider stride need a larger buffer.
        desc.size = 16 * 6;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        vertexBuffer = d.device->AllocateBufferInternal(desc);
        const std::vector<uint8_t> zeros(size_t(desc.size), 0);
        d.device->InitializeBufferInternal(vertexBuffer, zeros.data(), kGfxUpdateBufferConsumeNow);
        // The vector parameter is placed in a buffer by the index AddConstantBuffer returns, so
        // the buffer has to be added first.
        const int vcb = params[0].AddConstantBuffer("SetupVertexCB", 64, 0, 0, nullptr);
        params[0].AddVectorParam("_SetupScale", 0, 0, kShaderParamFloat, 4, vcb, -1, nullptr);
        const int fcb = params[1].AddConstantBuffer("SetupFragmentCB", 16, 0, 0, nullptr);
        params[1].AddVectorParam("_SetupColor", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr);
        params[1].AddTextureParam("_SetupTex", 0, 0, false, kTexDim2D, nullptr);
        // The same vertex layout with one buffer more: the vertex streams
        // start one slot later.
        const int wcb = wideParams.AddConstantBuffer("SetupVertexCB", 64, 0, 0, nullptr);
        wideParams.AddVectorParam("_SetupScale", 0, 0, kShaderParamFloat, 4, wcb, -1, nullptr);
        wideParams.AddConstantBuffer("SetupExtraCB", 16, 1, 0, nullptr);
        // Runs after the last parameter is added, because the maximum depends on the whole layout.
        // A later addition needs the call again, as the step that lays out the fragment set in
        // place shows.
        for (GpuProgramParameters* p : {&params[0], &params[1], &wideParams})
            p->UpdatePrepareValuesMaximumBufferSize();
        for (int i = 0; i < 2; ++i)
        {
            textures[i] = d.device->CreateTextureID();
            // 4 x 4 texels of 4 bytes make 64 bytes, filled with 0x40 for the first texture and
            // 0x80 for the second.
            const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(0x40 * (i + 1)));
            d.device->GetTextures().UploadTexture2D(textures[i], kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1,
                                                     d.device->GetResourceVersion());
        }
        Target(false);
        UseShaders(vertex, fragment, &params[0]);
        d.device->SetBlendState(opaque);
    }
    // The programs are unset before they are deleted, so the device is not left holding pointers
    // to them. The parameter sets are members declared after the device and die before it, which
    // is a second reason to unset them here.
    ~SetupFixture() override
    {
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        d.device->DeleteBuffer(vertexBuffer);
        for (TextureID t : textures)
        {
            d.device->DeleteTexture(t);
            d.device->FreeTextureID(t);
        }
        for (GpuProgramMetal* p : {vertex, otherVertex, fragment, otherFragment})
            ZELTO_DELETE(p, kMemGfxDevice);
    }
    // The caller owns the result; the destructor deletes the four programs under the same memory
    // label that the fixture uses elsewhere.
    static GpuProgramMetal* Program(int type, const std::string& entry, const std::string& source)
    {
        const std::vector<uint8_t> blob = Blob(entry, source);
        return CreateMetalShaderZezadoDad(type, blob.data(), blob.size());
    }
    // The fragment set is fixed to params[1] and the remaining stages stay null. The two arrays
    // live on the stack for the length of the call. Without value streams, as in the key test, the
    // programs and sets are bound and no parameter values are passed.
    void UseShaders(GpuProgramMetal* v, GpuProgramMetal* f, const GpuProgramParameters* vertexParams, const uint8_t* const* values = nullptr)
    {
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* p[kShaderTypeCount] = {};
        programs[kShaderVertex] = v;
        programs[kShaderFragment] = f;
        p[kShaderVertex] = vertexParams;
        p[kShaderFragment] = &params[1];
        d.device->SetShadersThreadable(programs, p, values);
    }
    // Adding the depth surface is what changes the target formats for the pipeline key; the colour
    // surface stays the same in both forms.
    void Target(bool withDepth) { d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, withDepth ? depth : nullptr)); }
    // Draws six vertices without an index buffer. A null declaration stands for decl, while null
    // strides are handed on as null, so the strides case differs from the baseline by passing an
    // array at all.
    void Draw(VertexDeclaration* declaration = nullptr, const unsigned int* strides = nullptr)
    {
        DrawBuffersRange range;
        range.vertexCount = 6;
        GfxBuffer* streams[1] = {vertexBuffer};
        d.device->DrawBuffers(nullptr, 0, streams, strides, 1, &range, 1, declaration != nullptr ? declaration : decl.get());
    }
    // A running total, so callers take the difference around the draw they are interested in.
    uint64_t Lookups() const { return d.device->GetPipeKeyCache().GetLookupCount(); }
    // Takes hold of the command buffer before running the device, since the recorded work is read
    // from it afterwards and the shared pointer keeps it alive until then. With no buffer open the
    // result is an empty list.
    std::vector<mtl::RecordedWork> Run()
    {
        std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        d.Run();
        return buffer != nullptr ? buffer->Work() : std::vector<mtl::RecordedWork>();
    }

    // Declared first so that it is destroyed last, after the declarations and parameter sets it is
    // given pointers to.
    SurfaceDevice d;
    GpuProgramParameters params[2];
    GpuProgramParameters wideParams;
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* otherVertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    GpuProgramMetal* otherFragment = nullptr;
    std::unique_ptr<VertexDeclarationMetal> decl, otherDecl;
    RenderSurfaceMetal* color = nullptr;
    RenderSurfaceMetal* depth = nullptr;
    const DeviceBlendState* opaque = nullptr;
    const DeviceBlendState* red = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    TextureID textures[2];
};

// Records one opening draw and then three per case: unchanged, changed, undone. The undone draw
// also sets up the next case, whose unchanged draw must find the inputs of the draw before it.
// Lookups and keys are gathered while recording; the pipelines are read from the recorded work
// after the run.
TEST_F(SetupFixture, EachKeyInputChangedAloneGivesAnotherPipelineAndAnUnchangedOneTheSameWithoutALookup)
{
    // Wider than the buffer's stride of 12, yet six vertices at 16 bytes still fit its 96 bytes.
    const unsigned int wideStride[1] = {16};
    DeviceStateMetal& state = d.device->GetContext().GetDeviceState();
    struct Case
    {
        // Strides and declaration are arguments of Draw and not device state, so those two cases
        // have empty functions and use the flags instead.
        const char* input;
        std::function<void()> change, undo;
        bool changedStrides = false, changedDecl = false;
    };
    const Case cases[] = {
        {"vertex program", [&] { UseShaders(otherVertex, fragment, &params[0]); }, [&] { UseShaders(vertex, fragment, &params[0]); }},
        {"fragment program", [&] { UseShaders(vertex, otherFragment, &params[0]); }, [&] { UseShaders(vertex, fragment, &params[0]); }},
        {"vertex parameter layout", [&] { UseShaders(vertex, fragment, &wideParams); }, [&] { UseShaders(vertex, fragment, &params[0]); }},
        {"blend state", [&] { d.device->SetBlendState(red); }, [&] { d.device->SetBlendState(opaque); }},
        {"render target formats", [&] { Target(true); }, [&] { Target(false); }},
        {"subpass remap", [&] { state.SetSubPassRemap(0x0123456701234560ull); }, [&] { state.SetSubPassRemap(kMetalNoRemap); }},
        {"strides", [] {}, [] {}, true, false},
        {"vertex declaration", [] {}, [] {}, false, true},
    };
    struct Seen
    {
        uint64_t unchangedLookups, changedLookups;
        metal::PipeKey baseKey, changedKey;
    };
    std::vector<Seen> seen;
    // Without this draw the first case's unchanged draw would have no predecessor and would need a
    // lookup of its own.
    Draw(); // the first pipeline of the pass
    for (const Case& c : cases)
    {
        Seen s{};
        const uint64_t before = Lookups();
        Draw();
        s.unchangedLookups = Lookups() - before;
        // Copied out at once, because the changed draw that follows gives the cache another key.
        s.baseKey = d.device->GetPipeKeyCache().Key();
        c.change();
        // Read after the change and before the draw, so the count belongs to the draw and not to
        // the state setter.
        const uint64_t beforeChange = Lookups();
        Draw(c.changedDecl ? otherDecl.get() : nullptr, c.changedStrides ? wideStride : nullptr);
        s.changedLookups = Lookups() - beforeChange;
        s.changedKey = d.device->GetPipeKeyCache().Key();
        c.undo();
        // Returns to the baseline pipeline, which must be the first object again and not an equal
        // new one.
        Draw();
        seen.push_back(s);
    }
    const std::vector<mtl::RecordedWork> work = Run();
    // Eight cases give 1 + 3 x 8 = 25 recorded draws. This is an assertion that stops the test,
    // because the loop below indexes the list by position.
    ASSERT_EQ(work.size(), 1 + 3 * std::size(cases));
    // Compared by address: a pipeline object prints as its bytes.
    const mtl::RenderPipelineState* base = work[0].renderPipeline.get();
    ASSERT_NE(base, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].input);
        // Position of the case's unchanged draw, followed by the changed and the undone one. For
        // the blend state, i = 3, these are 10, 11 and 12.
        const size_t at = 1 + 3 * i;
        EXPECT_EQ(seen[i].unchangedLookups, 0u);
        EXPECT_EQ(work[at].renderPipeline.get(), base);
        EXPECT_EQ(seen[i].changedLookups, 1u);
        // The key itself must differ too, so the new pipeline comes from the changed input and not
        // from a needless lookup under the same key.
        EXPECT_NE(std::memcmp(&seen[i].baseKey, &seen[i].changedKey, sizeof(metal::PipeKey)), 0);
        ASSERT_NE(work[at + 1].renderPipeline, nullptr);
        EXPECT_NE(work[at + 1].renderPipeline.get(), base);
        // Back to the first inputs: the first pipeline again.
        EXPECT_EQ(work[at + 2].renderPipeline.get(), base);
    }
}

// Value streams as parameter preparation writes them: one vector, and for
// the fragment stage one texture.
void WriteStream(std::vector<uint8_t>& out, float value, const TextureID* texture)
{
    // Replaces what the vector held, so a stream can be written again into the same storage.
    out.clear();
    // Appends the word in the host's byte order, straight from memory.
    const auto word = [&](uint32_t w) { out.insert(out.end(), reinterpret_cast<const uint8_t*>(&w), reinterpret_cast<const uint8_t*>(&w) + 4); };
    word(0xFFFF);
    word(1u << 16);
    const float values[4] = {value, value, value, 1.0f};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + 16);
    word(0xFFFF);
    // The count must agree with the record written below, or the words after it would be read from
    // the wrong place. Without a texture the stream is 8 + 16 + 8 + 12 = 44 bytes; with one it
    // grows by the size of GfxTextureParam.
    word(texture != nullptr ? 1 : 0);
    if (texture != nullptr)
    {
        const GfxTextureParam t{0, 0, 0, *texture};
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t) + sizeof(t));
    }
    word(0xFFFFFFFFu);
    word(0);
    word(0);
}

// The streams are built and two whole frames run before counting starts, so what is counted is the
// set-up of draws alone. Program, parameter values, texture and world matrix are all set again for
// each draw.
TEST_F(SetupFixture, ASteadyFrameOfDrawsWithATexturePerDrawAllocatesNothing)
{
    constexpr int kDraws = 64;
    std::vector<uint8_t> streams[2][kDraws];
    for (int i = 0; i < kDraws; ++i)
    {
        WriteStream(streams[0][i], float(i), nullptr);
        // The textures alternate: draw 4 takes the first and draw 5 the second, so neighbouring
        // draws never share one and a stale binding would show in the final loop.
        WriteStream(streams[1][i], 0.5f * float(i), &textures[i & 1]);
    }
    Matrix4x4f world;
    world.SetIdentity();
    const auto drawFrom = [&](int first, int last) {
        for (int i = first; i < last; ++i)
        {
            const uint8_t* values[kShaderTypeCount] = {};
            values[kShaderVertex] = streams[0][i].data();
            values[kShaderFragment] = streams[1][i].data();
            UseShaders(vertex, fragment, &params[0], values);
            // Gives each draw of a frame its own matrix, so the path under test cannot rest on an
            // unchanged one.
            world.m_Data[12] = float(i);
            d.device->SetWorldMatrix(world);
            Draw();
        }
    };
    // Warm-up frames: pipelines, samplers, scratch blocks and the layer's
    // record lists made and given back.
    for (int frame = 0; frame < 2; ++frame)
    {
        drawFrom(0, kDraws);
        d.Run();
        // The run ends the recorded frame, so the target is set again and the next frame begins as
        // the first one did after the constructor.
        Target(false);
    }
    // The frame's first draw opens its pass; the draws after it are the
    // steady path.
    drawFrom(0, 1);
    allocationcountertest::AllocationCounter counter;
    drawFrom(1, kDraws);
    // Both totals are read before Run and the checks, whose own vectors would otherwise be
    // counted.
    const uint64_t engine = counter.EngineRequests() + counter.TempRequests();
    // Where heap calls cannot be counted this is zero, and the heap check below then says nothing.
    const uint64_t heap = counter.HeapCallsCounted() ? counter.HeapCalls() : 0;
    // Holds the opening draw and the 63 counted ones, 64 in all.
    const std::vector<mtl::RecordedWork> work = Run();
    EXPECT_EQ(engine, 0u);
    // Sanitized builds: the sanitizer serves `new`, its hook counts it.
    EXPECT_EQ(heap, 0u);
    // And every draw was recorded with its own texture.
    ASSERT_EQ(work.size(), size_t(kDraws));
    const std::shared_ptr<mtl::Texture> native[2] = {d.device->GetTextures().FindVersion(textures[0], d.device->GetResourceVersion())->texture,
                                                     d.device->GetTextures().FindVersion(textures[1], d.device->GetResourceVersion())->texture};
    for (int i = 0; i < kDraws; ++i)
        EXPECT_EQ(work[size_t(i)].fragment->textures[0].get(), native[i & 1].get()) << "draw " << i;
}
// What the device holds of its programs after a program set: each stage's
// program and set, and the constant-buffer records registered for them.
std::string ProgramStateOf(GfxDeviceMetal& device)
{
    std::string out;
    // Addresses are written as numbers, so equal text means the same program and set objects, not
    // merely equal contents.
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
        out += "stage " + std::to_string(stage) + ": program " + std::to_string(reinterpret_cast<uintptr_t>(device.GetProgram(ShaderType(stage)))) +
               " set " + std::to_string(reinterpret_cast<uintptr_t>(device.GetProgramParams(ShaderType(stage)))) + " active " +
               std::to_string(device.IsShaderActive(ShaderType(stage))) + "\n";
    const ConstantBuffersMetal& constants = device.GetContext().GetConstantBuffers();
    // Records are written in index order, so two stores with the same records in a different order
    // also compare as different.
    for (size_t i = 0; i < constants.GetRecordCount(); ++i)
    {
        const ConstantBuffersMetal::BindingInfo& record = constants.GetRecord(int(i));
        out += "record " + std::to_string(record.key) + " type " + std::to_string(record.type) + " size " + std::to_string(record.size) + " slots";
        for (int32_t slot : record.bindIndex)
            out += " " + std::to_string(slot);
        out += "\n";
    }
    return out;
}

// Runs a series of program changes and compares two ways to the same state: setting the new
// arguments straight over the previous ones, and setting them after everything was unset. A
// shortcut for unchanged arguments that skips too much shows up as a difference in the text.
TEST_F(SetupFixture, EachWayTheProgramsChangeBetweenSetsLeavesWhatASetAfterNoneGives)
{
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* sets[kShaderTypeCount] = {};
    bool noArrays = false;
    const char* const lateNames[] = {"SetupLateCB", "SetupLaterCB"};
    int late = 0;
    // Resets the arguments alone. Buffers added to params[1] by an earlier step stay in its
    // layout.
    const auto first = [&]() {
        noArrays = false;
        std::fill(std::begin(programs), std::end(programs), nullptr);
        std::fill(std::begin(sets), std::end(sets), nullptr);
        programs[kShaderVertex] = vertex;
        programs[kShaderFragment] = fragment;
        sets[kShaderVertex] = &params[0];
        sets[kShaderFragment] = &params[1];
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other through the shared arrays: the wide vertex set, for one, stays
    // through the hull steps until its set is removed. Reordering them changes what is tested. In
    // the step that disables a constant buffer the arguments are the same as before, so only the
    // store can tell that work is due.
    const Step steps[] = {
        {"nothing changed", [] {}},
        {"the vertex program", [&] { programs[kShaderVertex] = otherVertex; }},
        {"the fragment program", [&] { programs[kShaderFragment] = otherFragment; }},
        {"both programs back", [&] { first(); }},
        {"the vertex set", [&] { sets[kShaderVertex] = &wideParams; }},
        {"the fragment set laid out again in place",
         [&] {
             // The set keeps its address while its contents change, so comparing pointers would
             // miss it. The step runs once per round: the first adds SetupLateCB with index 2, the
             // second SetupLaterCB with index 3, so both rounds make a real change.
             params[1].AddConstantBuffer(lateNames[late % 2], 16, 2 + late % 2, 0, nullptr);
             ++late;
             params[1].UpdatePrepareValuesMaximumBufferSize();
         }},
        {"the store's layout changed under the same sets", [&] { d.device->GetContext().GetConstantBuffers().DisableConstantBuffer(0, kMetalShaderVertex); }},
        {"a program at a stage without constant buffers",
         [&] {
             programs[kShaderHull] = otherVertex;
             sets[kShaderHull] = &wideParams;
         }},
        {"that program gone again",
         [&] {
             programs[kShaderHull] = nullptr;
             sets[kShaderHull] = nullptr;
         }},
        {"a program without its set", [&] { sets[kShaderVertex] = nullptr; }},
        {"a set without its program", [&] { first(), programs[kShaderFragment] = nullptr; }},
        {"no arrays", [&] { noArrays = true; }},
        {"arrays of nulls",
         [&] {
             // Also clears noArrays, so the device now receives arrays full of nulls where the
             // step before passed no arrays.
             first();
             std::fill(std::begin(programs), std::end(programs), nullptr);
             std::fill(std::begin(sets), std::end(sets), nullptr);
         }},
        {"the first programs again", [&] { first(); }},
        {"nothing changed after them", [] {}},
    };
    first();
    UseShaders(vertex, fragment, &params[0]);
    // Twice through: each step also follows the reference's own set of
    // the step before.
    for (int round = 0; round < 2; ++round)
        for (const Step& step : steps)
        {
            step.change();
            d.device->SetShadersThreadable(noArrays ? nullptr : programs, noArrays ? nullptr : sets, nullptr);
            // Taken before the reference sets below overwrite the state under test.
            const std::string state = ProgramStateOf(*d.device);
            // The reference: the same arguments after a set of none, which
            // registers everything afresh.
            d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
            // Also leaves the device holding this step's arguments, from which the next step makes
            // its change.
            d.device->SetShadersThreadable(noArrays ? nullptr : programs, noArrays ? nullptr : sets, nullptr);
            EXPECT_EQ(state, ProgramStateOf(*d.device)) << "round " << round << ": " << step.what;
        }
}
} // namespace DrawSetupMetalTestsFile
