#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace ManagerContextTestsFile
{

// The global managers file is read by the serialized-file reader, which does
// not exist yet: these tests load managers that the test persistent manager
// creates in memory, at the local file IDs the file would hold them.

namespace
{
    const char* const kGlobalManagers = "globalgamemanagers";
    const char* const kGlobalAssets = "globalgamemanagers.assets";

    constexpr int kSettingsSlots[] = {ManagerContext::kPlayerSettings, ManagerContext::kInputManager,
                                      ManagerContext::kBuildSettings, ManagerContext::kGraphicsSettings,
                                      ManagerContext::kQualitySettings, ManagerContext::kRuntimeInitializeOnLoadManager};

    class ManagerContextTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_Context = new ScopedManagerContext();
            for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
                SetManagerPtrInContext(slot, nullptr);
        }
        void TearDown() override
        {
            for (Object* object : m_Created)
                DestroySingleObject(Object::IDToPointer(object->GetInstanceID()) == object ? object : nullptr);
            delete m_Context;
        }

        // The settings classes of this build arrive with their subsystems;
        // the test binds their slots to a test manager class.
        void BindSettingsSlots(const Zelto::Type* type)
        {
            for (int slot : kSettingsSlots)
                SetManagerClassInContext(slot, type);
        }
        void PutManagersInFile(const Zelto::Type* type, std::initializer_list<int> slots)
        {
            for (int slot : slots)
                m_Files.AddObject(kGlobalManagers, slot + 1, type);
        }

        FakePersistentManager m_Files;
        ScopedManagerContext* m_Context = nullptr;
        std::vector<Object*> m_Created;
    };

    struct PreloadList
    {
        static inline dynamic_array<int32_t>* s_IDs = nullptr;
        static void Collect(Object*, dynamic_array<int32_t>& ids)
        {
            if (s_IDs != nullptr)
                for (int32_t id : *s_IDs)
                    ids.push_back(id);
        }
    };
}

TEST_F(ManagerContextTest, SlotsAreFilledAndReachedByNumber)
{
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        EXPECT_FALSE(IsManagerContextAvailable(slot));
    Object* managers[ManagerContext::kManagerCount];
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
    {
        managers[slot] = Object::Produce<TestOtherManager>();
        SetManagerPtrInContext(slot, managers[slot]);
    }
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
    {
        EXPECT_TRUE(IsManagerContextAvailable(slot));
        EXPECT_EQ(managers[slot], GetManagerFromContext(slot));
        EXPECT_EQ(managers[slot], GetManagerPtrFromContext(slot));
        EXPECT_EQ(managers[slot], GetGameManagerIfExists(slot));
        EXPECT_EQ(managers[slot], GetManagerContext().m_Managers[slot]);
    }
    // A manager leaves every slot that holds it when it is destroyed.
    SetManagerPtrInContext(ManagerContext::kNavMeshSettings, managers[3]);
    DestroySingleObject(managers[3]);
    EXPECT_FALSE(IsManagerContextAvailable(3));
    EXPECT_FALSE(IsManagerContextAvailable(ManagerContext::kNavMeshSettings));
    EXPECT_TRUE(IsManagerContextAvailable(4));
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        if (slot != 3)
            DestroySingleObject(managers[slot]);
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        EXPECT_EQ(nullptr, GetManagerPtrFromContext(slot));
}

TEST_F(ManagerContextTest, ClassSlotsNameTheClassesOfTheBuild)
{
    ManagerContextInitializeClasses();
    EXPECT_EQ(TypeOf<TagManager>(), GetManagerContext().m_ManagerClasses[ManagerContext::kTagManager]);
    EXPECT_STREQ("RuntimeInitializeOnLoadManager", ManagerContext::GetSlotClassName(16));
    EXPECT_STREQ("NavMeshSettings", ManagerContext::GetSlotClassName(23));
    // Classes this build does not register leave their slot null.
    EXPECT_EQ(nullptr, GetManagerContext().m_ManagerClasses[ManagerContext::kAudioManager]);
    EXPECT_EQ(nullptr, GetManagerContext().m_ManagerClasses[ManagerContext::kVFXManager]);
}

TEST_F(ManagerContextTest, DestroyingTheTagManagerEmptiesItsSlot)
{
    TagManager* tags = Object::Produce<TagManager>();
    SetManagerPtrInContext(ManagerContext::kTagManager, tags);
    EXPECT_EQ(tags, GetTagManagerPtr());
    EXPECT_EQ(4, GetTagManager().StringToLayer(core::string("Water")));
    DestroySingleObject(tags);
    EXPECT_FALSE(IsManagerContextAvailable(ManagerContext::kTagManager));
    EXPECT_EQ(nullptr, GetTagManagerPtr());
}

TEST_F(ManagerContextTest, SettingsAndInputLoadFromTheGlobalManagersFile)
{
    BindSettingsSlots(TypeOf<TestSettingsManager>());
    PutManagersInFile(TypeOf<TestSettingsManager>(), {0, 1, 10, 6, 11, 16});
    const core::string error = PlayerLoadSettingsAndInput(core::string(kGlobalManagers));
    EXPECT_TRUE(error.empty()) << error.c_str();
    for (int slot : kSettingsSlots)
    {
        Object* manager = GetManagerPtrFromContext(slot);
        ASSERT_NE(nullptr, manager) << slot;
        EXPECT_TRUE(manager->Is<TestSettingsManager>());
        EXPECT_EQ(m_Files.GetInstanceIDFromPathAndFileID(core::string(kGlobalManagers), slot + 1), manager->GetInstanceID());
        EXPECT_STREQ("TestSettingsManager", manager->GetName());
        m_Created.push_back(manager);
    }
    EXPECT_FALSE(IsManagerContextAvailable(ManagerContext::kTagManager));
}

TEST_F(ManagerContextTest, AWrongManagerInTheFileStopsLoadingWithItsSlot)
{
    BindSettingsSlots(TypeOf<TestSettingsManager>());
    PutManagersInFile(TypeOf<TestSettingsManager>(), {0, 10, 6, 11, 16});
    // Local file ID 2 holds another class than the input manager's.
    PutManagersInFile(TypeOf<TestOtherManager>(), {1});
    const core::string error = PlayerLoadSettingsAndInput(core::string(kGlobalManagers));
    EXPECT_STREQ("Failed to load InputManager (internal index #1).\r\nMost likely data file is corrupted, or built with "
                 "mismatching\r\neditor and platform support versions.",
                 error.c_str());
    ASSERT_NE(nullptr, GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
    EXPECT_NE(nullptr, GetManagerPtrFromContext(ManagerContext::kInputManager));
    EXPECT_EQ(nullptr, GetManagerPtrFromContext(ManagerContext::kBuildSettings));
    m_Created.push_back(GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
    m_Created.push_back(GetManagerPtrFromContext(ManagerContext::kInputManager));

    // A missing manager fails the same way.
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        SetManagerPtrInContext(slot, nullptr);
    const core::string missing = PlayerLoadSettingsAndInput(core::string("emptygamemanagers"));
    EXPECT_EQ(0, std::strncmp("Failed to load PlayerSettings (internal index #0).", missing.c_str(), 50));
}

TEST_F(ManagerContextTest, GlobalManagersLoadByMaskThenThePreloadData)
{
    BindSettingsSlots(TypeOf<TestSettingsManager>());
    SetManagerClassInContext(ManagerContext::kTagManager, TypeOf<TagManager>());
    PutManagersInFile(TypeOf<TestSettingsManager>(), {0, 1});
    PutManagersInFile(TypeOf<TagManager>(), {2});
    // Slot 3's class is not in the build: skipped even though the file has it.
    PutManagersInFile(TypeOf<TestOtherManager>(), {3});
    m_Files.AddObject(kGlobalAssets, 1, TypeOf<TestAsset>());
    m_Files.AddObject(kGlobalAssets, 2, TypeOf<TestAsset>());
    m_Files.AddObject(kGlobalAssets, 3, TypeOf<TestDerivedAsset>());
    const PreloadDataHooks hooks{TypeOf<TestAsset>(), &PreloadList::Collect};
    SetPreloadDataHooks(&hooks);
    dynamic_array<int32_t> preloaded(kMemBaseObject);
    preloaded.push_back(m_Files.GetInstanceIDFromPathAndFileID(core::string(kGlobalAssets), 2));
    preloaded.push_back(m_Files.GetInstanceIDFromPathAndFileID(core::string(kGlobalAssets), 3));
    PreloadList::s_IDs = &preloaded;

    // Mask 0: no manager, but the preload data and its objects all the same.
    core::string error = PlayerLoadGlobalManagers(core::string(kGlobalManagers), core::string(kGlobalAssets), 0);
    EXPECT_TRUE(error.empty()) << error.c_str();
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        EXPECT_FALSE(IsManagerContextAvailable(slot)) << slot;
    EXPECT_EQ(std::vector<int32_t>(preloaded.begin(), preloaded.end()), m_Files.m_ThreadedLoads);
    EXPECT_EQ(std::vector<std::string>{kGlobalAssets}, m_Files.m_CompletelyLoaded);
    for (int32_t id : preloaded)
        EXPECT_NE(nullptr, Object::IDToPointer(id));

    error = PlayerLoadGlobalManagers(core::string(kGlobalManagers), core::string(kGlobalAssets), ~0u);
    EXPECT_TRUE(error.empty()) << error.c_str();
    EXPECT_NE(nullptr, GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
    EXPECT_NE(nullptr, GetManagerPtrFromContext(ManagerContext::kInputManager));
    EXPECT_NE(nullptr, GetTagManagerPtr());
    EXPECT_EQ(nullptr, GetManagerPtrFromContext(ManagerContext::kAudioManager));
    // Slots whose manager is not in the file stay empty.
    EXPECT_EQ(nullptr, GetManagerPtrFromContext(ManagerContext::kBuildSettings));
    m_Created.push_back(GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
    m_Created.push_back(GetManagerPtrFromContext(ManagerContext::kInputManager));
    m_Created.push_back(GetTagManagerPtr());
    for (int32_t localID = 1; localID <= 3; ++localID)
        m_Created.push_back(InstanceIDToObject(m_Files.GetInstanceIDFromPathAndFileID(core::string(kGlobalAssets), localID)));

    m_Files.SetLoadFileResult(3);
    error = PlayerLoadGlobalManagers(core::string(kGlobalManagers), core::string(kGlobalAssets), 0);
    EXPECT_STREQ("PlayerInitEngineGraphics: Loading game manager assets failed", error.c_str());
    PreloadList::s_IDs = nullptr;
    SetPreloadDataHooks(nullptr);
}

TEST_F(ManagerContextTest, MissingPreloadDataIsReported)
{
    const PreloadDataHooks hooks{TypeOf<TestDerivedAsset>(), &PreloadList::Collect};
    SetPreloadDataHooks(&hooks);
    const char* const kMissing = "PreloadData is missing. It should always be there.";
    EXPECT_STREQ(kMissing, PlayerLoadGlobalManagers(core::string(kGlobalManagers), core::string(kGlobalAssets), 0).c_str());
    // An object of another class at local file ID 1 is no preload data.
    m_Files.AddObject(kGlobalAssets, 1, TypeOf<TestAsset>());
    EXPECT_STREQ(kMissing, PlayerLoadGlobalManagers(core::string(kGlobalManagers), core::string(kGlobalAssets), 0).c_str());
    EXPECT_TRUE(m_Files.m_CompletelyLoaded.empty());
    m_Created.push_back(InstanceIDToObject(m_Files.GetInstanceIDFromPathAndFileID(core::string(kGlobalAssets), 1)));
    SetPreloadDataHooks(nullptr);
}

TEST_F(ManagerContextTest, TheWorldIsAlwaysPlaying)
{
    EXPECT_TRUE(IsWorldPlaying());
}

TEST(NamedObjectTests, NamesAreKeptUnderTheObjectsLabelAndSerialized)
{
    EnsureObjectSystemInitialized();
    TestAsset* asset = static_cast<TestAsset*>(Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), 0, kMemTexture, kObjectCreationDefault));
    ASSERT_NE(nullptr, asset);
    EXPECT_STREQ("", asset->GetName());
    asset->SetName("Lipstick Layer Mesh");
    const char* stored = asset->GetName();
    EXPECT_STREQ("Lipstick Layer Mesh", stored);
    // The same name again changes nothing (no new copy).
    asset->SetName("Lipstick Layer Mesh");
    EXPECT_EQ(stored, asset->GetName());
    asset->SetName(nullptr);
    EXPECT_STREQ("", asset->GetName());
    asset->SetName("Eyeliner");
    asset->m_Value = 31;

    StreamedBinaryWrite writer;
    asset->VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t>& bytes = writer.GetBuffer();
    // "m_Name": length, bytes, padding; then the class's own field.
    ASSERT_EQ(4u + 8u + 4u, bytes.size());
    int32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    EXPECT_EQ(8, length);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, "Eyeliner", 8));

    TestAsset* copy = Object::Produce<TestAsset>();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    copy->VirtualRedirectTransfer(reader);
    EXPECT_STREQ("Eyeliner", copy->GetName());
    EXPECT_EQ(31, copy->m_Value);

    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    copy->VirtualRedirectTransfer(generator);
    ASSERT_GE(tree.Nodes().size(), 2u);
    EXPECT_STREQ("Base", TypeTreeIterator(&tree, 0).Name());
    EXPECT_STREQ("m_Name", TypeTreeIterator(&tree, 1).Name());
    EXPECT_STREQ("string", TypeTreeIterator(&tree, 1).Type());
    // The string's character array is aligned, and that rises to the field.
    EXPECT_EQ(NamedObject::kNameMetaFlags | kAnyChildUsesAlignBytesFlag, tree.Nodes()[1].m_MetaFlag);

    DestroySingleObject(asset);
    DestroySingleObject(copy);
}
} // namespace ManagerContextTestsFile
