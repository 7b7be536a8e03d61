// The script holder of a behaviour script component: binding to an asset or
// a class, the two-half transfer (engine half "m_Script", script half the
// instance's fields) in every binary kind, the rebuild after the script
// class changed (values kept by name through the safe read), method calls,
// and a component whose script class is gone.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/RemapPPtrScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptAssetSupport.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SerializableManagedRefTestsFile
{

using serializationtest::HolderScriptV1;
using serializationtest::HolderScriptV2;

namespace
{
// Maps one instance ID to another and hands back other IDs unchanged, so a remap that uses it can
// redirect one asset reference without disturbing the rest of the object.
class IdentityFunctor : public GenerateIDFunctor
{
public:
    IdentityFunctor(int32_t from, int32_t to) : m_From(from), m_To(to) {}
    int32_t GenerateInstanceID(int32_t oldInstanceID, TransferMetaFlags) override { return oldInstanceID == m_From ? m_To : oldInstanceID; }

private:
    int32_t m_From;
    int32_t m_To;
};

// Fixture that owns the objects a test makes and carries one written object between calls: Write
// fills m_Tree and m_Bytes together, and StreamedRead and SafeRead consume them. A read therefore
// needs an earlier Write, and a second Write replaces what the first one left.
class ScriptHolderTest : public serializationtest::ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        // The helpers below make objects with Object::Produce, so the object system is brought up
        // before anything else.
        EnsureObjectSystemInitialized();
        ScriptSerializationTest::SetUp();
        UseBinaryKinds();
    }
    void TearDown() override
    {
        // Clean-up runs in the reverse order of SetUp: first the objects, then the base fixture.
        // Objects are destroyed in the order they were kept, so an asset made before its behaviour
        // also goes before it.
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Tree = TypeTree();
        ScriptSerializationTest::TearDown();
    }

    // Takes over the object: TearDown destroys it, so a test must not destroy a kept object itself
    // or keep it twice.
    template<class T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    MonoScript* Asset(ScriptingClassPtr klass) { return Keep(serializationtest::NewScriptAsset(klass)); }
    RediZizudezor* Behaviour()
    {
        // The behaviour comes back reset but unbound: no script and no instance until a test binds
        // it or reads data into it.
        RediZizudezor* behaviour = Keep(Object::Produce<RediZizudezor>());
        behaviour->Reset();
        return behaviour;
    }
    // A component bound to the asset through its holder.
    RediZizudezor* Bound(MonoScript* asset)
    {
        RediZizudezor* behaviour = Behaviour();
        // Going through the holder builds the instance as well. Setting the script on the
        // behaviour itself, as one test below does, records the asset and makes no instance.
        behaviour->GetManagedRef().SetScript(behaviour, PPtr<MonoScript>(asset), nullptr);
        return behaviour;
    }
    template<class T>
    static T* Fields(RediZizudezor* behaviour)
    {
        // An unchecked cast: T must mirror the layout of the instance's class, so tests check the
        // class first where it is in doubt. The result points into the current instance and must
        // be fetched again once a release or rebuild has replaced it.
        return reinterpret_cast<T*>(behaviour->GetInstance());
    }

    // The whole object, both halves: its layout and its streamed bytes.
    void Write(RediZizudezor* behaviour)
    {
        // The tree is emptied first so that nodes of an earlier Write cannot make TreeHas find
        // stale names. The generator and the writer then run over the same object in the same
        // state, which is what makes the tree describe exactly the bytes stored after it.
        m_Tree = TypeTree();
        GenerateTypeTreeTransfer generator(m_Tree, kNoTransferInstructionFlags, behaviour, sizeof(RediZizudezor));
        behaviour->VirtualRedirectTransfer(generator);
        StreamedBinaryWrite writer;
        behaviour->VirtualRedirectTransfer(writer);
        m_Bytes.assign(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }
    void StreamedRead(RediZizudezor* behaviour)
    {
        // The streamed form carries no layout, and m_Tree is not consulted. The reading class must
        // have the same fields in the same order as the written one; for a changed class use
        // SafeRead.
        StreamedBinaryRead reader(m_Bytes.data(), m_Bytes.size());
        behaviour->VirtualRedirectTransfer(reader);
    }
    bool SafeRead(RediZizudezor* behaviour)
    {
        // Pairs the bytes with the tree of the same Write, so stored fields are found by name. The
        // result tells whether the reader failed, not whether each stored field found a place.
        SafeBinaryRead reader(m_Tree, m_Bytes.data(), m_Bytes.size());
        behaviour->VirtualRedirectTransfer(reader);
        return !reader.HasFailed();
    }
    // A component of version 1 with m_Kept 7, m_Retyped 3 and m_Removed 9,
    // written whole.
    RediZizudezor* WrittenVersionOne(MonoScript* asset)
    {
        RediZizudezor* behaviour = Bound(asset);
        HolderScriptV1* fields = Fields<HolderScriptV1>(behaviour);
        fields->m_Kept = 7;
        fields->m_Retyped = 3;
        fields->m_Removed = 9;
        // m_Calls is not a serialized field. The 4 is there so that a 0 after reading proves the
        // value was not carried over.
        fields->m_Calls = 4;
        Write(behaviour);
        return behaviour;
    }
    bool TreeHas(const char* name) const
    {
        // Looks at the direct children of the root and no deeper. That is enough for both halves,
        // because script fields stand beside the engine fields and not under a node of their own.
        for (TypeTreeIterator child = m_Tree.Root().Children(); !child.IsNull(); child = child.Next())
            if (std::string(child.Name()) == name)
                return true;
        return false;
    }

    std::vector<Object*> m_Objects;
    TypeTree m_Tree;
    std::vector<uint8_t> m_Bytes;
};
} // namespace

// The state before binding is a valid one to query: names are empty, the type is -1, and method
// lookups and calls answer null or false without needing an instance.
TEST_F(ScriptHolderTest, AnUnboundHolderHasNoNameNoOrderAndNoType)
{
    RediZizudezor* behaviour = Behaviour();
    SerializableManagedRef& holder = behaviour->GetManagedRef();
    EXPECT_EQ(holder.GetScriptFullClassName(), core::string());
    EXPECT_EQ(holder.GetScriptClassName(), core::string());
    EXPECT_EQ(holder.GetExecutionOrder(), 0);
    EXPECT_EQ(holder.GetScriptType(), -1);
    EXPECT_EQ(holder.GetClass(), nullptr);
    EXPECT_EQ(holder.FindMethod(behaviour, "Poke"), nullptr);
    EXPECT_FALSE(holder.CallMethod(*behaviour, "Poke"));
}

TEST_F(ScriptHolderTest, BindingAnAssetMakesTheInstanceAndTheSameAssetAgainRebuildsNothing)
{
    MonoScript* asset = Asset(Class("HolderScriptV1"));
    RediZizudezor* behaviour = Bound(asset);
    SerializableManagedRef& holder = behaviour->GetManagedRef();
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(scripting_object_get_class(behaviour->GetInstance()), Class("HolderScriptV1"));
    // The link runs both ways: the behaviour holds the instance, and the instance's wrapper leads
    // back to the behaviour.
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(behaviour->GetInstance()), behaviour);
    EXPECT_EQ(holder.GetScriptFullClassName(), core::string("Tavrin.Tests.HolderScriptV1"));
    EXPECT_EQ(holder.GetScriptClassName(), core::string("HolderScriptV1"));
    EXPECT_EQ(holder.GetScriptType(), kScriptTypeBehaviour);

    // A marker value. Had the second SetScript made a new instance, the pointer would differ or
    // the 5 would be back to 0.
    Fields<HolderScriptV1>(behaviour)->m_Kept = 5;
    const ScriptingObjectPtr instance = behaviour->GetInstance();
    holder.SetScript(behaviour, PPtr<MonoScript>(asset), nullptr);
    EXPECT_EQ(behaviour->GetInstance(), instance);
    EXPECT_EQ(Fields<HolderScriptV1>(behaviour)->m_Kept, 5);

    // Releasing clears the instance and the cache and keeps the asset.
    holder.ReleaseMonoInstance(behaviour);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(holder.GetScriptCache(), nullptr);
    EXPECT_EQ(holder.GetScript().GetInstanceID(), asset->GetInstanceID());
}

TEST_F(ScriptHolderTest, BindingAClassWithoutAScriptAssetBuildsFromTheClassAlone)
{
    RediZizudezor* behaviour = Behaviour();
    behaviour->GetManagedRef().SetClass(behaviour, Class("HolderScriptV2"), nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(scripting_object_get_class(behaviour->GetInstance()), Class("HolderScriptV2"));
    // With no asset to ask, the holder takes the full name from the class itself.
    EXPECT_TRUE(behaviour->GetScript().IsNull());
    EXPECT_EQ(behaviour->GetManagedRef().GetScriptFullClassName(), core::string("Tavrin.Tests.HolderScriptV2"));
    // A null class changes nothing.
    behaviour->GetManagedRef().SetClass(behaviour, nullptr, nullptr);
    EXPECT_EQ(scripting_object_get_class(behaviour->GetInstance()), Class("HolderScriptV2"));
}

TEST_F(ScriptHolderTest, BothHalvesRoundTripThroughTheStreamedForm)
{
    MonoScript* asset = Asset(Class("HolderScriptV1"));
    WrittenVersionOne(asset);
    EXPECT_TRUE(TreeHas("m_Script"));
    EXPECT_TRUE(TreeHas("m_Name"));
    EXPECT_TRUE(TreeHas("m_Kept"));
    EXPECT_TRUE(TreeHas("m_Removed"));
    EXPECT_FALSE(TreeHas("m_Calls"));

    // The reader starts unbound on purpose. Reading m_Script from the engine half binds the asset
    // and makes the instance, and the script half then has somewhere to land.
    RediZizudezor* read = Behaviour();
    StreamedRead(read);
    EXPECT_EQ(read->GetScript().GetInstanceID(), asset->GetInstanceID());
    ASSERT_NE(read->GetInstance(), nullptr);
    ASSERT_EQ(scripting_object_get_class(read->GetInstance()), Class("HolderScriptV1"));
    HolderScriptV1* back = Fields<HolderScriptV1>(read);
    EXPECT_EQ(back->m_Kept, 7);
    EXPECT_EQ(back->m_Retyped, 3);
    EXPECT_EQ(back->m_Removed, 9);
    EXPECT_EQ(back->m_Calls, 0);

    // Reading the same asset again keeps the instance and reads into it.
    const ScriptingObjectPtr instance = read->GetInstance();
    // Changing the value to 1 makes the second read visible: 7 comes back only if the fields were
    // really read again. The pointer taken earlier stays usable because the instance is the same.
    back->m_Kept = 1;
    StreamedRead(read);
    EXPECT_EQ(read->GetInstance(), instance);
    EXPECT_EQ(back->m_Kept, 7);

    // The safe read of the same data gives the same values.
    RediZizudezor* safe = Behaviour();
    EXPECT_TRUE(SafeRead(safe));
    ASSERT_NE(safe->GetInstance(), nullptr);
    EXPECT_EQ(Fields<HolderScriptV1>(safe)->m_Kept, 7);
    EXPECT_EQ(Fields<HolderScriptV1>(safe)->m_Removed, 9);
}

TEST_F(ScriptHolderTest, DataWrittenWithoutAnInstanceReadsOnlyTheEngineHalf)
{
    // Written while the class was missing: the asset is recorded, no
    // instance exists, so no script half is stored.
    MonoScript* asset = Asset(Class("HolderScriptV1"));
    RediZizudezor* written = Behaviour();
    // Set on the behaviour and not through the holder, so the asset is recorded without building
    // an instance.
    written->SetScript(PPtr<MonoScript>(asset));
    Write(written);
    EXPECT_FALSE(TreeHas("m_Kept"));

    RediZizudezor* read = Behaviour();
    StreamedBinaryRead reader(m_Bytes.data(), m_Bytes.size());
    read->VirtualRedirectTransfer(reader);
    // Binding the asset gives this behaviour an instance although the bytes end after the engine
    // half. Reading its fields from there would run past the end, so this shows that the script
    // half was skipped and m_Kept kept its default of 0.
    EXPECT_FALSE(reader.GetCachedReader().IsOutOfBounds());
    ASSERT_NE(read->GetInstance(), nullptr);
    EXPECT_EQ(Fields<HolderScriptV1>(read)->m_Kept, 0);
}

TEST_F(ScriptHolderTest, ARebuildAfterTheScriptClassChangedKeepsTheValuesByName)
{
    MonoScript* asset = Asset(Class("HolderScriptV1"));
    // Leaves the old values 7, 3 and 9 in m_Bytes and the version 1 layout in m_Tree. They must be
    // written before the rebuild, which replaces the instance holding them.
    RediZizudezor* behaviour = WrittenVersionOne(asset);

    // The asset's class became version 2: added m_Added, dropped m_Removed,
    // m_Retyped now a float, fields reordered.
    asset->Rebuild(Class("HolderScriptV2"));
    // The rebuild makes a fresh version 2 instance but does not carry values over, hence the 0 in
    // m_Kept below. Restoring them is the job of the safe read that follows.
    behaviour->GetManagedRef().RebuildMonoInstanceFromScriptChange(behaviour, Class("HolderScriptV2"), nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    ASSERT_EQ(scripting_object_get_class(behaviour->GetInstance()), Class("HolderScriptV2"));
    HolderScriptV2* after = Fields<HolderScriptV2>(behaviour);
    // Set before the read because the stored layout has no m_Added: the 11 must survive. The
    // stored 7 goes to m_Kept wherever it now stands, the integer 3 becomes 3.0f in m_Retyped, and
    // the 9 of m_Removed finds no field.
    after->m_Added = 11;
    EXPECT_EQ(after->m_Kept, 0);

    EXPECT_TRUE(SafeRead(behaviour));
    // The data names the asset already bound, so the read fills the rebuilt instance and does not
    // replace it. That also keeps the pointer in after valid.
    EXPECT_EQ(Fields<HolderScriptV2>(behaviour), after);
    EXPECT_EQ(after->m_Kept, 7);
    EXPECT_FLOAT_EQ(after->m_Retyped, 3.0f);
    EXPECT_EQ(after->m_Added, 11);
    EXPECT_EQ(behaviour->GetScript().GetInstanceID(), asset->GetInstanceID());
}

TEST_F(ScriptHolderTest, CallMethodAnswersWhetherTheMethodRanWithoutThrowing)
{
    RediZizudezor* behaviour = Bound(Asset(Class("HolderScriptV1")));
    SerializableManagedRef& holder = behaviour->GetManagedRef();
    struct Case
    {
        const char* name;
        bool expected;
        int calls;
        int exceptions;
    };
    // The counts are running totals on one behaviour and one log, so the order of the rows
    // matters. Poke raises m_Calls to 1; Fail throws, logs once and leaves it at 1; the unknown
    // name adds neither a call nor a log line.
    const Case cases[] = {
        {"Poke", true, 1, 0},
        {"Fail", false, 1, 1},
        {"NoSuchMethod", false, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holder.CallMethod(*behaviour, c.name), c.expected);
        EXPECT_EQ(Fields<HolderScriptV1>(behaviour)->m_Calls, c.calls);
        // Logged once per throw (this log handler sees exceptions as errors).
        EXPECT_EQ(CountLines(LogType_Error, "holder script failed"), c.exceptions);
    }
    // The method overload answers the same.
    ScriptingMethodPtr fail = holder.FindMethod(behaviour, "Fail");
    ASSERT_NE(fail, nullptr);
    EXPECT_FALSE(holder.CallMethod(*behaviour, fail));
    EXPECT_TRUE(holder.CallMethod(*behaviour, holder.FindMethod(behaviour, "Poke")));
    EXPECT_EQ(Fields<HolderScriptV1>(behaviour)->m_Calls, 2);
    // Without an instance nothing is found or called.
    holder.ReleaseMonoInstance(behaviour);
    EXPECT_EQ(holder.FindMethod(behaviour, "Poke"), nullptr);
    // The method pointer was found before the release and is not null, so it is the missing
    // instance that makes the call answer false.
    EXPECT_FALSE(holder.CallMethod(*behaviour, fail));
}

TEST_F(ScriptHolderTest, ABehaviourWhoseScriptClassIsGoneKeepsItsAssetAndReadsNoFields)
{
    MonoScript* written = Asset(Class("HolderScriptV1"));
    RediZizudezor* source = Bound(written);
    Fields<HolderScriptV1>(source)->m_Kept = 7;
    Write(source);

    // The data names an asset whose class no longer exists.
    MonoScript* gone = Asset(nullptr);
    // The asset has no class, so binding succeeds without making an instance. The name asked for
    // below comes from the names stored in the asset.
    RediZizudezor* behaviour = Bound(gone);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(behaviour->GetScript().GetInstanceID(), gone->GetInstanceID());
    EXPECT_EQ(behaviour->GetManagedRef().GetScriptFullClassName(), core::string("Tavrin.Tests.Gone"));
    EXPECT_FALSE(behaviour->GetManagedRef().CallMethod(*behaviour, "Poke"));

    // Written, it has only the engine half.
    Write(behaviour);
    EXPECT_TRUE(TreeHas("m_Script"));
    EXPECT_FALSE(TreeHas("m_Kept"));

    // The stored fields of the old class meet no instance: they are passed over.
    Write(source);
    // The source had to be written again first, because writing the other behaviour replaced the
    // tree and bytes. Now the asset loses its class while the stored data still holds m_Kept.
    written->Rebuild(nullptr);
    RediZizudezor* read = Behaviour();
    // Passing over fields without a target is not a failure: the read still reports success and
    // the asset reference still arrives.
    EXPECT_TRUE(SafeRead(read));
    EXPECT_EQ(read->GetScript().GetInstanceID(), written->GetInstanceID());
    EXPECT_EQ(read->GetInstance(), nullptr);
}

TEST_F(ScriptHolderTest, ARemapThatWritesBackRebindsTheHolderToTheRemappedAsset)
{
    MonoScript* first = Asset(Class("HolderScriptV1"));
    MonoScript* second = Asset(Class("HolderScriptV2"));
    RediZizudezor* behaviour = Bound(first);
    IdentityFunctor functor(first->GetInstanceID(), second->GetInstanceID());
    // The visit must come first, while the holder still refers to the first asset. The functor
    // answers with the second ID in both rounds, but only the write-back stores it.
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack ? "write-back" : "visit only");
        RemapPPtrTransfer remap(kNoTransferInstructionFlags, writeBack);
        remap.SetGenerateIDFunctor(&functor);
        behaviour->VirtualRedirectTransfer(remap);
        MonoScript* expected = writeBack ? second : first;
        EXPECT_EQ(behaviour->GetScript().GetInstanceID(), expected->GetInstanceID());
        ASSERT_NE(behaviour->GetInstance(), nullptr);
        // A changed reference alone would leave an instance of the old class behind. The check on
        // the class shows that the holder rebuilt the instance for the second asset.
        EXPECT_EQ(scripting_object_get_class(behaviour->GetInstance()), expected->GetClass());
    }
}

namespace
{
// The general holder, as a script-carrying object other than a behaviour
// would have it.
class PlainHolder final : public ObjectStoredSerializableManagedRef
{
};
} // namespace

TEST_F(ScriptHolderTest, APlainClassIsAValidScriptTypeForTheHolderButNotForABehaviour)
{
    PlainHolder plain;
    RediZizudezor* behaviour = Behaviour();
    SerializableManagedRef& behaviourHolder = behaviour->GetManagedRef();
    struct Case
    {
        int32_t type;
        bool plain;
        bool behaviour;
    };
    // Types 0 to 2 suit both holders, -2 and 3 the general one alone, and the other negative
    // values neither. Among those is -1, the type an unbound holder reports.
    const Case cases[] = {{-2, true, false}, {-1, false, false}, {-4, false, false}, {-7, false, false},
                          {0, true, true},   {1, true, true},    {2, true, true},    {3, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Both holders are asked with the same behaviour, so a differing answer comes from the
        // holder and not from the object passed in.
        EXPECT_EQ(plain.IsValidScriptType(behaviour, c.type), c.plain);
        EXPECT_EQ(behaviourHolder.IsValidScriptType(behaviour, c.type), c.behaviour);
    }
}
} // namespace SerializableManagedRefTestsFile
