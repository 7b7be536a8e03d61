#pragma once
// The sub-shaders and passes of a shader's runtime form, built from the
// serialized tree with support filtering: deferred passes are dropped on a
// device without deferred shading, and a UsePass that finds no pass drops
// its whole sub-shader.
//
// Not built yet: the per-stage programs and sub-programs of a pass (a pass
// carries its render state, tags, flags and the property names its state
// reads, but no GPU programs), and local-keyword remaps for passes taken
// over by UsePass (their remap index is -1).
//
// Ownership: a SubShader owns references to its passes; a pass found
// through UsePass is shared with the shader it came from (reference
// counted). Everything is allocated under the shader label.
//
// Threads: built on the thread that creates the runtime form; read-only
// afterwards.
#include "Runtime/Shaders/PropertyNamesSet.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Shader;
template<class T> class PPtr;

namespace ZezadoDad
{
    // A render-state value: fixed (name -1, the float is the value) or read
    // from a property when the state is applied (the float is 0).
    struct FloatVal
    {
        float val = 0.0f;
        FastPropertyName name;
        static FloatVal From(const SerializedShaderFloatValue& v) { return FloatVal{ v.name.IsValid() ? 0.0f : v.val, v.name }; }
    };

    struct ShaderState
    {
        struct Blend { FloatVal src, dst, srcAlpha, dstAlpha, op, opAlpha, writeMask; };
        struct StencilOpDesc { FloatVal comp, pass, fail, zFail; };

        Blend blend[SerializedShaderState::kRenderTargetCount];
        bool separateBlend = false;
        FloatVal alphaToMask;
        FloatVal depthWrite, depthTest;
        FloatVal cull, biasUnits, slopeBias, depthClip;
        FloatVal stencilReadMask, stencilWriteMask, stencilRef;
        StencilOpDesc stencilBoth, stencilFront, stencilBack;
        int32_t gpuProgramID = -1;

        // Converts the serialized state; bound property names go into
        // `names`. `tags` are the pass's tags (the shadow-caster rule).
        void FromSerializedShaderState(const SerializedShaderState& state, const SerializedTagMap& tags, PropertyNamesSet& names);
    };
    // Reorders (pass, fail, zFail, comp) into (comp, pass, fail, zFail).
    void ConvertSerializedStencilOp(const SerializedStencilOp& op, ShaderState::StencilOpDesc& desc);

    class Pass
    {
    public:
        enum PassType : int32_t { kNormal = 0, kGrab = 2 };

        explicit Pass(PassType type);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        // Null when the pass cannot run on this device (a deferred pass
        // without deferred shading).
        static Pass* CreateFromSerializedPass(const SerializedPass& serialized);
        static Pass* CreateFromSerializedGrabPass(const SerializedPass& serialized);

        void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
        void Release();

        PassType GetType() const { return m_Type; }
        const core::string& GetName() const { return m_Name; }
        const dynamic_array<ShaderTagPair>& GetTags() const { return m_Tags; }
        ShaderTagID GetTag(ShaderTagID tag) const;
        const ShaderState& GetState() const { return m_State; }
        const PropertyNamesSet& GetPropertyNames() const { return m_PropertyNames; }
        FastPropertyName GetGrabTextureName() const { return m_GrabTextureName; }
        bool HasInstancingVariant() const { return m_HasInstancingVariant; }
        bool HasProceduralInstancingVariant() const { return m_HasProceduralInstancingVariant; }

    private:
        std::atomic<int32_t> m_RefCount;
        PassType m_Type;
        core::string m_Name;
        dynamic_array<ShaderTagPair> m_Tags;
        ShaderState m_State;
        PropertyNamesSet m_PropertyNames;
        FastPropertyName m_GrabTextureName;
        bool m_HasInstancingVariant = false;
        bool m_HasProceduralInstancingVariant = false;
    };

    class SubShader
    {
    public:
        struct PassData
        {
            Pass* pass;
            int32_t keywordRemap;
        };

        SubShader();
        ~SubShader();
        SubShader(const SubShader&) = delete;
        SubShader& operator=(const SubShader&) = delete;

        // Null when a UsePass finds nothing (the sub-shader is dropped).
        static SubShader* CreateFromSerializedSubShader(const SerializedSubShader& serialized,
            dynamic_array<PPtr<Shader> >& dependencies, bool isBaked);

        int GetPassCount() const { return int(m_Passes.size()); }
        Pass* GetPass(int index) const { return m_Passes[index].pass; }
        const PassData& GetPassData(int index) const { return m_Passes[index]; }
        const dynamic_array<ShaderTagPair>& GetTags() const { return m_Tags; }
        int32_t GetLOD() const { return m_LOD; }
        // Light-mode tag ID - 1 -> index of the first pass of that light
        // mode (-1 none).
        const dynamic_array<int16_t>& GetLightModeToPassIndexTable() const { return m_LightModeToPass; }
        void UpdateLightModeToPassIndexTable();
        // Appends the passes named `name` (case-insensitive, as authored
        // names are compared).
        void FindNamedPasses(const core::string& name, dynamic_array<Pass*>& out) const;

    private:
        void Append(Pass* pass, int32_t remap) { m_Passes.push_back(PassData{ pass, remap }); }

        dynamic_array<PassData> m_Passes;
        dynamic_array<ShaderTagPair> m_Tags;
        int32_t m_LOD = 0;
        dynamic_array<int16_t> m_LightModeToPass;
    };

    // What the device offers the builder. Main thread; tests set it.
    struct RuntimeShaderDeviceCaps
    {
        bool deferredShading = true;
    };
    void SetRuntimeShaderDeviceCaps(const RuntimeShaderDeviceCaps& caps);
    const RuntimeShaderDeviceCaps& GetRuntimeShaderDeviceCaps();
}
