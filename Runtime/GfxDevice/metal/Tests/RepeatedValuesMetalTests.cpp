// A stage's value stream given again for the next draw: not written when
// its buffers still hold what it wrote, written whenever something else
// wrote them since. What each draw reads is read back from the recorded
// draws: always what applying the stream every time would leave.
#include "Runtime/GfxDevice/metal/Tests/MetalDrawRig.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/Testing/ScopedBuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace RepeatedValuesMetalTestsFile
{
constexpr int kVertexSlot = 0;
// The vertex buffer: view-projection at 0 (a value of the stream that the
// draw path also writes, on a view change, at the same place), the world
// matrix at 64 (written by the draw path before every draw, not in the
// stream) and a tint at 128.
constexpr size_t kViewProjection = 0, kWorld = 64, kTint = 128, kBufferSize = 144;
const char kTintName[] = "_RepeatedValuesTint";

Matrix4x4f Filled(float first)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = first + float(i);
    return m;
}

std::vector<uint8_t> BytesOf(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

struct RepeatedValuesFixture : testing::Test, metaldrawrig::DrawRig
{
    RepeatedValuesFixture()
    {
        const int cb = params[0].AddConstantBuffer("RepeatedValuesVertexCB", int(kBufferSize), kVertexSlot, 0, nullptr);
        EXPECT_TRUE(params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(5), int(kViewProjection), 0, kShaderParamFloat, 4, 4, cb, -1, 1, nullptr));
        EXPECT_TRUE(params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(0), int(kWorld), 0, kShaderParamFloat, 4, 4, cb, -1, 1, nullptr));
        EXPECT_EQ(params[0].GetConstantBuffers()[0].valueParams.size(), 1u) << "the view-projection is a value too, the world matrix is not";
        EXPECT_TRUE(params[0].AddVectorParam(kTintName, int(kTint), 0, kShaderParamFloat, 4, cb, -1, nullptr));
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
        d.device->SetViewMatrix(Filled(1.0f));
        d.device->SetProjectionMatrix(Filled(20.0f));
        d.device->UpdateViewProjectionMatrix();
    }
    // The vertex stage's stream: its view-projection (the set holds it as a
    // value too) and the tint; the world matrix is not in it.
    static std::vector<uint8_t> Stream(const Matrix4x4f& viewProjection, float tint)
    {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF); // no loose values
        // The set lists its vectors before its matrices.
        s.Word((1u << 16) | 0u);
        const float t[4] = {tint, tint, tint, 1.0f};
        s.Floats(t, 4);
        s.Word((1u << 16) | 1u);
        s.Floats(viewProjection.m_Data, 16);
        s.Word(0xFFFF);
        s.Tail();
        return s.bytes;
    }
    uint64_t VertexRecordWrites() { return Constants().GetRecordWrites(Constants().RecordsOf(kShaderVertex, params[0])[0]); }

    ScopedBuiltinShaderParamNames names;
};

TEST_F(RepeatedValuesFixture, ARepeatedStreamIsWrittenAgainOnlyWhenSomethingElseWroteItsBuffersSince)
{
    const Matrix4x4f streamViewProjection = Filled(500.0f);
    const std::vector<uint8_t> stream = Stream(streamViewProjection, 0.25f);
    const std::vector<uint8_t> other = Stream(streamViewProjection, 0.75f);
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(ZezadoDad::FastPropertyName(kTintName), Vector4f(9.0f, 9.0f, 9.0f, 9.0f), 0);
    struct Case
    {
        const char* between;       // what happens after the first draw
        const std::vector<uint8_t>* second; // the stream of the second draw
        bool written;              // whether the second apply writes
        float tint;                // what the second draw reads
        bool streamViewProjection; // the stream's view-projection, else the device's
        std::function<void(RepeatedValuesFixture&)> act;
    };
    const Case cases[] = {
        {"nothing", &stream, false, 0.25f, true, [](RepeatedValuesFixture&) {}},
        {"a new world matrix", &stream, false, 0.25f, true, [](RepeatedValuesFixture& f) { f.d.device->SetWorldMatrix(Filled(700.0f)); }},
        // The draw path wrote the device's view-projection over the stream's:
        // the stream's comes back, as applying it always did.
        {"a view change", &stream, true, 0.25f, true, [](RepeatedValuesFixture& f) { f.d.device->SetViewMatrix(Filled(2.0f)); f.Draw(); }},
        {"other values", &other, true, 0.75f, true, [](RepeatedValuesFixture&) {}},
        {"a property set by name", &stream, true, 0.25f, true, [&sheet](RepeatedValuesFixture& f) { f.d.device->SetShaderPropertiesCopied(sheet); }},
        // New records: every built-in matrix is written afresh at the draw.
        {"a frame's end", &stream, true, 0.25f, false, [](RepeatedValuesFixture& f) { f.RunFrame(); f.Constants().Reset(); }},
    };
    // The first draws write the view's matrices.
    UseShaders(stream.data(), nullptr);
    Draw();
    RunFrame();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.between);
        UseShaders(stream.data(), nullptr);
        Draw();
        c.act(*this);
        const Matrix4x4f world = d.device->GetWorldMatrix();
        const uint64_t writes = VertexRecordWrites();
        UseShaders(c.second->data(), nullptr);
        EXPECT_EQ(VertexRecordWrites() != writes, c.written);
        Draw();
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_FALSE(work.empty());
        const mtl::RecordedWork& last = work.back();
        const float tint[4] = {c.tint, c.tint, c.tint, 1.0f};
        EXPECT_EQ(Bound(last.vertex, kVertexSlot, kTint, 16), BytesOf(tint, 16));
        EXPECT_EQ(Bound(last.vertex, kVertexSlot, kWorld, 64), BytesOf(world.m_Data, 64)) << "the draw's own world matrix";
        const Matrix4x4f& viewProjection =
            c.streamViewProjection ? streamViewProjection : d.device->GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj);
        EXPECT_EQ(Bound(last.vertex, kVertexSlot, kViewProjection, 64), BytesOf(viewProjection.m_Data, 64));
    }
}

// A stream without the view-projection: what the draw reads there is what
// the draw path wrote, after each way the view's matrices or the records
// can change between two draws. The draw that may repeat the one before
// and the same draw again through the whole set-up read the device's
// current view-projection and world matrix.
TEST_F(RepeatedValuesFixture, AfterEachChangeOfTheViewOrTheRecordsTheDrawReadsTheDevicesMatricesRepeatedOrNot)
{
    metaldrawrig::ValueStream empty;
    empty.Word(0xFFFF); // no loose values
    empty.Word(0xFFFF); // nothing of the buffer's values
    empty.Tail();
    struct Case
    {
        const char* between;
        bool repeats; // the draw after the change may skip the set-up
        std::function<void(RepeatedValuesFixture&)> act;
    };
    const Case cases[] = {
        {"nothing", true, [](RepeatedValuesFixture&) {}},
        {"the world matrix", true, [](RepeatedValuesFixture& f) { f.d.device->SetWorldMatrix(Filled(700.0f)); }},
        {"the view", true, [](RepeatedValuesFixture& f) {
             f.d.device->SetViewMatrix(Filled(2.0f));
             f.d.device->UpdateViewProjectionMatrix();
         }},
        {"the projection", true, [](RepeatedValuesFixture& f) {
             f.d.device->SetProjectionMatrix(Filled(30.0f));
             f.d.device->UpdateViewProjectionMatrix();
         }},
        {"the view and the projection", true, [](RepeatedValuesFixture& f) {
             f.d.device->SetViewMatrix(Filled(3.0f));
             f.d.device->SetProjectionMatrix(Filled(40.0f));
             f.d.device->UpdateViewProjectionMatrix();
         }},
        // The view's matrices are in place but the records are new: they
        // are written, though the view did not change.
        {"the records reset", false, [](RepeatedValuesFixture& f) {
             f.RunFrame();
             f.Constants().Reset();
         }},
        {"the records reset, then the view", false, [](RepeatedValuesFixture& f) {
             f.RunFrame();
             f.Constants().Reset();
             f.d.device->SetViewMatrix(Filled(5.0f));
             f.d.device->UpdateViewProjectionMatrix();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.between);
        d.device->SetWorldMatrix(Filled(600.0f));
        d.device->SetViewMatrix(Filled(1.0f));
        d.device->SetProjectionMatrix(Filled(20.0f));
        d.device->UpdateViewProjectionMatrix();
        UseShaders(empty.bytes.data(), nullptr);
        Draw();
        UseShaders(empty.bytes.data(), nullptr);
        Draw();
        c.act(*this);
        const uint64_t repeated = d.device->GetRepeatedDrawCount();
        UseShaders(empty.bytes.data(), nullptr);
        Draw();
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, c.repeats ? 1u : 0u);
        d.device->SetDrawRepeatEnabled(false);
        UseShaders(empty.bytes.data(), nullptr);
        Draw();
        d.device->SetDrawRepeatEnabled(true);
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_GE(work.size(), 2u);
        const Matrix4x4f& viewProjection = d.device->GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj);
        const Matrix4x4f& world = d.device->GetWorldMatrix();
        for (size_t i = work.size() - 2; i < work.size(); ++i)
        {
            SCOPED_TRACE(i + 2 == work.size() ? "the draw after the change" : "the whole set-up's");
            EXPECT_EQ(Bound(work[i].vertex, kVertexSlot, kViewProjection, 64), BytesOf(viewProjection.m_Data, 64));
            EXPECT_EQ(Bound(work[i].vertex, kVertexSlot, kWorld, 64), BytesOf(world.m_Data, 64));
        }
    }
}

TEST_F(RepeatedValuesFixture, DrawsOfOneStreamKeepTheirOwnWorldMatricesWithoutWritingTheStream)
{
    const std::vector<uint8_t> stream = Stream(Filled(500.0f), 0.5f);
    UseShaders(stream.data(), nullptr);
    Draw();
    UseShaders(stream.data(), nullptr);
    Draw();
    const uint64_t writes = VertexRecordWrites();
    for (int i = 0; i < 4; ++i)
    {
        d.device->SetWorldMatrix(Filled(800.0f + 16.0f * float(i)));
        UseShaders(stream.data(), nullptr);
        Draw();
    }
    EXPECT_EQ(VertexRecordWrites(), writes) << "only the world matrices changed";
    const std::vector<mtl::RecordedWork> work = RunFrame();
    ASSERT_EQ(work.size(), 6u);
    for (int i = 0; i < 4; ++i)
    {
        const Matrix4x4f world = Filled(800.0f + 16.0f * float(i));
        EXPECT_EQ(Bound(work[size_t(2 + i)].vertex, kVertexSlot, kWorld, 64), BytesOf(world.m_Data, 64)) << "draw " << 2 + i;
        const float tint[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        EXPECT_EQ(Bound(work[size_t(2 + i)].vertex, kVertexSlot, kTint, 16), BytesOf(tint, 16));
    }
}
} // namespace RepeatedValuesMetalTestsFile
