// The script API's output surface: the display list the engine pushes
// through the core table's entries (placeholder, new lists, empty and null
// pushes), the displays-updated callback, the screen size as the installed
// screen manager reports it, and the device's format questions.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Export/Graphics/DisplayScripting.h"
#include "Runtime/Export/Graphics/ScriptingGraphicsCaps.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

// Its own namespace: test files share translation units in unity builds.
namespace DisplayScriptApiTestsFile
{

using namespace coremoduletest;

namespace
{
// A screen whose size the test sets, installed for the test's scope.
class FakeScreen : public ScreenManager
{
public:
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int width = 0;
    int height = 0;
};

class ScopedScreen
{
public:
    ScopedScreen() : m_Previous(GetScreenManagerPtr()) { SetScreenManager(&screen); }
    ~ScopedScreen() { SetScreenManager(m_Previous); }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;
    FakeScreen screen;

private:
    ScreenManager* m_Previous;
};

class DisplayScriptApiTest : public CoreModuleTest
{
protected:
    Outcome Listeners(const char* name, int count, const Arguments& arguments = nullptr)
    {
        return Call(TestClass("DisplayListeners"), name, count, nullptr, arguments);
    }
    std::string Describe()
    {
        const Outcome described = Listeners("Describe", 0);
        EXPECT_FALSE(described.Raised()) << MessageOf(described);
        return Text(described.result);
    }
    // What the engine does with its display cache: an array of handles to
    // the core table's RecreateDisplayList.
    Outcome Push(const std::vector<intptr_t>* handles)
    {
        ScriptingArrayPtr array = nullptr;
        if (handles != nullptr)
        {
            array = scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "IntPtr"), sizeof(intptr_t), handles->size());
            for (size_t i = 0; i < handles->size(); ++i)
                *static_cast<intptr_t*>(scripting_array_element_ptr(array, int(i), sizeof(intptr_t))) = (*handles)[i];
        }
        ScriptingMethodPtr entry = GetCoreScriptingClassesPtr()->display_RecreateDisplayList;
        EXPECT_NE(nullptr, entry);
        return CallMethod(entry, nullptr, [&](ScriptingArguments& a) { a.AddArray(array); });
    }
    Outcome FireUpdated()
    {
        ScriptingMethodPtr entry = GetCoreScriptingClassesPtr()->display_FireDisplaysUpdated;
        EXPECT_NE(nullptr, entry);
        return CallMethod(entry, nullptr, nullptr);
    }
};
} // namespace

TEST_F(DisplayScriptApiTest, TheEnginesPushesReplaceTheListWithNewDisplays)
{
    // Before any push: one placeholder, which is the main display.
    EXPECT_EQ("0|0", Describe());
    const Outcome before = Listeners("Displays", 0);

    const std::vector<intptr_t> three = {0x10, 0, 0x30};
    ASSERT_FALSE(Push(&three).Raised());
    EXPECT_EQ("10,0,30|10", Describe());
    // The old array (and its placeholder) is untouched: a new list of new
    // displays.
    const Outcome after = Listeners("Displays", 0);
    EXPECT_NE(before.result, after.result);
    ScriptingArrayPtr old = reinterpret_cast<ScriptingArrayPtr>(before.result);
    ASSERT_EQ(1u, scripting_array_length(old));

    // An empty push keeps the list; a null one raises.
    const std::vector<intptr_t> none;
    ASSERT_FALSE(Push(&none).Raised());
    EXPECT_EQ("10,0,30|10", Describe());
    EXPECT_EQ("System.NullReferenceException", ClassOf(Push(nullptr)));
    EXPECT_EQ("10,0,30|10", Describe());

    const std::vector<intptr_t> one = {0x7f};
    ASSERT_FALSE(Push(&one).Raised());
    EXPECT_EQ("7f|7f", Describe());
}

// The player's side: its cached handles pushed as the engine pushes them,
// with the change announced only when asked.
TEST_F(DisplayScriptApiTest, ThePlayersPushReachesScriptCodeAndAnnouncesOnlyAChange)
{
    ASSERT_FALSE(Listeners("Subscribe", 1, [](ScriptingArguments& a) { a.AddString("1"); }).Raised());
    const void* const atLoad[] = {reinterpret_cast<const void*>(0xa0), reinterpret_cast<const void*>(0xb0)};
    EXPECT_TRUE(PushDisplayListToScripts(atLoad, 2, false));
    EXPECT_EQ("a0,b0|a0", Describe());
    EXPECT_EQ("(null)", Text(Listeners("Log", 0).result)) << "no announcement at load";

    const void* const changed[] = {reinterpret_cast<const void*>(0xc0)};
    EXPECT_TRUE(PushDisplayListToScripts(changed, 1, true));
    EXPECT_EQ("c0|c0", Describe());
    EXPECT_EQ("1", Text(Listeners("Log", 0).result));

    // An empty cache keeps script code's list, and is still announced.
    EXPECT_TRUE(PushDisplayListToScripts(nullptr, 0, true));
    EXPECT_EQ("c0|c0", Describe());
    EXPECT_EQ("11", Text(Listeners("Log", 0).result));
}

TEST_F(DisplayScriptApiTest, DisplaysUpdatedRunsItsSubscribersInOrderAndARaiseEndsTheFiring)
{
    // No subscriber: nothing happens.
    const Outcome quiet = FireUpdated();
    EXPECT_FALSE(quiet.Raised()) << MessageOf(quiet);
    EXPECT_EQ("(null)", Text(Listeners("Log", 0).result));

    ASSERT_FALSE(Listeners("Subscribe", 1, [](ScriptingArguments& a) { a.AddString("12"); }).Raised());
    ASSERT_FALSE(FireUpdated().Raised());
    ASSERT_FALSE(FireUpdated().Raised());
    EXPECT_EQ("1212", Text(Listeners("Log", 0).result));

    // A raising subscriber ends its firing; the engine that fired gets the
    // exception.
    ASSERT_FALSE(Listeners("Subscribe", 1, [](ScriptingArguments& a) { a.AddString("r2"); }).Raised());
    const Outcome raised = FireUpdated();
    EXPECT_EQ("System.InvalidOperationException", ClassOf(raised));
    EXPECT_EQ("12r", Text(Listeners("Log", 0).result)) << "the second subscription added after the first two";
}

TEST_F(DisplayScriptApiTest, ScreenSizeFollowsTheHostWithoutAnyScriptCall)
{
    EXPECT_EQ("0x0", Text(Listeners("ScreenSize", 0).result)) << "no screen yet";
    ScopedScreen scoped;
    scoped.screen.width = 1170;
    scoped.screen.height = 2532;
    EXPECT_EQ("1170x2532", Text(Listeners("ScreenSize", 0).result));
    // The host reports a rotated view.
    scoped.screen.width = 2532;
    scoped.screen.height = 1170;
    EXPECT_EQ("2532x1170", Text(Listeners("ScreenSize", 0).result));
    EXPECT_EQ(2532, Unboxed<int32_t>(CallCore("Screen", "get_width", 0).result));
    EXPECT_EQ(1170, Unboxed<int32_t>(CallCore("Screen", "get_height", 0).result));
}

TEST_F(DisplayScriptApiTest, TextureFormatQuestionsCheckTheValueFirst)
{
    // Values that name no format raise before the device is asked.
    for (int32_t format : {-1, 0, 35, 40, 54, 59, 72, 1000})
    {
        const Outcome outcome = CallCore("SystemInfo", "SupportsTextureFormat", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(format); });
        EXPECT_EQ("System.ArgumentException", ClassOf(outcome)) << format;
    }
    // Named ones answer the device's answer.
    for (int32_t format : {1, 4, 10, 34, 41, 47, 53, 60, 63, 71})
    {
        const Outcome outcome = CallCore("SystemInfo", "SupportsTextureFormat", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(format); });
        ASSERT_FALSE(outcome.Raised()) << format << ": " << MessageOf(outcome);
        EXPECT_EQ(ScriptingGraphicsCaps::SupportsTextureFormat(format), Unboxed<bool>(outcome.result)) << format;
    }
    EXPECT_EQ(ScriptingGraphicsCaps::GetGraphicsDeviceType(), Unboxed<int32_t>(CallCore("SystemInfo", "get_graphicsDeviceType", 0).result));
}

TEST_F(DisplayScriptApiTest, ResolutionTextUsesTheInvariantFormat)
{
    const Outcome text = Listeners("ResolutionText", 3, [](ScriptingArguments& a) {
        a.AddInt(1920);
        a.AddInt(1080);
        a.AddInt(60);
    });
    ASSERT_FALSE(text.Raised()) << MessageOf(text);
    EXPECT_EQ("1920 x 1080 @ 60Hz", Text(text.result));
}
} // namespace DisplayScriptApiTestsFile
