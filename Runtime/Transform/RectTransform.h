#pragma once
// UI::RectTransform: the transform of layout-driven objects. Instead of a free
// local position it places a rectangle relative to its parent's rectangle by
// anchors (fractions of the parent's rectangle), an anchored position (the
// pivot relative to the anchors' reference point), a size delta (size minus
// the anchors' distance) and a pivot (a fraction of its own rectangle), and
// derives its local x and y and its own rectangle from them. A parent that
// is not a rect transform counts as the zero rectangle.
//
// The two directions are kept consistent lazily: a layout setter recomputes
// the local position at once and re-lays-out the rect transform children
// (only when the rectangle really changed); a position written through the
// plain transform setters (or an ancestor moving) is noticed through two
// change systems and turned back into an anchored position before the next
// layout query, or once a frame at the player-loop entry
// "PostLateUpdate/UpdateRectTransform". A change of parent re-lays-out the
// moved node through a structural change system.
//
// Setters ignore changes of up to 10 units in the last place per component
// and report whether they changed anything. "OnRectTransformDimensionsChange"
// goes to an object after its children whenever its rectangle changed by a
// notifying update; "OnRectTransformRemoved" to the subtree when the
// component itself is destroyed.
//
// Threads: main thread only; the nesting counter of the entry points is a
// plain process-wide counter.
#include "Runtime/Transform/Transform.h"
#include "Runtime/ValueTypes/Vector2.h"

extern MessageIdentifier kOnRectTransformRemoved;
extern MessageIdentifier kOnRectTransformDimensionsChange;

namespace UI
{
    class RectTransform : public Transform
    {
        ZELTO_DECLARE_OBJECT(RectTransform, Transform)
    public:
        // In the transform's own space, relative to its pivot.
        struct Rect
        {
            float x, y, width, height;
            bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
        };

        // Result bits of UpdatePosAndRect.
        enum { kLocalPositionChanged = 1, kRectChanged = 2 };

        RectTransform(MemLabelId label, ObjectCreationMode mode);
        ~RectTransform() override;

        static void InitializeClass();
        static void CleanupClass();

        void Reset() override;
        void SmartReset() override;
        void ResetReplacement() override;
        void AwakeFromLoad(AwakeFromLoadMode mode) override;
        void Deactivate(DeactivateOperation operation) override;

        // --- entry points (each reconciles pending transform changes first) ---
        Rect GetRect();
        Vector2f GetAnchoredPosition();
        bool SetAnchorMin(const Vector2f& value);
        bool SetAnchorMax(const Vector2f& value);
        bool SetAnchoredPosition(const Vector2f& value);
        bool SetSizeDelta(const Vector2f& value);
        bool SetPivot(const Vector2f& value);
        // The pivot's world position and the rectangle's size.
        void GetWorldSpace(Vector3f& position, Vector2f& size);
        void SetWorldSpace(const Vector3f& position, const Vector2f& size, bool notify);

        // Stored values, without reconciliation.
        const Vector2f& GetAnchorMin() const { return m_AnchorMin; }
        const Vector2f& GetAnchorMax() const { return m_AnchorMax; }
        const Vector2f& GetSizeDelta() const { return m_SizeDelta; }
        const Vector2f& GetPivot() const { return m_Pivot; }
        void SetAnchoredPositionWithoutNotification(const Vector2f& value) { m_AnchoredPosition = value; }

        float GetLocalPositionZ() const;
        void SetLocalPositionZ(float z);

        // --- layout ---
        void CalculateRefMinMax(Vector2f& refMin, Vector2f& refMax);
        // Width and height.
        Vector2f CalculateRectInParentSpace();
        Vector2f CalculateLocalPosition2();
        Vector3f CalculateLocalPosition3();
        uint32_t UpdatePosAndRect(bool notify);
        void UpdatePosAndRectRecursive(bool notify);
        // The anchored position from the local position.
        void UpdateRectTransform();
        void UpdateAnchorPositionIfTransformChanged();
        // The frame update over every node whose position changed.
        static void UpdateIfTransformDispatchIsDirty();
        static void HandleParentHierarchyChanges(const TransformAccess* nodes, uint32_t count);
        void SendReapplyDrivenProperties();
        // Per component: values of different sign are equal only when they
        // compare equal (+0 and -0); values of one sign when their bit
        // patterns differ by at most `ulps`.
        static bool CompareVector2fRobust(const Vector2f& a, const Vector2f& b, int ulps);

        // What re-applies driven layout properties on the script side; set
        // by the scripting back end once the script side can be called.
        static void (*s_ReapplyDrivenPropertiesHook)(RectTransform& rectTransform);
        static int GetEnterCounter() { return s_EnterCounter; }

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);

    private:
        struct EnterScope;
        bool SetLayoutValue(Vector2f& field, const Vector2f& value);
        void OnBeforeParentChanged(MessageData& data);
        void SetDefaultsExceptAnchoredPosition();

        static int s_EnterCounter;

        Rect m_RectCache;
        Vector2f m_AnchorMin;
        Vector2f m_AnchorMax;
        Vector2f m_AnchoredPosition;
        Vector2f m_SizeDelta;
        Vector2f m_Pivot;
        bool m_DeriveLocalPosition;
        bool m_RectDirty;
    };

    template<class TransferFunction>
    void RectTransform::Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_AnchorMin, "m_AnchorMin");
        transfer.Transfer(m_AnchorMax, "m_AnchorMax");
        transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition");
        transfer.Transfer(m_SizeDelta, "m_SizeDelta");
        transfer.Transfer(m_Pivot, "m_Pivot");
        if constexpr (TransferFunction::IsReading())
            m_RectDirty = true;
    }
}
