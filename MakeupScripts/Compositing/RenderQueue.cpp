/*
 * Decides which texture each pass of a queue renders into. RenderQueue owns the main texture and
 * its own ordered list of passes; a policy holds a second list and, in Apply, hands the main
 * texture or further ones to those passes. Both lists must keep the same passes in the same order,
 * because a policy made after a change of kind is filled from the queue's list. Update brings
 * kind, size and passes up to date, in that order, and Awake has to run first, since without a
 * policy the queue ignores passes given to it.
 */
#include "MakeupScripts/Compositing/RenderQueue.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace tavrin::compositing
{
namespace
{
    constexpr int32_t kDepthBufferBits = 32;
}

// Takes out the first entry only; a pass filed twice remains listed once. The base version does
// not re-apply targets, so the overrides that need it call Apply themselves.
bool RenderQueuePolicy::Remove(IRenderPass& pass)
{
    auto found = std::find(m_RenderPasses.begin(), m_RenderPasses.end(), &pass);
    if (found == m_RenderPasses.end())
        return false;
    m_RenderPasses.erase(found);
    return true;
}

namespace
{
    // `list` without the listed passes, then (when `append`) the listed
    // passes in their order: one pass over each.
    void Reorder(std::vector<IRenderPass*>& list, std::span<IRenderPass* const> passes, bool append)
    {
        std::unordered_set<const IRenderPass*> listed;
        listed.reserve(passes.size());
        for (IRenderPass* pass : passes)
            if (pass != nullptr)
                listed.insert(pass);
        std::erase_if(list, [&](const IRenderPass* pass) { return listed.count(pass) != 0; });
        if (!append)
            return;
        // Erasing from the set as it goes appends a repeated pass just once. With the list A B C D
        // and the passes C, A, C the result is B D C A. A pass that was not in the list before is
        // appended as well.
        for (IRenderPass* pass : passes)
            if (pass != nullptr && listed.erase(pass) != 0)
                list.push_back(pass);
    }
} // namespace

void RenderQueuePolicy::MoveToEnd(std::span<IRenderPass* const> passes)
{
    Reorder(m_RenderPasses, passes, true);
    // A pass's position can decide its texture, so targets are handed out again after each
    // reordering.
    Apply();
}

void RenderQueuePolicy::RemoveAll(std::span<IRenderPass* const> passes)
{
    Reorder(m_RenderPasses, passes, false);
    Apply();
}

void RenderQueuePolicy::SetTarget(std::shared_ptr<RenderTexture> target)
{
    m_Target = std::move(target);
    Apply();
}

float RenderQueuePolicy::GetDepth() const { return m_RenderPasses.empty() ? 0.0f : m_RenderPasses.back()->GetDepth(); }

void RenderQueuePolicy::Sort()
{
    // std::sort does not keep the order of equal elements, so passes of the same depth may change
    // places. Only the policy's list is sorted, not the queue's.
    std::sort(m_RenderPasses.begin(), m_RenderPasses.end(),
              [](const IRenderPass* a, const IRenderPass* b) { return CompareRenderPassesByDepth(a, b) < 0; });
    Apply();
}

bool RenderQueuePolicy::Has(const IRenderPass& pass) const
{
    return std::find(m_RenderPasses.begin(), m_RenderPasses.end(), &pass) != m_RenderPasses.end();
}

// Negative, zero or positive as `a` comes before, level with or after `b`; a null pass comes
// before a real one.
int RenderQueuePolicy::CompareRenderPassesByDepth(const IRenderPass* a, const IRenderPass* b)
{
    if (a == nullptr)
        return b == nullptr ? 0 : -1;
    if (b == nullptr)
        return 1;
    const float da = a->GetDepth();
    const float db = b->GetDepth();
    if (da > db)
        return 1;
    if (da < db)
        return -1;
    return 0;
}

std::shared_ptr<RenderTexture> RenderQueuePolicy::NewTexture(int32_t width, int32_t height)
{
    return m_Scene.CreateRenderTexture(width, height, kDepthBufferBits);
}

void SharedTargetPolicy::Apply()
{
    for (IRenderPass* pass : m_RenderPasses)
        pass->SetTarget(m_Target);
}

void TargetSwitchingPolicy::UpdateAlternativeTarget()
{
    // Without a main texture there is no size to copy, and an existing second texture is left as
    // it is.
    if (!m_Target)
        return;
    if (!m_AltTarget)
    {
        m_AltTarget = NewTexture(m_Target->GetWidth(), m_Target->GetHeight());
        return;
    }
    if (!SameSize(*m_AltTarget, *m_Target))
    {
        // The old texture can be released here because Apply, which calls this, gives the passes
        // their new targets straight afterwards.
        m_AltTarget->Release();
        m_AltTarget = NewTexture(m_Target->GetWidth(), m_Target->GetHeight());
    }
}

void TargetSwitchingPolicy::Apply()
{
    UpdateAlternativeTarget();
    // Passes alternate, starting with the main texture: A gets main, B the second, C main again.
    // Each pass can therefore sample what the one before it drew without reading the texture it is
    // writing.
    std::shared_ptr<RenderTexture> next = m_Target;
    for (IRenderPass* pass : m_RenderPasses)
    {
        pass->SetTarget(next);
        next = next == m_Target ? m_AltTarget : m_Target;
    }
}

std::shared_ptr<RenderTexture> TargetSwitchingPolicy::GetTarget() const
{
    // With an even number of passes the final picture is in the second texture, so the last pass
    // is asked and m_Target is not assumed.
    return m_RenderPasses.empty() ? m_Target : m_RenderPasses.back()->GetTarget();
}

void TargetSwitchingPolicy::Destroy()
{
    if (m_AltTarget)
        m_AltTarget->Release();
}

void TargetSwitchingPolicy::Add(IRenderPass& pass)
{
    RenderQueuePolicy::Add(pass);
    Apply();
}

bool TargetSwitchingPolicy::Remove(IRenderPass& pass)
{
    // Nothing to re-apply for a pass it does not hold.
    if (!RenderQueuePolicy::Remove(pass))
        return false;
    Apply();
    return true;
}

void DedicatedTargetPolicy::Add(IRenderPass& pass)
{
    RenderQueuePolicy::Add(pass);
    // Without a main texture yet the pass gets its own at the first Apply
    // that has one.
    m_RenderPassTargets[&pass] = m_Target ? NewTexture(m_Target->GetWidth(), m_Target->GetHeight()) : nullptr;
    Apply();
}

bool DedicatedTargetPolicy::Remove(IRenderPass& pass)
{
    const bool removed = RenderQueuePolicy::Remove(pass);
    // A pass filed twice keeps its texture while it is still listed.
    if (!Has(pass))
    {
        auto found = m_RenderPassTargets.find(&pass);
        if (found != m_RenderPassTargets.end())
        {
            if (found->second)
                found->second->Release();
            m_RenderPassTargets.erase(found);
        }
    }
    // If the last pass was removed, the one before it is now last and has to be switched from its
    // own texture to the main one.
    Apply();
    return removed;
}

void DedicatedTargetPolicy::RemoveAll(std::span<IRenderPass* const> passes)
{
    // The passes leave the list and the others get their targets before any texture is released,
    // so a released texture no longer belongs to a listed pass. A pass given twice is not found
    // the second time, because its entry is already erased.
    RenderQueuePolicy::RemoveAll(passes);
    for (IRenderPass* pass : passes)
    {
        auto found = pass != nullptr ? m_RenderPassTargets.find(pass) : m_RenderPassTargets.end();
        if (found != m_RenderPassTargets.end())
        {
            if (found->second)
                found->second->Release();
            m_RenderPassTargets.erase(found);
        }
    }
}

void DedicatedTargetPolicy::Apply()
{
    if (!m_Target)
        return;
    for (IRenderPass* pass : m_RenderPasses)
    {
        // Looking up a pass that has no entry creates an empty one, for example for a pass that
        // MoveToEnd brought in. The reference lets the new texture be stored directly in the map.
        std::shared_ptr<RenderTexture>& own = m_RenderPassTargets[pass];
        if (!own || !SameSize(*own, *m_Target))
        {
            if (own)
                own->Release();
            own = NewTexture(m_Target->GetWidth(), m_Target->GetHeight());
        }
        pass->SetTarget(own);
    }
    // The last pass draws into the main texture, where the queue's result is expected. Its own
    // texture stays in the map for the time when another pass follows it: with A, B, C only C
    // renders into main, and after D is added C goes back to its own.
    if (!m_RenderPasses.empty())
        m_RenderPasses.back()->SetTarget(m_Target);
}

void DedicatedTargetPolicy::Destroy()
{
    RenderQueuePolicy::Destroy();
    for (auto& [pass, texture] : m_RenderPassTargets)
        if (texture)
            texture->Release();
    // Emptied so that a second Destroy finds nothing to release again.
    m_RenderPassTargets.clear();
}

std::shared_ptr<RenderTexture> DedicatedTargetPolicy::TextureOf(const IRenderPass& pass) const
{
    auto found = m_RenderPassTargets.find(&pass);
    // For the last pass this is its own texture, not the main one it is rendering into.
    return found == m_RenderPassTargets.end() ? nullptr : found->second;
}

RenderTargetSize RenderQueue::CurrentSize() const
{
    return TextureSizeOptimizer::GetSize(m_Scene, m_Filler.ImageWidth, m_Filler.ImageHeight, m_Scene.ScreenWidth(),
                                         m_Scene.ScreenHeight());
}

void RenderQueue::Awake()
{
    const RenderTargetSize size = CurrentSize();
    m_Target = m_Scene.CreateRenderTexture(size.width, size.height, kDepthBufferBits);
    // QueueType is a plain number that can be set from outside, so it is checked before a policy
    // is chosen from it. The main texture already exists at this point because CreateQueue passes
    // it on.
    if (!IsKnownKind(QueueType))
    {
        std::string message(names::kUnknownQueueKind);
        message += std::to_string(QueueType);
        m_Scene.LogError(message);
        QueueType = kSwitching;
    }
    m_CurrentQueueType = QueueType;
    CreateQueue();
    FillCameras();
}

// Leaves the new policy without passes: the caller has to fill it from m_RenderPasses. The old
// policy releases its textures before it is replaced.
void RenderQueue::CreateQueue()
{
    if (m_Policy)
        m_Policy->Destroy();
    switch (m_CurrentQueueType)
    {
    case kShared: m_Policy = std::make_unique<SharedTargetPolicy>(m_Scene); break;
    case kDedicated: m_Policy = std::make_unique<DedicatedTargetPolicy>(m_Scene); break;
    default: m_Policy = std::make_unique<TargetSwitchingPolicy>(m_Scene); break;
    }
    m_Policy->SetTarget(m_Target);
}

void RenderQueue::SetQueue(int32_t kind)
{
    if (kind == m_CurrentQueueType)
        return;
    if (!IsKnownKind(kind))
    {
        std::string message(names::kUnknownQueueKind);
        message += std::to_string(kind);
        m_Scene.LogError(message);
        // Puts the field back to the kind in use; otherwise Update would find the unknown number
        // again and log it on every call.
        QueueType = m_CurrentQueueType;
        return;
    }
    m_CurrentQueueType = QueueType = kind;
    CreateQueue();
    FillCameras();
}

void RenderQueue::Update()
{
    if (!m_Policy)
        return;
    if (QueueType != m_CurrentQueueType)
    {
        if (IsKnownKind(QueueType))
        {
            m_CurrentQueueType = QueueType;
            // No fill is needed here: the new policy holds no passes, so the count comparison at
            // the end of Update differs and fills it. With three passes that is 0 against 3.
            CreateQueue();
        }
        else
        {
            SetQueue(QueueType); // logs and restores the field
        }
    }
    const RenderTargetSize size = CurrentSize();
    if (!m_Target || m_Target->GetWidth() != size.width || m_Target->GetHeight() != size.height)
    {
        if (m_Target)
            m_Target->Release();
        m_Target = m_Scene.CreateRenderTexture(size.width, size.height, kDepthBufferBits);
        // Must follow the replacement at once, since the passes may still be set to the texture
        // just released. The policy resizes its own textures in the same call.
        m_Policy->SetTarget(m_Target);
    }
    if (m_Policy->RenderPasses().size() != m_RenderPasses.size())
        FillCameras();
}

void RenderQueue::Add(IRenderPass* pass)
{
    // A pass the policy already holds is not added again, which keeps both lists free of
    // duplicates from this path.
    if (pass == nullptr || !m_Policy || m_Policy->Has(*pass))
        return;
    m_Policy->Add(*pass);
    m_RenderPasses.push_back(pass);
}

void RenderQueue::Remove(IRenderPass* pass)
{
    if (pass == nullptr || !m_Policy)
        return;
    m_Policy->Remove(*pass);
    auto found = std::find(m_RenderPasses.begin(), m_RenderPasses.end(), pass);
    if (found != m_RenderPasses.end())
        m_RenderPasses.erase(found);
}

void RenderQueue::MoveToEnd(std::span<IRenderPass* const> passes)
{
    if (!m_Policy)
        return;
    m_Policy->MoveToEnd(passes);
    // Repeats the move on the queue's own list; without it the next change of kind would bring
    // back the old order.
    Reorder(m_RenderPasses, passes, true);
}

void RenderQueue::RemoveAll(std::span<IRenderPass* const> passes)
{
    if (!m_Policy)
        return;
    m_Policy->RemoveAll(passes);
    Reorder(m_RenderPasses, passes, false);
}

void RenderQueue::Clear()
{
    // Removed one by one so that a policy with a texture per pass releases each of them. The loop
    // walks the queue's list, which the policy's Remove does not change.
    if (m_Policy)
        for (IRenderPass* pass : m_RenderPasses)
            m_Policy->Remove(*pass);
    m_RenderPasses.clear();
}

void RenderQueue::FillCameras()
{
    if (!m_Policy)
        return;
    // Adds only what the policy lacks, in the queue's order, so calling it again changes nothing.
    for (IRenderPass* pass : m_RenderPasses)
        if (!m_Policy->Has(*pass))
            m_Policy->Add(*pass);
}

void RenderQueue::OnDestroy()
{
    if (m_Target)
        m_Target->Release();
    // The policy releases just the textures it made itself; the main one is the queue's and is
    // released above.
    if (m_Policy)
        m_Policy->Destroy();
}

RenderQueue& RenderQueueFactory::Create(Scene& scene, const ScreenFiller& filler, std::string_view name)
{
    SceneObject* root = scene.Find(names::kQueueRoot);
    // Queues share one root object, which is made again when the scene has no live one.
    if (!IsAlive(root))
        root = &scene.CreateGameObject(names::kQueueRoot);
    std::string objectName(names::kQueueObjectPrefix);
    objectName += name;
    SceneObject& object = scene.CreateGameObject(objectName);
    object.SetParent(root);
    return AddComponent<RenderQueue>(object, scene, filler);
}
} // namespace tavrin::compositing
