// The script math values as script code calls them: hashes, equality and
// text of Matrix4x4, Quaternion and Vector4 against value tables, the
// rotation of points, the engine's Euler and look rotations, and the text
// format function under a locale that writes a decimal comma.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptTraits.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <array>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MathValueTestsFile
{

namespace mathvaluetests
{
using coremoduletest::CoreModuleTest;

// Three floats in the order x, y, z. Values cross to script code as raw bytes, so this order and
// the absence of other members have to match the script struct.
struct Vec3
{
    float x, y, z;
};
// Carries every four-float script value here: Vector4, Quaternion, Color and Rect, where z is the
// width and w the height. The class name passed beside it decides how the bytes are read.
struct Vec4
{
    float x, y, z, w;
};
using Mat = std::array<float, 16>; // column after column

// Helpers that run script methods on plain C++ structs. Instance calls go through OnValue, static
// ones through the fixture's Call, and the tests unbox the result as the type they expect.
class MathValueTest : public CoreModuleTest
{
protected:
    ScriptingClassPtr Class(const char* name) { return CoreClass("ZeltoEngine", name); }
    // Makes an object of the named class and overwrites its payload with the bytes of the value,
    // so NaN and -0.0 arrive unaltered. T must have the size and layout of that class's fields,
    // since nothing here checks it.
    template<class T>
    ScriptingObjectPtr Boxed(const char* className, const T& value)
    {
        ScriptingObjectPtr box = scripting_object_new(Class(className));
        std::memcpy(scripting_object_unbox(box), &value, sizeof(T));
        return box;
    }
    // An instance method of a value, called on the value itself.
    template<class T>
    Outcome OnValue(const char* className, const char* method, int count, T& value, const Arguments& arguments = nullptr,
                    const char* parameterClass = nullptr)
    {
        // A parameter class picks the overload by type and leaves count unused. Equals needs this:
        // it has two one-argument forms, one taking the value type and one taking Object, which a
        // count cannot tell apart.
        ScriptingMethodPtr target = parameterClass ? FindOverload(Class(className), method, parameterClass)
                                                   : FindMethod(Class(className), method, count);
        Outcome outcome;
        EXPECT_NE(nullptr, target) << method;
        // EXPECT_NE records the failure but does not leave the function, so this return keeps a
        // null method from being invoked. The caller then gets an Outcome with nothing filled in.
        if (target == nullptr)
            return outcome;
        ScriptingInvocation invocation(target);
        // The target is the caller's own variable and not a boxed copy. This is why value is a
        // non-const reference: constructors and SetLookRotation write into it, and the tests read
        // the result from there afterwards.
        invocation.SetTargetValue(&value);
        // A raised exception goes back to the test in the outcome, where some tests expect one, as
        // with the column index out of range.
        invocation.SetLogException(false);
        if (arguments)
            arguments(invocation.Arguments());
        outcome.result = invocation.Invoke(&outcome.exception);
        return outcome;
    }
    // Takes its argument by value because OnValue needs a modifiable variable; the copy lets tests
    // pass constants and temporaries.
    int32_t Hash(const char* className, auto value) { return Unboxed<int32_t>(OnValue(className, "GetHashCode", 0, value).result); }
    template<class T>
    bool EqualsTyped(const char* className, T left, T right)
    {
        // The class name serves twice: as the class that owns the method and as the parameter type
        // that selects the typed Equals. The script boolean is read as one byte and compared with
        // zero.
        return Unboxed<uint8_t>(OnValue(className, "Equals", 1, left, [&](ScriptingArguments& a) { a.AddStruct(&right); }, className).result) != 0;
    }
    template<class T>
    bool EqualsObject(const char* className, T left, ScriptingObjectPtr other)
    {
        // Selects the overload taking Object, so the other operand is a boxed value of any class,
        // or null.
        return Unboxed<uint8_t>(OnValue(className, "Equals", 1, left, [&](ScriptingArguments& a) { a.AddObject(other); }, "Object").result) != 0;
    }
    Vec4 Quaternion(const char* method, int count, const Arguments& arguments)
    {
        return Unboxed<Vec4>(Call(Class("Quaternion"), method, count, nullptr, arguments).result);
    }
    Vec4 Euler(float x, float y, float z)
    {
        // Angles are in degrees: the tests expect 90 to be a quarter turn.
        return Quaternion("Euler", 3, [&](ScriptingArguments& a) {
            a.AddFloat(x);
            a.AddFloat(y);
            a.AddFloat(z);
        });
    }
    Vec3 Rotate(Vec4 rotation, Vec3 point)
    {
        return Unboxed<Vec3>(Call(Class("Quaternion"), "op_Multiply", 2, nullptr, [&](ScriptingArguments& a) {
                                 // AddStruct is given the address of a by-value parameter, which
                                 // stays alive until the call has returned.
                                 a.AddStruct(&rotation);
                                 a.AddStruct(&point);
                             }).result);
    }
    Vec4 LookRotation(Vec3 forward, Vec3 up)
    {
        return Quaternion("LookRotation", 2, [&](ScriptingArguments& a) {
            a.AddStruct(&forward);
            a.AddStruct(&up);
        });
    }
    static Mat FromColumns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3)
    {
        // Element index is column * 4 + row, so the second entry is row 1 of column 0.
        return {c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w};
    }
};

// Compares with an absolute tolerance of 1e-5, so the sign of a zero does not matter. An actual
// NaN fails, because its difference is not within any tolerance.
void ExpectNear(Vec3 expected, Vec3 actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

// A C++ number format that writes a decimal comma, for the global locale.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};
} // namespace mathvaluetests

using namespace mathvaluetests;

// Goes from the two constant matrices to column access, then the constructor and text, and last
// equality. The later parts reuse identity and made from the earlier ones.
TEST_F(MathValueTest, MatrixColumnsHashesEqualityAndText)
{
    const Mat zero = Unboxed<Mat>(Call(Class("Matrix4x4"), "get_zeroMatrix", 0).result);
    const Mat identity = Unboxed<Mat>(Call(Class("Matrix4x4"), "get_identityMatrix", 0).result);
    // std::array compares float by float, so this would accept a negative zero as well.
    EXPECT_EQ(Mat{}, zero);
    EXPECT_EQ(FromColumns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), identity);
    EXPECT_EQ(0, Hash("Matrix4x4", zero));
    // The column hashes combine as c0 ^ (c1 << 2) ^ (c2 >> 2) ^ (c3 >> 1), the pattern Vector4
    // uses for its components. For the identity that is 0x3F800000 ^ 0xF8000000 ^ 0x03F80000 ^
    // 0x0FE00000 = 0xCB980000, which is -879230976 as a signed number.
    EXPECT_EQ(-879230976, Hash("Matrix4x4", identity));

    // Columns: index 1 of the identity; outside 0..3 raises.
    Mat value = identity;
    const Vec4 column = Unboxed<Vec4>(OnValue("Matrix4x4", "GetColumn", 1, value, [](ScriptingArguments& a) { a.AddInt(1); }).result);
    EXPECT_EQ(0.0f, column.x);
    EXPECT_EQ(1.0f, column.y);
    // 4 and -1 are the nearest invalid indexes on either side of the range.
    for (int32_t index : {4, -1})
        EXPECT_EQ("System.IndexOutOfRangeException", ClassOf(OnValue("Matrix4x4", "GetColumn", 1, value, [&](ScriptingArguments& a) { a.AddInt(index); })))
            << index;

    // The constructor takes columns; the text lists rows.
    Mat made{};
    // Sixteen different numbers, so a swapped row and column shows up in the storage checks and in
    // the text.
    const Vec4 columns[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    ASSERT_FALSE(OnValue("Matrix4x4", ".ctor", 4, made, [&](ScriptingArguments& a) {
                     for (const Vec4& c : columns)
                         a.AddStruct(&c);
                 }).Raised());
    // Storage runs down the columns: index 1 is row 1 of column 0, index 4 is row 0 of column 1,
    // and index 11 = 2 * 4 + 3 is row 3 of column 2.
    EXPECT_EQ(2.0f, made[1]) << "m10";
    EXPECT_EQ(5.0f, made[4]) << "m01";
    EXPECT_EQ(12.0f, made[11]) << "m32";
    // Values in a row are separated by tabs, and each row ends with a newline, the last one
    // included.
    EXPECT_EQ("1.00000\t5.00000\t9.00000\t13.00000\n2.00000\t6.00000\t10.00000\t14.00000\n"
              "3.00000\t7.00000\t11.00000\t15.00000\n4.00000\t8.00000\t12.00000\t16.00000\n",
              Text(OnValue("Matrix4x4", "ToString", 0, made).result));

    // Equality through the columns: NaN unequal to itself, zeros alike.
    Mat withNaN = identity;
    // Both operands below are copies of the same bits, so a bytewise comparison would call them
    // equal. The expected false requires a floating-point comparison.
    withNaN[6] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(EqualsTyped("Matrix4x4", withNaN, withNaN));
    Mat negativeZero = identity;
    negativeZero[1] = -0.0f;
    EXPECT_TRUE(EqualsTyped("Matrix4x4", identity, negativeZero));
    // Equal values must hash alike. The raw bits of -0.0 and 0.0 differ in the sign bit, so a hash
    // taken straight from the bits would break this.
    EXPECT_EQ(Hash("Matrix4x4", identity), Hash("Matrix4x4", negativeZero));
    EXPECT_FALSE(EqualsTyped("Matrix4x4", identity, made));
    EXPECT_TRUE(EqualsObject("Matrix4x4", identity, Boxed("Matrix4x4", negativeZero)));
    // A boxed value of another class and a null are both unequal; neither is expected to raise.
    EXPECT_FALSE(EqualsObject("Matrix4x4", identity, Boxed("Vector4", Vec4{1, 0, 0, 0})));
    EXPECT_FALSE(EqualsObject("Matrix4x4", identity, nullptr));
}

TEST_F(MathValueTest, QuaternionHashesEqualityAndPointRotation)
{
    const Vec4 identity = Quaternion("get_identity", 0, nullptr);
    EXPECT_EQ(0.0f, identity.x);
    EXPECT_EQ(1.0f, identity.w);
    // With w = 1 and the rest zero, what remains is the bits of 1.0f shifted right by one:
    // 0x3F800000 >> 1 = 0x1FC00000 = 532676608.
    EXPECT_EQ(532676608, Hash("Quaternion", identity));
    // NaN components: equal to itself, unlike vectors and matrices.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(EqualsTyped("Quaternion", Vec4{nan, 0, 0, 1}, Vec4{nan, 0, 0, 1}));
    // The same four floats as the line above, this time as a Vector4: the class decides whether
    // two NaNs match.
    EXPECT_FALSE(EqualsTyped("Vector4", Vec4{nan, 0, 0, 1}, Vec4{nan, 0, 0, 1}));
    EXPECT_TRUE(EqualsTyped("Quaternion", Vec4{-0.0f, 0, 0, 1}, identity));
    EXPECT_EQ(Hash("Quaternion", Vec4{-0.0f, -0.0f, 0, 1}), Hash("Quaternion", identity));
    // The box holds the same sixteen bytes, so the result depends on its class alone.
    EXPECT_FALSE(EqualsObject("Quaternion", identity, Boxed("Vector4", identity)));
    EXPECT_TRUE(EqualsObject("Quaternion", identity, Boxed("Quaternion", identity)));
    // The four-float constructor stores what it is given.
    Vec4 made{};
    ASSERT_FALSE(OnValue("Quaternion", ".ctor", 4, made, [](ScriptingArguments& a) {
                     for (float f : {2.0f, 0.0f, 0.0f, 0.0f})
                         a.AddFloat(f);
                 }).Raised());
    EXPECT_EQ(2.0f, made.x) << "not normalized";
    EXPECT_EQ("(2.00000, 0.00000, 0.00000, 0.00000)", Text(OnValue("Quaternion", "ToString", 0, made).result));

    // Points: the identity and the zero quaternion leave them unchanged.
    const Vec3 point{1.5f, -2.0f, 3.0f};
    ExpectNear(point, Rotate(identity, point), "identity");
    // In the usual rotation matrix the diagonal terms are 1 minus products of the components. With
    // all components zero it becomes the identity, so no special case is needed for the point to
    // survive.
    ExpectNear(point, Rotate(Vec4{0, 0, 0, 0}, point), "zero quaternion");
    ExpectNear({1, 0, 0}, Rotate(Euler(0, 90, 0), {0, 0, 1}), "90 about y");
    ExpectNear({0, 0, 1}, Rotate(Euler(90, 0, 0), {0, 1, 0}), "90 about x");
    // Euler(x, y, z) turns about z, then x, then y.
    const Vec3 composed = Rotate(Euler(0, 25, 0), Rotate(Euler(40, 0, 0), Rotate(Euler(0, 0, 70), point)));
    // The nested calls apply the innermost turn first. Three different angles and a point with no
    // zero component make another order land elsewhere.
    ExpectNear(composed, Rotate(Euler(40, 25, 70), point), "composition order");
}

TEST_F(MathValueTest, LookRotationFallsBackForZeroAndParallelDirections)
{
    // Empties the log so that the count of 1 below covers this test's own call.
    m_Log->Clear();
    // A zero viewing direction gives the identity rotation and one log line, not an exception.
    const Vec4 zero = LookRotation({0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_EQ(1.0f, zero.w);
    EXPECT_EQ(1, CountLines("Look rotation viewing vector is zero"));
    const Vec4 ahead = LookRotation({0, 0, 1}, {0, 1, 0});
    ExpectNear({0, 0, 0}, {ahead.x, ahead.y, ahead.z}, "looking along z");
    EXPECT_NEAR(1.0f, ahead.w, 1e-6f);
    // Forward parallel to up: the shortest turn of z onto forward.
    ExpectNear({0, 1, 0}, Rotate(LookRotation({0, 1, 0}, {0, 1, 0}), {0, 0, 1}), "parallel to up");
    // SetLookRotation replaces the value in place.
    Vec4 value{5, 5, 5, 5};
    // The value starts as 5, 5, 5, 5, so a call that worked on a copy would leave it visibly
    // wrong.
    const Vec3 forward{1, 0, 0}, up{0, 1, 0};
    ASSERT_FALSE(OnValue("Quaternion", "SetLookRotation", 2, value, [&](ScriptingArguments& a) {
                     a.AddStruct(&forward);
                     a.AddStruct(&up);
                 }).Raised());
    ExpectNear({1, 0, 0}, Rotate(value, {0, 0, 1}), "set in place");
}

TEST_F(MathValueTest, VectorHashesFollowTheFloatHash)
{
    struct Row
    {
        Vec4 value;
        int32_t hash;
    };
    // The hash is h(x) ^ (h(y) << 2) ^ (h(z) >> 2) ^ (h(w) >> 1), and each unit row isolates one
    // term. The bits of 1.0f are 0x3F800000: shifted left by two they give 0xFE000000, which is
    // -33554432 with the sign bit set; right by two gives 266338304. The row of negative zeros
    // must hash to 0 like plain zeros.
    const Row rows[] = {
        {{0, 0, 0, 0}, 0},
        {{-0.0f, -0.0f, -0.0f, -0.0f}, 0},
        {{1, 0, 0, 0}, 1065353216},
        {{0, 1, 0, 0}, -33554432},
        {{0, 0, 1, 0}, 266338304},
        {{0, 0, 0, 1}, 532676608},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.hash, Hash("Vector4", row.value)) << row.value.x << " " << row.value.y << " " << row.value.z << " " << row.value.w;
    Vec4 printed{1.5f, 2, -3, 0};
    // Vectors print one decimal, where quaternions and matrices print five.
    EXPECT_EQ("(1.5, 2.0, -3.0, 0.0)", Text(OnValue("Vector4", "ToString", 0, printed).result));
    EXPECT_TRUE(EqualsTyped("Vector4", Vec4{0, 0, 0, 0}, Vec4{-0.0f, 0, 0, 0}));
    EXPECT_FALSE(EqualsObject("Vector4", Vec4{0, 0, 0, 1}, Boxed("Quaternion", Vec4{0, 0, 0, 1}))) << "exactly a Vector4";
}

TEST_F(MathValueTest, NumbersFormatWithADecimalPointUnderACommaLocale)
{
    // A locale built with a custom facet has no name, so making it global is not a dependable way
    // to change the C locale, which is switched separately below. The new locale owns the facet
    // and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // Copied into a string at once, because later setlocale calls may overwrite the buffer the
    // pointer refers to. The last name tried, C.UTF-8, writes a point; when it is the one found,
    // the comma comes from the C++ locale alone.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    // A C locale with a decimal comma, where the system has one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    // Format takes its values as an array of objects, so the float has to be boxed first.
    auto args = pelmar::ArrayRef<PelmarObject*>::New(1);
    args.Set(0, pelmar::Box(1.5f));
    const Outcome formatted = Call(Class("ZeltoString"), "Format", 2, nullptr, [&](ScriptingArguments& a) {
        a.AddString("{0}");
        a.AddArray(reinterpret_cast<ScriptingArrayPtr>(args.Get()));
    });
    Vec4 quaternion{0.5f, 0, 0, 1};
    // Both texts are produced while the comma locales are active. The locales go back before the
    // checks, so neither the checks nor later tests run under them.
    const std::string text = Text(OnValue("Quaternion", "ToString", 0, quaternion).result);
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
    EXPECT_EQ("1.5", Text(formatted.result)) << MessageOf(formatted);
    EXPECT_EQ("(0.50000, 0.00000, 0.00000, 1.00000)", text);
}

TEST_F(MathValueTest, MathfEdgesAndGammaToLinear)
{
    const auto unary = [&](const char* method, float value) {
        return Unboxed<float>(Call(Class("Mathf"), method, 1, nullptr, [&](ScriptingArguments& a) { a.AddFloat(value); }).result);
    };
    // The length of the list is also the parameter count used to find the method, so this serves
    // two-argument Max and three-argument Lerp alike.
    const auto binary = [&](const char* method, std::initializer_list<float> values) {
        return Unboxed<float>(Call(Class("Mathf"), method, static_cast<int>(values.size()), nullptr, [&](ScriptingArguments& a) {
                                  for (float f : values)
                                      a.AddFloat(f);
                              }).result);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(0.0f, unary("Clamp01", -0.5f));
    EXPECT_EQ(1.0f, unary("Clamp01", 1.5f));
    // Comparisons with NaN are false, so neither limit applies and the NaN comes through.
    EXPECT_TRUE(std::isnan(unary("Clamp01", nan)));
    // The factor is clamped to 0..1: 2 acts as 1 and gives 20, -1 acts as 0 and gives 10, and 0.5
    // gives 10 + 10 * 0.5 = 15.
    EXPECT_EQ(20.0f, binary("Lerp", {10, 20, 2}));
    EXPECT_EQ(10.0f, binary("Lerp", {10, 20, -1}));
    EXPECT_EQ(15.0f, binary("Lerp", {10, 20, 0.5f}));
    // When either argument is NaN the second one is returned, as in a > b ? a : b, so the order of
    // the arguments matters.
    EXPECT_EQ(1.0f, binary("Max", {nan, 1}));
    EXPECT_TRUE(std::isnan(binary("Max", {1, nan})));
    EXPECT_EQ(2.5f, unary("Abs", -2.5f));
    // Exact equality holds if the function is computed in double and rounded to float once. 0.5
    // and 2.0 are exact in both types, so the inputs agree.
    EXPECT_EQ(static_cast<float>(std::sin(0.5)), unary("Sin", 0.5f));
    EXPECT_EQ(static_cast<float>(std::atan(2.0)), unary("Atan", 2.0f));
    // Gamma to linear at its edges.
    EXPECT_EQ(0.04045f / 12.92f, unary("GammaToLinearSpace", 0.04045f));
    EXPECT_EQ(1.0f, unary("GammaToLinearSpace", 1.0f));
    // Above 1 the curve is a plain power of 2.2, so 2 becomes about 4.59. Between 0.04045 and 1 it
    // is the sRGB formula checked next, which takes 0.5 to about 0.214.
    EXPECT_EQ(std::pow(2.0f, 2.2f), unary("GammaToLinearSpace", 2.0f));
    EXPECT_EQ(std::pow((0.5f + 0.055f) / 1.055f, 2.4f), unary("GammaToLinearSpace", 0.5f));
    // The epsilon is the smallest normal float, not the smallest denormal.
    const float epsilon = *static_cast<float*>(pelmar_class_get_static_data(reinterpret_cast<PelmarClass*>(Class("Mathf"))));
    // The value was read from the very start of Mathf's static data, so the check depends on the
    // epsilon being the first static field there.
    EXPECT_EQ(1.17549435e-38f, epsilon);
}

TEST_F(MathValueTest, ColoursBoundsAndPlanes)
{
    // x, y, z and w hold red, green, blue and alpha.
    Vec4 colour{0.5f, 0.2f, 0.9f, 0.3f};
    EXPECT_EQ(0.9f, Unboxed<float>(OnValue("Color", "get_maxColorComponent", 0, colour).result));
    Vec4 opaque{0.5f, 0.2f, 0.9f, 2.0f};
    EXPECT_EQ(0.9f, Unboxed<float>(OnValue("Color", "get_maxColorComponent", 0, opaque).result)) << "alpha is not a colour channel";
    const Vec4 doubled = Unboxed<Vec4>(OnValue("Color", "RGBMultiplied", 1, colour, [](ScriptingArguments& a) { a.AddFloat(2.0f); }).result);
    EXPECT_EQ(1.0f, doubled.x);
    // Doubling a float is exact, so 0.9f * 2 equals 1.8f without a tolerance. Alpha is left out of
    // the multiplication.
    EXPECT_EQ(1.8f, doubled.z);
    EXPECT_EQ(0.3f, doubled.w);
    Vec4 gamma{0.5f, 1.0f, 0.0f, 0.25f};
    const Vec4 linear = Unboxed<Vec4>(OnValue("Color", "get_linear", 0, gamma).result);
    // Each colour channel goes through the same curve as GammaToLinearSpace: 0.5 falls on the
    // power part, while 1 and 0 map to themselves.
    EXPECT_EQ(std::pow((0.5f + 0.055f) / 1.055f, 2.4f), linear.x);
    EXPECT_EQ(1.0f, linear.y);
    EXPECT_EQ(0.0f, linear.z);
    EXPECT_EQ(0.25f, linear.w) << "alpha unchanged";
    // Hashes like the Vector4 of the same values; NaN channels equal.
    EXPECT_EQ(Hash("Vector4", colour), Hash("Color", colour));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(EqualsTyped("Color", Vec4{nan, 0, 0, 1}, Vec4{nan, 0, 0, 1}));
    EXPECT_FALSE(EqualsObject("Color", colour, Boxed("Vector4", colour)));
    EXPECT_EQ("RGBA(0.500, 0.200, 0.900, 0.300)", Text(OnValue("Color", "ToString", 0, colour).result));

    // Six floats, the centre first, matching the order in which the script struct stores them.
    struct BoundsValue
    {
        Vec3 center, extents;
    };
    BoundsValue box{{1, 2, 3}, {0.5f, 0.5f, 0.5f}};
    BoundsValue withNaN{{nan, 0, 0}, {1, 1, 1}};
    EXPECT_FALSE(EqualsTyped("Bounds", withNaN, withNaN)) << "vectors compare plainly";
    EXPECT_TRUE(EqualsTyped("Bounds", box, BoundsValue{{1, 2, 3}, {0.5f, 0.5f, -0.0f + 0.5f}}));
    const int32_t centerHash = Hash("Vector3", box.center);
    const int32_t extentsHash = Hash("Vector3", box.extents);
    // The shift is done on an unsigned value so that bits pushed past the top just drop off; the
    // cast then restores the signed type for the XOR.
    EXPECT_EQ(centerHash ^ static_cast<int32_t>(static_cast<uint32_t>(extentsHash) << 2), Hash("Bounds", box));
    EXPECT_EQ("Center: (1.0, 2.0, 3.0), Extents: (0.5, 0.5, 0.5)", Text(OnValue("Bounds", "ToString", 0, box).result));
    struct PlaneValue
    {
        Vec3 normal;
        float distance;
    } plane{{0, 1, 0}, -2.5f};
    EXPECT_EQ("(normal:(0.0, 1.0, 0.0), distance:-2.5)", Text(OnValue("Plane", "ToString", 0, plane).result));
    // Vector3: the float hash of each component.
    EXPECT_EQ(1065353216, Hash("Vector3", Vec3{1, 0, 0}));
    // Same shifts as the first three components of Vector4: none for x, left by two for y, right
    // by two for z.
    EXPECT_EQ(-33554432, Hash("Vector3", Vec3{0, 1, 0}));
    EXPECT_EQ(266338304, Hash("Vector3", Vec3{0, 0, 1}));
    EXPECT_FALSE(EqualsTyped("Vector3", Vec3{nan, 0, 0}, Vec3{nan, 0, 0}));
}

TEST_F(MathValueTest, VectorArithmeticNormalisationAndSteps)
{
    ScriptingClassPtr vector3 = Class("Vector3");
    const auto vec = [&](const char* method, int count, const Arguments& arguments) {
        return Unboxed<Vec3>(Call(vector3, method, count, nullptr, arguments).result);
    };
    // Returns the raw outcome because the methods differ in result type: Cross gives a vector, Dot
    // and Distance a float. The caller has to unbox the right one.
    const auto two = [&](const char* method, Vec3 a, Vec3 b) {
        return Call(vector3, method, 2, nullptr, [&](ScriptingArguments& args) {
            args.AddStruct(&a);
            args.AddStruct(&b);
        });
    };
    const auto one = [&](const char* method, Vec3 a) {
        return Call(vector3, method, 1, nullptr, [&](ScriptingArguments& args) { args.AddStruct(&a); });
    };
    const Vec3 forward = vec("get_forward", 0, nullptr);
    EXPECT_EQ(1.0f, forward.z);
    EXPECT_EQ(-1.0f, vec("get_down", 0, nullptr).y);
    const Vec3 sum = Unboxed<Vec3>(two("op_Addition", {1, 2, 3}, {4, 5, 6}).result);
    EXPECT_EQ(9.0f, sum.z);
    const Vec3 cross = Unboxed<Vec3>(two("Cross", {1, 0, 0}, {0, 1, 0}).result);
    EXPECT_EQ(1.0f, cross.z) << "x cross y is z";
    // Every component of a product of general vectors, each its own pair of terms.
    ExpectNear({-3, 6, -3}, Unboxed<Vec3>(two("Cross", {1, 2, 3}, {4, 5, 6}).result), "Cross of general vectors");
    // Swapping the operands negates every component; x, for example, becomes 5 * 3 - 6 * 2 = 3.
    ExpectNear({3, -6, 3}, Unboxed<Vec3>(two("Cross", {4, 5, 6}, {1, 2, 3}).result), "Cross is anti-commutative");
    EXPECT_EQ(32.0f, Unboxed<float>(two("Dot", {1, 2, 3}, {4, 5, 6}).result));
    EXPECT_EQ(5.0f, Unboxed<float>(one("Magnitude", {3, 4, 0}).result));
    EXPECT_EQ(5.0f, Unboxed<float>(two("Distance", {3, 4, 0}, {0, 0, 0}).result));
    // Division by zero gives infinities, not an error.
    const Vec3 dividend{1, -1, 0};
    const Vec3 divided = vec("op_Division", 2, [&](ScriptingArguments& a) {
        a.AddStruct(&dividend);
        a.AddFloat(0.0f);
    });
    // 1 / 0 is positive infinity, while 0 / 0 in z is NaN.
    EXPECT_TRUE(std::isinf(divided.x) && divided.x > 0);
    EXPECT_TRUE(std::isnan(divided.z));
    // Normalising: lengths not above 1e-5, and NaN, give the zero vector.
    struct Row
    {
        Vec3 value;
        Vec3 expected;
    };
    // A NaN length also fails the "greater than 1e-5" test, so it takes the zero-vector path. In
    // the rows below, {0, 3, 4} has length 5 and gives {0, 0.6, 0.8}.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A length of exactly 1e-5 is not above it; twice that already normalises.
    for (const Row& row : {Row{{0, 3, 4}, {0, 0.6f, 0.8f}}, Row{{0, 0, 0}, {0, 0, 0}}, Row{{1e-6f, 0, 0}, {0, 0, 0}},
                           Row{{1e-5f, 0, 0}, {0, 0, 0}}, Row{{0, -2e-5f, 0}, {0, -1, 0}}, Row{{nan, 0, 0}, {0, 0, 0}}})
        ExpectNear(row.expected, Unboxed<Vec3>(one("Normalize", row.value).result), "Normalize");
    // Steps towards a target: arriving, stepping, and stepping away.
    const auto move = [&](Vec3 current, Vec3 target, float delta) {
        return vec("MoveTowards", 3, [&](ScriptingArguments& a) {
            a.AddStruct(&current);
            a.AddStruct(&target);
            a.AddFloat(delta);
        });
    };
    ExpectNear({0, 0, 10}, move({0, 0, 0}, {0, 0, 10}, 20), "within reach");
    ExpectNear({0, 0, 2}, move({0, 0, 0}, {0, 0, 10}, 2), "one step");
    ExpectNear({0, 0, -2}, move({0, 0, 0}, {0, 0, 10}, -2), "a negative step moves away");
    // The distance is 1 and the step -2. Comparing squares alone, 4 against 1, would count this as
    // arrived, so the sign of the step has to be considered too.
    ExpectNear({0, 0, -2}, move({0, 0, 0}, {0, 0, 1}, -2), "a negative step longer than the way never arrives");
    // With no distance left there is no direction to divide out, so the target is returned even
    // for a negative step.
    ExpectNear({0, 0, 10}, move({0, 0, 10}, {0, 0, 10}, -2), "already there");

    // Vector2: hash, conversion, text.
    struct Vec2
    {
        float x, y;
    };
    EXPECT_EQ(1065353216, Hash("Vector2", Vec2{1, 0}));
    EXPECT_EQ(-33554432, Hash("Vector2", Vec2{0, 1}));
    EXPECT_EQ(0, Hash("Vector2", Vec2{-0.0f, -0.0f}));
    EXPECT_TRUE(EqualsTyped("Vector2", Vec2{0, 0}, Vec2{-0.0f, -0.0f}));
    // A boxed Vector2 is not converted to a Vector3 for the comparison, although its x and y
    // match.
    EXPECT_FALSE(EqualsObject("Vector3", Vec3{1, 2, 0}, Boxed("Vector2", Vec2{1, 2})));
    Vec2 printed{0.25f, -1};
    // 0.25 is exact in binary and lies midway between 0.2 and 0.3. The expected text rounds it
    // away from zero, where rounding half to even would print 0.2.
    EXPECT_EQ("(0.3, -1.0)", Text(OnValue("Vector2", "ToString", 0, printed).result));
}

TEST_F(MathValueTest, RectsCompareNaNAsEqualAndHashTheirFields)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec4 withNaN{nan, 0, 0, 0};
    EXPECT_TRUE(EqualsTyped("Rect", withNaN, withNaN)) << "unlike Vector3, a NaN rect equals itself";
    // h(x) ^ (h(width) << 2) ^ (h(y) >> 2) ^ (h(height) >> 1).
    EXPECT_EQ(1065353216, Hash("Rect", Vec4{1, 0, 0, 0}));
    // Fields are passed as x, y, width, height, yet the shifts of the second and third are the
    // reverse of Vector4's. A y of 1 gives 0x3F800000 >> 2 = 266338304, and a width of 1 gives
    // 0x3F800000 << 2 = -33554432.
    EXPECT_EQ(266338304, Hash("Rect", Vec4{0, 1, 0, 0})) << "y shifts right by two";
    EXPECT_EQ(-33554432, Hash("Rect", Vec4{0, 0, 1, 0})) << "width shifts left by two";
    Vec4 rect{};
    ASSERT_FALSE(OnValue("Rect", ".ctor", 4, rect, [](ScriptingArguments& a) {
                     for (float f : {1.0f, 2.0f, 30.0f, 40.5f})
                         a.AddFloat(f);
                 }).Raised());
    // The fourth float is the height.
    EXPECT_EQ(40.5f, rect.w);
    EXPECT_EQ("(x:1.00, y:2.00, width:30.00, height:40.50)", Text(OnValue("Rect", "ToString", 0, rect).result));
}

// Stored rectangles carry m_XMin, m_YMin, m_Width, m_Height in the native
// rectangle's order; script code reads them through read-only properties.
TEST_F(MathValueTest, RectsKeepTheStoredFieldNamesBehindReadOnlyProperties)
{
    ScriptingClassPtr rect = Class("Rect");
    std::vector<std::pair<std::string, int32_t>> fields;
    std::vector<ScriptingFieldPtr> all;
    // Collects static fields as well; the loop drops those, since they are not part of the stored
    // rectangle.
    scripting_class_get_fields(rect, all);
    for (ScriptingFieldPtr field : all)
        if ((scripting_field_get_flags(field) & PELMAR_FIELD_ATTR_STATIC) == 0)
            fields.emplace_back(scripting_field_get_name(field), scripting_field_get_offset(field));
    // The expected offsets count from the start of the boxed object, so the first field sits right
    // after the object header and the others follow in steps of four bytes.
    const int32_t header = PELMAR_OBJECT_HEADER_SIZE;
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"m_XMin", header}, {"m_YMin", header + 4}, {"m_Width", header + 8}, {"m_Height", header + 12}};
    // Comparing the whole lists checks names, order and offsets together, and an additional
    // instance field fails it too.
    EXPECT_EQ(expected, fields);

    // Four different numbers, so a getter that reads a neighbouring field is caught.
    Vec4 value{1.5f, -2, 30, 40.25f};
    const std::pair<const char*, float> properties[] = {{"get_x", 1.5f}, {"get_y", -2.0f}, {"get_width", 30.0f}, {"get_height", 40.25f}};
    for (const auto& [getter, want] : properties)
        EXPECT_EQ(want, Unboxed<float>(OnValue("Rect", getter, 0, value).result)) << getter;
    // A setter takes one argument, so a null result from the lookup with count 1 shows that the
    // property cannot be assigned.
    for (const char* setter : {"set_x", "set_y", "set_width", "set_height"})
        EXPECT_EQ(nullptr, FindMethod(rect, setter, 1)) << setter << " : the properties are read-only";
}
} // namespace MathValueTestsFile
