/*
 * Checks which program types each renderer accepts, how programs are created from them and how
 * parameter streams reach the device. The creation tests install fake back-end constructors,
 * choose a renderer through Options, and start a recording device whose caps list the GLES types
 * it takes. Creation then either calls a fake, which counts the call, or refuses, and the tests
 * compare both the result and the count. The remaining tests cover the start values of a program,
 * the ownership of its output parameters and the reading of texture and sampler records.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace GpuProgramTestsFile
{

namespace
{
    // Counts calls to the fake constructors, which tells a refused type from one that reached a
    // back end.
    int s_Constructed = 0;
    int s_RenderingAPI = 3;
    // The query takes a plain function, so the value to report is passed through the static above.
    int SelectedRenderingAPI() { return s_RenderingAPI; }

    // Ignores its arguments and returns a program with start values, so channel data found on it
    // later must have been set by the code that called the constructor.
    GpuProgram* FakeConstructor(ShaderGpuProgramType, const dynamic_array<uint8_t>&, CreateGpuProgramOutput&)
    {
        ++s_Constructed;
        return ZELTO_NEW(GpuProgram, kMemGfxDevice)();
    }

    // Counts the call before failing, so a null result can be told from a constructor that was not
    // reached.
    GpuProgram* FailingConstructor(ShaderGpuProgramType, const dynamic_array<uint8_t>&, CreateGpuProgramOutput&)
    {
        ++s_Constructed;
        return nullptr;
    }

    // Installs fake back-end constructors for one test and removes them after.
    class GpuProgramCreation : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            s_Constructed = 0;
            SetGLESGpuProgramConstructor(FakeConstructor);
            SetMetalGpuProgramConstructor(FakeConstructor);
        }
        void TearDown() override
        {
            SetGLESGpuProgramConstructor(nullptr);
            SetMetalGpuProgramConstructor(nullptr);
            // Options installs this query, so it is removed here together with the constructors.
            SetSelectedRenderingAPIQuery(nullptr);
        }

        // Besides building the options this sets the rendering API the query reports: 4 for Metal,
        // 3 for GLES and 0 otherwise. It must therefore run before the device starts, as it does
        // when passed straight to its constructor.
        static RecordingGfxDeviceOptions Options(GfxDeviceRenderer renderer, std::initializer_list<int> glesTypes = {})
        {
            // The host's rendering API decides which renderer starts.
            s_RenderingAPI = renderer == kGfxRendererMetal ? 4 : renderer == kGfxRendererOpenGLES3x ? 3 : 0;
            SetSelectedRenderingAPIQuery(SelectedRenderingAPI);
            RecordingGfxDeviceOptions options;
            options.renderer = renderer;
            for (int type : glesTypes)
                options.caps.glesProgramTypes[options.caps.glesProgramTypeCount++] = type;
            return options;
        }
    };

    // Pins the number for each pair of renderer and type. It does not tell whether creation
    // succeeds: on the GLES device that lists type 5, type 5 gives 0 and is created below, while
    // type 6 gives 1 and is refused.
    TEST_F(GpuProgramCreation, UsabilityByRendererAndType)
    {
        struct Case
        {
            GfxDeviceRenderer renderer;
            int type;
            int32_t usable;
        };
        const Case cases[] = {
            {kGfxRendererOpenGLES3x, 5, 0},  {kGfxRendererOpenGLES3x, 6, 1},  {kGfxRendererOpenGLES3x, 23, 1}, {kGfxRendererOpenGLES3x, 13, 1},
            {kGfxRendererOpenGLES3x, 14, 1}, {kGfxRendererOpenGLES3x, 17, 1}, {kGfxRendererOpenGLES3x, 31, 1}, {kGfxRendererOpenGLES3x, 25, 1},
            {kGfxRendererOpenGLES3x, 1, 1},  {kGfxRendererOpenGLES3x, 0, 0},  {kGfxRendererOpenGLES3x, 26, 0}, {kGfxRendererOpenGLES3x, 40, 0},
            {kGfxRendererMetal, 5, 1},       {kGfxRendererMetal, 23, 0},      {kGfxRendererMetal, 24, 0},      {kGfxRendererMetal, 13, 1},
            {kGfxRendererNull, 5, 0},        {kGfxRendererNull, 13, 0},       {kGfxRendererNull, 17, 0},
        };
        for (const Case& c : cases)
        {
            // The device lives for one case only, so the next case starts with its own renderer
            // and caps.
            ScopedRecordingGfxDevice device(Options(c.renderer, {5}));
            ASSERT_NE(device.GetDevice(), nullptr);
            EXPECT_EQ(CheckGpuProgramUsable(c.type), c.usable) << "renderer " << int(c.renderer) << " type " << c.type;
        }
    }

    TEST_F(GpuProgramCreation, CreationByRendererAndType)
    {
        struct Case
        {
            GfxDeviceRenderer renderer;
            int type;
            // Selects between no code at all and a single byte, which matters for type 23 on
            // Metal: empty code gives a dummy, one byte goes to the constructor.
            bool empty;
            bool created;
            int constructed;
        };
        const Case cases[] = {
            {kGfxRendererOpenGLES3x, 5, false, true, 1},   // listed GLES type
            {kGfxRendererOpenGLES3x, 6, false, false, 0},  // GLES type the caps do not list
            {kGfxRendererOpenGLES3x, 23, true, false, 0},  // Metal type elsewhere
            {kGfxRendererOpenGLES3x, 17, false, false, 0}, // other API
            {kGfxRendererMetal, 5, false, false, 0},
            {kGfxRendererMetal, 23, true, true, 0},        // dummy, no constructor call
            {kGfxRendererMetal, 23, false, true, 1},
            {kGfxRendererMetal, 24, true, true, 1},
            {kGfxRendererNull, 5, false, false, 0},
            {kGfxRendererNull, 23, true, false, 0},
        };
        for (const Case& c : cases)
        {
            ScopedRecordingGfxDevice device(Options(c.renderer, {5}));
            // Reset after the device has started, so the count covers just the call below.
            s_Constructed = 0;
            dynamic_array<uint8_t> code(kMemTempAlloc);
            if (!c.empty)
                code.push_back(1);
            CreateGpuProgramOutput output;
            // Markers that the Metal checks look for on the created program; the fake constructor
            // does not set them.
            output.boundChannelMask = 0x5;
            output.vertexInputBindings[0] = 3;
            GpuProgram* program = device.GetDevice()->CreateGpuProgram(c.type, code, output);
            EXPECT_EQ(program != nullptr, c.created) << "renderer " << int(c.renderer) << " type " << c.type;
            EXPECT_EQ(s_Constructed, c.constructed) << "renderer " << int(c.renderer) << " type " << c.type;
            if (program != nullptr)
            {
                EXPECT_TRUE(program->IsSupported());
                if (c.renderer == kGfxRendererMetal)
                {
                    EXPECT_EQ(program->GetBoundChannelMask(), 0x5);
                    EXPECT_EQ(program->GetVertexInputBindings()[0], 3);
                    // Just entry 0 was set, so entry 1 keeps the -1 that means no binding.
                    EXPECT_EQ(program->GetVertexInputBindings()[1], -1);
                }
            }
            // Runs for refused cases too, so the device has to accept a null program here.
            device.GetDevice()->DestroyGpuProgram(program);
        }
    }

    TEST_F(GpuProgramCreation, FailingBackEndGivesNull)
    {
        // Replaces the fake from SetUp; TearDown clears it as usual.
        SetMetalGpuProgramConstructor(FailingConstructor);
        ScopedRecordingGfxDevice device(Options(kGfxRendererMetal));
        dynamic_array<uint8_t> code(kMemTempAlloc);
        code.push_back(1);
        CreateGpuProgramOutput output;
        EXPECT_EQ(CreateGpuProgram(24, code, output), nullptr);
        // The back end was asked once, so the null came from it and the type was not refused
        // beforehand.
        EXPECT_EQ(s_Constructed, 1);
    }

    TEST_F(GpuProgramCreation, UnrecognisedTypeWarns)
    {
        ScopedRecordingGfxDevice device(Options(kGfxRendererOpenGLES3x, {5}));
        dynamic_array<uint8_t> code(kMemTempAlloc);
        CreateGpuProgramOutput output;
        // The number is 1 although creation of this type fails just below with one warning.
        EXPECT_EQ(CheckGpuProgramUsable(13), 1);
        {
            ScopedLogCapture log;
            EXPECT_EQ(CreateGpuProgram(13, code, output), nullptr);
            EXPECT_EQ(log.GetLines().size(), 1u);
            EXPECT_TRUE(log.Contains(kGpuProgramUnrecognisedTypeMessage));
        }
        {
            // Types of other APIs are refused without a message.
            ScopedLogCapture log;
            EXPECT_EQ(CreateGpuProgram(17, code, output), nullptr);
            EXPECT_EQ(CreateGpuProgram(23, code, output), nullptr);
            EXPECT_TRUE(log.GetLines().empty());
        }
        // Neither the unknown type nor those of other APIs reached a constructor.
        EXPECT_EQ(s_Constructed, 0);
    }

    TEST(GpuProgram, StartValuesAndOutputOwnsItsParams)
    {
        GpuProgram program;
        EXPECT_TRUE(program.IsSupported());
        EXPECT_EQ(program.GetBoundChannelMask(), -1);
        for (int i = 0; i < kGpuProgramChannelCount; ++i)
            EXPECT_EQ(program.GetVertexInputBindings()[i], -1);

        CreateGpuProgramOutput output;
        EXPECT_EQ(output.GetParams(), nullptr);
        GpuProgramParameters* first = output.CreateParams();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(output.GetParams(), first);
        output.CreateParams(); // replaces (and frees) the first; the leak checker would see it otherwise
        // Compares with null only, since the new object may have the address of the freed one.
        EXPECT_NE(output.GetParams(), nullptr);
    }

    TEST(GpuProgram, ApplyTextureParametersHandsRecordsToTheDevice)
    {
        ScopedRecordingGfxDevice device;
        RecordingGfxDevice* recording = device.GetRecordingDevice();
        // Drops what was recorded while the device started.
        recording->ClearCalls();

        uint32_t empty[1] = {0};
        const uint8_t* start = reinterpret_cast<const uint8_t*>(empty);
        // A count of 0 uses up its own four bytes and makes no device call.
        EXPECT_EQ(GpuProgram::ApplyTextureParameters(start, *recording, kShaderFragment), start + 4);
        EXPECT_EQ(recording->CountCalls("SetTextures"), 0u);

        // One count, two records of four words each, and a sampler count of 0.
        uint32_t stream[1 + 8 + 1];
        stream[0] = 2;
        const GfxTextureParam records[2] = {{0, 0, 0, TextureID(11)}, {1, 1, 0, TextureID(12)}};
        std::memcpy(stream + 1, records, sizeof(records));
        stream[9] = 0;
        const uint8_t* at = reinterpret_cast<const uint8_t*>(stream);
        const uint8_t* next = GpuProgram::ApplyTextureParameters(at, *recording, kShaderFragment);
        // 4 bytes for the count and 2 * 16 for the records; the result is where the next section
        // starts.
        EXPECT_EQ(next, at + 4 + 32);
        ASSERT_EQ(recording->CountCalls("SetTextures"), 1u);
        EXPECT_EQ(recording->GetCalls("SetTextures")[0].arguments, "2,2");
        // Continues from the returned pointer, as the sections lie back to back, and steps over
        // the zero count.
        EXPECT_EQ(GpuProgram::ApplySamplerParameters(next, *recording, kShaderFragment), next + 4);
    }
}
} // namespace GpuProgramTestsFile
