// The streamed binary kinds over script objects: the exact bytes the writer
// produces for each form, and the reader bringing them back.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"

#include <algorithm>
#include <cstring>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace StreamedBinaryScriptingTestsFile
{

using namespace serializationtest;

namespace
{
class StreamedScriptSerializationTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        AddCommonTransferFunctionsToScriptingTraitsCache();
        SerializationCache::Reset();
    }

    template<class T>
    std::vector<uint8_t> Write(T* object, const char* className, TransferInstructionFlags flags = 0)
    {
        StreamedBinaryWrite writer(flags);
        TransferScriptingObject(writer, reinterpret_cast<ScriptingObjectPtr>(object), Class(className));
        const dynamic_array<uint8_t>& bytes = writer.GetBuffer();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    template<class T>
    bool Read(T* object, const char* className, const std::vector<uint8_t>& bytes, TransferInstructionFlags flags = 0)
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size(), flags);
        TransferScriptingObject(reader, reinterpret_cast<ScriptingObjectPtr>(object), Class(className));
        return !reader.HasFailed();
    }
    static std::vector<uint8_t> Bytes(std::initializer_list<int> values)
    {
        std::vector<uint8_t> bytes;
        for (int v : values)
            bytes.push_back(static_cast<uint8_t>(v));
        return bytes;
    }
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t begin, size_t count)
    {
        return std::vector<uint8_t>(bytes.begin() + begin, bytes.begin() + begin + count);
    }
    PelmarString* String(const char* text, uint32_t length) const { return pelmar_string_new_len(text, length); }
};
} // namespace

TEST_F(StreamedScriptSerializationTest, SmallValuesAreAlignedAndStringsCarryTheirLength)
{
    AllRows* object = New<AllRows>("AllRows");
    object->m_Int = 7;
    object->m_Bool = true;
    object->m_Float = 1.0f;
    object->m_String = String("abc", 3);
    const std::vector<uint8_t> bytes = Write(object, "AllRows");
    // int 7; bool and 3 bytes of padding; float 1; "abc" and one byte of padding.
    EXPECT_EQ(Slice(bytes, 0, 20), Bytes({7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 3, 0, 0, 0, 'a', 'b', 'c', 0}));

    // A NUL inside the string is written like any other character.
    object->m_String = String("ab\0cd", 5);
    EXPECT_EQ(Slice(Write(object, "AllRows"), 12, 12), Bytes({5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0, 0, 0}));
    object->m_String = nullptr;
    EXPECT_EQ(Slice(Write(object, "AllRows"), 12, 4), Bytes({0, 0, 0, 0}));
}

// Bytes laid out by hand, padding filled with a marker the reader must
// skip: each small value, the string and the padding after them.
TEST_F(StreamedScriptSerializationTest, HandLaidBytesReadWithTheirAlignment)
{
    std::vector<uint8_t> bytes;
    auto raw = [&](const void* data, size_t size) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + size);
    };
    auto pad = [&](size_t count) { bytes.insert(bytes.end(), count, 0xEE); };
    auto i32 = [&](int32_t v) { raw(&v, 4); };
    auto f32 = [&](float v) { raw(&v, 4); };
    i32(7);                                       // m_Int
    bytes.push_back(1), pad(3);                   // m_Bool
    f32(1.5f);                                    // m_Float
    i32(5), raw("ab\0cd", 5), pad(3);             // m_String
    for (float f : {1.f, 2.f, 3.f}) f32(f);       // m_Vector3
    for (int v : {4, 5, 6}) i32(v);               // m_Vector3Int
    f32(7.f), f32(8.f);                           // m_Vector2
    i32(9), i32(10);                              // m_Vector2Int
    for (float f : {.1f, .2f, .3f, .4f}) f32(f);  // m_Quaternion
    for (float f : {.5f, .6f, .7f, .8f}) f32(f);  // m_Color
    for (int i = 0; i < 6; ++i) f32(float(i));    // m_Bounds
    for (int i = 0; i < 6; ++i) i32(-i);          // m_BoundsInt
    bytes.push_back(200), pad(3);                 // m_Byte
    bytes.push_back(0xFE), bytes.push_back(0xFF), pad(2);  // m_Short -2
    const int64_t longValue = 0x0102030405060708;
    raw(&longValue, 8);                           // m_Long
    bytes.push_back(0xE9), bytes.push_back(0), pad(2);  // m_Char
    // The rest as the writer lays out a default object from m_Vector4 on.
    const std::vector<uint8_t> rest = Write(New<AllRows>("AllRows"), "AllRows");
    constexpr size_t kVector4Offset = 156;
    ASSERT_GT(rest.size(), kVector4Offset);
    bytes.insert(bytes.end(), rest.begin() + kVector4Offset, rest.end());

    AllRows* object = New<AllRows>("AllRows");
    ASSERT_TRUE(Read(object, "AllRows", bytes));
    EXPECT_EQ(object->m_Int, 7);
    EXPECT_TRUE(object->m_Bool);
    EXPECT_EQ(object->m_Float, 1.5f);
    ASSERT_EQ(pelmar_string_length(object->m_String), 5);
    const uint16_t* chars = pelmar_string_chars(object->m_String);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), 5), std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(object->m_Vector3.z, 3.f);
    EXPECT_EQ(object->m_Vector3Int.z, 6);
    EXPECT_EQ(object->m_Vector2Int.y, 10);
    EXPECT_EQ(object->m_Color.a, .8f);
    EXPECT_EQ(object->m_BoundsInt.m_Size.z, -5);
    EXPECT_EQ(object->m_Byte, 200);
    EXPECT_EQ(object->m_Short, -2);
    EXPECT_EQ(object->m_Long, longValue);
    EXPECT_EQ(object->m_Char, u'\u00e9');
    EXPECT_EQ(object->m_Double, 0.0);
}

TEST_F(StreamedScriptSerializationTest, EveryRowRoundTrips)
{
    AllRows* source = New<AllRows>("AllRows");
    source->m_Int = -5;
    source->m_Bool = true;
    source->m_Float = 2.5f;
    source->m_String = String("text", 4);
    source->m_Vector3 = {1, 2, 3};
    source->m_Vector3Int = {4, 5, 6};
    source->m_Vector2 = {7, 8};
    source->m_Vector2Int = {9, 10};
    source->m_Quaternion = {0.5f, 0.5f, 0.5f, 0.5f};
    source->m_Color = {0.1f, 0.2f, 0.3f, 0.4f};
    source->m_Bounds = {{1, 1, 1}, {2, 2, 2}};
    source->m_BoundsInt = {{1, 2, 3}, {4, 5, 6}};
    source->m_Byte = 200;
    source->m_Short = -2;
    source->m_Long = -(1ll << 40);
    source->m_Char = u'\u00e9';
    source->m_Vector4 = {1, 2, 3, 4};
    source->m_Rect = {1, 2, 3, 4};
    source->m_RectInt = {5, 6, 7, 8};
    for (int i = 0; i < 16; ++i)
        source->m_Matrix.m[i] = float(i + 1);
    source->m_Color32 = {1, 2, 3, 4};
    source->m_Layers.m_Mask = 0x55;
    source->m_Property.id = 42;
    for (int i = 0; i < 27; ++i)
        source->m_Harmonics.coefficients[i] = float(i);
    source->m_SByte = -3;
    source->m_UShort = 60000;
    source->m_UInt = 4000000000u;
    source->m_ULong = ~0ull;
    source->m_Double = 0.125;
    const std::vector<uint8_t> bytes = Write(source, "AllRows");

    AllRows* target = New<AllRows>("AllRows");
    ASSERT_TRUE(Read(target, "AllRows", bytes));
    // Everything but the header, the references and the native wrappers
    // (null on both sides) is equal byte for byte.
    EXPECT_EQ(pelmar_string_length(target->m_String), 4);
    target->m_String = source->m_String;
    // Null curve, gradient and offset fields receive wrappers when read.
    EXPECT_NE(target->m_Curve, nullptr);
    EXPECT_NE(target->m_Offset, nullptr);
    target->m_Curve = nullptr;
    target->m_Gradient = nullptr;
    target->m_Offset = nullptr;
    EXPECT_EQ(std::memcmp(&source->m_Int, &target->m_Int, sizeof(AllRows) - offsetof(AllRows, m_Int)), 0);
    // And writing the copy gives the same bytes.
    EXPECT_EQ(Write(target, "AllRows"), bytes);
}

TEST_F(StreamedScriptSerializationTest, MatricesAreStoredRowByRowAndPropertyNamesAsText)
{
    AllRows* object = New<AllRows>("AllRows");
    // Memory is column by column: m[c * 4 + r] is row r, column c.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            object->m_Matrix.m[c * 4 + r] = float(r * 4 + c + 1);
    object->m_Property.id = 42;
    const std::vector<uint8_t> bytes = Write(object, "AllRows");
    const size_t matrixAt = 4 + 4 + 4 + 4 + 12 + 12 + 8 + 8 + 16 + 16 + 24 + 24 + 4 + 4 + 8 + 4 + 16 + 16 + 16;
    for (int i = 0; i < 16; ++i)
    {
        float value;
        std::memcpy(&value, &bytes[matrixAt + 4 * i], 4);
        EXPECT_EQ(value, float(i + 1)) << i;
    }
    const size_t propertyAt = matrixAt + 64 + 4 + 4;
    EXPECT_EQ(Slice(bytes, propertyAt, 8), Bytes({2, 0, 0, 0, '4', '2', 0, 0}));
}

TEST_F(StreamedScriptSerializationTest, CollectionsFixedBuffersAndNestedObjects)
{
    Nesting* source = New<Nesting>("Nesting");
    for (int i = 0; i < 4; ++i)
        source->m_Middle.m_Buffer.elements[i] = 10 + i;
    source->m_Middle.m_Bytes.elements[7] = 9;
    pelmar::ArrayRef<int32_t> ints = pelmar::ArrayRef<int32_t>::New(3);
    for (int i = 0; i < 3; ++i)
        ints.Set(size_t(i), i + 1);
    pelmar_gc_wbarrier_set_field(&source->base.base.header, &source->m_Ints, reinterpret_cast<PelmarObject*>(ints.Get()));
    const std::vector<uint8_t> bytes = Write(source, "Nesting");
    // The nested struct's struct, then the fixed buffer's count and values.
    EXPECT_EQ(Slice(bytes, 8, 20), Bytes({4, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0}));
    EXPECT_EQ(Slice(bytes, 28, 12), Bytes({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
    // Writing filled the null nested class field with a new instance.
    ASSERT_NE(source->m_Item, nullptr);
    EXPECT_EQ(source->m_Item->m_Constructed, 1);
    // m_C, the item's value, then the int array and the null list (count 0).
    EXPECT_EQ(Slice(bytes, 48, 20), Bytes({3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));

    Nesting* target = New<Nesting>("Nesting");
    ASSERT_TRUE(Read(target, "Nesting", bytes));
    EXPECT_EQ(target->m_Middle.m_Buffer.elements[3], 13);
    EXPECT_EQ(target->m_Middle.m_Bytes.elements[7], 9);
    ASSERT_EQ(target->m_Ints.Length(), 3u);
    EXPECT_EQ(target->m_Ints[2], 3);
    ASSERT_NE(target->m_IntList.Get(), nullptr);
    EXPECT_EQ(target->m_IntList.Count(), 0);
    EXPECT_EQ(Write(target, "Nesting"), bytes);
}

// A collection's strings keep every character, a NUL inside one included,
// as a single string field does.
TEST_F(StreamedScriptSerializationTest, StringsOfACollectionKeepTheirWholeText)
{
    StringList* source = New<StringList>("StringList");
    pelmar::ArrayRef<PelmarString*> strings(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "String"), 3));
    strings.Set(0, String("ab\0cd", 5));
    strings.Set(1, String("", 0));
    strings.Set(2, String("\0", 1));
    pelmar_gc_wbarrier_set_field(&source->header, &source->m_Strings, reinterpret_cast<PelmarObject*>(strings.Get()));
    const std::vector<uint8_t> bytes = Write(source, "StringList");
    // The count, then each string's length and bytes, padded to 4.
    EXPECT_EQ(bytes, Bytes({3, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    StringList* target = New<StringList>("StringList");
    ASSERT_TRUE(Read(target, "StringList", bytes));
    ASSERT_EQ(target->m_Strings.Length(), 3u);
    const std::u16string expected[] = {std::u16string(u"ab\0cd", 5), u"", std::u16string(u"\0", 1)};
    for (size_t i = 0; i < 3; ++i)
    {
        PelmarString* text = target->m_Strings[i];
        ASSERT_NE(text, nullptr) << i;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(pelmar_string_chars(text)), size_t(pelmar_string_length(text))), expected[i]) << i;
    }
}

TEST_F(StreamedScriptSerializationTest, ArraysOfNestedObjectsRunTheElementCommands)
{
    Receiver* source = New<Receiver>("Receiver");
    source->m_Value = 5;
    // A list of three items with room for four.
    PelmarClass* listClass = pelmar_class_from_type(
        pelmar_field_get_type(pelmar_class_get_field_from_name(reinterpret_cast<PelmarClass*>(Class("Receiver")), "m_Children")));
    auto* list = reinterpret_cast<PelmarList*>(pelmar_object_new(listClass));
    PelmarArray* items = pelmar_array_new(reinterpret_cast<PelmarClass*>(Class("Item")), 4);
    Item* elements[3];
    for (int i = 0; i < 3; ++i)
    {
        elements[i] = New<Item>("Item");
        elements[i]->m_Value = 100 + i;
        pelmar_gc_wbarrier_set_field(&items->object, reinterpret_cast<uint8_t*>(items) + PELMAR_ARRAY_HEADER_SIZE + 8 * i,
                                     &elements[i]->header);
    }
    pelmar_gc_wbarrier_set_field(&list->object, &list->items, &items->object);
    list->size = 3;
    pelmar_gc_wbarrier_set_field(&source->base.base.header, &source->m_Children, &list->object);
    const std::vector<uint8_t> bytes = Write(source, "Receiver");
    // Writing calls OnBeforeSerialize on the object and every element.
    EXPECT_EQ(source->m_Before, 1);
    EXPECT_EQ(elements[2]->m_Before, 1);
    EXPECT_EQ(source->m_After, 0);

    Receiver* target = New<Receiver>("Receiver");
    ASSERT_TRUE(Read(target, "Receiver", bytes));
    EXPECT_EQ(target->m_Value, 5);
    ASSERT_EQ(target->m_Children.Count(), 3);
    EXPECT_EQ(target->m_Children[1]->m_Value, 101);
    EXPECT_EQ(target->m_Children[1]->m_After, 1);
    EXPECT_EQ(target->m_After, 1);
    EXPECT_EQ(target->m_Before, 0);

    // With the callbacks switched off, none runs.
    Receiver* quiet = New<Receiver>("Receiver");
    ASSERT_TRUE(Read(quiet, "Receiver", bytes, kTransferDontInvokeScriptCallbacks));
    EXPECT_EQ(quiet->m_After, 0);
    EXPECT_EQ(quiet->m_Children[0]->m_After, 0);
}

TEST_F(StreamedScriptSerializationTest, CorruptCountsReadAsEmptyCollections)
{
    Nesting* source = New<Nesting>("Nesting");
    std::vector<uint8_t> bytes = Write(source, "Nesting");
    // The int array's count (after m_Middle's 48 bytes, the item's value
    // and m_C) claims more than the stream holds.
    bytes[48] = 0xFF;
    bytes[49] = 0xFF;
    bytes[50] = 0xFF;
    bytes[51] = 0x7F;
    Nesting* target = New<Nesting>("Nesting");
    EXPECT_FALSE(Read(target, "Nesting", bytes));
    EXPECT_EQ(target->m_Ints.Length(), 0u);
    // A stream cut short reads zeros past its end.
    Nesting* cut = New<Nesting>("Nesting");
    EXPECT_FALSE(Read(cut, "Nesting", Slice(bytes, 0, 10)));
}

namespace
{
// The stream with the fixed buffer whose count and bytes start at `at`
// (a count of `oldCount` elements of `size` bytes) replaced by `values`.
std::vector<uint8_t> ReplaceBuffer(const std::vector<uint8_t>& bytes, size_t at, int32_t oldCount, size_t size, const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> result(bytes.begin(), bytes.begin() + at);
    const int32_t count = int32_t(values.size() / size);
    result.insert(result.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
    result.insert(result.end(), values.begin(), values.end());
    while (result.size() % 4 != 0)
        result.push_back(0);
    size_t oldEnd = at + 4 + size_t(oldCount) * size;
    oldEnd = (oldEnd + 3) & ~size_t(3);
    result.insert(result.end(), bytes.begin() + oldEnd, bytes.end());
    return result;
}
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values)
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
    return bytes;
}
} // namespace

TEST_F(StreamedScriptSerializationTest, FixedBuffersKeepTheirCapacity)
{
    Nesting* source = New<Nesting>("Nesting");
    source->m_Middle.m_Bytes.elements[0] = 0x5A;
    source->m_Middle.m_C = 77;
    const std::vector<uint8_t> bytes = Write(source, "Nesting");

    // Six stored ints fill the four slots; the rest of the stream stays in step.
    Nesting* more = New<Nesting>("Nesting");
    ASSERT_TRUE(Read(more, "Nesting", ReplaceBuffer(bytes, 8, 4, 4, Ints({1, 2, 3, 4, 5, 6}))));
    EXPECT_EQ(more->m_Middle.m_Buffer.elements[3], 4);
    EXPECT_EQ(more->m_Middle.m_Bytes.elements[0], 0x5A);
    EXPECT_EQ(more->m_Middle.m_C, 77);

    // Two stored ints overwrite the first two and keep the others.
    Nesting* fewer = New<Nesting>("Nesting");
    for (int i = 0; i < 4; ++i)
        fewer->m_Middle.m_Buffer.elements[i] = 7;
    ASSERT_TRUE(Read(fewer, "Nesting", ReplaceBuffer(bytes, 8, 4, 4, Ints({1, 2}))));
    EXPECT_EQ(fewer->m_Middle.m_Buffer.elements[1], 2);
    EXPECT_EQ(fewer->m_Middle.m_Buffer.elements[2], 7);
    EXPECT_EQ(fewer->m_Middle.m_C, 77);

    // A buffer at the end of the last array element never writes past the
    // array: 64 stored bytes into the 8-byte buffer.
    Nesting* holder = New<Nesting>("Nesting");
    PelmarArray* middles = pelmar_array_new(reinterpret_cast<PelmarClass*>(Class("Middle")), 1);
    Middle* element = reinterpret_cast<Middle*>(reinterpret_cast<uint8_t*>(middles) + PELMAR_ARRAY_HEADER_SIZE);
    const uint8_t marker[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    std::memcpy(element->m_Bytes.elements, marker, 8);
    pelmar_gc_wbarrier_set_field(&holder->base.base.header, &holder->m_Middles, &middles->object);
    const std::vector<uint8_t> withArray = Write(holder, "Nesting");
    const uint8_t pattern[12] = {8, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    auto found = std::search(withArray.begin(), withArray.end(), pattern, pattern + 12);
    ASSERT_NE(found, withArray.end());
    Nesting* target = New<Nesting>("Nesting");
    EXPECT_TRUE(Read(target, "Nesting", ReplaceBuffer(withArray, size_t(found - withArray.begin()), 8, 1, std::vector<uint8_t>(64, 0xEE))));
    ASSERT_EQ(target->m_Middles.Length(), 1u);
    EXPECT_EQ(reinterpret_cast<Middle*>(reinterpret_cast<uint8_t*>(target->m_Middles.Get()) + PELMAR_ARRAY_HEADER_SIZE)->m_Bytes.elements[7], 0xEE);
}
} // namespace StreamedBinaryScriptingTestsFile
