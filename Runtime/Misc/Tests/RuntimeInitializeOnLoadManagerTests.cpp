#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Misc/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RuntimeInitializeOnLoadManagerTestsFile
{

namespace init_on_load_tests
{
    using settings_test_support::GetInt;
    using settings_test_support::Make;
    using settings_test_support::Owned;
    using settings_test_support::PutInt;
    using settings_test_support::Read;
    using settings_test_support::Write;

    std::vector<std::string> s_Calls;
    // Classes named "Missing..." do not exist.
    bool Record(const char* assembly, const char* nameSpace, const char* className, const char* methodName)
    {
        if (std::string(className).rfind("Missing", 0) == 0)
            return false;
        s_Calls.push_back(std::string(assembly) + ":" + nameSpace + "." + className + "." + methodName);
        return true;
    }

    // One method of each kind in every load type's two lists, named after
    // the load type ("App1", "Engine1", ...).
    Owned<RuntimeInitializeOnLoadManager> EveryList()
    {
        Owned<RuntimeInitializeOnLoadManager> manager = Make<RuntimeInitializeOnLoadManager>();
        for (int32_t loadType = 0; loadType < kRuntimeInitializeLoadTypeCount; ++loadType)
        {
            const core::string suffix(std::to_string(loadType).c_str());
            manager->AddMethod(loadType, core::string("Game.dll"), core::string(""), core::string("Boot"), core::string("App") + suffix, false);
            manager->AddMethod(loadType, core::string("ZeltoEngine.dll"), core::string("ZeltoEngine"), core::string("Setup"),
                               core::string("Engine") + suffix, true);
        }
        return manager;
    }

    std::vector<std::string> Expected(std::initializer_list<int> loadTypes)
    {
        std::vector<std::string> calls;
        for (int loadType : loadTypes)
        {
            calls.push_back("ZeltoEngine.dll:ZeltoEngine.Setup.Engine" + std::to_string(loadType));
            calls.push_back("Game.dll:.Boot.App" + std::to_string(loadType));
        }
        return calls;
    }

    class InitOnLoadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            s_Calls.clear();
            RuntimeInitializeOnLoadManager::SetMethodInvoker(&Record);
            m_Previous = GetManagerPtrFromContext(ManagerContext::kRuntimeInitializeOnLoadManager);
            EnsureObjectSystemInitialized();
            RuntimeInitializeOnLoadManager::InitializeClass();
        }
        void TearDown() override
        {
            SetManagerPtrInContext(ManagerContext::kRuntimeInitializeOnLoadManager, m_Previous);
            RuntimeInitializeOnLoadManager::SetMethodInvoker(nullptr);
            s_Calls.clear();
        }

    private:
        Object* m_Previous = nullptr;
    };
}

using init_on_load_tests::InitOnLoadTest;

TEST_F(InitOnLoadTest, EachLoadTypeRunsTheEngineListThenTheApplicationList)
{
    auto manager = init_on_load_tests::EveryList();
    auto read = init_on_load_tests::Read<RuntimeInitializeOnLoadManager>(init_on_load_tests::Write(*manager));
    for (int32_t loadType = 0; loadType < kRuntimeInitializeLoadTypeCount; ++loadType)
    {
        init_on_load_tests::s_Calls.clear();
        read->ExecuteInitializeOnLoad(loadType);
        EXPECT_EQ(init_on_load_tests::Expected({ loadType }), init_on_load_tests::s_Calls) << loadType;
    }
    init_on_load_tests::s_Calls.clear();
    read->ExecuteInitializeOnLoad(5);
    read->ExecuteInitializeOnLoad(-1);
    EXPECT_TRUE(init_on_load_tests::s_Calls.empty());
}

TEST_F(InitOnLoadTest, AMissingClassIsSkippedAndTheNextMethodStillRuns)
{
    auto manager = init_on_load_tests::Make<RuntimeInitializeOnLoadManager>();
    manager->AddMethod(kBeforeSceneLoad, core::string("Game.dll"), core::string(""), core::string("MissingClass"), core::string("Gone"), false);
    manager->AddMethod(kBeforeSceneLoad, core::string("Game.dll"), core::string(""), core::string("Boot"), core::string("Next"), false);
    ScopedLogCapture log;
    manager->ExecuteInitializeOnLoad(kBeforeSceneLoad);
    EXPECT_EQ(std::vector<std::string>{ "Game.dll:.Boot.Next" }, init_on_load_tests::s_Calls);
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(InitOnLoadTest, StoredIndexesOutOfRangeAreSkippedWithOneWarning)
{
    // The record of one method (class 0, assembly 0, namespace 0) in the
    // application's after-scene-load list, then damaged index by index.
    auto manager = init_on_load_tests::Make<RuntimeInitializeOnLoadManager>();
    manager->AddMethod(kAfterSceneLoad, core::string("Game.dll"), core::string("N"), core::string("Boot"), core::string("Run"), false);
    const std::vector<uint8_t> good = init_on_load_tests::Write(*manager);
    // Layout: names (count, "Game.dll" 4+8), namespaces (count, "N" 4+4),
    // one class info, one method info, then the ten order lists.
    const size_t assemblyIndexAt = 4 + 12 + 4 + 8 + 4;
    const size_t namespaceIndexAt = assemblyIndexAt + 4;
    // Then the class name "Boot", the method count and index, the engine
    // flag (padded) and the method-info count.
    const size_t classIndexAt = namespaceIndexAt + 4 + 8 + 4 + 4 + 4 + 4;
    ASSERT_EQ(0, init_on_load_tests::GetInt(good, assemblyIndexAt));
    ASSERT_EQ(0, init_on_load_tests::GetInt(good, classIndexAt));
    // Then the method name "Run", the order number and three empty lists.
    const size_t afterListAt = classIndexAt + 4 + 8 + 4 + 3 * 4;
    ASSERT_EQ(1, init_on_load_tests::GetInt(good, afterListAt));
    ASSERT_EQ(0, init_on_load_tests::GetInt(good, afterListAt + 4));
    struct Case
    {
        const char* name;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {
        { "method index past the list", afterListAt + 4, 1 },
        { "negative method index", afterListAt + 4, -2147483647 - 1 },
        { "class index past the list", classIndexAt, 5 },
        { "assembly index past the list", assemblyIndexAt, 1 },
        { "negative namespace index", namespaceIndexAt, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        init_on_load_tests::PutInt(bytes, c.offset, c.value);
        bool failed = true;
        auto read = init_on_load_tests::Read<RuntimeInitializeOnLoadManager>(bytes, &failed);
        ASSERT_FALSE(failed);
        ScopedLogCapture log;
        read->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        EXPECT_EQ(1, read->GetInvalidEntryCount());
        EXPECT_TRUE(log.Contains("hold 1 entries whose indexes are out of range"));
        init_on_load_tests::s_Calls.clear();
        read->ExecuteInitializeOnLoad(kAfterSceneLoad);
        EXPECT_TRUE(init_on_load_tests::s_Calls.empty());
    }
    auto intact = init_on_load_tests::Read<RuntimeInitializeOnLoadManager>(good);
    ScopedLogCapture log;
    intact->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_EQ(0, intact->GetInvalidEntryCount());
    EXPECT_TRUE(log.GetLines().empty());
    intact->ExecuteInitializeOnLoad(kAfterSceneLoad);
    EXPECT_EQ(std::vector<std::string>{ "Game.dll:N.Boot.Run" }, init_on_load_tests::s_Calls);
}

TEST_F(InitOnLoadTest, StartupAndFirstSceneHooksRunTheLoadTypesInOrder)
{
    auto manager = init_on_load_tests::EveryList();
    SetManagerPtrInContext(ManagerContext::kRuntimeInitializeOnLoadManager, manager.get());
    AwakeFromLoadQueue queue(kMemTempAlloc);
    struct Case
    {
        int mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { 2, init_on_load_tests::Expected({ 1, 0 }) },
        { 4, init_on_load_tests::Expected({ 4, 2, 3, 1, 0 }) },
        { 0, {} },
        { 1, {} },
        { 5, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        init_on_load_tests::s_Calls.clear();
        GetSceneCallbacks().sceneLoadedBeforeAwake.Invoke(0x7ffffff0, queue, SceneLoadingMode(c.mode));
        GlobalCallbacks::Get().sceneAwakeCompleted.Invoke(0x7ffffff0, queue, SceneLoadingMode(c.mode));
        EXPECT_EQ(c.expected, init_on_load_tests::s_Calls);
    }
    init_on_load_tests::s_Calls.clear();
    GlobalCallbacks::Get().globalManagersLoaded.Invoke();
    EXPECT_EQ(init_on_load_tests::Expected({ 4, 2 }), init_on_load_tests::s_Calls);
    init_on_load_tests::s_Calls.clear();
    GetSceneCallbacks().beforeFirstScene.Invoke();
    EXPECT_EQ(init_on_load_tests::Expected({ 3 }), init_on_load_tests::s_Calls);

    // Without the manager the hooks do nothing.
    SetManagerPtrInContext(ManagerContext::kRuntimeInitializeOnLoadManager, nullptr);
    init_on_load_tests::s_Calls.clear();
    GlobalCallbacks::Get().globalManagersLoaded.Invoke();
    GetSceneCallbacks().beforeFirstScene.Invoke();
    EXPECT_TRUE(init_on_load_tests::s_Calls.empty());
}

TEST_F(InitOnLoadTest, ANewManagerHasEmptyListsAndRunsNothing)
{
    auto manager = init_on_load_tests::Make<RuntimeInitializeOnLoadManager>();
    auto read = init_on_load_tests::Read<RuntimeInitializeOnLoadManager>(init_on_load_tests::Write(*manager));
    read->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    for (int32_t loadType = 0; loadType < kRuntimeInitializeLoadTypeCount; ++loadType)
    {
        EXPECT_TRUE(read->GetExecutionOrder(loadType, true).empty());
        EXPECT_TRUE(read->GetExecutionOrder(loadType, false).empty());
        read->ExecuteInitializeOnLoad(loadType);
    }
    EXPECT_TRUE(init_on_load_tests::s_Calls.empty());
    // Ten empty lists after two empty name lists and two empty record lists.
    EXPECT_EQ(14u * 4u, init_on_load_tests::Write(*read).size());
}
} // namespace RuntimeInitializeOnLoadManagerTestsFile
