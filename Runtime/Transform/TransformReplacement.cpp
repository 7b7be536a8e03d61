// Replacing a game object's transform by another transform class, and merging
// two transforms found on one loaded game object into one: the survivor
// takes the other's place in the hierarchy, its children and, when asked, its
// values.
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/TransformHierarchy.h"

// The whole exchange is done by redirecting pointers: the parent's child entry, the children's
// father links and the hierarchy's entry, so sibling order and the index stay as they were.
void Transform::TakeOverPlaceOf(Transform& old)
{
    // There must be a hierarchy entry to inherit, so one is built first when old has none.
    if (!old.HasHierarchy())
        old.RebuildTransformHierarchy();
    const TransformAccess access = old.GetTransformAccess();
    if (Transform* parent = old.m_Father)
    {
        const int position = parent->Find(&old);
        if (position < parent->GetChildrenCount())
            parent->m_Children[position] = this;
        m_Father = parent;
        old.m_Father = nullptr;
    }
    m_Children.swap(old.m_Children);
    for (Transform* child : m_Children)
        child->m_Father = this;
    access.hierarchy->transforms[access.index] = this;
    m_Access = access;
    // Old gives up its access, so one transform alone refers to the entry.
    old.m_Access = TransformAccess();
}

// Order matters here: links between the two are cut, roots and values are read, source is emptied,
// and only then are hierarchies rebuilt.
void Transform::MergeTransformComponents(Transform& source, Transform& destination, bool copyValues)
{
    // Damaged data may link the two to each other; that link goes first, so
    // neither becomes its own ancestor.
    auto unlink = [](Transform& child, Transform& parent) {
        if (child.m_Father != &parent)
            return;
        const int position = parent.Find(&child);
        if (position < parent.GetChildrenCount())
            parent.m_Children.erase(parent.m_Children.begin() + position);
        child.m_Father = nullptr;
    };
    unlink(destination, source);
    unlink(source, destination);

    // The roots have to be looked up while the father links still stand; source loses its link
    // below.
    Transform* sourceRoot = source.m_Father != nullptr ? &source.GetRoot() : nullptr;
    Transform* destinationRoot = destination.m_Father != nullptr ? &destination.GetRoot() : nullptr;
    source.ClearTransformHierarchyAndApplyToSerializedData();
    destination.ClearTransformHierarchyAndApplyToSerializedData();
    const Vector3f position = source.m_LocalPosition;
    const Quaternionf rotation = source.m_LocalRotation;
    const Vector3f scale = source.m_LocalScale;

    if (Transform* parent = source.m_Father)
    {
        source.m_Father = nullptr;
        const int position = parent->Find(&source);
        if (position < parent->GetChildrenCount())
        {
            // A destination with a parent of its own stays there and source's entry is dropped.
            // Otherwise it takes the exact slot: children A, source, B become A, destination, B.
            if (destination.m_Father != nullptr)
                parent->m_Children.erase(parent->m_Children.begin() + position);
            else
            {
                parent->m_Children[position] = &destination;
                destination.m_Father = parent;
            }
        }
    }
    for (Transform* child : source.m_Children)
    {
        // Skipping these keeps null entries, destination itself and children it already lists out
        // of its child list.
        if (child == nullptr || child == &destination || destination.Find(child) < destination.GetChildrenCount())
            continue;
        destination.m_Children.push_back(child);
        child->m_Father = &destination;
    }
    source.m_Children.clear();

    destination.RebuildTransformHierarchy();
    // If both had the same root, the second round finds the hierarchy already built and skips it.
    for (Transform* root : { sourceRoot, destinationRoot })
        if (root != nullptr && !root->HasHierarchy())
            root->RebuildTransformHierarchy();
    if (copyValues)
    {
        // The values were saved before source was taken apart, and are written once destination
        // has its hierarchy again.
        destination.SetLocalPositionWithoutNotification(Vector4f(position, 0.0f), 0);
        destination.SetLocalRotationWithoutNotification(Vector4f(rotation.x, rotation.y, rotation.z, rotation.w), 0);
        destination.SetLocalScaleWithoutNotification(Vector4f(scale, 0.0f), 0);
        // A local position of (3, 4, 5) gives an anchored position of (3, 4).
        if (destination.Is<UI::RectTransform>())
            static_cast<UI::RectTransform&>(destination).SetAnchoredPositionWithoutNotification(Vector2f(position.x, position.y));
    }
}
