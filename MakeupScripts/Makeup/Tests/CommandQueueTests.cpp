#include "MakeupScripts/Makeup/CommandQueue.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <gtest/gtest.h>

#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace CommandQueueTestsFile
{

namespace commandqueuetests
{
using effectcontrollerfakes::FakeCodec;
using effectcontrollerfakes::FakeNotifier;
using effectcontrollerfakes::Rig;
using namespace tavrin::makeup;
using Lines = std::vector<std::string>;

// A rig with a queue and two displayed-capable effects A and B, whose
// payload texts are "A1".."A3", "B1" (refreshes) and "A", "B" (others).
struct QueueRig : Rig
{
    FakeCodec codec;
    FakeNotifier notifier{trace};
    std::vector<std::string> queueErrors;
    CommandQueue queue{[this](std::string_view line) { queueErrors.emplace_back(line); }};
    EffectData a, b;

    QueueRig()
    {
        a = *controller.Create(Lips({{"a", "upper"}}), nullptr, nullptr);
        b = *controller.Create(Lips({{"b", "lower"}}), nullptr, nullptr);
        trace.Take();
        codec.effects["A"] = a;
        codec.effects["B"] = b;
        for (int i = 1; i <= 3; ++i)
        {
            EffectData refreshed = a;
            refreshed.elements[0].color.r = 0.1f * i;
            codec.effects["A" + std::to_string(i)] = refreshed;
        }
        codec.effects["B1"] = b;
    }
    Lines Drain()
    {
        queue.Drain(&controller, codec, notifier);
        Lines lines;
        // Only what reaches the host and which pipe colours were set.
        for (std::string& line : trace.Take())
            if (line.rfind("On", 0) == 0 || line.rfind("color", 0) == 0)
                lines.push_back(line);
        return lines;
    }
};

struct FoldCase
{
    const char* name;
    std::vector<std::pair<CommandCode, std::string>> commands;
    Lines expected;
};

TEST(CommandQueue, RefreshesFoldPerEffectAndRunAfterTheOtherCommands)
{
    const FoldCase cases[] = {
        {"three refreshes of A: one, with the third payload",
         {{CommandCode::Refresh, "A1"}, {CommandCode::Refresh, "A2"}, {CommandCode::Refresh, "A3"}},
         {"color 101 (0.3,0.2,0.3,1)  10", "OnEffectUpdated A3"}},
        {"A, B, A: A with the second A payload, then B",
         {{CommandCode::Refresh, "A1"}, {CommandCode::Refresh, "B1"}, {CommandCode::Refresh, "A2"}},
         {"color 101 (0.2,0.2,0.3,1)  10", "OnEffectUpdated A2", "color 102 (0.8,0.2,0.3,1)  10",
          "OnEffectUpdated B1"}},
        {"refresh then hide: the hide first",
         {{CommandCode::Refresh, "A1"}, {CommandCode::Hide, "A"}},
         {"OnEffectHidden A", "color 101 (0.1,0.2,0.3,1)  10", "OnEffectUpdated A1"}},
        {"refresh then remove: the removal, the refresh fails unannounced",
         {{CommandCode::Refresh, "A1"}, {CommandCode::Remove, "A"}},
         {"OnEffectRemoved A"}},
        {"display and clear are not folded",
         {{CommandCode::Display, "A"}, {CommandCode::Display, "A"}, {CommandCode::Clear, ""}},
         {"OnEffectDisplayed A", "OnEffectDisplayed A", "OnClear"}},
        {"a code outside the table is dropped",
         {{static_cast<CommandCode>(9), "A"}, {static_cast<CommandCode>(-1), "A"}, {CommandCode::Hide, "B"}},
         {"OnEffectHidden B"}},
    };
    for (const FoldCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueueRig rig;
        for (auto& [code, payload] : c.commands)
            rig.queue.Post(code, payload);
        EXPECT_EQ(rig.Drain(), c.expected);
        EXPECT_EQ(rig.queue.Pending(), 0u);
    }
}

TEST(CommandQueue, OneBadPayloadIsReportedAndTheRestOfTheDrainGoesOn)
{
    QueueRig rig;
    rig.queue.Refresh("A1");
    rig.queue.Display("not json");
    rig.queue.Hide("B");
    rig.queue.Refresh("{");
    rig.queue.CreateWithFeature("also not json");
    rig.queue.Remove("{\"id\":7}"); // unreadable here, like an id naming nothing
    rig.codec.effects["seven"] = EffectData{7, "", "lips", {}, std::nullopt};
    rig.queue.Display("seven");
    EXPECT_EQ(rig.Drain(), (Lines{"OnEffectHidden B", "color 101 (0.1,0.2,0.3,1)  10", "OnEffectUpdated A1"}));
    ASSERT_EQ(rig.queueErrors.size(), 5u);
    EXPECT_EQ(rig.queueErrors[0], "Display: JSON parse error: unreadable payload");
    EXPECT_EQ(rig.queueErrors[2], "CreateWithFeature: JSON parse error: unreadable payload");
    EXPECT_EQ(rig.queueErrors[4], "Display: effect 7 names no current effect");
}

TEST(CommandQueue, CreateIsReportedWithTheWrittenEffect)
{
    QueueRig rig;
    CreateRequest request{Rig::Lips({{"c", "full"}}), FinishTemplateData{"Gloss", 0.5f, {9}}, std::nullopt};
    rig.codec.creates["create"] = request;
    rig.queue.CreateWithFeatureAndFinish("create");
    Lines lines = rig.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(rig.controller.EffectCount(), 3u);
    EXPECT_EQ(lines[0].rfind("OnEffectCreated {\"id\":", 0), 0u);
    EXPECT_NE(lines[0].find(",\"elements\":2}"), std::string::npos);
}

TEST(CommandQueue, AFailedCreateIsReportedOnceAndNotRetried)
{
    QueueRig rig;
    rig.pipelines.failBuildNumber = 3; // the two effects of the rig took builds 1 and 2
    rig.codec.creates["create"] = CreateRequest{Rig::Lips({{"c", "full"}}), std::nullopt, std::nullopt};
    rig.queue.CreateWithFeature("create");
    rig.queue.Hide("A");
    EXPECT_EQ(rig.Drain(), (Lines{"OnEffectHidden A"}));
    // The report names the command, the effect and why.
    ASSERT_EQ(rig.queueErrors.size(), 1u);
    EXPECT_EQ(rig.queueErrors[0].rfind("CreateWithFeature: effect \"Red\" of type \"lips\" was not created: the "
                                       "colour pipe of element \"c\" was not built",
                                       0),
              0u)
        << rig.queueErrors[0];
    EXPECT_EQ(rig.pipelines.destroyedRoots.size(), 1u);
    EXPECT_EQ(rig.queue.Drain(&rig.controller, rig.codec, rig.notifier), 0u);
    EXPECT_EQ(rig.pipelines.destroyedRoots.size(), 1u);
    EXPECT_EQ(rig.controller.EffectCount(), 2u);
}

TEST(CommandQueue, MessagesBeforeTheControllerExistAreKeptUntilItDoes)
{
    QueueRig rig;
    rig.queue.Display("A");
    rig.queue.Clear();
    EXPECT_EQ(rig.queue.Drain(nullptr, rig.codec, rig.notifier), 0u);
    EXPECT_EQ(rig.queue.Pending(), 2u);
    EXPECT_EQ(rig.Drain(), (Lines{"OnEffectDisplayed A", "OnClear"}));
    EXPECT_EQ(rig.controller.EffectCount(), 0u);
}

TEST(CommandQueue, ProducersOnOtherThreadsLoseNothing)
{
    QueueRig rig;
    constexpr int kPerThread = 500;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                rig.queue.Display("A");
        });
    size_t taken = 0;
    while (taken < 3 * kPerThread)
        taken += rig.queue.Drain(&rig.controller, rig.codec, rig.notifier);
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(taken, 3u * kPerThread);
    EXPECT_TRUE(rig.queueErrors.empty());
}
} // namespace commandqueuetests
} // namespace CommandQueueTestsFile
