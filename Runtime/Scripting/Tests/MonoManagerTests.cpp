/*
 * Tests how the script manager starts the runtime, opens its assemblies and finds classes in them.
 * Boot takes a list of assembly names with a type number for each, and a manager is then asked for
 * images, names and classes. The script side is a small test assembly whose probe reports which
 * start-up calls reached it. Further tests cover the manager's serialized form, a start from the
 * data bundle and the attaching of threads. Several tests stop and restart the runtime themselves,
 * so they depend on the order of the fixture's set-up and tear-down.
 */
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Logging/LogPreprocessor.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace MonoManagerTestsFile
{

using namespace monotest;

namespace
{
    // Asks the image directly, which gives the tests a reference that doesn't pass through the
    // manager's own lookup. A null image gives null.
    ScriptingClassPtr MarkerIn(ScriptingImagePtr image)
    {
        return image != nullptr ? scripting_class_from_name(image, "Game", "Marker") : nullptr;
    }
}

TEST_F(MonoStartupTest, AssembliesOpenInListOrderAndEmptyOrMissingEntriesKeepTheirPlace)
{
    // An assembly's index is its position in this list, so entries that can't be opened must still
    // take up a place; otherwise "Other/Game.dll" would move from 5 to 3.
    MonoManager* manager = Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll", "Sub/Game.dll", "", "Missing.dll", "Other/Game.dll"},
                                {1, 2, 0, 0, 0, 0});
    ASSERT_EQ(6, manager->GetAssemblyCount());
    for (int index : {0, 1, 2, 5})
        EXPECT_NE(nullptr, manager->GetImage(index)) << index;
    EXPECT_EQ(nullptr, manager->GetImage(3));
    EXPECT_EQ(nullptr, manager->GetImage(4));
    // Index 6 is one past the end. It and -1 give null instead of reading outside the list.
    EXPECT_EQ(nullptr, manager->GetImage(6));
    EXPECT_EQ(nullptr, manager->GetImage(-1));
    EXPECT_NE(manager->GetImage(2), manager->GetImage(5)) << "two copies are two assemblies";

    // A name is answered only while its assembly is loaded.
    EXPECT_EQ("Sub/Game.dll", manager->GetAssemblyName(2));
    EXPECT_EQ("", manager->GetAssemblyName(4));
    EXPECT_EQ("", manager->GetAssemblyName(3));
    EXPECT_EQ("", manager->GetAssemblyName(9));

    // The two copies contain the same class, so the way back from image to index has to go by the
    // image itself: the second one gives 5, not 2.
    EXPECT_EQ(2, manager->GetAssemblyIndexFromImage(manager->GetImage(2)));
    EXPECT_EQ(5, manager->GetAssemblyIndexFromImage(manager->GetImage(5)));
    // An address that belongs to no image. The lookup may only compare it, never read through it.
    EXPECT_EQ(-1, manager->GetAssemblyIndexFromImage(reinterpret_cast<ScriptingImagePtr>(uintptr_t(0x10))));
    EXPECT_EQ(manager->GetImage(1), manager->GetImageFromAssemblyIndex(1));

    // A missing assembly is not logged.
    EXPECT_EQ(0, CountLines("Missing.dll"));
}

TEST_F(MonoStartupTest, AssembliesAreFoundByListedNameAndShortNameFirstClaimWins)
{
    MonoManager* manager = Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll", "Sub/Game.dll", "Other/Game.dll"}, {1, 2, 0, 0});
    // Both copies define Game.Marker, so the class returned tells which assembly a name led to.
    ScriptingClassPtr first = MarkerIn(manager->GetImage(2));
    ScriptingClassPtr second = MarkerIn(manager->GetImage(3));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);

    struct Case
    {
        const char* assembly;
        ScriptingClassPtr expected;
    };
    // The short name drops folder and extension, so both "Sub/Game.dll" and "Other/Game.dll"
    // shorten to "Game". Index 2 claims it first and index 3 doesn't replace it.
    const Case cases[] = {
        {"Sub/Game.dll", first},    // exactly as listed
        {"Other/Game.dll", second}, // exactly as listed
        {"Game", first},            // the short name: the lower index keeps it
        {"Game.dll", nullptr},      // the file name with extension is no key
        {"Sub/Game", nullptr},
        {"game", nullptr},          // case-sensitive
        {"ZeltoEngine.CoreModule", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, manager->GetScriptingClass(c.assembly, "Game", "Marker")) << c.assembly;
    // A null assembly name or namespace gives no class instead of a crash.
    EXPECT_EQ(nullptr, manager->GetScriptingClass(nullptr, "Game", "Marker"));
    EXPECT_EQ(nullptr, manager->GetScriptingClass("Game", nullptr, "Marker"));
}

TEST_F(MonoStartupTest, CoreLibraryNameNeverUsesTheNameMap)
{
    // The core library is not listed, so the name map has no entry for it.
    MonoManager* manager = Boot({"ZeltoEngine.dll", "Sub/Game.dll"}, {0, 0});
    // Answered from the runtime's core library, although the list given to Boot doesn't name it.
    ScriptingClassPtr string = manager->GetScriptingClass("mscorlib.dll", "System", "String");
    ASSERT_NE(nullptr, string);
    EXPECT_EQ(scripting_class_from_name(scripting_get_corlib(), "System", "String"), string);
    // The search stays inside the core library: Game.Marker exists in a listed assembly but is not
    // found under this name.
    EXPECT_EQ(nullptr, manager->GetScriptingClass("mscorlib.dll", "Game", "Marker"));
    EXPECT_EQ(nullptr, manager->GetScriptingClass("mscorlib", "System", "String")) << "only the exact file name";
    EXPECT_EQ(nullptr, manager->GetScriptingClass("MSCORLIB.DLL", "System", "String"));
}

TEST_F(MonoStartupTest, TheFirstAssemblyFallsBackToAssembliesWithTypeBitOneOrTwo)
{
    struct Case
    {
        int32_t coreModuleType;
        bool found;
    };
    // A type qualifies when it has the bit worth 2 or the bit worth 4. So 6 passes with both, 1
    // and 8 pass with neither and find nothing, and -1 passes because all its bits are set.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {4, true}, {6, true}, {8, false}, {-1, true}};
    for (const Case& c : cases)
    {
        // The type numbers are given at boot, so each case needs a fresh one.
        MonoManager* manager = Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll"}, {0, c.coreModuleType});
        ScriptingClassPtr utility = manager->GetScriptingClass("ZeltoEngine.dll", "ZeltoEngine", "StackTraceUtility");
        EXPECT_EQ(c.found, utility != nullptr) << c.coreModuleType;
        if (utility != nullptr)
        {
            // The class must be the core module's own, not merely one of the same name.
            EXPECT_EQ(CoreClass("ZeltoEngine", "StackTraceUtility"), utility);
        }
    }
    // Asked under any other assembly's name, a class of another assembly is
    // not found.
    MonoManager* manager = Boot({"ZeltoEngine.dll", "Sub/Game.dll", "ZeltoEngine.CoreModule.dll"}, {0, 0, 2});
    // The core module has type 2 and would qualify, but only the first assembly's name leads to
    // the fallback.
    EXPECT_EQ(nullptr, manager->GetScriptingClass("Sub/Game.dll", "ZeltoEngine", "StackTraceUtility"));
    EXPECT_EQ(nullptr, manager->GetScriptingClass("ZeltoEngine.CoreModule.dll", "Game", "Marker"));
    // Sub/Game.dll has type 0 and takes no part in the fallback, so this Marker can only come from
    // the first assembly itself.
    EXPECT_NE(nullptr, manager->GetScriptingClass("ZeltoEngine.dll", "Game", "Marker")) << "its own class first";
}

TEST_F(MonoStartupTest, AwakeRunsTheScriptSideStartUpOnce)
{
    BootStandard();
    const std::string state = ProbeState();
    EXPECT_NE(std::string::npos, state.find("catchers=1 ")) << state;
    EXPECT_NE(std::string::npos, state.find("contexts=1 ")) << state;
    // The project folder is the current directory with a trailing '/', or
    // empty without one.
    FileSystem* fileSystem = GetFileSystem();
    // Builds the expected value by the same rule: a current directory of "/work" gives "/work/".
    std::string folder = fileSystem != nullptr ? std::string(fileSystem->CurrentDirectory().c_str()) : std::string();
    if (!folder.empty())
        folder += '/';
    EXPECT_NE(std::string::npos, state.find("folder=" + folder + " ")) << state;
    EXPECT_EQ(&ExtractStacktrace, GetLogPreprocessor());
    EXPECT_TRUE(Scripting::IsScriptingEnabled());
    EXPECT_EQ(m_Manager, GetMonoManagerPtr());
    // The cast to the base class makes both sides the same pointer type, adjusted if the base part
    // doesn't start at the object's address.
    EXPECT_EQ(static_cast<ScriptingManager*>(m_Manager), GetScriptingManagerPtr());

    // From here on only the global state is checked, because the manager is gone.
    DestroyManager();
    EXPECT_EQ(nullptr, GetLogPreprocessor()) << "the destructor removes the preprocessor";
    EXPECT_FALSE(Scripting::IsScriptingEnabled());
    EXPECT_EQ(nullptr, GetMonoManagerPtr());
}

// Engine code that looks a script method up before any runtime is booted
// (a camera render, a scene event) builds the class table with nothing in
// it; the boot must not call through that empty table.
TEST_F(MonoStartupTest, AClassTableBuiltBeforeTheAssembliesOpenedIsBuiltAgainFromThem)
{
    // No runtime at all while the table is built, then the usual start.
    TearDown();
    // Drops any table left from earlier, so that the next call has to build one while no runtime
    // is there.
    CleanupCoreScriptingClasses();
    ASSERT_NE(nullptr, GetCoreScriptingClassesPtr());
    EXPECT_TRUE(IsCoreScriptingClassesBuilt());
    // Starts the runtime again, which also gives the fixture's final TearDown something to take
    // down.
    SetUp();
    BootStandard();
    // The context call is reached through the class table, so a count of 1 shows that the table
    // was rebuilt from the opened assemblies.
    const std::string state = ProbeState();
    EXPECT_NE(std::string::npos, state.find("contexts=1 ")) << state;
}

TEST_F(MonoStartupTest, SerializedFormRoundTripsAndFailedReadsLoadNothing)
{
    MonoManager* written = Object::Produce<MonoManager>(0, kMemScriptManager);
    dynamic_array<core::string> names(kMemScriptManager);
    names.emplace_back("ZeltoEngine.dll");
    names.emplace_back("Sub/Game.dll");
    names.emplace_back("");
    dynamic_array<int32_t> types(kMemScriptManager);
    types.push_back(1);
    types.push_back(6);
    types.push_back(0);
    written->SetAssemblies(names, types);
    // Added as 40, then 12, and a repeated 40 is refused. The scripts form a sorted set, so after
    // reading there are two entries and 12 comes first.
    written->GetMonoScriptManager().AddScript(40);
    written->GetMonoScriptManager().AddScript(12);
    EXPECT_FALSE(written->GetMonoScriptManager().AddScript(40));
    StreamedBinaryWrite writer;
    written->VirtualRedirectTransfer(writer);
    // Copies the bytes out, so both reads below start from the same data and one can be given a
    // shorter length.
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());
    DestroySingleObject(written);

    MonoManager* read = Object::Produce<MonoManager>(0, kMemScriptManager);
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        read->VirtualRedirectTransfer(reader);
    }
    ASSERT_EQ(3u, read->GetAssemblyNames().size());
    EXPECT_EQ("Sub/Game.dll", read->GetAssemblyNames()[1]);
    EXPECT_EQ("", read->GetAssemblyNames()[2]);
    ASSERT_EQ(3u, read->GetAssemblyTypes().size());
    EXPECT_EQ(6, read->GetAssemblyTypes()[1]);
    ASSERT_EQ(2u, read->GetMonoScriptManager().GetScripts().size());
    EXPECT_EQ(12, read->GetMonoScriptManager().GetScripts()[0].instanceID);

    // Cut short inside the names: nothing is listed.
    MonoManager* truncated = Object::Produce<MonoManager>(0, kMemScriptManager);
    {
        // The last 10 bytes are withheld. Names and types belong together by index, so a failed
        // read must leave both lists empty rather than keep a part of one.
        StreamedBinaryRead reader(bytes.data(), bytes.size() - 10);
        truncated->VirtualRedirectTransfer(reader);
    }
    EXPECT_TRUE(truncated->GetAssemblyNames().empty());
    EXPECT_TRUE(truncated->GetAssemblyTypes().empty());
    DestroySingleObject(truncated);
    DestroySingleObject(read);
}

TEST_F(MonoStartupTest, TypeTreeNamesTheSerializedFields)
{
    MonoManager* manager = Object::Produce<MonoManager>(0, kMemScriptManager);
    TypeTree tree;
    // Runs the same transfer function as reading and writing do, but records the fields instead of
    // moving data, so the tree can't drift from the real format.
    GenerateTypeTreeTransfer generator(tree);
    manager->VirtualRedirectTransfer(generator);
    DestroySingleObject(manager);
    std::string names;
    // Visits only the root's direct children. Joining them in one string checks names, types,
    // order and number of fields at once.
    for (TypeTreeIterator it = TypeTreeIterator(&tree, 0).Children(); !it.IsNull(); it = it.Next())
        names += std::string(it.Name()) + ":" + it.Type() + " ";
    EXPECT_EQ("m_Scripts:set m_AssemblyNames:vector m_AssemblyTypes:vector ", names);
}

TEST_F(MonoStartupTest, StartUpFromTheDataBundleOpensTheManagedFolder)
{
    // The fixture has already started the runtime. It must be taken down first, because a second
    // start in the same process fails.
    ScriptingBackend::Uninstall();
    CleanupPelmar();
    ZeltoInitScriptingFromBundle(Bundle().c_str());
    ScriptingBackend::Install();
    // The file is named without a folder, so it opens only if the start has pointed the runtime at
    // the bundle's managed folder.
    EXPECT_NE(nullptr, pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll"));
    EXPECT_NE(nullptr, pelmar_thread_current()) << "the main thread is attached by the start";
}

namespace
{
    // Sends log lines to standard error, which is where a death test looks for the expected text.
    bool ToStandardError(LogType, const char* format, va_list args)
    {
        std::vfprintf(stderr, format, args);
        return false;
    }
}

TEST_F(MonoStartupTest, AFailedStartPrintsTheLineAndExitsWithStatusOne)
{
    // The child process runs this test from its beginning, set-up included, so the runtime is up
    // when the statement starts it again. The log handler is set inside the statement and thus
    // changes only the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The runtime is running already, so a second start fails.
    EXPECT_EXIT(
        {
            SetLogEntryHandler(&ToStandardError);
            ZeltoInitScriptingFromBundle(Bundle().c_str());
        },
        ::testing::ExitedWithCode(1), "   Pelmar initialization failed\n");
}

TEST_F(MonoStartupTest, AWorkerThreadIsAttachedByItsFirstScopeAndStaysAttached)
{
    ScriptingDomainPtr domain = scripting_domain_get();
    // Each flag starts as the opposite of what is expected, so a line the thread never reached
    // would make a check fail.
    bool before = true, inside = false, after = false, again = false;
    // Joined at once, so the flags are written before they are read and the locals captured by
    // reference are still alive.
    std::thread([&] {
        before = scripting_thread_is_attached();
        {
            ScopedThreadAttach first(domain);
            inside = scripting_thread_is_attached();
        }
        after = scripting_thread_is_attached();
        // A second scope on a thread that is already attached must leave it attached.
        ScopedThreadAttach second(domain);
        again = scripting_thread_is_attached();
    }).join();
    EXPECT_FALSE(before);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(after) << "closing the scope does not detach";
    EXPECT_TRUE(again);

    // The main thread is attached by the start; a scope changes nothing.
    {
        ScopedThreadAttach onMain(domain);
        EXPECT_TRUE(scripting_thread_is_attached());
    }
    EXPECT_TRUE(scripting_thread_is_attached());
}
} // namespace MonoManagerTestsFile
