/*
 * Manages the life of a shader's runtime form, which is built from the parsed form through a table
 * of hooks and replaced by a shared default form when building yields nothing. Loading runs
 * AwakeFromLoadThreaded, which marks the build as pending, then AwakeFromLoad, which builds, drops
 * the parsed source data and looks up the shadow caster pass. m_UsesDefault and s_DefaultIntShader
 * together decide whether a shader may free the form it points to. Shaders whose render states
 * turn out unsupported are queued by instance ID under a mutex and dealt with later by
 * HandleShadersWithErrors.
 */
#include "Runtime/Shaders/Shader.h"

#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Threads/Mutex.h"

#include <utility>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Shader)
ZELTO_REGISTER_CLASS(Shader, "Shader", "", 48, kTypeIsSealed)

Shader* Shader::s_DefaultShader = nullptr;
// Shared by the shaders that have m_UsesDefault set, so no single one of them may free it.
ZezadoDad::IntShader* Shader::s_DefaultIntShader = nullptr;
Shader* Shader::s_ClearShader = nullptr;

namespace
{
    // The hooks other than build are tested for null before use, as is build itself; a null hook
    // means its step is skipped.
    Shader::RuntimeFormHooks s_Hooks;

    // Guards the list below; taken by render-state application on any
    // thread, so nothing but the list itself is touched under it.
    Mutex g_GlobalShaderErrorsMutex;
    // Null means nothing is pending. The list is allocated on the first mark and handed over whole
    // to HandleShadersWithErrors.
    dynamic_array<int32_t>* s_ShadersWithUnsupportedStates = nullptr;

    void ResetCachedMaterialData(Shader* shader)
    {
        if (s_Hooks.resetCachedMaterialData != nullptr)
            s_Hooks.resetCachedMaterialData(shader);
    }
}

void Shader::SetRuntimeFormHooks(const RuntimeFormHooks& hooks)
{
    s_Hooks = hooks;
}

const Shader::RuntimeFormHooks& Shader::GetRuntimeFormHooks()
{
    return s_Hooks;
}

// Clears the other hooks as well, so hooks set earlier through SetRuntimeFormHooks are lost.
void Shader::SetRuntimeFormBuilder(RuntimeFormBuilder builder)
{
    s_Hooks = RuntimeFormHooks();
    s_Hooks.build = builder;
}

Shader::Shader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_IntShader(nullptr)
    , m_UsesDefault(true)
    , m_ShadowCasterPass(nullptr)
    , m_ShadowCasterPassIndex(0)
    , m_ShadowCasterSubShaderIndex(0)
    , m_ShaderName(kMemShader)
    , m_Dependencies(kMemShader)
    , m_ShaderIsBaked(false)
    , m_PendingCreate(false)
    , m_ParsedForm(ZELTO_NEW(ZezadoDad::SerializedShader, kMemShader)())
    , m_PropInfoCopy(kMemShader)
    , m_KeywordData(GetDefaultGlobalKeywordMap())
{
    if (s_DefaultIntShader == nullptr)
        InitShaderRuntime();
    // A shader being loaded has no data yet; CreateAndPostLoad does this step for it once the data
    // is there.
    if (mode != kObjectCreationLoading)
        PostLoad();
}

Shader::~Shader()
{
    // Clearing the cached pointers makes GetDefault and GetScreenClearShader fetch the resource
    // again instead of returning a destroyed object.
    if (s_DefaultShader == this)
        s_DefaultShader = nullptr;
    if (s_ClearShader == this)
        s_ClearShader = nullptr;
    // The runtime form is freed by MainThreadCleanup; one still held here
    // (an object never cleaned up) is freed rather than leaked, unless it
    // is the shared default.
    FreeRuntimeForm();
}

const char* Shader::GetScriptClassName() const
{
    // The parsed form is dropped after the build, and from then on m_ShaderName, copied from it,
    // supplies the name.
    if (m_ParsedForm != nullptr && !m_ParsedForm->m_Name.empty())
        return m_ParsedForm->m_Name.c_str();
    return m_ShaderName.c_str();
}

void Shader::SetName(const char* name)
{
    m_ShaderName = name != nullptr ? name : "";
    // The stored name follows, so a written shader keeps it.
    NamedObject::SetName(name);
}

void Shader::FreeRuntimeForm()
{
    // The default form is shared: its owner (the error shader) keeps it,
    // and only DeleteDefaultIntShader frees it.
    if (m_UsesDefault || m_IntShader == nullptr || m_IntShader == s_DefaultIntShader)
        return;
    if (s_Hooks.destroy != nullptr)
        s_Hooks.destroy(m_IntShader);
    m_IntShader = nullptr;
}

void Shader::UseDefault()
{
    FreeRuntimeForm();
    // FreeRuntimeForm returns early for a shared form and leaves the pointer set, so it is cleared
    // here too.
    m_IntShader = nullptr;
    m_UsesDefault = true;
}

void Shader::ClearShadowCaster()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    m_ShadowCasterSubShaderIndex = 0;
}

ZezadoDad::Pass* Shader::GetShadowCasterPass(int& passIndex, int& subShaderIndex) const
{
    passIndex = m_ShadowCasterPassIndex;
    subShaderIndex = m_ShadowCasterSubShaderIndex;
    return m_ShadowCasterPass;
}

void Shader::PostLoad()
{
    // Done first, so that no pass of an earlier form stays behind when there is no form or no
    // lookup hook.
    ClearShadowCaster();
    ZezadoDad::IntShader* form = GetIntShader();
    if (form == nullptr)
        return;
    if (s_Hooks.postLoad != nullptr)
        s_Hooks.postLoad(*form, *this);
    if (s_Hooks.findShadowCasterPass != nullptr)
        m_ShadowCasterPass = s_Hooks.findShadowCasterPass(*form, m_ShadowCasterPassIndex, m_ShadowCasterSubShaderIndex);
}

// The copy outlives the parsed form, so it must be refreshed before that form is reset; without a
// parsed form it ends up empty.
void Shader::RefreshPropertyCopy()
{
    m_PropInfoCopy.clear();
    if (m_ParsedForm != nullptr)
        m_PropInfoCopy.assign(m_ParsedForm->m_PropInfo.m_Props.begin(), m_ParsedForm->m_PropInfo.m_Props.end());
}

void Shader::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    // Only the switch away from the default happens here; the build itself waits for
    // AwakeFromLoad, which sees m_PendingCreate.
    if (GetIntShader() == s_DefaultIntShader)
    {
        // A shader owning the default (the error shader) leaves it to
        // DeleteDefaultIntShader.
        m_IntShader = nullptr;
        m_UsesDefault = false;
        ClearShadowCaster();
        m_PendingCreate = true;
    }
}

void Shader::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    CreateAndPostLoad();
}

void Shader::CreateAndPostLoad()
{
    // Once the flag is cleared and a form is in place, a repeated call does nothing.
    if (m_PendingCreate || GetIntShader() == nullptr)
    {
        CreateFromParsedForm();
        PostLoad();
    }
}

void Shader::CreateFromParsedForm()
{
    // Marks this shader as being built, so that a chain of references that
    // comes back to it is reported instead of building it again and again.
    ShaderBuildScope building(*this);
    m_PendingCreate = false;
    // Must run before m_UsesDefault changes, because it reads the old value to tell a shared form
    // from an owned one.
    FreeRuntimeForm();
    m_IntShader = nullptr;
    m_UsesDefault = false;
    // Keeps local keywords of an earlier build from mixing with those of the new one.
    m_KeywordData.GetLocalMap().Clear();
    if (m_ParsedForm != nullptr && !m_ParsedForm->m_Name.empty())
        m_ShaderName = m_ParsedForm->m_Name;
    // Gives the build hook a parsed form to read even when none was loaded.
    if (m_ParsedForm == nullptr)
        m_ParsedForm.reset(ZELTO_NEW(ZezadoDad::SerializedShader, kMemShader)());
    // The hook takes its input from this shader, so the parsed form and program data may be
    // released only after it returns.
    m_IntShader = s_Hooks.build != nullptr ? s_Hooks.build(*this) : nullptr;
    RefreshPropertyCopy();
    m_ParsedForm.reset();
    m_ProgramData.Clear();
    ClearShadowCaster();
    // A failed or absent build falls back to the shared default form.
    if (m_IntShader == nullptr)
        m_UsesDefault = true;
}

void Shader::MainThreadCleanup()
{
    FreeRuntimeForm();
    m_ParsedForm.reset();
    m_PropInfoCopy.clear();
    m_PropInfoCopy.shrink_to_fit();
    m_ProgramData.Clear();
    ResetCachedMaterialData(this);
    Super::MainThreadCleanup();
}

// Works on m_ProgramData, which is cleared after the build, so blobs have to be fetched while the
// build hook runs.
bool Shader::GetBlobData(uint32_t blobIndex, const uint8_t*& data, uint32_t& size) const
{
    return m_ProgramData.GetBlobData(blobIndex, data, size);
}

void Shader::PrepareParsedFormForWrite()
{
    // After a build the parsed form is gone; an empty one is written in its place, and the error
    // reports it.
    if (m_ParsedForm == nullptr)
    {
        ErrorStringMsg("Trying to clone shader (%s) at runtime.\nAs we unload shader source data after loading it, "
            "we cannot create a copy, so error shader will be used instead.", GetName());
        m_ParsedForm.reset(ZELTO_NEW(ZezadoDad::SerializedShader, kMemShader)());
    }
    // Records store name indices rather than names, so the table has to exist before writing
    // starts.
    m_ParsedForm->CreateNamesTable(m_KeywordData);
}

void Shader::SetAuthoredProgramData(const ShaderCompressedProgramData& data)
{
    m_AuthoredProgramData.reset(ZELTO_NEW(ShaderCompressedProgramData, kMemShader)(data));
}

void Shader::SetDefaultShader(Shader* shader)
{
    // Passing null clears only the shader pointer; s_DefaultIntShader keeps its value.
    s_DefaultShader = shader;
    if (shader != nullptr)
        s_DefaultIntShader = shader->GetIntShader();
}

Shader* Shader::GetDefault()
{
    if (s_DefaultShader == nullptr)
        SetDefaultShader(GetBuiltinResourceManager().GetResource<Shader>("Internal-ErrorShader.shader"));
    return s_DefaultShader;
}

Shader* Shader::GetScreenClearShader()
{
    if (s_ClearShader == nullptr)
        s_ClearShader = GetBuiltinResourceManager().GetResource<Shader>("Internal-Clear.shader");
    return s_ClearShader;
}

void Shader::DeleteDefaultIntShader()
{
    ZezadoDad::IntShader* old = s_DefaultIntShader;
    s_DefaultIntShader = nullptr;
    // The owner's pointer is cleared along with the static one, so its destructor does not free
    // the same form again.
    if (s_DefaultShader != nullptr && s_DefaultShader->m_IntShader == old)
        s_DefaultShader->m_IntShader = nullptr;
    if (old != nullptr && s_Hooks.destroy != nullptr)
        s_Hooks.destroy(old);
}

void Shader::CleanupShaders()
{
    // Comes before CleanupShaderRuntime, so the destroy hook runs while the shader runtime is
    // still up.
    DeleteDefaultIntShader();
    CleanupShaderRuntime();
    s_ClearShader = nullptr;
}

void Shader::MarkShaderStateNotSupported(Shader* shader)
{
    // An ID is queued instead of a pointer because the shader may be destroyed before the list is
    // handled.
    const int32_t id = shader != nullptr ? shader->GetInstanceID() : 0;
    Mutex::AutoLock lock(g_GlobalShaderErrorsMutex);
    if (s_ShadersWithUnsupportedStates == nullptr)
        s_ShadersWithUnsupportedStates = ZELTO_NEW(dynamic_array<int32_t>, kMemShader)(kMemShader);
    s_ShadersWithUnsupportedStates->push_back(id);
}

// Counts marks, not distinct shaders: one marked twice counts as 2.
size_t Shader::GetShadersWithUnsupportedStatesCount()
{
    Mutex::AutoLock lock(g_GlobalShaderErrorsMutex);
    return s_ShadersWithUnsupportedStates != nullptr ? s_ShadersWithUnsupportedStates->size() : 0;
}

void Shader::HandleShadersWithErrors()
{
    // Taken out under the mutex, worked off outside it: resolving a
    // reference may load an object, and freeing a runtime form may wait on
    // the render thread, which takes this mutex.
    dynamic_array<int32_t>* pending = nullptr;
    {
        Mutex::AutoLock lock(g_GlobalShaderErrorsMutex);
        // Swapping leaves the shared pointer null, so marks made during the loop start a new list
        // for the next call.
        std::swap(pending, s_ShadersWithUnsupportedStates);
    }
    if (pending == nullptr)
        return;
    for (int32_t id : *pending)
    {
        Shader* shader = PPtr<Shader>::FromInstanceID(id);
        // Skips shaders that are gone and those on the default form, which must not be stripped as
        // others share it. This also covers a repeated ID whose first turn already switched the
        // shader to the default.
        if (shader == nullptr || shader->m_UsesDefault || shader->m_IntShader == nullptr || shader->m_IntShader == s_DefaultIntShader)
            continue;
        // Without the hook the count is taken as 1, so the shader keeps its form.
        const int remaining = s_Hooks.removeUnsupportedSubShaders != nullptr ? s_Hooks.removeUnsupportedSubShaders(*shader->m_IntShader) : 1;
        // The remembered pass may belong to a subshader that was just removed, so it is looked up
        // again.
        if (shader->m_ShadowCasterPass != nullptr && s_Hooks.findShadowCasterPass != nullptr)
            shader->m_ShadowCasterPass = s_Hooks.findShadowCasterPass(*shader->m_IntShader, shader->m_ShadowCasterPassIndex,
                shader->m_ShadowCasterSubShaderIndex);
        // With three subshaders, removing two leaves 1 and the form stays; removing all three
        // leaves 0 and the shader moves to the default.
        if (remaining <= 0)
        {
            shader->UseDefault();
            shader->ClearShadowCaster();
        }
    }
    ZELTO_DELETE(pending, kMemShader);
    // Runs once after the loop, with null instead of a single shader.
    ResetCachedMaterialData(nullptr);
}

namespace
{
    // Runtime clean-up frees the list; start-up has nothing to do.
    void FreeUnsupportedList(void*)
    {
        Mutex::AutoLock lock(g_GlobalShaderErrorsMutex);
        if (s_ShadersWithUnsupportedStates != nullptr)
            ZELTO_DELETE(s_ShadersWithUnsupportedStates, kMemShader);
    }
}
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
static RegisterRuntimeInitializeAndCleanup s_ShaderErrorsCleanup(nullptr, FreeUnsupportedList, 0);
