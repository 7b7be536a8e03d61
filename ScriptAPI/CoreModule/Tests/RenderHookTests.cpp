// The engine's render hooks on the script side, reached the way the engine
// reaches them: through the entries of the core table. The per-frame
// interval query, the lighting-capability queries answered through the
// addresses the engine passes, and the pipeline hand-over with a test
// pipeline (created once per asset, replaced on an asset switch, cleaned
// up for no asset, refused once disposed, creation failures logged unless
// silenced).
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/Camera/CullingGroup.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Export/Graphics/CullingGroupScripting.h"
#include "Runtime/Camera/ReflectionProbes/ScriptableRuntimeReflectionSystem.h"
#include "Runtime/Export/Graphics/SpriteAtlasScripting.h"
#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CullingClasses.h"
#include "ScriptAPI/CoreModule/LightBakingClasses.h"
#include "ScriptAPI/CoreModule/RenderPipelineClasses.h"

#include <cmath>
#include <cstring>
#include <limits>

// Its own namespace: test files share translation units in unity builds.
namespace RenderHookTestsFile
{

using namespace coremoduletest;

namespace
{
// Fixture for the hook tests. Entries of the core table are invoked directly with raw arguments,
// as native code would; script members that are not hooks are reached by class and method name
// through Call. The Ask helpers read answers from a local's address, the Set helpers change the
// active features, and NewAsset, RenderLoop and Counts drive the test pipeline and read back what
// it did.
class RenderHookTest : public CoreModuleTest
{
protected:
    // Dereferences the table without a check, so the script classes must be loaded before a test
    // uses it. The table entries themselves may still be null, which is why several tests assert
    // on them first.
    CoreScriptingClasses& Core() { return *GetCoreScriptingClassesPtr(); }

    // An engine query with one int argument and a one-byte answer written
    // through the address it passes (preset to a value no answer has).
    uint8_t AskByte(ScriptingMethodPtr method, int32_t argument)
    {
        uint8_t answer = 0xCC;
        ScriptingInvocation invocation(method);
        invocation.Arguments().AddInt(argument);
        // The callee writes into this stack variable, which works because Invoke returns before
        // the function reads it back.
        invocation.Arguments().AddIntPtr(&answer);
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
        // An EXPECT and not an ASSERT: a fatal gtest check expands to a plain return, which a
        // function with a return value cannot contain.
        EXPECT_TRUE(exception.IsNull());
        return answer;
    }
    int32_t AskInt(ScriptingMethodPtr method)
    {
        // The answers the tests expect here are 0, 1 and 2, so a hook that never writes through
        // the address shows up as -99 instead of passing for a real 0.
        int32_t answer = -99;
        ScriptingInvocation invocation(method);
        invocation.Arguments().AddIntPtr(&answer);
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
        EXPECT_TRUE(exception.IsNull());
        return answer;
    }
    // Asks for the active object anew on each use. A pipeline switch resets the active features,
    // so a pointer kept from before the switch could point at the wrong object.
    ScriptingObjectPtr ActiveFeatures()
    {
        return Call(CoreClass("ZeltoEngine.Rendering", "SupportedRenderingFeatures"), "get_active", 0).result;
    }
    // The setter runs on the active features object, so later queries through the core table see
    // the new value. A failed ASSERT here leaves this helper and not the calling test, which then
    // carries on with its own checks.
    void SetFeature(const char* setter, int32_t value)
    {
        const Outcome set = Call(CoreClass("ZeltoEngine.Rendering", "SupportedRenderingFeatures"), setter, 1, ActiveFeatures(),
                                 [&](ScriptingArguments& a) { a.AddInt(value); });
        ASSERT_FALSE(set.Raised()) << MessageOf(set);
    }
    void SetFlag(const char* setter, bool value)
    {
        const Outcome set = Call(CoreClass("ZeltoEngine.Rendering", "SupportedRenderingFeatures"), setter, 1, ActiveFeatures(),
                                 [&](ScriptingArguments& a) { a.AddBoolean(value); });
        ASSERT_FALSE(set.Raised()) << MessageOf(set);
    }

    // The failure argument picks how the asset behaves when asked for a pipeline: 0 creates one, 1
    // fails with an error that gets logged, 2 fails silently.
    ScriptingObjectPtr NewAsset(int32_t failure = 0)
    {
        const Outcome made = Call(TestClass("TestPipelineAsset"), "New", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(failure); });
        EXPECT_FALSE(made.Raised()) << MessageOf(made);
        EXPECT_NE(nullptr, made.result);
        return made.result;
    }
    // The engine's hand-over of one camera list (none here: the handle is
    // not a live context, so the engine logs and answers no camera).
    Outcome RenderLoop(ScriptingObjectPtr asset)
    {
        Outcome outcome;
        ScriptingInvocation invocation(Core().renderPipelineManager_DoRenderLoop_Internal);
        // The exception is handed to the caller in the outcome instead of being logged by the
        // invocation. Tests that inspect the log therefore see what the script side reported, with
        // no second copy from here.
        invocation.SetLogException(false);
        invocation.Arguments().AddObject(asset);
        // A null handle stands for the context. The render loop still runs and counts a render,
        // but the camera figure in Counts stays 0.
        invocation.Arguments().AddIntPtr(nullptr);
        invocation.Invoke(&outcome.exception);
        return outcome;
    }
    // "created renders cameras disposals serial" of the test pipeline.
    std::string Counts() { return Text(Call(TestClass("TestPipelineAsset"), "Counts", 0).result); }
};

// Guards the binding of the table to the script classes: a renamed or unmarked script member fails
// here by name, before the behaviour tests have to explain it. A new hook entry needs its own line
// in the list to be covered.
TEST_F(RenderHookTest, EveryHookEntryOfTheCoreTableIsAnAuthoredMemberRequiredByNativeCode)
{
    // Placeholders the start-up would also accept carry no marker: each
    // entry must be the real member.
    using Slot = ScriptingMethodPtr CoreScriptingClasses::*;
    // Pointers to members, so each row names a field of the table and is resolved against the live
    // table inside the loop.
    const Slot slots[] = {
        &CoreScriptingClasses::renderPipelineManager_DoRenderLoop_Internal,
        &CoreScriptingClasses::renderPipelineManager_CleanupRenderPipeline,
        &CoreScriptingClasses::onDemandRendering_GetRenderFrameInterval,
        &CoreScriptingClasses::supportedRenderingFeatures_IsMixedLightingModeSupportedByRef,
        &CoreScriptingClasses::supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef,
        &CoreScriptingClasses::supportedRenderingFeatures_IsLightmapsModeSupportedByRef,
        &CoreScriptingClasses::supportedRenderingFeatures_IsLightmapperSupportedByRef,
        &CoreScriptingClasses::supportedRenderingFeatures_FallbackMixedLightingModeByRef,
        &CoreScriptingClasses::supportedRenderingFeatures_FallbackLightmapperByRef,
        &CoreScriptingClasses::cullingGroup_SendEvents,
        &CoreScriptingClasses::batchRendererGroup_InvokeOnPerformCulling,
        &CoreScriptingClasses::spriteAtlasManager_RequestAtlas,
        &CoreScriptingClasses::spriteAtlasManager_PostRegisteredAtlas,
        &CoreScriptingClasses::reflectionProbe_CallReflectionProbeEvent,
        &CoreScriptingClasses::reflectionProbe_CallSetDefaultReflection,
        &CoreScriptingClasses::lightmapping_RequestLights,
        &CoreScriptingClasses::lightmapping_ResetDelegate,
        &CoreScriptingClasses::lightmapping_SetDelegate,
        &CoreScriptingClasses::lightmapping_GetDelegate,
        &CoreScriptingClasses::builtinRuntimeReflectionSystem_Internal_BuiltinRuntimeReflectionSystem_New,
        &CoreScriptingClasses::scriptableRuntimeReflectionSystemSettings_set_Internal_ScriptableRuntimeReflectionSystemSettings_system,
        &CoreScriptingClasses::scriptableRuntimeReflectionSystemSettings_get_Internal_ScriptableRuntimeReflectionSystemSettings_instance,
        &CoreScriptingClasses::scriptableRuntimeReflectionSystemWrapper_Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes,
    };
    PelmarClass* required = reinterpret_cast<PelmarClass*>(CoreClass("ZeltoEngine.Scripting", "RequiredByNativeCodeAttribute"));
    ASSERT_NE(nullptr, required);
    for (Slot slot : slots)
    {
        ScriptingMethodPtr method = Core().*slot;
        // Fatal, because the attribute lookup and the failure message below both use the method.
        ASSERT_NE(nullptr, method);
        EXPECT_TRUE(pelmar_method_has_attribute(reinterpret_cast<PelmarMethod*>(method), required) != 0)
            << scripting_class_get_name(scripting_method_get_class(method)) << "." << scripting_method_get_name(method);
    }
}

TEST_F(RenderHookTest, TheFrameIntervalTheEngineAsksForEachFrameIsOne)
{
    ASSERT_NE(nullptr, Core().onDemandRendering_GetRenderFrameInterval);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Starts at 0, so the expected 1 can only come from the script side having written it.
        int interval = 0;
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::Rendering::OnDemandRenderingProxy::GetRenderFrameInterval(interval, &exception);
        EXPECT_TRUE(exception.IsNull());
        EXPECT_EQ(1, interval);
    }
    // The script property must agree with what the engine's query returned.
    const Outcome property = Call(CoreClass("ZeltoEngine.Rendering", "OnDemandRendering"), "get_renderFrameInterval", 0);
    EXPECT_EQ(1, Unboxed<int32_t>(property.result));
}

// The time hook is a plain function pointer and cannot capture anything, so the frame number the
// test wants to present lives at namespace level. The test sets it before each PlayerLoop call and
// puts it back to 0 afterwards.
int64_t s_PlayerFrames = 0;
int64_t PlayerFrames() { return s_PlayerFrames; }

// The player loop asks the script side every frame and renders only the
// frames the script's interval picks; the engine's own setting no longer
// decides once the script classes are loaded.
TEST_F(RenderHookTest, ThePlayerLoopRendersOnlyTheFramesTheScriptIntervalPicks)
{
    // The static field is written directly, which lets the test use values such as 0 without going
    // through the script property.
    PelmarField* intervalField = pelmar_class_get_field_from_name(
        reinterpret_cast<PelmarClass*>(CoreClass("ZeltoEngine.Rendering", "OnDemandRendering")), "m_RenderFrameInterval");
    // The one fatal check stands before the first global is changed, so an early return has
    // nothing to restore.
    ASSERT_NE(nullptr, intervalField);
    PlayerLoopCallbacks saved;
    std::memcpy(static_cast<void*>(&saved), &PlayerLoopCallbacks::Get(), sizeof(PlayerLoopCallbacks));
    // With the callback table zeroed, PlayerLoop has no registered subsystem callbacks to run and
    // the frame decision can be observed alone. The saved copy goes back at the end.
    std::memset(static_cast<void*>(&PlayerLoopCallbacks::Get()), 0, sizeof(PlayerLoopCallbacks));
    PlayerLoopCleanup();
    PlayerLoopTimeHooks hooks;
    hooks.frameCount = &PlayerFrames;
    // Returns the hooks that were in place, which must be reinstalled before the test ends because
    // they are process-wide.
    const PlayerLoopTimeHooks savedHooks = SetPlayerLoopTimeHooks(hooks);
    const bool savedRendering = NeedToPerformRendering();
    const bool savedPlaying = IsWorldPlayingThisFrame();

    struct Case
    {
        int32_t scriptInterval;
        int engineInterval;
        int64_t frame;
        bool renders;
    };
    // The rows fit the rule that a frame renders when (frame + 1) is a multiple of the script
    // interval: for 3, frame 2 gives 3 and frame 5 gives 6, while frames 0 and 1 give 1 and 2.
    // Where it matters the engine interval would decide the other way: 1000 at frame 4 would skip,
    // yet script interval 1 renders. An interval of 0 renders as well.
    const Case cases[] = {{3, 1, 0, false}, {3, 1, 1, false}, {3, 1, 2, true}, {3, 1, 5, true},
                          {1, 1000, 4, true}, {2, 1, 3, true}, {2, 1, 4, false}, {0, 7, 4, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.scriptInterval) + " at frame " + std::to_string(c.frame));
        // Both intervals and the frame number must be in place before PlayerLoop, since the
        // decision is taken inside that call.
        pelmar_field_static_set_value(intervalField, &c.scriptInterval);
        SetRenderFrameInterval(c.engineInterval);
        s_PlayerFrames = c.frame;
        PlayerLoop();
        EXPECT_EQ(c.renders, NeedToPerformRendering());
    }

    // Puts the script interval back to 1, the value the interval test above expects, whichever
    // order the tests run in.
    const int32_t one = 1;
    pelmar_field_static_set_value(intervalField, &one);
    SetRenderFrameInterval(1);
    s_PlayerFrames = 0;
    PlayerLoopCleanup();
    SetPlayerLoopTimeHooks(savedHooks);
    // The rendering flag was rewritten by each PlayerLoop call, so the saved values are restored
    // after the last loop and clean-up.
    SetNeedToPerformRendering(savedRendering);
    SetWorldPlayingThisFrame(savedPlaying);
    std::memcpy(static_cast<void*>(&PlayerLoopCallbacks::Get()), &saved, sizeof(PlayerLoopCallbacks));
}

TEST_F(RenderHookTest, LightingQueriesAnswerFromTheDefaultFeatures)
{
    struct Case
    {
        // A pointer to member, so one table of rows can cover four different hooks that share the
        // same shape: an int in, a byte out.
        ScriptingMethodPtr CoreScriptingClasses::*slot;
        int32_t argument;
        uint8_t expected;
    };
    // Bake types are tested as bits: 1, 2 and 4 are supported, 8 is not, and 0 asks for nothing
    // and is granted. Mixed lighting modes are plain indices instead: 0 and 2 pass, while 3 and -1
    // lie outside the known range and must answer 0, not raise.
    const Case cases[] = {
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 1, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 2, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 4, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 0, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 8, 0},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsMixedLightingModeSupportedByRef, 0, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsMixedLightingModeSupportedByRef, 2, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsMixedLightingModeSupportedByRef, 3, 0},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsMixedLightingModeSupportedByRef, -1, 0},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapsModeSupportedByRef, 1, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapsModeSupportedByRef, 2, 0},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapsModeSupportedByRef, 0, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapperSupportedByRef, 0, 1},
        {&CoreScriptingClasses::supportedRenderingFeatures_IsLightmapperSupportedByRef, 1, 1},
    };
    for (const Case& c : cases)
    {
        ScriptingMethodPtr method = Core().*c.slot;
        ASSERT_NE(nullptr, method);
        EXPECT_EQ(c.expected, AskByte(method, c.argument)) << scripting_method_get_name(method) << "(" << c.argument << ")";
    }
    // The fallbacks under untouched features. The next test relies on the 2 as contrast: it sets a
    // default mode and expects 1 instead.
    EXPECT_EQ(2, AskInt(Core().supportedRenderingFeatures_FallbackMixedLightingModeByRef));
    EXPECT_EQ(1, AskInt(Core().supportedRenderingFeatures_FallbackLightmapperByRef));
}

TEST_F(RenderHookTest, LightingQueriesFollowTheActiveFeatures)
{
    // With no mixed mode supported, bake type 1 drops out as a whole. The fallback query still has
    // to write an answer, which is 0 and not the preset -99.
    SetFeature("set_mixedLightingModes", 0);
    EXPECT_EQ(0, AskByte(Core().supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 1));
    EXPECT_EQ(0, AskByte(Core().supportedRenderingFeatures_IsMixedLightingModeSupportedByRef, 0));
    EXPECT_EQ(0, AskInt(Core().supportedRenderingFeatures_FallbackMixedLightingModeByRef));

    // A default mode that the supported modes hold wins the fallback.
    SetFeature("set_mixedLightingModes", 7);
    // The setters take bit masks while the fallback answers an index: mask 2 is bit 1, so the
    // answer is mode 1. Without a matching default, the highest supported mode would have been 2.
    SetFeature("set_defaultMixedLightingModes", 2);
    EXPECT_EQ(1, AskInt(Core().supportedRenderingFeatures_FallbackMixedLightingModeByRef));
    SetFeature("set_mixedLightingModes", 3);
    // Mask 4 is not contained in the supported mask 3, so the default is ignored. The highest bit
    // left in 3 is bit 1, which gives mode 1 again, this time by a different path.
    SetFeature("set_defaultMixedLightingModes", 4);
    EXPECT_EQ(1, AskInt(Core().supportedRenderingFeatures_FallbackMixedLightingModeByRef));

    // Without the realtime kit and without the upgraded-project flag (no
    // graphics settings here), realtime bakes and lightmapper 0 are out.
    SetFlag("set_enlighten", false);
    EXPECT_EQ(0, AskByte(Core().supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 4));
    EXPECT_EQ(0, AskByte(Core().supportedRenderingFeatures_IsLightmapperSupportedByRef, 0));
    // Lightmapper 1 does not depend on the flag, so there is still one to choose after lightmapper
    // 0 is refused.
    EXPECT_EQ(1, AskByte(Core().supportedRenderingFeatures_IsLightmapperSupportedByRef, 1));
}

// Reads the counters after each step, in the order created, renders, cameras, disposals, serial.
// Both assets are made up front and neither counts as a creation, since a pipeline comes into
// being on the first render with its asset.
TEST_F(RenderHookTest, TheSameAssetKeepsItsPipelineAndADifferentOneReplacesIt)
{
    ScriptingObjectPtr first = NewAsset();
    ScriptingObjectPtr second = NewAsset();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_FALSE(RenderLoop(first).Raised());
    // Three renders, one creation: the pipeline was kept between frames.
    EXPECT_EQ("1 3 0 0 1", Counts());

    // A switch disposes the old pipeline and resets the active features.
    SetFeature("set_mixedLightingModes", 0);
    ASSERT_FALSE(RenderLoop(second).Raised());
    // The second asset created pipeline 2 and rendered once more, and the first pipeline was
    // disposed on the way.
    EXPECT_EQ("2 4 0 1 2", Counts());
    EXPECT_EQ(1, AskByte(Core().supportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, 1));
    ASSERT_FALSE(RenderLoop(first).Raised());
    // Going back to the first asset builds a third pipeline. Nothing is cached per asset, so
    // switching to and fro costs a disposal and a creation each time.
    EXPECT_EQ("3 5 0 2 3", Counts());
}

TEST_F(RenderHookTest, NoAssetCleansUpAndRendersNothing)
{
    ASSERT_FALSE(RenderLoop(NewAsset()).Raised());
    ASSERT_FALSE(RenderLoop(nullptr).Raised());
    // The null call added one disposal but no render: created 1, renders 1, disposals 1.
    EXPECT_EQ("1 1 0 1 1", Counts());
    EXPECT_EQ(nullptr, Call(CoreClass("ZeltoEngine.Rendering", "RenderPipelineManager"), "get_currentPipeline", 0).result);
    // The engine's own clean-up entry with nothing live changes nothing.
    ScriptingInvocation cleanup(Core().renderPipelineManager_CleanupRenderPipeline);
    ScriptingExceptionPtr exception = nullptr;
    cleanup.Invoke(&exception);
    EXPECT_TRUE(exception.IsNull());
    // The disposal count stays at 1, so a clean-up after a clean-up does not dispose the same
    // pipeline twice.
    EXPECT_EQ("1 1 0 1 1", Counts());
}

// A pipeline that cannot be created must not raise into the engine: both kinds of failure come
// back from RenderLoop as normal returns, and the counters stay at 0 since no pipeline ever
// existed.
TEST_F(RenderHookTest, ACreationFailureIsLoggedUnlessSilencedAndRetriedNextCall)
{
    m_Log->Clear();
    ScriptingObjectPtr failing = NewAsset(1);
    ASSERT_FALSE(RenderLoop(failing).Raised());
    // The exception object itself is logged as the error (its text).
    EXPECT_TRUE(m_Log->Contains("InvalidOperationException"));
    // The second call finds no pipeline left over from the failure and goes through creation
    // again, again without raising.
    ASSERT_FALSE(RenderLoop(failing).Raised());
    EXPECT_EQ("0 0 0 0 0", Counts());

    // Needed because the failing asset above has already filled the log, and the silenced one is
    // judged by an empty log.
    m_Log->Clear();
    ScriptingObjectPtr silenced = NewAsset(2);
    ASSERT_FALSE(RenderLoop(silenced).Raised());
    // The streamed front() is evaluated only when the check fails, which means there is at least
    // one line, so it never runs on an empty list.
    EXPECT_TRUE(m_Log->GetLines().empty()) << m_Log->GetLines().front();
    EXPECT_EQ("0 0 0 0 0", Counts());
}

TEST_F(RenderHookTest, APipelineDisposedElsewhereIsRecreatedForALiveAssetAndRefusedWithout)
{
    ScriptingObjectPtr asset = NewAsset();
    ASSERT_FALSE(RenderLoop(asset).Raised());
    ScriptingClassPtr manager = CoreClass("ZeltoEngine.Rendering", "RenderPipelineManager");
    // Disposes the pipeline behind the manager's back: the manager still holds the object and has
    // to notice at the next render that it is no longer usable.
    const Outcome dispose = Call(CoreClass("ZeltoEngine.Rendering", "RenderPipeline"), "Dispose", 0, Call(manager, "get_currentPipeline", 0).result);
    ASSERT_FALSE(dispose.Raised()) << MessageOf(dispose);
    ASSERT_FALSE(RenderLoop(asset).Raised());
    // The one disposal is the test's own. The manager replaced the dead pipeline without disposing
    // it again and rendered with number 2.
    EXPECT_EQ("2 2 0 1 2", Counts());

    // Disposed again, then no asset: nothing to recreate it from.
    ASSERT_FALSE(Call(CoreClass("ZeltoEngine.Rendering", "RenderPipeline"), "Dispose", 0, Call(manager, "get_currentPipeline", 0).result).Raised());
    const Outcome refused = RenderLoop(nullptr);
    EXPECT_EQ("System.ObjectDisposedException", ClassOf(refused));
    // The second disposal is again the test's own; the refused call added neither a render nor a
    // disposal.
    EXPECT_EQ("2 2 0 2 2", Counts());
}

// A plain TEST without the fixture, as these are value types exercised directly from C++.
TEST(RenderHookValues, LODParametersCompareFieldByFieldWithNaNEqualToItself)
{
    using ZeltoEngine::LODParameters;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN sits in the field of view on purpose. A comparison with == would make this value
    // unequal even to its own copy, so the first check below fails unless NaN is treated as equal
    // to NaN.
    const LODParameters base{0, {1.0f, 2.0f, 3.0f}, nan, 5.0f, 720};
    LODParameters same = base;
    EXPECT_TRUE(same.Equals(base));
    EXPECT_EQ(same.GetHashCode(), LODParameters(base).GetHashCode());
    struct Case
    {
        const char* what;
        LODParameters value;
    };
    // Each row differs from the base in one field, so a field left out of Equals is named by its
    // row. The field-of-view row also checks that NaN and an ordinary number are unequal.
    const Case different[] = {
        {"orthographic", {1, {1.0f, 2.0f, 3.0f}, nan, 5.0f, 720}},
        {"position", {0, {1.0f, 2.5f, 3.0f}, nan, 5.0f, 720}},
        {"field of view", {0, {1.0f, 2.0f, 3.0f}, 60.0f, 5.0f, 720}},
        {"ortho size", {0, {1.0f, 2.0f, 3.0f}, nan, 6.0f, 720}},
        {"pixel height", {0, {1.0f, 2.0f, 3.0f}, nan, 5.0f, 721}},
    };
    for (const Case& c : different)
    {
        LODParameters value = c.value;
        EXPECT_FALSE(value.Equals(base)) << c.what;
    }
    // The hash: ((((o*397)^pos)*397^fov)*397^size)*397^height, wrapping.
    LODParameters plain{1, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 2};
    // With orthographic 1 and zeros between, the xor steps change nothing and the hash is 397 to
    // the fourth power, xor 2. That power is 24840596881, which wraps to 3365760401 in 32 bits, or
    // -929206895 signed; the xor makes it -929206893. The unsigned factors keep the wrap well
    // defined in C++.
    EXPECT_EQ(static_cast<int32_t>(397u * 397u * 397u * 397u) ^ 2, plain.GetHashCode());
}

// The third handle shares its low 32 bits with the other two, so a comparison that cut the handle
// to an int would wrongly call them equal. The handles are plain numbers with no native context
// behind them.
TEST(RenderHookValues, RenderContextsAreEqualByHandle)
{
    ZeltoEngine::ScriptableRenderContext a{};
    a.Construct(pelmar::IntPtr(0x1234567800000042));
    ZeltoEngine::ScriptableRenderContext b{};
    b.Construct(pelmar::IntPtr(0x1234567800000042));
    ZeltoEngine::ScriptableRenderContext c{};
    c.Construct(pelmar::IntPtr(0x42));
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
    // The 64-bit handle is folded by xor of its halves: 0x12345678 xor 0x42 is 0x1234563A.
    EXPECT_EQ(0x12345678 ^ 0x42, a.GetHashCode());
}
} // namespace
} // namespace RenderHookTestsFile

namespace CurveTestsFile
{
using namespace coremoduletest;

namespace
{
// The curve and gradient scenarios are written on the script side in CurveCalls. The C++ tests
// start one by name and judge its result, the exception it raised or the lines left in the log.
class CurveTest : public CoreModuleTest
{
protected:
    // The count selects the overload by number of parameters and must match what the arguments
    // callback adds; the defaults suit a method with none.
    Outcome Curves(const char* name, int count = 0, const Arguments& arguments = nullptr)
    {
        return Call(TestClass("CurveCalls"), name, count, nullptr, arguments);
    }
};

// Pins two rules that may surprise: equality goes by content, while the hash belongs to the native
// object. The second figure is therefore 0 although the first is 1, and a curve cannot be found in
// a hashed collection through an equal copy.
TEST_F(CurveTest, EqualCurvesCompareEqualButHashByTheirOwnNativeObject)
{
    const Outcome compared = Curves("Compare");
    ASSERT_FALSE(compared.Raised()) << MessageOf(compared);
    // equal, same hash, equals null, equals self, other type, other keys, gradients
    EXPECT_EQ("1 0 0 1 0 0 1", Text(compared.result));
}

// The scenario finalizes the same object twice. The second run must find nothing left to free, or
// the native object would be released twice.
TEST_F(CurveTest, AFinalizerFreesItsNativeObjectOnce)
{
    const Outcome finalized = Curves("FinalizeTwice");
    ASSERT_FALSE(finalized.Raised()) << MessageOf(finalized);
    EXPECT_TRUE(Unboxed<bool>(finalized.result));
}

TEST_F(CurveTest, AGradientWhoseCreationFailedFinalizesQuietly)
{
    m_Log->Clear();
    const Outcome finalized = Curves("FinalizeFailedGradient");
    // An object whose creation failed still gets finalized, and by then no caller is there to
    // catch an exception, so the finalizer has to accept a missing handle.
    EXPECT_FALSE(finalized.Raised()) << MessageOf(finalized);
    // Asked to clean up explicitly it still names its missing handle.
    const Outcome cleanup = Call(CoreClass("ZeltoEngine", "Gradient"), "Cleanup", 0, Curves("FailedGradient").result);
    // The explicit call differs from the finalizer: it has a caller to tell, so the missing handle
    // is raised as an error.
    EXPECT_EQ("System.ArgumentNullException", ClassOf(cleanup));
}

TEST_F(CurveTest, TheCollectorFinalizesDroppedCurvesAndGradients)
{
    // Under the sanitizer a second free or a leak of the native objects
    // fails the run; here the collections must simply finish cleanly.
    m_Log->Clear();
    // The 64 objects are created and dropped inside the script call, so no reference from this
    // function keeps them alive.
    ASSERT_FALSE(Curves("Drop", 1, [](ScriptingArguments& a) { a.AddInt(64); }).Raised());
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    // Looks for lines that mention a finalizer and lets other log output pass, so unrelated
    // messages do not fail the test.
    for (const std::string& line : m_Log->GetLines())
        EXPECT_EQ(std::string::npos, line.find("finalizer")) << line;
}
} // namespace
} // namespace CurveTestsFile

namespace PeripheryHookTestsFile
{
using namespace coremoduletest;

namespace
{
// Fixture for the hooks outside the render pipeline. Script listeners append to a shared text,
// HookLog, which the tests compare as a string; it is separate from m_Log, the engine's own log.
// Engine objects made by a test are recorded in m_Lights or m_Objects and destroyed in TearDown.
class PeripheryHookTest : public CoreModuleTest
{
protected:
    // Engine objects go first, then the atlas hooks, then the atlas manager the hooks were
    // attached to, and the base last because the steps before it still need its environment. It
    // runs after each test, including those that never set up an atlas manager.
    void TearDown() override
    {
        m_Lights.DestroyAll();
        // Objects are kept by id and not by pointer, so one that was already destroyed resolves to
        // null and is skipped.
        for (int32_t id : m_Objects)
            if (Object* object = Object::IDToPointer(id))
                DestroySingleObject(object);
        UninstallSpriteAtlasScriptHooks();
        CleanupSpriteAtlasManager();
        CoreModuleTest::TearDown();
    }
    CoreScriptingClasses& Core() { return *GetCoreScriptingClassesPtr(); }
    // The text keeps growing within a test. Loops over several cases take a copy before each call
    // and compare what was added after it.
    std::string Log() { return Text(Call(TestClass("HookLog"), "Text", 0).result); }
    Outcome Invoke(ScriptingMethodPtr method, const Arguments& arguments)
    {
        // The hooks are static methods, hence the null instance; an object a hook works on is
        // passed as its first argument.
        return CallMethod(method, nullptr, arguments);
    }

    lighttestsupport::LightMaker m_Lights;
    std::vector<int32_t> m_Objects;
};

// ---- culling groups ----

TEST_F(PeripheryHookTest, CullingEventsReachTheListenerOncePerRecordInOrder)
{
    // The listener logs each record as index:before>after with the raw state bytes in decimal, so
    // {4, 0x00, 0x81} reads 4:0>129 and {9, 0x03, 0x83} reads 9:3>131.
    const ::CullingGroupEvent events[] = {{4, 0x00, 0x81}, {7, 0x81, 0x02}, {9, 0x03, 0x83}};
    struct Case
    {
        int32_t mode;
        int32_t count;
        const char* expectedLog;
        const char* expectedError;
    };
    // Mode 0 has no listener and mode 1 logs each event. No listener at the start is accepted
    // quietly even with three records, whereas mode 2 loses its listener in mid-run: the first
    // event is logged, the second raises and the third is never delivered.
    const Case cases[] = {
        {0, 3, "", "(none)"},
        {1, 0, "", "(none)"},
        {1, 3, "4:0>129;7:129>2;9:3>131;", "(none)"},
        // The listener clears itself at the first event: the next one finds none.
        {2, 3, "4:0>129;", "System.NullReferenceException"},
    };
    for (const Case& c : cases)
    {
        ScriptingObjectPtr group = Call(TestClass("CullingCalls"), "NewGroup", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(c.mode); }).result;
        const std::string before = Log();
        const Outcome sent = Invoke(Core().cullingGroup_SendEvents, [&](ScriptingArguments& a) {
            a.AddObject(group);
            // The records stay in native memory and are read through this address during the call,
            // together with the count that follows.
            a.AddIntPtr(events);
            a.AddInt(c.count);
        });
        EXPECT_EQ(c.expectedError, ClassOf(sent)) << c.mode << "/" << c.count;
        // Cuts off what earlier cases logged, so each row is compared with its own output.
        EXPECT_EQ(c.expectedLog, Log().substr(before.size())) << c.mode << "/" << c.count;
    }
}

TEST_F(PeripheryHookTest, AnEngineCullingGroupReportsThroughItsScriptObject)
{
    ScriptingObjectPtr group = Call(TestClass("CullingCalls"), "NewGroup", 1, nullptr, [](ScriptingArguments& a) { a.AddInt(1); }).result;
    ::CullingGroup native;
    const Vector4f spheres[] = {Vector4f(0, 0, 5, 1)};
    native.SetBoundingSpheres(spheres, 1);
    {
        // Connects the native group with the script object for the length of this block. Its
        // destructor undoes the connection, which the last call of the test depends on.
        CullingGroupScriptLink link(native, group);
        // No state changed: both notifications carry no event.
        native.NotifyVisible();
        native.NotifyInvisible();
    }
    EXPECT_EQ("", Log());
    native.NotifyVisible(); // unlinked: nothing to call
}

// ---- batch renderer groups ----

struct BatchBuffers
{
    ZeltoEngine::Plane planes[2] = {{{0, 0, 1}, 5.0f}, {{0, 1, 0}, 6.0f}};
    ZeltoEngine::BatchVisibility visibility[1] = {{0, 4, 4}};
    int32_t indices[3] = {1, 2, 3};
    // Holds the addresses of the arrays above as plain integers. They point into this same object,
    // so a copied or moved BatchBuffers would still refer to the original's arrays.
    ZeltoEngine::BatchRendererCullingOutput output{};
    ZeltoEngine::LODParameters lod{0, {0, 0, 0}, 60.0f, 5.0f, 720};

    explicit BatchBuffers(bool empty)
    {
        // The fence starts as group 1, version 1. Finding these values after the call means the
        // hook handed nothing back.
        output.cullingJobsFence.jobGroup = pelmar::IntPtr(1);
        output.cullingJobsFence.version = 1;
        output.cullingPlanes = pelmar::IntPtr(reinterpret_cast<intptr_t>(planes));
        output.batchVisibility = pelmar::IntPtr(reinterpret_cast<intptr_t>(visibility));
        output.visibleIndices = pelmar::IntPtr(reinterpret_cast<intptr_t>(indices));
        // An empty case has zero counts but keeps valid addresses, so the script side must go by
        // the counts and not by null pointers.
        output.cullingPlanesCount = empty ? 0 : 2;
        output.batchVisibilityCount = empty ? 0 : 1;
        output.visibleIndicesCount = empty ? 0 : 3;
    }
};

// Runs the hook on buffers owned by the test and then looks for the results in those buffers.
// Writes made by the script listener have to land in the native memory itself, not in a
// script-side copy.
TEST_F(PeripheryHookTest, ABatchGroupCullsThroughViewsOfTheEngineBuffersAndHandsBackItsFence)
{
    struct Case
    {
        int32_t mode;
        bool empty;
        const char* expectedLog;
        const char* expectedError;
        int64_t fenceGroup;
        int32_t fenceVersion;
        int32_t firstIndex;
    };
    // The logged figures are planes, visibility records, indices and the pixel height, so 2 1 3
    // h720 matches the full buffers. Success stores fence 4242 and writes 77 to the first index;
    // with empty buffers there is no element to write and the index stays 1. In mode 2 the
    // listener logs and then raises, and the fence keeps 1/1, so it is handed back only after a
    // normal return.
    const Case cases[] = {
        {1, false, "perform 2 1 3 h720;", "(none)", 4242, 5, 77},
        {1, true, "perform 0 0 0 h720;", "(none)", 4242, -1, 1},
        {2, false, "perform 2 1 3 h720;", "System.InvalidOperationException", 1, 1, 1},
        {0, false, "", "System.NullReferenceException", 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        ScriptingObjectPtr group = Call(TestClass("CullingCalls"), "NewBatchGroup", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(c.mode); }).result;
        BatchBuffers buffers(c.empty);
        const std::string before = Log();
        const Outcome culled = Invoke(Core().batchRendererGroup_InvokeOnPerformCulling, [&](ScriptingArguments& a) {
            a.AddObject(group);
            // Passed by address, so the fence written by the hook can be read from buffers.output
            // afterwards.
            a.AddStruct(&buffers.output);
            a.AddStruct(&buffers.lod);
        });
        EXPECT_EQ(c.expectedError, ClassOf(culled)) << c.mode;
        EXPECT_EQ(c.expectedLog, Log().substr(before.size())) << c.mode;
        EXPECT_EQ(c.fenceGroup, static_cast<int64_t>(buffers.output.cullingJobsFence.jobGroup)) << c.mode;
        EXPECT_EQ(c.fenceVersion, buffers.output.cullingJobsFence.version) << c.mode;
        EXPECT_EQ(c.firstIndex, buffers.indices[0]) << c.mode;
    }
}

// ---- sprite atlases ----

TEST_F(PeripheryHookTest, TheAtlasProtocolRequestsRegistersAndAnnouncesThroughTheScriptSide)
{
    // The manager has to exist before the hooks are installed on it, and TearDown takes them down
    // in the opposite order.
    InitializeSpriteAtlasManager();
    InstallSpriteAtlasScriptHooks();
    // Tells the engine which script class wraps a native atlas; the wrapper passed to the listener
    // further down depends on it.
    Scripting::SetScriptingWrapperClassForNativeType(TypeOf<SpriteAtlas>(), CoreClass("ZeltoEngine.U2D", "SpriteAtlas"));
    SpriteAtlas* atlas = Object::Produce<SpriteAtlas>();
    atlas->SetTag("faces");
    // Registered for destruction in TearDown, so a failed ASSERT later in the test does not leave
    // the atlas behind.
    m_Objects.push_back(atlas->GetInstanceID());
    SpriteAtlasScriptBridge bridge;

    // Nobody listens yet.
    core::string error(kMemTempAlloc);
    // False with an empty error means that nobody listens. A listener that raised also gives false
    // but fills the error, so a caller needs both to tell the two apart.
    EXPECT_FALSE(bridge.RequestAtlas("faces", error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ("", Log());

    // A listener answering twice: two announcements, one filed atlas.
    ASSERT_FALSE(Call(TestClass("AtlasCalls"), "Listen", 2, nullptr, [&](ScriptingArguments& a) {
                     a.AddInt(2);
                     a.AddObject(Scripting::ScriptingWrapperFor(atlas));
                 }).Raised());
    EXPECT_TRUE(bridge.RequestAtlas("faces", error));
    EXPECT_TRUE(error.empty()) << error.c_str();
    EXPECT_EQ("requested faces;registered;registered;", Log());
    // The listener handed over the same atlas twice, which is announced twice but filed under its
    // tag once.
    EXPECT_EQ(1u, GetSpriteAtlasManager()->GetAtlasCount("faces"));
}

// The runtime's start-up, not a test, points the process's atlas manager
// at the script side, and its clean-up lets go before the manager goes.
TEST_F(PeripheryHookTest, RuntimeStartPointsTheAtlasManagerAtTheScriptSide)
{
    // Declared first so that it outlives both the start-up and the clean-up run below.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    SpriteAtlasManager* manager = GetSpriteAtlasManager();
    ASSERT_NE(nullptr, manager);
    // The cast gives null both for missing hooks and for hooks of another type, so one check
    // covers the two cases.
    EXPECT_NE(nullptr, dynamic_cast<SpriteAtlasScriptBridge*>(manager->GetScriptHooks()));
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ(nullptr, GetSpriteAtlasManager());
}

TEST_F(PeripheryHookTest, AnAtlasListenerErrorGoesBackToTheManagerAsText)
{
    ASSERT_FALSE(Call(TestClass("AtlasCalls"), "Listen", 2, nullptr, [&](ScriptingArguments& a) {
                     // Option 3 makes the listener raise instead of answering, so there is no
                     // atlas to hand over and the second argument is null.
                     a.AddInt(3);
                     a.AddObject(nullptr);
                 }).Raised());
    SpriteAtlasScriptBridge bridge;
    core::string error(kMemTempAlloc);
    m_Log->Clear();
    EXPECT_FALSE(bridge.RequestAtlas("faces", error));
    // The text is searched and not compared whole, because the message may carry more than the
    // listener's own words.
    EXPECT_NE(std::string::npos, std::string(error.c_str()).find("no atlas here")) << error.c_str();
    // Not logged by the bridge: the manager logs it with its own message.
    EXPECT_FALSE(m_Log->Contains("no atlas here"));
}

// ---- reflection-probe events ----

TEST_F(PeripheryHookTest, ProbeEventsReachTheirListenersAndNothingHappensWithout)
{
    // A bare script object with no native probe attached is enough, as the hook just passes it on
    // to the listeners.
    ScriptingObjectPtr probe = reinterpret_cast<ScriptingObjectPtr>(pelmar_object_new(reinterpret_cast<PelmarClass*>(CoreClass("ZeltoEngine", "ReflectionProbe"))));
    const auto raise = [&](int32_t event) {
        return Invoke(Core().reflectionProbe_CallReflectionProbeEvent, [&](ScriptingArguments& a) {
            a.AddObject(probe);
            a.AddEnum(event);
        });
    };
    // The same calls are made first without listeners and then with them. The empty log shows the
    // quiet case, and the null cubemap is a valid argument in both.
    EXPECT_FALSE(raise(0).Raised());
    EXPECT_FALSE(Invoke(Core().reflectionProbe_CallSetDefaultReflection, [](ScriptingArguments& a) { a.AddObject(nullptr); }).Raised());
    EXPECT_EQ("", Log());

    ASSERT_FALSE(Call(TestClass("ProbeCalls"), "Listen", 0).Raised());
    EXPECT_FALSE(raise(0).Raised());
    EXPECT_FALSE(raise(1).Raised());
    EXPECT_FALSE(Invoke(Core().reflectionProbe_CallSetDefaultReflection, [](ScriptingArguments& a) { a.AddObject(nullptr); }).Raised());
    // Events arrive in call order with their number, and the null cubemap still reaches its
    // listener instead of being filtered out.
    EXPECT_EQ("probe 0;probe 1;no cubemap;", Log());
}

// ---- runtime reflection systems ----

TEST_F(PeripheryHookTest, TheReflectionHookTicksTheInstalledSystemAndDisposesReplacedOnes)
{
    // Walks the hook through its states in order: no wrapper, wrapper without a system, built-in
    // system, then script systems. UpdateRealtimeProbes returns the answer of the installed
    // system's tick and false when there is none to ask.
    ScriptableRuntimeReflectionSystem hook;
    // Nothing fetched: no tick.
    EXPECT_FALSE(hook.UpdateRealtimeProbes());
    hook.FetchWrapperIfNeeded();
    ASSERT_TRUE(hook.HasWrapper());
    EXPECT_FALSE(hook.UpdateRealtimeProbes()); // nothing installed yet

    // The built-in system has no realtime probe to update here.
    hook.InstallBuiltinSystem();
    EXPECT_FALSE(hook.UpdateRealtimeProbes());

    ScriptingMethodPtr setter = Core().scriptableRuntimeReflectionSystemSettings_set_Internal_ScriptableRuntimeReflectionSystemSettings_system;
    const auto install = [&](ScriptingObjectPtr system) {
        // The ASSERT returns from this lambda, not from the test; it is allowed here because the
        // lambda returns nothing.
        ASSERT_FALSE(Invoke(setter, [&](ScriptingArguments& a) { a.AddObject(system); }).Raised());
    };
    const auto make = [&](const char* name, bool answer) {
        return Call(TestClass("CountingReflectionSystem"), "New", 2, nullptr, [&](ScriptingArguments& a) {
                   a.AddString(name);
                   a.AddBoolean(answer);
               }).result;
    };
    ScriptingObjectPtr a = make("a", false);
    ScriptingObjectPtr b = make("b", true);
    // The log at the end traces these steps. Installing a twice disposes nothing, the tick logs
    // tick a and answers false, installing b logs dispose a, its tick answers true, and installing
    // null logs dispose b. The last update finds no system and adds no line.
    install(a);
    install(a); // the same object again: nothing disposed
    EXPECT_FALSE(hook.UpdateRealtimeProbes());
    install(b);
    EXPECT_TRUE(hook.UpdateRealtimeProbes());
    install(nullptr);
    EXPECT_FALSE(hook.UpdateRealtimeProbes());
    EXPECT_EQ("tick a;dispose a;tick b;dispose b;", Log());

    // The script side's dirty mark makes the hook fetch again.
    ASSERT_FALSE(Call(CoreClass("ZeltoEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemSettings"),
                      "ScriptingDirtyReflectionSystemInstance", 0)
                     .Raised());
    // The mark lands on the engine's global hook, not on the local one, so the rest of the test
    // works with the global instance.
    EXPECT_TRUE(GetScriptableRuntimeReflectionSystem().IsDirty());
    GetScriptableRuntimeReflectionSystem().FetchWrapperIfNeeded();
    EXPECT_FALSE(GetScriptableRuntimeReflectionSystem().IsDirty());
    // The global hook outlives the test, so it has to let go of the wrapper it just fetched.
    GetScriptableRuntimeReflectionSystem().Reset();
    hook.Reset();
}

// ---- light baking ----

class LightBakingTest : public PeripheryHookTest
{
protected:
    // The base set-up comes first because the class lookups below need the loaded script classes.
    // The Light mapping lets Request turn native lights into script objects.
    void SetUp() override
    {
        PeripheryHookTest::SetUp();
        MapWrapperClasses();
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<::Light>(), CoreClass("ZeltoEngine", "Light"));
    }
    // The engine's request: the lights' script objects, a zero-filled
    // buffer of `count` records.
    Outcome Request(const std::vector<::Light*>& lights, std::vector<ZeltoEngine::LightDataGI>& output, int32_t count)
    {
        // Reassigned on each request, so results of an earlier call cannot be mistaken for new
        // ones. The count is independent of the number of lights, which lets tests ask for more or
        // fewer records than there are lights.
        output.assign(static_cast<size_t>(count) + 1, ZeltoEngine::LightDataGI{}); // one guard record past the end
        // The hook is told about count records, so this marker in the extra one changes only if it
        // writes past the end.
        output.back().instanceID = -12345;
        ScriptingArrayPtr array = scripting_array_new(CoreClass("ZeltoEngine", "Light"), sizeof(void*), lights.size());
        // A null light becomes a null array element, which is how a test sends a missing light to
        // the script side.
        for (size_t i = 0; i < lights.size(); ++i)
            Scripting::SetScriptingArrayObjectElementImpl(array, static_cast<int>(i), lights[i] != nullptr ? Scripting::ScriptingWrapperFor(lights[i]) : nullptr);
        Outcome outcome;
        Scripting::ZeltoEngine::Experimental::GlobalIllumination::LightmappingProxy::RequestLights(array, output.data(), count, &outcome.exception);
        return outcome;
    }
    ::Light* MakeLight(LightType type, const ColorRGBAf& color, float intensity, float bounce = 1.0f)
    {
        ::Light* light = m_Lights.Make("light", type);
        light->SetColor(color);
        light->SetIntensity(intensity);
        // Gives this light its own copy of the data before the write below, which goes straight
        // into the field and would otherwise reach any light sharing that data.
        light->UnshareLightData();
        const_cast<SharedLightData&>(light->GetLightData()).m_BounceIntensity = bounce;
        return light;
    }

    // Destroyed with the fixture object, after TearDown has run, so the lights are gone before
    // their manager is.
    lighttestsupport::ScopedLightManager m_LightManager;
};

// One request with three kinds of light, so the checks also show that records follow the order of
// the lights and that a value from one light does not leak into the next, such as the spot's cone
// into the directional record.
TEST_F(LightBakingTest, EachRecordDescribesItsLightWithTheRecordsOwnKinds)
{
    ::Light* point = MakeLight(kLightPoint, ColorRGBAf(1, 1, 1, 1), 1.0f);
    ::Light* spot = MakeLight(kLightSpot, ColorRGBAf(1, 1, 1, 1), 1.0f);
    spot->SetSpotAngle(30.0f);
    ::Light* sun = MakeLight(kLightDirectional, ColorRGBAf(1, 1, 1, 1), 1.0f);
    std::vector<ZeltoEngine::LightDataGI> out;
    const Outcome requested = Request({point, spot, sun}, out, 3);
    ASSERT_FALSE(requested.Raised()) << MessageOf(requested);

    EXPECT_EQ(point->GetInstanceID(), out[0].instanceID);
    EXPECT_EQ(ZeltoEngine::LightType::Point, out[0].type);
    EXPECT_EQ(ZeltoEngine::FalloffType::Legacy, out[0].falloff);
    EXPECT_FLOAT_EQ(1.0f, out[0].orientation.w);

    EXPECT_EQ(spot->GetInstanceID(), out[1].instanceID);
    EXPECT_EQ(ZeltoEngine::LightType::Spot, out[1].type);
    // The full cone angle in radians, not half of it: 30 degrees is pi/6, or 0.5235988.
    EXPECT_NEAR(0.5235988f, out[1].coneAngle, 1e-6f);
    EXPECT_NEAR(0.3805181f, out[1].innerConeAngle, 1e-5f);
    EXPECT_EQ(0.0f, out[1].shape1);

    // A directional light looking down +z: identity orientation, no position or range.
    EXPECT_EQ(ZeltoEngine::LightType::Directional, out[2].type);
    EXPECT_EQ(ZeltoEngine::FalloffType::Undefined, out[2].falloff);
    EXPECT_NEAR(0.0f, out[2].orientation.x, 1e-6f);
    EXPECT_NEAR(1.0f, out[2].orientation.w, 1e-6f);
    EXPECT_EQ(0.0f, out[2].range);
    EXPECT_EQ(0.0f, out[2].coneAngle);
    // The lights were made without choosing a bake mode, and each is reported as realtime.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ZeltoEngine::LightMode::Realtime, out[k].mode) << k;
    EXPECT_EQ(-12345, out[3].instanceID) << "written past the buffer";
}

// A placed, turned light keeps its place, reach and turn in the record; a
// point light, which has no turn, gets the identity.
TEST_F(LightBakingTest, LocalLightsCarryTheirPlaceReachAndTurn)
{
    ::Light* point = MakeLight(kLightPoint, ColorRGBAf(1, 1, 1, 1), 1.0f);
    ::Light* spot = MakeLight(kLightSpot, ColorRGBAf(1, 1, 1, 1), 1.0f);
    Transform* pointTransform = point->GetGameObject().QueryComponent<Transform>();
    Transform* spotTransform = spot->GetGameObject().QueryComponent<Transform>();
    pointTransform->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    // The point light is really turned by half a radian, so the identity expected in its record
    // shows that the turn was dropped and not merely absent.
    pointTransform->SetRotation(AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 0.5f));
    spotTransform->SetPosition(Vector3f(-4.0f, 5.0f, -6.0f));
    spotTransform->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.0f));
    point->SetRange(7.0f);
    spot->SetRange(9.0f);
    // Read back from the transform, so the record is compared with the rotation the engine stored.
    const Quaternionf turn = spotTransform->GetRotation();
    std::vector<ZeltoEngine::LightDataGI> out;
    const Outcome requested = Request({point, spot}, out, 2);
    ASSERT_FALSE(requested.Raised()) << MessageOf(requested);

    EXPECT_FLOAT_EQ(1.0f, out[0].position.x);
    EXPECT_FLOAT_EQ(2.0f, out[0].position.y);
    EXPECT_FLOAT_EQ(3.0f, out[0].position.z);
    EXPECT_FLOAT_EQ(7.0f, out[0].range);
    EXPECT_EQ(0.0f, out[0].orientation.x);
    EXPECT_EQ(1.0f, out[0].orientation.w);

    EXPECT_FLOAT_EQ(-4.0f, out[1].position.x);
    EXPECT_FLOAT_EQ(5.0f, out[1].position.y);
    EXPECT_FLOAT_EQ(-6.0f, out[1].position.z);
    EXPECT_FLOAT_EQ(9.0f, out[1].range);
    EXPECT_NEAR(turn.x, out[1].orientation.x, 1e-6f);
    EXPECT_NEAR(turn.y, out[1].orientation.y, 1e-6f);
    EXPECT_NEAR(turn.z, out[1].orientation.z, 1e-6f);
    EXPECT_NEAR(turn.w, out[1].orientation.w, 1e-6f);
    // A turn of 1 radian about y has y = sin(0.5), about 0.479, and w about 0.878. The check keeps
    // the comparisons above from passing on two identity rotations.
    EXPECT_GT(std::fabs(turn.y), 0.4f) << "the turn must not be the identity";
    EXPECT_EQ(ZeltoEngine::FalloffType::Legacy, out[1].falloff);
}

TEST_F(LightBakingTest, ColoursAndShadowsFollowTheLight)
{
    struct Case
    {
        const char* what;
        float intensity;
        float bounce;
        int shadows;
        // Colour and brightness are separate in the record: white at 2 keeps red at 1 and puts
        // 4.594793 into the intensity. The bounce factor scales the indirect intensity alone, so a
        // bounce of 0 gives 1 direct and 0 indirect. A zero or negative intensity gives black with
        // intensity 0.
        float red, intensityOut, indirectIntensity;
        // A yes-or-no value: shadow types 1 and 2 both give 1. It does not depend on brightness,
        // as the row with negative intensity still reports its shadow.
        uint8_t shadow;
    };
    // Gamma space (no graphics settings): white at 2 gives 2^2.2.
    const Case cases[] = {
        {"white at 2", 2.0f, 1.0f, 0, 1.0f, 4.594793f, 4.594793f, 0},
        {"no intensity", 0.0f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0},
        {"no bounce", 1.0f, 0.0f, 2, 1.0f, 1.0f, 0.0f, 1},
        {"negative", -1.0f, 1.0f, 1, 0.0f, 0.0f, 0.0f, 1},
    };
    for (const Case& c : cases)
    {
        ::Light* light = MakeLight(kLightPoint, ColorRGBAf(1, 1, 1, 1), c.intensity, c.bounce);
        light->SetShadowType(c.shadows);
        std::vector<ZeltoEngine::LightDataGI> out;
        ASSERT_FALSE(Request({light}, out, 1).Raised()) << c.what;
        EXPECT_NEAR(c.red, out[0].color.m_red, 1e-5f) << c.what;
        EXPECT_NEAR(c.intensityOut, out[0].color.m_intensity, 1e-4f) << c.what;
        EXPECT_NEAR(c.indirectIntensity, out[0].indirectColor.m_intensity, 1e-4f) << c.what;
        EXPECT_EQ(c.shadow, out[0].shadow) << c.what;
    }
}

TEST_F(LightBakingTest, RecordsNobodyWroteReadAsNothingToBake)
{
    ::Light* light = MakeLight(kLightPoint, ColorRGBAf(1, 1, 1, 1), 1.0f);
    std::vector<ZeltoEngine::LightDataGI> out;
    // More output slots than lights: the rest are marked, not left as light 0 mode 0.
    ASSERT_FALSE(Request({light}, out, 3).Raised());
    EXPECT_EQ(light->GetInstanceID(), out[0].instanceID);
    // Covers the two spare slots; the guard record after them is not part of the request.
    for (int k = 1; k < 3; ++k)
    {
        EXPECT_EQ(0, out[k].instanceID) << k;
        EXPECT_EQ(ZeltoEngine::LightMode::Unknown, out[k].mode) << k;
    }
    // More lights than slots: the buffer is not overrun.
    ASSERT_FALSE(Request({light, light, light}, out, 1).Raised());
    // With one slot requested, index 1 is the guard, and two surplus lights have not touched it.
    EXPECT_EQ(-12345, out[1].instanceID);

    // A replacement that writes only the first record leaves the others marked.
    ASSERT_FALSE(Call(TestClass("LightCalls"), "InstallFirstOnly", 0).Raised());
    ASSERT_FALSE(Request({light, light}, out, 2).Raised());
    // The replacement writes 99 and not the light's id, which shows that it ran in place of the
    // default callback.
    EXPECT_EQ(99, out[0].instanceID);
    EXPECT_EQ(ZeltoEngine::LightMode::Unknown, out[1].mode);
}

TEST_F(LightBakingTest, ALightOfAnUnknownKindIsDroppedWithEveryFieldReset)
{
    ::Light* odd = MakeLight(kLightPoint, ColorRGBAf(1, 0.5f, 0.25f, 1), 3.0f);
    ::Light* point = MakeLight(kLightPoint, ColorRGBAf(1, 1, 1, 1), 1.0f);
    odd->UnshareLightData();
    // Writes the kind straight into the light's own data, giving a value the script side has no
    // case for.
    const_cast<SharedLightData&>(odd->GetLightData()).m_Type = 7;
    std::vector<ZeltoEngine::LightDataGI> out;
    // The working record held the point light before the odd one.
    ASSERT_FALSE(Request({point, odd}, out, 2).Raised());
    // The id survives the reset, so the dropped record can still be traced to its light, while the
    // mode marks it as nothing to bake.
    EXPECT_EQ(odd->GetInstanceID(), out[1].instanceID);
    EXPECT_EQ(ZeltoEngine::LightMode::Unknown, out[1].mode);
    // The odd light has intensity 3 and the one before it 1, so a 0 rules out both its own value
    // and a leftover from the previous record.
    EXPECT_EQ(0.0f, out[1].color.m_intensity);
    EXPECT_EQ(0.0f, out[1].range);
}

TEST_F(LightBakingTest, ANullLightFailsTheRequestAndTheDefaultCallbackComesBack)
{
    ::Light* light = MakeLight(kLightPoint, ColorRGBAf(1, 1, 1, 1), 1.0f);
    std::vector<ZeltoEngine::LightDataGI> out;
    const Outcome failed = Request({light, nullptr}, out, 2);
    // The error is raised to the engine's call instead of the null element being skipped.
    EXPECT_EQ("System.NullReferenceException", ClassOf(failed));

    // Proves that the check can answer false, so the true answers after SetNull and after the
    // reset mean something.
    ASSERT_FALSE(Call(TestClass("LightCalls"), "InstallFirstOnly", 0).Raised());
    EXPECT_FALSE(Unboxed<bool>(Call(TestClass("LightCalls"), "IsDefaultInstalled", 0).result));
    ASSERT_FALSE(Call(TestClass("LightCalls"), "SetNull", 0).Raised());
    EXPECT_TRUE(Unboxed<bool>(Call(TestClass("LightCalls"), "IsDefaultInstalled", 0).result));
    // Installs the replacement once more, so that the reset entry has something to undo.
    ASSERT_FALSE(Call(TestClass("LightCalls"), "InstallFirstOnly", 0).Raised());
    ScriptingInvocation reset(Core().lightmapping_ResetDelegate);
    ScriptingExceptionPtr exception = nullptr;
    reset.Invoke(&exception);
    EXPECT_TRUE(Unboxed<bool>(Call(TestClass("LightCalls"), "IsDefaultInstalled", 0).result));
    ASSERT_FALSE(Request({light}, out, 1).Raised());
    // The light's own id, not the replacement's 99: the default callback is really at work again
    // and not just reported as installed.
    EXPECT_EQ(light->GetInstanceID(), out[0].instanceID);
}
} // namespace
} // namespace PeripheryHookTestsFile
