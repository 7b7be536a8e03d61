// The capability record's own functions: its defaults, the default formats
// it picks from what the device renders and the colour space, the
// compute-buffer limits, the stencil-format list, the freeing of its
// strings, and all of it through the engine's device creation.
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace GraphicsCapsRecordTestsFile
{
// GetGraphicsCaps() hands out one shared record, and two of the tests below change it: one through
// CleanupGraphicsCapsMemory, one through device creation. The reset after each test keeps those
// changes from reaching the next one. The other tests build a record of their own and leave the
// shared one alone.
class GraphicsCapsRecordTest : public ::testing::Test
{
protected:
    void TearDown() override { ResetGraphicsCapsForTests(); }
    // Sets bit 4 (value 16) in the format's mask of denied usages, the bit the default-format
    // choice looks at. The |= keeps other denials already in the mask. The format is used directly
    // as an array index, so it must lie inside the table.
    static void DenyRender(GraphicsCaps& caps, int32_t format) { caps.formatUsageDenied[format] |= 1u << 4; }
};

TEST_F(GraphicsCapsRecordTest, ANewRecordHoldsItsDefaults)
{
    auto caps = std::make_unique<GraphicsCaps>();
    EXPECT_TRUE(caps->rendererString.empty());
    EXPECT_TRUE(caps->vendorString.empty());
    for (const core::string& version : caps->versionStrings)
        EXPECT_TRUE(version.empty());
    EXPECT_EQ(caps->videoMemoryMB, 16.0f);
    EXPECT_EQ(caps->shaderCapsBits, 1u);
    EXPECT_EQ(caps->maxComputeBufferInputs, 0);
    for (int32_t limit : caps->maxComputeBufferInputsPerStage)
        EXPECT_EQ(limit, 0);
    EXPECT_TRUE(caps->stencilFormats.empty());
    EXPECT_FALSE(caps->IsStencilFormatSupported(92));
    EXPECT_FALSE(caps->hasMemorylessRenderTargets);
    EXPECT_FALSE(caps->allowReadbackOfFormat69);
    EXPECT_FALSE(caps->renderTextureFormat29Allowed);
    EXPECT_FALSE(caps->hasPrePassRenderLoop);
    EXPECT_FALSE(caps->hasDeferredRenderLoop);
    // The default formats, by kind and colour space (3: the current one).
    struct Case
    {
        int32_t kind;
        int32_t colorSpace;
        int32_t format;
    };
    // On a new record, colour space 3 gives the same LDR answer as 0 (format 8), so the current
    // space starts as 0. Kind 1 answers 48 whichever space is asked for. Kinds 5 and -1 lie
    // outside the known ones and answer 0 instead of reading past the table.
    const Case cases[] = {{0, 0, 8}, {0, 1, 4}, {0, 3, 8}, {1, 3, 48}, {1, 0, 48}, {2, 3, 92}, {3, 3, 90}, {4, 3, 141}, {5, 3, 0}, {-1, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(caps->GetGraphicsFormat(c.kind, c.colorSpace), c.format) << c.kind << "/" << c.colorSpace;
}

TEST_F(GraphicsCapsRecordTest, TheHDRDefaultIsTheFirstRenderableOfItsPreferences)
{
    struct Case
    {
        int32_t hdrMode;
        std::vector<int32_t> notRenderable;
        int32_t hdr;
    };
    // Mode 2 tries 74, then 48, then 52. Modes 0 and 1 start at 48, so {0, {48}} gives 52 even
    // though 74 is still renderable. With 48 and 52 both denied, mode 0 ends at 8.
    const Case cases[] = {{2, {}, 74}, {0, {}, 48}, {2, {74}, 48}, {0, {48}, 52}, {2, {74, 48}, 52}, {0, {48, 52}, 8}, {1, {}, 48}};
    for (const Case& c : cases)
    {
        auto caps = std::make_unique<GraphicsCaps>();
        for (int32_t format : c.notRenderable)
            DenyRender(*caps, format);
        // The choice is made here and stored, so the denials have to be in the record before this
        // call.
        caps->InitDefaultFormat(0, c.hdrMode);
        EXPECT_EQ(caps->GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 3), c.hdr) << c.hdrMode << " " << c.notRenderable.size();
    }
}

TEST_F(GraphicsCapsRecordTest, TheLDRDefaultFollowsTheColourSpace)
{
    auto caps = std::make_unique<GraphicsCaps>();
    caps->defaultFormatLDR[0] = 59;  // the device's pair
    caps->defaultFormatLDR[1] = 57;
    // Makes colour space 1 the current one, so a query for space 3 now reads the second entry of
    // the pair, 57.
    caps->InitDefaultFormat(1, 0);
    EXPECT_EQ(caps->GetGraphicsFormat(0, 3), 57);
    EXPECT_EQ(caps->GetGraphicsFormat(0, 0), 59) << "a named colour space answers its own format";
    EXPECT_EQ(caps->GetGraphicsFormat(0, 1), 57);
    // Moves the current space back to 0 without touching the pair: the answer for space 3 goes
    // from 57 to 59.
    caps->UpdateDefaultLDRFormat(0);
    EXPECT_EQ(caps->GetGraphicsFormat(0, 3), 59);
    caps->SetDefaultHDRFormat(74);
    EXPECT_EQ(caps->GetGraphicsFormat(1, 0), 74);
    EXPECT_EQ(caps->GetGraphicsFormat(0, 3), 59) << "setting the HDR default leaves the LDR one";
}

TEST_F(GraphicsCapsRecordTest, ComputeBufferLimitsCopyTheKernelLimitAndCapTheSixthStage)
{
    // The cap starts above 32: an input of 32 passes unchanged, while 64 gives 64 to stages 0 to 4
    // and 32 to stage 5.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {8, 8}, {32, 32}, {64, 32}};
    for (const auto& [inputs, sixth] : cases)
    {
        auto caps = std::make_unique<GraphicsCaps>();
        caps->maxComputeBufferInputs = inputs;
        caps->FillDefaultComputeBufferInputsLimits();
        for (int stage = 0; stage < 5; ++stage)
            EXPECT_EQ(caps->maxComputeBufferInputsPerStage[stage], inputs) << stage;
        EXPECT_EQ(caps->maxComputeBufferInputsPerStage[5], sixth) << inputs;
    }
}

TEST_F(GraphicsCapsRecordTest, StencilFormatsAreThoseListed)
{
    auto caps = std::make_unique<GraphicsCaps>();
    caps->stencilFormats.push_back(92);
    caps->stencilFormats.push_back(94);
    EXPECT_TRUE(caps->IsStencilFormatSupported(92));
    EXPECT_TRUE(caps->IsStencilFormatSupported(94));
    // 93 lies between the two listed formats, so a range check in place of a list lookup would
    // fail here.
    EXPECT_FALSE(caps->IsStencilFormatSupported(93));
    EXPECT_FALSE(caps->IsStencilFormatSupported(0));
}

TEST_F(GraphicsCapsRecordTest, ClearMemoryEmptiesTheStrings)
{
    // The cleanup function is static and works on the shared record, so this test has to fill that
    // one.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.rendererString = "A GPU whose name is longer than any short-string buffer";
    caps.vendorString = "A vendor whose name is also longer than a short string";
    caps.versionStrings[2] = "OpenGL ES 3.2 driver version 23.2.1 build 1234567890";
    GraphicsCaps::CleanupGraphicsCapsMemory();
    EXPECT_TRUE(caps.rendererString.empty());
    EXPECT_TRUE(caps.vendorString.empty());
    EXPECT_TRUE(caps.versionStrings[2].empty());
    // Emptying a string can leave its buffer allocated. The text above is 55 characters long, so a
    // capacity under 32 shows that the buffer itself was released.
    EXPECT_LT(caps.rendererString.capacity(), 32u) << "the storage is given back";
}

TEST_F(GraphicsCapsRecordTest, DeviceCreationInitialisesTheDefaultsFromWhatTheDeviceRenders)
{
    // The boot configuration is global, so it is emptied before the test as well as after it. The
    // key must be in place before InitializeGfxDevice runs.
    BootConfig::GetGlobalConfig().RemoveAll();
    BootConfig::GetGlobalConfig().Set("force-gfx-direct", "1");
    // What the (recording) device reports of itself: a linear project's
    // LDR pair, no RGBA16 SFloat rendering, 40 compute buffers.
    RecordingGfxDeviceOptions options;
    options.caps.UpdateDefaultLDRFormat(1);
    DenyRender(options.caps, 48);
    options.caps.maxComputeBufferInputs = 40;
    {
        // The factory has to outlive both InitializeGfxDevice and DestroyGfxDevice, hence the
        // inner scope.
        ScopedRecordingGfxDeviceFactory factory(options);
        ASSERT_NE(nullptr, InitializeGfxDevice());
        // With 48 denied, the HDR choice moves on to 52. The 40 compute buffers reach stage 0
        // whole and are cut to 32 for stage 5.
        EXPECT_EQ(GetGraphicsCaps().GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 3), 52);
        EXPECT_EQ(GetGraphicsCaps().GetGraphicsFormat(GraphicsCaps::kDefaultFormatLDR, 3), 4);
        EXPECT_EQ(GetGraphicsCaps().maxComputeBufferInputsPerStage[0], 40);
        EXPECT_EQ(GetGraphicsCaps().maxComputeBufferInputsPerStage[5], 32);
        DestroyGfxDevice();
    }
    SetThreadedGfxDevice(nullptr);
    BootConfig::GetGlobalConfig().RemoveAll();
}
} // namespace GraphicsCapsRecordTestsFile
