#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/Tests/UnusedAssetsTestTypes.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Misc/AssetReferenceStorage.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Misc/UnloadUnusedAssetsOperation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

// An object with a script instance (what a script component is to the
// collection).
class GCTestScripted : public NamedObject
{
    ZELTO_DECLARE_OBJECT(GCTestScripted, NamedObject)
public:
    GCTestScripted(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    bool IsAScriptedObject() override { return true; }
};

// An object with a script-side host.
class GCTestHost : public NamedObject
{
    ZELTO_DECLARE_OBJECT(GCTestHost, NamedObject)
public:
    GCTestHost(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GCTestHost)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GCTestScripted)
ZELTO_REGISTER_CLASS(GCTestScripted, "GCTestScripted", "", 1905133, kTypeNoFlags)
ZELTO_REGISTER_CLASS(GCTestHost, "GCTestHost", "", 1905134, kTypeNoFlags, ManagedObjectHostAttribute)

namespace
{
// Objects other tests of the process left registered are protected from the
// collections of these tests.
class UnusedAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        dynamic_array<Object*> existing(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), existing);
        for (Object* object : existing)
            if ((object->GetHideFlags() & Object::kDontUnloadUnusedAsset) == 0)
            {
                m_Protected.push_back(object->GetInstanceID());
                object->SetHideFlags(Object::HideFlags(object->GetHideFlags() | Object::kDontUnloadUnusedAsset));
            }
        InitializeBatchDelete();
    }
    void TearDown() override
    {
        for (int32_t id : m_Made)
            if (Object* object = Object::IDToPointer(id))
            {
                object->SetIsPersistent(false);
                DestroySingleObject(object);
            }
        for (int32_t id : m_Protected)
            if (Object* object = Object::IDToPointer(id))
                object->SetHideFlags(Object::HideFlags(object->GetHideFlags() & ~Object::kDontUnloadUnusedAsset));
        CleanupBatchDelete();
    }

    // A persistent object stands for one loaded from a file.
    template<class T>
    T* Make(bool persistent = true)
    {
        T* object = Object::Produce<T>();
        object->SetIsPersistent(persistent);
        m_Made.push_back(object->GetInstanceID());
        return object;
    }

    std::vector<int32_t> m_Made;
    std::vector<int32_t> m_Protected;
};

struct Tracked
{
    Object* object;
    int32_t id;
};
Tracked Track(Object* object)
{
    return {object, object->GetInstanceID()};
}
bool IsAlive(const Tracked& t)
{
    return Object::IDToPointer(t.id) == t.object;
}

int32_t g_CallbackMarks = 0;
void MarkFromCallback(GarbageCollectorThreadState& thread)
{
    MarkInstanceIDAsRoot(g_CallbackMarks, thread);
}

TEST_F(UnusedAssetsTest, KeepsWhatRootsReachAndDeletesTheRest)
{
    // A scene component uses a material that uses a texture.
    auto* sceneTexture = Make<TestAsset>();
    auto* material = Make<GCTestHolder>();
    material->m_Refs = {PPtr<Object>(sceneTexture)};
    auto* component = Make<GCTestComponent>(false);
    component->m_Refs = {PPtr<Object>(material)};
    // A prefab nothing uses, with its own texture; and a cycle of unused
    // assets.
    auto* prefabTexture = Make<TestAsset>();
    auto* prefab = Make<GCTestHolder>();
    prefab->m_Refs = {PPtr<Object>(prefabTexture), PPtr<Object>(sceneTexture)};
    auto* cycleA = Make<GCTestHolder>();
    auto* cycleB = Make<GCTestHolder>();
    cycleA->m_Refs = {PPtr<Object>(cycleB)};
    cycleB->m_Refs = {PPtr<Object>(cycleA)};
    // Referenced from nothing.
    auto* orphan = Make<TestAsset>();
    // Flagged not to be unloaded, and what it refers to.
    auto* pinned = Make<GCTestHolder>();
    auto* pinnedTexture = Make<TestAsset>();
    pinned->m_Refs = {PPtr<Object>(pinnedTexture)};
    pinned->SetHideFlags(Object::kDontUnloadUnusedAsset);
    // Reached only by a registered marking callback (level managers).
    auto* levelManagerAsset = Make<TestAsset>();
    g_CallbackMarks = levelManagerAsset->GetInstanceID();
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(MarkFromCallback);
    // A global game manager, and what it refers to.
    ScopedManagerContext context;
    auto* manager = Make<GCTestHolder>();
    auto* managerTexture = Make<TestAsset>();
    manager->m_Refs = {PPtr<Object>(managerTexture)};
    SetManagerPtrInContext(ManagerContext::kGlobalManagerCount - 1, manager);
    // A scene hierarchy is never collected, even when nothing refers to it.
    auto* sceneObject = Make<GameObject>(false);
    // A run-time asset (no file) nothing refers to.
    auto* runtimeAsset = Make<TestAsset>(false);

    const std::vector<Tracked> kept = {Track(sceneTexture), Track(material), Track(component), Track(pinned),
                                       Track(pinnedTexture), Track(levelManagerAsset), Track(manager),
                                       Track(managerTexture), Track(sceneObject)};
    const std::vector<Tracked> freed = {Track(prefabTexture), Track(prefab), Track(cycleA), Track(cycleB), Track(orphan),
                                        Track(runtimeAsset)};
    const size_t before = Object::GetLoadedObjectCount();
    {
        ScopedLogCapture log;
        GarbageCollectSharedAssets(true, false);
        EXPECT_TRUE(log.Contains("Unloading 6 unused Assets to reduce memory usage. Loaded Objects now: "));
        EXPECT_TRUE(log.Contains("DeleteObjects: "));
    }
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(MarkFromCallback);
    for (const Tracked& t : kept)
        EXPECT_TRUE(IsAlive(t)) << t.id;
    for (const Tracked& t : freed)
        EXPECT_EQ(Object::IDToPointer(t.id), nullptr);
    EXPECT_EQ(Object::GetLoadedObjectCount(), before - freed.size());
    EXPECT_EQ(GetLastGarbageCollectSharedAssetsStats().deleteListLength, int(freed.size()));
}

TEST_F(UnusedAssetsTest, NonPersistentObjectsAreRootsWhenAsked)
{
    auto* runtimeHolder = Make<GCTestHolder>(false);
    auto* texture = Make<TestAsset>();
    runtimeHolder->m_Refs = {PPtr<Object>(texture)};
    const Tracked holder = Track(runtimeHolder), tex = Track(texture);
    GarbageCollectSharedAssets(true, true);
    EXPECT_TRUE(IsAlive(holder));
    EXPECT_TRUE(IsAlive(tex));
    GarbageCollectSharedAssets(true, false);
    EXPECT_FALSE(IsAlive(holder));
    EXPECT_FALSE(IsAlive(tex));
}

TEST_F(UnusedAssetsTest, APersistentGameObjectIsKeptWhileUsed)
{
    // A persistent hierarchy (a prefab) referenced by a scene component
    // through one of its transforms.
    ScopedLogCapture quiet;
    auto* component = Make<GCTestComponent>(false);
    auto* prefabRoot = Make<GameObject>();
    auto* holder = Make<GCTestHolder>();
    holder->m_Refs = {PPtr<Object>(prefabRoot)};
    component->m_Refs = {PPtr<Object>(holder)};
    auto* unused = Make<GameObject>();
    const Tracked root = Track(prefabRoot), gone = Track(unused);
    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(IsAlive(root));
    EXPECT_FALSE(IsAlive(gone));
}

TEST_F(UnusedAssetsTest, DeletesManyUnusedObjectsThroughTheDeletionThread)
{
    ScopedLogCapture quiet;
    std::vector<Tracked> assets;
    const int startDestroyed = TestAsset::s_Destroyed.load();
    for (int i = 0; i < 600; ++i)
        assets.push_back(Track(Make<TestAsset>()));
    GarbageCollectSharedAssets(true, false);
    for (const Tracked& t : assets)
        ASSERT_EQ(Object::IDToPointer(t.id), nullptr);
    // The second step ran on the deletion thread; cleaning it up waits.
    CleanupBatchDelete();
    EXPECT_EQ(TestAsset::s_Destroyed.load() - startDestroyed, 600);
}

// The managed-object host of an object about to be freed hears about it.
std::vector<int32_t> g_HostsTold;
void TellHost(Object& object)
{
    g_HostsTold.push_back(object.GetInstanceID());
}

TEST_F(UnusedAssetsTest, LoadRunningCollectionWaitsForTheLoadAndBlocksTheLoadingThread)
{
    ScopedLogCapture quiet;
    // A load queued before the collection: the collection runs after it
    // completed, and a load queued after the collection waits for it.
    struct Load : PreloadManagerOperation
    {
        Load(std::atomic<int>& order, std::atomic<int>& myTurn, std::atomic<bool>& hold)
            : PreloadManagerOperation(kMemDefault), m_Order(order), m_MyTurn(myTurn), m_Hold(hold) {}
        void Perform() override
        {
            while (m_Hold.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_MyTurn = m_Order.fetch_add(1);
        }
        void IntegrateMainThread() override {}
        std::atomic<int>& m_Order;
        std::atomic<int>& m_MyTurn;
        std::atomic<bool>& m_Hold;
    };
    std::atomic<int> order{0};
    std::atomic<int> firstTurn{-1}, secondTurn{-1};
    std::atomic<bool> holdFirst{true}, holdNone{false};
    auto* orphan = Make<TestAsset>();
    const Tracked t = Track(orphan);
    PreloadManager& preload = *GetPreloadManager();
    Load* first = ZELTO_NEW(Load, kMemDefault)(order, firstTurn, holdFirst);
    preload.AddToQueue(first);
    UnloadUnusedAssetsOperation* collection = CreateUnloadUnusedAssetsOperation(true, false);
    Load* second = ZELTO_NEW(Load, kMemDefault)(order, secondTurn, holdNone);
    preload.AddToQueue(second);
    preload.LaunchLoadingThreadIfNeeded(false);
    // While the first load runs, nothing is collected.
    for (int i = 0; i < 5; ++i)
        preload.UpdatePreloading();
    EXPECT_TRUE(IsAlive(t));
    EXPECT_FALSE(collection->IsDone());
    holdFirst = false;
    // Until the main thread has integrated the collection, the loading
    // thread does not start the second load.
    for (int i = 0; i < 2000 && !collection->IsDone(); ++i)
    {
        // Step by step: the collection is integrated only after the first
        // load, and the second has not performed when it is.
        if (preload.PeekIntegrateQueue() == collection && collection->GetStatus() == PreloadManagerOperation::kPerformed)
        {
            EXPECT_EQ(secondTurn, -1);
        }
        preload.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(collection->IsDone());
    EXPECT_FLOAT_EQ(collection->GetProgress(), 1.0f);
    EXPECT_FALSE(IsAlive(t));
    EXPECT_EQ(firstTurn, 0);
    collection->Release();
    preload.WaitForAllAsyncOperationsToComplete();
    EXPECT_EQ(secondTurn, 1);
    first->Release();
    second->Release();
    // The immediate form waits for everything.
    auto* orphan2 = Make<TestAsset>();
    const Tracked t2 = Track(orphan2);
    UnloadUnusedAssetsImmediate(true, false);
    EXPECT_FALSE(IsAlive(t2));
    EXPECT_FALSE(preload.IsLoadingOrQueued());
}

TEST_F(UnusedAssetsTest, ManagedObjectHostsHearOfTheirDeletion)
{
    ScopedLogCapture quiet;
    g_HostsTold.clear();
    SetManagedObjectHostWillBeDestroyedCallback(TellHost);
    auto* freedHost = Make<GCTestHost>();
    auto* keptHost = Make<GCTestHost>();
    keptHost->SetHideFlags(Object::kDontUnloadUnusedAsset);
    Make<TestAsset>(); // freed, but has no script-side host
    const int32_t freedID = freedHost->GetInstanceID();
    GarbageCollectSharedAssets(true, false);
    SetManagedObjectHostWillBeDestroyedCallback(nullptr);
    EXPECT_EQ(g_HostsTold, std::vector<int32_t>{freedID});
}

TEST_F(UnusedAssetsTest, TrackedAssetsAreKeptUntilEveryReferenceIsReleased)
{
    ScopedLogCapture quiet;
    auto* tracked = Make<GCTestHolder>();
    auto* texture = Make<TestAsset>();
    tracked->m_Refs = {PPtr<Object>(texture)};
    const Tracked a = Track(tracked), t = Track(texture);
    AssetReferenceStorage& storage = GetAssetReferenceStorage();
    storage.Track(a.id);
    storage.Track(a.id);
    storage.Release(a.id);
    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(IsAlive(a));
    EXPECT_TRUE(IsAlive(t));
    storage.Release(a.id);
    EXPECT_FALSE(storage.IsTracked(a.id));
    GarbageCollectSharedAssets(true, false);
    EXPECT_FALSE(IsAlive(a));
    EXPECT_FALSE(IsAlive(t));
}

// ---- Script references -------------------------------------------------

class UnusedAssetsScriptTest : public UnusedAssetsTest
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/unused-assets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        std::filesystem::copy_file(UNUSED_ASSETS_TEST_ASSEMBLY, Folder() / "ZeltoEngine.CoreModule.dll");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
    void SetUp() override
    {
        UnusedAssetsTest::SetUp();
        pelmar_set_data_dir(Folder().c_str());
        ASSERT_NE(pelmar_init("Unused Assets Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        ASSERT_NE(assembly, nullptr);
        m_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        m_Context = std::make_unique<ScopedManagerContext>();
        // Deletion unlinks wrappers only while a script manager exists; any
        // object stands in for it.
        m_MonoManager = Make<TestAsset>(false);
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_MonoManager);
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Object>(), Class("ZeltoEngine", "Object"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<NamedObject>(), Class("ZeltoEngine", "NamedAsset"));
    }
    void TearDown() override
    {
        if (m_Statics)
            pelmar_gc_wbarrier_set_field(nullptr, &m_Statics[0], nullptr);
        for (uint32_t handle : m_Handles)
            pelmar_gchandle_free(handle);
        UnusedAssetsTest::TearDown();
        m_Context.reset();
        Scripting::ClearScriptingWrapperClasses();
        // The collection built the core class table from this runtime; the
        // next test's runtime has classes of its own.
        CleanupCoreScriptingClasses();
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
    }

    ScriptingClassPtr Class(const char* nameSpace, const char* name) const
    {
        return scripting_class_from_name(m_Image, nameSpace, name);
    }
    PelmarObject* Wrapper(Object* object) { return reinterpret_cast<PelmarObject*>(Scripting::ScriptingWrapperFor(object)); }
    // A script object holding `held` in its instance field.
    PelmarObject* NewHolder(PelmarObject* held)
    {
        PelmarObject* holder = pelmar_object_new(reinterpret_cast<PelmarClass*>(Class("Tavrin.Tests", "AssetHolder")));
        pelmar_gc_wbarrier_set_field(holder, HeldField(holder), held);
        return holder;
    }
    static PelmarObject** HeldField(PelmarObject* holder) { return reinterpret_cast<PelmarObject**>(holder + 1); }
    void SetStatic(PelmarObject* held)
    {
        m_Statics = static_cast<PelmarObject**>(
            pelmar_class_get_static_data(reinterpret_cast<PelmarClass*>(Class("Tavrin.Tests", "AssetHolder"))));
        pelmar_gc_wbarrier_set_field(nullptr, &m_Statics[0], held);
    }
    // Native code (C++ script code, the engine) keeping a script object.
    void HoldStrongly(PelmarObject* object) { m_Handles.push_back(pelmar_gchandle_new(object, 0)); }
    // Lets go of the script objects this thread made since its last safe
    // point (fresh allocations count as in use).
    static void ForgetFreshAllocations() { pelmar_gc_safe_point(); }

    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }

    ScriptingImagePtr m_Image = nullptr;
    std::unique_ptr<ScopedManagerContext> m_Context;
    Object* m_MonoManager = nullptr;
    PelmarObject** m_Statics = nullptr;
    std::vector<uint32_t> m_Handles;
};

TEST_F(UnusedAssetsScriptTest, AnAssetHeldByAStaticFieldIsKeptOnlyWhileScriptReferencesAreFollowed)
{
    ScopedLogCapture quiet;
    auto* texture = Make<TestAsset>();
    const Tracked t = Track(texture);
    PelmarObject* wrapper = Wrapper(texture);
    ASSERT_NE(wrapper, nullptr);
    SetStatic(wrapper);
    auto* unusedWrapped = Make<TestAsset>();
    const Tracked u = Track(unusedWrapped);
    ASSERT_NE(Wrapper(unusedWrapped), nullptr);
    ForgetFreshAllocations();

    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(GetLastGarbageCollectSharedAssetsStats().scriptLivenessRan);
    EXPECT_FALSE(GetLastGarbageCollectSharedAssetsStats().wrappersWereRoots);
    EXPECT_TRUE(IsAlive(t));
    // A wrapper nothing in script memory refers to keeps nothing alive: the
    // engine object's own handle on it does not count.
    EXPECT_FALSE(IsAlive(u));

    GarbageCollectSharedAssets(false, false);
    EXPECT_FALSE(IsAlive(t));
    // The script side sees a destroyed object, not a dangling one.
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(reinterpret_cast<ScriptingObjectPtr>(wrapper)), nullptr);
}

TEST_F(UnusedAssetsScriptTest, AnAssetHeldByAScriptObjectThatNativeCodeHoldsIsKept)
{
    ScopedLogCapture quiet;
    auto* held = Make<TestAsset>();
    auto* dropped = Make<TestAsset>();
    const Tracked h = Track(held), d = Track(dropped);
    HoldStrongly(NewHolder(Wrapper(held)));
    NewHolder(Wrapper(dropped)); // a script object nothing holds any more
    ForgetFreshAllocations();
    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(IsAlive(h));
    EXPECT_FALSE(IsAlive(d));
}

TEST_F(UnusedAssetsScriptTest, ScriptCodeStillRunningKeepsWhatItJustTouched)
{
    // A script object made since the last safe point (a local of running
    // script code) is in use.
    ScopedLogCapture quiet;
    ForgetFreshAllocations();
    auto* local = Make<TestAsset>();
    const Tracked l = Track(local);
    NewHolder(Wrapper(local));
    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(IsAlive(l));
}

TEST_F(UnusedAssetsScriptTest, WhatAnAssetFoundInScriptMemoryRefersToIsKept)
{
    // The material is reported by the script runtime (in the last batch,
    // when the calculation ends); its texture is reached only through it.
    ScopedLogCapture quiet;
    auto* texture = Make<TestAsset>();
    auto* material = Make<GCTestHolder>();
    material->m_Refs = {PPtr<Object>(texture)};
    const Tracked t = Track(texture), m = Track(material);
    SetStatic(Wrapper(material));
    ForgetFreshAllocations();
    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(IsAlive(m));
    EXPECT_TRUE(IsAlive(t));
}

TEST_F(UnusedAssetsScriptTest, AScriptedObjectsInstanceIsScannedOnlyWhenTheObjectIsUsed)
{
    ScopedLogCapture quiet;
    auto makeScripted = [&](Object* heldAsset) {
        auto* scripted = Make<GCTestScripted>();
        PelmarObject* instance =
            pelmar_object_new(reinterpret_cast<PelmarClass*>(Class("Tavrin.Tests", "HolderBehaviour")));
        pelmar_gc_wbarrier_set_field(instance, reinterpret_cast<PelmarObject**>(instance + 1) + 1, Wrapper(heldAsset));
        Scripting::ConnectScriptingWrapperToObject(reinterpret_cast<ScriptingObjectPtr>(instance), scripted);
        return scripted;
    };
    auto* usedTexture = Make<TestAsset>();
    auto* unusedTexture = Make<TestAsset>();
    auto* used = makeScripted(usedTexture);
    auto* unused = makeScripted(unusedTexture);
    auto* component = Make<GCTestComponent>(false);
    component->m_Refs = {PPtr<Object>(used)};
    const Tracked ut = Track(usedTexture), nt = Track(unusedTexture), u = Track(used), n = Track(unused);
    ForgetFreshAllocations();
    GarbageCollectSharedAssets(true, false);
    EXPECT_TRUE(IsAlive(u));
    EXPECT_TRUE(IsAlive(ut));
    EXPECT_FALSE(IsAlive(n));
    EXPECT_FALSE(IsAlive(nt));
}

TEST_F(UnusedAssetsScriptTest, WithoutALivenessCalculationEveryWrappedObjectIsKept)
{
    // A calculation already running on this thread: script memory cannot be
    // searched again, so nothing script code may hold is freed.
    ScopedLogCapture quiet;
    auto* wrapped = Make<TestAsset>();
    auto* plain = Make<TestAsset>();
    const Tracked w = Track(wrapped), p = Track(plain);
    ASSERT_NE(Wrapper(wrapped), nullptr);
    ForgetFreshAllocations();
    PelmarLivenessState* outer = pelmar_zelto_liveness_calculation_begin(
        reinterpret_cast<PelmarClass*>(Class("ZeltoEngine", "Object")), 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(outer, nullptr);
    GarbageCollectSharedAssets(true, false);
    pelmar_zelto_liveness_calculation_end(outer);
    EXPECT_FALSE(GetLastGarbageCollectSharedAssetsStats().scriptLivenessRan);
    EXPECT_TRUE(GetLastGarbageCollectSharedAssetsStats().wrappersWereRoots);
    EXPECT_TRUE(IsAlive(w));
    EXPECT_FALSE(IsAlive(p));
}
} // namespace
