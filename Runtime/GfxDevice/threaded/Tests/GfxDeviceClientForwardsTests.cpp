// The client's forwarded operations that the recording device does not log:
// a device that logs them (and which buffers reach it) sees the same calls
// whether the table runs directly, through a pass-through client or through
// a threaded client; values that did not change write nothing.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientForwardsTestsFile
{

namespace
{
    // Logs the operations below; buffers by whether they are this device's
    // own (a substitute or a foreign buffer would show as "foreign").
    class ForwardLogDevice : public RecordingGfxDevice
    {
    public:
        ForwardLogDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}

        // Returns a copy taken under the lock, so callers can walk it while the worker is still
        // appending.
        std::vector<std::string> Log() const
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Log;
        }
        // Counts lines that start with the prefix; rfind with position 0 can match only at the
        // start. A trailing space in the prefix matters: "SetSinglePassStereo " does not match
        // "SetSinglePassStereoEyeMask 2".
        size_t Count(const std::string& prefix) const
        {
            size_t n = 0;
            for (const std::string& line : Log())
                n += line.rfind(prefix, 0) == 0 ? 1 : 0;
            return n;
        }

        // Logs the second byte of the data, so at least two bytes are needed. RunTable sends 1 to
        // 8, which logs 2.
        void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
        {
            Add("UpdateConstantBuffer " + std::to_string(key) + " " + std::to_string(size) + " " + std::to_string(static_cast<const uint8_t*>(data)[1]));
        }
        void Flush() override { Add("Flush"); }
        void SetGlobalDepthBias(float factor, float units) override { Add("SetGlobalDepthBias " + std::to_string(factor) + " " + std::to_string(units)); }
        void UpdateViewProjectionMatrix() override { Add("UpdateViewProjectionMatrix"); }
        void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex) override
        {
            Add("DrawIndexedNullGeometry " + std::to_string(topology) + " " + Buffer(indexBuffer) + " " + std::to_string(indexCount) + " " +
                std::to_string(instanceCount) + " " + std::to_string(baseVertex));
        }
        void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override { Add("CopyBuffer " + Buffer(source) + " " + Buffer(destination)); }
        // Logs the last byte, so a copy cut short would show; size must not be zero.
        void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset) override
        {
            Add("SetComputeBufferData " + Buffer(buffer) + " " + std::to_string(size) + " " + std::to_string(offset) + " " +
                std::to_string(static_cast<const uint8_t*>(data)[size - 1]));
        }
        void SetBufferName(GfxBuffer* buffer, const char* name) override { Add("SetBufferName " + Buffer(buffer) + " " + name); }
        void SetTextureName(TextureID texture, const char* name) override { Add("SetTextureName " + std::to_string(texture.m_ID) + " " + name); }
        void RenderTargetBarrier() override { Add("RenderTargetBarrier"); }
        void SetStereoTarget(StereoscopicEye eye) override { Add("SetStereoTarget " + std::to_string(eye)); }
        void EndStereoEye(StereoscopicEye eye) override { Add("EndStereoEye " + std::to_string(eye)); }
        // Unlike the other overrides here, this one also runs the base version after logging.
        void SetSinglePassStereo(SinglePassStereo mode) override
        {
            Add("SetSinglePassStereo " + std::to_string(mode));
            RecordingGfxDevice::SetSinglePassStereo(mode);
        }
        void SetInstanceCountMultiplier(int multiplier) override { Add("SetInstanceCountMultiplier " + std::to_string(multiplier)); }
        void SetSinglePassStereoEyeMask(TargetEyeMask mask) override { Add("SetSinglePassStereoEyeMask " + std::to_string(mask)); }
        void InsertCustomMarker(int eventId) override { Add("InsertCustomMarker " + std::to_string(eventId)); }
        void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override { Add("SetRandomWriteTargetBuffer " + std::to_string(index) + " " + std::to_string(buffer)); }
        void ClearRandomWriteTargets() override { Add("ClearRandomWriteTargets"); }
        void SetPaperWhiteInNits(float nits) override { Add("SetPaperWhiteInNits " + std::to_string(nits)); }
        void SetDebugSettings(const DebugSettings& settings) override { Add("SetDebugSettings " + std::to_string(settings.flags)); }
        void EndBatchModeUpdate() override { Add("EndBatchModeUpdate"); }
        // Draws for texture 14 only: the answer must come back from the worker.
        bool BlitTexture(TextureID source) override
        {
            Add("BlitTexture " + std::to_string(source.m_ID));
            return source.m_ID == 14;
        }
        void UnregisterNativeTexture(TextureID texture) override { Add("UnregisterNativeTexture " + std::to_string(texture.m_ID)); }
        // Runs the callback on whichever thread executes the command, which is the worker under a
        // threaded client.
        void InsertCustomMarkerCallback(void (*callback)(int), int eventId) override
        {
            Add("InsertCustomMarkerCallback " + std::to_string(eventId));
            callback(eventId);
        }

    private:
        // Called from the worker in threaded mode, hence the lock shared with Log().
        void Add(std::string line)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Log.push_back(std::move(line));
        }
        // Names a buffer by its ID rather than its address, so that logs from separate runs can be
        // compared. The cast fails for any object that is not a recording buffer, such as a client
        // substitute passed on without being translated.
        static std::string Buffer(GfxBuffer* buffer)
        {
            if (buffer == nullptr)
                return "null";
            RecordingGfxBuffer* own = dynamic_cast<RecordingGfxBuffer*>(buffer);
            return own != nullptr ? "buffer#" + std::to_string(own->GetID()) : "foreign";
        }

        mutable std::mutex m_Mutex;
        std::vector<std::string> m_Log;
    };

    // Does nothing: the line the device logs before calling it is what the test compares.
    void CountMarker(int) {}

    // One pass over the forwarded operations with fixed arguments. The order matters, since the
    // logs are compared line by line. Creating, initialising and deleting the buffers is not
    // logged by ForwardLogDevice, so the first line is UpdateConstantBuffer.
    void RunTable(GfxDevice& d)
    {
        GfxBufferDesc desc;
        desc.size = 32;
        desc.stride = 4;
        desc.target = kGfxBufferTargetIndex;
        // Created before b, so that a is buffer#1 on the device. IDs appear in the log, so buffers
        // must be created in the same order in every mode.
        GfxBuffer* a = d.AllocateBufferInternal(desc);
        d.InitializeBufferInternal(a, nullptr, GfxUpdateBufferFlags(0));
        GfxBuffer* b = d.AllocateBufferInternal(desc);
        d.InitializeBufferInternal(b, nullptr, GfxUpdateBufferFlags(0));
        const uint8_t bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
        d.UpdateConstantBuffer(CbKey(42), bytes, 8);
        d.Flush();
        d.SetGlobalDepthBias(1.5f, 2.0f);
        d.UpdateViewProjectionMatrix();
        d.DrawIndexedNullGeometry(kPrimitiveTriangles, a, 6, 2, 1);
        d.CopyBuffer(a, b);
        d.SetComputeBufferData(b, bytes, 8, 4);
        d.SetBufferName(b, "second");
        d.SetTextureName(TextureID(12), "albedo");
        d.RenderTargetBarrier();
        d.SetStereoTarget(kStereoscopicEyeRight);
        d.EndStereoEye(kStereoscopicEyeRight);
        d.SetSinglePassStereo(kSinglePassStereoInstancing);
        // 3 rather than 2, because the client drops a multiplier of 2 while instancing stereo is
        // on, and the logs would then differ from the direct run.
        d.SetInstanceCountMultiplier(3);
        d.SetSinglePassStereoEyeMask(kTargetEyeMaskLeft);
        d.InsertCustomMarker(77);
        d.SetRandomWriteTargetBuffer(1, 9);
        d.ClearRandomWriteTargets();
        d.SetPaperWhiteInNits(160.0f);
        GfxDevice::DebugSettings settings;
        settings.flags = 5;
        d.SetDebugSettings(settings);
        d.EndBatchModeUpdate();
        d.UnregisterNativeTexture(TextureID(13));
        // The device accepts texture 14 and refuses 15. Checking both outcomes shows that the
        // result is the device's answer and not a constant from the client.
        const bool drawn = d.BlitTexture(TextureID(14));
        const bool refused = d.BlitTexture(TextureID(15));
        EXPECT_TRUE(drawn);
        EXPECT_FALSE(refused);
        d.InsertCustomMarkerCallback(&CountMarker, 3);
        d.DeleteBuffer(a);
        d.DeleteBuffer(b);
        // Waits for the deletes and everything before them, so the device's log is complete when
        // the table ends.
        d.FinishRendering();
    }

    // The device is declared outside the client's scope, so it outlives the client, and its log is
    // read once the client is gone.
    std::vector<std::string> RunInMode(int mode)
    {
        ForwardLogDevice device;
        if (mode == 0)
            RunTable(device);
        else
        {
            GfxDeviceClient client(device, mode == 2, 64 * 1024);
            RunTable(client);
        }
        EXPECT_EQ(0, device.GetOwnershipViolations()) << "mode " << mode;
        return device.Log();
    }
}

TEST(GfxDeviceClientForwards, EveryForwardedOperationReachesTheRealDeviceInEachMode)
{
    ScopedLogCapture log;
    const std::vector<std::string> direct = RunInMode(0);
    // Asserted first because entry 4 is indexed below. The draw is the fifth logged call, after
    // the constant buffer, flush, depth bias and matrix calls.
    ASSERT_EQ(25u, direct.size());
    EXPECT_EQ("DrawIndexedNullGeometry 0 buffer#1 6 2 1", direct[4]);
    EXPECT_EQ(direct, RunInMode(1));
    EXPECT_EQ(direct, RunInMode(2));
}

// The client compares each value with what it already holds and queues a command only on a change.
// The device's counts show which calls got through.
TEST(GfxDeviceClientForwards, UnchangedStereoValuesWriteNothing)
{
    ForwardLogDevice device;
    GfxDeviceClient client(device, true, 64 * 1024);
    client.SetSinglePassStereo(kSinglePassStereoInstancing);
    client.SetSinglePassStereo(kSinglePassStereoInstancing);
    // None stored: instancing stereo already draws twice.
    client.SetInstanceCountMultiplier(2);
    client.SetInstanceCountMultiplier(4);
    client.SetInstanceCountMultiplier(4);
    // Sets the mask the client already reports, so nothing may be sent; only the change to the
    // right eye below counts.
    client.SetSinglePassStereoEyeMask(client.GetSinglePassStereoEyeMask());
    client.SetSinglePassStereoEyeMask(kTargetEyeMaskRight);
    client.FinishRendering();
    EXPECT_EQ(1u, device.Count("SetSinglePassStereo "));
    EXPECT_EQ(1u, device.Count("SetInstanceCountMultiplier 4"));
    // Together with the line above: one multiplier call in total, and it carried 4. So neither the
    // 2 nor the repeated 4 was sent.
    EXPECT_EQ(1u, device.Count("SetInstanceCountMultiplier"));
    EXPECT_EQ(1u, device.Count("SetSinglePassStereoEyeMask 2"));
    EXPECT_EQ(1u, device.Count("SetSinglePassStereoEyeMask"));
    EXPECT_EQ(4, client.GetInstanceCountMultiplier());
}

namespace
{
    // A device with back buffers of its own, logging context switches.
    class BackBufferDevice : public RecordingGfxDevice
    {
    public:
        // Two pairs of surfaces, 320x240 and 64x32, let a test tell from the size which pair is in
        // use. Only the first pair is registered here; the second waits for SetActiveContext.
        BackBufferDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions())
        {
            m_Color.width = 320;
            m_Color.height = 240;
            m_Depth.colorSurface = false;
            m_OtherDepth.colorSurface = false;
            m_Depth.width = 320;
            m_Depth.height = 240;
            for (RenderSurfaceBase* s : { &m_Color, &m_Depth, &m_OtherColor, &m_OtherDepth })
                s->backBuffer = true;
            m_OtherColor.width = 64;
            m_OtherColor.height = 32;
            GfxDevice::SetBackBufferColorDepthSurface(&m_Color, &m_Depth);
        }
        // Context 2 has back buffers of another size.
        void SetActiveContext(void* context) override
        {
            // Counts every call, whatever the context, while only context 2 swaps the surfaces.
            ++m_Switches;
            if (context == reinterpret_cast<void*>(2))
                GfxDevice::SetBackBufferColorDepthSurface(&m_OtherColor, &m_OtherDepth);
        }
        // The colour target 0 the device was last given (read after the
        // worker replied).
        void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override
        {
            m_LastColor = setup.color[0].object;
            RecordingGfxDevice::SetRenderTargetsImpl(setup);
        }
        RenderSurfaceBase* LastColor() const { return m_LastColor; }
        int GetSwitches() const { return m_Switches; }
        RenderSurfaceBase* Color() { return &m_Color; }
        RenderSurfaceBase* OtherColor() { return &m_OtherColor; }

    private:
        // The base class is given pointers to these members, so they stay valid only as long as
        // this device lives.
        RenderSurfaceBase m_Color, m_Depth, m_OtherColor, m_OtherDepth;
        int m_Switches = 0;
        RenderSurfaceBase* m_LastColor = nullptr;
    };

    // The parameter says whether the client runs a worker thread.
    class GfxDeviceClientBackBufferTest : public ::testing::TestWithParam<bool>
    {
    };
}

// The client hands out surfaces of its own and replaces them with the device's current back
// buffers when render targets are set. The test renders once, switches context, then renders again
// with the same handles, which must now lead to the other pair.
TEST_P(GfxDeviceClientBackBufferTest, BackBufferSurfacesStandForTheRealOnesAcrossAContextSwitch)
{
    BackBufferDevice device;
    GfxDeviceClient client(device, GetParam(), 64 * 1024);
    RenderSurfaceHandle color = client.GetBackBufferColorSurface();
    ASSERT_TRUE(color.IsValid());
    // The caller must not receive the device's surface itself, because that changes when the
    // context does.
    EXPECT_NE(device.Color(), color.object) << "the client's own surface";
    EXPECT_TRUE(color.object->backBuffer);
    GfxRenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = client.GetBackBufferDepthSurface();
    client.SetRenderTargets(setup);
    client.FinishRendering();
    EXPECT_EQ(device.Color(), device.LastColor()) << "the real device draws into its own back buffer";
    EXPECT_TRUE(client.IsRenderingToBackBuffer());
    // The size is asked of the client, whose own surface must carry the real back buffer's
    // 320x240.
    EXPECT_EQ(320, client.GetActiveRenderSurfaceWidth());
    EXPECT_EQ(240, client.GetActiveRenderSurfaceHeight());

    client.SetActiveContext(reinterpret_cast<void*>(2));
    // Read without a FinishRendering in between, so SetActiveContext itself has to wait for the
    // worker.
    EXPECT_EQ(1, device.GetSwitches()) << "the switch has run when the call returns";
    // The setup is reused unchanged on purpose: its handles were fetched before the switch and
    // must still be usable.
    client.SetRenderTargets(setup);
    client.FinishRendering();
    EXPECT_EQ(device.OtherColor(), device.LastColor());
    // The client's surface has taken on the new back buffer's width, 64 instead of 320.
    EXPECT_EQ(64, client.GetActiveRenderSurfaceWidth());
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

// The lambda gives the two runs readable names in place of GoogleTest's default index; the names
// must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Modes, GfxDeviceClientBackBufferTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("Threaded") : std::string("PassThrough"); });
} // namespace GfxDeviceClientForwardsTestsFile
