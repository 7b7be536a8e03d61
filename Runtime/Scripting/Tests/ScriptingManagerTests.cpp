/*
 * Starts the script runtime with chosen engine assemblies and checks what the manager built on it
 * answers: which script class stands for a native type and back, which classes a name finds, and
 * how garbage collection handles, the script cache registry and the collection marker behave. Boot
 * and BootStandard rebuild the state behind m_Manager, so an expectation holds for the latest boot
 * only. The cache and marker tests set hooks that outlive a test body and take them out again at
 * the end.
 */
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Mono/ScriptingProfiler.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <atomic>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingManagerTestsFile
{

using namespace monotest;

TEST_F(MonoStartupTest, NativeTypesMapToTheirOwnOrTheirNearestBaseClass)
{
    BootStandard();
    ScriptingClassPtr engineObject = CoreClass("ZeltoEngine", "Object");
    ASSERT_NE(nullptr, engineObject);
    EXPECT_EQ(engineObject, m_Manager->ScriptingClassForNativeType(TypeOf<Object>()));
    // No class of its own: the base type's class, and no reverse entry.
    EXPECT_EQ(engineObject, m_Manager->ScriptingClassForNativeType(TypeOf<TagManager>()));
    // Object and TagManager now share one class, and the way back must still give Object, the type
    // the class belongs to.
    EXPECT_EQ(TypeOf<Object>(), m_Manager->NativeTypeForScriptingClass(engineObject));
    EXPECT_EQ(TypeOf<Object>(), scripting_class_get_zeltoclassinformation(engineObject));

    // Out of the hierarchy: the primitive types; the absent physics modules add nothing.
    const CommonScriptingClasses& common = m_Manager->GetCommonScriptingClasses();
    EXPECT_EQ(TypeOf<bool>(), m_Manager->NativeTypeForScriptingClass(common.boolean));
    EXPECT_EQ(TypeOf<int>(), m_Manager->NativeTypeForScriptingClass(common.int32));
    EXPECT_EQ(TypeOf<float>(), m_Manager->NativeTypeForScriptingClass(common.floatSingle));
    EXPECT_EQ(nullptr, m_Manager->NativeTypeForScriptingClass(common.string));
    EXPECT_EQ(nullptr, m_Manager->NativeTypeForScriptingClass(nullptr));
    EXPECT_EQ(nullptr, m_Manager->FindScriptingClassForClassName("Collision", "Physics"));
    EXPECT_EQ(nullptr, m_Manager->ScriptingClassForNativeType(nullptr));

    // Without the core module nothing has a class.
    Boot({"ZeltoEngine.dll"}, {1});
    // Both lookups are repeated because TagManager only borrowed its class from Object; an entry
    // kept from the first boot would show here.
    EXPECT_EQ(nullptr, m_Manager->ScriptingClassForNativeType(TypeOf<Object>()));
    EXPECT_EQ(nullptr, m_Manager->ScriptingClassForNativeType(TypeOf<TagManager>()));
}

TEST_F(MonoStartupTest, EngineTypesWithTheirOwnClassGetWrappersOfItUntilTheManagerGoes)
{
    BootStandard();
    ScriptingClassPtr engineObject = CoreClass("ZeltoEngine", "Object");
    ASSERT_NE(nullptr, engineObject);
    // This is a free function that answers without m_Manager, so its entries could outlive the
    // manager and its classes unless they are taken back.
    EXPECT_EQ(engineObject, Scripting::ScriptingWrapperClassForNativeType(TypeOf<Object>()));
    // A rebuild without the core module takes the entry back, as does the
    // manager's destruction (its classes die with the runtime).
    Boot({"ZeltoEngine.dll"}, {1});
    EXPECT_EQ(nullptr, Scripting::ScriptingWrapperClassForNativeType(TypeOf<Object>()));
    BootStandard();
    EXPECT_EQ(engineObject, Scripting::ScriptingWrapperClassForNativeType(TypeOf<Object>()));
    DestroyManager();
    EXPECT_EQ(nullptr, Scripting::ScriptingWrapperClassForNativeType(TypeOf<Object>()));
}

TEST_F(MonoStartupTest, ClassNamesAreSearchedInTheModuleAssemblyAcrossEngineNamespaces)
{
    BootStandard();
    EXPECT_EQ(CoreClass("ZeltoEngine", "Object"), m_Manager->FindScriptingClassForClassName("Object", "Core"));
    EXPECT_EQ(CoreClass("ZeltoEngine.Rendering", "OnDemandRendering"), m_Manager->FindScriptingClassForClassName("OnDemandRendering", "Core"));
    // The class does exist in this assembly, as the CoreClass call below shows, but under
    // Tavrin.Tests.
    EXPECT_EQ(nullptr, m_Manager->FindScriptingClassForClassName("StartupProbe", "Core")) << "not an engine namespace";
    EXPECT_EQ(nullptr, m_Manager->FindScriptingClassForClassName("Object", "Audio"));
    ScriptingClassPtr probe = CoreClass("Tavrin.Tests", "StartupProbe");
    ScriptingObjectPtr instance = m_Manager->CreateInstance(probe);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(probe, scripting_object_get_class(instance));
    EXPECT_EQ(nullptr, m_Manager->CreateInstance(nullptr));
    EXPECT_FALSE(m_Manager->IsTrustedToken(core::string("token")));
}

TEST_F(MonoStartupTest, GCHandlesKeepOrWatchTheirObjects)
{
    BootStandard();
    ScriptingClassPtr probe = CoreClass("Tavrin.Tests", "StartupProbe");
    ScriptingGCHandle strong;
    ScriptingGCHandle weak;
    {
        // The raw pointers end with this block, so that only the handles are meant to refer to the
        // two objects when the collection runs.
        ScriptingObjectPtr kept = scripting_object_new(probe);
        ScriptingObjectPtr watched = scripting_object_new(probe);
        strong.AcquireStrong(kept);
        weak.Acquire(watched, GCHANDLE_WEAK);
        EXPECT_EQ(kept, strong.Resolve());
        EXPECT_EQ(watched, weak.Resolve());
        EXPECT_EQ(GCHANDLE_STRONG, strong.GetWeakness());
    }
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_NE(nullptr, strong.Resolve());
    EXPECT_EQ(probe, scripting_object_get_class(strong.Resolve()));
    EXPECT_EQ(nullptr, weak.Resolve()) << "a weak handle does not keep its object";
    // HasTarget tells that a handle is held, not that its object lives; after a collection only
    // Resolve shows that. The weak handle therefore still has to be released.
    EXPECT_TRUE(weak.HasTarget());

    strong.ReleaseAndClear();
    weak.ReleaseAndClear();
    EXPECT_FALSE(strong.HasTarget());
    EXPECT_EQ(nullptr, strong.Resolve());
    EXPECT_EQ(GCHANDLE_INVALID, strong.GetWeakness());

    // A null object makes no runtime handle, whatever the weakness.
    ScriptingGCHandle empty;
    empty.Acquire(nullptr, GCHANDLE_STRONG);
    EXPECT_FALSE(empty.HasTarget());
    EXPECT_EQ(nullptr, empty.Resolve());
    empty.Release();
}

namespace
{
    // A stand-in script cache: the registry sees only these operations.
    struct FakeCache
    {
        uint64_t key;
        // Starts at 1, the reference the registry holds while the cache is entered.
        std::atomic<int> references{1};
        std::atomic<int> releases{0};
    };
    // The pointer is cast there and back and never read as a MonoScriptCache, so that type's
    // layout does not matter here.
    FakeCache* F(const MonoScriptCache* c) { return reinterpret_cast<FakeCache*>(const_cast<MonoScriptCache*>(c)); }
    MonoScriptCache* C(FakeCache* f) { return reinterpret_cast<MonoScriptCache*>(f); }
    // Filled by position, so the order must stay key, reference count, release.
    const ScriptCacheOperations kFakeOperations = {
        [](const MonoScriptCache* c) { return F(c)->key; },
        [](const MonoScriptCache* c) { return F(c)->references.load(); },
        [](MonoScriptCache* c) { F(c)->references--; F(c)->releases++; },
    };
}

TEST_F(MonoStartupTest, ScriptCacheRegistryHoldsOneReferenceUntilItIsTheLast)
{
    BootStandard();
    SetScriptCacheOperations(&kFakeOperations);
    FakeCache first{7};
    FakeCache second{7};
    m_Manager->RegisterScriptCache(C(&first));
    m_Manager->RegisterScriptCache(C(&second));
    EXPECT_EQ(C(&first), m_Manager->GetMonoScriptCache(7)) << "an existing entry stays";
    EXPECT_EQ(nullptr, m_Manager->GetMonoScriptCache(8));

    // One reference for the registry and one for a user. The notice drops an entry only at a count
    // of 1: at 2 it stays and nothing is released, at 1 it goes and the release operation runs
    // once.
    first.references = 2;
    m_Manager->NotifyScriptCacheRelease(7);
    EXPECT_EQ(C(&first), m_Manager->GetMonoScriptCache(7)) << "a count of 2 keeps it registered";
    EXPECT_EQ(0, first.releases.load());

    first.references = 1;
    m_Manager->NotifyScriptCacheRelease(7);
    EXPECT_EQ(nullptr, m_Manager->GetMonoScriptCache(7));
    EXPECT_EQ(1, first.releases.load());
    m_Manager->NotifyScriptCacheRelease(7);
    m_Manager->NotifyScriptCacheRelease(99);
    EXPECT_EQ(1, first.releases.load()) << "unknown keys do nothing";
    SetScriptCacheOperations(nullptr);
}

TEST_F(MonoStartupTest, ScriptCacheRegistryTakesWritesFromSeveralThreads)
{
    // The loading thread registers caches while the main thread looks them up.
    BootStandard();
    SetScriptCacheOperations(&kFakeOperations);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // Atomics can be neither copied nor moved, so the vector is made at full size and never grows,
    // which also keeps the registered addresses valid.
    std::vector<FakeCache> caches(kThreads * kPerThread);
    // Keys run from 1000 to 8999 without a repeat, as a second cache under a used key would not be
    // entered.
    for (size_t i = 0; i < caches.size(); ++i)
        caches[i].key = 1000 + i;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            m_Manager->GetMonoScriptCache(1000);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            // Each writer has its own slice: writer 1 takes caches 2000 to 3999, keys 3000 to
            // 4999.
            for (int i = 0; i < kPerThread; ++i)
                m_Manager->RegisterScriptCache(C(&caches[t * kPerThread + i]));
        });
    for (std::thread& writer : writers)
        writer.join();
    // Set only after the writers are joined, so the lookups go on until the writing ends. The
    // reader uses done by reference and must be joined before it goes out of scope.
    done = true;
    reader.join();
    int found = 0;
    for (FakeCache& cache : caches)
        found += m_Manager->GetMonoScriptCache(cache.key) == C(&cache);
    EXPECT_EQ(kThreads * kPerThread, found);
    SetScriptCacheOperations(nullptr);
}

namespace
{
    int s_Begins = 0;
    int s_Ends = 0;
    // Whatever is not a begin counts as an end, so a stray event kind would push s_Ends past 1.
    void CountMarker(const profiling::Marker*, uint16_t eventType, uint16_t, const void*, void*)
    {
        (eventType == profiling::kMarkerEventBegin ? s_Begins : s_Ends)++;
    }
}

TEST_F(MonoStartupTest, ProfilerLivesFromStartToCleanupAndMapsCollectionEvents)
{
    ASSERT_NE(nullptr, profiling::GetScriptingProfiler()) << "created by the start";
    BootStandard();
    EXPECT_EQ(256u, profiling::GetScriptingProfiler()->GetRegisteredEventMask());
    EXPECT_EQ(&profiling::gGCCollect, profiling::ScriptingProfiler::GetGCCollectMarker());
    EXPECT_STREQ("GC.Collect", profiling::gGCCollect.name);

    // A local that the global marker points to, so it has to be taken out before the test returns.
    profiling::Marker::Callback callback{&CountMarker, nullptr, nullptr};
    profiling::gGCCollect.callbacks.store(&callback);
    s_Begins = s_Ends = 0;
    // Of these five event numbers one must open the marker and one close it; the other three must
    // not reach the callback.
    for (int event : {6, 7, 8, 9, 0})
        profiling::gc_collect_event(nullptr, event, 0);
    profiling::gGCCollect.callbacks.store(nullptr);
    EXPECT_EQ(1, s_Begins);
    EXPECT_EQ(1, s_Ends);
}
} // namespace ScriptingManagerTestsFile
