/*
 * Tests the life of engine objects: production, ID allocation, registration, lookup through PPtr,
 * loading on demand, unloading and destruction. Objects are made with Object::Produce and observed
 * through the registry, the static counters of TestAsset and a fake persistent manager that counts
 * reads. Registry and ID counter are shared state, so the tests compare against values taken at
 * their start and destroy what they create. Further tests cover the flags word, event listeners,
 * script wrappers, lookups from a second thread and runtime start and clean-up.
 */
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BaseObjectTestsFile
{

namespace
{
    // Fixture that has the object system ready before each test body runs.
    class BaseObjectTest : public ::testing::Test
    {
    protected:
        void SetUp() override { EnsureObjectSystemInitialized(); }

        static bool Contains(const dynamic_array<Object*>& objects, const Object* object)
        {
            return std::find(objects.begin(), objects.end(), object) != objects.end();
        }
    };

    // Restores the run-time ID counter after a test moved it.
    class ScopedInstanceIDCounter
    {
    public:
        // The member initializer reads the old counter before the body overwrites it, so the
        // destructor can put it back even when an assertion leaves the test early.
        explicit ScopedInstanceIDCounter(int64_t value) : m_Saved(GetLowestInstanceIDCounter()) { SetLowestInstanceIDCounter(value); }
        ~ScopedInstanceIDCounter() { SetLowestInstanceIDCounter(m_Saved); }

    private:
        int64_t m_Saved;
    };

    struct EventRecord
    {
        void* sender;
        int type;
    };
    // The user data is the vector to append to, so each test collects its events in a list of its
    // own.
    void RecordEvent(void* userData, void* sender, int eventType)
    {
        static_cast<std::vector<EventRecord>*>(userData)->push_back(EventRecord{sender, eventType});
    }
}

TEST_F(BaseObjectTest, ProducedObjectResolvesUntilDestroyed)
{
    FakePersistentManager files;
    // Counts are compared with this starting value rather than with zero, as other objects may be
    // alive already.
    const size_t before = Object::GetLoadedObjectCount();
    TestAsset* asset = Object::Produce<TestAsset>();
    ASSERT_NE(nullptr, asset);
    const int32_t id = asset->GetInstanceID();
    // Run-time objects draw negative, even IDs, while positive ones belong to file objects. The
    // sign is what tells a lookup whether a file could supply the object.
    EXPECT_LT(id, 0);
    EXPECT_EQ(0, id % 2);
    EXPECT_EQ(before + 1, Object::GetLoadedObjectCount());
    EXPECT_EQ(TypeOf<TestAsset>()->GetRuntimeTypeIndex(), asset->GetCachedTypeIndex());
    EXPECT_EQ(TypeOf<TestAsset>(), asset->GetType());

    PPtr<TestAsset> reference(asset);
    EXPECT_EQ(asset, static_cast<TestAsset*>(reference));
    reference->m_Value = 5;
    EXPECT_EQ(5, (*reference).m_Value);
    EXPECT_TRUE(reference.IsValid());

    DestroySingleObject(asset);
    // The reference holds only the ID, so after the destruction it looks in the registry, finds
    // nothing and yields null without touching the freed object.
    EXPECT_EQ(nullptr, static_cast<TestAsset*>(reference));
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
    EXPECT_FALSE(reference.IsValid());
    EXPECT_EQ(before, Object::GetLoadedObjectCount());
    // A run-time object that is gone stays gone: no file is asked.
    EXPECT_EQ(0, files.m_ReadCount);

    // Zero is the null ID, and both ways of removing an object accept a null pointer.
    EXPECT_EQ(nullptr, InstanceIDToObject(0));
    EXPECT_TRUE(PPtr<TestAsset>().IsNull());
    DestroySingleObject(nullptr);
    UnloadObject(nullptr);
}

// A reference names an instance ID, which a file or a command stream can set
// to any object: one of another class resolves to null, a derived one to
// itself.
TEST_F(BaseObjectTest, AReferenceToAnObjectOfAnotherClassResolvesToNull)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    TestDerivedAsset* derived = Object::Produce<TestDerivedAsset>();
    TestSettingsManager* manager = Object::Produce<TestSettingsManager>();
    ASSERT_NE(nullptr, manager);
    // PPtr's constructor takes only a TestAsset pointer, so the manager's ID is planted directly,
    // as a transfer would do it.
    const PPtr<TestAsset> wrong = PPtr<TestAsset>::FromInstanceID(manager->GetInstanceID());
    EXPECT_EQ(nullptr, static_cast<TestAsset*>(wrong));
    // Calling the operator by name yields the raw pointer without dereferencing the null result.
    EXPECT_EQ(nullptr, wrong.operator->());
    EXPECT_EQ(asset, static_cast<TestAsset*>(PPtr<TestAsset>::FromInstanceID(asset->GetInstanceID())));
    EXPECT_EQ(derived, static_cast<TestAsset*>(PPtr<TestAsset>::FromInstanceID(derived->GetInstanceID())));
    // The class check works in one direction: a derived object passes as its base, but a plain
    // TestAsset is not a TestDerivedAsset.
    EXPECT_EQ(nullptr, static_cast<TestDerivedAsset*>(PPtr<TestDerivedAsset>::FromInstanceID(asset->GetInstanceID())));
    DestroySingleObject(asset);
    DestroySingleObject(derived);
    DestroySingleObject(manager);
}

TEST_F(BaseObjectTest, RunTimeIDsStepByMinusTwoFromMinusTwelve)
{
    ScopedInstanceIDCounter counter(-10);
    // The counter holds the last ID handed out and is lowered before use, so from -10 the first
    // result is -12. Produce draws from the same sequence and gets -16 as the third.
    EXPECT_EQ(-12, AllocateNextLowestInstanceID());
    EXPECT_EQ(-14, AllocateNextLowestInstanceID());
    TestAsset* asset = Object::Produce<TestAsset>();
    ASSERT_NE(nullptr, asset);
    EXPECT_EQ(-16, asset->GetInstanceID());
    DestroySingleObject(asset);
}

TEST_F(BaseObjectTest, ExhaustedIDsAreReportedAndNeverWrapIntoTheFileRange)
{
    // Leaves room for exactly one more ID: -2147483646 minus 2 is -2147483648, the lowest 32-bit
    // value. A further step to -2147483650, cut to 32 bits, would come out as 2147483646, a
    // positive number in the range of file objects.
    ScopedInstanceIDCounter counter(int64_t(INT32_MIN) + 2);
    EXPECT_EQ(INT32_MIN, AllocateNextLowestInstanceID());

    ScopedLogCapture capture;
    // Exhaustion yields 0, the null ID, along with a logged message.
    EXPECT_EQ(0, AllocateNextLowestInstanceID());
    EXPECT_TRUE(capture.Contains("instance IDs are exhausted"));

    const int destroyed = TestAsset::s_Destroyed.load();
    const size_t before = Object::GetLoadedObjectCount();
    // The instance is constructed before the ID is known to be unavailable, so it must be
    // destroyed again: the destructor count rises by one and the loaded count stays put.
    EXPECT_EQ(nullptr, Object::Produce<TestAsset>());
    EXPECT_EQ(destroyed + 1, TestAsset::s_Destroyed.load());
    EXPECT_EQ(before, Object::GetLoadedObjectCount());
}

TEST_F(BaseObjectTest, AbstractOrNullTypesProduceNothingAndDrawNoID)
{
    const int64_t counter = GetLowestInstanceIDCounter();
    // The arguments are the target type, the type to produce, the ID (0 draws a run-time one), the
    // memory label and the creation mode.
    EXPECT_EQ(nullptr, Object::Produce(TypeOf<Object>(), TypeOf<TestAbstractAsset>(), 0, kMemBaseObject, kObjectCreationDefault));
    EXPECT_EQ(nullptr, Object::Produce(TypeOf<Object>(), TypeOf<NamedObject>(), 0, kMemBaseObject, kObjectCreationDefault));
    EXPECT_EQ(nullptr, Object::Produce(TypeOf<Object>(), nullptr, 0, kMemBaseObject, kObjectCreationDefault));
    // An unchanged counter shows that the refusal comes before an ID is drawn, so failed requests
    // use none up.
    EXPECT_EQ(counter, GetLowestInstanceIDCounter());
}

TEST_F(BaseObjectTest, AProductOutsideTheTargetTypeIsResetAndDestroyed)
{
    const int resets = TestAsset::s_Resets.load();
    const int destroyed = TestAsset::s_Destroyed.load();
    const size_t before = Object::GetLoadedObjectCount();
    // TestAsset is not a GameManager. The mismatch shows only after the object has been made, so
    // it goes through its reset and is then destroyed, which the two counters confirm.
    Object* wrong = Object::Produce(TypeOf<GameManager>(), TypeOf<TestAsset>(), 0, kMemBaseObject, kObjectCreationDefault);
    EXPECT_EQ(nullptr, wrong);
    EXPECT_EQ(resets + 1, TestAsset::s_Resets.load());
    EXPECT_EQ(destroyed + 1, TestAsset::s_Destroyed.load());
    // It was registered under a drawn ID, which resolves to null now.
    const int32_t drawnID = int32_t(GetLowestInstanceIDCounter());
    // The counter still holds the last ID drawn, which is the one the rejected object had.
    EXPECT_EQ(nullptr, InstanceIDToObject(drawnID));
    EXPECT_EQ(before, Object::GetLoadedObjectCount());

    // A derived class satisfies its base as target.
    Object* derived = Object::Produce(TypeOf<TestAsset>(), TypeOf<TestDerivedAsset>(), 0, kMemBaseObject, kObjectCreationDefault);
    ASSERT_NE(nullptr, derived);
    EXPECT_TRUE(derived->Is<TestAsset>());
    EXPECT_TRUE(derived->Is<NamedObject>());
    EXPECT_FALSE(derived->Is<GameManager>());
    DestroySingleObject(derived);
}

// Default mode registers the object itself, the no-lock mode does so under a lock the caller
// already holds, and the loading mode leaves registration to the caller.
TEST_F(BaseObjectTest, CreationModesDecideWhoRegisters)
{
    // An explicit nonzero ID is used as given. All three objects share it, which works because
    // each is destroyed before the next is made.
    const int32_t id = 1000002;
    TestAsset* byDefault = static_cast<TestAsset*>(Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), id, kMemBaseObject, kObjectCreationDefault));
    ASSERT_NE(nullptr, byDefault);
    EXPECT_EQ(byDefault, Object::IDToPointer(id));
    DestroySingleObject(byDefault);

    Object* noLock;
    {
        // The lock spans the creation alone and is released before the object is looked up and
        // destroyed.
        ObjectCreationLock lock;
        noLock = Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), id, kMemBaseObject, kObjectCreationNoLock);
    }
    ASSERT_NE(nullptr, noLock);
    EXPECT_EQ(noLock, Object::IDToPointer(id));
    DestroySingleObject(noLock);

    // Produced by the loading thread: the loader registers it later.
    Object* loading = Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), id, kMemBaseObject, kObjectCreationLoading);
    ASSERT_NE(nullptr, loading);
    EXPECT_EQ(id, loading->GetInstanceID());
    // The object already carries its ID, but lookups cannot find it until it is registered.
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
    {
        ObjectCreationLock lock;
        // The NoLock variant relies on the lock taken just above.
        EXPECT_TRUE(Object::RegisterInstanceIDNoLock(loading));
    }
    EXPECT_EQ(loading, Object::IDToPointer(id));
    DestroySingleObject(loading);
}

TEST_F(BaseObjectTest, ATakenIDIsRefusedAndItsOwnerStaysResolvable)
{
    const int32_t id = 1000004;
    Object* owner = Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), id, kMemBaseObject, kObjectCreationDefault);
    ASSERT_NE(nullptr, owner);

    {
        ScopedLogCapture capture;
        // Default mode registers during production, so the clash surfaces as a null result and a
        // logged message, and no second object is left over.
        EXPECT_EQ(nullptr, Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), id, kMemBaseObject, kObjectCreationDefault));
        EXPECT_TRUE(capture.Contains("Instance ID 1000004 is already registered to another object"));
    }
    EXPECT_EQ(owner, InstanceIDToObject(id));

    // A loader's duplicate: refused at registration, then destroyed without
    // unregistering the owner.
    Object* duplicate = Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), id, kMemBaseObject, kObjectCreationLoading);
    ASSERT_NE(nullptr, duplicate);
    {
        ScopedLogCapture capture;
        // Loading mode postpones the clash: the duplicate exists with the same ID, and only its
        // registration is refused.
        EXPECT_FALSE(Object::RegisterInstanceID(duplicate));
    }
    // Both objects carry ID 1000004, so removing the registry entry by ID alone would drop the
    // owner. Destruction has to leave an entry that points to another object.
    DestroySingleObject(duplicate);
    EXPECT_EQ(owner, InstanceIDToObject(id));
    dynamic_array<Object*> assets(kMemBaseObject);
    Object::FindObjectsOfType(TypeOf<TestAsset>(), assets);
    EXPECT_EQ(1, std::count(assets.begin(), assets.end(), owner));
    // Counting by ID as well as by pointer shows that the refused duplicate is not listed either.
    EXPECT_EQ(size_t(std::count_if(assets.begin(), assets.end(), [](Object* o) { return o->GetInstanceID() == 1000004; })), 1u);

    // Registering the owner again is harmless.
    EXPECT_TRUE(Object::RegisterInstanceID(owner));
    DestroySingleObject(owner);
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
}

TEST_F(BaseObjectTest, FileObjectsLoadOnDemandUnloadAndDestroyForGood)
{
    FakePersistentManager files;
    files.AddObject("sharedassets0.assets", 5, TypeOf<TestAsset>());
    const int32_t id = files.GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 5);
    EXPECT_EQ(2, id);
    // Asking again for the same path and file ID gives the same instance ID instead of a new one.
    EXPECT_EQ(id, files.GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 5));
    // Availability is answered from what the manager knows about the file, without reading the
    // object; the read count stays 0.
    EXPECT_TRUE(IsObjectAvailable(id));
    EXPECT_EQ(0, files.m_ReadCount);

    PPtr<TestAsset> reference = PPtr<TestAsset>::FromInstanceID(id);
    // Converting the reference to a pointer is what triggers the load.
    TestAsset* loaded = reference;
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(id, loaded->GetInstanceID());
    EXPECT_TRUE(loaded->IsPersistent());
    EXPECT_EQ(int(kPersistentManagerAwakeFromLoadMode), loaded->m_AwakeMode);
    // The object is now registered, so this second dereference is served from memory and the read
    // count remains 1.
    EXPECT_EQ(loaded, reference.ForceLoadPtr());
    EXPECT_EQ(1, files.m_ReadCount);

    // Unloading keeps the file association: the next dereference reads again.
    UnloadObject(loaded);
    // Unloading empties the registry entry, but the ID stays tied to its file; a second read
    // brings the object back under the same ID.
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
    TestAsset* reloaded = reference;
    ASSERT_NE(nullptr, reloaded);
    EXPECT_EQ(id, reloaded->GetInstanceID());
    EXPECT_EQ(2, files.m_ReadCount);
    EXPECT_TRUE(files.m_Unpersisted.empty());

    // Destroying removes it from its file as well.
    DestroySingleObject(reloaded);
    // Destruction, unlike unloading, also tells the manager to forget the ID, so the reference
    // stays null from here on.
    EXPECT_EQ((std::vector<int32_t>{id}), files.m_Unpersisted);
    EXPECT_EQ(nullptr, static_cast<TestAsset*>(reference));
    EXPECT_FALSE(IsObjectAvailable(id));
}

TEST_F(BaseObjectTest, WithoutAPersistentManagerFileIDsResolveToNull)
{
    // The rest holds only with no manager installed, so one left behind by another test stops this
    // one at once.
    ASSERT_EQ(nullptr, GetPersistentManagerPtr());
    EXPECT_EQ(nullptr, InstanceIDToObject(2));
    EXPECT_EQ(nullptr, PreallocateObjectFromPersistentManager(2, true));
    EXPECT_EQ(nullptr, InstanceIDToObjectPartiallyLoadedThreadSafe(2, true));
    EXPECT_FALSE(IsObjectAvailable(2));
    LocalSerializedObjectIdentifier identifier;
    // A nonzero start value proves that the call below really writes the identifier: it must turn
    // 9 into 0.
    identifier.localIdentifierInFile = 9;
    InstanceIDToLocalSerializedObjectIdentifier(2, identifier);
    EXPECT_EQ(0, identifier.localIdentifierInFile);
    EXPECT_EQ(0, LocalSerializedObjectIdentifierToInstanceID(identifier));
}

TEST_F(BaseObjectTest, FindObjectsOfTypeCoversDerivedTypesSortedAndAppends)
{
    FakePersistentManager files;
    files.AddObject("level0", 1, TypeOf<TestAsset>());
    // Resolving the ID loads the object, and only loaded objects can be found by type.
    TestAsset* fromFile = static_cast<TestAsset*>(InstanceIDToObject(files.GetInstanceIDFromPathAndFileID(core::string("level0"), 1)));
    ASSERT_NE(nullptr, fromFile);
    TestAsset* asset = Object::Produce<TestAsset>();
    TestDerivedAsset* derived = Object::Produce<TestDerivedAsset>();
    TestSettingsManager* manager = Object::Produce<TestSettingsManager>();

    dynamic_array<Object*> found(kMemBaseObject);
    // An entry put in beforehand, of a type the search does not match, shows that results are
    // appended and that the sort covers the whole array.
    found.push_back(manager);
    Object::FindObjectsOfType(TypeOf<TestAsset>(), found, true);
    EXPECT_TRUE(Contains(found, asset));
    EXPECT_TRUE(Contains(found, derived));
    EXPECT_TRUE(Contains(found, fromFile));
    EXPECT_TRUE(Contains(found, manager));
    // Strictly rising IDs also rule out an object being listed twice.
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LT(found[i - 1]->GetInstanceID(), found[i]->GetInstanceID());
    // The file object (positive ID) sorts after the run-time ones.
    EXPECT_EQ(fromFile, found.back());

    dynamic_array<int32_t> ids(kMemBaseObject);
    Object::FindInstanceIDsOfType(TypeOf<TestDerivedAsset>(), ids, true);
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), derived->GetInstanceID()));
    EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), asset->GetInstanceID()));

    dynamic_array<Object*> none(kMemBaseObject);
    // A null type matches nothing and leaves the output empty.
    Object::FindObjectsOfType(nullptr, none);
    EXPECT_TRUE(none.empty());

    // IDs of loaded objects are replaced by 0 and the others are kept, so what remains afterwards
    // is what still has to be loaded. No object has the ID -99999998, so it survives.
    int32_t check[] = {asset->GetInstanceID(), -99999998, fromFile->GetInstanceID(), 0};
    Object::CheckInstanceIDsLoaded(check, 4);
    EXPECT_EQ(0, check[0]);
    EXPECT_EQ(-99999998, check[1]);
    EXPECT_EQ(0, check[2]);

    DestroySingleObject(fromFile);
    DestroySingleObject(asset);
    DestroySingleObject(derived);
    DestroySingleObject(manager);
}

TEST_F(BaseObjectTest, FlagsWordHoldsLabelHideFlagsPersistenceAndType)
{
    // The label differs from the kMemBaseObject used by the other tests, so the check cannot pass
    // on a default value.
    Object* object = Object::Produce(TypeOf<TestAsset>(), TypeOf<TestAsset>(), 0, kMemTexture, kObjectCreationDefault);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(kMemTexture, object->GetMemoryLabel());
    EXPECT_EQ(Object::kHideNone, object->GetHideFlags());
    // The hide flags have seven bits: of 0xff only 0x7f is kept, and the eighth bit must not spill
    // into the neighbouring fields.
    object->SetHideFlags(Object::HideFlags(0xff));
    EXPECT_EQ(0x7f, int(object->GetHideFlags()));
    EXPECT_TRUE(object->IsEditorOnlyObject());
    object->SetHideFlags(Object::kDontUnloadUnusedAsset);
    EXPECT_FALSE(object->IsEditorOnlyObject());
    // Label and type index are read again after the writes to show that each setter changes only
    // its own bits.
    EXPECT_EQ(kMemTexture, object->GetMemoryLabel());
    EXPECT_FALSE(object->IsPersistent());
    object->SetIsPersistent(true);
    EXPECT_TRUE(object->IsPersistent());
    object->SetIsPersistent(false);
    EXPECT_EQ(TypeOf<TestAsset>()->GetRuntimeTypeIndex(), object->GetCachedTypeIndex());
    // The script side reads the ID at this offset.
    int32_t id = 0;
    // Reads the ID through the raw offset, as code outside the class would, and copies the bytes
    // so that no pointer of another type is dereferenced.
    std::memcpy(&id, reinterpret_cast<const char*>(object) + Object::GetOffsetOfInstanceIdMember(), sizeof(id));
    EXPECT_EQ(object->GetInstanceID(), id);
    DestroySingleObject(object);
}

TEST_F(BaseObjectTest, DestructionTellsListenersAndClearsTheScriptWrapper)
{
    // Static because the hook is a plain function pointer, which a capturing lambda cannot become.
    // It outlives the test, so it is cleared for repeated runs.
    static std::vector<std::pair<ScriptingObjectPtr, Object*> > s_WrapperUpdates;
    s_WrapperUpdates.clear();
    ObjectScriptingHooks hooks{};
    hooks.acquireStrongHandle = [](ScriptingObjectPtr) -> uint64_t { return 77; };
    hooks.setCachedPtrOnWrapper = [](ScriptingObjectPtr wrapper, Object* native) { s_WrapperUpdates.emplace_back(wrapper, native); };
    SetObjectScriptingHooks(&hooks);
    ScopedManagerContext context;
    TestOtherManager* scriptManager = Object::Produce<TestOtherManager>();
    // The wrapper is updated on destruction only while a script manager occupies this slot.
    SetManagerPtrInContext(ManagerContext::kMonoManager, scriptManager);

    TestAsset* asset = Object::Produce<TestAsset>();
    std::vector<EventRecord> events;
    asset->AddEvent(&RecordEvent, &events);
    asset->AddEvent(&RecordEvent, &events);  // once only
    EXPECT_TRUE(asset->HasEvent(&RecordEvent, &events));
    // Just a recognizable address: the hooks record or ignore it, and nothing may dereference it.
    ScriptingObjectPtr wrapper = reinterpret_cast<ScriptingObjectPtr>(uintptr_t(0x1000));
    asset->SetCachedScriptingObject(wrapper);
    EXPECT_EQ(wrapper, asset->GetCachedScriptingObject());
    // The handle is whatever the acquireStrongHandle hook returned, here 77.
    EXPECT_EQ(77u, asset->GetScriptingHandle().handle);

    DestroySingleObject(asset);
    // A single event proves that the second AddEvent with the same callback and user data had no
    // effect.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(static_cast<void*>(asset), events[0].sender);
    EXPECT_EQ(kWillDestroyEvent, events[0].type);
    ASSERT_EQ(1u, s_WrapperUpdates.size());
    EXPECT_EQ(wrapper, s_WrapperUpdates[0].first);
    // A null native pointer cuts the wrapper's link to the object that is going away.
    EXPECT_EQ(nullptr, s_WrapperUpdates[0].second);

    // Without a script manager the wrapper is left to the script side.
    SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
    TestAsset* other = Object::Produce<TestAsset>();
    other->SetCachedScriptingObject(wrapper);
    DestroySingleObject(other);
    // Still the one update from the first asset.
    EXPECT_EQ(1u, s_WrapperUpdates.size());

    // The hooks are a local variable, so the registered pointer must be withdrawn before the
    // function returns.
    SetObjectScriptingHooks(nullptr);
    DestroySingleObject(scriptManager);
}

namespace
{
    // Counts calls through its user data and ignores the sender and the event type.
    void CountEvent(void* userData, void*, int) { ++*static_cast<int*>(userData); }

    // Removes itself when called and, if asked, adds another listener in its
    // place, which may reuse its storage.
    struct SelfRemovingListener
    {
        Object* object;
        int calls;
        int* replacementCount;
        static void Callback(void* userData, void*, int)
        {
            SelfRemovingListener* self = static_cast<SelfRemovingListener*>(userData);
            ++self->calls;
            // Removing comes before adding, so the slot just given up can be taken by the new
            // listener while the event is still being delivered.
            self->object->RemoveEvent(&Callback, self);
            if (self->replacementCount != nullptr)
                self->object->AddEvent(&CountEvent, self->replacementCount);
        }
    };
}

TEST_F(BaseObjectTest, ListenersMayRemoveThemselvesWhileInvoked)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    int replaced = 0;
    // Two self-removing listeners are registered around a plain counter, which must miss no event
    // when they drop out.
    SelfRemovingListener first{asset, 0, &replaced};
    int counted = 0;
    SelfRemovingListener last{asset, 0, nullptr};
    asset->AddEvent(&SelfRemovingListener::Callback, &first);
    asset->AddEvent(&CountEvent, &counted);
    asset->AddEvent(&SelfRemovingListener::Callback, &last);
    // The first event reaches both self-removing listeners and the counter; the second finds only
    // the counter and the replacement.
    asset->InvokeEvent(kBecameVisibleEvent);
    asset->InvokeEvent(kBecameInvisibleEvent);
    EXPECT_EQ(1, first.calls);
    EXPECT_EQ(1, last.calls);
    EXPECT_EQ(2, counted);
    // A lower bound, because the replacement may or may not be called during the event in which it
    // was added; the second event reaches it in either case.
    EXPECT_GE(replaced, 1);
    EXPECT_FALSE(asset->HasEvent(&SelfRemovingListener::Callback, &first));
    EXPECT_TRUE(asset->HasEvent(&CountEvent, &counted));
    DestroySingleObject(asset);
    // The third call is the will-destroy event sent by the destruction.
    EXPECT_EQ(3, counted);
}

TEST_F(BaseObjectTest, OtherThreadsLookUpUnderTheCreationMutex)
{
    FakePersistentManager files;
    files.AddObject("level0", 7, TypeOf<TestAsset>());
    const int32_t fileID = files.GetInstanceIDFromPathAndFileID(core::string("level0"), 7);

    // Created before the thread starts and destroyed after it ends, so every lookup in between
    // must find it.
    TestAsset* stable = Object::Produce<TestAsset>();
    const int32_t stableID = stable->GetInstanceID();
    std::atomic<bool> done{false};
    // The thread only counts misses; the main thread checks the total after the join.
    std::atomic<int> misses{0};
    std::atomic<Object*> partial{nullptr};
    std::thread reader([&] {
        // Allocates the file object off the main thread. This happens before the loop, so the
        // lookup of fileID in there must succeed from its first round.
        partial = PreallocateObjectFromPersistentManager(fileID, true);
        while (!done.load())
        {
            if (InstanceIDToObjectPartiallyLoadedThreadSafe(stableID, true) != stable)
                ++misses;
            // The partially loaded object is visible to this call, although the registry does not
            // hold it yet.
            if (InstanceIDToObjectPartiallyLoadedThreadSafe(fileID, true) == nullptr)
                ++misses;
        }
    });
    // The main thread keeps creating and destroying objects meanwhile.
    for (int i = 0; i < 2000; ++i)
        DestroySingleObject(Object::Produce<TestAsset>());
    // Must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(0, misses.load());
    ASSERT_NE(nullptr, partial.load());
    // Preallocation alone does not register the object, so an ordinary lookup still misses it.
    EXPECT_EQ(nullptr, Object::IDToPointer(fileID));
    DestroySingleObject(stable);
    // The object never entered the registry, so it is deleted directly instead of through
    // DestroySingleObject.
    delete_object_internal_step2(partial.load());
}

TEST_F(BaseObjectTest, ExecutionRestrictionsReturnThePreviousSet)
{
    // Setting replaces the whole set and returns the old one, so a caller can restore it
    // afterwards, as the second call does.
    const uint32_t original = SetExecutionRestrictions(kDisableSendMessage);
    EXPECT_EQ(uint32_t(kDisableSendMessage), GetExecutionRestrictions());
    EXPECT_EQ(uint32_t(kDisableSendMessage), SetExecutionRestrictions(original));
    EXPECT_EQ(original, GetExecutionRestrictions());
}

TEST_F(BaseObjectTest, RuntimeCleanUpLeavesRegistriesThatRuntimeStartDidNotCreate)
{
    // The registries exist before runtime start (a tool or a test made
    // them); start and clean-up must not pull them from under their objects.
    TestAsset* asset = Object::Produce<TestAsset>();
    // The ID is noted so the object can be looked up again after the clean-up.
    const int32_t id = asset->GetInstanceID();
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
        // A full start and clean-up cycle runs while the asset is alive.
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    }
    // Stops here if the registry is gone, because the lookup below needs it.
    ASSERT_TRUE(Object::IsRegistryInitialized());
    EXPECT_EQ(Object::IDToPointer(id), asset);
    // The type registry has to survive as well, so a class can still be found by name.
    EXPECT_NE(Zelto::Type::FindTypeByName("GameObject"), nullptr);
    DestroySingleObject(asset);
}
} // namespace BaseObjectTestsFile
