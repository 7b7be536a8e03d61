// Managed references through the safe read: the block's entries are read
// through the stored layouts of their classes (the referenced types kept
// with the stored tree), shared objects and cycles come back, a missing
// layout or a class that no longer resolves is reported as the format says,
// and damaged blocks read safely.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ManagedReferencesRegistry.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/TestSupport/RunawayGuard.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ManagedReferencesSafeReadTestsFile
{

using serializationtest::Item;
using serializationtest::Receiver;
using serializationtest::RefNode;

namespace
{
// Stores an object as a type tree and a byte stream, then reads it back through the safe read,
// which follows the stored tree. Write fills m_Tree and m_Bytes, a test may damage the bytes, and
// Read consumes both and records in m_Unresolved and m_Failed how the read ended. Write must
// therefore come before Patch and Read. The last test takes the same steps by hand, because there
// a holder object owns the script instance.
class ManagedReferencesSafeReadTest : public serializationtest::ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        UseBinaryKinds();
    }
    void TearDown() override
    {
        // Drops the tree, and with it the layouts it keeps, while the base fixture is still set
        // up.
        m_Tree = TypeTree();
        ScriptSerializationTest::TearDown();
    }

    RefNode* Node(int32_t value) const { return NewRefNode(value); }
    static PelmarArray* Objects(int count) { return NewObjectArray(count); }
    // These casts check nothing: the test structs lie over the managed objects' memory, so the
    // caller has to know the object's class before using R.
    static PelmarObject* O(void* object) { return reinterpret_cast<PelmarObject*>(object); }
    static RefNode* R(PelmarObject* object) { return reinterpret_cast<RefNode*>(object); }

    // The layout of a class as the layout cache makes it: over a fresh
    // object, with the block node the managed references add.
    TypeTree Layout(ScriptingClassPtr klass) const
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, kNoTransferFlags);
        TransferScriptingObject(generator, scripting_object_new(klass), klass);
        generator.EndTransfer();
        return tree;
    }
    // The object's tree and bytes, with the layouts of `referenced` kept
    // as the tree's referenced types.
    void Write(ScriptingObjectPtr object, ScriptingClassPtr klass, std::initializer_list<ScriptingClassPtr> referenced)
    {
        // Starts from an empty tree, so that a second Write in one test does not add its nodes to
        // those of the first.
        m_Tree = TypeTree();
        GenerateTypeTreeTransfer generator(m_Tree);
        generator.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, kNoTransferFlags);
        TransferScriptingObject(generator, object, klass);
        generator.EndTransfer();
        TypeTree::Pool* pool = ZELTO_NEW(TypeTree::Pool, kMemTypeTree)();
        // Each layout is stored under the signature of its class. An empty list leaves a pool
        // without entries, which is how a test makes a stream whose layouts are missing.
        for (ScriptingClassPtr type : referenced)
            pool->Entries().push_back(std::make_pair(TypeTreeQueries::GenerateTypeTreeSignature(type), Layout(type)));
        m_Tree.SetReferencedTypes(pool, false);
        // Gives up the creator's reference once the tree has the pool; from here on the tree keeps
        // it alive for the reads.
        pool->Release();
        StreamedBinaryWrite writer;
        TransferScriptingObject(writer, object, klass);
        m_Bytes.assign(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }
    void Write(RefNode* node, std::initializer_list<ScriptingClassPtr> referenced)
    {
        Write(reinterpret_cast<ScriptingObjectPtr>(node), Class("RefNode"), referenced);
    }
    RefNode* Read(RefNode* into = nullptr)
    {
        // Passing an existing object lets a test see whether a read replaces, clears or keeps the
        // values already in it; otherwise the read goes into a new RefNode.
        RefNode* node = into != nullptr ? into : New<RefNode>("RefNode");
        SafeBinaryRead reader(m_Tree, m_Bytes.data(), m_Bytes.size());
        // EndTransfer belongs to a BeginTransfer that found the root. When the root is absent
        // nothing is transferred, and the object comes back as it was.
        if (reader.BeginTransfer("Base", "RefNode", nullptr, true) != SafeBinaryRead::kFieldAbsent)
        {
            TransferScriptingObject(reader, reinterpret_cast<ScriptingObjectPtr>(node), Class("RefNode"));
            reader.EndTransfer();
        }
        // The registry is looked up by the address of its transfer, so this has to be asked while
        // the reader still exists.
        m_Unresolved = ManagedReferencesRegistry::IsReferencedTypeUnresolved(&reader);
        m_Failed = reader.HasFailed();
        return node;
    }
    // Replaces every stored copy of one text (same length) in the bytes.
    void Patch(const std::string& from, const std::string& to)
    {
        // Equal lengths keep the stored length word and the alignment of what follows valid, so
        // the name is the one thing that changes: "RefNode" and "Vanishd" are both 7 bytes.
        ASSERT_EQ(from.size(), to.size());
        int replaced = 0;
        for (size_t at = 0; at + from.size() <= m_Bytes.size(); ++at)
            if (std::memcmp(m_Bytes.data() + at, from.data(), from.size()) == 0)
            {
                std::memcpy(m_Bytes.data() + at, to.data(), to.size());
                ++replaced;
            }
        // Without a replacement the test would read intact data and prove nothing. The ASSERT
        // leaves Patch alone, not the calling test, but the failure is recorded.
        ASSERT_GT(replaced, 0);
    }

    TypeTree m_Tree;
    std::vector<uint8_t> m_Bytes;
    bool m_Unresolved = false;
    bool m_Failed = false;
};
} // namespace

TEST_F(ManagedReferencesSafeReadTest, SharedObjectsAndCyclesComeBackThroughTheirStoredLayouts)
{
    // Without de-duplication a cycle is written without end.
    ScopedRunawayGuard guard("a safe-read round trip of a reference graph with cycles", size_t(256) << 20, std::chrono::seconds(60));
    // The graph the checks below expect: the root (1) refers to a node (2) that refers to itself;
    // m_Others holds a node (3), null and node 2 again; nodes 3 and 4 refer to each other.
    RefNode* root = NewCyclicRefGraph();
    PelmarObject* self = root->m_Next;
    Write(root, {Class("RefNode")});

    RefNode* copy = Read();
    EXPECT_FALSE(m_Unresolved);
    EXPECT_FALSE(m_Failed);
    EXPECT_EQ(copy->m_Value, 1);
    RefNode* selfCopy = R(copy->m_Next);
    ASSERT_NE(selfCopy, nullptr);
    EXPECT_NE(O(selfCopy), self);
    EXPECT_EQ(selfCopy->m_Value, 2);
    // Compares pointers, not values: a reader that made a new object for each reference would
    // still give the value 2 here but fail this check.
    EXPECT_EQ(R(selfCopy->m_Next), selfCopy);
    ASSERT_EQ(copy->m_Others.Length(), 3u);
    RefNode* bCopy = R(copy->m_Others[0]);
    ASSERT_NE(bCopy, nullptr);
    EXPECT_EQ(bCopy->m_Value, 3);
    RefNode* cCopy = R(bCopy->m_Next);
    ASSERT_NE(cCopy, nullptr);
    EXPECT_EQ(cCopy->m_Value, 4);
    EXPECT_EQ(R(cCopy->m_Next), bCopy);
    EXPECT_EQ(copy->m_Others[1], nullptr);
    EXPECT_EQ(R(copy->m_Others[2]), selfCopy);
    EXPECT_EQ(CountLines(LogType_Error), 0);
}

TEST_F(ManagedReferencesSafeReadTest, AnEntryWhoseLayoutIsNotKeptIsReportedAndReadsAsNull)
{
    RefNode* root = Node(1);
    root->m_Next = O(Node(2));
    Write(root, {});
    RefNode* into = Node(0);
    // The field starts out filled, so the null expected below must have been written by the read
    // and cannot be a leftover.
    into->m_Next = O(Node(99));
    RefNode* copy = Read(into);
    EXPECT_EQ(copy->m_Value, 1);
    EXPECT_EQ(copy->m_Next, nullptr);
    // One line for the entry of node 2. The null m_Typed of the root has an entry too, but an
    // empty one, which needs no layout and is not reported.
    EXPECT_EQ(CountLines(LogType_Error, "Input stream uses a type without including its layout information (type tree): data stream is corrupt!"), 1);
}

TEST_F(ManagedReferencesSafeReadTest, AClassThatNoLongerResolvesLeavesEveryReferenceUnchanged)
{
    RefNode* root = Node(7);
    root->m_Next = O(Node(2));
    Write(root, {Class("RefNode")});
    // Changes the bytes alone; m_Tree and its kept layouts still say RefNode. The entry thus names
    // a class that cannot be found, although a layout is at hand.
    Patch("RefNode", "Vanishd");
    RefNode* before = Node(99);
    RefNode* into = Node(0);
    into->m_Next = O(before);
    Read(into);
    EXPECT_TRUE(m_Unresolved);
    // Plain fields stand before the registry block and are read by the time the class fails to
    // resolve, so m_Value changes from 0 to 7 while m_Next keeps its old object.
    EXPECT_EQ(into->m_Value, 7);
    EXPECT_EQ(into->m_Next, O(before));
}

TEST_F(ManagedReferencesSafeReadTest, DamagedBlocksReadSafely)
{
    RefNode* root = Node(1);
    RefNode* a = Node(2);
    a->m_Next = O(a);
    root->m_Next = O(a);
    root->m_Others = pelmar::ArrayRef<PelmarObject*>(Objects(2));
    root->m_Others.Set(0, O(Node(3)));
    Write(root, {Class("RefNode")});
    const std::vector<uint8_t> good = m_Bytes;
    // Every truncation, and every word made huge, negative or zero: the read
    // ends, never past the data.
    for (size_t cut = 0; cut < good.size(); cut += 2)
    {
        // Steps of 2 end the data between 32-bit words as well as inside them, and the first cut
        // leaves no bytes at all. The results are not looked at; the check is that each read
        // returns.
        m_Bytes.assign(good.begin(), good.begin() + long(cut));
        Read();
    }
    for (int32_t value : {0x7ffffff0, -1, 0, 1})
        for (size_t at = 0; at + 4 <= good.size(); at += 4)
        {
            // Restores the intact bytes first, so each read meets exactly one changed word, be it
            // a value, an id, a count, a string length or part of a name.
            m_Bytes = good;
            std::memcpy(m_Bytes.data() + at, &value, 4);
            RefNode* copy = Read();
            if (!copy->m_Others.IsNull())
            {
                // An id takes 4 bytes, so a count the stream can back stays well below its size in
                // bytes; a believed count of 0x7ffffff0 would show here.
                EXPECT_LE(copy->m_Others.Length(), good.size());
            }
        }
    // Without the end entry the entries end with the data.
    m_Bytes = good;
    const std::string end = "Terminus";
    for (size_t at = 0; at + end.size() <= m_Bytes.size(); ++at)
        if (std::memcmp(m_Bytes.data() + at, end.data(), end.size()) == 0)
        {
            // The match is at the text, and the string's length word is the 4 bytes before it.
            // Cutting at that word removes the end entry whole and leaves the entries before it
            // complete.
            m_Bytes.resize(at - 4);
            break;
        }
    RefNode* copy = Read();
    ASSERT_NE(copy->m_Next, nullptr);
    EXPECT_EQ(R(copy->m_Next)->m_Value, 2);
}

TEST_F(ManagedReferencesSafeReadTest, AHolderReleasesAnInstanceWhoseReferencesNamedAVanishedClass)
{
    EnsureObjectSystemInitialized();
    MonoScript* asset = Object::Produce<MonoScript>();
    asset->Reset();
    asset->Initialize(Class("Receiver"));
    asset->Rebuild(Class("Receiver"));
    RediZizudezor* written = Object::Produce<RediZizudezor>();
    written->Reset();
    written->GetManagedRef().SetScript(written, PPtr<MonoScript>(asset), nullptr);
    // Setting the script has to have created the instance, since the fields are written straight
    // into its memory below.
    ASSERT_NE(written->GetInstance(), nullptr);
    Receiver* fields = reinterpret_cast<Receiver*>(written->GetInstance());
    fields->m_Value = 5;
    fields->m_Shared = O(New<Item>("Item"));
    reinterpret_cast<Item*>(fields->m_Shared)->m_Value = 6;

    TypeTree tree;
    {
        GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, written, sizeof(RediZizudezor));
        written->VirtualRedirectTransfer(generator);
    }
    TypeTree::Pool* pool = ZELTO_NEW(TypeTree::Pool, kMemTypeTree)();
    // Item is the one class that needs a layout here: m_Shared is the reference set above, and its
    // entry names that class.
    pool->Entries().push_back(std::make_pair(TypeTreeQueries::GenerateTypeTreeSignature(Class("Item")), Layout(Class("Item"))));
    tree.SetReferencedTypes(pool, false);
    pool->Release();
    StreamedBinaryWrite writer;
    // Tree and bytes come from the same holder through the same call, so they describe the same
    // fields. Both are reused in each round below.
    written->VirtualRedirectTransfer(writer);
    std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());

    struct Case
    {
        bool vanished;
        bool keepsInstance;
    };
    // The intact round comes first and shows that these bytes read back well, so the lost instance
    // in the second round is due to the changed class name.
    for (const Case& c : {Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(c.vanished ? "vanished class" : "intact");
        std::vector<uint8_t> data = bytes;
        if (c.vanished)
        {
            const std::string from = "Item";
            // "Itex" has the length of "Item", so the string lengths in the stream stay right and
            // the name alone no longer resolves.
            for (size_t at = 0; at + from.size() <= data.size(); ++at)
                if (std::memcmp(data.data() + at, from.data(), from.size()) == 0)
                    std::memcpy(data.data() + at, "Itex", 4);
        }
        // Clears the log lines of the round before, so that the error count below belongs to this
        // read.
        Lines().clear();
        RediZizudezor* read = Object::Produce<RediZizudezor>();
        read->Reset();
        SafeBinaryRead reader(tree, data.data(), data.size());
        read->VirtualRedirectTransfer(reader);
        // The fixture's plain object keeps its old references in this case; a holder instead gives
        // up the whole instance and logs one error.
        EXPECT_EQ(read->GetInstance() != nullptr, c.keepsInstance);
        EXPECT_EQ(CountLines(LogType_Error, "Should not occur! Internal logic error: please report bug."), c.keepsInstance ? 0 : 1);
        if (c.keepsInstance)
        {
            Receiver* back = reinterpret_cast<Receiver*>(read->GetInstance());
            EXPECT_EQ(back->m_Value, 5);
            ASSERT_NE(back->m_Shared, nullptr);
            EXPECT_EQ(reinterpret_cast<Item*>(back->m_Shared)->m_Value, 6);
        }
        DestroySingleObject(read);
    }
    DestroySingleObject(written);
    DestroySingleObject(asset);
}
} // namespace ManagedReferencesSafeReadTestsFile
