/*
 * Builds real game objects and checks how a rect transform derives its rectangle and local
 * position from anchors, size delta, anchored position and parent. The fixture puts a recorder
 * component on every object it makes, and the recorder appends each rect message to one list
 * shared by all tests. A test that compares messages therefore clears the list after its setup
 * steps and then checks the exact sequence, since the order between parent and child is part of
 * what is tested. Objects made without a parent are remembered by instance id and destroyed at
 * teardown.
 */
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The list lives in a function so that it is constructed on first use. It outlives each test,
    // so entries stay until somebody clears them.
    std::vector<std::string>& RectEvents()
    {
        static std::vector<std::string> s_Events;
        return s_Events;
    }
}

// Records the rect transform messages of its game object.
class RectMessageRecorder : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(RectMessageRecorder, Zelto::Component)
public:
    RectMessageRecorder(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    static void InitializeClass()
    {
        RegisterMessageMethod<RectMessageRecorder, &RectMessageRecorder::OnDimensions>(kOnRectTransformDimensionsChange);
        RegisterMessageMethod<RectMessageRecorder, &RectMessageRecorder::OnRemoved>(kOnRectTransformRemoved);
    }
    // The entry carries the object's name, so one list shows both which objects heard a message
    // and in what order.
    void OnDimensions(MessageData&) { RectEvents().push_back(std::string(GetName()) + ":Dimensions"); }
    void OnRemoved(MessageData&) { RectEvents().push_back(std::string(GetName()) + ":Removed"); }
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RectMessageRecorder)
ZELTO_REGISTER_CLASS(RectMessageRecorder, "RectMessageRecorder", "", 1903418, kTypeHasInitializeClass)

namespace
{
    using UI::RectTransform;

    class RectTransformTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // Drops what an earlier test, including its teardown, left in the shared list.
            RectEvents().clear();
        }
        void TearDown() override
        {
            // Ids are stored instead of pointers because a test may destroy or reparent a root
            // itself. An id whose object is gone looks up to null and is skipped.
            for (int32_t id : m_Roots)
                if (Object* o = Object::IDToPointer(id))
                    DestroyObjectHighLevel_Internal(o);
        }

        // A game object with a rect transform (or a plain transform) and a
        // message recorder, under `parent` when given.
        Transform* Make(const char* name, bool rect, Transform* parent = nullptr)
        {
            // The recorder is added at creation, so it also hears messages raised while a test is
            // still setting up. The null pointer ends the list of component names.
            GameObject* go = CreateGameObject(name, rect ? "RectTransform" : "Transform", "RectMessageRecorder", nullptr);
            Transform* t = go->QueryComponent<Transform>();
            // Only objects made without a parent are noted for teardown. An object that a test
            // reparents later stays in the list under its own id.
            if (parent != nullptr)
                EXPECT_TRUE(t->SetParent(parent, kSetParentKeepLocal));
            else
                m_Roots.push_back(go->GetInstanceID());
            return t;
        }
        // The downcast holds only because `true` makes the object with a rect transform.
        RectTransform* MakeRect(const char* name, Transform* parent = nullptr) { return static_cast<RectTransform*>(Make(name, true, parent)); }

        // A rect transform parent whose rectangle is (-100, -50, 200, 100).
        RectTransform* MakeParentRect()
        {
            RectTransform* parent = MakeRect("parent");
            // With the pivot in the middle, the rectangle starts at minus half the size: -0.5 *
            // 200 = -100 and -0.5 * 100 = -50.
            parent->SetSizeDelta(Vector2f(200, 100));
            return parent;
        }

        std::vector<int32_t> m_Roots;
    };

    // The float comparison allows for a few units in the last place, so it accepts rounding in the
    // layout arithmetic but no real offset.
    void ExpectRect(const RectTransform::Rect& r, float x, float y, float w, float h)
    {
        EXPECT_FLOAT_EQ(r.x, x);
        EXPECT_FLOAT_EQ(r.y, y);
        EXPECT_FLOAT_EQ(r.width, w);
        EXPECT_FLOAT_EQ(r.height, h);
    }

    // Moves a float by a number of representable values by adding to its bit pattern, which for a
    // positive number steps to the next larger one. At 100 one step is about 7.6e-6, so ten steps
    // are about 7.6e-5. Steps below zero need a start far enough above zero: one step down from
    // 0.0f would give the bits of a NaN.
    float NextFloats(float v, int steps)
    {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        bits += steps;
        std::memcpy(&v, &bits, sizeof(bits));
        return v;
    }
}

TEST_F(RectTransformTest, ANewRectUnderAPlainTransformIsCentredOnItsPivot)
{
    Transform* plain = Make("plain", false);
    RectTransform* rect = MakeRect("rect", plain);
    // A plain parent offers no rectangle to anchor to, so the size is the default size delta of
    // 100 by 100 and the corner is -0.5 * 100 = -50 on both axes.
    ExpectRect(rect->GetRect(), -50, -50, 100, 100);
    EXPECT_EQ(rect->GetLocalPosition(), Vector3f(0, 0, 0));
}

TEST_F(RectTransformTest, StretchedAnchorsFollowTheParentsRectangle)
{
    RectTransform* parent = MakeParentRect();
    ExpectRect(parent->GetRect(), -100, -50, 200, 100);
    RectTransform* child = MakeRect("child", parent);
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(1, 1));
    // Anchors at 0 and 1 span the whole parent, and the size delta is added to that span. A delta
    // of zero thus gives exactly the parent's rectangle.
    child->SetSizeDelta(Vector2f(0, 0));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(0, 0, 0));
    ExpectRect(child->GetRect(), -100, -50, 200, 100);
    // The span shrinks to 200 - 20 = 180 by 100 - 20 = 80. The centred pivot splits the loss, so
    // each edge moves in by 10, from (-100, -50) to (-90, -40).
    child->SetSizeDelta(Vector2f(-20, -20));
    ExpectRect(child->GetRect(), -90, -40, 180, 80);

    // Both anchors at the lower-left corner: the local position is that
    // corner plus the anchored position.
    child->SetAnchorMax(Vector2f(0, 0));
    child->SetAnchoredPosition(Vector2f(3, 4));
    // (-100, -50) + (3, 4) = (-97, -46). The size delta is still (-20, -20) but plays no part,
    // because the local position places the pivot and not a corner.
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(-97, -46, 0));
}

TEST_F(RectTransformTest, SettersIgnoreTinyChangesAndReportOnlyRealRectChanges)
{
    RectTransform* rect = MakeRect("rect");
    // Creating the object may already have raised messages, and only those of the setters below
    // are wanted.
    RectEvents().clear();
    // A setter returns whether it stored a change. Five representable steps away from zero count
    // as the same value.
    EXPECT_FALSE(rect->SetAnchoredPosition(Vector2f(NextFloats(0.0f, 5), 0.0f)));
    // Ten steps up on one axis and ten down on the other are still within the tolerance, so
    // neither direction is reported.
    EXPECT_FALSE(rect->SetSizeDelta(Vector2f(NextFloats(100.0f, 10), NextFloats(100.0f, -10))));
    EXPECT_TRUE(RectEvents().empty());
    // A moved anchored position does not change the rectangle.
    EXPECT_TRUE(rect->SetAnchoredPosition(Vector2f(5, 6)));
    // The rectangle is expressed relative to the pivot, so moving the pivot leaves it as it was
    // and no message is due.
    EXPECT_TRUE(RectEvents().empty());
    EXPECT_EQ(rect->GetLocalPosition(), Vector3f(5, 6, 0));
    EXPECT_TRUE(rect->SetSizeDelta(Vector2f(40, 30)));
    // Width and height both changed in one call, yet the object hears a single message.
    EXPECT_EQ(RectEvents(), std::vector<std::string>({ "rect:Dimensions" }));

    // Zero and minus zero are equal as numbers although their bit patterns lie far apart, so they
    // must match even with a tolerance of 0.
    EXPECT_TRUE(RectTransform::CompareVector2fRobust(Vector2f(0.0f, -0.0f), Vector2f(-0.0f, 0.0f), 0));
    // These are the smallest values on either side of zero. They are only two steps apart as
    // numbers, but values of opposite sign that are not equal count as different whatever the
    // tolerance.
    EXPECT_FALSE(RectTransform::CompareVector2fRobust(Vector2f(1e-45f, 0), Vector2f(-1e-45f, 0), 10));
    // The limit is inclusive: ten steps still match, eleven do not.
    EXPECT_TRUE(RectTransform::CompareVector2fRobust(Vector2f(1, 2), Vector2f(NextFloats(1, 10), 2), 10));
    EXPECT_FALSE(RectTransform::CompareVector2fRobust(Vector2f(1, 2), Vector2f(NextFloats(1, 11), 2), 10));
}

// A plain position write shows in the anchored position once a getter or
// the frame update reconciles it.
TEST_F(RectTransformTest, PlainPositionWritesReachTheAnchoredPosition)
{
    RectTransform* parent = MakeParentRect();
    RectTransform* a = MakeRect("a", parent);
    RectTransform* b = MakeRect("b", parent);
    a->SetAnchoredPosition(Vector2f(1, 2));
    b->SetAnchoredPosition(Vector2f(1, 2));

    // The default anchors sit at the middle of the parent, which is -100 + 200 / 2 = 0 and -50 +
    // 100 / 2 = 0. The anchored position therefore equals x and y of the local position, and z has
    // no share in it.
    a->SetLocalPosition(Vector3f(11, 22, 5));
    const Vector2f anchored = a->GetAnchoredPosition();
    EXPECT_FLOAT_EQ(anchored.x, 11);
    EXPECT_FLOAT_EQ(anchored.y, 22);

    b->SetLocalPosition(Vector3f(-4, 7, 0));
    PlayerLoopCallbacks::NativeCallback frameUpdate = PlayerLoopCallbacks::Get().nativeCallbacks[74];
    // Stops the test before a null callback would be called.
    ASSERT_NE(frameUpdate, nullptr);
    frameUpdate();
    // Read the stored value: the frame update did the work.
    Vector3f position;
    Vector2f size;
    b->GetWorldSpace(position, size);
    EXPECT_FLOAT_EQ(b->GetAnchoredPosition().x, -4);
    EXPECT_FLOAT_EQ(b->GetAnchoredPosition().y, 7);
    EXPECT_EQ(RectTransform::GetEnterCounter(), 0);

    // Moving the parent moves no anchored position.
    parent->SetLocalPosition(Vector3f(50, 50, 0));
    EXPECT_FLOAT_EQ(a->GetAnchoredPosition().x, 11);
}

// A size change of a parent re-lays-out its rect children, children before
// the parent hear of it, and plain children are left alone.
TEST_F(RectTransformTest, AParentSizeChangeReachesRectChildrenOnly)
{
    RectTransform* parent = MakeParentRect();
    RectTransform* stretched = MakeRect("stretched", parent);
    stretched->SetAnchorMin(Vector2f(0, 0));
    stretched->SetAnchorMax(Vector2f(1, 1));
    stretched->SetSizeDelta(Vector2f(0, 0));
    Transform* plain = Make("plain", false, parent);
    // A position away from zero on every axis, so that any layout applied to this child would
    // show.
    plain->SetLocalPosition(Vector3f(9, 9, 9));
    RectEvents().clear();

    EXPECT_TRUE(parent->SetSizeDelta(Vector2f(400, 100)));
    EXPECT_EQ(RectEvents(), std::vector<std::string>({ "stretched:Dimensions", "parent:Dimensions" }));
    // The wider parent starts at -0.5 * 400 = -200, and the stretched child spans it without any
    // setter being called on the child.
    ExpectRect(stretched->GetRect(), -200, -50, 400, 100);
    EXPECT_EQ(plain->GetLocalPosition(), Vector3f(9, 9, 9));
}

// Moving a rect transform under another parent lays it out against the new
// parent through the structural change system; with the world option its
// rectangle keeps its world place and size.
TEST_F(RectTransformTest, ReparentingLaysOutAgainstTheNewParent)
{
    RectTransform* parent = MakeParentRect();
    RectTransform* child = MakeRect("child");
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(1, 1));
    child->SetSizeDelta(Vector2f(0, 0));
    // Without a parent there is nothing to stretch over, so the size is just the size delta, here
    // zero.
    ExpectRect(child->GetRect(), 0, 0, 0, 0);
    RectEvents().clear();
    ASSERT_TRUE(child->SetParent(parent, kSetParentKeepLocal));
    ExpectRect(child->GetRect(), -100, -50, 200, 100);
    // The child reports its new rectangle once. The parent's own rectangle did not change, so it
    // stays silent.
    EXPECT_EQ(RectEvents(), std::vector<std::string>({ "child:Dimensions" }));

    RectTransform* other = MakeRect("other");
    other->SetLocalPosition(Vector3f(30, 40, 0));
    Vector3f worldBefore;
    Vector2f sizeBefore;
    child->GetWorldSpace(worldBefore, sizeBefore);
    // The new parent is 100 by 100 where the old one was 200 by 100. A plain layout against it
    // would resize the stretched child, so keeping the world size requires adjusted layout values.
    ASSERT_TRUE(child->SetParent(other, kSetParentKeepWorld));
    Vector3f worldAfter;
    Vector2f sizeAfter;
    child->GetWorldSpace(worldAfter, sizeAfter);
    EXPECT_NEAR(worldAfter.x, worldBefore.x, 1e-4f);
    EXPECT_NEAR(worldAfter.y, worldBefore.y, 1e-4f);
    EXPECT_NEAR(sizeAfter.x, sizeBefore.x, 1e-4f);
    EXPECT_NEAR(sizeAfter.y, sizeBefore.y, 1e-4f);
}

// Adding a rect transform to an object with a plain transform replaces it:
// the anchored position comes from the old local position, the children
// stay; destroying the rect component itself tells the subtree.
TEST_F(RectTransformTest, ARectTransformReplacesAPlainOne)
{
    Transform* plain = Make("obj", false);
    Transform* child = Make("child", false, plain);
    plain->SetLocalPosition(Vector3f(3, 4, 5));
    // Fetched before the replacement, because `plain` must not be used once the rect transform has
    // taken its place.
    GameObject& go = plain->GetGameObject();
    Zelto::Component* added = AddComponent(go, "RectTransform");
    ASSERT_NE(added, nullptr);
    RectTransform* rect = go.QueryComponent<RectTransform>();
    ASSERT_EQ(rect, added);
    // The replacement takes over the first component slot instead of being appended after the
    // recorder.
    EXPECT_EQ(&go.GetComponentAtIndex(0), rect);
    EXPECT_FLOAT_EQ(rect->GetAnchoredPosition().x, 3);
    EXPECT_FLOAT_EQ(rect->GetAnchoredPosition().y, 4);
    // The anchored position holds only x and y, so z has to be carried over separately.
    EXPECT_EQ(rect->GetLocalPosition(), Vector3f(3, 4, 5));
    EXPECT_EQ(child->GetParent(), rect);
    EXPECT_EQ(CheckHierarchyInvariants(*rect->GetTransformAccess().hierarchy), "");

    RectEvents().clear();
    // Runs the removal step for this one component while the object itself stays alive for
    // teardown.
    rect->Deactivate(kWillDestroySingleComponentDeactivate);
    // The removed object hears of it before its child, the reverse of the order for size changes.
    // The child has only a plain transform and is told all the same.
    EXPECT_EQ(RectEvents(), std::vector<std::string>({ "obj:Removed", "child:Removed" }));
}

TEST_F(RectTransformTest, LocalZIsKeptApartFromTheLayout)
{
    RectTransform* rect = MakeRect("rect");
    rect->SetAnchoredPosition(Vector2f(1, 2));
    rect->SetLocalPositionZ(7);
    EXPECT_FLOAT_EQ(rect->GetLocalPositionZ(), 7);
    // Setting z alone must neither disturb x and y, which come from the anchored position, nor be
    // lost when they are computed.
    EXPECT_EQ(rect->GetLocalPosition(), Vector3f(1, 2, 7));
}
