#pragma once
// The sub-shaders and passes of a shader's runtime form, built from the
// serialized tree with support filtering: sub-programs the device cannot
// run are left out, deferred passes are dropped on a device without
// deferred shading, and a UsePass that finds no pass drops its whole
// sub-shader. A pass taken over by UsePass or from a fallback keeps its
// variants' keyword sets in its source shader's local keyword numbering;
// its entry carries the index of a remap table of the owning IntShader.
//
// A normal pass holds its render-state block (ShaderState.h) with one
// program per stage; every draw goes through Pass::ApplyPass, which picks
// the variants for the context's keywords and sets render state, GPU
// programs and parameter values on the calling thread's device.
//
// Ownership: a SubShader owns references to its passes; a pass found
// through UsePass or a fallback is shared (reference counted; counts only
// change while trees are built or destroyed). Everything is allocated under
// the shader label.
//
// Threads: built and post-loaded on the main thread; ApplyPass may run on
// several rendering threads at once and changes nothing but the programs'
// variant caches and unsupported lists, which lock themselves.
#include "Runtime/Shaders/PropertyNamesSet.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderBatcherLayout.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Shader;
class ShaderPropertySheet;
struct ShaderPassContext;
struct SubPrograms;
class GrabPasses;
template<class T> class PPtr;

namespace ZezadoDad
{
    class IntShader;

    class alignas(64) Pass
    {
    public:
        enum PassType : int32_t { kNormal = 0, kUse = 1, kGrab = 2 };
        enum Options : uint32_t { kSoftVegetation = 1 << 0, kOnlyDirectional = 1 << 1 };

        explicit Pass(PassType type);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        // Null when the pass cannot run on this device (a deferred pass
        // without deferred shading). `owner` (may be null) supplies the
        // program chunks and names messages.
        static Pass* CreateFromSerializedPass(const SerializedPass& serialized, Shader* owner = nullptr);
        static Pass* CreateFromSerializedGrabPass(const SerializedPass& serialized);

        void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
        void Retain() { AddRef(); }
        void Release();

        PassType GetType() const { return m_Type; }
        const core::string& GetName() const { return m_Name; }
        const dynamic_array<ShaderTagPair>& GetTags() const { return m_Tags; }
        ShaderTagID GetTag(ShaderTagID tag) const;
        const ShaderState& GetState() const { return m_State; }
        ShaderState& GetState() { return m_State; }
        const PropertyNamesSet& GetPropertyNames() const { return m_PropertyNames; }
        PropertyNamesSet& GetPropertyNames() { return m_PropertyNames; }
        FastPropertyName GetGrabTextureName() const { return m_GrabTextureName; }
        bool HasInstancingVariant() const { return m_HasInstancingVariant; }
        bool HasProceduralInstancingVariant() const { return m_HasProceduralInstancingVariant; }
        ShaderPassType GetLightMode() const { return m_State.lightMode; }
        uint32_t GetOptions() const { return m_Options; }

        // Light mode and options from the tags.
        void SetupPassOptions();
        bool IsPassSupported(const char* shaderName) const;
        // The union of the keyword sets of every variant of every stage.
        ShaderKeywordSet GetAllVariantKeywords() const;

        // The road of every draw (see the file comment). Returns the vertex
        // sub-program's bound channel mask, or -1 when nothing was drawn
        // with (grab passes, passes that cannot run). `grabPasses` may be
        // null; `out` receives the chosen variants (all null for a grab
        // pass); `override` may be null.
        int ApplyPass(uint32_t stateKey, const ShaderPropertySheet* local, ShaderPassContext& context, Shader* shader, int subShaderIndex,
            int passIndex, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* override);
        // The same for a caller that holds the calling thread's device
        // across draws (`device` must be what IsGfxDevice() ? GetGfxDevice()
        // : nullptr gives on this thread): the device is not looked up.
        int ApplyPass(GfxDevice* device, uint32_t stateKey, const ShaderPropertySheet* local, ShaderPassContext& context, Shader* shader,
            int subShaderIndex, int passIndex, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* override);

        // A hash of what this pass reads from `sheet` for the keyword set
        // (material caching).
        uint32_t ComputePassValuesHash(const ShaderKeywordSet& keywords, const ShaderPropertySheet& sheet, const Shader* shader) const;

    private:
        int Apply(GfxDevice* device, uint32_t stateKey, const ShaderPropertySheet* local, ShaderPassContext& context, Shader* shader,
            int subShaderIndex, int passIndex, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* override);
        // Grab and use passes: the grab texture (grab passes), the output
        // cleared; -1.
        int ApplyOtherKind(ShaderPassContext& context, GrabPasses* grabPasses, SubPrograms* out);

        std::atomic<int32_t> m_RefCount;
        PassType m_Type;
        uint32_t m_Options = 0;
        core::string m_Name;
        dynamic_array<ShaderTagPair> m_Tags;
        ShaderState m_State;
        PropertyNamesSet m_PropertyNames;
        FastPropertyName m_GrabTextureName;
        bool m_HasInstancingVariant = false;
        bool m_HasProceduralInstancingVariant = false;
    };

    // Hash of the listed properties' float values (local sheet first, then
    // global); 0 for an empty list.
    uint32_t ComputeStateBlockValuesHash(const dynamic_array<int32_t>& props, const ShaderPropertySheet* local, const ShaderPropertySheet* global);
    // "Transparent+1" -> 3001 and the like; false (output untouched) when
    // no queue name matches.
    bool ParseQueueAndOffset(const char* text, int& queue);

    class SubShader
    {
    public:
        struct PassData
        {
            Pass* pass;
            int32_t keywordRemap;
        };

        SubShader();
        // A copy sharing (and retaining) the passes.
        SubShader(const SubShader& other);
        ~SubShader();
        SubShader& operator=(const SubShader&) = delete;
        static SubShader* CreateFromSubShader(const SubShader& other);

        // Null when a UsePass finds nothing (the sub-shader is dropped).
        static SubShader* CreateFromSerializedSubShader(const SerializedSubShader& serialized,
            dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader* owner = nullptr, IntShader* ownerRuntime = nullptr);

        int GetPassCount() const { return int(m_Passes.size()); }
        Pass* GetPass(int index) const { return m_Passes[index].pass; }
        const PassData& GetPassData(int index) const { return m_Passes[index]; }
        PassData& GetPassData(int index) { return m_Passes[index]; }
        const dynamic_array<ShaderTagPair>& GetTags() const { return m_Tags; }
        ShaderTagID GetTag(ShaderTagID tag) const;
        int32_t GetLOD() const { return m_LOD; }
        // Light-mode tag ID - 1 -> index of the first pass of that light
        // mode (-1 none).
        const dynamic_array<int16_t>& GetLightModeToPassIndexTable() const { return m_LightModeToPass; }
        void UpdateLightModeToPassIndexTable();
        // Appends the passes named `name` (case-insensitive, as authored
        // names are compared).
        void FindNamedPasses(const core::string& name, dynamic_array<Pass*>& out) const;

        // Drops passes the device cannot run (with their light modes);
        // false, with the console warning, when nothing usable is left.
        bool IsSubShaderSupported(const char* shaderName);
        void PostLoad(Shader* shader);

        uint32_t GetRenderPathMask() const { return m_RenderPathMask; }
        int32_t GetShadowCasterPassIndex() const { return m_ShadowCasterPass; }
        bool CastsShadows() const { return m_CastsShadows; }
        int32_t GetQueue() const { return m_Queue; }
        bool HasForwardAdd() const { return m_HasForwardAdd; }
        bool IsForwardBaseOnlyDirectional() const { return m_ForwardBaseOnlyDirectional; }
        bool SupportsFullForwardShadows() const { return m_FullForwardShadows; }
        bool IsLitPath() const { return m_LitPath; }
        // The batcher's verdict (ShaderBatcherLayout.h: 0 compatible, 1 not
        // analysed, otherwise the finding) and, when compatible, where the
        // per-draw values lie. Set when the shader is built.
        int32_t GetBatcherStatus() const { return m_BatcherStatus; }
        const BuiltInPerRendererLayoutInfo& GetPerRendererLayout() const { return m_PerRendererLayout; }
        void SetBatcherLayout(int32_t status, const BuiltInPerRendererLayoutInfo& layout) { m_BatcherStatus = status; m_PerRendererLayout = layout; }

    private:
        friend class IntShader;
        void Append(Pass* pass, int32_t remap) { m_Passes.push_back(PassData{ pass, remap }); }

        dynamic_array<PassData> m_Passes;
        dynamic_array<ShaderTagPair> m_Tags;
        dynamic_array<int16_t> m_LightModeToPass;
        int32_t m_LOD = 0;
        uint32_t m_RenderPathMask = 0;
        bool m_HasForwardAdd = false;
        bool m_ForwardBaseOnlyDirectional = false;
        bool m_FullForwardShadows = false;
        bool m_LitPath = false;
        bool m_CastsShadows = true;
        int32_t m_ShadowCasterPass = -1;
        int32_t m_Queue = -1;
        int32_t m_BatcherStatus = 1;
        BuiltInPerRendererLayoutInfo m_PerRendererLayout;
    };

    // What the device offers the builder beyond the capability record.
    // Main thread; tests set it.
    struct RuntimeShaderDeviceCaps
    {
        bool deferredShading = true;
        // Requirement bits sub-programs may ask for.
        uint32_t shaderRequirements = 0xFFFFFFFFu;
        // Unsupported programs may be removed while graphics jobs render
        // (threading modes 4 and 5).
        bool removeProgramsWithGraphicsJobs = false;
    };
    void SetRuntimeShaderDeviceCaps(const RuntimeShaderDeviceCaps& caps);
    const RuntimeShaderDeviceCaps& GetRuntimeShaderDeviceCaps();
}
