// Value streams of one program that change between draws: a draw writes
// only the sections from the first one that differs from what the stage
// last wrote, and each draw reads, from its recorded bindings, exactly what
// applying its whole stream would leave, however the values changed.
#include "Runtime/GfxDevice/metal/MetalValueElement.h"
#include "Runtime/GfxDevice/metal/MetalValuePlan.h"
#include "Runtime/GfxDevice/metal/Tests/MetalDrawRig.h"

#include "Runtime/GfxDevice/Testing/ScopedBuiltinShaderParamNames.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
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

TEST_F(ChangedValuesFixture, ASingleFloatChangedAnywhereInTheStreamReachesTheNextDraw)
{
    // The stream's twelve value floats (A's two vectors, then B's), each
    // changed alone: at the start of a vector, inside it, at its end, and in
    // the stream's last bytes that do not fill a whole 16.
    const Values base{10.0f, 20.0f, 30.0f};
    auto floatsOf = [](const Values& v) {
        std::vector<float> f;
        for (float x : {v.first, v.second, v.third})
        {
            const std::vector<uint8_t> bytes = Vector(x);
            const float* p = reinterpret_cast<const float*>(bytes.data());
            f.insert(f.end(), p, p + 4);
        }
        return f;
    };
    auto stream = [](const std::vector<float>& f) {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF);
        s.Word((1u << 16) | 0u);
        s.Floats(f.data(), 4);
        s.Word((1u << 16) | 1u);
        s.Floats(f.data() + 4, 4);
        s.Word(0xFFFF);
        s.Word((1u << 16) | 0u);
        s.Floats(f.data() + 8, 4);
        s.Word(0xFFFF);
        s.Tail();
        return ExactStream(s.bytes);
    };
    auto bytesOf = [](const float* f) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(f);
        return std::vector<uint8_t>(b, b + 16);
    };
    const std::vector<float> baseFloats = floatsOf(base);
    const ExactStream first = stream(baseFloats);
    for (size_t changed = 0; changed < baseFloats.size(); ++changed)
    {
        SCOPED_TRACE("float " + std::to_string(changed));
        std::vector<float> floats = baseFloats;
        floats[changed] += 0.5f;
        const ExactStream second = stream(floats);
        // Remembered over a frame, then applied again as it is.
        UseShaders(first.data.get(), nullptr);
        Draw();
        RunFrame();
        UseShaders(first.data.get(), nullptr);
        Draw();
        const uint64_t aWrites = Writes(0), bWrites = Writes(1);
        UseShaders(second.data.get(), nullptr);
        EXPECT_EQ(Writes(0) != aWrites, changed < 8);
        EXPECT_EQ(Writes(1) != bWrites, changed >= 8);
        Draw();
        UseShaders(first.data.get(), nullptr);
        Draw();
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_EQ(work.size(), 3u);
        const std::vector<float>* read[3] = {&baseFloats, &floats, &baseFloats};
        for (size_t draw = 0; draw < 3; ++draw)
        {
            const mtl::BoundResources& vertex = work[draw].vertex;
            EXPECT_EQ(Bound(vertex, kSlotA, 0, 16), bytesOf(read[draw]->data())) << "draw " << draw;
            EXPECT_EQ(Bound(vertex, kSlotA, 16, 16), bytesOf(read[draw]->data() + 4)) << "draw " << draw;
            EXPECT_EQ(Bound(vertex, kSlotB, 0, 16), bytesOf(read[draw]->data() + 8)) << "draw " << draw;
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
// One constant buffer (slot 0) whose values take every path a value takes
// into it: given by the case as (offset, type, columns) in the order they
// are added; the stream is written by the set's own ordered positions, a
// value's floats chosen by its offset.
struct CopiesFixture : testing::Test, metaldrawrig::DrawRig
{
    // Half values convert through tables the engine's start-up fills: a
    // test run alone must not see them empty (every half then lands as 0).
    CopiesFixture() { FloatToHalfConverter::InitializePrecomputeTables(); }
    struct Value
    {
        int offset;
        ShaderParamType type;
        int columns;
    };
    static constexpr size_t kSize = 64;

    void Make(const std::vector<Value>& values)
    {
        const int cb = params[0].AddConstantBuffer("CopiesBuffer", int(kSize), 0, 0, nullptr);
        for (size_t i = 0; i < values.size(); ++i)
        {
            names.push_back("_CopiesValue" + std::to_string(i));
            EXPECT_TRUE(params[0].AddVectorParam(names.back().c_str(), values[i].offset, 0, values[i].type, values[i].columns, cb, -1, nullptr));
        }
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
    }
    // `floats(offset)`: the 4 stream floats of the value at that offset.
    ExactStream Stream(const std::function<std::vector<float>(int)>& floats) const
    {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF);
        const GpuProgramParameters::ConstantBuffer& cb = params[0].GetConstantBuffers()[0];
        for (size_t position = 0; position < cb.valueParams.size(); ++position)
        {
            s.Word((1u << 16) | uint32_t(position));
            const std::vector<float> f = floats(cb.valueParams[position].index);
            s.Floats(f.data(), 4);
        }
        s.Word(0xFFFF);
        s.Tail();
        return ExactStream(s.bytes);
    }
    // What the whole stream's walk leaves in the buffer: each value in
    // position order, converted by its type, the later one winning.
    std::vector<uint8_t> Walked(const std::function<std::vector<float>(int)>& floats) const
    {
        std::vector<uint8_t> out(kSize, 0);
        const GpuProgramParameters::ConstantBuffer& cb = params[0].GetConstantBuffers()[0];
        for (size_t position = 0; position < cb.valueParams.size(); ++position)
        {
            const GpuProgramParameters::ValueParameter& p = cb.valueParams[position];
            const metal::MetalValueElement e = metal::ValueElementOf(p, uint32_t(position), cb.floatCount);
            uint8_t converted[64];
            const uint32_t bytes = metal::ConvertConstantValues(p.type, floats(p.index).data(), e.components, converted);
            std::memcpy(out.data() + p.index, converted, bytes);
        }
        return out;
    }
    uint64_t Writes() { return Constants().GetRecordWrites(Constants().RecordsOf(kShaderVertex, params[0])[0]); }

    ScopedBuiltinShaderParamNames scopedNames;
    std::vector<std::string> names;
};

TEST_F(CopiesFixture, AChangedValueOfEachKindReachesTheNextDrawAsTheWalkWritesIt)
{
    // A float vector, a half vector, an integer vector and a two-component
    // vector (the stream's last 8 bytes of its 16 are read by nobody).
    Make({{0, kShaderParamFloat, 4}, {16, kShaderParamHalf, 4}, {32, kShaderParamInt, 4}, {48, kShaderParamFloat, 2}});
    struct Case
    {
        const char* change;
        int offset;       // the value whose floats change
        float delta;      // added to all four, or only to the unread two
        bool unreadOnly;
        bool written;     // whether the draw writes the record
    };
    const Case cases[] = {
        {"the float vector", 0, 1.5f, false, true},
        {"the half vector", 16, 2.0f, false, true},
        {"the integer vector", 32, 7.0f, false, true},
        {"the two-component vector", 48, 0.25f, false, true},
        {"what nobody reads", 48, 9.0f, true, false},
        {"nothing", 0, 0.0f, false, false},
    };
    auto base = [](int offset) { return std::vector<float>{float(offset) + 1.0f, float(offset) + 2.0f, float(offset) + 3.0f, float(offset) + 4.0f}; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        auto changed = [&](int offset) {
            std::vector<float> f = base(offset);
            if (offset == c.offset)
                for (size_t i = c.unreadOnly ? 2 : 0; i < 4; ++i)
                    f[i] += c.delta;
            return f;
        };
        const ExactStream first = Stream(base), second = Stream(changed);
        // The stage remembers the base stream over a frame, then applies it
        // again with the same values: the copies are listed then.
        UseShaders(first.data.get(), nullptr);
        Draw();
        RunFrame();
        UseShaders(first.data.get(), nullptr);
        Draw();
        const uint64_t before = Writes();
        UseShaders(second.data.get(), nullptr);
        EXPECT_EQ(Writes() != before, c.written);
        Draw();
        // Back to the base stream: every value changed back lands too.
        UseShaders(first.data.get(), nullptr);
        Draw();
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_EQ(work.size(), 3u);
        EXPECT_EQ(Bound(work[0].vertex, 0, 0, kSize), Walked(base));
        EXPECT_EQ(Bound(work[1].vertex, 0, 0, kSize), Walked(changed));
        EXPECT_EQ(Bound(work[2].vertex, 0, 0, kSize), Walked(base));
    }
}

TEST_F(CopiesFixture, ValuesLandingOnTheSameBytesKeepTheWalksOrder)
{
    // Two vectors at one offset: the one the walk writes last wins, also
    // when only the other changed.
    Make({{0, kShaderParamFloat, 4}, {0, kShaderParamFloat, 4}, {16, kShaderParamFloat, 4}});
    const GpuProgramParameters::ConstantBuffer& cb = params[0].GetConstantBuffers()[0];
    // The streams choose floats by offset; the two values at 0 are told
    // apart here by position instead.
    auto stream = [&](float first, float second, float third) {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF);
        bool seenZero = false;
        for (size_t position = 0; position < cb.valueParams.size(); ++position)
        {
            s.Word((1u << 16) | uint32_t(position));
            float v = third;
            if (cb.valueParams[position].index == 0)
            {
                v = seenZero ? second : first;
                seenZero = true;
            }
            const float f[4] = {v, v, v, v};
            s.Floats(f, 4);
        }
        s.Word(0xFFFF);
        s.Tail();
        return ExactStream(s.bytes);
    };
    const ExactStream a = stream(1.0f, 2.0f, 3.0f), b = stream(5.0f, 2.0f, 3.0f), c = stream(5.0f, 6.0f, 3.0f);
    for (const ExactStream* next : {&a, &a, &b, &c, &a})
    {
        UseShaders(next->data.get(), nullptr);
        Draw();
    }
    const std::vector<mtl::RecordedWork> work = RunFrame();
    ASSERT_EQ(work.size(), 5u);
    const float expected[5] = {2.0f, 2.0f, 2.0f, 6.0f, 2.0f};
    for (size_t i = 0; i < 5; ++i)
    {
        float read[4];
        const std::vector<uint8_t> bytes = Bound(work[i].vertex, 0, 0, 16);
        std::memcpy(read, bytes.data(), 16);
        EXPECT_EQ(read[0], expected[i]) << "draw " << i;
        EXPECT_EQ(read[3], expected[i]) << "draw " << i;
    }
}

// Both stages of one shader in one block (the default kind): the vertex
// stage's buffer holds two vectors, the fragment stage's one; `other` is a
// second fragment set whose one vector lies at 16 in a 32-byte buffer.
struct TwoStagesFixture : testing::Test, metaldrawrig::DrawRig
{
    TwoStagesFixture() : other(kMemGfxDevice)
    {
        const int v = params[0].AddConstantBuffer("TwoStagesVertex", 32, 0, 0, nullptr);
        EXPECT_TRUE(params[0].AddVectorParam("_TwoStagesFirst", 0, 0, kShaderParamFloat, 4, v, -1, nullptr));
        EXPECT_TRUE(params[0].AddVectorParam("_TwoStagesSecond", 16, 0, kShaderParamFloat, 4, v, -1, nullptr));
        const int f = params[1].AddConstantBuffer("TwoStagesFragment", 16, 0, 0, nullptr);
        EXPECT_TRUE(params[1].AddVectorParam("_TwoStagesColour", 0, 0, kShaderParamFloat, 4, f, -1, nullptr));
        const int o = other.AddConstantBuffer("TwoStagesOther", 32, 0, 0, nullptr);
        EXPECT_TRUE(other.AddVectorParam("_TwoStagesColour", 16, 0, kShaderParamFloat, 4, o, -1, nullptr));
        for (GpuProgramParameters* p : {&params[0], &params[1], &other})
            p->UpdatePrepareValuesMaximumBufferSize();
    }
    // A stream of one buffer section holding one vector per value, value i
    // at position i or at positions[i].
    static ExactStream Stream(std::initializer_list<float> values, const std::vector<uint32_t>& positions = {})
    {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF);
        uint32_t position = 0;
        for (float v : values)
        {
            s.Word((1u << 16) | (position < positions.size() ? positions[position] : position));
            ++position;
            s.Floats(reinterpret_cast<const float*>(Vector(v).data()), 4);
        }
        s.Word(0xFFFF);
        s.Tail();
        return ExactStream(s.bytes);
    }

    ScopedBuiltinShaderParamNames names;
    GpuProgramParameters other;
};

TEST_F(TwoStagesFixture, EachDrawReadsItsOwnValuesWhicheverStageChanged)
{
    struct Step
    {
        const char* change;
        float first, second; // the vertex stage's two vectors
        float colour;        // the fragment stage's vector
        bool otherSet;       // the fragment stage uses the other set
    };
    const Step steps[] = {
        {"the first draw", 1.0f, 2.0f, 3.0f, false},
        {"nothing", 1.0f, 2.0f, 3.0f, false},
        {"nothing again", 1.0f, 2.0f, 3.0f, false},
        {"the vertex stage's first value", 5.0f, 2.0f, 3.0f, false},
        {"the vertex stage's value back", 1.0f, 2.0f, 3.0f, false},
        {"the fragment stage's value", 1.0f, 2.0f, 7.0f, false},
        {"the fragment stage's value back", 1.0f, 2.0f, 3.0f, false},
        {"both stages", 6.0f, 8.0f, 9.0f, false},
        {"nothing after both", 6.0f, 8.0f, 9.0f, false},
        {"both back", 1.0f, 2.0f, 3.0f, false},
        {"the fragment program's set", 1.0f, 2.0f, 10.0f, true},
        {"the vertex stage under the other set", 4.0f, 2.0f, 10.0f, true},
        {"the fragment program's set back", 4.0f, 2.0f, 3.0f, false},
        {"the vertex stage back under the first set", 1.0f, 2.0f, 3.0f, false},
    };
    // Over a frame boundary too: the stages remember their streams across it.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        std::vector<ExactStream> kept;
        for (const Step& s : steps)
        {
            kept.push_back(Stream({s.first, s.second}));
            kept.push_back(Stream({s.colour}));
            UseShaders(s.otherSet ? other : params[1], kept[kept.size() - 2].data.get(), kept.back().data.get());
            Draw();
        }
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_EQ(work.size(), std::size(steps));
        for (size_t i = 0; i < std::size(steps); ++i)
        {
            const Step& s = steps[i];
            EXPECT_EQ(Bound(work[i].vertex, 0, 0, 16), Vector(s.first)) << s.change;
            EXPECT_EQ(Bound(work[i].vertex, 0, 16, 16), Vector(s.second)) << s.change;
            EXPECT_EQ(Bound(work[i].fragment, 0, s.otherSet ? 16 : 0, 16), Vector(s.colour)) << s.change;
        }
    }
}

TEST_F(TwoStagesFixture, AValueChangedInOneStageWritesOnlyThatStagesRecord)
{
    const ExactStream vertexBase = Stream({1.0f, 2.0f}), vertexChanged = Stream({5.0f, 2.0f});
    const ExactStream fragmentBase = Stream({3.0f}), fragmentChanged = Stream({7.0f});
    auto record = [&](int stage) { return Constants().RecordsOf(stage, params[stage == kShaderVertex ? 0 : 1])[0]; };
    for (int i = 0; i < 3; ++i)
    {
        UseShaders(params[1], vertexBase.data.get(), fragmentBase.data.get());
        Draw();
    }
    struct Case
    {
        const char* change;
        const ExactStream& vertexValues;
        const ExactStream& fragmentValues;
        bool vertexWritten, fragmentWritten;
    };
    const Case cases[] = {
        {"the vertex stage", vertexChanged, fragmentBase, true, false},
        {"the fragment stage", vertexChanged, fragmentChanged, false, true},
        {"both", vertexBase, fragmentBase, true, true},
        {"nothing", vertexBase, fragmentBase, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        const uint64_t vertexWrites = Constants().GetRecordWrites(record(kShaderVertex));
        const uint64_t fragmentWrites = Constants().GetRecordWrites(record(kShaderFragment));
        UseShaders(params[1], c.vertexValues.data.get(), c.fragmentValues.data.get());
        EXPECT_EQ(Constants().GetRecordWrites(record(kShaderVertex)) != vertexWrites, c.vertexWritten);
        EXPECT_EQ(Constants().GetRecordWrites(record(kShaderFragment)) != fragmentWrites, c.fragmentWritten);
        Draw();
    }
    RunFrame();
}
// A stream's resource tail: texture records (at slots from `firstSlot`),
// buffer records and sampler records.
struct TailRecords
{
    uint32_t textures = 0;
    uint32_t buffers = 0;
    uint32_t samplers = 0;
    uint32_t firstSlot = 0;
};
// The bytes of `values` with its 16 tail bytes replaced by `tail`'s records.
std::vector<uint8_t> WithTail(const ExactStream& values, const TailRecords& tail)
{
    metaldrawrig::ValueStream s;
    s.bytes.assign(values.data.get(), values.data.get() + values.size - 16);
    s.Word(tail.textures);
    for (uint32_t t = 0; t < tail.textures; ++t)
        for (uint32_t w : {tail.firstSlot + t, tail.firstSlot + t, 0u, 900u + t})
            s.Word(w);
    for (uint32_t b = 0; b < tail.buffers; ++b)
    {
        s.Word(b);
        s.Word(77u);
    }
    s.Word(0xFFFFFFFFu);
    s.Word(tail.samplers);
    for (uint32_t i = 0; i < tail.samplers; ++i)
    {
        s.Word(0x11u);
        s.Word(i);
    }
    s.Word(0);
    return s.bytes;
}

// Both stages' streams are applied by the plan of their sets: every draw
// reads exactly what the whole walk of both streams leaves, from the same
// place as after the walk, however the streams changed and whatever else
// happened between draws, also for a pair of sets that write the same
// record (the fragment stage's values must land after the vertex stage's,
// as the walk puts them).
struct StagePairFixture : TwoStagesFixture
{
    StagePairFixture() : shared(kMemGfxDevice)
    {
        // The vertex set's buffer, its second vector overwritten by the colour.
        const int b = shared.AddConstantBuffer("TwoStagesVertex", 32, 0, 0, nullptr);
        EXPECT_TRUE(shared.AddVectorParam("_TwoStagesColour", 16, 0, kShaderParamFloat, 4, b, -1, nullptr));
        shared.UpdatePrepareValuesMaximumBufferSize();
    }
    struct Step
    {
        const char* change;
        std::vector<float> vertex; // the vertex stream's vectors (one: a shorter stream)
        float colour;
        const GpuProgramParameters* fragmentSet;
        // What happens after the step's draw.
        std::function<void(StagePairFixture&)> after = [](StagePairFixture&) {};
        // Another colour applied first, in the same draw (NaN: none).
        float colourBefore = std::numeric_limits<float>::quiet_NaN();
        // The vertex values' positions (empty: 0 and 1).
        std::vector<uint32_t> positions = {};
        // Whole streams in place of the ones the values make (empty: none).
        std::vector<uint8_t> vertexBytes = {};
        std::vector<uint8_t> fragmentBytes = {};
    };
    // Each draw's bytes of the vertex stage's buffer and of the fragment
    // set's colour, and whether each stage reads another buffer or offset
    // than the draw before; with `walk`, every stream is applied by the
    // whole walk and every draw binds by walking all slots.
    std::vector<std::vector<uint8_t>> Run(const std::vector<Step>& steps, bool walk)
    {
        d.device->SetValuePlanUsed(!walk);
        Constants().SetSettledBlockUsed(!walk);
        std::vector<ExactStream> kept;
        kept.reserve(3 * steps.size());
        for (const Step& s : steps)
        {
            if (!s.vertexBytes.empty())
                kept.emplace_back(s.vertexBytes);
            else
                kept.push_back(s.vertex.size() == 1 ? Stream({s.vertex[0]}, s.positions) : Stream({s.vertex[0], s.vertex[1]}, s.positions));
            const uint8_t* vertex = kept.back().data.get();
            if (walk)
            {
                Constants().ForgetAppliedValues(kShaderVertex);
                Constants().ForgetAppliedValues(kShaderFragment);
            }
            if (!std::isnan(s.colourBefore))
            {
                kept.push_back(Stream({s.colourBefore}));
                UseShaders(*s.fragmentSet, vertex, kept.back().data.get());
            }
            if (!s.fragmentBytes.empty())
                kept.emplace_back(s.fragmentBytes);
            else
                kept.push_back(Stream({s.colour}));
            UseShaders(*s.fragmentSet, vertex, kept.back().data.get());
            Draw();
            s.after(*this);
        }
        d.device->SetValuePlanUsed(true);
        Constants().SetSettledBlockUsed(true);
        const std::vector<mtl::RecordedWork> work = RunFrame();
        std::vector<std::vector<uint8_t>> read;
        for (size_t i = 0; i < work.size() && i < steps.size(); ++i)
        {
            std::vector<uint8_t> bytes = Bound(work[i].vertex, 0, 0, 32);
            // `other` and `shared` hold the colour at 16, every other set at 0.
            const bool colourAt16 = steps[i].fragmentSet == &other || steps[i].fragmentSet == &shared;
            const std::vector<uint8_t> colour = Bound(work[i].fragment, 0, colourAt16 ? 16 : 0, 16);
            bytes.insert(bytes.end(), colour.begin(), colour.end());
            // The textures and samplers each stage's tail bound.
            for (const mtl::SharedBoundResources mtl::RecordedWork::*stage : {&mtl::RecordedWork::vertex, &mtl::RecordedWork::fragment})
                for (size_t slot = 0; slot < 3; ++slot)
                {
                    const void* bound[2] = {(work[i].*stage)->textures[slot].get(), (work[i].*stage)->samplers[slot].get()};
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(bound);
                    bytes.insert(bytes.end(), b, b + sizeof(bound));
                }
            for (const mtl::SharedBoundResources mtl::RecordedWork::*stage : {&mtl::RecordedWork::vertex, &mtl::RecordedWork::fragment})
            {
                const mtl::BoundResources& now = *(work[i].*stage);
                const bool moved = i == 0 || now.buffers[0] != (work[i - 1].*stage)->buffers[0] ||
                                   now.bufferOffsets[0] != (work[i - 1].*stage)->bufferOffsets[0];
                bytes.push_back(moved ? 1 : 0);
            }
            read.push_back(bytes);
        }
        return read;
    }
    // Each draw of the steps as after the whole walk; twice, the second
    // time the stages start from what they kept over a frame's end.
    void ExpectEveryDrawAsTheWalk(const std::vector<Step>& steps)
    {
        // Slots no stream sets keep what earlier draws bound: the reference
        // is the walk's second run, which starts, as each run below does,
        // from what a whole run of the steps left bound.
        Run(steps, true);
        const std::vector<std::vector<uint8_t>> reference = Run(steps, true);
        for (int frame = 0; frame < 2; ++frame)
        {
            SCOPED_TRACE(frame);
            const std::vector<std::vector<uint8_t>> read = Run(steps, false);
            ASSERT_EQ(read.size(), steps.size());
            ASSERT_EQ(reference.size(), steps.size());
            for (size_t i = 0; i < steps.size(); ++i)
                EXPECT_EQ(read[i], reference[i]) << steps[i].change;
        }
    }
    GpuProgramParameters shared;
};

TEST_F(StagePairFixture, EveryDrawReadsWhatTheWholeWalkOfBothStreamsLeaves)
{
    const GpuProgramParameters* own = &params[1];
    auto atPositions = [own](const char* change, std::vector<uint32_t> positions) {
        Step step{change, {1.0f, 2.0f}, 3.0f, own};
        step.positions = std::move(positions);
        return step;
    };
    const std::vector<Step> steps = {
        {"the first draw", {1.0f, 2.0f}, 3.0f, own},
        {"nothing", {1.0f, 2.0f}, 3.0f, own},
        {"the vertex stage", {5.0f, 2.0f}, 3.0f, own},
        {"the fragment stage", {5.0f, 2.0f}, 7.0f, own},
        {"both stages", {6.0f, 8.0f}, 9.0f, own},
        {"nothing after both", {6.0f, 8.0f}, 9.0f, own},
        {"both back", {1.0f, 2.0f}, 3.0f, own},
        {"the fragment layout replaced under a change of both", {4.0f, 2.0f}, 10.0f, &other},
        {"the vertex stage under the other layout", {4.0f, 11.0f}, 10.0f, &other},
        {"the fragment stage under the other layout", {4.0f, 11.0f}, 12.0f, &other},
        {"the own layout back", {4.0f, 11.0f}, 12.0f, own},
        {"a shorter vertex stream", {13.0f}, 12.0f, own},
        {"the whole vertex stream back", {13.0f, 14.0f}, 15.0f, own},
        // The colour lands on the vertex stage's second vector.
        {"a set writing the vertex stage's buffer", {1.0f, 2.0f}, 3.0f, &shared},
        {"nothing over the shared buffer", {1.0f, 2.0f}, 3.0f, &shared},
        {"the overwritten vertex value", {1.0f, 16.0f}, 3.0f, &shared},
        {"the vertex stage's other value", {17.0f, 16.0f}, 3.0f, &shared},
        {"the colour over the shared buffer", {17.0f, 16.0f}, 18.0f, &shared},
        {"both over the shared buffer", {19.0f, 20.0f}, 21.0f, &shared},
        {"the own set back", {19.0f, 20.0f}, 21.0f, own},
        {"nothing at the end", {19.0f, 20.0f}, 21.0f, own},
        // One header word moved at a time: the one right after the first
        // end word, then the one between the values.
        atPositions("the first value at the second's position", {1, 1}),
        atPositions("nothing over repeated positions", {1, 1}),
        {"the positions back", {1.0f, 2.0f}, 3.0f, own},
        atPositions("the second value at the first's position", {0, 0}),
        {"the positions back again", {4.0f, 2.0f}, 3.0f, own},
    };
    ExpectEveryDrawAsTheWalk(steps);
}

// The plan proves a stream of its shape by the windows over its header,
// end and tail words: each window's words changed in turn (into a stream
// of another shape that is still whole), a shorter and a longer stream,
// another set of the same layout and a layout replaced, each between draws
// of the remembered shape, bind what the whole walk binds.
TEST_F(StagePairFixture, EachWindowOfTheRememberedShapeChangedInTurnBindsWhatTheWalkBinds)
{
    const GpuProgramParameters* own = &params[1];
    // The fragment set's twin: the same layout, its own stamp.
    GpuProgramParameters twin(kMemGfxDevice);
    const int f = twin.AddConstantBuffer("TwoStagesFragment", 16, 0, 0, nullptr);
    EXPECT_TRUE(twin.AddVectorParam("_TwoStagesColour", 0, 0, kShaderParamFloat, 4, f, -1, nullptr));
    twin.UpdatePrepareValuesMaximumBufferSize();
    auto bytesOf = [](const ExactStream& e) { return std::vector<uint8_t>(e.data.get(), e.data.get() + e.size); };
    // The remembered shape: vertex words at 0, 4 | 24 | 44, 48 (end word,
    // texture count) | 52, 56 (marker, sampler count); fragment words at
    // 0, 4 | 24, 28 | 32, 36.
    auto vertexWith = [&](std::vector<uint8_t> bytes) {
        Step step{"", {1.0f, 2.0f}, 3.0f, own};
        step.vertexBytes = std::move(bytes);
        return step;
    };
    auto fragmentWith = [&](std::vector<uint8_t> bytes) {
        Step step{"", {1.0f, 2.0f}, 3.0f, own};
        step.fragmentBytes = std::move(bytes);
        return step;
    };
    const ExactStream vertex = Stream({1.0f, 2.0f}), fragment = Stream({3.0f});
    struct Row
    {
        const char* change;
        Step step;
    };
    std::vector<Row> rows = {
        {"the words at 0 and 4: the first header's position", vertexWith(bytesOf(Stream({1.0f, 2.0f}, {1, 1})))},
        {"the word at 24: the second header's position", vertexWith(bytesOf(Stream({1.0f, 2.0f}, {0, 0})))},
        {"the end word at 44: a longer stream, a third value", vertexWith(bytesOf(Stream({1.0f, 2.0f, 4.0f}, {0, 1, 1})))},
        {"the texture count at 48: a vertex texture", vertexWith(WithTail(vertex, {1, 0, 0}))},
        {"the marker at 52: a vertex buffer record", vertexWith(WithTail(vertex, {0, 1, 0}))},
        {"the sampler count at 56: a vertex sampler", vertexWith(WithTail(vertex, {0, 0, 1}))},
        {"a shorter vertex stream", vertexWith(bytesOf(Stream({1.0f})))},
        {"the fragment words at 0 and 4: no colour", fragmentWith(bytesOf(Stream(std::initializer_list<float>{})))},
        {"the fragment texture count at 28: a texture", fragmentWith(WithTail(fragment, {1, 0, 0}))},
        {"the fragment marker at 32: two textures", fragmentWith(WithTail(fragment, {2, 0, 0}))},
        {"the fragment sampler count at 36: a sampler", fragmentWith(WithTail(fragment, {0, 0, 1}))},
        {"the fragment set's twin", Step{"", {1.0f, 2.0f}, 3.0f, &twin}},
        {"the fragment layout replaced", Step{"", {1.0f, 2.0f}, 3.0f, &other}},
    };
    // Each change drawn between draws of the remembered shape, with the
    // values changed on the way back too.
    std::vector<Step> steps = {{"the remembered shape", {1.0f, 2.0f}, 3.0f, own}, {"the remembered shape again", {1.0f, 2.0f}, 3.0f, own}};
    float v = 10.0f;
    for (Row& r : rows)
    {
        r.step.change = r.change;
        steps.push_back(r.step);
        steps.push_back(Step{"the remembered shape after it", {v, v + 1.0f}, v + 2.0f, own});
        steps.push_back(Step{"the remembered shape once more", {v, v + 1.0f}, v + 2.0f, own});
        v += 10.0f;
    }
    ExpectEveryDrawAsTheWalk(steps);
}

TEST_F(StagePairFixture, EveryDrawReadsWhatTheWholeWalkLeavesWhateverHappenedBetweenDraws)
{
    const GpuProgramParameters* own = &params[1];
    const float junk[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
    // Another write into a record the plan wrote: its bytes are the plan's
    // no longer.
    auto overwrite = [junk](int stage, const GpuProgramParameters& set) {
        return [junk, stage, &set](StagePairFixture& f) { f.Constants().WriteConstant(f.Constants().RecordsOf(stage, set)[0], 0, junk, 16); };
    };
    // A write of the very bytes the colour's record holds: counted, and the
    // bound block stays.
    auto rewrite = [](StagePairFixture& f) {
        f.Constants().WriteConstant(f.Constants().RecordsOf(kShaderFragment, f.params[1])[0], 0, Vector(3.0f).data(), 16);
    };
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(ZezadoDad::FastPropertyName("_TwoStagesColour"), Vector4f(40.0f, 41.0f, 42.0f, 43.0f), 0);
    const std::vector<Step> steps = {
        {"the first draw", {1.0f, 2.0f}, 3.0f, own, rewrite},
        {"the same streams after a write of the bytes the record held", {1.0f, 2.0f}, 3.0f, own},
        {"nothing", {1.0f, 2.0f}, 3.0f, own, overwrite(kShaderFragment, params[1])},
        {"the same streams after the fragment record was written", {1.0f, 2.0f}, 3.0f, own, overwrite(kShaderVertex, params[0])},
        {"the same streams after the vertex record was written", {1.0f, 2.0f}, 3.0f, own,
         [&sheet](StagePairFixture& f) { f.d.device->SetShaderPropertiesCopied(sheet); }},
        {"the same streams after a property set by name", {1.0f, 2.0f}, 3.0f, own,
         [](StagePairFixture& f) { f.Constants().OnBufferStatesInvalidated(); }},
        {"a changed colour after the encoder's buffers were lost", {1.0f, 2.0f}, 5.0f, own,
         [](StagePairFixture& f) { f.Constants().OnBufferStatesInvalidated(); }},
        {"the same streams after the encoder's buffers were lost", {1.0f, 2.0f}, 5.0f, own,
         [](StagePairFixture& f) {
             f.Constants().SyncScratchArea();
             f.Constants().ResetScratchArea();
         }},
        {"a changed vertex value in a block moving to a new area", {6.0f, 2.0f}, 5.0f, own},
        {"the other layout with the shared record", {6.0f, 2.0f}, 7.0f, &shared, overwrite(kShaderVertex, params[0])},
        {"the shared record written between draws", {6.0f, 2.0f}, 7.0f, &shared},
        {"a shorter vertex stream over the shared record", {8.0f}, 7.0f, &shared},
        {"the own set back", {8.0f, 9.0f}, 10.0f, own},
        {"a colour written twice in one draw", {8.0f, 9.0f}, 11.0f, own, [](StagePairFixture&) {}, 12.0f},
        {"the colour the draw before held, after another", {8.0f, 9.0f}, 11.0f, own, [](StagePairFixture&) {}, 13.0f},
        {"both stages after a colour written twice", {14.0f, 9.0f}, 15.0f, own,
         [](StagePairFixture& f) { f.Constants().SetBuffer(kShaderFragment, 0, nullptr, 0, true); }, 11.0f},
        {"a changed colour after a slot was emptied", {14.0f, 9.0f}, 16.0f, own, [](StagePairFixture& f) { f.d.device->ResetBuffers(); }},
        {"a changed colour after the slots were forgotten", {14.0f, 9.0f}, 17.0f, own},
        {"a changed vertex value after a settled draw", {18.0f, 9.0f}, 17.0f, own},
        {"nothing at the end", {18.0f, 9.0f}, 17.0f, own},
    };
    ExpectEveryDrawAsTheWalk(steps);
}

// Draw after draw the block moves on inside its buffer until the buffer is
// full and it moves to a new one in the middle of the frame: every draw
// still reads what the whole walk and a walk of every slot leave.
TEST_F(StagePairFixture, DrawsThatFillTheBlocksBufferAndSpillIntoANewOneReadWhatTheWalkLeaves)
{
    // Native buffers of one area each, so every new area is a new buffer;
    // the device's own scratch buffer is given back however the test ends.
    struct OwnScratch
    {
        explicit OwnScratch(ConstantBuffersMetal& c)
            : constants(c), previous(c.GetScratchBuffer()),
              scratch(MetalScratchBuffer::kTypeShared, uint32_t(ConstantBuffersMetal::kAreaGranularity), 4, 1, 0)
        {
            constants.SetScratchBuffer(&scratch);
        }
        ~OwnScratch() { constants.SetScratchBuffer(previous); }
        ConstantBuffersMetal& constants;
        MetalScratchBuffer* previous;
        MetalScratchBuffer scratch;
    };
    OwnScratch own(Constants());
    // Every draw changes both stages, so every draw moves the block; one
    // area holds fewer than this many moves of it.
    const int draws = ConstantBuffersMetal::kAreaGranularity / ConstantBuffersMetal::kAlignment + 16;
    int spills = 0;
    const MetalScratchBufferArea* area = &Constants().GetBlock(kMetalCbDefault).area;
    const mtl::Buffer* buffer = nullptr;
    auto watch = [&spills, &buffer, area](StagePairFixture&) {
        spills += buffer != nullptr && area->buffer.get() != buffer ? 1 : 0;
        buffer = area->buffer.get();
    };
    std::vector<Step> steps;
    for (int i = 0; i < draws; ++i)
        steps.push_back(Step{"a draw", {float(i), float(i % 7)}, float(i % 5), &params[1], watch});
    ExpectEveryDrawAsTheWalk(steps);
    // Each of the two runs of the plan moved to a new buffer mid-frame.
    EXPECT_GE(spills, 2);
}

// The steady draw compares its values with the bound block where the last
// draw left it and copies that block to fresh space at the first change.
// After each way a block can be left between draws, draws that change
// every value, none, the first alone and the last alone each read what the
// whole walk and a walk of every slot leave.
TEST_F(StagePairFixture, EachWayTheBoundBlockIsLeftBetweenDrawsIsFollowedByWhatTheWalkLeaves)
{
    // Memory the CPU cannot write (private storage), swapped in for the
    // device's scratch buffer by a step and given back by a later one or
    // by the test's end.
    struct PrivateScratch
    {
        explicit PrivateScratch(ConstantBuffersMetal& c)
            : constants(c), cpu(c.GetScratchBuffer()),
              scratch(MetalScratchBuffer::kTypeGpuOnly, uint32_t(ConstantBuffersMetal::kAreaGranularity), 4, 1, 0x20)
        {
        }
        ~PrivateScratch() { constants.SetScratchBuffer(cpu); }
        ConstantBuffersMetal& constants;
        MetalScratchBuffer* cpu;
        MetalScratchBuffer scratch;
    };
    PrivateScratch gpuOnly(Constants());
    struct Leave
    {
        const char* how;
        std::function<void(StagePairFixture&)> after;
        const GpuProgramParameters* fragmentSet;
        // After the draw that changed a value (none: nothing to check).
        std::function<void(StagePairFixture&)> afterChange = nullptr;
    };
    const Leave ways[] = {
        {"bound", [](StagePairFixture&) {}, &params[1]},
        // The block copied and restored around the clear's own draw.
        {"after a clear drawn inside the pass", [](StagePairFixture& f) { f.d.device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1, 0); },
         &params[1]},
        {"after the encoder ended (the next draw begins another)", [](StagePairFixture& f) { f.d.device->GetContext().EndEncoding(); },
         &params[1]},
        {"after the encoder's buffer state was lost", [](StagePairFixture& f) { f.Constants().OnBufferStatesInvalidated(); }, &params[1]},
        // The next copy of the block does not fit its area and goes to a new
        // one, which is reserved for it (the ended area has no size left).
        {"at its area's end",
         [](StagePairFixture& f) {
             f.Constants().SyncScratchArea();
             f.Constants().ResetScratchArea();
         },
         &params[1], [](StagePairFixture& f) { EXPECT_NE(f.Constants().GetBlock(kMetalCbDefault).area.size, 0u) << "a new area"; }},
        {"after the fragment layout was replaced", [](StagePairFixture&) {}, &other},
        {"after the own layout came back", [](StagePairFixture&) {}, &params[1]},
        {"in a new area after the constants' frame reset", [](StagePairFixture& f) { f.Constants().Reset(); }, &params[1]},
        {"in memory the CPU cannot write",
         [&gpuOnly](StagePairFixture& f) {
             f.Constants().SetScratchBuffer(&gpuOnly.scratch);
             f.Constants().Reset();
         },
         &params[1]},
        {"back in memory the CPU writes",
         [&gpuOnly](StagePairFixture& f) {
             f.Constants().SetScratchBuffer(gpuOnly.cpu);
             f.Constants().Reset();
         },
         &params[1]},
    };
    struct Change
    {
        const char* what;
        float first, second, colour; // added to the draw before's values
    };
    const Change changes[] = {
        {"every value", 1.0f, 1.0f, 1.0f},
        {"nothing", 0.0f, 0.0f, 0.0f},
        {"the first value alone", 1.0f, 0.0f, 0.0f},
        {"the last value alone", 0.0f, 0.0f, 1.0f},
    };
    std::vector<std::string> names;
    names.reserve(std::size(ways) * std::size(changes) * 2);
    std::vector<Step> steps;
    float first = 1.0f, second = 2.0f, colour = 3.0f;
    for (const Leave& way : ways)
        for (const Change& change : changes)
        {
            names.push_back(std::string("the draw before, left ") + way.how + ", then " + change.what);
            steps.push_back(Step{names.back().c_str(), {first, second}, colour, way.fragmentSet, way.after});
            first += change.first;
            second += change.second;
            colour += change.colour;
            names.push_back(std::string(change.what) + " changed, " + way.how);
            const bool changed = change.first != 0.0f || change.second != 0.0f || change.colour != 0.0f;
            steps.push_back(Step{names.back().c_str(), {first, second}, colour, way.fragmentSet,
                                 changed && way.afterChange ? way.afterChange : [](StagePairFixture&) {}});
        }
    // A clear's draw is recorded among the draws: as many more at the end,
    // so every step's draw is compared.
    for (int i = 0; i < 4; ++i)
        steps.push_back(Step{"nothing at the end", {first, second}, colour, &params[1]});
    ExpectEveryDrawAsTheWalk(steps);
}

// Frames recorded while the GPU thread has run none of them: each later
// frame writes its values into constant memory of its own, so every draw
// of every frame reads its own values once the GPU runs them all.
TEST_F(StagePairFixture, FramesInFlightKeepTheirValuesWhileLaterFramesWriteTheirs)
{
    constexpr int kFrames = 3;
    constexpr int kDraws = 40;
    std::vector<ExactStream> kept;
    kept.reserve(2 * kFrames * kDraws);
    std::vector<std::shared_ptr<mtl::CommandBuffer>> frames;
    d.rig.device->PauseGpu();
    for (int f = 0; f < kFrames; ++f)
    {
        d.device->BeginFrame();
        Target();
        for (int i = 0; i < kDraws; ++i)
        {
            // Mostly the colour alone changes, as in a frame of materials.
            kept.push_back(Stream({float(f), float(i / 8)}));
            kept.push_back(Stream({float(100 * f + i)}));
            UseShaders(params[1], kept[kept.size() - 2].data.get(), kept.back().data.get());
            Draw();
        }
        frames.push_back(d.device->GetContext().GetCommandBuffer(false));
        d.device->PresentFrame();
    }
    EXPECT_EQ(d.rig.device->QueuedCommandBuffers(), kFrames);
    d.rig.device->ResumeGpu();
    d.rig.device->WaitUntilIdle();
    for (int f = 0; f < kFrames; ++f)
    {
        SCOPED_TRACE(f);
        ASSERT_NE(frames[size_t(f)], nullptr);
        const std::vector<mtl::RecordedWork> work = frames[size_t(f)]->Work();
        ASSERT_EQ(work.size(), size_t(kDraws));
        for (int i = 0; i < kDraws; ++i)
        {
            EXPECT_EQ(Bound(*work[size_t(i)].vertex, 0, 0, 16), Vector(float(f))) << i;
            EXPECT_EQ(Bound(*work[size_t(i)].vertex, 0, 16, 16), Vector(float(i / 8))) << i;
            EXPECT_EQ(Bound(*work[size_t(i)].fragment, 0, 0, 16), Vector(float(100 * f + i))) << i;
        }
    }
}

// The plan takes the device's word for its sets while the programs stay:
// sets changed by draws that applied no streams must still be planned
// again, even when the new streams have the shapes of the old ones.
TEST_F(StagePairFixture, SetsChangedByDrawsWithoutStreamsArePlannedAgain)
{
    struct Case
    {
        const char* change;
        // The fragment sets of the draws without streams, in order; the
        // last one is the set of the next draw's streams.
        std::vector<const GpuProgramParameters*> between;
        // Before them, a set laid out again (a new stamp) as `as` lays out
        // (null: none); put back after the case.
        GpuProgramParameters* laidOut = nullptr;
        const GpuProgramParameters* as = nullptr;
    };
    const Case cases[] = {
        {"another place for the colour", {&other}},
        {"the colour on the vertex stage's buffer", {&shared}},
        {"another set and the own one back", {&other, &params[1]}},
        {"the vertex set laid out again", {&params[1]}, &params[0], &params[0]},
        {"the vertex set laid out again under another set", {&other}, &params[0], &params[0]},
        {"the fragment set laid out as another", {&params[1]}, &params[1], &other},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        // Each draw's vertex buffer and fragment buffer bytes.
        auto run = [&](bool walk) {
            d.device->SetValuePlanUsed(!walk);
            const ExactStream vertexFirst = Stream({1.0f, 2.0f}), fragmentFirst = Stream({3.0f});
            const ExactStream vertexLast = Stream({4.0f, 5.0f}), fragmentLast = Stream({6.0f});
            UseShaders(params[1], vertexFirst.data.get(), fragmentFirst.data.get());
            Draw();
            const GpuProgramParameters kept = c.laidOut != nullptr ? *c.laidOut : GpuProgramParameters(kMemGfxDevice);
            if (c.laidOut != nullptr)
            {
                // A copy shares the stamp; the lay-out gives it its own.
                *c.laidOut = GpuProgramParameters(*c.as);
                c.laidOut->UpdatePrepareValuesMaximumBufferSize();
            }
            for (const GpuProgramParameters* set : c.between)
            {
                UseShaders(*set, nullptr, nullptr);
                Draw();
            }
            UseShaders(*c.between.back(), vertexLast.data.get(), fragmentLast.data.get());
            Draw();
            if (c.laidOut != nullptr)
                *c.laidOut = kept;
            d.device->SetValuePlanUsed(true);
            std::vector<std::vector<uint8_t>> read;
            for (const mtl::RecordedWork& w : RunFrame())
            {
                std::vector<uint8_t> bytes = Bound(w.vertex, 0, 0, 32);
                const std::vector<uint8_t> fragment = Bound(w.fragment, 0, 0, 32);
                bytes.insert(bytes.end(), fragment.begin(), fragment.end());
                read.push_back(bytes);
            }
            return read;
        };
        const std::vector<std::vector<uint8_t>> reference = run(true);
        const std::vector<std::vector<uint8_t>> read = run(false);
        ASSERT_EQ(reference.size(), c.between.size() + 2);
        EXPECT_EQ(read, reference);
    }
}

TEST_F(StagePairFixture, APlanWritesOnlyWhatChangedAndIsMadeAgainForAnotherShape)
{
    const ExactStream vertexBase = Stream({1.0f, 2.0f}), vertexChanged = Stream({5.0f, 2.0f}), vertexShorter = Stream({5.0f});
    // The second value's first float lies right after a header word.
    const ExactStream vertexSecondChanged = Stream({1.0f, 9.0f});
    const ExactStream vertexFirstMoved = Stream({1.0f, 2.0f}, {1, 1}), vertexSecondMoved = Stream({1.0f, 2.0f}, {0, 0});
    const ExactStream fragmentBase = Stream({3.0f}), fragmentChanged = Stream({7.0f});
    // The colour left out: the fragment stream's first header word is its end word.
    const ExactStream fragmentEmpty = Stream(std::initializer_list<float>{});
    struct Case
    {
        const char* change;
        const GpuProgramParameters& fragmentSet;
        const ExactStream& vertexValues;
        const ExactStream& fragmentValues;
        bool madeAgain;
        bool vertexWritten, fragmentWritten;
    };
    const Case cases[] = {
        {"nothing", params[1], vertexBase, fragmentBase, false, false, false},
        {"the vertex stage", params[1], vertexChanged, fragmentBase, false, true, false},
        {"the fragment stage", params[1], vertexBase, fragmentChanged, false, false, true},
        {"both", params[1], vertexChanged, fragmentChanged, false, true, true},
        // Made again, the plan compares each copy with its record, as the
        // walk writes: after the first change the block is open, and the
        // fragment stage's unchanged value goes in too.
        {"a vertex stream of another shape", params[1], vertexShorter, fragmentBase, true, true, true},
        {"the value after a header word", params[1], vertexSecondChanged, fragmentBase, false, true, false},
        {"the header word after the first end word", params[1], vertexFirstMoved, fragmentBase, true, true, true},
        {"the header word between the values", params[1], vertexSecondMoved, fragmentBase, true, true, true},
        {"a fragment set writing the vertex stage's buffer", shared, vertexBase, fragmentChanged, false, true, true},
        // Made again for the fragment stream's shape alone: nothing differs
        // from what the records hold, so nothing is written.
        {"a fragment stream of another shape", params[1], vertexBase, fragmentEmpty, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        const GpuProgramParameters* sets[kShaderTypeCount] = {};
        const uint8_t* values[kShaderTypeCount] = {};
        sets[kShaderVertex] = &params[0];
        sets[kShaderFragment] = &c.fragmentSet;
        // The base streams drawn: the records hold their values.
        UseShaders(c.fragmentSet, vertexBase.data.get(), fragmentBase.data.get());
        Draw();
        MetalValuePlan plan;
        const uint8_t* ends[kShaderTypeCount] = {};
        values[kShaderVertex] = vertexBase.data.get();
        values[kShaderFragment] = fragmentBase.data.get();
        ASSERT_TRUE(plan.Apply(Constants(), sets, values, ends));
        const int vertexRecord = Constants().RecordsOf(kShaderVertex, params[0])[0];
        const int fragmentRecord = Constants().RecordsOf(kShaderFragment, c.fragmentSet)[0];
        const uint64_t vertexWrites = Constants().GetRecordWrites(vertexRecord);
        const uint64_t fragmentWrites = Constants().GetRecordWrites(fragmentRecord);
        const uint64_t builds = plan.GetBuildCount();
        values[kShaderVertex] = c.vertexValues.data.get();
        values[kShaderFragment] = c.fragmentValues.data.get();
        ASSERT_TRUE(plan.Apply(Constants(), sets, values, ends));
        EXPECT_EQ(plan.GetBuildCount() != builds, c.madeAgain);
        // The ends of the value sections: the four tail words follow.
        EXPECT_EQ(ends[kShaderVertex], c.vertexValues.data.get() + c.vertexValues.size - 16);
        EXPECT_EQ(ends[kShaderFragment], c.fragmentValues.data.get() + c.fragmentValues.size - 16);
        if (fragmentRecord == vertexRecord)
            EXPECT_NE(Constants().GetRecordWrites(vertexRecord), vertexWrites);
        else
        {
            EXPECT_EQ(Constants().GetRecordWrites(vertexRecord) != vertexWrites, c.vertexWritten);
            EXPECT_EQ(Constants().GetRecordWrites(fragmentRecord) != fragmentWrites, c.fragmentWritten);
        }
        Draw();
        RunFrame();
    }
}

TEST_F(StagePairFixture, APlanOfAStageAloneOrOfNoStreamWritesTheWalksBytes)
{
    const ExactStream vertexValues = Stream({1.0f, 2.0f}), fragmentValues = Stream({3.0f});
    struct Case
    {
        const char* stages;
        bool vertex, fragment;
    };
    const Case cases[] = {{"the vertex stage alone", true, false}, {"the fragment stage alone", false, true}, {"no stream", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stages);
        const GpuProgramParameters* sets[kShaderTypeCount] = {};
        const uint8_t* values[kShaderTypeCount] = {};
        sets[kShaderVertex] = &params[0];
        sets[kShaderFragment] = &params[1];
        values[kShaderVertex] = c.vertex ? vertexValues.data.get() : nullptr;
        values[kShaderFragment] = c.fragment ? fragmentValues.data.get() : nullptr;
        UseShaders(nullptr, nullptr);
        // Registered, nothing written yet.
        const uint64_t writes = Constants().GetWriteCount();
        MetalValuePlan plan;
        const uint8_t* ends[kShaderTypeCount] = {};
        ASSERT_TRUE(plan.Apply(Constants(), sets, values, ends));
        EXPECT_EQ(ends[kShaderVertex], c.vertex ? vertexValues.data.get() + vertexValues.size - 16 : nullptr);
        EXPECT_EQ(ends[kShaderFragment], c.fragment ? fragmentValues.data.get() + fragmentValues.size - 16 : nullptr);
        EXPECT_EQ(Constants().GetWriteCount() != writes, c.vertex || c.fragment);
        Draw();
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_EQ(work.size(), 1u);
        if (c.vertex)
        {
            EXPECT_EQ(Bound(work[0].vertex, 0, 0, 16), Vector(1.0f));
            EXPECT_EQ(Bound(work[0].vertex, 0, 16, 16), Vector(2.0f));
        }
        if (c.fragment)
        {
            EXPECT_EQ(Bound(work[0].fragment, 0, 0, 16), Vector(3.0f));
        }
    }
    // A null table, or no place for the ends: refused, nothing written.
    const uint8_t* ends[kShaderTypeCount] = {};
    const GpuProgramParameters* sets[kShaderTypeCount] = {};
    MetalValuePlan plan;
    EXPECT_FALSE(plan.Apply(Constants(), nullptr, nullptr, ends));
    EXPECT_FALSE(plan.Apply(Constants(), sets, nullptr, nullptr));
}
// A stage with a stream but no set is no stage of the plan: left out at
// every Apply, also once the plan of the other stage is held.
TEST_F(StagePairFixture, AStreamWithoutItsSetIsLeftOutAtEveryApply)
{
    const ExactStream vertexValues = Stream({1.0f, 2.0f}), fragmentValues = Stream({3.0f});
    for (const int without : {kShaderVertex, kShaderFragment})
    {
        SCOPED_TRACE(without);
        const GpuProgramParameters* sets[kShaderTypeCount] = {};
        const uint8_t* values[kShaderTypeCount] = {};
        sets[kShaderVertex] = &params[0];
        sets[kShaderFragment] = &params[1];
        sets[without] = nullptr;
        values[kShaderVertex] = vertexValues.data.get();
        values[kShaderFragment] = fragmentValues.data.get();
        UseShaders(nullptr, nullptr);
        MetalValuePlan plan;
        for (int apply = 0; apply < 3; ++apply)
        {
            SCOPED_TRACE(apply);
            const uint8_t* ends[kShaderTypeCount] = {};
            const GfxTextureParam* textures[kShaderTypeCount] = {};
            ASSERT_EQ(plan.Apply(Constants(), sets, values, ends, textures), MetalValuePlan::kApplied);
            EXPECT_EQ(ends[kShaderVertex], without == kShaderVertex ? nullptr : vertexValues.data.get() + vertexValues.size - 16);
            EXPECT_EQ(ends[kShaderFragment], without == kShaderFragment ? nullptr : fragmentValues.data.get() + fragmentValues.size - 16);
        }
        Draw();
        RunFrame();
    }
}
// A steady plan proves both stages' resource tails with their shapes when
// each stage has at most one texture and no buffer or sampler record: it
// then hands each stage's texture record; any other tail, or a caller
// that takes no records, gets the value sections' ends to walk the tails.
TEST_F(StagePairFixture, ASteadyPlanHandsTheTextureRecordsOfPlainTailsAndTheEndsOfOthers)
{
    using Tail = TailRecords;
    // The stream of `values`, its tail replaced by `tail`'s records, at slots from 2.
    auto withTail = [](const ExactStream& values, Tail tail) {
        tail.firstSlot = 2;
        return ExactStream(WithTail(values, tail));
    };
    struct Case
    {
        const char* tails;
        Tail vertex, fragment;
        bool takesRecords;
        MetalValuePlan::Applied applied;
    };
    const Case cases[] = {
        {"no texture in either stage", {}, {}, true, MetalValuePlan::kAppliedWithTails},
        {"a fragment texture", {}, {1}, true, MetalValuePlan::kAppliedWithTails},
        {"a texture in each stage", {1}, {1}, true, MetalValuePlan::kAppliedWithTails},
        {"a vertex texture", {1}, {}, true, MetalValuePlan::kAppliedWithTails},
        {"two fragment textures", {}, {2}, true, MetalValuePlan::kApplied},
        {"a fragment sampler record", {}, {1, 0, 1}, true, MetalValuePlan::kApplied},
        {"a vertex buffer record", {0, 1}, {1}, true, MetalValuePlan::kApplied},
        {"plain tails, no place for the records", {}, {1}, false, MetalValuePlan::kApplied},
    };
    const ExactStream vertexValues = Stream({1.0f, 2.0f}), fragmentValues = Stream({3.0f});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tails);
        const ExactStream vertex = withTail(vertexValues, c.vertex), fragment = withTail(fragmentValues, c.fragment);
        const GpuProgramParameters* sets[kShaderTypeCount] = {};
        const uint8_t* values[kShaderTypeCount] = {};
        sets[kShaderVertex] = &params[0];
        sets[kShaderFragment] = &params[1];
        values[kShaderVertex] = vertex.data.get();
        values[kShaderFragment] = fragment.data.get();
        UseShaders(vertex.data.get(), fragment.data.get());
        Draw();
        MetalValuePlan plan;
        const uint8_t* ends[kShaderTypeCount] = {};
        const GfxTextureParam* textures[kShaderTypeCount] = {};
        // Made and applied, then applied steadily.
        ASSERT_EQ(plan.Apply(Constants(), sets, values, ends, c.takesRecords ? textures : nullptr), MetalValuePlan::kApplied);
        const size_t vertexLength = vertexValues.size - 16, fragmentLength = fragmentValues.size - 16;
        EXPECT_EQ(ends[kShaderVertex], vertex.data.get() + vertexLength);
        EXPECT_EQ(ends[kShaderFragment], fragment.data.get() + fragmentLength);
        std::fill(std::begin(ends), std::end(ends), nullptr);
        ASSERT_EQ(plan.Apply(Constants(), sets, values, ends, c.takesRecords ? textures : nullptr), c.applied);
        if (c.applied == MetalValuePlan::kApplied)
        {
            EXPECT_EQ(ends[kShaderVertex], vertex.data.get() + vertexLength);
            EXPECT_EQ(ends[kShaderFragment], fragment.data.get() + fragmentLength);
        }
        else
        {
            // The records follow each stage's texture count.
            const uint8_t* vertexRecord = c.vertex.textures != 0 ? vertex.data.get() + vertexLength + 4 : nullptr;
            const uint8_t* fragmentRecord = c.fragment.textures != 0 ? fragment.data.get() + fragmentLength + 4 : nullptr;
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(textures[kShaderVertex]), vertexRecord);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(textures[kShaderFragment]), fragmentRecord);
        }
        EXPECT_EQ(plan.GetBuildCount(), 1u);
        RunFrame();
    }
}
} // namespace ChangedValuesMetalTestsFile
