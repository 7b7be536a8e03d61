// Value streams of one program that change between draws: a draw writes
// only the sections from the first one that differs from what the stage
// last wrote, and each draw reads, from its recorded bindings, exactly what
// applying its whole stream would leave, however the values changed.
#include "Runtime/GfxDevice/metal/Tests/MetalDrawRig.h"

#include "Runtime/GfxDevice/Testing/ScopedBuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace ChangedValuesMetalTestsFile
{
// Two constant buffers of the vertex stage: A (slot 0) holds two vectors,
// B (slot 1) one.
constexpr int kSlotA = 0, kSlotB = 1;
constexpr size_t kSizeA = 32, kSizeB = 16;
const char kFirstName[] = "_ChangedValuesFirst";
const char kSecondName[] = "_ChangedValuesSecond";
const char kThirdName[] = "_ChangedValuesThird";

struct Values
{
    float first, second, third;
};

std::vector<uint8_t> Vector(float v)
{
    const float f[4] = {v, v + 1.0f, v + 2.0f, v + 3.0f};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(f);
    return std::vector<uint8_t>(b, b + 16);
}

// A stream in memory of exactly its own size: reading past it is caught.
struct ExactStream
{
    explicit ExactStream(const std::vector<uint8_t>& bytes) : size(bytes.size()), data(new uint8_t[bytes.size()])
    {
        std::memcpy(data.get(), bytes.data(), size);
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

struct ChangedValuesFixture : testing::Test, metaldrawrig::DrawRig
{
    ChangedValuesFixture()
    {
        const int a = params[0].AddConstantBuffer("ChangedValuesA", int(kSizeA), kSlotA, 0, nullptr);
        const int b = params[0].AddConstantBuffer("ChangedValuesB", int(kSizeB), kSlotB, 0, nullptr);
        EXPECT_TRUE(params[0].AddVectorParam(kFirstName, 0, 0, kShaderParamFloat, 4, a, -1, nullptr));
        EXPECT_TRUE(params[0].AddVectorParam(kSecondName, 16, 0, kShaderParamFloat, 4, a, -1, nullptr));
        EXPECT_TRUE(params[0].AddVectorParam(kThirdName, 0, 0, kShaderParamFloat, 4, b, -1, nullptr));
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
    }
    // The vertex stage's stream: no loose values, A's two vectors, then B's
    // vector, or B's lone end word when B is bound from a buffer.
    static ExactStream Stream(const Values& v, bool bBoundFromBuffer = false)
    {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF);
        s.Word((1u << 16) | 0u);
        s.Floats(reinterpret_cast<const float*>(Vector(v.first).data()), 4);
        s.Word((1u << 16) | 1u);
        s.Floats(reinterpret_cast<const float*>(Vector(v.second).data()), 4);
        s.Word(0xFFFF);
        if (!bBoundFromBuffer)
        {
            s.Word((1u << 16) | 0u);
            s.Floats(reinterpret_cast<const float*>(Vector(v.third).data()), 4);
        }
        s.Word(0xFFFF);
        s.Tail();
        return ExactStream(s.bytes);
    }
    int Record(int buffer) { return Constants().RecordsOf(kShaderVertex, params[0])[buffer]; }
    uint64_t Writes(int buffer) { return Constants().GetRecordWrites(Record(buffer)); }

    ScopedBuiltinShaderParamNames names;
};

TEST_F(ChangedValuesFixture, EachWayAValueChangesBetweenTwoDrawsOfOneProgramReachesTheSecond)
{
    const Values base{10.0f, 20.0f, 30.0f};
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(ZezadoDad::FastPropertyName(kFirstName), Vector4f(90.0f, 91.0f, 92.0f, 93.0f), 0);
    sheet.SetVector(ZezadoDad::FastPropertyName(kThirdName), Vector4f(70.0f, 71.0f, 72.0f, 73.0f), 0);
    struct Case
    {
        const char* change;
        Values second;           // the second draw's stream
        bool bBoundFromBuffer;   // its B section is the lone end word
        Values read;             // what the second draw reads
        bool aWritten;           // whether the second apply writes A's record
        std::function<void(ChangedValuesFixture&)> between;
    };
    const Case cases[] = {
        {"nothing", base, false, base, false, [](ChangedValuesFixture&) {}},
        // Sections before the first that differs are not written.
        {"the last section's value", {10.0f, 20.0f, 31.0f}, false, {10.0f, 20.0f, 31.0f}, false, [](ChangedValuesFixture&) {}},
        {"the first section's second value", {10.0f, 21.0f, 30.0f}, false, {10.0f, 21.0f, 30.0f}, true, [](ChangedValuesFixture&) {}},
        {"the first section's first value", {11.0f, 20.0f, 30.0f}, false, {11.0f, 20.0f, 30.0f}, true, [](ChangedValuesFixture&) {}},
        {"every value", {12.0f, 22.0f, 32.0f}, false, {12.0f, 22.0f, 32.0f}, true, [](ChangedValuesFixture&) {}},
        // A shorter stream: B bound from a buffer writes nothing into B, as
        // the whole stream's walk leaves it.
        {"a section bound from a buffer", base, true, base, false, [](ChangedValuesFixture&) {}},
        {"a shorter stream with another value", {13.0f, 20.0f, 30.0f}, true, {13.0f, 20.0f, 30.0f}, true, [](ChangedValuesFixture&) {}},
        // Written by other means between the draws: the stream's values come back.
        {"values set by name", base, false, base, true, [&sheet](ChangedValuesFixture& f) { f.d.device->SetShaderPropertiesCopied(sheet); }},
        {"a buffer's whole content", base, false, base, true,
         [](ChangedValuesFixture& f) {
             const std::vector<uint8_t> zeros(kSizeA, 0);
             f.d.device->UpdateConstantBuffer(f.Constants().GetRecord(f.Record(0)).key, zeros.data(), kSizeA);
         }},
        {"a frame's end", base, false, base, true, [](ChangedValuesFixture& f) { f.RunFrame(); f.Constants().Reset(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        // Two draws of the base stream: the stage remembers it.
        const ExactStream first = Stream(base);
        UseShaders(first.data.get(), nullptr);
        Draw();
        UseShaders(first.data.get(), nullptr);
        Draw();
        RunFrame();
        UseShaders(first.data.get(), nullptr);
        Draw();
        c.between(*this);
        const uint64_t aWrites = Writes(0);
        const ExactStream second = Stream(c.second, c.bBoundFromBuffer);
        UseShaders(second.data.get(), nullptr);
        EXPECT_EQ(Writes(0) != aWrites, c.aWritten);
        Draw();
        // And once more: the same stream again writes nothing.
        const uint64_t againA = Writes(0), againB = Writes(1);
        UseShaders(second.data.get(), nullptr);
        EXPECT_EQ(Writes(0), againA);
        EXPECT_EQ(Writes(1), againB);
        Draw();
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_GE(work.size(), 2u);
        for (size_t draw = work.size() - 2; draw < work.size(); ++draw)
        {
            const mtl::BoundResources& vertex = work[draw].vertex;
            EXPECT_EQ(Bound(vertex, kSlotA, 0, 16), Vector(c.read.first)) << "draw " << draw;
            EXPECT_EQ(Bound(vertex, kSlotA, 16, 16), Vector(c.read.second)) << "draw " << draw;
            EXPECT_EQ(Bound(vertex, kSlotB, 0, 16), Vector(c.read.third)) << "draw " << draw;
        }
    }
}

TEST_F(ChangedValuesFixture, DrawsAlternatingBetweenStreamsEachReadTheirOwn)
{
    // Materials of one shader taken in turn: every draw changes a value
    // from the draw before, in one section or another.
    const Values streams[] = {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 4.0f}, {5.0f, 2.0f, 4.0f}, {5.0f, 6.0f, 3.0f}};
    std::vector<ExactStream> prepared;
    for (const Values& v : streams)
        prepared.push_back(Stream(v));
    constexpr size_t kDraws = 12;
    for (size_t i = 0; i < kDraws; ++i)
    {
        UseShaders(prepared[i % prepared.size()].data.get(), nullptr);
        Draw();
    }
    const std::vector<mtl::RecordedWork> work = RunFrame();
    ASSERT_EQ(work.size(), kDraws);
    for (size_t i = 0; i < kDraws; ++i)
    {
        const Values& v = streams[i % std::size(streams)];
        EXPECT_EQ(Bound(work[i].vertex, kSlotA, 0, 16), Vector(v.first)) << "draw " << i;
        EXPECT_EQ(Bound(work[i].vertex, kSlotA, 16, 16), Vector(v.second)) << "draw " << i;
        EXPECT_EQ(Bound(work[i].vertex, kSlotB, 0, 16), Vector(v.third)) << "draw " << i;
    }
}
} // namespace ChangedValuesMetalTestsFile
