/*
 * Builds the texts for failed assertions and delivers them as a raised exception or a log entry.
 * The equality checks return early when the values match; otherwise GetEqualityMessage produces
 * the text and Fail decides where it goes by reading raiseExceptions. RegisterAssertions makes the
 * types and their methods known to the script runtime under their script names.
 */
#include "ScriptAPI/CoreModule/Assertions.h"

#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include "Platform/Pelmar/ScriptObjectCollections.h"

#include <string>

namespace ZeltoEngine
{
namespace
{
// Copies the arguments into a script array so that the script-side formatter can replace {0}, {1}
// and so on by position.
PelmarString* Format(const char* format, std::initializer_list<PelmarObject*> args)
{
    auto array = pelmar::ArrayRef<PelmarObject*>::New(args.size());
    size_t index = 0;
    for (PelmarObject* arg : args)
        array.Set(index++, arg);
    return ZeltoString::Format(pelmar::NewString(format), array);
}

PelmarObject* Text(const char* text)
{
    return reinterpret_cast<PelmarObject*>(pelmar::NewString(text));
}

// Only changes the pointer type, so strings can sit in the same argument list as other objects; a
// null stays null.
PelmarObject* Text(PelmarString* text)
{
    return reinterpret_cast<PelmarObject*>(text);
}

PelmarString* Join(PelmarString* first, PelmarString* second)
{
    std::string text = pelmar::ToUtf8(first);
    text += Assert::kSeparator;
    text += pelmar::ToUtf8(second);
    return pelmar::NewString(text);
}

// Null gives false, so callers must test for null separately when they need to tell it from a
// non-engine object.
bool IsEngineObject(PelmarObject* object)
{
    return object != nullptr && pelmar_class_is_subclass_of(pelmar_object_get_class(object), pelmar::RegisteredClass<Object>(), 0);
}
} // namespace

// Both references are stored through StoreReference with the exception's header as owner, not by
// plain assignment. Either may be null; GetMessage copes with that.
void AssertionException::Construct(PelmarString* message, PelmarString* userMessage)
{
    pelmar::StoreReference(&base.header, &base.m_Message, message);
    pelmar::StoreReference(&base.header, &m_UserMessage, userMessage);
}

PelmarString* AssertionException::GetMessage()
{
    if (m_UserMessage == nullptr)
        return base.m_Message;
    // A missing failure text is replaced by an empty string before joining, so the result then
    // starts with the separator.
    return Join(base.m_Message != nullptr ? base.m_Message : pelmar::NewString(""), m_UserMessage);
}

PelmarString* AssertionMessageUtil::GetMessage(PelmarString* failureMessage)
{
    return Format("{0} {1}", {Text("Assertion failure."), Text(failureMessage)});
}

// Adds a second line and passes the result on for the common prefix. "Values are not equal." with
// "2 == 3" becomes "Assertion failure. Values are not equal.", a line break, then "Expected: 2 ==
// 3".
PelmarString* AssertionMessageUtil::GetMessageWithExpected(PelmarString* failureMessage, PelmarString* expected)
{
    return GetMessage(Format("{0}{1}{2} {3}", {Text(failureMessage), Text("\n"), Text("Expected:"), Text(expected)}));
}

PelmarString* AssertionMessageUtil::GetEqualityMessage(PelmarObject* actual, PelmarObject* expected, bool expectEqual)
{
    PelmarString* failure = Format("Values are {0}equal.", {Text(expectEqual ? "not " : "")});
    // The operator is argument 2 but is printed in the middle: actual 2 and expected 3 give "2 ==
    // 3". The line shows the relation that should have held, hence "==" when equality was wanted.
    PelmarString* expectedText = Format("{0} {2} {1}", {actual, expected, Text(expectEqual ? "==" : "!=")});
    return GetMessageWithExpected(failure, expectedText);
}

void Assert::Fail(PelmarString* message, PelmarString* userMessage)
{
    if (GetRaiseExceptions())
    {
        auto* exception = reinterpret_cast<AssertionException*>(pelmar_object_new(pelmar::RegisteredClass<AssertionException>()));
        if (exception == nullptr)
            pelmar::Throw("OutOfMemoryException", "Out of memory.");
        // Fills in both texts before the raise; they stay separate here and are joined only when
        // GetMessage is called.
        exception->Construct(message, userMessage);
        pelmar_raise_exception(&exception->base.header);
    }
    // The default text is used for the log only; an exception keeps a null message as it is.
    if (message == nullptr)
        message = pelmar::NewString(kDefaultFailure);
    PelmarString* text = userMessage != nullptr ? Join(userMessage, message) : message;
    Debug::LogAssertion(reinterpret_cast<PelmarObject*>(text));
}

// Tests the integers first, so the boxing in AreEqual happens only on a failure.
void Assert::AreEqualInt(int32_t expected, int32_t actual)
{
    if (expected == actual)
        return;
    AreEqual<int32_t>(expected, actual, nullptr);
}

void Assert::AreEqualObjects(Object* expected, Object* actual, PelmarString* userMessage)
{
    if (!Object::Inequality(actual, expected))
        return;
    // Either pointer may be null here, so Self is called only on a non-null one. The actual value
    // goes first, the reverse of this method's own parameter order.
    Fail(AssertionMessageUtil::GetEqualityMessage(actual ? actual->Self() : nullptr, expected ? expected->Self() : nullptr, true), userMessage);
}

void Assert::AreEqualReferences(PelmarObject* expected, PelmarObject* actual, PelmarString* userMessage)
{
    // One engine object is enough to enter this branch. After the check below, each side is null
    // or an engine object, which makes the casts to Object valid and lets a destroyed object match
    // null.
    if (IsEngineObject(expected) || IsEngineObject(actual))
    {
        // A reference that is not an engine object never equals one.
        if ((expected != nullptr && !IsEngineObject(expected)) || (actual != nullptr && !IsEngineObject(actual)))
            return Fail(AssertionMessageUtil::GetEqualityMessage(actual, expected, true), userMessage);
        return AreEqualObjects(reinterpret_cast<Object*>(expected), reinterpret_cast<Object*>(actual), userMessage);
    }
    // Two nulls also arrive here, since neither counts as an engine object.
    if (pelmar::ObjectKeyEquals(expected, actual))
        return;
    Fail(AssertionMessageUtil::GetEqualityMessage(actual, expected, true), userMessage);
}

void RegisterAssertions(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<AssertionException>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(AssertionException, m_UserMessage), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&AssertionException::Construct>()
        .Property<&AssertionException::GetMessage>("Message", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL);
    // Two methods share the script name "GetMessage" and differ in their parameter count; the same
    // holds for "AreEqual" below, with two parameters for integers and three for objects.
    registration.Class<AssertionMessageUtil>(PELMAR_TYPE_ATTR_SEALED)
        .Method<&AssertionMessageUtil::GetMessage>("GetMessage", kStatic)
        .Method<&AssertionMessageUtil::GetMessageWithExpected>("GetMessage", kStatic)
        .Method<&AssertionMessageUtil::GetEqualityMessage>("GetEqualityMessage", kStatic);
    registration.Class<Assert>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(Assert, raiseExceptions))
        .Method<&Assert::Fail>("Fail", kStatic)
        .Method<&Assert::AreEqualInt>("AreEqual", kStatic)
        .Method<&Assert::AreEqualObjects>("AreEqual", kStatic)
        .Method<&Assert::AreEqualReferences>("AreEqualReferences", kStatic);
}
} // namespace ZeltoEngine
