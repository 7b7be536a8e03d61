/*
 * Checks small native helpers behind the script bindings: path prefix matching, separator
 * conversion, gradient comparison, dropping a script's hold on an asynchronous operation, and
 * deliberate crashes. Most tests feed a table of inputs to one static function. The crash tests
 * are split by outcome: known categories must end the process and so run as death tests, while
 * unknown ones must return and are called directly. The latter use the attribute fixture, because
 * they read fields of a script exception object.
 */
#include "Runtime/Scripting/BindingHelpers.h"

#include "Runtime/Math/Gradient.h"
#include "Runtime/PreloadManager/AsyncOperation.h"

#include <gtest/gtest.h>

namespace
{
// A match must stop at a separator or at the end of the path, and the prefix's own trailing
// separator is optional. With prefix "a/b", the path "a/b/c" has '/' after the three matched
// characters and passes, while "a/bc" has 'c' there and fails.
TEST(StartsWithPath, PrefixEndsAtASeparator)
{
    // The bracket rows guard the case folding. '[' is 0x5B and '{' is 0x7B, which differ by 0x20
    // just as 'A' and 'a' do, so folding by setting that bit on every byte would wrongly match
    // them. '@' with '`' and 0xC3 with 0xE3 are such pairs too.
    struct Case
    {
        const char* path;
        const char* prefix;
        bool expected;
    } cases[] = {
        {"a/b/c", "a/b", true},
        {"a/b", "A/B/", true},
        {"a/b/", "a/b", true},
        {"A/B/C", "a/b", true},
        {"a/b", "a/b", true},
        {"a/bc", "a/b", false},
        {"a", "a/b", false},
        {"", "a", false},
        // A separator is a character like any other: no position of the
        // prefix matches anything but itself, in either direction.
        {"axb", "a/b", false},
        {"a/b", "axb", false},
        {"axb/c", "a/b", false},
        {"a/b/c", "a/x", false},
        // Every path starts with the empty prefix (and with "/").
        {"a/b", "", true},
        {"", "", true},
        {"a/b", "/", true},
        // Case folding is ASCII letters only.
        {"\xC3\xA4/b", "\xC3\x84/b", false},
        {"[/b", "{/b", false},
        // Long enough to be compared eight bytes at a time.
        {"Assets/Resources/Characters/Makeup/lip.asset", "assets/resources/characters/MAKEUP", true},
        {"assets/resources/characters/makeup", "Assets/Resources/Characters/Makeup/", true},
        {"assets/resources/characters/makeupx", "assets/resources/characters/makeup", false},
        {"assets/resourcesxcharacters/makeup", "assets/resources/characters/makeup", false},
        {"assets/resources/characters/makeup", "assets/resourcesxcharacters/makeup", false},
        {"assets/resource@/characters", "assets/resource`/characters", false},
        {"assets/resource[/characters", "assets/resource{/characters", false},
        {"assets/resource\xC3/characters", "assets/resource\xE3/characters", false},
        {"zzzzzzzz/zzzzzzzz/x", "ZZZZZZZZ/ZZZZZZZZ", true},
        // A prefix with a doubled trailing separator still ends at one.
        {"a/xyz", "a//", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartsWithPath(c.path, c.prefix), c.expected) << "path \"" << c.path << "\" prefix \"" << c.prefix << "\"";
}

TEST(BindingHelpers, ConvertSeparatorsCopiesWithForwardSlashes)
{
    EXPECT_EQ(ConvertSeparatorsToZeltoCopy("a\\b\\c.txt"), core::string("a/b/c.txt"));
    // Two backslashes become two slashes: runs of separators are converted one by one, not
    // collapsed.
    EXPECT_EQ(ConvertSeparatorsToZeltoCopy("\\\\"), core::string("//"));
    EXPECT_EQ(ConvertSeparatorsToZeltoCopy("plain/path"), core::string("plain/path"));
    EXPECT_EQ(ConvertSeparatorsToZeltoCopy(""), core::string(""));
}

TEST(GradientBindings, EqualityHandlesNullAndComparesValues)
{
    Gradient* a = Gradient_Bindings::Init();
    Gradient* b = Gradient_Bindings::Init();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A gradient from Init has as many colour keys as a default-constructed one.
    EXPECT_EQ(a->GetNumColorKeys(), Gradient().GetNumColorKeys());
    struct Case
    {
        // The row with a and b compares two separate objects in the same state, so comparing
        // addresses would not be enough. Two nulls are equal, one null is not.
        const Gradient* left;
        const Gradient* right;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, true},
        {nullptr, a, false},
        {a, nullptr, false},
        {a, a, true},
        {a, b, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gradient_Bindings::Internal_Equals(c.left, c.right), c.expected);
    // Changing the mode of one gradient alone must be enough to make the pair unequal.
    b->SetMode(1);
    EXPECT_FALSE(Gradient_Bindings::Internal_Equals(a, b));
    // Init hands the gradient to the caller, who gives it back through Cleanup; null is accepted
    // there.
    Gradient_Bindings::Cleanup(a);
    Gradient_Bindings::Cleanup(b);
    Gradient_Bindings::Cleanup(nullptr);
}

// Counts its own destruction in an int owned by the test, because the object can't be asked once
// it is gone. The int must outlive the operation.
class CountedOperation : public AsyncOperation
{
public:
    explicit CountedOperation(int* destroyed) : AsyncOperation(kMemDefault), m_Destroyed(destroyed) {}
    bool IsDone() const override { return true; }
    float GetProgress() const override { return 1.0f; }

protected:
    // Protected, so a test can't delete the operation directly and has to go through the reference
    // count.
    ~CountedOperation() override { ++*m_Destroyed; }

private:
    int* m_Destroyed;
};

TEST(AsyncOperationBindings, InternalDestroyDropsTheScriptReference)
{
    AsyncOperationBindings::InternalDestroy(nullptr);
    int destroyed = 0;
    CountedOperation* operation = ZELTO_NEW(CountedOperation, kMemDefault)(&destroyed);
    // The count goes from 1 at creation to 2 here, back to 1 in InternalDestroy, and to 0 in the
    // Release below, which runs the destructor.
    operation->Retain(); // a native owner besides the script object
    AsyncOperationBindings::InternalDestroy(operation);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(operation->GetRefCount(), 1);
    EXPECT_FALSE(operation->HasCachedScriptingObject());
    operation->Release();
    EXPECT_EQ(destroyed, 1);

    operation = ZELTO_NEW(CountedOperation, kMemDefault)(&destroyed);
    AsyncOperationBindings::InternalDestroy(operation);
    EXPECT_EQ(destroyed, 2) << "the last reference destroys the operation";
}

using ForceCrashDeathTest = ::testing::Test;

TEST_F(ForceCrashDeathTest, EveryValidCategoryEndsTheProcess)
{
    // The threadsafe style starts the test binary afresh for each death test instead of only
    // forking, so threads already running here can't leave the child with locks held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DiagnosticsUtils_Bindings::ForceCrash(DiagnosticsUtils_Bindings::kAccessViolation, nullptr), "");
    EXPECT_DEATH(DiagnosticsUtils_Bindings::ForceCrash(DiagnosticsUtils_Bindings::kFatalError, nullptr), "");
    EXPECT_DEATH(DiagnosticsUtils_Bindings::ForceCrash(DiagnosticsUtils_Bindings::kAbort, nullptr), "");
    EXPECT_DEATH(DiagnosticsUtils_Bindings::ForceCrash(DiagnosticsUtils_Bindings::kPureVirtualFunction, nullptr), "");
}
} // namespace

#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/Tests/AttributeTestFixture.h"

// Its own namespace: test files share translation units in unity builds.
namespace BindingHelpersTestsFile
{

namespace
{
using ForceCrashTest = attributetest::AttributeTest;

TEST_F(ForceCrashTest, UnknownCategoryReturnsAnArgumentException)
{
    // Values on both sides of the valid range are tried, so checking only an upper or only a lower
    // bound would not pass.
    for (int category : {4, -1, 1000})
    {
        ScriptingExceptionPtr exception;
        DiagnosticsUtils_Bindings::ForceCrash(static_cast<DiagnosticsUtils_Bindings::ForcedCrashCategory>(category), &exception);
        ASSERT_FALSE(exception.IsNull());
        ScriptingObjectPtr object = exception.GetBackendPtr();
        EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(object)), "ArgumentException");
        // The message is read straight from the object's memory at the offset the class reports,
        // so the test assumes no layout. The field must be found first, hence the assertion before
        // the offset is used.
        ScriptingFieldPtr message = scripting_class_get_field_from_name(scripting_object_get_class(object), "_message");
        ASSERT_NE(message, nullptr);
        ScriptingStringPtr text = *reinterpret_cast<ScriptingStringPtr*>(reinterpret_cast<char*>(object) + scripting_field_get_offset(message));
        EXPECT_EQ(scripting_cpp_string_for(text), core::string(("Invalid crash type: " + std::to_string(category)).c_str()));
    }
    // Without a slot the exception is dropped, and the call still returns.
    DiagnosticsUtils_Bindings::ForceCrash(static_cast<DiagnosticsUtils_Bindings::ForcedCrashCategory>(9), nullptr);
}
} // namespace
} // namespace BindingHelpersTestsFile
