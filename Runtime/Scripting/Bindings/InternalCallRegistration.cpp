#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"

#include "Runtime/Mono/PelmarInitialization.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <array>
#include <utility>

namespace
{
    constexpr const char* kNames[] = {
#define ZELTO_ICALL(klass, method, parameters, wrapper) klass "::" #method,
#include "Runtime/Scripting/Bindings/InternalCallList.h"
#undef ZELTO_ICALL
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == kInternalCallCount, "the list holds every internal call");

    // The wrapper of a call whose engine service this build lacks. It is
    // registered under the call's name so that the call site resolves, and
    // raises, naming the call, whatever it was called with: it reads none
    // of its arguments.
    template<size_t Index>
    [[noreturn]] void UnboundInternalCall()
    {
        scripting_raise_exception(Scripting::CreateZeltoException("%s is not available in this build", kNames[Index]));
    }

    template<class Function>
    const void* AsAddress(Function* function)
    {
        return reinterpret_cast<const void*>(function);
    }
    [[maybe_unused]] const void* AsAddress(std::nullptr_t)
    {
        return nullptr;
    }

    // Only the entries marked ICALL_UNBOUND use the index; the others name
    // their wrapper.
    template<size_t Index>
    const void* Bound(const void* wrapper)
    {
        return wrapper != nullptr ? wrapper : reinterpret_cast<const void*>(&UnboundInternalCall<Index>);
    }

    template<size_t... Index>
    std::array<InternalCallEntry, sizeof...(Index)> MakeEntries(std::index_sequence<Index...>)
    {
        const void* const wrappers[] = {
#define ICALL_UNBOUND nullptr
#define ZELTO_ICALL(klass, method, parameters, wrapper) AsAddress(wrapper),
#include "Runtime/Scripting/Bindings/InternalCallList.h"
#undef ZELTO_ICALL
#undef ICALL_UNBOUND
        };
        static constexpr const char* callSiteNames[] = {
#define ZELTO_ICALL(klass, method, parameters, wrapper) klass "::" #method parameters,
#include "Runtime/Scripting/Bindings/InternalCallList.h"
#undef ZELTO_ICALL
        };
        return std::array<InternalCallEntry, sizeof...(Index)>{
            InternalCallEntry{kNames[Index], callSiteNames[Index], Bound<Index>(wrappers[Index])}...};
    }
}

const InternalCallEntry* GetInternalCalls()
{
    static const auto entries = MakeEntries(std::make_index_sequence<kInternalCallCount>());
    return entries.data();
}

void RegisterAllStrippedInternalCalls()
{
    const InternalCallEntry* entries = GetInternalCalls();
    for (size_t i = 0; i < kInternalCallCount; ++i)
        scripting_add_internal_call(entries[i].name, entries[i].function);
}

void RegisterAllInternalCalls()
{
    RegisterAllStrippedInternalCalls();
}

namespace
{
    // The runtime's start-up registers the list first, before any option of
    // the runtime is set.
    struct InstallRegistration
    {
        InstallRegistration() { SetRegisterAllInternalCallsFunction(&RegisterAllInternalCalls); }
    } s_InstallRegistration;
}

void RegisterModuleICalls_Core() {}
void RegisterModuleICalls_ImageConversion() {}
void RegisterModuleICalls_JSONSerialize() {}
void RegisterModuleICalls_GameCenter() {}
