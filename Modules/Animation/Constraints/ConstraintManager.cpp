#include "Modules/Animation/Constraints/ConstraintManager.h"

#include "Modules/Animation/Constraints/Constraints.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <algorithm>
#include <cmath>

namespace
{
    typedef core::pair<int, IConstraint*> Item;

    bool DependencySortPredicate(const Item& a, const Item& b) { return a.first > b.first; }

    IConstraint* AsConstraint(Zelto::Component* component)
    {
        if (component == nullptr || !component->GetType()->IsDerivedFrom<IConstraint>())
            return nullptr;
        return static_cast<IConstraint*>(component);
    }

    void InsertPassing(const GameObject& gameObject, ConstraintComponentFilter filter, ConstraintComponentSet& set,
                       dynamic_array<IConstraint*>* added)
    {
        if (!gameObject.IsActive())
            return;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            Zelto::Component& component = gameObject.GetComponentAtIndex(i);
            if (filter(component) && set.insert(&component).second && added != nullptr)
                if (IConstraint* constraint = AsConstraint(&component))
                    added->push_back(constraint);
        }
    }

    void InsertInParents(const GameObject& gameObject, ConstraintComponentFilter filter, ConstraintComponentSet& set,
                         dynamic_array<IConstraint*>* added)
    {
        const Transform* transform = gameObject.QueryComponent<Transform>();
        InsertPassing(gameObject, filter, set, added);
        for (const Transform* t = transform != nullptr ? transform->GetParent() : nullptr; t != nullptr; t = t->GetParent())
            if (const GameObject* go = t->GetGameObjectPtr())
                InsertPassing(*go, filter, set, added);
    }

    // The number of active constraints on the game object of `transform`
    // and below it, each transform counted once per frame: the subtree keys
    // of a deep hierarchy then cost one walk, not one walk per constraint.
    int CountActiveConstraintsBelow(const Transform& transform, core::hash_map<const Transform*, int>& memo)
    {
        auto found = memo.find(&transform);
        if (found != memo.end())
            return found->second;
        int count = 0;
        if (const GameObject* go = transform.GetGameObjectPtr())
            if (go->IsActive())
                for (int i = 0; i < go->GetComponentCount(); ++i)
                    if (IsActiveConstraint(go->GetComponentAtIndex(i)))
                        ++count;
        for (const Transform* child : transform.GetChildren())
            if (child != nullptr)
                count += CountActiveConstraintsBelow(*child, memo);
        memo.insert(&transform, count);
        return count;
    }

    int CountActiveConstraintsOn(const GameObject& go)
    {
        if (!go.IsActive())
            return 0;
        int count = 0;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (IsActiveConstraint(go.GetComponentAtIndex(i)))
                ++count;
        return count;
    }

    // The record of a constraint, by class in this order.
    void AppendRecord(const IConstraint& c, dynamic_array<ConstraintJob::ConstraintComponentData>& records)
    {
        const Zelto::Type* type = c.GetType();
        if (type->IsDerivedFrom<PositionConstraint>())
            records.emplace_back(static_cast<const PositionConstraint&>(c));
        else if (type->IsDerivedFrom<RotationConstraint>())
            records.emplace_back(static_cast<const RotationConstraint&>(c));
        else if (type->IsDerivedFrom<ScaleConstraint>())
            records.emplace_back(static_cast<const ScaleConstraint&>(c));
        else if (type->IsDerivedFrom<AimConstraint>())
            records.emplace_back(static_cast<const AimConstraint&>(c));
        else if (type->IsDerivedFrom<ParentConstraint>())
            records.emplace_back(static_cast<const ParentConstraint&>(c));
        else if (type->IsDerivedFrom<LookAtConstraint>())
            records.emplace_back(static_cast<const LookAtConstraint&>(c));
        else
            records.emplace_back();
    }

    void ComputeConstraintsJob(void* userData, unsigned blockIndex)
    {
        ConstraintJob::ComputeConstraints(static_cast<ConstraintJob::ConstraintJobData*>(userData), blockIndex);
    }

    Vector3f XYZ(const Vector4f& v) { return Vector3f(v.x, v.y, v.z); }
}

bool IsActiveConstraint(const Zelto::Component& component)
{
    if (!component.GetType()->IsDerivedFrom<IConstraint>())
        return false;
    const IConstraint& constraint = static_cast<const IConstraint&>(component);
    return constraint.GetActive() && !constraint.GetSources().empty();
}

void GetComponentsInChildren(const GameObject& gameObject, ConstraintComponentFilter filter, ConstraintComponentSet& set)
{
    InsertPassing(gameObject, filter, set, nullptr);
    if (const Transform* transform = gameObject.QueryComponent<Transform>())
        for (const Transform* child : transform->GetChildren())
            if (child != nullptr && child->GetGameObjectPtr() != nullptr)
                GetComponentsInChildren(child->GetGameObject(), filter, set);
}

void GetComponentsInParents(const GameObject& gameObject, ConstraintComponentFilter filter, ConstraintComponentSet& set)
{
    InsertInParents(gameObject, filter, set, nullptr);
}

void GetComponentsInConstraintSources(const IConstraint& constraint, ConstraintComponentFilter filter, ConstraintComponentSet& set)
{
    dynamic_array<IConstraint*> pending(kMemTempAlloc);
    const IConstraint* current = &constraint;
    for (;;)
    {
        for (const ConstraintSource& source : current->GetSources())
        {
            const Transform* transform = source.sourceTransform;
            if (transform == nullptr || transform->GetGameObjectPtr() == nullptr)
                continue;
            InsertInParents(transform->GetGameObject(), filter, set, &pending);
        }
        if (pending.empty())
            break;
        current = pending.back();
        pending.pop_back();
    }
}

bool SetLocalTRS(TransformAccess access, const Vector3f& t, const Quaternionf& q, const Vector3f& s, uint64_t extra)
{
    TransformTRS& trs = access.hierarchy->localTransforms[access.index];
    const bool translationChanged = t.x != trs.t.x || t.y != trs.t.y || t.z != trs.t.z;
    trs.t = Vector4f(t, 0.0f);
    Quaternionf r = Quaternionf::identity();
    const float sq = Dot(q, q);
    if (sq > 1e-30f)
    {
        const float inv = 1.0f / std::sqrt(sq);
        r = Quaternionf(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
    }
    const bool rotationChanged = r != trs.q;
    trs.q = r;
    const bool scaleChanged = s.x != trs.s.x || s.y != trs.s.y || s.z != trs.s.z;
    trs.s = Vector4f(s, 0.0f);
    if (!translationChanged && !rotationChanged && !scaleChanged)
        return false;
    if (scaleChanged)
        TransformInternal::OnScaleChangedCalculateTransformType(access);
    const uint64_t* m = TransformInternal::g_ChangeMaskCache;
    const uint64_t self = (translationChanged ? m[0] | m[3] : 0) | (rotationChanged ? m[1] | m[4] : 0) |
                          (scaleChanged ? m[2] | m[5] : 0) | extra;
    const uint64_t descendants = m[3] | (rotationChanged || scaleChanged ? m[4] : 0) | (scaleChanged ? m[5] : 0) | extra;
    TransformInternal::MarkChanged(access, self, descendants);
    return true;
}

ConstraintManager::ConstraintManager() = default;

ConstraintManager::~ConstraintManager()
{
    CompleteFenceInternal(m_Fence);
}

void ConstraintManager::BuildEvaluationGroups(const dynamic_array<IConstraint*>& constraints, dynamic_array<Group>& groups)
{
    const size_t count = constraints.size();
    dynamic_array<Item> items(kMemTempAlloc);
    items.reserve(count);
    for (IConstraint* c : constraints)
        items.push_back(Item{0, c});

    // Same-object keys: the last constraint of an object in collection
    // order gets 1, the one before it 2, ...
    {
        core::hash_map<const GameObject*, int> counters(kMemTempAlloc);
        for (size_t i = count; i-- > 0;)
            items[i].first = ++counters[items[i].second->GetGameObjectPtr()];
    }

    // Subtree keys: one more per active constraint below the item's object.
    dynamic_array<int> subtreeKeys(count, kMemTempAlloc);
    {
        core::hash_map<const Transform*, int> memo(kMemTempAlloc);
        for (size_t i = 0; i < count; ++i)
        {
            const GameObject* go = items[i].second->GetGameObjectPtr();
            const Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
            if (transform != nullptr)
                items[i].first += CountActiveConstraintsBelow(*transform, memo) - CountActiveConstraintsOn(*go);
            subtreeKeys[i] = items[i].first;
        }
    }

    // Source keys: every constraint that moves one of item i's sources (or
    // an ancestor of one) must run before it, so it takes i's subtree key.
    {
        core::hash_map<const Zelto::Component*, int> firstIndex(kMemTempAlloc);
        for (size_t i = 0; i < count; ++i)
            firstIndex.insert(items[i].second, int(i));
        for (size_t i = 0; i < count; ++i)
        {
            ConstraintComponentSet set(kMemTempAlloc);
            GetComponentsInConstraintSources(*items[i].second, &IsActiveConstraint, set);
            for (Zelto::Component* dependency : set)
            {
                auto found = firstIndex.find(dependency);
                if (found != firstIndex.end())
                    items[found->second].first += subtreeKeys[i];
            }
        }
    }

    // Larger keys first; equal keys keep their collection order.
    std::stable_sort(items.begin(), items.end(), &DependencySortPredicate);

    groups.clear();
    core::hash_map<int, int> groupOfKey(kMemTempAlloc);
    for (const Item& item : items)
    {
        auto found = groupOfKey.find(item.first);
        if (found == groupOfKey.end())
        {
            found = groupOfKey.insert(item.first, int(groups.size())).first;
            groups.push_back(Group{item.first, dynamic_array<IConstraint*>(kMemTempAlloc)});
        }
        groups[found->second].second.push_back(item.second);
    }
}

void ConstraintManager::EvaluateGroup(const dynamic_array<IConstraint*>& group)
{
    ConstraintJob::ConstraintJobData data;
    data.components.reserve(group.size());
    for (const IConstraint* c : group)
        AppendRecord(*c, data.components);
    const int count = int(data.components.size());
    data.results.resize_initialized(count, math::trsX());
    data.changed.resize_initialized(count, 0u);

    const int rangeCount = ConfigureBlockRangesWithMinIndicesPerJob(data.ranges, count, 1);
    ScheduleJobForEachInternal(m_Fence, &ComputeConstraintsJob, &data, rangeCount, nullptr, kJobPriorityHigh);
    if (!m_Fence.IsNull())
    {
        CompleteFenceInternal(m_Fence, JobQueue::kWorkStealAndRun);
        ClearFenceWithoutSync(m_Fence);
    }

    TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
    for (int i = 0; i < count; ++i)
    {
        const TransformAccess access = data.components[i].constrainedTransform;
        if (access.hierarchy == nullptr)
            continue;
        const TransformTRS& current = access.hierarchy->localTransforms[access.index];
        const math::trsX& r = data.results[i];
        const uint32_t flags = data.changed[i];
        const Vector3f t = (flags & ConstraintJob::ConstraintJobData::kTranslationChanged) != 0 ? r.t : XYZ(current.t);
        const Quaternionf q = (flags & ConstraintJob::ConstraintJobData::kRotationChanged) != 0 ? r.q : current.q;
        const Vector3f s = (flags & ConstraintJob::ConstraintJobData::kScaleChanged) != 0 ? r.s : XYZ(current.s);
        if (SetLocalTRS(access, t, q, s, 0) && dispatch != nullptr)
            dispatch->QueueTransformChangeIfHasChanged(access);
    }
}

void ConstraintManager::Update()
{
    IntegrateLists();
    dynamic_array<IConstraint*> constraints(kMemTempAlloc);
    {
        dynamic_array<Behaviour*> live(kMemTempAlloc);
        GetLiveBehaviours(live);
        for (Behaviour* behaviour : live)
            if (behaviour != nullptr && IsActiveConstraint(*behaviour))
                constraints.push_back(static_cast<IConstraint*>(behaviour));
    }
    if (constraints.empty())
        return;
    dynamic_array<Group> groups(kMemTempAlloc);
    BuildEvaluationGroups(constraints, groups);
    for (const Group& group : groups)
        EvaluateGroup(group.second);
}

namespace
{
    ConstraintManager* EngineConstraintManager();

    struct PreLateUpdateConstraintManagerUpdateRegistrator
    {
        static void Forward()
        {
            if (ConstraintManager* manager = EngineConstraintManager())
                manager->Update();
        }
    };

    // The engine's manager fills its player-loop entry while it exists.
    class EngineManager : public ConstraintManager
    {
    public:
        EngineManager() { RegisterPlayerLoopEntry(PlayerLoopEntry::kConstraintManagerUpdate, &PreLateUpdateConstraintManagerUpdateRegistrator::Forward); }
        ~EngineManager() override
        {
            UnregisterPlayerLoopEntry(PlayerLoopEntry::kConstraintManagerUpdate, &PreLateUpdateConstraintManagerUpdateRegistrator::Forward);
        }
    };

    RuntimeStatic<EngineManager> gConstraintManager(kMemAnimation, 16, "Animation", "ConstraintManager", 0);

    ConstraintManager* EngineConstraintManager() { return gConstraintManager.GetIfInitialized(); }
}

ConstraintManager* GetConstraintManager() { return EngineConstraintManager(); }
