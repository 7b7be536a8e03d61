#pragma once
// ZezadoDad::IntShader: the runtime form of a shader, built from its parsed
// (serialized) form. This first stage carries the shader-wide part of the
// tree: names, the dependency pairs and the default property sheet that
// materials start from, and its sub-shaders with their passes
// (IntShaderTree.h; GPU programs are not built yet). Fallbacks are not
// resolved yet: a shader keeps only its own sub-shaders.
//
// Default sheet: colours are marked as gamma colours unless declared HDR
// (an HDR colour, a vector, a float or a range is marked only when its
// declaration says the value is given in gamma space); so in a linear
// project the sheet stores them converted to linear. Textures get a record
// with their declared dimension and default texture name and no derived
// names.
//
// Ownership: CreateFromSerializedShader returns a new object under the
// shader label; the caller (the Shader asset) owns it and frees it with
// ZELTO_DELETE(..., kMemShader).
//
// Threads: built and read on the main thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <utility>

namespace ZezadoDad
{
    class IntShader
    {
    public:
        IntShader();
        ~IntShader();
        IntShader(const IntShader&) = delete;
        IntShader& operator=(const IntShader&) = delete;

        // Never null. A fallback naming the shader itself is dropped. A
        // non-baked build empties `dependencies` first; the lookups of the
        // sub-shaders refill it.
        static IntShader* CreateFromSerializedShader(const SerializedShader& serialized,
            dynamic_array<PPtr<Shader> >& dependencies, bool isBaked);
        // The same without sub-shaders (the shader-wide part only).
        static IntShader* CreateFromSerializedShader(const SerializedShader& serialized);

        // Fills `sheet` (cleared first) with the declared defaults of
        // `props`, in declaration order.
        static void BuildDefaultProperties(const dynamic_array<SerializedProperty>& props, ShaderPropertySheet& sheet);

        const core::string& GetName() const { return m_Name; }
        const core::string& GetCustomEditorName() const { return m_CustomEditorName; }
        const core::string& GetFallbackName() const { return m_FallbackName; }
        const dynamic_array<std::pair<core::string, core::string> >& GetDependencies() const { return m_Dependencies; }
        const ShaderPropertySheet& GetDefaultProperties() const { return m_DefaultProperties; }
        ShaderPropertySheet& GetDefaultProperties() { return m_DefaultProperties; }
        int GetSubShaderCount() const { return int(m_SubShaders.size()); }
        SubShader& GetSubShader(int index) const { return *m_SubShaders[index]; }

    private:
        core::string m_Name;
        core::string m_CustomEditorName;
        core::string m_FallbackName;
        dynamic_array<std::pair<core::string, core::string> > m_Dependencies;
        ShaderPropertySheet m_DefaultProperties;
        dynamic_array<SubShader*> m_SubShaders;
    };
}

// Builds the runtime form of `serialized`; null (with the console error
// unless the shader disables it) when no sub-shader can run. `owner` may be
// null.
ZezadoDad::IntShader* ShaderFromSerializedShader(const ZezadoDad::SerializedShader& serialized,
    dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner);
// The shader asset's hooks for this builder (build from the parsed form,
// destroy with the shader label).
Shader::RuntimeFormHooks GetRuntimeShaderBuilderHooks();
