// Calls into script code: arguments, results, constructors and exceptions.
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <condition_variable>
#include <mutex>
#include <thread>


namespace pelmartest
{
namespace
{
using PelmarInvocationTest = PelmarTest;

TEST_F(PelmarInvocationTest, StaticMethodWithValueArgumentsReturnsABoxedResult)
{
    int32_t a = 19, b = 23;
    void* args[] = {&a, &b};
    PelmarObject* exc = reinterpret_cast<PelmarObject*>(0x1); // cleared by the call
    PelmarObject* result = pelmar_runtime_invoke(TestMethod("Node", "Add"), nullptr, args, &exc);
    EXPECT_EQ(exc, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(pelmar_object_get_class(result), CoreClass("System", "Int32"));
    EXPECT_EQ(*static_cast<int32_t*>(pelmar_object_unbox(result)), 42);
}

TEST_F(PelmarInvocationTest, InstanceMethodTakesAStructByAddressAndReturnsItBoxed)
{
    Node* node = NewNode();
    Vector3 v{1, 2, 3};
    float factor = 2;
    void* args[] = {&v, &factor};
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(TestMethod("Node", "Scale"), node, args, &exc);
    ASSERT_EQ(exc, nullptr) << ExceptionMessage(exc);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(pelmar_object_get_class(result), TestClass("Vector3"));
    const Vector3 scaled = *static_cast<Vector3*>(pelmar_object_unbox(result));
    EXPECT_EQ(scaled.x, 2);
    EXPECT_EQ(scaled.y, 4);
    EXPECT_EQ(scaled.z, 6);
    EXPECT_EQ(node->position.z, 6);
}

TEST_F(PelmarInvocationTest, ValueTypeMethodIsCalledOnTheUnboxedValue)
{
    Vector3 v{1, -1, 0.5f};
    float factor = 4;
    void* args[] = {&factor};
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(TestMethod("Vector3", "Scale"), &v, args, &exc);
    ASSERT_EQ(exc, nullptr);
    const Vector3 scaled = *static_cast<Vector3*>(pelmar_object_unbox(result));
    EXPECT_EQ(scaled.x, 4);
    EXPECT_EQ(scaled.y, -4);
    EXPECT_EQ(scaled.z, 2);
}

TEST_F(PelmarInvocationTest, ReferenceArgumentsArePassedAsTheObject)
{
    Node* node = NewNode();
    Node* other = NewNode();
    void* args[] = {other};
    PelmarObject* exc = nullptr;
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "SetNext"), node, args, &exc), nullptr);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(node->next, other);
}

TEST_F(PelmarInvocationTest, OutParametersAreWrittenThroughTheCallersAddress)
{
    PelmarMethod* tryParse = TestMethod("Node", "TryParse");
    PelmarType* out = pelmar_method_get_param(tryParse, 1);
    EXPECT_TRUE(pelmar_type_is_byref(out));
    EXPECT_EQ(pelmar_type_get_attrs(out), static_cast<uint32_t>(PELMAR_PARAM_ATTR_OUT));
    EXPECT_FALSE(pelmar_type_is_byref(pelmar_method_get_param(tryParse, 0)));
    char* name = pelmar_type_get_name(out);
    EXPECT_STREQ(name, "System.Int32&");
    pelmar_free(name);

    int32_t value = -1;
    void* args[] = {pelmar_string_new_wrapper("1234"), &value};
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(tryParse, nullptr, args, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_TRUE(*static_cast<bool*>(pelmar_object_unbox(result)));
    EXPECT_EQ(value, 1234);
    args[0] = pelmar_string_new_wrapper("12x");
    result = pelmar_runtime_invoke(tryParse, nullptr, args, &exc);
    EXPECT_FALSE(*static_cast<bool*>(pelmar_object_unbox(result)));
    EXPECT_EQ(value, 0);
}

TEST_F(PelmarInvocationTest, VirtualMethodOfTheRuntimeClassReturnsAString)
{
    PelmarObject* leaf = pelmar_object_new(TestClass("Leaf"));
    PelmarMethod* describe = pelmar_object_get_virtual_method(leaf, TestMethod("Node", "Describe"));
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(describe, leaf, nullptr, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(Utf8(reinterpret_cast<PelmarString*>(result)), "leaf");
    result = pelmar_runtime_invoke(TestMethod("Node", "Describe"), leaf, nullptr, &exc);
    EXPECT_EQ(Utf8(reinterpret_cast<PelmarString*>(result)), "node");

    PelmarObject* square = pelmar_object_new(TestClass("Square"));
    reinterpret_cast<Square*>(square)->side = 3;
    result = pelmar_runtime_invoke(pelmar_object_get_virtual_method(square, TestMethod("IShape", "Area")), square,
                                   nullptr, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(*static_cast<float*>(pelmar_object_unbox(result)), 9.0f);
}

TEST_F(PelmarInvocationTest, AThrownScriptExceptionLandsInTheSlot)
{
    PelmarString* message = pelmar_string_new_wrapper("boom");
    void* args[] = {message};
    PelmarObject* exc = nullptr;
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Fail"), NewNode(), args, &exc), nullptr);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(ClassName(exc), "System.ArgumentException");
    EXPECT_EQ(ExceptionMessage(exc), "boom");
    // Without a slot the exception is reported, not propagated.
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Fail"), NewNode(), args, nullptr), nullptr);
}

struct BadCallCase
{
    const char* method;
    bool withTarget;
    bool withArgs;
    const char* exception;
};

TEST_F(PelmarInvocationTest, BadCallsReportAnExceptionInsteadOfCrashing)
{
    const BadCallCase cases[] = {
        {nullptr, true, true, "System.ArgumentNullException"},
        {"Scale", false, true, "System.NullReferenceException"},
        {"Add", false, false, "System.ArgumentException"},
    };
    for (const BadCallCase& c : cases)
    {
        SCOPED_TRACE(c.method ? c.method : "(null)");
        int32_t a = 1, b = 2;
        void* args[] = {&a, &b};
        PelmarObject* exc = nullptr;
        PelmarMethod* method = c.method ? TestMethod("Node", c.method) : nullptr;
        EXPECT_EQ(pelmar_runtime_invoke(method, c.withTarget ? NewNode() : nullptr, c.withArgs ? args : nullptr,
                                        &exc),
                  nullptr);
        EXPECT_EQ(ClassName(exc), c.exception);
    }
    PelmarObject* exc = nullptr;
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("IShape", "Area"), pelmar_object_new(TestClass("Square")), nullptr,
                                    &exc),
              nullptr);
    EXPECT_EQ(ClassName(exc), "System.MissingMethodException");
    // An object of another class is refused before the method's body sees it.
    PelmarObject* square = pelmar_object_new(TestClass("Square"));
    const float sideBefore = reinterpret_cast<Square*>(square)->side;
    PelmarObject* next[] = {&NewNode()->header};
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "SetNext"), square, reinterpret_cast<void**>(next), &exc),
              nullptr);
    EXPECT_EQ(ClassName(exc), "System.InvalidCastException");
    EXPECT_EQ(reinterpret_cast<Square*>(square)->side, sideBefore);
}

// Calls of a method whose signature was checked when it was registered, on
// an object exactly of its class, take the lean path; on a subclass's
// object the checked one. Both hand back the same results and exceptions,
// and both leave script code behind them: a collection asked for right
// after a call runs at once.
TEST_F(PelmarInvocationTest, LeanAndCheckedCallsReturnRaiseAndLeaveScriptCodeAlike)
{
    for (const bool exactClass : {true, false})
    {
        SCOPED_TRACE(exactClass ? "object of the method's class" : "object of a subclass");
        PelmarObject* target = exactClass ? &NewNode()->header : pelmar_object_new(TestClass("Leaf"));
        const uint32_t keep = pelmar_gchandle_new(target, 0);
        PelmarObject* exc = reinterpret_cast<PelmarObject*>(0x1);
        EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Empty"), target, nullptr, &exc), nullptr);
        EXPECT_EQ(exc, nullptr);

        PelmarString* message = pelmar_string_new_wrapper("boom");
        void* args[] = {message};
        EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Fail"), target, args, &exc), nullptr);
        EXPECT_EQ(ClassName(exc), "System.ArgumentException");
        EXPECT_EQ(ExceptionMessage(exc), "boom");

        const uint32_t weak = pelmar_gchandle_new_weakref(&NewNode()->header, 0);
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        EXPECT_EQ(pelmar_gchandle_get_target(weak), nullptr) << "the collection was held back";
        EXPECT_EQ(pelmar_gchandle_get_target(keep), target);
        pelmar_gchandle_free(weak);
        pelmar_gchandle_free(keep);
    }
}

// A thread that called into script code before the runtime was restarted
// holds a record of the old heap; its next call must not touch that record
// (freed with the old heap) but get one of the running heap.
TEST_F(PelmarInvocationTest, AThreadThatOutlivesARestartCallsThroughANewRecord)
{
    std::mutex mutex;
    std::condition_variable changed;
    int request = 0, done = 0;
    PelmarMethod* method = nullptr;
    PelmarObject* target = nullptr;
    PelmarObject* exceptions[2] = {reinterpret_cast<PelmarObject*>(0x1), reinterpret_cast<PelmarObject*>(0x1)};
    std::thread caller([&] {
        for (int call = 1; call <= 2; ++call)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return request == call; });
            pelmar_runtime_invoke(method, target, nullptr, &exceptions[call - 1]);
            done = call;
            changed.notify_all();
        }
    });
    const auto callOnThread = [&](int call) {
        std::unique_lock<std::mutex> lock(mutex);
        method = TestMethod("Node", "Empty");
        target = &NewNode()->header;
        request = call;
        changed.notify_all();
        changed.wait(lock, [&] { return done == call; });
    };
    callOnThread(1);
    pelmar_shutdown();
    SetUp();
    callOnThread(2);
    caller.join();
    EXPECT_EQ(exceptions[0], nullptr);
    EXPECT_EQ(exceptions[1], nullptr);
}

TEST_F(PelmarInvocationTest, NativeExceptionsOfALeanCallLandInTheSlotAsScriptExceptions)
{
    const struct
    {
        int32_t kind;
        const char* exception;
    } cases[] = {{0, "System.OutOfMemoryException"}, {1, "System.Exception"}};
    for (const auto& c : cases)
    {
        int32_t kind = c.kind;
        void* args[] = {&kind};
        PelmarObject* exc = nullptr;
        EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "ThrowNative"), nullptr, args, &exc), nullptr);
        EXPECT_EQ(ClassName(exc), c.exception) << c.kind;
    }
    // The frames and the script entry of the failed calls are gone: a
    // reference result comes back, and the next exception's trace names only
    // the method that raised it.
    int32_t count = 3;
    void* args[] = {&count};
    PelmarObject* exc = nullptr;
    auto* node = reinterpret_cast<Node*>(pelmar_runtime_invoke(TestMethod("Node", "Allocate"), nullptr, args, &exc));
    EXPECT_EQ(exc, nullptr);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->next, nullptr);
    ASSERT_NE(node->next->next, nullptr);
    EXPECT_EQ(node->next->next->next, nullptr);
    PelmarString* message = pelmar_string_new_wrapper("again");
    void* failArgs[] = {message};
    pelmar_runtime_invoke(TestMethod("Node", "Fail"), node, failArgs, &exc);
    ASSERT_NE(exc, nullptr);
    PelmarField* traceField = pelmar_class_get_field_from_name(pelmar_object_get_class(exc), "_stackTraceString");
    ASSERT_NE(traceField, nullptr);
    const std::string trace =
        Utf8(*reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exc) + pelmar_field_get_offset(traceField)));
    EXPECT_EQ(trace, "Tavrin.Tests.Node:Fail (System.String)\n");
    // A method that takes arguments, called without: refused, not called.
    EXPECT_EQ(pelmar_runtime_invoke(TestMethod("Node", "Allocate"), nullptr, nullptr, &exc), nullptr);
    EXPECT_EQ(ClassName(exc), "System.ArgumentException");
}

TEST_F(PelmarInvocationTest, ConvertArgsChecksTheArgumentCount)
{
    int32_t a = 40, b = 2;
    void* args[] = {&a, &b};
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke_convert_args(TestMethod("Node", "Add"), nullptr, args, 2, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(pelmar_object_unbox(result)), 42);

    for (int count : {1, 3, -1})
    {
        EXPECT_EQ(pelmar_runtime_invoke_convert_args(TestMethod("Node", "Add"), nullptr, args, count, &exc), nullptr);
        EXPECT_EQ(ClassName(exc), "System.ArgumentException");
    }
    EXPECT_EQ(pelmar_runtime_invoke_convert_args(TestMethod("Node", "Add"), nullptr, nullptr, 2, &exc), nullptr);
    EXPECT_EQ(ClassName(exc), "System.ArgumentException");
}

// A value result lands in the caller's storage, of any size the method's
// result has; a raise or a refusal leaves that storage as it was.
TEST_F(PelmarInvocationTest, AValueResultIsWrittenToTheCallersStorageUnboxed)
{
    int32_t a = 19, b = 23;
    void* sum[] = {&a, &b};
    int32_t total = -1;
    PelmarObject* exc = reinterpret_cast<PelmarObject*>(0x1); // cleared by the call
    EXPECT_EQ(pelmar_runtime_invoke_value(TestMethod("Node", "Add"), nullptr, sum, &total, sizeof(total), &exc), 1);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(total, 42);

    Node* node = NewNode();
    Vector3 v{1, 2, 3};
    float factor = 2;
    void* scale[] = {&v, &factor};
    Vector3 scaled{};
    ASSERT_EQ(pelmar_runtime_invoke_value(TestMethod("Node", "Scale"), node, scale, &scaled, sizeof(scaled), &exc), 1)
        << ExceptionMessage(exc);
    EXPECT_EQ(scaled.x, 2);
    EXPECT_EQ(scaled.y, 4);
    EXPECT_EQ(scaled.z, 6);
}

struct ValueCallCase
{
    const char* klass;
    const char* method;
    bool withTarget;
    bool withStorage;
    uint32_t size;
    const char* exception;
};

TEST_F(PelmarInvocationTest, ValueCallsThatCannotFillTheStorageRaiseAndLeaveItAlone)
{
    const ValueCallCase cases[] = {
        {"Node", "Add", false, true, 8, "System.ArgumentException"},       // wider than the result
        {"Node", "Add", false, true, 2, "System.ArgumentException"},       // narrower
        {"Node", "Describe", true, true, 8, "System.ArgumentException"},   // a reference result
        {"Node", "Empty", true, true, 4, "System.ArgumentException"},      // no result
        {"Node", "Add", false, false, 4, "System.ArgumentNullException"},  // nowhere to write
        {"IShape", "Area", true, true, 4, "System.MissingMethodException"}, // no body
    };
    for (const ValueCallCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.size));
        int32_t a = 1, b = 2;
        void* args[] = {&a, &b};
        PelmarObject* target = nullptr;
        if (c.withTarget)
            target = std::string(c.klass) == "IShape" ? pelmar_object_new(TestClass("Square")) : &NewNode()->header;
        uint64_t storage = 0x5a5a5a5a5a5a5a5aull;
        PelmarObject* exc = nullptr;
        EXPECT_EQ(pelmar_runtime_invoke_value(TestMethod(c.klass, c.method), target, args,
                                              c.withStorage ? &storage : nullptr, c.size, &exc),
                  0);
        EXPECT_EQ(ClassName(exc), c.exception);
        EXPECT_EQ(storage, 0x5a5a5a5a5a5a5a5aull);
    }
    // Without a slot the exception is reported, not propagated.
    int32_t wide[2] = {7, 7};
    int32_t a = 1, b = 2;
    void* args[] = {&a, &b};
    EXPECT_EQ(pelmar_runtime_invoke_value(TestMethod("Node", "Add"), nullptr, args, wide, sizeof(wide), nullptr), 0);
    EXPECT_EQ(wide[0], 7);
}

TEST_F(PelmarInvocationTest, DefaultConstructorRunsWithExceptionCapture)
{
    Node* node = NewNode();
    PelmarObject* exc = nullptr;
    pelmar_runtime_object_init_exception(&node->header, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(node->value, 7);

    // A class without a constructor of its own runs its base class's.
    Node* leaf = reinterpret_cast<Node*>(pelmar_object_new(TestClass("Leaf")));
    pelmar_runtime_object_init_exception(&leaf->header, &exc);
    EXPECT_EQ(leaf->value, 7);
    EXPECT_EQ(static_cast<NodeStatics*>(pelmar_class_get_static_data(TestClass("Node")))->constructed, 2);

    PelmarObject* thrower = pelmar_object_new(TestClass("Thrower"));
    pelmar_runtime_object_init_exception(thrower, &exc);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(ClassName(exc), "System.InvalidOperationException");
    EXPECT_EQ(ExceptionMessage(exc), "constructor failed");
    EXPECT_EQ(pelmar_object_get_class(thrower), TestClass("Thrower")); // the object is kept

    // No constructor anywhere: nothing runs, nothing fails.
    pelmar_runtime_object_init_exception(pelmar_object_new(TestClass("Square")), &exc);
    EXPECT_EQ(exc, nullptr);
    pelmar_runtime_object_init_exception(nullptr, &exc);
    EXPECT_EQ(exc, nullptr);
}

TEST_F(PelmarInvocationTest, ValueTypeConstructorRunsOnTheBoxedValue)
{
    PelmarMethodDesc ctor{};
    ctor.name = ".ctor";
    ctor.returnType.type = PELMAR_TYPE_VOID;
    ctor.invoker = [](const PelmarMethod*, void* self, void**, void*) { static_cast<Vector3*>(self)->y = 5; };
    ASSERT_NE(pelmar_register_method(TestClass("Vector3"), &ctor), nullptr);
    PelmarObject* box = pelmar_object_new(TestClass("Vector3"));
    PelmarObject* exc = nullptr;
    pelmar_runtime_object_init_exception(box, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(static_cast<Vector3*>(pelmar_object_unbox(box))->y, 5);
}

TEST_F(PelmarInvocationTest, ScriptCodeCatchesRaisedExceptionsAsOneCppType)
{
    PelmarObject* raised = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "NotSupportedException", "x");
    PelmarObject* caught = pelmar::CallScript([&] { pelmar_raise_exception(raised); });
    EXPECT_EQ(caught, raised);
    caught = pelmar::CallScript([] { pelmar_raise_exception(nullptr); });
    EXPECT_EQ(ClassName(caught), "System.NullReferenceException");
    caught = pelmar::CallScript([] { throw 5; });
    EXPECT_EQ(ClassName(caught), "System.Exception");
    EXPECT_EQ(pelmar::CallScript([] {}), nullptr);
}
} // namespace
} // namespace pelmartest
