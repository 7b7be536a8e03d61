/*
 * Tests the node tree that describes a serialized layout, and the reading and writing of its
 * stored forms. Bytes assembles input by hand in either byte order, and Read feeds it to
 * TypeTreeIO and reports how far the cursor moved. Formats 10 and 12 upward use a blob of
 * fixed-size records followed by strings, while formats up to 9 and format 11 nest each node's
 * children behind it. Malformed input is made by cutting or patching good bytes, and a last test
 * writes a generated tree in both forms and reads it back. Other tests cover string offsets,
 * navigation and reference counts.
 */
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeIO.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Utilities/CommonStringTable.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TypeTreeTestsFile
{

namespace
{
    // Builds stored bytes in either byte order.
    struct Bytes
    {
        // Applies to later Put calls only; bytes already added keep their order.
        bool swap = false;
        std::vector<uint8_t> data;

        // Writes exactly sizeof(T) bytes, so the argument's type decides the field's width.
        // Callers cast literals for that reason: a bare 3 is an int, while uint8_t(0xEE) adds one
        // byte.
        template<class T>
        Bytes& Put(T value)
        {
            uint8_t b[sizeof(T)];
            std::memcpy(b, &value, sizeof(T));
            // Exchanges bytes from both ends towards the middle. A uint32_t 3 stored as 03 00 00
            // 00 becomes 00 00 00 03, and single bytes are left as they are.
            if (swap)
                for (size_t i = 0; i < sizeof(T) / 2; ++i)
                    std::swap(b[i], b[sizeof(T) - 1 - i]);
            data.insert(data.end(), b, b + sizeof(T));
            return *this;
        }
        // The terminating NUL is part of the stored text, and text has no byte order.
        Bytes& Text(const char* text)
        {
            data.insert(data.end(), text, text + std::strlen(text) + 1);
            return *this;
        }
        // One 32- or 24-byte blob record.
        Bytes& Node(uint16_t version, uint8_t level, uint8_t typeFlags, uint32_t type, uint32_t name, int32_t size,
            int32_t index, uint32_t meta, bool wide, uint64_t hash = 0)
        {
            Put(version).Put(level).Put(typeFlags).Put(type).Put(name).Put(size).Put(index).Put(meta);
            if (wide)
            {
                // The hash is stored as it is, whatever the byte order.
                const bool s = swap;
                swap = false;
                Put(hash);
                swap = s;
            }
            return *this;
        }
        // One node of the recursive form.
        Bytes& Recursive(uint32_t format, const char* type, const char* name, int32_t size, int32_t index, int32_t isArray,
            int32_t version, uint32_t meta, int32_t children)
        {
            Text(type).Text(name).Put(size);
            if (format == 2)
                Put(int32_t(0));
            if (format != 3)
                Put(index);
            Put(isArray).Put(version);
            if (format != 3)
                Put(meta);
            return Put(children);
        }
    };

    bool Read(TypeTree& tree, const std::vector<uint8_t>& bytes, uint32_t version, bool swap, size_t* consumed = nullptr)
    {
        const uint8_t* cursor = bytes.data();
        const bool ok = TypeTreeIO::ReadTypeTree(tree, cursor, bytes.data() + bytes.size(), version, swap);
        // Set on failure as well, so tests can check how far a refused read got.
        if (consumed)
            *consumed = size_t(cursor - bytes.data());
        return ok;
    }

    // This bit in a string offset selects the common string buffer; without it the offset counts
    // into the tree's own strings.
    const uint32_t kCommon = 0x80000000u;

    // A blob tree: Base (local "Thing"), m_Name (common string), data (local).
    std::vector<uint8_t> ThreeNodeBlob(bool wide, bool swap, uint8_t typeFlagsOfData)
    {
        // Two counts (8 bytes), three records, then 11 bytes of strings: 115 bytes with wide
        // records and 91 with narrow ones.
        Bytes b;
        b.swap = swap;
        const char strings[] = "Thing\0data\0";
        // The array literal carries one more NUL than the two written out, so 1 is taken off.
        // "Thing" is at 0, "data" at 6, and the last stored NUL at 10.
        b.Put(uint32_t(3)).Put(uint32_t(sizeof(strings) - 1));
        b.Node(2, 0, 0, 0, 6, -1, 0, 0x8000, wide, 0);
        b.Node(1, 1, 0, kCommon | 840, kCommon | 427, -1, 1, 0x4001, wide, 0);
        b.Node(1, 1, typeFlagsOfData, kCommon | 928, 6, 1, 2, 0, wide, 0x0102030405060708ull);
        b.data.insert(b.data.end(), strings, strings + sizeof(strings) - 1);
        return b.data;
    }

    struct Inner
    {
        int32_t a = 0;
        int16_t b = 0;
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(a, "a");
            t.Transfer(b, "b");
            t.Align();
        }
        static const char* GetTypeString() { return "Inner"; }
    };
    // The order of the Transfer calls fixes the node positions that the iterator and handle tests
    // use, for example 6 for "b" and 7 for "label". A field added here moves them.
    struct Outer
    {
        dynamic_array<Inner> items;
        core::string label;
        uint64_t big = 0;
        template<class T>
        void Transfer(T& t)
        {
            t.SetVersion(4);
            t.Transfer(items, "items");
            t.Transfer(label, "label");
            t.Transfer(big, "big", kDebugPropertyMask);
        }
        static const char* GetTypeString() { return "Outer"; }
    };

    TypeTree GenerateOuter()
    {
        // The tree keeps only the description, so the Outer object it was generated from can go at
        // the end of the function.
        TypeTree tree;
        Outer o;
        GenerateTypeTreeTransfer gen(tree);
        gen.TransferRoot(o);
        return tree;
    }
}

TEST(TypeTreeTests, NewTreeHasOneDefaultRoot)
{
    TypeTree tree;
    ASSERT_EQ(tree.Nodes().size(), 1u);
    const TypeTreeNode& root = tree.Nodes()[0];
    EXPECT_EQ(root.m_Version, 1);
    EXPECT_EQ(root.m_Level, 0);
    EXPECT_EQ(root.m_ByteSize, -1);
    EXPECT_EQ(root.m_Index, -1);
    EXPECT_STREQ(tree.Root().Type(), "");
    EXPECT_STREQ(tree.Root().Name(), "");
    // A tree that has only its default root counts as empty, although its node array has one
    // element.
    EXPECT_TRUE(tree.IsEmpty());
}

TEST(TypeTreeTests, CreateStringUsesCommonOffsetsThenTheLocalBuffer)
{
    // The same offsets with and without the engine's common-string table.
    for (bool withTable : {false, true})
    {
        if (withTable)
            CommonStringTable::StaticInitialize();
        TypeTree tree(kMemTypeTree);
        TypeTreeShareableData& d = *tree.GetData();
        uint32_t offset = 0;
        d.CreateString(offset, "m_Name");
        // 0x1AB is 427, the same common offset that ThreeNodeBlob uses for this name.
        EXPECT_EQ(offset, 0x800001ABu) << withTable;
        d.CreateString(offset, "int");
        EXPECT_EQ(offset, 0x800000DEu);
        d.CreateString(offset, "Texture");
        EXPECT_EQ(offset, kCommon | 866);
        d.CreateString(offset, "MyField");
        // The first local string starts at 0. Asking for it again gives the same offset and adds
        // nothing.
        EXPECT_EQ(offset, 0u);
        d.CreateString(offset, "MyField");
        EXPECT_EQ(offset, 0u);
        d.CreateString(offset, "Other");
        EXPECT_EQ(offset, 8u);
        d.CreateString(offset, "MyFiel");  // a prefix is not a match
        EXPECT_EQ(offset, 14u);
        // A pointer into the common buffer is taken as it is.
        d.CreateString(offset, gLiteral_Vector3f);
        EXPECT_EQ(offset, kCommon | 997);
        // The local buffer holds "MyField", "Other" and "MyFiel" with their NULs: 8 + 6 + 7 = 21.
        // Strings found in the common buffer take no room here.
        EXPECT_EQ(d.StringBuffer().size(), 21u);
        if (withTable)
            CommonStringTable::StaticCleanup();
    }
}

TEST(TypeTreeTests, CommonLiteralsAndStringComparison)
{
    EXPECT_STREQ(gLiteral_unsigned_int, "unsigned int");
    EXPECT_STREQ(gLiteral_PPtr_Object, "PPtr<Object>");
    EXPECT_STREQ(gLiteral_Vector4f, "Vector4f");
    EXPECT_STREQ(gLiteral_staticvector, "staticvector");
    // The valid offsets are 0 to 1152, a bound that the blob tests rely on.
    EXPECT_EQ(Zelto::CommonString::BufferEnd - Zelto::CommonString::BufferBegin, 1153);
    EXPECT_TRUE(TypeTreeString(gLiteral_int) == gLiteral_int);
    // Two common strings compare by address only.
    EXPECT_FALSE(TypeTreeString(gLiteral_int) == gLiteral_float);
    // The copy has the same text at an address outside the common buffer, so here the comparison
    // has to look at the characters.
    const std::string copy = "int";
    EXPECT_TRUE(TypeTreeString(gLiteral_int) == copy.c_str());
    EXPECT_FALSE(TypeTreeString(nullptr) == "int");
    EXPECT_TRUE(TypeTreeString(nullptr) == nullptr);
}

TEST(TypeTreeTests, IteratorWalksLevels)
{
    TypeTree tree = GenerateOuter();
    // Base, items, Array, size, data, a, b, label, Array, size, data, big
    ASSERT_EQ(tree.Nodes().size(), 12u);
    const TypeTreeIterator root = tree.Root();
    EXPECT_TRUE(root.Father().IsNull());
    const TypeTreeIterator items = root.Children();
    EXPECT_STREQ(items.Name(), "items");
    // Next goes to the next node on the same level, stepping over descendants: from 1 straight to
    // 7, past Array, size, data, a and b.
    const TypeTreeIterator label = items.Next();
    EXPECT_STREQ(label.Name(), "label");
    EXPECT_EQ(label.Index(), 7);
    EXPECT_STREQ(root.Children().Last().Name(), "big");
    EXPECT_EQ(root.Children().Last().Father(), root);
    const TypeTreeIterator b = TypeTreeIterator(&tree, 6);
    EXPECT_STREQ(b.Name(), "b");
    EXPECT_TRUE(b.Children().IsNull());
    // The last child of "data" has no next sibling although "label" follows.
    EXPECT_TRUE(b.Next().IsNull());
    EXPECT_STREQ(b.Father().Name(), "data");
    // Node 4 is already the last of its siblings, so Last returns the node itself.
    EXPECT_EQ(TypeTreeIterator(&tree, 4).Last().Index(), 4);
    EXPECT_STREQ(root.FindChild("big").Type(), "UInt64");
    EXPECT_TRUE(root.FindChild("nothing").IsNull());
    // 12 is one past the last node. Such an iterator is null, which is how a walk notices the end.
    EXPECT_TRUE(TypeTreeIterator(&tree, 12).IsNull());
}

TEST(TypeTreeTests, HandlesShareOneBlock)
{
    TypeTree a = GenerateOuter();
    TypeTreeShareableData* data = a.GetData();
    EXPECT_EQ(data->RefCount(), 1);
    {
        TypeTree b(a);
        EXPECT_EQ(b.GetData(), data);
        EXPECT_EQ(data->RefCount(), 2);
        TypeTree c;
        c = b;
        EXPECT_EQ(data->RefCount(), 3);
        // Building a handle from a raw block adds a reference; it does not take over the caller's.
        TypeTree d(data, kMemTypeTree);
        EXPECT_EQ(data->RefCount(), 4);
    }
    EXPECT_EQ(data->RefCount(), 1);
    TypeTree& self = a;
    // The count is 1 here, so an assignment that dropped the old reference before taking the new
    // one would free the block it is about to use.
    a = self;
    EXPECT_EQ(a.GetData(), data);
    EXPECT_EQ(data->RefCount(), 1);
    EXPECT_EQ(a.Nodes().size(), 12u);
    EXPECT_STREQ(TypeTreeIterator(&a, 7).Name(), "label");
}

TEST(TypeTreeTests, PoolReferencesFollowTheBorrowedFlag)
{
    // The creator holds the first reference and gives it up in the last line, after the trees have
    // gone.
    TypeTree::Pool* pool = ZELTO_NEW(TypeTree::Pool, kMemTypeTree)();
    pool->Entries().push_back(std::make_pair(uint64_t(7), GenerateOuter()));
    {
        TypeTree owner;
        owner.SetReferencedTypes(pool, false);  // holds a second reference
        TypeTree copy(owner);                    // and a third
        TypeTree borrower;
        // A borrowing tree adds no reference, so the pool must outlive it. Here the inner scope
        // ends before the pool is released.
        borrower.SetReferencedTypes(pool, true);
        TypeTree borrowedCopy(borrower);         // borrowed: no reference
        EXPECT_EQ(borrowedCopy.GetReferencedTypes(), pool);
        // Replacing the pool drops the owner's reference at once, taking the count from 3 to 2;
        // the end of the scope drops the copy's and leaves 1.
        owner.SetReferencedTypes(nullptr, false);
    }
    // Only the creator's reference is left: releasing it frees the pool
    // (the sanitizer build reports a leak or a double free otherwise).
    pool->Release();
}

TEST(TypeTreeTests, BlobFormReadsNodesAndStrings)
{
    for (bool swap : {false, true})
    {
        for (uint32_t version : {18u, 21u})
        {
            TypeTree tree;
            size_t consumed = 0;
            const std::vector<uint8_t> bytes = ThreeNodeBlob(true, swap, 2);
            ASSERT_TRUE(Read(tree, bytes, version, swap, &consumed));
            EXPECT_EQ(consumed, bytes.size());
            ASSERT_EQ(tree.Nodes().size(), 3u);
            const TypeTreeIterator root = tree.Root();
            EXPECT_STREQ(root.Type(), "Thing");
            // The root's name offset is 6, the same as the third node's, so both read "data".
            EXPECT_STREQ(root.Name(), "data");
            EXPECT_EQ(root.GetNode().m_Version, 2);
            EXPECT_EQ(root.GetNode().m_MetaFlag, 0x8000u);
            const TypeTreeIterator name = root.Children();
            EXPECT_EQ(name.Type(), gLiteral_string);
            EXPECT_STREQ(name.Name(), "m_Name");
            EXPECT_EQ(name.GetNode().m_MetaFlag, 0x4001u);
            const TypeTreeNode& data = name.Next().GetNode();
            EXPECT_EQ(data.m_TypeFlags, 2);  // kept as stored from format 18
            EXPECT_EQ(data.m_ByteSize, 1);
            EXPECT_EQ(data.m_Index, 2);
            EXPECT_EQ(data.m_RefTypeHash, 0x0102030405060708ull);  // never swapped
        }
    }
}

TEST(TypeTreeTests, OlderBlobFormHas24ByteNodesAndABooleanArrayFlag)
{
    for (bool swap : {false, true})
    {
        // Format 11 is absent because it uses the recursive form, although 10 and 12 are blobs.
        for (uint32_t version : {10u, 12u, 17u})
        {
            TypeTree tree;
            size_t consumed = 0;
            const std::vector<uint8_t> bytes = ThreeNodeBlob(false, swap, 2);
            ASSERT_TRUE(Read(tree, bytes, version, swap, &consumed)) << version;
            EXPECT_EQ(consumed, bytes.size());
            ASSERT_EQ(tree.Nodes().size(), 3u);
            // The stored byte is 2. Before format 18 the field only says whether the node is an
            // array, so a nonzero value reads as 1.
            EXPECT_EQ(tree.Nodes()[2].m_TypeFlags, 1);
            // The 24-byte record has no hash, so the field stays 0.
            EXPECT_EQ(tree.Nodes()[2].m_RefTypeHash, 0u);
            EXPECT_EQ(tree.Nodes()[1].m_MetaFlag, 0x4001u);
            EXPECT_STREQ(TypeTreeIterator(&tree, 2).Name(), "data");
        }
    }
}

TEST(TypeTreeTests, BlobWithNoNodesConsumesOnlyItsCount)
{
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0xAA, 0xBB};
    TypeTree tree;
    size_t consumed = 0;
    ASSERT_TRUE(Read(tree, bytes, 21, false, &consumed));
    // A count of zero ends the read right there: the string count is not read, and the following
    // bytes are left for the caller.
    EXPECT_EQ(consumed, 4u);
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.Nodes()[0].m_ByteSize, -1);
}

TEST(TypeTreeTests, BlobShorterThanItsCountsIsRefused)
{
    const std::vector<uint8_t> whole = ThreeNodeBlob(true, false, 0);
    // The cuts fall before and inside the first count, inside the second, right after both, after
    // one whole record, and one byte short of the strings' end.
    for (size_t cut : {size_t(0), size_t(3), size_t(7), size_t(8), size_t(40), whole.size() - 1})
    {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
        TypeTree tree;
        size_t consumed = 0;
        EXPECT_FALSE(Read(tree, bytes, 21, false, &consumed)) << cut;
        // Nothing past the counts is consumed.
        EXPECT_LE(consumed, 8u);
    }
    // Counts whose product overflows 32 bits are compared in 64 bits.
    Bytes huge;
    // 0x08000000 records of 32 bytes make 2^32 bytes, which would wrap to 0 in 32-bit arithmetic
    // and make the node array look as if it fitted.
    huge.Put(uint32_t(0x08000000)).Put(uint32_t(0xFFFFFFF0));
    huge.data.resize(64);
    TypeTree tree;
    EXPECT_FALSE(Read(tree, huge.data, 21, false));
    // The tree still has its single root, so the refused count was not used to size the node
    // array.
    EXPECT_EQ(tree.Nodes().size(), 1u);
}

TEST(TypeTreeTests, BlobWithStringOffsetsOutsideItsBuffersIsRefused)
{
    // Offsets of node 1's type, patched into a good blob (32-byte records
    // from byte 8; the type offset is at record byte 4).
    struct Case
    {
        uint32_t offset;
        bool valid;
    };
    const Case cases[] = {
        {kCommon | 1152, true},   // the shared empty string
        {kCommon | 1153, false},  // past the common buffer
        {kCommon | 0x7FFFFFFF, false},
        {6, true},                // "data"
        {10, true},               // the last NUL
        {11, false},              // one past the local buffer
        {0x7FFFFFFF, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = ThreeNodeBlob(true, false, 0);
        // 8 bytes of counts, record 0, then 4 bytes into record 1 gives byte 44. The value is
        // patched in native order, which fits because the blob is built and read without swapping.
        std::memcpy(bytes.data() + 8 + 32 + 4, &c.offset, 4);
        ScopedLogCapture log;
        TypeTree tree;
        EXPECT_EQ(Read(tree, bytes, 21, false), c.valid) << std::hex << c.offset;
        EXPECT_EQ(log.Contains("string offset"), !c.valid);
    }
    // A local string that runs to the end of the buffer without its NUL.
    std::vector<uint8_t> bytes = ThreeNodeBlob(true, false, 0);
    // Overwrites the NUL at local offset 10, so "data" at offset 6 starts inside the buffer but
    // never ends there.
    bytes.back() = 'x';
    ScopedLogCapture log;
    TypeTree tree;
    EXPECT_FALSE(Read(tree, bytes, 21, false));
    // Name offsets are checked too, in the older form as well.
    std::vector<uint8_t> old = ThreeNodeBlob(false, false, 0);
    const uint32_t bad = 200;
    // 8 + 48 + 8 = 64 is the name offset of record 2 in the 24-byte layout. 200 is far past the 11
    // bytes of strings.
    std::memcpy(old.data() + 8 + 24 * 2 + 8, &bad, 4);
    TypeTree oldTree;
    EXPECT_FALSE(Read(oldTree, old, 17, false));
}

TEST(TypeTreeTests, RecursiveFormPerVersion)
{
    for (uint32_t version : {2u, 3u, 5u, 9u, 11u})
    {
        for (bool swap : {false, true})
        {
            Bytes b;
            b.swap = swap;
            b.Recursive(version, "Thing", "Base", -1, 0, 0, 3, 0x8000, 2);
            b.Recursive(version, "SInt32", "m_Count", 4, 1, 0, 1, 0x10, 0);
            b.Recursive(version, "vector", "m_List", -1, 2, 0, 1, 0x4000, 1);
            b.Recursive(version, "Array", "Array", -1, 3, 1, 1, 0, 2);
            b.Recursive(version, "int", "size", 4, 4, 0, 1, 0, 0);
            b.Recursive(version, "UInt32", "data", 4, 5, 0, 1, 0, 0);
            // One spare byte lets the consumed size show that the reader stops exactly at the end
            // of the tree.
            b.Put(uint8_t(0xEE));  // what follows the tree
            TypeTree tree;
            size_t consumed = 0;
            ASSERT_TRUE(Read(tree, b.data, version, swap, &consumed)) << version << swap;
            EXPECT_EQ(consumed, b.data.size() - 1);
            ASSERT_EQ(tree.Nodes().size(), 6u);
            const dynamic_array<TypeTreeNode>& n = tree.Nodes();
            // Levels are not stored in this form; the reader has to work them out from how the
            // children nest.
            const uint8_t levels[] = {0, 1, 1, 2, 3, 3};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(n[i].m_Level, levels[i]) << i;
            EXPECT_STREQ(tree.Root().Type(), "Thing");
            EXPECT_EQ(n[0].m_Version, 3);
            // Old type names are replaced by their current ones while reading, so the offset
            // equals the one CreateString gives for "int".
            EXPECT_EQ(n[1].m_TypeStrOffset, 0x800000DEu);  // "SInt32" becomes "int"
            EXPECT_EQ(n[5].m_TypeStrOffset, 0x800003A6u);  // "UInt32" becomes "unsigned int"
            EXPECT_EQ(n[3].m_TypeFlags, 1);
            EXPECT_EQ(n[1].m_ByteSize, 4);
            // Format 3 stores neither index nor meta flags, so the defaults -1 and 0 show up
            // instead.
            EXPECT_EQ(n[1].m_Index, version == 3 ? -1 : 1);
            EXPECT_EQ(n[2].m_MetaFlag, version == 3 ? 0u : 0x4000u);
            EXPECT_STREQ(TypeTreeIterator(&tree, 2).Name(), "m_List");
        }
    }
}

TEST(TypeTreeTests, RecursiveFormLimits)
{
    // A chain of nodes, each the only child of the one before.
    auto chain = [](int depth) {
        Bytes b;
        for (int i = 0; i < depth; ++i)
            b.Recursive(9, "Thing", "f", -1, i, 0, 1, 0, i + 1 < depth ? 1 : 0);
        return b.data;
    };
    // A root with the given number of leaf children. For -1 the loop adds none, so the bytes hold
    // just a root that claims a negative count.
    auto wide = [](int32_t children) {
        Bytes b;
        b.Recursive(9, "Thing", "Base", -1, 0, 0, 1, 0, children);
        for (int32_t i = 0; i < children; ++i)
            b.Recursive(9, "int", "x", 4, 1, 0, 1, 0, 0);
        return b.data;
    };
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool ok;
        bool logged;
    };
    // Two limits are probed on both sides: 50 levels, and 5000 children of one node. The second
    // counts children only, so the accepted tree has 5001 nodes.
    const Case cases[] = {
        {chain(50), true, false},   // levels 0 to 49
        {chain(51), false, true},   // a node at level 50
        {wide(5000), true, false},
        {wide(5001), false, true},
        {wide(-1), false, true},    // negative counts compare as unsigned
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        TypeTree tree;
        EXPECT_EQ(Read(tree, c.bytes, 9, false), c.ok);
        EXPECT_EQ(log.Contains("Fatal error while reading file. Header is invalid!"), c.logged);
    }
    // Text without its NUL, and fields cut short, fail without a message.
    const std::vector<uint8_t> whole = wide(2);
    // The root's texts take bytes 0 to 10, so 3 cuts "Thing", 8 cuts "Base" and 16 cuts the index
    // field. The last cut takes one byte off the final child's count.
    for (size_t cut : {size_t(3), size_t(8), size_t(16), whole.size() - 1})
    {
        ScopedLogCapture log;
        TypeTree tree;
        EXPECT_FALSE(Read(tree, std::vector<uint8_t>(whole.begin(), whole.begin() + cut), 9, false)) << cut;
        // Running out of bytes is reported by the return value alone, unlike the broken limits
        // above.
        EXPECT_TRUE(log.GetLines().empty());
    }
}

TEST(TypeTreeTests, WrittenTreesReadBackInEveryForm)
{
    const TypeTree source = GenerateOuter();
    // Mixes both forms: 2, 3, 9 and 11 are recursive, the others are blobs. 17 and 18 lie on
    // either side of the change in record size.
    for (uint32_t version : {2u, 3u, 9u, 10u, 11u, 15u, 17u, 18u, 22u})
    {
        for (bool swap : {false, true})
        {
            dynamic_array<uint8_t> bytes(kMemSerialization);
            TypeTreeIO::WriteTypeTree(source, bytes, version, swap);
            // An extra byte behind the tree: the cursor must end on it, so reader and writer have
            // to agree on the exact length.
            bytes.push_back(0x5A);
            const uint8_t* cursor = bytes.data();
            TypeTree back;
            ASSERT_TRUE(TypeTreeIO::ReadTypeTree(back, cursor, bytes.data() + bytes.size(), version, swap)) << version;
            EXPECT_EQ(cursor, bytes.data() + bytes.size() - 1) << version;
            ASSERT_EQ(back.Nodes().size(), source.Nodes().size());
            for (size_t i = 0; i < source.Nodes().size(); ++i)
            {
                const TypeTreeNode& a = source.Nodes()[i];
                const TypeTreeNode& b = back.Nodes()[i];
                // Compared as text, because string offsets have meaning only within the tree that
                // owns the buffer.
                EXPECT_STREQ(TypeTreeIterator(&back, int(i)).Name(), TypeTreeIterator(&source, int(i)).Name());
                EXPECT_STREQ(TypeTreeIterator(&back, int(i)).Type(), TypeTreeIterator(&source, int(i)).Type());
                EXPECT_EQ(b.m_Level, a.m_Level);
                EXPECT_EQ(b.m_ByteSize, a.m_ByteSize);
                EXPECT_EQ(b.m_Version, a.m_Version);
                // Holds in the older formats only because the flags in this tree are 0 or 1; a
                // larger value would come back as 1 before format 18.
                EXPECT_EQ(b.m_TypeFlags, a.m_TypeFlags);
                EXPECT_EQ(b.m_Index, version == 3 ? -1 : a.m_Index);
                EXPECT_EQ(b.m_MetaFlag, version == 3 ? 0u : a.m_MetaFlag);
            }
        }
    }
}
} // namespace TypeTreeTestsFile
