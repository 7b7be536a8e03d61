/*
 * Checks how a game object treats its components: activation through a hierarchy, lookup, message
 * delivery, tag lists and the serialized form. The component classes defined here write what
 * happens to them into one shared log, and many tests pass by comparing that log, entry by entry,
 * with an expected order. The fixture brings up the object system, empties the log and keeps a
 * list of the objects to destroy. A test builds its scene, empties the log again so that building
 * leaves no entries, acts once and compares. Hooks on the logging component let a test change the
 * scene from inside a callback.
 */
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectFileForms.h"
#include "Runtime/BaseClasses/Tests/TagManagerFileForms.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/FakeGameObjectHierarchy.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    // Built on first use, so it exists whenever a callback first writes to it. It outlives each
    // test, and entries stay until somebody clears them.
    std::vector<std::string>& Log()
    {
        static std::vector<std::string> s_Log;
        return s_Log;
    }
}

// Logs what it is told: awake (with mode), deactivation and the messages its
// class handles.
class LoggingComponent : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(LoggingComponent, Zelto::Component)
public:
    LoggingComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}

    // Runs as class set-up because the class is registered with kTypeHasInitializeClass. Handlers
    // are registered for the type, not for an instance, so every component of the class shares
    // them.
    static void InitializeClass()
    {
        // No parameter type is given because the layer message has none. A type named here would
        // fail the match when callbacks are resolved, as GeneralComponent's registration does.
        RegisterMessageMethod<LoggingComponent, &LoggingComponent::OnLayerChanged>(kLayerChanged);
        // The bool has to equal the message's own parameter type, and OnPause then reads
        // data.boolValue.
        RegisterMessageMethod<LoggingComponent, &LoggingComponent::OnPause>(*MessageIdentifier::Find("OnApplicationPause"),
                                                                            Zelto::Type::FindTypeByName("bool"));
    }

    // Writes the mode as a number, so an awake caused by activation reads "c1:Awake8". The entry
    // comes before the hook, which keeps the log in call order when the hook itself causes more
    // calls.
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        if (m_LogAwake)
            Log().push_back(m_Label + ":Awake" + std::to_string(int(mode)));
        if (m_OnAwake)
            m_OnAwake(*this);
    }
    // Logs first, then runs the hook, which may call back into the game object that is still being
    // deactivated.
    void Deactivate(DeactivateOperation) override
    {
        Log().push_back(m_Label + ":Deactivate");
        if (m_OnDeactivate)
            m_OnDeactivate(*this);
    }
    // The hook comes last because it may remove this component from its game object or destroy the
    // game object. Nothing here touches the owner after it returns.
    void OnLayerChanged(MessageData&)
    {
        Log().push_back(m_Label + ":Layer");
        if (m_OnMessage)
            m_OnMessage(*this);
    }
    // The parameter becomes part of the entry, for example "base:Pause1" for true and "a:Pause0"
    // for false.
    void OnPause(MessageData& data) { Log().push_back(m_Label + ":Pause" + (data.data.boolValue ? "1" : "0")); }
    // Hands out whatever the test put in m_Supported. Writing that field tells the game object
    // nothing; it has to be marked dirty, or its component list has to change, before the mask is
    // asked for again.
    uint32_t CalculateSupportedMessages() override { return m_Supported; }
    // Keeps the mask the game object reports back, which is the union over its components and not
    // just this one's share.
    void SupportedMessagesDidChange(uint32_t mask) override { m_SeenMask = mask; }

    std::string m_Label;
    // Switched off for components added in the middle of a delivery, so that the compared log
    // holds message entries only.
    bool m_LogAwake = true;
    uint32_t m_Supported = 0;
    uint32_t m_SeenMask = 0;
    // Plain function pointers, so only lambdas without captures fit; what a hook needs travels
    // through m_User. Null means that the callback just logs.
    void (*m_OnAwake)(LoggingComponent&) = nullptr;
    void (*m_OnDeactivate)(LoggingComponent&) = nullptr;
    void (*m_OnMessage)(LoggingComponent&) = nullptr;
    // Not owned, and its type is known only to the hook that casts it: the component to destroy in
    // one test, the fixture's object list in another.
    void* m_User = nullptr;
};

// Registers nothing: inherits the handlers of its base.
class DerivedLoggingComponent : public LoggingComponent
{
    ZELTO_DECLARE_OBJECT(DerivedLoggingComponent, LoggingComponent)
public:
    DerivedLoggingComponent(MemLabelId label, ObjectCreationMode mode) : LoggingComponent(label, mode) {}
};

// Handles no message.
class SilentComponent : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(SilentComponent, Zelto::Component)
public:
    SilentComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode) override { ++s_Awakes; }
    static inline int s_Awakes = 0;
};

// Receives every script message through one general callback, as script
// components do, and registers the layer message with the wrong parameter.
class GeneralComponent : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(GeneralComponent, Zelto::Component)
public:
    GeneralComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    // Sets up two routes into one class: a general callback for script messages and a typed
    // handler for the layer message whose type is wrong on purpose.
    static void InitializeClass()
    {
        // The second callback accepts whatever it is asked about, yet the class does not hear
        // everything: the message tests expect no entry from it for OnDidModifyMesh or for the
        // layer message.
        MessageHandler::Get().RegisterAllMessagesCallback(
            TypeOf<GeneralComponent>(),
            [](void* receiver, int id, MessageData&) {
                // The general callback gets only a message number, so the name for the log is
                // looked up in the handler's table.
                Log().push_back(std::string("General:") + MessageHandler::Get().MessageIDToMessageIdentifier(id)->GetName());
                (void)receiver;
            },
            [](void*, int, MessageData&) { return true; });
        // Claims an int for a message that has no parameter. Resolution has to drop this handler;
        // were it ever called, "General:WrongLayerHandler" would appear and break the exact log
        // comparisons.
        MessageHandler::Get().RegisterMessageCallback(
            TypeOf<GeneralComponent>(), kLayerChanged, [](void*, int, MessageData&) { Log().push_back("General:WrongLayerHandler"); },
            Zelto::Type::FindTypeByName("int"));
    }
};

// Only the two classes that define InitializeClass carry the flag for it. DerivedLoggingComponent
// registers with kTypeNoFlags and must get its handlers through its base type, which is what the
// message tests check.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LoggingComponent)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(DerivedLoggingComponent)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(SilentComponent)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GeneralComponent)
ZELTO_REGISTER_CLASS(LoggingComponent, "LoggingComponent", "", 1900201, kTypeHasInitializeClass)
ZELTO_REGISTER_CLASS(DerivedLoggingComponent, "DerivedLoggingComponent", "", 1900202, kTypeNoFlags)
ZELTO_REGISTER_CLASS(SilentComponent, "SilentComponent", "", 1900203, kTypeNoFlags)
ZELTO_REGISTER_CLASS(GeneralComponent, "GeneralComponent", "", 1900204, kTypeHasInitializeClass)

namespace
{
    // Owns the objects a test makes. A test that destroys one of them itself takes it out of
    // m_Objects, so that tear-down does not handle it again.
    class GameObjectTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Has to come before the first Produce and before messages are looked up by name,
            // since class set-up registers the handlers.
            EnsureObjectSystemInitialized();
            Log().clear();
        }
        // Works from front to back. Components are inserted at the front and game objects
        // appended, so components go before their owners. Tests with a table of cases also call
        // this between cases.
        void TearDown() override
        {
            for (Object* o : m_Objects)
                if (Object::IDToPointer(o->GetInstanceID()) == o)
                    DestroySingleObject(o);
        }

        // The object starts self-inactive, so the test chooses the moment its components are
        // awakened. Appending it keeps it behind the components in the destruction order.
        GameObject* MakeGameObject(const char* name)
        {
            GameObject* g = Object::Produce<GameObject>();
            g->Reset();
            g->SetName(name);
            g->SetSelfActive(false);
            m_Objects.push_back(g);
            return g;
        }
        // Needs a class with m_Label, so LoggingComponent or one derived from it. The label is set
        // before the component is added, so that anything logged while adding already carries it.
        template<class T = LoggingComponent>
        T* AddLogging(GameObject* g, const char* label)
        {
            T* c = Object::Produce<T>();
            c->m_Label = label;
            g->AddComponentInternal(c);
            m_Objects.insert(m_Objects.begin(), c);
            return c;
        }
        // The same for classes without a label, with the same place at the front of the
        // destruction list.
        template<class T>
        T* Add(GameObject* g)
        {
            T* c = Object::Produce<T>();
            g->AddComponentInternal(c);
            m_Objects.insert(m_Objects.begin(), c);
            return c;
        }
        // Order matters: components first, game objects last. Code that adds to it from a hook
        // keeps to this by inserting at the beginning.
        std::vector<Object*> m_Objects;
    };
}

// Each case builds the same four objects anew, performs one action and compares the whole log, so
// an extra call fails as surely as a missing one.
TEST_F(GameObjectTest, ActivationTellsComponentsInHierarchyOrder)
{
    // P has children C1 (with child G) and C2; each logs as its name.
    struct Case
    {
        const char* what;
        void (*act)(std::map<std::string, GameObject*>&);
        std::vector<std::string> expected;
    };
    // Trace of the first case: P descends to C1 and from there to G, so "g" is logged first, then
    // "c1", then C2's two components in the order they were added, and "p" last. Deactivation runs
    // in the same order, not in reverse. Where the parent is inactive, Activate changes only the
    // object's own flag and no component is told.
    const Case kCases[] = {
        {"activating the root awakens the deepest first, the root last",
         [](std::map<std::string, GameObject*>& g) { g["P"]->Activate(); },
         {"g:Awake8", "c1:Awake8", "c2a:Awake8", "c2b:Awake8", "p:Awake8"}},
        {"deactivating the root tells the deepest first, the root last",
         [](std::map<std::string, GameObject*>& g) { g["P"]->Activate(); Log().clear(); g["P"]->Deactivate(); },
         {"g:Deactivate", "c1:Deactivate", "c2a:Deactivate", "c2b:Deactivate", "p:Deactivate"}},
        {"deactivating a child leaves its parent and sibling alone",
         [](std::map<std::string, GameObject*>& g) { g["P"]->Activate(); Log().clear(); g["C1"]->Deactivate(); },
         {"g:Deactivate", "c1:Deactivate"}},
        {"an inactive child stays asleep when its parent activates",
         [](std::map<std::string, GameObject*>& g) { g["C2"]->SetSelfActive(false); g["P"]->Activate(); },
         {"g:Awake8", "c1:Awake8", "p:Awake8"}},
        {"activating a child of an inactive parent tells nobody",
         [](std::map<std::string, GameObject*>& g) { g["G"]->Activate(); g["G"]->Deactivate(); g["G"]->Activate(); },
         {}},
        {"activating an active object again tells nobody",
         [](std::map<std::string, GameObject*>& g) { g["P"]->Activate(); Log().clear(); g["P"]->Activate(); },
         {}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so links do not pile up. It goes out of scope after the
        // TearDown call at the end of the loop body, so the objects are destroyed with its hooks
        // still installed.
        FakeGameObjectHierarchy hierarchy;
        std::map<std::string, GameObject*> g;
        for (const char* name : {"P", "C1", "C2", "G"})
            g[name] = MakeGameObject(name);
        // The order of linking is the order of the children: C1 and everything below it come
        // before C2.
        hierarchy.Link(g["C1"], g["P"]);
        hierarchy.Link(g["C2"], g["P"]);
        hierarchy.Link(g["G"], g["C1"]);
        // Children are self-active; the root is not yet.
        for (const char* name : {"C1", "C2", "G"})
            g[name]->SetSelfActive(true);
        // Components are added root first, which is not the expected log order, so a pass cannot
        // come from creation order. C2 gets two, to show the order within one object.
        AddLogging(g["P"], "p");
        AddLogging(g["C1"], "c1");
        AddLogging(g["C2"], "c2a");
        AddLogging(g["C2"], "c2b");
        AddLogging(g["G"], "g");
        Log().clear();
        c.act(g);
        EXPECT_EQ(c.expected, Log());
        // Destroys this case's objects now. Clearing the list afterwards leaves the fixture's own
        // tear-down nothing to handle twice.
        TearDown();
        m_Objects.clear();
    }
}

TEST_F(GameObjectTest, ActiveInHierarchyFollowsTheParentAndPersistence)
{
    FakeGameObjectHierarchy hierarchy;
    GameObject* parent = MakeGameObject("Parent");
    GameObject* child = MakeGameObject("Child");
    hierarchy.Link(child, parent);
    // The child's own flag is on from here to the end. Only the parent changes, so each later
    // change of IsActive on the child comes from the hierarchy.
    child->SetSelfActive(true);
    EXPECT_TRUE(child->IsSelfActive());
    EXPECT_FALSE(child->IsActive());
    parent->Activate();
    EXPECT_TRUE(child->IsActive());
    parent->Deactivate();
    EXPECT_FALSE(child->IsActive());
    EXPECT_TRUE(child->IsSelfActive());

    // An asset's game object is never active.
    GameObject* asset = MakeGameObject("Asset");
    // Persistence is what marks the object as an asset here. Its own flag can still be set, but
    // IsActive stays false.
    asset->SetIsPersistent(true);
    asset->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    asset->SetSelfActive(true);
    EXPECT_TRUE(asset->IsSelfActive());
    EXPECT_FALSE(asset->IsActive());
    asset->SetIsPersistent(false);
}

TEST_F(GameObjectTest, ASecondActivationDuringOneIsRefused)
{
    GameObject* g = MakeGameObject("Busy");
    LoggingComponent* c = AddLogging(g, "c");
    g->Activate();
    Log().clear();
    // Set after the first activation, so it fires in the middle of Deactivate and asks for the
    // opposite change while the first is still running.
    c->m_OnDeactivate = [](LoggingComponent& self) { self.GetGameObject().Activate(); };
    ScopedLogCapture capture;
    g->Deactivate();
    EXPECT_TRUE(capture.Contains("GameObject is already being activated or deactivated."));
    EXPECT_EQ((std::vector<std::string>{"c:Deactivate"}), Log());
    // The refused call must not disturb the outer one: the state returns to idle, and the object
    // can be activated again later.
    EXPECT_EQ(GameObject::kNotActivating, g->GetActivationState());
}

TEST_F(GameObjectTest, AComponentDestroyedByAnEarlierAwakeIsNotAwakened)
{
    GameObject* g = MakeGameObject("Awake");
    LoggingComponent* first = AddLogging(g, "first");
    LoggingComponent* second = AddLogging(g, "second");
    first->m_User = second;
    // Acts once, and only while the object is active; m_User is set to null before anything is
    // destroyed. The victim sits at index 1 and leaves the component list before it is destroyed,
    // so the activation loop must cope with a list that shrinks from two to one.
    first->m_OnAwake = [](LoggingComponent& self) {
        if (self.m_User == nullptr || !self.GetGameObjectPtr()->IsActive())
            return;
        LoggingComponent* victim = static_cast<LoggingComponent*>(self.m_User);
        self.m_User = nullptr;
        self.GetGameObject().RemoveComponentAtIndex(1);
        DestroySingleObject(victim);
    };
    // The hook will free this component, so the fixture must not hold it any longer.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<Object*>(second)));
    Log().clear();
    g->Activate();
    EXPECT_EQ((std::vector<std::string>{"first:Awake8"}), Log());
    EXPECT_EQ(1, g->GetComponentCount());
}

TEST_F(GameObjectTest, ADestroyingObjectCannotBeActivated)
{
    GameObject* g = MakeGameObject("Doomed");
    AddLogging(g, "c");
    // Marks the object as being destroyed without freeing it, so it can still be queried here and
    // is destroyed by the fixture.
    g->WillDestroyGameObject();
    EXPECT_TRUE(g->IsDestroying());
    ScopedLogCapture capture;
    g->Activate();
    EXPECT_TRUE(capture.Contains("GameObjects can not be made active when they are being destroyed."));
    EXPECT_FALSE(g->IsActive());
}

TEST_F(GameObjectTest, ComponentsAreFoundByTypeWithoutBeingTouched)
{
    GameObject* g = MakeGameObject("Finder");
    // The resulting indices are silent 0, derived 1 and logging 2, and the checks below rely on
    // them.
    SilentComponent* silent = Add<SilentComponent>(g);
    DerivedLoggingComponent* derived = AddLogging<DerivedLoggingComponent>(g, "d");
    LoggingComponent* logging = AddLogging(g, "l");
    // A query by type takes the first component that is of the type or derives from it: Component
    // gives index 0, and LoggingComponent gives the derived one at index 1, ahead of the exact
    // match at 2. Only the exact query reaches index 2. An unrelated type or null gives null.
    EXPECT_EQ(silent, g->QueryComponentByType(TypeOf<Zelto::Component>()));
    EXPECT_EQ(derived, g->QueryComponent<LoggingComponent>());
    EXPECT_EQ(logging, g->QueryComponentByExactType(TypeOf<LoggingComponent>()));
    EXPECT_EQ(derived, g->QueryComponentByExactType(TypeOf<DerivedLoggingComponent>()));
    EXPECT_EQ(nullptr, g->QueryComponent<GeneralComponent>());
    EXPECT_EQ(nullptr, g->QueryComponentByType(TypeOf<GameObject>()));
    EXPECT_EQ(nullptr, g->QueryComponentByType(nullptr));
    EXPECT_EQ(1, g->GetComponentIndex(derived));
    EXPECT_EQ(-1, g->GetComponentIndex(nullptr));
    EXPECT_EQ(g, &logging->GetGameObject());
    EXPECT_EQ(int32_t(TypeOf<LoggingComponent>()->GetRuntimeTypeIndex()), g->GetComponentTypeIndexAtIndex(2));

    // Removal tells the remaining components and unhooks the removed one.
    Log().clear();
    // The others move down: derived goes from index 1 to 0. The removed component is only
    // detached, not destroyed, and its owner pointer becomes null.
    g->RemoveComponentAtIndex(0);
    EXPECT_EQ(nullptr, silent->GetGameObjectPtr());
    EXPECT_EQ(2, g->GetComponentCount());
    EXPECT_EQ(derived, &g->GetComponentAtIndex(0));
    // An index past the end changes nothing.
    g->RemoveComponentAtIndex(7);
    EXPECT_EQ(2, g->GetComponentCount());
}

TEST_F(GameObjectTest, NamesLayersTagsAndHideFlags)
{
    GameObject* g = MakeGameObject("Face");
    LoggingComponent* c = AddLogging(g, "c");
    // A component has no name of its own: it reads and writes the name of its game object. Without
    // an owner it answers with its class name, and SetName has no effect.
    EXPECT_STREQ("Face", c->GetName());
    c->SetName("Lips");
    EXPECT_STREQ("Lips", g->GetName());
    SilentComponent* loose = Object::Produce<SilentComponent>();
    m_Objects.push_back(loose);
    EXPECT_STREQ("SilentComponent", loose->GetName());
    loose->SetName("Ignored");
    EXPECT_STREQ("SilentComponent", loose->GetName());

    Log().clear();
    // The two values just outside the range. Each is logged and refused before anything changes,
    // so the layer stays 0 and no layer message goes out.
    for (int bad : {32, -1})
    {
        ScopedLogCapture capture;
        g->SetLayer(bad);
        EXPECT_TRUE(capture.Contains("The layer needs to be in the range [0...31]"));
    }
    EXPECT_EQ(0u, g->GetLayer());
    EXPECT_TRUE(Log().empty());
    g->SetLayer(31);
    EXPECT_EQ(31u, g->GetLayer());
    EXPECT_EQ((std::vector<std::string>{"c:Layer"}), Log());

    // Flags reach the components already there, and one added later takes them over too.
    g->SetHideFlags(Object::kHideInHierarchy);
    EXPECT_EQ(Object::kHideInHierarchy, c->GetHideFlags());
    SilentComponent* late = Add<SilentComponent>(g);
    EXPECT_EQ(Object::kHideInHierarchy, late->GetHideFlags());

    {
        ScopedLogCapture capture;
        c->SetEnabled(false);
        EXPECT_TRUE(capture.Contains("Component of class 'LoggingComponent' does not support SetEnabled calls."));
    }
}

TEST_F(GameObjectTest, ActiveObjectsAreListedByTagInActivationOrder)
{
    GameObjectManager* manager = GetGameObjectManagerPtr();
    ASSERT_NE(nullptr, manager);
    GameObject* first = MakeGameObject("First");
    GameObject* second = MakeGameObject("Second");
    GameObject* tagged = MakeGameObject("Tagged");
    // Tagged before it is activated, so it goes straight to the tagged list.
    tagged->SetTag(5);
    // Activated in the opposite order to creation, so the comparison of positions shows that the
    // list follows activation.
    second->Activate();
    first->Activate();
    tagged->Activate();
    dynamic_array<GameObject*> untaggedList(kMemBaseObject), taggedList(kMemBaseObject);
    manager->Collect(manager->GetUntaggedList(), untaggedList);
    manager->Collect(manager->GetTaggedList(), taggedList);
    // Gives the index in the list, or the list's length when the object is not in it.
    auto position = [](const dynamic_array<GameObject*>& list, GameObject* g) { return std::find(list.begin(), list.end(), g) - list.begin(); };
    EXPECT_LT(position(untaggedList, second), position(untaggedList, first));
    EXPECT_EQ(untaggedList.end(), std::find(untaggedList.begin(), untaggedList.end(), tagged));
    EXPECT_NE(taggedList.end(), std::find(taggedList.begin(), taggedList.end(), tagged));

    // A new tag on an active object has to move it to the other list at once, without another
    // activation.
    first->SetTag(3);
    // Emptied before each new collection, so a pointer left from the last one cannot satisfy the
    // check.
    taggedList.clear();
    manager->Collect(manager->GetTaggedList(), taggedList);
    EXPECT_NE(taggedList.end(), std::find(taggedList.begin(), taggedList.end(), first));
    second->Deactivate();
    untaggedList.clear();
    manager->Collect(manager->GetUntaggedList(), untaggedList);
    EXPECT_EQ(untaggedList.end(), std::find(untaggedList.begin(), untaggedList.end(), second));
    // Destroying an active object takes it off the list.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<Object*>(first)));
    DestroySingleObject(first);
    taggedList.clear();
    manager->Collect(manager->GetTaggedList(), taggedList);
    EXPECT_EQ(taggedList.end(), std::find(taggedList.begin(), taggedList.end(), static_cast<GameObject*>(first)));
}

TEST_F(GameObjectTest, SupportedMessagesAreTheUnionOfTheComponents)
{
    GameObject* g = MakeGameObject("Mask");
    LoggingComponent* a = AddLogging(g, "a");
    a->m_Supported = 1;
    // Needed because only the component's field changed, which the game object cannot notice by
    // itself.
    g->SetSupportedMessagesDirty();
    EXPECT_EQ(1u, g->GetSupportedMessages());
    EXPECT_EQ(1u, a->m_SeenMask);
    // Made by hand rather than with AddLogging, because the mask must be set before the component
    // is added. Adding then gives 1 | 4 = 5 with no dirty call, and both components are told 5.
    LoggingComponent* b = Object::Produce<LoggingComponent>();
    m_Objects.insert(m_Objects.begin(), b);
    b->m_Supported = 4;
    g->AddComponentInternal(b);
    EXPECT_EQ(5u, g->GetSupportedMessages());
    EXPECT_EQ(5u, a->m_SeenMask);
    EXPECT_EQ(5u, b->m_SeenMask);
    // Takes out the component that gave bit 1, so only the 4 remains: the union is computed
    // afresh, not just added to.
    g->RemoveComponentAtIndex(0);
    EXPECT_EQ(4u, g->GetSupportedMessages());
}

// --- Messages ----------------------------------------------------------------

TEST_F(GameObjectTest, MessagesReachOnlyTheClassesThatHandleThem)
{
    GameObject* g = MakeGameObject("Receiver");
    // Indices from here on: silent 0, base 1, derived 2, general 3.
    Add<SilentComponent>(g);
    AddLogging(g, "base");
    AddLogging<DerivedLoggingComponent>(g, "derived");
    Add<GeneralComponent>(g);
    Log().clear();

    MessageData pause = MessageData::FromBool(true);
    g->SendMessageAny(*MessageIdentifier::Find("OnApplicationPause"), pause);
    // The derived class inherits its base's handler; the general callback
    // takes script messages.
    EXPECT_EQ((std::vector<std::string>{"base:Pause1", "derived:Pause1", "General:OnApplicationPause"}), Log());

    // Not for scripts and handled by nobody: reaches no component.
    Log().clear();
    MessageData none;
    // WillHandleMessage must agree with what delivery does: false for this message, true for the
    // pause message.
    g->SendMessageAny(*MessageIdentifier::Find("OnDidModifyMesh"), none);
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(g->WillHandleMessage(*MessageIdentifier::Find("OnDidModifyMesh")));
    EXPECT_TRUE(g->WillHandleMessage(*MessageIdentifier::Find("OnApplicationPause")));

    // The general component registered the layer message with another
    // parameter type: logged at resolution and never called.
    Log().clear();
    g->SetLayer(3);
    EXPECT_EQ((std::vector<std::string>{"base:Layer", "derived:Layer"}), Log());
    // The mismatched handler is gone from the table after resolution, while the derived class has
    // an entry although it registered nothing.
    EXPECT_FALSE(MessageHandler::Get().HasMessageCallback(TypeOf<GeneralComponent>()->GetRuntimeTypeIndex(), kLayerChanged.GetMessageID()));
    EXPECT_TRUE(MessageHandler::Get().HasMessageCallback(TypeOf<DerivedLoggingComponent>()->GetRuntimeTypeIndex(), kLayerChanged.GetMessageID()));

    // One object only.
    Log().clear();
    // Index 1 handles the message and logs it; index 0 has no handler, and nothing happens. The
    // derived component on the same object hears neither call.
    SendMessageDirect(g->GetComponentAtIndex(1), kLayerChanged, none);
    SendMessageDirect(g->GetComponentAtIndex(0), kLayerChanged, none);
    EXPECT_EQ((std::vector<std::string>{"base:Layer"}), Log());

    // Through a component: to its game object's components.
    Log().clear();
    // The component at index 0 handles nothing itself but passes the message to its whole game
    // object, so base and derived both log it.
    static_cast<Zelto::Component&>(g->GetComponentAtIndex(0)).SendMessageAny(kLayerChanged, none);
    EXPECT_EQ(2u, Log().size());
}

TEST_F(GameObjectTest, AParameterMismatchIsReportedWhenResolving)
{
    ScopedLogCapture capture;
    // Classes were set up before the capture began, so the callbacks are resolved once more to
    // bring out the report. In its text the handler's type comes first and the message's second;
    // null stands for no parameter.
    MessageHandler::Get().ResolveCallbacks();
    EXPECT_TRUE(capture.Contains("The message: OnLayersChanged in the class with type index: "));
    EXPECT_TRUE(capture.Contains("uses a parameter type that is different from the message's parameter type: int != null."));
}

TEST_F(GameObjectTest, EveryActiveObjectCanBeToldAtOnce)
{
    GameObject* active = MakeGameObject("Active");
    GameObject* inactive = MakeGameObject("Inactive");
    AddLogging(active, "a");
    AddLogging(inactive, "i");
    active->Activate();
    Log().clear();
    // Both objects have a component that handles the message, so only activity can explain the
    // single entry.
    SendMessageToEveryone(*MessageIdentifier::Find("OnApplicationPause"), MessageData::FromBool(false));
    EXPECT_EQ((std::vector<std::string>{"a:Pause0"}), Log());
}

TEST_F(GameObjectTest, ComponentsChangedDuringDispatchAreServedOnce)
{
    struct Case
    {
        const char* what;
        void (*onMessage)(LoggingComponent&);
        std::vector<std::string> expected;
    };
    // Each case changes the component list while the list is being walked. The rule: whoever is
    // still on the object is served exactly once, newcomers included, and whoever was removed
    // before its turn is not served.
    const Case kCases[] = {
        {"a component inserted before the receiver",
         [](LoggingComponent& self) {
             // All three components share the hook, so it picks its moment by label. The newcomer
             // gets no hook and cannot insert again.
             if (self.m_Label != "b")
                 return;
             LoggingComponent* inserted = Object::Produce<LoggingComponent>();
             inserted->m_Label = "new";
             inserted->m_LogAwake = false;
             // m_User is the fixture's object list. The new component goes to its front, so that
             // it is destroyed with the others and before the game object.
             static_cast<std::vector<Object*>*>(self.m_User)->insert(static_cast<std::vector<Object*>*>(self.m_User)->begin(), inserted);
             // Turns [a, b, c] into [new, a, b, c] while b is being served, which moves b from
             // index 1 to 2. A walk by bare index would serve b again.
             self.GetGameObject().AddFirstTransformComponentInternal(inserted);
         },
         {"a:Layer", "b:Layer", "new:Layer", "c:Layer"}},
        {"the receiver removes the one after it",
         [](LoggingComponent& self) {
             // Removes b before its turn. It is still in the fixture's list, because removal does
             // not destroy it.
             if (self.m_Label == "a")
                 self.GetGameObject().RemoveComponentAtIndex(1);
         },
         {"a:Layer", "c:Layer"}},
        {"the receiver removes itself",
         [](LoggingComponent& self) {
             // b moves to index 0, the place just served, and must not be skipped.
             if (self.m_Label == "a")
                 self.GetGameObject().RemoveComponentAtIndex(0);
         },
         {"a:Layer", "b:Layer", "c:Layer"}},
        {"the receiver removes one already served",
         [](LoggingComponent& self) {
             // a has been served already. Its removal moves c from index 2 to 1, and c must still
             // get its turn.
             if (self.m_Label == "b")
                 self.GetGameObject().RemoveComponentAtIndex(0);
         },
         {"a:Layer", "b:Layer", "c:Layer"}},
        {"the receiver appends a component",
         [](LoggingComponent& self) {
             // Only the last component appends, so the walk has to notice a list that grows when
             // it seems finished.
             if (self.m_Label != "c")
                 return;
             LoggingComponent* appended = Object::Produce<LoggingComponent>();
             appended->m_Label = "tail";
             appended->m_LogAwake = false;
             static_cast<std::vector<Object*>*>(self.m_User)->insert(static_cast<std::vector<Object*>*>(self.m_User)->begin(), appended);
             self.GetGameObject().AddComponentInternal(appended);
         },
         {"a:Layer", "b:Layer", "c:Layer", "tail:Layer"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        GameObject* g = MakeGameObject("Busy");
        for (const char* label : {"a", "b", "c"})
        {
            LoggingComponent* component = AddLogging(g, label);
            component->m_OnMessage = c.onMessage;
            component->m_User = &m_Objects;
        }
        Log().clear();
        MessageData none;
        g->SendMessageAny(kLayerChanged, none);
        EXPECT_EQ(c.expected, Log());
        TearDown();
        m_Objects.clear();
    }
}

TEST_F(GameObjectTest, AReceiverThatDestroysTheObjectEndsTheDelivery)
{
    GameObject* g = MakeGameObject("Doomed");
    LoggingComponent* a = AddLogging(g, "a");
    LoggingComponent* b = AddLogging(g, "b");
    // Frees the game object in the middle of its own delivery. The delivery must stop without
    // reading the component list again, so b hears nothing.
    a->m_OnMessage = [](LoggingComponent& self) {
        GameObject& owner = self.GetGameObject();
        DestroySingleObject(&owner);
    };
    Log().clear();
    MessageData none;
    g->SendMessageAny(kLayerChanged, none);
    EXPECT_EQ((std::vector<std::string>{"a:Layer"}), Log());
    // The components outlive their (freed) owner in this test.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<Object*>(g)));
    DestroySingleObject(a);
    DestroySingleObject(b);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<Object*>(a)));
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<Object*>(b)));
}

// --- Serialized form -----------------------------------------------------

namespace
{
    // Writes with the flag that leaves out the links between a game object and its components.
    class ComponentLinkWriter : public StreamedBinaryWrite
    {
    public:
        // Takes the place of the base's flags for code that works with this class itself, so the
        // test hands the writer straight to Transfer instead of VirtualRedirectTransfer.
        uint32_t GetFlags() const { return kDontReadObjectsFromDiskBeforeReplacing; }
    };
}

TEST_F(GameObjectTest, TheSerializedFormRoundTripsInMemory)
{
    GameObject* source = MakeGameObject("Lips");
    LoggingComponent* a = AddLogging(source, "a");
    SilentComponent* b = Add<SilentComponent>(source);
    source->SetLayer(7);
    source->SetTag(3);
    source->SetSelfActive(true);

    StreamedBinaryWrite writer;
    source->VirtualRedirectTransfer(writer);
    GameObject* copy = MakeGameObject("");
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    copy->VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.HasFailed());
    ASSERT_EQ(2, copy->GetComponentCount());
    // References are resolved to the very same live components; nothing is cloned.
    EXPECT_EQ(a, &copy->GetComponentAtIndex(0));
    EXPECT_EQ(b, &copy->GetComponentAtIndex(1));
    // The form stores no type index, so this has to be worked out from the component while
    // reading.
    EXPECT_EQ(int32_t(TypeOf<SilentComponent>()->GetRuntimeTypeIndex()), copy->GetComponentTypeIndexAtIndex(1));
    EXPECT_EQ(7u, copy->GetLayer());
    EXPECT_EQ(3u, copy->GetTag());
    EXPECT_STREQ("Lips", copy->GetName());
    EXPECT_TRUE(copy->IsSelfActive());

    // A component's owner travels as a reference too.
    StreamedBinaryWrite componentWriter;
    a->VirtualRedirectTransfer(componentWriter);
    SilentComponent* loose = Object::Produce<SilentComponent>();
    m_Objects.insert(m_Objects.begin(), loose);
    StreamedBinaryRead componentReader(componentWriter.GetBuffer().data(), componentWriter.GetBuffer().size());
    // Another class can read these bytes because neither component class adds fields of its own.
    loose->VirtualRedirectTransfer(componentReader);
    EXPECT_EQ(source, loose->GetGameObjectPtr());

    // With the component-link flag neither link is written.
    ComponentLinkWriter withoutLinks;
    source->Transfer(withoutLinks);
    // What is missing is the component list: a 4-byte count and two references of 12 bytes, each a
    // 4-byte m_FileID and an 8-byte m_PathID, 28 bytes together.
    EXPECT_EQ(writer.GetBuffer().size() - (4 + 2 * 12), withoutLinks.GetBuffer().size());
    ComponentLinkWriter componentWithoutOwner;
    a->Transfer(componentWithoutOwner);
    EXPECT_EQ(0u, componentWithoutOwner.GetBuffer().size());
}

TEST_F(GameObjectTest, TheTypeTreeNamesTheFieldsFilesUse)
{
    GameObject* g = MakeGameObject("Tree");
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    g->VirtualRedirectTransfer(generator);
    // Name and type of each node, depth first, so a parent stands before its fields. Files are
    // matched by these strings, so a change here changes how stored data is read.
    const char* const kExpected[][2] = {
        {"Base", "GameObject"}, {"m_Component", "vector"}, {"Array", "Array"}, {"size", "int"}, {"data", "ComponentPair"},
        {"component", "PPtr<Component>"}, {"m_FileID", "int"}, {"m_PathID", "SInt64"}, {"m_Layer", "unsigned int"},
        {"m_Name", "string"}, {"Array", "Array"}, {"size", "int"}, {"data", "char"}, {"m_Tag", "UInt16"}, {"m_IsActive", "bool"},
    };
    // Must stop the test on a mismatch, since the loop uses the node's index to read the table.
    ASSERT_EQ(sizeof(kExpected) / sizeof(kExpected[0]), tree.Nodes().size());
    for (size_t i = 0; i < tree.Nodes().size(); ++i)
    {
        EXPECT_STREQ(kExpected[i][0], TypeTreeIterator(&tree, int(i)).Name()) << i;
        EXPECT_STREQ(kExpected[i][1], TypeTreeIterator(&tree, int(i)).Type()) << i;
    }
    EXPECT_EQ(6, tree.Nodes()[0].m_Version);
    // The align bit is masked out, because aligning after the field can add it to the flags given
    // for the field itself.
    EXPECT_EQ(0x10000041u, tree.Nodes()[1].m_MetaFlag & ~uint32_t(kAlignBytesFlag));
}

TEST_F(GameObjectTest, UnresolvableComponentsAreDroppedWithOneWarning)
{
    GameObject* owner = MakeGameObject("Owner");
    LoggingComponent* kept = AddLogging(owner, "kept");
    TestAsset* notAComponent = Object::Produce<TestAsset>();
    m_Objects.push_back(notAComponent);

    for (int old = 0; old < 2; ++old)
    {
        SCOPED_TRACE(old ? "version 4 pairs" : "version 6");
        TypeTree tree;
        dynamic_array<uint8_t> bytes(kMemBaseObject);
        // In order: an ID meant to match no object, a real component, an object that is no
        // component, and a null reference. Only the second may survive.
        const int32_t ids[] = {-99999998, kept->GetInstanceID(), notAComponent->GetInstanceID(), 0};
        if (old)
        {
            GameObjectFileV4 file;
            for (int32_t id : ids)
            {
                SerializedOldComponentPair pair;
                // Every old pair gets the same first value, so whether an entry is kept depends on
                // its reference alone.
                pair.first = 114;
                pair.second.m_FileID = id;
                file.components.push_back(pair);
            }
            file.name.text = "Old";
            GenerateTypeTreeTransfer generator(tree);
            // Tree and bytes come from the same struct, so the reader gets an exact description of
            // the data, whichever version it is.
            generator.TransferRoot(file);
            bytes = WriteForm(file);
        }
        else
        {
            GameObjectFileV6 file;
            for (int32_t id : ids)
            {
                SerializedComponentPair pair;
                pair.component.m_FileID = id;
                file.components.push_back(pair);
            }
            file.name.text = "New";
            GenerateTypeTreeTransfer generator(tree);
            generator.TransferRoot(file);
            bytes = WriteForm(file);
        }
        GameObject* g = MakeGameObject("");
        ScopedLogCapture capture;
        // Finds fields through the tree rather than by the current layout, which lets the same
        // object read both versions.
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        g->VirtualRedirectTransfer(reader);
        EXPECT_FALSE(reader.HasFailed());
        ASSERT_EQ(1, g->GetComponentCount());
        EXPECT_EQ(kept, &g->GetComponentAtIndex(0));
        EXPECT_STREQ(old ? "Old" : "New", g->GetName());
        int warnings = 0;
        // Counts matching lines: three entries are dropped, yet the object may warn only once.
        for (const std::string& line : capture.GetLines())
            warnings += line.find("GameObject contains a component type that is not recognized") != std::string::npos;
        EXPECT_EQ(1, warnings);
    }
}

TEST_F(GameObjectTest, ACorruptComponentCountLeavesTheListAlone)
{
    GameObject* source = MakeGameObject("Source");
    AddLogging(source, "a");
    StreamedBinaryWrite writer;
    source->VirtualRedirectTransfer(writer);
    GameObject* target = MakeGameObject("Target");
    LoggingComponent* own = AddLogging(target, "own");

    // A count whose size in bytes overflows 32 bits (times 12), a negative one, and a modest one
    // that still asks for 12000 bytes, more than the buffer has.
    for (int32_t count : {0x7ffffff0, -1, 1000})
    {
        SCOPED_TRACE(count);
        // A fresh copy for each count, so the writer's good bytes stay as they were.
        dynamic_array<uint8_t> bytes(writer.GetBuffer());
        // The component list is the first field, so its count is the first four bytes of the form.
        std::memcpy(bytes.data(), &count, sizeof(count));
        ScopedLogCapture capture;
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        target->VirtualRedirectTransfer(reader);
        EXPECT_TRUE(reader.HasFailed());
        // The target is used again for every count, so a list damaged by one failed read would
        // show up here.
        ASSERT_EQ(1, target->GetComponentCount());
        EXPECT_EQ(own, &target->GetComponentAtIndex(0));
    }
}
