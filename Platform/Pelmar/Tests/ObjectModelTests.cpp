// Objects, boxes, strings and arrays in the layouts native code reads.
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <cstring>
#include <string>


namespace pelmartest
{
namespace
{
using PelmarObjectModelTest = PelmarTest;

TEST_F(PelmarObjectModelTest, NewObjectsAreZeroedAndRunNoConstructor)
{
    Node* node = NewNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(pelmar_object_get_class(&node->header), TestClass("Node"));
    EXPECT_EQ(node->value, 0);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->pose.label, nullptr);
    EXPECT_EQ(static_cast<NodeStatics*>(pelmar_class_get_static_data(TestClass("Node")))->constructed, 0);
}

TEST_F(PelmarObjectModelTest, ClassesWithoutInstancesAreRefused)
{
    EXPECT_EQ(pelmar_object_new(TestClass("IShape")), nullptr);
    EXPECT_EQ(pelmar_object_new(CoreClass("System.Collections.Generic", "List`1")), nullptr);
    EXPECT_EQ(pelmar_object_new(CoreClass("System", "Void")), nullptr);
    EXPECT_EQ(pelmar_object_new(nullptr), nullptr);
    EXPECT_EQ(pelmar_object_get_class(nullptr), nullptr);
}

TEST_F(PelmarObjectModelTest, BoxedValuesFollowTheHeader)
{
    const Vector3 value{1.5f, -2.0f, 3.25f};
    PelmarObject* box = pelmar_value_box(TestClass("Vector3"), &value);
    ASSERT_NE(box, nullptr);
    auto* unboxed = static_cast<Vector3*>(pelmar_object_unbox(box));
    EXPECT_EQ(reinterpret_cast<char*>(unboxed), reinterpret_cast<char*>(box) + 16);
    EXPECT_EQ(std::memcmp(unboxed, &value, sizeof(value)), 0);
    EXPECT_EQ(pelmar_object_unbox(&NewNode()->header), nullptr);
    EXPECT_EQ(pelmar_value_box(TestClass("Node"), &value), nullptr);
    EXPECT_EQ(pelmar_value_box(TestClass("Vector3"), nullptr), nullptr);
}

TEST_F(PelmarObjectModelTest, StringsAreUtf16WithTheirLengthBeforeTheChars)
{
    PelmarString* str = pelmar_string_new_wrapper("h\xC3\xA9llo \xF0\x9F\x98\x80");
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(pelmar_string_length(str), 8); // the emoji takes a surrogate pair
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(str) + 16), 8);
    EXPECT_EQ(pelmar_string_chars(str), reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(str) + 20));
    EXPECT_EQ(pelmar_string_chars(str)[1], 0xE9);
    EXPECT_EQ(pelmar_string_chars(str)[6], 0xD83D);
    EXPECT_EQ(pelmar_string_chars(str)[7], 0xDE00);
    EXPECT_EQ(pelmar_string_chars(str)[8], 0); // terminated
    EXPECT_EQ(Utf8(str), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_EQ(pelmar_object_get_class(&str->object), CoreClass("System", "String"));
}

struct Utf8Case
{
    std::string bytes;
    std::string roundTrip;
};

TEST_F(PelmarObjectModelTest, MalformedUtf8BecomesReplacementCharacters)
{
    using namespace std::string_literals;
    const std::string replacement = "\xEF\xBF\xBD";
    const Utf8Case cases[] = {
        {"a\xFF" "b", "a" + replacement + "b"},
        {"\xC3", replacement},
        {"\xE2\x82", replacement},
        {"\xC0\xAF", replacement},        // overlong
        {"\xED\xA0\x80", replacement},    // an encoded surrogate
        {"\x80", replacement},             // a lone continuation byte
        {"a\0b"s, "a\0b"s},
        {"", ""},
    };
    for (const Utf8Case& c : cases)
    {
        PelmarString* str = pelmar_string_new_len(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_NE(str, nullptr);
        char* text = pelmar_string_to_utf8(str);
        // The copy is NUL-terminated; an embedded NUL stays a character of the string.
        EXPECT_EQ(std::string(text, c.roundTrip.size()), c.roundTrip);
        EXPECT_EQ(text[c.roundTrip.size()], '\0');
        pelmar_free(text);
    }
    EXPECT_EQ(pelmar_string_new_wrapper(nullptr), nullptr);
    EXPECT_EQ(pelmar_string_new_len(nullptr, 4), nullptr);
    EXPECT_EQ(pelmar_string_to_utf8(nullptr), nullptr);
    EXPECT_EQ(pelmar_string_length(nullptr), 0);
}

TEST_F(PelmarObjectModelTest, LoneSurrogatesConvertToReplacementCharacters)
{
    const uint16_t units[] = {'x', 0xD800, 'y', 0xDC00};
    PelmarString* str = pelmar_string_new_utf16(units, 4);
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(Utf8(str), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(pelmar_string_new_utf16(nullptr, 3), nullptr);
    EXPECT_EQ(pelmar_string_new_utf16(units, -1), nullptr);
    PelmarString* empty = reinterpret_cast<PelmarString*>(pelmar_object_new(CoreClass("System", "String")));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(pelmar_string_length(empty), 0);
}

TEST_F(PelmarObjectModelTest, ArraysPackTheirElementsAfterA32ByteHeader)
{
    PelmarArray* vectors = pelmar_array_new(TestClass("Vector3"), 3);
    ASSERT_NE(vectors, nullptr);
    EXPECT_EQ(pelmar_array_length(vectors), 3u);
    EXPECT_EQ(vectors->length, 3u);
    EXPECT_EQ(pelmar_object_get_class(&vectors->object), pelmar_array_class_get(TestClass("Vector3"), 1));
    auto* elements = reinterpret_cast<Vector3*>(reinterpret_cast<char*>(vectors) + 32);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(elements[i].x, 0.0f);
        elements[i] = {float(i), float(i) * 2, float(i) * 3};
    }
    EXPECT_EQ(reinterpret_cast<Vector3*>(reinterpret_cast<char*>(vectors) + 32 + 2 * 12)->z, 6.0f);

    PelmarArray* empty = pelmar_array_new(TestClass("Node"), 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(pelmar_array_length(empty), 0u);
    EXPECT_EQ(pelmar_array_length(nullptr), 0u);
}

TEST_F(PelmarObjectModelTest, OversizeOrInvalidArraysAreRefused)
{
    EXPECT_EQ(pelmar_array_new(TestClass("Node"), uintptr_t(1) << 40), nullptr);
    EXPECT_EQ(pelmar_array_new(TestClass("Pose"), uintptr_t(INT32_MAX) + 1), nullptr);
    EXPECT_EQ(pelmar_array_new(CoreClass("System", "Void"), 2), nullptr);
    EXPECT_EQ(pelmar_array_new(nullptr, 2), nullptr);
}

TEST_F(PelmarObjectModelTest, ExceptionsByNameCarryTheirMessage)
{
    PelmarObject* exception =
        pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "InvalidOperationException", "bad state");
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(ClassName(exception), "System.InvalidOperationException");
    EXPECT_EQ(ExceptionMessage(exception), "bad state");
    EXPECT_EQ(pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "NoSuchException", "x"), nullptr);
    EXPECT_EQ(pelmar_exception_from_name_msg(m_Image, kNamespace, "Node", "not an exception"), nullptr);

    PelmarObject* argumentNull = pelmar_get_exception_argument_null("shader");
    ASSERT_NE(argumentNull, nullptr);
    EXPECT_EQ(ClassName(argumentNull), "System.ArgumentNullException");
    PelmarField* paramName = pelmar_class_get_field_from_name(pelmar_object_get_class(argumentNull), "_paramName");
    ASSERT_NE(paramName, nullptr);
    EXPECT_EQ(Utf8(*reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(argumentNull) +
                                                     pelmar_field_get_offset(paramName))),
              "shader");
}
} // namespace
} // namespace pelmartest
