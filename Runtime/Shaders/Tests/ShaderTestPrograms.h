#pragma once
// Test GPU programs for the shader runtime's tests: a program factory
// installed on the device for the scope of a fixture, whose programs are
// supported unless the code's first byte says otherwise, and which counts
// what it creates and destroys (from any thread).
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Testing/ScopedBuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>

namespace shadertest
{
    // First code byte: kUnsupportedCode makes a program that reports itself
    // unsupported, kFailCode makes creation fail (null).
    enum : uint8_t
    {
        kSupportedCode = 0x11,
        kUnsupportedCode = 0xBA,
        kFailCode = 0xFA,
    };

    struct ProgramCounters
    {
        std::atomic<int> created{ 0 };
        std::atomic<int> destroyed{ 0 };
        // Creation waits this long, to widen races between compiling threads.
        std::atomic<int> delayMicroseconds{ 0 };
    };
    inline ProgramCounters& Counters()
    {
        static ProgramCounters s_Counters;
        return s_Counters;
    }

    class TestGpuProgram : public GpuProgram
    {
    public:
        explicit TestGpuProgram(bool supported) { m_NotSupported = !supported; }
    };

    inline GpuProgram* CreateTestProgram(ShaderGpuProgramType, const dynamic_array<uint8_t>& code, CreateGpuProgramOutput&)
    {
        if (const int delay = Counters().delayMicroseconds.load())
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        if (!code.empty() && code[0] == kFailCode)
            return nullptr;
        Counters().created.fetch_add(1);
        return new TestGpuProgram(code.empty() || code[0] != kUnsupportedCode);
    }

    inline void DeleteTestProgram(const GpuProgram* program)
    {
        if (program == nullptr)
            return;
        Counters().destroyed.fetch_add(1);
        delete program;
    }

    // Installs the factory for the scope and resets the counters.
    class ScopedTestProgramFactory
    {
    public:
        ScopedTestProgramFactory()
        {
            Counters().created = 0;
            Counters().destroyed = 0;
            Counters().delayMicroseconds = 0;
            GfxDevice::SetGpuProgramFactory(&CreateTestProgram, &DeleteTestProgram);
        }
        ~ScopedTestProgramFactory() { GfxDevice::SetGpuProgramFactory(nullptr, nullptr); }
        ScopedTestProgramFactory(const ScopedTestProgramFactory&) = delete;
        ScopedTestProgramFactory& operator=(const ScopedTestProgramFactory&) = delete;
    };

    // The built-in parameter names for the scope, freed after when this
    // scope built them.
    using ScopedBuiltinParamNames = ::ScopedBuiltinShaderParamNames;

    inline ShaderKeywordSet Keywords(std::initializer_list<uint32_t> indices)
    {
        ShaderKeywordSet set;
        for (uint32_t i : indices)
            set.Enable(i);
        return set;
    }
}
