#include "Runtime/Shaders/ShaderErrors.h"

#include <cstdio>

void ShaderErrors::Add(bool warning, const char* format, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    Entry entry{ core::string(buffer, kMemShader), warning };
    m_Entries.push_back(entry);
}

void ShaderErrors::AddCompileError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Add(false, format, args);
    va_end(args);
}

void ShaderErrors::AddCompileWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Add(true, format, args);
    va_end(args);
}

bool ShaderErrors::HasErrors() const
{
    for (const Entry& entry : m_Entries)
        if (!entry.warning)
            return true;
    return false;
}
