#pragma once
// ZezadoDad::IntShader: the runtime form of a shader, built from its parsed
// (serialized) form: names, the dependency pairs, the default property
// sheet that materials start from, and its sub-shaders with their passes
// and programs (IntShaderTree.h), own ones first, then copies of the
// fallback's (a chain of fallbacks ends up flattened, nearest first).
// Sub-shaders the device cannot run are removed while building; post-load
// picks the active sub-shader (LOD, render pipeline) and the sub-shader of
// each render path, the queue and the shader-wide flags.
//
// Local keyword remaps: passes taken from another shader (fallback,
// UsePass) keep their variants' keyword sets in that shader's local
// numbering; a remap table (64 entries, one per local keyword of the source
// shader, holding the owner's index or -1) lets a pass application
// translate the context's keywords into the source's numbering.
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
            dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner = nullptr);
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
        int GetActiveSubShaderIndex() const { return m_ActiveSubShader; }
        // Sub-shader index serving render-path slot 0..5, or -1.
        int GetSubShaderIndexForRenderPath(int slot) const { return slot >= 0 && slot < kRenderPathCount ? m_RenderPathSubShader[slot] : -1; }
        int GetRenderQueue(int subShaderIndex) const;
        int GetShaderQueue() const { return m_Queue; }
        bool IsLitPath() const { return m_LitPath; }
        bool GetIgnoreProjector() const { return m_IgnoreProjector; }
        int GetDisableBatching() const { return m_DisableBatching; }
        int GetMaximumLOD() const { return m_MaximumLOD; }
        void SetMaximumLOD(int lod) { m_MaximumLOD = lod; }
        // The tag's value in the active sub-shader, or in the first
        // sub-shader that has it; invalid when none has it.
        ShaderTagID GetTag(ShaderTagID name, bool activeSubShaderOnly) const;

        void ResolveFallback(const SerializedShader& serialized, Shader* owner, dynamic_array<PPtr<Shader> >& dependencies, bool isBaked);
        void LinkShader(const SerializedShader& serialized, dynamic_array<PPtr<Shader> >& dependencies, bool isBaked);
        void PostLoad(Shader* shader);

        // Index of a new remap table from `source`'s numbering of the
        // local keywords of `set` to `owner`'s (created there when
        // missing), or -1 when no index differs.
        int CreateLocalKeywordRemap(const ShaderKeywordSet& set, ShaderLocalKeywordMap& source, ShaderLocalKeywordMap& owner);
        // The remap table of a pass entry, or null.
        const int32_t* GetLocalKeywordRemap(int subShaderIndex, int passIndex) const;
        const int32_t* GetLocalKeywordRemapTable(int index) const;
        int GetLocalKeywordRemapCount() const { return int(m_RemapTables.size()); }

        // Device states of every pass for a material's state key.
        void CreateStateBlocksForKey(uint32_t key, const ShaderPropertySheet* local, const ShaderPropertySheet* global);
        const dynamic_array<int32_t>& GetPropsAffectingStateBlocks() const { return m_PropsAffectingStateBlocks; }

        // Moves unsupported sub-shaders to the removed list (kept until the
        // tree is destroyed); returns how many remain.
        int RemoveUnsupportedSubShaders();
        void DeleteUnsupportedSubShaders();
        int GetRemovedSubShaderCount() const { return int(m_RemovedSubShaders.size()); }

        enum { kRenderPathCount = 6 };

    private:
        struct RemapTable { int32_t entries[ShaderKeywordSet::kLocalKeywordCount]; };

        core::string m_Name;
        core::string m_CustomEditorName;
        core::string m_FallbackName;
        dynamic_array<std::pair<core::string, core::string> > m_Dependencies;
        ShaderPropertySheet m_DefaultProperties;
        dynamic_array<SubShader*> m_SubShaders;
        dynamic_array<SubShader*> m_RemovedSubShaders;
        int m_RenderPathSubShader[kRenderPathCount] = { -1, -1, -1, -1, -1, -1 };
        int m_ActiveSubShader = 0;
        int m_Queue = 2000;
        int m_MaximumLOD = -1;
        bool m_IgnoreProjector = false;
        int m_DisableBatching = 0;
        bool m_LitPath = false;
        dynamic_array<int32_t> m_PropsAffectingStateBlocks;
        dynamic_array<RemapTable> m_RemapTables;
    };
}

// Builds the runtime form of `serialized`; null (with the console error
// unless the shader disables it) when no sub-shader can run. `owner` may be
// null.
ZezadoDad::IntShader* ShaderFromSerializedShader(const ZezadoDad::SerializedShader& serialized,
    dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner);
// The shader asset's hooks for this builder (build from the parsed form,
// destroy with the shader label, post-load, removal of unsupported
// sub-shaders, shadow-caster look-up). Installed at runtime start-up, so a
// loaded Shader gets its runtime form.
Shader::RuntimeFormHooks GetRuntimeShaderBuilderHooks();
