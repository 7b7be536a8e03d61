// Managed references through the streamed kinds: ids and the registry
// block written after the fields, shared objects and cycles brought back,
// and streams that lie about ids, counts and the block's end.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ManagedReferencesRegistry.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/TestSupport/RunawayGuard.h"

#include <cstddef>
#include <cstring>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ManagedReferencesStreamedTestsFile
{

using namespace serializationtest;

namespace
{
// Builds a stream by hand: 32-bit words and engine strings.
struct StreamBuilder
{
    std::vector<uint8_t> bytes;
    StreamBuilder& Int(int32_t value)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    StreamBuilder& Str(const std::string& text)
    {
        Int(int32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    StreamBuilder& Type(const std::string& name) { return Str(name.empty() ? "" : name).Str(name.empty() ? "" : kNamespace).Str(name.empty() ? "" : kAssemblyFileName); }
    StreamBuilder& End() { return Str("Terminus").Str("ZeltoEngine.DMAT").Str("FAKE_ASM"); }
};

class ManagedReferencesStreamedTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        AddCommonTransferFunctionsToScriptingTraitsCache();
        SerializationCache::Reset();
    }

    RefNode* Node(int32_t value) const { return NewRefNode(value); }
    static PelmarArray* Objects(int count) { return NewObjectArray(count); }
    static PelmarObject* O(RefNode* node) { return reinterpret_cast<PelmarObject*>(node); }
    static RefNode* R(PelmarObject* object) { return reinterpret_cast<RefNode*>(object); }
    static PelmarObject* At(pelmar::ArrayRef<PelmarObject*> array, int index) { return array[size_t(index)]; }

    std::vector<uint8_t> Write(RefNode* node)
    {
        StreamedBinaryWrite writer;
        TransferScriptingObject(writer, reinterpret_cast<ScriptingObjectPtr>(node), Class("RefNode"));
        return std::vector<uint8_t>(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }
    RefNode* Read(const std::vector<uint8_t>& bytes, RefNode* into = nullptr)
    {
        RefNode* node = into != nullptr ? into : New<RefNode>("RefNode");
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        TransferScriptingObject(reader, reinterpret_cast<ScriptingObjectPtr>(node), Class("RefNode"));
        m_Unresolved = ManagedReferencesRegistry::IsReferencedTypeUnresolved(&reader);
        return node;
    }
    bool m_Unresolved = false;
};
} // namespace

TEST_F(ManagedReferencesStreamedTest, ANullReferenceWritesOneNullEntryAndTheEndTriple)
{
    RefNode* root = Node(5);
    // m_Value, m_Next (null: id 0), m_Others (count 0), m_Typed (null: id 0
    // again), then the block: version 1, entry 0 of an empty type, the end.
    const std::vector<uint8_t> expected = StreamBuilder().Int(5).Int(0).Int(0).Int(0).Int(1).Type("").End().bytes;
    EXPECT_EQ(Write(root), expected);
    // A class without managed references writes no block.
    Linked* linked = New<Linked>("Linked");
    StreamedBinaryWrite writer;
    TransferScriptingObject(writer, reinterpret_cast<ScriptingObjectPtr>(linked), Class("Linked"));
    EXPECT_EQ(writer.GetBuffer().size(), 4u);
}

TEST_F(ManagedReferencesStreamedTest, SharedObjectsAreWrittenOnceAndReadAsOne)
{
    RefNode* root = Node(1);
    RefNode* a = Node(2);
    RefNode* b = Node(3);
    root->m_Next = O(a);
    PelmarArray* others = Objects(3);
    root->m_Others = pelmar::ArrayRef<PelmarObject*>(others);
    root->m_Others.Set(0, O(a));
    root->m_Others.Set(2, O(b));
    const std::vector<uint8_t> bytes = Write(root);
    // Ids in order of first registration: a 0, null 1, b 2.
    const std::vector<uint8_t> fields = StreamBuilder().Int(1).Int(0).Int(3).Int(0).Int(1).Int(2).Int(1).bytes;
    ASSERT_GE(bytes.size(), fields.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + fields.size()), fields);

    RefNode* copy = Read(bytes);
    EXPECT_FALSE(m_Unresolved);
    ASSERT_NE(copy->m_Next, nullptr);
    EXPECT_NE(copy->m_Next, O(a));
    EXPECT_EQ(R(copy->m_Next)->m_Value, 2);
    ASSERT_EQ(copy->m_Others.Length(), 3u);
    EXPECT_EQ(At(copy->m_Others, 0), copy->m_Next);
    EXPECT_EQ(At(copy->m_Others, 1), nullptr);
    ASSERT_NE(At(copy->m_Others, 2), nullptr);
    EXPECT_EQ(R(At(copy->m_Others, 2))->m_Value, 3);
    EXPECT_EQ(CountLines(LogType_Error), 0);
}

TEST_F(ManagedReferencesStreamedTest, SelfAndMutualCyclesRoundTrip)
{
    // Without de-duplication a cycle is written without end.
    ScopedRunawayGuard guard("a streamed round trip of a reference graph with cycles", size_t(256) << 20, std::chrono::seconds(60));
    RefNode* copy = Read(Write(NewCyclicRefGraph()));
    RefNode* selfCopy = R(copy->m_Next);
    ASSERT_NE(selfCopy, nullptr);
    EXPECT_EQ(selfCopy->m_Value, 2);
    EXPECT_EQ(selfCopy->m_Next, copy->m_Next);
    RefNode* bCopy = R(At(copy->m_Others, 0));
    ASSERT_NE(bCopy, nullptr);
    RefNode* cCopy = R(bCopy->m_Next);
    ASSERT_NE(cCopy, nullptr);
    EXPECT_EQ(bCopy->m_Value, 3);
    EXPECT_EQ(cCopy->m_Value, 4);
    EXPECT_EQ(R(cCopy->m_Next), bCopy);
}

TEST_F(ManagedReferencesStreamedTest, AClassThatNoLongerExistsLeavesEveryReferenceUnchanged)
{
    RefNode* before = Node(99);
    RefNode* into = Node(0);
    into->m_Next = O(before);
    const std::vector<uint8_t> bytes =
        StreamBuilder().Int(7).Int(0).Int(0).Int(ManagedReferencesRegistry::kNoReference).Int(1).Type("Vanished").End().bytes;
    Read(bytes, into);
    EXPECT_TRUE(m_Unresolved);
    EXPECT_EQ(into->m_Value, 7);
    EXPECT_EQ(into->m_Next, O(before));
}

// The cases below are streams no writer makes; each must read without a
// crash, an allocation the stream cannot back, or a loop without end.
TEST_F(ManagedReferencesStreamedTest, HostileStreamsReadSafely)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool nextFilled;  // m_Next receives the first entry's object
    };
    const Case cases[] = {
        // An id far beyond the entries read: the field gets null, and the
        // table is not grown to the id.
        {"huge id", StreamBuilder().Int(1).Int(0x7FFFFFF0).Int(0).Int(-1).Int(1).Type("RefNode").Int(5).Int(-1).Int(0).Int(-1).End().bytes,
         false},
        // Negative ids other than -1 record nothing.
        {"negative id", StreamBuilder().Int(1).Int(-7).Int(0).Int(-1).Int(1).End().bytes, false},
        // A block without its end entry stops with the data.
        {"no end entry", StreamBuilder().Int(1).Int(0).Int(0).Int(-1).Int(1).Type("RefNode").Int(5).Int(-1).Int(0).Int(-1).bytes, true},
        {"only a version", StreamBuilder().Int(1).Int(0).Int(0).Int(-1).Int(1).bytes, false},
        {"no block", StreamBuilder().Int(1).Int(0).Int(0).Int(-1).bytes, false},
        // A collection count the stream cannot hold reads as empty.
        {"huge id count", StreamBuilder().Int(1).Int(-1).Int(0x7FFFFFFF).Int(0).bytes, false},
        // An entry of a class that cannot be a referenced object is null.
        {"value type entry", StreamBuilder().Int(1).Int(0).Int(0).Int(-1).Int(1).Type("Inner").Int(1).Int(2).End().bytes, false},
        // An entry whose class does not fit the field is not stored.
        {"wrong class", StreamBuilder().Int(1).Int(-1).Int(0).Int(0).Int(1).Type("RefNode").Int(5).Int(-1).Int(0).Int(-1).End().bytes, false},
        // A stored assembly is a name, never a path.
        {"assembly path", StreamBuilder().Int(1).Int(0).Int(0).Int(-1).Int(1).Str("RefNode").Str(kNamespace).Str(std::string("../") + kAssemblyFileName).End().bytes,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RefNode* node = Read(c.bytes);
        EXPECT_EQ(node->m_Value, 1);
        EXPECT_EQ(node->m_Typed, nullptr);
        if (c.nextFilled)
        {
            ASSERT_NE(node->m_Next, nullptr);
            EXPECT_EQ(R(node->m_Next)->m_Value, 5);
        }
        else
            EXPECT_EQ(node->m_Next, nullptr);
    }
}

TEST_F(ManagedReferencesStreamedTest, RegistryGivesIdsOnceAndGrowsOnlyWithEntriesRead)
{
    int transfer = 0;
    ManagedReferencesRegistry registry(&transfer);
    EXPECT_EQ(ManagedReferencesRegistry::For(&transfer), &registry);
    EXPECT_EQ(registry.GetVersion(), 1);
    RefNode* a = Node(1);
    RefNode* b = Node(2);
    // Writing: first registration gives the next id; null gets one too.
    EXPECT_EQ(registry.RegisterReference(reinterpret_cast<ScriptingObjectPtr>(a)), 0);
    EXPECT_EQ(registry.RegisterReference(nullptr), 1);
    EXPECT_EQ(registry.RegisterReference(reinterpret_cast<ScriptingObjectPtr>(a)), 0);
    EXPECT_EQ(registry.RegisterReference(reinterpret_cast<ScriptingObjectPtr>(b)), 2);
    EXPECT_EQ(registry.RegisterReference(nullptr), 1);
    EXPECT_EQ(registry.GetObjectCount(), 3u);

    // Reading: a far id does not grow the table; entries fill it in order.
    int readTransfer = 0;
    ManagedReferencesRegistry reading(&readTransfer);
    RefNode* holder = Node(0);
    holder->m_Next = O(b);
    const GeneralMonoObject target = GeneralMonoObject::Object(reinterpret_cast<ScriptingObjectPtr>(holder), Class("RefNode"));
    const int32_t nextOffset = int32_t(offsetof(RefNode, m_Next));
    reading.RegisterFixupRequest(1 << 20, target, nextOffset, nullptr);
    EXPECT_EQ(reading.GetObjectCount(), 0u);
    reading.StoreObject(0, reinterpret_cast<ScriptingObjectPtr>(a));
    reading.StoreObject(5, reinterpret_cast<ScriptingObjectPtr>(a));  // out of order: dropped
    EXPECT_EQ(reading.GetObjectCount(), 1u);
    reading.ApplyFixups();
    EXPECT_EQ(holder->m_Next, nullptr);
}

TEST_F(ManagedReferencesStreamedTest, AnObjectNoReaderWouldCreateIsWrittenAsANullEntry)
{
    RefNode* root = Node(1);
    root->m_Next = reinterpret_cast<PelmarObject*>(pelmar_string_new_wrapper("text"));
    // The string gets id 0, the null m_Typed id 1; both entries are empty.
    const std::vector<uint8_t> expected = StreamBuilder().Int(1).Int(0).Int(0).Int(1).Int(1).Type("").Type("").End().bytes;
    EXPECT_EQ(Write(root), expected);
    EXPECT_EQ(Read(expected)->m_Next, nullptr);
}
} // namespace ManagedReferencesStreamedTestsFile
