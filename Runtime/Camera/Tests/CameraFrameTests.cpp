// One camera's frame on the recording device: stacks and where they draw,
// the order of the camera's notifications around its render loop, culling's
// refusals, and the events of the frame.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Registered through the class macros, so it stays at file scope: logs the
// camera messages its game object receives.
class CameraEventLogger : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(CameraEventLogger, Zelto::Component)
public:
    CameraEventLogger(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    // Ties each message to its handler once for the class. The results of Find are dereferenced
    // directly, so the three message names must already be registered when this runs.
    static void InitializeClass()
    {
        RegisterMessageMethod<CameraEventLogger, &CameraEventLogger::OnPreCull>(*MessageIdentifier::Find("OnPreCull"));
        RegisterMessageMethod<CameraEventLogger, &CameraEventLogger::OnPreRender>(*MessageIdentifier::Find("OnPreRender"));
        RegisterMessageMethod<CameraEventLogger, &CameraEventLogger::OnPostRender>(*MessageIdentifier::Find("OnPostRender"));
    }
    void OnPreCull(MessageData&) { Record("pre-cull"); }
    void OnPreRender(MessageData&) { Record("pre-render"); }
    void OnPostRender(MessageData&) { Record("post-render"); }

    // Shared by all loggers and not owned: the fixture points it at its own log in SetUp and
    // clears it in TearDown, so that it never outlives that vector.
    static std::vector<std::string>* s_Log;
    // Runs inside the message being delivered, which lets a test change the camera in the middle
    // of a frame.
    static std::function<void(const char*)> s_OnMessage;

private:
    static void Record(const char* what)
    {
        // The entry is made before the hook runs, so a message stays in the log even when the hook
        // disables or invalidates the camera. Without a log the hook still runs.
        if (s_Log != nullptr)
            s_Log->push_back(what);
        if (s_OnMessage)
            s_OnMessage(what);
    }
};

std::vector<std::string>* CameraEventLogger::s_Log = nullptr;
std::function<void(const char*)> CameraEventLogger::s_OnMessage;

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(CameraEventLogger)
ZELTO_REGISTER_CLASS(CameraEventLogger, "CameraEventLogger", "", 1912401, kTypeHasInitializeClass)

// Its own namespace: test files share translation units in unity builds.
namespace CameraFrameTestsFile
{

// ---- stacks ----------------------------------------------------------------------------------------

TEST(CameraStackTest, TargetTypeDecisionTable)
{
    EnsureObjectSystemInitialized();
    RenderTexture* ldr = Object::Produce<RenderTexture>();
    RenderTexture* hdr = Object::Produce<RenderTexture>();
    RenderTexture* msaa = Object::Produce<RenderTexture>();
    // One descriptor is edited between the three calls, so their order matters. The format goes
    // back to 8-bit before the sample count becomes 4; otherwise the multisampled texture would be
    // a float one as well.
    RenderTextureDesc desc;
    desc.width = desc.height = 16;
    ldr->SetRenderTextureDesc(desc);
    desc.colorFormat = kFormatRGBA16_SFloat;
    hdr->SetRenderTextureDesc(desc);
    desc.colorFormat = kFormatRGBA8_UNorm;
    desc.antiAliasing = 4;
    msaa->SetRenderTextureDesc(desc);

    struct Case
    {
        const char* what;
        RenderTexture* target;
        int colorTargets;
        // The rows fill these by position. For a texture target, a true in the first place alone
        // still expects the texture itself, while a true in the second expects an intermediate;
        // swapping the two would turn both rows around.
        bool intermediate, filterCount, hdr, deferred, msaa, dynamic;
        int expected;
    };
    // The build's device has no multisampled render textures, so the
    // desired anti-aliasing of a stack is 1.
    const Case cases[] = {
        {"back buffer, nothing asked", nullptr, 0, false, false, false, false, false, false, kCameraTargetBackBuffer},
        {"back buffer with image filters", nullptr, 0, true, false, false, false, false, false, kCameraTargetIntermediate},
        {"back buffer with HDR", nullptr, 0, false, false, true, false, false, false, kCameraTargetIntermediate},
        {"back buffer, deferred", nullptr, 0, false, false, false, true, false, false, kCameraTargetIntermediate},
        {"back buffer, dynamic resolution", nullptr, 0, false, false, false, false, false, true, kCameraTargetIntermediate},
        {"explicit colour buffers", nullptr, 1, false, false, false, false, false, false, kCameraTargetOwn},
        {"explicit colour buffers, deferred", nullptr, 1, false, false, false, true, false, false, kCameraTargetIntermediate},
        {"texture", ldr, 0, false, false, false, false, false, false, kCameraTargetOwn},
        {"texture, filters requested but no command-buffer filter", ldr, 0, true, false, false, false, false, false, kCameraTargetOwn},
        {"texture, a command-buffer filter", ldr, 0, false, true, false, false, false, false, kCameraTargetIntermediate},
        {"8-bit texture with HDR", ldr, 0, false, false, true, false, false, false, kCameraTargetIntermediate},
        {"float texture with HDR", hdr, 0, false, false, true, false, false, false, kCameraTargetOwn},
        {"multisampled texture, forward", msaa, 0, false, false, false, false, false, false, kCameraTargetOwn},
        {"multisampled texture, deferred", msaa, 0, false, false, false, true, false, false, kCameraTargetIntermediate},
    };
    for (const Case& c : cases)
    {
        // Stack and state are new for each row, so no target or flag carries over from the row
        // before.
        CameraStack stack;
        stack.targets.targetTexture = c.target;
        stack.targets.colorTargetCount = c.colorTargets;
        stack.intermediateRequested = c.intermediate;
        stack.filterCountPositive = c.filterCount;
        stack.hdr = c.hdr;
        stack.deferred = c.deferred;
        stack.msaa = c.msaa;
        stack.dynamicResolution = c.dynamic;
        CameraStackRenderingState state;
        state.BeginRenderingStack(stack, true);
        EXPECT_EQ(state.GetTargetType(), c.expected) << c.what;
        // Only a stack that draws to its own target is expected to report a texture. The row with
        // explicit colour buffers also counts as own, but its target is null, so null is expected
        // there too.
        EXPECT_EQ(state.GetTargetTexture(), c.expected == kCameraTargetOwn ? c.target : nullptr) << c.what << " (no pool: no intermediate)";
    }
    // The checks in the loop are EXPECTs, which don't leave the test, so the textures are
    // destroyed even after a failed row.
    DestroySingleObject(ldr);
    DestroySingleObject(hdr);
    DestroySingleObject(msaa);
}

// Reduces the stacks to their camera counts, in order, so that one comparison checks how many
// stacks there are and where the list was split: {2, 1} and {1, 2} are different results.
class CameraStackSplitTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureObjectSystemInitialized(); }
    static std::vector<size_t> Sizes(const CameraStacks& stacks)
    {
        std::vector<size_t> sizes;
        for (const CameraStack& s : stacks)
            sizes.push_back(s.cameras.size());
        return sizes;
    }

    // Declared ahead of the maker and so destroyed after it, since members are destroyed in
    // reverse order.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Maker;
};

TEST_F(CameraStackSplitTest, RunsOfEqualTargetsFormStacksAndDisabledCamerasSplitNothing)
{
    Camera* a = m_Maker.Make("A", 0.0f);
    Camera* b = m_Maker.Make("B", 1.0f);
    Camera* c = m_Maker.Make("C", 2.0f);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    // The stacks are built from instance IDs, not pointers. The same list is used throughout, so
    // each new result comes from a change to the middle camera alone.
    dynamic_array<int32_t> list(kMemTempAlloc);
    for (Camera* camera : {a, b, c})
        list.push_back(camera->GetInstanceID());
    CameraStacks stacks(kMemTempAlloc);

    FindCameraStacks(list, stacks);
    EXPECT_EQ(Sizes(stacks), (std::vector<size_t>{3})) << "three full-viewport cameras of the back buffer are one stack";

    // The first and last cameras still have equal targets but are no longer neighbours, so they
    // aren't joined: the result is three stacks of one, not a pair and a single.
    b->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    FindCameraStacks(list, stacks);
    EXPECT_EQ(Sizes(stacks), (std::vector<size_t>{1, 1, 1})) << "the middle camera's own viewport splits the run";

    // The camera keeps its half-width viewport here, which shows that the viewport of a disabled
    // camera isn't compared: its two neighbours form one stack of 2.
    b->SetEnabled(false);
    FindCameraStacks(list, stacks);
    EXPECT_EQ(Sizes(stacks), (std::vector<size_t>{2})) << "a disabled camera is in no stack and splits none";

    // Enabled state and viewport are both restored, so the three cameras are one stack again and
    // the filter is the only difference left to test.
    b->SetEnabled(true);
    b->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    ImageFilter filter;
    filter.component = b;
    filter.renderFunction = [](Object*, RenderTexture*, RenderTexture*) {};
    b->AddImageFilter(filter);
    FindCameraStacks(list, stacks);
    // An ASSERT, because the lines below index the first stack and its third camera.
    ASSERT_EQ(Sizes(stacks), (std::vector<size_t>{3}));
    EXPECT_TRUE(stacks[0].intermediateRequested) << "one camera's request is the stack's";
    EXPECT_EQ(stacks[0].cameras[2].GetInstanceID(), c->GetInstanceID());
    // Removal is given the same filter value that was added, and the request has to disappear from
    // the stack with it.
    b->RemoveImageFilter(filter);
    FindCameraStacks(list, stacks);
    EXPECT_FALSE(stacks[0].intermediateRequested);
}

// ---- the frame -------------------------------------------------------------------------------------

// A camera on the recording device with the shared pass context, the
// temporary pool and the render manager's own services, and a forward loop
// that logs.
class CameraFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Remembered before the context is initialized, so that TearDown cleans it up only if this
        // fixture was the one to bring it into being.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        RenderBufferManager::InitRenderBufferManager();
        m_PreviousFunctions = GetRenderLoopFunctions();
        // The loop lambda below captures nothing and finds the fixture through this pointer, so it
        // has to be set before anything renders.
        s_Frame = this;
        RenderLoopFunctions functions;
        functions.forwardShaderRenderLoop = [](RenderLoopContext& context, RenderObjectList&, CullResults&, bool opaque, bool, bool clearFirst,
                                               uint32_t) {
            s_Frame->m_Log.push_back(opaque ? "render opaque" : "render transparent");
            if (clearFirst)
                context.m_Camera->ClearNoSkybox(false);
        };
        SetRenderLoopFunctions(functions);
        CameraEventLogger::s_Log = &m_Log;
        m_Camera = m_Maker.Make("Frame");
        ASSERT_NE(m_Camera, nullptr);
        // The logger sits on the camera's own game object, because that is where the camera's
        // messages arrive.
        m_Camera->GetGameObjectPtr()->AddComponentInternal(Object::Produce<CameraEventLogger>());
    }
    void TearDown() override
    {
        // The cameras go first, while the render loop functions, the buffer manager and the pass
        // context they were used with are still in place.
        m_Maker.DestroyAll();
        CameraEventLogger::s_Log = nullptr;
        // The hooks capture the fixture, so one left behind would point to a destroyed test.
        CameraEventLogger::s_OnMessage = nullptr;
        SetRenderLoopFunctions(m_PreviousFunctions);
        s_Frame = nullptr;
        RenderBufferManager::CleanupRenderBufferManager();
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
    }

    RecordingGfxDevice& Recorder() { return *m_Device.GetRecordingDevice(); }

    // Set from SetUp to TearDown only; it gives the captureless render loop access to the running
    // test's log.
    static CameraFrameTest* s_Frame;
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    ScopedRecordingGfxDevice m_Device;
    cameratestsupport::CameraMaker m_Maker;
    Camera* m_Camera = nullptr;
    std::vector<std::string> m_Log;
    RenderLoopFunctions m_PreviousFunctions;
    bool m_HadPassContext = false;
};
CameraFrameTest* CameraFrameTest::s_Frame = nullptr;

TEST_F(CameraFrameTest, OneCamerasCallbacksComeInFrameOrder)
{
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    // Drops the calls recorded during set-up, so that the clear counted below belongs to this
    // frame.
    Recorder().ClearCalls();
    GetRenderManager().RenderCameras(0, nullptr, nullptr);

    EXPECT_EQ(m_Log, (std::vector<std::string>{"pre-cull", "pre-render", "render opaque", "render transparent", "post-render"}));
    EXPECT_EQ(Recorder().CountCalls("Clear"), 1u) << "the opaque part clears once";
    EXPECT_FALSE(m_Camera->IsCurrentlyRendering());
    EXPECT_EQ(m_Camera->GetRenderLoop().GetContext(), nullptr) << "the frame's context is gone";
}

TEST_F(CameraFrameTest, ACameraTurnedOffInPreCullIsNotRendered)
{
    // The camera is enabled when the frame starts and goes off during its first message. The log
    // must then end at that entry, with no pre-render, loop or post-render.
    CameraEventLogger::s_OnMessage = [this](const char* what) {
        if (std::string(what) == "pre-cull")
            m_Camera->SetEnabled(false);
    };
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"pre-cull"}));
}

TEST_F(CameraFrameTest, ACameraMadeInvalidInPreRenderWarnsOnceAndRendersAgainOnceRepaired)
{
    // A viewport of zero width makes the camera invalid after culling has passed but before the
    // loop starts, so the frame has to be abandoned halfway.
    CameraEventLogger::s_OnMessage = [this](const char* what) {
        if (std::string(what) == "pre-render")
            m_Camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.0f, 1.0f));
    };
    {
        // The inner scope ends the capture before the second render.
        ScopedLogCapture capture;
        GetRenderManager().RenderCameras(0, nullptr, nullptr);
        EXPECT_TRUE(capture.Contains("After executing OnPreRender callback, Camera 'Frame' is no longer valid to use for rendering."));
    }
    EXPECT_EQ(m_Log, (std::vector<std::string>{"pre-cull", "pre-render"}));
    EXPECT_FALSE(m_Camera->IsCurrentlyRendering()) << "an abandoned render is not left marked";

    // The hook has to go before the next frame, or it would set the zero-width viewport again. The
    // log is emptied too, so the final comparison sees only the repaired frame.
    CameraEventLogger::s_OnMessage = nullptr;
    m_Camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    m_Log.clear();
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"pre-cull", "pre-render", "render opaque", "render transparent", "post-render"}));
}

TEST_F(CameraFrameTest, RenderingACameraFromItsOwnPreRenderIsRefused)
{
    CameraEventLogger::s_OnMessage = [this](const char* what) {
        if (std::string(what) != "pre-render")
            return;
        CameraEventLogger::s_OnMessage = nullptr;  // once
        CullResults results;
        results.SetCulled(true);
        m_Camera->CustomRender(results, *GetSharedPassContext(), Camera::kRenderFlagSetRenderTarget, nullptr, nullptr, nullptr);
    };
    ScopedLogCapture capture;
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_TRUE(capture.Contains("Attempting to render from camera 'Frame' that is currently being used to render."));
    // One set of five entries shows that the refused inner render sent no messages and ran no loop
    // of its own.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"pre-cull", "pre-render", "render opaque", "render transparent", "post-render"}))
        << "the outer render completes";
}

TEST_F(CameraFrameTest, CullingFromPreCullIsAllowedAndOnlyAStandaloneCullIgnoresADisabledCamera)
{
    // "OnPreCull" runs before the recursion guard is set.
    bool nestedCulled = false;
    CameraEventLogger::s_OnMessage = [this, &nestedCulled](const char* what) {
        if (std::string(what) != "pre-cull")
            return;
        CameraEventLogger::s_OnMessage = nullptr;
        CullResults nested;
        m_Camera->Cull(nested);
        // The nested results are local to the hook, so their state is copied out for the check
        // after the outer cull.
        nestedCulled = nested.IsCulled();
    };
    CullResults outer;
    m_Camera->Cull(outer);
    EXPECT_TRUE(outer.IsCulled());
    EXPECT_TRUE(nestedCulled);
    // The nested cull ran within the outer one, so this also checks that the culling mark is
    // cleared once both have finished.
    EXPECT_FALSE(m_Camera->IsCulling());

    // The same camera is now culled in two ways while disabled, so the difference in outcome comes
    // from the kind of call.
    m_Camera->SetEnabled(false);
    CullResults normal;
    m_Camera->Cull(normal);
    EXPECT_FALSE(normal.IsCulled()) << "a disabled camera produces no cull";
    CullResults standalone;
    m_Camera->StandaloneCull(nullptr, nullptr, standalone);
    EXPECT_TRUE(standalone.IsCulled()) << "a stand-alone cull runs for a disabled camera";
    EXPECT_EQ(standalone.GetRenderPath(), int(kRenderPathForward));
    EXPECT_NE(standalone.GetShadowCullData(), nullptr) << "lights are culled, so shadow culling is set up";
}

TEST_F(CameraFrameTest, TheEventsOfTheFrameRunTheirBuffersInOrder)
{
    // Buffers are stand-ins: the services log which event replays them.
    static std::vector<std::string>* log = nullptr;
    // A static local can be used in a lambda without being captured, which is how the captureless
    // execute service reaches this test's log.
    log = &m_Log;
    const CommandBufferServices previous = GetCommandBufferServices();
    CommandBufferServices services;
    services.execute = [](RenderingCommandBuffer& buffer, ShaderPassContext&, RenderNodeQueue*, int) {
        // The buffer's address is only a label for its event: the event number times 16 when
        // attached, divided by 16 here. Event 10 becomes address 160, and 160 / 16 gives 10 again,
        // whose name is logged.
        log->push_back(std::string("buffer ") + GetRenderCameraEventName(int(reinterpret_cast<intptr_t>(&buffer)) / 16));
    };
    SetCommandBufferServices(services);
    RenderEventsContext& events = m_Camera->GetRenderEvents();
    // Not listed in the order they run: kBeforeImageEffects is attached after kAfterEverything yet
    // is expected ahead of it, so the sequence has to come from the frame and not from the order
    // of attachment.
    const int attached[] = {kBeforeForwardOpaque, kAfterImageEffectsOpaque, kBeforeHaloAndLensFlares, kAfterEverything, kBeforeImageEffects};
    for (int event : attached)
        events.AddCommandBuffer(event, reinterpret_cast<RenderingCommandBuffer*>(intptr_t(event) * 16), 0xFFFFFFFFu);
    events.AddCommandBuffer(kAfterHaloAndLensFlares, reinterpret_cast<RenderingCommandBuffer*>(intptr_t(kAfterHaloAndLensFlares) * 16), 0u);
    // Five buffers from the loop plus the one with mask 0: the count includes a buffer that will
    // not run.
    EXPECT_EQ(events.GetCommandBufferCount(), 6);

    RenderLoopFunctions minimal;  // the core's own forward loop fires 10/11 and 16/17
    // Replaces the fixture's logging loop, so the expected log holds no render entries, only
    // messages and buffers.
    SetRenderLoopFunctions(minimal);
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    events.RemoveAllCommandBuffers();
    SetCommandBufferServices(previous);
    // The static pointer would otherwise outlive the log it points to, which belongs to this
    // fixture.
    log = nullptr;
    // The post-render message falls between the buffers: three of the five events that run come
    // after it, so work placed there is not the last of the frame.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"pre-cull", "pre-render", "buffer BeforeForwardOpaque", "buffer AfterImageEffectsOpaque",
                                               "post-render", "buffer BeforeHaloAndLensFlares", "buffer BeforeImageEffects",
                                               "buffer AfterEverything"}))
        << "a buffer with mask 0 never runs";
}

}
