#pragma once
// The errors and warnings collected while a shader is read or its programs
// are prepared, reported with the shader once the work is done.
//
// Threads: owned by the thread that loads or prepares the shader.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdarg>

class ShaderErrors
{
public:
    struct Entry
    {
        core::string message;
        bool warning;
    };

    // printf-style; the message is kept as formatted.
    void AddCompileError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddCompileWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool HasErrors() const;
    const dynamic_array<Entry>& GetEntries() const { return m_Entries; }
    void Clear() { m_Entries.clear(); }

private:
    void Add(bool warning, const char* format, va_list args);

    dynamic_array<Entry> m_Entries{ kMemShader };
};
