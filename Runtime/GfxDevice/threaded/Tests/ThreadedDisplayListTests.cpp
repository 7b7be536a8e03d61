// Display lists of the threaded client: recorded shader set-ups replayed
// with the values of the sheet given to each call, through a client that
// passes calls through and through one whose worker replays them.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ThreadedDisplayListTestsFile
{

namespace
{
    using ZezadoDad::FastPropertyName;

    // Gives the bit pattern of a float, so that expected values compare exactly with raw buffer
    // words: F(1.5f) is 0x3FC00000 and F(0.0f) is 0. Copying the bytes avoids reading a float
    // through an integer pointer, which is undefined behaviour.
    uint32_t F(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }

    // Keeps the first 16 words of the vertex stage's parameter buffer of
    // every shader set-up (the whole buffer of the set used below).
    class CapturingDevice : public RecordingGfxDevice
    {
    public:
        CapturingDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        // Adds one entry per call, even when there is no vertex buffer, so the number of entries
        // is the number of set-ups that reached the device. With a threaded client the call comes
        // from the worker, hence the lock around m_Captured.
        void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* buffers) override
        {
            RecordingGfxDevice::SetShadersThreadable(programs, params, buffers);
            // The filler makes a set-up without a vertex buffer differ from Expected() instead of
            // passing for zeros. The copy below takes 64 bytes without knowing the buffer's size,
            // so a parameter set with a shorter buffer cannot be used with this device.
            std::vector<uint32_t> words(16, 0xDEADu);
            if (buffers != nullptr && buffers[kShaderVertex] != nullptr)
                std::memcpy(words.data(), buffers[kShaderVertex], 16 * 4);
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Captured.push_back(words);
        }
        // Returns a copy made under the lock, so the result stays valid and unchanged whatever the
        // device captures later.
        std::vector<std::vector<uint32_t>> Captured()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Captured;
        }

    private:
        std::mutex m_Mutex;
        std::vector<std::vector<uint32_t>> m_Captured;
    };

    constexpr uint32_t kEnd = 0xFFFF;
    constexpr uint32_t kBuffersEnd = 0xFFFFFFFFu;
    // The size sits in the upper 16 bits and the position in the lower 16, so Header(1, 1) is
    // 0x00010001. A position of 0x10000 or more would spill into the size.
    uint32_t Header(uint32_t size, uint32_t position) { return (size << 16) | position; }

    // The buffer of the set below: a float, a vector, one texture record.
    std::vector<uint32_t> Expected(float f, const float v[4], uint32_t texture)
    {
        // Has to come to exactly 16 words, the length of a captured entry: 2 for the float, 5 for
        // the vector, kEnd, 5 for the texture, kBuffersEnd and 2 zeros. The 3 and 5 are the
        // numbers Fixture passes to AddTextureParam, and the vector's index of 16 there shows up
        // here as position 1.
        return { Header(1, 0), F(f), Header(1, 1), F(v[0]), F(v[1]), F(v[2]), F(v[3]), kEnd, 1, 3, 5, 0, texture, kBuffersEnd, 0, 0 };
    }

    // Holds what a SetShaders call needs apart from the global sheet. paramSets points at this
    // object's own params, so a Fixture must not be copied. The tests declare it before the
    // client, which keeps it alive until the client is gone.
    struct Fixture
    {
        Fixture()
        {
            params.AddVectorParam("dl_Float", 0, 0, kShaderParamFloat, 1, -1, -1, nullptr);
            params.AddVectorParam("dl_Local", 16, 0, kShaderParamFloat, 4, -1, -1, nullptr);
            params.AddTextureParam("dl_Tex", 3, 5, false, kTexDim2D, nullptr);
            params.UpdatePrepareValuesMaximumBufferSize();
            local = ShaderPropertySheet::Create(kMemShader);
            // dl_Local exists only in the local sheet, while dl_Float and dl_Tex come from the
            // global one. This split lets the tests tell values fixed at recording from values
            // taken at each call. The numbers must match kLocal.
            local->SetVector(FastPropertyName("dl_Local"), Vector4f(1, 2, 3, 4), 0);
            for (int i = 0; i < kShaderTypeCount; ++i)
            {
                // The arrays have no initialisers, so without this loop the stages other than the
                // vertex stage would hold indeterminate pointers.
                programs[i] = nullptr;
                paramSets[i] = nullptr;
            }
            // The address of an int poses as a program. It only provides a non-null pointer and
            // must not be dereferenced by anything these tests run.
            programs[kShaderVertex] = reinterpret_cast<GpuProgram*>(&programStandIn);
            paramSets[kShaderVertex] = &params;
        }
        ~Fixture() { local->Release(); }

        // A global sheet of the layout the tests record with.
        static ShaderPropertySheet* Global(float f, int texture)
        {
            // The caller owns the returned sheet and has to release it. Sheets made here differ in
            // values but not in names, types or order of setting, so a list recorded with one can
            // be called with another.
            ShaderPropertySheet* s = ShaderPropertySheet::Create(kMemShader);
            s->SetFloat(FastPropertyName("dl_Float"), f, 0);
            s->SetTextureWithNoAuxiliaryProperties(FastPropertyName("dl_Tex"), TextureID(texture), kTexDim2D, 0);
            return s;
        }

        GpuProgramParameters params{ kMemShader };
        ShaderPropertySheet* local = nullptr;
        int programStandIn = 0;
        GpuProgram* programs[kShaderTypeCount];
        const GpuProgramParameters* paramSets[kShaderTypeCount];
    };

    const float kLocal[4] = { 1, 2, 3, 4 };

    // The parameter goes to GfxDeviceClient as its threading switch: false passes calls through,
    // true has a worker replay them.
    class ThreadedDisplayListTest : public ::testing::TestWithParam<bool>
    {
    };

    TEST_P(ThreadedDisplayListTest, CallTakesTheValuesOfTheSheetItIsGiven)
    {
        CapturingDevice device;
        Fixture fx;
        ShaderPropertySheet* a = Fixture::Global(1.5f, 11);
        ShaderPropertySheet* b = Fixture::Global(2.5f, 22);
        {
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            ASSERT_TRUE(client.BeginRecording());
            client.SetShaders(fx.programs, fx.paramSets, fx.local, a);
            GfxDisplayList* list = nullptr;
            // The sheet passed here is the global one used in SetShaders; its layout is what later
            // calls are held to.
            ASSERT_TRUE(client.EndRecording(&list, *a));
            ASSERT_NE(list, nullptr);
            // Local values are replayed as recorded even when the local
            // sheet changes afterwards.
            fx.local->SetVector(FastPropertyName("dl_Local"), Vector4f(9, 9, 9, 9), 0);
            EXPECT_TRUE(list->Call(*b));
            EXPECT_TRUE(list->Call(*a));
            list->Release();
            client.FinishRendering();
        }
        const auto captured = device.Captured();
        // Recording also plays the set-up once, so two calls give three entries: the recording
        // with a, then b, then a again. The last one shows that calling with b left nothing behind
        // in the list.
        ASSERT_EQ(captured.size(), 3u);
        EXPECT_EQ(captured[0], Expected(1.5f, kLocal, 11));
        EXPECT_EQ(captured[1], Expected(2.5f, kLocal, 22));
        EXPECT_EQ(captured[2], Expected(1.5f, kLocal, 11));
        a->Release();
        b->Release();
    }

    TEST_P(ThreadedDisplayListTest, ASheetOfAnotherLayoutIsRefused)
    {
        CapturingDevice device;
        Fixture fx;
        ShaderPropertySheet* a = Fixture::Global(1.5f, 11);
        // An extra property moves nothing here but changes the layout.
        ShaderPropertySheet* extra = Fixture::Global(2.5f, 22);
        extra->SetFloat(FastPropertyName("dl_Other"), 7.0f, 0);
        // Same types and sizes, another name at the recorded offset.
        ShaderPropertySheet* renamed = ShaderPropertySheet::Create(kMemShader);
        renamed->SetFloat(FastPropertyName("dl_Renamed"), 3.5f, 0);
        renamed->SetTextureWithNoAuxiliaryProperties(FastPropertyName("dl_Tex"), TextureID(33), kTexDim2D, 0);
        {
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            client.BeginRecording();
            client.SetShaders(fx.programs, fx.paramSets, fx.local, a);
            GfxDisplayList* list = nullptr;
            ASSERT_TRUE(client.EndRecording(&list, *a));
            // One sheet has a property too many, the other has the right shape but a wrong name.
            // Refusing both shows that neither the names alone nor the sizes alone decide whether
            // a sheet fits.
            for (ShaderPropertySheet* wrong : { extra, renamed })
            {
                ScopedLogCapture log;
                EXPECT_FALSE(list->Call(*wrong));
                EXPECT_TRUE(log.Contains("Display list called with a property sheet")) << (log.GetLines().empty() ? "" : log.GetLines().front());
            }
            // Waiting first means no queued command can still hold a reference when the count is
            // read.
            client.FinishRendering();
            // Refused calls take no reference.
            EXPECT_EQ(list->GetRefCount(), 1);
            list->Release();
        }
        // Only the first play reached the device.
        ASSERT_EQ(device.Captured().size(), 1u);
        a->Release();
        extra->Release();
        renamed->Release();
    }

    TEST_P(ThreadedDisplayListTest, AValueMissingAtRecordingPlaysAsZero)
    {
        CapturingDevice device;
        Fixture fx;
        // Recorded without the float: a default, which plays as zero.
        ShaderPropertySheet* empty = ShaderPropertySheet::Create(kMemShader);
        empty->SetTextureWithNoAuxiliaryProperties(FastPropertyName("dl_Tex"), TextureID(11), kTexDim2D, 0);
        ShaderPropertySheet* later = ShaderPropertySheet::Create(kMemShader);
        later->SetTextureWithNoAuxiliaryProperties(FastPropertyName("dl_Tex"), TextureID(44), kTexDim2D, 0);
        later->SetFloat(FastPropertyName("dl_Float"), 6.0f, 0);
        {
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            client.BeginRecording();
            client.SetShaders(fx.programs, fx.paramSets, fx.local, empty);
            GfxDisplayList* list = nullptr;
            ASSERT_TRUE(client.EndRecording(&list, *empty));
            // `later` is laid out differently (float first): refused.
            ScopedLogCapture log;
            EXPECT_FALSE(list->Call(*later));
            list->Release();
            client.FinishRendering();
        }
        ASSERT_EQ(device.Captured().size(), 1u);
        // The missing float still occupies its place in the buffer: its header is followed by a
        // zero word, and the vector and texture keep their positions.
        EXPECT_EQ(device.Captured()[0], Expected(0.0f, kLocal, 11));
        empty->Release();
        later->Release();
    }

    TEST_P(ThreadedDisplayListTest, ARecordingThatChangedResourcesPlaysOnceAndHandsOutNoList)
    {
        CapturingDevice device;
        Fixture fx;
        ShaderPropertySheet* a = Fixture::Global(1.5f, 11);
        {
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            client.BeginRecording();
            client.SetShaders(fx.programs, fx.paramSets, fx.local, a);
            // Four texels of four bytes each for the 2 x 2 upload, which gives the 16 bytes passed
            // as the size.
            const uint8_t pixels[16] = {};
            client.UploadTexture2D(TextureID(5), kTexDim2D, pixels, 16, 2, 2, GraphicsFormat(8) /* RGBA8 */, 1, kUploadTextureDefault, kTexUsageNone);
            // Starts as a non-null junk pointer, so the null check below proves that a failing
            // EndRecording writes the output itself.
            GfxDisplayList* list = reinterpret_cast<GfxDisplayList*>(0x1);
            EXPECT_FALSE(client.EndRecording(&list, *a));
            EXPECT_EQ(list, nullptr);
            client.FinishRendering();
        }
        // Losing the list does not lose the work: the upload and the set-up made while recording
        // each reach the device exactly once.
        EXPECT_EQ(device.GetTextureUploads(TextureID(5)).size(), 1u);
        EXPECT_EQ(device.Captured().size(), 1u);
        a->Release();
    }

    TEST_P(ThreadedDisplayListTest, NestedAndUnmatchedRecordingCallsAreRefused)
    {
        CapturingDevice device;
        Fixture fx;
        ShaderPropertySheet* a = Fixture::Global(1.5f, 11);
        {
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            ScopedLogCapture log;
            GfxDisplayList* list = nullptr;
            EXPECT_FALSE(client.EndRecording(&list, *a));
            EXPECT_TRUE(client.BeginRecording());
            // The refused second begin must leave the open recording intact, which is why
            // IsRecording is still true and the EndRecording further down succeeds.
            EXPECT_FALSE(client.BeginRecording());
            EXPECT_TRUE(client.IsRecording());
            client.SetShaders(fx.programs, fx.paramSets, fx.local, a);
            EXPECT_TRUE(client.EndRecording(&list, *a));
            EXPECT_FALSE(client.IsRecording());
            GfxDisplayList* unmatched = nullptr;
            EXPECT_FALSE(client.EndRecording(&unmatched, *a));
            EXPECT_EQ(unmatched, nullptr);
            // One line for each refusal: the end before any begin, the nested begin, and the end
            // after the recording was closed. The accepted calls log nothing.
            EXPECT_EQ(log.GetLines().size(), 3u);
            if (list != nullptr)
                list->Release();
            client.FinishRendering();
        }
        EXPECT_EQ(device.Captured().size(), 1u);
        a->Release();
    }

    // The generator turns the parameter into a readable suffix, so a failure names its mode
    // instead of an index.
    INSTANTIATE_TEST_SUITE_P(Modes, ThreadedDisplayListTest, ::testing::Values(false, true),
                             [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "PassThrough"; });

    // Always threaded, since only there can a call still be waiting in the queue when its sheet
    // changes or the list is released.
    TEST(ThreadedDisplayListThreadedTest, QueuedCallsKeepTheirOwnValuesAndOutliveTheOwnersReference)
    {
        CapturingDevice device;
        Fixture fx;
        ShaderPropertySheet* a = Fixture::Global(1.5f, 11);
        ShaderPropertySheet* b = Fixture::Global(2.5f, 22);
        {
            GfxDeviceClient client(device, true, 64 * 1024);
            client.BeginRecording();
            client.SetShaders(fx.programs, fx.paramSets, fx.local, a);
            GfxDisplayList* list = nullptr;
            ASSERT_TRUE(client.EndRecording(&list, *a));
            list->Call(*b);
            // The sheet may change right after the call returns.
            b->SetFloat(FastPropertyName("dl_Float"), 99.0f, 0);
            list->Call(*a);
            // Drops the owner's reference before FinishRendering, when the worker may not have run
            // the two calls yet. Queued calls therefore have to keep the list alive themselves.
            list->Release();
            client.FinishRendering();
        }
        const auto captured = device.Captured();
        ASSERT_EQ(captured.size(), 3u);
        // b's float was set to 99 after the call was queued, so 2.5 here proves that the values
        // were taken during Call and not when the worker replayed it.
        EXPECT_EQ(captured[1], Expected(2.5f, kLocal, 22));
        EXPECT_EQ(captured[2], Expected(1.5f, kLocal, 11));
        a->Release();
        b->Release();
    }
}
} // namespace ThreadedDisplayListTestsFile
