// A small scene graph walked through the script transform API: the child
// enumerator over the live child list (additions visited, the end, Reset,
// a leaf, Current before the first step), paths found below a transform,
// the rect transform's reapply event without subscribers, and the parent
// property's warning on a rect transform that still reparents.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Transform/RectTransform.h"

namespace TransformScriptApiTestsFile
{
using coremoduletest::CoreModuleTest;

class TransformScriptApiTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<UI::RectTransform>(), CoreClass("ZeltoEngine", "RectTransform"));
    }
    static ScriptingObjectPtr Wrap(Object* object) { return Scripting::ScriptingWrapperFor(object); }
    static ScriptingObjectPtr TransformOf(GameObject* go) { return Wrap(go->QueryComponent<Transform>()); }

    // The names of the children an enumerator yields, walking to its end.
    std::vector<std::string> Walk(ScriptingObjectPtr enumerator, const std::function<void(int)>& onStep = nullptr)
    {
        std::vector<std::string> names;
        ScriptingClassPtr klass = CoreClass("ZeltoEngine", "TransformEnumerator");
        for (int step = 0; step < 100; ++step)
        {
            const Outcome moved = Call(klass, "MoveNext", 0, enumerator);
            EXPECT_FALSE(moved.Raised());
            if (!Unboxed<bool>(moved.result))
                break;
            const Outcome current = Call(klass, "get_Current", 0, enumerator);
            EXPECT_FALSE(current.Raised()) << MessageOf(current);
            auto* transform = static_cast<Transform*>(Scripting::GetCachedPtrFromScriptingWrapper(current.result));
            names.push_back(transform ? transform->GetGameObject().GetName() : "(null)");
            if (onStep)
                onStep(step);
        }
        return names;
    }
};

TEST_F(TransformScriptApiTest, TheEnumeratorWalksTheLiveChildList)
{
    GameObject* root = Make("Root");
    Make("A", root);
    GameObject* b = Make("B", root);
    GameObject* c = Make("C", b);
    ScriptingObjectPtr rootTransform = TransformOf(root);
    ScriptingObjectPtr enumerator = CallCore("Transform", "GetEnumerator", 0, rootTransform).result;
    ASSERT_NE(nullptr, enumerator);

    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Walk(enumerator)) << "direct children only, in order";
    Call(CoreClass("ZeltoEngine", "TransformEnumerator"), "Reset", 0, enumerator);
    // A child added during the walk is visited: the count is read each step.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "Late"}), Walk(enumerator, [&](int step) {
                  if (step == 0)
                      Make("Late", root);
              }));

    // The path rules reach below the direct children.
    EXPECT_EQ(TransformOf(c), CallCore("Transform", "Find", 1, rootTransform, [](ScriptingArguments& a) { a.AddString("B/C"); }).result);
    EXPECT_EQ(rootTransform, CallCore("Transform", "Find", 1, rootTransform, [](ScriptingArguments& a) { a.AddString(""); }).result);
}

TEST_F(TransformScriptApiTest, ALeafHasNothingToWalkAndNoCurrentBeforeTheFirstStep)
{
    GameObject* leaf = Make("Leaf");
    ScriptingObjectPtr enumerator = CallCore("Transform", "GetEnumerator", 0, TransformOf(leaf)).result;
    const Outcome early = Call(CoreClass("ZeltoEngine", "TransformEnumerator"), "get_Current", 0, enumerator);
    EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(early));
    EXPECT_EQ("Transform child out of bounds", MessageOf(early));
    EXPECT_TRUE(Walk(enumerator).empty());
}

TEST_F(TransformScriptApiTest, ReapplyingDrivenPropertiesWithoutSubscribersDoesNothing)
{
    const Outcome sent = CallCore("RectTransform", "SendReapplyDrivenProperties", 1, nullptr,
                                  [](ScriptingArguments& a) { a.AddObject(nullptr); });
    EXPECT_FALSE(sent.Raised()) << MessageOf(sent);
}

TEST_F(TransformScriptApiTest, SettingTheParentOfARectTransformWarnsAndStillReparents)
{
    GameObject* parent = Make("Canvas");
    GameObject* panel = CreateGameObject("Panel", "RectTransform", nullptr);
    m_Created.push_back(panel->GetInstanceID());
    ASSERT_NE(nullptr, panel->QueryComponent<UI::RectTransform>());
    ScriptingObjectPtr panelTransform = Wrap(panel->QueryComponent<Transform>());
    ASSERT_NE(nullptr, panelTransform);

    m_Log->Clear();
    const Outcome set = CallCore("Transform", "set_parent", 1, panelTransform, [&](ScriptingArguments& a) { a.AddObject(TransformOf(parent)); });
    EXPECT_FALSE(set.Raised()) << MessageOf(set);
    EXPECT_EQ(1, CountLines("Parent of RectTransform is being set with parent property"));
    EXPECT_EQ(parent->QueryComponent<Transform>(), panel->QueryComponent<Transform>()->GetParent());

    // A plain transform reparents without the warning.
    GameObject* plain = Make("Plain");
    CallCore("Transform", "set_parent", 1, TransformOf(plain), [&](ScriptingArguments& a) { a.AddObject(TransformOf(parent)); });
    EXPECT_EQ(1, CountLines("Parent of RectTransform is being set with parent property"));
}
} // namespace TransformScriptApiTestsFile
