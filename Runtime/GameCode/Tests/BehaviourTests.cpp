/*
 * Checks which behaviours a pass calls, and in what order, while they are enabled, disabled,
 * created or destroyed from inside that pass. PassBehaviour writes its calls to one shared log,
 * which the fixture clears and UpdateFrame joins into a string to compare. Most mutation rules are
 * rows of a table: a parameterised test turns each row's steps into Update actions and compares
 * frame by frame. Separate tests cover the other passes, the temp memory scope, registration and
 * the destruction of a manager before its nodes.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
    std::vector<std::string>& CallLog()
    {
        // Shared by all behaviours and kept between tests, so whoever compares it must clear it
        // first.
        static std::vector<std::string> s_Log;
        return s_Log;
    }
}

// A behaviour that joins the three passes at its execution order, logs each
// call and runs what the test hands it.
class PassBehaviour : public Behaviour
{
    ZELTO_DECLARE_OBJECT(PassBehaviour, Behaviour)
public:
    PassBehaviour(MemLabelId label, ObjectCreationMode mode)
        : Behaviour(label, mode), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this) {}

    // Update logs the bare label, so table rows can read "A B"; the other passes add a suffix and
    // run no action.
    void Update() override { Run("", m_OnUpdate); }
    void FixedUpdate() override { Run(":Fixed", nullptr); }
    void LateUpdate() override { Run(":Late", nullptr); }

    std::string m_Label;
    // Read only when the behaviour joins the managers, so it must be set before attaching; a later
    // change has no effect until the next join.
    int32_t m_ExecutionOrder = 0;
    std::function<void(PassBehaviour&)> m_OnUpdate;

protected:
    // One node per manager lets the behaviour be in all three lists at once.
    void AddToManager() override
    {
        GetBehaviourManager().AddBehaviour(m_UpdateNode, m_ExecutionOrder);
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, m_ExecutionOrder);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, m_ExecutionOrder);
    }
    void RemoveFromManager() override
    {
        m_UpdateNode.RemoveFromList();
        m_FixedNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

private:
    void Run(const char* suffix, const std::function<void(PassBehaviour&)>& action)
    {
        // Logged before the action, so the call is recorded even if the action disables or
        // destroys this behaviour.
        CallLog().push_back(m_Label + suffix);
        if (action)
            action(*this);
    }

    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PassBehaviour)
ZELTO_REGISTER_CLASS(PassBehaviour, "PassBehaviour", "", 1900301, kTypeNoFlags)

namespace
{
    class BehaviourTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            Behaviour::InitializeClass();
            CallLog().clear();
            m_GameObject = Object::Produce<GameObject>();
            m_GameObject->Reset();
            m_GameObject->SetName("Host");
            m_GameObject->SetSelfActive(true);
        }
        void TearDown() override
        {
            // Destroy sets map entries to null instead of erasing them, which keeps this iteration
            // valid. The behaviours go before the host they are attached to.
            for (auto& entry : m_Behaviours)
                Destroy(entry.second);
            DestroySingleObject(m_GameObject);
        }

        // Labels must be unique within a test: they are the map keys, and a reused one would
        // replace the pointer that TearDown needs.
        PassBehaviour* Make(const std::string& label, int32_t order, bool enabled = true)
        {
            PassBehaviour* b = Object::Produce<PassBehaviour>();
            b->m_Label = label;
            b->m_ExecutionOrder = order;
            b->SetEnabled(enabled);
            // Attached last, because an enabled behaviour on the active host joins the managers
            // with the order set above.
            m_GameObject->AddComponentInternal(b);
            m_Behaviours[label] = b;
            return b;
        }
        void Destroy(PassBehaviour* b)
        {
            // Null is an entry that the test itself has already destroyed.
            if (b == nullptr)
                return;
            m_Behaviours[b->m_Label] = nullptr;
            // The component is detached from the host before it is destroyed, so the host keeps no
            // entry for it; a negative index means it was not attached.
            const int index = m_GameObject->GetComponentIndex(b);
            if (index >= 0)
                m_GameObject->RemoveComponentAtIndex(index);
            DestroySingleObject(b);
        }
        // One frame as the player loop runs it: the Update pass, then the
        // LateUpdate pass; returns the labels called by the Update pass.
        std::string UpdateFrame()
        {
            CallLog().clear();
            GetBehaviourManager().Update();
            std::string joined;
            // Entries are separated by single spaces, so B then A gives "B A" and a pass without
            // calls gives an empty string.
            for (const std::string& entry : CallLog())
                joined += (joined.empty() ? "" : " ") + entry;
            return joined;
        }

        GameObject* m_GameObject = nullptr;
        std::map<std::string, PassBehaviour*> m_Behaviours;
    };

    // What a behaviour does to another during its Update in one frame.
    enum class Mutation { kDisable, kEnable, kDestroy, kCreate, kDisableAndEnable, kDeactivateHost };

    // Frames count from 0. Steps of one actor in the same frame run in table order, and
    // createdOrder matters only to kCreate.
    struct Step
    {
        int frame;
        const char* actor;
        Mutation mutation;
        const char* target;
        int32_t createdOrder = 0;
    };

    // Entries are created in table order, which decides the calling order among equal execution
    // orders.
    struct SetUpEntry
    {
        const char* label;
        int32_t order;
        bool enabled;
    };

    struct PassCase
    {
        const char* name;
        std::vector<SetUpEntry> behaviours;
        // Its length also sets how many frames the test runs.
        std::vector<Step> steps;
        // The Update pass's calls, one string per frame.
        std::vector<const char*> frames;
    };

    // Found by GoogleTest when it prints a parameter, so a failure shows the case name.
    void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

    // The rows fix two rules. A behaviour that joins during a pass waits for the next: N, created
    // at order 5 between A at 0 and B at 10, gives "A B" and then "A N B". Rejoining puts a
    // behaviour behind its equals: B, switched off and on by A, gives "A C" and then "A C B".
    const PassCase kPassCases[] = {
        {"OrdersAscendThenJoinOrder", {{"A", 0, true}, {"B", -10, true}, {"C", 0, true}, {"D", 7, true}}, {}, {"B A C D", "B A C D"}},
        {"DisablingALaterBehaviourSkipsItThisPass",
         {{"A", 0, true}, {"B", 0, true}, {"C", 0, true}},
         {{0, "A", Mutation::kDisable, "B"}},
         {"A C", "A C"}},
        {"DisablingAnEarlierBehaviourTakesEffectNextPass",
         {{"A", 0, true}, {"B", 0, true}, {"C", 0, true}},
         {{0, "B", Mutation::kDisable, "A"}},
         {"A B C", "B C"}},
        {"DisablingItselfFinishesThePass",
         {{"A", 0, true}, {"B", 0, true}},
         {{0, "A", Mutation::kDisable, "A"}},
         {"A B", "B"}},
        {"EnabledDuringThePassStartsNextPass",
         {{"A", 0, true}, {"B", 0, true}, {"D", 0, false}},
         {{0, "A", Mutation::kEnable, "D"}},
         {"A B", "A B D"}},
        {"EnabledInAnEarlierOrderStartsNextPass",
         {{"A", 5, true}, {"D", -5, false}},
         {{0, "A", Mutation::kEnable, "D"}},
         {"A", "D A"}},
        {"DestroyedBeforeItsTurnIsNotCalled",
         {{"A", 0, true}, {"B", 0, true}, {"C", 1, true}},
         {{0, "A", Mutation::kDestroy, "B"}, {0, "A", Mutation::kDestroy, "C"}},
         {"A", "A"}},
        {"DestroyingItselfLeavesThePassIntact",
         {{"A", 0, true}, {"B", 0, true}},
         {{0, "A", Mutation::kDestroy, "A"}},
         {"A B", "B"}},
        {"CreatedInANewOrderWaitsForNextPass",
         {{"A", 0, true}, {"B", 10, true}},
         {{0, "A", Mutation::kCreate, "N", 5}},
         {"A B", "A N B"}},
        {"RemovedAndReaddedDuringThePassWaitsForNextPass",
         {{"A", 0, true}, {"B", 0, true}, {"C", 0, true}},
         {{0, "A", Mutation::kDisableAndEnable, "B"}},
         {"A C", "A C B"}},
        {"ReaddingAnAlreadyCalledBehaviourDoesNotCallItTwice",
         {{"A", 0, true}, {"B", 0, true}},
         {{0, "B", Mutation::kDisableAndEnable, "A"}},
         {"A B", "B A"}},
        {"DeactivatingTheGameObjectStopsEveryone",
         {{"A", 0, true}, {"B", 0, true}},
         {{0, "A", Mutation::kDeactivateHost, ""}},
         {"A", ""}},
    };

    class BehaviourPassTest : public BehaviourTest, public ::testing::WithParamInterface<PassCase>
    {
    };

    TEST_P(BehaviourPassTest, CallLogMatches)
    {
        const PassCase& c = GetParam();
        for (const SetUpEntry& entry : c.behaviours)
            Make(entry.label, entry.order, entry.enabled);
        int frame = 0;
        for (const auto& entry : m_Behaviours)
        {
            PassBehaviour* actor = entry.second;
            std::vector<Step> mine;
            for (const Step& step : c.steps)
                if (actor->m_Label == step.actor)
                    mine.push_back(step);
            // Without steps the action stays empty, and Run then only logs.
            if (mine.empty())
                continue;
            // The steps are captured by value because the vector ends with this iteration. The
            // frame is captured by reference because the loop below advances it after the actions
            // are installed.
            actor->m_OnUpdate = [this, mine, &frame](PassBehaviour&) {
                for (const Step& step : mine)
                {
                    if (step.frame != frame)
                        continue;
                    // Looked up when the step runs, since earlier steps may have created or
                    // destroyed the target. The count test keeps operator[] from adding an entry
                    // for an unknown label. The enable and disable steps use the pointer directly,
                    // so their rows must name a living behaviour.
                    PassBehaviour* target = m_Behaviours.count(step.target) ? m_Behaviours[step.target] : nullptr;
                    switch (step.mutation)
                    {
                        case Mutation::kDisable: target->SetEnabled(false); break;
                        case Mutation::kEnable: target->SetEnabled(true); break;
                        case Mutation::kDestroy: Destroy(target); break;
                        case Mutation::kCreate: Make(step.target, step.createdOrder); break;
                        // Both changes happen within one call, so the target leaves and rejoins
                        // the lists while the pass is still running.
                        case Mutation::kDisableAndEnable:
                            target->SetEnabled(false);
                            target->SetEnabled(true);
                            break;
                        case Mutation::kDeactivateHost: m_GameObject->SetSelfActive(false); break;
                    }
                }
            };
        }
        // Reuses the captured variable, so the actions see the frame being run. State carries
        // over: a change made in frame 0 shows up in the string for frame 1.
        for (frame = 0; frame < int(c.frames.size()); ++frame)
            EXPECT_EQ(UpdateFrame(), c.frames[frame]) << "frame " << frame;
    }

    // The case name becomes part of the test name, so it must be unique and contain only letters,
    // digits and underscores.
    INSTANTIATE_TEST_SUITE_P(Mutations, BehaviourPassTest, ::testing::ValuesIn(kPassCases),
                             [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

    TEST_F(BehaviourTest, EachManagerCallsItsOwnPass)
    {
        Make("A", 0);
        Make("B", -1);
        CallLog().clear();
        GetFixedBehaviourManager().Update();
        GetLateBehaviourManager().Update();
        GetUpdateManager().Update();
        // No bare "A" or "B" is expected: GetUpdateManager is not the manager that PassBehaviour
        // joins for its Update call. B comes first in both passes because its order is -1.
        EXPECT_EQ(CallLog(), (std::vector<std::string>{"B:Fixed", "A:Fixed", "B:Late", "A:Late"}));
    }

    TEST_F(BehaviourTest, ScriptCodeOfEachPassRunsInsideATempMemoryScope)
    {
        PassBehaviour* b = Make("A", 0);
        // The scope lives on the pass's stack: what it links to is read
        // while it is open, never through the pointer afterwards.
        struct Seen
        {
            ManagedTempMemScope* scope;
            ManagedTempMemScope* previous;
        };
        std::vector<Seen> seen;
        b->m_OnUpdate = [&](PassBehaviour&) {
            ManagedTempMemScope* scope = ManagedTempMemScope::GetCurrent();
            seen.push_back({ scope, scope != nullptr ? scope->GetPreviousScope() : nullptr });
        };
        // The null checks on the previous scope mean something only if no scope is open
        // beforehand.
        ASSERT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
        UpdateFrame();
        UpdateFrame();
        // Stops the test here if a pass made no call, since the elements are read next.
        ASSERT_EQ(seen.size(), 2u);
        ASSERT_NE(seen[0].scope, nullptr) << "the pass opens a scope for the scripts it calls";
        ASSERT_NE(seen[1].scope, nullptr);
        // If the first pass had left its scope open, the second would link to it here. The two
        // scope addresses are not compared, as both passes may use the same stack location.
        EXPECT_EQ(seen[1].previous, nullptr) << "one scope per pass, not one left open";
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr) << "and closes it when the pass ends";
    }

    TEST_F(BehaviourTest, RegisteredExactlyWhileEnabledAndActive)
    {
        struct Row
        {
            bool selfActive;
            bool enabled;
            bool expectAdded;
            const char* expectCalls;
        };
        // The first four rows cover all combinations of the two flags; the last repeats the first
        // to show that the behaviour joins again after being out.
        const Row rows[] = {
            {true, true, true, "A"},
            {true, false, false, ""},
            {false, true, false, ""},
            {false, false, false, ""},
            {true, true, true, "A"},
        };
        PassBehaviour* a = Make("A", 0);
        for (const Row& row : rows)
        {
            // The rows share one behaviour, so each also tests the transition from the row before.
            // From the fourth to the fifth the host becomes active while the behaviour is still
            // disabled, and enabling it makes it join.
            m_GameObject->SetSelfActive(row.selfActive);
            a->SetEnabled(row.enabled);
            EXPECT_EQ(a->IsAddedToManager(), row.expectAdded) << row.selfActive << row.enabled;
            EXPECT_EQ(UpdateFrame(), row.expectCalls) << row.selfActive << row.enabled;
        }
    }

    // Starts disabled, then asks three times to be enabled; a second registration would show as "A
    // A".
    TEST_F(BehaviourTest, EnablingTwiceJoinsOnce)
    {
        PassBehaviour* a = Make("A", 0, false);
        a->SetEnabled(true);
        a->SetEnabled(true);
        a->UpdateEnabledState(true);
        EXPECT_EQ(UpdateFrame(), "A");
    }

    TEST_F(BehaviourTest, AnUnattachedBehaviourNeverJoins)
    {
        PassBehaviour* loose = Object::Produce<PassBehaviour>();
        loose->m_Label = "Loose";
        // Disabled first, so that the next call is a real change from disabled to enabled and
        // still must not register it.
        loose->SetEnabled(false);
        loose->SetEnabled(true);
        EXPECT_FALSE(loose->IsAddedToManager());
        EXPECT_EQ(UpdateFrame(), "");
        // Not made through Make, so TearDown does not know it and the test destroys it itself.
        DestroySingleObject(loose);
    }

    // Needs neither the fixture nor a behaviour: the node is default-constructed and the manager
    // is a local one.
    TEST(BehaviourListTest, ManagerDestroyedBeforeItsBehavioursLeavesNodesUnlinked)
    {
        // Declared outside the inner block so that it outlives the manager, whose destruction has
        // to unlink it.
        BehaviourListNode node;
        {
            BehaviourManager manager;
            manager.AddBehaviour(node, 3);
            EXPECT_TRUE(node.IsInList());
        }
        EXPECT_FALSE(node.IsInList());
    }
}
