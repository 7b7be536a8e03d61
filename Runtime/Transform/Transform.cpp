/*
 * Keeps the local translation, rotation and scale of a tree in the arrays of one shared record,
 * where m_Access names a node's slot. World values are computed on each call by following
 * parentIndices from the slot to the root, whose parent is -1. Setters complete the record's
 * fence, write the slot, mark change bits on the node and its descendants, and may queue the
 * record for the change dispatcher. The serialized members feed a new record and take the values
 * back when it is cleared. Code that destroys a record first repoints or clears the m_Access of
 * its nodes.
 */
#include "Runtime/Transform/Transform.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/SceneManager/ZeltoScene.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Transform)
ZELTO_REGISTER_CLASS(Transform, "Transform", "", 4, kTypeHasInitializeClass | kTypeHasCleanupClass)

MessageIdentifier kBeforeTransformParentChanged("OnBeforeTransformParentChanged", MessageIdentifier::kScriptsReceive);
MessageIdentifier kTransformParentChanged("OnTransformParentChanged", MessageIdentifier::kScriptsReceive);
MessageIdentifier kTransformChildrenChanged("OnTransformChildrenChanged", MessageIdentifier::kScriptsReceive);

namespace
{
    // Collected by no system; its bit is set on new nodes and by every
    // change, and never keeps a record queued.
    TransformChangeSystemHandle gHasChangedDeprecatedSystem = -1;

    // Scales smaller than this in magnitude count as zero when inverted: their reciprocal is 0, so
    // an inverse flattens that axis instead of filling the result with infinities.
    constexpr float kMinScale = 1e-9f;

    float ReciprocalScale(float s) { return std::fabs(s) < kMinScale ? 0.0f : 1.0f / s; }
    // Tests the sign bit, so the result is 1 or -1 and not 0; 0.0f gives 1 and -0.0f gives -1.
    float ScaleSign(float s) { return std::signbit(s) ? -1.0f : 1.0f; }

    // R(q) * v with the quaternion taken as it is (not normalised), as
    // v + (R - I) v.
    Vector3f Rotate(const Quaternionf& q, const Vector3f& v)
    {
        // For an identity rotation the three differences are zero and a finite v comes back
        // without rounding, which a full matrix product written as R * v would not promise for
        // other near-identity cases.
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        const float dx = -2.0f * (y * y + z * z) * v.x + 2.0f * (x * y - z * w) * v.y + 2.0f * (x * z + y * w) * v.z;
        const float dy = 2.0f * (x * y + z * w) * v.x - 2.0f * (x * x + z * z) * v.y + 2.0f * (y * z - x * w) * v.z;
        const float dz = 2.0f * (x * z - y * w) * v.x + 2.0f * (y * z + x * w) * v.y - 2.0f * (x * x + y * y) * v.z;
        return Vector3f(v.x + dx, v.y + dy, v.z + dz);
    }

    // R(q)^T * v.
    Vector3f RotateInverse(const Quaternionf& q, const Vector3f& v)
    {
        // Multiplies by the columns of R instead of its rows, which is the transpose. That equals
        // the inverse only when q has unit length.
        Matrix3x3f r;
        QuaternionToMatrix(q, r);
        return Vector3f(r.Get(0, 0) * v.x + r.Get(1, 0) * v.y + r.Get(2, 0) * v.z,
                        r.Get(0, 1) * v.x + r.Get(1, 1) * v.y + r.Get(2, 1) * v.z,
                        r.Get(0, 2) * v.x + r.Get(1, 2) * v.y + r.Get(2, 2) * v.z);
    }

    Vector3f XYZ(const Vector4f& v) { return Vector3f(v.x, v.y, v.z); }

    // In double, so components near the float limits neither overflow to an
    // infinite length (which would turn the rotation into zeros) nor
    // underflow to a zero one.
    double LengthSquared(const Quaternionf& q)
    {
        // The largest float is about 3.4e38; its square, about 1.2e77, fits easily in a double.
        return double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    }
    Quaternionf Divide(const Quaternionf& q, double length)
    {
        // The length must not be zero; both callers test it first. The division is done in double
        // and narrowed afterwards.
        return Quaternionf(float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length));
    }

    // A rotation mirrored by a scale with negative components.
    Quaternionf MirrorByScaleSigns(Quaternionf q, const Vector4f& s)
    {
        // This is S * R * S with S holding only the signs. A component flips when the signs of the
        // other two axes differ: scale (-1, 1, 1) keeps q.x and negates q.y and q.z, while three
        // negative signs change nothing.
        const float sx = ScaleSign(s.x), sy = ScaleSign(s.y), sz = ScaleSign(s.z);
        if (sy * sz < 0.0f)
            q.x = -q.x;
        if (sx * sz < 0.0f)
            q.y = -q.y;
        if (sx * sy < 0.0f)
            q.z = -q.z;
        return q;
    }

    // T * R * S of one level.
    Matrix4x4f LocalMatrix(const TransformTRS& trs)
    {
        // Scaling column c of R by s[c] is the same as multiplying by S on the right, so scale
        // acts before rotation.
        Matrix3x3f r;
        QuaternionToMatrix(trs.q, r);
        Matrix4x4f m;
        const float s[3] = { trs.s.x, trs.s.y, trs.s.z };
        for (int c = 0; c < 3; ++c)
        {
            for (int row = 0; row < 3; ++row)
                m.Get(row, c) = r.Get(row, c) * s[c];
            m.Get(3, c) = 0.0f;
        }
        m.Get(0, 3) = trs.t.x;
        m.Get(1, 3) = trs.t.y;
        m.Get(2, 3) = trs.t.z;
        m.Get(3, 3) = 1.0f;
        return m;
    }

    // S^-1 * R^T * T^-1 of one level.
    Matrix4x4f InverseLocalMatrix(const TransformTRS& trs)
    {
        // The transposed rotation has its rows, not its columns, multiplied by the reciprocal
        // scale. The translation is then minus that linear part times t. With scale 2, no rotation
        // and t.x = 4, the x row is 0.5 and -2, so x = 6 maps back to 1. An axis with zero scale
        // gets a row of zeros.
        Matrix3x3f r;
        QuaternionToMatrix(trs.q, r);
        Matrix4x4f m;
        const float inv[3] = { ReciprocalScale(trs.s.x), ReciprocalScale(trs.s.y), ReciprocalScale(trs.s.z) };
        for (int row = 0; row < 3; ++row)
        {
            for (int c = 0; c < 3; ++c)
                m.Get(row, c) = r.Get(c, row) * inv[row];
            m.Get(row, 3) = -(m.Get(row, 0) * trs.t.x + m.Get(row, 1) * trs.t.y + m.Get(row, 2) * trs.t.z);
        }
        m.Get(3, 0) = m.Get(3, 1) = m.Get(3, 2) = 0.0f;
        m.Get(3, 3) = 1.0f;
        return m;
    }

    Matrix4x4f TranslationRotation(const Vector3f& t, const Quaternionf& q)
    {
        return LocalMatrix(TransformTRS{Vector4f(t, 0.0f), q, Vector4f(1, 1, 1, 0)});
    }

    Transform* TransformOf(const GameObject& go) { return go.QueryComponent<Transform>(); }

    GameObject* HookGetParent(const GameObject& go)
    {
        const Transform* t = TransformOf(go);
        return t != nullptr && t->GetParent() != nullptr ? t->GetParent()->GetGameObjectPtr() : nullptr;
    }
    int HookGetChildCount(const GameObject& go)
    {
        const Transform* t = TransformOf(go);
        return t != nullptr ? t->GetChildrenCount() : 0;
    }
    // The index goes on to GetChild without a check here. An object without a Transform reports
    // zero children, so a loop bounded by HookGetChildCount does not reach the null case.
    GameObject* HookGetChild(const GameObject& go, int index)
    {
        const Transform* t = TransformOf(go);
        return t != nullptr ? t->GetChild(index).GetGameObjectPtr() : nullptr;
    }
    // Function pointers through which game object code can walk the tree; InitializeClass installs
    // them and CleanupClass takes them out again.
    const GameObjectHierarchyHooks kHierarchyHooks = { HookGetParent, HookGetChildCount, HookGetChild };

    // The handle is -1 before InitializeClass and after CleanupClass, so this bit has a meaning
    // only between the two.
    uint64_t DeprecatedSystemBit() { return TransformChangeDispatch::SystemBit(gHasChangedDeprecatedSystem); }
}

// --- conversions on an access --------------------------------------------

Vector3f CalculateGlobalPosition(TransformAccessReadOnly access)
{
    // Starts with the node's own translation, since its own rotation and scale do not move its
    // origin, then applies scale, rotation and translation of one ancestor after another. A local
    // x of 1 below a parent at x = 5 with scale 2 and no rotation gives 2 * 1 + 5 = 7. The access
    // must come with its fence completed; nothing here waits.
    const TransformHierarchy& h = *access.hierarchy;
    Vector3f p = XYZ(h.localTransforms[access.index].t);
    for (int32_t a = h.parentIndices[access.index]; a >= 0; a = h.parentIndices[a])
    {
        const TransformTRS& trs = h.localTransforms[a];
        p = Rotate(trs.q, Vector3f(trs.s.x * p.x, trs.s.y * p.y, trs.s.z * p.z));
        p += XYZ(trs.t);
    }
    return p;
}

// The rotation gathered so far is mirrored by an ancestor's scale signs before that ancestor's
// rotation is put in front. Without the mirroring, a child turned about z below a parent with
// scale (-1, 1, 1) would appear to turn the wrong way. Scale magnitudes play no part, so shear is
// not represented.
Quaternionf CalculateGlobalRotation(TransformAccessReadOnly access)
{
    const TransformHierarchy& h = *access.hierarchy;
    Quaternionf q = h.localTransforms[access.index].q;
    for (int32_t a = h.parentIndices[access.index]; a >= 0; a = h.parentIndices[a])
    {
        const TransformTRS& trs = h.localTransforms[a];
        q = trs.q * MirrorByScaleSigns(q, trs.s);
    }
    return q;
}

namespace
{
    // An affine matrix without its constant bottom row: columns 0-2 the
    // linear part, column 3 the translation.
    struct Affine
    {
        // Indexed as column then row, the reverse of Matrix4x4f::Get(row, col).
        float c[4][3];
    };

    // Writes out R * S directly: each column of the rotation matrix is multiplied by one scale
    // component. An identity rotation with scale (2, 3, 4) leaves 2, 3, 4 on the diagonal.
    Affine LocalAffine(const TransformTRS& trs)
    {
        const float x = trs.q.x, y = trs.q.y, z = trs.q.z, w = trs.q.w;
        Affine a;
        a.c[0][0] = (1.0f - 2.0f * (y * y + z * z)) * trs.s.x;
        a.c[0][1] = 2.0f * (x * y + z * w) * trs.s.x;
        a.c[0][2] = 2.0f * (x * z - y * w) * trs.s.x;
        a.c[1][0] = 2.0f * (x * y - z * w) * trs.s.y;
        a.c[1][1] = (1.0f - 2.0f * (x * x + z * z)) * trs.s.y;
        a.c[1][2] = 2.0f * (y * z + x * w) * trs.s.y;
        a.c[2][0] = 2.0f * (x * z + y * w) * trs.s.z;
        a.c[2][1] = 2.0f * (y * z - x * w) * trs.s.z;
        a.c[2][2] = (1.0f - 2.0f * (x * x + y * y)) * trs.s.z;
        a.c[3][0] = trs.t.x;
        a.c[3][1] = trs.t.y;
        a.c[3][2] = trs.t.z;
        return a;
    }

    // parent * child; the child's translation column gets the parent's
    // translation added.
    Affine Compose(const Affine& p, const Affine& m)
    {
        // The left-out bottom row is (0, 0, 0, 1), so the parent's translation enters only in
        // column 3. Adding it to the other columns would shift the axes.
        Affine r;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 3; ++row)
                r.c[col][row] = p.c[0][row] * m.c[col][0] + p.c[1][row] * m.c[col][1] + p.c[2][row] * m.c[col][2] + (col == 3 ? p.c[3][row] : 0.0f);
        return r;
    }
}

Matrix4x4f CalculateGlobalMatrix(TransformAccessReadOnly access)
{
    // Only the parent chain and the TRS array are touched; the constant
    // bottom row is left out of every product.
    const TransformHierarchy& h = *access.hierarchy;
    // Works from the node outwards, so each ancestor is multiplied on the left of what has been
    // gathered: root * ... * parent * local.
    Affine m = LocalAffine(h.localTransforms[access.index]);
    for (int32_t a = h.parentIndices[access.index]; a >= 0; a = h.parentIndices[a])
        m = Compose(LocalAffine(h.localTransforms[a]), m);
    Matrix4x4f result;
    for (int col = 0; col < 4; ++col)
    {
        for (int row = 0; row < 3; ++row)
            result.Get(row, col) = m.c[col][row];
        // Puts back the bottom row that the affine products left out.
        result.Get(3, col) = col == 3 ? 1.0f : 0.0f;
    }
    return result;
}

// Returns the diagonal of W^T * M, with W the world rotation and M the world matrix: component c
// is the dot product of their columns c. A lone node with scale (2, -3, 4) gives back (2, -3, 4),
// sign included. When rotations and uneven scales are mixed, the off-diagonal part is shear and is
// dropped, so the result cannot rebuild the matrix.
Vector3f CalculateGlobalScaleLossy(TransformAccessReadOnly access)
{
    const Matrix4x4f m = CalculateGlobalMatrix(access);
    Matrix3x3f w;
    QuaternionToMatrix(CalculateGlobalRotation(access), w);
    Vector3f result;
    for (int c = 0; c < 3; ++c)
        result[c] = w.Get(0, c) * m.Get(0, c) + w.Get(1, c) * m.Get(1, c) + w.Get(2, c) * m.Get(2, c);
    return result;
}

// Takes p from world space into the space of the access's node. The recursion undoes the root
// first and the node last, the reverse of CalculateGlobalPosition.
void InverseTransformPosition(TransformAccessReadOnly access, Vector3f& p)
{
    const TransformHierarchy& h = *access.hierarchy;
    const int32_t parent = h.parentIndices[access.index];
    if (parent >= 0)
        InverseTransformPosition(TransformAccessReadOnly(&h, uint32_t(parent)), p);
    const TransformTRS& trs = h.localTransforms[access.index];
    // Within a level the order is also reversed: subtract the translation, unrotate, then divide
    // by the scale. For a node at x = 5 with scale 2, x = 7 becomes 2 and then 1. On an axis of
    // zero scale the coordinate becomes 0.
    p = RotateInverse(trs.q, Vector3f(p.x - trs.t.x, p.y - trs.t.y, p.z - trs.t.z));
    p = Vector3f(p.x * ReciprocalScale(trs.s.x), p.y * ReciprocalScale(trs.s.y), p.z * ReciprocalScale(trs.s.z));
}

void InverseTransformRotation(TransformAccessReadOnly access, Quaternionf& q)
{
    const TransformHierarchy& h = *access.hierarchy;
    const int32_t parent = h.parentIndices[access.index];
    if (parent >= 0)
        InverseTransformRotation(TransformAccessReadOnly(&h, uint32_t(parent)), q);
    const TransformTRS& trs = h.localTransforms[access.index];
    // Undoes one step of CalculateGlobalRotation. Mirroring by the same signs twice changes
    // nothing, so applying it after removing the node's rotation recovers the inner one. Conjugate
    // stands in for the inverse, which holds for unit quaternions.
    q = MirrorByScaleSigns(Conjugate(trs.q) * q, trs.s);
}

// Scale magnitudes are ignored, so the length of the direction is kept up to rounding. The flag
// covers the first level only: ancestors are entered with true, while a caller passing false
// leaves out the node's own signs, as TransformDirection does.
Vector3f InverseTransformDirection(TransformAccessReadOnly access, const Vector3f& direction, bool applyScaleSigns)
{
    const TransformHierarchy& h = *access.hierarchy;
    Vector3f d = direction;
    const int32_t parent = h.parentIndices[access.index];
    if (parent >= 0)
        d = InverseTransformDirection(TransformAccessReadOnly(&h, uint32_t(parent)), d, true);
    const TransformTRS& trs = h.localTransforms[access.index];
    d = RotateInverse(trs.q, d);
    if (applyScaleSigns)
        d = Vector3f(d.x * ScaleSign(trs.s.x), d.y * ScaleSign(trs.s.y), d.z * ScaleSign(trs.s.z));
    return d;
}

// The inverse of a product is the product of the inverses in reverse order, so ancestors are
// multiplied on the right here, where CalculateGlobalMatrix has them on the left.
Matrix4x4f CalculateGlobalMatrixInverse(TransformAccessReadOnly access)
{
    const TransformHierarchy& h = *access.hierarchy;
    Matrix4x4f m = InverseLocalMatrix(h.localTransforms[access.index]);
    for (int32_t a = h.parentIndices[access.index]; a >= 0; a = h.parentIndices[a])
        m = m * InverseLocalMatrix(h.localTransforms[a]);
    return m;
}

// --- the component -------------------------------------------------------

Transform::Transform(MemLabelId label, ObjectCreationMode mode)
    : Zelto::Component(label, mode), m_Children(label), m_Father(nullptr)
{
    // Sets the serialized values only; AwakeFromLoad builds a record from them if the node has
    // none by then.
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f(0, 0, 0);
    m_LocalScale = Vector3f(1, 1, 1);
}

Transform::~Transform() = default;

void Transform::InitializeClass()
{
    // Both dispatchers have to exist before the Get() below and before an added or removed
    // component reaches the message methods.
    TransformChangeDispatch::CreateInstance();
    TransformHierarchyChangeDispatch::CreateInstance();
    // These two messages keep a node's interest masks in step with the components on its game
    // object after its record has been built.
    RegisterMessageMethod<Transform, &Transform::OnAddComponent>(kDidAddComponent, TypeOf<Zelto::Component>());
    RegisterMessageMethod<Transform, &Transform::OnRemoveComponent>(kDidRemoveComponent, TypeOf<Zelto::Component>());
    TransformChangeDispatch& dispatch = TransformChangeDispatch::Get();
    // Set up again without its clean-up (the class registry was rebuilt), the
    // class must not leave its earlier system registered: no longer the
    // excluded one, it would queue every changed transform for nobody.
    if (gHasChangedDeprecatedSystem >= 0)
        dispatch.UnregisterSystem(gHasChangedDeprecatedSystem);
    gHasChangedDeprecatedSystem = dispatch.RegisterPermanentInterestSystem(
        "gHasChangedDeprecatedSystem", TypeOf<Transform>(),
        TransformChangeDispatch::kChangePosition | TransformChangeDispatch::kChangeRotation | TransformChangeDispatch::kChangeScale);
    // Has to follow the registration, because the mask is made from the handle just returned.
    dispatch.SetQueueExcludedSystems(TransformChangeDispatch::SystemBit(gHasChangedDeprecatedSystem));
    SetGameObjectHierarchyHooks(&kHierarchyHooks);
}

void Transform::CleanupClass()
{
    // The dispatcher may already be gone, and Get() is called only after its pointer has been
    // tested.
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr && gHasChangedDeprecatedSystem >= 0)
        TransformChangeDispatch::Get().UnregisterSystem(gHasChangedDeprecatedSystem);
    // Cleared so that a later InitializeClass does not unregister a handle that is no longer in
    // use.
    gHasChangedDeprecatedSystem = -1;
    SetGameObjectHierarchyHooks(nullptr);
}

void Transform::Reset()
{
    Super::Reset();
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f(0, 0, 0);
    m_LocalScale = Vector3f(1, 1, 1);
    // The slot is written directly and not through the setters, so this method itself marks and
    // queues no change.
    if (HasHierarchy())
        ApplySerializedToRuntimeData();
}

// Requires a record, because the pointer is dereferenced at once. Completing the fence comes first
// so that the caller does not touch the arrays while work covered by it is still pending.
TransformAccess Transform::GetTransformAccess() const
{
    TransformInternal::CompleteHierarchyFence(*m_Access.hierarchy);
    return m_Access;
}

// --- values ----------------------------------------------------------------

Vector3f Transform::GetLocalPosition() const
{
    const TransformAccess a = GetTransformAccess();
    return XYZ(a.hierarchy->localTransforms[a.index].t);
}

Quaternionf Transform::GetLocalRotation() const
{
    const TransformAccess a = GetTransformAccess();
    return a.hierarchy->localTransforms[a.index].q;
}

Vector3f Transform::GetLocalScale() const
{
    const TransformAccess a = GetTransformAccess();
    return XYZ(a.hierarchy->localTransforms[a.index].s);
}

// Each of these world getters walks the parent chain again, so its cost grows with the node's
// depth; keep the result when it is needed more than once.
Vector3f Transform::GetPosition() const { return CalculateGlobalPosition(GetTransformAccess()); }
Quaternionf Transform::GetRotation() const { return CalculateGlobalRotation(GetTransformAccess()); }
Vector3f Transform::GetWorldScaleLossy() const { return CalculateGlobalScaleLossy(GetTransformAccess()); }
Matrix4x4f Transform::GetLocalToWorldMatrix() const { return CalculateGlobalMatrix(GetTransformAccess()); }
void Transform::GetLocalToWorldMatrix(Matrix4x4f& m) const { m = CalculateGlobalMatrix(GetTransformAccess()); }
Matrix4x4f Transform::GetWorldToLocalMatrix() const { return CalculateGlobalMatrixInverse(GetTransformAccess()); }
Vector3f Transform::TransformPoint(const Vector3f& point) const { return GetLocalToWorldMatrix().MultiplyPoint3(point); }

// Scale sizes still affect the position, through the ancestors, and scale signs affect the
// rotation; only the scaling of the axes is left out.
Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    const TransformAccess a = GetTransformAccess();
    return TranslationRotation(CalculateGlobalPosition(a), CalculateGlobalRotation(a));
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    const TransformAccess a = GetTransformAccess();
    const Quaternionf q = CalculateGlobalRotation(a);
    const Vector3f p = CalculateGlobalPosition(a);
    // The inverse of T * R has rotation R^T and translation R^T * -p. With p = (3, 0, 0) and no
    // rotation the translation is (-3, 0, 0).
    return TranslationRotation(RotateInverse(q, -p), Conjugate(q));
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    const TransformAccess a = GetTransformAccess();
    const TransformHierarchy& h = *a.hierarchy;
    // The node's own scale is skipped entirely, and ancestors contribute only their signs, so a
    // unit direction stays a unit direction under a long or uneven chain.
    Vector3f d = Rotate(h.localTransforms[a.index].q, direction);
    for (int32_t p = h.parentIndices[a.index]; p >= 0; p = h.parentIndices[p])
    {
        const TransformTRS& trs = h.localTransforms[p];
        d = Rotate(trs.q, Vector3f(d.x * ScaleSign(trs.s.x), d.y * ScaleSign(trs.s.y), d.z * ScaleSign(trs.s.z)));
    }
    return d;
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function. Passing false leaves out the node's own scale signs and so matches
    // TransformDirection.
    return ::InverseTransformDirection(GetTransformAccess(), direction, false);
}

// --- setters ---------------------------------------------------------------

namespace
{
    // Marking comes first because queueing depends on the record having changes. With queue false
    // the bits stay in the record, and a run of such writes can be followed by one QueueChanges().
    void MarkAndQueue(TransformAccess a, uint64_t selfSystems, uint64_t descendantSystems, bool queue)
    {
        TransformInternal::MarkChanged(a, selfSystems, descendantSystems);
        if (queue)
            TransformChangeDispatch::Get().QueueTransformChangeIfHasChanged(*a.hierarchy);
    }
}

void Transform::SetLocalPositionInternal(const Vector4f& position, uint64_t selfSystems, uint64_t descendantSystems, bool queue)
{
    const TransformAccess a = GetTransformAccess();
    // A reference into the record, so the comparison has to be made before the store. Writing an
    // equal position marks nothing; a NaN compares unequal even to itself and therefore counts as
    // a change.
    Vector4f& stored = a.hierarchy->localTransforms[a.index].t;
    const bool changed = stored.x != position.x || stored.y != position.y || stored.z != position.z;
    // The fourth component is forced to 0 whatever the caller passed, and it is not part of the
    // comparison.
    stored = Vector4f(position.x, position.y, position.z, 0.0f);
    if (changed)
        MarkAndQueue(a, selfSystems, descendantSystems, queue);
}

void Transform::SetLocalRotationInternal(const Quaternionf& rotation, uint64_t selfSystems, uint64_t descendantSystems, bool queue)
{
    const double lengthSquared = LengthSquared(rotation);
    // Identity is the fallback for a quaternion too short to give a direction, and for NaN.
    // Otherwise the value is normalised: (0, 0, 0, 2) has squared length 4 and is stored as (0, 0,
    // 0, 1).
    Quaternionf q = Quaternionf::identity();
    // Also false for NaN.
    if (lengthSquared > 1e-30)
        q = Divide(rotation, std::sqrt(lengthSquared));
    const TransformAccess a = GetTransformAccess();
    Quaternionf& stored = a.hierarchy->localTransforms[a.index].q;
    // Compared after normalising, so a longer copy of the stored rotation usually marks nothing.
    // The negated quaternion, though it means the same rotation, counts as a change.
    const bool changed = stored.x != q.x || stored.y != q.y || stored.z != q.z || stored.w != q.w;
    stored = q;
    if (changed)
        MarkAndQueue(a, selfSystems, descendantSystems, queue);
}

void Transform::SetLocalScaleInternal(const Vector4f& scale, uint64_t selfSystems, uint64_t descendantSystems, bool queue)
{
    const TransformAccess a = GetTransformAccess();
    Vector4f& stored = a.hierarchy->localTransforms[a.index].s;
    const bool changed = stored.x != scale.x || stored.y != scale.y || stored.z != scale.z;
    stored = Vector4f(scale.x, scale.y, scale.z, 0.0f);
    if (!changed)
        return;
    // Must run after the store, since it gets only the access and has to find the new scale in the
    // slot.
    TransformInternal::OnScaleChangedCalculateTransformType(a);
    MarkAndQueue(a, selfSystems, descendantSystems, queue);
}

namespace
{
    using namespace TransformInternal;
    // The self masks hold the world and the local kind of a change. The descendant masks hold
    // world kinds only, because a parent's move leaves the children's local values as they were.
    uint64_t PositionSelf() { return g_ChangeMaskCache[kPositionMask] | g_ChangeMaskCache[kLocalPositionMask]; }
    uint64_t PositionDescendants() { return g_ChangeMaskCache[kPositionMask]; }
    uint64_t RotationSelf() { return g_ChangeMaskCache[kRotationMask] | g_ChangeMaskCache[kLocalRotationMask]; }
    // Turning a node also swings its descendants around it, so their position changes along with
    // their rotation.
    uint64_t RotationDescendants() { return g_ChangeMaskCache[kPositionMask] | g_ChangeMaskCache[kRotationMask]; }
    uint64_t ScaleSelf() { return g_ChangeMaskCache[kScaleMask] | g_ChangeMaskCache[kLocalScaleMask]; }
    // Rotation is included because a change of scale sign mirrors the world rotation of the nodes
    // below.
    uint64_t ScaleDescendants() { return g_ChangeMaskCache[kPositionMask] | g_ChangeMaskCache[kRotationMask] | g_ChangeMaskCache[kScaleMask]; }
}

void Transform::SetLocalPosition(const Vector3f& p)
{
    SetLocalPositionInternal(Vector4f(p, 0.0f), PositionSelf(), PositionDescendants(), true);
}

void Transform::SetLocalRotation(const Quaternionf& q)
{
    SetLocalRotationInternal(q, RotationSelf(), RotationDescendants(), true);
}

void Transform::SetLocalScale(const Vector3f& s)
{
    SetLocalScaleInternal(Vector4f(s, 0.0f), ScaleSelf(), ScaleDescendants(), true);
}

// Converts the world position into the parent's space, not the node's own, because a node's local
// values are relative to its parent. For a root the two are the same. Below a parent at x = 5 with
// scale 2 and no rotation, a world x of 7 is stored as 1. If an ancestor has zero scale on an
// axis, the requested position may not be reachable.
void Transform::SetPosition(const Vector3f& position)
{
    Vector3f p = position;
    const TransformAccess a = GetTransformAccess();
    const int32_t parent = a.hierarchy->parentIndices[a.index];
    if (parent >= 0)
        ::InverseTransformPosition(TransformAccessReadOnly(a.hierarchy, uint32_t(parent)), p);
    SetLocalPosition(p);
}

// Same scheme as SetPosition: the ancestors' rotations and mirrorings are taken out, and
// SetLocalRotation normalises what remains.
void Transform::SetRotation(const Quaternionf& rotation)
{
    Quaternionf q = rotation;
    const TransformAccess a = GetTransformAccess();
    const int32_t parent = a.hierarchy->parentIndices[a.index];
    if (parent >= 0)
        ::InverseTransformRotation(TransformAccessReadOnly(a.hierarchy, uint32_t(parent)), q);
    SetLocalRotation(q);
}

void Transform::SetLocalPositionWithoutNotification(const Vector4f& p, uint64_t extraSystems)
{
    // The extra bits are added for the node and for its descendants alike. The record is not
    // queued, so the caller has to follow up with QueueChanges() or another queueing call.
    SetLocalPositionInternal(p, PositionSelf() | extraSystems, PositionDescendants() | extraSystems, false);
}

void Transform::SetLocalRotationWithoutNotification(const Vector4f& r, uint64_t extraSystems)
{
    SetLocalRotationInternal(Quaternionf(r.x, r.y, r.z, r.w), RotationSelf() | extraSystems, RotationDescendants() | extraSystems, false);
}

void Transform::SetLocalScaleWithoutNotification(const Vector4f& s, uint64_t extraSystems)
{
    SetLocalScaleInternal(s, ScaleSelf() | extraSystems, ScaleDescendants() | extraSystems, false);
}

// Besides clearing the ignored systems from both masks, this does not queue the record either,
// which its name does not tell.
void Transform::SetLocalPositionIgnoringSpecificSystems(const Vector4f& p, uint64_t ignoredSystems)
{
    SetLocalPositionInternal(p, PositionSelf() & ~ignoredSystems, PositionDescendants() & ~ignoredSystems, false);
}

void Transform::QueueChanges()
{
    TransformChangeDispatch::Get().QueueTransformChangeIfHasChanged(*GetTransformAccess().hierarchy);
}

// --- structure ---------------------------------------------------------------

int Transform::Find(const Transform* child) const
{
    // Not found is reported as the number of children, not as -1, so callers compare the result
    // with GetChildrenCount().
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == child)
            return int(i);
    return int(m_Children.size());
}

Transform& Transform::GetRoot()
{
    // FillHierarchy numbers the root first, so slot 0 of a record holds the root and no walk is
    // needed.
    if (HasHierarchy())
        return *m_Access.hierarchy->transforms[0];
    return *WalkToRootBreakingCycles();
}

Transform* Transform::WalkToRootBreakingCycles()
{
    // Brent's cycle search along the father links: the walk that finds the
    // root also notices, in at most about twice its length, a chain that
    // never ends (links damaged in a file the load did not repair).
    Transform* root = this;
    Transform* mark = this;
    size_t power = 1;
    size_t length = 0;
    while (root->m_Father != nullptr)
    {
        root = root->m_Father;
        if (root == mark)
        {
            // The breaker starts from the same node and cuts the father link of the first node it
            // meets twice. That node lies on this chain, so the second walk ends there and returns
            // it as the root.
            Transform* self = this;
            BreakParentCycles(&self, 1);
            root = this;
            while (root->m_Father != nullptr)
                root = root->m_Father;
            break;
        }
        // The mark jumps to the current node after 1, 2, 4 and so on steps, so it ends up inside a
        // cycle with enough steps to come round. For A and B fathering each other, starting at A:
        // the mark moves to B after one step, and two more steps lead through A back to B.
        if (++length == power)
        {
            mark = root;
            power *= 2;
            length = 0;
        }
    }
    return root;
}

// Counts this node too, so a leaf gives 1. It follows m_Children just as FillHierarchy does, and
// the two must visit the same nodes because the count becomes the capacity of the record being
// filled.
int Transform::CountNodesDeep() const
{
    // Iterative: a loaded chain can be far deeper than the thread's stack.
    int count = 0;
    dynamic_array<const Transform*> pending(kMemTempAlloc);
    pending.push_back(this);
    while (!pending.empty())
    {
        const Transform* node = pending.back();
        pending.pop_back();
        ++count;
        for (size_t i = node->m_Children.size(); i-- > 0;)
            pending.push_back(node->m_Children[i]);
    }
    return count;
}

void Transform::BroadcastMessageAny(const MessageIdentifier& message, MessageData& data)
{
    // The node's own game object gets the message before its children do. The loop reads the size
    // anew on each pass, so the index stays in range if a handler changes the child list.
    if (GameObject* go = GetGameObjectPtr())
        go->SendMessageAny(message, data);
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->BroadcastMessageAny(message, data);
}

// --- record operations --------------------------------------------------------

void Transform::ApplySerializedToRuntimeData()
{
    // Needs m_Access to point at a slot already; it copies values and leaves marking changes to
    // the caller.
    TransformInternal::InitLocalTRS(m_Access, m_LocalPosition, m_LocalRotation, m_LocalScale);
}

void Transform::ApplyRuntimeToSerializedData()
{
    // Reads the slot without completing the fence; the caller must have done so, as
    // ClearTransformHierarchyAndApplyToSerializedData does.
    const TransformTRS& trs = m_Access.hierarchy->localTransforms[m_Access.index];
    m_LocalPosition = XYZ(trs.t);
    m_LocalRotation = trs.q;
    m_LocalScale = XYZ(trs.s);
}

void Transform::RegisterChangeSystemInterests()
{
    TransformChangeDispatch::Get().RecalculatePermanentInterests(m_Access);
    TransformHierarchyChangeDispatch::Get().RecalculatePermanentInterests(m_Access);
}

void Transform::FillHierarchy(Transform& root, TransformHierarchy& h, int32_t& counter, int32_t rootParent, dynamic_array<TransformHierarchy*>& oldRecords)
{
    // Depth first in pre-order, with an explicit stack so that a chain of
    // any depth fits. An entry with a null node closes the slot it names:
    // its subtree ends at the current counter.
    struct Pending
    {
        Transform* node;
        // For a node still to be placed this is its parent's slot, and for a closing entry it is
        // the slot being closed.
        int32_t slotOrParent;
    };
    dynamic_array<Pending> pending(kMemTempAlloc);
    pending.push_back(Pending{ &root, rootParent });
    while (!pending.empty())
    {
        const Pending next = pending.back();
        pending.pop_back();
        if (next.node == nullptr)
        {
            // The count includes the node itself. For a root with two leaves the slots are 0, 1
            // and 2; the leaves close at counters 2 and 3 with a count of 1 each, and the root
            // closes with 3 - 0 = 3.
            h.deepChildCount[next.slotOrParent] = counter - next.slotOrParent;
            continue;
        }
        Transform& node = *next.node;
        const int32_t slot = counter++;
        // Saved before m_Access is overwritten, because it is the only way back to the node's
        // previous slot.
        const TransformAccess old = node.m_Access;
        node.m_Access = TransformAccess{&h, uint32_t(slot)};
        h.parentIndices[slot] = next.slotOrParent;
        h.transforms[slot] = &node;
        if (old.hierarchy != nullptr)
        {
            // The fence of an old record is completed once, when its first node turns up and
            // before anything is read from it.
            if (std::find(oldRecords.begin(), oldRecords.end(), old.hierarchy) == oldRecords.end())
            {
                TransformInternal::CompleteHierarchyFence(*old.hierarchy);
                oldRecords.push_back(old.hierarchy);
            }
            const TransformHierarchy& from = *old.hierarchy;
            h.localTransforms[slot] = from.localTransforms[old.index];
            h.transformTypes[slot] = from.transformTypes[old.index];
            h.interestedMasks[slot] = from.interestedMasks[old.index];
            // Keeps only changes that a system is still interested in, so pending notifications
            // survive the move to the new slot and stale bits do not.
            h.changedMasks[slot] = from.changedMasks[old.index] & from.interestedMasks[old.index];
            h.hierarchyInterestMasks[slot] = from.hierarchyInterestMasks[old.index];
        }
        else
        {
            node.ApplySerializedToRuntimeData();
            // A node without an earlier record takes its serialized values and starts out changed
            // for the deprecated system alone. The masks are set before the registration, which
            // adds the interests of the node's components to them.
            h.changedMasks[slot] = DeprecatedSystemBit();
            h.interestedMasks[slot] = DeprecatedSystemBit();
            h.hierarchyInterestMasks[slot] = 0;
            node.RegisterChangeSystemInterests();
        }
        h.combinedChangedMask |= h.changedMasks[slot];
        h.combinedInterestMask |= h.interestedMasks[slot];
        // Pushed before the children, so it is popped after the whole subtree has its slots.
        pending.push_back(Pending{ nullptr, slot });
        // Pushed last to first, so the first child is popped first and takes the slot right after
        // its parent.
        for (size_t i = node.m_Children.size(); i-- > 0;)
            pending.push_back(Pending{ node.m_Children[i], slot });
    }
}

void Transform::RebuildTransformHierarchy()
{
    // Whichever node asks, the whole tree gets the new record, starting at its root.
    Transform* root = WalkToRootBreakingCycles();
    const int32_t count = root->CountNodesDeep();
    TransformHierarchy* h = TransformInternal::CreateTransformHierarchy(uint32_t(count), root->GetMemoryLabel());
    // Slots 0 to count - 1 are claimed as one run, in the order in which FillHierarchy hands them
    // out.
    TransformInternal::AllocateTransformThread(*h, 0, count - 1);
    int32_t counter = 0;
    // A subtree built on its own before it was linked in brings its own
    // record: every old record of the tree's nodes goes, not only the
    // root's, so none is left behind.
    dynamic_array<TransformHierarchy*> oldRecords(kMemTempAlloc);
    FillHierarchy(*root, *h, counter, -1, oldRecords);
    // Changes pending in the old records were copied along, and the new record has to be queued
    // for them to be delivered.
    TransformChangeDispatch::Get().QueueTransformChangeIfHasChanged(*h);
    // Only now, as FillHierarchy may read an old record up to its last node.
    for (TransformHierarchy* old : oldRecords)
        TransformInternal::DestroyTransformHierarchy(old);
    // Sent last, when the nodes' m_Access already point into the new record.
    TransformHierarchyChangeDispatch::Get().DispatchSelfAndAllChildren(root->m_Access, TransformHierarchyChangeDispatch::kHierarchyAccessMoved);
}

// Walks index and its subtree along nextIndices, with deepChildCount as the number of steps. It
// relies on parents coming before their children on that thread: the father's m_Access then
// already names its new slot when a child derives its parent index from it.
void Transform::UpdateTransformAccessors(TransformHierarchy& h, int32_t index)
{
    int32_t slot = index;
    for (int32_t n = h.deepChildCount[index]; n > 0; --n, slot = h.nextIndices[slot])
    {
        Transform* t = h.transforms[slot];
        t->m_Access = TransformAccess{&h, uint32_t(slot)};
        h.parentIndices[slot] = slot == 0 || t->m_Father == nullptr ? -1 : int32_t(t->m_Father->m_Access.index);
    }
}

void Transform::SetHierarchyCapacity(uint32_t capacity)
{
    TransformHierarchy* old = m_Access.hierarchy;
    TransformInternal::CompleteHierarchyFence(*old);
    // An equal capacity keeps the record and sends no notification. Any other value replaces it,
    // and it must cover the deepChildCount[0] nodes in use.
    if (capacity == old->capacity)
        return;
    TransformHierarchy* h = TransformInternal::CreateTransformHierarchy(capacity, old->memLabel);
    // The order matters: copy while the old record is intact, point the transforms at the copy,
    // and only then destroy the old one.
    TransformInternal::CopyTransformSubhierarchy(*old, 0, *h);
    UpdateTransformAccessors(*h, 0);
    TransformInternal::DestroyTransformHierarchy(old);
    TransformChangeDispatch::Get().QueueTransformChangeIfHasChanged(*h);
    TransformHierarchyChangeDispatch::Get().DispatchSelfAndAllChildren(TransformAccess{h, 0}, TransformHierarchyChangeDispatch::kHierarchyAccessMoved);
}

void Transform::EnsureCapacityIncrease(uint32_t count)
{
    const TransformHierarchy& h = *GetTransformAccess().hierarchy;
    // With 5 nodes in use and 3 to come, 8 slots are needed: a capacity of 8 stays, while 6 is
    // replaced by 16. Asking for twice the need keeps repeated additions from moving the record
    // each time.
    const uint32_t needed = uint32_t(h.deepChildCount[0]) + count;
    // This call may destroy the record that h refers to, so h must not be used after it.
    if (h.capacity < needed)
        SetHierarchyCapacity(2 * needed);
}

// Cuts the links between a record and its transforms in both directions but leaves the record
// itself to the caller, which destroys it next. Slots without a transform are passed over.
void Transform::ClearAccessOfRecord(TransformHierarchy& h)
{
    int32_t slot = 0;
    for (int32_t n = h.deepChildCount[0]; n > 0; --n, slot = h.nextIndices[slot])
    {
        if (Transform* t = h.transforms[slot])
            t->m_Access = TransformAccess();
        h.transforms[slot] = nullptr;
    }
}

void Transform::ClearTransformHierarchyAndApplyToSerializedData()
{
    TransformHierarchy* h = m_Access.hierarchy;
    if (h == nullptr)
        return;
    TransformInternal::CompleteHierarchyFence(*h);
    // Sent while the record is still whole, so receivers can reach the slots. It starts at slot 0:
    // the entire tree loses its record, whichever node was asked.
    TransformHierarchyChangeDispatch::Get().DispatchSelfAndAllChildren(TransformAccess{h, 0}, TransformHierarchyChangeDispatch::kHierarchyCleared);
    // Values go back to the serialized members before ClearAccessOfRecord, since
    // ApplyRuntimeToSerializedData finds them through m_Access. A record built later starts from
    // these values.
    int32_t slot = 0;
    for (int32_t n = h->deepChildCount[0]; n > 0; --n, slot = h->nextIndices[slot])
        if (Transform* t = h->transforms[slot])
            t->ApplyRuntimeToSerializedData();
    ClearAccessOfRecord(*h);
    TransformInternal::DestroyTransformHierarchy(h);
}

void Transform::RemoveFromParent(int destroyMode)
{
    (void)destroyMode;  // the same steps for every mode
    TransformHierarchy* h = m_Access.hierarchy;
    if (h != nullptr)
    {
        TransformInternal::CompleteHierarchyFence(*h);
        // Has to come before the unlinking below, which empties the access of this node and its
        // descendants.
        TransformHierarchyChangeDispatch::Get().DispatchSelfAndAllChildren(m_Access, TransformHierarchyChangeDispatch::kHierarchyDestroyed);
    }
    Transform* parent = m_Father;
    if (parent != nullptr)
    {
        const int position = parent->Find(this);
        // Find returns the child count when this node is missing from the list, and in that case
        // there is nothing to erase.
        if (position < parent->GetChildrenCount())
            parent->m_Children.erase(parent->m_Children.begin() + position);
        m_Father = nullptr;
        if (h != nullptr)
        {
            // The slot, the subtree size, the parent and the last slot are all read up front,
            // because the loop clears m_Access and the detaching changes the thread they come
            // from.
            const int32_t first = int32_t(m_Access.index);
            const int32_t size = h->deepChildCount[first];
            const int32_t parentSlot = h->parentIndices[first];
            const int32_t last = TransformInternal::GetLastInSubtree(*h, first);
            // The subtree leaves the record, so its transforms lose their access. Their slot
            // values are not copied back to the serialized members here.
            int32_t slot = first;
            for (int32_t n = size; n > 0; --n, slot = h->nextIndices[slot])
            {
                if (Transform* t = h->transforms[slot])
                    t->m_Access = TransformAccess();
                h->transforms[slot] = nullptr;
            }
            // The run is taken out of the thread before its slots are freed. Then the ancestors'
            // counts are lowered by the subtree's size: removing a node with two leaves takes 3
            // from each.
            TransformInternal::DetachTransformThread(*h, first, last);
            TransformInternal::FreeTransformThread(*h, first, last);
            TransformInternal::UpdateDeepChildCountUpwards(*h, parentSlot, -size);
            // Sent on the parent's slot, since this node no longer has one, and after the counts
            // are right again.
            TransformHierarchyChangeDispatch::Get().DispatchSelfAndParents(TransformAccess{h, uint32_t(parentSlot)}, TransformHierarchyChangeDispatch::kHierarchyChildrenChanged);
        }
        // Sent last, so that scripts on the parent see the child list and the record already
        // without this node. It is sent without a record as well.
        MessageData none;
        if (GameObject* go = parent->GetGameObjectPtr())
            go->SendMessageAny(kTransformChildrenChanged, none);
    }
    else if (h != nullptr)
    {
        // A root owns the record together with its tree, so its descendants lose their access too,
        // though they keep their links.
        ClearAccessOfRecord(*h);
        TransformInternal::DestroyTransformHierarchy(h);
    }
}

void Transform::MainThreadCleanup()
{
    Super::MainThreadCleanup();
    // A destroyed root leaves its scene's root list.
    ZeltoScene::RemoveRootFromScene(*this);
    TransformHierarchy* h = m_Access.hierarchy;
    // Already null if RemoveFromParent ran earlier, as that clears this node's access whether it
    // had a father or not.
    if (h == nullptr)
        return;
    TransformInternal::CompleteHierarchyFence(*h);
    TransformHierarchyChangeDispatch::Get().DispatchSelfAndAllChildren(TransformAccess{h, 0}, TransformHierarchyChangeDispatch::kHierarchyDestroyed);
    ClearAccessOfRecord(*h);
    TransformInternal::DestroyTransformHierarchy(h);
}

// --- loading ---------------------------------------------------------------

void Transform::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Building a record covers the whole tree, so the first node to get here does it and the
    // others usually find theirs ready.
    if (!HasHierarchy())
        RebuildTransformHierarchy();
    const TransformAccess a = GetTransformAccess();
    if (mode == kDefaultAwakeFromLoad)
    {
        // A record that existed before the load still holds older values, so the serialized ones
        // are written over them.
        ApplySerializedToRuntimeData();
        TransformChangeDispatch& dispatch = TransformChangeDispatch::Get();
        using D = TransformChangeDispatch;
        // Unlike the setters, this marks without comparing: the node counts as changed in all six
        // kinds and its descendants in the three world kinds.
        const uint32_t self = D::kChangePosition | D::kChangeRotation | D::kChangeScale | D::kChangeLocalPosition | D::kChangeLocalRotation | D::kChangeLocalScale;
        const uint32_t descendants = D::kChangePosition | D::kChangeRotation | D::kChangeScale;
        TransformInternal::MarkChanged(a, dispatch.GetChangeMaskForInterest(self), dispatch.GetChangeMaskForInterest(descendants));
        dispatch.QueueTransformChangeIfHasChanged(*a.hierarchy);
    }
}

namespace
{
    // A null object is reported with instance ID 0. The message goes through "%s", so a percent
    // sign in it is not read as a format.
    void ReportOn(const Object* object, const char* message)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object != nullptr ? object->GetInstanceID() : 0, "%s", message);
    }
}

void Transform::CheckConsistency()
{
    Super::CheckConsistency();
    RepairSerializedValuesAndLinks();
}

void Transform::RepairSerializedValuesAndLinks()
{
    auto finite = [](float& v) {
        if (!std::isfinite(v))
            v = 0.0f;
    };
    for (int i = 0; i < 4; ++i)
        finite(m_LocalRotation[i]);
    for (int i = 0; i < 3; ++i)
    {
        finite(m_LocalPosition[i]);
        finite(m_LocalScale[i]);
    }
    // Non-finite components are already zero here. (0, 0, 0, 0) becomes identity and (0, 0, 0, 2)
    // is divided by 2, while a length within 0.00001 of 1 is left alone, so ordinary loaded values
    // stay bit for bit.
    const double length = std::sqrt(LengthSquared(m_LocalRotation));
    if (length < 0.00001)
        m_LocalRotation = Quaternionf::identity();
    else if (!(std::fabs(length - 1.0) < 0.00001))
        m_LocalRotation = Divide(m_LocalRotation, length);

    // The father link decides: a node missing from its father's list is added at the end of it.
    if (m_Father != nullptr && m_Father->Find(this) == m_Father->GetChildrenCount())
        m_Father->m_Children.push_back(this);

    // The index moves on only past a child that is kept; after an erase the next child already
    // stands at i.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            ReportOn(this, "CheckConsistency: Transform child can't be loaded");
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        if (child->m_Father == this)
        {
            bool removed = false;
            // Runs from the end down to i + 1, so an erase does not shift entries still to be
            // checked and the first link keeps its place. [A, B, A] becomes [A, B].
            for (size_t j = m_Children.size(); j-- > i + 1;)
            {
                if (m_Children[j] == child)
                {
                    m_Children.erase(m_Children.begin() + j);
                    removed = true;
                }
            }
            if (removed)
                ReportOn(child, "CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent");
            ++i;
            continue;
        }
        // Also reached when the child has no father at all. The child's own link is left as it is
        // and only this list gives way.
        ReportOn(child, "CheckConsistency: Transform child has another parent");
        m_Children.erase(m_Children.begin() + i);
    }
}

// Compares addresses and reads nothing from gone. Going backwards lets entries be erased without
// skipping any, including repeated ones.
void Transform::ForgetLinksTo(const Object& gone)
{
    if (m_Father == &gone)
        m_Father = nullptr;
    for (size_t i = m_Children.size(); i-- > 0;)
        if (m_Children[i] == &gone)
            m_Children.erase(m_Children.begin() + i);
}

namespace
{
    // kOnWalk marks nodes of the walk in progress and kDone those of finished walks; only meeting
    // the first kind means a cycle.
    enum : uint8_t { kOnWalk = 1, kDone = 2 };
}

Transform::ParentCycleBreaker::ParentCycleBreaker(MemLabelId label)
    : m_State(label)
    , m_Walk(label)
{
}

void Transform::ParentCycleBreaker::Reserve(size_t count)
{
    // Only saves regrowing the map. The size it takes is 32 bits wide, so a larger count goes
    // without the reservation.
    if (count <= UINT32_MAX)
        m_State.reserve(uint32_t(count));
}

void Transform::ParentCycleBreaker::Walk(Transform& start)
{
    // Each transform has one father, so following fathers from any start
    // ends at a root, at a transform already walked, or back on the walk
    // itself: the last is a cycle. Every transform is walked once.
    m_Walk.clear();
    Transform* at = &start;
    while (at != nullptr)
    {
        auto found = m_State.find(at);
        if (found != m_State.end())
        {
            // With A's father B, B's father C and C's father B, a walk from A meets B twice. B
            // leaves C and becomes a root, with A and C still below it. A node that is kDone just
            // ends the walk, as the chain above it has been checked.
            if (found->second == kOnWalk)
            {
                // `at` is its own ancestor: it leaves its father and the
                // tree it heads becomes a tree of its own.
                Transform* father = at->m_Father;
                const int position = father->Find(at);
                if (position < father->GetChildrenCount())
                    father->m_Children.erase(father->m_Children.begin() + position);
                at->m_Father = nullptr;
                ReportOn(at, "CheckConsistency: Transform is its own ancestor; moved to the top level");
            }
            break;
        }
        m_State[at] = kOnWalk;
        m_Walk.push_back(at);
        at = at->m_Father;
    }
    // Without this change of state a later walk joining the same chain would take it for a cycle.
    for (Transform* walked : m_Walk)
        m_State[walked] = kDone;
}

void Transform::BreakParentCycles(Transform* const* transforms, size_t count)
{
    // One breaker serves all the starts, so shared ancestors are walked once and the work grows
    // with the number of nodes, not with the summed depths.
    ParentCycleBreaker breaker(kMemTempAlloc);
    breaker.Reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (transforms[i] != nullptr)
            breaker.Walk(*transforms[i]);
}

// --- component messages ---------------------------------------------------

void Transform::OnAddComponent(MessageData& data)
{
    // Without a record there are no masks to update; FillHierarchy registers the interests when it
    // gives the node its first slot.
    if (!HasHierarchy() || data.data.object == nullptr)
        return;
    const TransformAccess a = GetTransformAccess();
    const Zelto::Type* type = data.data.object->GetType();
    TransformChangeDispatch::Get().AddPermanentInterests(a, type);
    TransformHierarchyChangeDispatch::Get().AddPermanentInterests(a, type);
}

void Transform::OnRemoveComponent(MessageData& data)
{
    // Mirrors OnAddComponent: both dispatchers are told the component's type so that they can
    // update the interests of this slot.
    if (!HasHierarchy() || data.data.object == nullptr)
        return;
    const TransformAccess a = GetTransformAccess();
    const Zelto::Type* type = data.data.object->GetType();
    TransformChangeDispatch::Get().RemovePermanentInterests(a, type);
    TransformHierarchyChangeDispatch::Get().RemovePermanentInterests(a, type);
}

// --- path lookup -------------------------------------------------------------

namespace
{
    // Shared by every nested call, so a pathological path stops the search.
    int s_FindDepth = 0;
    constexpr int kMaxFindDepth = 2000;

    struct FindDepthGuard
    {
        // Counting in a constructor and destructor keeps the depth right on each of the search's
        // many returns.
        FindDepthGuard() { ++s_FindDepth; }
        ~FindDepthGuard() { --s_FindDepth; }
    };

    bool NameMatches(const GameObject* go, const char* segment, size_t length)
    {
        if (go == nullptr)
            return false;
        const char* name = go->GetName();
        // The lengths must agree first, so "Arm" does not match a segment taken from "Arms", and
        // the segment needs no terminator of its own.
        return std::strlen(name) == length && std::memcmp(name, segment, length) == 0;
    }
}

Transform* Transform::FindRelativeTransformWithPath(Transform& transform, const char* path, bool activeOnly)
{
    FindDepthGuard guard;
    // Too deep a search ends as not found.
    if (s_FindDepth > kMaxFindDepth)
        return nullptr;
    // A path that is used up names the node itself, which is also how a trailing slash is handled.
    if (path[0] == '\0')
        return &transform;
    // A segment starting with a slash leaves this node and searches from the roots. This applies
    // inside a path too: for "a//b" the rest after "a" is "/b".
    if (path[0] == '/')
        return FindActiveTransformWithPath(path);
    const char* slash = std::strchr(path, '/');
    const size_t length = slash != nullptr ? size_t(slash - path) : std::strlen(path);
    const char* rest = slash != nullptr ? slash + 1 : nullptr;
    if (length == 2 && path[0] == '.' && path[1] == '.')
    {
        Transform* parent = transform.m_Father;
        // "..", like "../", gives the father, or null at a root; only a longer rest goes on from
        // there.
        if (rest != nullptr && rest[0] != '\0' && parent != nullptr)
            return FindRelativeTransformWithPath(*parent, rest, false);
        return parent;
    }
    for (size_t i = 0; i < transform.m_Children.size(); ++i)
    {
        Transform* child = transform.m_Children[i];
        GameObject* go = child->GetGameObjectPtr();
        // Activity is tested at this level only, because the nested calls pass false.
        if (activeOnly && (go == nullptr || !go->IsActive()))
            continue;
        if (!NameMatches(go, path, length))
            continue;
        if (rest == nullptr)
            return child;
        // Siblings may share a name, so a failed rest does not end the search: for "A/B" a second
        // child A is tried if the first has no B.
        if (Transform* found = FindRelativeTransformWithPath(*child, rest, false))
            return found;
    }
    return nullptr;
}

Transform* Transform::FindActiveTransformWithPath(const char* path)
{
    bool rootsOnly = false;
    if (path[0] == '/')
    {
        rootsOnly = true;
        ++path;
    }
    // An empty path or a lone slash names no object.
    if (path[0] == '\0')
        return nullptr;
    GameObjectManager* manager = GetGameObjectManagerPtr();
    if (manager == nullptr)
        return nullptr;
    // Tagged objects are put first, so among equal matches a tagged one is found before an
    // untagged one.
    dynamic_array<GameObject*> objects(kMemTempAlloc);
    manager->Collect(manager->GetTaggedList(), objects);
    dynamic_array<GameObject*> untagged(kMemTempAlloc);
    manager->Collect(manager->GetUntaggedList(), untagged);
    for (GameObject* go : untagged)
        objects.push_back(go);
    const size_t pathLength = std::strlen(path);
    for (GameObject* go : objects)
    {
        const char* name = go->GetName();
        const size_t nameLength = std::strlen(name);
        if (nameLength > pathLength || std::memcmp(name, path, nameLength) != 0)
            continue;
        // The name must end where a path segment ends. For the path "Armor/Hand" the name "Arm"
        // fits as a prefix, but the next character is 'o' and it is turned down; for "Arm/Hand" it
        // is a slash, and "Hand" is searched below the object.
        if (path[nameLength] != '\0' && path[nameLength] != '/')
            continue;
        Transform* t = go->QueryComponent<Transform>();
        if (t == nullptr || (rootsOnly && t->m_Father != nullptr))
            continue;
        if (path[nameLength] == '\0')
            return t;
        // If nothing below this object fits, the loop goes on to the next object with a fitting
        // name.
        if (Transform* found = FindRelativeTransformWithPath(*t, path + nameLength + 1, true))
            return found;
    }
    return nullptr;
}

Transform* Transform::GetChildChecked(const Transform& transform, int index, const char** exception)
{
    // The exception text is written only on failure, so a caller that tests it must clear it
    // beforehand; the pointer itself may be null.
    if (index < 0 || index >= transform.GetChildrenCount())
    {
        if (exception != nullptr)
            *exception = "Transform child out of bounds";
        return nullptr;
    }
    return transform.m_Children[index];
}
