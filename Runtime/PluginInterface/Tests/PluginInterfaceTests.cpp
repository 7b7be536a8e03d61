/*
 * Tests the interface registry, the graphics table, the extension plug-in lists and the profiler
 * tables through the functions plug-ins use. The state behind them is global to the process, so
 * the fixtures tear it down before building it up, and again afterwards. The profiler fixture has
 * a strict order, because the handler looks for the manager when it is built. The last test leaves
 * the manager out on purpose.
 */
#include "Runtime/PluginInterface/ProfilerCallbacks.h"
#include "Runtime/PluginInterface/RenderingPlugins.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Core/GlobalCallbacks.h"

#include <gtest/gtest.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PluginInterfaceTestsFile
{

namespace
{
    // Gives each test a fresh registry that holds the graphics interface, with the graphics state
    // reset.
    class InterfaceRegistryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // An earlier test or the engine's own start-up may have left a registry, and old
            // entries would win over new ones.
            CleanupZeltoInterfaces();
            InitializeZeltoInterfaces();
            InitializeZeltoGraphicsInterface();
            ResetZeltoGraphicsStateForTests();
            m_Interfaces = GetZeltoInterfaces();
        }
        void TearDown() override
        {
            CleanupZeltoInterfaces();
            ResetZeltoGraphicsStateForTests();
        }
        IZeltoInterfaces* m_Interfaces = nullptr;
    };
}

// Checks that a later registration under a known identifier is ignored, and that the split
// functions, which take the identifier as two numbers, reach the same entries as the others.
TEST_F(InterfaceRegistryTest, FirstRegistrationOfAnIdentifierWins)
{
    IZeltoGraphics* graphics = reinterpret_cast<IZeltoGraphics*>(m_Interfaces->GetInterface(kIZeltoGraphicsGUID));
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(reinterpret_cast<IZeltoInterface*>(graphics), m_Interfaces->GetInterfaceSplit(0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL));
    EXPECT_EQ(m_Interfaces->GetInterface(ZeltoInterfaceGUID{ 1, 2 }), nullptr);

    // The addresses of two local integers serve as tables; they are only stored and compared,
    // never called through.
    int a = 0, b = 0;
    ZeltoInterfaceGUID g{ 0xFFFFFFFFFFFFFFFFULL, 7 };
    m_Interfaces->RegisterInterface(g, reinterpret_cast<IZeltoInterface*>(&a));
    m_Interfaces->RegisterInterfaceSplit(g.high, g.low, reinterpret_cast<IZeltoInterface*>(&b));
    EXPECT_EQ(m_Interfaces->GetInterface(g), reinterpret_cast<IZeltoInterface*>(&a));

    // The second registration must not replace the null, which shows that an entry counts by its
    // identifier and not by its pointer.
    ZeltoInterfaceGUID nullTable{ 3, 3 };
    m_Interfaces->RegisterInterface(nullTable, nullptr);
    m_Interfaces->RegisterInterface(nullTable, reinterpret_cast<IZeltoInterface*>(&a));
    EXPECT_EQ(m_Interfaces->GetInterface(nullTable), nullptr) << "a null table is stored like any other";

    // The high half decides first. The low half on the left is the largest possible, so an order
    // that began with the low halves would fail here.
    EXPECT_TRUE((ZeltoInterfaceGUID{ 1, 0xFFFFFFFFFFFFFFFFULL } < ZeltoInterfaceGUID{ 2, 0 }));
}

// Checks that the table reports the current renderer at each call, and that a device callback is
// no longer called once it is unregistered.
TEST_F(InterfaceRegistryTest, GraphicsTable)
{
    IZeltoGraphics* graphics = reinterpret_cast<IZeltoGraphics*>(m_Interfaces->GetInterface(kIZeltoGraphicsGUID));
    EXPECT_EQ(graphics->GetRenderer(), 4);
    SetZeltoGraphicsRenderer(kZeltoRendererOpenGLES3);
    EXPECT_EQ(graphics->GetRenderer(), 11);
    EXPECT_EQ(graphics->ReserveEventIDRange(5), 16);
    EXPECT_EQ(graphics->ReserveEventIDRange(3), 19);

    // A plain function pointer is needed for the callback, hence a static
    // counter; zeroed here so that a repeated run counts only its own events.
    static int events;
    events = 0;
    auto callback = [](ZeltoGfxDeviceEventType) { ++events; };
    graphics->RegisterDeviceEventCallback(callback);
    GlobalCallbacks::Get().gfxDeviceEvent.Invoke(kZeltoGfxDeviceEventInitialize);
    graphics->UnregisterDeviceEventCallback(callback);
    GlobalCallbacks::Get().gfxDeviceEvent.Invoke(kZeltoGfxDeviceEventShutdown);
    // The shutdown event comes after the callback was removed, so just the first event is counted.
    EXPECT_EQ(events, 1);
}

// Goes from empty lists to two rendering plug-ins, then to shader masks and reserved keywords.
// Each part builds on the plug-ins added before it.
TEST(RenderingPlugins, EmptyListsAnswerFalseAndQueriesCombineAnswers)
{
    ClearExtensionPluginsForTests();
    // The override method matters most here: without plug-ins it must say false, although no
    // plug-in said true.
    for (auto method : { kGfxDeviceRenderingExtQueryOverride, kGfxDeviceRenderingExtQueryAny, kGfxDeviceRenderingExtQueryCallAll })
        EXPECT_FALSE(PluginsIssueRenderingExtQuery(1, method));
    ShaderKeywordSet set;
    set.Enable(3);
    EXPECT_FALSE(ZeltoShaderExtPluginKeywordsEnabled(set));
    EXPECT_FALSE(ZeltoShaderExtIsCustomPluginVariantNeeded(1, 0));
    EXPECT_FALSE(ZeltoShaderExtCanCompileGPUProgram(set, 2));

    static int calls = 0;
    // One plug-in answers true and handles events, the other answers false and has no event
    // function, so the call counter shows who was reached.
    RenderingExtPluginDesc yes{ nullptr, [](int, void*) { ++calls; }, [](int) { ++calls; return true; } };
    RenderingExtPluginDesc no{ nullptr, nullptr, [](int) { ++calls; return false; } };
    AddRenderingExtPlugin(yes);
    AddRenderingExtPlugin(no);
    // One true answer is enough to turn the override result to false and the any result to true.
    EXPECT_FALSE(PluginsIssueRenderingExtQuery(1, kGfxDeviceRenderingExtQueryOverride));
    EXPECT_TRUE(PluginsIssueRenderingExtQuery(1, kGfxDeviceRenderingExtQueryAny));
    calls = 0;
    EXPECT_FALSE(PluginsIssueRenderingExtQuery(1, kGfxDeviceRenderingExtQueryCallAll));
    // Both plug-ins were asked although the result is false whatever they say.
    EXPECT_EQ(calls, 2);
    calls = 0;
    // An unknown method falls to the default case, which asks nobody.
    EXPECT_FALSE(PluginsIssueRenderingExtQuery(1, GfxDeviceRenderingExtQueryMethod(7)));
    EXPECT_EQ(calls, 0);
    PluginsIssueRenderingExtEvent(0, nullptr);
    EXPECT_EQ(calls, 1) << "only plug-ins with an event function";

    // Program type 5 and variant kind 2 are the bits set; the checks below also reach them through
    // 37 and 34, which leave 5 and 2 modulo 32.
    AddShaderExtPlugin(ShaderExtPluginDesc{ nullptr, nullptr, 1u << 5, 1u << 2 });
    EXPECT_TRUE(ZeltoShaderExtCanCompileGPUProgram(set, 5));
    EXPECT_TRUE(ZeltoShaderExtCanCompileGPUProgram(set, 37)) << "type taken modulo 32";
    EXPECT_TRUE(ZeltoShaderExtIsCustomPluginVariantNeeded(34, 0));
    EXPECT_FALSE(ZeltoShaderExtIsCustomPluginVariantNeeded(3, 0));

    ZeltoShaderCompilerExtPluginConfigure& configure = GetShaderCompilerExtPluginConfigure();
    configure.ReserveKeyword("TAVRIN_TEST_KEYWORD");
    configure.ReserveKeyword("TAVRIN_TEST_KEYWORD");
    configure.ReserveKeyword(nullptr);
    // The repeated name adds no second keyword and the null name adds none.
    EXPECT_EQ(configure.m_ReservedKeywords.Count(), 1);
    ShaderKeywordSet asked;
    // Looks up the index that the reservation created, so the asked set shares exactly that
    // keyword with the reserved one.
    asked.Enable(uint32_t(GetDefaultGlobalKeywordMap().Find("TAVRIN_TEST_KEYWORD")));
    EXPECT_TRUE(ZeltoShaderExtPluginKeywordsEnabled(asked));
    configure.SetGPUProgramCompilerMask(1);
    configure.SetGPUProgramCompilerMask(4);
    EXPECT_EQ(configure.m_GPUProgramCompilerMask, 5u);
    // The lists outlive this test, and the lambdas in them would go on answering queries in later
    // ones.
    ClearExtensionPluginsForTests();
}

namespace
{
    // Two separate markers, so that a test can tell a removal from one marker from a removal
    // everywhere.
    profiling::Marker s_PluginMarker(1, "PluginInterfaceTests.marker", 0);
    profiling::Marker s_OtherMarker(1, "PluginInterfaceTests.other", 0);

    // Builds registry, manager and profiler interface anew for each test and fetches the second
    // table, checking that the first is there too.
    class PluginProfilerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The handler goes before the manager so that it can still detach from it.
            StaticCleanupIZeltoProfiler();
            profiling::ProfilerManager::Shutdown();
            CleanupZeltoInterfaces();
            InitializeZeltoInterfaces();
            // The manager must be there before the next line, since the handler's constructor
            // registers its frame callback with it.
            profiling::ProfilerManager::Initialize();
            StaticInitializeIZeltoProfiler();
            m_Table = reinterpret_cast<IZeltoProfilerCallbacksV2*>(GetZeltoInterfaces()->GetInterface(kIZeltoProfilerCallbacksV2GUID));
            ASSERT_NE(m_Table, nullptr);
            ASSERT_NE(GetZeltoInterfaces()->GetInterface(kIZeltoProfilerCallbacksGUID), nullptr);
        }
        void TearDown() override
        {
            StaticCleanupIZeltoProfiler();
            profiling::ProfilerManager::Shutdown();
            CleanupZeltoInterfaces();
        }
        IZeltoProfilerCallbacksV2* m_Table = nullptr;
    };

    // The counting callbacks treat the user data as the address of an integer, so each
    // registration can have a counter of its own.
    void CountCategory(const ZeltoProfilerCategoryDesc*, void* user) { ++*static_cast<int*>(user); }
    void CountMarker(const ZeltoProfilerMarkerDesc*, void* user) { ++*static_cast<int*>(user); }
    void CountEvent(const ZeltoProfilerMarkerDesc*, uint16_t, uint16_t, const ZeltoProfilerMarkerData*, void* user) { ++*static_cast<int*>(user); }
}

// Fills all four slots, sees the fifth registration refused, frees one slot and fills it again.
TEST_F(PluginProfilerTest, CategorySlotsAreFourAndFreedSlotsAreReused)
{
    int counts[5] = {};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_Table->RegisterCreateCategoryCallback(CountCategory, &counts[i]), 0);
    EXPECT_EQ(m_Table->RegisterCreateCategoryCallback(CountCategory, &counts[4]), -1);
    // The count is already there right after registration: the manager reports the existing
    // categories during the call and does not wait for new ones.
    EXPECT_EQ(counts[3], 31) << "each sees every existing category once... at least";
    EXPECT_EQ(m_Table->UnregisterCreateCategoryCallback(CountCategory, &counts[1]), 0);
    // The pair is gone after the first removal, and for categories an unknown pair is a failure.
    EXPECT_EQ(m_Table->UnregisterCreateCategoryCallback(CountCategory, &counts[1]), -1);
    EXPECT_EQ(m_Table->RegisterCreateCategoryCallback(CountCategory, &counts[4]), 0);
    // Thread callbacks are refused and flow callbacks accepted whatever is passed, even null.
    EXPECT_EQ(m_Table->RegisterCreateThreadCallback(nullptr, nullptr), -1);
    EXPECT_EQ(m_Table->RegisterFlowEventCallback(nullptr, nullptr), 0);
}

// Two registrations share one function and differ in user data, so removing the first must leave
// the second working.
TEST_F(PluginProfilerTest, MarkerCreationCallbacksStopAfterUnregister)
{
    int a = 0, b = 0;
    ASSERT_EQ(m_Table->RegisterCreateEventCallback(CountMarker, &a), 0);
    ASSERT_EQ(m_Table->RegisterCreateEventCallback(CountMarker, &b), 0);
    EXPECT_EQ(m_Table->UnregisterCreateEventCallback(CountMarker, &a), 0);
    // Registration may already have counted existing markers, so the test compares against the
    // values at this point instead of zero.
    int aBefore = a, bBefore = b;
    // The name is new to this manager, so exactly one marker is created and b grows by one.
    profiling::GetProfilerManagerPtr()->GetOrCreateMarker(3, "PluginInterfaceTests.later", 0);
    EXPECT_EQ(a, aBefore);
    EXPECT_EQ(b, bBefore + 1);
    EXPECT_EQ(m_Table->UnregisterCreateEventCallback(CountMarker, &a), 0) << "an unknown pair still reports success";
}

// Follows marker callbacks from registration through removal to the freeing of their nodes.
TEST_F(PluginProfilerTest, EventCallbacksDetachFromEveryMarkerAndAreFreedTwoFramesLater)
{
    int hits = 0, otherHits = 0;
    ASSERT_EQ(m_Table->RegisterEventCallback(&s_PluginMarker, CountEvent, &hits), 0);
    ASSERT_EQ(m_Table->RegisterEventCallback(&s_OtherMarker, CountEvent, &otherHits), 0);
    profiler_begin(&s_PluginMarker);
    // An end without a begin is enough here, since the callback counts begins and ends alike.
    profiler_end(&s_OtherMarker);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(otherHits, 1);
    EXPECT_EQ(m_Table->UnregisterEventCallback(nullptr, CountEvent, nullptr), 0) << "null descriptor and user data match everything";
    // Both markers are sampled again, and the unchanged counters show that one call detached the
    // function from both.
    profiler_begin(&s_PluginMarker);
    profiler_begin(&s_OtherMarker);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(otherHits, 1);
    // The wildcard removal took this entry as well, so nothing matches. Unlike the marker creation
    // version, this function reports that as a failure.
    EXPECT_EQ(m_Table->UnregisterEventCallback(&s_PluginMarker, CountEvent, &hits), -1);
    // The first frame switches the collecting list; the second frees the list that holds the two
    // nodes.
    profiler_start_new_frame();
    profiler_start_new_frame();  // the nodes are freed here (checked by the sanitizers)

    int frames = 0;
    auto onFrame = [](void* user) { ++*static_cast<int*>(user); };
    EXPECT_EQ(m_Table->RegisterFrameCallback(onFrame, &frames), 0);
    profiler_start_new_frame();
    EXPECT_EQ(m_Table->UnregisterFrameCallback(onFrame, &frames), 0);
    profiler_start_new_frame();
    // The callback was registered for one frame start and removed before the next, so it counts
    // one.
    EXPECT_EQ(frames, 1);
}

// Leaves out the profiler manager: the tables must still be found in the registry, while
// registering through them fails without a crash.
TEST(PluginProfilerWithoutManager, RegistrationsFail)
{
    StaticCleanupIZeltoProfiler();
    profiling::ProfilerManager::Shutdown();
    InitializeZeltoInterfaces();
    // The handler is built even without a manager, so the failures below come from the missing
    // manager and not from a missing handler.
    StaticInitializeIZeltoProfiler();
    auto* table = reinterpret_cast<IZeltoProfilerCallbacks*>(GetZeltoInterfaces()->GetInterface(kIZeltoProfilerCallbacksGUID));
    ASSERT_NE(table, nullptr);
    int n = 0;
    EXPECT_EQ(table->RegisterCreateCategoryCallback(CountCategory, &n), -1);
    EXPECT_EQ(table->RegisterEventCallback(&s_PluginMarker, CountEvent, &n), -1);
    EXPECT_EQ(table->RegisterFrameCallback([](void*) {}, nullptr), -1);
    // Here the handler's destructor runs with no manager to detach from.
    StaticCleanupIZeltoProfiler();
    CleanupZeltoInterfaces();
}
} // namespace PluginInterfaceTestsFile
