#pragma once
// Registration of every internal call with the script runtime, and the list
// the script assemblies rely on (InternalCallList.h).
//
// RegisterAllInternalCalls runs once per process, on the main thread, as the
// very first step of the script runtime's start-up: before any option of the
// runtime is set and before any script code runs. Each call is handed to
// scripting_add_internal_call, which tells the registration observers and
// then the runtime; registrations last for the life of the process.
#include <cstddef>

struct InternalCallEntry
{
    const char* name;          // "Namespace.Class::Method"
    const char* callSiteName;  // the name with its parameter list
    const void* function;      // the wrapper
};

constexpr size_t kInternalCallCount = 236;

// The list, in registration order.
const InternalCallEntry* GetInternalCalls();

// Registers the whole list.
void RegisterAllInternalCalls();
// The calls of the list, each once, in order.
void RegisterAllStrippedInternalCalls();

// Per-module registration functions that the module records point at: every
// call is registered by the list instead, so these do nothing.
void RegisterModuleICalls_Core();
void RegisterModuleICalls_ImageConversion();
void RegisterModuleICalls_JSONSerialize();
void RegisterModuleICalls_GameCenter();
