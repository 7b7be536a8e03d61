/*
 * Makes several filters act as one. The constructor links the members' camera objects and files
 * each member with the render-queue policy, and that policy decides later which texture a member
 * renders into. Questions about the output, such as the renderer and the input manager, go to the
 * last member.
 */
#include "MakeupScripts/Compositing/PolicyFilter.h"

#include <stdexcept>

namespace tavrin::compositing
{
GameObject* PolicyFilterBase::LastObject(const std::vector<FilterPtr>& members)
{
    if (members.empty() || !members.back())
        throw std::invalid_argument("members");
    for (const FilterPtr& member : members)
        if (!member)
            throw std::invalid_argument("members");
    return members.back()->GetGameObject();
}

// The base is initialised first, so it reads `members` before the move into m_Filters empties it.
PolicyFilterBase::PolicyFilterBase(CompositingContext& context, std::unique_ptr<RenderQueuePolicy> policy,
                                   std::vector<FilterPtr> members)
    : Filter(context, LastObject(members), members), m_Filters(std::move(members)), m_Queue(std::move(policy))
{
    const FilterPtr& first = m_Filters.front();
    const FilterPtr& last = m_Filters.back();
    // With members A, B, C: A and B go under C's object, and B and C clear depth only.
    for (const FilterPtr& member : m_Filters)
    {
        if (member != last)
            if (GameObject* object = member->GetGameObject())
                object->SetParent(last->GetGameObject());
        if (member != first)
            if (Camera* camera = member->GetGameObject() ? member->GetGameObject()->GetCamera() : nullptr)
                camera->SetClearFlags(kClearDepthOnly);
        m_Queue->Add(*member);
    }
}

PolicyFilterBase::~PolicyFilterBase()
{
    m_Queue->Destroy();
}

void PolicyFilterBase::Delete()
{
    for (const FilterPtr& member : m_Filters)
        member->Delete();
    // The object is the last member's, so only the pointer is dropped here.
    m_GameObject = nullptr;
}

MeshRenderer* PolicyFilterBase::GetRenderer()
{
    return m_Filters.back()->GetRenderer();
}

RenderPassInputManager* PolicyFilterBase::FindInputManager()
{
    auto* last = dynamic_cast<Filter*>(m_Filters.back().get());
    return last ? last->FindInputManager() : nullptr;
}
} // namespace tavrin::compositing
