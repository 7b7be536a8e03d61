// Re-parenting: moving a transform with its subtree under another parent or
// out to the top level. The move is also a storage operation on the trees'
// records (see Transform::MoveStorage); around it come the refusals, the
// world pose kept or not, the change marks, the structural notifications and
// the parent-change messages.
#include "Runtime/Transform/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/SceneManager/ZeltoScene.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <cmath>

namespace
{
    constexpr int kActivationInProgress =
        GameObject::kActivatingChildren | GameObject::kActivatingComponents | GameObject::kDeactivatingChildren | GameObject::kDeactivatingComponents;

    int ActivationStateOf(const Transform* t)
    {
        const GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        return go != nullptr ? go->GetActivationState() : GameObject::kNotActivating;
    }

    int32_t InstanceIDOf(const Transform* t)
    {
        if (t == nullptr)
            return 0;
        const GameObject* go = t->GetGameObjectPtr();
        return go != nullptr ? go->GetInstanceID() : t->GetInstanceID();
    }

    // The transform still lives (a message receiver may have destroyed it).
    bool StillAlive(const Transform* t, int32_t componentID)
    {
        return componentID != 0 && Object::IDToPointer(componentID) == t;
    }

    // The last node of the subtree at `t` in depth-first order.
    const Transform& LastInSubtree(const Transform& t)
    {
        const Transform* node = &t;
        while (node->GetChildrenCount() > 0)
            node = &node->GetChild(node->GetChildrenCount() - 1);
        return *node;
    }

    float ReciprocalOrZero(float v) { return std::fabs(v) < 1e-9f ? 0.0f : 1.0f / v; }

    Matrix3x3f RotationMatrix(const Quaternionf& q)
    {
        Matrix3x3f m;
        QuaternionToMatrix(q, m);
        return m;
    }

    struct WorldPose
    {
        Vector3f position;
        Quaternionf rotation;
        // W^T * M: the world rotation taken out of the world 3x3 matrix; its
        // diagonal is the lossy world scale.
        Matrix3x3f scale;
    };

    WorldPose CaptureWorldPose(TransformAccessReadOnly access)
    {
        WorldPose pose;
        pose.position = CalculateGlobalPosition(access);
        pose.rotation = CalculateGlobalRotation(access);
        const Matrix3x3f m(CalculateGlobalMatrix(access));
        Matrix3x3f wt = RotationMatrix(pose.rotation);
        wt.Transpose();
        pose.scale = wt * m;
        return pose;
    }

    bool SameTRS(const TransformTRS& a, const TransformTRS& b)
    {
        return a.t.x == b.t.x && a.t.y == b.t.y && a.t.z == b.t.z && a.q.x == b.q.x && a.q.y == b.q.y && a.q.z == b.q.z &&
               a.q.w == b.q.w && a.s.x == b.s.x && a.s.y == b.s.y && a.s.z == b.s.z;
    }
}

void InverseTransformPositionAndRotation(TransformAccessReadOnly access, Vector3f& position, Quaternionf& rotation)
{
    InverseTransformPosition(access, position);
    InverseTransformRotation(access, rotation);
}

bool SetGlobalMatrixLossy(TransformAccess access, const Vector3f& position, const Quaternionf& rotation, const Matrix3x3f& scale)
{
    TransformHierarchy& h = *access.hierarchy;
    Transform& t = *h.transforms[access.index];
    const TransformTRS before = h.localTransforms[access.index];
    const int32_t parent = h.parentIndices[access.index];
    Vector3f p = position;
    Quaternionf q = rotation;
    if (parent >= 0)
        InverseTransformPositionAndRotation(TransformAccessReadOnly(&h, uint32_t(parent)), p, q);
    // The setters normalise the rotation and mark the systems without
    // queueing.
    t.SetLocalPositionWithoutNotification(Vector4f(p, 0.0f), 0);
    t.SetLocalRotationWithoutNotification(Vector4f(q.x, q.y, q.z, q.w), 0);

    // World 3x3 = P * L * diag(s); the wanted lossy scale is the diagonal of
    // W^T * P * L * diag(s), so s = diag(S) / diag(W^T * P * L).
    Matrix3x3f wpl = RotationMatrix(rotation);
    wpl.Transpose();
    if (parent >= 0)
        wpl = wpl * Matrix3x3f(CalculateGlobalMatrix(TransformAccessReadOnly(&h, uint32_t(parent))));
    wpl = wpl * RotationMatrix(h.localTransforms[access.index].q);
    Vector4f s(0, 0, 0, 0);
    for (int k = 0; k < 3; ++k)
        s[k] = scale.Get(k, k) * ReciprocalOrZero(wpl.Get(k, k));
    t.SetLocalScaleWithoutNotification(s, 0);
    return !SameTRS(before, h.localTransforms[access.index]);
}

bool SetParent(Transform& transform, Transform* parent, bool worldPositionStays)
{
    return transform.SetParent(parent, worldPositionStays ? kSetParentKeepWorld : kSetParentKeepLocal);
}

bool Transform::RefuseSetParent(const Transform* newParent) const
{
    const int32_t id = InstanceIDOf(this);
    if (ActivationStateOf(this) & GameObject::kBeingDestroyed)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Cannot set the parent of the GameObject '%s' while it is being destroyed.", GetName());
        return true;
    }
    if (ActivationStateOf(newParent) & GameObject::kBeingDestroyed)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Cannot set the parent of the GameObject '%s' while its new parent '%s' is being destroyed",
                                   GetName(), newParent->GetName());
        return true;
    }
    if ((ActivationStateOf(m_Father) & kActivationInProgress) || (ActivationStateOf(newParent) & kActivationInProgress))
    {
        const Transform* named = m_Father != nullptr ? m_Father : newParent;
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                   "Cannot set the parent of the GameObject '%s' while activating or deactivating the parent GameObject '%s'.", GetName(),
                                   named->GetName());
        return true;
    }
    return false;
}

uint32_t Transform::MoveStorage(Transform* oldParent, Transform* newParent, int32_t insertAfter)
{
    using namespace TransformInternal;
    typedef TransformHierarchyChangeDispatch S;
    constexpr uint32_t kOtherRecord = S::kHierarchyAccessMoved | S::kHierarchyParentChanged;

    TransformHierarchy* from = m_Access.hierarchy;
    const int32_t first = int32_t(m_Access.index);
    const int32_t count = from->deepChildCount[first];

    if (oldParent == nullptr)
    {
        // This transform is the root of its own record: the whole record
        // moves into the new parent's, and goes.
        TransformHierarchy& to = *newParent->m_Access.hierarchy;
        const SlotRun run = AddTransformSubhierarchy(*from, 0, to);
        InsertTransformThreadAfter(to, insertAfter, run.first, run.last);
        UpdateDeepChildCountUpwards(to, int32_t(newParent->m_Access.index), count);
        UpdateTransformAccessors(to, run.first);
        DestroyTransformHierarchy(from);
        return kOtherRecord;
    }

    const int32_t oldParentSlot = from->parentIndices[first];
    const int32_t last = GetLastInSubtree(*from, first);
    if (newParent == nullptr)
    {
        TransformHierarchy* to = CreateTransformHierarchy(uint32_t(count), GetMemoryLabel());
        CopyTransformSubhierarchy(*from, first, *to);
        DetachTransformThread(*from, first, last);
        FreeTransformThread(*from, first, last);
        UpdateDeepChildCountUpwards(*from, oldParentSlot, -count);
        UpdateTransformAccessors(*to, 0);
        return kOtherRecord;
    }

    TransformHierarchy& to = *newParent->m_Access.hierarchy;
    if (&to == from)
    {
        // Only the chain is re-linked and the counts adjusted; every slot
        // keeps its number.
        DetachTransformThread(to, first, last);
        UpdateDeepChildCountUpwards(to, oldParentSlot, -count);
        InsertTransformThreadAfter(to, insertAfter, first, last);
        UpdateDeepChildCountUpwards(to, int32_t(newParent->m_Access.index), count);
        UpdateTransformAccessors(to, first);
        return S::kHierarchyParentChanged;
    }

    const SlotRun run = AddTransformSubhierarchy(*from, first, to);
    DetachTransformThread(*from, first, last);
    FreeTransformThread(*from, first, last);
    UpdateDeepChildCountUpwards(*from, oldParentSlot, -count);
    InsertTransformThreadAfter(to, insertAfter, run.first, run.last);
    UpdateDeepChildCountUpwards(to, int32_t(newParent->m_Access.index), count);
    UpdateTransformAccessors(to, run.first);
    return kOtherRecord;
}

bool Transform::SetParent(Transform* newParent, SetParentOption option)
{
    if (!HasHierarchy())
        RebuildTransformHierarchy();
    if (newParent != nullptr && !newParent->HasHierarchy())
        newParent->RebuildTransformHierarchy();
    GetTransformAccess();
    if (newParent != nullptr)
        newParent->GetTransformAccess();

    auto isSelfOrDescendant = [this](const Transform* t) {
        for (; t != nullptr; t = t->m_Father)
            if (t == this)
                return true;
        return false;
    };
    if (m_Father == newParent)
        return true;
    if (RefuseSetParent(newParent))
        return false;
    if (isSelfOrDescendant(newParent))
        return false;

    const int32_t selfID = GetInstanceID();
    const int32_t newParentID = newParent != nullptr ? newParent->GetInstanceID() : 0;
    MessageData none;
    BroadcastMessageAny(kBeforeTransformParentChanged, none);
    // The receivers run arbitrary code: when one of them destroyed either
    // transform, or already moved this one, there is nothing left to do; a
    // move they made meanwhile is checked again.
    if (!StillAlive(this, selfID) || (newParent != nullptr && !StillAlive(newParent, newParentID)))
        return false;
    if (m_Father == newParent)
        return true;
    if (RefuseSetParent(newParent) || isSelfOrDescendant(newParent))
        return false;

    const bool keepWorld = (option & kSetParentKeepWorld) != 0;
    WorldPose pose;
    if (keepWorld)
        pose = CaptureWorldPose(GetTransformAccess());
    // A rect transform also keeps its rectangle's world placement.
    UI::RectTransform* rect = keepWorld && GetType() == TypeOf<UI::RectTransform>() ? static_cast<UI::RectTransform*>(this) : nullptr;
    Vector3f rectPosition(0, 0, 0);
    Vector2f rectSize(0, 0);
    if (rect != nullptr)
        rect->GetWorldSpace(rectPosition, rectSize);

    // The scene this transform belongs to before the move: its root's.
    ZeltoScene* const oldScene = ZeltoScene::GetSceneOfTransform(*this);
    Transform* oldParent = m_Father;
    if (oldParent != nullptr)
    {
        const int position = oldParent->Find(this);
        if (position < oldParent->GetChildrenCount())
            oldParent->m_Children.erase(oldParent->m_Children.begin() + position);
    }
    int32_t insertAfter = -1;
    if (newParent != nullptr)
    {
        const bool sameRecord = oldParent != nullptr && oldParent->m_Access.hierarchy == newParent->m_Access.hierarchy;
        if (!sameRecord)
            newParent->EnsureCapacityIncrease(uint32_t(m_Access.hierarchy->deepChildCount[m_Access.index]));
        // Found after this transform left its old parent's children, so the
        // walk never ends inside the moved subtree.
        insertAfter = int32_t(LastInSubtree(*newParent).m_Access.index);
        newParent->m_Children.push_back(this);
    }
    m_Father = newParent;
    const uint32_t structuralInterest = MoveStorage(oldParent, newParent, insertAfter);

    TransformChangeDispatch& dispatch = TransformChangeDispatch::Get();
    typedef TransformChangeDispatch D;
    const uint64_t moved = dispatch.GetChangeMaskForInterest(D::kChangePosition | D::kChangeRotation | D::kChangeScale | D::kChangeParent);
    const TransformAccess access = m_Access;
    TransformInternal::MarkChanged(access, moved, moved);
    dispatch.QueueTransformChangeIfHasChanged(*access.hierarchy);
    if (keepWorld)
        SetGlobalMatrixLossy(access, pose.position, pose.rotation, pose.scale);
    if (rect != nullptr)
        rect->SetWorldSpace(rectPosition, rectSize, true);
    dispatch.QueueTransformChangeIfHasChanged(*access.hierarchy);

    TransformHierarchyChangeDispatch& structure = TransformHierarchyChangeDispatch::Get();
    structure.DispatchSelfAndAllChildren(access, structuralInterest);
    if (oldParent != nullptr)
        structure.DispatchSelfAndParents(oldParent->m_Access, TransformHierarchyChangeDispatch::kHierarchyChildrenChanged);
    if (newParent != nullptr)
        structure.DispatchSelfAndParents(newParent->m_Access, TransformHierarchyChangeDispatch::kHierarchyChildrenChanged);

    // Scene roots: a scene object moved out to the top level stays in the
    // scene it was in; one given a parent leaves its root list. The scene
    // root link is right again before any message is sent.
    if (newParent == nullptr && !IsPersistent() && oldScene != nullptr)
        ZeltoScene::AddRootToScene(*oldScene, *this);
    else if (oldParent == nullptr)
        ZeltoScene::RemoveRootFromScene(*this);
    ZeltoScene* const newScene = ZeltoScene::GetSceneOfTransform(*this);
    if (newScene != oldScene)
        if (GameObject* go = GetGameObjectPtr())
            RuntimeSceneManager::OnGameObjectChangedScene(*go, newScene, oldScene);

    const int32_t oldParentID = oldParent != nullptr ? oldParent->GetInstanceID() : 0;
    if (GameObject* go = GetGameObjectPtr())
        go->TransformParentHasChanged();
    // Activation and the messages run arbitrary code; each later step first
    // checks that its receiver still lives.
    if (StillAlive(this, selfID))
        BroadcastMessageAny(kTransformParentChanged, none);
    if (oldParent != nullptr && StillAlive(oldParent, oldParentID))
        oldParent->SendMessageAny(kTransformChildrenChanged, none);
    if (newParent != nullptr && StillAlive(newParent, newParentID))
        newParent->SendMessageAny(kTransformChildrenChanged, none);
    return true;
}
