/*
 * Builds serialized files in memory with SerializedFileWriter, loads them through SerializedFile,
 * and checks the objects, result codes and log lines that come out. The usual path is MakeAsset,
 * then TwoAssetFile for the bytes, then an optional patch at offsets located by the known object
 * IDs, then OpenedFile, which loads in its constructor, and last ReadObject into a fresh object.
 * RecordingReader sits under most loads and notes how far the loader tried to read. A log capture
 * has to exist before the step whose messages are checked. A second fixture repeats the round trip
 * through a file on disk.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

// A class whose persistent type ID fits the 16-bit class field of the old
// formats.
class OldFormatAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(OldFormatAsset, NamedObject)
public:
    OldFormatAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // Counts the call and changes nothing else, so m_Value keeps its value. Comparing the count
    // before and after a ReadObject shows whether the object was reset.
    void Reset() override { ++s_Resets; }

    int32_t m_Value = 0;
    // Shared by all instances and not cleared between tests, so compare differences, not absolute
    // counts.
    static inline int s_Resets = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The base class fields go first. AlteredTestAsset mirrors this order, m_Name and then
        // m_Value, with one field added between them.
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
    }
};
// 30001 is below 32767, so the ID also fits a signed 16-bit field.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(OldFormatAsset)
ZELTO_REGISTER_CLASS(OldFormatAsset, "OldFormatAsset", "", 30001, kTypeNoFlags)

namespace
{
    // Both IDs fit a positive 32-bit integer because the oldest formats store 32-bit local IDs.
    // They double as search patterns for Find, so their bytes must not turn up earlier in a
    // written file, as those of a small ID like 1 easily could. They are consecutive and
    // ascending, and swapping them gives the unsorted table cases.
    constexpr int64_t kFirstID = 0x41020304;
    constexpr int64_t kSecondID = 0x41020305;

    // A reader over a caller's buffer that can report another file length,
    // as a huge file on disk would, and remembers the furthest byte any
    // direct read asked for: a header check that wraps shows up as a request
    // past the file even when the read itself is refused.
    class RecordingReader : public MemoryCacheReader
    {
    public:
        // A reported length of 0 means the real buffer size, so a length of zero cannot be faked
        // for a buffer that has bytes. The reader refers to the caller's data, which must stay in
        // place while the reader is in use.
        RecordingReader(const void* data, uint64_t size, uint64_t reported)
            : MemoryCacheReader(data, size, 64), m_Reported(reported == 0 ? size : reported) {}
        uint64_t GetFileLength() const override { return m_Reported; }
        bool DirectRead(void* destination, uint64_t position, uint64_t size) override
        {
            // Recorded before the base class can refuse the read. The sum is 64-bit, so a request
            // at 0xFFFFFFF0 for 0x100 bytes is kept as 0x1000000F0 and does not wrap to a
            // harmless-looking 0xF0.
            m_FurthestRequest = std::max(m_FurthestRequest, position + size);
            return MemoryCacheReader::DirectRead(destination, position, size);
        }
        uint64_t FurthestRequest() const { return m_FurthestRequest; }

    private:
        uint64_t m_Reported;
        uint64_t m_FurthestRequest = 0;
    };

    // The same class stored with an extra field in the middle: a layout the
    // fast reader must not be trusted with.
    struct AlteredTestAsset
    {
        // Reports the real class's type string, so the generated tree differs from the current
        // layout in its fields and not in its root type.
        static const char* GetTypeString() { return "OldFormatAsset"; }
        core::string name{kMemString};
        int32_t extra = 0;
        int32_t value = 0;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // Uses the name and flags of the base class's name field, so that m_Extra stays the
            // one difference between the two layouts.
            TransferString(transfer, name, "m_Name", NamedObject::kNameMetaFlags);
            transfer.Transfer(extra, "m_Extra");
            transfer.Transfer(value, "m_Value");
        }
    };

    // Owns the bytes a file is opened over and the opened file.
    struct OpenedFile
    {
        // The reader points into this vector, so it must not be resized or reassigned while the
        // file is open. Tests patch their bytes before constructing OpenedFile.
        std::vector<uint8_t> bytes;
        SerializedFile* file = nullptr;
        SerializedFileLoadError result = 0;
        // Tests query the reader after refused loads too, so a failed open must leave it alive
        // until the file is released.
        RecordingReader* reader = nullptr;

        // The data is taken by value: a test that passes a named vector keeps its own copy, and
        // one that passes a temporary hands it over. A reportedLength of 0 reports the true size.
        OpenedFile(std::vector<uint8_t> data, TransferInstructionFlags flags = 0, uint64_t reportedLength = 0)
            : bytes(std::move(data))
        {
            file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
            // Built over the member and not the parameter, since the parameter has been moved from
            // and ends with the constructor.
            reader = ZELTO_NEW(RecordingReader, kMemSerialization)(bytes.data(), bytes.size(), reportedLength);
            ResourceImageGroup images;
            // Loading happens here, so a ScopedLogCapture must be declared before the OpenedFile
            // to catch load messages. A refused load only sets result; the object is still
            // constructed and still releases its file.
            result = file->InitializeReadFromReader(reader, images, flags);
        }
        // The destructor body runs before the members are destroyed, so the bytes are still there
        // while the file shuts down.
        ~OpenedFile() { file->Release(); }
        // A copy would release the same file twice, and its reader would still point into the
        // other object's bytes.
        OpenedFile(const OpenedFile&) = delete;
        OpenedFile& operator=(const OpenedFile&) = delete;
    };

    class SerializedFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override { EnsureObjectSystemInitialized(); }

        // The fixture keeps the asset in m_Made and destroys it in TearDown, so a test must not
        // destroy it itself. Tests also use this to make the blank target that ReadObject fills.
        OldFormatAsset* MakeAsset(const char* name, int32_t value)
        {
            OldFormatAsset* asset = Object::Produce<OldFormatAsset>();
            asset->SetName(name);
            asset->m_Value = value;
            m_Made.push_back(asset);
            return asset;
        }
        void TearDown() override
        {
            for (Object* o : m_Made)
                DestroySingleObject(o);
        }

        // Objects are added in ascending ID order. The names differ in length and one value is
        // negative, so reading the wrong record, or losing the sign, shows up in the checks.
        std::vector<uint8_t> TwoAssetFile(SerializedFileWriteOptions options = SerializedFileWriteOptions())
        {
            SerializedFileWriter writer(options);
            writer.AddObject(kFirstID, *MakeAsset("Blush", 7));
            writer.AddObject(kSecondID, *MakeAsset("Contour", -3));
            return writer.Write();
        }

        std::vector<Object*> m_Made;
    };

    // Returns the first match, comparing bytes as they lie in memory. A missing pattern marks the
    // test as failed and yields 0, so the caller carries on with a valid number but a meaningless
    // offset.
    size_t Find(const std::vector<uint8_t>& bytes, const void* pattern, size_t size)
    {
        // Adding size to i, not subtracting it from the length, keeps the unsigned test right when
        // the buffer is shorter than the pattern: the loop then does not run.
        for (size_t i = 0; i + size <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], pattern, size) == 0)
                return i;
        ADD_FAILURE() << "pattern not found";
        return 0;
    }
    // Writes in the machine's own byte order, which suits the metadata of a little-endian file on
    // a little-endian machine. Header numbers need PutBig32.
    void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
    void PutBig32(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        // The header's sizes, version and data offset are stored high byte first, even when the
        // rest of the file is little-endian. Version 22 becomes the bytes 0, 0, 0, 22.
        b[at] = uint8_t(v >> 24);
        b[at + 1] = uint8_t(v >> 16);
        b[at + 2] = uint8_t(v >> 8);
        b[at + 3] = uint8_t(v);
    }
    uint32_t GetBig32(const std::vector<uint8_t>& b, size_t at)
    {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    }
    uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
    {
        uint32_t v;
        // The offset need not be a multiple of four, so the value is copied out and not read
        // through a cast pointer.
        std::memcpy(&v, &b[at], 4);
        return v;
    }
    // Versions 2 to 8: where the metadata (its byte-order byte) starts, and
    // the first object record's byte-start field (after a 32-bit local ID).
    size_t MetadataStart(const std::vector<uint8_t>& b)
    {
        // File size at offset 4 minus metadata size at offset 0, as the metadata ends the file in
        // these versions. With a file of 300 bytes and 120 of metadata it starts at 180. Patching
        // either size moves the result, so take it from an undamaged header.
        return GetBig32(b, 4) - GetBig32(b, 0);
    }
    size_t OldRecord(const std::vector<uint8_t>& b)
    {
        // Narrowed to match the stored width: searching for all eight bytes of the ID would also
        // need the four bytes after it to be zero.
        const int32_t id = int32_t(kFirstID);
        return Find(b, &id, 4) + 4;
    }
    // Offset of the first object record's byte-start field.
    size_t FirstRecord(const std::vector<uint8_t>& b)
    {
        // IDs take eight bytes here. From the returned offset the object's size is at +4 and its
        // type field at +8, which the damage cases below rely on.
        return Find(b, &kFirstID, 8) + 8;
    }
}

TEST_F(SerializedFileTest, EveryVersionWrittenReadsBackItsObjects)
{
    // Format 3 stores no meta flags, so data padded to the class's alignment
    // cannot be described in it; its trees are covered by the type-tree tests.
    for (uint32_t version : { 2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u })
    {
        for (bool bigEndian : { false, true })
        {
            // Names the version and byte order in a failure, since the same checks run for 38
            // combinations.
            SCOPED_TRACE(testing::Message() << "version " << version << (bigEndian ? " big-endian" : ""));
            SerializedFileWriteOptions options;
            options.version = version;
            options.bigEndian = bigEndian;
            OpenedFile opened(TwoAssetFile(options));
            ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
            EXPECT_EQ(bigEndian, opened.file->IsSwapped());
            ASSERT_EQ(2u, opened.file->GetObjects().size());
            EXPECT_EQ(kSecondID, opened.file->GetHighestID());
            EXPECT_EQ(TypeOf<OldFormatAsset>(), opened.file->GetTypeIfExists(kFirstID));

            OldFormatAsset* copy = MakeAsset("", 0);
            // Starts as true, so a little-endian pass proves that ReadObject cleared the flag and
            // did not merely leave it alone.
            bool safe = true;
            const TypeTree* oldType = nullptr;
            // Declared after the file was opened, so it covers the read alone.
            ScopedLogCapture log;
            opened.file->ReadObject(kSecondID, kObjectCreationDefault, true, &oldType, &safe, *copy);
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
            EXPECT_STREQ("Contour", copy->GetName());
            EXPECT_EQ(-3, copy->m_Value);
            // A matching layout is read fast, except from the other byte
            // order, which only the safe reader swaps field by field.
            EXPECT_EQ(bigEndian, safe);
            EXPECT_NE(nullptr, oldType);
            EXPECT_TRUE(copy->IsPersistent());
        }
    }
}

TEST_F(SerializedFileTest, AlteredLayoutIsReadSafelyAndMatchingLayoutFast)
{
    AlteredTestAsset altered;
    altered.name = core::string("Gloss", kMemString);
    // Differs from value on purpose: a reader that ignored the stored layout would take these four
    // bytes for m_Value and return 99 in place of 42.
    altered.extra = 99;
    altered.value = 42;
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, kSerializeGameRelease);
    // Tree and data come from the same object with the same flags, so the tree describes the bytes
    // exactly.
    generator.TransferRoot(altered);
    StreamedBinaryWrite writer(kSerializeGameRelease);
    writer.TransferRoot(altered);
    const dynamic_array<uint8_t>& data = writer.GetBuffer();

    SerializedFileWriter file;
    // Stored under the real class's type ID but with the altered tree, which is what makes the
    // loader compare two different layouts for one class.
    file.AddRawObject(kFirstID, TypeOf<OldFormatAsset>()->GetPersistentTypeID(), &tree, data.data(), data.size());
    OpenedFile opened(file.Write());
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    OldFormatAsset* copy = MakeAsset("", 0);
    // Starts as false, the opposite of what is expected, so the read has to set it.
    bool safe = false;
    ScopedLogCapture log;
    opened.file->ReadObject(kFirstID, kObjectCreationDefault, true, nullptr, &safe, *copy);
    EXPECT_TRUE(safe);
    EXPECT_STREQ("Gloss", copy->GetName());
    EXPECT_EQ(42, copy->m_Value);
    // The state is 1 once the stored layout was found to differ. A matching one gives 0, as the
    // big-endian test below checks.
    EXPECT_EQ(1, opened.file->GetTypes()[0].layoutState);
}

TEST_F(SerializedFileTest, FastReadThatConsumesLessThanStoredIsReported)
{
    SerializedFileWriter writer;
    OldFormatAsset* asset = MakeAsset("Liner", 5);
    TypeTree tree;
    std::vector<uint8_t> data;
    SerializedFileWriter::SerializeObject(*asset, tree, data);
    // One byte more than the tree accounts for. The layout still matches, so the fast reader is
    // chosen and stops one byte early.
    data.push_back(0);
    writer.AddRawObject(kFirstID, TypeOf<OldFormatAsset>()->GetPersistentTypeID(), &tree, data.data(), data.size());
    OpenedFile opened(writer.Write());
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    ScopedLogCapture log;
    opened.file->ReadObject(kFirstID, kObjectCreationDefault, true, nullptr, nullptr, *MakeAsset("", 0));
    char expected[200];
    // If the object serializes to 16 bytes, 17 are stored and the message says it read 16 but
    // expected 17.
    std::snprintf(expected, sizeof(expected), "Mismatched serialization in the builtin class 'OldFormatAsset'. (Read %d bytes but expected %d bytes)",
        int(data.size() - 1), int(data.size()));
    EXPECT_TRUE(log.Contains(expected)) << (log.GetLines().empty() ? "" : log.GetLines().front());
}

// A script component whose stored data is longer than its layout reads is
// reported as a scripted object, naming its script when it can.
TEST_F(SerializedFileTest, FastReadOfAScriptedObjectThatConsumesLessIsReportedAsScripted)
{
    // Produced without assigning a script, which is why the expected message calls the script
    // unknown.
    RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
    m_Made.push_back(behaviour);
    TypeTree tree;
    std::vector<uint8_t> data;
    SerializedFileWriter::SerializeObject(*behaviour, tree, data);
    data.push_back(0);
    SerializedFileWriter writer;
    writer.AddRawObject(kFirstID, TypeOf<RediZizudezor>()->GetPersistentTypeID(), &tree, data.data(), data.size());
    OpenedFile opened(writer.Write());
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    RediZizudezor* copy = Object::Produce<RediZizudezor>();
    m_Made.push_back(copy);
    ScopedLogCapture log;
    opened.file->ReadObject(kFirstID, kObjectCreationDefault, true, nullptr, nullptr, *copy);
    char expected[300];
    std::snprintf(expected, sizeof(expected),
        "A scripted object (script unknown or not yet loaded) has a different serialization layout when loading. (Read %d bytes "
        "but expected %d bytes)\nDid you #ifdef ZELTO_EDITOR a section of your serialized properties in any of your scripts?",
        int(data.size() - 1), int(data.size()));
    EXPECT_TRUE(log.Contains(expected)) << (log.GetLines().empty() ? "" : log.GetLines().front());
}

// A big-endian file whose stored layout is the current one is still read
// field by field: only the safe reader swaps every field.
TEST_F(SerializedFileTest, BigEndianObjectWithAMatchingLayoutIsReadSafely)
{
    SerializedFileWriteOptions options;
    // The writer stores the current layout in both byte orders, so byte order alone decides which
    // reader is used here.
    options.bigEndian = true;
    OpenedFile opened(TwoAssetFile(options));
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    OldFormatAsset* copy = MakeAsset("", 0);
    bool safe = false;
    opened.file->ReadObject(kSecondID, kObjectCreationDefault, true, nullptr, &safe, *copy);
    EXPECT_TRUE(safe);
    EXPECT_STREQ("Contour", copy->GetName());
    EXPECT_EQ(-3, copy->m_Value);
    EXPECT_EQ(0, opened.file->GetTypes()[0].layoutState);
}

TEST_F(SerializedFileTest, BigEndianObjectWithoutTypeTreeIsReportedNotLeftAtDefaults)
{
    SerializedFileWriteOptions options;
    options.bigEndian = true;
    // Without a tree there are no field sizes to swap by, so a foreign byte order cannot be read
    // at all.
    options.typeTrees = false;
    OpenedFile opened(TwoAssetFile(options));
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    // The marker value 11 is in neither stored object. A refused read leaves it, a correct one
    // gives 7, and an unswapped 7 would appear as 117440512.
    OldFormatAsset* copy = MakeAsset("untouched", 11);
    ScopedLogCapture log;
    opened.file->ReadObject(kFirstID, kObjectCreationDefault, true, nullptr, nullptr, *copy);
    EXPECT_TRUE(log.Contains("in the other byte order without a type tree"));
    EXPECT_EQ(11, copy->m_Value);

    // Little-endian without type trees is read fast.
    options.bigEndian = false;
    OpenedFile little(TwoAssetFile(options));
    ASSERT_EQ(kSerializedFileLoadError_None, little.result);
    // Reads into the same object, so the change from 11 to 7 shows that this read did take place.
    little.file->ReadObject(kFirstID, kObjectCreationDefault, true, nullptr, nullptr, *copy);
    EXPECT_EQ(7, copy->m_Value);
}

TEST_F(SerializedFileTest, ObjectOfSizeZeroIsOnlyReset)
{
    SerializedFileWriter writer;
    // No tree and no bytes: the record exists in the object table but has nothing to deserialize.
    writer.AddRawObject(kFirstID, TypeOf<OldFormatAsset>()->GetPersistentTypeID(), nullptr, nullptr, 0);
    SerializedFileWriteOptions options;
    OpenedFile opened(writer.Write());
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    // Taken before the object is made, so exactly one Reset is allowed for producing and reading
    // it together.
    const int resets = OldFormatAsset::s_Resets;
    OldFormatAsset* copy = MakeAsset("", 3);
    opened.file->ReadObject(kFirstID, kObjectCreationDefault, false, nullptr, nullptr, *copy);
    EXPECT_EQ(resets + 1, OldFormatAsset::s_Resets);
    // ReadObject was told false for its third argument here. The version test passes true and
    // expects a persistent object.
    EXPECT_FALSE(copy->IsPersistent());
}

TEST_F(SerializedFileTest, UnknownIDsAndEmptyFiles)
{
    SerializedFileWriter writer;
    OpenedFile opened(writer.Write());
    ASSERT_EQ(kSerializedFileLoadError_None, opened.result);
    // With no objects there is no highest ID to report, and 0 stands for that.
    EXPECT_EQ(0, opened.file->GetHighestID());
    const Zelto::Type* type = nullptr;
    LocalSerializedObjectIdentifier script;
    MemLabelId label;
    // An ID that is not in the file gives false, so callers must check the return value before
    // using the three outputs.
    EXPECT_FALSE(opened.file->GetProduceData(5, type, script, label));
    EXPECT_FALSE(opened.file->IsAvailable(5));
}

TEST_F(SerializedFileTest, BuiltinScriptOfDefaultResourcesReadsAsItsClass)
{
    // The file is recognised by its path here and by its guid further down. An ID with no known
    // counterpart gives -1, even in the right file.
    EXPECT_EQ(218, RemapToBuiltinPersistentTypeID(FileIdentifier{Hash128(), 0, "library/zelto default resources"}, 12000));
    EXPECT_EQ(-1, RemapToBuiltinPersistentTypeID(FileIdentifier{Hash128(), 0, "library/zelto default resources"}, 12001));
    FileIdentifier byGuid;
    byGuid.guid.hashData.u32[2] = 14;
    EXPECT_EQ(218, RemapToBuiltinPersistentTypeID(byGuid, 12000));
}

TEST_F(SerializedFileTest, FileLengthAtTheLimitOpensAndOneMoreIsTooLarge)
{
    {
        std::vector<uint8_t> bytes = TwoAssetFile();
        ScopedLogCapture log;
        // Only the reported length is large; the buffer stays small. 4294967295 is the largest
        // 32-bit value and is already refused.
        OpenedFile opened(bytes, 0, 4294967295ull);
        EXPECT_EQ(kSerializedFileLoadError_FileTooLarge, opened.result);
        EXPECT_TRUE(log.Contains("exceeds maximum. File name: 'memory'."));
        EXPECT_TRUE(log.Contains("(4294967295 bytes) cannot be loaded"));
    }
    // 4294967294 bytes passes the size check: the read size then follows the
    // reported length, and the file's own sizes are checked against it.
    std::vector<uint8_t> bytes = TwoAssetFile();
    OpenedFile opened(bytes, 0, 4294967294ull);
    EXPECT_EQ(kSerializedFileLoadError_None, opened.result);
}

// Each case damages a valid file; the file must be refused with the code and
// the message given, and nothing else may happen.
struct MalformedCase
{
    const char* name;
    uint32_t version;
    // Edits the bytes in place and may also change their number, as the cases that call resize do.
    std::function<void(std::vector<uint8_t>&)> damage;
    SerializedFileLoadError code;
    // A part of the expected log output, matched with Contains, so the full line may hold more.
    const char* message;
};

TEST_F(SerializedFileTest, MalformedFilesGiveTheirErrorCodeAndMessage)
{
    // Expected by the cases that have no more specific message, together with code -1 in each of
    // them. "memory" is the name reported for a file opened over a reader.
    const char* kUnknown = "Unknown error occurred while loading 'memory'.";
    // Header offsets used below: 0 metadata size, 4 file size, 8 version, 12 data offset, 16 byte
    // order. From offset 20 the newer formats hold the version text with its terminator, then the
    // platform. With a text of 10 characters the platform is at 31, and in format 15 the type
    // count is at 36, after four platform bytes and one more byte. "Metadata past file" stores the
    // file size minus 19, so that 20 bytes of header plus metadata end exactly one byte too far.
    const MalformedCase cases[] = {
        { "19 bytes", 21, [](auto& b) { b.resize(19); }, -1, kUnknown },
        { "empty", 21, [](auto& b) { b.clear(); }, 4, "Error loading the file 'memory'. File is either empty or corrupted, please verify the file contents." },
        { "version 22", 21, [](auto& b) { PutBig32(b, 8, 22); }, 1, "Failed to load 'memory'. File may be corrupted or was serialized with a newer version of Zelto." },
        { "version 1", 21, [](auto& b) { PutBig32(b, 8, 1); }, -1, kUnknown },
        { "metadata size all ones", 21, [](auto& b) { PutBig32(b, 0, 0xFFFFFFFFu); }, -1, kUnknown },
        // 20 + size wraps to 0 in 32 bits.
        { "metadata size wraps", 21, [](auto& b) { PutBig32(b, 0, 0xFFFFFFECu); }, -1, kUnknown },
        { "metadata past file", 21, [](auto& b) { PutBig32(b, 0, GetBig32(b, 4) - 19); }, -1, kUnknown },
        { "metadata one byte long", 21, [](auto& b) { PutBig32(b, 0, GetBig32(b, 0) + 1); }, -1, kUnknown },
        { "data offset past file", 21, [](auto& b) { PutBig32(b, 12, GetBig32(b, 4) + 1); }, -1, kUnknown },
        { "file size past read size", 21, [](auto& b) { PutBig32(b, 4, GetBig32(b, 4) + 1); }, -1, kUnknown },
        // read offset + file size wraps in 32 bits.
        { "file size all ones", 21, [](auto& b) { PutBig32(b, 4, 0xFFFFFFFFu); }, -1, kUnknown },
        { "byte order 2", 21, [](auto& b) { b[16] = 2; }, -1, kUnknown },
        { "target platform 13", 21, [](auto& b) { Put32(b, 20 + std::strlen(ZeltoVersion::kCurrentVersionText) + 1, 13); }, -1,
          "File's Build target is: 13\n" },
        { "object past data end", 21, [](auto& b) { Put32(b, FirstRecord(b) + 4, GetBig32(b, 4)); }, -1, kUnknown },
        { "object start wraps", 21, [](auto& b) { Put32(b, FirstRecord(b), 0xFFFFFFF0u); }, -1, kUnknown },
        { "type index out of range", 21, [](auto& b) { Put32(b, FirstRecord(b) + 8, 1); }, -1, kUnknown },
        { "object table unsorted", 21, [](auto& b) {
              // Both offsets are looked up before either ID is overwritten. After the first copy,
              // a search for the second ID would find the first record.
              const size_t first = Find(b, &kFirstID, 8);
              const size_t second = Find(b, &kSecondID, 8);
              std::memcpy(&b[first], &kSecondID, 8);
              std::memcpy(&b[second], &kFirstID, 8);
          }, -1, kUnknown },
        { "v15 object of unknown script index", 15, [](auto& b) { b[FirstRecord(b) + 14] = 3; }, -1, kUnknown },
        { "v15 stripped flags differ", 15, [](auto& b) { b[Find(b, &kSecondID, 8) + 8 + 16] = 1; }, -1,
          "Invalid serialized file. File: \"memory\"" },
        // Versions 2 to 8 keep the metadata at the end, after the objects,
        // its first byte the byte order; local IDs are 32 bits.
        { "v8 metadata size 0", 8, [](auto& b) { PutBig32(b, 0, 0); }, -1, kUnknown },
        { "v8 metadata larger than the file", 8, [](auto& b) { PutBig32(b, 0, GetBig32(b, 4) + 1); }, -1, kUnknown },
        { "v8 file size past read size", 8, [](auto& b) { PutBig32(b, 4, GetBig32(b, 4) + 1); }, -1, kUnknown },
        { "v8 byte order 2", 8, [](auto& b) { b[MetadataStart(b)] = 2; }, -1, kUnknown },
        { "v8 target platform 13", 8, [](auto& b) { Put32(b, MetadataStart(b) + 1 + std::strlen(ZeltoVersion::kCurrentVersionText) + 1, 13); },
          -1, "File's Build target is: 13\n" },
        { "v8 object overlapping the metadata", 8, [](auto& b) {
              // Makes start plus size end one byte past the metadata start. With start 32 and
              // metadata at 100 the size becomes 69, and the object ends at 101.
              Put32(b, OldRecord(b) + 4, uint32_t(MetadataStart(b) - Get32(b, OldRecord(b)) + 1));
          }, -1, kUnknown },
        { "v8 object starting inside the metadata", 8, [](auto& b) { Put32(b, OldRecord(b), uint32_t(MetadataStart(b) + 1)); }, -1,
          kUnknown },
        { "v8 object start wraps", 8, [](auto& b) { Put32(b, OldRecord(b), 0xFFFFFFF0u); }, -1, kUnknown },
        { "v8 metadata cut short", 8, [](auto& b) {
              // The file and metadata sizes agree with a file one object
              // record shorter: the table runs past the end.
              // (A file is never shorter than its 20-byte header.)
              b.resize(std::max<size_t>(b.size(), 20) - 8);
              // Both sizes shrink by the same 8 bytes, so their difference, the metadata start,
              // stays put: 300 - 120 and 292 - 112 both give 180. The header therefore stays
              // consistent, and only parsing the table can reveal the damage.
              PutBig32(b, 4, GetBig32(b, 4) - 8);
              PutBig32(b, 0, GetBig32(b, 0) - 8);
          }, -1, kUnknown },
        { "v8 object table unsorted", 8, [](auto& b) {
              const int32_t first = int32_t(kFirstID), second = int32_t(kSecondID);
              // As in the 64-bit case, both positions must be known before the IDs are swapped.
              const size_t a = Find(b, &first, 4);
              const size_t c = Find(b, &second, 4);
              std::memcpy(&b[a], &second, 4);
              std::memcpy(&b[c], &first, 4);
          }, -1, kUnknown },
        { "v5 object overlapping the metadata", 5, [](auto& b) {
              Put32(b, OldRecord(b) + 4, uint32_t(MetadataStart(b) - Get32(b, OldRecord(b)) + 1));
          }, -1, kUnknown },
        { "v2 object overlapping the metadata", 2, [](auto& b) {
              Put32(b, OldRecord(b) + 4, uint32_t(MetadataStart(b) - Get32(b, OldRecord(b)) + 1));
          }, -1, kUnknown },
        // Objects never share bytes: a second object starting inside the
        // first is refused, in the old layout as in the current one.
        { "objects overlapping each other", 21, [](auto& b) {
              // Moves the second object's start to one byte after the first one's. The IDs stay
              // sorted, so the refusal has to come from comparing the byte ranges.
              Put32(b, Find(b, &kSecondID, 8) + 8, Get32(b, FirstRecord(b)) + 1);
          }, -1, kUnknown },
        { "v8 objects overlapping each other", 8, [](auto& b) {
              const int32_t second = int32_t(kSecondID);
              Put32(b, Find(b, &second, 4) + 4, Get32(b, OldRecord(b)) + 1);
          }, -1, kUnknown },
        { "v5 objects overlapping each other", 5, [](auto& b) {
              const int32_t second = int32_t(kSecondID);
              // Here both objects get the very same start, which covers the boundary where neither
              // begins before the other.
              Put32(b, Find(b, &second, 4) + 4, Get32(b, OldRecord(b)));
          }, -1, kUnknown },
        { "v2 objects overlapping each other", 2, [](auto& b) {
              const int32_t second = int32_t(kSecondID);
              Put32(b, Find(b, &second, 4) + 4, Get32(b, OldRecord(b)) + 1);
          }, -1, kUnknown },
        { "v15 no types", 15, [](auto& b) { Put32(b, 20 + std::strlen(ZeltoVersion::kCurrentVersionText) + 1 + 4 + 1, 0); }, -1,
          "Unable to load type information from this file." },
    };
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriteOptions options;
        options.version = c.version;
        // Each case starts from a freshly written file in its own format, so no damage carries
        // over to the next one.
        std::vector<uint8_t> bytes = TwoAssetFile(options);
        c.damage(bytes);
        ScopedLogCapture log;
        // Works on a copy of the damaged bytes. The capture above already exists, since the load
        // logs from this constructor.
        OpenedFile opened(bytes);
        EXPECT_EQ(c.code, opened.result);
        EXPECT_TRUE(log.Contains(c.message)) << (log.GetLines().empty() ? std::string("(no log)") : log.GetLines().front());
        // Compared with the length after damage. For the empty case this means that no direct read
        // of even one byte may be requested.
        EXPECT_LE(opened.reader->FurthestRequest(), opened.bytes.size());
    }
}

TEST_F(SerializedFileTest, StoredIndicesOutOfRangeAreRefused)
{
    struct IndexCase
    {
        const char* name;
        // Sets up the writer only; the loop writes and opens the result. The first case names
        // script type 0 without adding any script type.
        std::function<void(SerializedFileWriter&, SerializedFileWriteOptions&)> build;
    };
    const IndexCase cases[] = {
        { "script type index", [this](SerializedFileWriter& w, SerializedFileWriteOptions&) { w.AddObject(1, *MakeAsset("a", 1), 0); } },
        { "script file index", [this](SerializedFileWriter& w, SerializedFileWriteOptions&) {
              // File index 2 would need externals, and none were added. Index 1 is accepted
              // further down, where one external exists.
              w.AddScriptType(LocalSerializedObjectIdentifier{2, 5});
              w.AddObject(1, *MakeAsset("a", 1), 0);
          } },
        { "negative script file index", [this](SerializedFileWriter& w, SerializedFileWriteOptions&) {
              w.AddScriptType(LocalSerializedObjectIdentifier{-1, 5});
              w.AddObject(1, *MakeAsset("a", 1), 0);
          } },
    };
    for (const IndexCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriteOptions options;
        SerializedFileWriter writer(options);
        c.build(writer, options);
        ScopedLogCapture log;
        OpenedFile opened(writer.Write());
        EXPECT_EQ(-1, opened.result);
    }
    // A dependency that names no reference type.
    SerializedFileWriteOptions options;
    options.dependencies = { 0 };
    ScopedLogCapture log;
    OpenedFile opened(TwoAssetFile(options));
    EXPECT_EQ(-1, opened.result);
    // In range it opens.
    SerializedFileWriter fine;
    // One external makes file index 1 valid, and one script type makes index 0 valid, so the same
    // kind of object now opens.
    fine.AddExternal(FileIdentifier{Hash128(), 0, "sharedassets0.assets"});
    fine.AddScriptType(LocalSerializedObjectIdentifier{1, 5});
    fine.AddObject(1, *MakeAsset("a", 1), 0);
    OpenedFile good(fine.Write());
    EXPECT_EQ(0, good.result);
    const Zelto::Type* type = nullptr;
    LocalSerializedObjectIdentifier script;
    MemLabelId label;
    ASSERT_TRUE(good.file->GetProduceData(1, type, script, label));
    // The script comes back as it was stored: file index 1 and identifier 5.
    EXPECT_EQ(1, script.localSerializedFileIndex);
    EXPECT_EQ(5, script.localIdentifierInFile);
}

TEST_F(SerializedFileTest, EmbeddedFileSizesAreCheckedWithoutWrapping)
{
    // A file inside a larger one: read offset 64. A file size that makes
    // "offset + size" wrap in 32 bits must be refused before anything past
    // the header is requested.
    std::vector<uint8_t> inner = TwoAssetFile();
    std::vector<uint8_t> outer(64, 0xCC);
    outer.insert(outer.end(), inner.begin(), inner.end());
    // Added to the offset of 64 in 32 bits, these wrap to 48 and 1, small enough to pass a plain
    // comparison with the end of the buffer.
    for (uint32_t fileSize : { 0xFFFFFFF0u, 0xFFFFFFC1u })
    {
        std::vector<uint8_t> bytes = outer;
        // The embedded header begins at 64, so its file size field is at 68.
        PutBig32(bytes, 64 + 4, fileSize);
        std::vector<uint8_t> owned = bytes;
        SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
        RecordingReader* reader = ZELTO_NEW(RecordingReader, kMemSerialization)(owned.data(), owned.size(), 0);
        ResourceImageGroup images;
        ScopedLogCapture log;
        // The offset goes in as 64. The reader still spans the whole outer buffer, so
        // FurthestRequest below counts from the buffer's start, not from the embedded file's.
        EXPECT_EQ(-1, file->InitializeReadFromReader(reader, images, 0, 64, uint32_t(owned.size())));
        EXPECT_LE(reader->FurthestRequest(), owned.size());
        file->Release();
    }
    // Unchanged, it opens at its offset and reads its objects.
    SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    // The loop changed copies, so outer still holds the intact file. Blocks of 16 bytes make the
    // loader work across block edges.
    EXPECT_EQ(0, file->InitializeReadFromReader(ZELTO_NEW(MemoryCacheReader, kMemSerialization)(outer.data(), outer.size(), 16), images, 0, 64, uint32_t(outer.size())));
    OldFormatAsset* copy = MakeAsset("", 0);
    file->ReadObject(kFirstID, kObjectCreationDefault, true, nullptr, nullptr, *copy);
    EXPECT_STREQ("Blush", copy->GetName());
    file->Release();
}

TEST_F(SerializedFileTest, FilesWithoutTypeTreesMustComeFromThisBuild)
{
    struct VersionCase
    {
        const char* text;
        TransferInstructionFlags flags;
        SerializedFileLoadError code;
    };
    // A text other than the current version passes when the number after its line break is 2 and
    // fails when it is 3, whatever stands before the break. The last two rows share one text and
    // differ in the flag, which alone lifts the refusal.
    const VersionCase cases[] = {
        { ZeltoVersion::kCurrentVersionText, 0, 0 },
        { "anything\n2", 0, 0 },
        { "anything\n3", 0, -1 },
        { "9.9.9f9", 0, -1 },
        { "9.9.9f9", kLoadingBuiltinResourceFile, 0 },
    };
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        SerializedFileWriteOptions options;
        // The version text matters here because, without a tree, nothing in the file describes the
        // layout of its objects.
        options.typeTrees = false;
        options.engineVersion = c.text;
        ScopedLogCapture log;
        OpenedFile opened(TwoAssetFile(options), c.flags);
        EXPECT_EQ(c.code, opened.result);
        if (c.code != 0)
        {
            EXPECT_TRUE(log.Contains("Invalid serialized file version. File: \"memory\". Expected version: "));
        }
    }
}

namespace
{
    class SerializedFileOnDiskTest : public FileSystemTest
    {
    protected:
        void SetUp() override
        {
            // The base fixture is set up first and torn down last, so the read manager stops
            // before the test file system goes away.
            FileSystemTest::SetUp();
            InitializeAsyncReadManager();
            EnsureObjectSystemInitialized();
        }
        void TearDown() override
        {
            CleanupAsyncReadManager();
            FileSystemTest::TearDown();
        }
    };
}

TEST_F(SerializedFileOnDiskTest, FileWrittenToDiskOpensThroughTheFileCacher)
{
    // This fixture has no m_Made list, so the test destroys its objects itself.
    OldFormatAsset* asset = Object::Produce<OldFormatAsset>();
    asset->SetName("Highlighter");
    asset->m_Value = 12;
    SerializedFileWriter writer;
    // One asset is stored 300 times under different IDs, which makes the data span many of the
    // 256-byte blocks used below.
    for (int64_t id = 1; id <= 300; ++id)
        writer.AddObject(id, *asset);
    ASSERT_TRUE(writer.WriteToFile(Path("sharedassets0.assets")));
    DestroySingleObject(asset);

    SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    // Small blocks: objects cross block edges.
    ASSERT_EQ(0, file->InitializeRead(Path("sharedassets0.assets"), images, 256, true, 0));
    OldFormatAsset* copy = Object::Produce<OldFormatAsset>();
    ScopedLogCapture log;
    for (int64_t id : { 1, 150, 300 })
    {
        // Cleared on each pass, so a read that did nothing cannot succeed on the 12 left by the
        // previous one.
        copy->m_Value = 0;
        file->ReadObject(id, kObjectCreationLoading, true, nullptr, nullptr, *copy);
        EXPECT_EQ(12, copy->m_Value) << id;
        EXPECT_STREQ("Highlighter", copy->GetName());
    }
    EXPECT_TRUE(log.GetLines().empty());
    DestroySingleObject(copy);
    file->Release();

    // A file that is not there reads as empty.
    SerializedFile* missing = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ScopedLogCapture missingLog;
    // Same code as for an empty buffer: callers cannot tell a missing file from an empty one by
    // the result. The file object still has to be released.
    EXPECT_EQ(4, missing->InitializeRead(Path("level0"), images, 7168, false, 0));
    EXPECT_TRUE(missingLog.Contains("File is either empty or corrupted"));
    missing->Release();
}

TEST_F(SerializedFileTest, OldFormatObjectsOfOneClassWithOtherScriptsGetTheirOwnTypeEntries)
{
    SerializedFileWriteOptions options;
    options.version = 15;
    SerializedFileWriter writer(options);
    // File index 0 needs no external. The two entries differ only in their identifier, 31 and 32,
    // which is how the checks tell them apart.
    writer.AddScriptType(LocalSerializedObjectIdentifier{0, 31});
    writer.AddScriptType(LocalSerializedObjectIdentifier{0, 32});
    writer.AddObject(kFirstID, *MakeAsset("a", 1), 0);
    writer.AddObject(kSecondID, *MakeAsset("b", 2), 1);
    OpenedFile opened(writer.Write());
    ASSERT_EQ(0, opened.result);
    // One class but two scripts gives two entries. Sharing a single entry would hand one of the
    // objects the other's script.
    EXPECT_EQ(2u, opened.file->GetTypes().size());
    const Zelto::Type* type = nullptr;
    LocalSerializedObjectIdentifier script;
    MemLabelId label;
    // The second object is asked for first, so an answer that followed the order of the calls and
    // not the ID would give 31.
    ASSERT_TRUE(opened.file->GetProduceData(kSecondID, type, script, label));
    EXPECT_EQ(TypeOf<OldFormatAsset>(), type);
    EXPECT_EQ(32, script.localIdentifierInFile);
    ASSERT_TRUE(opened.file->GetProduceData(kFirstID, type, script, label));
    EXPECT_EQ(31, script.localIdentifierInFile);

    // Format 16 objects name their type entry but still carry their script.
    options.version = 16;
    {
        SerializedFileWriter sixteen(options);
        sixteen.AddScriptType(LocalSerializedObjectIdentifier{0, 31});
        sixteen.AddScriptType(LocalSerializedObjectIdentifier{0, 32});
        sixteen.AddObject(kFirstID, *MakeAsset("a", 1), 0);
        sixteen.AddObject(kSecondID, *MakeAsset("b", 2), 1);
        OpenedFile opened16(sixteen.Write());
        ASSERT_EQ(0, opened16.result);
        // The output variables still hold the values from the format 15 file, 31 in particular, so
        // getting 32 proves they were written again.
        ASSERT_TRUE(opened16.file->GetProduceData(kSecondID, type, script, label));
        EXPECT_EQ(TypeOf<OldFormatAsset>(), type);
        EXPECT_EQ(32, script.localIdentifierInFile);
        ASSERT_TRUE(opened16.file->GetProduceData(kFirstID, type, script, label));
        EXPECT_EQ(31, script.localIdentifierInFile);
    }

    // From format 16 a file may have no types when it has no objects.
    OpenedFile empty(SerializedFileWriter(options).Write());
    EXPECT_EQ(0, empty.result);
}
