// Camera and light events: attaching and counting buffers, masks, deep
// copies, removal dropping references; and a camera stack's pool textures
// (the shared intermediate, the built-in textures) on the recording device.
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderEventsTestsFile
{

// Stand-in command buffers: a reference count and a name.
struct FakeBuffer
{
    // Starts at 1 for the test's own reference, so an attached buffer reads 2 and a released one
    // 1. Nothing is deleted at zero; the fixture's vector owns the memory.
    int refs = 1;
    std::string name;
};
// The service callbacks are lambdas without captures, so they cannot reach the fixture through
// this. These two pointers lead them to its members and are set only between SetUp and TearDown.
std::vector<std::unique_ptr<FakeBuffer> >* s_Buffers = nullptr;
std::vector<std::string>* s_Ran = nullptr;

// A command buffer in these tests is only the address of a FakeBuffer under another type. That
// works as long as it is handled through the installed services; using it as a real
// RenderingCommandBuffer would read memory that does not belong to one.
FakeBuffer& Fake(RenderingCommandBuffer& buffer) { return *reinterpret_cast<FakeBuffer*>(&buffer); }
RenderingCommandBuffer* AsBuffer(FakeBuffer* fake) { return reinterpret_cast<RenderingCommandBuffer*>(fake); }

// Replaces the global command buffer services with ones that count references, copy names and log
// what was run. The tests can then check RenderEventsContext by its effects on plain records,
// without real command buffers.
class RenderEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Buffers = &m_Buffers;
        s_Ran = &m_Ran;
        m_Previous = GetCommandBufferServices();
        CommandBufferServices services;
        services.addRef = [](RenderingCommandBuffer& b) { ++Fake(b).refs; };
        services.release = [](RenderingCommandBuffer& b) { --Fake(b).refs; };
        // A copy is a new record with one reference, held by whoever asked for it, and its name
        // gains an apostrophe so tests can tell it from the source. The vector may reallocate
        // while growing, but it stores pointers, so the records themselves stay where they are.
        services.deepCopy = [](const RenderingCommandBuffer& b, MemLabelId) {
            s_Buffers->push_back(std::make_unique<FakeBuffer>());
            s_Buffers->back()->name = reinterpret_cast<const FakeBuffer*>(&b)->name + "'";
            return AsBuffer(s_Buffers->back().get());
        };
        services.execute = [](RenderingCommandBuffer& b, ShaderPassContext&, RenderNodeQueue*, int) { s_Ran->push_back(Fake(b).name); };
        SetCommandBufferServices(services);
    }
    void TearDown() override
    {
        // The real services come back before the pointers are cleared, so no callback can run with
        // a null list.
        SetCommandBufferServices(m_Previous);
        s_Buffers = nullptr;
        s_Ran = nullptr;
    }
    FakeBuffer* New(const char* name)
    {
        m_Buffers.push_back(std::make_unique<FakeBuffer>());
        m_Buffers.back()->name = name;
        return m_Buffers.back().get();
    }

    std::vector<std::unique_ptr<FakeBuffer> > m_Buffers;
    std::vector<std::string> m_Ran;
    CommandBufferServices m_Previous;
};

TEST_F(RenderEventsTest, BuffersAreCountedRunByMaskAndReleasedOnRemoval)
{
    FakeBuffer* a = New("a");
    FakeBuffer* b = New("b");
    FakeBuffer* c = New("c");
    ShaderPassContext context;
    {
        // The inner block ends the context's life before the last check, which can then see that
        // the destructor released c.
        RenderEventsContext events(kMemCamera, kRenderCameraEventCount);
        EXPECT_TRUE(events.AddCommandBuffer(kBeforeForwardOpaque, AsBuffer(a), 0xFFFFFFFFu));
        // Attached with an empty mask: it is counted and referenced like the others but shares no
        // bit with any request, so it does not run.
        EXPECT_TRUE(events.AddCommandBuffer(kBeforeForwardOpaque, AsBuffer(b), 0u));
        EXPECT_TRUE(events.AddCommandBuffer(kAfterEverything, AsBuffer(c), 0xFFFFFFFFu));
        // The count is one past the last valid event. Neither refused call may take a reference,
        // or c would not be back at 1 at the end.
        EXPECT_FALSE(events.AddCommandBuffer(kRenderCameraEventCount, AsBuffer(c), 1u)) << "no such event";
        EXPECT_FALSE(events.AddCommandBuffer(kAfterEverything, nullptr, 1u));
        EXPECT_EQ(events.GetCommandBufferCount(), 3);
        EXPECT_EQ(a->refs, 2);

        events.ExecuteCommandBuffers(kBeforeForwardOpaque, 0xFFFFFFFFu, context, nullptr, kProfilerBlocksForRenderCameraEvents);
        EXPECT_EQ(m_Ran, (std::vector<std::string>{"a"})) << "mask 0 never runs";

        // Both buffers of the event go, including the one that never ran, together with their
        // masks. What remains is c, on another event.
        events.RemoveCommandBuffers(kBeforeForwardOpaque);
        EXPECT_EQ(a->refs, 1);
        EXPECT_EQ(b->refs, 1);
        EXPECT_EQ(events.GetCommandBufferCount(), 1);
        EXPECT_TRUE(events.GetMasks(kBeforeForwardOpaque).empty());
    }
    EXPECT_EQ(c->refs, 1) << "destruction drops the last attachment";
}

TEST_F(RenderEventsTest, LightEventsRunBuffersSharingAMaskBit)
{
    FakeBuffer* every = New("every");
    FakeBuffer* special = New("0x400");
    ShaderPassContext context;
    RenderEventsContext events(kMemCamera, kRenderLightEventCount);
    events.AddCommandBuffer(kBeforeShadowMapPass, AsBuffer(every), 0xFFFFFFFFu);
    events.AddCommandBuffer(kBeforeShadowMapPass, AsBuffer(special), 0x400u);
    // The first request has only bit 2 (value 4), which the full mask contains and 0x400 does not,
    // so one buffer runs. The second matches both, and they run in the order they were attached:
    // three entries in all.
    events.ExecuteCommandBuffers(kBeforeShadowMapPass, 1u << 2, context, nullptr, kProfilerBlocksForRenderLightEvents);
    events.ExecuteCommandBuffers(kBeforeShadowMapPass, 0x400u, context, nullptr, kProfilerBlocksForRenderLightEvents);
    EXPECT_EQ(m_Ran, (std::vector<std::string>{"every", "every", "0x400"}));
    events.RemoveAllCommandBuffers();
}

TEST_F(RenderEventsTest, ACopyHoldsCopiesSoClearingItLeavesTheSourceAlone)
{
    FakeBuffer* a = New("a");
    RenderEventsContext source(kMemCamera, kRenderCameraEventCount);
    source.AddCommandBuffer(kAfterEverything, AsBuffer(a), 7u);
    RenderEventsContext copy(source);
    ASSERT_EQ(copy.GetCommandBufferCount(), 1);
    // A different pointer and the marked name show that the copy went through deepCopy rather than
    // sharing the buffer with an extra reference.
    EXPECT_NE(copy.GetCommandBuffers(kAfterEverything)[0], AsBuffer(a));
    EXPECT_EQ(Fake(*copy.GetCommandBuffers(kAfterEverything)[0]).name, "a'");
    EXPECT_EQ(copy.GetMasks(kAfterEverything)[0], 7u);
    copy.RemoveAllCommandBuffers();
    EXPECT_EQ(source.GetCommandBufferCount(), 1);
    // One reference is the test's and one the source's. A copy that shared the buffer would have
    // raised this count, and clearing it could have released something the source still uses.
    EXPECT_EQ(a->refs, 2) << "the source's reference is untouched";
    source.RemoveAllCommandBuffers();
}

TEST_F(RenderEventsTest, AnEventWithoutBuffersTouchesNoDeviceState)
{
    ScopedRecordingGfxDevice device;
    RenderEventsContext events(kMemCamera, kRenderCameraEventCount);
    ShaderPassContext context;
    // Drops whatever was recorded during setup, so an empty list afterwards speaks for the one
    // call below.
    device.GetRecordingDevice()->ClearCalls();
    events.ExecuteCommandBuffers(kBeforeSkybox, 0xFFFFFFFFu, context, nullptr, kProfilerBlocksForRenderCameraEvents);
    EXPECT_TRUE(device.GetRecordingDevice()->GetCallStrings().empty());
}

// ---- a stack's pool textures ---------------------------------------------------------------------------

TEST(CameraStackPoolTest, TheIntermediateIsTakenOnceSharedAndGivenBack)
{
    EnsureObjectSystemInitialized();
    cameratestsupport::ScopedCameraEnvironment environment;
    ScopedRecordingGfxDevice device;
    // The pool is made before the inner block and cleaned up after it, so the cameras and
    // rendering states that borrow its textures are gone by then.
    RenderBufferManager::InitRenderBufferManager();
    {
        cameratestsupport::CameraMaker maker;
        Camera* camera = maker.Make("Stacked");
        ASSERT_NE(camera, nullptr);
        RenderManager& manager = GetRenderManager();
        Camera* previous = manager.GetCurrentCameraPtr();
        manager.SetCurrentCamera(camera);  // the pool's "camera size"

        CameraStack stack;
        stack.cameras.push_back(PPtr<Camera>(camera));
        stack.intermediateRequested = true;  // as for image filters
        CameraStackRenderingState state;
        state.BeginRenderingStack(stack, true);
        ASSERT_EQ(state.GetTargetType(), kCameraTargetIntermediate);
        // Starting the stack only decides the kind of target. The texture is taken by the first
        // GetTargetTexture call, so this check has to come before that one.
        EXPECT_EQ(state.GetAllocatedStackTexture(), nullptr) << "taken on first use only";
        RenderTexture* first = state.GetTargetTexture();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(state.GetTargetTexture(), first) << "every camera of the stack shares it";
        EXPECT_EQ(first->GetDataWidth(), cameratestsupport::kScreenWidth);

        RenderTexture* builtin = state.GetOrCreateBuiltinRT(5, 16, 16, kDepthFormatNone, kFormatRGBA8_UNorm, 0, 0, 1);
        ASSERT_NE(builtin, nullptr);
        // The slot number alone decides: asking for 32x32 returns the 16x16 texture made above. A
        // caller who needs another size has to release the slot first.
        EXPECT_EQ(state.GetOrCreateBuiltinRT(5, 32, 32, kDepthFormatNone, kFormatRGBA8_UNorm, 0, 0, 1), builtin) << "a filled slot is kept";
        state.ReleaseResources();
        EXPECT_EQ(state.GetAllocatedStackTexture(), nullptr);
        EXPECT_EQ(state.GetBuiltinRT(5), nullptr);
        // Both went back: the pool hands the intermediate out again.
        EXPECT_EQ(GetRenderBufferManager().GetTempBuffer(first->GetRenderTextureDesc()), first);
        // The lookup above took the texture out again to prove that it was free, so it has to go
        // back before the pool is cleaned up.
        GetRenderBufferManager().ReleaseTempBuffer(first);

        // A size of -1 stands for the camera's size. With no current camera there is nothing to
        // take it from, so the request below has to return null and log the slot and size.
        manager.SetCurrentCamera(nullptr);
        CameraStackRenderingState noCamera;
        noCamera.BeginRenderingStack(stack, true);
        {
            ScopedLogCapture capture;
            EXPECT_EQ(noCamera.GetOrCreateBuiltinRT(6, -1, -1, kDepthFormatNone, kFormatRGBA8_UNorm, 0, 0, 1), nullptr);
            EXPECT_TRUE(capture.Contains("Failed to create temporary builtin render texture (type 6 size -1x-1"));
        }
        manager.SetCurrentCamera(previous);
    }
    RenderBufferManager::CleanupRenderBufferManager();
}

TEST(CameraStackPoolTest, AOneCameraStackIsCurrentForItsScopeOnly)
{
    EnsureObjectSystemInitialized();
    cameratestsupport::ScopedCameraEnvironment environment;
    cameratestsupport::CameraMaker maker;
    Camera* before = maker.Make("Before");
    Camera* alone = maker.Make("Alone");
    ASSERT_TRUE(before != nullptr && alone != nullptr);
    RenderManager& manager = GetRenderManager();
    Camera* previous = manager.GetCurrentCameraPtr();
    // A camera other than null or the scoped one is made current first, so the check after the
    // scope can tell a true restore from a plain reset.
    manager.SetCurrentCamera(before);
    {
        // The constructor makes the camera and its one-camera stack state current, and the
        // destructor undoes both. The manager holds a pointer to the state inside this object, so
        // it must be cleared when the scope ends.
        AutoScopedCameraStackRenderingState scope(*alone);
        EXPECT_EQ(manager.GetCurrentCameraPtr(), alone);
        EXPECT_EQ(manager.GetCurrentCameraStackState(), &scope.GetState());
        EXPECT_TRUE(scope.GetState().IsFirstStack());
        EXPECT_EQ(scope.GetState().GetFirstCamera(), alone);
        EXPECT_EQ(scope.GetState().GetTargetType(), kCameraTargetBackBuffer);
        EXPECT_EQ(alone->GetCurrentTargetTexture(), nullptr) << "the back buffer";
    }
    EXPECT_EQ(manager.GetCurrentCameraPtr(), before);
    // Null is right although a camera is current again: it was set on its own, without any stack
    // state, and the scope restores just that.
    EXPECT_EQ(manager.GetCurrentCameraStackState(), nullptr);
    manager.SetCurrentCamera(previous);
}

}
