/*
 * Writes data folders from JSON sources, reads them back through the engine's serialized-file
 * reader, and compares the objects with what the source asked for. The usual path is ParseSource,
 * Write, OpenedFile for the container, LoadedFile for live objects, then At with a local ID and a
 * cast to the expected class. Local IDs follow the order in which the writer lays objects out, so
 * adding an object to the source shifts the numbers used here. Tests built on a fixture share one
 * folder per suite and only read it; others write small sources to folders of their own and remove
 * them. The area mask tests mostly skip files and ask for single pixel levels.
 */
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/SceneManager/PreloadData.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataFolderWriter/DataFolder.h"
#include "Tools/DataFolderWriter/LocalIdentifierTable.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <png.h>
#include <rapidjson/document.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DataFolderTestsFile
{

namespace
{
    // A path that cannot be opened gives an empty string and no error of its own, so a wrong path
    // shows up later, as a parse error or a non-zero load result.
    std::string ReadText(const std::string& path)
    {
        // Binary mode matters because the same helper reads serialized files, whose bytes must not
        // pass through newline translation.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Owns the file's bytes together with the SerializedFile that reads them. The destructor body
    // releases the file while `bytes` still exists, since members are destroyed only after that
    // body. Copying is disabled because two copies would release the same file twice.
    struct OpenedFile
    {
        // The reader receives a pointer into this string, so it must not be changed or reassigned
        // while `file` is in use.
        std::string bytes;
        SerializedFile* file = nullptr;
        // Zero means the file opened. The tests assert this before they look at types or objects,
        // because the constructor itself reports nothing.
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

        // Keyed by class name so that a whole file can be compared with one expected map. An
        // object whose type cannot be found is counted under "?", which turns it into a visible
        // mismatch instead of a null dereference.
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
        // `externals` are objects standing for (file index, local ID) of
        // other files, so references to them read back.
        struct External
        {
            // Counts the file's externals from one: the tests pass 1 for the file listed at
            // GetExternals()[0].
            int32_t fileIndex;
            int64_t localID;
            // Not owned. The caller destroys it, and the tests do so only after the LoadedFile
            // that refers to it has gone.
            Object* object;
        };
        // Works in two passes because objects refer to each other in both directions, as a parent
        // transform and its child do. Every local ID, external or own, is paired with a live
        // object before the first read, so a reference to an object later in the file can already
        // be resolved.
        explicit LoadedFile(const OpenedFile& opened, const std::vector<External>& externals = {})
        {
            // Externals carry their file index so that local ID 2 of another file is kept apart
            // from local ID 2 of this one.
            for (const External& external : externals)
                m_IDs.Assign(*external.object, external.localID, external.fileIndex);
            for (const auto& object : opened.file->GetObjects())
            {
                const Zelto::Type* type = opened.file->GetTypeIfExists(object.first);
                Object* produced = Object::Produce(type, type, 0, kMemBaseObject, kObjectCreationDefault);
                // The instance ID is saved now because the destructor needs it at a time when the
                // object may no longer exist to be asked.
                m_Objects.push_back({ object.first, produced, produced->GetInstanceID() });
                m_IDs.Assign(*produced, object.first);
            }
            // Starts only after the loop above has finished. Reading each object as soon as it was
            // produced would meet references to local IDs that have no object yet.
            for (const Entry& entry : m_Objects)
            {
                bool safe = false;
                opened.file->ReadObject(entry.localID, kObjectCreationDefault, true, nullptr, &safe, *entry.object);
            }
        }
        // Goes through the objects in reverse order of production. Each saved instance ID is
        // looked up first, and the saved pointer is only compared, not followed, so an object
        // already destroyed along with another is skipped instead of being destroyed twice.
        ~LoadedFile()
        {
            // Destroying a node may take others with it; only the living go.
            for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
                if (Object::IDToPointer(it->instanceID) == it->object)
                    DestroySingleObject(it->object);
        }
        LoadedFile(const LoadedFile&) = delete;
        LoadedFile& operator=(const LoadedFile&) = delete;
        // Returns null for an ID the file does not hold. Callers pass the result straight to
        // dynamic_cast, which keeps null as null, so an absent object and one of the wrong class
        // fail the same assertion.
        Object* At(int64_t localID) const
        {
            for (const Entry& entry : m_Objects)
                if (entry.localID == localID)
                    return entry.object;
            return nullptr;
        }

    private:
        // Ties the ID in the file to the object in memory. `object` may dangle once destruction
        // has begun, which is why `instanceID` is stored beside it.
        struct Entry
        {
            int64_t localID;
            Object* object;
            int32_t instanceID;
        };
        LocalIdentifierTable m_IDs;
        // Kept in the order in which the file lists its objects; the destructor depends on walking
        // it backwards.
        std::vector<Entry> m_Objects;
    };

    // The repository's data folder written into a fresh temporary folder
    // (with the given alterations); null when it could not be written.
    std::string* WriteFolder(const char* prefix, const std::vector<LayoutAlteration>& alterations)
    {
        // Has to come first, as the writing below creates engine objects. Repeated calls are
        // expected: several tests make the same call for themselves.
        EnsureObjectSystemInitialized();
        // The process ID keeps two test runs on one machine from writing into the same folder. The
        // string is allocated with new so that a fixture can hold it in a static pointer;
        // RemoveFolder later deletes both the folder and the string.
        std::string* folder = new std::string((std::filesystem::temp_directory_path() /
            (prefix + std::to_string(::getpid()))).string());
        std::filesystem::create_directories(*folder);
        DataFolderSource source;
        std::string error;
        std::vector<std::string> notes;
        // The success flag is carried on so that Write runs only after a successful parse. `error`
        // then still holds the parser's message when the expectation below prints it.
        bool written = DataFolder::ParseSource(ReadText(TAVRIN_DATA_FOLDER_SOURCE), source, error);
        // Needs the path of the source file as well as the parsed source, and must run before
        // Write, which reads the shader pack through source.shaders.
        DataFolder::ResolveShaderPath(source, TAVRIN_DATA_FOLDER_SOURCE);
        written = written && DataFolder::Write(source, *folder, error, notes, alterations);
        // Records a failure without stopping, and the path is returned either way. The fixture can
        // therefore still remove the folder after a write that did not succeed.
        EXPECT_TRUE(written) << error;
        return folder;
    }
    std::string ToLowerForTest(std::string text)
    {
        // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
        // values other than EOF, which a plain char can hold for non-ASCII text.
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // The repository's shader pack description, as the data folder's
    // source names it.
    std::string ReadTextShaderPath()
    {
        // Parses the whole source again just to obtain its shader path, for a test whose own small
        // JSON names no shader pack. A parse failure is recorded as an expectation, and a path is
        // still returned.
        DataFolderSource source;
        std::string error;
        EXPECT_TRUE(DataFolder::ParseSource(ReadText(TAVRIN_DATA_FOLDER_SOURCE), source, error)) << error;
        DataFolder::ResolveShaderPath(source, TAVRIN_DATA_FOLDER_SOURCE);
        return source.shaders;
    }
    // Takes the pointer by reference so that the fixture's static is null afterwards and cannot be
    // used once the string is deleted. It must not be null on entry, as the path is read through
    // it first.
    void RemoveFolder(std::string*& folder)
    {
        std::filesystem::remove_all(*folder);
        delete folder;
        folder = nullptr;
    }

    class WrittenDataFolderTest : public ::testing::Test
    {
    protected:
        // Writing the whole folder is done once for the suite instead of once per test. The tests
        // must therefore leave the files unchanged, or the outcome would depend on the order in
        // which they run.
        static void SetUpTestSuite() { s_Folder = WriteFolder("tavrin-data-folder-", {}); }
        static void TearDownTestSuite() { RemoveFolder(s_Folder); }
        // Builds a new string on each call, so a pointer from c_str() on the result is good only
        // until the end of the expression that made it.
        static std::string Path(const char* name) { return *s_Folder + "/" + name; }
        // Inline, so the definition can stand inside the class. A pointer lets the suite's set-up
        // and tear-down decide when the value exists.
        static inline std::string* s_Folder = nullptr;
    };
}

// Compares complete class maps, so an object too many or of an unexpected class fails just as an
// absent one does. Two files need adjusting first: the global managers, where only the TagManager
// is compared, and the built-in resources, whose expected map grows with the classes in this
// build.
TEST_F(WrittenDataFolderTest, EveryFileOpensWithItsObjectsByClass)
{
    struct Case
    {
        const char* file;
        std::map<std::string, int> counts;
    };
    // The level0 numbers can be traced through the local IDs used by later tests. Seven game
    // objects come before the cameras (IDs 1, 3, 5, 7, 9, 13 and 16) and 15 more carry one camera
    // each, which makes 22 game objects and as many transforms. A change to the source's scene has
    // to be followed here.
    const Case cases[] = {
        { DataFolder::kGlobalManagers, { { "TagManager", 1 } } },
        { DataFolder::kGlobalManagersAssets, { { "PreloadData", 1 }, { "MonoScript", 3 } } },
        // The demo objects, the makeup compositing's 15 reference cameras and
        // the scene's lightmap settings.
        { DataFolder::kLevel0, { { "GameObject", 22 }, { "Transform", 22 }, { "RediZizudezor", 3 }, { "Camera", 15 },
            { "LightmapSettings", 1 } } },
        // The shader pack's shaders without a built-in row (the unlit
        // texture, the blits' nine copy shaders, the compositing's thirteen
        // and their sixteen fixed-radius blur and fold variants, the display's change plane alone, the multiply blend's two x-blur variants, the multiply blend's both-axes mask blur variant, the colour pass's two that also draw the area mask, the splash sequence's two and the GI debug views' three), and the
        // compositing's materials.
        { DataFolder::kSharedAssets0, { { "GameObject", 2 }, { "Transform", 2 }, { "PreloadData", 1 }, { "Shader", 70 }, { "Mesh", 1 },
            { "Texture2D", 1 }, { "Material", 45 } } },
        { DataFolder::kBuiltinResources, { { "GameObject", 2 }, { "Transform", 2 } } },
    };
    // The built-in file also holds one object for each row of the built-in
    // table whose class this build has; the rest arrive with their classes.
    std::map<std::string, int> builtinRows;
    // Uses the same table as the engine, so a class that becomes available raises the expected
    // count without an edit here. An abstract class cannot have an object in the file and is left
    // out, as is a name with no type.
    for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
    {
        const Zelto::Type* type = Zelto::Type::FindTypeByName(row.className);
        if (type != nullptr && !type->IsAbstract())
            ++builtinRows[row.className];
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Asserted before opening, because reading an absent file only gives empty bytes and a
        // less telling load error.
        ASSERT_TRUE(std::filesystem::exists(Path(c.file)));
        OpenedFile opened(Path(c.file));
        ASSERT_EQ(0, opened.result);
        EXPECT_EQ(SerializedFileConstants::kCurrentVersion, opened.file->GetFormatVersion());
        EXPECT_TRUE(opened.file->HasTypeTrees());
        // For the global managers the map is then cut down to its TagManager entry. If there were
        // none, operator[] would supply 0, which still differs from the expected 1.
        std::map<std::string, int> counts = opened.CountByClass();
        // Managers whose classes arrive later are checked by their slots below.
        if (std::string(c.file) == DataFolder::kGlobalManagers)
            counts = { { "TagManager", counts["TagManager"] } };
        // A copy, because the built-in file adds its table rows to the fixed numbers. The two game
        // objects and two transforms come from the source, and each counted row adds its class on
        // top.
        std::map<std::string, int> expected = c.counts;
        if (std::string(c.file) == DataFolder::kBuiltinResources)
            for (const auto& row : builtinRows)
                expected[row.first] += row.second;
        EXPECT_EQ(expected, counts);
    }
}

// A manager's local ID is its slot number plus one, with no closing up: a slot without a usable
// class leaves a gap in the IDs. The other tests rely on this when they look up a manager as its
// slot constant plus one.
TEST_F(WrittenDataFolderTest, ManagersSitAtTheirSlotPlusOne)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    const ManagerContext& context = GetManagerContext();
    size_t expected = 0;
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
    {
        const Zelto::Type* type = context.m_ManagerClasses[slot];
        // Such a slot must have no object at all, so a manager that is skipped does not hand its
        // ID to the next one.
        if (type == nullptr || type->IsAbstract())
        {
            EXPECT_FALSE(opened.file->IsAvailable(slot + 1)) << slot;
            continue;
        }
        ++expected;
        EXPECT_EQ(type, opened.file->GetTypeIfExists(slot + 1)) << slot;
    }
    // The loop only looks at IDs that belong to a slot. Comparing the total shows that the file
    // holds nothing outside them.
    EXPECT_EQ(expected, opened.file->GetObjects().size());
    // Fixes one slot by name, so that a shift which moved the class table and the file together
    // would still be noticed.
    EXPECT_EQ(TypeOf<TagManager>(), opened.file->GetTypeIfExists(ManagerContext::kTagManager + 1));
}

TEST_F(WrittenDataFolderTest, TagManagerReadsBackTheSourcesTagsAndLayers)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    TagManager* tags = dynamic_cast<TagManager*>(loaded.At(ManagerContext::kTagManager + 1));
    ASSERT_NE(nullptr, tags);
    // User tags are numbered in source order from kFirstUserTag, so "MakeupLayer" is expected to
    // be the second user tag.
    EXPECT_EQ(TagManager::kFirstUserTag + 1, tags->StringToTag(core::string("MakeupLayer", kMemString)));
    EXPECT_EQ(9, tags->StringToLayer(core::string("FaceMesh", kMemString)));
    // Looks up in the other direction from the line above it, number to name, so both mappings of
    // the stored layers are covered.
    EXPECT_STREQ("Makeup", tags->LayerToString(8).c_str());
}

TEST_F(WrittenDataFolderTest, GraphicsSettingsRenderEveryTierForward)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    GraphicsSettings* graphics = dynamic_cast<GraphicsSettings*>(loaded.At(ManagerContext::kGraphicsSettings + 1));
    ASSERT_NE(nullptr, graphics);
    // Settings are held per tier, so a source value applied to the first tier alone would pass if
    // only that one were looked at.
    for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
        EXPECT_EQ(int(kRenderPathForward), graphics->GetTierSettings(tier).renderingPath) << tier;
    EXPECT_EQ(1, graphics->GetBuiltinShaderSettings(GraphicsSettings::kDeferredShading).m_Mode);
}

// Position matters here as well as content: names and type values are two parallel lists, and
// entry i of one belongs to entry i of the other.
TEST_F(WrittenDataFolderTest, ScriptManagerListsTheSourcesAssemblies)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    MonoManager* scripts = dynamic_cast<MonoManager*>(loaded.At(ManagerContext::kMonoManager + 1));
    ASSERT_NE(nullptr, scripts);
    // The engine assembly first, then the module, bridge and demo
    // assemblies, with their type bits.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"ZeltoEngine.dll", 1}, {"ZeltoEngine.CoreModule.dll", 2}, {"ZeltoEngine.JSONSerializeModule.dll", 2},
        {"ZeltoEngine.GameCenterModule.dll", 2}, {"ZeltoEngine.ZeltoWebRequestModule.dll", 2}, {"LumoraCore.dll", 2}, {"DemoScripts.dll", 2}};
    ASSERT_EQ(expected.size(), scripts->GetAssemblyNames().size());
    // Both sizes are asserted before the loop, which indexes the two lists with the same counter
    // and would run past the end of a shorter one.
    ASSERT_EQ(expected.size(), scripts->GetAssemblyTypes().size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, scripts->GetAssemblyNames()[i].c_str());
        EXPECT_EQ(expected[i].second, scripts->GetAssemblyTypes()[i]);
    }
}

// Reads four managers from one loaded file. Each is looked up by its slot and cast, and the cast
// is asserted before any value is checked, so a class that is absent or wrong stops the test at
// that manager.
TEST_F(WrittenDataFolderTest, SettingsManagersReadBackThePlayersValues)
{
    OpenedFile opened(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    const PlayerSettings* player = dynamic_cast<PlayerSettings*>(loaded.At(ManagerContext::kPlayerSettings + 1));
    ASSERT_NE(nullptr, player);
    EXPECT_FALSE(player->GetSplashScreen().GetShowZeltoSplashScreen());
    EXPECT_EQ(PlayerSettings::kPortrait, player->defaultScreenOrientation);
    EXPECT_EQ(PlayerSettings::kGammaColorSpace, player->GetColorSpace());
    EXPECT_FALSE(player->enableNativePlatformBackendsForNewInputSystem);
    EXPECT_FALSE(player->disableOldInputManagerSupport);
    // The list holds one entry per stack trace type, so its length is compared with the enum's
    // count, not with a number written here.
    EXPECT_EQ(size_t(PlayerSettings::kStackTraceTypeCount), player->m_StackTraceTypes.size());

    const BuildSettings* build = dynamic_cast<BuildSettings*>(loaded.At(ManagerContext::kBuildSettings + 1));
    ASSERT_NE(nullptr, build);
    // Asserted, not merely expected, because the next line reads element 0.
    ASSERT_EQ(1u, build->m_Scenes.size());
    EXPECT_STREQ(DataFolder::kLevel0, build->m_Scenes[0].c_str());
    EXPECT_TRUE(build->IsCompatible());
    // Written as "not less than", so any later version in the file passes and the test need not
    // follow each change of the version string.
    EXPECT_FALSE(ZeltoVersion(build->m_Version.c_str()) < ZeltoVersion("5.0.0a1"));
    ASSERT_EQ(1u, build->m_GraphicsAPIs.size());
    // The same value that the compute shader test at the end expects as targetRenderer, where it
    // is labelled OpenGL ES 3.
    EXPECT_EQ(11, build->m_GraphicsAPIs[0]);

    const QualitySettings* quality = dynamic_cast<QualitySettings*>(loaded.At(ManagerContext::kQualitySettings + 1));
    ASSERT_NE(nullptr, quality);
    // With a single quality level the only valid current index is 0, which the next line checks.
    ASSERT_EQ(1, quality->GetQualitySettingsCount());
    EXPECT_EQ(0, quality->GetCurrentIndex());
    EXPECT_EQ(0, quality->GetCurrent().antiAliasing);

    const RuntimeInitializeOnLoadManager* lists =
        dynamic_cast<RuntimeInitializeOnLoadManager*>(loaded.At(ManagerContext::kRuntimeInitializeOnLoadManager + 1));
    ASSERT_NE(nullptr, lists);
    // Both lists of every load type are expected to be present and empty. Going through the whole
    // range also shows that each type can be asked for after loading.
    for (int32_t loadType = 0; loadType < kRuntimeInitializeLoadTypeCount; ++loadType)
    {
        EXPECT_TRUE(lists->GetExecutionOrder(loadType, true).empty());
        EXPECT_TRUE(lists->GetExecutionOrder(loadType, false).empty());
    }
}

// The parent and child links are compared as pointers, which works because LoadedFile gave every
// transform an object before reading any of them. Both directions are checked, since each
// transform stores its parent and its children separately.
TEST_F(WrittenDataFolderTest, SceneHierarchyReadsBackThroughTheReader)
{
    OpenedFile opened(Path(DataFolder::kLevel0));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    // Source order, each game object followed by its transform.
    GameObject* root = dynamic_cast<GameObject*>(loaded.At(3));
    // IDs go up by two per plain object: the root takes 3 and 4, its first child 5 and 6, and
    // "Lips" 7 and 8.
    GameObject* lips = dynamic_cast<GameObject*>(loaded.At(7));
    Transform* rootTransform = dynamic_cast<Transform*>(loaded.At(4));
    Transform* lipsTransform = dynamic_cast<Transform*>(loaded.At(8));
    // One assertion for all four, as the checks below use each pointer without looking again.
    ASSERT_TRUE(root && lips && rootTransform && lipsTransform);
    EXPECT_STREQ("Face Root", root->GetName());
    EXPECT_STREQ("Lips", lips->GetName());
    EXPECT_EQ(8, lips->GetLayer());
    EXPECT_EQ(rootTransform, lipsTransform->GetParent());
    EXPECT_EQ(nullptr, rootTransform->GetParent());
    ASSERT_EQ(2, rootTransform->GetChildrenCount());
    // Index 1, because "Lips" is the second child. This shows that the order of siblings survives
    // as well as their number.
    EXPECT_EQ(lipsTransform, rootTransform->GetChildren()[1]);
    EXPECT_FLOAT_EQ(0.1f, lipsTransform->GetSerializedPosition().z);
}

// Follows a reference from one file into another. The scene's components point at script assets in
// the managers' asset file, so that file's three scripts are replaced by objects made here and
// registered under the same file index and local IDs.
TEST_F(WrittenDataFolderTest, ScriptComponentsFollowTheirTransformAndReferToTheirScriptAsset)
{
    OpenedFile opened(Path(DataFolder::kLevel0));
    ASSERT_EQ(0, opened.result);
    // The script assets live in the managers' asset file, the one external.
    ASSERT_EQ(1u, opened.file->GetExternals().size());
    EXPECT_EQ(DataFolder::kGlobalManagersAssets, opened.file->GetExternals()[0].pathName);
    // Stand-ins for the managers' asset file's script assets (IDs 2 to 4).
    std::vector<MonoScript*> scripts;
    std::vector<LoadedFile::External> externals;
    // The IDs start at 2 because local ID 1 of that file is its preload table.
    for (int64_t id = 2; id <= 4; ++id)
    {
        scripts.push_back(Object::Produce<MonoScript>());
        // scripts[0] answers for local ID 2, scripts[1] for 3 and scripts[2] for 4; the `script`
        // numbers in the table below are indices into this list.
        externals.push_back({ 1, id, scripts.back() });
    }
    {
        // The inner block destroys the loaded scene before the script objects it refers to, which
        // are destroyed after it.
        LoadedFile loaded(opened, externals);
        // After the first two roots' eight objects: "Script Host" (9), its
        // transform (10), its two script components (11, 12), then the
        // child's game object (13), transform (14) and component (15).
        GameObject* host = dynamic_cast<GameObject*>(loaded.At(9));
        ASSERT_NE(nullptr, host);
        EXPECT_STREQ("Script Host", host->GetName());
        // One row per script component. `script` is an index into `scripts`, so the component with
        // ID 12 and index 2 must refer to the asset with local ID 4.
        struct Expected
        {
            int64_t localID;
            size_t script;
            const char* gameObject;
        };
        // Greeter, HostListener and Spinner: the first, third and second script.
        for (const Expected& e : { Expected{ 11, 0, "Script Host" }, Expected{ 12, 2, "Script Host" },
                 Expected{ 15, 1, "Spinning Anchor" } })
        {
            SCOPED_TRACE(e.localID);
            RediZizudezor* component = dynamic_cast<RediZizudezor*>(loaded.At(e.localID));
            ASSERT_NE(nullptr, component);
            // Compared by instance ID, so the check is on which script object the reference names
            // and not on the script's contents.
            EXPECT_EQ(scripts[e.script]->GetInstanceID(), component->GetScript().GetInstanceID());
            // Chosen by position: the components at 11 and 12 come after the game object at 9, and
            // the one at 15 after the game object at 13. The name check then confirms that the IDs
            // still fall where the table assumes.
            GameObject* owner = dynamic_cast<GameObject*>(loaded.At(e.localID < 13 ? 9 : 13));
            ASSERT_NE(nullptr, owner);
            EXPECT_STREQ(e.gameObject, owner->GetName());
        }
    }
    for (MonoScript* script : scripts)
        DestroySingleObject(script);
}

// Checks one camera of each kind, orthographic and perspective, instead of all 15. The table's IDs
// rest on every reference camera taking exactly three objects in a row.
TEST_F(WrittenDataFolderTest, ReferenceCamerasKeepTheirAuthoredSettings)
{
    OpenedFile opened(Path(DataFolder::kLevel0));
    ASSERT_EQ(0, opened.result);
    std::vector<MonoScript*> scripts;
    std::vector<LoadedFile::External> externals;
    // The cameras do not use these scripts, but the same scene file holds the three script
    // components, whose references are to be resolved when the file is loaded.
    for (int64_t id = 2; id <= 4; ++id)
    {
        scripts.push_back(Object::Produce<MonoScript>());
        externals.push_back({ 1, id, scripts.back() });
    }
    {
        LoadedFile loaded(opened, externals);
        // After "Script Host" (up to 15): the compositing root (16, 17),
        // then each reference camera object, its transform and its camera.
        struct Expected
        {
            int64_t gameObject;
            const char* name;
            bool orthographic;
            float far;
        };
        // Each camera object takes three IDs: game object, transform, camera. Nine objects after
        // the first, 18 + 3 * 9 = 45 is the game object "RefMeshCamera_Multiply", and its camera
        // is at 47.
        for (const Expected& e : { Expected{ 18, "RefCamera_Multiply", true, 10.0f },
                 Expected{ 18 + 3 * 9, "RefMeshCamera_Multiply", false, 100.0f } })
        {
            SCOPED_TRACE(e.name);
            GameObject* object = dynamic_cast<GameObject*>(loaded.At(e.gameObject));
            ASSERT_NE(nullptr, object);
            EXPECT_STREQ(e.name, object->GetName());
            Camera* camera = dynamic_cast<Camera*>(loaded.At(e.gameObject + 2));
            ASSERT_NE(nullptr, camera);
            // The component's link back to its owner, which is stored apart from the list of
            // components in the game object.
            EXPECT_EQ(object, camera->GetGameObjectPtr());
            // The cameras are stored disabled and with an empty culling mask, so loading the scene
            // does not by itself make them draw any layer.
            EXPECT_FALSE(camera->GetEnabled());
            EXPECT_EQ(e.orthographic, camera->GetOrthographic());
            EXPECT_EQ(2u, camera->GetClearFlags());
            EXPECT_EQ(0u, camera->GetCullingMask());
            EXPECT_FLOAT_EQ(0.1f, camera->GetNear());
            EXPECT_FLOAT_EQ(e.far, camera->GetFar());
            EXPECT_FLOAT_EQ(0.0f, camera->GetBackgroundColor().a);
        }
    }
    for (MonoScript* script : scripts)
        DestroySingleObject(script);
}

// Compares the files pixel by pixel with AreaMaskLevel, the function whose shapes the later tests
// examine. Those tests can then work on levels alone and leave the PNG encoding to this one.
TEST_F(WrittenDataFolderTest, AreaMasksAreGreyPngsOfTheirShapesAtTheirNames)
{
    // The lips' masks: written with the lips' shape, every channel the
    // shape's level.
    for (const char* name : { "Raw/Textures/Areas/lipstick/lips", "Raw/Textures/Masks/lipgloss/lips" })
    {
        SCOPED_TRACE(name);
        // The simplified libpng interface requires the structure to be zeroed and its version set
        // before the first call.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(0, png_image_begin_read_from_file(&image, Path(name).c_str()));
        // Chosen before the buffer is sized, since PNG_IMAGE_SIZE depends on the format. With four
        // bytes per pixel a mask of 64 by 32 needs 8192 bytes.
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        // A row stride of 0 asks libpng for tightly packed rows, top row first, which is the
        // layout the index calculation below assumes.
        ASSERT_NE(0, png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        // Asserted because `at` has the width 64 built in; with any other width it would read the
        // wrong pixels or run past the buffer.
        ASSERT_EQ(64u, image.width);
        ASSERT_EQ(32u, image.height);
        // Four bytes per pixel, rows of 64: the first channel of (32, 9) is at (9 * 64 + 32) * 4 =
        // 2432.
        auto at = [&](int x, int y, int c) { return pixels[(size_t(y) * 64 + size_t(x)) * 4 + size_t(c)]; };
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(DataFolder::AreaMaskLevel(x, y, 64, 32, AreaMaskShape::Lips), at(x, y, c)) << x << "," << y;
        // Full on the upper lip (v 0.7), nothing between the lips (v 0.5).
        EXPECT_EQ(255, at(32, 9, 0));
        // Rows run downwards from v 1, so row 16 of 32 begins at v 1 - 16/32 = 0.5, while row 9
        // begins at about 0.72 and lies on the upper lip.
        EXPECT_EQ(0, at(32, 16, 0));
    }
    // Only the listed (feature type, area) names are written.
    EXPECT_TRUE(std::filesystem::exists(Path("Raw/Textures/Areas/eyeliner/eyeline")));
    // "eyeliner" and "lips" each occur in names that are written, but not together. The masks come
    // from a list of pairs, not from every feature combined with every area.
    EXPECT_FALSE(std::filesystem::exists(Path("Raw/Textures/Areas/eyeliner/lips")));
    EXPECT_FALSE(std::filesystem::exists(Path("Raw/Textures/Areas/lipstick/cheeks")));
}

// A mask may give its own size after its shape (a lips mask narrow across
// the mouth, whose level changes only across the lips); the others are
// written at the common size.
TEST(AreaMaskShapeTest, AMaskWithItsOwnSizeIsWrittenAtThatSize)
{
    // Follows a mask's size through both stages: what the parser stores, then what the PNG header
    // says.
    rapidjson::Document top;
    top.Parse(R"({"areaMasks": {"width": 64, "height": 32, "folders": ["A"],
                  "masks": [["lipstick", "lips", "lips", 8, 128], ["mascara", "lashes", "lashes"]]}})");
    ASSERT_FALSE(top.HasParseError());
    DataFolderAreaMasks masks;
    std::string error;
    ASSERT_TRUE(DataFolder::ParseAreaMasks(top, masks, error)) << error;
    ASSERT_EQ(masks.masks.size(), 2u);
    EXPECT_EQ(masks.masks[0].width, 8);
    EXPECT_EQ(masks.masks[0].height, 128);
    // Zero is how the parser marks a mask without a size of its own. The writer turns it into the
    // common 64 by 32, as the size check on "mascara/lashes" shows.
    EXPECT_EQ(masks.masks[1].width, 0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavrin-area-mask-sizes-" + std::to_string(::getpid()));
    // The folder has not been created at this point, so the writer has to make it and the levels
    // below it.
    ASSERT_TRUE(DataFolder::WriteAreaMasks(masks, folder.string(), error)) << error;
    // Reads only the PNG header. A file that cannot be opened gives 0 by 0, so it fails the
    // comparison with both numbers printed. Because no pixels are read, png_image_free has to
    // release what the begin call set up.
    const auto size = [&](const char* name) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        const std::string path = (folder / DataFolder::kStreamingAssets / "A" / name).string();
        std::pair<unsigned, unsigned> result{0, 0};
        if (png_image_begin_read_from_file(&image, path.c_str()) != 0)
            result = {image.width, image.height};
        png_image_free(&image);
        return result;
    };
    EXPECT_EQ(size("lipstick/lips"), std::make_pair(8u, 128u));
    EXPECT_EQ(size("mascara/lashes"), std::make_pair(64u, 32u));
    std::filesystem::remove_all(folder);
}

// A "pair" mask is the same ellipse once in each half: full at each half's
// middle, low where the halves meet, where a single ellipse is full.
TEST(AreaMaskShapeTest, APairMaskHoldsOneEllipsePerHalf)
{
    // Each half is 32 columns wide, so the middles of the two ellipses are at columns 16 and 48.
    // Column 5 is also full: the ellipse stays at its highest level for much of its width.
    EXPECT_EQ(255, DataFolder::AreaMaskLevel(16, 16, 64, 32, AreaMaskShape::Pair));
    EXPECT_EQ(255, DataFolder::AreaMaskLevel(48, 16, 64, 32, AreaMaskShape::Pair));
    EXPECT_EQ(255, DataFolder::AreaMaskLevel(5, 16, 64, 32, AreaMaskShape::Pair));
    // Columns 31 and 32 are the two on either side of the seam. The single ellipse a few lines
    // below is full at column 32, which is what tells the two shapes apart.
    EXPECT_LT(DataFolder::AreaMaskLevel(32, 16, 64, 32, AreaMaskShape::Pair), 64);
    EXPECT_LT(DataFolder::AreaMaskLevel(31, 16, 64, 32, AreaMaskShape::Pair), 64);
    EXPECT_EQ(255, DataFolder::AreaMaskLevel(32, 16, 64, 32, AreaMaskShape::Ellipse));
    // The second half is a shifted copy, not a mirror image: column 0 is compared with 32 and
    // column 31 with 63. Row 9 lies off the middle, where the levels are not all alike.
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(DataFolder::AreaMaskLevel(x, 9, 64, 32, AreaMaskShape::Pair),
                  DataFolder::AreaMaskLevel(x + 32, 9, 64, 32, AreaMaskShape::Pair)) << x;
}

// The eyeliner's mask follows its mesh's texture layout (v runs up the
// picture: row 0 is v 1): full just above the upper lash line (v 0.75) and
// clear on the line itself (the compositing's softening brings the paint
// onto it, and paint that began on it spread into the eye), fading towards
// the band's outer row, clear over the eye openings (v 0.3-0.7), lighter
// below the lower lash line (v 0.25). An ellipse there painted the eyes
// themselves.
TEST(AreaMaskShapeTest, ALinerMaskDrawsTheLashLinesAndLeavesTheEyesClear)
{
    // Tall and narrow, because the interesting changes run across the lash lines: with 256 rows,
    // one row covers about 0.004 of v.
    constexpr int kWidth = 64, kHeight = 256;
    // Samples column 20, which is on the lid: the wing ends at 64 * 5 / 18, rounded down to column
    // 17. Rows count down from v 1, so v 0.82 becomes row 46.
    const auto at = [](double v) { return int(DataFolder::AreaMaskLevel(20, int((1.0 - v) * kHeight), kWidth, kHeight, AreaMaskShape::Liner)); };
    EXPECT_GE(at(0.82), 200) << "just above the upper lash line";
    // v 0.752 falls in row 63, the last row above the line, as row 64 begins at exactly v 0.75.
    // The level must already have dropped there, so the limit is close to zero.
    EXPECT_LT(at(0.752), 8) << "on the upper lash line";
    EXPECT_LT(at(0.99), at(0.85)) << "fading towards the band's outer row";
    // An upper limit in addition to the comparison above it, so that a mask which fades only
    // slightly does not pass.
    EXPECT_LT(at(0.99), 40);
    for (double v : {0.3, 0.4, 0.5, 0.6, 0.7})
        EXPECT_EQ(at(v), 0) << "eye opening at v " << v;
    EXPECT_GT(at(0.17), 100) << "just below the lower lash line";
    // The mirror case of the upper line: v 0.248 falls in row 192, the first row below v 0.25.
    EXPECT_LT(at(0.248), 8) << "on the lower lash line";
    // Compares the two bands at equal distances from the middle, 0.17 and 0.82 being nearly
    // symmetrical about 0.5, so the difference is in strength and not in place.
    EXPECT_LT(at(0.17), at(0.82)) << "the lower line is lighter";
    EXPECT_LT(at(0.01), 40);
    // The same across u along the lid (from the outer corner at u 5/18 on).
    for (int x = kWidth * 5 / 18 + 1; x < kWidth; ++x)
        for (int y : {14, 60, 120, 200, 230})
            EXPECT_EQ(DataFolder::AreaMaskLevel(x, y, kWidth, kHeight, AreaMaskShape::Liner),
                      DataFolder::AreaMaskLevel(kWidth - 1, y, kWidth, kHeight, AreaMaskShape::Liner))
                << x << " " << y;
}

// Over the wing (u below 5/18, beyond the outer corner) the two bands meet
// along their lid rows: both are full up to that line and equally dark on
// either side of it, so the wing shows no light seam; between the wing and
// the lid the start of each line moves smoothly out to its lash line.
TEST(AreaMaskShapeTest, ALinerMaskJoinsItsTwoLinesInTheWing)
{
    // With 180 columns the end of the wing, u 5/18, falls on column 50. The four columns sampled
    // first, 0 to 30, are therefore well inside the wing.
    constexpr int kWidth = 180, kHeight = 256;
    const auto at = [](int x, double v) {
        return int(DataFolder::AreaMaskLevel(x, int((1.0 - v) * kHeight), kWidth, kHeight, AreaMaskShape::Liner));
    };
    for (int x : {0, 10, 20, 30})
    {
        SCOPED_TRACE(x);
        // The same height that must be almost clear along the lid must be almost full here, so the
        // lash line's gap has to close towards the wing.
        EXPECT_GE(at(x, 0.752), 250) << "the upper band at the join";
        EXPECT_GE(at(x, 0.248), 245) << "the lower band at the join";
        // A limit on the difference as well as on each level, because a visible seam comes from
        // the two sides disagreeing, even where both are dark.
        EXPECT_LE(std::abs(at(x, 0.752) - at(x, 0.248)), 8);
        for (double v : {0.35, 0.5, 0.65})
            EXPECT_EQ(at(x, v), 0) << "where the eye openings' fans lie, at v " << v;
    }
    // From the wing to the lid the level on the join falls off without a
    // jump from one column to the next.
    int previous = at(0, 0.752);
    // Walks from the wing to just before the middle of the picture. The level has to drop from
    // about 250 to under 8 on the way, and the limit of 40 per column spreads that drop over
    // several columns.
    for (int x = 1; x < kWidth / 2; ++x)
    {
        EXPECT_LE(std::abs(at(x, 0.752) - previous), 40) << x;
        previous = at(x, 0.752);
    }
    // Column 90 is far beyond the wing, so this confirms that the gradual change above really ends
    // at the lid's clear line.
    EXPECT_LT(at(kWidth / 2, 0.752), 8) << "on the lash line along the lid";
}

// The mascara's mask is a comb of lashes across u (along the lid): dark at
// a lash's middle from about half its length, clear over the part that
// rises from the root (v below 0.3: the lash leaves the lid towards the
// camera, so that part lies within a few pixels of the lash line on the
// screen, and paint there spread into the eye), clear between lashes, gone
// at the tips.
TEST(AreaMaskShapeTest, ALashesMaskIsACombOfLashesNarrowingToTheirTips)
{
    constexpr int kWidth = 440, kHeight = 40; // twenty pixels per lash
    // The row for v 0.75, for example, is (1 - 0.75) * 40 = 10. With only 40 rows one row covers
    // 0.025 of v, so heights closer together than that can fall in the same row.
    const auto at = [](int x, double v) { return int(DataFolder::AreaMaskLevel(x, int((1.0 - v) * kHeight), kWidth, kHeight, AreaMaskShape::Lashes)); };
    int lashes = 0;
    // Counts lashes by their left edges: a step from below 128 to 128 or more between neighbouring
    // columns. The comparison starts at column 1, so a lash already dark at column 0 would not
    // count; the check for a gap at that column rules this out.
    for (int x = 1; x < kWidth; ++x)
        lashes += at(x - 1, 0.55) < 128 && at(x, 0.55) >= 128;
    // At twenty pixels per lash, 440 columns hold 22. The range leaves room for spacing that is
    // not perfectly even.
    EXPECT_GE(lashes, 15);
    EXPECT_LE(lashes, 30);
    // The first lash covers columns 0 to 19, so column 10 is its middle and column 0 the gap
    // before it.
    EXPECT_GE(at(10, 0.55), 240) << "a lash's middle halfway up";
    for (double v : {0.01, 0.1, 0.2, 0.28})
        EXPECT_EQ(at(10, v), 0) << "near the root at v " << v;
    EXPECT_EQ(at(0, 0.55), 0) << "between two lashes";
    EXPECT_LT(at(10, 0.95), 40) << "the tip fades";
    // Narrower towards the tip: fewer dark pixels across a row up the lash.
    const auto dark = [&](double v) {
        int n = 0;
        for (int x = 0; x < kWidth; ++x)
            n += at(x, v) >= 128;
        return n;
    };
    EXPECT_LT(dark(0.75), dark(0.55));
}

// The lips' masks follow the lips mesh's layout (u along the mouth, v 0.85
// and 0.15 on the outer contours, 0.55 and 0.45 on the inner ones, the edge
// bands beyond): full over the middle of each lip, nothing on either contour
// (so the compositing's softening ends at the outline and short of the
// mouth's opening), nothing over the edge bands or between the lips; the
// upper and lower lip masks hold one lip each.
TEST(AreaMaskShapeTest, TheLipMasksFillTheLipsAndEndAtTheirContours)
{
    constexpr int kWidth = 64, kHeight = 256;
    // Takes the shape as an argument so that one place can be tried on the whole lip and on each
    // single lip. Column 20 stands for them all, as the loop at the end shows for one row of the
    // full shape.
    const auto at = [](AreaMaskShape shape, double v) {
        return int(DataFolder::AreaMaskLevel(20, int((1.0 - v) * kHeight), kWidth, kHeight, shape));
    };
    // A place on the mouth with the level wanted from each of the three shapes. There are only two
    // outcomes, and the limits lie close to 0 and 255, so a half-faded edge at any listed place
    // fails.
    struct Place
    {
        const char* what;
        double v;
        int lips, upper, lower; // -1: nothing (below 8), 1: full (above 245)
    };
    // The outline and inner rows sit just inside the lip: v 0.855 lies 0.005 beyond the contour at
    // 0.85, and 0.552 just above the one at 0.55. They check that the fade is complete at the
    // contour itself.
    const Place places[] = {
        {"upper band", 0.93, -1, -1, -1},   {"upper outline", 0.855, -1, -1, -1}, {"upper lip", 0.7, 1, 1, -1},
        {"upper inner", 0.552, -1, -1, -1}, {"between", 0.5, -1, -1, -1},        {"lower inner", 0.448, -1, -1, -1},
        {"lower lip", 0.3, 1, -1, 1},       {"lower outline", 0.145, -1, -1, -1}, {"lower band", 0.07, -1, -1, -1},
    };
    for (const Place& p : places)
    {
        // Pairs each shape with its own column of the row, so the three shapes go through the same
        // check. For "upper lip" this asks for full, full and nothing.
        const std::pair<AreaMaskShape, int> wanted[] = {
            {AreaMaskShape::Lips, p.lips}, {AreaMaskShape::UpperLip, p.upper}, {AreaMaskShape::LowerLip, p.lower}};
        for (const auto& [shape, level] : wanted)
        {
            // Evaluated once and kept, so the value tested is the one a failure reports along with
            // the place and the shape's number.
            const int found = at(shape, p.v);
            if (level < 0)
            {
                EXPECT_LT(found, 8) << p.what << ", shape " << int(shape);
            }
            else
            {
                EXPECT_GT(found, 245) << p.what << ", shape " << int(shape);
            }
        }
    }
    // The same along the mouth.
    for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(DataFolder::AreaMaskLevel(x, 70, kWidth, kHeight, AreaMaskShape::Lips),
                  DataFolder::AreaMaskLevel(0, 70, kWidth, kHeight, AreaMaskShape::Lips));
}

// The brows' mask is one brow over the whole picture (each brow's texture
// coordinates run 0 -> 1 along it): full along its middle, tapering at both
// ends, soft at its upper and lower edges, and never thinner in its middle
// than beside it (a mask of two brows side by side pinched each brow there).
TEST(AreaMaskShapeTest, TheBrowMaskCoversOneBrowWithoutAPinch)
{
    constexpr int kWidth = 128, kHeight = 32;
    // Converts both coordinates, since this shape changes along the brow as well as across it.
    // (0.5, 0.5) becomes column 64, row 16, and v 0.01 becomes row 31, the last one.
    const auto at = [](double u, double v) {
        return int(DataFolder::AreaMaskLevel(int(u * kWidth), int((1.0 - v) * kHeight), kWidth, kHeight, AreaMaskShape::Brow));
    };
    for (double u : {0.2, 0.35, 0.5, 0.65, 0.8})
        EXPECT_GT(at(u, 0.5), 245) << u;
    // The ends must be nearly clear, while the upper and lower edges below only have to be under
    // 40, which leaves them a softer border.
    EXPECT_LT(at(0.01, 0.5), 8);
    EXPECT_LT(at(0.99, 0.5), 8);
    EXPECT_LT(at(0.5, 0.01), 40);
    EXPECT_LT(at(0.5, 0.99), 40);
    // Per column, the painted height never dips between the ends.
    const auto height = [&](int x) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            n += DataFolder::AreaMaskLevel(x, y, kWidth, kHeight, AreaMaskShape::Brow) >= 128;
        return n;
    };
    // Two checks that together rule out a pinch. The thickness may not shrink from column 0 to the
    // middle, and each left column equals its mirror on the right: x = 1 pairs columns 0 and 127,
    // x = 64 pairs 63 and 64. The right half therefore narrows as steadily as the left grows.
    for (int x = 1; x <= kWidth / 2; ++x)
    {
        EXPECT_GE(height(x), height(x - 1)) << x;
        EXPECT_EQ(height(x - 1), height(kWidth - x)) << x;
    }
}

// The whole-face masks follow the face mesh's texture layout (the face
// from the front: its outline about (0.5, 0.485), the eyes at
// (0.5 -+ 0.175, 0.675), the mouth at (0.5, 0.26)); a table of places
// and the level each shape must have there.
TEST(AreaMaskShapeTest, TheWholeFaceMasksPaintTheirPartsOfTheFace)
{
    constexpr int kSide = 200;
    // For the forehead, (0.5, 0.85) becomes column 100, row 30. The mirror check at the end of the
    // test uses pixel positions directly and pairs column x with 199 - x, allowing a difference of
    // 1 for rounding.
    const auto at = [](AreaMaskShape shape, double u, double v) {
        return int(DataFolder::AreaMaskLevel(int(u * kSide), int((1.0 - v) * kSide), kSide, kSide, shape));
    };
    struct Place
    {
        const char* what;
        double u, v;
        // The 0 is needed where two areas overlap or fade into each other, such as the contour on
        // the cheeks, where no particular level is promised.
        int face, cheeks, contour; // -1: low (below 40), 1: high (above 200), 0: anything
    };
    const Place places[] = {
        {"forehead", 0.5, 0.85, 1, -1, -1},      {"left eye", 0.325, 0.675, -1, -1, -1},
        {"right eye", 0.675, 0.675, -1, -1, -1}, {"mouth", 0.5, 0.26, -1, -1, -1},
        {"left cheek", 0.25, 0.465, 1, 1, 0},    {"right cheek", 0.75, 0.465, 1, 1, 0},
        {"nose", 0.5, 0.47, 1, -1, -1},          {"chin", 0.5, 0.13, 1, -1, -1},
        {"left side", 0.17, 0.365, 0, -1, 1},    {"right side", 0.83, 0.365, 0, -1, 1},
        {"off the face", 0.02, 0.95, -1, -1, -1}, {"below the chin", 0.5, 0.0, -1, -1, -1},
    };
    for (const Place& p : places)
    {
        const std::pair<AreaMaskShape, int> wanted[] = {
            {AreaMaskShape::Face, p.face}, {AreaMaskShape::Cheeks, p.cheeks}, {AreaMaskShape::Contour, p.contour}};
        for (const auto& [shape, level] : wanted)
        {
            const int found = at(shape, p.u, p.v);
            // A wanted level of 0 passes neither this test nor the next, so nothing is checked for
            // that shape at that place.
            if (level < 0)
            {
                EXPECT_LT(found, 40) << p.what << ", shape " << int(shape);
            }
            if (level > 0)
            {
                EXPECT_GT(found, 200) << p.what << ", shape " << int(shape);
            }
        }
    }
    // Mirrored left to right, as the face is.
    for (AreaMaskShape shape : {AreaMaskShape::Face, AreaMaskShape::Cheeks, AreaMaskShape::Contour})
        for (int y = 0; y < kSide; y += 7)
            for (int x = 0; x < kSide; x += 5)
                EXPECT_NEAR(DataFolder::AreaMaskLevel(x, y, kSide, kSide, shape),
                            DataFolder::AreaMaskLevel(kSide - 1 - x, y, kSide, kSide, shape), 1)
                    << x << "," << y;
}

// Joins two files. The shared assets are loaded for real, and their materials serve as the
// external objects to which the resource index in the managers' file refers. Looking up a path
// then leads to a loaded material, whose shader can be read as well.
TEST_F(WrittenDataFolderTest, MaterialsAreFoundByResourcePathAndUseTheirPackedShaders)
{
    // The compositing's materials, by the paths it asks for, with the shader
    // each must draw with.
    const std::pair<const char*, const char*> expected[] = {
        { "materials/copy", "Tavrin/Compositing/Copy" },
        { "materials/display", "Tavrin/Compositing/Display" },
        { "materials/displaychange", "Tavrin/Compositing/Display Change" },
        { "materials/displaycamera", "Tavrin/Compositing/DisplayCamera" },
        { "materials/color", "Tavrin/Compositing/Color" },
        { "materials/coloruntextured", "Tavrin/Compositing/Color Untextured" },
        { "materials/colorarea", "Tavrin/Compositing/Color Area" },
        { "materials/colorareauntextured", "Tavrin/Compositing/Color Area Untextured" },
        { "materials/blend_normal", "Tavrin/Compositing/Blend_normal" },
        { "materials/plaintopcombine", "Tavrin/Compositing/Blend_normal Plain Top" },
        { "materials/topblurcombine1", "Tavrin/Compositing/Blend_normal Top Blur 1" },
        { "materials/topblurcombine2", "Tavrin/Compositing/Blend_normal Top Blur 2" },
        { "materials/topblurcombine3", "Tavrin/Compositing/Blend_normal Top Blur 3" },
        { "materials/topblurcombine4", "Tavrin/Compositing/Blend_normal Top Blur 4" },
        { "materials/topblurcombine5", "Tavrin/Compositing/Blend_normal Top Blur 5" },
        { "materials/topblurcombine6", "Tavrin/Compositing/Blend_normal Top Blur 6" },
        { "materials/topblurcombine7", "Tavrin/Compositing/Blend_normal Top Blur 7" },
        { "materials/topblurcombine8", "Tavrin/Compositing/Blend_normal Top Blur 8" },
        { "materials/blend_multiply", "Tavrin/Compositing/Blend_multiply" },
        { "materials/blurxblend_multiply1", "Tavrin/Compositing/Blend_multiply Blur X 1" },
        { "materials/blurxblend_multiply2", "Tavrin/Compositing/Blend_multiply Blur X 2" },
        { "materials/maskyblend_multiply2", "Tavrin/Compositing/Blend_multiply Mask Y 2" },
        { "materials/maskyblend_multiply5", "Tavrin/Compositing/Blend_multiply Mask Y 5" },
        { "materials/maskxyblend_multiply2", "Tavrin/Compositing/Blend_multiply Mask XY 2" },
        { "materials/blendincombine_multiply", "Tavrin/Compositing/Blend_multiply In Combine" },
        { "materials/blend_overlay", "Tavrin/Compositing/Blend_overlay" },
        { "materials/blend_softlight", "Tavrin/Compositing/Blend_softlight" },
        { "materials/blend_screen", "Tavrin/Compositing/Blend_screen" },
        { "materials/blend_color", "Tavrin/Compositing/Blend_color" },
        { "materials/filters/blur", "Tavrin/Compositing/Blur Small" },
        { "materials/filters/maskblursmall", "Tavrin/Compositing/Blur Small" },
        { "materials/filters/maskblurlarge", "Tavrin/Compositing/Blur Large" },
        { "materials/blur1", "Tavrin/Compositing/Blur 1" },
        { "materials/blur2", "Tavrin/Compositing/Blur 2" },
        { "materials/blur3", "Tavrin/Compositing/Blur 3" },
        { "materials/blur4", "Tavrin/Compositing/Blur 4" },
        { "materials/blur5", "Tavrin/Compositing/Blur 5" },
        { "materials/blur6", "Tavrin/Compositing/Blur 6" },
        { "materials/blur7", "Tavrin/Compositing/Blur 7" },
        { "materials/blur8", "Tavrin/Compositing/Blur 8" },
        { "materials/filters/gloss", "Tavrin/Compositing/LipGloss" },
        { "materials/glossincombine", "Tavrin/Compositing/LipGloss In Combine" },
        { "materials/filters/sharpen", "Tavrin/Compositing/Sharpen" },
        { "materials/filters/shimmer", "Tavrin/Compositing/Shimmer" },
    };
    // `assets` is declared before the managers' LoadedFile and so is destroyed after it, which
    // keeps the materials alive for as long as the index refers to them.
    OpenedFile shared(Path(DataFolder::kSharedAssets0));
    ASSERT_EQ(0, shared.result);
    LoadedFile assets(shared);
    // The resource index refers into the shared assets (external file 2):
    // stand-ins for the shared assets' materials resolve its references.
    constexpr int64_t kMaterials = 45;
    std::vector<LoadedFile::External> externals;
    // Material IDs are consecutive from kFirstMaterialID. An ID without an object is passed over
    // here and caught by the size assertion that follows.
    for (int64_t id = DataFolder::kFirstMaterialID; id < DataFolder::kFirstMaterialID + kMaterials; ++id)
        if (Object* material = assets.At(id))
            externals.push_back({ 2, id, material });
    ASSERT_EQ(size_t(kMaterials), externals.size());
    OpenedFile managers(Path(DataFolder::kGlobalManagers));
    ASSERT_EQ(0, managers.result);
    // Checks the stored type before loading, so an index absent from its slot is reported as such
    // and not as a failed cast.
    ASSERT_EQ(TypeOf<ResourceManager>(), managers.file->GetTypeIfExists(ManagerContext::kResourceManager + 1));
    LoadedFile loaded(managers, externals);
    auto* index = dynamic_cast<ResourceManager*>(loaded.At(ManagerContext::kResourceManager + 1));
    ASSERT_NE(nullptr, index);
    // The size is checked apart from the table above. A material added to the source changes this
    // number even when no row has been added for it.
    EXPECT_EQ(size_t(kMaterials), index->GetContainer().size());
    std::map<std::string, int> queues;
    for (const auto& [path, shaderName] : expected)
    {
        SCOPED_TRACE(path);
        // The index can hold several objects under one path, so it returns a range. The two checks
        // that follow demand that it is neither empty nor longer than one entry.
        ResourceManager::Range range = index->GetPathRange(path);
        ASSERT_NE(range.first, range.second);
        EXPECT_EQ(std::next(range.first), range.second);
        // The index stores a reference, not a pointer. Its instance ID leads to the object that
        // `assets` loaded, because that object was registered for the same file index and local
        // ID.
        auto* material = dynamic_cast<Material*>(Object::IDToPointer(range.first->second.GetInstanceID()));
        ASSERT_NE(nullptr, material);
        const std::string full(path);
        // Keeps what follows the last slash: "materials/filters/blur" gives "blur". The paths in
        // the index are lower case, so the material's own name is lowered before the comparison.
        std::string name = full.substr(full.find_last_of('/') + 1);
        EXPECT_EQ(name, ToLowerForTest(material->GetName()));
        ASSERT_NE(nullptr, material->GetShader());
        // Different materials may share a shader, as "filters/blur" and "filters/maskblursmall"
        // do, so the shader's name does not identify the material.
        EXPECT_STREQ(shaderName, material->GetShader()->GetName());
        // The queue its first sub-shader asks for, as the shader reads it.
        int queue = -1;
        // The value stays -1 when the shader has no parsed form, no sub-shader or no queue tag.
        // Only the first sub-shader is looked at.
        if (const ZezadoDad::SerializedShader* parsed = material->GetShader()->GetParsedForm(); parsed != nullptr && !parsed->m_SubShaders.empty())
            if (const ShaderTagID tag = parsed->m_SubShaders[0].m_Tags.Get(shadertag::kQueue); tag.IsValid())
                ZezadoDad::ParseQueueAndOffset(shadertag::GetShaderTagName(tag).c_str(), queue);
        // Kept for every path, because the ordering checks after the loop compare materials from
        // different rows.
        queues[path] = queue;
    }
    // The display's change plane draws over its camera-image plane in the
    // same camera: its queue must come later.
    EXPECT_GT(queues["materials/display"], queues["materials/displaycamera"]);
    EXPECT_GT(queues["materials/displaychange"], queues["materials/displaycamera"]);
}

TEST_F(WrittenDataFolderTest, TheSplashEngineLogoIsASpriteOverItsCubeTexture)
{
    OpenedFile opened(Path(DataFolder::kBuiltinResources));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    // Two rows of the built-in table share one name and differ in class, so the class name decides
    // which of the two IDs a row fills.
    int64_t textureID = 0, spriteID = 0;
    for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
        if (std::string(row.name) == "ZeltoSplash-cube.png")
            (std::string(row.className) == "Sprite" ? spriteID : textureID) = row.localFileID;
    auto* texture = dynamic_cast<Texture2D*>(loaded.At(textureID));
    auto* sprite = dynamic_cast<Sprite*>(loaded.At(spriteID));
    ASSERT_NE(nullptr, texture);
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(64, texture->GetDataWidth());
    EXPECT_EQ(64, texture->GetDataHeight());
    // White, opaque in the middle (the top face), transparent at the corners.
    std::vector<ColorRGBA32> pixels(64 * 64);
    ASSERT_TRUE(texture->GetPixels(0, 0, 64, 64, 0, pixels.data()));
    // Texel (column, row) is at row * 64 + column, with rows counted from the bottom: (32, 48) is
    // entry 3104, in the upper half of the picture.
    EXPECT_EQ(255, int(pixels[size_t(48) * 64 + 32].a)) << "top face";
    EXPECT_EQ(255, int(pixels[size_t(48) * 64 + 32].r));
    // The three faces differ only in opacity: about three quarters (191 of 255) on the left and
    // about half (128) on the right, against a fully opaque top.
    EXPECT_EQ(191, int(pixels[size_t(24) * 64 + 16].a)) << "left face";
    EXPECT_EQ(128, int(pixels[size_t(24) * 64 + 48].a)) << "right face";
    EXPECT_EQ(0, int(pixels[0].a)) << "corner";
    EXPECT_EQ(0, int(pixels[size_t(63) * 64 + 63].a)) << "corner";
    // The sprite shows that texture whole: a quad of 0.64 units about its
    // middle.
    EXPECT_EQ(texture->GetInstanceID(), sprite->GetRenderData().texture.GetInstanceID());
    EXPECT_EQ(Rectf(0, 0, 64, 64), sprite->m_Rect);
    const SharedMeshData& mesh = sprite->GetRenderData().GetMesh();
    // Four corners and six indices make two triangles, a plain rectangle and not an outline cut to
    // the cube's shape.
    EXPECT_EQ(4u, mesh.GetVertexData().GetVertexCount());
    ASSERT_EQ(1u, mesh.m_SubMeshes.size());
    EXPECT_EQ(6u, mesh.m_SubMeshes[0].indexCount);
    // Extents are half sizes. 64 pixels over 0.64 units is 100 pixels per unit, which gives 0.32
    // on either side of the middle.
    const AABB bounds = sprite->GetBounds();
    EXPECT_NEAR(0.32f, bounds.GetExtent().x, 1e-5f);
    EXPECT_NEAR(0.32f, bounds.GetExtent().y, 1e-5f);
    EXPECT_NEAR(0.0f, bounds.GetCenter().x, 1e-5f);
}

TEST(DataFolderMaterialTest, MaterialsNeedPlainUniquePathsAndAPackedSharedShader)
{
    // Each row is a source and a part of the message it must produce. Matching only a part leaves
    // the rest of the wording free, while the key and index still show that the right entry is
    // blamed. "A" and "a" clash because paths are compared without regard to case.
    const char* refused[][2] = {
        { R"({"materials": {}})", "materials: must be an array" },
        { R"({"materials": [{"shader": "s"}]})", "materials[0].path" },
        { R"({"materials": [{"path": "Materials/A"}]})", "materials[0].shader" },
        { R"({"materials": [{"path": "Materials/../A", "shader": "s"}]})", "materials[0].path: must be" },
        { R"({"materials": [{"path": "/Materials/A", "shader": "s"}]})", "materials[0].path: must be" },
        { R"({"materials": [{"path": "Materials//A", "shader": "s"}]})", "materials[0].path: must be" },
        { R"({"materials": [{"path": "Materials\\A", "shader": "s"}]})", "materials[0].path: must be" },
        { R"({"materials": [{"path": "A", "shader": "s"}, {"path": "a", "shader": "s"}]})", "materials[1].path: is already used" },
        { R"({"materials": [{"path": "A", "shader": "s", "color": 1}]})", "materials[0].color: unknown key" },
    };
    for (const auto& row : refused)
    {
        // New for every row, so a message left from the row before cannot satisfy the search.
        DataFolderSource source;
        std::string error;
        EXPECT_FALSE(DataFolder::ParseSource(row[0], source, error)) << row[0];
        EXPECT_NE(std::string::npos, error.find(row[1])) << error;
    }

    // A shader the pack does not put in the shared assets is refused when
    // writing, before any file is made.
    EnsureObjectSystemInitialized();
    const std::string folder = (std::filesystem::temp_directory_path() /
        ("tavrin-data-folder-materials-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    // Two names that must both be refused because neither shader is in the shared assets file, the
    // only place from which these materials may take one.
    for (const char* shader : { "Tavrin/Compositing/Nothing", "Hidden/InternalClear" })
    {
        SCOPED_TRACE(shader);
        DataFolderSource source;
        std::string error;
        const std::string json = std::string(R"({"materials": [{"path": "Materials/A", "shader": ")") + shader + "\"}]}";
        // Parsing must succeed. The parser sees only the JSON, and whether a shader is in the pack
        // is not known until Write reads the pack.
        ASSERT_TRUE(DataFolder::ParseSource(json, source, error)) << error;
        // The small JSON names no shader pack, so the repository's own is filled in. Without it
        // the refusal could come from having no pack instead of from the shader's name.
        source.shaders = ReadTextShaderPath();
        std::vector<std::string> notes;
        EXPECT_FALSE(DataFolder::Write(source, folder, error, notes));
        EXPECT_NE(std::string::npos, error.find("materials[0].shader")) << error;
        // The managers' file serves as the sign that writing had begun; its absence shows that the
        // check comes first and leaves no half-written folder.
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + DataFolder::kGlobalManagers));
    }
    std::filesystem::remove_all(folder);
}

TEST(DataFolderSourceTest, MalformedSourcesAreRefusedWithWhatIsWrong)
{
    // `message` is searched for inside the error, so a row may give only the location, or the
    // location with the beginning of the explanation.
    struct Case
    {
        const char* json;
        const char* message;
    };
    // The values sit just outside what is allowed where there is a limit: layer indices 3 and 32
    // around the range 8 to 31, and a culling mask of 4294967296, one more than 32 bits can hold.
    // A mask entry may have two, three or five items (names, shape, size), so the rows with four
    // items get the same message as a bad pair.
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
        { "{\"level0\": [{\"name\": \"A\", \"scripts\": \"S\"}]}", "level0[0].scripts: must be an array" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": 1}]}", "level0[0].camera: a camera must be an object" },
        { "{\"areaMasks\": {\"width\": 4, \"height\": 32, \"folders\": [], \"masks\": []}}", "areaMasks.width" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"../up\"], \"masks\": []}}",
          "areaMasks.folders[0]: must be a relative path of plain names" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"/root\"], \"masks\": []}}", "areaMasks.folders[0]" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"lipstick\", \"..\"]]}}",
          "areaMasks.masks[0]: must be a pair of plain names" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"a/b\", \"c\"]]}}",
          "areaMasks.masks[0]" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"a\", \"c\", \"ring\"]]}}",
          "areaMasks.masks[0]: may only add the shape \"pair\", \"liner\", \"lashes\", \"face\", \"cheeks\", "
          "\"contour\", \"lips\", \"upper_lip\", \"lower_lip\" or \"brow\"" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"a\", \"c\", \"pair\", \"pair\"]]}}",
          "areaMasks.masks[0]: must be a pair of plain names" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"a\", \"c\", \"lips\", 4, 64]]}}",
          "areaMasks.masks[0]: a mask's own width and height must be integers from 8 to 512" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"a\", \"c\", \"lips\", 8, \"64\"]]}}",
          "areaMasks.masks[0]: a mask's own width and height" },
        { "{\"areaMasks\": {\"width\": 64, \"height\": 32, \"folders\": [\"A\"], \"masks\": [[\"a\", \"c\", \"lips\", 8]]}}",
          "areaMasks.masks[0]: must be a pair of plain names" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"clearFlags\": 7}}]}", "level0[0].camera.clearFlags" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"cullingMask\": 4294967296}}]}",
          "level0[0].camera.cullingMask: must be a 32-bit integer" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"fov\": 60}}]}", "level0[0].camera.fov: unknown key" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"backgroundColor\": [1, 2]}}]}",
          "level0[0].camera.backgroundColor" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": 1}]}", "level0[0].camera: a camera must be an object" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"clearFlags\": 7}}]}", "level0[0].camera.clearFlags" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"cullingMask\": 4294967296}}]}",
          "level0[0].camera.cullingMask: must be a 32-bit integer" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"fov\": 60}}]}", "level0[0].camera.fov: unknown key" },
        { "{\"level0\": [{\"name\": \"A\", \"camera\": {\"backgroundColor\": [1, 2]}}]}",
          "level0[0].camera.backgroundColor" },
        { "{\"level0\": [{\"name\": \"A\", \"scripts\": [\"\"]}]}", "level0[0].scripts[0]: a non-empty string" },
        { "{\"level0\": [{\"name\": \"A\", \"children\": [{\"name\": \"B\", \"scripts\": [\"Missing\"]}]}]}",
          "level0[0].children[0].scripts: no script named \"Missing\"" },
        { "{\"scripts\": [{\"class\": \"S\", \"assembly\": \"A.dll\"}], \"sharedassets0.assets\": [{\"name\": \"A\", \"scripts\": [\"S\"]}]}",
          "sharedassets0.assets[0].scripts: only game objects of level0" },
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
    // Opens 100 levels and the next loop closes each of them, so the text is valid JSON. Only the
    // depth limit of 64 can be the reason for refusing it.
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

namespace
{
    // The same folder written with the classes in older layouts: fields in
    // reverse order, one renamed, one narrower, one missing, one extra.
    class OldLayoutDataFolderTest : public ::testing::Test
    {
    protected:
        // Puts the reader's converters in place and writes the folder with altered layouts, once
        // for the suite. The source is the same as for the ordinary fixture, so the values
        // expected below match those of the hierarchy test.
        static void SetUpTestSuite()
        {
            // Without the standard converters a layer stored as UInt16 could not be read into the
            // int field of the class.
            InitializeStdConverters();
            // Lets a field stored under the former name m_Position be read into m_LocalPosition.
            // It has to match the rename in the list below, or the position would not find its way
            // into the class.
            RegisterAllowNameConversion("Transform", "m_Position", "m_LocalPosition");
            std::string error;
            std::vector<LayoutAlteration> alterations;
            for (const char* text : {"GameObject:reorder", "GameObject:retype:m_Layer=UInt16", "GameObject:drop:m_Tag",
                     "GameObject:extra:m_Legacy=double", "Transform:rename:m_LocalPosition=m_Position", "Transform:reorder"})
            {
                LayoutAlteration alteration;
                // A failed assertion here leaves the set-up function before anything has been
                // written.
                ASSERT_TRUE(ParseLayoutAlteration(text, alteration, error)) << error;
                alterations.push_back(alteration);
            }
            s_Folder = WriteFolder("tavrin-old-data-folder-", alterations);
        }
        static void TearDownTestSuite() { RemoveFolder(s_Folder); }
        static std::string Path(const char* name) { return *s_Folder + "/" + name; }
        static inline std::string* s_Folder = nullptr;
    };
}

// First proves that the file really holds the altered layouts, then loads it normally. Without the
// first half, a writer that ignored the alterations would make the second half pass for the wrong
// reason.
TEST_F(OldLayoutDataFolderTest, OldLayoutsReadSafelyIntoTodaysClasses)
{
    OpenedFile opened(Path(DataFolder::kLevel0));
    ASSERT_EQ(0, opened.result);
    // The stored layouts really are the altered ones.
    const TypeTree* stored = nullptr;
    bool safe = false;
    {
        // Read only for its stored type tree, which ReadObject hands back through `stored`. The
        // object is destroyed at once and takes no part in the loading below.
        GameObject* probe = Object::Produce<GameObject>();
        opened.file->ReadObject(3, kObjectCreationDefault, true, &stored, &safe, *probe);
        DestroySingleObject(probe);
    }
    ASSERT_NE(stored, nullptr);
    // The stored layout differs from that of the class, and the read is expected to report this
    // through the flag.
    EXPECT_TRUE(safe);
    EXPECT_STREQ(stored->Root().Children().Type(), "bool");      // m_IsActive first
    // FindChild returns an iterator in every case and marks an absent field as null, so the
    // dropped and the added field are told apart by IsNull.
    EXPECT_TRUE(stored->Root().FindChild("m_Tag").IsNull());
    EXPECT_STREQ(stored->Root().FindChild("m_Layer").Type(), "UInt16");
    // The added field has no counterpart in the class. The correct values below show that the
    // reader steps over its bytes without losing its place.
    EXPECT_FALSE(stored->Root().FindChild("m_Legacy").IsNull());

    LoadedFile loaded(opened);
    GameObject* root = dynamic_cast<GameObject*>(loaded.At(3));
    GameObject* lips = dynamic_cast<GameObject*>(loaded.At(7));
    Transform* rootTransform = dynamic_cast<Transform*>(loaded.At(4));
    Transform* lipsTransform = dynamic_cast<Transform*>(loaded.At(8));
    ASSERT_TRUE(root && lips && rootTransform && lipsTransform);
    EXPECT_STREQ("Face Root", root->GetName());
    EXPECT_STREQ("Lips", lips->GetName());
    EXPECT_EQ(8u, lips->GetLayer());            // through the UInt16 -> int converter
    EXPECT_EQ(0, lips->GetTag());               // missing: the default
    // Parent links must survive too, although the transform's fields are stored in reverse order
    // and one of them under another name.
    EXPECT_EQ(rootTransform, lipsTransform->GetParent());
    ASSERT_EQ(2, rootTransform->GetChildrenCount());
    EXPECT_FLOAT_EQ(0.1f, lipsTransform->GetSerializedPosition().z);  // under its former name
}

// Mistakes are caught at two stages: text of the wrong form is refused by the parser, and
// well-formed text that does not suit the object is refused when it is applied.
TEST(LayoutAlterationTest, MalformedSwitchesAndMissingFieldsAreRefused)
{
    // The form is class, action and, where the action takes one, an argument. The list has an
    // unknown action, arguments that are absent or not wanted ("reorder:x"), and arguments of the
    // wrong shape, such as a rename without "=".
    for (const char* text : {"", "GameObject", ":reorder", "GameObject:shuffle", "GameObject:rename:m_Name", "GameObject:drop",
             "GameObject:reorder:x", "GameObject:drop:m_Tag=1", "GameObject:extra:m_X"})
    {
        LayoutAlteration a;
        std::string error;
        EXPECT_FALSE(ParseLayoutAlteration(text, a, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    EnsureObjectSystemInitialized();
    GameObject* go = Object::Produce<GameObject>();
    // Gives the new object its default field values, so the bytes serialized below are well
    // defined.
    go->Reset();
    TypeTree tree;
    std::vector<uint8_t> data;
    SerializedFileWriter::SerializeObject(*go, tree, data);
    // Kept apart from `data`, so the comparison in the loop has a reference that nothing below
    // writes to.
    const std::vector<uint8_t> original = data;
    // All of these are well formed but cannot be applied to this object: a field that does not
    // exist, changes between a string and a number, and an extra field whose name is already
    // taken.
    for (const char* text : {"GameObject:drop:m_Nothing", "GameObject:retype:m_Name=int", "GameObject:extra:m_Layer=int",
             "GameObject:retype:m_Layer=string"})
    {
        LayoutAlteration a;
        std::string error;
        ASSERT_TRUE(ParseLayoutAlteration(text, a, error)) << text;
        // Each case works on fresh copies of layout and bytes. Both must come back unchanged, so a
        // refused alteration leaves nothing half done.
        TypeTree altered = tree;
        std::vector<uint8_t> bytes = data;
        EXPECT_FALSE(ApplyLayoutAlterations({a}, altered, bytes, error)) << text;
        EXPECT_EQ(altered.GetData(), tree.GetData()) << text;
        EXPECT_EQ(bytes, original) << text;
    }
    // Another class's alterations leave the object alone.
    LayoutAlteration other;
    std::string error;
    ASSERT_TRUE(ParseLayoutAlteration("Transform:reorder", other, error));
    TypeTree same = tree;
    // Success with no change: an alteration is matched by class name, so one list can serve every
    // object in a folder.
    EXPECT_TRUE(ApplyLayoutAlterations({other}, same, data, error));
    EXPECT_EQ(same.GetData(), tree.GetData());
    DestroySingleObject(go);
}

// Combines two kinds of conversion in one read: swapped bytes and a changed layout. Values of
// several kinds (a string, the layer stored in a narrower type, and the tag) must all survive
// both.
TEST(OldLayoutSwappedFileTest, AnOlderLayoutInTheOtherByteOrderReadsSafely)
{
    EnsureObjectSystemInitialized();
    InitializeStdConverters();
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName("Swapped Lips");
    go->SetLayer(9);
    // A value other than the default. The tag field is not dropped here, unlike in the old-layout
    // folder, so 7 must come back.
    go->SetTag(7);
    SerializedFileWriteOptions options;
    options.bigEndian = true;
    // The added 64-bit field makes the reader step over eight bytes that belong to no field of the
    // class.
    for (const char* text : {"GameObject:reorder", "GameObject:retype:m_Layer=UInt16", "GameObject:extra:m_Legacy=SInt64"})
    {
        LayoutAlteration alteration;
        std::string error;
        ASSERT_TRUE(ParseLayoutAlteration(text, alteration, error)) << error;
        options.alterations.push_back(alteration);
    }
    SerializedFileWriter writer(options);
    ASSERT_TRUE(writer.AddObject(1, *go)) << writer.GetError();
    // Destroyed before the file is written, so the writer has to have taken all it needs from the
    // object in AddObject.
    DestroySingleObject(go);
    const std::string path = (std::filesystem::temp_directory_path() / ("tavrin-swapped-old-" + std::to_string(::getpid()))).string();
    // Everything about the file, including the byte order, comes from the options given to the
    // writer when it was constructed.
    ASSERT_TRUE(writer.WriteToFile(path));
    {
        OpenedFile opened(path);
        ASSERT_EQ(0, opened.result);
        LoadedFile loaded(opened);
        GameObject* back = dynamic_cast<GameObject*>(loaded.At(1));
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ("Swapped Lips", back->GetName());
        EXPECT_EQ(9u, back->GetLayer());
        EXPECT_EQ(7, back->GetTag());
    }
    std::filesystem::remove(path);
}

// Writes one small source that fills two files, scripts in the managers' assets and text assets in
// the shared assets, and follows each field from the JSON to the loaded object.
TEST(DataFolderScriptsTest, ScriptAndTextAssetsReadBackWithEveryStoredField)
{
    EnsureObjectSystemInitialized();
    const std::string folder = (std::filesystem::temp_directory_path() /
        ("tavrin-data-folder-scripts-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    // Covers the optional fields both ways. One script has a namespace and an execution order, the
    // other a nested class name and an object name of its own. One text contains a null character
    // and the other is empty.
    const std::string json = R"({
        "scripts": [
            { "class": "Player", "namespace": "Game", "assembly": "LumoraCore.dll", "executionOrder": -100 },
            { "class": "Outer/Inner", "assembly": "Other.dll", "name": "Inner Script" } ],
        "textAssets": [ { "name": "notes", "text": "a\u0000b" }, { "name": "empty", "text": "" } ],
        "sharedassets0.assets": [ { "name": "Prefab" } ] })";
    DataFolderSource source;
    std::string error;
    ASSERT_TRUE(DataFolder::ParseSource(json, source, error)) << error;
    std::vector<std::string> notes;
    ASSERT_TRUE(DataFolder::Write(source, folder, error, notes)) << error;

    {
        OpenedFile opened(folder + "/" + DataFolder::kGlobalManagersAssets);
        ASSERT_EQ(0, opened.result);
        // The preload table is written in addition to the two scripts and takes local ID 1, so the
        // scripts follow at 2 and 3 in source order.
        EXPECT_EQ((std::map<std::string, int>{ { "MonoScript", 2 }, { "PreloadData", 1 } }), opened.CountByClass());
        LoadedFile loaded(opened);
        EXPECT_NE(nullptr, dynamic_cast<PreloadData*>(loaded.At(1)));
        MonoScript* player = dynamic_cast<MonoScript*>(loaded.At(2));
        MonoScript* inner = dynamic_cast<MonoScript*>(loaded.At(3));
        ASSERT_NE(nullptr, player);
        ASSERT_NE(nullptr, inner);
        EXPECT_STREQ("Player", player->GetName());
        // The namespace and the class are joined by a dot. The second script has no namespace, so
        // its full name is the class alone, with no leading dot.
        EXPECT_STREQ("Game.Player", player->GetScriptFullClassName().c_str());
        EXPECT_STREQ("LumoraCore.dll", player->GetAssemblyName().c_str());
        EXPECT_EQ(-100, player->GetExecutionOrder());
        // The name given in the source replaces the class name as the object's name; the first
        // script gives none and is called "Player" after its class.
        EXPECT_STREQ("Inner Script", inner->GetName());
        EXPECT_STREQ("Outer/Inner", inner->GetScriptFullClassName().c_str());
        EXPECT_STREQ("Other.dll", inner->GetAssemblyName().c_str());
    }
    {
        OpenedFile opened(folder + "/" + DataFolder::kSharedAssets0);
        ASSERT_EQ(0, opened.result);
        EXPECT_EQ((std::map<std::string, int>{ { "GameObject", 1 }, { "PreloadData", 1 }, { "TextAsset", 2 }, { "Transform", 1 } }),
            opened.CountByClass());
        LoadedFile loaded(opened);
        // After the preload table (1), the game object (2) and its transform (3).
        TextAsset* notesAsset = dynamic_cast<TextAsset*>(loaded.At(4));
        // The game object "Prefab" and its transform take 2 and 3, so the text assets are at 4 and
        // 5.
        TextAsset* empty = dynamic_cast<TextAsset*>(loaded.At(5));
        ASSERT_NE(nullptr, notesAsset);
        ASSERT_NE(nullptr, empty);
        EXPECT_STREQ("notes", notesAsset->GetName());
        // Both sides are built with an explicit length. As a C string the text would end at the
        // null character, and a loss of the final "b" would go unnoticed.
        EXPECT_EQ(std::string("a\0b", 3), std::string(notesAsset->GetText().data(), notesAsset->GetText().size()));
        EXPECT_TRUE(empty->GetText().empty());
    }
    std::filesystem::remove_all(folder);

    // A script without its class or assembly is refused with where.
    EXPECT_FALSE(DataFolder::ParseSource(R"({"scripts": [{"class": "A"}]})", source, error));
    // The message names the first required key that is absent, with its index, so an author can
    // find the entry.
    EXPECT_NE(std::string::npos, error.find("scripts[0].assembly")) << error;
    EXPECT_FALSE(DataFolder::ParseSource(R"({"textAssets": [{"name": "a"}]})", source, error));
    EXPECT_NE(std::string::npos, error.find("textAssets[0].text")) << error;
}

TEST(DataFolderMeshTest, MeshesAreWrittenToTheSharedAssetsAndLoadBack)
{
    EnsureObjectSystemInitialized();
    const std::string folder = (std::filesystem::temp_directory_path() /
        ("tavrin-data-folder-meshes-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    // The first mesh has every optional attribute and no compression setting. The second has
    // positions only, is compressed and is marked as not readable.
    const std::string json = R"({
        "meshes": [
            { "name": "Quad", "vertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
              "uv": [[0, 0], [1, 0], [1, 1], [0, 1]], "colors": [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [1, 2, 3, 4]],
              "triangles": [0, 1, 2, 0, 2, 3] },
            { "name": "Packed", "vertices": [[0, 0, 0], [2, 0, 0], [0, 2, 0]], "triangles": [0, 1, 2], "compression": 2, "readable": false } ] })";
    DataFolderSource source;
    std::string error;
    ASSERT_TRUE(DataFolder::ParseSource(json, source, error)) << error;
    std::vector<std::string> notes;
    ASSERT_TRUE(DataFolder::Write(source, folder, error, notes)) << error;
    {
        OpenedFile opened(folder + "/" + DataFolder::kSharedAssets0);
        ASSERT_EQ(0, opened.result);
        EXPECT_EQ((std::map<std::string, int>{ { "Mesh", 2 }, { "PreloadData", 1 } }), opened.CountByClass());
        LoadedFile loaded(opened);
        // The meshes come straight after the preload table, in source order.
        Mesh* quad = dynamic_cast<Mesh*>(loaded.At(2));
        Mesh* packed = dynamic_cast<Mesh*>(loaded.At(3));
        ASSERT_NE(nullptr, quad);
        ASSERT_NE(nullptr, packed);
        EXPECT_STREQ("Quad", quad->GetName());
        ASSERT_EQ(4u, quad->GetVertexCount());
        EXPECT_EQ(6u, quad->GetIndexCount());
        // Two floats for each of four vertices. Entry 4 is the u of the third vertex, whose
        // coordinates in the source are (1, 1).
        float uv[8];
        quad->ExtractUvArray(0, uv, 2);
        EXPECT_EQ(1.0f, uv[4]);
        std::vector<ColorRGBA32> colors(4);
        quad->ExtractColorArray(colors.data());
        // The fourth colour is [1, 2, 3, 4], so its blue is 3. Four different numbers would also
        // show a swap of channels.
        EXPECT_EQ(3, colors[3].b);
        ASSERT_EQ(3u, packed->GetVertexCount());
        std::vector<Vector3f> p(3);
        packed->ExtractVertexArray(p.data());
        // A tolerance instead of equality, because the compressed mesh stores its positions with
        // limited precision.
        EXPECT_NEAR(2.0f, p[1].x, 1e-3f);
        EXPECT_FALSE(packed->GetIsReadable());
    }
    std::filesystem::remove_all(folder);

    // Covers an index beyond the vertices (1 with a single vertex), a position with two numbers,
    // an attribute list whose length differs from the vertex count, a mesh without a name and a
    // compression value that is not allowed.
    const char* refused[][2] = {
        { R"({"meshes": [{"name": "a", "vertices": [[0, 0, 0]], "triangles": [0, 0, 1]}]})", "meshes[0].triangles[2]" },
        { R"({"meshes": [{"name": "a", "vertices": [[0, 0]], "triangles": []}]})", "meshes[0].vertices[0]" },
        { R"({"meshes": [{"name": "a", "vertices": [[0, 0, 0]], "uv": [], "triangles": []}]})", "meshes[0]: every attribute" },
        { R"({"meshes": [{"vertices": [], "triangles": []}]})", "meshes[0].name" },
        { R"({"meshes": [{"name": "a", "vertices": [], "triangles": [], "compression": 4}]})", "meshes[0].compression" },
    };
    for (const auto& row : refused)
    {
        EXPECT_FALSE(DataFolder::ParseSource(row[0], source, error)) << row[0];
        EXPECT_NE(std::string::npos, error.find(row[1])) << error;
    }
}

// Each quarter of a written texture holds its colour, counted from the
// bottom-left corner as texture coordinates run; it loads back readable,
// point filtered and clamped.
TEST(DataFolderTextureTest, TexturesAreWrittenToTheSharedAssetsWithTheirQuarters)
{
    EnsureObjectSystemInitialized();
    const std::string folder = (std::filesystem::temp_directory_path() /
        ("tavrin-data-folder-textures-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    // The sides differ, 4 by 6, so that swapping width and height would show. The quarters are
    // listed as bottom left, bottom right, top left, top right, and each is 2 columns by 3 rows.
    const std::string json = R"({
        "textures": [ { "name": "Quarters", "width": 4, "height": 6,
                        "quadrants": [[1, 2, 3, 4], [10, 20, 30, 40], [100, 110, 120, 130], [200, 210, 220, 230]] } ] })";
    DataFolderSource source;
    std::string error;
    ASSERT_TRUE(DataFolder::ParseSource(json, source, error)) << error;
    std::vector<std::string> notes;
    ASSERT_TRUE(DataFolder::Write(source, folder, error, notes)) << error;
    {
        OpenedFile opened(folder + "/" + DataFolder::kSharedAssets0);
        ASSERT_EQ(0, opened.result);
        EXPECT_EQ((std::map<std::string, int>{ { "Texture2D", 1 }, { "PreloadData", 1 } }), opened.CountByClass());
        LoadedFile loaded(opened);
        Texture2D* texture = dynamic_cast<Texture2D*>(loaded.At(2));
        ASSERT_NE(nullptr, texture);
        EXPECT_STREQ("Quarters", texture->GetName());
        ASSERT_EQ(4, texture->GetDataWidth());
        ASSERT_EQ(6, texture->GetDataHeight());
        // Filter and wrap modes are not in the JSON, so these are the values the writer sets for
        // every texture of this kind.
        EXPECT_EQ(kTexFilterNearest, texture->GetSettings().m_FilterMode);
        EXPECT_EQ(kTexWrapClamp, texture->GetSettings().m_WrapU);
        std::vector<ColorRGBA32> pixels(24);
        ASSERT_TRUE(texture->GetPixels(0, 0, 4, 6, 0, pixels.data()));
        // Takes two texels from each quarter, including those next to the dividing lines: row 2
        // still belongs to the bottom half and row 3 to the top, column 1 to the left and column 2
        // to the right.
        const struct { int x, y; uint8_t r; } table[] = { { 0, 0, 1 }, { 1, 2, 1 }, { 2, 0, 10 }, { 3, 2, 10 }, { 0, 3, 100 }, { 1, 5, 100 },
            { 2, 3, 200 }, { 3, 5, 200 } };
        for (const auto& t : table)
            EXPECT_EQ(t.r, pixels[size_t(t.y) * 4 + t.x].r) << t.x << ", " << t.y;
        // Entry 23 is the last texel, column 3 of row 5 (5 * 4 + 3), so its alpha is the fourth
        // number of the top-right quarter.
        EXPECT_EQ(230, pixels[23].a);
    }
    std::filesystem::remove_all(folder);

    // A width of 3 cannot be halved into quarters. The other rows give an absent name, a height
    // that is too large, three quarters instead of four, a channel of 256 (one more than a byte
    // holds), an unknown key and an object in place of the array.
    const char* refused[][2] = {
        { R"({"textures": [{"width": 2, "height": 2, "quadrants": [[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]}]})", "textures[0].name" },
        { R"({"textures": [{"name": "a", "width": 3, "height": 2, "quadrants": [[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]}]})", "textures[0].width" },
        { R"({"textures": [{"name": "a", "width": 2, "height": 512, "quadrants": [[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]}]})", "textures[0].height" },
        { R"({"textures": [{"name": "a", "width": 2, "height": 2, "quadrants": [[0,0,0,0],[0,0,0,0],[0,0,0,0]]}]})", "textures[0].quadrants" },
        { R"({"textures": [{"name": "a", "width": 2, "height": 2, "quadrants": [[0,0,0,0],[0,0,0,256],[0,0,0,0],[0,0,0,0]]}]})",
          "textures[0].quadrants[1]" },
        { R"({"textures": [{"name": "a", "width": 2, "height": 2, "mips": 1}]})", "textures[0].mips: unknown key" },
        { R"({"textures": {}})", "textures: must be an array" },
    };
    for (const auto& row : refused)
    {
        EXPECT_FALSE(DataFolder::ParseSource(row[0], source, error)) << row[0];
        EXPECT_NE(std::string::npos, error.find(row[1])) << error;
    }
}
// The built-in skinning and blend-shape rows hold the packed compute
// shaders: one OpenGL ES 3.1 variant whose kernels, in the order the
// dispatch indexes them, carry their defines.
TEST_F(WrittenDataFolderTest, BuiltinComputeShadersHoldThePackedKernels)
{
    OpenedFile opened(Path(DataFolder::kBuiltinResources));
    ASSERT_EQ(0, opened.result);
    LoadedFile loaded(opened);
    // `probe` is an index into the kernels, and the name expected there fixes the order the
    // dispatch relies on. The defines are matched as one run of text, so for kernel 11 all three
    // must be present, in this order and with nothing between them.
    const struct { const char* row; size_t kernels; size_t probe; const char* name; const char* define; } cases[] = {
        { "Internal-Skinning.compute", 16, 11, "Skin2_NormalsTangents", "#define SKIN_BONES 2\n#define SKIN_NORMALS 1\n#define SKIN_TANGENTS 1\n" },
        { "Internal-Skinning.compute", 16, 0, "SkinVariable", "#version 310 es\n// Skinning" },
        { "Internal-BlendShape.compute", 3, 1, "BlendShape_Normals", "#define BLEND_NORMALS 1\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        int64_t id = 0;
        // Local IDs are taken from the built-in table by row name, so the test keeps working when
        // rows are added or renumbered.
        for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
            if (std::string(row.name) == c.row)
                id = row.localFileID;
        auto* shader = dynamic_cast<ComputeShader*>(loaded.At(id));
        ASSERT_NE(nullptr, shader);
        ASSERT_EQ(1u, shader->GetVariants().size());
        const ComputeShaderVariant& variant = shader->GetVariants()[0];
        EXPECT_EQ(11, variant.targetRenderer) << "OpenGL ES 3";
        EXPECT_EQ(3, variant.targetLevel) << "ES 3.1";
        // Asserted before `probe` is used as an index, since a shorter list would be read past its
        // end.
        ASSERT_EQ(c.kernels, variant.kernels.size());
        const ComputeShaderKernel& kernel = variant.kernels[c.probe];
        EXPECT_STREQ(c.name, kernel.name.GetName());
        // The kernel's code is a sequence of bytes, so it is copied into a string to be searched.
        // On failure only the first 200 characters are printed.
        const std::string code(kernel.code.begin(), kernel.code.end());
        EXPECT_NE(std::string::npos, code.find(c.define)) << code.substr(0, 200);
    }
}
} // namespace DataFolderTestsFile
