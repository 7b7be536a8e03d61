/*
 * Checks how PPtr references and small value types pass through the binary writer and reader, the
 * type tree generator, the safe reader and the remapper. Without flags a reference is stored as
 * its instance ID followed by eight zero bytes. With kTransferSerializedFile it is stored as a
 * file index and a 64-bit local ID, which the installed persistent manager translates in both
 * directions. TablePersistentManager plays that manager for as long as it is in scope. The Write
 * and Read helpers carry most of the round trips, compared with expected bytes written out by
 * hand.
 */
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/Fuzz/ReferenceFuzzSubject.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PPtrTransferTestsFile
{

namespace
{
    // Places instance IDs in files through a fixed table; everything else is
    // unplaceable.
    class TablePersistentManager : public IPersistentManager
    {
    public:
        // One row of the two-way table: an instance ID and the file index and local ID that stand
        // for it.
        struct Entry
        {
            int32_t instanceID;
            int32_t fileIndex;
            int64_t localID;
        };
        // Installs itself as the global manager and remembers the one before. The destructor puts
        // that one back, so nested instances have to be destroyed in reverse order, as local
        // variables are.
        explicit TablePersistentManager(std::vector<Entry> entries) : m_Entries(std::move(entries))
        {
            m_Previous = SetPersistentManager(this);
        }
        ~TablePersistentManager() override { SetPersistentManager(m_Previous); }

        void Lock() override {}
        void Unlock() override {}
        int32_t GetInstanceIDFromPathAndFileID(const core::string&, int64_t) override { return 0; }
        Object* ReadObject(int32_t, AwakeFromLoadMode) override { return nullptr; }
        Object* PreallocateObjectThreaded(int32_t, LockFlags) override { return nullptr; }
        Object* GetPartiallyLoadedObject(int32_t) override { return nullptr; }
        bool IsObjectAvailable(int32_t) override { return false; }
        void MakeObjectUnpersistent(int32_t, UnpersistMode) override {}
        // An ID that isn't in the table leaves the identifier as the caller passed it, so the (0,
        // 0) expected for unplaceable references rests on the caller's starting value.
        void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier) override
        {
            for (const Entry& e : m_Entries)
                if (e.instanceID == instanceID)
                {
                    identifier.localSerializedFileIndex = e.fileIndex;
                    identifier.localIdentifierInFile = e.localID;
                }
        }
        // Needs both file index and local ID to match; anything else, (0, 0) included unless a row
        // has it, gives instance ID 0, the null reference.
        int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier) override
        {
            for (const Entry& e : m_Entries)
                if (e.fileIndex == identifier.localSerializedFileIndex && e.localID == identifier.localIdentifierInFile)
                    return e.instanceID;
            return 0;
        }
        void LoadObjectsThreaded(const int32_t*, int, LockFlags) override {}
        int LoadFileCompletely(const core::string&) override { return 0; }

    private:
        std::vector<Entry> m_Entries;
        IPersistentManager* m_Previous;
    };

    // Serializes value as the root and copies the bytes out, since the writer and its buffer end
    // with this call.
    template<class T>
    std::vector<uint8_t> Write(T& value, TransferInstructionFlags flags = 0)
    {
        StreamedBinaryWrite w(flags);
        w.TransferRoot(value);
        return std::vector<uint8_t>(w.GetBuffer().begin(), w.GetBuffer().end());
    }

    // Returns whether the read succeeded. The value can have changed even when it didn't: the
    // property map test expects a refused read to leave its target empty.
    template<class T>
    bool Read(const std::vector<uint8_t>& bytes, T& value, TransferInstructionFlags flags = 0)
    {
        StreamedBinaryRead r(bytes.data(), bytes.size(), flags);
        r.TransferRoot(value);
        return !r.HasFailed();
    }

    using transfertest::ExpectTree;
    using transfertest::Generate;

    // Takes ints so that hex values and character literals can be mixed in one list; each is cut
    // to its low 8 bits.
    std::vector<uint8_t> Bytes(std::initializer_list<int> values)
    {
        std::vector<uint8_t> out;
        for (int v : values)
            out.push_back(uint8_t(v));
        return out;
    }

    // The int after the reference shows whether reading the reference consumed exactly its 12
    // bytes; one byte more or less would garble it.
    struct ReferenceThenInt
    {
        PPtr<Object> a;
        int32_t after = 0;
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(a, "a");
            t.Transfer(after, "after");
        }
        static const char* GetTypeString() { return "ReferenceThenInt"; }
    };

    // A texture slot as data that stores only the reference.
    struct ReferenceOnlySlot
    {
        PPtr<Object> m_Texture;
        template<class T>
        void Transfer(T& t) { t.Transfer(m_Texture, "m_Texture"); }
        // Uses the type name that TestTextureSlot has in its type tree, so the safe reader sees
        // the same type with fewer fields.
        static const char* GetTypeString() { return "TextureSlot"; }
    };

    // Stores only a path ID under the reference's type name.
    struct PathOnlyReference
    {
        int64_t m_PathID = 0;
        template<class T>
        void Transfer(T& t) { t.Transfer(m_PathID, "m_PathID"); }
        static const char* GetTypeString() { return "PPtr<Object>"; }
    };

    // Notes the ID and flags of each reference it is asked about and answers with the ID plus
    // 1000, so a replaced reference is easy to tell: 2 becomes 1002.
    struct RecordingFunctor : GenerateIDFunctor
    {
        std::vector<std::pair<int32_t, TransferMetaFlags> > seen;
        int32_t GenerateInstanceID(int32_t id, TransferMetaFlags flags) override
        {
            seen.push_back(std::make_pair(id, flags));
            return id + 1000;
        }
    };

    // Has one reference with a field flag and a list without, to show that flags reach the functor
    // per field.
    struct Holder
    {
        PPtr<Object> strong;
        std::vector<PPtr<Object> > list;
        template<class T>
        void Transfer(T& t)
        {
            t.Transfer(strong, "strong", kStrongPPtrMask);
            t.Transfer(list, "list");
        }
        static const char* GetTypeString() { return "Holder"; }
    };
}

TEST(PPtrTransferTests, MemoryTransferStoresTheInstanceIDAndTwelveBytes)
{
    PPtr<Object> ref = PPtr<Object>::FromInstanceID(-0x11223344);
    const std::vector<uint8_t> bytes = Write(ref);
    // -0x11223344 is 0xEEDDCCBC in two's complement, stored low byte first as BC CC DD EE. The
    // eight bytes of the path ID are zero.
    EXPECT_EQ(bytes, Bytes({0xBC, 0xCC, 0xDD, 0xEE, 0, 0, 0, 0, 0, 0, 0, 0}));

    PPtr<Object> back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(back.GetInstanceID(), -0x11223344);

    // The path bytes are ignored in memory transfers, but still consumed.
    std::vector<uint8_t> withPath = bytes;
    // Byte 4 is the first path byte. The appended 5, 0, 0, 0 starts at offset 12 and is read as
    // the int after the reference.
    withPath[4] = 0x7F;
    withPath.push_back(5);
    withPath.insert(withPath.end(), {0, 0, 0});
    ReferenceThenInt two;
    ASSERT_TRUE(Read(withPath, two));
    EXPECT_EQ(two.a.GetInstanceID(), -0x11223344);
    EXPECT_EQ(two.after, 5);
}

TEST(PPtrTransferTests, FileTransferStoresTheLocalIdentifier)
{
    TablePersistentManager manager({{7, 2, 0x0102030405060708LL}, {9, 0, -3}});
    struct Case
    {
        int32_t instanceID;
        std::vector<uint8_t> golden;
        int32_t readBack;
    };
    // Stored as a 4-byte file index and then an 8-byte local ID, low byte first. Instance 7 sits
    // at (2, 0x0102030405060708), hence 2, 0, 0, 0 and then 8 down to 1; local ID -3 becomes FD
    // followed by seven FF.
    const Case cases[] = {
        {7, Bytes({2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}), 7},
        {9, Bytes({0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 9},
        // Null and unplaceable references are (0, 0).
        {0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
        {12345, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
    };
    for (const Case& c : cases)
    {
        PPtr<Object> ref = PPtr<Object>::FromInstanceID(c.instanceID);
        const std::vector<uint8_t> bytes = Write(ref, kTransferSerializedFile);
        EXPECT_EQ(bytes, c.golden) << c.instanceID;
        // Starts at 555, so that a result of 0 proves the read replaced the value instead of
        // leaving it alone.
        PPtr<Object> back = PPtr<Object>::FromInstanceID(555);
        ASSERT_TRUE(Read(bytes, back, kTransferSerializedFile));
        EXPECT_EQ(back.GetInstanceID(), c.readBack) << c.instanceID;
    }
}

TEST(PPtrTransferTests, ReferenceAcrossABlockEdgeIsReadWhole)
{
    // 16-byte blocks; the reference starts 6 bytes before the first block
    // ends, so its path ID straddles the edge.
    std::vector<uint8_t> bytes(32, 0xEE);
    const int32_t id = 0x01020304;
    std::memcpy(bytes.data() + 10, &id, 4);
    // The ID fills bytes 10 to 13 and the path ID bytes 14 to 21, so two of its bytes are in the
    // first block and six in the second.
    std::memset(bytes.data() + 14, 0x55, 8);
    MemoryCacheReader cacher(bytes.data(), bytes.size(), 16);
    StreamedBinaryRead reader;
    reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 10, bytes.size() - 10);
    PPtr<Object> ref;
    reader.TransferRoot(ref);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(ref.GetInstanceID(), id);
    // The position counts from the start of the data, not from where the reader began: 10 + 12 =
    // 22.
    EXPECT_EQ(reader.GetPosition(), 22u);

    TablePersistentManager manager({{9, 1, 0x5555555555555555LL}});
    // Turns the same bytes into the file form: index 1 followed by the path of 0x55 bytes, which
    // is the row of instance 9. A path put together wrongly at the edge would find no row and give
    // 0.
    std::memcpy(bytes.data() + 10, "\x01\0\0\0", 4);
    StreamedBinaryRead fileReader;
    fileReader.Init(kTransferSerializedFile).InitRead(cacher, 10, bytes.size() - 10);
    fileReader.TransferRoot(ref);
    EXPECT_EQ(ref.GetInstanceID(), 9);
    EXPECT_EQ(fileReader.GetPosition(), 22u);
}

TEST(PPtrTransferTests, TypeTreeHasTwoFlaggedFieldsAndNoPadding)
{
    PPtr<Object> ref;
    ExpectTree(Generate(ref), {
        {0, "PPtr<Object>", "Base", 12, 0, 0, 0},
        {1, "int", "m_FileID", 4, 0, 0x00800001, 1},
        {1, "SInt64", "m_PathID", 8, 0, 0x00800001, 2},
    });

    TestTextureSlot slot;
    // The 28 bytes are 12 for the reference plus 8 for each vector. The last column numbers the
    // nodes depth first, a parent before its children.
    ExpectTree(Generate(slot), {
        {0, "TextureSlot", "Base", 28, 0, 0, 0},
        {1, "PPtr<Object>", "m_Texture", 12, 0, 0, 1},
        {2, "int", "m_FileID", 4, 0, 0x00800001, 2},
        {2, "SInt64", "m_PathID", 8, 0, 0x00800001, 3},
        {1, "Vector2f", "m_Scale", 8, 0, 0, 4},
        {2, "float", "x", 4, 0, 0, 5},
        {2, "float", "y", 4, 0, 0, 6},
        {1, "Vector2f", "m_Offset", 8, 0, 0, 7},
        {2, "float", "x", 4, 0, 0, 8},
        {2, "float", "y", 4, 0, 0, 9},
    });
}

TEST(PPtrTransferTests, ValueTypesRoundTripThroughGoldenBytes)
{
    TestTextureSlot slot;
    slot.m_Texture = PPtr<Object>::FromInstanceID(3);
    slot.m_Scale = Vector2f(2.0f, -1.0f);
    slot.m_Offset = Vector2f(0.5f, 0.0f);
    const std::vector<uint8_t> bytes = Write(slot);
    // Low byte first, 2.0f is 00 00 00 40, -1.0f is 00 00 80 BF and 0.5f is 00 00 00 3F. The
    // fields follow each other without padding.
    EXPECT_EQ(bytes, Bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0x40, 0, 0, 0x80, 0xBF,
                            0, 0, 0, 0x3F, 0, 0, 0, 0}));
    TestTextureSlot back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(back.m_Texture.GetInstanceID(), 3);
    EXPECT_EQ(back.m_Scale, slot.m_Scale);
    EXPECT_EQ(back.m_Offset, slot.m_Offset);

    // The -2 is outside the usual colour range and must come back as it is, not clamped.
    ColorRGBAf colour(1.0f, 0.0f, -2.0f, 0.5f);
    const std::vector<uint8_t> colourBytes = Write(colour);
    EXPECT_EQ(colourBytes, Bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F}));
    ColorRGBAf colourBack(0, 0, 0, 0);
    ASSERT_TRUE(Read(colourBytes, colourBack));
    EXPECT_EQ(std::memcmp(&colourBack, &colour, sizeof(colour)), 0);
}

TEST(PPtrTransferTests, SafeReadOfFileDataTurnsTheLocalIdentifierBackIntoTheInstanceID)
{
    TablePersistentManager manager({{7, 2, 0x0102030405060708LL}});
    PPtr<Object> ref = PPtr<Object>::FromInstanceID(7);
    // The tree has to be generated with the same flags as the bytes, because it describes what
    // they contain.
    const TypeTree tree = Generate(ref, kTransferSerializedFile);
    const std::vector<uint8_t> bytes = Write(ref, kTransferSerializedFile);
    PPtr<Object> back = PPtr<Object>::FromInstanceID(555);
    SafeBinaryRead reader(tree, bytes.data(), bytes.size(), kTransferSerializedFile);
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());
    // Read as the memory form, the file index 2 would become instance ID 2.
    EXPECT_EQ(back.GetInstanceID(), 7);
}

TEST(PPtrTransferTests, SafeReadMatchesFieldsByName)
{
    TablePersistentManager manager({{7, 2, 40}});
    // Instance 77 has no row in the table. It still comes back because transfers without the file
    // flag don't go through the manager; a lookup would have given 0.
    PPtr<Object> ref = PPtr<Object>::FromInstanceID(77);
    const TypeTree tree = Generate(ref);
    const std::vector<uint8_t> bytes = Write(ref);
    PPtr<Object> back;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(back);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(back.GetInstanceID(), 77);

    // Stored data without "m_FileID" leaves the instance ID as it was.
    PathOnlyReference pathOnly;
    pathOnly.m_PathID = 40;
    const TypeTree pathTree = Generate(pathOnly);
    const std::vector<uint8_t> pathBytes = Write(pathOnly);
    // Starts at 31 so that an overwritten ID, be it 0 or the stored 40, would be noticed.
    PPtr<Object> kept = PPtr<Object>::FromInstanceID(31);
    SafeBinaryRead pathReader(pathTree, pathBytes.data(), pathBytes.size());
    pathReader.TransferRoot(kept);
    EXPECT_EQ(kept.GetInstanceID(), 31);

    // A texture slot stored with only its reference keeps its starting vectors.
    ReferenceOnlySlot stored;
    stored.m_Texture = PPtr<Object>::FromInstanceID(5);
    const TypeTree slotTree = Generate(stored);
    const std::vector<uint8_t> slotBytes = Write(stored);
    // The scale (1, 1) and offset (0, 0) expected below are the values the slot is constructed
    // with.
    TestTextureSlot slot;
    SafeBinaryRead slotReader(slotTree, slotBytes.data(), slotBytes.size());
    slotReader.TransferRoot(slot);
    EXPECT_EQ(slot.m_Texture.GetInstanceID(), 5);
    EXPECT_EQ(slot.m_Scale, Vector2f(1, 1));
    EXPECT_EQ(slot.m_Offset, Vector2f(0, 0));
}

TEST(PPtrTransferTests, RemapperSeesEveryReferenceWithItsFieldFlags)
{
    Holder h;
    h.strong = PPtr<Object>::FromInstanceID(2);
    h.list = {PPtr<Object>::FromInstanceID(4), PPtr<Object>::FromInstanceID(0)};
    RecordingFunctor functor;
    RemapPPtrTransfer remapper(kTransferSerializedFile, true);
    remapper.SetGenerateIDFunctor(&functor);
    remapper.TransferRoot(h);
    // Three calls for three references: the null one in the list is reported as well.
    ASSERT_EQ(functor.seen.size(), 3u);
    EXPECT_EQ(functor.seen[0], std::make_pair(int32_t(2), TransferMetaFlags(kStrongPPtrMask)));
    EXPECT_EQ(functor.seen[1].first, 4);
    // The functor's answer is written back into the object, so remapping changes the data it
    // walks.
    EXPECT_EQ(h.strong.GetInstanceID(), 1002);
    EXPECT_EQ(h.list[0].GetInstanceID(), 1004);
}

TEST(PPtrTransferTests, PropertyMapCountsAreCheckedAgainstTheRemainingBytes)
{
    std::map<core::string, float> map;
    map["_Glossiness"] = 0.5f;
    map["_Alpha"] = 1.0f;
    // The map is written in key order: "_Alpha" (6 bytes, padded to 8) takes 16 bytes with its
    // length and float, "_Glossiness" (11, padded to 12) takes 20. With the count that makes 40.
    const std::vector<uint8_t> bytes = Write(map);
    // Count, then each key as length + bytes + padding, then the float.
    ASSERT_EQ(bytes.size(), 4u + (4 + 8 + 4) + (4 + 12 + 4));
    std::map<core::string, float> back;
    ASSERT_TRUE(Read(bytes, back));
    EXPECT_EQ(back, map);

    // Two elements of the same name: the first one stays.
    const std::vector<uint8_t> twice = Bytes({2, 0, 0, 0,
                                              2, 0, 0, 0, '_', 'A', 0, 0, 0, 0, 0x80, 0x3F,
                                              2, 0, 0, 0, '_', 'A', 0, 0, 0, 0, 0, 0x40});
    // The floats are 1.0f and then 2.0f, so the value shows which of the two elements was kept.
    std::map<core::string, float> deduplicated;
    ASSERT_TRUE(Read(twice, deduplicated));
    ASSERT_EQ(deduplicated.size(), 1u);
    EXPECT_EQ(deduplicated.begin()->second, 1.0f);

    // One element more than stored, a count far beyond what 40 bytes can hold, and a negative one.
    // The target starts with an old entry to show that a refused read empties it.
    const int32_t counts[] = {3, 0x10000000, -1};
    for (int32_t count : counts)
    {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(bad.data(), &count, 4);
        std::map<core::string, float> target{{"_Old", 2.0f}};
        ScopedLogCapture log;
        EXPECT_FALSE(Read(bad, target)) << count;
        EXPECT_TRUE(target.empty()) << count;
    }
    // Cut inside the second element: refused, nothing read past the end.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    // 37 of the 40 bytes remain, which leaves a single byte of the last float.
    std::map<core::string, float> target;
    ScopedLogCapture log;
    EXPECT_FALSE(Read(cut, target));
    EXPECT_TRUE(target.empty());
}
} // namespace PPtrTransferTestsFile
