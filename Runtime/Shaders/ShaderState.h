#pragma once
// ZezadoDad::ShaderState: the render-state block of one normal pass: its
// blend, depth, raster and stencil descriptions (each value a constant or a
// material property read when device states are built), its stage programs,
// and the device state objects built per state key.
//
// Conversions to device states truncate toward zero and clamp to each
// state's range; a NaN becomes 0 and values beyond the integer range clamp
// (never undefined conversions). Stencil masks keep the low byte of the
// clamped value.
//
// Threads: filled on the main thread when the pass is built; device states
// for new state keys are added on the thread that sets up materials (the
// main thread) and only read while rendering. ApplyShaderState may run on
// several rendering threads at once: variant choice goes through the
// programs' own locks, the unsupported-variant list has a reader-writer
// spin lock.
//
// Ownership: the block holds a reference on each program (released by the
// destructor). Device state objects belong to the device that made them.
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/SerializedShaderState.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class PropertyNamesSet;
class Shader;
class ShaderPropertySheet;
struct ShaderPassContext;
struct SubPrograms;

// Overrides the states a pass sets (a camera's or a command's override
// block); only the fields whose mask bit is set replace the pass's.
struct DeviceRenderStateBlock
{
    enum Mask : uint32_t
    {
        kBlend = 1 << 0,
        kDepth = 1 << 1,
        kRaster = 1 << 2,
        kStencil = 1 << 3,
    };
    uint32_t mask = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
    int stencilRef = 0;

    void Override(const DeviceBlendState*& b, const DeviceDepthState*& d, const DeviceRasterState*& r, const DeviceStencilState*& s,
        int& ref) const;
};

namespace ZezadoDad
{
    class Pass;
    class Program;
    struct PassMemory;

    // A render-state value: fixed (name -1, the float is the value) or read
    // from a property when device states are built (the float is 0).
    struct FloatVal
    {
        float val = 0.0f;
        FastPropertyName name;
        static FloatVal From(const SerializedShaderFloatValue& v) { return FloatVal{ v.name.IsValid() ? 0.0f : v.val, v.name }; }
        static FloatVal Const(float v) { return FloatVal{ v, FastPropertyName() }; }
        // The value for one draw: local sheet, then global, then 0.
        float Get(const ShaderPropertySheet* local, const ShaderPropertySheet* global) const;
    };

    // Float -> integer state: truncation toward zero, clamped to
    // [lo, hi]; NaN gives lo when 0 is below it, else 0.
    int32_t ClampStateValue(float value, int32_t lo, int32_t hi);

    class ShaderState
    {
    public:
        struct Blend { FloatVal src, dst, srcAlpha, dstAlpha, op, opAlpha, writeMask; };
        struct StencilOpDesc
        {
            FloatVal comp = FloatVal::Const(8.0f), pass, fail, zFail;
            bool IsDefault() const;
        };
        struct DeviceStates
        {
            uint32_t key = 0;
            const DeviceBlendState* blend = nullptr;
            const DeviceDepthState* depth = nullptr;
            const DeviceRasterState* raster = nullptr;
            const DeviceStencilState* stencil = nullptr;
        };

        ShaderState();
        ~ShaderState();
        ShaderState(const ShaderState&) = delete;
        ShaderState& operator=(const ShaderState&) = delete;

        // ---- description (filled by the builder) ----
        Blend blend[SerializedShaderState::kRenderTargetCount];
        bool separateBlend = false;
        FloatVal alphaToMask;
        FloatVal depthWrite, depthTest;
        FloatVal cull, biasUnits, slopeBias, depthClip = FloatVal::Const(1.0f);
        FloatVal stencilReadMask = FloatVal::Const(255.0f), stencilWriteMask = FloatVal::Const(255.0f), stencilRef;
        StencilOpDesc stencilBoth, stencilFront, stencilBack;
        int32_t gpuProgramID = -1;
        ShaderPassType lightMode = kPassAlways;

        // Converts the serialized state; bound property names go into
        // `names`. `tags` are the pass's tags (the shadow-caster rule).
        // Device states for key 0 are built from the default pass context's
        // sheet when a device exists.
        void FromSerializedShaderState(const SerializedShaderState& state, const SerializedTagMap& tags, PropertyNamesSet& names);

        // ---- device state records ----
        void ToGfxBlendState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GfxBlendState& out) const;
        void ToGfxDepthState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GfxDepthState& out) const;
        void ToGfxRasterState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GfxRasterState& out) const;
        void ToGfxStencilState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, const GfxRasterState& raster,
            GfxStencilState& out) const;
        void BuildDeviceStates(GfxDevice& device, const ShaderPropertySheet* local, const ShaderPropertySheet* global, DeviceStates& out) const;
        // Adds an entry for the key from the calling thread's device; false
        // when the key has one (or there is no device).
        bool AddDeviceStates(uint32_t key, const ShaderPropertySheet* local, const ShaderPropertySheet* global);
        const dynamic_array<DeviceStates>& GetDeviceStates() const { return m_DeviceStates; }

        // ---- programs ----
        // Ignores null; a program without sub-programs is not stored and
        // marks the block unsupported.
        void SetProgram(ShaderType stage, Program* program, Shader* shader);
        Program* GetProgram(ShaderType stage) const { return m_Programs[stage]; }
        void InsertUnsupportedVariants(const Program& program);
        bool ShouldRemoveAnyUnsupportedPrograms() const;
        void RemoveUnsupportedPrograms(Shader* shader);
        bool IsShaderStateSupported() const;
        bool HasUnsupportedProgram() const { return m_UnsupportedProgram; }
        bool GetSupportsFullForwardShadows() const;

        // ---- properties affecting the device states ----
        void FindPropsAffectingStateBlocks(const ShaderPropertySheet& defaults, dynamic_array<int32_t>& shaderProps);
        const dynamic_array<int32_t>& GetPropsAffectingStateBlocks() const { return m_PropsAffecting; }
        bool RebuildsPerApply() const { return m_RebuildPerApply; }

        // ---- application ----
        // 0 found, 1 use the default shader, 2 skip the draw.
        int FindSubProgramsToUse(Shader* shader, const Pass* pass, SubPrograms& out, ShaderPassContext& context) const;
        // The vertex sub-program's bound channel mask, or -1 (nothing set).
        // `device` is the calling thread's device (null: nothing is set).
        // A draw that repeats this thread's last application of the state
        // with unchanged inputs hands the device what that one did without
        // preparing anything (ProgramChoiceCache.h). Inline, defined in
        // ShaderStateApply.h: include that header to call it.
        inline int ApplyShaderState(GfxDevice* device, uint32_t stateKey, const ShaderPropertySheet* local, ShaderPassContext& context, Shader* shader,
            const Pass* pass, SubPrograms* out, const DeviceRenderStateBlock* override) const;

    private:
        // ApplyShaderState's work when the last application cannot be
        // repeated (`epoch` read before anything else); remembers this one
        // in `memory` when it can be.
        int ApplyAfresh(GfxDevice& device, uint32_t stateKey, uint64_t epoch, PassMemory& memory, const ShaderPropertySheet* local,
            ShaderPassContext& context, Shader* shader, const Pass* pass, SubPrograms* out, const DeviceRenderStateBlock* override) const;

        dynamic_array<DeviceStates> m_DeviceStates;
        Program* m_Programs[kShaderTypeCount] = {};
        mutable bool m_UnsupportedProgram = false;
        dynamic_array<int32_t> m_PropsAffecting;
        bool m_RebuildPerApply = false;
        mutable dynamic_array<ShaderKeywordSet> m_UnsupportedVariants;
        mutable ReadWriteSpinLock m_UnsupportedLock;
    };

    // Reorders (pass, fail, zFail, comp) into (comp, pass, fail, zFail).
    void ConvertSerializedStencilOp(const SerializedStencilOp& op, ShaderState::StencilOpDesc& desc);

    // The default pass context's property sheet: device states of key 0
    // are built from it when a pass is built, and support checks read it
    // (null: none). Set by whoever owns the shared pass context; main
    // thread.
    void SetDefaultPassContextSheet(const ShaderPropertySheet* sheet);
    const ShaderPropertySheet* GetDefaultPassContextSheet();
}
