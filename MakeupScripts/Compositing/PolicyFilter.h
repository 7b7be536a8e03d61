#pragma once
// A chain of passes that acts as one filter and hands render targets to its
// members by a render-queue policy: SharedTargetFilter (every member renders
// into the one target: a pipe's copy filter followed by its colour pass) and
// TargetSwitchingFilter (members alternate between the target and a second
// texture of the same size: a mask pass and its blur, whose output is the
// blur's texture).
//
// The filter is its last member's camera object: its depth is that camera's,
// raised at construction to one more than the deepest member. Members other
// than the last hang under the last one's camera object; members after the
// first clear depth only, so a later member draws over an earlier one when
// they share a texture. Members get real targets only once the filter is
// given one (SetTarget, from the render queue that holds it).
//
// Ownership: the filter shares its members and owns its member policy
// (whose textures it releases when it goes); Delete deletes every member.
// Listeners attached to the filter itself hear nothing: consumers bind it
// as a render-pass parameter and read its target at each render.
// Main thread only.
#include "MakeupScripts/Compositing/Filter.h"
#include "MakeupScripts/Compositing/RenderQueue.h"

#include <memory>
#include <vector>

namespace tavrin::compositing
{
class PolicyFilterBase : public Filter
{
public:
    ~PolicyFilterBase() override;

    void Delete() override;
    std::shared_ptr<RenderTexture> GetTarget() const override { return m_Queue->GetTarget(); }
    void SetTarget(std::shared_ptr<RenderTexture> target) override { m_Queue->SetTarget(std::move(target)); }
    MeshRenderer* GetRenderer() override;
    RenderPassInputManager* FindInputManager() override;

    const std::vector<FilterPtr>& Members() const { return m_Filters; }
    RenderQueuePolicy& Policy() const { return *m_Queue; }

protected:
    // `members` must be present and not empty (std::invalid_argument).
    PolicyFilterBase(CompositingContext& context, std::unique_ptr<RenderQueuePolicy> policy,
                     std::vector<FilterPtr> members);

private:
    static GameObject* LastObject(const std::vector<FilterPtr>& members);

    std::vector<FilterPtr> m_Filters;
    std::unique_ptr<RenderQueuePolicy> m_Queue;
};

template<class MemberPolicy>
class PolicyFilter : public PolicyFilterBase
{
public:
    PolicyFilter(CompositingContext& context, Scene& scene, std::vector<FilterPtr> members)
        : PolicyFilterBase(context, std::make_unique<MemberPolicy>(scene), std::move(members))
    {
    }
};

using SharedTargetFilter = PolicyFilter<SharedTargetPolicy>;
using TargetSwitchingFilter = PolicyFilter<TargetSwitchingPolicy>;
} // namespace tavrin::compositing
