// The per-view globals on Metal: a program reading "ZeltoStereoGlobals"
// gets the device's copy of them at every draw, read back from the recorded
// draws. Each way the globals can change reaches the next draw; draws
// between which nothing changed them do not even compare their kilobyte.
#include "Runtime/GfxDevice/metal/Tests/MetalDrawRig.h"

#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace StereoGlobalsMetalTestsFile
{
typedef StereoGlobalsConstantBuffer Cb;

// Where the fragment program finds the globals.
constexpr int kGlobalsSlot = 1;
// A vector the fragment program reads by name from inside the globals (the
// camera position's place), so the programs' own values land in the record.
const char kProbeName[] = "_StereoGlobalsTestProbe";
constexpr int kProbeOffset = int(Cb::kCameraPositionOffset);

Matrix4x4f Filled(float first)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = first + float(i);
    return m;
}

struct StereoGlobalsFixture : testing::Test, metaldrawrig::DrawRig
{
    StereoGlobalsFixture()
    {
        const int cb = params[1].AddConstantBuffer("ZeltoStereoGlobals", int(Cb::kSize), kGlobalsSlot, 0, nullptr);
        params[1].AddVectorParam(kProbeName, kProbeOffset, 0, kShaderParamFloat, 4, cb, -1, nullptr);
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
        UseShaders(nullptr);
        // Values of their own in every place, so each change shows.
        d.device->SetViewMatrix(Filled(1.0f));
        d.device->SetProjectionMatrix(Filled(20.0f));
        d.device->UpdateViewProjectionMatrix();
        d.device->GetStereoSupport().SetStereoMatrixCommon(kMonoOrStereoscopicEyeMono, kShaderMatCameraToWorld, Filled(50.0f));
    }
    void UseShaders(const uint8_t* fragmentValues) { DrawRig::UseShaders(nullptr, fragmentValues); }
    // The globals a recorded draw read.
    static Cb BoundGlobals(const mtl::RecordedWork& work)
    {
        const std::vector<uint8_t> bytes = Bound(work.fragment, kGlobalsSlot, 0, sizeof(Cb));
        Cb out;
        std::memcpy(static_cast<void*>(&out), bytes.data(), sizeof(out));
        return out;
    }
    const Cb& Cache() { return d.device->GetStereoSupport().GetStereoGlobalsCache(0); }
    uint64_t Compares() { return Constants().GetStereoGlobalsCompareCount(); }
};

bool SameBytes(const Cb& a, const Cb& b) { return std::memcmp(&a, &b, sizeof(Cb)) == 0; }

TEST_F(StereoGlobalsFixture, EachWayOfWritingTheGlobalsReachesTheNextDraw)
{
    // A stream of the fragment program's values: the loose section, then the
    // globals' section with the probe, as PrepareValues writes it.
    auto probeStream = [](float value) {
        metaldrawrig::ValueStream s;
        s.Word(0xFFFF); // no loose values
        s.Word((1u << 16) | 0u);
        const float v[4] = {value, value, value, value};
        s.Floats(v, 4);
        s.Word(0xFFFF);
        s.Tail();
        return s.bytes;
    };
    std::vector<uint8_t> stream;
    ShaderPropertySheet sheet(kMemTempAlloc);
    struct Case
    {
        const char* how;
        bool changesCache; // else the write lands in the record's bytes only
        std::function<void(StereoGlobalsFixture&)> write;
    };
    const Case cases[] = {
        {"view matrix", true, [](StereoGlobalsFixture& f) { f.d.device->SetViewMatrix(Filled(2.0f)); }},
        {"projection", true, [](StereoGlobalsFixture& f) { f.d.device->SetProjectionMatrix(Filled(30.0f)); }},
        {"view-projection update", true, [](StereoGlobalsFixture& f) { f.d.device->UpdateViewProjectionMatrix(); }},
        {"inverted projection", true, [](StereoGlobalsFixture& f) { f.d.device->SetInvertProjectionMatrix(true); }},
        {"camera", true,
         [](StereoGlobalsFixture& f) { f.d.device->GetStereoSupport().SetStereoMatrixCommon(kMonoOrStereoscopicEyeMono, kShaderMatCameraToWorld, Filled(9.0f)); }},
        // Written through the programs' values, into the record's bytes: the
        // device's copy is still what the draw reads.
        {"a global vector set by name", false,
         [&sheet](StereoGlobalsFixture& f) {
             sheet.SetVector(ZezadoDad::FastPropertyName(kProbeName), Vector4f(-7.0f, -7.0f, -7.0f, -7.0f), 0);
             f.d.device->SetShaderPropertiesCopied(sheet);
         }},
        {"the programs' value stream", false,
         [&stream, &probeStream](StereoGlobalsFixture& f) {
             stream = probeStream(-8.0f);
             f.UseShaders(stream.data());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        Draw();
        const Cb before = Cache();
        c.write(*this);
        const uint64_t compares = Compares();
        Draw();
        EXPECT_EQ(Compares(), compares + 1) << "a changed generation is compared";
        const Cb after = Cache();
        EXPECT_EQ(!SameBytes(before, after), c.changesCache);
        const std::vector<mtl::RecordedWork> work = RunFrame();
        ASSERT_GE(work.size(), 2u);
        const Cb drawnBefore = BoundGlobals(work[work.size() - 2]);
        const Cb drawnAfter = BoundGlobals(work.back());
        EXPECT_TRUE(SameBytes(drawnAfter, after)) << "the draw after the write reads the device's globals";
        EXPECT_TRUE(SameBytes(drawnBefore, before)) << "the draw before it keeps the old ones";
        Vector4f probe;
        std::memcpy(&probe, reinterpret_cast<const uint8_t*>(&drawnAfter) + kProbeOffset, sizeof(probe));
        EXPECT_NE(probe.x, -7.0f);
        EXPECT_NE(probe.x, -8.0f);
        // Leave the programs without a stream for the next case.
        UseShaders(nullptr);
    }
}

TEST_F(StereoGlobalsFixture, DrawsWithoutAWriteBetweenThemDoNotCompareTheGlobals)
{
    Draw();
    const uint64_t compares = Compares();
    // Per-draw state that is not a global: world matrices, other programs' values.
    for (int i = 0; i < 5; ++i)
    {
        d.device->SetWorldMatrix(Filled(100.0f + float(i)));
        Draw();
    }
    EXPECT_EQ(Compares(), compares) << "no write: no compare";
    d.device->SetViewMatrix(Filled(3.0f));
    Draw();
    Draw();
    EXPECT_EQ(Compares(), compares + 1) << "one write: one compare";
    const std::vector<mtl::RecordedWork> work = RunFrame();
    ASSERT_EQ(work.size(), 8u);
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(work[i].fragment->bufferOffsets[kGlobalsSlot], work[0].fragment->bufferOffsets[kGlobalsSlot]) << "draw " << i << ": the bound block serves";
    EXPECT_TRUE(SameBytes(BoundGlobals(work[6]), Cache()));
    EXPECT_TRUE(SameBytes(BoundGlobals(work[7]), Cache()));
    EXPECT_EQ(work[7].fragment->bufferOffsets[kGlobalsSlot], work[6].fragment->bufferOffsets[kGlobalsSlot]);
}

TEST_F(StereoGlobalsFixture, ANewFrameOrNewProgramsWriteTheGlobalsAgain)
{
    d.device->SetViewMatrix(Filled(4.0f));
    Draw();
    RunFrame();
    // The frame's end gives the constants new space and forgets the records.
    Constants().Reset();
    UseShaders(nullptr);
    const uint64_t compares = Compares();
    Draw();
    EXPECT_EQ(Compares(), compares + 1);
    const std::vector<mtl::RecordedWork> work = RunFrame();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_TRUE(SameBytes(BoundGlobals(work[0]), Cache()));
}
} // namespace StereoGlobalsMetalTestsFile
