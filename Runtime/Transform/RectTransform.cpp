/*
 * Computes a node's local x and y and its own rectangle from its layout values, and turns outside
 * position writes back into an anchored position. Layout setters go through SetLayoutValue, which
 * reconciles pending moves, stores the value and runs UpdatePosAndRectRecursive down the rect
 * transform children. The reverse path leads from the change marks through UpdateRectTransform to
 * SetAnchoredPosition. Both share the cached rectangle with its dirty flag, the marks of two
 * change systems, and a nesting counter that keeps one reconciliation from starting inside
 * another. InitializeClass has to register the systems before their marks can be read.
 */
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace UI
{
    ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RectTransform)
}
ZELTO_REGISTER_CLASS(UI::RectTransform, "RectTransform", "UI", 224, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

MessageIdentifier kOnRectTransformRemoved("OnRectTransformRemoved", MessageIdentifier::kScriptsReceive);
MessageIdentifier kOnRectTransformDimensionsChange("OnRectTransformDimensionsChange", MessageIdentifier::kScriptsReceive);

namespace
{
    // The player-loop slot of "PostLateUpdate/UpdateRectTransform".
    constexpr int kUpdateRectTransformSlot = 74;
    // Bit-pattern distance up to which SetLayoutValue treats a value as unchanged, so small
    // rounding differences from converting a position back to an anchored position do not trigger
    // a new layout.
    constexpr int kSetterUlps = 10;

    TransformChangeSystemHandle gRectTransformGlobalTChangeSystem = -1;
    TransformChangeSystemHandle gRectTransformLocalTChangeSystem = -1;
    TransformHierarchyChangeSystemHandle gRectTransformParentHierarchyChangeSystem = -1;

    // The bits are built from the handles at each call, because the handles stay -1 until
    // InitializeClass has run.
    uint64_t GlobalBit() { return TransformChangeDispatch::SystemBit(gRectTransformGlobalTChangeSystem); }
    uint64_t LocalBit() { return TransformChangeDispatch::SystemBit(gRectTransformLocalTChangeSystem); }

    Vector2f Add(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
    Vector2f Sub(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
    Vector2f Mul(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }

    // Compares the exact type, whereas AsRect below also accepts derived types; both take null.
    bool IsExactlyRect(const Transform* t) { return t != nullptr && t->GetType() == TypeOf<UI::RectTransform>(); }
    UI::RectTransform* AsRect(Transform* t) { return t != nullptr && t->Is<UI::RectTransform>() ? static_cast<UI::RectTransform*>(t) : nullptr; }

    void CountBatch(void* userData, unsigned, const TransformAccessReadOnly*, const uint64_t*, unsigned)
    {
        // Clearing the marks is the point; the count only keeps the compiler
        // from calling this empty.
        ++*static_cast<int*>(userData);
    }
}

namespace UI
{
    int RectTransform::s_EnterCounter = 0;
    void (*RectTransform::s_ReapplyDrivenPropertiesHook)(RectTransform&) = nullptr;

    // Marks an entry point as running. The outermost scope brings the counter to 1, so a value
    // above 1 means the caller is nested in another entry point and must not reconcile again.
    struct RectTransform::EnterScope
    {
        EnterScope() { ++s_EnterCounter; }
        ~EnterScope() { --s_EnterCounter; }
        // A copy would decrement the counter without having incremented it.
        EnterScope(const EnterScope&) = delete;
        EnterScope& operator=(const EnterScope&) = delete;
    };

    RectTransform::RectTransform(MemLabelId label, ObjectCreationMode mode) : Transform(label, mode)
    {
        m_RectCache = Rect{0, 0, 0, 0};
        m_AnchoredPosition = Vector2f(0, 0);
        SetDefaultsExceptAnchoredPosition();
        m_DeriveLocalPosition = false;
    }

    RectTransform::~RectTransform() = default;

    void RectTransform::InitializeClass()
    {
        // Lets a stored m_Position be read as m_AnchoredPosition, the value that ResetReplacement
        // then leaves alone.
        RegisterAllowNameConversion("RectTransform", "m_Position", "m_AnchoredPosition");
        TransformChangeDispatch& dispatch = TransformChangeDispatch::Get();
        // The global system also notices moves inherited from an ancestor; the local one below
        // notices changes of the node's own local position. Reconciling on demand walks the global
        // marks, while the frame update collects the local ones.
        gRectTransformGlobalTChangeSystem =
            dispatch.RegisterPermanentInterestSystem("gRectTransformGlobalTChangeSystem", TypeOf<RectTransform>(), TransformChangeDispatch::kChangePosition);
        gRectTransformLocalTChangeSystem = dispatch.RegisterPermanentInterestSystem("gRectTransformLocalTChangeSystem", TypeOf<RectTransform>(),
                                                                                    TransformChangeDispatch::kChangeLocalPosition);
        gRectTransformParentHierarchyChangeSystem = TransformHierarchyChangeDispatch::Get().RegisterPermanentInterestSystem(
            "gRectTransformParentHierarchyChangeSystem", TypeOf<RectTransform>(), TransformHierarchyChangeDispatch::kHierarchyParentChanged,
            &RectTransform::HandleParentHierarchyChanges);
        PlayerLoopCallbacks::Get().nativeCallbacks[kUpdateRectTransformSlot] = &RectTransform::UpdateIfTransformDispatchIsDirty;
        RegisterMessageMethod<RectTransform, &RectTransform::OnBeforeParentChanged>(kBeforeTransformParentChanged);
    }

    void RectTransform::CleanupClass()
    {
        // The change systems stay registered; only the frame entry goes.
        PlayerLoopCallbacks::Get().nativeCallbacks[kUpdateRectTransformSlot] = nullptr;
    }

    // Both anchors sit at the parent's centre, so the parent's size adds nothing: the rectangle
    // becomes (-50, -50, 100, 100) under any finite parent rectangle. The dirty flag makes the
    // next reader recompute the cache, which is not touched here.
    void RectTransform::SetDefaultsExceptAnchoredPosition()
    {
        m_AnchorMin = Vector2f(0.5f, 0.5f);
        m_AnchorMax = Vector2f(0.5f, 0.5f);
        m_SizeDelta = Vector2f(100.0f, 100.0f);
        m_Pivot = Vector2f(0.5f, 0.5f);
        m_RectDirty = true;
    }

    void RectTransform::Reset()
    {
        Transform::Reset();
        m_AnchoredPosition = Vector2f(0, 0);
        SetDefaultsExceptAnchoredPosition();
    }

    void RectTransform::ResetReplacement()
    {
        // The anchored position keeps what the replaced transform's local
        // position gave it.
        SetDefaultsExceptAnchoredPosition();
        SmartReset();
    }

    void RectTransform::SmartReset()
    {
        // Fitting the size to a sprite needs a sprite renderer, which this
        // engine does not have yet; without one nothing changes.
    }

    // Pending moves are turned into anchored positions first if the mode has the activate bit;
    // after that the layout values win and overwrite local x and y.
    void RectTransform::AwakeFromLoad(AwakeFromLoadMode mode)
    {
        Transform::AwakeFromLoad(mode);
        EnterScope scope;
        const int bits = int(mode);
        if (bits & kActivateAwakeFromLoad)
            UpdateAnchorPositionIfTransformChanged();
        // While this is set, an UpdateRectTransform reached from the update below takes x and y
        // from the layout instead of converting the old position.
        m_DeriveLocalPosition = true;
        // Dimension messages go out only if the mode has none of the bits 1, 4 and 8. Mode 16,
        // which SetLocalPositionZ passes, has none of them, so it notifies and also re-applies the
        // driven properties.
        UpdatePosAndRectRecursive((bits & 13) == 0);
        m_DeriveLocalPosition = false;
        if (bits == kActivateAwakeFromLoad || (bits & 13) == 0)
            SendReapplyDrivenProperties();
    }

    void RectTransform::Deactivate(DeactivateOperation operation)
    {
        if (operation == kWillDestroySingleComponentDeactivate)
        {
            MessageData none;
            BroadcastMessageAny(kOnRectTransformRemoved, none);
        }
        SendReapplyDrivenProperties();
    }

    void RectTransform::SendReapplyDrivenProperties()
    {
        // Without a script manager or an installed hook there is nobody to call, and the request
        // is dropped.
        if (GetManagerPtrFromContext(ManagerContext::kMonoManager) == nullptr || s_ReapplyDrivenPropertiesHook == nullptr)
            return;
        s_ReapplyDrivenPropertiesHook(*this);
    }

    // Pending moves must be converted while the old parent's rectangle is still the reference;
    // measured against the new parent, the same local position would give a different anchored
    // position. This flushes the changes of all rect transforms, not just this one.
    void RectTransform::OnBeforeParentChanged(MessageData&)
    {
        UpdateIfTransformDispatchIsDirty();
    }

    // --- layout ------------------------------------------------------------------

    void RectTransform::CalculateRefMinMax(Vector2f& refMin, Vector2f& refMax)
    {
        Rect parentRect{0, 0, 0, 0};
        if (RectTransform* parent = AsRect(GetParent()))
        {
            // A dirty parent is laid out first, which can recurse back into this node. That ends
            // because UpdatePosAndRect clears the parent's flag before its children are visited.
            if (parent->m_RectDirty)
                parent->UpdatePosAndRectRecursive(false);
            parentRect = parent->m_RectCache;
        }
        const Vector2f origin(parentRect.x, parentRect.y);
        const Vector2f size(parentRect.width, parentRect.height);
        // With a parent rectangle of (-100, -50, 200, 100) and anchors (0, 0) and (1, 1), refMin
        // is (-100, -50) and refMax is (100, 50). Equal anchors make the two points coincide.
        refMin = Add(origin, Mul(size, m_AnchorMin));
        refMax = Add(origin, Mul(size, m_AnchorMax));
    }

    // The pivot picks a point between the two reference points and the anchored position is added
    // to it. With x references -100 and 100, pivot 0.25 and anchored x 10, the result is -100 + 10
    // + 200 * 0.25 = -40.
    Vector2f RectTransform::CalculateLocalPosition2()
    {
        Vector2f refMin, refMax;
        CalculateRefMinMax(refMin, refMax);
        return Add(Add(refMin, m_AnchoredPosition), Mul(Sub(refMax, refMin), m_Pivot));
    }

    // Layout never determines z, so it is taken from the hierarchy, or from the serialized
    // position while the node has no hierarchy.
    Vector3f RectTransform::CalculateLocalPosition3()
    {
        const Vector2f xy = CalculateLocalPosition2();
        return Vector3f(xy.x, xy.y, HasHierarchy() ? GetLocalPosition().z : GetSerializedPosition().z);
    }

    // The size delta is added to the distance between the anchors: a delta of -20 over a distance
    // of 200 gives a width of 180.
    Vector2f RectTransform::CalculateRectInParentSpace()
    {
        Vector2f refMin, refMax;
        CalculateRefMinMax(refMin, refMax);
        return Add(m_SizeDelta, Sub(refMax, refMin));
    }

    uint32_t RectTransform::UpdatePosAndRect(bool)
    {
        uint32_t result = 0;
        if (HasHierarchy())
        {
            const Vector3f current = GetLocalPosition();
            const Vector2f xy = CalculateLocalPosition2();
            // An exact comparison, so an unchanged position is neither written nor queued.
            if (xy.x != current.x || xy.y != current.y)
            {
                // Both of this class's systems are left out of the change; otherwise the position
                // just derived from the layout would come back as an outside move to be converted.
                SetLocalPositionIgnoringSpecificSystems(Vector4f(xy.x, xy.y, current.z, 0.0f), GlobalBit() | LocalBit());
                QueueChanges();
                result |= kLocalPositionChanged;
            }
        }
        const Vector2f size = CalculateRectInParentSpace();
        // The origin is the pivot, so size (180, 80) with pivot (0.5, 0.5) gives (-90, -40, 180,
        // 80).
        const Rect rect{-size.x * m_Pivot.x, -size.y * m_Pivot.y, size.x, size.y};
        if (!(rect == m_RectCache))
        {
            m_RectCache = rect;
            result |= kRectChanged;
        }
        // Cleared even if the rectangle came out the same, and before any child asks for it
        // through CalculateRefMinMax.
        m_RectDirty = false;
        return result;
    }

    void RectTransform::UpdatePosAndRectRecursive(bool notify)
    {
        // A child's layout depends on this node's rectangle, not on its position, so a mere move
        // ends the recursion here. Children that are plain transforms are skipped with their
        // subtrees, since rect transforms below them see a zero rectangle anyway.
        if (!(UpdatePosAndRect(notify) & kRectChanged))
            return;
        // By index: a receiver of the message may change the children.
        for (size_t i = 0; i < GetChildren().size(); ++i)
            if (RectTransform* child = AsRect(GetChildren()[i]))
                child->UpdatePosAndRectRecursive(notify);
        if (notify)
        {
            MessageData none;
            SendMessageAny(kOnRectTransformDimensionsChange, none);
        }
    }

    void RectTransform::UpdateRectTransform()
    {
        if (!HasHierarchy())
            return;
        Vector3f p = GetLocalPosition();
        if (m_DeriveLocalPosition)
        {
            const Vector2f xy = CalculateLocalPosition2();
            p.x = xy.x;
            p.y = xy.y;
            // Leaves z as it was and keeps the write from raising the global mark, which would
            // start another conversion.
            SetLocalPositionIgnoringSpecificSystems(Vector4f(p, 0.0f), GlobalBit());
            m_DeriveLocalPosition = false;
        }
        Vector2f refMin, refMax;
        CalculateRefMinMax(refMin, refMax);
        // The inverse of CalculateLocalPosition2: with x references -100 and 100 and pivot 0.25
        // the reference is -50, so local x -40 gives anchored x 10 again.
        const Vector2f reference = Add(refMin, Mul(Sub(refMax, refMin), m_Pivot));
        SetAnchoredPosition(Vector2f(p.x - reference.x, p.y - reference.y));
    }

    void RectTransform::UpdateAnchorPositionIfTransformChanged()
    {
        // Nested calls return here. UpdateRectTransform ends in SetAnchoredPosition, which comes
        // back to this method, and without the check the walk below would restart from inside
        // itself.
        if (s_EnterCounter > 1 || !HasHierarchy())
            return;
        const TransformAccess access = GetTransformAccess();
        TransformHierarchy& h = *access.hierarchy;
        const uint64_t global = GlobalBit();
        const uint64_t local = LocalBit();
        // Start at the highest ancestor with an unread move, so parents are
        // reconciled before their children.
        int32_t top = int32_t(access.index);
        // Climbs only while the direct parent is marked, so an unmarked parent ends the search
        // even if something above it has moved.
        for (int32_t parent = h.parentIndices[top]; parent >= 0 && (h.changedMasks[parent] & global); parent = h.parentIndices[top])
            top = parent;
        int32_t node = top;
        // Visits deepChildCount[top] nodes in nextIndices order, beginning with top itself.
        // Siblings of this node below top are therefore reconciled as well.
        for (int32_t n = h.deepChildCount[top]; n > 0; --n, node = h.nextIndices[node])
        {
            const bool moved = (h.changedMasks[node] & global) != 0;
            // The mark is cleared on plain transforms too, and before the update, so each move is
            // handled once.
            h.changedMasks[node] &= ~global;
            if (!moved)
                continue;
            // The local mark goes as well, or the frame update would convert the same move a
            // second time.
            h.changedMasks[node] &= ~local;
            if (IsExactlyRect(h.transforms[node]))
                static_cast<RectTransform*>(h.transforms[node])->UpdateRectTransform();
        }
        QueueChanges();
    }

    void RectTransform::UpdateIfTransformDispatchIsDirty()
    {
        TransformChangeDispatch& dispatch = TransformChangeDispatch::Get();
        dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
        dispatch.GetAndClearChangedTransforms(gRectTransformLocalTChangeSystem, changed);
        int batches = 0;
        // Drops the global marks before the loop, so that the reconciliation inside
        // SetAnchoredPosition does not find these same moves again. Nodes that were only carried
        // along by an ancestor need no conversion, as their local position is unchanged.
        dispatch.GetAndClearChangedAsBatchedJobs_Internal(GlobalBit(), &CountBatch, &batches);
        for (const TransformAccessReadOnly& access : changed)
        {
            RectTransform* rect = AsRect(access.hierarchy->transforms[access.index]);
            if (rect == nullptr)
                continue;
            rect->UpdateRectTransform();
            rect->QueueChanges();
        }
    }

    void RectTransform::HandleParentHierarchyChanges(const TransformAccess* nodes, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (RectTransform* rect = AsRect(nodes[i].hierarchy->transforms[nodes[i].index]))
            {
                // Holds the counter at 1 or more during the update, so layout calls made by
                // message receivers are nested and do not turn positions back into anchored
                // positions halfway through.
                EnterScope scope;
                rect->UpdatePosAndRectRecursive(true);
            }
        }
    }

    bool RectTransform::CompareVector2fRobust(const Vector2f& a, const Vector2f& b, int ulps)
    {
        auto same = [ulps](float x, float y) {
            // With different signs only +0 and -0 compare equal; tiny values on either side of
            // zero count as different.
            if (std::signbit(x) != std::signbit(y))
                return x == y;
            int32_t ix, iy;
            std::memcpy(&ix, &x, sizeof(ix));
            std::memcpy(&iy, &y, sizeof(iy));
            // Within one sign, neighbouring floats have neighbouring bit patterns, so the
            // difference counts steps. Near 100 a step is about 0.0000076: with a limit of 10,
            // going from 100 to 100.00005 is ignored and to 100.0001 is a change. The tolerance
            // shrinks with the values, so 0 and 1e-30 are far apart.
            return std::llabs(int64_t(ix) - int64_t(iy)) <= ulps;
        };
        return same(a.x, b.x) && same(a.y, b.y);
    }

    // --- entry points ------------------------------------------------------------

    RectTransform::Rect RectTransform::GetRect()
    {
        EnterScope scope;
        UpdateAnchorPositionIfTransformChanged();
        // Reconciling may already have refreshed the rectangle; the flag covers values that were
        // loaded or reset since the last layout.
        if (m_RectDirty)
            UpdatePosAndRectRecursive(false);
        return m_RectCache;
    }

    Vector2f RectTransform::GetAnchoredPosition()
    {
        EnterScope scope;
        UpdateAnchorPositionIfTransformChanged();
        return m_AnchoredPosition;
    }

    bool RectTransform::SetLayoutValue(Vector2f& field, const Vector2f& value)
    {
        EnterScope scope;
        // Has to come before the comparison and the store: it may rewrite the anchored position,
        // which field can refer to, and the layout update below would otherwise overwrite a
        // position set from outside before it was converted.
        UpdateAnchorPositionIfTransformChanged();
        if (CompareVector2fRobust(field, value, kSetterUlps))
            return false;
        field = value;
        UpdatePosAndRectRecursive(true);
        return true;
    }

    bool RectTransform::SetAnchorMin(const Vector2f& value) { return SetLayoutValue(m_AnchorMin, value); }
    bool RectTransform::SetAnchorMax(const Vector2f& value) { return SetLayoutValue(m_AnchorMax, value); }
    bool RectTransform::SetAnchoredPosition(const Vector2f& value) { return SetLayoutValue(m_AnchoredPosition, value); }
    bool RectTransform::SetSizeDelta(const Vector2f& value) { return SetLayoutValue(m_SizeDelta, value); }
    bool RectTransform::SetPivot(const Vector2f& value) { return SetLayoutValue(m_Pivot, value); }

    void RectTransform::GetWorldSpace(Vector3f& position, Vector2f& size)
    {
        EnterScope scope;
        UpdateAnchorPositionIfTransformChanged();
        const Rect rect = GetRect();
        size = Vector2f(rect.width, rect.height);
        position = GetPosition();
    }

    void RectTransform::SetWorldSpace(const Vector3f& position, const Vector2f& size, bool notify)
    {
        EnterScope scope;
        // The size against the current parent: during a re-parenting the
        // cached rectangle still belongs to the old one.
        const Vector2f current = CalculateRectInParentSpace();
        // Corrects the delta by the missing size: with a current width of 180, a wanted width of
        // 200 and a delta of -20, the new delta is 0.
        m_SizeDelta = Add(m_SizeDelta, Vector2f(size.x - current.x, size.y - current.y));
        UpdatePosAndRect(false);
        const Vector3f now = GetPosition();
        const Vector3f d(position.x - now.x, position.y - now.y, position.z - now.z);
        const Transform* space = GetParent() != nullptr ? GetParent() : this;
        // The offset is a direction rather than a point, so only the 3x3 part of the matrix is
        // applied, without translation. The z part of the result is dropped, because an anchored
        // position has only x and y.
        const Vector3f local = Matrix3x3f(space->GetWorldToLocalMatrix()).MultiplyVector3(d);
        m_AnchoredPosition = Add(m_AnchoredPosition, Vector2f(local.x, local.y));
        UpdatePosAndRectRecursive(notify);
    }

    float RectTransform::GetLocalPositionZ() const
    {
        return GetLocalPosition().z;
    }

    void RectTransform::SetLocalPositionZ(float z)
    {
        const Vector3f p = GetLocalPosition();
        if (p.z == z)
            return;
        // Stores the new z silently; the awake call then lays the node out again, and
        // UpdatePosAndRect keeps this z when it writes x and y.
        SetLocalPositionWithoutNotification(Vector4f(p.x, p.y, z, 0.0f), 0);
        AwakeFromLoad(AwakeFromLoadMode(16));
    }
}
