#pragma once
// The built-in shader parameter names' tables for a test's scope: made when
// the process had none, and freed again at the end of the scope only then,
// so a test leaves the process as it found it. One thread, the test's.
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"

class ScopedBuiltinShaderParamNames
{
public:
    ScopedBuiltinShaderParamNames() : m_Built(!AreBuiltinShaderParamNamesInitialized())
    {
        if (m_Built)
            InitializeBuiltinShaderParamNames();
    }
    ~ScopedBuiltinShaderParamNames()
    {
        if (m_Built)
            CleanupBuiltinShaderParamNames();
    }
    ScopedBuiltinShaderParamNames(const ScopedBuiltinShaderParamNames&) = delete;
    ScopedBuiltinShaderParamNames& operator=(const ScopedBuiltinShaderParamNames&) = delete;

private:
    bool m_Built;
};
