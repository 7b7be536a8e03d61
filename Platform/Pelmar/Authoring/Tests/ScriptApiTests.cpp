// What the proxies and the script API ask of the runtime beyond classes and
// collections: delegates handed to native code, generic delegates, events
// declared in one line, base definitions of overrides, the attributes the
// runtime's readers inspect, and the stack traces exceptions carry.
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestFixture.h"

#include <string>


namespace authoringtest
{
namespace
{
// Target methods for the delegate tests. They differ in what matters there: instance or static,
// with or without a native-callable wrapper, returning or throwing.
struct Callbacks
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Callbacks";
    PelmarObject header;
    // Backing storage of the event, registered under the script name "OnValue" instead of its C++
    // name. It is null again once the last handler has been removed.
    pelmar::ActionRef<int32_t> m_OnValue;
    int32_t m_Last;

    struct Statics
    {
        int32_t s_Sum;
    };

    void Record(int32_t value) { m_Last = value; }
    // The pelmar:: qualifier is needed: inside this struct, plain Statics would name the nested
    // type above.
    static void Add(int32_t value) { pelmar::Statics<Callbacks>().s_Sum += value; }
    static int32_t Twice(int32_t value) { return 2 * value; }
    // Registered with Method and not NativeCallable, which is the one thing that makes its
    // conversion to a native function fail.
    static int32_t NoWrapper(int32_t value) { return value; }
    // Ends by throwing, so no value is returned. Its int32_t parameter still matters, because it
    // appears as "(System.Int32)" in the expected stack trace.
    static int32_t Fail(int32_t) { pelmar::Throw("InvalidOperationException", "refused natively"); }
    static PelmarString* Name() { return pelmar::NewString("callbacks"); }
    // Calls Fail through a delegate, so that two script frames are on the stack.
    static void Outer() { pelmar::FuncRef<int32_t, int32_t>::Create(nullptr, Method("Fail")).Invoke(1); }
    // The count of -1 matches any number of parameters, so one helper finds Name with none and Add
    // with one. That works because no method name here is overloaded. The class must already be
    // registered.
    static PelmarMethod* Method(const char* name)
    {
        return pelmar_class_get_method_from_name(pelmar::RegisteredClass<Callbacks>(), name, -1);
    }
};

// Three generations overriding one virtual method, and a new slot.
struct Shape
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Shape";
    PelmarObject header;
    // The numbers returned by the Area and Id methods are not checked; the test compares method
    // handles and does not invoke them.
    int32_t Area() { return 0; }
    int32_t Id() { return 1; }
};
struct Square
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Square";
    using Parent = Shape;
    // The parent is embedded as the first member, so the object header stays at offset 0 down the
    // whole chain from Tile through Square to Shape.
    Shape base;
    int32_t Area() { return 4; }
    int32_t Id() { return 2; }
};
struct Tile
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Tile";
    using Parent = Square;
    Square base;
    // Tile declares no Id, so Area is the only slot overridden in all three generations.
    int32_t Area() { return 1; }
};

struct MarkerAttribute
{
    static constexpr const char* kScriptName = "Tavrin.Tests.MarkerAttribute";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

struct Weighted
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Weighted";
    PelmarObject header;
    // Four floats stored inline take 4 * 4 = 16 bytes, the size later expected of the buffer
    // class.
    pelmar::FixedBuffer<float, 4> m_Weights;
};

// Counts the calls that really reach NativeTriple, so the test can tell a call from a mere
// conversion of its pointer. SetUp sets it back to zero.
int32_t g_NativeCalls = 0;
int32_t NativeTriple(int32_t value)
{
    ++g_NativeCalls;
    return 3 * value;
}

class ScriptApiTest : public AuthoringTest
{
protected:
    // Describes all the script classes used by these tests. The base SetUp runs first because the
    // registration works on m_Image.
    void SetUp() override
    {
        AuthoringTest::SetUp();
        pelmar::Registration registration(m_Image);
        // MarkerAttribute has CoreAttribute as its parent, and that class belongs to the core
        // library, so it is imported and not described here.
        registration.Import<CoreAttribute>(pelmar_get_corlib());
        // Without PELMAR_METHOD_ATTR_NEW_SLOT these flags override an inherited method of the same
        // name and signature; with it, the method opens a slot of its own. The classes below rely
        // on that difference.
        const uint32_t virtualSlot = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
        // Add, Twice and Fail get a wrapper through NativeCallable. Record and NoWrapper do not,
        // and the refusal cases depend on that.
        registration.Class<Callbacks>()
            .Event<&Callbacks::m_OnValue>("OnValue")
            .Field(PELMAR_MEMBER(Callbacks, m_Last))
            .StaticField(PELMAR_STATIC_MEMBER(Callbacks, s_Sum))
            .Method<&Callbacks::Record>("Record")
            .NativeCallable<&Callbacks::Add>("Add")
            .NativeCallable<&Callbacks::Twice>("Twice")
            .Method<&Callbacks::NoWrapper>("NoWrapper")
            .NativeCallable<&Callbacks::Fail>("Fail")
            .Method<&Callbacks::Name>("Name")
            .Method<&Callbacks::Outer>("Outer");
        registration.Class<Shape>()
            .Method<&Shape::Area>("Area", virtualSlot | PELMAR_METHOD_ATTR_NEW_SLOT)
            .Method<&Shape::Id>("Id", virtualSlot | PELMAR_METHOD_ATTR_NEW_SLOT);
        // Area reuses the slot that Shape opened, while Id opens a second slot that hides Shape's
        // Id.
        registration.Class<Square>()
            .Method<&Square::Area>("Area", virtualSlot)
            .Method<&Square::Id>("Id", virtualSlot | PELMAR_METHOD_ATTR_NEW_SLOT);
        registration.Class<Tile>().Method<&Tile::Area>("Area", virtualSlot);
        // Both booleans, allowMultiple true and inherited false, are the opposite of the
        // attribute's defaults, so reading them back proves that the values were stored.
        registration.Class<MarkerAttribute>().Attribute(
            pelmar::AttributeUsage(pelmar::kAttributeTargetsField | pelmar::kAttributeTargetsClass, true, false));
        // The element type and length must agree with m_Weights. The part before the slash is the
        // script name of Weighted, which makes the buffer a nested type of it.
        registration.Buffer<float, 4>("Tavrin.Tests.Weighted/<m_Weights>e__FixedBuffer");
        registration.Class<Weighted>().Field(PELMAR_MEMBER(Weighted, m_Weights), PELMAR_FIELD_ATTR_PUBLIC,
                                             {pelmar::FixedBufferAttribute<float, 4>()});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // classes that were refused.
        ASSERT_EQ(registration.Result(), 0);
        // Needs the registered class, hence after Result(). Clearing both counters lets each test
        // expect exact totals, whatever ran before it.
        pelmar::Statics<Callbacks>().s_Sum = 0;
        g_NativeCalls = 0;
    }

    static Callbacks* NewCallbacks()
    {
        return reinterpret_cast<Callbacks*>(pelmar_object_new(pelmar::RegisteredClass<Callbacks>()));
    }
    // Finds _message by name and reads the reference at its offset from the start of the object.
    // The exception must not be null, since its class is taken first.
    static std::string Message(PelmarObject* exception)
    {
        PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_message");
        return Utf8(*reinterpret_cast<PelmarObject**>(reinterpret_cast<char*>(exception) +
                                                      pelmar_field_get_offset(field)));
    }
};

TEST_F(ScriptApiTest, DelegatesBecomeNativeFunctionsOnlyForStaticMethodsWithAWrapper)
{
    Callbacks* callbacks = NewCallbacks();
    void* function = nullptr;
    // CallScript hands back the exception raised inside the lambda, or null if there was none, so
    // the function pointer has to leave through a captured variable.
    PelmarObject* exc = pelmar::CallScript([&] {
        function = pelmar::DelegateToFunctionPointer(
            pelmar::ActionRef<int32_t>::Create(nullptr, Callbacks::Method("Add")).Get());
    });
    ASSERT_EQ(exc, nullptr);
    ASSERT_NE(function, nullptr);
    // The cast must repeat the method's exact signature, as the compiler cannot check it. The two
    // calls add 5 and 6, giving a sum of 11.
    reinterpret_cast<void (*)(int32_t)>(function)(5); // native code calls the script method
    reinterpret_cast<void (*)(int32_t)>(function)(6);
    EXPECT_EQ(pelmar::Statics<Callbacks>().s_Sum, 11);

    exc = pelmar::CallScript([&] {
        function = pelmar::DelegateToFunctionPointer(
            pelmar::FuncRef<int32_t, int32_t>::Create(nullptr, Callbacks::Method("Twice")).Get());
    });
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(function)(21), 42);

    // One refused conversion per row; what only labels the row in failure output. The target is
    // null for a static method.
    struct Refused
    {
        const char* what;
        PelmarObject* target;
        const char* method;
        std::string message;
    };
    const Refused refused[] = {
        {"an instance method", &callbacks->header, "Record",
         "Pelmar does not support marshaling delegates that point to instance methods to native code. The method "
         "we're attempting to marshal is: Tavrin.Tests.Callbacks::Record"},
        {"a static method without a wrapper", nullptr, "NoWrapper",
         "The static method has no native-callable wrapper: Tavrin.Tests.Callbacks::NoWrapper"},
    };
    for (const Refused& r : refused)
    {
        exc = pelmar::CallScript([&] {
            auto d = pelmar::ActionRef<int32_t>::Create(r.target, Callbacks::Method(r.method));
            pelmar::DelegateToFunctionPointer(d.Get());
        });
        EXPECT_EQ(ClassName(exc), "System.NotSupportedException") << r.what;
        EXPECT_EQ(Message(exc), r.message) << r.what;
    }

    // Null stays null; a delegate of a native function gives that function
    // back, and its typed view calls it.
    exc = pelmar::CallScript([&] {
        EXPECT_EQ(pelmar::DelegateToFunctionPointer(nullptr), nullptr);
        auto native = pelmar::FuncRef<int32_t, int32_t>::FromFunctionPointer(&NativeTriple);
        // The round trip must return the very same address, not a new wrapper around it.
        EXPECT_EQ(pelmar::DelegateToFunctionPointer(native.Get()), reinterpret_cast<void*>(&NativeTriple));
        EXPECT_EQ(native.Invoke(5), 15);
        // Exactly one call shows that Invoke reached the function and that neither creating nor
        // converting the delegate ran it.
        EXPECT_EQ(g_NativeCalls, 1);
    });
    EXPECT_EQ(exc, nullptr);
}

TEST_F(ScriptApiTest, ANativeCallableReportsAnExceptionItCannotHandBack)
{
    void* function = nullptr;
    // The conversion itself must succeed, because Fail has a wrapper; the exception comes only
    // when the function is called.
    ASSERT_EQ(pelmar::CallScript([&] {
                  function = pelmar::DelegateToFunctionPointer(
                      pelmar::FuncRef<int32_t, int32_t>::Create(nullptr, Callbacks::Method("Fail")).Get());
              }),
              nullptr);
    testing::internal::CaptureStderr();
    // A plain native caller has no way to receive a script exception. The wrapper therefore
    // returns 0 and reports the exception on the standard error stream.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(function)(1), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("System.InvalidOperationException: refused natively"), std::string::npos) << log;
}

TEST_F(ScriptApiTest, GenericDelegatesCallTheirMethodsWithTypedArgumentsAndResults)
{
    Callbacks* callbacks = NewCallbacks();
    PelmarObject* exc = pelmar::CallScript([&] {
        auto record = pelmar::ActionRef<int32_t>::Create(&callbacks->header, Callbacks::Method("Record"));
        record.Invoke(7);
        EXPECT_EQ(callbacks->m_Last, 7);
        using Doubler = pelmar::FuncRef<int32_t, int32_t>;
        // The call operator does the same as Invoke here: 2 * 21 is 42.
        EXPECT_EQ(Doubler::Create(nullptr, Callbacks::Method("Twice"))(21), 42);
        // With a single type argument, FuncRef has only a result type and takes no parameters.
        EXPECT_EQ(pelmar::StringRef(pelmar::FuncRef<PelmarString*>::Create(nullptr, Callbacks::Method("Name"))())
                      .Utf8(),
                  "callbacks");
        EXPECT_EQ(pelmar_object_get_class(&record.Get()->object), pelmar::ActionRef<int32_t>::Class());
        using Pair = pelmar::ActionRef<int32_t, float>;
        using Converter = pelmar::FuncRef<int32_t, float>;
        // The number after the backtick counts type arguments, and a Func's result is one of them:
        // Converter has one parameter and one result, so it is also `2.
        EXPECT_STREQ(pelmar_class_get_name(Pair::Class()), "Action`2");
        EXPECT_STREQ(pelmar_class_get_name(Converter::Class()), "Func`2");
    });
    EXPECT_EQ(exc, nullptr);
    // A method of another arity would read arguments that are not there.
    using Pair = pelmar::ActionRef<int32_t, int32_t>;
    // Add takes one argument and Pair would pass two. The refusal comes from Create, before
    // anything could be invoked.
    exc = pelmar::CallScript([&] { Pair::Create(nullptr, Callbacks::Method("Add")); });
    EXPECT_EQ(ClassName(exc), "System.ArgumentException");
}

TEST_F(ScriptApiTest, AnEventDeclaredInOneLineHasItsFieldAndAccessors)
{
    PelmarClass* klass = pelmar::RegisteredClass<Callbacks>();
    PelmarField* field = pelmar_class_get_field_from_name(klass, "OnValue");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(pelmar_field_get_offset(field), static_cast<int32_t>(offsetof(Callbacks, m_OnValue)));
    // The mask isolates the access bits, so other flags on the field do not affect the comparison.
    EXPECT_EQ(pelmar_field_get_flags(field) & PELMAR_FIELD_ATTR_ACCESS_MASK, PELMAR_FIELD_ATTR_PRIVATE);
    PelmarMethod* add = pelmar_class_get_method_from_name(klass, "add_OnValue", 1);
    PelmarMethod* remove = pelmar_class_get_method_from_name(klass, "remove_OnValue", 1);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(pelmar_class_from_type(pelmar_method_get_param(add, 0)), pelmar::ActionRef<int32_t>::Class());

    // Two separate objects: the event lives in source and the handler acts on listener, so a
    // changed listener->m_Last shows that the delegate kept its own target.
    Callbacks* source = NewCallbacks();
    Callbacks* listener = NewCallbacks();
    PelmarObject* handler = nullptr;
    ASSERT_EQ(pelmar::CallScript([&] {
                  handler = &pelmar::ActionRef<int32_t>::Create(&listener->header, Callbacks::Method("Record"))
                                 .Get()
                                 ->object;
              }),
              nullptr);
    // A reference argument is the object pointer itself, not the address of a variable as for
    // value types.
    void* args[] = {handler};
    PelmarObject* exc = nullptr;
    pelmar_runtime_invoke(add, source, args, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(pelmar::CallScript([&] { pelmar::EventRaise(&source->m_OnValue, 9); }), nullptr);
    EXPECT_EQ(listener->m_Last, 9);
    pelmar_runtime_invoke(remove, source, args, &exc);
    ASSERT_EQ(exc, nullptr);
    // Removing the only handler leaves null, not an empty delegate.
    EXPECT_TRUE(source->m_OnValue.IsNull());
    // Raising an event without handlers does nothing and throws nothing; m_Last stays 9 because
    // the 10 reaches no one.
    EXPECT_EQ(pelmar::CallScript([&] { pelmar::EventRaise(&source->m_OnValue, 10); }), nullptr);
    EXPECT_EQ(listener->m_Last, 9);
}

TEST_F(ScriptApiTest, AnOverridesBaseDefinitionIsTheMethodThatIntroducedItsSlot)
{
    const auto method = [](PelmarClass* klass, const char* name) {
        return pelmar_class_get_method_from_name(klass, name, 0);
    };
    PelmarClass* shape = pelmar::RegisteredClass<Shape>();
    PelmarMethod* shapeArea = method(shape, "Area");
    PelmarMethod* squareArea = method(pelmar::RegisteredClass<Square>(), "Area");
    PelmarMethod* tileArea = method(pelmar::RegisteredClass<Tile>(), "Area");
    PelmarMethod* squareId = method(pelmar::RegisteredClass<Square>(), "Id");
    EXPECT_EQ(pelmar_method_get_base_definition(tileArea), shapeArea); // an override of an override
    EXPECT_EQ(pelmar_method_get_base_definition(squareArea), shapeArea);
    EXPECT_EQ(pelmar_method_get_base_definition(shapeArea), shapeArea);
    EXPECT_EQ(pelmar_method_get_base_definition(squareId), squareId); // a new slot hides, it does not override
    EXPECT_EQ(pelmar_method_get_class(pelmar_method_get_base_definition(tileArea)), shape);
    PelmarMethod* add = pelmar_class_get_method_from_name(pelmar::RegisteredClass<Callbacks>(), "Add", 1);
    // A static method overrides nothing, so it is its own base definition.
    EXPECT_EQ(pelmar_method_get_base_definition(add), add);
    EXPECT_EQ(pelmar_method_get_base_definition(nullptr), nullptr);
}

TEST_F(ScriptApiTest, AttributeUsageAndFixedBuffersAreReadableWhereTheReadersLook)
{
    PelmarClass* usageClass = pelmar_class_from_name(pelmar_get_corlib(), "System", "AttributeUsageAttribute");
    PelmarCustomAttrInfo* info = pelmar_custom_attrs_from_class(pelmar::RegisteredClass<MarkerAttribute>());
    ASSERT_NE(info, nullptr);
    // The attribute is fetched before info is freed, and info is freed before the assertion, so a
    // failed check does not skip the release.
    auto* usage = reinterpret_cast<pelmar::PelmarAttributeUsage*>(pelmar_custom_attrs_get_attr(info, usageClass));
    pelmar_custom_attrs_free(info);
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->validOn, pelmar::kAttributeTargetsField | pelmar::kAttributeTargetsClass);
    EXPECT_TRUE(usage->allowMultiple);
    EXPECT_FALSE(usage->inherited);
    // Constructed without arguments: anywhere, once, inherited.
    auto* defaults = reinterpret_cast<pelmar::PelmarAttributeUsage*>(pelmar_object_new(usageClass));
    PelmarObject* exc = nullptr;
    // Allocation and construction are separate steps: pelmar_object_new only creates the object,
    // and this call runs the constructor that sets the defaults checked below.
    pelmar_runtime_object_init_exception(&defaults->object, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(defaults->validOn, pelmar::kAttributeTargetsAll);
    EXPECT_FALSE(defaults->allowMultiple);
    EXPECT_TRUE(defaults->inherited);
    // These fields are looked up by their exact names, so renaming one breaks its readers even if
    // the layout stays the same.
    for (const char* name : {"m_attributeTarget", "m_allowMultiple", "m_inherited"})
        EXPECT_NE(pelmar_class_get_field_from_name(usageClass, name), nullptr) << name;

    PelmarClass* weighted = pelmar::RegisteredClass<Weighted>();
    PelmarField* weights = pelmar_class_get_field_from_name(weighted, "m_Weights");
    PelmarClass* fixedBuffer =
        pelmar_class_from_name(pelmar_get_corlib(), "System.Runtime.CompilerServices", "FixedBufferAttribute");
    ASSERT_TRUE(pelmar_field_has_attribute(weights, fixedBuffer));
    // The type of the field is the buffer's own value type, not float. It declares one float
    // field, FixedElementField, while its size of 16 bytes covers all four elements.
    PelmarClass* bufferClass = pelmar_class_from_type(pelmar_field_get_type(weights));
    EXPECT_TRUE(pelmar_class_is_valuetype(bufferClass));
    EXPECT_EQ(pelmar_class_value_size(bufferClass), 16);
    PelmarField* element = pelmar_class_get_field_from_name(bufferClass, "FixedElementField");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(pelmar_type_get_type(pelmar_field_get_type(element)), PELMAR_TYPE_R4);
    info = pelmar_custom_attrs_from_field(weighted, weights);
    auto* attribute =
        reinterpret_cast<pelmar::PelmarFixedBufferAttribute*>(pelmar_custom_attrs_get_attr(info, fixedBuffer));
    pelmar_custom_attrs_free(info);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->length, 4);
    // elementType holds a System.Type object, so it is turned back into a class before the
    // comparison with System.Single.
    EXPECT_EQ(pelmar_class_from_system_type(attribute->elementType),
              pelmar_class_from_name(pelmar_get_corlib(), "System", "Single"));
}

TEST_F(ScriptApiTest, ARaisedExceptionCarriesItsScriptFramesInnermostFirst)
{
    PelmarObject* exc = nullptr;
    pelmar_runtime_invoke(Callbacks::Method("Outer"), nullptr, nullptr, &exc);
    ASSERT_EQ(ClassName(exc), "System.InvalidOperationException");
    PelmarField* trace = pelmar_class_get_field_from_name(pelmar_object_get_class(exc), "_stackTraceString");
    // Fail threw and comes first, then its caller Outer. Each frame ends with a newline, and the
    // parentheses list the parameter types, empty for Outer.
    EXPECT_EQ(Utf8(*reinterpret_cast<PelmarObject**>(reinterpret_cast<char*>(exc) + pelmar_field_get_offset(trace))),
              "Tavrin.Tests.Callbacks:Fail (System.Int32)\nTavrin.Tests.Callbacks:Outer ()\n");
    // The unhandled report shows it too.
    testing::internal::CaptureStderr();
    // With no place given to store the exception, the call reports it as unhandled on the standard
    // error stream and then returns, so the log can be read.
    pelmar_runtime_invoke(Callbacks::Method("Outer"), nullptr, nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("refused natively\nTavrin.Tests.Callbacks:Fail (System.Int32)\n"), std::string::npos) << log;
}
} // namespace
} // namespace authoringtest
