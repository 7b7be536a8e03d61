#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/SceneManager/Tests/SceneLoadingTest.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"
#include "Tools/DataFolderWriter/DataFolder.h"
#include "Runtime/TestSupport/RunawayGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ResourceManagerTestsFile
{

namespace
{
    // The manager's bytes written by the engine's writer and read back.
    ResourceManager* RoundTrip(ResourceManager& written)
    {
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        writer.TransferRoot(written);
        const std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());
        ResourceManager* read = Object::Produce<ResourceManager>();
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        reader.TransferRoot(*read);
        EXPECT_FALSE(reader.HasFailed());
        return read;
    }

    std::vector<int32_t> IDsAt(const ResourceManager& manager, const char* path)
    {
        std::vector<int32_t> ids;
        const ResourceManager::Range range = manager.GetPathRange(core::string(path));
        for (auto it = range.first; it != range.second; ++it)
            ids.push_back(it->second.GetInstanceID());
        return ids;
    }
}

TEST(ResourceManagerTest, PathsMatchInAnyLetterCaseAndSharedPathsKeepFileOrder)
{
    EnsureObjectSystemInitialized();
    EXPECT_EQ("abc/\xC3\x84x", std::string(ToLower(core::string("AbC/\xC3\x84X")).c_str()));
    ResourceManager* manager = Object::Produce<ResourceManager>();
    manager->AddResource(core::string("Textures/Lips"), 40);
    manager->AddResource(core::string("textures/lips"), 20);
    manager->AddResource(core::string("Other"), 30);
    dynamic_array<PPtr<Object> > none(kMemTempAlloc);
    manager->AddDependency(8, none);
    manager->AddDependency(4, none);
    ResourceManager* read = RoundTrip(*manager);
    EXPECT_EQ((std::vector<int32_t>{ 40, 20 }), IDsAt(*read, "TEXTURES/LIPS"));
    EXPECT_EQ((std::vector<int32_t>{ 30 }), IDsAt(*read, "other"));
    EXPECT_TRUE(IDsAt(*read, "Textures").empty());
    ASSERT_EQ(2u, read->GetDependentAssets().size());
    EXPECT_EQ(4, read->GetDependentAssets()[0].m_Object.GetInstanceID());
    DestroySingleObject(read);
    DestroySingleObject(manager);
}

TEST(ResourceManagerTest, ACountTheBytesCannotHoldLeavesTheIndexEmpty)
{
    EnsureObjectSystemInitialized();
    // The container's count claims a million entries in a dozen bytes.
    const uint8_t bytes[] = { 0x40, 0x42, 0x0F, 0x00, 1, 0, 0, 0, 'a', 0, 0, 0 };
    ResourceManager* manager = Object::Produce<ResourceManager>();
    manager->AddResource(core::string("kept?"), 2);
    StreamedBinaryRead reader(bytes, sizeof(bytes));
    reader.TransferRoot(*manager);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(manager->GetContainer().empty());
    EXPECT_TRUE(manager->GetDependentAssets().empty());
    DestroySingleObject(manager);
}

TEST(ResourceManagerTest, DependencyWalksEndOnCyclesAndLongChains)
{
    // A walk that no longer notices the cycle would run without end.
    ScopedRunawayGuard guard("a dependency walk through a cycle", size_t(256) << 20, std::chrono::seconds(60));
    EnsureObjectSystemInitialized();
    ResourceManager* manager = Object::Produce<ResourceManager>();
    // 2 -> 4 -> 2 (a cycle), and a chain 100 -> 102 -> ... far deeper than
    // any stack would take by recursion.
    dynamic_array<PPtr<Object> > deps(kMemTempAlloc);
    deps.push_back(PPtr<Object>::FromInstanceID(4));
    manager->AddDependency(2, deps);
    deps[0] = PPtr<Object>::FromInstanceID(2);
    manager->AddDependency(4, deps);
    const int kChain = 200000;
    manager->PreloadDependencies(2);
    manager->PreloadDependencies(12345);
    // The chain, built through the reader (sorting once).
    StreamedBinaryWrite writer(kNoTransferInstructionFlags);
    {
        ResourceManager* source = Object::Produce<ResourceManager>();
        writer.TransferRoot(*source);
        DestroySingleObject(source);
    }
    std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());
    // Replace the empty dependency vector (last 4 bytes) by the chain.
    bytes.resize(bytes.size() - 4);
    auto put = [&](int32_t v) { bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    auto putPPtr = [&](int32_t id) {
        put(id);
        put(0);
        put(0);
    };
    put(kChain);
    for (int i = 0; i < kChain; ++i)
    {
        putPPtr(100 + 2 * i);
        put(1);
        putPPtr(100 + 2 * (i + 1));
    }
    ResourceManager* chained = Object::Produce<ResourceManager>();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    reader.TransferRoot(*chained);
    ASSERT_FALSE(reader.HasFailed());
    ASSERT_EQ(size_t(kChain), chained->GetDependentAssets().size());
    chained->PreloadDependencies(100);
    DestroySingleObject(chained);
    DestroySingleObject(manager);
}

namespace
{
    class LoadedResourcesTest : public SceneLoadingTest
    {
    protected:
        void SetUp() override
        {
            SceneLoadingTest::SetUp();
            DataFolderGameObject prefab;
            prefab.name = "Makeup Prefab";
            DataFolderGameObject anchor;
            anchor.name = "Default Face Anchor";
            DataFolderSource source;
            source.sharedAssets.push_back(prefab);
            source.builtinResources.push_back(anchor);
            WriteDataFolder(source, "Data");
            AddPathRemapsForBuiltinResources(core::string(m_Root.c_str()));
            m_Index = Object::Produce<ResourceManager>();
            m_PreviousIndex = GetManagerPtrFromContext(ManagerContext::kResourceManager);
            SetManagerPtrInContext(ManagerContext::kResourceManager, m_Index);
        }

        void TearDown() override
        {
            SetManagerPtrInContext(ManagerContext::kResourceManager, m_PreviousIndex);
            DestroySingleObject(m_Index);
            ReleaseBuiltinResourceManager();
            SceneLoadingTest::TearDown();
        }

        static int32_t ID(const char* path, int64_t localID)
        {
            return GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string(path), localID);
        }

        ResourceManager* m_Index = nullptr;
        Object* m_PreviousIndex = nullptr;
    };
}

TEST_F(LoadedResourcesTest, LoadByPathReadsTheAssetFromItsFileAndFindsComponentsOfGameObjects)
{
    const int32_t prefab = ID("Data/sharedassets0.assets", 2);
    m_Index->AddResource(core::string("Prefabs/Makeup"), prefab);
    // A dependency is loaded first.
    dynamic_array<PPtr<Object> > deps(kMemTempAlloc);
    deps.push_back(PPtr<Object>::FromInstanceID(ID("Data/sharedassets0.assets", 3)));
    m_Index->AddDependency(prefab, deps);

    Object* loaded = ResourcesLoad(core::string("prefabs\\MAKEUP"), TypeOf<GameObject>());
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(prefab, loaded->GetInstanceID());
    EXPECT_STREQ("Makeup Prefab", loaded->GetName());
    Object* transform = ResourcesLoad(core::string("Prefabs/Makeup"), TypeOf<Transform>());
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(ID("Data/sharedassets0.assets", 3), transform->GetInstanceID());
    EXPECT_EQ(nullptr, ResourcesLoad(core::string("Prefabs/Nothing"), TypeOf<GameObject>()));
    EXPECT_EQ(nullptr, ResourcesLoad(core::string("Prefabs/Makeup"), TypeOf<TestAsset>()));
}

TEST_F(LoadedResourcesTest, BuiltinResourcesLoadByNameAndExactType)
{
    BuiltinResourceManager& builtin = GetBuiltinResourceManager();
    {
        // Before the table is filled only the two must-load names are asked
        // for; they are not in the table either, so they fail loudly.
        ScopedLogCapture log;
        EXPECT_EQ(nullptr, builtin.GetResource(TypeOf<GameObject>(), "Cube.fbx"));
        EXPECT_TRUE(log.GetLines().empty());
        EXPECT_EQ(nullptr, builtin.GetResource(TypeOf<GameObject>(), "Default-Material.mat"));
        EXPECT_TRUE(log.Contains("The resource Default-Material.mat could not be loaded from the resource file!"));
    }
    builtin.InitializeAllResources();
    EXPECT_TRUE(builtin.AreAllResourcesAllowed());
    // The written built-in file holds its game objects after the table's IDs.
    int64_t highest = 0;
    for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
        highest = row.localFileID > highest ? row.localFileID : highest;
    EXPECT_EQ(68u, BuiltinResourceManager::GetBuiltinTable().size());
    // One name under three types, each its own row.
    builtin.RegisterResourceInternal(highest + 1, "Arial.ttf", TypeOf<GameObject>());
    builtin.RegisterResourceInternal(highest + 2, "Arial.ttf", TypeOf<Transform>());
    builtin.RegisterResourceInternal(highest + 3, "Arial.ttf", TypeOf<TestAsset>());

    GameObject* anchor = builtin.GetResource<GameObject>("Arial.ttf");
    ASSERT_NE(nullptr, anchor);
    EXPECT_STREQ("Default Face Anchor", anchor->GetName());
    Transform* transform = builtin.GetResource<Transform>("Arial.ttf");
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(anchor, &transform->GetGameObject());
    EXPECT_EQ(ID("Library/zelto default resources", highest + 1), builtin.GetResourceInstanceID(TypeOf<GameObject>(), "Arial.ttf"));

    ScopedLogCapture log;
    // A base type finds no row; a row whose object is of another class fails.
    EXPECT_EQ(nullptr, builtin.GetResource(TypeOf<Zelto::Component>(), "Arial.ttf"));
    EXPECT_EQ(nullptr, builtin.GetResource<TestAsset>("Arial.ttf"));
    EXPECT_EQ(2u, log.GetLines().size());
}
} // namespace ResourceManagerTestsFile
