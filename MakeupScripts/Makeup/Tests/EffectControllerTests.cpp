/*
 * Exercises the effect controller against recording fakes, from creation through display, hiding,
 * refresh and removal. Most tests create effects, empty the trace with Take, make one call and
 * compare the lines it left with an exact list, so the order of calls is part of what is checked.
 * Pipe handles count up from 101 within a rig, which is why expected lines can name them outright.
 * Since the fake scene keeps destroyed objects, names and flags remain readable after a removal.
 * Refused calls are checked for leaving no trace at all.
 */
#include "MakeupScripts/Makeup/EffectController.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace EffectControllerTestsFile
{

namespace effectcontrollertests
{
using effectcontrollerfakes::Rig;
using namespace tavrin::makeup;
using Lines = std::vector<std::string>;

// The trace shows two passes: first a colour pipe and its meshes for each element, then a finish
// copy for each colour pipe. Copy 103 is built on 101 and 104 on 102, so the colour pipes have to
// exist before the finishes. Passing no box gives the full one, [0,0,1,1].
TEST(EffectController, CreateBuildsOneColourPipePerElementAndAFinishPerElementHidden)
{
    Rig rig;
    FinishTemplateData finish{"Gloss", 0.25f, {9}};
    std::optional<EffectData> effect = rig.controller.Create(Rig::Lips({{"a", "upper"}, {"b", "lower"}}), &finish, nullptr);
    ASSERT_TRUE(effect);
    // Colour parameters carry the colour made opaque and its alpha as the
    // transparency; the finish elements follow the same rule.
    EXPECT_EQ(rig.trace.Take(), (Lines{
        "colour 101 t1 upper_a lips upper (0.8,0.2,0.3,1) alpha 0.5 [0,0,1,1]",
        "meshes upper_a lips",
        "colour 102 t2 lower_b lips lower (0.8,0.2,0.3,1) alpha 0.5 [0,0,1,1]",
        "meshes lower_b lips",
        "copy 103 t9 upper_Gloss lips upper (0,0,0,1) alpha 0.25 [0,0,1,1] on 101",
        "meshes upper_Gloss lips",
        "copy 104 t9 lower_Gloss lips lower (0,0,0,1) alpha 0.25 [0,0,1,1] on 102",
        "meshes lower_Gloss lips",
    }));
    ASSERT_EQ(effect->elements.size(), 4u);
    // The effect data keeps the finish's 0.25 as the alpha of its colour, while the pipe gets
    // alpha 1 and a separate transparency of 0.25.
    EXPECT_EQ(effect->elements[2], (ElementData{"Gloss", "upper", {0, 0, 0, 0.25f}, false, false, ""}));
    EXPECT_EQ(effect->elements[0].color, (EffectColor{0.8f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(effect->boundingBox, kFullBox);
    EXPECT_EQ(effect->name, "Red");

    SceneObject root = rig.controller.FindRoot(effect->id);
    ASSERT_NE(root, 0u);
    // The id is the root's (negative) instance id carried unsigned.
    EXPECT_EQ(effect->id, static_cast<uint32_t>(rig.scene.InstanceId(root)));
    EXPECT_GT(effect->id, 0x80000000u);
    // The name holds the id, and the id exists only once the root has been made, so the root gets
    // this name after its creation.
    EXPECT_EQ(rig.scene.objects[root].name, "lips_" + std::to_string(effect->id) + "_Effect");
    EXPECT_FALSE(rig.scene.objects[root].active);
    SceneObject container = rig.scene.FindChild(root, EffectController::kElementsContainer);
    ASSERT_EQ(rig.scene.Children(container).size(), 4u);
    for (SceneObject element : rig.scene.Children(container))
        EXPECT_FALSE(rig.scene.objects[element].active);
}

// Both finish elements are called upper_Matte, so only the pipe they build on tells them apart.
// Looking up the colour pipe by area would put both on 101 and leave the second element without
// its finish.
TEST(EffectController, ElementsSharingAnAreaEachGetTheirFinish)
{
    Rig rig;
    FinishTemplateData finish{"Matte", 1.0f, {9}};
    Box box{0.1f, 0.2f, 0.6f, 0.7f};
    std::optional<EffectData> effect = rig.controller.Create(Rig::Lips({{"a", "upper"}, {"b", "upper"}}), &finish, &box);
    ASSERT_TRUE(effect);
    Lines trace = rig.trace.Take();
    ASSERT_EQ(trace.size(), 8u);
    // Entries 0 to 3 are the two colour pipes with their meshes; each finish then adds a copy line
    // and a mesh line, which puts the copies at 4 and 6.
    EXPECT_EQ(trace[4], "copy 103 t9 upper_Matte lips upper (0,0,0,1) alpha 1 [0.1,0.2,0.6,0.7] on 101");
    EXPECT_EQ(trace[6], "copy 104 t9 upper_Matte lips upper (0,0,0,1) alpha 1 [0.1,0.2,0.6,0.7] on 102");
    EXPECT_EQ(effect->elements.size(), 4u);
    EXPECT_EQ(effect->boundingBox, box);
}

TEST(EffectController, DisplayHideRemoveAndClearAreTracedAgainstTheFakes)
{
    Rig rig;
    std::optional<EffectData> a = rig.controller.Create(Rig::Lips({{"a", "upper"}}), nullptr, nullptr);
    std::optional<EffectData> b = rig.controller.Create(Rig::Lips({{"b", "lower"}}), nullptr, nullptr);
    ASSERT_TRUE(a && b);
    // Drops the lines from the two creations, so that the lists below start with Display.
    rig.trace.Take();
    SceneObject rootA = rig.controller.FindRoot(a->id);
    SceneObject elementA = rig.scene.Children(rig.scene.FindChild(rootA, EffectController::kElementsContainer))[0];
    const std::string e = std::to_string(elementA);

    ASSERT_TRUE(rig.controller.Display(a->id));
    // Display registers the element before it connects the pipe, and Hide undoes the two in the
    // same order: element first, then pipe.
    EXPECT_EQ(rig.trace.Take(), (Lines{"add " + e, "connect 101"}));
    EXPECT_TRUE(rig.scene.objects[rootA].active);
    EXPECT_TRUE(rig.scene.objects[elementA].transformReset);

    ASSERT_TRUE(rig.controller.Hide(a->id));
    EXPECT_EQ(rig.trace.Take(), (Lines{"unregister " + e, "disconnect 101"}));
    EXPECT_FALSE(rig.scene.objects[rootA].active);

    ASSERT_TRUE(rig.controller.Remove(a->id));
    // Remove unregisters the element again although Hide already did, so unregistering has to
    // tolerate an object that is not registered. No disconnect is sent; the pipe is handed to
    // Destroy.
    EXPECT_EQ(rig.trace.Take(), (Lines{"unregister " + e, "destroy " + rig.scene.objects[rootA].name + " 101"}));
    EXPECT_EQ(rig.controller.FindRoot(a->id), 0u);
    // After removal the id names nothing and nothing is touched.
    EXPECT_FALSE(rig.controller.Display(a->id));
    EXPECT_FALSE(rig.controller.Hide(a->id));
    EXPECT_FALSE(rig.controller.Remove(a->id));
    EXPECT_TRUE(rig.trace.Take().empty());

    SceneObject rootB = rig.controller.FindRoot(b->id);
    SceneObject elementB = rig.scene.Children(rig.scene.FindChild(rootB, EffectController::kElementsContainer))[0];
    rig.controller.Clear();
    EXPECT_EQ(rig.controller.EffectCount(), 0u);
    // The second effect was never displayed, yet Clear sends the same calls for it as Remove does
    // for a hidden one.
    EXPECT_EQ(rig.trace.Take(), (Lines{"unregister " + std::to_string(elementB),
                                       "destroy " + rig.scene.objects[rootB].name + " 102"}));
}

// While the face is not tracked the displayed effects' pipes are out of the
// chain, and only those: a hidden effect stays out once the face is back,
// one displayed meanwhile joins then, a removed one is never connected.
TEST(EffectController, ThePipesOfDisplayedEffectsLeaveTheChainWhileTheFaceIsNotTracked)
{
    Rig rig;
    std::optional<EffectData> a = rig.controller.Create(Rig::Lips({{"a", "upper"}}), nullptr, nullptr);
    std::optional<EffectData> b = rig.controller.Create(Rig::Lips({{"b", "lower"}}), nullptr, nullptr);
    std::optional<EffectData> c = rig.controller.Create(Rig::Lips({{"c", "lower"}}), nullptr, nullptr);
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(rig.controller.Display(a->id));
    ASSERT_TRUE(rig.controller.Display(b->id));
    // A new controller counts the face as tracked, so the two displays above connected their pipes
    // at once.
    EXPECT_TRUE(rig.controller.FaceTracked());
    rig.controller.SetFaceTracked(true); // no change, nothing done
    // Empties the whole trace and keeps only the lines on connecting. Both prefixes are needed,
    // since "disconnect" does not start with "connect".
    const auto pipeCalls = [&rig] {
        Lines calls;
        for (const std::string& line : rig.trace.Take())
            if (line.rfind("connect", 0) == 0 || line.rfind("disconnect", 0) == 0)
                calls.push_back(line);
        return calls;
    };
    EXPECT_EQ(pipeCalls(), (Lines{"connect 101", "connect 102"}));

    // Use it only for effects the controller still holds. For a removed one FindRoot gives 0, and
    // looking up object 0 would create a default entry that counts as active.
    const auto active = [&rig](const std::optional<EffectData>& effect) {
        return rig.scene.objects[rig.controller.FindRoot(effect->id)].active;
    };
    rig.controller.SetFaceTracked(false);
    EXPECT_EQ(pipeCalls(), (Lines{"disconnect 101", "disconnect 102"}));
    // Out of the picture as hidden effects are: a pipe outside the chain
    // under an active root would draw with no target.
    EXPECT_FALSE(active(a));
    EXPECT_FALSE(active(b));
    // Repeating the same state does nothing, so pipes are not disconnected a second time.
    rig.controller.SetFaceTracked(false);
    EXPECT_TRUE(pipeCalls().empty());
    // Meanwhile: a display is held back, a hide and a removal take effect.
    ASSERT_TRUE(rig.controller.Display(c->id));
    EXPECT_TRUE(pipeCalls().empty());
    EXPECT_FALSE(active(c));
    ASSERT_TRUE(rig.controller.Hide(a->id));
    ASSERT_TRUE(rig.controller.Remove(b->id));
    // Hide sends its disconnect even though losing the face had already sent one for pipe 101. The
    // removal of the second effect adds none, because its pipe goes to Destroy.
    EXPECT_EQ(pipeCalls(), (Lines{"disconnect 101"}));

    rig.controller.SetFaceTracked(true);
    // Of the three effects only the third comes back: the first was hidden and the second removed
    // in the meantime.
    EXPECT_EQ(pipeCalls(), (Lines{"connect 103"}));
    EXPECT_TRUE(active(c));
    EXPECT_FALSE(active(a));
    rig.controller.SetFaceTracked(false);
    EXPECT_EQ(pipeCalls(), (Lines{"disconnect 103"}));
    // Clear while the face is lost also has to forget which effects were displayed, or the next
    // line would connect a destroyed pipe.
    rig.controller.Clear();
    rig.controller.SetFaceTracked(true);
    EXPECT_TRUE(pipeCalls().empty());
}

TEST(EffectController, ClearRemovesLastCreatedFirstAndCompletesPastAnEffectWithoutElements)
{
    Rig rig;
    std::optional<EffectData> a = rig.controller.Create(Rig::Lips({}), nullptr, nullptr);
    std::optional<EffectData> b = rig.controller.Create(Rig::Lips({{"b", "lower"}}), nullptr, nullptr);
    std::optional<EffectData> c = rig.controller.Create(Rig::Lips({}), nullptr, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->elements.empty());
    // The roots are looked up before Clear, because afterwards FindRoot no longer knows the ids.
    // They are listed from last created to first, the order Clear must follow, with the empty
    // effects at both ends.
    std::vector<SceneObject> roots{rig.controller.FindRoot(c->id), rig.controller.FindRoot(b->id),
                                   rig.controller.FindRoot(a->id)};
    rig.controller.Clear();
    EXPECT_EQ(rig.controller.EffectCount(), 0u);
    EXPECT_EQ(rig.pipelines.destroyedRoots, roots);
}

// An effect with no elements is a valid one: it has a root that must be destroyed and an entry
// that must go, although there are no pipes to work through.
TEST(EffectController, RemovingAnEffectWithoutElementsRemovesIt)
{
    Rig rig;
    FinishTemplateData finish{"Gloss", 0.5f, {9}};
    std::optional<EffectData> empty = rig.controller.Create(Rig::Lips({}), &finish, nullptr);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->elements.empty()); // no finish elements without colour pipes
    ASSERT_TRUE(rig.controller.Remove(empty->id));
    EXPECT_EQ(rig.controller.EffectCount(), 0u);
    EXPECT_EQ(rig.pipelines.destroyedRoots.size(), 1u);
}

TEST(EffectController, RefreshRenamesAndSetsAreaColourTransparencyAndBoxOnEveryPipe)
{
    Rig rig;
    std::optional<EffectData> effect = rig.controller.Create(Rig::Lips({{"a", "upper"}, {"b", "lower"}}), nullptr, nullptr);
    ASSERT_TRUE(effect);
    rig.trace.Take();
    EffectData changed = *effect;
    // Only the first element is changed. The second is sent as it was, and the trace shows that
    // its pipe is set again all the same.
    changed.elements[0] = {"c", "full", {0.1f, 0.2f, 0.3f, 0.4f}, true, true, "tex"};
    changed.boundingBox = Box{0.5f, 0.5f, 1, 1};
    ASSERT_TRUE(rig.controller.Refresh(changed));
    // Each pipe gets area, colour, transparency and box before the next one starts. The alpha of
    // 0.4 is split off as transparency and the colour goes out with alpha 1. The area path is put
    // together from type and area, as in Areas/lips/full.
    EXPECT_EQ(rig.trace.Take(), (Lines{
        "area 101 Areas/lips/full lips", "color 101 (0.1,0.2,0.3,1) tex 11", "transparency 101 0.4",
        "box 101 [0.5,0.5,1,1]",
        "area 102 Areas/lips/lower lips", "color 102 (0.8,0.2,0.3,1)  10", "transparency 102 0.5",
        "box 102 [0.5,0.5,1,1]",
    }));
    SceneObject root = rig.controller.FindRoot(effect->id);
    // The object's name is area and name joined by an underscore, so upper_a has become full_c.
    EXPECT_EQ(rig.scene.objects[rig.scene.Children(rig.scene.FindChild(root, "Elements"))[0]].name, "full_c");

    EffectData missing = changed;
    // Ids in the fake scene are negative numbers read as unsigned, so a small one like 7 cannot
    // belong to an effect.
    missing.id = 7;
    EXPECT_FALSE(rig.controller.Refresh(missing));
    EffectData shorter = changed;
    // Elements are matched to pipes by position, so a different count is refused as a whole. The
    // empty trace below shows that no pipe was set before the refusal.
    shorter.elements.pop_back();
    EXPECT_FALSE(rig.controller.Refresh(shorter));
    EXPECT_TRUE(rig.trace.Take().empty());
}

struct RefusedText
{
    const char* type;
    const char* area;
    bool listed; // the catalogue names the pair, so only the path rule refuses it
};

TEST(EffectController, HostTextsAreCheckedAgainstTheTemplatesBeforeTheyFormAPath)
{
    const RefusedText cases[] = {
        {"nails", "upper", false}, {"lips", "cheek", false}, {"../lips", "upper", true},
        {"lips", "..", true},      {"lips", "/etc/passwd", true}, {"lips", "upper/../../x", true},
        {"", "upper", true},       {"lips", "", true},            {"lips", "up\\per", true},
    };
    for (const RefusedText& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " / " + c.area);
        Rig rig;
        // Listing the pair takes the catalogue out of play: the type and area are known, and the
        // refusal can only come from the path rule.
        if (c.listed)
            rig.catalog.areas[c.type].insert(c.area);
        // The bad area sits in the second element, behind a good one, so a check made element by
        // element while building would already have left objects behind.
        FeatureTemplateData feature = Rig::Lips({{"a", "upper"}, {"b", c.area}});
        feature.type = c.type;
        EXPECT_FALSE(rig.controller.Create(feature, nullptr, nullptr));
        EXPECT_TRUE(rig.scene.objects.empty());
        // One refusal gives one error line, even for the type nails, which makes both elements
        // wrong.
        EXPECT_EQ(rig.errors.size(), 1u);

        // The same texts in a refresh of a good effect change nothing.
        std::optional<EffectData> effect = rig.controller.Create(Rig::Lips({{"a", "upper"}, {"b", "lower"}}), nullptr, nullptr);
        ASSERT_TRUE(effect);
        rig.trace.Take();
        EffectData refresh = *effect;
        refresh.type = c.type;
        refresh.elements[1].area = c.area;
        EXPECT_FALSE(rig.controller.Refresh(refresh));
        EXPECT_TRUE(rig.trace.Take().empty());
    }
}

// With two elements and a finish there are four builds: two colours, then two copies. Failing the
// first, second and third in turn covers a failure with nothing built, one halfway through the
// colours and one at the first finish.
TEST(EffectController, AFailedCreateDestroysWhatItMadeAndKeepsNothing)
{
    for (int failing = 1; failing <= 3; ++failing)
    {
        SCOPED_TRACE(failing);
        Rig rig;
        rig.pipelines.failBuildNumber = failing;
        FinishTemplateData finish{"Gloss", 0.5f, {9}};
        EXPECT_FALSE(rig.controller.Create(Rig::Lips({{"a", "upper"}, {"b", "lower"}}), &finish, nullptr));
        EXPECT_EQ(rig.controller.EffectCount(), 0u);
        ASSERT_EQ(rig.pipelines.destroyedRoots.size(), 1u);
        Lines trace = rig.trace.Take();
        std::string expected = "destroy " + rig.scene.objects[rig.pipelines.destroyedRoots[0]].name;
        // The pipes built before the failure must all be handed to Destroy. When the third build
        // fails these are 101 and 102; when the first fails there are none and the line ends with
        // the root's name.
        for (int pipe = 1; pipe < failing; ++pipe)
            expected += " " + std::to_string(100 + pipe);
        EXPECT_EQ(trace.back(), expected);
    }
    Rig rig;
    // Here both pipes are built and the second element's meshes fail. Pipe 102 must still be in
    // the list, so a pipe has to be recorded before its meshes are prepared.
    rig.scene.failMeshFor.insert("lower_b");
    EXPECT_FALSE(rig.controller.Create(Rig::Lips({{"a", "upper"}, {"b", "lower"}}), nullptr, nullptr));
    EXPECT_EQ(rig.trace.Take().back(), "destroy " + rig.scene.objects[rig.pipelines.destroyedRoots[0]].name + " 101 102");
}

TEST(EffectController, TheStartEventIsRaisedOnceAtTheFirstRenderedFrame)
{
    Rig rig;
    std::vector<int> calls;
    rig.controller.AddStartHandler([&] { calls.push_back(1); });
    rig.controller.AddStartHandler([&] { calls.push_back(2); });
    rig.controller.OnFrameRendered();
    // Added after the event was raised, so this handler is not called, neither at once nor with
    // the next frame.
    rig.controller.AddStartHandler([&] { calls.push_back(3); });
    rig.controller.OnFrameRendered();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(EffectController, SafePathParts)
{
    // A slash between two non-empty parts is accepted, as areas may lie in subfolders.
    for (const char* good : {"lips", "upper", "a/b", "eye-shadow_1"})
        EXPECT_TRUE(IsSafePathPart(good)) << good;
    // Refused are the empty text, a slash at the start or end, empty parts, parts that are one or
    // two dots, and any colon or backslash. The text a/../b shows that parts are checked one by
    // one and not only at the start.
    for (const char* bad : {"", "/", "/lips", "..", ".", "a/../b", "a//b", "a/", "c:x", "a\\b"})
        EXPECT_FALSE(IsSafePathPart(bad)) << bad;
}
} // namespace effectcontrollertests
} // namespace EffectControllerTestsFile
