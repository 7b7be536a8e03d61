// Calls from native code into script code, and the internal-call table
// through which script code reaches native code.
#include "Platform/Pelmar/Metadata.h"
#include "Platform/Pelmar/ScriptException.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

namespace pelmar
{
namespace
{
struct InternalCallTable
{
    std::mutex mutex;
    std::unordered_map<std::string, const void*> functions;
};

// Filled before the runtime starts and kept for the life of the process.
InternalCallTable& GetInternalCalls()
{
    static InternalCallTable table;
    return table;
}

void ReportUnhandled(PelmarObject* exception)
{
    LogError("Pelmar: unhandled script exception %s", DescribeException(exception).c_str());
}

PelmarObject* Fail(PelmarClass* klass, const char* message, PelmarObject** exc)
{
    PelmarObject* exception = NewException(klass, message);
    if (exc)
        *exc = exception;
    else
        ReportUnhandled(exception);
    return nullptr;
}

// Objects a pending collection at the end of this call must keep: those the
// native caller handed in and is handed back.
void CollectCallRoots(const PelmarMethod* method, void* obj, void** params, PelmarObject* result,
                      PelmarObject* thrown, std::vector<PelmarObject*>& roots)
{
    if ((method->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && !method->klass->IsValueType())
        roots.push_back(static_cast<PelmarObject*>(obj));
    for (size_t i = 0; params && i < method->params.size(); ++i)
    {
        const PelmarType* type = method->params[i];
        if (type->byref && params[i] && !(type->klass && type->klass->IsValueType()) &&
            !(type->type >= PELMAR_TYPE_BOOLEAN && type->type <= PELMAR_TYPE_R8))
            roots.push_back(*static_cast<PelmarObject**>(params[i]));
        else if (IsReferenceType(type))
            roots.push_back(static_cast<PelmarObject*>(params[i]));
    }
    roots.push_back(result);
    roots.push_back(thrown);
}

// What a call into script code raised, as a script exception: thrown
// script exceptions as they are, anything native as one of the runtime's.
// Called only inside a catch block.
PelmarObject* CaughtException()
{
    const CoreClasses& core = g_Runtime->core;
    try
    {
        throw;
    }
    catch (const ScriptException& e)
    {
        return e.GetObject();
    }
    catch (const std::bad_alloc&)
    {
        return NewException(core.outOfMemoryException, "Out of memory.");
    }
    catch (...)
    {
        return NewException(core.exception, "A native exception left script code");
    }
}

// Leaves script code after a call; a collection pending on the way out keeps
// what the call handed in and hands back.
inline void LeaveAfterCall(const PelmarMethod* method, void* obj, void** params, PelmarObject* result, PelmarObject* thrown)
{
    if (ScriptDepth() == 1 && CollectionPending()) [[unlikely]]
    {
        std::vector<PelmarObject*> roots;
        CollectCallRoots(method, obj, params, result, thrown, roots);
        LeaveScript(roots.data(), roots.size());
        return;
    }
    LeaveScript(nullptr, 0);
}

// The checked path: every argument check, result storage of any size,
// boxed value results. With `valueOut`, a value result is copied there
// (`valueSize` bytes, which must be the result's size) instead of boxed.
__attribute__((noinline)) PelmarObject* InvokeChecked(PelmarMethod* method, void* obj, void** params, PelmarObject** exc,
                                                      void* valueOut = nullptr, size_t valueSize = 0)
{
    if (exc)
        *exc = nullptr;
    if (!IsRunning())
    {
        LogError("Pelmar: invocation without a running runtime");
        return nullptr;
    }
    const CoreClasses& core = g_Runtime->core;
    if (!method)
        return Fail(core.argumentNullException, "Value cannot be null.", exc);
    const bool isInstance = (method->flags & PELMAR_METHOD_ATTR_STATIC) == 0;
    if (isInstance && !obj)
        return Fail(core.nullReferenceException, "Object reference not set to an instance of an object.", exc);
    // The method's body would read the object with its own class's layout.
    if (isInstance && !method->klass->IsValueType() && static_cast<PelmarObject*>(obj)->klass != method->klass &&
        !IsSubclassOf(static_cast<PelmarObject*>(obj)->klass, method->klass, true))
        return Fail(core.invalidCastException, "The object is not an instance of the method's class.", exc);
    if (!method->invoker)
        return Fail(core.missingMethodException, ("Method has no body: " + method->name).c_str(), exc);
    if (!params && !method->params.empty())
        return Fail(core.argumentException, "Missing arguments.", exc);
    if (valueOut && (method->result != PelmarMethod::Result::Value ||
                     static_cast<size_t>(method->resultSize) != valueSize))
        return Fail(core.argumentException, "The method's result is not a value of that size.", exc);

    const size_t returnSize = static_cast<size_t>(method->resultSize);
    alignas(16) unsigned char inlineResult[128];
    std::vector<unsigned char> largeResult;
    unsigned char* resultStorage = inlineResult;
    if (returnSize > sizeof(inlineResult)) [[unlikely]]
    {
        largeResult.resize(returnSize);
        resultStorage = largeResult.data();
    }
    if (returnSize)
        std::memset(resultStorage, 0, returnSize);

    PelmarObject* thrown = nullptr;
    PelmarObject* result = nullptr;
    EnterScript();
    try
    {
        FrameScope frame(method);
        method->invoker(method, obj, params, resultStorage);
        if (method->result == PelmarMethod::Result::Reference)
            result = *reinterpret_cast<PelmarObject**>(resultStorage);
        else if (method->result == PelmarMethod::Result::Value && valueOut)
            std::memcpy(valueOut, resultStorage, returnSize);
        else if (method->result == PelmarMethod::Result::Value)
            result = pelmar_value_box(method->resultClass, resultStorage);
    }
    catch (...)
    {
        thrown = CaughtException();
    }
    LeaveAfterCall(method, obj, params, result, thrown);
    if (thrown)
    {
        if (exc)
            *exc = thrown;
        else
            ReportUnhandled(thrown);
        return nullptr;
    }
    return result;
}

// The lean path, for the common call: a method whose signature allows it
// (PelmarMethod::leanClass, fixed with the signature: it has a body, its
// result is nothing or a reference), an exception slot, an object exactly
// of the method's class for an instance method (any value for a value
// type's), and arguments when the method takes some. Everything else the
// checked path decides. The signature's part is one table entry, picked by
// whether arguments came: the lean call is short enough that each test
// shows.
inline bool TakesLeanPath(const PelmarMethod* method, const void* obj, void* const* params, PelmarObject** exc)
{
    if (!method || !exc) [[unlikely]]
        return false;
    const uintptr_t target = method->leanClass[params != nullptr];
    if (target == PelmarMethod::kLeanAnyTarget)
        return true;
    return target != 0 && obj && reinterpret_cast<uintptr_t>(static_cast<const PelmarObject*>(obj)->klass) == target;
}

// The lean call's ends off its common course, out of line and reading the
// call from the thread's state, so that the common call saves few
// registers. Called inside the catch block: the method raised; its frame
// and the script entry are left behind it.
__attribute__((noinline, cold)) PelmarObject* LeanCallRaised()
{
    PelmarObject* thrown = CaughtException();
    ThreadState& state = t_State;
    state.frameCount = 0;
    PelmarObject** exc = state.leanException;
    LeaveAfterCall(state.frames.frames[0], state.leanTarget, state.leanArguments, nullptr, thrown);
    *exc = thrown;
    return nullptr;
}

// Returned normally, but leaving needs the general steps: a collection is
// pending, the method left its script entries unbalanced, or the heap
// changed under the call.
__attribute__((noinline, cold)) PelmarObject* LeanCallLeaves(PelmarObject* result)
{
    ThreadState& state = t_State;
    state.frameCount = 0;
    LeaveAfterCall(state.frames.frames[0], state.leanTarget, state.leanArguments, result, nullptr);
    return result;
}

// A lean call from native code outside script code (the usual case): the
// thread enters script code, runs the method in its one frame and leaves.
// A nested call, a thread without a record yet, a collection pending or
// holding the world, and anything but a plain return take the general
// steps. Inlined into the exported entry so that the common call makes no
// extra jump.
__attribute__((always_inline)) inline PelmarObject* Invoke(PelmarMethod* method, void* obj, void** params, PelmarObject** exc)
{
    // A method exists only while the runtime runs: the lean path needs no
    // check of its own for that.
    if (!TakesLeanPath(method, obj, params, exc)) [[unlikely]]
        return InvokeChecked(method, obj, params, exc);
    ThreadState& state = t_State;
    // Outside script code the frame stack is empty as a rule, so the lean
    // call writes its one frame and the counts as constants: a count read
    // and written back would chain every call to the one before it through
    // memory. A thread that holds frames outside script code goes the
    // general way.
    // A pending collection goes the general way too: it runs on the way out.
    const uint64_t entered =
        DepthAndFrames(state) | (state.recordGeneration ^ g_HeapState.load(std::memory_order_relaxed));
    if (entered != 0) [[unlikely]]
        return InvokeChecked(method, obj, params, exc);
    state.busy->store(1, std::memory_order_relaxed);
    LightFence();
    if (g_Collecting.load(std::memory_order_relaxed) && !state.ownsWorld) [[unlikely]]
    {
        state.busy->store(0, std::memory_order_release);
        return InvokeChecked(method, obj, params, exc);
    }
    state.depth = 1;
    state.frameCount = 1;
    state.frames.frames[0] = method;
    state.leanTarget = obj;
    state.leanArguments = params;
    state.leanException = exc;
    *exc = nullptr;
    PelmarObject* result = nullptr;
    try
    {
        // Void methods leave the slot alone; reference results land in it.
        method->invoker(method, obj, params, &result);
    }
    catch (...)
    {
        return LeanCallRaised();
    }
    ThreadState& after = t_State;
    const uint64_t leaving = static_cast<uint64_t>(static_cast<uint32_t>(after.depth) ^ 1u) |
                             (after.recordGeneration ^ g_HeapState.load(std::memory_order_relaxed));
    if (leaving != 0) [[unlikely]]
        return LeanCallLeaves(result);
    after.depth = 0;
    after.frameCount = 0;
    after.busy->store(0, std::memory_order_release);
    return result;
}
} // namespace

std::string CurrentStackTrace()
{
    const FrameStack& stack = t_State.frames;
    const uint32_t count = t_State.frameCount;
    std::string trace;
    if (count > FrameStack::kMaxFrames)
        trace.append("(").append(std::to_string(count - FrameStack::kMaxFrames)).append(" deeper frames)\n");
    for (uint32_t i = std::min(count, FrameStack::kMaxFrames); i-- > 0;)
    {
        const PelmarMethod* method = stack.frames[i];
        trace.append(ClassFullName(method->klass)).append(":").append(method->name).append(" (");
        for (size_t p = 0; p < method->params.size(); ++p)
            trace.append(p ? "," : "").append(TypeName(method->params[p]));
        trace.append(")\n");
    }
    return trace;
}

std::string DescribeException(PelmarObject* exception)
{
    if (!exception)
        return "(null)";
    const auto text = [exception](int32_t offset) {
        return StringToUtf8(*reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + offset));
    };
    std::string description = ClassFullName(exception->klass);
    if (!IsSubclassOf(exception->klass, g_Runtime->core.exception, false))
        return description;
    description += ": " + text(kExceptionMessageOffset);
    const std::string trace = text(kExceptionStackTraceOffset);
    if (!trace.empty())
        description += "\n" + trace;
    return description;
}
} // namespace pelmar

using namespace pelmar;

extern "C" void pelmar_unhandled_exception(PelmarObject* exception)
{
    if (IsRunning())
        ReportUnhandled(exception);
}

extern "C" PelmarObject* pelmar_runtime_invoke(PelmarMethod* method, void* obj, void** params, PelmarObject** exc)
{
    return Invoke(method, obj, params, exc);
}

extern "C" int pelmar_runtime_invoke_value(PelmarMethod* method, void* obj, void** params, void* result,
                                           uint32_t resultSize, PelmarObject** exc)
{
    PelmarObject* local = nullptr;
    PelmarObject** slot = exc ? exc : &local;
    if (!result)
    {
        *slot = nullptr;
        if (IsRunning())
            Fail(g_Runtime->core.argumentNullException, "Value cannot be null.", slot);
        if (!exc && local)
            ReportUnhandled(local);
        return 0;
    }
    InvokeChecked(method, obj, params, slot, result, resultSize);
    if (*slot)
    {
        if (!exc)
            ReportUnhandled(local);
        return 0;
    }
    return IsRunning() ? 1 : 0;
}

extern "C" PelmarObject* pelmar_runtime_invoke_convert_args(PelmarMethod* method, void* obj, void** params,
                                                            int paramCount, PelmarObject** exc)
{
    if (exc)
        *exc = nullptr;
    if (!IsRunning())
        return nullptr;
    const CoreClasses& core = g_Runtime->core;
    if (!method)
        return Fail(core.argumentNullException, "Value cannot be null.", exc);
    if (paramCount < 0 || static_cast<size_t>(paramCount) != method->params.size() || (paramCount && !params))
        return Fail(core.argumentException, "Parameter count mismatch.", exc);
    return Invoke(method, obj, params, exc);
}

extern "C" void pelmar_runtime_object_init_exception(PelmarObject* obj, PelmarObject** exc)
{
    if (exc)
        *exc = nullptr;
    if (!obj || !IsRunning())
        return;
    for (PelmarClass* klass = obj->klass; klass; klass = klass->parent)
        for (PelmarMethod* method : klass->methods)
            if (method->name == ".ctor" && method->params.empty() &&
                (method->flags & PELMAR_METHOD_ATTR_STATIC) == 0)
            {
                // A value type's constructor works on the value inside the box.
                void* self = obj->klass->IsValueType() ? pelmar_object_unbox(obj) : obj;
                Invoke(method, self, nullptr, exc);
                return;
            }
}

extern "C" void pelmar_add_internal_call(const char* name, const void* function)
{
    if (!name || !*name || !function)
    {
        LogError("Pelmar: pelmar_add_internal_call needs a name and a function");
        return;
    }
    InternalCallTable& table = GetInternalCalls();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.functions[name] = function;
}

extern "C" void* pelmar_codegen_resolve_icall(const char* callSiteName)
{
    if (!callSiteName)
    {
        if (IsRunning())
            pelmar_raise_exception(pelmar_get_exception_argument_null("callSiteName"));
        return nullptr;
    }
    const char* parameters = std::strchr(callSiteName, '(');
    const std::string name =
        parameters ? std::string(callSiteName, static_cast<size_t>(parameters - callSiteName)) : callSiteName;
    {
        InternalCallTable& table = GetInternalCalls();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.functions.find(name);
        if (found != table.functions.end())
            return const_cast<void*>(found->second);
    }
    if (!IsRunning())
    {
        LogError("Pelmar: internal call %s is not registered", callSiteName);
        return nullptr;
    }
    const std::string message = std::string("Internal call not registered: ") + callSiteName;
    pelmar_raise_exception(NewException(g_Runtime->core.missingMethodException, message.c_str()));
    return nullptr;
}

extern "C" void pelmar_script_entry_begin(void)
{
    EnterScript();
}

extern "C" void pelmar_script_entry_end(void)
{
    LeaveScript(nullptr, 0);
}
