/*
 * Checks the script cache that is built for a script class, the cache of methods looked up by
 * name, and the script asset that names a class. Most tests run on a fixture that starts a script
 * runtime with a test assembly, looks classes up in its image, acquires caches for them and stops
 * the runtime afterwards. Acquiring and releasing have to balance, since the tests read exact
 * reference counts. The two serialization tests use no script runtime: they send one script asset
 * through a writer, two readers and the type-tree generator.
 */
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"

#include "Runtime/Mono/Tests/ScriptCacheRuntime.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Containers/HashFunctions.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MonoScriptCacheTestsFile
{

// Engine messages scripts receive, for the message slots.
MessageIdentifier kCacheTestPlain("OnCacheTestPlain", MessageIdentifier::kScriptsReceive);
// Both of these declare an int parameter. The bad class breaks the rule in two ways: with a ref
// parameter for this one and with too many parameters for the next.
MessageIdentifier kCacheTestValue("OnCacheTestValue", MessageIdentifier::kScriptsReceive, "int");
MessageIdentifier kCacheTestTwo("OnCacheTestTwo", MessageIdentifier::kScriptsReceive, "int");

namespace
{
int MessageSlot(const MessageIdentifier& message)
{
    // Message slots follow the fixed method slots in the same table, so message ID 0 lands on slot
    // kMethodSlotCount. The ID has to be assigned by then: an ID of -1 would point at the last
    // fixed slot.
    return kMethodSlotCount + message.GetMessageID();
}

class ScriptCacheTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { s_Runtime = new ScriptCacheRuntime(SCRIPT_CACHE_TEST_ASSEMBLY); }
    static void TearDownTestSuite()
    {
        delete s_Runtime;
        s_Runtime = nullptr;
    }

protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // A negative ID means that message IDs have not been handed out yet, and MessageSlot
        // depends on them. One message is enough to ask, because the three are declared alike.
        if (kCacheTestPlain.GetMessageID() < 0)
            CheckIntegrity();
        m_Image = s_Runtime->Start();
        ASSERT_NE(nullptr, m_Image);
    }
    void TearDown() override { s_Runtime->Stop(); }

    ScriptingClassPtr Class(const char* nameSpace, const char* name) const
    {
        return scripting_class_from_name(m_Image, nameSpace, name);
    }
    static std::vector<std::string> ScriptErrors(const ScopedLogCapture& log)
    {
        std::vector<std::string> errors;
        for (const std::string& line : log.GetLines())
            if (line.find("Script error") != std::string::npos)
                errors.push_back(line);
        return errors;
    }

    static inline ScriptCacheRuntime* s_Runtime = nullptr;
    ScriptingImagePtr m_Image = nullptr;
};

// Releases a cache at the end of a scope.
struct Held
{
    // Holds the one reference that its owner got from the acquire call. It must not be null, since
    // the destructor calls through it, and a copied Held would release the same reference twice.
    MonoScriptCache* cache;
    ~Held() { cache->Release(); }
};
}

TEST_F(ScriptCacheTest, ClassesAreClassifiedByTheirBaseAndShape)
{
    struct Case
    {
        const char* nameSpace;
        const char* name;
        int32_t type;
    };
    const Case cases[] = {
        { "Game", "Player", kScriptTypeBehaviour },
        { "Game", "Settings", kScriptTypeScriptableObject },
        { "", "Plain", kScriptTypeNotDerived },
        { "Game", "AbstractBehaviour", kScriptTypeAbstract },
        { "Game", "NoSuchClass", kScriptTypeClassNotFound },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Held held{ AcquireMonoScriptCache(Class(c.nameSpace, c.name), nullptr, 0) };
        EXPECT_EQ(c.type, held.cache->GetScriptType());
        // The sign of the type decides whether there is a method table: a negative type goes with
        // an empty one, zero or above with a filled one.
        EXPECT_EQ(c.type < 0, held.cache->GetMethods().empty());
        // A cache with one holder counts two, and this holds for a class that was not found as
        // well. Releasing goes by holders, not by this number.
        EXPECT_EQ(2, held.cache->RefCount());
    }
}

TEST_F(ScriptCacheTest, WithAScriptingManagerOneCacheServesEveryHolderOfAClassAndGoesWithTheLast)
{
    // Producing the manager also makes it the current scripting manager, which the next line
    // confirms. The other tests here create none, so it has to be destroyed before the end.
    MonoManager* manager = Object::Produce<MonoManager>(0, kMemScriptManager);
    ASSERT_EQ(manager, GetScriptingManagerPtr());
    ScriptingClassPtr player = Class("Game", "Player");
    MonoScriptCache* first = AcquireMonoScriptCache(player, nullptr, 0);
    EXPECT_EQ(2, first->RefCount());
    EXPECT_EQ(first, manager->GetMonoScriptCache(first->GetClassKey()));
    // A second holder shares it; a non-zero order replaces the shared one.
    MonoScriptCache* second = AcquireMonoScriptCache(player, nullptr, -100);
    EXPECT_EQ(first, second);
    // The count is one above the number of holders: 2 with one, 3 with two.
    EXPECT_EQ(3, first->RefCount());
    EXPECT_EQ(-100, first->GetExecutionOrder());
    // The key is copied while the cache is alive; after the second Release, first must not be read
    // any more.
    const uint64_t key = first->GetClassKey();
    // The count goes from 3 to 2, so the lookup still finds the cache. The next Release gives up
    // the last holder, and the manager forgets the key instead of keeping a dangling pointer.
    first->Release();
    EXPECT_EQ(first, manager->GetMonoScriptCache(key));
    second->Release();
    EXPECT_EQ(nullptr, manager->GetMonoScriptCache(key));
    // A new request makes a fresh cache.
    MonoScriptCache* third = AcquireMonoScriptCache(player, nullptr, 0);
    EXPECT_EQ(2, third->RefCount());
    third->Release();
    DestroySingleObject(manager);
    EXPECT_EQ(nullptr, GetScriptingManagerPtr());
}

TEST_F(ScriptCacheTest, TheMethodTableTakesTheMostDerivedMethodAndCoroutineStartsWithoutMessages)
{
    // The capture has to be open before the cache is acquired, because building the method table
    // is what logs the errors.
    ScopedLogCapture log;
    ScriptingClassPtr player = Class("Game", "Player");
    ScriptingClassPtr base = Class("Game", "BaseBehaviour");
    Held held{ AcquireMonoScriptCache(player, nullptr, 0) };
    const MonoScriptCache& cache = *held.cache;
    ASSERT_GE(cache.GetMethods().size(), size_t(kMethodSlotCount));

    ASSERT_NE(nullptr, cache.GetMethod(kSlotUpdate));
    EXPECT_EQ(player, scripting_method_get_class(cache.GetMethod(kSlotUpdate)));
    ASSERT_NE(nullptr, cache.GetMethod(kSlotAwake));
    EXPECT_EQ(base, scripting_method_get_class(cache.GetMethod(kSlotAwake)));
    // A Start that can run as a coroutine is entered in its own slot and leaves the plain one
    // null, so a caller that asks for kSlotStart alone would miss it.
    EXPECT_EQ(nullptr, cache.GetMethod(kSlotStart));
    EXPECT_NE(nullptr, cache.GetMethod(kSlotCoroutineStart));
    EXPECT_NE(nullptr, cache.GetMethod(kSlotRenderImage));
    EXPECT_NE(nullptr, cache.GetMethod(kSlotAudioFilterRead));
    // Static methods are not entered.
    EXPECT_EQ(nullptr, cache.GetMethod(kSlotOnDisable));
    EXPECT_EQ(nullptr, cache.GetMethod(kSlotLateUpdate));
    // Messages: no parameter, and a System.Object parameter for any message.
    EXPECT_NE(nullptr, cache.GetMethod(MessageSlot(kCacheTestPlain)));
    EXPECT_NE(nullptr, cache.GetMethod(MessageSlot(kCacheTestValue)));
    EXPECT_EQ(nullptr, cache.GetMethod(MessageSlot(kCacheTestTwo)));
    EXPECT_TRUE(ScriptErrors(log).empty());
}

TEST_F(ScriptCacheTest, UnusableMethodsAreReportedOnceWithTheirTextsAndLeftOut)
{
    ScopedLogCapture log;
    ScriptingClassPtr bad = Class("Game", "BadMethods");
    Held held{ AcquireMonoScriptCache(bad, nullptr, 0) };
    const MonoScriptCache& cache = *held.cache;
    for (int slot : { int(kSlotUpdate), int(kSlotLateUpdate), int(kSlotMain), int(kSlotRenderImage),
             int(kSlotAudioFilterRead) })
        EXPECT_EQ(nullptr, cache.GetMethod(slot)) << slot;
    // Main is entered as a coroutine without an error, which is why the expected texts below hold
    // none for it.
    EXPECT_NE(nullptr, cache.GetMethod(kSlotCoroutineMain));

    // The array's class name is asked from the runtime, so the expected text follows whatever name
    // that runtime gives a one-dimensional array of Single.
    ScriptingClassPtr singleArray = scripting_array_class_get(scripting_class_from_name(scripting_get_corlib(), "System", "Single"), 1);
    const std::string audioTypes = std::string(scripting_class_get_name(singleArray)) + " and Int32.";
    const std::vector<std::string> expected = {
        "Script error (BadMethods): Update() can not take parameters.",
        "Script error (BadMethods): LateUpdate() can not be a coroutine.",
        "Script error (BadMethods): OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored.",
        "Script error(BadMethods): OnAudioFilterRead.\nThe function parameters have to be of type: " + audioTypes +
            "\nThe function will be ignored.",
        "Script error: OnCacheTestPlain\nThe message may not have any parameters.\nThe message will be ignored.",
        "Script error: OnCacheTestValue\nref keyword is not allowed in int parameter.\nThe message will be ignored.",
        "Script error: OnCacheTestTwo\nThe message must have 0 or 1 parameters.\nThe message will be ignored.",
    };
    for (const MessageIdentifier* message : { &kCacheTestPlain, &kCacheTestValue, &kCacheTestTwo })
        EXPECT_EQ(nullptr, cache.GetMethod(MessageSlot(*message))) << message->GetName();
    const std::vector<std::string> errors = ScriptErrors(log);
    // Seven entries for seven different texts: with each text found below, equal counts mean that
    // none was reported twice and nothing else was reported.
    ASSERT_EQ(expected.size(), errors.size());
    for (const std::string& text : expected)
    {
        bool found = false;
        for (const std::string& line : errors)
            found = found || line.find(text) != std::string::npos;
        EXPECT_TRUE(found) << text;
    }
}

TEST_F(ScriptCacheTest, TheByNameCacheKeepsTwoNamesOfTheSame32BitHashApart)
{
    const char* first = "OnMessage84337";
    const char* second = "OnMessage361180";
    // This is the premise of the test. If the hash function changes, the assertion stops the test
    // here instead of letting it pass with two names that no longer collide.
    ASSERT_EQ(core::HashStringBytes(first, std::strlen(first)), core::HashStringBytes(second, std::strlen(second)));
    LazyScriptCache::StaticInitialize();
    LazyScriptCache::ClearCache();
    ScriptingClassPtr player = Class("Game", "Player");
    // The first round fills the cache and the second is answered from it. With the hash as the
    // whole key, the second name would get the first name's method.
    for (int round = 0; round < 2; ++round)
    {
        ScriptingMethodPtr a = Scripting::FindMethodCached(player, first);
        ScriptingMethodPtr b = Scripting::FindMethodCached(player, second);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        EXPECT_STREQ(first, scripting_method_get_name(a));
        EXPECT_STREQ(second, scripting_method_get_name(b));
    }
    // A miss is cached too; inherited methods are found.
    EXPECT_EQ(nullptr, Scripting::FindMethodCached(player, "NoSuchMethod"));
    EXPECT_EQ(Class("Game", "BaseBehaviour"), scripting_method_get_class(Scripting::FindMethodCached(player, "Awake")));
    // Two message names, the miss and Awake make 4; the second round added nothing.
    EXPECT_EQ(4u, LazyScriptCache::GetEntryCount());
    LazyScriptCache::ClearCache();
    EXPECT_EQ(0u, LazyScriptCache::GetEntryCount());
}

TEST_F(ScriptCacheTest, AScriptAssetNamesItsClassAndHoldsOneReferenceAcrossRebuilds)
{
    ScriptingClassPtr player = Class("Game", "Player");
    MonoScript* script = Object::Produce<MonoScript>();
    // Initialize takes over the names alone. The type and the class stay unset until Rebuild
    // acquires a cache.
    script->Initialize(player);
    EXPECT_STREQ("Player", script->GetScriptClassName().c_str());
    EXPECT_STREQ("Game", script->GetNameSpace().c_str());
    EXPECT_STREQ("Game.Player", script->GetScriptFullClassName().c_str());
    EXPECT_STREQ(scripting_class_get_assemblyname(player), script->GetAssemblyName().c_str());
    EXPECT_EQ(kScriptTypeNotInitialized, script->GetScriptType());
    EXPECT_EQ(nullptr, script->GetClass());

    script->Rebuild(player);
    // The second Rebuild must not add a reference: the count below is still 2, that of a cache
    // with one holder.
    script->Rebuild(player);
    ASSERT_NE(nullptr, script->GetScriptCache());
    EXPECT_EQ(2, script->GetScriptCache()->RefCount());
    EXPECT_EQ(player, script->GetClass());
    EXPECT_EQ(kScriptTypeBehaviour, script->GetScriptType());
    script->MainThreadCleanup();
    EXPECT_EQ(nullptr, script->GetScriptCache());

    script->Initialize(Class("", "Plain"));
    // Without a namespace the full name is the class name alone, with no dot in front.
    EXPECT_STREQ("Plain", script->GetScriptFullClassName().c_str());
    DestroySingleObject(script);
}

TEST_F(ScriptCacheTest, RuntimeScriptsAreFoundByClassAndByName)
{
    MonoScriptManager scripts(kMemTempAlloc);
    auto make = [&](const char* name, const char* nameSpace, ScriptingClassPtr klass) {
        MonoScript* script = Object::Produce<MonoScript>();
        script->Initialize(core::string(), core::string(name), core::string(nameSpace), core::string("Game.dll"));
        // Without a class the script keeps just its names. Other.Player needs this, as it is
        // looked up by name and has no class behind it.
        if (klass != nullptr)
            script->Rebuild(klass);
        // The list takes instance IDs, not pointers, and the test destroys the script objects
        // itself at the end.
        scripts.AddScript(script->GetInstanceID());
        return script;
    };
    MonoScript* other = make("Player", "Other", nullptr);
    MonoScript* game = make("Player", "Game", Class("Game", "Player"));
    MonoScript* settings = make("Settings", "Game", Class("Game", "Settings"));

    EXPECT_EQ(game, FindRuntimeScript(scripts, "Game.Player"));
    EXPECT_EQ(other, FindRuntimeScript(scripts, "Other.Player"));
    // Without a namespace: the first of the list, which is kept in
    // instance-ID order.
    EXPECT_EQ(other->GetInstanceID() < game->GetInstanceID() ? other : game, FindRuntimeScript(scripts, "Player"));
    EXPECT_EQ(nullptr, FindRuntimeScript(scripts, "game.player"));
    EXPECT_EQ(nullptr, FindRuntimeScript(scripts, "Game.Nobody"));
    EXPECT_EQ(settings, FindRuntimeScript(scripts, Class("Game", "Settings")));
    EXPECT_EQ(game, FindRuntimeScript(scripts, Class("Game", "Player")));
    EXPECT_EQ(nullptr, FindRuntimeScript(scripts, Class("", "Plain")));
    for (MonoScript* script : { other, game, settings })
        DestroySingleObject(script);
}

namespace
{
    MonoScript* MakeStoredScript()
    {
        MonoScript* script = Object::Produce<MonoScript>();
        script->SetName("PlayerScript");
        script->Initialize(core::string("ignored text"), core::string("Outer/Player"), core::string("Game"),
            core::string("Game.dll"));
        script->SetExecutionOrder(-100);
        Hash128 hash;
        // Sixteen different bytes, so a lost or swapped one shows: i = 0 gives 1, i = 1 gives 18,
        // and i = 15 gives 256, which the cast cuts to 0.
        for (int i = 0; i < 16; ++i)
            hash.hashData.bytes[i] = uint8_t(i * 17 + 1);
        script->SetPropertiesHash(hash);
        return script;
    }

    void ExpectSameStoredFields(const MonoScript& expected, const MonoScript& actual)
    {
        EXPECT_STREQ(expected.GetName(), actual.GetName());
        EXPECT_EQ(expected.GetExecutionOrder(), actual.GetExecutionOrder());
        EXPECT_TRUE(expected.GetPropertiesHash() == actual.GetPropertiesHash());
        EXPECT_EQ(expected.GetScriptClassName(), actual.GetScriptClassName());
        EXPECT_EQ(expected.GetNameSpace(), actual.GetNameSpace());
        EXPECT_EQ(expected.GetAssemblyName(), actual.GetAssemblyName());
        // The text is not stored for a script.
        EXPECT_TRUE(actual.GetText().empty());
    }
}

TEST(MonoScriptSerialize, StreamedAndSafeReadsGiveBackEveryStoredFieldIncludingTheAssemblyName)
{
    EnsureObjectSystemInitialized();
    MonoScript* written = MakeStoredScript();
    StreamedBinaryWrite writer;
    written->VirtualRedirectTransfer(writer);
    // The readers work on this copy by pointer and size, so it has to stay in place until both are
    // done.
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());

    MonoScript* streamed = Object::Produce<MonoScript>();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    streamed->VirtualRedirectTransfer(reader);
    ExpectSameStoredFields(*written, *streamed);

    TypeTree tree;
    // The safe reader is told the layout of the bytes by a type tree, so the tree is generated
    // from the object that was written.
    GenerateTypeTreeTransfer generator(tree);
    written->VirtualRedirectTransfer(generator);
    MonoScript* safe = Object::Produce<MonoScript>();
    SafeBinaryRead safeReader(tree, bytes.data(), bytes.size());
    safe->VirtualRedirectTransfer(safeReader);
    ExpectSameStoredFields(*written, *safe);

    for (MonoScript* script : { written, streamed, safe })
        DestroySingleObject(script);
}

TEST(MonoScriptSerialize, TheTypeTreeListsTheFieldsInOrderWithTheirFlags)
{
    EnsureObjectSystemInitialized();
    MonoScript* script = MakeStoredScript();
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    script->VirtualRedirectTransfer(generator);
    DestroySingleObject(script);

    TypeTreeIterator root(&tree, 0);
    ASSERT_FALSE(root.IsNull());
    EXPECT_STREQ("MonoScript", root.Type());
    EXPECT_EQ(5, root.GetNode().m_Version);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    const Field fields[] = {
        { "m_Name", "string", NamedObject::kNameMetaFlags },
        { "m_ExecutionOrder", "int", 0x10 },
        { "m_PropertiesHash", "Hash128", 0x10 },
        { "m_ClassName", "string", 0x10 },
        { "m_Namespace", "string", 0x10 },
        { "m_AssemblyName", "string", 0x10 },
    };
    TypeTreeIterator child = root.Children();
    for (const Field& field : fields)
    {
        ASSERT_FALSE(child.IsNull()) << field.name;
        EXPECT_STREQ(field.name, child.Name());
        EXPECT_STREQ(field.type, child.Type());
        // The mask takes bits 0x4000 and 0x8000 out of the comparison: 0x8010 and 0x10 both count
        // as 0x10.
        EXPECT_EQ(field.flags, child.GetNode().m_MetaFlag & ~0xC000u) << field.name;
        child = child.Next();
    }
    EXPECT_TRUE(child.IsNull());

    TypeTreeIterator hash = root.FindChild("m_PropertiesHash");
    TypeTreeIterator byte = hash.Children();
    // The hash is stored as sixteen separate byte fields named bytes[0] to bytes[15], not as one
    // array.
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_FALSE(byte.IsNull());
        EXPECT_EQ("bytes[" + std::to_string(i) + "]", std::string(byte.Name()));
        EXPECT_STREQ("UInt8", byte.Type());
        // Only what the generator passes down from the hash field itself.
        EXPECT_EQ(0u, byte.GetNode().m_MetaFlag & ~0x10u);
        byte = byte.Next();
    }
    EXPECT_TRUE(byte.IsNull());
}
} // namespace MonoScriptCacheTestsFile
