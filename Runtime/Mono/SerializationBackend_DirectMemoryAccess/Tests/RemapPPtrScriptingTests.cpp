// Reference remapping of script fields: an A → B functor reaches every
// engine-object reference, in plain fields, collections, nested objects
// and the objects of managed references, and writes back only when asked.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/RemapPPtrScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/TestSupport/RunawayGuard.h"

#include <map>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RemapPPtrScriptingTestsFile
{

using namespace serializationtest;

namespace
{
// Maps one ID to another and records every ID it was asked about.
class MapFunctor : public GenerateIDFunctor
{
public:
    MapFunctor(int32_t from, int32_t to) : m_From(from), m_To(to) {}
    int32_t GenerateInstanceID(int32_t oldInstanceID, TransferMetaFlags metaFlags) override
    {
        asked.push_back(oldInstanceID);
        flags[oldInstanceID] |= metaFlags;
        return oldInstanceID == m_From ? m_To : oldInstanceID;
    }
    std::vector<int32_t> asked;
    std::map<int32_t, TransferMetaFlags> flags;

private:
    int32_t m_From;
    int32_t m_To;
};

// Records each object handed over by the registry visit, its meta flags,
// and how many references the functor had been asked about by then.
class ObjectRecorder : public ManagedObjectCallback
{
public:
    explicit ObjectRecorder(const MapFunctor& functor) : m_Functor(functor) {}
    void VisitManagedObject(ScriptingObjectPtr object, TransferMetaFlags metaFlags) override
    {
        objects.push_back(reinterpret_cast<PelmarObject*>(object));
        flags.push_back(metaFlags);
        askedBefore.push_back(m_Functor.asked.size());
    }
    std::vector<PelmarObject*> objects;
    std::vector<TransferMetaFlags> flags;
    std::vector<size_t> askedBefore;

private:
    const MapFunctor& m_Functor;
};

class RemapScriptSerializationTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        ScriptSerializationTest::SetUp();
        AddRemapPPtrScriptingTraitsToCache();
        SerializationCache::Reset();
        m_Manager = Object::Produce<TestAsset>();
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<NamedObject>(), EngineClass("Object"));
        m_A = Object::Produce<TestAsset>();
        m_B = Object::Produce<TestAsset>();
    }
    void TearDown() override
    {
        DestroySingleObject(m_A);
        DestroySingleObject(m_B);
        Scripting::ClearScriptingWrapperClasses();
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_Manager);
        ScriptSerializationTest::TearDown();
    }

    ZeltoObject* Wrapper(Object* object) const { return reinterpret_cast<ZeltoObject*>(Scripting::ScriptingWrapperFor(object)); }
    static int32_t Id(ZeltoObject* wrapper) { return Scripting::GetInstanceIDFor(reinterpret_cast<ScriptingObjectPtr>(wrapper)); }

    RemapLeaf* Leaf(Object* target) const
    {
        RemapLeaf* leaf = New<RemapLeaf>("RemapLeaf");
        leaf->m_Target = target != nullptr ? Wrapper(target) : nullptr;
        return leaf;
    }

    // A holder referring to A everywhere: directly, in a collection, in a
    // nested leaf, and through a chain of two managed references (the
    // second shared by two fields).
    RemapHolder* Holder()
    {
        RemapHolder* holder = New<RemapHolder>("RemapHolder");
        holder->m_Target = Wrapper(m_A);
        pelmar::ArrayRef<ZeltoObject*> targets = pelmar::ArrayRef<ZeltoObject*>(pelmar_array_new(reinterpret_cast<PelmarClass*>(EngineClass("Object")), 3));
        targets.Set(0, Wrapper(m_A));
        targets.Set(1, nullptr);
        targets.Set(2, Wrapper(m_B));
        holder->m_Targets = targets;
        pelmar::ArrayRef<RemapLeaf*> leaves = pelmar::ArrayRef<RemapLeaf*>(pelmar_array_new(reinterpret_cast<PelmarClass*>(Class("RemapLeaf")), 1));
        leaves.Set(0, Leaf(m_A));
        holder->m_Leaves = leaves;
        RemapLeaf* first = Leaf(m_A);
        RemapLeaf* second = Leaf(m_A);
        first->m_Next = reinterpret_cast<PelmarObject*>(second);
        holder->m_Ref = reinterpret_cast<PelmarObject*>(first);
        holder->m_Again = reinterpret_cast<PelmarObject*>(second);
        return holder;
    }

    void Remap(RemapHolder* holder, MapFunctor& functor, bool writeBack, TransferInstructionFlags flags = kNoTransferInstructionFlags)
    {
        RemapPPtrTransfer remap(flags, writeBack);
        remap.SetGenerateIDFunctor(&functor);
        TransferScriptingObject(remap, reinterpret_cast<ScriptingObjectPtr>(holder), Class("RemapHolder"));
    }

    Object* m_Manager = nullptr;
    Object* m_A = nullptr;
    Object* m_B = nullptr;
};
} // namespace

TEST_F(RemapScriptSerializationTest, WritingBackMapsEveryReferenceToAIncludingInsideManagedReferences)
{
    RemapHolder* holder = Holder();
    MapFunctor functor(m_A->GetInstanceID(), m_B->GetInstanceID());
    Remap(holder, functor, true);

    const int32_t b = m_B->GetInstanceID();
    EXPECT_EQ(Id(holder->m_Target), b);
    EXPECT_EQ(Id(holder->m_Targets[0]), b);
    EXPECT_EQ(holder->m_Targets[1], nullptr);
    EXPECT_EQ(Id(holder->m_Targets[2]), b);
    EXPECT_EQ(Id(holder->m_Leaves[0]->m_Target), b);
    RemapLeaf* first = reinterpret_cast<RemapLeaf*>(holder->m_Ref);
    RemapLeaf* second = reinterpret_cast<RemapLeaf*>(holder->m_Again);
    EXPECT_EQ(Id(first->m_Target), b);
    EXPECT_EQ(Id(second->m_Target), b);
    // The managed references themselves are not replaced.
    EXPECT_EQ(first->m_Next, holder->m_Again);
    // Each referenced object is visited once: A is asked about five times
    // (field, element, nested leaf, two referenced leaves), B once, and
    // the null element once as 0.
    int asksForA = 0;
    for (int32_t id : functor.asked)
        asksForA += id == m_A->GetInstanceID();
    EXPECT_EQ(asksForA, 5);
    // Referenced objects are visited with meta flag 1 pushed.
    EXPECT_NE(functor.flags[m_A->GetInstanceID()] & 1, 0u);
}

TEST_F(RemapScriptSerializationTest, TheManagedObjectCallbackSeesEachReferencedObjectOnceBeforeItsReferences)
{
    // A cycle between the two referenced leaves: visited without de-duplication
    // it would never end.
    ScopedRunawayGuard guard("a remap of a reference graph with a cycle", size_t(256) << 20, std::chrono::seconds(60));
    RemapHolder* holder = Holder();
    RemapLeaf* second = reinterpret_cast<RemapLeaf*>(holder->m_Again);
    second->m_Next = holder->m_Ref;
    MapFunctor functor(m_A->GetInstanceID(), m_B->GetInstanceID());
    ObjectRecorder recorder(functor);
    RemapPPtrTransfer remap(kNoTransferInstructionFlags, true);
    remap.SetGenerateIDFunctor(&functor);
    remap.SetManagedObjectCallback(&recorder);
    TransferScriptingObject(remap, reinterpret_cast<ScriptingObjectPtr>(holder), Class("RemapHolder"));

    EXPECT_EQ(recorder.objects, (std::vector<PelmarObject*>{holder->m_Ref, holder->m_Again}));
    for (TransferMetaFlags flags : recorder.flags)
        EXPECT_NE(flags & 1, 0u);
    // The holder's own fields ask five times; each leaf is handed over
    // before its own reference is asked about.
    EXPECT_EQ(recorder.askedBefore, (std::vector<size_t>{5, 6}));
    EXPECT_EQ(functor.asked.size(), 7u);
    EXPECT_EQ(Id(reinterpret_cast<RemapLeaf*>(holder->m_Ref)->m_Target), m_B->GetInstanceID());
}

TEST_F(RemapScriptSerializationTest, WithoutWriteBackEveryReferenceStays)
{
    RemapHolder* holder = Holder();
    MapFunctor functor(m_A->GetInstanceID(), m_B->GetInstanceID());
    Remap(holder, functor, false);

    const int32_t a = m_A->GetInstanceID();
    EXPECT_EQ(Id(holder->m_Target), a);
    EXPECT_EQ(Id(holder->m_Targets[0]), a);
    EXPECT_EQ(Id(holder->m_Leaves[0]->m_Target), a);
    EXPECT_EQ(Id(reinterpret_cast<RemapLeaf*>(holder->m_Ref)->m_Target), a);
    EXPECT_FALSE(functor.asked.empty());
}

TEST_F(RemapScriptSerializationTest, AFullRemapGivesANullCurveADefaultObjectAndLeavesPlainValues)
{
    RemapHolder* holder = Holder();
    holder->m_Plain = 17;
    MapFunctor functor(0, 0);
    Remap(holder, functor, true, kTransferSerializedFile);
    EXPECT_NE(holder->m_Curve, nullptr);
    EXPECT_EQ(holder->m_Plain, 17);
}

TEST_F(RemapScriptSerializationTest, WritingBackGivesANullCollectionAnEmptyArrayAndAVisitKeepsItNull)
{
    struct Case { bool writeBack; bool expectArray; };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        RemapHolder* holder = Holder();
        holder->m_Targets = pelmar::ArrayRef<ZeltoObject*>(nullptr);
        holder->m_Leaves = pelmar::ArrayRef<RemapLeaf*>(nullptr);
        MapFunctor functor(m_A->GetInstanceID(), m_B->GetInstanceID());
        Remap(holder, functor, c.writeBack);
        SCOPED_TRACE(c.writeBack ? "write-back" : "visit only");
        EXPECT_EQ(!holder->m_Targets.IsNull(), c.expectArray);
        EXPECT_EQ(!holder->m_Leaves.IsNull(), c.expectArray);
        if (c.expectArray)
        {
            EXPECT_EQ(holder->m_Targets.Length(), 0u);
            EXPECT_EQ(holder->m_Leaves.Length(), 0u);
        }
        // The other references are still remapped.
        EXPECT_EQ(Id(holder->m_Target), c.writeBack ? m_B->GetInstanceID() : m_A->GetInstanceID());
    }
}
} // namespace RemapPPtrScriptingTestsFile
