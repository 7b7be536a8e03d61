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

PelmarObject* Invoke(PelmarMethod* method, void* obj, void** params, PelmarObject** exc)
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
        else if (method->result == PelmarMethod::Result::Value)
            result = pelmar_value_box(method->resultClass, resultStorage);
    }
    catch (const ScriptException& e)
    {
        thrown = e.GetObject();
    }
    catch (const std::bad_alloc&)
    {
        thrown = NewException(core.outOfMemoryException, "Out of memory.");
    }
    catch (...)
    {
        thrown = NewException(core.exception, "A native exception left script code");
    }
    if (ScriptDepth() == 1 && CollectionPending())
    {
        std::vector<PelmarObject*> roots;
        CollectCallRoots(method, obj, params, result, thrown, roots);
        LeaveScript(roots.data(), roots.size());
    }
    else
    {
        LeaveScript(nullptr, 0);
    }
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
} // namespace

std::string CurrentStackTrace()
{
    const FrameStack& stack = t_State.frames;
    std::string trace;
    if (stack.count > FrameStack::kMaxFrames)
        trace.append("(").append(std::to_string(stack.count - FrameStack::kMaxFrames)).append(" deeper frames)\n");
    for (uint32_t i = std::min(stack.count, FrameStack::kMaxFrames); i-- > 0;)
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
