#pragma once
// Checks of the order in which a compositing world's passes render, for
// the tests of the pipes and their folds: which passes render, and that
// every pass reads only pictures drawn before it and not overwritten since.
// Test-only; main thread.
#include "MakeupScripts/Compositing/PolicyFilter.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace passorder
{
namespace tc = tavrin::compositing;
using compositingworld::World;

inline tc::SceneCamera* CameraOf(const tc::IRenderPass& pass)
{
    auto* filter = dynamic_cast<const tc::IFilter*>(&pass);
    tc::SceneObject* object = filter != nullptr ? tc::AsSceneObject(filter->GetGameObject()) : nullptr;
    return object != nullptr && tc::IsAlive(object) ? object->GetSceneCamera() : nullptr;
}

inline std::string NameOf(const tc::IRenderPass& pass)
{
    auto* filter = dynamic_cast<const tc::IFilter*>(&pass);
    tc::SceneObject* object = filter != nullptr ? tc::AsSceneObject(filter->GetGameObject()) : nullptr;
    return object != nullptr ? std::string(object->GetName()) : std::string("?");
}

inline bool Renders(const tc::IRenderPass& pass)
{
    auto* filter = dynamic_cast<const tc::IFilter*>(&pass);
    tc::SceneObject* object = filter != nullptr ? tc::AsSceneObject(filter->GetGameObject()) : nullptr;
    tc::SceneCamera* camera = CameraOf(pass);
    return camera != nullptr && camera->IsEnabled() && object->IsActiveInHierarchy();
}

// The passes that render, one camera each: a filter made of several
// passes (a two-pass blur, a pass pair on one target) by its members.
inline void AddLeaves(const tc::FilterPtr& pass, std::vector<tc::FilterPtr>& leaves)
{
    if (!pass)
        return;
    if (auto composite = std::dynamic_pointer_cast<tc::PolicyFilterBase>(pass))
    {
        for (const tc::FilterPtr& member : composite->Members())
            AddLeaves(member, leaves);
        return;
    }
    if (std::find(leaves.begin(), leaves.end(), pass) == leaves.end() && Renders(*pass))
        leaves.push_back(pass);
}

inline std::vector<tc::FilterPtr> PipeLeaves(const tc::Pipe& pipe, bool meshPasses)
{
    std::vector<tc::FilterPtr> leaves;
    if (meshPasses)
    {
        AddLeaves(pipe.ColorCamera(), leaves);
        for (const auto& [name, pass] : pipe.Masks())
            AddLeaves(pass, leaves);
        return leaves;
    }
    for (const tc::Pipe::Segment& segment : pipe.PipeSegments())
    {
        AddLeaves(segment.blendCamera, leaves);
        for (const tc::FilterPtr& pass : segment.preProcessCameras)
            AddLeaves(pass, leaves);
        for (const tc::FilterPtr& pass : segment.postProcessCameras)
            AddLeaves(pass, leaves);
    }
    AddLeaves(pipe.CombineCamera(), leaves);
    return leaves;
}

// The chain as it renders: every pass reads only passes drawn before it,
// and no pass writes the texture it reads between the two.
inline void ExpectEveryReadDrawnBefore(World& world)
{
    std::vector<tc::FilterPtr> passes;
    AddLeaves(world.video->VideoFilter(), passes);
    for (tc::Pipe* pipe : world.manager->Pipeline())
        for (bool mesh : {true, false})
            for (const tc::FilterPtr& pass : PipeLeaves(*pipe, mesh))
                passes.push_back(pass);
    for (const tc::FilterPtr& reader : passes)
    {
        auto* filter = dynamic_cast<tc::Filter*>(reader.get());
        tc::RenderPassInputManager* inputs = filter != nullptr ? filter->FindInputManager() : nullptr;
        if (inputs == nullptr)
            continue;
        const float readAt = reader->GetDepth();
        for (const tc::NamedParameter& parameter : inputs->Parameters())
        {
            auto read = std::dynamic_pointer_cast<tc::RenderPassParameter>(parameter.GetParameter());
            if (!read || !read->Get() || !Renders(*read->Get()))
                continue;
            const tc::IRenderPass& source = *read->Get();
            const float drawnAt = source.GetDepth();
            const std::string what = NameOf(*reader) + " reads " + parameter.GetName() + " of " +
                                     NameOf(source);
            EXPECT_LT(drawnAt, readAt) << what;
            const std::shared_ptr<tc::RenderTexture> texture = source.GetTarget();
            // A filter of several passes is drawn by its last one.
            std::vector<tc::FilterPtr> drawing;
            AddLeaves(std::dynamic_pointer_cast<tc::IFilter>(read->Get()), drawing);
            for (const tc::FilterPtr& writer : passes)
                if (writer.get() != &source && writer != reader && writer->GetTarget() == texture &&
                    std::find(drawing.begin(), drawing.end(), writer) == drawing.end() &&
                    writer->GetDepth() >= drawnAt && writer->GetDepth() <= readAt)
                    ADD_FAILURE() << what << ", overwritten in between by " << NameOf(*writer);
        }
    }
}
} // namespace passorder
