/*
 * Checks which textures a render queue hands to its passes, first on single queues and then
 * through the manager that files a pipe's passes into named queues. A rig supplies a fake scene, a
 * filler and recording passes; adding a pass makes the queue's policy call SetTarget, and the test
 * compares the recorded pointer with the textures of the queue and its policy. Screen sizes and
 * kinds set on the field are taken up in the scene's Frame, so those tests change the state, run a
 * frame and then look. Replaced textures are kept in local shared pointers so that their release
 * counts can still be read.
 */
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/RenderQueue.h"
#include "MakeupScripts/Compositing/RenderQueueManager.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Its own namespace: test files share translation units in unity builds.
namespace RenderQueueTestsFile
{
using namespace scaffoldfakes;

// A pass that records the targets it was given.
class FakePass : public IRenderPass
{
public:
    explicit FakePass(float d = 0.0f) : depth(d) {}
    void SetTarget(std::shared_ptr<RenderTexture> t) override
    {
        // Counts each call, even one that hands over the same texture again, so a test can tell an
        // untouched pass from one that was reassigned to an equal target.
        target = std::move(t);
        ++sets;
    }
    std::shared_ptr<RenderTexture> GetTarget() const override { return target; }
    float GetDepth() const override { return depth; }
    std::shared_ptr<RenderTexture> target;
    float depth;
    int sets = 0;
};

// The filler is built from a reference to the scene, so the scene must stay declared above it. The
// three passes have depths equal to their numbers, which lets a test add them out of depth order
// on purpose.
struct QueueRig
{
    FakeScene scene;
    ScreenFiller filler{scene};
    FakePass p1{1}, p2{2}, p3{3};

    // The factory's queue starts as switching, so asking for kSwitching here changes nothing,
    // while another kind replaces the policy before any pass has been added.
    RenderQueue& MakeQueue(int32_t kind, std::string_view name = "q")
    {
        RenderQueue& queue = RenderQueueFactory::Create(scene, filler, name);
        queue.SetQueue(kind);
        return queue;
    }
    // The cast is unchecked: the pointer must be non-null and the texture one that the fake scene
    // made.
    static FakeRenderTexture& Fake(const std::shared_ptr<RenderTexture>& texture)
    {
        return static_cast<FakeRenderTexture&>(*texture);
    }
};

// Which of the queue's textures each pass renders into, per policy: 'M' the
// main texture, 'A' the switching policy's alternate, 'O' the pass's own
// dedicated texture.
struct PolicyCase
{
    int32_t kind;
    int passes;
    // Must hold exactly as many letters as there are passes, because the whole string is compared
    // with the one the test builds.
    const char* targets; // one letter per pass
    char output;         // the queue's output texture
};

class PolicyTable : public ::testing::TestWithParam<PolicyCase>
{
};

// Adds the passes in order, turns each recorded target into a letter and compares the resulting
// string, so one failure shows the whole assignment at once. The number of passes may not exceed
// three, the size of the array below.
TEST_P(PolicyTable, AssignsTargetsByPolicy)
{
    const PolicyCase& c = GetParam();
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(c.kind);
    FakePass* passes[] = {&rig.p1, &rig.p2, &rig.p3};
    for (int i = 0; i < c.passes; ++i)
        queue.Add(passes[i]);
    // The shared policy applies at SetTarget only: the main texture is
    // handed out again as a resize would.
    if (c.kind == RenderQueue::kShared)
        queue.GetQueue()->SetTarget(queue.Target());

    // Each cast gives null when the queue has another kind of policy, and the lambda below uses
    // that to skip the textures which that kind does not have.
    auto* switching = dynamic_cast<TargetSwitchingPolicy*>(queue.GetQueue());
    auto* dedicated = dynamic_cast<DedicatedTargetPolicy*>(queue.GetQueue());
    // The main texture is tested first, so the last pass of a dedicated queue counts as 'M'
    // although it also has a texture of its own. A texture that matches nothing becomes '?', which
    // no case expects and which therefore fails the comparison.
    auto letter = [&](const std::shared_ptr<RenderTexture>& texture, const FakePass* pass) {
        if (texture == queue.Target())
            return 'M';
        if (switching && texture == switching->AltTarget())
            return 'A';
        if (dedicated && pass && texture == dedicated->TextureOf(*pass))
            return 'O';
        return '?';
    };
    std::string got;
    for (int i = 0; i < c.passes; ++i)
        got += letter(passes[i]->target, passes[i]);
    EXPECT_EQ(got, c.targets);
    // The output belongs to no pass, so null is passed and 'O' cannot be returned for it.
    EXPECT_EQ(letter(queue.GetQueue()->GetTarget(), nullptr), c.output);
}

// Switching alternates by position: indices 0, 1 and 2 get M, A and M. Its output is whatever the
// last pass wrote, so two passes end on A and three on M, and an empty queue falls back to the
// main texture. Dedicated gives every pass but the last its own texture, and the last one writes
// the main texture, so a single pass yields "M" and three yield "OOM".
INSTANTIATE_TEST_SUITE_P(Policies, PolicyTable,
                         ::testing::Values(PolicyCase{RenderQueue::kShared, 3, "MMM", 'M'},
                                           PolicyCase{RenderQueue::kSwitching, 0, "", 'M'},
                                           PolicyCase{RenderQueue::kSwitching, 1, "M", 'M'},
                                           PolicyCase{RenderQueue::kSwitching, 2, "MA", 'A'},
                                           PolicyCase{RenderQueue::kSwitching, 3, "MAM", 'M'},
                                           PolicyCase{RenderQueue::kDedicated, 1, "M", 'M'},
                                           PolicyCase{RenderQueue::kDedicated, 3, "OOM", 'M'}));

TEST(RenderQueue, FactoryMakesASwitchingQueueWithAHalfScreenTargetUnderTheRoot)
{
    QueueRig rig;
    rig.scene.screenWidth = 1125;
    rig.scene.screenHeight = 2436;
    RenderQueue& queue = RenderQueueFactory::Create(rig.scene, rig.filler, "Color");
    EXPECT_EQ(queue.CurrentQueueType(), RenderQueue::kSwitching);
    ASSERT_TRUE(queue.Target());
    // Half of the odd width 1125 is 562.5, and the fraction is dropped.
    EXPECT_EQ(queue.Target()->GetWidth(), 562);
    EXPECT_EQ(queue.Target()->GetHeight(), 1218);
    EXPECT_EQ(rig.scene.lastDepthBits, 32);
    SceneObject& object = queue.GetGameObject();
    EXPECT_EQ(object.GetName(), std::string(names::kQueueObjectPrefix) + "Color");
    ASSERT_NE(object.GetParent(), nullptr);
    EXPECT_EQ(object.GetParent()->GetName(), names::kQueueRoot);
    // A second queue finds the same root.
    RenderQueue& other = RenderQueueFactory::Create(rig.scene, rig.filler, "Blend");
    EXPECT_EQ(other.GetGameObject().GetParent(), object.GetParent());
}

// Targets follow a pass's current position, not the position it was added at. With p1, p2 and p3
// the assignment is M, A, M; once p2 is gone, p3 moves from index 2 to index 1 and has to change
// from M to A, otherwise two neighbouring passes would share one texture.
TEST(RenderQueue, SwitchingRemovalReappliesAlternation)
{
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(RenderQueue::kSwitching);
    queue.Add(&rig.p1);
    queue.Add(&rig.p2);
    queue.Add(&rig.p3);
    // A cast to a reference throws on a mismatch, so a policy of the wrong kind fails the test
    // here instead of giving a null to check.
    auto& policy = dynamic_cast<TargetSwitchingPolicy&>(*queue.GetQueue());
    EXPECT_EQ(rig.p2.target, policy.AltTarget());
    EXPECT_EQ(queue.GetQueue()->GetTarget(), rig.p3.target);

    queue.Remove(&rig.p2);
    EXPECT_EQ(rig.p1.target, queue.Target());
    EXPECT_EQ(rig.p3.target, policy.AltTarget());
    // The removed pass keeps the target it was last given.
    EXPECT_EQ(rig.p2.target, policy.AltTarget());
    EXPECT_EQ(queue.RenderPasses(), (std::vector<IRenderPass*>{&rig.p1, &rig.p3}));
}

TEST(RenderQueue, AddingTwiceOrNullChangesNothing)
{
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(RenderQueue::kSwitching);
    queue.Add(&rig.p1);
    queue.Add(&rig.p2);
    // Taken after both passes are in, because adding p2 may itself hand p1 a target again. From
    // here on the count must stand still.
    const int sets = rig.p1.sets;
    queue.Add(&rig.p1);
    queue.Add(nullptr);
    queue.Remove(nullptr);
    EXPECT_EQ(queue.RenderPasses().size(), 2u);
    // The queue and its policy each expose a list of passes, so a duplicate could slip into one
    // and not the other; both are checked.
    EXPECT_EQ(queue.GetQueue()->RenderPasses().size(), 2u);
    EXPECT_EQ(rig.p1.sets, sets);
}

TEST(RenderQueue, DedicatedPassesOwnTexturesReleasedOnRemoveAndDestroy)
{
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(RenderQueue::kDedicated);
    queue.Add(&rig.p1);
    queue.Add(&rig.p2);
    auto& policy = dynamic_cast<DedicatedTargetPolicy&>(*queue.GetQueue());
    // These copies keep the texture objects alive after the policy lets go of them, so the release
    // counters below can still be read.
    std::shared_ptr<RenderTexture> own1 = policy.TextureOf(rig.p1);
    std::shared_ptr<RenderTexture> own2 = policy.TextureOf(rig.p2);
    ASSERT_TRUE(own1 && own2);
    EXPECT_NE(own1, own2);
    EXPECT_EQ(rig.p1.target, own1);
    // The last pass writes the main texture; its own stays allocated.
    EXPECT_EQ(rig.p2.target, queue.Target());
    EXPECT_EQ(QueueRig::Fake(own2).releases, 0);

    // Removing the last pass does two things: its own texture is released and forgotten, and p1
    // becomes last, so it moves from its own texture to the main one.
    queue.Remove(&rig.p2);
    EXPECT_EQ(QueueRig::Fake(own2).releases, 1);
    EXPECT_EQ(policy.TextureOf(rig.p2), nullptr);
    EXPECT_EQ(rig.p1.target, queue.Target()); // now last

    rig.scene.Destroy(queue.GetGameObject());
    EXPECT_EQ(QueueRig::Fake(own1).releases, 1);
    EXPECT_EQ(QueueRig::Fake(queue.Target()).releases, 1);
}

TEST(RenderQueue, ScreenResizeReplacesMainTextureAndReassignsAllTargets)
{
    QueueRig rig;
    RenderQueue& switching = rig.MakeQueue(RenderQueue::kSwitching, "s");
    // A pass records a single target, so the second queue needs passes of its own; sharing p1 and
    // p2 would let one queue overwrite what the other assigned.
    FakePass a{1}, b{2};
    RenderQueue& dedicated = rig.MakeQueue(RenderQueue::kDedicated, "d");
    switching.Add(&rig.p1);
    switching.Add(&rig.p2);
    dedicated.Add(&a);
    dedicated.Add(&b);
    auto& switchPolicy = dynamic_cast<TargetSwitchingPolicy&>(*switching.GetQueue());
    auto& dedicatedPolicy = dynamic_cast<DedicatedTargetPolicy&>(*dedicated.GetQueue());
    // Holding the old textures also keeps their addresses in use, so a new texture cannot appear
    // at the same address and make the inequality check below fail by chance.
    const std::shared_ptr<RenderTexture> oldMain = switching.Target();
    const std::shared_ptr<RenderTexture> oldAlt = switchPolicy.AltTarget();
    const std::shared_ptr<RenderTexture> oldOwnA = dedicatedPolicy.TextureOf(a);
    const size_t made = rig.scene.textures.size();

    // Same size: a frame makes no texture.
    rig.scene.Frame();
    EXPECT_EQ(rig.scene.textures.size(), made);

    // Setting the size has no effect by itself; the queues notice it in the next frame. Both
    // dimensions are halved, so 1080 by 1920 gives 540 by 960.
    rig.scene.screenWidth = 1080;
    rig.scene.screenHeight = 1920;
    rig.scene.Frame();
    EXPECT_NE(switching.Target(), oldMain);
    EXPECT_EQ(switching.Target()->GetWidth(), 540);
    EXPECT_EQ(switching.Target()->GetHeight(), 960);
    EXPECT_EQ(QueueRig::Fake(oldMain).releases, 1);
    EXPECT_EQ(QueueRig::Fake(oldAlt).releases, 1);
    EXPECT_EQ(rig.p1.target, switching.Target());
    EXPECT_EQ(rig.p2.target, switchPolicy.AltTarget());
    EXPECT_EQ(switchPolicy.AltTarget()->GetWidth(), 540);
    // The policies' extra textures must follow the new size as well. Pass a is first of two, so it
    // gets a fresh texture of its own, while b is last and gets the new main texture.
    EXPECT_EQ(QueueRig::Fake(oldOwnA).releases, 1);
    EXPECT_EQ(a.target, dedicatedPolicy.TextureOf(a));
    EXPECT_EQ(a.target->GetHeight(), 960);
    EXPECT_EQ(b.target, dedicated.Target());
}

TEST(RenderQueue, SetQueueSwitchesKindReleasingOldTexturesAndKeepingOrder)
{
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(RenderQueue::kSwitching);
    // The depths go in as 3, 1, 2, which is not sorted, so the list check further down proves that
    // a change of kind carries the passes over in the order they were added.
    queue.Add(&rig.p3);
    queue.Add(&rig.p1);
    queue.Add(&rig.p2);
    const std::shared_ptr<RenderTexture> alt = dynamic_cast<TargetSwitchingPolicy&>(*queue.GetQueue()).AltTarget();
    const size_t made = rig.scene.textures.size();

    queue.SetQueue(RenderQueue::kSwitching); // the current kind: nothing
    EXPECT_EQ(rig.scene.textures.size(), made);

    queue.SetQueue(RenderQueue::kDedicated);
    // The alternate texture belonged to the switching policy and has to be released with it,
    // exactly once.
    EXPECT_EQ(QueueRig::Fake(alt).releases, 1);
    EXPECT_EQ(queue.QueueType, RenderQueue::kDedicated);
    EXPECT_EQ(queue.GetQueue()->RenderPasses(), (std::vector<IRenderPass*>{&rig.p3, &rig.p1, &rig.p2}));
    EXPECT_EQ(rig.p2.target, queue.Target());

    // A kind set on the field is taken up at the next update.
    queue.QueueType = RenderQueue::kShared;
    rig.scene.Frame();
    EXPECT_EQ(queue.CurrentQueueType(), RenderQueue::kShared);
    EXPECT_EQ(queue.GetQueue()->RenderPasses().size(), 3u);
}

// A refused kind must leave QueueType alone too, since an update takes up whatever kind that field
// holds.
TEST(RenderQueue, UnknownKindIsLoggedAndIgnored)
{
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(RenderQueue::kSwitching);
    queue.Add(&rig.p1);
    queue.SetQueue(7);
    EXPECT_EQ(queue.CurrentQueueType(), RenderQueue::kSwitching);
    EXPECT_EQ(queue.QueueType, RenderQueue::kSwitching);
    ASSERT_EQ(rig.scene.errors.size(), 1u);
    EXPECT_EQ(rig.scene.errors[0], std::string(names::kUnknownQueueKind) + "7");
}

TEST(RenderQueue, ClearEmptiesQueueAndPolicy)
{
    QueueRig rig;
    RenderQueue& queue = rig.MakeQueue(RenderQueue::kDedicated);
    queue.Add(&rig.p1);
    queue.Add(&rig.p2);
    queue.Clear();
    EXPECT_TRUE(queue.RenderPasses().empty());
    EXPECT_TRUE(queue.GetQueue()->RenderPasses().empty());
}

// Null orders before any pass and two nulls are equal. NaN is neither less nor greater than a
// number, so the comparison yields 0.
TEST(RenderQueuePolicy, CompareByDepthAndSort)
{
    FakePass low{1}, high{5}, nan{std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(RenderQueuePolicy::CompareRenderPassesByDepth(nullptr, nullptr), 0);
    EXPECT_EQ(RenderQueuePolicy::CompareRenderPassesByDepth(nullptr, &low), -1);
    EXPECT_EQ(RenderQueuePolicy::CompareRenderPassesByDepth(&low, nullptr), 1);
    EXPECT_EQ(RenderQueuePolicy::CompareRenderPassesByDepth(&high, &low), 1);
    EXPECT_EQ(RenderQueuePolicy::CompareRenderPassesByDepth(&low, &high), -1);
    EXPECT_EQ(RenderQueuePolicy::CompareRenderPassesByDepth(&low, &nan), 0);

    FakeScene scene;
    SharedTargetPolicy policy(scene);
    EXPECT_EQ(policy.GetDepth(), 0.0f);
    policy.Add(high);
    policy.Add(low);
    // A policy's depth is that of the last pass in its list, or 0 when the list is empty. The
    // order 5, 1 therefore gives 1, and sorting to 1, 5 gives 5.
    EXPECT_EQ(policy.GetDepth(), 1.0f);
    policy.Sort();
    EXPECT_EQ(policy.RenderPasses(), (std::vector<IRenderPass*>{&low, &high}));
    EXPECT_EQ(policy.GetDepth(), 5.0f);
}

// Recognises a single pass by its address; while the pointer is null, no pass counts as global.
class FakeGlobals : public GlobalFilterSet
{
public:
    bool Has(const IRenderPass& pass) const override { return &pass == global; }
    const IRenderPass* global = nullptr;
};

// The manager takes the globals and the video pass when it is constructed, so both must be
// declared above it. The global pass is named later, in the constructor body, which is early
// enough for the tests because they add the pipe afterwards.
struct ManagerRig : QueueRig
{
    FakePass video{0}, color{1}, shape{1}, area{1}, blank{1}, custom{1}, pre{1}, global{1}, blend0{2}, post{3},
        blend1{4}, combine{5};
    FakeGlobals globals;
    RenderQueueManager manager{scene, filler, &globals, &video};
    PipePasses pipe;

    ManagerRig()
    {
        globals.global = &global;
        pipe.color = &color;
        // The custom pass appears twice: under a name that no queue has, and under the colour
        // layer's name, which is a queue but not a mask role. Neither entry may get it filed.
        pipe.masks = {{std::string(names::kShapeMask), &shape},
                      {std::string(names::kAreaMask), &area},
                      {std::string(names::kBlankMask), &blank},
                      {"custom", &custom},
                      {std::string(names::kColorLayer), &custom}};
        // A segment lists its blend, the passes before it and the passes after it. The global pass
        // sits before the first blend and after the second, so both places must filter it out.
        pipe.segments = {PipePasses::Segment{&blend0, {&global, &pre}, {&post}},
                         PipePasses::Segment{&blend1, {}, {&global}}};
        pipe.combine = &combine;
    }
    // The name must belong to one of the manager's queues, as the returned pointer is dereferenced
    // directly.
    std::vector<IRenderPass*> In(std::string_view queue) const { return manager.Queue(queue)->RenderPasses(); }
};

TEST(RenderQueueManager, MakesTheEightQueuesAndFilesTheVideoPass)
{
    ManagerRig rig;
    for (std::string_view name : RenderQueueManager::QueueNames())
    {
        ASSERT_NE(rig.manager.Queue(name), nullptr) << name;
        EXPECT_EQ(rig.manager.Queue(name)->CurrentQueueType(), RenderQueue::kSwitching);
    }
    // Two names lead to one queue, which is why post-processes turn up between blends in the
    // filing test.
    EXPECT_EQ(rig.manager.Queue(names::kPostProcessQueue), rig.manager.Queue(names::kBlendLayer));
    EXPECT_EQ(rig.In(names::kVideoObject), (std::vector<IRenderPass*>{&rig.video}));
    EXPECT_EQ(rig.video.target, rig.manager.Queue(names::kVideoObject)->Target());
    EXPECT_EQ(rig.manager.GetGlobalFilters(), &rig.globals);
}

TEST(RenderQueueManager, FilesEveryPassOfAPipeByRoleAndLeavesGlobalFiltersOut)
{
    ManagerRig rig;
    rig.manager.Add(rig.pipe);
    using Passes = std::vector<IRenderPass*>;
    EXPECT_EQ(rig.In(names::kColorLayer), (Passes{&rig.color}));
    EXPECT_EQ(rig.In(names::kShapeMask), (Passes{&rig.shape}));
    EXPECT_EQ(rig.In(names::kAreaMask), (Passes{&rig.area}));
    EXPECT_EQ(rig.In(names::kBlankMask), (Passes{&rig.blank}));
    EXPECT_EQ(rig.In(names::kPreProcessQueue), (Passes{&rig.pre}));
    // Blends and post-processes in filing order, in one queue.
    EXPECT_EQ(rig.In(names::kBlendLayer), (Passes{&rig.blend0, &rig.post, &rig.blend1}));
    EXPECT_EQ(rig.In(names::kAreaSuffix), (Passes{&rig.combine}));
    // No call at all means the pass was never given a target, a stronger check than its absence
    // from the lists.
    EXPECT_EQ(rig.global.sets, 0);
    EXPECT_EQ(rig.custom.sets, 0); // template masks are not filed here

    rig.manager.Remove(rig.pipe);
    // The video pass was filed by the manager's constructor and is not part of the pipe, so its
    // queue keeps it.
    for (std::string_view name : RenderQueueManager::QueueNames())
    {
        if (name != names::kVideoObject)
        {
            EXPECT_TRUE(rig.In(name).empty()) << name;
        }
    }
}

TEST(RenderQueueManager, AbsentMaskIsSkippedAndLaterPassesStillFiled)
{
    ManagerRig rig;
    // Index 1 is the area mask in the rig's list. The blank mask comes after it and the combine
    // pass later still, so finding both filed shows that a null entry is skipped and does not end
    // the filing.
    rig.pipe.masks[1].second = nullptr; // the area mask could not be made
    rig.manager.Add(rig.pipe);
    EXPECT_TRUE(rig.In(names::kAreaMask).empty());
    EXPECT_EQ(rig.In(names::kBlankMask).size(), 1u);
    EXPECT_EQ(rig.In(names::kAreaSuffix).size(), 1u);
}
} // namespace RenderQueueTestsFile
