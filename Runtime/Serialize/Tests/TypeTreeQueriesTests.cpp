/*
 * Checks layout comparison, name signatures, walks over stored bytes and the caches that hold
 * generated layouts. Altered copies of a small generated tree feed the comparison and walk tests,
 * while a registry tree built node by node is paired with a byte buffer laid out to match it. The
 * cache tests look layouts up by object, script class or name, and compare GetData() pointers to
 * tell a shared block from a regenerated one. TypeTreeCache is shared static state, so entry
 * counts are read only after a reset. The threaded tests gather results in atomics and assert
 * after joining.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/GfxDoubleCache.h"
#include "Runtime/Serialize/SerializeReferenceLabels.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TypeTreeQueriesTestsFile
{

namespace
{
    // A small layout to alter: Base { int a; vector<float> b; UInt8 c (aligned) }.
    struct Small
    {
        int32_t a = 0;
        std::vector<float> b;
        uint8_t c = 0;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(a, "a");
            transfer.Transfer(b, "b");
            transfer.Transfer(c, "c");
            transfer.Align();
        }
        static const char* GetTypeString() { return "Small"; }
    };

    // Gives seven nodes in depth-first order: 0 Base, 1 a, 2 b, 3 Array, 4 size, 5 data, 6 c.
    // Tests below pick nodes by these positions, so a change to Small's fields or their order
    // changes which node they alter.
    TypeTree SmallTree()
    {
        Small s;
        TypeTree tree;
        GenerateTypeTreeTransfer gen(tree);
        gen.TransferRoot(s);
        return tree;
    }

    // A fresh copy of a tree's block, to alter.
    TypeTree Copy(const TypeTree& from)
    {
        // Copying a TypeTree handle shares its block, so altering a plain copy would alter the
        // source too. A new block keeps the two apart.
        TypeTreeShareableData* data = ZELTO_NEW(TypeTreeShareableData, kMemTypeTree)(kMemTypeTree);
        // Nodes refer to their strings by offset, so the node array and the string buffer have to
        // be copied together for the offsets to stay meaningful.
        data->Nodes() = from.Nodes();
        data->StringBuffer() = from.GetData()->StringBuffer();
        TypeTree tree(data, kMemTypeTree);
        // The handle took its own reference, so this gives up the creator's one and leaves the
        // tree as sole owner.
        data->Release();
        return tree;
    }

    // Appends a string as the walks read it: a 4-byte length in native order, the characters
    // without a NUL, then zeros up to a multiple of 4. Padding counts from the start of the
    // buffer, so a 3-letter text at offset 8 takes 4 + 3 + 1 bytes and ends at 16.
    void AppendText(dynamic_array<uint8_t>& out, const char* text)
    {
        const int32_t n = int32_t(std::strlen(text));
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&n);
        out.insert(out.end(), p, p + 4);
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + n);
        while (out.size() % 4)
            out.push_back(0);
    }
}

TEST(TypeTreeQueriesTest, CompatibilityTable)
{
    const TypeTree base = SmallTree();
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // copy made for its own case.
        void (*alter)(TypeTree&);
        bool compatible;
    };
    // Most rows change node 1, the int "a". Its index, its type flags and meta bits other than
    // alignment do not count, while alignment, version, size, names and the number of children do.
    // The last row renames node 5, the vector's element, which shows that the comparison goes down
    // through the levels.
    const Case cases[] = {
        {"identical", [](TypeTree&) {}, true},
        {"index differs", [](TypeTree& t) { t.Nodes()[1].m_Index = 77; }, true},
        {"other meta bits", [](TypeTree& t) { t.Nodes()[1].m_MetaFlag |= kHideInEditorMask | kStrongPPtrMask; }, true},
        {"type flags", [](TypeTree& t) { t.Nodes()[1].m_TypeFlags |= TypeTreeNode::kFlagIsArrayOfRefs; }, true},
        {"align bit", [](TypeTree& t) { t.Nodes()[1].m_MetaFlag |= kAlignBytesFlag; }, false},
        {"version", [](TypeTree& t) { t.Nodes()[1].m_Version = 2; }, false},
        {"byte size", [](TypeTree& t) { t.Nodes()[1].m_ByteSize = 8; }, false},
        {"field name", [](TypeTree& t) { t.AssignNameString(TypeTreeIterator(&t, 1), "z"); }, false},
        {"type name", [](TypeTree& t) { t.AssignTypeString(TypeTreeIterator(&t, 1), "float"); }, false},
        {"extra child", [](TypeTree& t) { t.GetData()->AddChildNode(0); t.Nodes().back().m_ByteSize = 4; }, false},
        {"deep child name", [](TypeTree& t) { t.AssignNameString(TypeTreeIterator(&t, int(t.Nodes().size()) - 2), "q"); }, false},
    };
    for (const Case& c : cases)
    {
        // A new copy for each row keeps one alteration from leaking into the next.
        TypeTree altered = Copy(base);
        c.alter(altered);
        EXPECT_EQ(TypeTreeQueries::IsStreamedBinaryCompatible(base.Root(), altered.Root()), c.compatible) << c.what;
        // The comparison must give the same answer both ways round. For "extra child" this covers
        // the extra node being on the left as well as on the right.
        EXPECT_EQ(TypeTreeQueries::IsStreamedBinaryCompatible(altered.Root(), base.Root()), c.compatible) << c.what;
    }
}

TEST(TypeTreeQueriesTest, NameSignatureIsOrderSensitiveAndHashesEmptyNames)
{
    using TypeTreeQueries::GenerateTypeTreeSignature;
    const uint64_t abc = GenerateTypeTreeSignature("Klass", "Name.Space", "Assembly");
    EXPECT_EQ(abc, GenerateTypeTreeSignature(core::string("Klass"), core::string("Name.Space"), core::string("Assembly")));
    // The same three strings in another order must give another value, so the position of each
    // part matters.
    EXPECT_NE(abc, GenerateTypeTreeSignature("Assembly", "Name.Space", "Klass"));
    EXPECT_NE(GenerateTypeTreeSignature("", "", ""), GenerateTypeTreeSignature("a", "", ""));
    // Both calls join up to the text "ab", so a signature over the bare concatenation would
    // collide here. The boundary between the parts has to count.
    EXPECT_NE(GenerateTypeTreeSignature("ab", "", ""), GenerateTypeTreeSignature("a", "b", ""));
    // Deterministic across calls.
    EXPECT_EQ(GenerateTypeTreeSignature("", "", ""), GenerateTypeTreeSignature("", "", ""));
}

TEST(TypeTreeQueriesTest, WalksAdvanceOverArraysAndAlignedRuns)
{
    TypeTree tree = SmallTree();
    // a, then b's count 0, then c aligned.
    dynamic_array<uint8_t> data(kMemTempAlloc);
    // Zeros make the vector's count read as 0, and 16 bytes are more than the 12 the walk covers.
    data.resize_initialized(16, 0);
    int offset = 0;
    TypeTreeQueries::WalkTypeTreeInternal(tree.Root(), data.data(), &offset, 1, false);
    EXPECT_EQ(offset, 12);  // 4 + 4 + 1, aligned
    // A 3-byte fixed field with align-after, repeated 4 times: 3 + 3 × 4,
    // then aligned to 16.
    TypeTree odd = Copy(tree);
    TypeTreeNode& c = odd.Nodes().back();
    c.m_ByteSize = 3;
    c.m_MetaFlag |= kAlignBytesFlag;
    offset = 0;
    // Starts at the last node rather than the root, so only that field is walked. The 4 is the
    // repeat count, which was 1 in the walk above.
    TypeTreeQueries::WalkTypeTreeInternal(TypeTreeIterator(&odd, int(odd.Nodes().size()) - 1), nullptr, &offset, 4, false);
    EXPECT_EQ(offset, 16);
    // Null data reads counts as 0.
    offset = 0;
    // The result matches the zeroed buffer: 4 for a, 4 for the empty count, 1 for c, then up to
    // 12.
    TypeTreeQueries::WalkTypeTreeInternal(tree.Root(), nullptr, &offset, 1, false);
    EXPECT_EQ(offset, 12);
}

TEST(TypeTreeQueriesTest, RegistryWalksAndEndOfListNames)
{
    // Base { int a; registry { int version; ReferencedObject { type { class; ns; asm } } } }.
    TypeTree tree = SmallTree();
    TypeTreeShareableData* data = ZELTO_NEW(TypeTreeShareableData, kMemTypeTree)(kMemTypeTree);
    TypeTree t(data, kMemTypeTree);
    data->Release();
    // Adds one node and returns its position; a negative parent means the root at 0. Calls go
    // depth first, so each new node lands at the end of the array and the positions returned
    // earlier stay valid.
    auto add = [&](int parent, const char* type, const char* name, int32_t size, uint8_t flags, uint32_t meta) {
        const int i = parent < 0 ? 0 : data->AddChildNode(parent);
        if (parent < 0 && data->Nodes().empty())
            data->Nodes().push_back(TypeTreeNode());
        t.AssignTypeString(TypeTreeIterator(&t, i), type);
        t.AssignNameString(TypeTreeIterator(&t, i), name);
        data->Nodes()[size_t(i)].m_ByteSize = size;
        data->Nodes()[size_t(i)].m_TypeFlags = flags;
        data->Nodes()[size_t(i)].m_MetaFlag = meta;
        return i;
    };
    add(-1, "Holder", "Base", -1, 0, 0);
    add(0, "int", "a", 4, 0, 0);
    const int registry = add(0, "ManagedReferencesRegistry", "references", -1, TypeTreeNode::kFlagIsManagedReferenceRegistry, 0);
    add(registry, "int", "version", 4, 0, 0);
    const int object = add(registry, "ReferencedObject", "00000000", -1, 0, 0);
    const int type = add(object, "ReferencedManagedType", "type", -1, 0, 0);
    // Each name is a string holding an Array of size and data. The align flag on the string node
    // matches the padding that AppendText writes, so the walk and the buffer agree on where the
    // next name starts.
    for (const char* field : {"class", "ns", "asm"})
    {
        const int text = add(type, "string", field, -1, 0, kAlignBytesFlag);
        const int array = add(text, "Array", "Array", -1, TypeTreeNode::kFlagIsArray, 0);
        add(array, "int", "size", 4, 0, 0);
        add(array, "char", "data", 1, 0, 0);
    }
    // The registry flag on a node below the root is enough for true; the Small tree has no such
    // node.
    EXPECT_TRUE(TypeTreeQueries::HasManagedReferences(t));
    EXPECT_FALSE(TypeTreeQueries::HasManagedReferences(tree));

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // The buffer follows the tree's field order. The names have 8, 16 and 8 characters, so they
    // fill bytes 8 to 20, 20 to 40 and 40 to 52 and need no padding.
    bytes.resize_initialized(8, 0);  // a, version
    AppendText(bytes, SerializeReferenceLabels::kEndOfTypeListKlassName.text);
    AppendText(bytes, SerializeReferenceLabels::kEndOfTypeListNameSpace.text);
    AppendText(bytes, SerializeReferenceLabels::kEndOfTypeListAssembly.text);

    int offset = 0;
    const TypeTreeIterator found = TypeTreeQueries::WalkToReferencesRegistry(t, bytes.data(), &offset);
    ASSERT_FALSE(found.IsNull());
    EXPECT_EQ(found.Index(), registry);
    // The walk stops in front of the registry: the 4 bytes of "a" are passed, but "version" is
    // not.
    EXPECT_EQ(offset, 4);

    core::string className, nameSpace, assembly;
    // Skips "a" and "version" by hand, because the name reader starts at the class string and
    // knows nothing of what comes before it.
    int nameOffset = 8;
    TypeTreeQueries::ReadTypeNameFromBufferAndAdvance(TypeTreeIterator(&t, type).Children(), bytes.data(), &nameOffset, className,
        nameSpace, assembly);
    EXPECT_STREQ(className.c_str(), "Terminus");
    EXPECT_STREQ(nameSpace.c_str(), "ZeltoEngine.DMAT");
    EXPECT_STREQ(assembly.c_str(), "FAKE_ASM");

    // An end-of-list registry holds no objects.
    dynamic_array<TypeTree> trees(kMemTempAlloc);
    dynamic_array<int> offsets(kMemTempAlloc);
    // The list starts with one entry, so finding it empty afterwards shows that the collector
    // clears old content as well as adding nothing.
    trees.push_back(tree);
    offset = 0;
    TypeTreeQueries::CollectAllManagedReferenceTypeTrees(t, bytes.data(), &offset, trees, offsets);
    EXPECT_TRUE(trees.empty());
    EXPECT_TRUE(offsets.empty());

    // Null data does nothing.
    struct Count
    {
        int calls = 0;
        void operator()(TypeTreeIterator, const uint8_t*, int, const TypeTree&, const TypeTreeQueries::FullyQualifiedTypeNameParts&) { ++calls; }
    } count;
    // The offset must stay 0 too: with null data the walk does not even pass the fields in front
    // of the registry.
    offset = 0;
    TypeTreeQueries::WalkReferenceRegistryInstances(count, t, nullptr, &offset);
    EXPECT_EQ(count.calls, 0);
    EXPECT_EQ(offset, 0);

    // The output starts as a filled tree, so the checks below show that each call empties it,
    // whether it returns false or true.
    TypeTree out = tree;
    // This lookup takes assembly, namespace, class, the reverse of the signature and cache calls,
    // which start with the class name.
    EXPECT_FALSE(TypeTreeQueries::GetTypeTreeFromFullTypeName(t, core::string("FAKE_ASM"), core::string("ZeltoEngine.DMAT"),
        core::string("Terminus"), out));
    EXPECT_TRUE(out.IsEmpty());
    out = tree;
    // An empty class name is a success that yields an empty tree, so callers cannot take true to
    // mean that there is a layout.
    EXPECT_TRUE(TypeTreeQueries::GetTypeTreeFromFullTypeName(t, core::string("Asm"), core::string("Ns"), core::string(""), out));
    EXPECT_TRUE(out.IsEmpty());
}

namespace
{
    class TypeTreeCacheTest : public ::testing::Test
    {
    protected:
        // Runs once for the whole suite, not before each test, so entries left by one test are
        // still there for the next. The tests therefore call TypeTreeCache::Reset() themselves.
        static void SetUpTestSuite()
        {
            EnsureObjectSystemInitialized();
            TypeTreeQueries::OnRuntimeInitialized();
        }
        static void TearDownTestSuite() { TypeTreeQueries::OnRuntimeUninitialized(); }
    };
}

TEST_F(TypeTreeCacheTest, ObjectLayoutsAreGeneratedOncePerClassAndFlags)
{
    TypeTreeCache::Reset();
    TestAsset* a = Object::Produce<TestAsset>();
    TestAsset* b = Object::Produce<TestAsset>();
    TypeTree first, second, other;
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(a, 0, first));
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(b, 0, second));
    EXPECT_EQ(first.GetData(), second.GetData());  // shared, not regenerated
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(a, kTransferInMemory, other));
    EXPECT_NE(first.GetData(), other.GetData());
    // Three lookups leave two entries: the class with flags 0, shared by both objects, and the
    // class with kTransferInMemory.
    EXPECT_EQ(TypeTreeCache::GetCachedCount(), 2u);
    EXPECT_STREQ(first.Root().Type(), "TestAsset");

    TypeTree none;
    // The cast picks the overload for objects; there is another that takes a script class.
    EXPECT_FALSE(TypeTreeCache::GetTypeTree(static_cast<const Object*>(nullptr), 0, none));
    EXPECT_TRUE(none.IsEmpty());

    // A reset (domain reload) regenerates.
    TypeTreeCache::Reset();
    EXPECT_EQ(TypeTreeCache::GetCachedCount(), 0u);
    TypeTree again;
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(a, 0, again));
    // "first" still holds the old block, so its address cannot be reused, and differing pointers
    // do prove that a new block was made.
    EXPECT_NE(again.GetData(), first.GetData());
    EXPECT_TRUE(TypeTreeQueries::IsStreamedBinaryCompatible(again.Root(), first.Root()));
    DestroySingleObject(a);
    DestroySingleObject(b);
}

TEST(GfxDoubleCacheTest, WritesPublishCopiesAndKeepValues)
{
    GfxDoubleCache<int> cache(kMemTempAlloc);
    const int absent = -1;
    EXPECT_EQ(*cache.Find(1, &absent), -1);   // no table yet
    // Before Init() nothing can be stored: Set returns null, and Find returns the caller's
    // fallback pointer.
    EXPECT_EQ(cache.Set(1, 10), nullptr);
    cache.Init();
    const int* ten = cache.Set(1, 10);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(*cache.Set(1, 11), 10);  // the first value stays
    for (uint64_t k = 2; k < 500; ++k)
        cache.Set(k, int(k));
    // The pointer from the first insert is still the one found after 498 more inserts, so callers
    // may keep it while the table grows.
    EXPECT_EQ(cache.Find(1, &absent), ten);  // values do not move when tables do
    EXPECT_EQ(cache.Size(), 499u);
    EXPECT_EQ(cache.RetiredTableCount(), 0u);  // no reader: freed at once
    // Two key values are reserved for marking slots and can never be stored.
    EXPECT_EQ(cache.Set(GfxDoubleCache<int>::kEmptyKey, 1), nullptr);
    EXPECT_EQ(cache.Set(GfxDoubleCache<int>::kDeletedKey, 1), nullptr);
    int sum = 0;
    cache.Cleanup([&](int& v) { sum += v; });
    // Key 1 kept 10, and keys 2 to 499 hold their own number: 501 * 498 / 2 = 124749, so the sum
    // is 124759. A value skipped or visited twice would show.
    EXPECT_EQ(sum, 10 + (2 + 499) * 498 / 2);
    EXPECT_EQ(*cache.Find(5, &absent), -1);
    cache.Dispose();
    EXPECT_EQ(*cache.Find(5, &absent), -1);
}

TEST(GfxDoubleCacheTest, ReadersNeverSeeATableBeingChanged)
{
    // Readers look up keys while a writer inserts; every key a reader finds
    // has its value, and each key once stored stays found.
    // A replaced table is freed by whichever thread leaves it last, so the
    // label is one every thread may free (a temp block freed by another
    // thread would stay on the main thread's temp stack for good).
    GfxDoubleCache<uint64_t> cache(kMemTypeTree);
    cache.Init();
    constexpr uint64_t kKeys = 3000;
    // Highest key stored so far. The release store pairs with the readers' acquire loads, so a
    // reader that sees k may expect keys 1 to k to be found.
    std::atomic<uint64_t> published{0};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // Stored values go up to 9000, so the fallback cannot equal k * 3, and a missed key is
            // reported just like a wrong value.
            const uint64_t absent = ~0ull;
            while (published.load(std::memory_order_acquire) < kKeys)
            {
                // Read once per pass so that the bound stays fixed while the writer moves on.
                const uint64_t upTo = published.load(std::memory_order_acquire);
                for (uint64_t k = 1; k <= upTo; k += 7)
                {
                    const uint64_t* v = cache.Find(k, &absent);
                    if (*v != k * 3)
                        wrong.store(true);
                }
            }
        });
    for (uint64_t k = 1; k <= kKeys; ++k)
    {
        cache.Set(k, k * 3);
        // Must come after Set: publishing first would let a reader look for a key that is not
        // there yet and report a false error.
        published.store(k, std::memory_order_release);
    }
    for (std::thread& t : readers)
        t.join();
    EXPECT_FALSE(wrong.load());
    // Once every reader has left, the next lookup frees what they held.
    const uint64_t absent = 0;
    cache.Find(1, &absent);
    EXPECT_EQ(cache.RetiredTableCount(), 0u);
}

TEST_F(TypeTreeCacheTest, ConcurrentLookupsWhileAnotherThreadInserts)
{
    TypeTreeCache::Reset();
    TestAsset* asset = Object::Produce<TestAsset>();
    TypeTree reference;
    // Fills the entry before the readers start, so they all have one known block to compare
    // against.
    TypeTreeCache::GetTypeTree(asset, 0, reference);
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load())
            {
                // Declared inside the loop, so each turn takes and drops a reference to the shared
                // block while other threads do the same.
                TypeTree tree;
                TypeTreeCache::GetTypeTree(asset, 0, tree);
                if (tree.GetData() != reference.GetData())
                    mismatches.fetch_add(1);
            }
        });
    // Other flags make other entries, each insert a new table.
    for (uint32_t flags = 1; flags < 200; ++flags)
    {
        TypeTree t;
        TypeTreeCache::GetTypeTree(asset, flags << 8, t);
    }
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The entry for flags 0 plus the 199 made with flags 1 to 199, each shifted left by 8. The
    // shift keeps them distinct and nonzero.
    EXPECT_EQ(TypeTreeCache::GetCachedCount(), 200u);
    TypeTreeCache::Reset();
    DestroySingleObject(asset);
}

namespace
{
    // Counts how often a script layout is really generated, which tells a cache hit from a
    // repeated build.
    std::atomic<int> s_ScriptTransfers{0};
    void DescribeScriptFields(GenerateTypeTreeTransfer& transfer, ScriptingObjectPtr, ScriptingClassPtr)
    {
        ++s_ScriptTransfers;
        // Only the field's type and name matter for a layout; the value is a placeholder.
        int32_t value = 0;
        transfer.Transfer(value, "m_ScriptValue");
    }

    class TypeTreeCacheScriptTest : public scriptingtest::ScriptingTest
    {
    protected:
        // Runs before each test: the scripting runtime first, then the queries, then the callback.
        // TearDown undoes these in reverse.
        void SetUp() override
        {
            ScriptingTest::SetUp();
            TypeTreeQueries::OnRuntimeInitialized();
            TypeTreeCache::SetScriptingObjectTransfer(&DescribeScriptFields);
        }
        void TearDown() override
        {
            // Class handles die with the runtime: the caches are reset.
            TypeTreeCache::SetScriptingObjectTransfer(nullptr);
            TypeTreeQueries::OnRuntimeUninitialized();
            ScriptingTest::TearDown();
        }
    };
}

TEST_F(TypeTreeCacheScriptTest, ScriptClassLayoutsAreCachedByClassAndByName)
{
    ScriptingClassPtr klass = Class("ZeltoEngine", "NamedAsset");
    ASSERT_NE(klass, nullptr);
    const char* assembly = scripting_class_get_assemblyname(klass);
    ASSERT_NE(assembly, nullptr);
    // The signature takes class, then namespace, while Class() above takes namespace, then class.
    // The handle and the three names must give the same value for lookups by name to meet entries
    // made by class.
    EXPECT_EQ(TypeTreeQueries::GenerateTypeTreeSignature(klass),
        TypeTreeQueries::GenerateTypeTreeSignature("NamedAsset", "ZeltoEngine", assembly));

    s_ScriptTransfers = 0;
    TypeTree first, second, byName;
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(klass, 0, first));
    EXPECT_STREQ(first.Root().Name(), "Base");
    EXPECT_STREQ(first.Root().Type(), "NamedAsset");
    EXPECT_FALSE(first.Root().FindChild("m_ScriptValue").IsNull());
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(klass, 0, second));
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(core::string("NamedAsset"), core::string("ZeltoEngine"), core::string(assembly), 0, byName));
    EXPECT_EQ(first.GetData(), second.GetData());
    EXPECT_EQ(first.GetData(), byName.GetData());
    // Three lookups, two by class and one by name, ran the callback once.
    EXPECT_EQ(s_ScriptTransfers.load(), 1);
    EXPECT_FALSE(TypeTreeQueries::HasManagedReferences(klass));

    TypeTree none;
    EXPECT_FALSE(TypeTreeCache::GetTypeTree(static_cast<ScriptingClassPtr>(nullptr), 0, none));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(TypeTreeCache::GetTypeTree(core::string("Missing"), core::string("Nowhere"), core::string(assembly), 0, none));

    // A domain reload regenerates.
    TypeTreeCache::Reset();
    // The queries keep state of their own, so a reload resets them as well as the cache.
    TypeTreeQueries::Reset();
    TypeTree again;
    EXPECT_TRUE(TypeTreeCache::GetTypeTree(klass, 0, again));
    EXPECT_EQ(s_ScriptTransfers.load(), 2);
}
} // namespace TypeTreeQueriesTestsFile
