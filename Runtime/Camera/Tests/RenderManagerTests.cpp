// The render manager: depth order of both lists, changes requested while a
// camera loop runs (applied at its end, removals first), the current camera,
// the per-camera steps through the hooks, and the on-render-object list.
#include "Runtime/Camera/Tests/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderManagerTestsFile
{

namespace rendermanagertests
{

    // What the hooks saw, and what a test wants done from inside a render.
    struct Recorder
    {
        std::vector<std::string> events;
        // Instance IDs rather than pointers, so the list can still be compared after a camera has
        // been destroyed.
        std::vector<int32_t> rendered;
        // Both callbacks may stay empty, in which case the hook only records. They run in the
        // middle of the camera loop, which is how the tests request changes at that moment.
        std::function<void(Camera&)> onCull;
        std::function<void(Camera&)> onRender;
    };
    // The hooks capture nothing, so they find the current test's recorder here. It must be set
    // whenever a hook can run, since they use it without a null check.
    Recorder* s_Recorder = nullptr;

    RenderManagerHooks MakeHooks()
    {
        RenderManagerHooks hooks;
        hooks.beginCameraRender = [] { s_Recorder->events.push_back("begin"); };
        hooks.applyPendingAddRemoveNodes = [] { s_Recorder->events.push_back("apply"); };
        hooks.clearIntermediateRenderers = [](int32_t) { s_Recorder->events.push_back("clear"); };
        hooks.cull = [](Camera& camera) {
            // The event is logged before the callback runs, so anything the callback triggers,
            // such as the "clear" of a camera being disabled, comes after "cull" in the log.
            s_Recorder->events.push_back("cull");
            if (s_Recorder->onCull)
                s_Recorder->onCull(camera);
        };
        hooks.render = [](Camera& camera, void (*)(), void (*)()) {
            s_Recorder->events.push_back("render");
            s_Recorder->rendered.push_back(camera.GetInstanceID());
            if (s_Recorder->onRender)
                s_Recorder->onRender(camera);
        };
        return hooks;
    }

    struct CallbackLog
    {
        std::vector<int> calls;
        // Runs inside the list walk with the index of the entry being called, and may link or
        // unlink nodes. Empty means record only.
        std::function<void(int)> action;
    };
    struct CallbackEntry
    {
        // The node is embedded and its userData points back at the entry, so an entry must keep
        // its address while it is linked.
        RenderObjectCallbackNode node;
        CallbackLog* log = nullptr;
        int index = 0;
    };
    void InvokeEntry(void* userData)
    {
        CallbackEntry* entry = static_cast<CallbackEntry*>(userData);
        // The call is recorded before the action, so an entry that unlinks itself still counts as
        // called.
        entry->log->calls.push_back(entry->index);
        if (entry->log->action)
            entry->log->action(entry->index);
    }
}

class RenderManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ASSERT_NE(nullptr, GetRenderManagerPtr()) << "the graphics settings' class set-up creates it";
        // The recorder is in place before the hooks that write to it are installed.
        rendermanagertests::s_Recorder = &m_Recorder;
        RenderManager::SetHooks(rendermanagertests::MakeHooks());
    }
    void TearDown() override
    {
        // Cameras go while the recorder is still set: disabling one runs the clear hook, which
        // would otherwise write through a null pointer.
        m_Cameras.DestroyAll();
        rendermanagertests::s_Recorder = nullptr;
    }
    RenderManager& Manager() { return GetRenderManager(); }

    // Members are destroyed in reverse order, so the camera maker goes first, then the recorder
    // and the hooks, and the environment goes last.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    rendermanagertests::Recorder m_Recorder;
    cameratestsupport::CameraMaker m_Cameras;
};

TEST_F(RenderManagerTest, EqualDepthsKeepTheirOrderOfAddition)
{
    Camera* first0 = m_Cameras.Make("first 0");
    Camera* one = m_Cameras.Make("one", 1.0f);
    Camera* second0 = m_Cameras.Make("second 0");
    // A new camera is inserted behind those of equal depth and ahead of deeper ones: the second
    // camera at 0 passes the one at 1 but not the first at 0.
    EXPECT_EQ(cameratestsupport::Ids({first0, second0, one}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
    Camera* minus = m_Cameras.Make("minus", -2.0f);
    EXPECT_EQ(cameratestsupport::Ids({minus, first0, second0, one}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
}

TEST_F(RenderManagerTest, ReAddingWithAnUnchangedDepthMovesBehindThatDepth)
{
    Camera* a = m_Cameras.Make("a");
    Camera* b = m_Cameras.Make("b");
    Camera* c = m_Cameras.Make("c", 5.0f);
    // Setting the same depth is not ignored: the camera is taken out and added again, which puts
    // it behind b, also at 0, but still ahead of c at 5.
    a->SetDepth(0.0f);
    EXPECT_EQ(cameratestsupport::Ids({b, a, c}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
}

TEST_F(RenderManagerTest, CamerasRenderInListOrderThroughEveryStep)
{
    Camera* late = m_Cameras.Make("late", 3.0f);
    Camera* early = m_Cameras.Make("early", -1.0f);
    // Dropping what creating the cameras may have logged leaves only the loop's own events to
    // compare.
    m_Recorder.events.clear();
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({early, late}), m_Recorder.rendered);
    // All five steps finish for one camera before the next begins, so the expected log is this
    // sequence twice. Node changes are thus applied after each camera, not once at the end of the
    // loop.
    const std::vector<std::string> perCamera = {"begin", "cull", "render", "clear", "apply"};
    std::vector<std::string> expected = perCamera;
    expected.insert(expected.end(), perCamera.begin(), perCamera.end());
    EXPECT_EQ(expected, m_Recorder.events);
    EXPECT_EQ(late, Manager().GetCurrentCameraPtr()) << "the last camera rendered stays current";
    EXPECT_FALSE(Manager().IsInsideRenderOrCull());
}

TEST_F(RenderManagerTest, OtherDisplaysRenderNoCameraAndKeepTheLists)
{
    Camera* a = m_Cameras.Make("a");
    const std::vector<int32_t> before = cameratestsupport::ToVector(Manager().GetOnscreenCameras());
    Manager().RenderCameras(1, nullptr, nullptr);
    EXPECT_TRUE(m_Recorder.rendered.empty());
    EXPECT_EQ(before, cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
    // This shows that the snapshot held a camera, so the comparison above is not between two empty
    // lists.
    EXPECT_EQ(cameratestsupport::Ids({a}), before);
}

TEST_F(RenderManagerTest, OffscreenLoopRendersOnlyCamerasWithATarget)
{
    // An on-screen camera is drawn by the on-screen loop only (off-screen
    // ordering is covered with real textures in the camera tests).
    Camera* onscreen = m_Cameras.Make("onscreen");
    Manager().RenderOffscreenCameras();
    EXPECT_TRUE(m_Recorder.rendered.empty());
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({onscreen}), m_Recorder.rendered);
}

TEST_F(RenderManagerTest, CameraEnabledDuringTheLoopWaitsForTheNextFrameAtItsSortedPlace)
{
    Camera* a = m_Cameras.Make("a", 1.0f);
    Camera* b = m_Cameras.Make("b", 3.0f);
    Camera* late = m_Cameras.Make("late", 2.0f);
    // Outside a loop the change takes effect at once, so the loop below starts with a and b alone.
    late->SetEnabled(false);
    m_Recorder.onRender = [&](Camera& camera) {
        if (&camera == a)
        {
            // The change is only queued here. Depth 2 would place the camera between a and b, but
            // inserting it now would alter the list being walked, so b is rendered next and the
            // insertion waits for the end.
            late->SetEnabled(true);
            EXPECT_EQ(cameratestsupport::Ids({late}), cameratestsupport::ToVector(Manager().GetCamerasToAdd()));
        }
    };
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({a, b}), m_Recorder.rendered);
    EXPECT_EQ(cameratestsupport::Ids({a, late, b}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
    EXPECT_TRUE(Manager().GetCamerasToAdd().empty());
    m_Recorder.rendered.clear();
    // The callback expects the camera to be in the queue of additions, which holds only for the
    // first loop.
    m_Recorder.onRender = nullptr;
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({a, late, b}), m_Recorder.rendered);
}

TEST_F(RenderManagerTest, DisabledAndReEnabledInOneLoopIsListedOnce)
{
    Camera* a = m_Cameras.Make("a");
    Camera* b = m_Cameras.Make("b");
    m_Recorder.onRender = [&](Camera& camera) {
        if (&camera == a)
        {
            // The two requests must cancel out. A removal left in the queue would drop an enabled
            // camera at the end of the loop, and a second addition would list it twice.
            b->SetEnabled(false);
            b->SetEnabled(true);
        }
    };
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({a, b}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
    EXPECT_TRUE(Manager().GetCamerasToRemove().empty());
}

TEST_F(RenderManagerTest, ChangesQueuedDuringTheLoopApplyRemovalsFirst)
{
    Camera* a = m_Cameras.Make("a", 1.0f);
    Camera* added = m_Cameras.Make("added");
    added->SetEnabled(false);
    m_Recorder.onRender = [&](Camera& camera) {
        if (&camera == a)
        {
            // The addition is requested before the removal, so the result shows that the queues,
            // not the order of requests, decide. Were additions applied first, the list would not
            // be empty when a goes, and the added camera would become current.
            added->SetEnabled(true);
            a->SetEnabled(false);
        }
    };
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({added}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
    // The current camera was removed while the list was empty: the camera
    // added afterwards does not become current.
    EXPECT_EQ(nullptr, Manager().GetCurrentCameraPtr());
}

TEST_F(RenderManagerTest, EnabledThenDestroyedInOneLoopIsNeverAdded)
{
    Camera* a = m_Cameras.Make("a");
    Camera* doomed = m_Cameras.Make("doomed");
    doomed->SetEnabled(false);
    m_Recorder.onRender = [&](Camera& camera) {
        if (&camera == a)
        {
            doomed->SetEnabled(true);
            // Destruction has to withdraw the addition queued just before it, or the end of the
            // loop would try to add a camera that no longer exists.
            m_Cameras.Destroy(doomed);
        }
    };
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({a}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
    EXPECT_TRUE(Manager().GetCamerasToAdd().empty());
}

TEST_F(RenderManagerTest, CameraRemovedDuringTheLoopIsNotRenderedAfterwards)
{
    Camera* a = m_Cameras.Make("a");
    Camera* b = m_Cameras.Make("b");
    Camera* c = m_Cameras.Make("c");
    m_Recorder.onRender = [&](Camera& camera) {
        // All three share a depth and render in order of addition, so b is destroyed just before
        // its turn. The loop has to notice this for an entry it has not reached yet, and still go
        // on to c.
        if (&camera == a)
            m_Cameras.Destroy(b);
    };
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({a, c}), m_Recorder.rendered) << "a destroyed camera is skipped";
    EXPECT_EQ(cameratestsupport::Ids({a, c}), cameratestsupport::ToVector(Manager().GetOnscreenCameras()));
}

TEST_F(RenderManagerTest, CameraDisabledByItsCullIsNotRenderedButCleanedUp)
{
    Camera* a = m_Cameras.Make("a");
    // The camera is disabled between cull and render, so its state must be looked at again after
    // culling. Only the render step drops out; the clear and apply steps still run.
    m_Recorder.onCull = [&](Camera& camera) { camera.SetEnabled(false); };
    m_Recorder.events.clear();
    Manager().RenderCameras(0, nullptr, nullptr);
    EXPECT_TRUE(m_Recorder.rendered.empty());
    // Disabling clears its queued renderers at once; the loop clears them again.
    EXPECT_EQ((std::vector<std::string>{"begin", "cull", "clear", "clear", "apply"}), m_Recorder.events);
    EXPECT_TRUE(Manager().GetOnscreenCameras().empty()) << "its removal was applied at the end";
    (void)a;
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraMakesTheFirstOnscreenCameraCurrent)
{
    Camera* a = m_Cameras.Make("a");
    Camera* b = m_Cameras.Make("b", 1.0f);
    // Making b current by hand matters: the replacement is chosen only when the camera being
    // removed is the current one.
    Manager().SetCurrentCamera(b);
    b->SetEnabled(false);
    EXPECT_EQ(a, Manager().GetCurrentCameraPtr());
    Manager().SetCurrentCamera(a);
    a->SetEnabled(false);
    // With the list now empty there is no first camera to fall back on, so the current camera
    // becomes null.
    EXPECT_EQ(nullptr, Manager().GetCurrentCameraPtr());
}

TEST_F(RenderManagerTest, MotionVectorsAreAskedForByAnyEnabledCamera)
{
    Camera* a = m_Cameras.Make("a");
    EXPECT_FALSE(Manager().AreCamerasUsingMotionVectors());
    a->SetDepthTextureMode(kDepthTexMotionVectorsBit);
    EXPECT_TRUE(Manager().AreCamerasUsingMotionVectors());
    // Setting the mode replaces the earlier bits instead of adding to them, so the request for
    // motion vectors ends here.
    a->SetDepthTextureMode(kDepthTexDepthBit);
    EXPECT_FALSE(Manager().AreCamerasUsingMotionVectors());
}

TEST_F(RenderManagerTest, PreviousFrameMatricesTakeTheLastUsedOnes)
{
    Camera* a = m_Cameras.Make("a");
    Matrix4x4f used;
    // A scale with unequal factors cannot be mistaken for an identity matrix left from
    // initialisation, and the zero tolerance below demands an exact copy.
    used.SetScale(Vector3f(2, 3, 4));
    a->StashLastUsedViewProjectionMatrix(used);
    // Stashing only records the matrix as last used; this call is what makes it the previous
    // frame's.
    Manager().UpdatePreviousFrameMatrices();
    EXPECT_TRUE(CompareApproximately(used, a->GetPreviousViewProjectionMatrix(), 0.0f));
}

TEST_F(RenderManagerTest, WindowResizeResetsOnlyImplicitAspects)
{
    Camera* implicitCamera = m_Cameras.Make("implicit");
    Camera* explicitCamera = m_Cameras.Make("explicit");
    explicitCamera->SetAspect(3.0f);
    // Setting an aspect makes it explicit and resetting returns it to implicit. The camera goes
    // through both, so the test also covers one that was explicit earlier.
    implicitCamera->SetAspect(3.0f);
    implicitCamera->ResetAspect();
    Manager().OnWindowSizeHasChanged();
    // The implicit aspect comes from the 1280 by 720 window, about 1.78, while the explicit one
    // keeps its 3.
    EXPECT_FLOAT_EQ(1280.0f / 720.0f, implicitCamera->GetAspect());
    EXPECT_EQ(3.0f, explicitCamera->GetAspect());
}

TEST_F(RenderManagerTest, OnRenderObjectCallbacksSurviveUnlinkingDuringTheWalk)
{
    rendermanagertests::CallbackLog log;
    rendermanagertests::CallbackEntry entries[4];
    for (int i = 0; i < 4; ++i)
    {
        entries[i].log = &log;
        entries[i].index = i;
        // The function and its argument are filled in before the node is linked, so the walk never
        // meets a half-prepared one.
        entries[i].node.invoke = &rendermanagertests::InvokeEntry;
        entries[i].node.userData = &entries[i];
    }
    rendermanagertests::CallbackEntry late;
    late.log = &log;
    // An index outside the array's range makes the late node easy to tell apart in the log.
    late.index = 9;
    late.node.invoke = &rendermanagertests::InvokeEntry;
    late.node.userData = &late;
    for (int i = 0; i < 3; ++i)
        Manager().AddOnRenderObjectCallback(entries[i].node);
    // 0 unlinks itself, 1 unlinks 2 (not yet called) and links a new node.
    log.action = [&](int index) {
        if (index == 0)
            entries[0].node.RemoveFromList();
        if (index == 1)
        {
            entries[2].node.RemoveFromList();
            Manager().AddOnRenderObjectCallback(late.node);
        }
    };
    Manager().InvokeOnRenderObjectCallbacks();
    // Entry 2 was unlinked before its turn and is not called. The node linked during the walk is
    // not called either and waits for the next walk, so a callback that keeps adding nodes cannot
    // prolong the current one.
    EXPECT_EQ((std::vector<int>{0, 1}), log.calls);
    log.calls.clear();
    // Without an action the second walk leaves the list unchanged and shows what the first one
    // left behind.
    log.action = nullptr;
    Manager().InvokeOnRenderObjectCallbacks();
    EXPECT_EQ((std::vector<int>{1, 9}), log.calls) << "survivors keep their order; the new node follows";
    // These are the two nodes still linked. Taking them out leaves an empty list, and walking that
    // calls nothing.
    entries[1].node.RemoveFromList();
    late.node.RemoveFromList();
    log.calls.clear();
    Manager().InvokeOnRenderObjectCallbacks();
    EXPECT_TRUE(log.calls.empty());
}
} // namespace RenderManagerTestsFile
