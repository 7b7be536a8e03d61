#pragma once
// Render queues and their target policies. Every GPU pass renders into its
// camera's target texture; rather than a texture per pass, passes are
// grouped into queues by role (video copy, colour passes, masks, blends,
// pre-processes, combines, global filters) and each queue hands out
// targets from a small pool by a policy:
// - SharedTargetPolicy: every pass renders into the queue's main texture;
// - TargetSwitchingPolicy: passes alternate between the main texture and a
//   second one (first main, second alternate, third main, ...); the queue's
//   output is the last pass's texture;
// - DedicatedTargetPolicy: a texture per pass, the last pass writing into
//   the main texture (its own texture stays allocated, unused while last).
// Passes learn their targets through IRenderPass::SetTarget; consumers read
// a pass's target when they render, so a reassignment shows from the next
// render on. A pass keeps the target it was last given when it leaves a
// queue.
//
// RenderQueue is the component that owns the main texture (sized by
// TextureSizeOptimizer, half the screen) and its policy, follows the screen
// size each frame (a change replaces the main texture and re-applies every
// target) and keeps its passes in insertion order: nothing sorts a queue;
// pipes keep insertion order equal to chain order by re-filing their passes
// whenever the chain changes (a pipe's mesh passes may render ahead of the
// pipe before it, Pipe.h: a switching queue still hands each the texture
// of the pipe two back). Kinds: 0 shared, 1 switching (the default),
// 2 dedicated; any other kind is logged and ignored.
//
// Textures are made with (width, height, 32-bit depth) and given up with
// Release; no pool. Ownership: a queue owns its main texture and policy, a
// policy its alternate or per-pass textures; passes belong to their pipes
// and filters (the queue only refers to them, and a pass must leave every
// queue before it is destroyed). An absent (null) pass is never filed.
// Main thread only.
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/RenderPass.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"

#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin::compositing
{
class RenderQueuePolicy
{
public:
    explicit RenderQueuePolicy(Scene& scene) : m_Scene(scene) {}
    virtual ~RenderQueuePolicy() = default;
    RenderQueuePolicy(const RenderQueuePolicy&) = delete;
    RenderQueuePolicy& operator=(const RenderQueuePolicy&) = delete;

    virtual void Apply() = 0;
    virtual std::shared_ptr<RenderTexture> GetTarget() const { return m_Target; }
    // Empties the pass list (policies release their own textures).
    virtual void Destroy() { m_RenderPasses.clear(); }
    virtual void Add(IRenderPass& pass) { m_RenderPasses.push_back(&pass); }
    // Removes the first occurrence; nothing when absent. True when one was
    // removed.
    virtual bool Remove(IRenderPass& pass);
    // A chain change in one step: `passes` (non-null, each once) go to the
    // end in that order, added when absent, the others keep their order;
    // then one Apply. Linear in the queue and the passes.
    virtual void MoveToEnd(std::span<IRenderPass* const> passes);
    // Removes every listed pass it holds, then one Apply.
    virtual void RemoveAll(std::span<IRenderPass* const> passes);

    const std::vector<IRenderPass*>& RenderPasses() const { return m_RenderPasses; }
    // Stores the main texture, then applies.
    void SetTarget(std::shared_ptr<RenderTexture> target);
    // The last pass's depth; 0 without passes.
    float GetDepth() const;
    // Sorts by depth (passes of equal depth keep no defined order), then
    // applies. Nothing in the system calls it.
    void Sort();
    bool Has(const IRenderPass& pass) const;
    // Ascending by depth; null first; equal or unordered (NaN) depths 0.
    static int CompareRenderPassesByDepth(const IRenderPass* a, const IRenderPass* b);

protected:
    std::shared_ptr<RenderTexture> NewTexture(int32_t width, int32_t height);
    static bool SameSize(const RenderTexture& a, const RenderTexture& b)
    {
        return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
    }

    Scene& m_Scene;
    std::shared_ptr<RenderTexture> m_Target;
    std::vector<IRenderPass*> m_RenderPasses;
};

class SharedTargetPolicy : public RenderQueuePolicy
{
public:
    using RenderQueuePolicy::RenderQueuePolicy;
    // Every pass: the main texture. Add and Remove do not apply: a pass
    // added later gets the texture at the next SetTarget or Sort.
    void Apply() override;
};

class TargetSwitchingPolicy : public RenderQueuePolicy
{
public:
    using RenderQueuePolicy::RenderQueuePolicy;
    void Apply() override;
    // The queue's output: the last pass's texture, or the main texture.
    std::shared_ptr<RenderTexture> GetTarget() const override;
    // Releases the alternate texture; the pass list stays.
    void Destroy() override;
    void Add(IRenderPass& pass) override;
    bool Remove(IRenderPass& pass) override;

    const std::shared_ptr<RenderTexture>& AltTarget() const { return m_AltTarget; }

private:
    void UpdateAlternativeTarget();
    std::shared_ptr<RenderTexture> m_AltTarget;
};

class DedicatedTargetPolicy : public RenderQueuePolicy
{
public:
    using RenderQueuePolicy::RenderQueuePolicy;
    void Apply() override;
    void Add(IRenderPass& pass) override;
    bool Remove(IRenderPass& pass) override;
    void RemoveAll(std::span<IRenderPass* const> passes) override;
    void Destroy() override;

    // The pass's own texture, or null.
    std::shared_ptr<RenderTexture> TextureOf(const IRenderPass& pass) const;

private:
    std::unordered_map<const IRenderPass*, std::shared_ptr<RenderTexture>> m_RenderPassTargets;
};

class RenderQueue : public Behaviour
{
public:
    enum Kind : int32_t
    {
        kShared = 0,
        kSwitching = 1,
        kDedicated = 2,
    };

    RenderQueue(Scene& scene, const ScreenFiller& filler) : m_Scene(scene), m_Filler(filler) {}

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    RenderQueuePolicy* GetQueue() const { return m_Policy.get(); }
    // Switches the policy kind: the old policy's textures are released and
    // the passes move to the new one in insertion order.
    void SetQueue(int32_t kind);
    // Replaces the policy by a new one of the current kind.
    void CreateQueue();
    // Adding a pass the queue holds, or a null pass, changes nothing.
    void Add(IRenderPass* pass);
    void Remove(IRenderPass* pass);
    // The policy's MoveToEnd and RemoveAll over the queue's passes (null
    // entries skipped).
    void MoveToEnd(std::span<IRenderPass* const> passes);
    void RemoveAll(std::span<IRenderPass* const> passes);
    void Clear();
    // Gives the policy every queue pass it lacks.
    void FillCameras();

    const std::vector<IRenderPass*>& RenderPasses() const { return m_RenderPasses; }
    const std::shared_ptr<RenderTexture>& Target() const { return m_Target; }
    int32_t CurrentQueueType() const { return m_CurrentQueueType; }
    // The requested kind; a change without SetQueue is taken up at the next
    // Update.
    int32_t QueueType = kSwitching;

private:
    RenderTargetSize CurrentSize() const;
    static bool IsKnownKind(int32_t kind) { return kind >= kShared && kind <= kDedicated; }

    Scene& m_Scene;
    const ScreenFiller& m_Filler;
    std::unique_ptr<RenderQueuePolicy> m_Policy;
    std::vector<IRenderPass*> m_RenderPasses;
    int32_t m_CurrentQueueType = kSwitching;
    std::shared_ptr<RenderTexture> m_Target;
};

class RenderQueueFactory
{
public:
    // A new queue object (queue-object prefix + name) under the queue root
    // object (found by name, or made); its RenderQueue has woken: a
    // switching queue with a main texture of the current size.
    static RenderQueue& Create(Scene& scene, const ScreenFiller& filler, std::string_view name);
};
} // namespace tavrin::compositing
