#include "Runtime/Scripting/ScopedThreadAttach.h"
#include <atomic>

namespace
{
    constinit std::atomic<void* (*)(ScriptingDomainPtr)> gAttach{nullptr};
    constinit std::atomic<void (*)(void*)> gDetach{nullptr};
}

void SetScriptingThreadAttachHooks(const ScriptingThreadAttachHooks* hooks)
{
    gAttach.store(hooks != nullptr ? hooks->attach : nullptr, std::memory_order_release);
    gDetach.store(hooks != nullptr ? hooks->detach : nullptr, std::memory_order_release);
}

ScopedThreadAttach::ScopedThreadAttach(ScriptingDomainPtr domain)
    : m_TempMemory(false)
    , m_Detach(nullptr)
    , m_Cookie(nullptr)
{
    // The detach hook is taken together with the attach so that a scope is
    // always undone by the back end that entered it.
    if (auto attach = gAttach.load(std::memory_order_acquire))
    {
        m_Detach = gDetach.load(std::memory_order_acquire);
        m_Cookie = attach(domain);
    }
}

ScopedThreadAttach::~ScopedThreadAttach()
{
    if (m_Detach != nullptr && m_Cookie != nullptr)
        m_Detach(m_Cookie);
}
