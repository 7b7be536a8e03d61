#include "Runtime/Shaders/IntShaderTree.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderProgram.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ZezadoDad
{
    namespace
    {
        RuntimeShaderDeviceCaps s_Caps;

        const ShaderTagID kSRPDefaultUnlit = shadertag::kPassLightModeTagNameIDs[kPassSRPDefaultUnlit];
        const ShaderTagID kDeferred = shadertag::kPassLightModeTagNameIDs[kPassDeferred];
        // Render-path slot of each light mode (6: none).
        const int kPassLightModeToRenderPath[kShaderPassTypeCount] = { 6, 0, 1, 1, 2, 2, 3, 3, 6, 6, 4, 6, 5, 6, 6 };

        core::string Upper(const char* text)
        {
            core::string out(text != nullptr ? text : "", kMemTempAlloc);
            for (char& c : out)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            return out;
        }

        bool UpperContains(ShaderTagID value, const char* needle)
        {
            if (!value.IsValid())
                return false;
            return Upper(shadertag::GetShaderTagName(value).c_str()).find(needle) != core::string::npos;
        }

        ShaderTagID FindTag(const dynamic_array<ShaderTagPair>& tags, ShaderTagID tag)
        {
            for (const ShaderTagPair& p : tags)
                if (p.name == tag)
                    return p.value;
            return ShaderTagID();
        }

        void CopySortedTags(const SerializedTagMap& source, dynamic_array<ShaderTagPair>& tags)
        {
            tags.assign(source.tags.begin(), source.tags.end());
            std::stable_sort(tags.begin(), tags.end(), [](const ShaderTagPair& a, const ShaderTagPair& b) { return a.name < b.name; });
            tags.erase(std::unique(tags.begin(), tags.end(), [](const ShaderTagPair& a, const ShaderTagPair& b) { return a.name == b.name; }), tags.end());
        }

    }

    void SetRuntimeShaderDeviceCaps(const RuntimeShaderDeviceCaps& caps) { s_Caps = caps; }
    const RuntimeShaderDeviceCaps& GetRuntimeShaderDeviceCaps() { return s_Caps; }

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

    ShaderKeywordSet Pass::GetAllVariantKeywords() const
    {
        ShaderKeywordSet all;
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
            if (const Program* p = m_State.GetProgram(ShaderType(stage)))
                for (int i = 0; i < p->GetSubProgramCount(); ++i)
                    all |= p->GetVariantKeywords(i);
        return all;
    }

    void Pass::SetupPassOptions()
    {
        m_State.lightMode = ComputeShaderPassType(kPassAlways, m_Tags.begin(), m_Tags.end());
        m_Options = 0;
        if (UpperContains(GetTag(shadertag::kRequireOptions), "SOFTVEGETATION"))
            m_Options |= kSoftVegetation;
        if (UpperContains(GetTag(shadertag::kPassFlags), "ONLYDIRECTIONAL"))
            m_Options |= kOnlyDirectional;
    }

    bool Pass::IsPassSupported(const char* shaderName) const
    {
        if (m_Type == kGrab)
            return true;
        if (m_Type == kUse)
            return false;
        const bool vertex = m_State.GetProgram(kShaderVertex) != nullptr;
        const bool fragment = m_State.GetProgram(kShaderFragment) != nullptr;
        const bool rayTracing = m_State.GetProgram(kShaderRayTracing) != nullptr;
        if ((!vertex && !rayTracing) || (!fragment && !rayTracing))
            return false;
        if (rayTracing && (vertex || fragment))
        {
            printf_console("WARNING: Shader Unsupported: '%s' - Pass '%s' has both vertex/fragment shaders and ray tracing shaders.\n", shaderName,
                m_Name.c_str());
            return false;
        }
        return m_State.IsShaderStateSupported();
    }

    ShaderTagID Pass::GetTag(ShaderTagID tag) const
    {
        for (const ShaderTagPair& p : m_Tags)
            if (p.name == tag)
                return p.value;
        return ShaderTagID();
    }

    Pass* Pass::CreateFromSerializedPass(const SerializedPass& serialized, Shader* owner)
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
        pass->SetupPassOptions();
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
        {
            if ((serialized.m_ProgramMask & (1u << stage)) == 0)
                continue;
            Program* program = Program::CreateFromSerializedProgram(serialized.m_Programs[stage], ShaderType(stage), state.gpuProgramID,
                &pass->m_PropertyNames, owner);
            pass->m_State.SetProgram(ShaderType(stage), program, owner);
            program->Release();
        }
        pass->m_State.RemoveUnsupportedPrograms(owner);
        return pass;
    }

    Pass* Pass::CreateFromSerializedGrabPass(const SerializedPass& serialized)
    {
        Pass* pass = ZELTO_NEW(Pass, kMemShader)(kGrab);
        pass->m_Name = serialized.m_Name;
        CopySortedTags(serialized.m_Tags, pass->m_Tags);
        if (!serialized.m_TextureName.empty())
            pass->m_GrabTextureName = FastPropertyName(serialized.m_TextureName.c_str());
        pass->SetupPassOptions();
        return pass;
    }

    SubShader::SubShader()
        : m_Passes(kMemShader)
        , m_Tags(kMemShader)
        , m_LightModeToPass(kMemShader)
    {
    }

    SubShader::SubShader(const SubShader& other)
        : m_Passes(kMemShader)
        , m_Tags(kMemShader)
        , m_LightModeToPass(kMemShader)
        , m_LOD(other.m_LOD)
        , m_RenderPathMask(other.m_RenderPathMask)
        , m_HasForwardAdd(other.m_HasForwardAdd)
        , m_ForwardBaseOnlyDirectional(other.m_ForwardBaseOnlyDirectional)
        , m_FullForwardShadows(other.m_FullForwardShadows)
        , m_LitPath(other.m_LitPath)
        , m_CastsShadows(other.m_CastsShadows)
        , m_ShadowCasterPass(other.m_ShadowCasterPass)
        , m_Queue(other.m_Queue)
    {
        m_Passes.assign(other.m_Passes.begin(), other.m_Passes.end());
        m_LightModeToPass.assign(other.m_LightModeToPass.begin(), other.m_LightModeToPass.end());
        m_Tags.assign(other.m_Tags.begin(), other.m_Tags.end());
        for (PassData& p : m_Passes)
            p.pass->AddRef();
    }

    SubShader* SubShader::CreateFromSubShader(const SubShader& other)
    {
        return ZELTO_NEW(SubShader, kMemShader)(other);
    }

    ShaderTagID SubShader::GetTag(ShaderTagID tag) const
    {
        return FindTag(m_Tags, tag);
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
        dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner, IntShader* ownerRuntime)
    {
        SubShader* sub = ZELTO_NEW(SubShader, kMemShader)();
        sub->m_Passes.reserve(serialized.m_Passes.size());
        for (const SerializedPass& sp : serialized.m_Passes)
        {
            switch (sp.m_Type)
            {
                case SerializedPass::kPassNormal:
                    if (Pass* pass = Pass::CreateFromSerializedPass(sp, owner))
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
                                int32_t remap = -1;
                                // The pass's variants number local keywords
                                // as the shader it comes from does.
                                if (ownerRuntime != nullptr && owner != nullptr && found != owner)
                                    remap = ownerRuntime->CreateLocalKeywordRemap(pass->GetAllVariantKeywords(), found->GetKeywordData().GetLocalMap(),
                                        owner->GetKeywordData().GetLocalMap());
                                sub->Append(pass, remap);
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

namespace ZezadoDad
{
    bool ParseQueueAndOffset(const char* text, int& queue)
    {
        static const struct { const char* name; int value; } kQueues[] = {
            { "BACKGROUND", 1000 }, { "GEOMETRY", 2000 }, { "ALPHATEST", 2450 }, { "TRANSPARENT", 3000 }, { "OVERLAY", 4000 },
        };
        const core::string upper = Upper(text);
        for (const auto& q : kQueues)
        {
            const size_t n = std::strlen(q.name);
            if (std::strncmp(upper.c_str(), q.name, n) != 0)
                continue;
            if (upper.size() == n)
            {
                queue = q.value;
                return true;
            }
            const char* rest = upper.c_str() + n;
            char* end = nullptr;
            errno = 0;
            const long offset = std::strtol(rest, &end, 10);
            if (end == rest)
                return false;
            // Offsets beyond the int range are refused rather than wrapped.
            if (errno == ERANGE || offset > INT32_MAX - q.value || offset < INT32_MIN + q.value)
                return false;
            queue = q.value + int(offset);
            return true;
        }
        return false;
    }

    bool SubShader::IsSubShaderSupported(const char* shaderName)
    {
        bool supported = !m_Passes.empty();
        bool removed = false;
        uint32_t removedModes = 0;
        uint32_t removedSlots = 0;
        for (size_t i = 0; supported && i < m_Passes.size();)
        {
            Pass* pass = m_Passes[i].pass;
            pass->SetupPassOptions();
            if (pass->IsPassSupported(shaderName))
            {
                ++i;
                continue;
            }
            const ShaderTagID mode = pass->GetTag(shadertag::kLightMode);
            if (!mode.IsValid() || mode == shadertag::kVertex || mode == shadertag::kVertexLM || mode == shadertag::kVertexLMRGBM)
                return false;
            const ShaderPassType type = pass->GetLightMode();
            removedModes |= 1u << type;
            if (kPassLightModeToRenderPath[type] != 6)
                removedSlots |= 1u << kPassLightModeToRenderPath[type];
            pass->Release();
            m_Passes.erase(m_Passes.begin() + i);
            removed = true;
        }
        if (supported && removed && !m_Passes.empty())
        {
            for (size_t i = 0; i < m_Passes.size();)
            {
                const ShaderPassType type = m_Passes[i].pass->GetLightMode();
                const int slot = kPassLightModeToRenderPath[type];
                if ((removedModes & (1u << type)) != 0 || (slot != 6 && (removedSlots & (1u << slot)) != 0))
                {
                    m_Passes[i].pass->Release();
                    m_Passes.erase(m_Passes.begin() + i);
                }
                else
                    ++i;
            }
        }
        if (removed)
        {
            UpdateLightModeToPassIndexTable();
            const int32_t id = shadertag::kPassLightModeTagNameIDs[kPassShadowCaster].id;
            m_ShadowCasterPass = id >= 1 && size_t(id) <= m_LightModeToPass.size() ? m_LightModeToPass[size_t(id - 1)] : -1;
        }
        if (m_Passes.size() == 1 && m_Passes[0].pass->GetType() == Pass::kGrab)
        {
            m_Passes[0].pass->Release();
            m_Passes.clear();
        }
        if (m_Passes.empty())
        {
            printf_console("WARNING: Shader Unsupported: '%s' - All passes removed\n", shaderName);
            printf_console("WARNING: Shader Did you use #pragma only_renderers and omit this platform?\n");
            return false;
        }
        return true;
    }

    void SubShader::PostLoad(Shader* shader)
    {
        m_RenderPathMask = 0;
        m_FullForwardShadows = false;
        m_LitPath = false;
        m_HasForwardAdd = false;
        m_ForwardBaseOnlyDirectional = false;
        bool hasAlways = false;
        for (const PassData& p : m_Passes)
        {
            const ShaderPassType type = p.pass->GetLightMode();
            const int slot = kPassLightModeToRenderPath[type];
            if (slot != 6)
                m_RenderPathMask |= 1u << slot;
            if ((m_RenderPathMask & 13u) != 0)
                m_LitPath = true;
            if (type == kPassAlways)
                hasAlways = true;
            if (type == kPassForwardBase && (p.pass->GetOptions() & Pass::kOnlyDirectional) != 0)
                m_ForwardBaseOnlyDirectional = true;
            if (type == kPassForwardAdd)
            {
                m_HasForwardAdd = true;
                if (p.pass->GetState().GetSupportsFullForwardShadows() || p.pass->GetTag(shadertag::kShadowSupport).IsValid())
                    m_FullForwardShadows = true;
            }
        }
        if (m_RenderPathMask == 0 && hasAlways)
            m_RenderPathMask = 5;
        m_ShadowCasterPass = -1;
        for (size_t i = 0; i < m_Passes.size(); ++i)
            if (m_Passes[i].pass->GetTag(shadertag::kLightMode) == shadertag::kShadowCaster)
            {
                m_ShadowCasterPass = int32_t(i);
                break;
            }
        m_CastsShadows = GetTag(shadertag::kForceNoShadowCasting) != shadertag::kTrue;
        m_Queue = -1;
        const ShaderTagID queue = GetTag(shadertag::kQueue);
        if (queue.IsValid())
        {
            const core::string text = shadertag::GetShaderTagName(queue);
            if (!ParseQueueAndOffset(text.c_str(), m_Queue))
                DebugStringToFileFormatted(kError, __FILE__, __LINE__, shader != nullptr ? shader->GetInstanceID() : 0, "Shader %s uses undefined Queue: '%s'",
                    shader != nullptr ? shader->GetName() : "Unknown", text.c_str());
        }
    }
}
