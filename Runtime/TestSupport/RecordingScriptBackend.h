#pragma once
// A scripting back end for tests of native code that calls script methods
// without a running script runtime. Installed for the object's lifetime
// (the previous back end and services come back when it goes).
//
// - Script objects are stand-ins: Object(n) is the n-th of a fixed set of
//   tokens, and the GC handle Handle(n) resolves to it until it is freed.
// - Classes looked up by full name answer a token naming the class text;
//   a method looked up by name answers that name interned.
// - Every call is recorded: target, method name, the arguments as they were
//   added (ints, 64-bit values, pointers and the first structBytes bytes
//   of structs, at most 32), and the calling thread.
// - A call on a target listed in throwingTargets raises an exception, which
//   the invocation logs through the back end's log hook (counted).
//
// Threads: one test thread; calls from other threads are recorded under a
// lock.
#include "Runtime/Mono/ScriptingInvocation.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
    class RecordingScriptBackend
    {
    public:
        struct Argument
        {
            ScriptingArguments::ArgumentType type;
            int64_t value;               // ints, 64-bit values, enums, booleans
            const void* pointer;         // what the runtime received
            unsigned char bytes[32];     // a struct's first bytes
        };
        struct Call
        {
            const void* target;
            std::string method;
            std::string className;       // for static calls on a class found by name
            std::vector<Argument> arguments;
            std::thread::id thread;
        };

        RecordingScriptBackend()
        {
            s_Current = this;
            m_PreviousBackend = GetScriptingBackendHooks();
            m_Backend.invoke = &Invoke;
            m_Backend.resolveGCHandle = &Resolve;
            m_Backend.freeGCHandle = &Free;
            m_Backend.logException = &LogException;
            m_Services.stringNew = [](const char*) -> ScriptingStringPtr { return nullptr; };
            m_Services.methodParameterCount = [](ScriptingMethodPtr) { return 0; };
            m_Services.methodName = [](ScriptingMethodPtr m) { return reinterpret_cast<const std::string*>(m)->c_str(); };
            m_Services.findMethod = &FindMethod;
            m_Services.objectClass = [](ScriptingObjectPtr) { return reinterpret_cast<ScriptingClassPtr>(&s_ObjectClass); };
            m_Services.classFromFullName = &ClassFromFullName;
            m_Services.registerInternalCall = [](const char*, const void*) {};
            SetScriptingBackendHooks(&m_Backend);
            SetScriptingRuntimeServices(&m_Services);
        }
        ~RecordingScriptBackend()
        {
            SetScriptingRuntimeServices(nullptr);
            SetScriptingBackendHooks(m_PreviousBackend);
            s_Current = nullptr;
        }
        RecordingScriptBackend(const RecordingScriptBackend&) = delete;
        RecordingScriptBackend& operator=(const RecordingScriptBackend&) = delete;

        enum { kObjects = 16 };
        static ScriptingObjectPtr Object(int n) { return reinterpret_cast<ScriptingObjectPtr>(&s_Objects[n]); }
        static uint64_t Handle(int n) { return uint64_t(0x1000 + n); }
        // Handles freed so far, in order.
        std::vector<uint64_t> freed;
        std::set<const void*> throwingTargets;
        // How many bytes of a struct argument to keep (the size the test expects).
        size_t structBytes = 0;
        int loggedExceptions = 0;

        std::vector<Call> Calls()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Calls;
        }

    private:
        static ScriptingObjectPtr Invoke(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments& arguments,
                                         ScriptingExceptionPtr* exception)
        {
            RecordingScriptBackend& self = *s_Current;
            Call call;
            call.target = target;
            call.method = *reinterpret_cast<const std::string*>(method);
            call.thread = std::this_thread::get_id();
            for (int i = 0; i < arguments.GetCount(); ++i)
            {
                const ScriptingArguments::Argument a = arguments.Get(i);
                Argument recorded{a.type, int64_t(a.value64), a.pointer, {}};
                if (a.type == ScriptingArguments::kInt || a.type == ScriptingArguments::kBoolean || a.type == ScriptingArguments::kEnum)
                    recorded.value = a.intValue;
                if (a.type == ScriptingArguments::kStruct && a.pointer != nullptr)
                    std::memcpy(recorded.bytes, a.pointer, self.structBytes < sizeof(recorded.bytes) ? self.structBytes : sizeof(recorded.bytes));
                call.arguments.push_back(recorded);
            }
            {
                std::lock_guard<std::mutex> lock(self.m_Mutex);
                if (target == nullptr && !self.m_LastClass.empty())
                    call.className = self.m_LastClass;
                self.m_Calls.push_back(call);
            }
            if (self.throwingTargets.count(target) != 0)
                exception->object = Object(kObjects - 1);
            return nullptr;
        }
        static ScriptingObjectPtr Resolve(uint64_t handle)
        {
            RecordingScriptBackend& self = *s_Current;
            if (handle < Handle(0) || handle >= Handle(kObjects))
                return nullptr;
            for (uint64_t f : self.freed)
                if (f == handle)
                    return nullptr;
            return Object(int(handle - Handle(0)));
        }
        static void Free(uint64_t handle) { s_Current->freed.push_back(handle); }
        static void LogException(ScriptingExceptionPtr, int32_t) { s_Current->loggedExceptions += 1; }
        static ScriptingMethodPtr FindMethod(ScriptingClassPtr klass, const char* name)
        {
            RecordingScriptBackend& self = *s_Current;
            std::lock_guard<std::mutex> lock(self.m_Mutex);
            self.m_LastClass = klass == reinterpret_cast<ScriptingClassPtr>(&s_ObjectClass) ? std::string()
                                                                                           : *reinterpret_cast<const std::string*>(klass);
            return reinterpret_cast<ScriptingMethodPtr>(const_cast<std::string*>(self.Intern(name)));
        }
        static ScriptingClassPtr ClassFromFullName(const char* assembly, const char* nameSpace, const char* name)
        {
            RecordingScriptBackend& self = *s_Current;
            std::lock_guard<std::mutex> lock(self.m_Mutex);
            const std::string full = std::string(assembly) + ":" + nameSpace + "." + name;
            return reinterpret_cast<ScriptingClassPtr>(const_cast<std::string*>(self.Intern(full.c_str())));
        }
        const std::string* Intern(const char* text)
        {
            for (const std::string& s : m_Names)
                if (s == text)
                    return &s;
            m_Names.emplace_back(text);
            return &m_Names.back();
        }

        static inline RecordingScriptBackend* s_Current = nullptr;
        static inline int s_Objects[kObjects] = {};
        static inline int s_ObjectClass = 0;
        ScriptingBackendHooks m_Backend{};
        ScriptingRuntimeServices m_Services{};
        const ScriptingBackendHooks* m_PreviousBackend = nullptr;
        std::mutex m_Mutex;
        std::vector<Call> m_Calls;
        std::deque<std::string> m_Names;
        std::string m_LastClass;
    };
}
