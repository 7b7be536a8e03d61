// Script code of the synchronization-context tests: static callbacks that
// note their argument's text in a static log (Record), raise (Fail), or
// post Record("again") to the calling thread's current context (PostAgain).
// Callbacks run on the main thread only, so the log needs no lock.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

#include <string>

namespace coremoduletest
{
struct SyncWork
{
    static constexpr const char* kScriptName = "Tavrin.Tests.SyncWork";
    PelmarObject header;
    struct Statics
    {
        PelmarString* s_Log;
    };

    static void Record(PelmarObject* state)
    {
        PelmarString*& log = pelmar::Statics<SyncWork>().s_Log;
        const std::string text = (log ? pelmar::ToUtf8(log) : std::string()) +
                                 (state ? pelmar::ToUtf8(reinterpret_cast<PelmarString*>(state)) : std::string("null")) + ";";
        pelmar_gc_wbarrier_set_field(nullptr, &log, reinterpret_cast<PelmarObject*>(pelmar::NewString(text)));
    }
    static void Fail(PelmarObject*) { pelmar::Throw("InvalidOperationException", "sync work failed"); }
    static void PostAgain(PelmarObject* state)
    {
        Record(state);
        PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        PelmarClass* context = pelmar_class_from_name(pelmar_assembly_get_image(core), "ZeltoEngine", "ZeltoSynchronizationContext");
        PelmarObject* current = pelmar_runtime_invoke(pelmar_class_get_method_from_name(context, "get_Current", 0), nullptr, nullptr, nullptr);
        PelmarMethod* record = pelmar_class_get_method_from_name(pelmar::RegisteredClass<SyncWork>(), "Record", 1);
        void* args[] = {pelmar::ActionRef<PelmarObject*>::Create(nullptr, record).Get(), pelmar::NewString("again")};
        pelmar_runtime_invoke(pelmar_class_get_method_from_name(context, "Post", 2), current, args, nullptr);
    }
    static PelmarString* Log() { return pelmar::Statics<SyncWork>().s_Log; }
    static void Clear() { pelmar_gc_wbarrier_set_field(nullptr, &pelmar::Statics<SyncWork>().s_Log, nullptr); }
};

inline void RegisterSyncContextTestScripts(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<SyncWork>()
        .StaticField(PELMAR_STATIC_MEMBER(SyncWork, s_Log))
        .Method<&SyncWork::Record>("Record", kStatic)
        .Method<&SyncWork::Fail>("Fail", kStatic)
        .Method<&SyncWork::PostAgain>("PostAgain", kStatic)
        .Method<&SyncWork::Log>("Log", kStatic)
        .Method<&SyncWork::Clear>("Clear", kStatic);
}
} // namespace coremoduletest
