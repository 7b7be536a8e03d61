#include "Runtime/Shaders/IntShader.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderBatcherSetup.h"
#include "Runtime/Shaders/ShaderRuntime.h"

#include <algorithm>
#include <climits>

namespace ZezadoDad
{
    IntShader::IntShader()
        : m_Name(kMemShader)
        , m_CustomEditorName(kMemShader)
        , m_FallbackName(kMemShader)
        , m_Dependencies(kMemShader)
        , m_DefaultProperties(kMemShader)
        , m_SubShaders(kMemShader)
        , m_RemovedSubShaders(kMemShader)
        , m_PropsAffectingStateBlocks(kMemShader)
        , m_RemapTables(kMemShader)
    {
    }

    IntShader::~IntShader()
    {
        for (SubShader*& sub : m_RemovedSubShaders)
            ZELTO_DELETE(sub, kMemShader);
        for (SubShader*& sub : m_SubShaders)
            ZELTO_DELETE(sub, kMemShader);
    }

    IntShader* IntShader::CreateFromSerializedShader(const SerializedShader& serialized,
        dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner)
    {
        if (!isBaked)
            dependencies.clear();
        IntShader* shader = CreateFromSerializedShader(serialized);
        for (const SerializedSubShader& sub : serialized.m_SubShaders)
            if (SubShader* built = SubShader::CreateFromSerializedSubShader(sub, dependencies, isBaked, owner, shader))
                shader->m_SubShaders.push_back(built);
        shader->ResolveFallback(serialized, owner, dependencies, isBaked);
        shader->LinkShader(serialized, dependencies, isBaked);
        return shader;
    }

    void IntShader::ResolveFallback(const SerializedShader& serialized, Shader* owner, dynamic_array<PPtr<Shader> >& dependencies, bool isBaked)
    {
        if (m_FallbackName.empty())
            return;
        Shader* fallback = FindZezadoDadShader(m_FallbackName, dependencies, isBaked);
        if (fallback == nullptr)
        {
            printf_console("Shader '%s': fallback shader '%s' not found\n", serialized.m_Name.c_str(), m_FallbackName.c_str());
            return;
        }
        IntShader* runtime = fallback->GetIntShader();
        if (runtime == nullptr || runtime == this)
        {
            printf_console("Shader '%s': failed to set fallback shader '%s'\n", serialized.m_Name.c_str(), m_FallbackName.c_str());
            return;
        }
        ShaderLocalKeywordMap& source = fallback->GetKeywordData().GetLocalMap();
        int direct = -1;
        if (owner != nullptr && owner != fallback)
            direct = CreateLocalKeywordRemap(source.GetRangeMask(), source, owner->GetKeywordData().GetLocalMap());
        dynamic_array<std::pair<int, int> > composed(kMemTempAlloc);
        for (int i = 0; i < runtime->GetSubShaderCount(); ++i)
        {
            SubShader* copy = SubShader::CreateFromSubShader(runtime->GetSubShader(i));
            for (int p = 0; p < copy->GetPassCount(); ++p)
            {
                SubShader::PassData& entry = copy->GetPassData(p);
                const int g = entry.keywordRemap;
                if (g == -1 || owner == nullptr)
                {
                    entry.keywordRemap = direct;
                    continue;
                }
                int made = -1;
                for (const auto& pair : composed)
                    if (pair.first == g)
                        made = pair.second;
                if (made == -1 && runtime->GetLocalKeywordRemapTable(g) != nullptr)
                {
                    // The fallback's table maps the pass's source numbering
                    // to the fallback's; the new one maps it on to ours by
                    // keyword name.
                    const int32_t* from = runtime->GetLocalKeywordRemapTable(g);
                    RemapTable table;
                    for (int k = 0; k < ShaderKeywordSet::kLocalKeywordCount; ++k)
                    {
                        table.entries[k] = -1;
                        if (from[k] < 0)
                            continue;
                        const char* name = source.GetName(from[k]);
                        if (name != nullptr)
                            table.entries[k] = owner->GetKeywordData().GetLocalMap().Find(name);
                    }
                    m_RemapTables.push_back(table);
                    made = int(m_RemapTables.size()) - 1;
                    composed.emplace_back(g, made);
                }
                entry.keywordRemap = made;
            }
            m_SubShaders.push_back(copy);
        }
    }

    void IntShader::LinkShader(const SerializedShader&, dynamic_array<PPtr<Shader> >& dependencies, bool isBaked)
    {
        for (const auto& dep : m_Dependencies)
            if (FindZezadoDadShader(dep.second, dependencies, isBaked) == nullptr)
                printf_console("Shader '%s': dependency '%s' shader '%s' not found\n", m_Name.c_str(), dep.first.c_str(), dep.second.c_str());
        DeleteUnsupportedSubShaders();
        for (SubShader* sub : m_SubShaders)
            for (int p = 0; p < sub->GetPassCount(); ++p)
                sub->GetPass(p)->GetState().FindPropsAffectingStateBlocks(m_DefaultProperties, m_PropsAffectingStateBlocks);
    }

    int IntShader::RemoveUnsupportedSubShaders()
    {
        for (int i = int(m_SubShaders.size()) - 1; i >= 0; --i)
        {
            if (m_SubShaders[size_t(i)]->IsSubShaderSupported(m_Name.c_str()))
                continue;
            m_RemovedSubShaders.push_back(m_SubShaders[size_t(i)]);
            m_SubShaders.erase(m_SubShaders.begin() + i);
        }
        return int(m_SubShaders.size());
    }

    void IntShader::DeleteUnsupportedSubShaders()
    {
        RemoveUnsupportedSubShaders();
        for (SubShader*& sub : m_RemovedSubShaders)
            ZELTO_DELETE(sub, kMemShader);
        m_RemovedSubShaders.clear();
    }

    int IntShader::CreateLocalKeywordRemap(const ShaderKeywordSet& set, ShaderLocalKeywordMap& source, ShaderLocalKeywordMap& owner)
    {
        RemapTable table;
        if (!owner.AddKeywordsFromOther(set, source, table.entries))
            return -1;
        m_RemapTables.push_back(table);
        return int(m_RemapTables.size()) - 1;
    }

    const int32_t* IntShader::GetLocalKeywordRemapTable(int index) const
    {
        return index >= 0 && size_t(index) < m_RemapTables.size() ? m_RemapTables[size_t(index)].entries : nullptr;
    }

    const int32_t* IntShader::GetLocalKeywordRemap(int subShaderIndex, int passIndex) const
    {
        if (subShaderIndex < 0 || subShaderIndex >= GetSubShaderCount())
            return nullptr;
        const SubShader& sub = *m_SubShaders[size_t(subShaderIndex)];
        if (passIndex < 0 || passIndex >= sub.GetPassCount())
            return nullptr;
        return GetLocalKeywordRemapTable(sub.GetPassData(passIndex).keywordRemap);
    }

    void IntShader::CreateStateBlocksForKey(uint32_t key, const ShaderPropertySheet* local, const ShaderPropertySheet* global)
    {
        for (SubShader* sub : m_SubShaders)
            for (int p = 0; p < sub->GetPassCount(); ++p)
                if (sub->GetPass(p)->GetType() == Pass::kNormal)
                    sub->GetPass(p)->GetState().AddDeviceStates(key, local, global);
    }

    int IntShader::GetRenderQueue(int subShaderIndex) const
    {
        if (subShaderIndex >= 0 && subShaderIndex < GetSubShaderCount() && m_SubShaders[size_t(subShaderIndex)]->GetQueue() != -1)
            return m_SubShaders[size_t(subShaderIndex)]->GetQueue();
        return m_Queue;
    }

    ShaderTagID IntShader::GetTag(ShaderTagID name, bool activeSubShaderOnly) const
    {
        if (activeSubShaderOnly)
            return m_ActiveSubShader >= 0 && m_ActiveSubShader < GetSubShaderCount() ? m_SubShaders[size_t(m_ActiveSubShader)]->GetTag(name) : ShaderTagID();
        for (SubShader* sub : m_SubShaders)
        {
            const ShaderTagID value = sub->GetTag(name);
            if (value.IsValid())
                return value;
        }
        return ShaderTagID();
    }

    namespace
    {
        void SplitNames(const core::string& text, dynamic_array<core::string>& out)
        {
            size_t start = 0;
            while (start <= text.size())
            {
                size_t end = text.find(',', start);
                if (end == core::string::npos)
                    end = text.size();
                if (end > start)
                    out.push_back(text.substr(start, end - start));
                start = end + 1;
            }
        }

        bool IsEligible(const SubShader& sub, int lodLimit, const dynamic_array<core::string>& pipelines)
        {
            if (sub.GetPassCount() == 0 || sub.GetLOD() > lodLimit)
                return false;
            const ShaderTagID tag = sub.GetTag(shadertag::kRenderPipeline);
            if (!tag.IsValid())
                return true;
            dynamic_array<core::string> items(kMemTempAlloc);
            SplitNames(shadertag::GetShaderTagName(tag), items);
            if (items.empty())
                return true;
            for (const core::string& item : items)
                for (const core::string& p : pipelines)
                    if (item == p)
                        return true;
            return false;
        }
    }

    void IntShader::PostLoad(Shader* shader)
    {
        m_LitPath = false;
        for (SubShader* sub : m_SubShaders)
        {
            sub->PostLoad(shader);
            m_LitPath = m_LitPath || sub->IsLitPath();
        }
        const int lodLimit = m_MaximumLOD == -1 ? g_GlobalMaximumShaderLOD : m_MaximumLOD;
        m_ActiveSubShader = -1;
        dynamic_array<core::string> pipelines(kMemTempAlloc);
        SplitNames(GlobalRenderPipeline(), pipelines);
        for (int slot = 0; slot < kRenderPathCount; ++slot)
        {
            m_RenderPathSubShader[slot] = -1;
            for (int i = 0; i < GetSubShaderCount(); ++i)
            {
                const SubShader& sub = *m_SubShaders[size_t(i)];
                if (!IsEligible(sub, lodLimit, pipelines))
                    continue;
                if (m_ActiveSubShader == -1)
                    m_ActiveSubShader = i;
                if ((sub.GetRenderPathMask() & (1u << slot)) != 0)
                {
                    m_RenderPathSubShader[slot] = i;
                    break;
                }
            }
        }
        // A later path is served only by a sub-shader no earlier path
        // already found an earlier one for.
        for (int slot = 2; slot < kRenderPathCount; ++slot)
        {
            if (m_RenderPathSubShader[slot] == -1)
                continue;
            for (int earlier = 0; earlier < slot; ++earlier)
                if (m_RenderPathSubShader[earlier] != -1 && m_RenderPathSubShader[earlier] < m_RenderPathSubShader[slot])
                {
                    m_RenderPathSubShader[slot] = -1;
                    break;
                }
        }
        if (m_ActiveSubShader == -1)
            m_ActiveSubShader = 0;
        m_Queue = 2000;
        m_IgnoreProjector = false;
        m_DisableBatching = 0;
        if (m_ActiveSubShader < GetSubShaderCount())
        {
            const SubShader& active = *m_SubShaders[size_t(m_ActiveSubShader)];
            const ShaderTagID queue = active.GetTag(shadertag::kQueue);
            if (queue.IsValid())
            {
                const core::string text = shadertag::GetShaderTagName(queue);
                int parsed = 2000;
                if (ParseQueueAndOffset(text.c_str(), parsed))
                    m_Queue = parsed;
                else
                    DebugStringToFileFormatted(kError, __FILE__, __LINE__, shader != nullptr ? shader->GetInstanceID() : 0,
                        "Shader %s uses undefined Queue: '%s'", shader != nullptr ? shader->GetName() : "Unknown", text.c_str());
            }
            m_IgnoreProjector = active.GetTag(shadertag::kIgnoreProjector) == shadertag::kTrue;
            const ShaderTagID batching = active.GetTag(shadertag::kDisableBatching);
            m_DisableBatching = batching == shadertag::kTrue ? 1 : batching == shadertag::kLodFading ? 2 : 0;
        }
    }

    IntShader* IntShader::CreateFromSerializedShader(const SerializedShader& serialized)
    {
        IntShader* shader = ZELTO_NEW(IntShader, kMemShader)();
        if (serialized.m_FallbackName != serialized.m_Name)
            shader->m_FallbackName = serialized.m_FallbackName;
        shader->m_Name = serialized.m_Name;
        shader->m_CustomEditorName = serialized.m_CustomEditorName;
        for (const SerializedShaderDependency& dep : serialized.m_Dependencies)
            shader->m_Dependencies.emplace_back(dep.from, dep.to);
        BuildDefaultProperties(serialized.m_PropInfo.m_Props, shader->m_DefaultProperties);
        return shader;
    }

    void IntShader::BuildDefaultProperties(const dynamic_array<SerializedProperty>& props, ShaderPropertySheet& sheet)
    {
        sheet.Clear(false);
        for (const SerializedProperty& prop : props)
        {
            const FastPropertyName name(prop.m_Name.c_str());
            const bool gammaFlag = (prop.m_Flags & SerializedProperty::kFlagGammaColor) != 0;
            const Vector4f value(prop.m_DefValue[0], prop.m_DefValue[1], prop.m_DefValue[2], prop.m_DefValue[3]);
            switch (prop.m_Type)
            {
                case SerializedProperty::kColor:
                {
                    const bool hdr = (prop.m_Flags & SerializedProperty::kFlagHDR) != 0;
                    const bool gamma = hdr ? gammaFlag : true;
                    sheet.SetVector(name, value, gamma ? ShaderPropertySheet::kSetGammaColor : 0);
                    break;
                }
                case SerializedProperty::kVector:
                    sheet.SetVector(name, value, gammaFlag ? ShaderPropertySheet::kSetGammaColor : 0);
                    break;
                case SerializedProperty::kFloat:
                case SerializedProperty::kRange:
                    sheet.SetFloat(name, prop.m_DefValue[0], gammaFlag ? ShaderPropertySheet::kSetGammaColor : 0);
                    break;
                case SerializedProperty::kTexture:
                {
                    FastTexturePropertyName texName(name);
                    sheet.AddTextureFromInfo(texName, TextureDimension(prop.m_DefTexture.m_TexDim),
                        FastPropertyName(prop.m_DefTexture.m_DefaultName.c_str()));
                    break;
                }
                default:
                    break;
            }
        }
    }
}

ZezadoDad::IntShader* ShaderFromSerializedShader(const ZezadoDad::SerializedShader& serialized,
    dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner)
{
    ZezadoDad::IntShader* shader = ZezadoDad::IntShader::CreateFromSerializedShader(serialized, dependencies, isBaked, owner);
    if (shader->GetSubShaderCount() > 0)
        return shader;
    if (!serialized.m_DisableNoSubshadersMessage)
        printf_console("ERROR: Shader %s shader is not supported on this GPU (none of subshaders/fallbacks are suitable)\n", serialized.m_Name.c_str());
    ZELTO_DELETE(shader, kMemShader);
    return nullptr;
}

namespace
{
    ZezadoDad::IntShader* BuildFromParsedForm(Shader& shader)
    {
        ZezadoDad::SerializedShader* parsed = shader.GetParsedForm();
        return parsed != nullptr ? ShaderFromSerializedShader(*parsed, shader.GetDependencies(), shader.IsBaked(), &shader) : nullptr;
    }

    void DestroyRuntimeForm(ZezadoDad::IntShader* shader)
    {
        ZELTO_DELETE(shader, kMemShader);
    }

    void PostLoadRuntimeForm(ZezadoDad::IntShader& intShader, Shader& shader)
    {
        intShader.PostLoad(&shader);
        // The sub-programs exist now: decide what the batcher can draw.
        SetupShaderBatcherLayout(intShader, shader);
    }

    int RemoveUnsupported(ZezadoDad::IntShader& intShader)
    {
        return intShader.RemoveUnsupportedSubShaders();
    }

    ZezadoDad::Pass* FindShadowCasterPass(ZezadoDad::IntShader& intShader, int& passIndex, int& subShaderIndex)
    {
        for (int s = 0; s < intShader.GetSubShaderCount(); ++s)
        {
            const ZezadoDad::SubShader& sub = intShader.GetSubShader(s);
            for (int p = 0; p < sub.GetPassCount(); ++p)
                if (sub.GetPass(p)->GetTag(shadertag::kLightMode) == shadertag::kShadowCaster)
                {
                    passIndex = p;
                    subShaderIndex = s;
                    return sub.GetPass(p);
                }
        }
        passIndex = 0;
        subShaderIndex = 0;
        return nullptr;
    }

    // Shaders loaded after start-up get their runtime form from this
    // builder; clean-up takes it out again unless something else replaced
    // it meanwhile.
    void InstallBuilder(void*) { Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks()); }
    void RemoveBuilder(void*)
    {
        if (Shader::GetRuntimeFormHooks().build == &BuildFromParsedForm)
            Shader::SetRuntimeFormHooks(Shader::RuntimeFormHooks());
    }
    RegisterRuntimeInitializeAndCleanup s_InstallBuilder(&InstallBuilder, &RemoveBuilder, 0);
}

Shader::RuntimeFormHooks GetRuntimeShaderBuilderHooks()
{
    Shader::RuntimeFormHooks hooks;
    hooks.build = &BuildFromParsedForm;
    hooks.destroy = &DestroyRuntimeForm;
    hooks.postLoad = &PostLoadRuntimeForm;
    hooks.removeUnsupportedSubShaders = &RemoveUnsupported;
    hooks.findShadowCasterPass = &FindShadowCasterPass;
    hooks.resetCachedMaterialData = &Material::ResetAllCachedMaterialData;
    return hooks;
}
