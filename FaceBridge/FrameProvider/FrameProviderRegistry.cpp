#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <limits>

namespace
{
    // A process has one provider, rarely a few: a short array beats a hash set.
    struct Registry
    {
        Mutex mutex;
        dynamic_array<const fpr::FrameProvider*> providers{kMemDefault};
    };

    Registry& GetRegistry()
    {
        // Built on first use and never destroyed: providers may unregister
        // during static destruction.
        alignas(Registry) static unsigned char s_Storage[sizeof(Registry)];
        static Registry* s_Registry = new (s_Storage) Registry();
        return *s_Registry;
    }
}

void FrameProviderRegistry::Register(const fpr::FrameProvider* provider)
{
    if (provider == nullptr)
        return;
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    if (std::find(registry.providers.begin(), registry.providers.end(), provider) == registry.providers.end())
        registry.providers.push_back(provider);
}

void FrameProviderRegistry::Unregister(const fpr::FrameProvider* provider)
{
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    auto it = std::find(registry.providers.begin(), registry.providers.end(), provider);
    if (it != registry.providers.end())
        registry.providers.erase(it);
}

bool FrameProviderRegistry::IsLive(const fpr::FrameProvider* provider)
{
    if (provider == nullptr)
        return false;
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    return std::find(registry.providers.begin(), registry.providers.end(), provider) != registry.providers.end();
}

bool FrameProviderRegistry::IsLiveAddress(uintptr_t address)
{
    // Compared as numbers: the address is never turned into a pointer unless
    // a live provider has it.
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    for (const fpr::FrameProvider* provider : registry.providers)
        if (reinterpret_cast<uintptr_t>(provider) == address)
            return address != 0;
    return false;
}

bool FrameProviderRegistry::ParseAddress(const char* text, uintptr_t& address)
{
    address = 0;
    if (text == nullptr || *text == '\0')
        return false;
    uintptr_t value = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        const uintptr_t digit = uintptr_t(*c - '0');
        if (value > (std::numeric_limits<uintptr_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value == 0)
        return false;
    address = value;
    return true;
}
