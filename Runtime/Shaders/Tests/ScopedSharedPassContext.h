#pragma once
// Test support: the shared pass context for the scope of a test. It is
// initialised on construction; when the process had none before, it is
// cleaned up again when the scope ends (one the runtime's start-up made
// stays). Main thread.
#include "Runtime/Shaders/SharedPassContext.h"

namespace shadertest
{
    class ScopedSharedPassContext
    {
    public:
        ScopedSharedPassContext() : m_Made(GetSharedPassContext() == nullptr) { ShaderPassContextInitialize(); }
        ~ScopedSharedPassContext()
        {
            if (m_Made)
                ShaderPassContextCleanup();
        }
        ScopedSharedPassContext(const ScopedSharedPassContext&) = delete;
        ScopedSharedPassContext& operator=(const ScopedSharedPassContext&) = delete;

    private:
        bool m_Made;
    };
}
