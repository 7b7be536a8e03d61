/*
 * Damages component lists by hand and checks how CheckConsistency, called on the game object or on
 * a single component, repairs them. LoadedObjects produces the objects, and the test access
 * helpers write the list entry and the owner pointer separately, so the two sides can be made to
 * disagree. The log capture starts after the setup and before the repair, so an expected message
 * comes from the repair itself. After it the tests compare the order of the list, the surviving
 * components and, for merged transforms, the local position, the child links and the hierarchy
 * record.
 */
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TransformReplacementTestsFile
{

namespace
{
    // Objects made by a test, destroyed at its end (children's transforms
    // before their parents').
    class LoadedObjects
    {
    public:
        LoadedObjects() { EnsureObjectSystemInitialized(); }
        ~LoadedObjects()
        {
            // Walks in reverse order of creation and looks each ID up again. A merge may already
            // have destroyed a component; its lookup then gives null and the entry is skipped,
            // where a stored pointer would dangle.
            for (auto it = m_IDs.rbegin(); it != m_IDs.rend(); ++it)
                if (Object* o = Object::IDToPointer(*it))
                    DestroySingleObject(o);
        }
        GameObject* GameObjectNamed(const char* name)
        {
            GameObject* go = Object::Produce<GameObject>();
            go->Reset();
            go->SetName(name);
            // Recorded before components are made for the object, so the reverse walk in the
            // destructor reaches those components first.
            m_IDs.push_back(go->GetInstanceID());
            return go;
        }
        // With an owner, both directions are set: the list entry and the back pointer. With a null
        // owner the component stays unattached but is still destroyed at the end. `position`
        // counts for Transform and classes derived from it; for another T it is ignored.
        template<class T>
        T* Component(GameObject* owner, const Vector3f& position = Vector3f(0, 0, 0))
        {
            T* c = Object::Produce<T>();
            c->Reset();
            if constexpr (std::is_base_of_v<Transform, T>)
                TransformTestAccess::SerializedPosition(*c) = position;
            m_IDs.push_back(c->GetInstanceID());
            if (owner != nullptr)
            {
                GameObjectTestAccess::Append(*owner, c);
                GameObjectTestAccess::SetOwner(*c, owner);
            }
            return c;
        }
        // A child game object with a transform linked under `parent`.
        Transform* Child(Transform& parent, const char* name)
        {
            GameObject* go = GameObjectNamed(name);
            Transform* t = Component<Transform>(go);
            TransformTestAccess::Link(parent, *t);
            return t;
        }

    private:
        std::vector<int32_t> m_IDs;
    };

    // Keeps list order, so one vector comparison checks the count, the classes and their places.
    std::vector<const Zelto::Type*> TypesOf(const GameObject& go)
    {
        std::vector<const Zelto::Type*> types;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            types.push_back(go.GetComponentAtIndex(i).GetType());
        return types;
    }
}

// A loaded object with a plain transform and a derived one keeps only the
// derived one, at index 0, with the plain one's local values and the
// children of both.
TEST(TransformReplacement, TwoTransformClassesMergeIntoTheDerivedOne)
{
    LoadedObjects objects;
    GameObject* go = objects.GameObjectNamed("obj");
    // The list starts as other, plain, derived. No transform is at index 0 yet, so the test can
    // see the survivor being moved there.
    Zelto::Component* other = objects.Component<Zelto::Component>(go);
    Transform* plain = objects.Component<Transform>(go, Vector3f(1, 2, 3));
    DerivedTestTransform* derived = objects.Component<DerivedTestTransform>(go, Vector3f(7, 8, 9));
    Transform* a = objects.Child(*plain, "a");
    Transform* b = objects.Child(*derived, "b");
    // Read before the repair, because `plain` is destroyed by it and may not be dereferenced
    // afterwards.
    const int32_t plainID = plain->GetInstanceID();

    ScopedLogCapture log;
    go->CheckConsistency();
    EXPECT_TRUE(log.Contains("GameObject has multiple Transform components! Merged into single one."));
    EXPECT_EQ(TypesOf(*go), (std::vector<const Zelto::Type*>{ TypeOf<DerivedTestTransform>(), TypeOf<Zelto::Component>() }));
    EXPECT_EQ(&go->GetComponentAtIndex(0), derived);
    EXPECT_EQ(&go->GetComponentAtIndex(1), other);
    EXPECT_EQ(Object::IDToPointer(plainID), nullptr);
    // The plain transform's (1, 2, 3) replaces the survivor's own (7, 8, 9).
    EXPECT_EQ(derived->GetLocalPosition(), Vector3f(1, 2, 3));
    ASSERT_EQ(derived->GetChildrenCount(), 2);
    // The survivor's own child keeps index 0; the child taken over from the plain transform is
    // appended after it.
    EXPECT_EQ(&derived->GetChild(0), b);
    EXPECT_EQ(&derived->GetChild(1), a);
    EXPECT_EQ(a->GetParent(), derived);
    // The links alone could look right over a wrong record, so slots, subtree sizes and masks are
    // checked as well.
    EXPECT_EQ(CheckHierarchyInvariants(*derived->GetTransformAccess().hierarchy), "");
}

// Two plain transforms: the first stays with its own values and gets the
// children of both; its place under its parent is kept.
TEST(TransformReplacement, TwoPlainTransformsKeepTheFirst)
{
    LoadedObjects objects;
    GameObject* parentObject = objects.GameObjectNamed("parent");
    Transform* parent = objects.Component<Transform>(parentObject);
    Transform* before = objects.Child(*parent, "before");
    GameObject* go = objects.GameObjectNamed("obj");
    Transform* first = objects.Component<Transform>(go, Vector3f(1, 0, 0));
    // Linked between `before` and `after`, which gives it index 1 of 3. A repair that unlinked it
    // and added it again at the end would give index 2.
    TransformTestAccess::Link(*parent, *first);
    Transform* after = objects.Child(*parent, "after");
    Transform* second = objects.Component<Transform>(go, Vector3f(2, 0, 0));
    Transform* a = objects.Child(*first, "a");
    Transform* b = objects.Child(*second, "b");

    ScopedLogCapture log;
    go->CheckConsistency();
    EXPECT_TRUE(log.Contains("GameObject has multiple Transform components! Merged into single one."));
    ASSERT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(&go->GetComponentAtIndex(0), first);
    EXPECT_EQ(first->GetLocalPosition(), Vector3f(1, 0, 0));
    EXPECT_EQ(parent->GetChildren().size(), 3u);
    EXPECT_EQ(parent->Find(before), 0);
    EXPECT_EQ(parent->Find(first), 1);
    EXPECT_EQ(parent->Find(after), 2);
    ASSERT_EQ(first->GetChildrenCount(), 2);
    EXPECT_EQ(&first->GetChild(0), a);
    EXPECT_EQ(&first->GetChild(1), b);
    EXPECT_EQ(CheckHierarchyInvariants(*parent->GetTransformAccess().hierarchy), "");
}

// The list holds just `other`, at index 0. The new transform has to go in front of it, which moves
// `other` to index 1.
TEST(TransformReplacement, AMissingTransformIsAddedFirst)
{
    LoadedObjects objects;
    GameObject* go = objects.GameObjectNamed("obj");
    Zelto::Component* other = objects.Component<Zelto::Component>(go);
    ScopedLogCapture log;
    go->CheckConsistency();
    EXPECT_TRUE(log.Contains("Transform component could not be found on game object. Adding one!"));
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_TRUE(go->GetComponentAtIndex(0).Is<Transform>());
    EXPECT_EQ(&go->GetComponentAtIndex(1), other);
    // Created by the repair; the test's owner does not know it.
    DestroySingleObject(&go->GetComponentAtIndex(0));
}

TEST(TransformReplacement, APersistentObjectWithTwoTransformsIsLeftAlone)
{
    LoadedObjects objects;
    GameObject* go = objects.GameObjectNamed("prefab");
    // Persistence is what turns the merge into a message only: the same two transforms on a
    // non-persistent object would become one.
    go->SetIsPersistent(true);
    objects.Component<Transform>(go);
    objects.Component<Transform>(go);
    ScopedLogCapture log;
    go->CheckConsistency();
    EXPECT_TRUE(log.Contains("Prefab has multiple Transform components! Removing them automatically would not be safe."));
    EXPECT_EQ(go->GetComponentCount(), 2);
    // Cleared before LoadedObjects runs its destructor, so the teardown works on a non-persistent
    // object.
    go->SetIsPersistent(false);
}

// The component list repairs: a duplicate entry goes, an owner-less
// component gets this object, another object's component leaves the list,
// and a component its owner does not list is listed again.
TEST(TransformReplacement, ComponentListRepairs)
{
    LoadedObjects objects;
    GameObject* go = objects.GameObjectNamed("obj");
    GameObject* elsewhere = objects.GameObjectNamed("elsewhere");
    Transform* t = objects.Component<Transform>(go);
    Zelto::Component* twice = objects.Component<Zelto::Component>(go);
    // `twice` now has two entries but a correct back pointer, so just the surplus entry has to go
    // and the component itself must survive.
    GameObjectTestAccess::Append(*go, twice);
    Zelto::Component* orphan = objects.Component<Zelto::Component>(go);
    GameObjectTestAccess::SetOwner(*orphan, nullptr);
    Zelto::Component* foreign = objects.Component<Zelto::Component>(go);
    // `go` lists this component while its back pointer names `elsewhere`, whose own list is empty.
    // The first repair drops the entry from `go`; the second, run on the component, adds it to
    // `elsewhere`.
    GameObjectTestAccess::SetOwner(*foreign, elsewhere);

    ScopedLogCapture log;
    go->CheckConsistency();
    EXPECT_TRUE(log.Contains("Object GameObject (named 'obj') has multiple entries of the same Component component. Removing it!"));
    EXPECT_TRUE(log.Contains("Component (Component) has a broken GameObject reference. Fixing!"));
    EXPECT_TRUE(log.Contains("Component (Component) added to multiple GameObjects! Removing it!"));
    // Five entries went in: t, twice, twice, orphan, foreign. The second `twice` and `foreign`
    // leave, and the other three keep their order.
    ASSERT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(&go->GetComponentAtIndex(0), t);
    EXPECT_EQ(&go->GetComponentAtIndex(1), twice);
    EXPECT_EQ(&go->GetComponentAtIndex(2), orphan);
    EXPECT_EQ(orphan->GetGameObjectPtr(), go);

    // Emptied so that the next expectation can be met only by a message of the second repair.
    log.Clear();
    foreign->CheckConsistency();
    EXPECT_TRUE(log.Contains("CheckConsistency: GameObject does not reference component Component. Fixing."));
    EXPECT_EQ(elsewhere->GetComponentIndex(foreign), 0);
}
} // namespace TransformReplacementTestsFile
