/*
 * Boots the scripting runtime through the shared fixture and checks the class tables against
 * direct class lookups and against the lines the log captured. The test assemblies hold few of the
 * expected types, so most core slots and whole module tables end up null, and the number of logged
 * misses tells how often a table was filled. Tests that count misses clear m_Log after the boot,
 * because the start-up does a fill of its own; the test about that first fill keeps the whole log.
 * Module tables outlive a single test, so a test has to allow for one that is already registered.
 */
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <cstring>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingClassTablesTestsFile
{

using namespace monotest;

namespace
{
    const char kCore[] = "ZeltoEngine.CoreModule.dll";
}

TEST_F(MonoStartupTest, CoreTableSlotsAreFilledAndEveryRequiredMissIsLoggedOnce)
{
    BootStandard();
    m_Log->Clear();
    // A fresh fill after the start-up: clear and fill once more.
    m_Manager->RebuildCommonScriptingClasses();

    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    EXPECT_EQ(CoreClass("ZeltoEngine", "Object"), core->object);
    EXPECT_NE(nullptr, core->stackTraceUtility_ExtractStackTrace);
    EXPECT_NE(nullptr, core->stackTraceUtility_SetProjectFolder);
    EXPECT_NE(nullptr, core->zeltoSynchronizationContext_InitializeSynchronizationContext);
    EXPECT_NE(nullptr, core->update) << "the player-loop phase";
    ASSERT_NE(nullptr, core->update_ScriptRunBehaviourUpdate) << "a nested player-loop entry";
    EXPECT_STREQ("ScriptRunBehaviourUpdate", scripting_class_get_name(core->update_ScriptRunBehaviourUpdate));
    // Entry 57 of the player-loop lookup and the named slot must hold the same class, so the two
    // orders have to change together.
    EXPECT_EQ(core->update_ScriptRunBehaviourUpdate, GetPlayerLoopEntryScriptingClass(57));
    EXPECT_EQ(nullptr, core->coroutine);
    EXPECT_EQ(nullptr, core->update_ScriptRunDelayedTasks) << "outer class found, inner missing: null, not the outer class";

    // Misses: one error entry each (the console adds " \n(Filename: ..."),
    // in the logged forms; found and optional slots are silent.
    EXPECT_EQ(1, CountLines("Unable to find type [ZeltoEngine.CoreModule.dll]ZeltoEngine.Coroutine \n"));
    EXPECT_EQ(1, CountLines("Unable to find type [ZeltoEngine.CoreModule.dll]ZeltoEngine.PlayerLoop.Update/ScriptRunDelayedTasks \n"));
    EXPECT_EQ(1, CountLines("Unable to find method InvokeMoveNext in [ZeltoEngine.CoreModule.dll]ZeltoEngine.SetupCoroutine \n"));
    EXPECT_EQ(0, CountLines("ZeltoEngine.StackTraceUtility"));
    EXPECT_EQ(0, CountLines("ZeltoEngine.Vector3\n")) << "optional";
    // 279 required slots, 13 of them present in the test assembly.
    EXPECT_EQ(279 - 13, CountLines("[ZeltoEngine.CoreModule.dll]"));
}

TEST_F(MonoStartupTest, CommonRecordHoldsTheCoreLibraryAndTheCoreModuleImage)
{
    BootStandard();
    const CommonScriptingClasses* common = GetCommonScriptingClasses();
    ASSERT_NE(nullptr, common);
    EXPECT_EQ(m_Manager->GetImage(1), common->zeltoEngineImage);
    ScriptingImagePtr corlib = scripting_get_corlib();
    EXPECT_EQ(scripting_class_from_name(corlib, "System", "String"), common->string);
    EXPECT_EQ(scripting_class_from_name(corlib, "System", "Int32"), common->int32);
    EXPECT_NE(nullptr, common->iEnumerator_MoveNext);
    ASSERT_NE(nullptr, common->floatSingleArray);
    EXPECT_EQ(scripting_array_class_get(common->floatSingle, 1), common->floatSingleArray);

    // The clear goes through the manager and the check through the pointer fetched earlier, which
    // shows that both reach the same record. Clearing it also marks the core table as not built.
    ClearCommonScriptingClasses(m_Manager->GetCommonScriptingClasses());
    const CommonScriptingClasses zero{};
    EXPECT_EQ(0, std::memcmp(&zero, common, sizeof(zero)));
    EXPECT_FALSE(IsCoreScriptingClassesBuilt());
}

TEST_F(MonoStartupTest, StartUpFindsEveryCoreLibrarySlotOfTheCommonRecord)
{
    // The log runs from before the runtime's start: the start-up's own fill.
    BootStandard();
    const CommonScriptingClasses* common = GetCommonScriptingClasses();
    ASSERT_NE(nullptr, common);
    ScriptingImagePtr corlib = scripting_get_corlib();
    // Each row gives a slot and the name it must resolve to, so a slot filled from the wrong class
    // fails although it is not null.
    const struct
    {
        ScriptingClassPtr slot;
        const char* nameSpace;
        const char* name;
    } classes[] = {
        {common->hashtable, "System.Collections", "Hashtable"},
        {common->arrayList, "System.Collections", "ArrayList"},
        {common->iList, "System.Collections", "IList"},
        {common->iDictionary, "System.Collections", "IDictionary"},
        {common->dateTime, "System", "DateTime"},
    };
    for (const auto& c : classes)
    {
        ASSERT_NE(nullptr, c.slot) << c.name;
        EXPECT_EQ(scripting_class_from_name(corlib, c.nameSpace, c.name), c.slot) << c.name;
        // For the first row the text searched for is "Unable to find corlib type
        // System.Collections.Hashtable".
        EXPECT_EQ(0, CountLines((std::string("Unable to find corlib type ") + c.nameSpace + "." + c.name).c_str()));
    }
    ASSERT_NE(nullptr, common->iDisposable_Dispose);
    EXPECT_STREQ("Dispose", scripting_method_get_name(common->iDisposable_Dispose));
    EXPECT_EQ(0, CountLines("Unable to find method Dispose in corlib System.IDisposable"));
    EXPECT_EQ(0, CountLines("Unable to find corlib")) << "no core-library slot is missing";
    EXPECT_EQ(0, CountLines("in corlib"));

    // What the engine checks field classes against.
    EXPECT_TRUE(scripting_class_is_subclass_of(common->arrayList, common->iList));
    EXPECT_TRUE(scripting_class_is_subclass_of(common->hashtable, common->iDictionary));
    // Together with the two checks before it, this fails if the list and dictionary slots are
    // swapped.
    EXPECT_FALSE(scripting_class_is_subclass_of(common->hashtable, common->iList));
    EXPECT_TRUE(scripting_class_is_valuetype(common->dateTime));
}

TEST_F(MonoStartupTest, ModuleTablesAreBuiltOnceRegisteredOnceAndRebuiltByEveryFill)
{
    BootStandard();
    // The first use registers the table, and a fill of the common record rebuilds the tables
    // registered by then, so it must be fetched before the fills below.
    AudioScriptingClasses* audio = GetAudioScriptingClassesPtr();
    EXPECT_EQ(audio, GetAudioScriptingClasses());

    // The audio module's assembly is absent: nine required misses (three
    // types, six methods) and the optional slot silent.
    m_Log->Clear();
    ClearCommonScriptingClasses(m_Manager->GetCommonScriptingClasses());
    FillCommonScriptingClasses(m_Manager->GetCommonScriptingClasses());
    // Type misses have the assembly after "type" and method misses after "in", so no line is
    // counted twice: 3 + 6 = 9, the total expected of the second fill.
    EXPECT_EQ(3, CountLines("Unable to find type [ZeltoEngine.AudioModule.dll]"));
    EXPECT_EQ(6, CountLines("in [ZeltoEngine.AudioModule.dll]"));
    EXPECT_EQ(0, CountLines("WebCamDevice"));
    const AudioScriptingClasses zero{};
    EXPECT_EQ(0, std::memcmp(&zero, GetAudioScriptingClassesPtr(), sizeof(zero)));

    // A second fill rebuilds the audio table once more (registered once).
    m_Log->Clear();
    ClearCommonScriptingClasses(m_Manager->GetCommonScriptingClasses());
    FillCommonScriptingClasses(m_Manager->GetCommonScriptingClasses());
    // A table registered twice would be filled twice and log 18 lines.
    EXPECT_EQ(9, CountLines("[ZeltoEngine.AudioModule.dll]"));
}

TEST_F(MonoStartupTest, LookupPrimitivesResolveNestedNamesAndLogOnlyRequiredMisses)
{
    BootStandard();
    m_Log->Clear();
    EXPECT_NE(nullptr, OptionalType(kCore, "ZeltoEngine.PlayerLoop", "Update/ScriptRunBehaviourUpdate"));
    EXPECT_EQ(nullptr, OptionalType(kCore, "ZeltoEngine.PlayerLoop", "Update/Missing"));
    // The path is followed one slash at a time, and a miss at a deeper level gives null instead of
    // the last class found; an empty last part is a miss too.
    EXPECT_EQ(nullptr, OptionalType(kCore, "ZeltoEngine.PlayerLoop", "Update/ScriptRunBehaviourUpdate/Deeper"));
    EXPECT_EQ(nullptr, OptionalType(kCore, "ZeltoEngine.PlayerLoop", "Update/"));
    EXPECT_EQ(nullptr, OptionalMethod(kCore, "ZeltoEngine", "Application", "NoSuchMethod"));
    EXPECT_TRUE(m_Log->GetLines().empty());

    EXPECT_EQ(nullptr, RequireType(kCore, "ZeltoEngine.PlayerLoop", "Update/Missing"));
    EXPECT_EQ(1, CountLines("Unable to find type [ZeltoEngine.CoreModule.dll]ZeltoEngine.PlayerLoop.Update/Missing"));
    // The class itself is missing here, yet the line names the method together with the class it
    // was looked up in.
    EXPECT_EQ(nullptr, RequireMethod(kCore, "ZeltoEngine", "NoClass", "Run"));
    EXPECT_EQ(1, CountLines("Unable to find method Run in [ZeltoEngine.CoreModule.dll]ZeltoEngine.NoClass"));
    EXPECT_EQ(nullptr, RequireCorLibType("System", "NoSuchType"));
    EXPECT_EQ(1, CountLines("Unable to find corlib type System.NoSuchType"));
    EXPECT_EQ(nullptr, RequireCorLibMethod("System", "NoSuchType", "Run"));
    EXPECT_EQ(1, CountLines("Unable to find method Run in corlib System.NoSuchType"));
}

TEST_F(MonoStartupTest, InvokersLogWithoutASlotAndHandOverWithOne)
{
    BootStandard();
    using namespace Scripting::ZeltoEngine;
    EXPECT_TRUE(ApplicationProxy::Internal_ApplicationWantsToQuit(nullptr));

    ScriptingInvocation setThrows = ProbeCall("SetQuitThrows");
    setThrows.Arguments().AddBoolean(true);
    setThrows.Invoke<void>();
    m_Log->Clear();
    ScriptingExceptionPtr exception;
    // A managed exception makes the invoker answer false with or without an exception slot; the
    // slot only decides whether the exception is handed over or logged.
    EXPECT_FALSE(ApplicationProxy::Internal_ApplicationWantsToQuit(&exception));
    EXPECT_FALSE(exception.IsNull());
    EXPECT_TRUE(m_Log->GetLines().empty()) << "handed over, not logged";
    EXPECT_FALSE(ApplicationProxy::Internal_ApplicationWantsToQuit(nullptr));
    EXPECT_EQ(1, CountLines("quit refused"));

    ApplicationProxy::InvokeFocusChanged(true, nullptr);
    ApplicationProxy::InvokeFocusChanged(false, nullptr);
    // One digit per call in order: true gives 1, false gives 0.
    EXPECT_NE(std::string::npos, ProbeState().find("focus=10")) << ProbeState();

    int interval = 3;
    Rendering::OnDemandRenderingProxy::GetRenderFrameInterval(interval, nullptr);
    // The value goes in as 3 and comes back as 37, which shows that the managed method's write
    // reached the native variable.
    EXPECT_EQ(37, interval) << "the by-reference argument is read back";

    // An empty slot calls nothing and answers the default.
    m_Log->Clear();
    EXPECT_FALSE(DebugProxy::CallOverridenDebugHandler(nullptr, nullptr, nullptr));
    EXPECT_TRUE(m_Log->GetLines().empty());
}

TEST_F(MonoStartupTest, AModuleInvokerBuildsItsTableOnFirstUseAndCallsNothingThroughAnEmptySlot)
{
    // The XR module's assembly is absent: its 13 required slots miss once.
    // Once any earlier use in the process has registered the table, every
    // start-up rebuilds it; freeing it here makes the next call the first
    // use again, whatever ran before.
    BootStandard();
    CleanupXRScriptingClasses();
    m_Log->Clear();
    ScriptingExceptionPtr exception;
    Scripting::ZeltoEngine::XR::InputDevicesProxy::InvokeConnectionEvent(42, 1, &exception);
    EXPECT_TRUE(exception.IsNull());
    EXPECT_EQ(13, CountLines("[ZeltoEngine.XRModule.dll]"));
    Scripting::ZeltoEngine::XR::InputTrackingProxy::InvokeTrackingEvent(0, 1, 2, true, nullptr);
    // The tracking invoker shares the table the device invoker built; a second build would bring
    // the count to 26.
    EXPECT_EQ(13, CountLines("[ZeltoEngine.XRModule.dll]")) << "built once";
    const XRScriptingClasses zero{};
    // All slots are null although the table is built, so null slots cannot be used as the sign
    // that it still has to be filled.
    EXPECT_EQ(0, std::memcmp(&zero, GetXRScriptingClassesPtr(), sizeof(zero)));
}
} // namespace ScriptingClassTablesTestsFile
