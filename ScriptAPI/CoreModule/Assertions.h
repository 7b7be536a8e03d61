// Script-side assertions: Assert checks a condition and, when it fails,
// raises an AssertionException (Assert.raiseExceptions true, the default)
// or writes one Assert entry to the log through Debug.LogAssertion and lets
// the caller go on. AssertionMessageUtil builds the failure texts.
//
// The two outputs put the caller's own message at different ends: the
// exception's Message is the failure text, a line break and the user
// message; the logged text is the user message, a line break and the
// failure text. A null user message is left out. A passing assertion
// allocates nothing and logs nothing.
//
// Threads: script code, any attached thread; raiseExceptions is a plain
// process-wide switch read at each failure.
//
// The members are defined in the core module; code of another script
// assembly calls them by name ("ZeltoEngine.Assertions.Assert::Fail").
// The engine's text of an uncaught AssertionException is its Message.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <type_traits>

namespace ZeltoEngine
{
// What a failed assertion raises: the failure text in the base exception's
// message, the caller's message kept apart.
struct AssertionException
{
    static constexpr const char* kScriptName = "ZeltoEngine.Assertions.AssertionException";
    using Parent = CoreException;
    CoreException base;
    PelmarString* m_UserMessage; // may be null

    void Construct(PelmarString* message, PelmarString* userMessage);
    // The failure text, then the separator and the user message when there is one.
    PelmarString* GetMessage();
};

struct AssertionMessageUtil
{
    static constexpr const char* kScriptName = "ZeltoEngine.Assertions.AssertionMessageUtil";
    PelmarObject header;

    static PelmarString* GetMessage(PelmarString* failureMessage);
    static PelmarString* GetMessageWithExpected(PelmarString* failureMessage, PelmarString* expected);
    static PelmarString* GetEqualityMessage(PelmarObject* actual, PelmarObject* expected, bool expectEqual);
};

struct Assert
{
    static constexpr const char* kScriptName = "ZeltoEngine.Assertions.Assert";
    PelmarObject header;
    struct Statics
    {
        bool raiseExceptions;
    };

    // Texts the failure path uses.
    static constexpr const char* kDefaultFailure = "Assertion failed";
    static constexpr const char* kSeparator = "\n";

    // The class's static initialiser: failures raise.
    static void InitializeStatics() { SetRaiseExceptions(true); }
    static bool GetRaiseExceptions() { return pelmar::Statics<Assert>().raiseExceptions; }
    static void SetRaiseExceptions(bool value) { pelmar::Statics<Assert>().raiseExceptions = value; }

    static void Fail(PelmarString* message, PelmarString* userMessage);
    static void AreEqualInt(int32_t expected, int32_t actual);
    // Engine objects compare by the engine-object rule: a destroyed object
    // equals null.
    static void AreEqualObjects(Object* expected, Object* actual, PelmarString* userMessage);
    // The generic equality assertion for other values: compared with ==,
    // both boxed for the failure text only when they differ.
    template<class T>
    static void AreEqual(T expected, T actual, PelmarString* userMessage)
    {
        if constexpr (std::is_pointer_v<T>)
            AreEqualReferences(reinterpret_cast<PelmarObject*>(expected), reinterpret_cast<PelmarObject*>(actual), userMessage);
        else if (!(expected == actual))
            Fail(AssertionMessageUtil::GetEqualityMessage(pelmar::Box(actual), pelmar::Box(expected), true), userMessage);
    }
    // References: engine objects by the engine-object rule, strings by
    // their characters, boxed values by value, other objects by identity;
    // null equals null.
    static void AreEqualReferences(PelmarObject* expected, PelmarObject* actual, PelmarString* userMessage);
};

// Registers the classes above in the core module (and sets raiseExceptions).
void RegisterAssertions(pelmar::Registration& registration);
} // namespace ZeltoEngine
