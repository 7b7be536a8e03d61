#pragma once
// Test helpers for transforms: building trees by their links (as loading
// does), attaching a separate tree under a node, building damaged component
// lists, an invariant checker for hierarchy records, and an owner that
// destroys the transforms a test made.
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <string>
#include <vector>

struct TransformTestAccess
{
    static void Link(Transform& parent, Transform& child)
    {
        parent.m_Children.push_back(&child);
        child.m_Father = &parent;
    }
    static Transform::TransformComList& Children(Transform& t) { return t.m_Children; }
    static Transform*& Father(Transform& t) { return t.m_Father; }
    static Quaternionf& SerializedRotation(Transform& t) { return t.m_LocalRotation; }
    static Vector3f& SerializedScale(Transform& t) { return t.m_LocalScale; }
    static Vector3f& SerializedPosition(Transform& t) { return t.m_LocalPosition; }
    // `subRoot` is the root of its own record; its tree becomes the last
    // child of `parent`, copied into the parent's record (re-parenting that
    // keeps the local values).
    static void AttachSubtree(Transform& parent, Transform& subRoot);
};

// A transform of a derived class, as a layout transform is.
class DerivedTestTransform : public Transform
{
    ZELTO_DECLARE_OBJECT(DerivedTestTransform, Transform)
public:
    DerivedTestTransform(MemLabelId label, ObjectCreationMode mode) : Transform(label, mode) {}
};

// Builds game objects' component lists the way damaged files leave them.
struct GameObjectTestAccess
{
    // Appends an entry (null too) without touching the component.
    static void Append(GameObject& go, Zelto::Component* component)
    {
        go.m_Component.push_back(GameObject::ComponentPair{component != nullptr ? int32_t(component->GetCachedTypeIndex()) : 0, component});
    }
    static void SetOwner(Zelto::Component& component, GameObject* owner) { component.m_GameObject = owner; }
};

// Checks the record's structure: the used chain from slot 0 in depth-first
// pre-order with children in link order, subtree sizes, parent slots, the
// free chain, the owner of every slot, masks and scale classes. Returns an
// empty string when every invariant holds, else what broke.
std::string CheckHierarchyInvariants(const TransformHierarchy& hierarchy);

// Makes transforms (optionally with game objects) and destroys them at the
// end of the test.
class TransformFactory
{
public:
    TransformFactory();
    ~TransformFactory();
    TransformFactory(const TransformFactory&) = delete;
    TransformFactory& operator=(const TransformFactory&) = delete;

    Transform* Make(const Vector3f& position = Vector3f(0, 0, 0), const Quaternionf& rotation = Quaternionf::identity(),
                    const Vector3f& scale = Vector3f(1, 1, 1));
    // A game object holding a transform, named `name`, active.
    Transform* MakeWithGameObject(const char* name);
    Transform* MakeChild(Transform& parent, const Vector3f& position = Vector3f(0, 0, 0));
    // Destroys the transform (and its game object) now, the transform's
    // subtree included.
    void DestroySubtree(Transform* t);

private:
    std::vector<Object*> m_Objects;
};
