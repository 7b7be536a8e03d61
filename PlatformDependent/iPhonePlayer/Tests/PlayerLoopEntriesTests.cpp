// The player's entries in the native player loop, on the frame clock: the
// script passes in loop order with FixedUpdate once per fixed step, host
// messages, end-of-frame work, the present modes on the recording device,
// and batch-mode frames on the OpenGL ES device keeping its buffer pool
// bounded.
#include "PlatformDependent/iPhonePlayer/PlayerFrameClock.h"
#include "PlatformDependent/iPhonePlayer/PlayerLoopEntries.h"

#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/Testing/ScopedGfxThreadingModeOption.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/IntermediateRenderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Misc/EndOfFrameCallbacks.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace PlayerLoopEntriesTests
{
    // One log shared by the behaviour, the delayed calls, the message sender and the deferred
    // callback, so a single vector shows the order in which they ran. SetUp empties it, and tests
    // that run several frames clear it between frames.
    std::vector<std::string>& StepLog()
    {
        static std::vector<std::string> s_Log;
        return s_Log;
    }
}

// A behaviour in all three passes that logs each one with the clock's view.
class StepBehaviour : public Behaviour
{
    ZELTO_DECLARE_OBJECT(StepBehaviour, Behaviour)
public:
    // Each pass needs its own list node, since the behaviour sits in three manager lists at once.
    // All three nodes point back to this object, so it must not be destroyed while they are still
    // linked.
    StepBehaviour(MemLabelId label, ObjectCreationMode mode)
        : Behaviour(label, mode), m_FixedNode(this), m_UpdateNode(this), m_LateNode(this) {}
    void FixedUpdate() override { PlayerLoopEntriesTests::StepLog().push_back("FixedUpdate" + Clock()); }
    void Update() override { PlayerLoopEntriesTests::StepLog().push_back("Update" + Clock()); }
    void LateUpdate() override { PlayerLoopEntriesTests::StepLog().push_back("LateUpdate" + Clock()); }

protected:
    // Joins the fixed, normal and late lists with the same value 0, so nothing here favours one
    // pass over another. RemoveFromManager has to undo every entry made here.
    void AddToManager() override
    {
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, 0);
        GetBehaviourManager().AddBehaviour(m_UpdateNode, 0);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, 0);
    }
    // Unlinks all three nodes. A node left behind would keep pointing at the behaviour after
    // TearDown destroys it.
    void RemoveFromManager() override
    {
        m_FixedNode.RemoveFromList();
        m_UpdateNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

private:
    // Gives the frame count and the current time in whole tenths of a second, cut off rather than
    // rounded. Frame 1 at 0.5 s gives " 1@5", and frame 2 at 0.55 s gives " 2@5" because 5.5 is
    // truncated. The leading space separates it from the pass name.
    static std::string Clock()
    {
        const TimeManager& clock = GetTimeManager();
        return " " + std::to_string(clock.GetFrameCount()) + "@" + std::to_string(int(clock.GetCurTime() * 10));
    }
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_LateNode;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(StepBehaviour)
ZELTO_REGISTER_CLASS(StepBehaviour, "StepBehaviour", "", 1900403, kTypeNoFlags)

namespace PlayerLoopEntriesTests
{
    // Takes the place of the script message sender. No method is looked up: any name is accepted
    // as long as the target has a StepBehaviour, and the message is logged as name and argument,
    // such as "Ping(host)". A target without the component returns false and logs nothing.
    bool SendToStepBehaviour(GameObject& target, const char* methodName, const VariantValue& argument)
    {
        if (target.QueryComponent<StepBehaviour>() == nullptr)
            return false;
        StepLog().push_back(std::string(methodName) + "(" + argument.GetString().c_str() + ")");
        return true;
    }

    // The user data is the text that Schedule passed, logged as it stands. Returning
    // kCallObjectDone reports the call as finished.
    DelayedCallManager::CallObjectState LogDelayed(Object*, void* userData)
    {
        StepLog().push_back(static_cast<const char*>(userData));
        return DelayedCallManager::kCallObjectDone;
    }

    // Runs the loop entries against an emptied callback table with one active object that logs its
    // passes. Since the table, the message sender and the manager context are global, SetUp saves
    // or replaces them and TearDown puts them back. Tests create their own PlayerFrameClock, so
    // each picks its fixed step.
    class PlayerLoopEntriesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // The whole table is saved as bytes and then zeroed, so that only the entries
            // InitPlayerLoopCallbacks installs take part in these tests. The copy must come before
            // the memset, because TearDown restores from it.
            std::memcpy(&m_SavedCallbacks, &PlayerLoopCallbacks::Get(), sizeof(PlayerLoopCallbacks));
            std::memset(static_cast<void*>(&PlayerLoopCallbacks::Get()), 0, sizeof(PlayerLoopCallbacks));
            PlayerLoopCleanup();
            ResetPlayerStateForTests();
            InitPlayerLoopCallbacks();
            m_PreviousSend = WebScripting::SetScriptMessageSend(&SendToStepBehaviour);
            // The delayed-call manager must be in the context before a frame runs, as the loop
            // finds it there. The fixture keeps its own pointer too, which lets a test take the
            // manager out of the context and still destroy it later.
            m_Delayed = Object::Produce<DelayedCallManager>();
            SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);
            m_GameObject = Object::Produce<GameObject>();
            m_GameObject->Reset();
            m_GameObject->SetName("Stepper");
            m_GameObject->SetSelfActive(true);
            m_Behaviour = Object::Produce<StepBehaviour>();
            m_GameObject->AddComponentInternal(m_Behaviour);
            // Messages still waiting in the shared queue are processed now, with their log output
            // captured, and the step log is cleared afterwards. Otherwise they could show up among
            // the entries of a test's first frame.
            ScopedLogCapture drain;
            WebScripting::Get().ProcessSendMessages();
            StepLog().clear();
        }
        void TearDown() override
        {
            // The object is deactivated before its component is detached, and the component is
            // detached before either is destroyed, so neither is left holding a pointer to freed
            // memory.
            m_GameObject->Deactivate(kNormalDeactivate);
            m_GameObject->RemoveComponentAtIndex(0);
            DestroySingleObject(m_Behaviour);
            DestroySingleObject(m_GameObject);
            // Waiting calls hold the behaviour as their target, so they are dropped here. The
            // context pointer is cleared before the manager is destroyed, so no lookup can return
            // a dead manager.
            m_Delayed->ClearAll();
            SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
            DestroySingleObject(m_Delayed);
            WebScripting::SetScriptMessageSend(m_PreviousSend);
            CleanupPlayerLoopCallbacks();
            PlayerLoopCleanup();
            ResetPlayerStateForTests();
            // The saved bytes go back last, after the cleanup calls have worked on the table that
            // the test used.
            std::memcpy(static_cast<void*>(&PlayerLoopCallbacks::Get()), &m_SavedCallbacks, sizeof(PlayerLoopCallbacks));
        }

        // Queues a LogDelayed call bound to the behaviour. The text travels as a raw user-data
        // pointer, so it must stay alive until the call runs; the tests pass string literals. The
        // const_cast only fits the void pointer parameter, as LogDelayed just reads the text.
        void Schedule(const char* text, int mode, float delay = 0.0f)
        {
            m_Delayed->CallDelayed(&LogDelayed, m_Behaviour, delay, const_cast<char*>(text), 0.0f, nullptr, mode);
        }

        PlayerLoopCallbacks m_SavedCallbacks;
        ScriptMessageSendFunction* m_PreviousSend = nullptr;
        DelayedCallManager* m_Delayed = nullptr;
        GameObject* m_GameObject = nullptr;
        StepBehaviour* m_Behaviour = nullptr;
    };

    typedef std::vector<std::string> Log;

    TEST_F(PlayerLoopEntriesTest, AFrameRunsThePassesInLoopOrderWithAFixedPassPerStep)
    {
        // A fixed step of 0.2 s makes the steps due at 0.2, 0.4, 0.6 and so on, which the two
        // frames below rely on.
        PlayerFrameClock clock(0.2);
        Schedule("Startup", DelayedCallManager::kRunStartupFrame);
        Schedule("Fixed", DelayedCallManager::kRunFixedFrameRate);
        Schedule("Dynamic", DelayedCallManager::kRunDynamicFrameRate);
        Schedule("EndOfFrame", DelayedCallManager::kEndOfFrame, -1.0f);
        // The host message names its target by object name, so it must match the "Stepper" set in
        // SetUp. It is queued here and reaches SendToStepBehaviour during the frame, after
        // LateUpdate and before the end-of-frame call.
        ZeltoSendMessage("Stepper", "Ping", "host");
        // 0.5 s: two fixed steps are due (0.2, 0.4); each pass reads its
        // step's time, the other passes the frame's.
        clock.SetNextFrameTime(0.5);
        PlayerLoop();
        // The delayed "Fixed" call follows the first fixed step only, because it is done after one
        // run; the second step logs its FixedUpdate alone. Both fixed entries carry frame 1, since
        // the frame count moves once per frame and not once per step.
        EXPECT_EQ(StepLog(), (Log{"Startup", "FixedUpdate 1@2", "Fixed", "FixedUpdate 1@4", "Update 1@5", "Dynamic", "LateUpdate 1@5",
                                  "Ping(host)", "EndOfFrame"}));
        StepLog().clear();
        // 0.55 s: no fixed step is due.
        clock.SetNextFrameTime(0.55);
        PlayerLoop();
        // The next fixed step would be due at 0.6 s, so there is no FixedUpdate. The delayed calls
        // and the message do not return, which shows that each ran once.
        EXPECT_EQ(StepLog(), (Log{"Update 2@5", "LateUpdate 2@5"}));
        EXPECT_EQ(2, clock.GetFrameCount());
    }

    TEST_F(PlayerLoopEntriesTest, TheClockIsTheEnginesOnlyWhileItExists)
    {
        const TimeManager* before = &GetTimeManager();
        // The sync hook is remembered as well as the manager, because the clock replaces both and
        // must give back both.
        const auto previousSync = GetPlayerLoopTimeHooks().sync;
        {
            PlayerFrameClock clock;
            // While the clock lives, GetTimeManager returns a different object from the one seen
            // before.
            EXPECT_NE(before, &GetTimeManager());
            clock.SetNextFrameTime(2.0);
            PlayerLoop();
            EXPECT_EQ(1, GetTimeManager().GetFrameCount());
            EXPECT_DOUBLE_EQ(2.0, GetTimeManager().GetCurTime());
            // Frames never go back in time.
            clock.SetNextFrameTime(1.0);
            PlayerLoop();
            // The request for 1.0 s comes after a frame at 2.0 s, so the frame time stays at 2.0.
            EXPECT_DOUBLE_EQ(2.0, GetTimeManager().GetFrameTime());
        }
        // Leaving the inner scope destroyed the clock, so the earlier manager and sync hook must
        // be back in place.
        EXPECT_EQ(before, &GetTimeManager());
        EXPECT_EQ(previousSync, GetPlayerLoopTimeHooks().sync);
    }

    TEST_F(PlayerLoopEntriesTest, WithoutADelayedCallManagerOnlyTheDelayedPassesAreSkipped)
    {
        // Scheduled while the manager is still in the context, so there is a call waiting that
        // would log "Startup" if the startup pass ran.
        Schedule("Startup", DelayedCallManager::kRunStartupFrame);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        PlayerFrameClock clock(1.0);
        clock.SetNextFrameTime(1.5);
        PlayerLoop();
        // Put back before the check, so the context again holds what SetUp installed, whatever the
        // comparison gives.
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);
        // With a 1.0 s step and a frame at 1.5 s, one fixed step is due at 1.0, logged as 1@10,
        // and the other passes read 1@15. "Startup" is absent, yet no behaviour pass is lost.
        EXPECT_EQ(StepLog(), (Log{"FixedUpdate 1@10", "Update 1@15", "LateUpdate 1@15"}));
    }

    // A zero timestep never grants a step; the loop's cap backs that up.
    TEST_F(PlayerLoopEntriesTest, AZeroFixedTimestepRunsNoFixedPass)
    {
        // Dividing time into steps of length 0 would have no end, so this case must come out as
        // zero steps and not as a loop that hangs.
        PlayerFrameClock clock(0.0);
        clock.SetNextFrameTime(1.0);
        PlayerLoop();
        EXPECT_EQ(StepLog(), (Log{"Update 1@10", "LateUpdate 1@10"}));
    }

    // An end-of-frame callback that frees itself when it runs. It must therefore be created with
    // new, run once, and not be touched by its caller after the call.
    class Recorded : public EndOfFrameCallback
    {
    public:
        void operator()() override
        {
            StepLog().push_back("deferred");
            delete this;
        }
    };

    TEST_F(PlayerLoopEntriesTest, EndOfFrameCallbacksRunAWholeFrameLater)
    {
        // No frame time is set in this test, so the clock stays at 0 and no fixed step falls due;
        // the log then holds just the frame passes and the callback.
        PlayerFrameClock clock(1.0);
        EndOfFrameCallbacks::Get().Enqueue(new Recorded, true);
        PlayerLoop();
        // The callback was queued before this frame and still does not run at its end.
        EXPECT_EQ(StepLog(), (Log{"Update 1@0", "LateUpdate 1@0"}));
        StepLog().clear();
        PlayerLoop();
        // It runs at the end of the second frame, after LateUpdate, and not at its start.
        EXPECT_EQ(StepLog(), (Log{"Update 2@0", "LateUpdate 2@0", "deferred"}));
    }

    // The recording device presents before update (mode 0): the first frame
    // presents at its end, every later one at the start of the next frame.
    TEST_F(PlayerLoopEntriesTest, PresentBeforeUpdatePresentsTheFirstFrameAtOnceAndLaterOnesAFrameLater)
    {
        // With threadable off, the calls can be counted on the recording device itself as soon as
        // PlayerLoop returns.
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        // Held by pointer so the test can choose when the device goes away; as a plain local it
        // would outlive the clock declared after it.
        auto gfx = std::make_unique<ScopedRecordingGfxDevice>(options);
        RecordingGfxDevice& device = *gfx->GetRecordingDevice();
        PlayerFrameClock clock(1.0);
        // Drops whatever was recorded while the device was being set up, so the counts below cover
        // one frame each.
        device.ClearCalls();
        PlayerLoop();
        EXPECT_EQ(1u, device.CountCalls("PresentFrame"));
        // Both flags must have changed by the end of frame 1: nothing is left waiting, and the
        // next frame is no longer treated as the first.
        EXPECT_FALSE(HasFrameToPresent());
        EXPECT_FALSE(IsFirstFrame());
        // Frame 2 finds nothing waiting (frame 1 went out at its end); it
        // draws and leaves its image for frame 3.
        device.ClearCalls();
        PlayerLoop();
        EXPECT_EQ(0u, device.CountCalls("PresentFrame"));
        EXPECT_TRUE(HasFrameToPresent());
        // Frame 3 presents it before its update, and renders nothing itself.
        SetRenderFrameInterval(1000);
        // The large render interval set just above takes effect from here, so frame 3 presents the
        // waiting image but leaves no new one behind.
        device.ClearCalls();
        PlayerLoop();
        EXPECT_EQ(1u, device.CountCalls("PresentFrame"));
        EXPECT_FALSE(HasFrameToPresent());
        // Frame 4 finds nothing waiting, because frame 3 rendered nothing, and so presents
        // nothing.
        device.ClearCalls();
        PlayerLoop();
        EXPECT_EQ(0u, device.CountCalls("PresentFrame"));
        // Ends the recording device while the clock is still alive. The device reference taken
        // above must not be used after this.
        gfx.reset();
    }

    // A per-frame renderer counting its destruction.
    class FrameRenderer : public IntermediateRenderer
    {
    public:
        // The counter is held by reference, so the caller's integer must outlive the renderer.
        explicit FrameRenderer(int& destroyed) : IntermediateRenderer(0), m_Destroyed(destroyed) {}
        ~FrameRenderer() override { ++m_Destroyed; }
        uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }
        int GetMaterialCount() const override { return 0; }
        PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
        // Frees the renderer under the same memory label that the test allocates it with. It must
        // be the last thing done to the object, as the destructor runs here and raises the
        // counter.
        void Destroy() override
        {
            FrameRenderer* self = this;
            ZELTO_DELETE(self, kMemRenderer);
        }

    private:
        int& m_Destroyed;
    };

    TEST_F(PlayerLoopEntriesTest, EachFrameDropsTheRenderersQueuedForEveryCamera)
    {
        // Must be read before the first GetRendererScene call, which may create the scene. The
        // test then destroys the scene only when there was none beforehand, leaving a scene owned
        // by others alone.
        const bool ownsScene = GetRendererScenePtr() == nullptr;
        int destroyed = 0;
        GetRendererScene().GetIntermediateRenderers().Add(ZELTO_NEW(FrameRenderer, kMemRenderer)(destroyed), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        PlayerFrameClock clock(0.2);
        // A frame at 0.1 s is shorter than the 0.2 s step, so this runs without a fixed pass; the
        // renderer must be dropped by the frame itself.
        clock.SetNextFrameTime(0.1);
        PlayerLoop();
        // A count of exactly 1 shows that the renderer was really destroyed, and not merely taken
        // off the list or destroyed twice.
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(GetRendererScene().GetIntermediateRenderers().GetCount(), 0u);
        if (ownsScene)
            DestroyRendererScene();
    }

    // The OpenGL ES device the way the player starts graphics, in the
    // threading mode asked for, for the scope.
    GfxDevice* MakeGLESDevice(GfxDeviceRenderer renderer) { return CreateGLESGfxDevice(renderer); }

    // Owns the graphics device for one scope. Members are built in order of declaration, so m_Mode
    // sets the threading option before the constructor body creates the device, and it is
    // destroyed after the destructor body has shut the device down.
    class ScopedGLESDevice
    {
    public:
        explicit ScopedGLESDevice(GfxThreadingMode mode)
            : m_Mode(mode)
        {
            // The factory table is global. The old entry is kept so the destructor can restore it,
            // and the new one must be in place before InitializeGfxDevice looks for a device to
            // create.
            m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeGLESDevice);
            ScopedLogCapture log;
            m_Device = InitializeGfxDevice();
        }
        // The device is destroyed first, while its own factory is still registered. When creation
        // gave null there is nothing to destroy, but the factory is still put back.
        ~ScopedGLESDevice()
        {
            if (m_Device != nullptr)
                DestroyGfxDevice();
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_PreviousFactory);
        }
        // Null when the device could not be created, so callers check it before use.
        GfxDevice* Device() const { return m_Device; }

    private:
        ScopedGfxThreadingModeOption m_Mode;
        RealGfxDeviceFactory m_PreviousFactory = nullptr;
        GfxDevice* m_Device = nullptr;
    };

    // A renderer without a display ends no device frame and presents
    // nothing: each batch-mode frame still ends the device's batch-mode
    // update, so a dynamic buffer rewritten and drawn every frame (a new
    // data buffer each time, the old one still in flight) is recycled
    // instead of piling up, directly and through the render worker.
    TEST_F(PlayerLoopEntriesTest, ThreeThousandBatchModeFramesOfUpdateAndDrawKeepTheBufferPoolBounded)
    {
        for (GfxThreadingMode mode : {kGfxThreadingModeDirect, kGfxThreadingModeThreaded})
        {
            ScopedGLESDevice graphics(mode);
            GfxDevice* device = graphics.Device();
            ASSERT_NE(device, nullptr) << "threading mode " << int(mode);
            // In threaded mode the caller gets a device that stands in front of the real one; in
            // direct mode the two are the same object. This proves that the requested mode is
            // really in force, as otherwise both rounds could test the same path.
            ASSERT_EQ(GetRealGfxDevice() != device, mode == kGfxThreadingModeThreaded);
            GfxBufferDesc desc;
            desc.target = kGfxBufferTargetVertex;
            desc.mode = kGfxBufferModeDynamic;
            // Four corners of two floats each: 4 vertices of 8 bytes, 32 bytes in all, matching
            // the eight floats written in every step.
            desc.size = 4 * 8;
            desc.stride = 8;
            GfxBuffer* quad = device->AllocateBufferInternal(desc);
            device->InitializeBufferInternal(quad, nullptr, GfxUpdateBufferFlags(0));
            // Channel records: stream, offset, format (0: float), dimension.
            alignas(4) uint8_t records[14 * 4] = {};
            // Sets the dimension in the first record to 2, so that channel reads two floats from
            // stream 0 at offset 0, which fits the 8-byte stride. The other thirteen records stay
            // zero.
            records[3] = 2;
            VertexDeclaration* declaration = device->GetVertexDeclaration(reinterpret_cast<const VertexChannelsInfo&>(records));
            ASSERT_NE(declaration, nullptr);
            PlayerFrameClock clock(1.0);
            SetIsBatchmode(true);
            size_t mostLive = 0;
            uint32_t firstFrame = 0;
            for (int step = 0; step < 3000; ++step)
            {
                // The x value of the last corner switches between 0 and 1, so the contents change
                // from one step to the next.
                const float corners[8] = {-1, -1, 1, -1, 1, 1, float(step % 2), 1};
                device->UpdateBuffer(quad, corners, GfxUpdateBufferFlags(0));
                GfxBuffer* streams[1] = {quad};
                DrawBuffersRange range;
                range.topology = kPrimitiveTriangleStrip;
                range.vertexCount = 4;
                device->DrawBuffers(nullptr, 0, streams, nullptr, 1, &range, 1, declaration);
                PlayerLoop();
                // The pool is read on steps 0, 100 and so on up to 2900, and on the last step, 31
                // times in all. Finishing the rendering makes the caller wait for the worker, so
                // it is kept to those steps and most frames overlap as they would in the player.
                if (step % 100 == 0 || step == 2999)
                {
                    // The worker has played the step when the pool is read.
                    device->FinishRendering();
                    BufferManagerGLES* manager = GetBufferManagerGLES();
                    ASSERT_NE(manager, nullptr);
                    // The baseline is read after the frame of step 0 has ended. Steps 1 to 2999
                    // then add one each, which gives the 2999 expected below.
                    if (step == 0)
                        firstFrame = manager->GetFrameCounter();
                    mostLive = std::max(mostLive, manager->GetLiveBufferCount());
                    if (step == 2999)
                    {
                        EXPECT_EQ(manager->GetFrameCounter() - firstFrame, 2999u) << "one batch-mode end per frame, threading mode " << int(mode);
                    }
                }
            }
            // Batch mode is global and is switched off before the next threading mode creates its
            // device.
            SetIsBatchmode(false);
            // Without recycling, a new data buffer per step would push the count towards 3000; a
            // small fixed limit shows it does not grow with the number of frames.
            EXPECT_LE(mostLive, 16u) << "threading mode " << int(mode);
            // The buffer belongs to the device and has to go before the scope ends and destroys
            // that device.
            device->DeleteBuffer(quad);
        }
    }
}
