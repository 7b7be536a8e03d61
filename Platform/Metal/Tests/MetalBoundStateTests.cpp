// What a recorded draw or dispatch holds of each stage's bindings: the
// state at the moment it was encoded, whatever setters come after it, and
// one snapshot shared by every draw recorded while nothing changed (the
// encoder records by reference and copies only when a setter changes
// something a recorded draw still holds).
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace MetalBoundStateTestsFile
{
using metaltest::TestDevice;

// One stage's setters, whatever the encoder (render vertex or fragment, compute).
struct StageSetters
{
    std::function<void(const std::shared_ptr<mtl::Buffer>&, size_t, int)> buffer;
    std::function<void(size_t, int)> offset;
    std::function<void(const void*, size_t, int)> bytes;
    std::function<void(const std::shared_ptr<mtl::Texture>&, int)> texture;
    std::function<void(const std::shared_ptr<mtl::SamplerState>&, int)> sampler;
};

struct Resources
{
    explicit Resources(TestDevice& t)
    {
        bufferA = t.device->NewBuffer(256, mtl::ResourceOptions(mtl::kStorageShared));
        bufferB = t.device->NewBuffer(256, mtl::ResourceOptions(mtl::kStorageShared));
        textureA = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
        textureB = t.Texture(mtl::kPixelFormatRGBA8Unorm, 4, 4);
        mtl::SamplerDescriptor linear;
        linear.minFilter = 1;
        samplerA = t.device->NewSamplerState({});
        samplerB = t.device->NewSamplerState(linear);
    }
    std::shared_ptr<mtl::Buffer> bufferA, bufferB;
    std::shared_ptr<mtl::Texture> textureA, textureB;
    std::shared_ptr<mtl::SamplerState> samplerA, samplerB;
};

// A 4 x 4 BGRA target, a pipeline of an empty vertex and fragment
// function for it, and a pass that stores into it.
struct PlainPassParts
{
    std::shared_ptr<mtl::Texture> target;
    std::shared_ptr<mtl::RenderPipelineState> pipeline;
    mtl::RenderPassDescriptor pass;
};

PlainPassParts PlainPass(TestDevice& t)
{
    PlainPassParts parts;
    parts.target = t.Texture(mtl::kPixelFormatBGRA8Unorm, 4, 4);
    std::string error;
    auto library = t.device->NewLibraryWithSource("vertex VOut v(VIn in [[stage_in]]) {}\nfragment float4 f(VOut in) {}", &error);
    mtl::RenderPipelineDescriptor pd;
    pd.vertexFunction = library->NewFunction("v");
    pd.fragmentFunction = library->NewFunction("f");
    pd.colorAttachments[0].pixelFormat = mtl::kPixelFormatBGRA8Unorm;
    parts.pipeline = t.device->NewRenderPipelineState(pd, &error);
    parts.pass.colorAttachments[0].texture = parts.target;
    parts.pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    return parts;
}

// The argument record of an indirect draw of one triangle.
std::shared_ptr<mtl::Buffer> IndirectArguments(TestDevice& t)
{
    std::shared_ptr<mtl::Buffer> arguments = t.device->NewBuffer(16, mtl::ResourceOptions(mtl::kStorageShared));
    const uint32_t args[4] = {3, 1, 0, 0};
    std::memcpy(arguments->contents(), args, sizeof(args));
    return arguments;
}

const uint8_t kBytesA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kBytesB[4] = {9, 9, 9, 9};

// The state every case starts from: a buffer in slot 0, bytes in slot 1,
// a texture and a sampler in slot 0.
void BindFirst(const StageSetters& set, const Resources& r)
{
    set.buffer(r.bufferA, 16, 0);
    // The caller's bytes are gone once the call returns: the layer keeps its own.
    uint8_t scratch[8];
    std::memcpy(scratch, kBytesA, sizeof(scratch));
    set.bytes(scratch, sizeof(scratch), 1);
    std::memset(scratch, 0xCC, sizeof(scratch));
    set.texture(r.textureA, 0);
    set.sampler(r.samplerA, 0);
}

void ExpectFirst(const mtl::BoundResources& s, const Resources& r)
{
    EXPECT_EQ(s.buffers[0], r.bufferA);
    EXPECT_EQ(s.bufferOffsets[0], 16u);
    EXPECT_TRUE(s.bytes[0].empty());
    EXPECT_EQ(s.buffers[1], nullptr);
    ASSERT_EQ(s.bytes[1].size(), sizeof(kBytesA));
    EXPECT_EQ(0, std::memcmp(s.bytes[1].data(), kBytesA, sizeof(kBytesA)));
    EXPECT_EQ(s.textures[0], r.textureA);
    EXPECT_EQ(s.samplers[0], r.samplerA);
    for (size_t i = 2; i < s.buffers.size(); ++i)
        EXPECT_TRUE(s.buffers[i] == nullptr && s.bytes[i].empty()) << "slot " << i;
    for (size_t i = 1; i < s.textures.size(); ++i)
        EXPECT_EQ(s.textures[i], nullptr) << "slot " << i;
    for (size_t i = 1; i < s.samplers.size(); ++i)
        EXPECT_EQ(s.samplers[i], nullptr) << "slot " << i;
}

// A change after the first draw, and what the second draw must see.
struct ChangeCase
{
    const char* name;
    std::function<void(const StageSetters&, const Resources&)> change;
    std::function<void(const mtl::BoundResources&, const Resources&)> check;
};

std::vector<ChangeCase> Changes()
{
    return {
        {"buffer", [](const StageSetters& s, const Resources& r) { s.buffer(r.bufferB, 32, 0); },
         [](const mtl::BoundResources& b, const Resources& r) {
             EXPECT_EQ(b.buffers[0], r.bufferB);
             EXPECT_EQ(b.bufferOffsets[0], 32u);
         }},
        {"buffer offset", [](const StageSetters& s, const Resources&) { s.offset(48, 0); },
         [](const mtl::BoundResources& b, const Resources& r) {
             EXPECT_EQ(b.buffers[0], r.bufferA);
             EXPECT_EQ(b.bufferOffsets[0], 48u);
         }},
        {"bytes", [](const StageSetters& s, const Resources&) { s.bytes(kBytesB, sizeof(kBytesB), 1); },
         [](const mtl::BoundResources& b, const Resources&) {
             ASSERT_EQ(b.bytes[1].size(), sizeof(kBytesB));
             EXPECT_EQ(0, std::memcmp(b.bytes[1].data(), kBytesB, sizeof(kBytesB)));
         }},
        {"bytes over a buffer", [](const StageSetters& s, const Resources&) { s.bytes(kBytesB, sizeof(kBytesB), 0); },
         [](const mtl::BoundResources& b, const Resources&) {
             EXPECT_EQ(b.buffers[0], nullptr);
             EXPECT_EQ(b.bytes[0].size(), sizeof(kBytesB));
         }},
        // At the offset bytes leave in the slot: what the buffer's compare
        // sees is the slot's own record, never the buffer before the bytes.
        {"bytes over a buffer, then that buffer again at offset 0", [](const StageSetters& s, const Resources& r) {
             s.bytes(kBytesB, sizeof(kBytesB), 0);
             s.buffer(r.bufferA, 0, 0);
         },
         [](const mtl::BoundResources& b, const Resources& r) {
             EXPECT_EQ(b.buffers[0], r.bufferA);
             EXPECT_EQ(b.bufferOffsets[0], 0u);
             EXPECT_TRUE(b.bytes[0].empty());
         }},
        {"the same buffer at a new offset", [](const StageSetters& s, const Resources& r) { s.buffer(r.bufferA, 48, 0); },
         [](const mtl::BoundResources& b, const Resources& r) {
             EXPECT_EQ(b.buffers[0], r.bufferA);
             EXPECT_EQ(b.bufferOffsets[0], 48u);
         }},
        {"no buffer over bytes", [](const StageSetters& s, const Resources&) { s.buffer(nullptr, 0, 1); },
         [](const mtl::BoundResources& b, const Resources&) {
             EXPECT_EQ(b.buffers[1], nullptr);
             EXPECT_TRUE(b.bytes[1].empty());
         }},
        {"buffer over bytes", [](const StageSetters& s, const Resources& r) { s.buffer(r.bufferB, 0, 1); },
         [](const mtl::BoundResources& b, const Resources& r) {
             EXPECT_EQ(b.buffers[1], r.bufferB);
             EXPECT_TRUE(b.bytes[1].empty());
         }},
        {"texture", [](const StageSetters& s, const Resources& r) { s.texture(r.textureB, 0); },
         [](const mtl::BoundResources& b, const Resources& r) { EXPECT_EQ(b.textures[0], r.textureB); }},
        {"texture in a new slot", [](const StageSetters& s, const Resources& r) { s.texture(r.textureB, 30); },
         [](const mtl::BoundResources& b, const Resources& r) {
             EXPECT_EQ(b.textures[0], r.textureA);
             EXPECT_EQ(b.textures[30], r.textureB);
         }},
        {"texture unbound", [](const StageSetters& s, const Resources&) { s.texture(nullptr, 0); },
         [](const mtl::BoundResources& b, const Resources&) { EXPECT_EQ(b.textures[0], nullptr); }},
        {"sampler", [](const StageSetters& s, const Resources& r) { s.sampler(r.samplerB, 0); },
         [](const mtl::BoundResources& b, const Resources& r) { EXPECT_EQ(b.samplers[0], r.samplerB); }},
        {"sampler in the last slot", [](const StageSetters& s, const Resources& r) { s.sampler(r.samplerB, 15); },
         [](const mtl::BoundResources& b, const Resources& r) { EXPECT_EQ(b.samplers[15], r.samplerB); }},
    };
}

// Setters that change nothing, or that are refused: no new snapshot.
std::vector<std::pair<const char*, std::function<void(const StageSetters&, const Resources&)>>> NonChanges()
{
    return {
        {"the same buffer and offset", [](const StageSetters& s, const Resources& r) { s.buffer(r.bufferA, 16, 0); }},
        {"the same offset", [](const StageSetters& s, const Resources&) { s.offset(16, 0); }},
        {"the same texture", [](const StageSetters& s, const Resources& r) { s.texture(r.textureA, 0); }},
        {"the same sampler", [](const StageSetters& s, const Resources& r) { s.sampler(r.samplerA, 0); }},
        {"a buffer slot out of range", [](const StageSetters& s, const Resources& r) { s.buffer(r.bufferB, 0, 31); }},
        {"an offset beyond the buffer", [](const StageSetters& s, const Resources&) { s.offset(4096, 0); }},
        {"too many bytes", [](const StageSetters& s, const Resources&) {
             const std::vector<uint8_t> big(4097, 1);
             s.bytes(big.data(), big.size(), 1);
         }},
        {"a texture slot out of range", [](const StageSetters& s, const Resources& r) { s.texture(r.textureB, -1); }},
        {"a sampler slot out of range", [](const StageSetters& s, const Resources& r) { s.sampler(r.samplerB, 16); }},
    };
}

enum class Stage
{
    kVertex,
    kFragment,
    kCompute
};
const char* Name(Stage s) { return s == Stage::kVertex ? "vertex" : s == Stage::kFragment ? "fragment" : "compute"; }

// Two draws (or dispatches) on one encoder with `between` run between them.
struct TwoRecords
{
    explicit TwoRecords(TestDevice& t) : t(t) {}

    std::vector<mtl::RecordedWork> Run(Stage stage, const Resources& r, const std::function<void(const StageSetters&)>& between)
    {
        auto buffer = t.queue->CommandBuffer();
        if (stage == Stage::kCompute)
        {
            std::string error;
            auto library = t.device->NewLibraryWithSource("kernel void k(device uint* d [[buffer(0)]]) {}", &error);
            auto pipeline = t.device->NewComputePipelineState(library->NewFunction("k"), &error);
            auto encoder = buffer->ComputeCommandEncoder();
            StageSetters set{[&](auto& b, size_t o, int i) { encoder->SetBuffer(b, o, i); }, [&](size_t o, int i) { encoder->SetBufferOffset(o, i); },
                             [&](const void* p, size_t n, int i) { encoder->SetBytes(p, n, i); }, [&](auto& x, int i) { encoder->SetTexture(x, i); },
                             [&](auto& x, int i) { encoder->SetSamplerState(x, i); }};
            encoder->SetComputePipelineState(pipeline);
            BindFirst(set, r);
            encoder->DispatchThreadgroups(mtl::Size{1, 1, 1}, mtl::Size{8, 1, 1});
            between(set);
            encoder->DispatchThreadgroups(mtl::Size{2, 1, 1}, mtl::Size{8, 1, 1});
            encoder->EndEncoding();
        }
        else
        {
            auto [target, pipeline, pass] = PlainPass(t);
            auto encoder = buffer->RenderCommandEncoder(pass);
            mtl::RenderCommandEncoder* e = encoder.get();
            const StageSetters vertex{[e](auto& b, size_t o, int i) { e->SetVertexBuffer(b, o, i); },
                                      [e](size_t o, int i) { e->SetVertexBufferOffset(o, i); },
                                      [e](const void* p, size_t n, int i) { e->SetVertexBytes(p, n, i); },
                                      [e](auto& x, int i) { e->SetVertexTexture(x, i); },
                                      [e](auto& x, int i) { e->SetVertexSamplerState(x, i); }};
            const StageSetters fragment{[e](auto& b, size_t o, int i) { e->SetFragmentBuffer(b, o, i); },
                                        [e](size_t o, int i) { e->SetFragmentBufferOffset(o, i); },
                                        [e](const void* p, size_t n, int i) { e->SetFragmentBytes(p, n, i); },
                                        [e](auto& x, int i) { e->SetFragmentTexture(x, i); },
                                        [e](auto& x, int i) { e->SetFragmentSamplerState(x, i); }};
            const StageSetters& set = stage == Stage::kVertex ? vertex : fragment;
            const StageSetters& other = stage == Stage::kVertex ? fragment : vertex;
            encoder->SetRenderPipelineState(pipeline);
            BindFirst(set, r);
            BindFirst(other, r);
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
            between(set);
            encoder->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 3, 0, r.bufferB, 0);
            encoder->EndEncoding();
        }
        t.Run(buffer);
        return buffer->Work();
    }

    static const mtl::SharedBoundResources& Of(const mtl::RecordedWork& w, Stage stage)
    {
        return stage == Stage::kVertex ? w.vertex : stage == Stage::kFragment ? w.fragment : w.compute;
    }

    TestDevice& t;
};

TEST(MetalBoundState, ASetterAfterADrawLeavesThatDrawAsRecorded)
{
    TestDevice t;
    const Resources r(t);
    TwoRecords records(t);
    for (Stage stage : {Stage::kVertex, Stage::kFragment, Stage::kCompute})
        for (const ChangeCase& c : Changes())
        {
            SCOPED_TRACE(std::string(Name(stage)) + ": " + c.name);
            const std::vector<mtl::RecordedWork> work = records.Run(stage, r, [&](const StageSetters& set) { c.change(set, r); });
            ASSERT_EQ(work.size(), 2u);
            ExpectFirst(TwoRecords::Of(work[0], stage), r);
            c.check(TwoRecords::Of(work[1], stage), r);
            EXPECT_NE(TwoRecords::Of(work[0], stage).get(), TwoRecords::Of(work[1], stage).get());
            if (stage != Stage::kCompute)
            {
                // The other stage did not change: both draws hold its one snapshot.
                const Stage other = stage == Stage::kVertex ? Stage::kFragment : Stage::kVertex;
                ExpectFirst(TwoRecords::Of(work[1], other), r);
                EXPECT_EQ(TwoRecords::Of(work[0], other).get(), TwoRecords::Of(work[1], other).get());
            }
            EXPECT_TRUE(t.device->ValidationErrors().empty());
        }
}

TEST(MetalBoundState, DrawsWithNoChangeBetweenThemShareOneSnapshot)
{
    TestDevice t;
    const Resources r(t);
    TwoRecords records(t);
    for (Stage stage : {Stage::kVertex, Stage::kFragment, Stage::kCompute})
    {
        SCOPED_TRACE(Name(stage));
        const std::vector<mtl::RecordedWork> work = records.Run(stage, r, [](const StageSetters&) {});
        ASSERT_EQ(work.size(), 2u);
        ASSERT_NE(TwoRecords::Of(work[0], stage).get(), nullptr);
        EXPECT_EQ(TwoRecords::Of(work[0], stage).get(), TwoRecords::Of(work[1], stage).get());
        ExpectFirst(TwoRecords::Of(work[1], stage), r);
        for (const auto& [name, call] : NonChanges())
        {
            SCOPED_TRACE(name);
            t.device->ClearValidationErrors();
            const std::vector<mtl::RecordedWork> same = records.Run(stage, r, [&, &call = call](const StageSetters& set) { call(set, r); });
            ASSERT_EQ(same.size(), 2u);
            EXPECT_EQ(TwoRecords::Of(same[0], stage).get(), TwoRecords::Of(same[1], stage).get());
            ExpectFirst(TwoRecords::Of(same[1], stage), r);
        }
    }
}

TEST(MetalBoundState, BytesAreStoredOncePerChange)
{
    TestDevice t;
    const Resources r(t);
    TwoRecords records(t);
    for (Stage stage : {Stage::kVertex, Stage::kFragment, Stage::kCompute})
    {
        SCOPED_TRACE(Name(stage));
        // A texture change makes a new snapshot; the bytes bound before it are not copied into it.
        const std::vector<mtl::RecordedWork> work = records.Run(stage, r, [&](const StageSetters& set) { set.texture(r.textureB, 0); });
        ASSERT_EQ(work.size(), 2u);
        EXPECT_NE(TwoRecords::Of(work[0], stage).get(), TwoRecords::Of(work[1], stage).get());
        EXPECT_EQ(TwoRecords::Of(work[0], stage)->bytes[1].data(), TwoRecords::Of(work[1], stage)->bytes[1].data());
        ExpectFirst(TwoRecords::Of(work[0], stage), r);
    }
}

TEST(MetalBoundState, AStageWithNothingBoundReadsEmpty)
{
    TestDevice t;
    const Resources r(t);
    TwoRecords records(t);
    const std::vector<mtl::RecordedWork> work = records.Run(Stage::kCompute, r, [](const StageSetters&) {});
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].vertex.get(), nullptr);
    EXPECT_EQ(work[0].vertex->buffers[0], nullptr);
    EXPECT_TRUE(work[0].fragment->bytes[0].empty());
    EXPECT_EQ(work[0].fragment->textures[0], nullptr);
}

TEST(MetalBoundState, PartsOfAParallelPassRecordTheirOwnState)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    auto buffer = t.queue->CommandBuffer();
    auto parallel = buffer->ParallelRenderCommandEncoder(pass);
    auto first = parallel->RenderCommandEncoder();
    auto second = parallel->RenderCommandEncoder();
    // Encoded out of order: the second part first.
    second->SetRenderPipelineState(pipeline);
    second->SetFragmentTexture(r.textureB, 0);
    second->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    second->SetFragmentTexture(r.textureA, 0);
    second->EndEncoding();
    first->SetRenderPipelineState(pipeline);
    first->SetFragmentTexture(r.textureA, 0);
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 6);
    first->EndEncoding();
    parallel->EndEncoding();
    t.Run(buffer);
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].vertexCount, 6u);
    EXPECT_EQ(work[0].fragment->textures[0], r.textureA);
    EXPECT_EQ(work[1].fragment->textures[0], r.textureB);
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// Frames of draws that each change both stages' offsets make and free a
// snapshot per stage per draw; later frames are made in the memory of
// earlier ones. A frame whose records are still held keeps reading what it
// bound, every draw of a frame reads its own offsets, and what a frame's
// snapshots bound is let go with its last record.
TEST(MetalBoundState, RecordsHeldAcrossFramesKeepTheirStateWhileLaterFramesReuseTheMemory)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    constexpr int kDraws = 48;
    const auto vertexOffset = [](int frame, int draw) { return size_t(frame * 64 + draw) * 4 % 256; };
    const auto fragmentOffset = [](int frame, int draw) { return size_t(frame * 32 + draw * 3) % 256; };
    const auto frameOf = [&, &pass = pass, &pipeline = pipeline](int frame, const std::shared_ptr<mtl::Buffer>& own) {
        auto buffer = t.queue->CommandBuffer();
        auto encoder = buffer->RenderCommandEncoder(pass);
        encoder->SetRenderPipelineState(pipeline);
        encoder->SetVertexBuffer(r.bufferA, 0, 0);
        encoder->SetFragmentBuffer(own, 0, 1);
        for (int i = 0; i < kDraws; ++i)
        {
            encoder->SetVertexBufferOffset(vertexOffset(frame, i), 0);
            encoder->SetFragmentBufferOffset(fragmentOffset(frame, i), 1);
            if (i % 8 == 0)
                encoder->SetFragmentTexture((i / 8) % 2 == 0 ? r.textureA : r.textureB, 0);
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
        }
        encoder->EndEncoding();
        t.Run(buffer);
        return buffer->Work();
    };
    const auto expectFrame = [&](int frame, const std::vector<mtl::RecordedWork>& work, const std::shared_ptr<mtl::Buffer>& own) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(work.size(), size_t(kDraws));
        for (int i = 0; i < kDraws; ++i)
        {
            SCOPED_TRACE("draw " + std::to_string(i));
            const mtl::RecordedWork& w = work[size_t(i)];
            EXPECT_EQ(w.baseInstance, uint32_t(i));
            EXPECT_EQ(w.vertex->buffers[0], r.bufferA);
            EXPECT_EQ(w.vertex->bufferOffsets[0], vertexOffset(frame, i));
            EXPECT_EQ(w.fragment->buffers[1], own);
            EXPECT_EQ(w.fragment->bufferOffsets[1], fragmentOffset(frame, i));
            EXPECT_EQ(w.fragment->textures[0], (i / 8) % 2 == 0 ? r.textureA : r.textureB);
            if (i > 0)
            {
                EXPECT_NE(w.vertex.get(), work[size_t(i - 1)].vertex.get());
                EXPECT_NE(w.fragment.get(), work[size_t(i - 1)].fragment.get());
            }
        }
    };
    const std::shared_ptr<mtl::Buffer> heldBuffer = t.device->NewBuffer(256, mtl::ResourceOptions(mtl::kStorageShared));
    const std::vector<mtl::RecordedWork> held = frameOf(0, heldBuffer);
    expectFrame(0, held, heldBuffer);
    for (int frame = 1; frame <= 6; ++frame)
    {
        std::weak_ptr<mtl::Buffer> released;
        {
            std::shared_ptr<mtl::Buffer> own = t.device->NewBuffer(256, mtl::ResourceOptions(mtl::kStorageShared));
            released = own;
            const std::vector<mtl::RecordedWork> work = frameOf(frame, own);
            expectFrame(frame, work, own);
            expectFrame(0, held, heldBuffer);
        }
        EXPECT_TRUE(released.expired()) << "frame " << frame << ": a freed snapshot still holds what it bound";
    }
    expectFrame(0, held, heldBuffer);
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// Setters after a draw are kept as changes, and each draw's full snapshot
// is made from them when the work is read. What every draw reads must be what
// a snapshot taken whole at its moment would hold: a model of the stage,
// kept by hand beside a run of setters (offsets on up to seven slots at
// once; buffers, bytes and textures between them; encoder state and label
// changes; an indirect draw, which is recorded whole), across two command
// buffers whose second encoder starts from nothing.
TEST(MetalBoundState, DrawsReadBackTheStateAWholeSnapshotWouldHoldWhateverWasSetBetweenThem)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    const std::shared_ptr<mtl::Buffer> arguments = IndirectArguments(t);
    struct Model
    {
        std::array<std::shared_ptr<mtl::Buffer>, 31> buffers{};
        std::array<size_t, 31> offsets{};
        std::array<std::vector<uint8_t>, 31> bytes{};
        std::array<std::shared_ptr<mtl::Texture>, 31> textures{};
    };
    struct Expected
    {
        Model vertex, fragment;
        double viewportWidth;
        std::string label;
        bool indirect;
        bool vertexChanged, fragmentChanged;
    };
    const auto expectStage = [](const mtl::BoundResources& got, const Model& want) {
        for (size_t slot = 0; slot < 31; ++slot)
        {
            SCOPED_TRACE("slot " + std::to_string(slot));
            EXPECT_EQ(got.buffers[slot], want.buffers[slot]);
            EXPECT_EQ(got.bufferOffsets[slot], want.offsets[slot]);
            EXPECT_EQ(std::vector<uint8_t>(got.bytes[slot].begin(), got.bytes[slot].end()), want.bytes[slot]);
            EXPECT_EQ(got.textures[slot], want.textures[slot]);
        }
    };
    for (int bufferIndex = 0; bufferIndex < 2; ++bufferIndex)
    {
        SCOPED_TRACE("command buffer " + std::to_string(bufferIndex));
        auto buffer = t.queue->CommandBuffer();
        auto encoder = buffer->RenderCommandEncoder(pass);
        encoder->SetRenderPipelineState(pipeline);
        Model vertex, fragment;
        double viewportWidth = 4;
        bool vertexChanged = true, fragmentChanged = true;
        std::vector<Expected> expected;
        const auto bindBuffer = [&](bool inVertex, const std::shared_ptr<mtl::Buffer>& b, size_t offset, int slot) {
            Model& m = inVertex ? vertex : fragment;
            inVertex ? encoder->SetVertexBuffer(b, offset, slot) : encoder->SetFragmentBuffer(b, offset, slot);
            (inVertex ? vertexChanged : fragmentChanged) |= m.buffers[size_t(slot)] != b || m.offsets[size_t(slot)] != offset || !m.bytes[size_t(slot)].empty();
            m.buffers[size_t(slot)] = b;
            m.offsets[size_t(slot)] = offset;
            m.bytes[size_t(slot)].clear();
        };
        const auto setOffset = [&](bool inVertex, size_t offset, int slot) {
            Model& m = inVertex ? vertex : fragment;
            // A slot holding bytes has no buffer to move in (refused).
            if (m.buffers[size_t(slot)] == nullptr)
                return;
            inVertex ? encoder->SetVertexBufferOffset(offset, slot) : encoder->SetFragmentBufferOffset(offset, slot);
            (inVertex ? vertexChanged : fragmentChanged) |= m.offsets[size_t(slot)] != offset;
            m.offsets[size_t(slot)] = offset;
        };
        const auto draw = [&](int i, bool indirect) {
            if (indirect)
                encoder->DrawPrimitivesIndirect(mtl::kPrimitiveTriangle, arguments, 0);
            else if (i % 3 == 0)
                encoder->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 3, 0, r.bufferB, 0, 1);
            else
                encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
            expected.push_back({vertex, fragment, viewportWidth, encoder->label, indirect, vertexChanged, fragmentChanged});
            vertexChanged = fragmentChanged = false;
        };
        // The second buffer's encoder binds fewer slots: nothing of the
        // first may show in its draws.
        const int slots = bufferIndex == 0 ? 7 : 2;
        for (int slot = 0; slot < slots; ++slot)
        {
            bindBuffer(true, r.bufferA, 0, slot);
            bindBuffer(false, slot % 2 == 0 ? r.bufferA : r.bufferB, 0, slot + 3);
        }
        for (int i = 0; i < 40; ++i)
        {
            // 1 to `slots` offsets a draw, on both stages, sometimes none, sometimes a repeat of the last value.
            const int changes = i % 5 == 4 ? 0 : 1 + (i * 7) % slots;
            for (int c = 0; c < changes; ++c)
            {
                const int slot = (i + c) % slots;
                setOffset(true, size_t((i * 16 + c * 4) % 256), slot);
                setOffset(false, i % 7 == 0 ? fragment.offsets[size_t(slot + 3)] : size_t((i * 32 + c * 8) % 256), slot + 3);
            }
            if (i % 9 == 5)
            {
                encoder->SetFragmentTexture(i % 2 == 0 ? r.textureA : r.textureB, 2);
                fragment.textures[2] = i % 2 == 0 ? r.textureA : r.textureB;
                fragmentChanged = true;
            }
            // A texture per draw in one to three slots, some set to what
            // they hold already (no change), more slots than a recorded
            // snapshot keeps beside it at times.
            if (i % 4 == 1)
            {
                const int count = 1 + (i / 4) % 3;
                for (int c = 0; c < count; ++c)
                {
                    const int slot = (c == 0 ? 5 : c == 1 ? 9 : 30);
                    const std::shared_ptr<mtl::Texture>& tex = (i / 4 + c) % 3 == 0 ? fragment.textures[size_t(slot)] : ((i + c) % 2 == 0 ? r.textureA : r.textureB);
                    const std::shared_ptr<mtl::Texture> set = tex;
                    encoder->SetFragmentTexture(set, slot);
                    fragmentChanged |= fragment.textures[size_t(slot)] != set;
                    fragment.textures[size_t(slot)] = set;
                }
            }
            if (i % 11 == 6)
                bindBuffer(true, r.bufferB, size_t(i * 4), 1);
            if (i % 13 == 7)
            {
                const uint8_t bytes[4] = {uint8_t(i), 1, 2, 3};
                encoder->SetVertexBytes(bytes, sizeof(bytes), 0);
                vertex.buffers[0] = nullptr;
                vertex.offsets[0] = 0;
                vertex.bytes[0].assign(bytes, bytes + 4);
                vertexChanged = true;
            }
            if (i % 8 == 3)
            {
                viewportWidth = double(i);
                encoder->SetViewport(0, 0, viewportWidth, 4, 0, 1);
            }
            if (i % 10 == 9)
                encoder->label = "pass " + std::to_string(i);
            draw(i, i % 12 == 10);
        }
        encoder->EndEncoding();
        t.Run(buffer);
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_EQ(work.size(), expected.size());
        for (size_t i = 0; i < work.size(); ++i)
        {
            SCOPED_TRACE("draw " + std::to_string(i));
            const mtl::RecordedWork& w = work[i];
            const Expected& e = expected[i];
            EXPECT_EQ(w.kind, e.indirect ? mtl::RecordedWork::kDrawIndirect : i % 3 == 0 ? mtl::RecordedWork::kDrawIndexed : mtl::RecordedWork::kDraw);
            if (w.kind == mtl::RecordedWork::kDraw)
            {
                EXPECT_EQ(w.baseInstance, uint32_t(i));
            }
            EXPECT_EQ(w.indexBuffer, w.kind == mtl::RecordedWork::kDrawIndexed ? r.bufferB : nullptr);
            EXPECT_EQ(w.renderPipeline, pipeline);
            EXPECT_EQ(w.viewport[2], e.viewportWidth);
            EXPECT_EQ(w.encoderLabel, e.label);
            {
                SCOPED_TRACE("vertex");
                expectStage(*w.vertex, e.vertex);
            }
            {
                SCOPED_TRACE("fragment");
                expectStage(*w.fragment, e.fragment);
            }
            // Two plain draws with nothing set between them share one
            // snapshot; a change between them gives the later its own.
            if (i > 0 && !e.indirect && !expected[i - 1].indirect)
            {
                EXPECT_EQ(w.vertex.get() == work[i - 1].vertex.get(), !e.vertexChanged);
                EXPECT_EQ(w.fragment.get() == work[i - 1].fragment.get(), !e.fragmentChanged);
            }
        }
    }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// Draws hold only what changed since the draw before them in their pass
// (the rest is what that draw held): several passes in one command buffer,
// with work recorded whole and a compute pass between them, still read
// back each its own pass's state, and the passes share nothing.
TEST(MetalBoundState, EachPassOfACommandBufferReadsBackItsOwnState)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    const std::shared_ptr<mtl::Buffer> arguments = IndirectArguments(t);
    auto buffer = t.queue->CommandBuffer();

    auto first = buffer->RenderCommandEncoder(pass);
    first->label = "first";
    first->SetRenderPipelineState(pipeline);
    first->SetViewport(0, 0, 4, 4, 0, 1);
    first->SetVertexBuffer(r.bufferA, 0, 0);
    first->SetFragmentTexture(r.textureA, 0);
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);          // 0
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);          // 1: nothing changed
    first->SetVertexBufferOffset(16, 0);
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);          // 2: an offset
    first->SetFragmentTexture(r.textureB, 0);
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);          // 3: a texture
    first->DrawPrimitivesIndirect(mtl::kPrimitiveTriangle, arguments, 0); // 4: recorded whole
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);          // 5: nothing changed since 4
    first->SetVertexBufferOffset(32, 0);
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);          // 6: an offset after it
    first->EndEncoding();

    auto compute = buffer->ComputeCommandEncoder();
    compute->EndEncoding();

    auto second = buffer->RenderCommandEncoder(pass);
    second->label = "second";
    second->SetRenderPipelineState(pipeline);
    second->SetViewport(0, 0, 2, 2, 0, 1);
    second->SetVertexBuffer(r.bufferB, 8, 0);
    second->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);         // 7
    second->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);         // 8: nothing changed
    second->SetFragmentTexture(r.textureA, 1);
    second->SetVertexBufferOffset(24, 0);
    second->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);         // 9: both
    second->EndEncoding();
    t.Run(buffer);

    struct Expected
    {
        const char* label;
        double viewportWidth;
        std::shared_ptr<mtl::Buffer> vertexBuffer;
        size_t vertexOffset;
        std::shared_ptr<mtl::Texture> texture0, texture1;
    };
    const Expected expected[] = {
        {"first", 4, r.bufferA, 0, r.textureA, nullptr},  {"first", 4, r.bufferA, 0, r.textureA, nullptr},
        {"first", 4, r.bufferA, 16, r.textureA, nullptr}, {"first", 4, r.bufferA, 16, r.textureB, nullptr},
        {"first", 4, r.bufferA, 16, r.textureB, nullptr}, {"first", 4, r.bufferA, 16, r.textureB, nullptr},
        {"first", 4, r.bufferA, 32, r.textureB, nullptr}, {"second", 2, r.bufferB, 8, nullptr, nullptr},
        {"second", 2, r.bufferB, 8, nullptr, nullptr},    {"second", 2, r.bufferB, 24, nullptr, r.textureA},
    };
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), std::size(expected));
    for (size_t i = 0; i < work.size(); ++i)
    {
        SCOPED_TRACE("draw " + std::to_string(i));
        const mtl::RecordedWork& w = work[i];
        EXPECT_EQ(w.kind, i == 4 ? mtl::RecordedWork::kDrawIndirect : mtl::RecordedWork::kDraw);
        EXPECT_EQ(w.encoderLabel, expected[i].label);
        EXPECT_EQ(w.viewport[2], expected[i].viewportWidth);
        EXPECT_EQ(w.renderPipeline, pipeline);
        EXPECT_EQ(w.vertex->buffers[0], expected[i].vertexBuffer);
        EXPECT_EQ(w.vertex->bufferOffsets[0], expected[i].vertexOffset);
        EXPECT_EQ(w.fragment->textures[0], expected[i].texture0);
        EXPECT_EQ(w.fragment->textures[1], expected[i].texture1);
    }
    // Unchanged neighbours share their snapshot; the passes share none.
    EXPECT_EQ(work[0].vertex.get(), work[1].vertex.get());
    EXPECT_EQ(work[0].fragment.get(), work[1].fragment.get());
    EXPECT_EQ(work[4].vertex.get(), work[5].vertex.get());
    EXPECT_EQ(work[5].fragment.get(), work[6].fragment.get());
    EXPECT_EQ(work[7].vertex.get(), work[8].vertex.get());
    EXPECT_NE(work[6].vertex.get(), work[7].vertex.get());
    EXPECT_NE(work[6].fragment.get(), work[7].fragment.get());
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// A command buffer may start with the emptied lists of one that completed:
// it runs and records its own work only, whatever ran before it.
TEST(MetalBoundState, ACommandBufferRecordsOnlyItsOwnWorkAfterALargerOneCompleted)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    for (int draws : {300, 2, 0, 5, 300, 1})
    {
        SCOPED_TRACE(std::to_string(draws) + " draws");
        auto buffer = t.queue->CommandBuffer();
        auto encoder = buffer->RenderCommandEncoder(pass);
        encoder->SetRenderPipelineState(pipeline);
        encoder->SetVertexBuffer(r.bufferA, 0, 0);
        for (int i = 0; i < draws; ++i)
        {
            encoder->SetVertexBufferOffset(size_t(i % 64) * 4, 0);
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, uint32_t(draws), 1, uint32_t(i));
        }
        encoder->EndEncoding();
        auto blit = buffer->BlitCommandEncoder();
        blit->FillBuffer(r.bufferB, 0, 4, uint8_t(draws));
        blit->EndEncoding();
        t.Run(buffer);
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_EQ(work.size(), size_t(draws));
        for (int i = 0; i < draws; ++i)
        {
            EXPECT_EQ(work[size_t(i)].vertexCount, uint32_t(draws));
            EXPECT_EQ(work[size_t(i)].baseInstance, uint32_t(i));
            EXPECT_EQ(work[size_t(i)].vertex->bufferOffsets[0], size_t(i % 64) * 4);
        }
        EXPECT_EQ(static_cast<const uint8_t*>(r.bufferB->contents())[0], uint8_t(draws));
    }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// Indexed draws name their index buffer: a run of draws of one buffer reads
// it back in every draw (the layer references it once for the run), a
// non-indexed draw in the run reads none, another buffer breaks the run, and
// a new pass starts afresh. The layer keeps the buffers alive for the work
// once the caller has let them go.
TEST(MetalBoundState, IndexedDrawsReadBackTheirOwnIndexBufferWhichOutlivesTheCaller)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    std::shared_ptr<mtl::Buffer> first = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
    std::shared_ptr<mtl::Buffer> second = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
    const mtl::Buffer* const one = first.get();
    const mtl::Buffer* const two = second.get();
    const std::weak_ptr<mtl::Buffer> watchOne = first, watchTwo = second;
    // Per draw: 1 or 2 the buffer it indexes, 0 not indexed.
    const std::vector<std::vector<int>> passes = {{1, 1, 0, 1, 2, 1, 1}, {1, 2, 2, 0, 2}};
    auto buffer = t.queue->CommandBuffer();
    for (const std::vector<int>& draws : passes)
    {
        auto encoder = buffer->RenderCommandEncoder(pass);
        encoder->SetRenderPipelineState(pipeline);
        encoder->SetVertexBuffer(r.bufferA, 0, 0);
        for (size_t i = 0; i < draws.size(); ++i)
        {
            encoder->SetVertexBufferOffset(i * 4, 0);
            if (draws[i] == 0)
                encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
            else
                encoder->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 3, 0, draws[i] == 1 ? first : second, 2 * i, 1);
        }
        encoder->EndEncoding();
    }
    // Only the recorded work holds them now.
    first.reset();
    second.reset();
    EXPECT_FALSE(watchOne.expired());
    EXPECT_FALSE(watchTwo.expired());
    t.Run(buffer);
    {
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        size_t at = 0;
        for (const std::vector<int>& draws : passes)
            for (size_t i = 0; i < draws.size(); ++i, ++at)
            {
                ASSERT_LT(at, work.size());
                const mtl::RecordedWork& w = work[at];
                SCOPED_TRACE("draw " + std::to_string(at));
                EXPECT_EQ(w.kind, draws[i] == 0 ? mtl::RecordedWork::kDraw : mtl::RecordedWork::kDrawIndexed);
                EXPECT_EQ(w.indexBuffer.get(), draws[i] == 0 ? nullptr : draws[i] == 1 ? one : two);
                EXPECT_EQ(w.indexOffset, draws[i] == 0 ? 0u : 2 * i);
            }
        EXPECT_EQ(at, work.size());
    }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
    // The buffer's work is all that holds them.
    buffer.reset();
    EXPECT_TRUE(watchOne.expired());
    EXPECT_TRUE(watchTwo.expired());
}

// What two recorded draws differ in (empty: nothing): the draw's own
// fields, its encoder state and both stages' buffers.
std::string DrawDifferences(const mtl::RecordedWork& a, const mtl::RecordedWork& b)
{
    std::string out;
    auto check = [&](bool same, const std::string& what) {
        if (!same)
            out += what + " ";
    };
    check(a.kind == b.kind && a.primitive == b.primitive, "kind");
    check(a.vertexStart == b.vertexStart && a.vertexCount == b.vertexCount && a.instanceCount == b.instanceCount && a.baseInstance == b.baseInstance,
          "counts");
    check(a.indexCount == b.indexCount && a.indexType == b.indexType && a.indexOffset == b.indexOffset && a.indexBuffer == b.indexBuffer, "indices");
    check(a.renderPipeline == b.renderPipeline && a.cullMode == b.cullMode && a.encoderLabel == b.encoderLabel, "state");
    for (size_t i = 0; i < a.vertex->buffers.size(); ++i)
        check(a.vertex->buffers[i] == b.vertex->buffers[i] && a.vertex->bufferOffsets[i] == b.vertex->bufferOffsets[i], "vertex buffer " + std::to_string(i));
    return out;
}

// The steady indexed draw (the index buffer the encoder's last indexed draw
// named, nothing changed between) records exactly what the checked path
// records: after each way things can change between two draws, a run of
// draws is compared with the same run made with the encoder's state
// renewed before every draw (its label and its state set again to what
// they are), which sends each draw through the checked path. Each run goes into a command buffer that reuses an earlier one's
// records (or, in one case, has none to reuse).
TEST(MetalBoundState, SteadyIndexedDrawsRecordWhatTheCheckedPathRecords)
{
    // Each case on a device of its own: the steady run's command buffer
    // reuses only the records its warm-up left.
    struct Setup
    {
        TestDevice t;
        Resources r{t};
        PlainPassParts parts = PlainPass(t);
        std::shared_ptr<mtl::Buffer> first = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
        std::shared_ptr<mtl::Buffer> second = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
    };
    struct Draw
    {
        mtl::PrimitiveType type = mtl::kPrimitiveTriangle;
        uint32_t count = 6, indexType = 0;
        std::shared_ptr<mtl::Buffer> indices;
        size_t offset = 4;
        uint32_t instances = 1;
    };
    struct Run
    {
        Setup& s;
        std::shared_ptr<mtl::RenderCommandEncoder> encoder;
        Draw draw;
    };
    struct Case
    {
        const char* name;
        std::function<void(Run&)> change;
        size_t drawsMade; // of the four draws
        int warmDraws = 8; // the earlier buffer's draws, whose records are reused
    };
    const Case cases[] = {
        {"nothing", [](Run&) {}, 4},
        {"the instance count", [](Run& run) { run.draw.instances = 3; }, 4},
        {"the index count", [](Run& run) { run.draw.count = 3; }, 4},
        {"the index offset", [](Run& run) { run.draw.offset = 10; }, 4},
        {"the primitive type", [](Run& run) { run.draw.type = mtl::kPrimitiveLine; }, 4},
        {"32-bit indices", [](Run& run) {
             run.draw.indexType = 1;
             run.draw.offset = 8;
         }, 4},
        {"another index buffer", [](Run& run) { run.draw.indices = run.s.second; }, 4},
        {"another index buffer's draw between", [](Run& run) { run.encoder->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 3, 0, run.s.second, 0); }, 5},
        {"a plain draw between", [](Run& run) { run.encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3); }, 5},
        {"the cull mode", [](Run& run) { run.encoder->SetCullMode(1); }, 4},
        {"the label", [](Run& run) { run.encoder->label = "relabelled"; }, 4},
        {"a vertex buffer's offset", [](Run& run) { run.encoder->SetVertexBufferOffset(32, 0); }, 4},
        {"a step between (a signpost)", [](Run& run) { run.encoder->InsertDebugSignpost("between"); }, 4},
        {"the encoder ended and another begun", [](Run& run) {
             mtl::CommandBuffer* buffer = run.encoder->commandBuffer();
             run.encoder->EndEncoding();
             run.encoder = buffer->RenderCommandEncoder(run.s.parts.pass);
             run.encoder->SetRenderPipelineState(run.s.parts.pipeline);
             run.encoder->SetVertexBuffer(run.s.r.bufferA, 0, 0);
         }, 4},
        {"indices past the buffer's end (refused)", [](Run& run) { run.draw.offset = 60; }, 2},
        {"misaligned indices (refused)", [](Run& run) { run.draw.offset = 5; }, 2},
        {"misaligned 32-bit indices (refused)", [](Run& run) {
             run.draw.indexType = 1;
             run.draw.offset = 6;
         }, 2},
        {"no records to reuse", [](Run&) {}, 4, 0},
        {"fewer records to reuse than draws", [](Run&) {}, 4, 3},
    };
    // The case's recorded work and the errors its draws were refused with.
    auto record = [&](Setup& s, const Case& c, bool checked, size_t& errors) {
        TestDevice& t = s.t;
        if (c.warmDraws > 0)
        {
            auto warm = t.queue->CommandBuffer();
            auto encoder = warm->RenderCommandEncoder(s.parts.pass);
            encoder->SetRenderPipelineState(s.parts.pipeline);
            for (int i = 0; i < c.warmDraws; ++i)
                encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
            encoder->EndEncoding();
            t.Run(warm);
        }
        auto buffer = t.queue->CommandBuffer();
        Run run{s, buffer->RenderCommandEncoder(s.parts.pass), Draw()};
        run.draw.indices = s.first;
        run.encoder->SetRenderPipelineState(s.parts.pipeline);
        run.encoder->SetVertexBuffer(s.r.bufferA, 0, 0);
        auto draw = [&] {
            // Both ways of renewing the state, so that the reference does
            // not hang on any one of the steady path's tests.
            if (checked)
            {
                run.encoder->label = std::string(run.encoder->label.str());
                run.encoder->SetStencilReferenceValue(0);
            }
            const Draw& d = run.draw;
            run.encoder->DrawIndexedPrimitives(d.type, d.count, d.indexType, d.indices, d.offset, d.instances);
        };
        draw();
        draw();
        c.change(run);
        draw();
        draw();
        run.encoder->EndEncoding();
        t.Run(buffer);
        errors = t.device->ValidationErrors().size();
        return buffer->Work();
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Setup s;
        size_t steadyErrors = 0, errors = 0;
        const std::vector<mtl::RecordedWork> steady = record(s, c, false, steadyErrors);
        const std::vector<mtl::RecordedWork> checked = record(s, c, true, errors);
        EXPECT_EQ(errors - steadyErrors, steadyErrors) << "the same draws refused";
        EXPECT_EQ(steadyErrors, 4 - std::min<size_t>(c.drawsMade, 4));
        ASSERT_EQ(steady.size(), c.drawsMade);
        ASSERT_EQ(checked.size(), c.drawsMade);
        for (size_t i = 0; i < steady.size(); ++i)
            EXPECT_EQ(DrawDifferences(steady[i], checked[i]), "") << "draw " << i;
    }
}

// Records queued one after another run from one step, but a step queued
// between them (an indirect draw's, which records its work as it runs)
// closes that run: each draw after it, steady indexed or not, runs after
// it, so the work comes out in encoding order.
TEST(MetalBoundState, ADrawAfterAnotherStepRunsAfterThatStep)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    const std::shared_ptr<mtl::Buffer> arguments = IndirectArguments(t);
    const std::shared_ptr<mtl::Buffer> indices = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
    auto buffer = t.queue->CommandBuffer();
    auto encoder = buffer->RenderCommandEncoder(pass);
    encoder->SetRenderPipelineState(pipeline);
    encoder->SetVertexBuffer(r.bufferA, 0, 0);
    using W = mtl::RecordedWork;
    std::vector<W::Kind> expected;
    auto indexed = [&] {
        encoder->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 3, 0, indices, 0);
        expected.push_back(W::kDrawIndexed);
    };
    auto plain = [&] {
        encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
        expected.push_back(W::kDraw);
    };
    auto step = [&] {
        encoder->DrawPrimitivesIndirect(mtl::kPrimitiveTriangle, arguments, 0);
        expected.push_back(W::kDrawIndirect);
    };
    indexed();
    indexed(); // steady: joins the run
    step();
    indexed(); // steady, after the step
    plain();
    step();
    plain(); // checked, after the step
    step();
    step();
    indexed();
    encoder->EndEncoding();
    t.Run(buffer);
    const std::vector<W> work = buffer->Work();
    ASSERT_EQ(work.size(), expected.size());
    for (size_t i = 0; i < work.size(); ++i)
        EXPECT_EQ(work[i].kind, expected[i]) << "work " << i;
}

// A texture set per draw (a material's) is held by the draws that read it,
// not by the caller: each draw reads back its own, also when another
// binding changes between draws (the pending textures then go into a new
// snapshot), and the textures live exactly as long as the work.
TEST(MetalBoundState, TexturesSetPerDrawAreHeldByTheirDrawsOnceTheCallerLetsThemGo)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    constexpr int kTextures = 5;
    constexpr int kDraws = 12;
    std::vector<std::weak_ptr<mtl::Texture>> watch;
    std::vector<const mtl::Texture*> address;
    auto buffer = t.queue->CommandBuffer();
    auto encoder = buffer->RenderCommandEncoder(pass);
    encoder->SetRenderPipelineState(pipeline);
    encoder->SetFragmentBuffer(r.bufferA, 0, 0);
    encoder->SetFragmentTexture(r.textureA, 1);
    {
        std::vector<std::shared_ptr<mtl::Texture>> textures;
        for (int i = 0; i < kTextures; ++i)
        {
            textures.push_back(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2));
            watch.push_back(textures.back());
            address.push_back(textures.back().get());
        }
        for (int i = 0; i < kDraws; ++i)
        {
            encoder->SetFragmentTexture(textures[size_t(i % kTextures)], 0);
            // Every third draw another buffer: a new snapshot with the
            // textures still pending beside the old one.
            if (i % 3 == 2)
                encoder->SetFragmentBuffer(i % 2 == 0 ? r.bufferB : r.bufferA, 0, 0);
            if (i == 7)
                encoder->SetFragmentTexture(r.textureB, 1);
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
        }
        encoder->EndEncoding();
    }
    for (const std::weak_ptr<mtl::Texture>& w : watch)
        EXPECT_FALSE(w.expired());
    t.Run(buffer);
    {
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_EQ(work.size(), size_t(kDraws));
        for (int i = 0; i < kDraws; ++i)
        {
            SCOPED_TRACE("draw " + std::to_string(i));
            const mtl::BoundResources& f = *work[size_t(i)].fragment;
            EXPECT_EQ(work[size_t(i)].baseInstance, uint32_t(i));
            EXPECT_EQ(f.textures[0].get(), address[size_t(i % kTextures)]);
            EXPECT_EQ(f.textures[1], i >= 7 ? r.textureB : r.textureA);
            EXPECT_EQ(f.buffers[0], i < 2 ? r.bufferA : ((i - 2) / 3) % 2 == 0 ? r.bufferB : r.bufferA);
        }
    }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
    encoder.reset();
    buffer.reset();
    for (const std::weak_ptr<mtl::Texture>& w : watch)
        EXPECT_TRUE(w.expired());
}
// Objects the caller lets go of while they are bound, and objects made
// after them (which may be given a freed one's address): each draw reads
// what was bound at its moment, a new object in the slot is never taken for
// the one before it, and what the draws held goes with their records.
TEST(MetalBoundState, ObjectsLetGoWhileBoundStayWithTheirDrawsAndLaterOnesAreNotMistakenForThem)
{
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    std::vector<const mtl::Texture*> textures;
    std::vector<const mtl::Buffer*> buffers;
    std::weak_ptr<mtl::Texture> firstTexture;
    std::weak_ptr<mtl::Buffer> firstBuffer;
    {
        auto buffer = t.queue->CommandBuffer();
        auto encoder = buffer->RenderCommandEncoder(pass);
        encoder->SetRenderPipelineState(pipeline);
        for (int i = 0; i < 6; ++i)
        {
            // Each made, bound and let go of before its draw.
            std::shared_ptr<mtl::Texture> texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
            std::shared_ptr<mtl::Buffer> vertices = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
            if (i == 0)
            {
                firstTexture = texture;
                firstBuffer = vertices;
            }
            textures.push_back(texture.get());
            buffers.push_back(vertices.get());
            encoder->SetFragmentTexture(texture, 3);
            encoder->SetVertexBuffer(vertices, 0, 2);
            texture.reset();
            vertices.reset();
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
            // A draw with nothing changed, then one with the slot emptied
            // and bound again in the next round.
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
            encoder->SetFragmentTexture(nullptr, 3);
            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
        }
        encoder->EndEncoding();
        t.Run(buffer);
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_EQ(work.size(), 18u);
        for (size_t i = 0; i < work.size(); ++i)
        {
            SCOPED_TRACE("draw " + std::to_string(i));
            const mtl::RecordedWork& w = work[i];
            EXPECT_EQ(w.fragment->textures[3].get(), i % 3 == 2 ? nullptr : textures[i / 3]);
            EXPECT_EQ(w.vertex->buffers[2].get(), buffers[i / 3]);
            if (i > 0)
            {
                EXPECT_EQ(w.fragment.get() == work[i - 1].fragment.get(), i % 3 == 1);
            }
        }
        EXPECT_FALSE(firstTexture.expired());
        EXPECT_FALSE(firstBuffer.expired());
    }
    EXPECT_TRUE(firstTexture.expired());
    EXPECT_TRUE(firstBuffer.expired());
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// Parts of a parallel pass, each with per-draw offsets and textures and an
// indirect draw among them, read back what a model of each part's stages
// holds; their draws share a snapshot only where nothing changed.
TEST(MetalBoundState, PartsOfAParallelPassReadBackTheirOwnChangesDrawByDraw)
{
    TestDevice t;
    auto [target, pipeline, pass] = PlainPass(t);
    auto buffer = t.queue->CommandBuffer();
    auto parallel = buffer->ParallelRenderCommandEncoder(pass);
    std::shared_ptr<mtl::RenderCommandEncoder> parts[2] = {parallel->RenderCommandEncoder(), parallel->RenderCommandEncoder()};
    const Resources r(t);
    const std::shared_ptr<mtl::Buffer> arguments = IndirectArguments(t);
    struct Expected
    {
        size_t offset;
        const mtl::Texture* texture;
        bool changed;
    };
    std::vector<Expected> expected[2];
    for (int p = 0; p < 2; ++p)
    {
        parts[p]->SetRenderPipelineState(pipeline);
        parts[p]->SetVertexBuffer(p == 0 ? r.bufferA : r.bufferB, 0, 0);
    }
    // Interleaved: the parts encode as two threads would.
    for (int i = 0; i < 12; ++i)
        for (int p = 0; p < 2; ++p)
        {
            mtl::RenderCommandEncoder& e = *parts[p];
            const size_t offset = size_t(i / 2 + p) * 16;
            const bool moved = expected[p].empty() || expected[p].back().offset != offset;
            e.SetVertexBufferOffset(offset, 0);
            const std::shared_ptr<mtl::Texture>& texture = (i + p) % 4 < 2 ? r.textureA : r.textureB;
            const bool retextured = expected[p].empty() || expected[p].back().texture != texture.get();
            e.SetFragmentTexture(texture, 1);
            if (i % 5 == 3)
                e.DrawPrimitivesIndirect(mtl::kPrimitiveTriangle, arguments, 0);
            else
                e.DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3, 1, uint32_t(i));
            expected[p].push_back({offset, texture.get(), moved || retextured});
        }
    parts[0]->EndEncoding();
    parts[1]->EndEncoding();
    parallel->EndEncoding();
    t.Run(buffer);
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 24u);
    for (size_t p = 0; p < 2; ++p)
        for (size_t i = 0; i < 12; ++i)
        {
            SCOPED_TRACE("part " + std::to_string(p) + " draw " + std::to_string(i));
            // The parts run in the order they were made.
            const mtl::RecordedWork& w = work[p * 12 + i];
            EXPECT_EQ(w.kind, i % 5 == 3 ? mtl::RecordedWork::kDrawIndirect : mtl::RecordedWork::kDraw);
            EXPECT_EQ(w.vertex->buffers[0], p == 0 ? r.bufferA : r.bufferB);
            EXPECT_EQ(w.vertex->bufferOffsets[0], expected[p][i].offset);
            EXPECT_EQ(w.fragment->textures[1].get(), expected[p][i].texture);
            if (i > 0)
            {
                EXPECT_EQ(w.vertex.get() == work[p * 12 + i - 1].vertex.get() && w.fragment.get() == work[p * 12 + i - 1].fragment.get(),
                          !expected[p][i].changed);
            }
        }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}
} // namespace MetalBoundStateTestsFile


namespace MetalBoundStateTestsFile
{
// A texture a top-level encoder binds is referenced once by its command
// buffer, however often it is bound; a texture and a buffer the caller
// lets go of while bound, or while recorded in a draw or a dispatch, live
// until their command buffer ran (and its work let go) or went away
// uncommitted, and the run reads them. Each encoder kind, each fate.
TEST(MetalBoundState, ObjectsLetGoWhileBoundOrRecordedLiveUntilTheirCommandBufferRanOrWentAway)
{
    enum Fate { kNeverCommitted, kCommittedNotYetRun, kRun };
    enum Kind { kRender, kCompute };
    TestDevice t;
    const Resources r(t);
    auto [target, pipeline, pass] = PlainPass(t);
    std::string error;
    auto kernels = t.device->NewLibraryWithSource("kernel void k(device uint* d [[buffer(0)]]) {}", &error);
    auto compute = t.device->NewComputePipelineState(kernels->NewFunction("k"), &error);
    ASSERT_NE(compute, nullptr) << error;
    for (Kind kind : {kRender, kCompute})
        for (bool recorded : {false, true})
            for (Fate fate : {kNeverCommitted, kCommittedNotYetRun, kRun})
            {
                SCOPED_TRACE(std::string(kind == kRender ? "render" : "compute") + (recorded ? ", recorded" : ", bound only") + ", fate " +
                             std::to_string(int(fate)));
                std::shared_ptr<mtl::Texture> texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
                std::shared_ptr<mtl::Buffer> buffer = t.device->NewBuffer(64, mtl::ResourceOptions(mtl::kStorageShared));
                const std::weak_ptr<mtl::Texture> watchTexture = texture;
                const std::weak_ptr<mtl::Buffer> watchBuffer = buffer;
                const mtl::Texture* const address = texture.get();
                auto commands = t.queue->CommandBuffer();
                {
                    std::shared_ptr<mtl::CommandEncoder> ended;
                    // Bound again and again, with another texture between:
                    // one reference of the command buffer's.
                    if (kind == kRender)
                    {
                        auto encoder = commands->RenderCommandEncoder(pass);
                        encoder->SetRenderPipelineState(pipeline);
                        for (int i = 0; i < 4; ++i)
                        {
                            encoder->SetFragmentTexture(texture, 0);
                            encoder->SetVertexTexture(texture, 1);
                            encoder->SetFragmentTexture(r.textureA, 0);
                        }
                        encoder->SetFragmentTexture(texture, 0);
                        encoder->SetVertexBuffer(buffer, 0, 0);
                        if (recorded)
                            encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
                        ended = encoder;
                    }
                    else
                    {
                        auto encoder = commands->ComputeCommandEncoder();
                        encoder->SetComputePipelineState(compute);
                        for (int i = 0; i < 4; ++i)
                        {
                            encoder->SetTexture(texture, 0);
                            encoder->SetTexture(r.textureA, 0);
                        }
                        encoder->SetTexture(texture, 0);
                        encoder->SetBuffer(buffer, 0, 0);
                        if (recorded)
                            encoder->DispatchThreadgroups({1, 1, 1}, {1, 1, 1});
                        ended = encoder;
                    }
                    EXPECT_EQ(texture.use_count(), 2) << "the caller's and the command buffer's one";
                    ended->EndEncoding();
                }
                texture.reset();
                buffer.reset();
                EXPECT_FALSE(watchTexture.expired());
                EXPECT_FALSE(watchBuffer.expired());
                if (fate == kNeverCommitted)
                {
                    commands.reset();
                    EXPECT_TRUE(watchTexture.expired()) << "an uncommitted command buffer lets go of what it held";
                    EXPECT_TRUE(watchBuffer.expired());
                    continue;
                }
                if (fate == kCommittedNotYetRun)
                {
                    t.device->PauseGpu();
                    commands->Commit();
                    EXPECT_EQ(t.device->QueuedCommandBuffers(), 1);
                    EXPECT_FALSE(watchTexture.expired()) << "committed, not yet run";
                    EXPECT_FALSE(watchBuffer.expired());
                    t.device->ResumeGpu();
                    t.device->WaitUntilIdle();
                }
                else
                    t.Run(commands);
                {
                    const std::vector<mtl::RecordedWork> work = commands->Work();
                    ASSERT_EQ(work.size(), recorded ? 1u : 0u);
                    if (recorded)
                    {
                        const mtl::BoundResources& stage = kind == kRender ? *work[0].fragment : *work[0].compute;
                        EXPECT_EQ(stage.textures[0].get(), address) << "the run reads the texture let go";
                        EXPECT_EQ(watchBuffer.lock(), kind == kRender ? work[0].vertex->buffers[0] : work[0].compute->buffers[0]);
                        if (kind == kRender)
                        {
                            EXPECT_EQ(work[0].vertex->textures[1].get(), address);
                        }
                    }
                }
                if (!recorded)
                {
                    EXPECT_TRUE(watchTexture.expired()) << "nothing recorded it: it goes once the run completed";
                    EXPECT_TRUE(watchBuffer.expired());
                }
                commands.reset();
                EXPECT_TRUE(watchTexture.expired()) << "the run and its work let go of it";
                EXPECT_TRUE(watchBuffer.expired());
                EXPECT_TRUE(t.device->ValidationErrors().empty());
            }
}

// A texture is held once per command buffer: a buffer that finds the mark
// of another buffer (encoded between its own sets) takes its own reference
// and keeps it until it ran itself, whichever of the two runs first.
TEST(MetalBoundState, ATextureBoundInTwoCommandBuffersIsHeldByEachUntilItRan)
{
    TestDevice t;
    auto [target, pipeline, pass] = PlainPass(t);
    mtl::RenderPassDescriptor load = pass;
    load.colorAttachments[0].loadAction = mtl::kLoadActionLoad;
    for (bool firstRunsFirst : {true, false})
    {
        SCOPED_TRACE(firstRunsFirst ? "the first buffer runs first" : "the second buffer runs first");
        std::shared_ptr<mtl::Texture> texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
        const std::weak_ptr<mtl::Texture> watch = texture;
        const mtl::Texture* const address = texture.get();
        std::shared_ptr<mtl::CommandBuffer> buffers[2] = {t.queue->CommandBuffer(), t.queue->CommandBuffer()};
        auto a = buffers[0]->RenderCommandEncoder(pass);
        a->SetRenderPipelineState(pipeline);
        a->SetFragmentTexture(texture, 0);
        auto b = buffers[1]->RenderCommandEncoder(load);
        b->SetRenderPipelineState(pipeline);
        b->SetFragmentTexture(texture, 0);
        // The first buffer again, after the second marked the texture.
        a->SetFragmentTexture(nullptr, 0);
        a->SetFragmentTexture(texture, 2);
        a->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
        a->EndEncoding();
        b->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
        b->EndEncoding();
        a.reset();
        b.reset();
        texture.reset();
        const int slot[2] = {2, 0};
        for (int i : firstRunsFirst ? std::array<int, 2>{0, 1} : std::array<int, 2>{1, 0})
        {
            SCOPED_TRACE("buffer " + std::to_string(i));
            t.Run(buffers[i]);
            {
                const std::vector<mtl::RecordedWork> work = buffers[i]->Work();
                ASSERT_EQ(work.size(), 1u);
                EXPECT_EQ(work[0].fragment->textures[size_t(slot[i])].get(), address);
                EXPECT_EQ(work[0].fragment->textures[size_t(2 - slot[i])], nullptr);
            }
            buffers[i].reset();
        }
        EXPECT_TRUE(watch.expired());
    }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}
} // namespace MetalBoundStateTestsFile
