// The command road under a careless or hostile host: sequences of commands
// the try-on host never sends, read by the real payload codec, each
// followed by a canary create that must still reach the host. The scene and
// the pipeline manager are the fakes; the compositing's own chain under
// many pipes is tested with the pipeline manager.
#include "MakeupScripts/Makeup/CommandQueue.h"
#include "MakeupScripts/Makeup/JsonCommandCodec.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace HostileCommandTestsFile
{
using effectcontrollerfakes::FakeNotifier;
using effectcontrollerfakes::Rig;
using namespace tavrin::makeup;
using Lines = std::vector<std::string>;

constexpr const char kCanary[] =
    R"({"name":"Canary","type":"lips","elements":[{"name":"c","area":"upper","color":{"r":1,"a":1},"useColor":true}]})";

std::string Lipstick(const std::string& name)
{
    return R"({"name":")" + name +
           R"(","type":"lips","elements":[{"name":"e","area":"full","color":{"r":0.5,"a":1},"useColor":true}]})";
}

std::string EffectOf(uint32_t id, const char* type = "lips")
{
    return R"({"id":)" + std::to_string(id) + R"(,"type":")" + type + R"(","elements":[{"name":"e","area":"full"}]})";
}

struct HostileRig : Rig
{
    JsonCommandCodec codec;
    FakeNotifier notifier{trace};
    CommandQueue queue{[this](std::string_view line) { errors.emplace_back(line); }};

    // Drains, keeping the reports to the host only.
    Lines Drain()
    {
        queue.Drain(&controller, codec, notifier);
        Lines reports;
        for (const std::string& line : trace.Take())
            if (line.rfind("On", 0) == 0)
                reports.push_back(line);
        return reports;
    }
    // The id of the effect a report names.
    uint32_t IdOf(const std::string& report)
    {
        std::string error;
        std::optional<EffectData> effect = codec.ReadEffect(report.substr(report.find('{')), error);
        EXPECT_TRUE(effect) << error;
        return effect ? effect->id : 0;
    }
    uint32_t CreateOne(const std::string& name)
    {
        queue.CreateWithFeature(Lipstick(name));
        const Lines reports = Drain();
        EXPECT_EQ(reports.size(), 1u);
        return reports.empty() ? 0 : IdOf(reports[0]);
    }
};

struct Sequence
{
    const char* name;
    std::function<void(HostileRig&)> run;
};

const std::vector<Sequence>& Sequences()
{
    static const std::vector<Sequence> sequences = {
        {"display before create",
         [](HostileRig& rig) {
             rig.queue.Display(EffectOf(12345));
             rig.queue.Hide(EffectOf(12345));
             EXPECT_TRUE(rig.Drain().empty());
             ASSERT_EQ(rig.errors.size(), 2u);
             EXPECT_NE(rig.errors[0].find("Display: effect 12345 names no current effect"), std::string::npos);
         }},
        {"remove twice",
         [](HostileRig& rig) {
             const uint32_t id = rig.CreateOne("Twice");
             rig.queue.Remove(EffectOf(id));
             rig.queue.Remove(EffectOf(id));
             EXPECT_EQ(rig.Drain().size(), 1u);
             EXPECT_EQ(rig.controller.EffectCount(), 0u);
             EXPECT_EQ(rig.pipelines.destroyedRoots.size(), 1u);
         }},
        {"refresh after remove",
         [](HostileRig& rig) {
             const uint32_t id = rig.CreateOne("Gone");
             rig.queue.Remove(EffectOf(id));
             rig.queue.Refresh(EffectOf(id));
             const Lines reports = rig.Drain();
             ASSERT_EQ(reports.size(), 1u);
             EXPECT_EQ(reports[0].rfind("OnEffectRemoved", 0), 0u);
             ASSERT_FALSE(rig.errors.empty());
             EXPECT_NE(rig.errors.back().find("Refresh: effect " + std::to_string(id)), std::string::npos);
         }},
        {"refresh to another feature type",
         [](HostileRig& rig) {
             const uint32_t id = rig.CreateOne("Lips");
             rig.trace.Take();
             rig.queue.Refresh(R"({"id":)" + std::to_string(id) + R"(,"type":"eyes","elements":[{"area":"lid"}]})");
             EXPECT_TRUE(rig.Drain().empty());
             ASSERT_FALSE(rig.errors.empty());
             EXPECT_NE(rig.errors.back().find("keeps the type"), std::string::npos) << rig.errors.back();
             // The effect is untouched and still refreshes as lips.
             rig.queue.Refresh(EffectOf(id));
             EXPECT_EQ(rig.Drain().size(), 1u);
         }},
        {"clear while creating",
         [](HostileRig& rig) {
             rig.queue.CreateWithFeature(Lipstick("One"));
             rig.queue.CreateWithFeature(Lipstick("Two"));
             rig.queue.Clear();
             rig.queue.CreateWithFeature(Lipstick("Three"));
             const Lines reports = rig.Drain();
             ASSERT_EQ(reports.size(), 4u);
             EXPECT_EQ(reports[2], "OnClear");
             EXPECT_EQ(rig.controller.EffectCount(), 1u);
         }},
        {"300 effects shown and cleared",
         [](HostileRig& rig) {
             const auto start = std::chrono::steady_clock::now();
             for (int i = 0; i < 300; ++i)
                 rig.queue.CreateWithFeature(Lipstick("Many" + std::to_string(i)));
             const Lines created = rig.Drain();
             // Past the bound a create is refused, with the reason.
             EXPECT_EQ(created.size(), EffectController::kDefaultMaxEffects);
             EXPECT_EQ(rig.controller.EffectCount(), EffectController::kDefaultMaxEffects);
             // The controller's line and the command's for each.
             ASSERT_EQ(rig.errors.size(), 2 * (300 - EffectController::kDefaultMaxEffects));
             EXPECT_NE(rig.errors[1].find("the most this controller keeps"), std::string::npos) << rig.errors[1];
             EXPECT_NE(rig.errors[1].find("\"Many64\""), std::string::npos) << rig.errors[1];
             for (const std::string& report : created)
                 rig.queue.Display(report.substr(report.find('{')));
             EXPECT_EQ(rig.Drain().size(), created.size());
             rig.queue.Clear();
             EXPECT_EQ(rig.Drain(), (Lines{"OnClear"}));
             EXPECT_EQ(rig.controller.EffectCount(), 0u);
             EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
             rig.errors.clear();
         }},
        {"a lowered bound",
         [](HostileRig& rig) {
             rig.controller.SetMaxEffects(2);
             rig.CreateOne("A");
             const uint32_t b = rig.CreateOne("B");
             rig.queue.CreateWithFeature(Lipstick("C"));
             EXPECT_TRUE(rig.Drain().empty());
             // Room again after a removal: the canary fits.
             rig.queue.Remove(EffectOf(b));
             EXPECT_EQ(rig.Drain().size(), 1u);
         }},
        {"refused creates with ever new pipes",
         [](HostileRig& rig) {
             // Each refused create names a pipe no other names; none of them
             // may keep its pipe text.
             for (size_t i = 0; i <= JsonCommandCodec::kMaxPipes; ++i)
                 rig.queue.CreateWithFeature(R"({"name":"X","type":"bogus","elements":[{"area":"full","pipeline":)"
                                             R"({"filters":[{"blend":"normal","blurRadius":)" +
                                             std::to_string(i) + "}]}}]}");
             EXPECT_TRUE(rig.Drain().empty());
             EXPECT_EQ(rig.codec.PipeCount(), 0u);
             EXPECT_EQ(rig.errors.size(), 2 * (JsonCommandCodec::kMaxPipes + 1));
             EXPECT_NE(rig.errors.back().find("names no loaded template"), std::string::npos) << rig.errors.back();
             rig.errors.clear();
         }},
        {"a create whose pipe cannot be shown",
         [](HostileRig& rig) {
             rig.pipelines.notReadyBuildNumber = 1;
             rig.queue.CreateWithFeature(Lipstick("Unready"));
             EXPECT_TRUE(rig.Drain().empty()); // the host never hears of it
             EXPECT_EQ(rig.controller.EffectCount(), 0u);
             ASSERT_EQ(rig.errors.size(), 2u); // the controller's line, then the command's
             EXPECT_NE(rig.errors[1].find("\"Unready\""), std::string::npos) << rig.errors[1];
             EXPECT_NE(rig.errors[1].find("cannot be shown"), std::string::npos) << rig.errors[1];
         }},
    };
    return sequences;
}

TEST(HostileCommands, EverySequenceLeavesTheCommandRoadWorking)
{
    for (const Sequence& sequence : Sequences())
    {
        SCOPED_TRACE(sequence.name);
        HostileRig rig;
        sequence.run(rig);
        rig.errors.clear();
        rig.queue.CreateWithFeature(kCanary);
        const Lines reports = rig.Drain();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("OnEffectCreated {", 0), 0u) << reports[0];
        EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
        // The canary's pipe text went once it was built.
        EXPECT_EQ(rig.codec.PipeCount(), 0u);
    }
}

// The template files' pipes are built again and again by whoever keeps
// their records: handled creates never take them away.
TEST(HostileCommands, TemplateFilePipesOutliveTheCreatesThatNameThemToo)
{
    HostileRig rig;
    const std::string pipe = R"({"filters":[{"blend":"multiply"}],"masks":[]})";
    std::string error;
    auto features = rig.codec.ReadFeatureRepository(
        R"({"repository":[{"name":"T","type":"lips","elements":[{"area":"full","pipeline":)" + pipe + "}]}]}", error);
    ASSERT_TRUE(features) << error;
    const PipeTemplateRef kept = (*features)[0].elements[0].pipeline;
    rig.queue.CreateWithFeature(R"({"name":"X","type":"lips","elements":[{"area":"full","pipeline":)" + pipe + "}]}");
    EXPECT_EQ(rig.Drain().size(), 1u);
    EXPECT_EQ(rig.codec.PipeText(kept), pipe);
    EXPECT_EQ(rig.codec.PipeCount(), 1u);
}
} // namespace HostileCommandTestsFile
