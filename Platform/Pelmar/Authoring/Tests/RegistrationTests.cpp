// What the authoring API's registration refuses and allows beyond single
// fields: layouts with untraced bytes, value types and enums described in
// any order, and the cause a failed assembly reports.
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestFixture.h"

#include <cstddef>
#include <string>


namespace authoringtest
{
namespace
{
// The underlying type is spelled out because the test expects the registered enum to have base
// type PELMAR_TYPE_I4. The gap from 0 to 7 keeps a member's value distinct from its position.
enum class BlendMode : int32_t
{
    Normal,
    Additive = 7
};
// Top is bit 63, which a signed 64-bit integer cannot hold as a positive value, so the base type
// has to be the unsigned PELMAR_TYPE_U8 with a size of 8 bytes.
enum class LayerBits : uint64_t
{
    None = 0,
    Top = 1ull << 63
};
} // namespace
} // namespace authoringtest
// Both lines stand at global scope, outside authoringtest, and so name the enums with their
// namespace. The string is the script name.
PELMAR_SCRIPT_ENUM(authoringtest::BlendMode, "Tavrin.Tests.BlendMode");
PELMAR_SCRIPT_ENUM(authoringtest::LayerBits, "Tavrin.Tests.LayerBits");

namespace authoringtest
{
namespace
{
// Uses a value type and enums that are described after it.
struct EarlyUser
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EarlyUser";
    // Has to stay the first member: the test casts the pointer from pelmar_object_new straight to
    // EarlyUser*.
    PelmarObject header;
    // Stored inline in EarlyUser, so it has no PelmarObject header of its own. C++ needs the type
    // complete before m_Value, although its registration comes after that of EarlyUser.
    struct LateValue
    {
        static constexpr const char* kScriptName = "Tavrin.Tests.LateValue";
        static constexpr bool kValueType = true;
        PelmarString* label;
        int32_t count;
    } m_Value;
    BlendMode m_Blend;
    LayerBits m_Layers;

    BlendMode Next(BlendMode mode) { return mode == BlendMode::Normal ? BlendMode::Additive : BlendMode::Normal; }
    // Puts the late value type into a method signature as well as a field. The test reads only the
    // declared return type and does not call it.
    static LateValue Make(int32_t count) { return {nullptr, count}; }
};
using LateValue = EarlyUser::LateValue;

// A reference member left out of the registration, and one in the statics.
struct Forgetful
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Forgetful";
    PelmarObject header;
    int32_t m_Count;
    // With m_Count at bytes 16 to 19 after the header, pointer alignment moves this member to 24,
    // so it fills bytes 24 to 31. Those are the bytes the refusal must name; the padding at 20 to
    // 23 is not part of the range.
    PelmarString* m_Forgotten;
};
struct ForgetfulStatics
{
    static constexpr const char* kScriptName = "Tavrin.Tests.ForgetfulStatics";
    PelmarObject header;
    // Offsets here start at 0 because statics have no object header: s_Count takes bytes 0 to 7
    // and s_Forgotten bytes 8 to 15.
    struct Statics
    {
        int64_t s_Count;
        PelmarObject* s_Forgotten;
    };
};
// A native-only member declared as such.
struct WithNativeCache
{
    static constexpr const char* kScriptName = "Tavrin.Tests.WithNativeCache";
    PelmarObject header;
    PelmarString* m_Name;
    // Eight aligned bytes are large enough for a reference, so the registration has to be told
    // through Native() that this slot holds none.
    uint64_t m_NativeCache;
    int32_t m_Tail;
};
} // namespace

class RegistrationTest : public AuthoringTest
{
protected:
    // Result and what the registration wrote to the standard error stream.
    template<class Describe>
    std::pair<int, std::string> Register(Describe&& describe)
    {
        pelmar::Registration registration(m_Image);
        testing::internal::CaptureStderr();
        describe(registration);
        const int result = registration.Result();
        return {result, testing::internal::GetCapturedStderr()};
    }
};

// A refusal shows as result 1 plus a log that names both the class and the exact byte range; a
// complete description gives 0.
TEST_F(RegistrationTest, BytesThatCouldHoldAnUntracedReferenceRefuseTheClass)
{
    const auto [forgotten, forgottenLog] = Register([](pelmar::Registration& r) {
        r.Class<Forgetful>().Field(PELMAR_MEMBER(Forgetful, m_Count));
    });
    EXPECT_EQ(forgotten, 1);
    EXPECT_NE(forgottenLog.find("Tavrin.Tests.Forgetful"), std::string::npos) << forgottenLog;
    EXPECT_NE(forgottenLog.find("bytes 24 to 31"), std::string::npos) << forgottenLog;

    const auto [statics, staticsLog] = Register([](pelmar::Registration& r) {
        r.Class<ForgetfulStatics>().StaticField(PELMAR_STATIC_MEMBER(ForgetfulStatics, s_Count));
    });
    EXPECT_EQ(statics, 1);
    EXPECT_NE(staticsLog.find("Tavrin.Tests.ForgetfulStatics"), std::string::npos) << staticsLog;
    EXPECT_NE(staticsLog.find("static bytes 8 to 15"), std::string::npos) << staticsLog;

    // Every slot accounted for: registered fields and a declared native member.
    const auto [complete, completeLog] = Register([](pelmar::Registration& r) {
        r.Class<WithNativeCache>()
            .Field(PELMAR_MEMBER(WithNativeCache, m_Name))
            .Native(PELMAR_NATIVE_MEMBER(WithNativeCache, m_NativeCache))
            .Field(PELMAR_MEMBER(WithNativeCache, m_Tail));
    });
    EXPECT_EQ(complete, 0) << completeLog;
}

TEST_F(RegistrationTest, ValueTypesAndEnumsMayBeDescribedAfterTheirUsers)
{
    pelmar::Registration registration(m_Image);
    // At this point neither LateValue nor the enums are described. The fields and the signatures
    // of Next and Make all refer to them, so those references can only be settled by the time
    // Result() returns.
    registration.Class<EarlyUser>()
        .Field(PELMAR_MEMBER(EarlyUser, m_Value))
        .Field(PELMAR_MEMBER(EarlyUser, m_Blend))
        .Field(PELMAR_MEMBER(EarlyUser, m_Layers))
        .Method<&EarlyUser::Next>("Next")
        .Method<&EarlyUser::Make>("Make");
    registration.Class<LateValue>()
        .Field(PELMAR_MEMBER(LateValue, label))
        .Field(PELMAR_MEMBER(LateValue, count));
    PelmarClass* blend = registration.Enum<BlendMode>();
    PelmarClass* layers = registration.Enum<LayerBits>();
    // Fatal on failure, because everything below uses the classes that this registration produced.
    ASSERT_EQ(registration.Result(), 0);

    PelmarClass* user = pelmar::RegisteredClass<EarlyUser>();
    // Goes from field name to field to type to class, so the checks below compare class pointers
    // and not merely names.
    const auto fieldClass = [user](const char* name) {
        return pelmar_class_from_type(pelmar_field_get_type(pelmar_class_get_field_from_name(user, name)));
    };
    EXPECT_EQ(fieldClass("m_Value"), pelmar::RegisteredClass<LateValue>());
    EXPECT_EQ(fieldClass("m_Blend"), blend);
    EXPECT_EQ(fieldClass("m_Layers"), layers);
    EXPECT_TRUE(pelmar_class_is_enum(blend));
    EXPECT_EQ(pelmar_type_get_type(pelmar_class_enum_basetype(blend)), PELMAR_TYPE_I4);
    EXPECT_EQ(pelmar_type_get_type(pelmar_class_enum_basetype(layers)), PELMAR_TYPE_U8);
    EXPECT_EQ(pelmar_class_value_size(layers), 8);

    // Enums pass and return as their values; the result comes back boxed.
    auto* obj = reinterpret_cast<EarlyUser*>(pelmar_object_new(user));
    BlendMode mode = BlendMode::Normal;
    // A value-type argument is passed as the address of its value, hence &mode.
    void* args[] = {&mode};
    PelmarObject* exc = nullptr;
    PelmarObject* next = pelmar_runtime_invoke(pelmar_class_get_method_from_name(user, "Next", 1), obj, args, &exc);
    // Checked before next is used, since the lines below read the returned object.
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(pelmar_object_get_class(next), blend);
    // Next turns Normal into Additive, so the box must hold 7.
    EXPECT_EQ(*static_cast<BlendMode*>(pelmar_object_unbox(next)), BlendMode::Additive);
    PelmarMethod* make = pelmar_class_get_method_from_name(user, "Make", 1);
    EXPECT_EQ(pelmar_class_from_type(pelmar_method_get_return_type(make)), pelmar::RegisteredClass<LateValue>());
}

TEST_F(RegistrationTest, AFailedAssemblyReportsTheExceptionThatStoppedIt)
{
    // The copy takes the bare file name that is opened below. Without overwrite_existing,
    // copy_file would throw when an earlier run had left the file there.
    std::filesystem::copy_file(PELMAR_BROKEN_TEST_ASSEMBLY, s_Folder() / "Tavrin.Broken.dll",
                               std::filesystem::copy_options::overwrite_existing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pelmar_domain_assembly_open(pelmar_domain_get(), "Tavrin.Broken.dll"), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // Matching the whole sentence ties the assembly, the exception type and the missing class
    // together; a null result alone would not tell why the load failed.
    EXPECT_NE(log.find("registration of assembly Tavrin.Broken.dll failed: System.TypeLoadException: Script class "
                       "Tavrin.Broken.NeverRegistered is not registered in this assembly"),
              std::string::npos)
        << log;
}
} // namespace authoringtest
