/*
 * Writes small structs to bytes, describes their layout in a type tree, and reads them back
 * through SafeBinaryRead, often into a struct with another layout. The reader finds fields by name
 * in the stored tree and copies or converts them; a field it cannot fill keeps the value it had.
 * Some tests read a whole struct with TransferRoot, others drive BeginTransfer and EndTransfer by
 * hand to see what the reader answers for one field. The converters and the globally registered
 * former names are shared by the whole process, so a test that clears the converters has to put
 * them back.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SafeBinaryReadTestsFile
{

namespace
{
    template<class T>
    void Describe(T& value, TypeTree& tree, dynamic_array<uint8_t>& bytes)
    {
        // Both passes run the same Transfer method of the value, so the tree describes the bytes
        // field by field. Transfer is not const, which is why the value comes in as a plain
        // reference.
        GenerateTypeTreeTransfer gen(tree);
        gen.TransferRoot(value);
        StreamedBinaryWrite w;
        w.TransferRoot(value);
        bytes = w.GetBuffer();
    }

    // The standard set stays registered for the whole test program: other
    // suites' safe reads expect it as engine start-up leaves it.
    struct StdConvertersEnvironment
    {
        StdConvertersEnvironment() { InitializeStdConverters(); }
    };

    // The label makes the size of an Inner depend on its data, so in a vector of them the place of
    // one element depends on all the elements before it.
    struct Inner
    {
        int32_t id = 0;
        core::string label;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(id, "id");
            transfer.Transfer(label, "label");
        }
        static const char* GetTypeString() { return "Inner"; }
    };

    // Today's layout.
    struct Current
    {
        // The starting values of the fields differ from what MakeOld stores, so a field that was
        // left alone can be told from one that was read.
        int32_t renamed = -1;
        float order = -1;
        int32_t widened = -1;      // stored as SInt16
        double missing = 2.5;      // not in the old data
        int32_t noConverter = 77;  // stored as a string: no converter
        std::vector<Inner> items;
        std::vector<int16_t> numbers;
        int dataVersionAtMost2 = -1;
        int dataVersionIs1 = -1;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // During a read, the two queries below answer for the version found in the data, not
            // for the 3 given here.
            transfer.SetVersion(3);
            // The answers are kept in fields so that a test can look at them after the read; -1
            // would mean that Transfer never ran.
            dataVersionAtMost2 = transfer.IsVersionSmallerOrEqual(2);
            dataVersionIs1 = transfer.IsOldVersion(1);
            transfer.Transfer(renamed, "m_Renamed");
            transfer.Transfer(order, "m_Order");
            transfer.Transfer(widened, "m_Widened");
            transfer.Transfer(missing, "m_Missing");
            transfer.Transfer(noConverter, "m_NoConverter");
            transfer.Transfer(items, "m_Items");
            transfer.Transfer(numbers, "m_Numbers");
        }
        static const char* GetTypeString() { return "SafeReadCurrent"; }
    };

    // An older layout of the same class: fields in another order, one under
    // its former name, one narrower, one of another kind, one extra, and
    // variable-size elements.
    struct Old
    {
        // Goes into SetVersion and is not stored as a field of its own, so a test can write the
        // same fields as version 1, 2 or 3.
        int version = 1;
        std::vector<Inner> items;
        core::string extra = "extra";
        int16_t widened = -1234;
        core::string noConverter = "text";
        uint8_t pad = 1;
        int32_t formerName = 99;
        std::vector<int32_t> numbers;  // elements now SInt16
        float order = 0.25f;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(version);
            transfer.Transfer(items, "m_Items");
            transfer.Transfer(extra, "m_Extra");
            transfer.Transfer(widened, "m_Widened");
            transfer.Transfer(noConverter, "m_NoConverter");
            transfer.Transfer(pad, "m_Pad");
            // The single m_Pad byte leaves the position off a 4-byte boundary. Current neither
            // asks for m_Pad nor calls Align, so the reader can reach m_OldName only if it learns
            // of the padding from the tree.
            transfer.Align();
            transfer.Transfer(formerName, "m_OldName");
            transfer.Transfer(numbers, "m_Numbers");
            transfer.Transfer(order, "m_Order");
        }
        // Same type name as Current, because former names are registered by type name.
        static const char* GetTypeString() { return "SafeReadCurrent"; }
    };

    Old MakeOld()
    {
        Old old;
        for (int i = 0; i < 6; ++i)
        {
            Inner in;
            in.id = i * 10;
            // Label i is 3 * i + 1 copies of one letter: "a" for 0, "bbbb" for 1, up to sixteen
            // times 'f' for 5. No single element size fits them all.
            in.label = core::string(std::string(size_t(i) * 3 + 1, char('a' + i)).c_str());
            old.items.push_back(in);
        }
        old.numbers = {1, -2, 70000};
        return old;
    }

    // Asks for m_Value where Stored writes m_Before under the same type name, so the 5 arrives
    // only if a former name links the two.
    struct Renamed
    {
        int32_t value = -1;
        bool overrideType = false;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // Has to come before the field, since the name set here decides which former names
            // apply when m_Value is looked up.
            if (overrideType)
                transfer.OverrideRootTypeName("ScriptClassX");
            transfer.Transfer(value, "m_Value");
        }
        static const char* GetTypeString() { return "RenamedHolder"; }
    };
    struct Stored
    {
        int32_t value = 5;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(value, "m_Before"); }
        static const char* GetTypeString() { return "RenamedHolder"; }
    };
    struct Holder
    {
        // Floats have one size and follow each other without gaps, which is what the fast path
        // needs.
        std::vector<float> values;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(values, "values"); }
        static const char* GetTypeString() { return "Holder"; }
    };

    // The items come first and the doubles last, so both counts can be located from the two ends
    // of the buffer and overwritten by a test.
    struct ItemsFirst
    {
        std::vector<Inner> items;
        std::vector<double> values;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(items, "m_Items");
            transfer.Transfer(values, "m_Values");
        }
        static const char* GetTypeString() { return "ItemsFirst"; }
    };

    Current ReadAsCurrent(const Old& stored, TransferInstructionFlags flags = kNoTransferInstructionFlags, bool* failed = nullptr)
    {
        // Copied because Transfer is not const. The flags go to the reader only; the bytes are
        // written the same way whatever they are.
        Old old = stored;
        TypeTree tree;
        dynamic_array<uint8_t> bytes;
        Describe(old, tree, bytes);
        Current current;
        SafeBinaryRead reader(tree, bytes.data(), bytes.size(), flags);
        reader.TransferRoot(current);
        if (failed != nullptr)
            *failed = reader.HasFailed();
        return current;
    }

    class SafeBinaryReadTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            EnsureObjectSystemInitialized();
            // A static local is constructed on the first pass only, so the converters are not
            // registered again if the set-up runs twice.
            static StdConvertersEnvironment environment;
            // Type name, stored name, present name. This registration is global, so readers of
            // Current find m_OldName without any setting of their own.
            RegisterAllowNameConversion("SafeReadCurrent", "m_OldName", "m_Renamed");
        }
    };
}

TEST_F(SafeBinaryReadTest, OldLayoutReadsByNameWithFormerNamesConvertersAndDefaults)
{
    // Starts as true, so the check passes only if ReadAsCurrent really wrote the result.
    bool failed = true;
    const Current current = ReadAsCurrent(MakeOld(), kNoTransferInstructionFlags, &failed);
    // A field that is absent and one without a converter do not count as failures. They are passed
    // over, and the fields after them are still found.
    EXPECT_FALSE(failed);
    EXPECT_EQ(current.renamed, 99);
    EXPECT_EQ(current.order, 0.25f);
    EXPECT_EQ(current.widened, -1234);        // SInt16 -> int, sign-extended
    EXPECT_EQ(current.missing, 2.5);           // absent: kept
    EXPECT_EQ(current.noConverter, 77);        // string -> int: kept
    ASSERT_EQ(current.items.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(current.items[size_t(i)].id, i * 10);
        EXPECT_EQ(std::string(current.items[size_t(i)].label.c_str()), std::string(size_t(i) * 3 + 1, char('a' + i)));
    }
    ASSERT_EQ(current.numbers.size(), 3u);
    EXPECT_EQ(current.numbers[0], 1);
    EXPECT_EQ(current.numbers[1], -2);
    // 70000 is 0x11170; its low sixteen bits are 0x1170, which is 4464.
    EXPECT_EQ(current.numbers[2], int16_t(70000));  // narrowed: low-order bits
    EXPECT_EQ(current.dataVersionAtMost2, 1);
    EXPECT_EQ(current.dataVersionIs1, 1);
}

TEST_F(SafeBinaryReadTest, VersionQueriesSeeTheDataVersion)
{
    struct Case { int stored; bool atMost2; bool is1; };
    // Version 1 satisfies both queries, 2 only the first, and 3, the version that Current itself
    // sets, neither.
    for (Case c : {Case{1, true, true}, Case{2, true, false}, Case{3, false, false}})
    {
        Old old = MakeOld();
        old.version = c.stored;
        const Current current = ReadAsCurrent(old);
        EXPECT_EQ(current.dataVersionAtMost2, int(c.atMost2)) << c.stored;
        EXPECT_EQ(current.dataVersionIs1, int(c.is1)) << c.stored;
    }
}

TEST_F(SafeBinaryReadTest, FormerNamesOfOneReadAndRootTypeOverride)
{
    Stored stored;
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
    Describe(stored, tree, bytes);

    Renamed without;
    SafeBinaryRead plain(tree, bytes.data(), bytes.size());
    plain.TransferRoot(without);
    // The names differ and nothing links them, so the value keeps its -1.
    EXPECT_EQ(without.value, -1);

    AllowNameConversions local;
    local.Register("RenamedHolder", "m_Before", "m_Value");
    Renamed with;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    // Gives this one reader its own table of former names. It has to be set before TransferRoot,
    // and the table has to live until the read is done, since only its address is passed.
    reader.SetAllowNameConversions(&local);
    reader.TransferRoot(with);
    EXPECT_EQ(with.value, 5);

    // Registered under the script class's name: found only once the root
    // type name is overridden.
    RegisterAllowNameConversion("ScriptClassX", "m_Before", "m_Value");
    Renamed scripted;
    // The stored tree still says RenamedHolder; the override changes only the name under which
    // former names are looked up.
    scripted.overrideType = true;
    SafeBinaryRead scriptReader(tree, bytes.data(), bytes.size());
    scriptReader.TransferRoot(scripted);
    EXPECT_EQ(scripted.value, 5);
}

namespace
{
    // One field with the same name and the same struct name for each T, so that a stored and a
    // wanted layout differ in the type of v alone.
    template<class T>
    struct One
    {
        T v{};
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(v, "v"); }
        static const char* GetTypeString() { return "One"; }
    };

    // Takes the reader through one field by hand, because TransferRoot would not tell whether the
    // field was read. A positive answer means that the stored bytes can be copied as they are;
    // otherwise the converter does the work, if there is one. With neither, the value keeps its
    // fill pattern and read becomes false.
    template<class Stored, class Wanted>
    Wanted ConvertThroughReader(Stored value, bool* read = nullptr, bool swapped = false)
    {
        One<Stored> stored;
        stored.v = value;
        TypeTree tree;
        dynamic_array<uint8_t> bytes;
        Describe(stored, tree, bytes);
        One<Wanted> wanted;
        // An int32_t that nobody reads comes back as 0xABABABAB. One-byte types stay zero, because
        // 0xAB is not a valid bool; for them only the read flag tells a skipped field from a
        // stored 0.
        std::memset(&wanted.v, 0xAB, sizeof(Wanted) == 1 ? 0 : sizeof(Wanted));
        // Only the reader hears of the swap. Describe still writes in the machine's own byte
        // order, so the caller passes a number whose bytes are already reversed.
        SafeBinaryRead reader(tree, bytes.data(), bytes.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : TransferInstructionFlags(0));
        {
            SafeBinaryRead::ConversionFunction* converter = nullptr;
            // Fields are looked up among the children of the node that is open, so the root has to
            // be opened before v.
            reader.BeginTransfer("Base", "One", nullptr, false);
            const int match = reader.BeginTransfer("v", SerializeTraits<Wanted>::GetTypeString(), &converter, false);
            if (read != nullptr)
                *read = match > 0 || converter != nullptr;
            if (match > 0)
                reader.TransferBasicData(wanted.v);
            else if (converter != nullptr)
                converter(&wanted.v, reader);
            // Zero means that no field was opened, so there is nothing to close. A field found
            // under another type was opened all the same and needs its EndTransfer even if no
            // converter ran.
            if (match != 0)
                reader.EndTransfer();
            reader.EndTransfer();
        }
        return wanted.v;
    }

    // The fold over the comma operator runs the lambda once for each wanted type. The expected
    // value is a plain static_cast, which holds the converters to the rules of the language: an
    // int32_t of 70000 becomes 112 as uint8_t and true as bool.
    template<class Stored, class... Wanted>
    void CheckFromStored(const std::vector<Stored>& samples)
    {
        for (Stored s : samples)
        {
            (
                [&] {
                    // Checked apart from the value, since a skipped one-byte field stays 0 and
                    // would pass wherever 0 is expected.
                    bool read = false;
                    const Wanted got = ConvertThroughReader<Stored, Wanted>(s, &read);
                    EXPECT_TRUE(read) << SerializeTraits<Stored>::GetTypeString() << " -> " << SerializeTraits<Wanted>::GetTypeString();
                    // The unary plus turns one-byte samples into int, so that the message shows a
                    // number and not a character.
                    EXPECT_EQ(got, static_cast<Wanted>(s))
                        << SerializeTraits<Stored>::GetTypeString() << " -> " << SerializeTraits<Wanted>::GetTypeString() << " of " << +s;
                }(),
                ...);
        }
    }

    // The stored type is also among the wanted ones in the calls below; that pair takes the direct
    // copy, not a converter.
    template<class Stored>
    void CheckEveryIntegerPair(const std::vector<Stored>& samples)
    {
        CheckFromStored<Stored, uint64_t, int64_t, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>(samples);
    }
}

TEST_F(SafeBinaryReadTest, EveryStandardNumericPairConvertsByTheUsualRules)
{
    // The samples sit at the edges of the narrower types; 4294967301 is 2^32 + 5. There is no list
    // for int64_t, because as a stored type it lacks converters, as the next test shows for
    // several wanted types.
    CheckEveryIntegerPair<uint64_t>({0, 1, 255, 65535, 4294967296ULL, 4294967301ULL, 0xFFFFFFFFFFFFFFFFULL});
    CheckEveryIntegerPair<int32_t>({0, 1, -1, 127, -129, 70000, INT32_MIN});
    CheckEveryIntegerPair<uint32_t>({0, 1, 0x80000000u, 0xFFFFFFFFu, 300});
    CheckEveryIntegerPair<uint16_t>({0, 1, 0xFFFF, 0x8000, 256});
    CheckEveryIntegerPair<int16_t>({0, -1, 0x7FFF, -32768, 200});
    CheckEveryIntegerPair<uint8_t>({0, 1, 128, 255});
    CheckEveryIntegerPair<int8_t>({0, -1, 127, -128});
    CheckEveryIntegerPair<bool>({false, true});

    // The float nearest to 0.1 is not the double nearest to 0.1, so the expected value has to pass
    // through float as well.
    EXPECT_EQ((ConvertThroughReader<float, double>(0.1f)), double(0.1f));
    EXPECT_EQ((ConvertThroughReader<double, float>(0.1)), 0.1f);
    // 16777217 is 2^24 + 1, midway between two floats, and the tie goes to the even one.
    EXPECT_EQ((ConvertThroughReader<int32_t, float>(16777217)), 16777216.0f);  // nearest float

    // Conversions that truncate, widen with sign or zero, and test a wide
    // value for truth.
    EXPECT_EQ((ConvertThroughReader<uint64_t, int32_t>(4294967301ULL)), 5);
    // The low 32 bits of 2^32 are all zero, so a converter that narrowed the value before testing
    // it would answer false.
    EXPECT_TRUE((ConvertThroughReader<uint64_t, bool>(4294967296ULL)));
    EXPECT_EQ((ConvertThroughReader<int8_t, uint64_t>(-1)), 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ((ConvertThroughReader<uint8_t, int64_t>(255)), 255);
    // A swapped file's int stored as the bytes 00 00 00 2A, read as float.
    EXPECT_EQ((ConvertThroughReader<int32_t, float>(0x2A000000, nullptr, true)), 42.0f);
}

TEST_F(SafeBinaryReadTest, PairsWithoutAStandardConverterLeaveTheValue)
{
    bool read = true;
    EXPECT_EQ((ConvertThroughReader<int64_t, int32_t>(5, &read)), int32_t(0xABABABAB));
    EXPECT_FALSE(read);
    // The stored type comes first and the wanted one second; nullptr means that the pair has no
    // converter.
    for (const char* wanted : {"UInt64", "int", "float", "bool", "Type*"})
        EXPECT_EQ(SafeBinaryRead::FindConverter("SInt64", wanted), nullptr) << wanted;
    EXPECT_EQ(SafeBinaryRead::FindConverter("float", "int"), nullptr);
    // Compared by content, not by address.
    std::string stored = "UInt16", wanted = "Type*";
    EXPECT_NE(SafeBinaryRead::FindConverter(stored.c_str(), wanted.c_str()), nullptr);
}

TEST_F(SafeBinaryReadTest, IntegersStoredWhereATypeIsRead)
{
    const Zelto::Type* objectType = TypeOf<Object>();
    ASSERT_NE(objectType, nullptr);
    // A value with all bits set at its stored width, 0xFFFF for UInt16 or -1 for int, stands for
    // no type. Other values here are a persistent type ID that has to be resolved.
    struct Case { const char* stored; int64_t value; bool null; };
    for (Case c : {Case{"UInt16", 0xFFFF, true}, Case{"SInt16", -1, true}, Case{"int", -1, true}, Case{"unsigned int", 0xFFFFFFFF, true},
             Case{"int", objectType->GetPersistentTypeID(), false}, Case{"UInt16", objectType->GetPersistentTypeID(), false}})
    {
        SafeBinaryRead::ConversionFunction* converter = SafeBinaryRead::FindConverter(c.stored, "Type*");
        ASSERT_NE(converter, nullptr) << c.stored;
        // One field of the stored type, read through the converter.
        One<int32_t> holder;
        holder.v = int32_t(c.value);
        TypeTree tree;
        dynamic_array<uint8_t> bytes;
        Describe(holder, tree, bytes);
        // Only the type name in the tree changes; the four bytes stay as written. A 16-bit kind
        // needs just the first two, which hold the low half on a little-endian machine.
        tree.AssignTypeString(tree.Root().Children(), c.stored);
        // Starts as a real type, so the null cases pass only if the converter stores null.
        const Zelto::Type* result = TypeOf<Object>();
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        reader.BeginTransfer("Base", "One", nullptr, false);
        // Without a place to put a converter, the reader just reports that the types differ. The
        // field stays open, so the converter can then be called by hand at the right position.
        ASSERT_EQ(reader.BeginTransfer("v", "Type*", nullptr, false), SafeBinaryRead::kNeedsConversion);
        converter(&result, reader);
        reader.EndTransfer();
        reader.EndTransfer();
        if (c.null)
            EXPECT_EQ(result, nullptr) << c.stored;
        else
            EXPECT_EQ(result, objectType) << c.stored;
    }
}

TEST_F(SafeBinaryReadTest, StandardSetRegistersOncePerStart)
{
    // This works on the table that all safe reads share, so the test has to end with the standard
    // set registered again.
    CleanupStdConverters();
    EXPECT_EQ(SafeBinaryRead::GetConverterCount(), 0u);
    InitializeStdConverters();
    EXPECT_EQ(SafeBinaryRead::GetConverterCount(), GetStdConverterCount());
    // The fixed number makes a lost or added converter show up here even when the two counts above
    // agree.
    EXPECT_EQ(GetStdConverterCount(), 79u);
    // A second call registers nothing, even over a replaced entry.
    SafeBinaryRead::RegisterConverter("float", "double", nullptr);
    InitializeStdConverters();
    EXPECT_EQ(SafeBinaryRead::FindConverter("float", "double"), nullptr);
    // Only a clean-up makes the next call fill the table again, which brings back the pair
    // replaced by nullptr.
    CleanupStdConverters();
    InitializeStdConverters();
    EXPECT_NE(SafeBinaryRead::FindConverter("float", "double"), nullptr);
    EXPECT_EQ(SafeBinaryRead::GetConverterCount(), GetStdConverterCount());
}

TEST_F(SafeBinaryReadTest, SwappedDataReadsFieldsCountsAndElements)
{
    Old old = MakeOld();
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
    Describe(old, tree, bytes);
    std::vector<uint8_t> swapped(bytes.begin(), bytes.end());
    // The bytes can be reversed only field by field, four for a count and two for m_Widened, so
    // the swap needs the tree to know where each field lies.
    SerializedFileWriter::SwapAlongTree(tree, swapped);
    bytes.assign(swapped.begin(), swapped.end());

    Current current;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size(), kTransferSwapEndianess);
    reader.TransferRoot(current);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(current.renamed, 99);
    EXPECT_EQ(current.order, 0.25f);
    EXPECT_EQ(current.widened, -1234);
    ASSERT_EQ(current.items.size(), 6u);
    EXPECT_EQ(current.items[5].id, 50);
    // The length in front has to be swapped, but the characters are single bytes and keep their
    // order; 3 * 5 + 1 gives sixteen letters.
    EXPECT_STREQ(current.items[5].label.c_str(), "ffffffffffffffff");
    ASSERT_EQ(current.numbers.size(), 3u);
    EXPECT_EQ(current.numbers[1], -2);
}

TEST_F(SafeBinaryReadTest, CountsAndPositionsAreLimitedToTheObject)
{
    Old old = MakeOld();
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
    Describe(old, tree, bytes);
    // The items count sits at offset 0; the first label's length follows the
    // first id.
    struct Damage { size_t at; int32_t value; };
    // Each case overwrites four bytes. A count of 7 is only one too many: the seventh Inner then
    // starts on m_Extra, takes its length 5 as the id and its first four letters as the label's
    // length, which is far more than the data holds.
    for (Damage d : {Damage{0, 0x7FFFFFFF}, Damage{0, 100000}, Damage{0, -1}, Damage{0, 7}, Damage{8, 0x7FFFFFF0}, Damage{8, -3}})
    {
        dynamic_array<uint8_t> damaged = bytes;
        std::memcpy(&damaged[d.at], &d.value, 4);
        Current current;
        SafeBinaryRead reader(tree, damaged.data(), damaged.size());
        reader.TransferRoot(current);
        EXPECT_TRUE(reader.HasFailed()) << d.at << " " << d.value;
        // The vector may have grown before the read failed, but to no more than one element for
        // each byte of data.
        EXPECT_LE(current.items.size(), damaged.size()) << d.at;
    }
    // Every truncation fails cleanly, never reading past the cut.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        // The cuts run from an empty buffer to one byte short. Each part gets an array of its own,
        // so the bytes after the cut are not there to be read by mistake.
        dynamic_array<uint8_t> part(kMemTempAlloc);
        part.assign(bytes.begin(), bytes.begin() + cut);
        Current current;
        SafeBinaryRead reader(tree, part.data(), part.size());
        reader.TransferRoot(current);
        // Even one missing byte has to fail, because m_Order is the last field stored and Current
        // reads it.
        EXPECT_TRUE(reader.HasFailed()) << cut;
    }
}

TEST_F(SafeBinaryReadTest, FastPathReadsFixedSizeElementsInPlace)
{
    Holder stored;
    // Multiples of 0.5 this small are exact in a float, so the checks below can compare without a
    // tolerance.
    for (int i = 0; i < 100; ++i)
        stored.values.push_back(float(i) * 0.5f);
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
    Describe(stored, tree, bytes);
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.BeginTransfer("Base", "Holder", nullptr, false);
    ASSERT_EQ(reader.BeginTransfer("values", "vector", nullptr, false), SafeBinaryRead::kMatchesType);
    int32_t count = 0;
    // A vector is stored as a node that holds an Array node, so two levels have to be opened
    // before the first element.
    ASSERT_TRUE(reader.BeginArrayTransfer("Array", "Array", count));
    EXPECT_EQ(count, 100);
    EXPECT_EQ(reader.BeginTransfer("data", "float", nullptr, false), SafeBinaryRead::kFastPathMatch);
    float first = -1;
    reader.TransferBasicData(first);
    EXPECT_EQ(first, 0.0f);
    reader.EndTransfer();
    // The element cursor moved on: the next "data" is element 1.
    ASSERT_EQ(reader.BeginTransfer("data", "float", nullptr, false), SafeBinaryRead::kFastPathMatch);
    reader.TransferBasicData(first);
    EXPECT_EQ(first, 0.5f);
    reader.EndTransfer();
    // The levels are closed in the reverse of the order in which they were opened: array, vector,
    // root.
    reader.EndArrayTransfer();
    reader.EndTransfer();
    reader.EndTransfer();

    Holder back;
    SafeBinaryRead whole(tree, bytes.data(), bytes.size());
    whole.TransferRoot(back);
    EXPECT_EQ(back.values, stored.values);
}

TEST_F(SafeBinaryReadTest, ManagedReferenceRequestsMustMatchTheStoredKind)
{
    One<int32_t> holder;
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
    Describe(holder, tree, bytes);
    // Makes the type names equal, so that only the flag on the node can decide between a match and
    // a conversion.
    tree.AssignTypeString(tree.Root().Children(), "managedReference");
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.BeginTransfer("Base", "One", nullptr, false);
    // Same type name, but the stored node is not marked as a reference.
    EXPECT_EQ(reader.BeginTransfer("v", "managedReference", nullptr, false), SafeBinaryRead::kNeedsConversion);
    // Closes v, which puts the reader back in the root so that the same field can be requested
    // again.
    reader.EndTransfer();
    // Node 0 is the root and node 1 its only field. The flag is set while the reader is in use,
    // and the next request already sees it, as the reader looks at this tree when asked.
    tree.Nodes()[1].m_TypeFlags |= TypeTreeNode::kFlagIsManagedReference;
    EXPECT_EQ(reader.BeginTransfer("v", "managedReference", nullptr, false), SafeBinaryRead::kFastPathMatch);
    reader.EndTransfer();
    reader.EndTransfer();
}

TEST_F(SafeBinaryReadTest, ArrayCountsAreLimitedBeforeTheContainerIsSized)
{
    ItemsFirst stored;
    stored.items.resize(2);
    stored.values = {1.0, 2.0};
    TypeTree tree;
    dynamic_array<uint8_t> bytes;
    Describe(stored, tree, bytes);
    // The last field is a 4-byte count followed by two 8-byte doubles, so the count starts 20
    // bytes before the end.
    const size_t valuesCountAt = bytes.size() - 4 - 2 * sizeof(double);
    // Counts the remaining bytes cannot hold: of variable-size elements
    // (at least a byte each) and of fixed 8-byte ones.
    struct Damage { size_t at; int32_t count; };
    // Three doubles need 24 bytes where 16 are left. As many items as the buffer has bytes cannot
    // fit either, since the count itself has taken four of them.
    for (Damage d : {Damage{0, 100000}, Damage{0, int32_t(bytes.size())}, Damage{valuesCountAt, 3}, Damage{valuesCountAt, 100000}})
    {
        dynamic_array<uint8_t> damaged = bytes;
        std::memcpy(&damaged[d.at], &d.count, 4);
        ItemsFirst back;
        SafeBinaryRead reader(tree, damaged.data(), damaged.size());
        reader.TransferRoot(back);
        EXPECT_TRUE(reader.HasFailed()) << d.at << " " << d.count;
        EXPECT_LE(back.items.size(), damaged.size()) << d.count;
        // The size is limited in bytes here, not in elements: a vector sized from the count of
        // 100000 would take 800000 bytes.
        EXPECT_LE(back.values.size() * sizeof(double), damaged.size()) << d.count;
    }
}
} // namespace SafeBinaryReadTestsFile
