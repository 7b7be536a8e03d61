#include "Runtime/Shaders/IntShaderTree.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include <algorithm>
#include <strings.h>

namespace ZezadoDad
{
    namespace
    {
        RuntimeShaderDeviceCaps s_Caps;

        const ShaderTagID kSRPDefaultUnlit = shadertag::kPassLightModeTagNameIDs[kPassSRPDefaultUnlit];
        const ShaderTagID kDeferred = shadertag::kPassLightModeTagNameIDs[kPassDeferred];

        void CopySortedTags(const SerializedTagMap& source, dynamic_array<ShaderTagPair>& tags)
        {
            tags.assign(source.tags.begin(), source.tags.end());
            std::stable_sort(tags.begin(), tags.end(), [](const ShaderTagPair& a, const ShaderTagPair& b) { return a.name < b.name; });
            tags.erase(std::unique(tags.begin(), tags.end(), [](const ShaderTagPair& a, const ShaderTagPair& b) { return a.name == b.name; }), tags.end());
        }

        FloatVal Take(const SerializedShaderFloatValue& v, PropertyNamesSet& names)
        {
            if (v.name.IsValid() && !v.name.IsBuiltin())
                names.insert(v.name.index);
            return FloatVal::From(v);
        }
    }

    void SetRuntimeShaderDeviceCaps(const RuntimeShaderDeviceCaps& caps) { s_Caps = caps; }
    const RuntimeShaderDeviceCaps& GetRuntimeShaderDeviceCaps() { return s_Caps; }

    void ConvertSerializedStencilOp(const SerializedStencilOp& op, ShaderState::StencilOpDesc& desc)
    {
        desc.comp = FloatVal::From(op.comp);
        desc.pass = FloatVal::From(op.pass);
        desc.fail = FloatVal::From(op.fail);
        desc.zFail = FloatVal::From(op.zFail);
    }

    void ShaderState::FromSerializedShaderState(const SerializedShaderState& s, const SerializedTagMap& tags, PropertyNamesSet& names)
    {
        cull = Take(s.culling, names);
        biasUnits = Take(s.offsetUnits, names);
        slopeBias = Take(s.offsetFactor, names);
        depthClip = Take(s.zClip, names);
        separateBlend = s.rtSeparateBlend;
        const int targets = s.rtSeparateBlend ? SerializedShaderState::kRenderTargetCount : 1;
        for (int i = 0; i < targets; ++i)
        {
            const SerializedShaderRTBlendState& b = s.rtBlend[i];
            blend[i] = Blend{ Take(b.srcBlend, names), Take(b.destBlend, names), Take(b.srcBlendAlpha, names),
                Take(b.destBlendAlpha, names), Take(b.blendOp, names), Take(b.blendOpAlpha, names), Take(b.colMask, names) };
        }
        alphaToMask = Take(s.alphaToMask, names);
        depthTest = Take(s.zTest, names);
        depthWrite = Take(s.zWrite, names);
        stencilRef = Take(s.stencilRef, names);
        stencilReadMask = Take(s.stencilReadMask, names);
        stencilWriteMask = Take(s.stencilWriteMask, names);
        ConvertSerializedStencilOp(s.stencilOp, stencilBoth);
        ConvertSerializedStencilOp(s.stencilOpFront, stencilFront);
        ConvertSerializedStencilOp(s.stencilOpBack, stencilBack);
        gpuProgramID = s.gpuProgramID;
        // Shadow casters authored with the fixed default bias get none: the
        // shadow pass applies its own.
        if (!s.offsetFactor.name.IsValid() && !s.offsetUnits.name.IsValid() && s.offsetFactor.val == 1.0f
            && s.offsetUnits.val == 1.0f && tags.Get(shadertag::kLightMode) == shadertag::kShadowCaster)
        {
            biasUnits.val = 0.0f;
            slopeBias.val = 0.0f;
        }
    }

    Pass::Pass(PassType type)
        : m_RefCount(1)
        , m_Type(type)
        , m_Name(kMemShader)
        , m_Tags(kMemShader)
    {
    }

    Pass::~Pass() = default;

    void Pass::Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            Pass* self = this;
            ZELTO_DELETE(self, kMemShader);
        }
    }

    ShaderTagID Pass::GetTag(ShaderTagID tag) const
    {
        for (const ShaderTagPair& p : m_Tags)
            if (p.name == tag)
                return p.value;
        return ShaderTagID();
    }

    Pass* Pass::CreateFromSerializedPass(const SerializedPass& serialized)
    {
        const SerializedShaderState& state = serialized.m_State;
        if (!s_Caps.deferredShading && state.m_Tags.Get(shadertag::kLightMode) == kDeferred)
            return nullptr;
        Pass* pass = ZELTO_NEW(Pass, kMemShader)(kNormal);
        pass->m_State.FromSerializedShaderState(state, state.m_Tags, pass->m_PropertyNames);
        CopySortedTags(state.m_Tags, pass->m_Tags);
        if (state.lighting && !pass->GetTag(shadertag::kLightMode).IsValid())
        {
            const ShaderTagPair vertex{ shadertag::kLightMode, shadertag::kVertex };
            pass->m_Tags.insert(std::lower_bound(pass->m_Tags.begin(), pass->m_Tags.end(), vertex,
                [](const ShaderTagPair& a, const ShaderTagPair& b) { return a.name < b.name; }), vertex);
        }
        pass->m_HasInstancingVariant = serialized.m_HasInstancingVariant;
        pass->m_HasProceduralInstancingVariant = serialized.m_HasProceduralInstancingVariant;
        pass->m_Name = state.m_Name;
        return pass;
    }

    Pass* Pass::CreateFromSerializedGrabPass(const SerializedPass& serialized)
    {
        Pass* pass = ZELTO_NEW(Pass, kMemShader)(kGrab);
        pass->m_Name = serialized.m_Name;
        CopySortedTags(serialized.m_Tags, pass->m_Tags);
        if (!serialized.m_TextureName.empty())
            pass->m_GrabTextureName = FastPropertyName(serialized.m_TextureName.c_str());
        return pass;
    }

    SubShader::SubShader()
        : m_Passes(kMemShader)
        , m_Tags(kMemShader)
        , m_LightModeToPass(kMemShader)
    {
    }

    SubShader::~SubShader()
    {
        for (PassData& p : m_Passes)
            p.pass->Release();
    }

    void SubShader::FindNamedPasses(const core::string& name, dynamic_array<Pass*>& out) const
    {
        for (const PassData& p : m_Passes)
            if (strcasecmp(p.pass->GetName().c_str(), name.c_str()) == 0)
                out.push_back(p.pass);
    }

    SubShader* SubShader::CreateFromSerializedSubShader(const SerializedSubShader& serialized,
        dynamic_array<PPtr<Shader> >& dependencies, bool isBaked)
    {
        SubShader* sub = ZELTO_NEW(SubShader, kMemShader)();
        sub->m_Passes.reserve(serialized.m_Passes.size());
        for (const SerializedPass& sp : serialized.m_Passes)
        {
            switch (sp.m_Type)
            {
                case SerializedPass::kPassNormal:
                    if (Pass* pass = Pass::CreateFromSerializedPass(sp))
                        sub->Append(pass, -1);
                    break;
                case SerializedPass::kPassGrab:
                    sub->Append(Pass::CreateFromSerializedGrabPass(sp), -1);
                    break;
                case SerializedPass::kPassUse:
                {
                    const size_t slash = sp.m_UseName.rfind('/');
                    size_t appended = 0;
                    if (slash != core::string::npos && slash != 0)
                    {
                        core::string shaderName(sp.m_UseName.substr(0, std::min<size_t>(slash, 255)));
                        const core::string passName(sp.m_UseName.substr(slash + 1));
                        Shader* found = FindZezadoDadShader(shaderName, dependencies, isBaked);
                        IntShader* runtime = found != nullptr ? found->GetIntShader() : nullptr;
                        if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
                        {
                            dynamic_array<Pass*> passes(kMemTempAlloc);
                            runtime->GetSubShader(0).FindNamedPasses(passName, passes);
                            for (Pass* pass : passes)
                            {
                                pass->AddRef();
                                sub->Append(pass, -1);
                            }
                            appended = passes.size();
                        }
                    }
                    if (appended == 0)
                    {
                        ZELTO_DELETE(sub, kMemShader);
                        return nullptr;
                    }
                    break;
                }
                default:
                    break;
            }
        }
        CopySortedTags(serialized.m_Tags, sub->m_Tags);
        sub->m_LOD = serialized.m_LOD;
        sub->UpdateLightModeToPassIndexTable();
        return sub;
    }

    void SubShader::UpdateLightModeToPassIndexTable()
    {
        m_LightModeToPass.clear();
        if (m_Passes.empty())
            return;
        int32_t maxID = 0;
        for (const PassData& p : m_Passes)
        {
            const ShaderTagID mode = p.pass->GetTag(shadertag::kLightMode);
            maxID = std::max(maxID, mode.IsValid() ? mode.id : kSRPDefaultUnlit.id);
        }
        if (maxID == 0)
            return;
        m_LightModeToPass.resize_initialized(size_t(maxID), int16_t(-1));
        for (int i = int(m_Passes.size()) - 1; i >= 0; --i)
        {
            const ShaderTagID mode = m_Passes[i].pass->GetTag(shadertag::kLightMode);
            const int32_t id = mode.IsValid() ? mode.id : kSRPDefaultUnlit.id;
            if (id >= 1)
                m_LightModeToPass[size_t(id - 1)] = int16_t(i);
            else
                WarningStringMsg("Pass '%s' has unknown LightMode\n", m_Passes[i].pass->GetName().c_str());
        }
    }
}
