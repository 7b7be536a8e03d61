#pragma once
// Shader: the engine object that carries one shader (class "Shader",
// persistent type ID 48).
//
// What it holds: the parsed form (the serialized shader tree) from the read
// until its runtime form is built; the program chunks of the running back
// end, decompressed at read time (ShaderProgramData), likewise; its
// dependency list, the baked flag and the textures materials may not change;
// and afterwards only the runtime form (ZezadoDad::IntShader) and a copy of
// the property list.
//
// The runtime form is made by the runtime-shader builder, which the shader
// side installs with SetRuntimeFormHooks (build, destroy, post-load, removal
// of unsupported sub-shaders, shadow-caster lookup). A build that gives null
// (no sub-shader can run) leaves the shader on the default runtime form, the
// error shader's; such a shader is not supported (IsSupported false). Before
// the error shader has loaded the default is null, and the next
// CreateAndPostLoad tries again.
//
// Ownership: the shader owns its runtime form unless that is the shared
// default, which only DeleteDefaultIntShader frees.
//
// Threads: reading and AwakeFromLoadThreaded on the loading thread;
// AwakeFromLoad, building, clean-up, HandleShadersWithErrors and the static
// accessors on the main thread. MarkShaderStateNotSupported from any thread
// applying render states: it only appends an instance ID under
// g_GlobalShaderErrorsMutex, and the main thread copies the list out under
// that mutex and works it off after releasing it, so no object is resolved,
// loaded or freed under a lock render threads take.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/PerMaterialCBLayout.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderProgramData.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>
#include <memory>
#include <type_traits>

namespace ZezadoDad
{
    class IntShader;
    class Pass;
}

// Frees what the shader allocated under its label.
template<class T>
struct ShaderOwnedDeleter
{
    void operator()(T* p) const { ZELTO_DELETE(p, kMemShader); }
};

class Shader : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Shader, NamedObject)
public:
    // The runtime-shader builder's entry points. `build` makes the runtime
    // form from the shader's parsed form and program chunks (null: nothing
    // can run); the others may be null.
    struct RuntimeFormHooks
    {
        ZezadoDad::IntShader* (*build)(Shader& shader) = nullptr;
        void (*destroy)(ZezadoDad::IntShader* intShader) = nullptr;
        void (*postLoad)(ZezadoDad::IntShader& intShader, Shader& shader) = nullptr;
        // Moves sub-shaders found unsupported out of use; returns how many
        // remain.
        int (*removeUnsupportedSubShaders)(ZezadoDad::IntShader& intShader) = nullptr;
        // The first pass of light mode "SHADOWCASTER": pass, pass index and
        // sub-shader index (null, 0, 0 when none).
        ZezadoDad::Pass* (*findShadowCasterPass)(ZezadoDad::IntShader& intShader, int& passIndex, int& subShaderIndex) = nullptr;
        // Drops the cached data of the materials that use the shader (all
        // materials for null).
        void (*resetCachedMaterialData)(Shader* shader) = nullptr;
    };
    // Installs the hooks (all null: none). Main thread, before shaders load.
    static void SetRuntimeFormHooks(const RuntimeFormHooks& hooks);
    static const RuntimeFormHooks& GetRuntimeFormHooks();
    // Only the build hook (the others cleared).
    typedef ZezadoDad::IntShader* (*RuntimeFormBuilder)(Shader& shader);
    static void SetRuntimeFormBuilder(RuntimeFormBuilder builder);

    Shader(MemLabelId label, ObjectCreationMode mode);
    ~Shader() override;

    // The parsed form's name when it has one, else the name set by SetName.
    const char* GetScriptClassName() const;
    const char* GetName() const override { return GetScriptClassName(); }
    void SetName(const char* name) override;

    // The shaders this one uses, as recorded by its last non-baked build.
    dynamic_array<PPtr<Shader> >& GetDependencies() { return m_Dependencies; }
    const dynamic_array<PPtr<Shader> >& GetDependencies() const { return m_Dependencies; }
    // A baked shader replays its dependency list instead of looking names up.
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool baked) { m_ShaderIsBaked = baked; }

    // The parsed form: null once the runtime form has been built.
    ZezadoDad::SerializedShader* GetParsedForm() { return m_ParsedForm.get(); }
    // The property list, kept after the parsed form is freed.
    const dynamic_array<ZezadoDad::SerializedProperty>& GetPropertyInfo() const { return m_PropInfoCopy; }
    // Texture property name -> the texture materials may not replace.
    std::map<core::string, ZeltoPropertySheet::TextureReference>& GetNonModifiableTextures() { return m_NonModifiableTextures; }

    // The runtime form; for a shader on the default, the current default
    // (null once DeleteDefaultIntShader has run).
    ZezadoDad::IntShader* GetIntShader() const { return m_UsesDefault ? s_DefaultIntShader : m_IntShader; }
    ShaderKeywordData& GetKeywordData() { return m_KeywordData; }
    const ShaderKeywordData& GetKeywordData() const { return m_KeywordData; }
    // False while the shader runs with the default runtime form.
    bool IsSupported() const { return GetIntShader() != s_DefaultIntShader; }
    bool IsRuntimeFormCreated() const { return GetIntShader() != nullptr && !m_PendingCreate; }
    bool IsPendingCreate() const { return m_PendingCreate; }

    // The bytes of program chunk table entry `blobIndex`; false (size 0)
    // when there is no such entry or it does not lie inside its chunk. The
    // pointer is valid until the runtime form has been built.
    bool GetBlobData(uint32_t blobIndex, const uint8_t*& data, uint32_t& size) const;
    const ShaderProgramData& GetProgramData() const { return m_ProgramData; }
    bool HasOldBlobLayout() const { return m_ProgramData.HasOldLayout(); }

    // The cached shader-wide shadow-caster pass (null when none).
    ZezadoDad::Pass* GetShadowCasterPass(int& passIndex, int& subShaderIndex) const;

    // The batcher's per-material layout, written when the runtime form is
    // analysed (ShaderBatcherLayout.h); empty (size -1) until then.
    PerMaterialCBLayout& GetPerMaterialLayout() { return m_PerMaterialLayout; }
    const PerMaterialCBLayout& GetPerMaterialLayout() const { return m_PerMaterialLayout; }

    // Object life (see the file comment).
    void AwakeFromLoadThreaded() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;
    // Builds the runtime form when pending or when none is held.
    void CreateAndPostLoad();
    // (Re)builds the runtime form and frees the parsed form and the chunks.
    void CreateFromParsedForm();

    // For tools only: the compressed program data the streamed writer
    // stores with this shader. The engine's own copies of a shader carry no
    // program data, so without this the writer stores empty arrays.
    void SetAuthoredProgramData(const ShaderCompressedProgramData& data);
    // What SetAuthoredProgramData gave, or null.
    const ShaderCompressedProgramData* GetAuthoredProgramData() const { return m_AuthoredProgramData.get(); }

    // The error shader ("Internal-ErrorShader.shader"), loaded from the
    // built-in resources on first use; its runtime form becomes the default.
    // Null when it cannot be loaded (the next call tries again).
    static Shader* GetDefault();
    static Shader* GetDefaultOrNull() { return s_DefaultShader; }
    // Makes `shader` the error shader and its runtime form the default
    // (GetDefault does this with the built-in resource; a host or test that
    // loads the error shader another way calls it directly). Null forgets
    // the error shader and leaves the default runtime form as it is.
    static void SetDefaultShader(Shader* shader);
    static void LoadDefaultShaders() { GetDefault(); }
    // The screen-clear shader ("Internal-Clear.shader"), loaded on first use.
    static Shader* GetScreenClearShader();
    static ZezadoDad::IntShader* GetDefaultIntShader() { return s_DefaultIntShader; }
    // Frees the default runtime form; shaders holding it keep a null one.
    static void DeleteDefaultIntShader();
    // Graphics shutdown: DeleteDefaultIntShader, the shader runtime's
    // clean-up, and the clear shader forgotten.
    static void CleanupShaders();

    // Any thread: records a shader whose render state the device refused.
    static void MarkShaderStateNotSupported(Shader* shader);
    // Main thread, once a frame: shrinks the runtime forms of the recorded
    // shaders to what runs, or puts them on the default.
    static void HandleShadersWithErrors();
    // How many records wait (tests).
    static size_t GetShadersWithUnsupportedStatesCount();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void PostLoad();
    // Makes an empty parsed form (logged) when the shader was built, then
    // rebuilds the pass name tables.
    void PrepareParsedFormForWrite();
    void FreeRuntimeForm();
    void UseDefault();
    void ClearShadowCaster();
    void RefreshPropertyCopy();

    static Shader* s_DefaultShader;
    static ZezadoDad::IntShader* s_DefaultIntShader;
    static Shader* s_ClearShader;

    // The shader's own runtime form (null while it uses the default).
    ZezadoDad::IntShader* m_IntShader;
    // The shader runs on the shared default form. Kept as a flag, not as
    // the default's address, so that freeing the default never leaves
    // shaders holding a freed pointer they might free again.
    bool m_UsesDefault;
    ZezadoDad::Pass* m_ShadowCasterPass;
    int m_ShadowCasterPassIndex;
    int m_ShadowCasterSubShaderIndex;
    core::string m_ShaderName;
    ShaderProgramData m_ProgramData;
    dynamic_array<PPtr<Shader> > m_Dependencies;
    bool m_ShaderIsBaked;
    bool m_PendingCreate;
    std::unique_ptr<ZezadoDad::SerializedShader, ShaderOwnedDeleter<ZezadoDad::SerializedShader> > m_ParsedForm;
    dynamic_array<ZezadoDad::SerializedProperty> m_PropInfoCopy;
    std::map<core::string, ZeltoPropertySheet::TextureReference> m_NonModifiableTextures;
    ShaderKeywordData m_KeywordData;
    std::unique_ptr<ShaderCompressedProgramData, ShaderOwnedDeleter<ShaderCompressedProgramData> > m_AuthoredProgramData;
    PerMaterialCBLayout m_PerMaterialLayout;
};

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    constexpr bool kRemap = std::is_same_v<TransferFunction, RemapPPtrTransfer>;
    constexpr bool kWrite = std::is_same_v<TransferFunction, StreamedBinaryWrite>;

    if constexpr (!kRemap)
    {
        if constexpr (kWrite)
        {
            PrepareParsedFormForWrite();
        }
        // The type-tree generator describes the layout even after the
        // parsed form has gone.
        ZezadoDad::SerializedShader scratch;
        ZezadoDad::SerializedShader& parsed = m_ParsedForm != nullptr ? *m_ParsedForm : scratch;
        if constexpr (TransferFunction::IsReading())
        {
            if (m_ParsedForm == nullptr)
                m_ParsedForm.reset(ZELTO_NEW(ZezadoDad::SerializedShader, kMemShader)());
            transfer.Transfer(*m_ParsedForm, "m_ParsedForm");
            m_ParsedForm->ReconstructNamesFromTable(m_KeywordData);
            RefreshPropertyCopy();
        }
        else
            transfer.Transfer(parsed, "m_ParsedForm");

        if constexpr (TransferFunction::IsReading())
            m_ProgramData.Read(transfer);
        else if constexpr (kWrite)
        {
            ShaderCompressedProgramData empty;
            (m_AuthoredProgramData != nullptr ? *m_AuthoredProgramData : empty).Transfer(transfer);
        }
        else
        {
            ShaderCompressedProgramData empty;
            empty.Transfer(transfer);
        }
    }
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    transfer.Align();
    transfer.Transfer(m_NonModifiableTextures, "m_NonModifiableTextures");
    if constexpr (!kRemap)
    {
        bool baked = kWrite ? true : m_ShaderIsBaked;
        transfer.Transfer(baked, "m_ShaderIsBaked");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            m_ShaderIsBaked = baked;
    }
}
