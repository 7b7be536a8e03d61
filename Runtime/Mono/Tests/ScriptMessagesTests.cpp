/*
 * Checks how engine messages and calls by name reach script methods, and how a single argument is
 * converted or refused on the way. The fixture puts one Receiver script on a game object; scripts
 * report their calls as text events, which the tests drain with TakeEvents and compare. Errors are
 * read from the captured log lines. Both lists accumulate, so a test empties them before the step
 * it wants to measure. A table of cases drives the argument conversions, while separate tests
 * cover log texts, exceptions, disabled scripts, supported-message masks and sending to a whole
 * game object.
 */
#include "Runtime/Mono/ScriptMessages.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Mono/Tests/BehaviourScriptTestFixture.h"

#include <cmath>
#include <cstring>
#include <limits>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptMessagesTestsFile
{

using namespace behaviourtest;

namespace
{
using Calls = std::vector<std::string>;

// Scans the registered messages for an exact name. An unknown name fails the test without stopping
// it, and the first registered message is returned only because a reference has to refer to
// something; that needs at least one registered message.
const MessageIdentifier& Message(const char* name)
{
    for (MessageIdentifier* message : GetRegisteredMessages())
        if (std::strcmp(message->GetName(), name) == 0)
            return *message;
    ADD_FAILURE() << "no message " << name;
    return *GetRegisteredMessages()[0];
}

class ScriptMessagesTest : public BehaviourScriptTest
{
protected:
    void SetUp() override
    {
        BehaviourScriptTest::SetUp();
        m_Object = MakeGameObject("R");
        m_Receiver = AddScript(m_Object, "Receiver");
        // Drops whatever the script reported while it was being added, so each test starts with no
        // events.
        TakeEvents();
        // The receiver's OnLevelWasLoaded draws the deprecation warning.
        Lines().clear();
    }

    ScriptingClassPtr Corlib(const char* name) const { return scripting_class_from_name(scripting_get_corlib(), "System", name); }
    // Only the address of the value is handed over, so T must have the size and layout of the
    // named System class. The compiler cannot check this: a double passed with "Single" would
    // compile.
    template<class T>
    ScriptingObjectPtr Box(const char* className, T value) const
    {
        return reinterpret_cast<ScriptingObjectPtr>(pelmar_value_box(reinterpret_cast<PelmarClass*>(Corlib(className)), &value));
    }
    // The -1 stands for any parameter count, which lets the same lookup find NoArgs and TakeTwo.
    // An overloaded method name would be ambiguous here.
    ScriptingMethodPtr Method(const char* name) const
    {
        return scripting_class_get_method_from_name(Class("Receiver"), name, -1);
    }
    // The checked call by name; what the script reported.
    Calls CallByName(const char* method, ScriptingObjectPtr argument)
    {
        m_Receiver->InvokeMethodOrCoroutineChecked(Method(method), argument);
        return TakeEvents();
    }

    GameObject* m_Object = nullptr;
    RediZizudezor* m_Receiver = nullptr;
};

// Declared early to break a cycle: the case struct names the fixture in its argument function, and
// the fixture derives from an interface templated on the case struct.
class ArgumentConversionTest;

struct ConversionCase
{
    const char* name;
    const char* method;
    // A function and not a ready object, because the table is built before any test runs, while
    // script objects and m_Receiver exist only after SetUp.
    std::function<ScriptingObjectPtr(ArgumentConversionTest&)> argument;
    const char* report; // null: not called
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its output;
// without it, it would dump the bytes of the struct.
void PrintTo(const ConversionCase& test, std::ostream* out)
{
    *out << test.name;
}

class ArgumentConversionTest : public ScriptMessagesTest, public ::testing::WithParamInterface<ConversionCase>
{
public:
    // The arguments of the table.
    ScriptingObjectPtr Int(int32_t v) const { return Box("Int32", v); }
    ScriptingObjectPtr Float(float v) const { return Box("Single", v); }
    ScriptingObjectPtr Double(double v) const { return Box("Double", v); }
    // Boxed from one byte holding 1 or 0, so the size does not depend on the C++ bool.
    ScriptingObjectPtr Bool(bool v) const { return Box<uint8_t>("Boolean", v ? 1 : 0); }
    ScriptingObjectPtr Long(int64_t v) const { return Box("Int64", v); }
    ScriptingObjectPtr String(const char* text) const { return reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(text)); }
    ScriptingObjectPtr ReceiverInstance() const { return m_Receiver->GetInstance(); }
    ScriptingObjectPtr Pair(int32_t a, float b) const
    {
        // Mirrors the fields of the script struct Pair in order and type, since the box is filled
        // from these raw bytes. The class comes from the test image, not from corlib.
        struct
        {
            int32_t a;
            float b;
        } pair{a, b};
        return reinterpret_cast<ScriptingObjectPtr>(
            pelmar_value_box(reinterpret_cast<PelmarClass*>(scripting_class_from_name(m_Image, "Tavrin.Tests", "Pair")), &pair));
    }
};

// A null report means the method must not have run. Otherwise there must be exactly one event,
// made of "R." and the report: FloatFromInt boxes 3, calls TakeFloat and expects "R.TakeFloat 3".
TEST_P(ArgumentConversionTest, ConvertsOrRefusesAsTheTableSays)
{
    const ConversionCase& test = GetParam();
    ScriptingObjectPtr argument = test.argument(*this);
    const Calls reported = CallByName(test.method, argument);
    if (test.report == nullptr)
    {
        // The streamed message is evaluated only when the check fails, and then the list has a
        // first element.
        EXPECT_TRUE(reported.empty()) << reported.front();
    }
    else
        EXPECT_EQ(reported, (Calls{std::string("R.") + test.report}));
}

// The int rows fix the rounding rules: 2.9 gives 2, -2.9 gives -2, NaN gives 0, and 1e12 stops at
// the largest 32-bit value. LongFromLong uses 1 << 40, which does not fit in 32 bits, so a cut to
// int would show. A row with a null report expects no call at all.
const ConversionCase kConversionCases[] = {
    {"FloatFromInt", "TakeFloat", [](auto& t) { return t.Int(3); }, "TakeFloat 3"},
    {"FloatFromDouble", "TakeFloat", [](auto& t) { return t.Double(0.25); }, "TakeFloat 0.25"},
    {"FloatFromFloat", "TakeFloat", [](auto& t) { return t.Float(1.5f); }, "TakeFloat 1.5"},
    {"DoubleFromFloat", "TakeDouble", [](auto& t) { return t.Float(1.5f); }, "TakeDouble 1.5"},
    {"DoubleFromInt", "TakeDouble", [](auto& t) { return t.Int(7); }, "TakeDouble 7"},
    {"IntFromDoubleTruncates", "TakeInt", [](auto& t) { return t.Double(2.9); }, "TakeInt 2"},
    {"IntFromNegativeDoubleTruncatesTowardZero", "TakeInt", [](auto& t) { return t.Double(-2.9); }, "TakeInt -2"},
    {"IntFromFloat", "TakeInt", [](auto& t) { return t.Float(5.75f); }, "TakeInt 5"},
    {"IntFromNaNIsZero", "TakeInt", [](auto& t) { return t.Double(std::nan("")); }, "TakeInt 0"},
    {"IntFromHugeDoubleSaturates", "TakeInt", [](auto& t) { return t.Double(1e12); }, "TakeInt 2147483647"},
    {"IntFromInt", "TakeInt", [](auto& t) { return t.Int(-4); }, "TakeInt -4"},
    {"BoolFromBool", "TakeBool", [](auto& t) { return t.Bool(true); }, "TakeBool true"},
    {"LongFromLong", "TakeLong", [](auto& t) { return t.Long(int64_t(1) << 40); }, "TakeLong 1099511627776"},
    // No conversion of ours: the script side's reflection refuses it.
    {"LongFromIntGoesToReflection", "TakeLong", [](auto& t) { return t.Int(5); }, nullptr},
    {"StringFromString", "TakeString", [](auto& t) { return t.String("hi"); }, "TakeString hi"},
    {"StringFromIntGoesToReflection", "TakeString", [](auto& t) { return t.Int(3); }, nullptr},
    {"ObjectTakesAnything", "TakeObject", [](auto& t) { return t.Int(3); }, "TakeObject Int32"},
    {"ClassFromItsClass", "TakeReceiver", [](auto& t) { return t.ReceiverInstance(); }, "TakeReceiver set"},
    {"ValueTypeFromExactlyItsClass", "TakePair", [](auto& t) { return t.Pair(1, 2.5f); }, "TakePair 1/2.5"},
    {"ValueTypeFromAnotherClassGoesToReflection", "TakePair", [](auto& t) { return t.Int(1); }, nullptr},
    {"NoParametersIgnoresTheArgument", "NoArgs", [](auto& t) { return t.Int(1); }, "NoArgs"},
    {"NoArgumentForAParameterIsRefused", "TakeFloat", [](auto&) { return ScriptingObjectPtr(nullptr); }, nullptr},
    {"TwoParametersAreRefused", "TakeTwo", [](auto& t) { return t.Int(1); }, nullptr},
    {"ARefParameterIsRefused", "TakeRef", [](auto& t) { return t.Int(1); }, nullptr},
};

// The case name becomes the suffix of the test name, so names in the table must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ArgumentConversionTest, ::testing::ValuesIn(kConversionCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptMessagesTest, ParameterMismatchesAreLoggedWithTheirExactTexts)
{
    const struct
    {
        const char* method;
        bool withArgument;
        const char* text;
    } cases[] = {
        {"TakeFloat", false, "Failed to call function TakeFloat of class Receiver\nCalling function TakeFloat with no parameters but the function requires 1."},
        {"TakeTwo", true, "Failed to call function TakeTwo of class Receiver\nCalling function TakeTwo with 1 parameter but the function requires 2."},
        {"TakeRef", true, "Failed to call function TakeRef of class Receiver\nCalling function TakeRef with 'ref' parameter is not supported."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        // Cleared for each case, so the count of one below covers this call alone.
        Lines().clear();
        int32_t one = 1;
        ScriptingObjectPtr argument = c.withArgument ? Box("Int32", one) : nullptr;
        EXPECT_TRUE(CallByName(c.method, argument).empty());
        // Fatal, unlike the checks around it, because the next lines index the first log line.
        ASSERT_EQ(Lines().size(), 1u);
        EXPECT_EQ(Lines()[0].type, LogType_Error);
        // Searches for the text and does not compare whole lines, so the log entry may carry more
        // around it.
        EXPECT_NE(Lines()[0].text.find(c.text), std::string::npos) << Lines()[0].text;
    }
}

// TakeString given an int has no engine conversion, so the call goes through reflection and throws
// there. With an exception pointer the caller receives the exception and the log stays empty;
// without one the same failure is logged. Both forms return null.
TEST_F(ScriptMessagesTest, AReflectionCallsExceptionIsLoggedAndNothingIsReturned)
{
    ScriptingExceptionPtr exception;
    int32_t three = 3;
    EXPECT_EQ(m_Receiver->InvokeMethodOrCoroutineChecked(Method("TakeString"), Box("Int32", three), &exception), nullptr);
    ASSERT_FALSE(exception.IsNull());
    EXPECT_TRUE(Lines().empty()); // this form leaves logging to the caller

    EXPECT_EQ(m_Receiver->InvokeMethodOrCoroutineChecked(Method("TakeString"), Box("Int32", three)), nullptr);
    EXPECT_TRUE(LogContains("cannot be converted to type 'System.String'"));
}

// Sends a bool, an int and an empty message, then drains the events once, so the check also covers
// the order of delivery.
TEST_F(ScriptMessagesTest, EngineMessagesReachScriptsWithTheirValue)
{
    MessageData pause = MessageData::FromBool(true);
    m_Object->SendMessageAny(Message("OnApplicationPause"), pause);
    MessageData level = MessageData::FromInt(3);
    m_Object->SendMessageAny(Message("OnLevelWasLoaded"), level);
    MessageData none;
    m_Object->SendMessageAny(Message("OnBecameVisible"), none);
    EXPECT_EQ(TakeEvents(), (Calls{"R.OnApplicationPause true", "R.OnLevelWasLoaded 3", "R.OnBecameVisible"}));
}

// The two messages differ in their treatment of a disabled script: OnPreRender is held back,
// OnBecameVisible still arrives. Enabling the script again brings OnPreRender back.
TEST_F(ScriptMessagesTest, EnabledOnlyMessagesSkipDisabledScripts)
{
    m_Receiver->SetEnabled(false);
    MessageData none;
    m_Object->SendMessageAny(Message("OnPreRender"), none);
    EXPECT_TRUE(TakeEvents().empty());
    m_Object->SendMessageAny(Message("OnBecameVisible"), none);
    EXPECT_EQ(TakeEvents(), (Calls{"R.OnBecameVisible"}));
    m_Receiver->SetEnabled(true);
    // Discards anything the script reported on being enabled, so that only the message sent next
    // is compared.
    TakeEvents();
    m_Object->SendMessageAny(Message("OnPreRender"), none);
    EXPECT_EQ(TakeEvents(), (Calls{"R.OnPreRender"}));
}

TEST_F(ScriptMessagesTest, SupportedMessagesHoldOnlyOptimisedMessagesTheClassHandles)
{
    const MessageIdentifier& optimised = Message("OnWillRenderObject");
    ASSERT_NE(optimised.GetOptions() & MessageIdentifier::kOptimized, 0);
    // The mask has 32 bits and a message takes the bit of its ID modulo 32; an ID of 37, for
    // instance, would give 1 << 5, which is 32.
    const uint32_t bit = 1u << (optimised.GetMessageID() % 32);
    // Equality, not a bit test: the other messages Receiver handles must leave no bit behind.
    // Lifecycle below must yield an empty mask.
    EXPECT_EQ(m_Receiver->CalculateSupportedMessages(), bit);
    RediZizudezor* lifecycle = AddScript(MakeGameObject("L"), "Lifecycle");
    EXPECT_EQ(lifecycle->CalculateSupportedMessages(), 0u);
    // Tests the one bit only, since the object's mask may hold bits from elsewhere too.
    EXPECT_NE(m_Object->GetSupportedMessagesRecalculate() & bit, 0u);
}

// The object now carries Receiver, Lifecycle and a second Receiver. Two events are expected, so
// the script without TakeString is passed over and does not end the loop. An unknown method
// returns false and reports nothing.
TEST_F(ScriptMessagesTest, SendToGameObjectCallsEveryScriptWithTheMethodAndSaysWhetherAnyHadIt)
{
    AddScript(m_Object, "Lifecycle");
    AddScript(m_Object, "Receiver");
    TakeEvents();
    ScriptingObjectPtr text = reinterpret_cast<ScriptingObjectPtr>(scripting_string_new("hello"));
    EXPECT_TRUE(ScriptMessages::SendToGameObject(*m_Object, "TakeString", text));
    EXPECT_EQ(TakeEvents(), (Calls{"R.TakeString hello", "R.TakeString hello"}));
    EXPECT_FALSE(ScriptMessages::SendToGameObject(*m_Object, "NoSuchMethod", text));
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ScriptMessagesTest, SendToGameObjectStopsWhenAReceiverDestroysTheGameObject)
{
    AddScript(m_Object, "Receiver");
    TakeEvents();
    // Runs when the first Receiver reports NoArgs, in the middle of the send. The second Receiver
    // must then not be called, yet the result is still true because one script had the method.
    Actions()["R.NoArgs"] = [this] {
        DestroyGameObject(m_Object);
        Actions().clear();
    };
    EXPECT_TRUE(ScriptMessages::SendToGameObject(*m_Object, "NoArgs", nullptr));
    EXPECT_EQ(TakeEvents(), (Calls{"R.NoArgs"}));
}
} // namespace
} // namespace ScriptMessagesTestsFile
