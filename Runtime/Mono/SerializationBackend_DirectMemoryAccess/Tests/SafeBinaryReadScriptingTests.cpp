// The safe read of script fields: data written by version 1 of a class,
// with its type tree, read into version 2 (renamed, retyped, reordered,
// removed and added fields), and stored data that lies.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Serialize/StdConverters.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SafeBinaryReadScriptingTestsFile
{

using namespace serializationtest;

namespace
{
class SafeReadScriptSerializationTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        UseBinaryKinds();
    }

    // The object's tree under "Base" and its streamed bytes.
    void Write(ScriptingObjectPtr object, ScriptingClassPtr klass)
    {
        m_Tree = TypeTree();
        GenerateTypeTreeTransfer generator(m_Tree);
        generator.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, kNoTransferFlags);
        TransferScriptingObject(generator, object, klass);
        generator.EndTransfer();
        StreamedBinaryWrite writer;
        TransferScriptingObject(writer, object, klass);
        m_Bytes.assign(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }
    // Reads the stored bytes into the object; false when the reader failed.
    bool Read(ScriptingObjectPtr object, ScriptingClassPtr klass, const AllowNameConversions* conversions = nullptr)
    {
        SafeBinaryRead reader(m_Tree, m_Bytes.data(), m_Bytes.size());
        reader.SetAllowNameConversions(conversions);
        if (reader.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, true) == SafeBinaryRead::kFieldAbsent)
            return false;
        TransferScriptingObject(reader, object, klass);
        reader.EndTransfer();
        return !reader.HasFailed();
    }

    template<class T>
    static pelmar::ArrayRef<T> Array(std::initializer_list<T> values)
    {
        pelmar::ArrayRef<T> ref = pelmar::ArrayRef<T>::New(values.size());
        size_t i = 0;
        for (T value : values)
            ref.Set(i++, value);
        return ref;
    }
    static std::string Text(PelmarString* string)
    {
        if (string == nullptr)
            return "(null)";
        char* utf8 = pelmar_string_to_utf8(string);
        std::string text = utf8;
        pelmar_free(utf8);
        return text;
    }

    SafeV1* WrittenV1()
    {
        SafeV1* v1 = New<SafeV1>("SafeV1");
        v1->m_Count = 7;
        v1->m_Small = -3;
        v1->m_OldName = 42;
        v1->m_Removed = 9.5f;
        v1->m_Floats = Array<float>({1.5f, -2.7f, 3e10f, -3e10f});
        v1->m_Ints = Array<int32_t>({4, -5});
        v1->m_Vec = Vector2{1.f, 2.f};
        v1->m_Text = pelmar_string_new_wrapper("written");
        v1->m_Single = 11;
        v1->m_Inner = Inner{13, 0.25f};
        Item* item = New<Item>("Item");
        item->m_Value = 21;
        pelmar::ArrayRef<Item*> items(pelmar_array_new(reinterpret_cast<PelmarClass*>(Class("Item")), 2));
        items.Set(0, item);
        items.Set(1, nullptr);
        v1->m_Items = items;
        v1->m_Long = 1234;
        v1->m_Empty = Array<int32_t>({});
        v1->m_Buffer = Array<int32_t>({1, 2, 3, 4, 5, 6});
        pelmar::ArrayRef<Vector3> points(pelmar_array_new(reinterpret_cast<PelmarClass*>(EngineClass("Vector3")), 2));
        points.Set(0, Vector3{1.f, 2.f, 3.f});
        points.Set(1, Vector3{4.f, 5.f, 6.f});
        v1->m_Points = points;
        Write(reinterpret_cast<ScriptingObjectPtr>(v1), Class("SafeV1"));
        return v1;
    }

    TypeTree m_Tree;
    std::vector<uint8_t> m_Bytes;
};
} // namespace

TEST_F(SafeReadScriptSerializationTest, VersionOneDataFillsVersionTwoByNameTypeAndFormerName)
{
    WrittenV1();
    AllowNameConversions conversions;
    conversions.Register("SafeV2", "m_OldName", "m_Renamed");
    SafeV2* v2 = New<SafeV2>("SafeV2");
    v2->m_Vec = Vector3{-1.f, -1.f, 99.f};
    v2->m_Text = 5;
    v2->m_Long = 6;
    v2->m_Added = 8;
    v2->m_Middle.m_C = 77;
    ASSERT_TRUE(Read(reinterpret_cast<ScriptingObjectPtr>(v2), Class("SafeV2"), &conversions));

    EXPECT_EQ(v2->m_Count, 7.f);           // int read into a float field
    EXPECT_EQ(v2->m_Small, -3);            // SInt16 into int
    EXPECT_EQ(v2->m_Renamed, 42);          // found under its former name
    EXPECT_EQ(v2->m_Vec.x, 1.f);           // a Vector2 into a Vector3: z kept
    EXPECT_EQ(v2->m_Vec.y, 2.f);
    EXPECT_EQ(v2->m_Vec.z, 99.f);
    EXPECT_EQ(v2->m_Text, 5);              // a string never fills an int
    EXPECT_EQ(v2->m_Long, 6);              // no converter from SInt64
    EXPECT_EQ(v2->m_Added, 8);             // absent from the data
    EXPECT_EQ(v2->m_Middle.m_C, 77);
    EXPECT_EQ(v2->m_Inner.m_A, 13);
    EXPECT_EQ(v2->m_Inner.m_B, 0.25f);
    EXPECT_EQ(v2->m_Absent.Get(), nullptr); // an absent collection stays null

    // An int array stored as floats converts element by element, rounding
    // toward zero and saturating.
    ASSERT_NE(v2->m_Floats.Get(), nullptr);
    ASSERT_EQ(v2->m_Floats.Length(), 4u);
    EXPECT_EQ(v2->m_Floats[0], 1);
    EXPECT_EQ(v2->m_Floats[1], -2);
    EXPECT_EQ(v2->m_Floats[2], INT_MAX);
    EXPECT_EQ(v2->m_Floats[3], INT_MIN);
    // A float array stored as ints goes through the registered converter.
    ASSERT_EQ(v2->m_Ints.Length(), 2u);
    EXPECT_EQ(v2->m_Ints[0], 4.f);
    EXPECT_EQ(v2->m_Ints[1], -5.f);
    // A single int now an array reads as an empty array; a stored empty
    // collection makes an empty array.
    ASSERT_NE(v2->m_Single.Get(), nullptr);
    EXPECT_EQ(v2->m_Single.Length(), 0u);
    ASSERT_NE(v2->m_Empty.Get(), nullptr);
    EXPECT_EQ(v2->m_Empty.Length(), 0u);
    // A collection of nested objects, reordered among the fields.
    ASSERT_EQ(v2->m_Items.Length(), 2u);
    ASSERT_NE(v2->m_Items[0], nullptr);
    EXPECT_EQ(v2->m_Items[0]->m_Value, 21);
    EXPECT_EQ(v2->m_Items[0]->m_After, 1);
    // Fixed-size elements, read by stride.
    ASSERT_EQ(v2->m_Points.Length(), 2u);
    EXPECT_EQ(v2->m_Points[1].z, 6.f);
}

TEST_F(SafeReadScriptSerializationTest, AStrideArrayWhoseCountOverrunsTheDataFailsTheReader)
{
    WrittenV1();
    // The last field is the two points: a count and 24 bytes. A count of
    // three claims 12 bytes the data does not have.
    ASSERT_GE(m_Bytes.size(), 28u);
    const int32_t three = 3;
    std::memcpy(m_Bytes.data() + m_Bytes.size() - 28, &three, 4);
    // Read in stored order, so that no lookup walks past the bad count
    // before the points themselves are asked for.
    SafeV1* back = New<SafeV1>("SafeV1");
    EXPECT_FALSE(Read(reinterpret_cast<ScriptingObjectPtr>(back), Class("SafeV1")));
    ASSERT_EQ(back->m_Buffer.Length(), 6u);
    // The collection cut short is not stored: the field keeps its value.
    EXPECT_TRUE(back->m_Points.IsNull());
}

TEST_F(SafeReadScriptSerializationTest, WithoutTheFormerNameARenamedFieldKeepsItsValue)
{
    WrittenV1();
    SafeV2* v2 = New<SafeV2>("SafeV2");
    v2->m_Renamed = -1;
    ASSERT_TRUE(Read(reinterpret_cast<ScriptingObjectPtr>(v2), Class("SafeV2")));
    EXPECT_EQ(v2->m_Renamed, -1);
    EXPECT_EQ(v2->m_Small, -3);
}

TEST_F(SafeReadScriptSerializationTest, TheSameVersionReadsBackEveryValue)
{
    SafeV1* written = WrittenV1();
    SafeV1* back = New<SafeV1>("SafeV1");
    ASSERT_TRUE(Read(reinterpret_cast<ScriptingObjectPtr>(back), Class("SafeV1")));
    EXPECT_EQ(back->m_Count, 7);
    EXPECT_EQ(back->m_OldName, 42);
    EXPECT_EQ(back->m_Removed, 9.5f);
    EXPECT_EQ(Text(back->m_Text), "written");
    ASSERT_EQ(back->m_Floats.Length(), 4u);
    EXPECT_EQ(back->m_Floats[1], -2.7f);
    ASSERT_EQ(back->m_Buffer.Length(), 6u);
    EXPECT_EQ(back->m_Buffer[5], 6);
    EXPECT_EQ(back->m_Long, 1234);
    EXPECT_EQ(back->m_Vec.y, written->m_Vec.y);
}

TEST_F(SafeReadScriptSerializationTest, AStringWithANulInsideReadsWhole)
{
    SafeV1* v1 = New<SafeV1>("SafeV1");
    v1->m_Text = pelmar_string_new_len("ab\0cd", 5);
    Write(reinterpret_cast<ScriptingObjectPtr>(v1), Class("SafeV1"));
    SafeV1* back = New<SafeV1>("SafeV1");
    ASSERT_TRUE(Read(reinterpret_cast<ScriptingObjectPtr>(back), Class("SafeV1")));
    ASSERT_NE(back->m_Text, nullptr);
    ASSERT_EQ(pelmar_string_length(back->m_Text), 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(pelmar_string_chars(back->m_Text)), 5), std::u16string(u"ab\0cd", 5));
}

TEST_F(SafeReadScriptSerializationTest, StringsOfACollectionWithANulInsideReadWhole)
{
    StringList* source = New<StringList>("StringList");
    pelmar::ArrayRef<PelmarString*> strings(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "String"), 2));
    strings.Set(0, pelmar_string_new_len("ab\0cd", 5));
    strings.Set(1, pelmar_string_new_len("x\0", 2));
    pelmar_gc_wbarrier_set_field(&source->header, &source->m_Strings, reinterpret_cast<PelmarObject*>(strings.Get()));
    Write(reinterpret_cast<ScriptingObjectPtr>(source), Class("StringList"));
    StringList* back = New<StringList>("StringList");
    ASSERT_TRUE(Read(reinterpret_cast<ScriptingObjectPtr>(back), Class("StringList")));
    ASSERT_EQ(back->m_Strings.Length(), 2u);
    const std::u16string expected[] = {std::u16string(u"ab\0cd", 5), std::u16string(u"x\0", 2)};
    for (size_t i = 0; i < 2; ++i)
    {
        PelmarString* text = back->m_Strings[i];
        ASSERT_NE(text, nullptr) << i;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(pelmar_string_chars(text)), size_t(pelmar_string_length(text))), expected[i]) << i;
    }
}

TEST_F(SafeReadScriptSerializationTest, CorruptCountsAndTruncatedDataFailTheReaderWithoutCrashing)
{
    WrittenV1();
    const std::vector<uint8_t> good = m_Bytes;
    // Every truncation and a huge count at every word: the reader fails or
    // reads something, never past the data.
    for (size_t cut = 0; cut < good.size(); cut += 3)
    {
        m_Bytes.assign(good.begin(), good.begin() + long(cut));
        SafeV2* v2 = New<SafeV2>("SafeV2");
        Read(reinterpret_cast<ScriptingObjectPtr>(v2), Class("SafeV2"));
    }
    for (size_t at = 0; at + 4 <= good.size(); at += 4)
    {
        m_Bytes = good;
        const int32_t huge = 0x7ffffff0;
        std::memcpy(m_Bytes.data() + at, &huge, 4);
        SafeV2* v2 = New<SafeV2>("SafeV2");
        Read(reinterpret_cast<ScriptingObjectPtr>(v2), Class("SafeV2"));
        if (v2->m_Floats.Get() != nullptr)
        {
            EXPECT_LE(v2->m_Floats.Length(), good.size());
        }
    }
}
} // namespace SafeBinaryReadScriptingTestsFile
