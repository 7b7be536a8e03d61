#include "MakeupScripts/Compositing/TagSystem.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace TagSystemTestsFile
{
using namespace scaffoldfakes;
using Names = std::vector<std::string>;

struct TagRig
{
    FakeScene scene;
    TagSystem tags;

    FakeGameObject& Tagged(std::string_view name, std::initializer_list<std::string_view> tagTexts)
    {
        auto& object = static_cast<FakeGameObject&>(scene.CreateGameObject(name));
        Tag& tag = AddComponent<Tag>(object, tags);
        for (std::string_view text : tagTexts)
            tag.AddTag(text);
        return object;
    }
    Names Objects(std::string_view tag) const
    {
        Names names;
        for (SceneObject* object : tags.AllGameObjectsForTag(tag))
            names.emplace_back(object->GetName());
        return names;
    }
};

TEST(TagSystem, AddingATagTwiceKeepsOneEntryAndOneRegistration)
{
    TagRig rig;
    FakeGameObject& a = rig.Tagged("a", {"x", "x"});
    EXPECT_EQ(GetComponent<Tag>(a)->GetTags(), (Names{"x"}));
    EXPECT_EQ(rig.Objects("x"), (Names{"a"}));
}

TEST(TagSystem, TagsAreKeyedByTheirTextNotAHash)
{
    // "Aa" and "BB" collide under the common 31-multiplier string hash
    // (31·65 + 97 = 31·66 + 66); neither may see the other's objects.
    TagRig rig;
    rig.Tagged("a", {"Aa"});
    rig.Tagged("b", {"BB"});
    EXPECT_EQ(rig.Objects("Aa"), (Names{"a"}));
    EXPECT_EQ(rig.Objects("BB"), (Names{"b"}));
    EXPECT_TRUE(rig.Objects("aA").empty());
}

TEST(TagSystem, AwakeTrimsPresetTagsButAddTagKeepsBlanks)
{
    TagRig rig;
    auto& object = static_cast<FakeGameObject&>(rig.scene.CreateGameObject("preset"));
    object.active = false; // Awake waits for activation, as for scene data
    Tag& tag = AddComponent<Tag>(object, rig.tags);
    tag.EditTags().push_back("  padded\t");
    object.SetActive(true);
    EXPECT_EQ(tag.GetTags(), (Names{"padded"}));
    EXPECT_EQ(rig.Objects("padded"), (Names{"preset"}));

    tag.AddTag(" kept ");
    EXPECT_EQ(rig.Objects(" kept "), (Names{"preset"}));
    EXPECT_TRUE(rig.Objects("kept").empty());
}

TEST(TagSystem, DisablingUnregistersAndReenablingAppendsAtTheEnd)
{
    TagRig rig;
    FakeGameObject& a = rig.Tagged("a", {"x"});
    rig.Tagged("b", {"x"});
    a.SetActive(false);
    EXPECT_EQ(rig.Objects("x"), (Names{"b"}));
    a.SetActive(true);
    EXPECT_EQ(rig.Objects("x"), (Names{"b", "a"}));

    rig.scene.Named("b")->SetActive(false);
    a.SetActive(false);
    EXPECT_EQ(rig.tags.GameObjectForTag("x"), nullptr);
    EXPECT_EQ(rig.tags.TagCount(), 1u); // the entry stays, empty
}

TEST(TagSystem, AddTagOnADisabledTagRegistersAtOnceAndDestroyUnregisters)
{
    TagRig rig;
    auto& object = static_cast<FakeGameObject&>(rig.scene.CreateGameObject("late"));
    object.active = false;
    Tag& tag = AddComponent<Tag>(object, rig.tags);
    tag.AddTag("x");
    EXPECT_EQ(rig.Objects("x"), (Names{"late"}));

    FakeGameObject& other = rig.Tagged("gone", {"x", "y"});
    rig.scene.Destroy(other);
    EXPECT_EQ(rig.Objects("x"), (Names{"late"}));
    EXPECT_TRUE(rig.Objects("y").empty());
}

TEST(TagSystem, RemoveTagReregistersUnderTheRemainingTags)
{
    TagRig rig;
    FakeGameObject& a = rig.Tagged("a", {"x", "y"});
    rig.Tagged("b", {"y"});
    GetComponent<Tag>(a)->RemoveTag("x");
    EXPECT_TRUE(rig.Objects("x").empty());
    // Re-registration moved a to the end of y's list.
    EXPECT_EQ(rig.Objects("y"), (Names{"b", "a"}));
    GetComponent<Tag>(a)->RemoveTag("absent"); // no change, no re-registration
    EXPECT_EQ(rig.Objects("y"), (Names{"b", "a"}));
}

TEST(TagSystem, HasTagAddsAnEmptyTagComponentWhenMissing)
{
    TagRig rig;
    auto& object = static_cast<FakeGameObject&>(rig.scene.CreateGameObject("plain"));
    Behaviour& component = AddComponent<Behaviour>(object);
    EXPECT_FALSE(HasTag(rig.tags, component, "x"));
    ASSERT_NE(GetComponent<Tag>(object), nullptr);
    EXPECT_TRUE(GetComponent<Tag>(object)->GetTags().empty());
    AddTag(rig.tags, component, "x");
    EXPECT_TRUE(HasTag(rig.tags, component, "x"));
    RemoveTag(rig.tags, component, "x");
    EXPECT_FALSE(HasTag(rig.tags, component, "x"));
}

// Two cameras on one layer, each with its own tag: each draws only its
// own objects; with A's debug on, B (after A) also draws A's objects.
struct CullingRig : TagRig
{
    FakeCamera* a = nullptr;
    FakeCamera* b = nullptr;
    TagCulling* cullA = nullptr;

    CullingRig()
    {
        a = &scene.AddCameraObject("camera A");
        b = &scene.AddCameraObject("camera B");
        cullA = &AddComponent<TagCulling>(a->object, tags);
        cullA->RenderTag = "x";
        AddComponent<TagCulling>(b->object, tags).RenderTag = "y";
        for (const char* name : {"x1", "x2"})
            Renderable(name, "x");
        Renderable("y1", "y");
    }
    void Renderable(std::string_view name, std::string_view tag)
    {
        FakeGameObject& object = Tagged(name, {tag});
        object.AddMeshRenderer()->SetEnabled(false);
        object.layer = 9;
    }
};

TEST(TagCulling, EachCameraDrawsOnlyItsTaggedObjects)
{
    CullingRig rig;
    EXPECT_EQ(rig.scene.Render(*rig.a), (Names{"x1", "x2"}));
    EXPECT_EQ(rig.scene.Render(*rig.b), (Names{"y1"}));
    // Every tagged renderer is off again after its camera rendered, also one
    // that was on before the render.
    rig.scene.Named("x1")->Renderer()->enabled = true;
    rig.scene.Render(*rig.a);
    for (const char* name : {"x1", "x2", "y1"})
        EXPECT_FALSE(rig.scene.Named(name)->Renderer()->enabled) << name;
}

TEST(TagCulling, DebugKeepsRenderersOnForLaterCameras)
{
    CullingRig rig;
    rig.cullA->debug = true;
    rig.scene.Render(*rig.a);
    EXPECT_EQ(rig.scene.Render(*rig.b), (Names{"x1", "x2", "y1"}));
}

TEST(TagCulling, SkipsObjectsWithoutRenderersAndRespectsTheLayerMask)
{
    CullingRig rig;
    rig.Tagged("bare", {"x"}); // no renderer: skipped, no failure
    rig.a->cullingMask = 1 << 8;
    EXPECT_TRUE(rig.scene.Render(*rig.a).empty());
    rig.a->cullingMask = 1 << 9;
    EXPECT_EQ(rig.scene.Render(*rig.a), (Names{"x1", "x2"}));
}
// The end of a render switches back what the registry holds then: the
// cull's renderers while nothing changed, and afresh after a registration
// or the camera's tag changed during the render. Frame after frame each
// camera draws the same objects.
TEST(TagCulling, ARenderEndsWithTheTagsRenderersAsTheyAreThen)
{
    CullingRig rig;
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(rig.scene.Render(*rig.a), (Names{"x1", "x2"})) << frame;
        EXPECT_EQ(rig.scene.Render(*rig.b), (Names{"y1"})) << frame;
    }

    // Tagged during A's render (its renderer on): off after it.
    rig.cullA->OnPreCull();
    FakeGameObject& late = rig.Tagged("late", {"x"});
    late.AddMeshRenderer();
    ASSERT_TRUE(late.Renderer()->enabled);
    rig.cullA->OnPostRender();
    for (const char* name : {"x1", "x2", "late"})
        EXPECT_FALSE(rig.scene.Named(name)->Renderer()->enabled) << name;

    // The camera's tag changed during the render: y's renderers are reset.
    rig.scene.Named("y1")->Renderer()->enabled = true;
    rig.cullA->OnPreCull();
    rig.cullA->RenderTag = "y";
    rig.cullA->OnPostRender();
    EXPECT_FALSE(rig.scene.Named("y1")->Renderer()->enabled);
    EXPECT_TRUE(rig.scene.Named("x1")->Renderer()->enabled) << "no longer this camera's tag";
    rig.cullA->RenderTag = "x";

    // An object destroyed during the render is left alone, the rest reset.
    rig.cullA->OnPreCull();
    rig.scene.Destroy(*rig.scene.Named("x2"));
    rig.cullA->OnPostRender();
    EXPECT_FALSE(rig.scene.Named("x1")->Renderer()->enabled);
    EXPECT_FALSE(rig.scene.Named("late")->Renderer()->enabled);
    EXPECT_EQ(rig.scene.Render(*rig.a), (Names{"x1", "late"}));
    EXPECT_EQ(rig.scene.Render(*rig.b), (Names{"y1"}));
}

// A camera keeps its tag's list from one render to the next, so every
// change between two renders must reach the next one: each case renders
// both cameras (twice, so anything kept is in use), changes one thing and
// renders again.
TEST(TagCulling, AChangeBetweenRendersReachesTheNextRender)
{
    struct Case
    {
        const char* change;
        void (*apply)(CullingRig& rig);
        Names drawnByA;
        Names drawnByB;
    };
    const Case cases[] = {
        {"nothing", [](CullingRig&) {}, {"x1", "x2"}, {"y1"}},
        {"an object tagged", [](CullingRig& rig) { rig.Renderable("x3", "x"); }, {"x1", "x2", "x3"}, {"y1"}},
        {"a tag removed", [](CullingRig& rig) { GetComponent<Tag>(*rig.scene.Named("x2"))->RemoveTag("x"); },
         {"x1"}, {"y1"}},
        {"a tag component disabled", [](CullingRig& rig) { GetComponent<Tag>(*rig.scene.Named("x1"))->SetEnabled(false); },
         {"x2"}, {"y1"}},
        {"an object destroyed", [](CullingRig& rig) { rig.scene.Destroy(*rig.scene.Named("x1")); }, {"x2"}, {"y1"}},
        {"a renderer destroyed", [](CullingRig& rig) { rig.scene.Named("x2")->renderer.reset(); }, {"x1"}, {"y1"}},
        {"a renderer replaced",
         [](CullingRig& rig) { rig.scene.Named("x2")->AddMeshRenderer()->SetEnabled(false); },
         {"x1", "x2"}, {"y1"}},
        {"a renderer added to a tagged object",
         [](CullingRig& rig) {
             FakeGameObject& bare = rig.Tagged("bare", {"x"});
             rig.scene.Render(*rig.a);
             bare.layer = 9;
             bare.AddMeshRenderer()->SetEnabled(false);
         },
         {"x1", "x2", "bare"}, {"y1"}},
        {"the camera's tag changed", [](CullingRig& rig) { rig.cullA->RenderTag = "y"; }, {"y1"}, {"y1"}},
        {"the first object of a tag nobody carried",
         [](CullingRig& rig) {
             rig.cullA->RenderTag = "z";
             rig.scene.Render(*rig.a);
             rig.Renderable("z1", "z");
         },
         {"z1"}, {"y1"}},
        {"the other camera's tag put on an object",
         [](CullingRig& rig) { GetComponent<Tag>(*rig.scene.Named("x1"))->AddTag("y"); }, {"x1", "x2"}, {"x1", "y1"}},
        {"the registry cleared", [](CullingRig& rig) { rig.tags.Clear(); }, {}, {}},
    };
    for (const Case& c : cases)
    {
        CullingRig rig;
        for (int frame = 0; frame < 2; ++frame)
        {
            ASSERT_EQ(rig.scene.Render(*rig.a), (Names{"x1", "x2"})) << c.change;
            ASSERT_EQ(rig.scene.Render(*rig.b), (Names{"y1"})) << c.change;
        }
        c.apply(rig);
        EXPECT_EQ(rig.scene.Render(*rig.a), c.drawnByA) << c.change;
        EXPECT_EQ(rig.scene.Render(*rig.b), c.drawnByB) << c.change;
        for (const auto& object : rig.scene.objects)
        {
            if (object->alive && object->renderer)
            {
                EXPECT_FALSE(object->renderer->enabled) << c.change << ": " << object->name << " left on";
            }
        }
    }
}

// The registry's change count moves with every change of a list and with
// nothing else, so a kept list is refreshed exactly when it may differ.
TEST(TagSystem, TheChangeCountMovesWithEveryListChangeOnly)
{
    TagRig rig;
    FakeGameObject& object = rig.Tagged("o", {"x"});
    Tag& tag = *GetComponent<Tag>(object);
    uint64_t seen = rig.tags.Changes();
    const auto moved = [&] {
        const bool changed = rig.tags.Changes() != seen;
        seen = rig.tags.Changes();
        return changed;
    };
    tag.AddTag("x"); // already there
    EXPECT_FALSE(moved());
    rig.tags.AddObjectForTag("x", object); // already listed
    EXPECT_FALSE(moved());
    rig.tags.RemoveObjectForTag("unknown", object);
    EXPECT_FALSE(moved());
    tag.AddTag("y");
    EXPECT_TRUE(moved());
    tag.SetEnabled(false);
    EXPECT_TRUE(moved());
    rig.tags.RemoveObjectForTag("x", object); // no longer listed
    EXPECT_FALSE(moved());
    tag.SetEnabled(true);
    EXPECT_TRUE(moved());
    rig.tags.Clear();
    EXPECT_TRUE(moved());
}
} // namespace TagSystemTestsFile
