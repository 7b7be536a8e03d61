#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"
#include "MakeupScripts/Compositing/Tests/PassOrderChecks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

// Its own namespace: test files share translation units in unity builds.
namespace PassOrderTestsFile
{
// World, ScopedVariable and the names tc, names, v and fs.
using namespace compositingworld;

using namespace passorder;

// Each pipe after the first draws its mesh passes before the previous
// pipe's chain passes, after the pipe two back.
void ExpectMeshPassesEarly(World& world, bool early)
{
    const std::vector<tc::Pipe*>& chain = world.manager->Pipeline();
    for (size_t i = 1; i < chain.size(); ++i)
    {
        float previousChainStart = 1e30f;
        for (const tc::FilterPtr& pass : PipeLeaves(*chain[i - 1], false))
            previousChainStart = std::min(previousChainStart, pass->GetDepth());
        const float twoBack = i >= 2 ? chain[i - 2]->CombineCamera()->GetDepth() : world.video->VideoFilter()->GetDepth();
        const std::vector<tc::FilterPtr> mesh = PipeLeaves(*chain[i], true);
        EXPECT_FALSE(mesh.empty());
        for (const tc::FilterPtr& pass : mesh)
        {
            SCOPED_TRACE(NameOf(*pass));
            EXPECT_EQ(pass->GetDepth() < previousChainStart, early);
            EXPECT_GT(pass->GetDepth(), twoBack);
        }
    }
}

// The depths of the chain's passes, pipe by pipe, mesh passes first.
std::vector<float> ChainDepths(World& world)
{
    std::vector<float> depths;
    for (tc::Pipe* pipe : world.manager->Pipeline())
        for (bool mesh : {true, false})
            for (const tc::FilterPtr& pass : PipeLeaves(*pipe, mesh))
                depths.push_back(pass->GetDepth());
    return depths;
}

tc::Pipe& Build(World& world, const tc::PipeTemplate& pipeTemplate, const tc::ColorPipeParameters& element)
{
    tc::Pipe& pipe =
        world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    world.manager->Connect(pipe);
    return pipe;
}

TEST(PassOrder, MeshPassesRenderAheadOfThePreviousPipeAndEveryReadFollowsItsDrawing)
{
    enum class Change
    {
        kNone,
        kRemoveFirst,
        kRemoveSecond,
        kRecolour,
        kSharedQueue,
    };
    struct Case
    {
        const char* name;
        int pipes;
        std::string_view type;
        bool useTexture; // the shape pass renders
        const char* variable; // set for the case; null: none
        Change change;
        bool early;
        bool twoSegments = false; // two blends read the shape mask: its blur's y pass renders
    };
    const Case cases[] = {
        {"one pipe", 1, v::kLipstick, false, nullptr, Change::kNone, false},
        {"two chained pipes, the blur folded into the combine", 2, v::kLipstick, false, nullptr, Change::kNone, true},
        {"three pipes with their shape passes", 3, v::kLipstick, true, nullptr, Change::kNone, true},
        {"blurred shape masks", 3, v::kEyeShadow, false, nullptr, Change::kNone, true},
        {"blurred shape masks recoloured", 3, v::kEyeShadow, false, nullptr, Change::kRecolour, true},
        {"blurred shape masks read twice, recoloured", 3, v::kEyeShadow, false, nullptr, Change::kRecolour, true, true},
        {"the first pipe removed", 3, v::kEyeShadow, false, nullptr, Change::kRemoveFirst, true},
        {"the middle pipe removed", 3, v::kLipstick, true, nullptr, Change::kRemoveSecond, true},
        {"every pass renders", 3, v::kEyeShadow, false, "TAVRIN_COMPOSITING_EVERY_PASS", Change::kNone, true},
        {"whole targets", 3, v::kLipstick, true, "TAVRIN_COMPOSITING_FULL_TARGET", Change::kNone, true},
        {"a colour queue on one texture", 3, v::kLipstick, false, nullptr, Change::kSharedQueue, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<ScopedVariable> variable;
        if (c.variable != nullptr)
            variable.emplace(c.variable, "1");
        World world;
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        if (c.twoSegments)
        {
            tc::PipeSegmentTemplate second = pipeTemplate.filters[0];
            second.postprocess.clear();
            pipeTemplate.filters.push_back(second);
        }
        // The chain of `count` such pipes built and shown at once.
        auto buildChain = [&](World& into, int count) {
            const fs::path typeAreas = into.assets / std::string(names::kTexturesFolder) / "Areas" / std::string(c.type);
            fs::create_directories(typeAreas);
            std::ofstream(typeAreas / "lips", std::ios::binary) << "IMG\x04\x04";
            if (c.change == Change::kSharedQueue)
                into.queues->Queue(names::kColorLayer)->SetQueue(tc::RenderQueue::kShared);
            std::vector<tc::Pipe*> built;
            for (int i = 0; i < count; ++i)
            {
                tc::ColorPipeParameters element = into.Element("element " + std::to_string(i));
                element.type = std::string(c.type);
                element.useTexture = c.useTexture;
                element.texture = "Areas/lipstick/lips";
                built.push_back(&Build(into, pipeTemplate, element));
            }
            into.manager->Update();
            return built;
        };
        const std::vector<tc::Pipe*> pipes = buildChain(world, c.pipes);
        for (tc::Pipe* pipe : pipes)
            ASSERT_TRUE(pipe->IsReady());
        ASSERT_EQ(world.manager->Pipeline().size(), static_cast<size_t>(c.pipes));
        const bool removes = c.change == Change::kRemoveFirst || c.change == Change::kRemoveSecond;
        tc::Pipe* removed = !removes ? nullptr : c.change == Change::kRemoveFirst ? pipes[0] : pipes[1];
        if (removes)
        {
            world.manager->Disconnect(*removed);
            world.manager->Update();
            ASSERT_EQ(world.manager->Pipeline().size(), 2u);
            // Re-chained, the passes sit where a chain built that way has them.
            World fresh;
            buildChain(fresh, 2);
            EXPECT_EQ(ChainDepths(world), ChainDepths(fresh));
        }
        if (c.change == Change::kRecolour)
        {
            // A texture and back to a plain colour: the blur's x pass reads
            // the mesh pass, then the colour pass's alpha again.
            const tc::Color colour{0.2f, 0.3f, 0.4f, 1.0f};
            for (tc::Pipe* pipe : pipes)
                pipe->SetColor(&colour, "Areas/lipstick/lips", true, true);
            ExpectEveryReadDrawnBefore(world);
            for (tc::Pipe* pipe : pipes)
                pipe->SetColor(&colour, "", true, false);
        }
        ExpectEveryReadDrawnBefore(world);
        ExpectMeshPassesEarly(world, c.early);
        // Shown again, the chain is re-connected from scratch: the same
        // order comes back.
        if (removes)
        {
            world.manager->Connect(*removed);
            world.manager->Update();
            ExpectEveryReadDrawnBefore(world);
            ExpectMeshPassesEarly(world, c.early);
            World fresh;
            buildChain(fresh, c.pipes);
            EXPECT_EQ(ChainDepths(world), ChainDepths(fresh));
        }
    }
}
} // namespace PassOrderTestsFile
