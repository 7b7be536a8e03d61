#pragma once
// Transform: the component that places a game object in space: local
// position, rotation and scale relative to a parent transform, and the
// parent/children links that make the scene graph.
//
// The runtime values live in the tree's TransformHierarchy record; this
// component keeps the links, its (record, slot) handle and a serialized copy
// of its local values, which is authoritative only while there is no record.
// World values are composed from the root down with translation * rotation *
// scale per level, the rotation matrix taken from the stored quaternion as it
// is; inverse conversions use a reciprocal scale of 0 for a scale component
// whose magnitude is below 1e-9, so a zero scale yields zeros, never
// infinities or NaN.
//
// Ownership: the root transform's tree owns the record: the record is
// destroyed when the root is cleaned up, rebuilt, grown or cleared. The
// component does not own its children (the object registry does).
// Threads: main thread only. Every value accessor goes through
// GetTransformAccess, which first completes the pending job on the record;
// code running inside such a job uses GetTransformAccessNoSync.
// Preconditions: value accessors and setters require a built record
// (AwakeFromLoad or RebuildTransformHierarchy).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Transform/TransformAccess.h"

#include <cstdint>

struct TransformHierarchy;
class Matrix3x3f;

// How SetParent treats the moved transform's values.
enum SetParentOption
{
    // Keep the world position, rotation and (lossy) scale.
    kSetParentKeepWorld = 1,
    // Keep the local values; the world pose follows the new parent.
    kSetParentKeepLocal = 2,
};

extern MessageIdentifier kBeforeTransformParentChanged;
extern MessageIdentifier kTransformParentChanged;
extern MessageIdentifier kTransformChildrenChanged;

class Transform : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(Transform, Zelto::Component)
public:
    typedef dynamic_array<Transform*> TransformComList;

    Transform(MemLabelId label, ObjectCreationMode mode);
    ~Transform() override;

    static void InitializeClass();
    static void CleanupClass();

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // The component's repair, then RepairSerializedValuesAndLinks.
    void CheckConsistency() override;
    // The load-time repair of this transform alone: non-finite values become
    // 0, the rotation a unit quaternion; a father that does not list this
    // transform gets it appended; null, repeated and foreign entries leave
    // the children (each link repair logged on the object concerned).
    // Assumes the father links hold no cycle (BreakParentCycles).
    void RepairSerializedValuesAndLinks();
    // Before a loaded object that could not be registered is freed (its ID
    // was taken): a father link naming it is cleared and children entries
    // naming it leave the list. Loading code only; no messages.
    void ForgetLinksTo(const Object& gone);
    // Breaks every cycle of father links among these transforms (and the
    // ancestors they reach): the transform where a cycle closes leaves its
    // father, logged, and heads a tree of its own. Linear in the transforms
    // walked. Loading runs it before any other repair or awake.
    static void BreakParentCycles(Transform* const* transforms, size_t count);
    // The same a transform at a time, for a caller that spreads the walk
    // over several steps: Walk each transform once; the cycles closed among
    // the transforms walked so far are broken. Holds what it has walked
    // (memory under `label`); nothing else may change their father links
    // between two walks.
    class ParentCycleBreaker
    {
    public:
        explicit ParentCycleBreaker(MemLabelId label);
        void Reserve(size_t count);
        void Walk(Transform& start);

    private:
        core::hash_map<const Transform*, uint8_t> m_State;
        dynamic_array<Transform*> m_Walk;
    };
    void MainThreadCleanup() override;
    // Called when this transform replaces another one on a game object.
    virtual void ResetReplacement() {}

    // --- access to the record ---
    TransformAccess GetTransformAccess() const;
    TransformAccess GetTransformAccessNoSync() const { return m_Access; }
    bool HasHierarchy() const { return m_Access.hierarchy != nullptr; }

    // --- local values ---
    Vector3f GetLocalPosition() const;
    Quaternionf GetLocalRotation() const;
    Vector3f GetLocalScale() const;
    void SetLocalPosition(const Vector3f& position);
    // Normalised before it is stored; a rotation whose squared length is not
    // above 1e-30 (or NaN) becomes the identity.
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);

    // --- world values ---
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    // The scale along the world rotation's axes; exact when no ancestor
    // combines rotation with non-uniform scale (shear is dropped).
    Vector3f GetWorldScaleLossy() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    void GetLocalToWorldMatrix(Matrix4x4f& m) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    Vector3f TransformPoint(const Vector3f& point) const;
    // Rotations and the signs of the ancestors' scales; magnitudes ignored.
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;

    // --- setters for engine systems (mask = change systems) ---
    // Mark the usual systems plus `extraSystems`; nothing is queued.
    void SetLocalPositionWithoutNotification(const Vector4f& position, uint64_t extraSystems);
    void SetLocalRotationWithoutNotification(const Vector4f& rotation, uint64_t extraSystems);
    void SetLocalScaleWithoutNotification(const Vector4f& scale, uint64_t extraSystems);
    // Marks the usual systems of a position set minus `ignoredSystems`;
    // nothing is queued.
    void SetLocalPositionIgnoringSpecificSystems(const Vector4f& position, uint64_t ignoredSystems);
    // Queues the record with the change dispatch.
    void QueueChanges();

    // --- structure ---
    Transform* GetParent() const { return m_Father; }
    int GetChildrenCount() const { return int(m_Children.size()); }
    Transform& GetChild(int index) const { return *m_Children[index]; }
    const TransformComList& GetChildren() const { return m_Children; }
    // Position of `child` in the children, or GetChildrenCount() when absent.
    int Find(const Transform* child) const;
    Transform& GetRoot();
    // No parent and not persistent.
    bool IsSceneRoot() const { return m_Father == nullptr && !IsPersistent(); }
    int CountNodesDeep() const;
    // The message to this game object, then depth first to every child.
    void BroadcastMessageAny(const MessageIdentifier& message, MessageData& data);

    // --- record operations ---
    // Builds a fresh record for the whole tree this transform belongs to.
    void RebuildTransformHierarchy();
    void SetHierarchyCapacity(uint32_t capacity);
    // Makes room for `count` more nodes (doubling).
    void EnsureCapacityIncrease(uint32_t count);
    // Points the components of the subtree at `index` at their slots and
    // refreshes the slots' parent entries.
    static void UpdateTransformAccessors(TransformHierarchy& hierarchy, int32_t index);
    void ApplySerializedToRuntimeData();
    void ApplyRuntimeToSerializedData();
    // Drops the tree's record after copying every node's values back into
    // its serialized fields.
    void ClearTransformHierarchyAndApplyToSerializedData();
    // Recomputes both permanent interest masks of this node.
    void RegisterChangeSystemInterests();
    // Detaches this subtree for destruction (see the .cpp for the steps).
    void RemoveFromParent(int destroyMode);

    // Moves this transform with its subtree under `newParent` (null: to the
    // top level, in a record of its own). True when the transform ends up
    // under `newParent`, also when it already was. Refused with an error
    // logged, changing nothing, while this object or the new parent's is
    // being destroyed or the old or new parent's is being (de)activated;
    // refused silently when `newParent` is this transform or a descendant.
    // After the move: the change systems are marked (position, rotation,
    // scale, parent), the structural systems told, the game object's
    // activity recomputed, then "OnTransformParentChanged" goes to the
    // subtree and "OnTransformChildrenChanged" to the old, then the new
    // parent. Builds a missing record of either tree first.
    bool SetParent(Transform* newParent, SetParentOption option = kSetParentKeepWorld);

    // Replacement of the transform component by another transform class:
    // this fresh transform (no parent, no children, no record) takes `old`'s
    // parent and place among its children, `old`'s children and `old`'s slot
    // in the record (so the runtime values carry over); `old` is left with
    // none of them. Builds `old`'s record first when it has none.
    void TakeOverPlaceOf(Transform& old);
    // Moves `source`'s place under its parent and its children to
    // `destination` (two transforms found on one loaded game object); with
    // `copyValues` `destination` also takes `source`'s local values. Both
    // trees' records are rebuilt.
    static void MergeTransformComponents(Transform& source, Transform& destination, bool copyValues);

    // --- path lookup ---
    static Transform* FindRelativeTransformWithPath(Transform& transform, const char* path, bool activeOnly);
    static Transform* FindActiveTransformWithPath(const char* path);
    // The child at `index`, or null with *exception set to "Transform child
    // out of bounds" for a negative index or one not below the child count.
    static Transform* GetChildChecked(const Transform& transform, int index, const char** exception);

    // Serialized copies.
    const Quaternionf& GetSerializedRotation() const { return m_LocalRotation; }
    const Vector3f& GetSerializedPosition() const { return m_LocalPosition; }
    const Vector3f& GetSerializedScale() const { return m_LocalScale; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    friend struct TransformTestAccess;
    void OnAddComponent(MessageData& data);
    void OnRemoveComponent(MessageData& data);
    void SetLocalPositionInternal(const Vector4f& position, uint64_t selfSystems, uint64_t descendantSystems, bool queue);
    void SetLocalRotationInternal(const Quaternionf& rotation, uint64_t selfSystems, uint64_t descendantSystems, bool queue);
    void SetLocalScaleInternal(const Vector4f& scale, uint64_t selfSystems, uint64_t descendantSystems, bool queue);
    void ClearAccessOfRecord(TransformHierarchy& hierarchy);
    bool RefuseSetParent(const Transform* newParent) const;
    // Steps of SetParent once the move is decided; each returns the
    // structural interest to dispatch.
    uint32_t MoveStorage(Transform* oldParent, Transform* newParent, int32_t insertAfter);
    // The root of the father chain; a cycle on the chain is broken first.
    Transform* WalkToRootBreakingCycles();
    static void FillHierarchy(Transform& node, TransformHierarchy& hierarchy, int32_t& counter, int32_t parent, dynamic_array<TransformHierarchy*>& oldRecords);

    TransformAccess m_Access;
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    TransformComList m_Children;
    Transform* m_Father;
};

// Conversions on a node's access (read only; no fence is completed).
Vector3f CalculateGlobalPosition(TransformAccessReadOnly access);
Quaternionf CalculateGlobalRotation(TransformAccessReadOnly access);
Matrix4x4f CalculateGlobalMatrix(TransformAccessReadOnly access);
Vector3f CalculateGlobalScaleLossy(TransformAccessReadOnly access);
// World to the node's local space, from the root down.
void InverseTransformPosition(TransformAccessReadOnly access, Vector3f& position);
void InverseTransformRotation(TransformAccessReadOnly access, Quaternionf& rotation);
// `applyScaleSigns`: whether this node's scale signs are applied (they are
// for every ancestor).
Vector3f InverseTransformDirection(TransformAccessReadOnly access, const Vector3f& direction, bool applyScaleSigns);
Matrix4x4f CalculateGlobalMatrixInverse(TransformAccessReadOnly access);

// The script-side entry: keeps the world pose when `worldPositionStays`.
bool SetParent(Transform& transform, Transform* parent, bool worldPositionStays);
// Sets the node's local values so that its world position and rotation are
// `position` and `rotation` and its lossy world scale is the diagonal of
// `scale` (shear is dropped). Marks the change systems like the setters,
// without queueing the record. True when a value changed.
bool SetGlobalMatrixLossy(TransformAccess access, const Vector3f& position, const Quaternionf& rotation, const Matrix3x3f& scale);
// A world position and rotation into the node's local space, in place.
void InverseTransformPositionAndRotation(TransformAccessReadOnly access, Vector3f& position, Quaternionf& rotation);

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (!TransferFunction::IsReading())
    {
        if (HasHierarchy())
            ApplyRuntimeToSerializedData();
    }
    transfer.Transfer(m_LocalRotation, "m_LocalRotation");
    transfer.Transfer(m_LocalPosition, "m_LocalPosition");
    transfer.Transfer(m_LocalScale, "m_LocalScale");
    const uint32_t flags = GetTransferInstructionFlags(transfer);
    if (!(flags & kDontReadObjectsFromDiskBeforeReplacing))
    {
        if constexpr (TransferFunction::IsReading())
        {
            dynamic_array<SerializedReference<Transform> > children(kMemTempAlloc);
            const bool present = transfer.Transfer(children, "m_Children", 0x41);
            transfer.Align();
            if (present && !TransferHasFailed(transfer))
            {
                m_Children.clear();
                for (const SerializedReference<Transform>& child : children)
                    m_Children.push_back(child.Resolve(flags));
            }
        }
        else
        {
            dynamic_array<SerializedReference<Transform> > children(kMemTempAlloc);
            children.resize_initialized(m_Children.size());
            for (size_t i = 0; i < m_Children.size(); ++i)
                children[i].Set(m_Children[i], flags);
            transfer.Transfer(children, "m_Children", 0x41);
            transfer.Align();
        }
        TransferObjectPointer(transfer, m_Father, "m_Father", 1);
    }
    if constexpr (TransferFunction::IsReading())
    {
        if (HasHierarchy())
            ApplySerializedToRuntimeData();
    }
}
