#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataFolderWriter/DataFolder.h"
#include "Tools/DataFolderWriter/LocalIdentifierTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
    std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    struct OpenedFile
    {
        std::string bytes;
        SerializedFile* file = nullptr;
        SerializedFileLoadError result = 0;
        explicit OpenedFile(const std::string& path) : bytes(ReadText(path))
        {
            file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
            ResourceImageGroup images;
            result = file->InitializeReadFromReader(
                ZELTO_NEW(MemoryCacheReader, kMemSerialization)(bytes.data(), bytes.size(), 4096), images, 0);
        }
        ~OpenedFile() { file->Release(); }
        OpenedFile(const OpenedFile&) = delete;
        OpenedFile& operator=(const OpenedFile&) = delete;

        std::map<std::string, int> CountByClass() const
        {
            std::map<std::string, int> counts;
            for (const auto& object : file->GetObjects())
            {
                const Zelto::Type* type = file->GetTypeIfExists(object.first);
                ++counts[type != nullptr ? type->GetName() : "?"];
            }
            return counts;
        }
    };

    // The objects of a file, produced empty, mapped by local ID and then read.
    class LoadedFile
    {
    public:
        explicit LoadedFile(const OpenedFile& opened)
        {
            for (const auto& object : opened.file->GetObjects())
            {
                const Zelto::Type* type = opened.file->GetTypeIfExists(object.first);
                Object* produced = Object::Produce(type, type, 0, kMemBaseObject, kObjectCreationDefault);
                m_Objects.push_back({ object.first, produced, produced->GetInstanceID() });
                m_IDs.Assign(*produced, object.first);
            }
            for (const Entry& entry : m_Objects)
            {
                bool safe = false;
                opened.file->ReadObject(entry.localID, kObjectCreationDefault, true, nullptr, &safe, *entry.object);
            }
        }
        ~LoadedFile()
        {
            // Destroying a node may take others with it; only the living go.
            for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
                if (Object::IDToPointer(it->instanceID) == it->object)
                    DestroySingleObject(it->object);
        }
        LoadedFile(const LoadedFile&) = delete;
        LoadedFile& operator=(const LoadedFile&) = delete;
        Object* At(int64_t localID) const
        {
            for (const Entry& entry : m_Objects)
                if (entry.localID == localID)
                    return entry.object;
            return nullptr;
        }

    private:
        struct Entry
        {
            int64_t localID;
            Object* object;
            int32_t instanceID;
        };
        LocalIdentifierTable m_IDs;
        std::vector<Entry> m_Objects;
    };

    class WrittenDataFolderTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            EnsureObjectSystemInitialized();
            s_Folder = new std::string((std::filesystem::temp_directory_path() /
                ("tavrin-data-folder-" + std::to_string(::getpid()))).string());
            std::filesystem::create_directories(*s_Folder);
            DataFolderSource source;
            std::string error;
            ASSERT_TRUE(DataFolder::ParseSource(ReadText(TAVRIN_DATA_FOLDER_SOURCE), source, error)) << error;
            std::vector<std::string> notes;
            ASSERT_TRUE(DataFolder::Write(source, *s_Folder, error, notes)) << error;
        }
        static void TearDownTestSuite()
        {
            std::filesystem::remove_all(*s_Folder);
            delete s_Folder;
        }
        static std::string Path(const char* name) { return *s_Folder + "/" + name; }
        static inline std::string* s_Folder = nullptr;
    };
}

TEST_F(WrittenDataFolderTest, EveryFileOpensWithItsObjectsByClass)
{
    struct Case
    {
        const char* file;
        std::map<std::string, int> counts;
    };
    const Case cases[] = {
        { DataFolder::kGlobalManagers, { { "TagManager", 1 } } },
        { DataFolder::kGlobalManagersAssets, { { "PreloadData", 1 } } },
        { DataFolder::kLevel0, { { "GameObject", 4 }, { "Transform", 4 } } },
        { DataFolder::kSharedAssets0, { { "GameObject", 2 }, { "Transform", 2 }, { "PreloadData", 1 } } },
        { DataFolder::kBuiltinResources, { { "GameObject", 2 }, { "Transform", 2 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(std::filesystem::exists(Path(c.file)));
        OpenedFile opened(Path(c.file));
        ASSERT_EQ(0, opened.result);
        EXPECT_EQ(SerializedFileConstants::kCurrentVersion, opened.file->GetFormatVersion());
        EXPECT_TRUE(opened.file->HasTypeTrees());
        std::map<std::string, int> counts = opened.CountByClass();
        // Managers whose classes arrive later are checked by their slots below.
        if (std::string(c.file) == DataFolder::kGlobalManagers)
            counts = { { "TagManager", counts["TagManager"] } };
        EXPECT_EQ(c.counts, counts);
    }
}

TEST_F(WrittenDataFolderTest, ManagersSitAtTheirSlotPlusOne)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    const ManagerContext& context = GetManagerContext();
    size_t expected = 0;
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
    {
        const Zelto::Type* type = context.m_ManagerClasses[slot];
        if (type == nullptr || type->IsAbstract())
        {
            EXPECT_FALSE(opened.file->IsAvailable(slot + 1)) << slot;
            continue;
        }
        ++expected;
        EXPECT_EQ(type, opened.file->GetTypeIfExists(slot + 1)) << slot;
    }
    EXPECT_EQ(expected, opened.file->GetObjects().size());
    EXPECT_EQ(TypeOf<TagManager>(), opened.file->GetTypeIfExists(ManagerContext::kTagManager + 1));
}

TEST_F(WrittenDataFolderTest, TagManagerReadsBackTheSourcesTagsAndLayers)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    TagManager* tags = dynamic_cast<TagManager*>(loaded.At(ManagerContext::kTagManager + 1));
    ASSERT_NE(nullptr, tags);
    EXPECT_EQ(TagManager::kFirstUserTag + 1, tags->StringToTag(core::string("MakeupLayer", kMemString)));
    EXPECT_EQ(9, tags->StringToLayer(core::string("FaceMesh", kMemString)));
    EXPECT_STREQ("Makeup", tags->LayerToString(8).c_str());
}

TEST_F(WrittenDataFolderTest, ScriptManagerListsTheSourcesAssemblies)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    MonoManager* scripts = dynamic_cast<MonoManager*>(loaded.At(ManagerContext::kMonoManager + 1));
    ASSERT_NE(nullptr, scripts);
    ASSERT_EQ(1u, scripts->GetAssemblyNames().size());
    EXPECT_STREQ("LumoraCore.dll", scripts->GetAssemblyNames()[0].c_str());
    ASSERT_EQ(1u, scripts->GetAssemblyTypes().size());
    EXPECT_EQ(2, scripts->GetAssemblyTypes()[0]);
}

TEST_F(WrittenDataFolderTest, SceneHierarchyReadsBackThroughTheReader)
{
    OpenedFile opened(Path(DataFolder::kLevel0));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    // Source order, each game object followed by its transform.
    GameObject* root = dynamic_cast<GameObject*>(loaded.At(3));
    GameObject* lips = dynamic_cast<GameObject*>(loaded.At(7));
    Transform* rootTransform = dynamic_cast<Transform*>(loaded.At(4));
    Transform* lipsTransform = dynamic_cast<Transform*>(loaded.At(8));
    ASSERT_TRUE(root && lips && rootTransform && lipsTransform);
    EXPECT_STREQ("Face Root", root->GetName());
    EXPECT_STREQ("Lips", lips->GetName());
    EXPECT_EQ(8, lips->GetLayer());
    EXPECT_EQ(rootTransform, lipsTransform->GetParent());
    EXPECT_EQ(nullptr, rootTransform->GetParent());
    ASSERT_EQ(2, rootTransform->GetChildrenCount());
    EXPECT_EQ(lipsTransform, rootTransform->GetChildren()[1]);
    EXPECT_FLOAT_EQ(0.1f, lipsTransform->GetSerializedPosition().z);
}

TEST(DataFolderSourceTest, MalformedSourcesAreRefusedWithWhatIsWrong)
{
    struct Case
    {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        { "{", "not valid JSON" },
        { "[]", "the top level must be an object" },
        { "{\"scenes\": []}", "scenes: unknown key" },
        { "{\"tags\": \"Face\"}", "tags: must be an array" },
        { "{\"tags\": [\"\"]}", "tags[0]: a non-empty string" },
        { "{\"layers\": [{\"index\": 3, \"name\": \"Low\"}]}", "layers[0].index: must be an integer from 8 to 31" },
        { "{\"layers\": [{\"index\": 32, \"name\": \"High\"}]}", "layers[0].index" },
        { "{\"layers\": [{\"index\": 8}]}", "layers[0].name" },
        { "{\"level0\": {}}", "level0: must be an array" },
        { "{\"level0\": [{\"layer\": 1}]}", "level0[0].name" },
        { "{\"level0\": [{\"name\": \"A\", \"layer\": 32}]}", "level0[0].layer" },
        { "{\"level0\": [{\"name\": \"A\", \"tag\": -1}]}", "level0[0].tag" },
        { "{\"level0\": [{\"name\": \"A\", \"position\": [1, 2]}]}", "level0[0].position" },
        { "{\"sharedassets0.assets\": [{\"name\": \"A\", \"children\": [{\"name\": 5}]}]}", "sharedassets0.assets[0].children[0].name" },
        { "{\"level0\": [{\"name\": \"A\", \"colour\": 1}]}", "level0[0].colour: unknown key" },
        { "{\"assemblies\": {}}", "assemblies: must be an array" },
        { "{\"assemblies\": [{\"type\": 2}]}", "assemblies[0].name" },
        { "{\"assemblies\": [{\"name\": \"A.dll\", \"type\": \"2\"}]}", "assemblies[0].type" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        DataFolderSource source;
        std::string error;
        EXPECT_FALSE(DataFolder::ParseSource(c.json, source, error));
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
    // Nesting is bounded, not followed until the stack runs out.
    std::string deep = "{\"level0\": [";
    for (int i = 0; i < 100; ++i)
        deep += "{\"name\": \"n\", \"children\": [";
    for (int i = 0; i < 100; ++i)
        deep += "]}";
    deep += "]}";
    DataFolderSource source;
    std::string error;
    EXPECT_FALSE(DataFolder::ParseSource(deep, source, error));
    EXPECT_NE(std::string::npos, error.find("deeper than 64")) << error;
}
