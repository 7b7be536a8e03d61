// The command road through the scene components on a booted core module:
// the host's commands arrive as messages of the effect controller adapter,
// wait in its queue (from before Start), are drained in Update into the game
// loop's effect controller, and reach the host's observers through the host
// interface's callbacks. The compositing is not in the scene, so only
// effects without elements can be built; one with elements is refused and
// its objects are removed.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Libraries/Plugins/iOS/SDKProvider.h"
#include "Libraries/Plugins/iOS/Tests/HostTestSupport.h"
#include "Runtime/VirtualFileSystem/ApplicationPaths.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace EffectControlEngineTestsFile
{
using coremoduletest::CoreModuleTest;

constexpr const char kComponents[] = "TavrinMakeupComponents.dll";

class EffectControlEngineTest : public CoreModuleTest
{
public:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        std::filesystem::copy_file(MAKEUP_COMPONENTS_ASSEMBLY, Managed() / kComponents);
        std::filesystem::copy_file(LUMORA_CORE_ASSEMBLY, Managed() / "LumoraCore.dll");
    }

protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        // The feature templates the controller checks host texts against,
        // in a folder of the test's own: the streaming-assets path is
        // relative to the working directory when the application path is
        // not set, so the test works in a temporary one.
        m_PreviousDirectory = std::filesystem::current_path();
        char pattern[] = "/tmp/effect-control-engine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        std::filesystem::current_path(m_Folder);
        const std::filesystem::path streaming(GetStreamingAssetsPath().c_str());
        ASSERT_TRUE(streaming.is_relative()) << streaming;
        std::filesystem::create_directories(m_Folder / streaming / "Features");
        std::ofstream(m_Folder / streaming / "Features" / "features.json")
            << R"({"repository":[{"name":"Bare","type":"lipstick","elements":[]},)"
            << R"({"name":"Red","type":"lipstick","elements":[{"name":"color","area":"lips"}]}]})";
        std::filesystem::create_directories(m_Folder / streaming / "Finishes");
        std::ofstream finishes(m_Folder / streaming / "Finishes" / "finishes.json");
        finishes << R"({"repository":[)";
        for (int i = 0; i < 7; ++i)
            finishes << (i ? "," : "") << R"({"name":"finish)" << i << R"(","transparency":0.5})";
        finishes << "]}";
        finishes.close();
        m_Engine = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
        ASSERT_NE(m_Engine, nullptr);
        m_Engine->AddObserver(std::make_shared<hosttestsupport::LoggingObserver>("host", m_Reports));
    }
    void TearDown() override
    {
        for (RediZizudezor* behaviour : m_Behaviours)
            DestroyObjectHighLevel_Internal(behaviour);
        m_Engine.reset();
        if (!m_Folder.empty())
        {
            std::filesystem::current_path(m_PreviousDirectory);
            std::error_code ignored;
            std::filesystem::remove_all(m_Folder, ignored);
        }
        CoreModuleTest::TearDown();
    }

    ScriptingClassPtr Component(const char* name)
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kComponents);
        EXPECT_NE(assembly, nullptr);
        if (assembly == nullptr)
            return nullptr;
        // "Namespace.Name" or a bare name.
        const std::string full = name;
        const size_t dot = full.rfind('.');
        const std::string space = dot == std::string::npos ? "" : full.substr(0, dot);
        const std::string bare = dot == std::string::npos ? full : full.substr(dot + 1);
        return scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)),
                                         space.c_str(), bare.c_str());
    }
    RediZizudezor* Attach(const char* objectName, const char* className)
    {
        RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
        behaviour->Reset();
        EXPECT_TRUE(behaviour->SetScriptClass(Component(className), 0)) << className;
        Make(objectName)->AddComponentInternal(behaviour);
        m_Behaviours.push_back(behaviour);
        return behaviour;
    }
    Outcome Run(RediZizudezor* behaviour, const char* className, const char* method, const char* text = nullptr)
    {
        Outcome outcome = Call(Component(className), method, text ? 1 : 0, Scripting::ScriptingWrapperFor(behaviour),
                               [&](ScriptingArguments& a) {
                                   if (text)
                                       a.AddString(text);
                               });
        EXPECT_FALSE(outcome.Raised()) << className << "." << method << ": " << MessageOf(outcome);
        return outcome;
    }
    // The live game object of that name, or null.
    static GameObject* Root(const std::string& name)
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        for (Object* object : objects)
            if (name == static_cast<GameObject*>(object)->GetName())
                return static_cast<GameObject*>(object);
        return nullptr;
    }
    // Effect roots in the scene.
    static int EffectRoots()
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        int roots = 0;
        for (Object* object : objects)
        {
            const std::string name = static_cast<GameObject*>(object)->GetName();
            roots += name.size() > 7 && name.compare(name.size() - 7, 7, "_Effect") == 0 ? 1 : 0;
        }
        return roots;
    }
    // The reports since the last call.
    std::vector<std::string> Reports() { return std::exchange(m_Reports, {}); }

    hosttestsupport::ScopedHostServices m_Host;
    std::shared_ptr<tavrin::RozaZiRadide> m_Engine;
    std::vector<std::string> m_Reports;
    std::filesystem::path m_PreviousDirectory;
    std::filesystem::path m_Folder;
    std::vector<RediZizudezor*> m_Behaviours;
};

TEST_F(EffectControlEngineTest, CommandsQueuedBeforeStartReachTheHostsObservers)
{
    RediZizudezor* adapter = Attach("EffectControllerAdapter", "EffectControllerAdapter");
    // Delivered before any Start ran: kept.
    Run(adapter, "EffectControllerAdapter", "CreateWithFeature", R"({"name":"Bare","type":"lipstick","elements":[]})");
    EXPECT_EQ(Unboxed<int32_t>(Run(adapter, "EffectControllerAdapter", "get_Pending").result), 1);

    Attach("Tracker", "Tracker");
    Attach("GameLoop", "GameLoop");
    Attach("ControllableObjects", "ControllableObjects");
    // The engine runs the Start calls, the adapter's before the game loop's.
    Frame();

    Run(adapter, "EffectControllerAdapter", "Update");
    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].rfind("host created ", 0), 0u) << reports[0];
    EXPECT_EQ(reports[0].substr(reports[0].size() - 5), " Bare");
    const std::string id = reports[0].substr(13, reports[0].size() - 13 - 5);
    // The effect's root is in the scene, named by type and id, hidden.
    GameObject* root = Root("lipstick_" + id + "_Effect");
    ASSERT_NE(root, nullptr) << id;
    EXPECT_FALSE(root->IsSelfActive());

    // Display, a payload that does not read, then a create the templates do
    // not know: the bad ones are reported in the log, the rest goes on.
    const std::string effect = R"({"id":)" + id + R"(,"name":"Bare","type":"lipstick","elements":[]})";
    Run(adapter, "EffectControllerAdapter", "Display", effect.c_str());
    Run(adapter, "EffectControllerAdapter", "Hide", "{");
    Run(adapter, "EffectControllerAdapter", "CreateWithFeature", R"({"name":"X","type":"../lipstick"})");
    Run(adapter, "EffectControllerAdapter", "Update");
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "host displayed " + id + " Bare");
    EXPECT_TRUE(root->IsSelfActive());

    // An effect with elements needs a pipe: refused, and nothing is reported.
    Run(adapter, "EffectControllerAdapter", "CreateWithFeature",
        R"({"name":"Red","type":"lipstick","elements":[{"name":"color","area":"lips"}]})");
    Run(adapter, "EffectControllerAdapter", "Update");
    EXPECT_TRUE(Reports().empty());
    Frame();
    EXPECT_EQ(EffectRoots(), 1); // the refused effect's root is gone

    Run(adapter, "EffectControllerAdapter", "Clear");
    Run(adapter, "EffectControllerAdapter", "Update");
    EXPECT_EQ(Reports(), std::vector<std::string>{"host clear"});
    Frame();
    EXPECT_EQ(EffectRoots(), 0);
    EXPECT_EQ(Unboxed<int32_t>(Run(adapter, "EffectControllerAdapter", "get_Pending").result), 0);
}
// The in-engine driver: entries switched from the scene create and show, or
// remove, effects; an effect the scene cannot build is tried once.
TEST_F(EffectControlEngineTest, TheDriverSwitchesEffectsFromTheScene)
{
    Attach("Tracker", "Tracker");
    Attach("GameLoop", "GameLoop");
    Attach("ControllableObjects", "ControllableObjects");
    RediZizudezor* driver = Attach("Makeup", "Tavrin.RozaZiRadide");
    Frame();
    const char* kDriver = "Tavrin.RozaZiRadide";
    ASSERT_EQ(Unboxed<int32_t>(Run(driver, kDriver, "get_EntryCount").result), 2);
    auto set = [&](int32_t index, bool on) {
        Outcome outcome = Call(Component(kDriver), "SetEffectActive", 2, Scripting::ScriptingWrapperFor(driver),
                               [&](ScriptingArguments& a) {
                                   a.AddInt(index);
                                   a.AddBoolean(on);
                               });
        EXPECT_FALSE(outcome.Raised()) << MessageOf(outcome);
    };
    auto displayed = [&](int32_t index) {
        return Unboxed<bool>(Call(Component(kDriver), "IsDisplayed", 1, Scripting::ScriptingWrapperFor(driver),
                                  [&](ScriptingArguments& a) { a.AddInt(index); })
                                 .result);
    };
    set(0, true);
    Run(driver, kDriver, "Update");
    EXPECT_TRUE(displayed(0));
    EXPECT_EQ(EffectRoots(), 1); // shown, so active and found
    // The second feature has an element: no pipe can be built here.
    set(1, true);
    Run(driver, kDriver, "Update");
    Run(driver, kDriver, "Update");
    EXPECT_FALSE(displayed(1));
    Frame();
    EXPECT_EQ(EffectRoots(), 1);
    set(0, false);
    Run(driver, kDriver, "Update");
    EXPECT_FALSE(displayed(0));
    Frame();
    EXPECT_EQ(EffectRoots(), 0);
    // An index outside the entries is refused.
    Outcome outside = Call(Component(kDriver), "SetEffectActive", 2, Scripting::ScriptingWrapperFor(driver),
                           [&](ScriptingArguments& a) {
                               a.AddInt(5);
                               a.AddBoolean(true);
                           });
    EXPECT_TRUE(outside.Raised());
}
} // namespace EffectControlEngineTestsFile
