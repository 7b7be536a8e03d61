#pragma once
// The frame providers that exist in this process. The host hands a frame
// provider's address to the script side as decimal text in a host message;
// before that text is delivered, the message path checks here that it names
// a provider that is alive, so no caller can make the script side adopt an
// arbitrary pointer.
//
// A frame provider registers itself at the end of its constructor and
// unregisters first thing in its destructor, so a registered address always
// names a provider that is fully usable.
//
// Threads: every function is safe from any thread.
#include <cstdint>

namespace fpr { class FrameProvider; }

namespace FrameProviderRegistry
{
    // Registering an address twice keeps one entry; null is ignored.
    void Register(const fpr::FrameProvider* provider);
    // Nothing when the address is not registered.
    void Unregister(const fpr::FrameProvider* provider);
    bool IsLive(const fpr::FrameProvider* provider);
    bool IsLiveAddress(uintptr_t address);

    // Reads a provider address written as decimal text: digits only, no sign
    // or spaces, no overflow, not 0. False for anything else.
    bool ParseAddress(const char* text, uintptr_t& address);
}
