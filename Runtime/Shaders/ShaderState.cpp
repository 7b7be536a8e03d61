/*
 * Turns a pass's serialized render settings into device state objects and applies them together
 * with the shader programs that fit the current keywords. Settings are kept as numbers or property
 * names; FromSerializedShaderState loads them, the ToGfx functions resolve them against a local
 * and a global property sheet, and AddDeviceStates keeps the resulting device objects under a key.
 * FindSubProgramsToUse picks one subprogram per stage, striking out variants that prove
 * unsupported, and ApplyAfresh binds the choice, sets the states and records the result when a
 * repeat would do the same. Program choices are remembered under an epoch, so changes to the
 * programs must go through InvalidateProgramChoices. The list of unsupported variants is guarded
 * by m_UnsupportedLock.
 */
#include "Runtime/Shaders/ShaderState.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramValuesPlan.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/ProgramChoiceCache.h"
#include "Runtime/Shaders/PropertyNamesSet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderParameterBuffer.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderStateApply.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

#include <algorithm>
#include <cmath>

// The pointers and the reference come in as the pass's own values and are replaced in place. A
// state is swapped only when its mask bit is set and the block has an object for it, so a set bit
// with a null pointer keeps the pass's state.
void DeviceRenderStateBlock::Override(const DeviceBlendState*& b, const DeviceDepthState*& d, const DeviceRasterState*& r,
    const DeviceStencilState*& s, int& ref) const
{
    if ((mask & kBlend) != 0 && blend != nullptr)
        b = blend;
    if ((mask & kDepth) != 0 && depth != nullptr)
        d = depth;
    if ((mask & kRaster) != 0 && raster != nullptr)
        r = raster;
    if ((mask & kStencil) != 0 && stencil != nullptr)
    {
        // The reference value travels with the stencil state: without a replacement stencil
        // object, stencilRef is ignored even when kStencil is set.
        s = stencil;
        ref = stencilRef;
    }
}

namespace ZezadoDad
{
    namespace
    {
        // Borrowed, not owned, and null until SetDefaultPassContextSheet is called. It stands in
        // for both the local and the global sheet where no draw is involved, so it has to be set
        // before states are loaded if their named values are to resolve from it, and has to stay
        // alive while it is set.
        const ShaderPropertySheet* s_DefaultPassContextSheet = nullptr;

        // Asks IsGfxDevice first, so callers get null when there is no device and can skip
        // creating state objects.
        GfxDevice* CurrentDevice() { return IsGfxDevice() ? GetGfxDevice() : nullptr; }

        // The cast loses nothing as long as lo and hi lie within 0 to 255, as in all the calls
        // below. With the range 0 to 10, -3 gives 0 and 12 gives 10.
        uint8_t ToByte(float v, int lo, int hi) { return uint8_t(ClampStateValue(v, lo, hi)); }

        // Collects the names that a setting is bound to, each once and in order of first use.
        // Plain numbers and built-in names are passed over, so a name that ends up in the list is
        // a property some sheet may supply.
        void VisitBound(const FloatVal& v, dynamic_array<int32_t>& list)
        {
            if (!v.name.IsValid() || v.name.IsBuiltin())
                return;
            if (std::find(list.begin(), list.end(), v.name.index) == list.end())
                list.push_back(v.name.index);
        }
    }

    void SetDefaultPassContextSheet(const ShaderPropertySheet* sheet) { s_DefaultPassContextSheet = sheet; }
    const ShaderPropertySheet* GetDefaultPassContextSheet() { return s_DefaultPassContextSheet; }

    // Drops the fraction toward zero and then limits the result: with the range 0 to 8, 2.9 gives
    // 2, -0.5 gives 0 and 9.0 gives 8. NaN gives 0, or the bound nearest to 0 if the range leaves
    // 0 out.
    int32_t ClampStateValue(float value, int32_t lo, int32_t hi)
    {
        // Compared as floats before any conversion, so NaN and values
        // beyond the integer range never reach a float-to-int cast.
        if (std::isnan(value))
            return std::clamp(0, lo, hi);
        const float t = std::trunc(value);
        if (t <= float(lo))
            return lo;
        // The comparison has to include equality. INT32_MAX becomes 2147483648.0 as a float, one
        // more than an int32_t can hold, so a value equal to it must return hi here and not reach
        // the cast.
        if (t >= float(hi))
            return hi;
        return int32_t(t);
    }

    float FloatVal::Get(const ShaderPropertySheet* local, const ShaderPropertySheet* global) const
    {
        // An unbound setting is its stored number. Once a name is present, val is no longer
        // consulted: a property found in neither sheet yields 0, not val.
        if (!name.IsValid())
            return val;
        const shaderprops::PropertyLocation loc = shaderprops::GetFloat(local, global, name);
        return loc.value != nullptr ? *static_cast<const float*>(loc.value) : 0.0f;
    }

    // True only for the unbound values 8, 0, 0, 0. A description with any bound name counts as
    // set, even if the property would resolve to the default number, because no sheet is looked at
    // here.
    bool ShaderState::StencilOpDesc::IsDefault() const
    {
        return !comp.name.IsValid() && comp.val == 8.0f && !pass.name.IsValid() && pass.val == 0.0f && !fail.name.IsValid() && fail.val == 0.0f
            && !zFail.name.IsValid() && zFail.val == 0.0f;
    }

    void ConvertSerializedStencilOp(const SerializedStencilOp& op, ShaderState::StencilOpDesc& desc)
    {
        desc.comp = FloatVal::From(op.comp);
        desc.pass = FloatVal::From(op.pass);
        desc.fail = FloatVal::From(op.fail);
        desc.zFail = FloatVal::From(op.zFail);
    }

    ShaderState::ShaderState()
        : m_DeviceStates(kMemShader)
        , m_PropsAffecting(kMemShader)
        , m_UnsupportedVariants(kMemShader)
    {
    }

    ShaderState::~ShaderState()
    {
        // Remembered choices are looked up by this object's address and hold subprogram pointers.
        // They must be dropped before the programs are released, or a later state placed at the
        // same address could be handed pointers to freed subprograms.
        InvalidateProgramChoices();
        for (Program*& p : m_Programs)
            if (p != nullptr)
            {
                p->Release();
                p = nullptr;
            }
    }

    void ShaderState::FromSerializedShaderState(const SerializedShaderState& s, const SerializedTagMap& tags, PropertyNamesSet& names)
    {
        // Copies one setting and, on the way, reports its property name to the caller's set.
        // Built-in names are left out of that set.
        auto take = [&names](const SerializedShaderFloatValue& v) {
            if (v.name.IsValid() && !v.name.IsBuiltin())
                names.insert(v.name.index);
            return FloatVal::From(v);
        };
        cull = take(s.culling);
        biasUnits = take(s.offsetUnits);
        slopeBias = take(s.offsetFactor);
        depthClip = take(s.zClip);
        separateBlend = s.rtSeparateBlend;
        // Without separate blending only entry 0 is filled, and ToGfxBlendState and
        // FindPropsAffectingStateBlocks likewise read only that entry.
        const int targets = s.rtSeparateBlend ? SerializedShaderState::kRenderTargetCount : 1;
        for (int i = 0; i < targets; ++i)
        {
            const SerializedShaderRTBlendState& b = s.rtBlend[i];
            blend[i] = Blend{ take(b.srcBlend), take(b.destBlend), take(b.srcBlendAlpha), take(b.destBlendAlpha), take(b.blendOp), take(b.blendOpAlpha),
                take(b.colMask) };
        }
        alphaToMask = take(s.alphaToMask);
        depthTest = take(s.zTest);
        depthWrite = take(s.zWrite);
        stencilRef = take(s.stencilRef);
        stencilReadMask = take(s.stencilReadMask);
        stencilWriteMask = take(s.stencilWriteMask);
        ConvertSerializedStencilOp(s.stencilOp, stencilBoth);
        ConvertSerializedStencilOp(s.stencilOpFront, stencilFront);
        ConvertSerializedStencilOp(s.stencilOpBack, stencilBack);
        gpuProgramID = s.gpuProgramID;
        // Shadow casters authored with the fixed default bias get none: the
        // shadow pass applies its own.
        if (!s.offsetFactor.name.IsValid() && !s.offsetUnits.name.IsValid() && s.offsetFactor.val == 1.0f && s.offsetUnits.val == 1.0f
            && tags.Get(shadertag::kLightMode) == shadertag::kShadowCaster)
        {
            // Only the exact unbound pair 1 and 1 is cleared; factor 1 with units 2, or either one
            // bound to a property, keeps its bias. This has to come before AddDeviceStates, which
            // bakes the bias into the raster state.
            biasUnits.val = 0.0f;
            slopeBias.val = 0.0f;
        }
        // Key 0 holds the states resolved from the default sheet. With a device present they
        // become the first entry on a fresh object, which IsShaderStateSupported inspects and
        // ApplyAfresh falls back to for a key it does not find.
        AddDeviceStates(0, s_DefaultPassContextSheet, s_DefaultPassContextSheet);
    }

    // Writes one target, or kMaxBlendTargets of them when blending is separate; the remaining
    // targets in out keep what the caller put there. Values bound to properties can be any float,
    // so each is forced into its field's range.
    void ShaderState::ToGfxBlendState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GfxBlendState& out) const
    {
        const int targets = separateBlend ? kMaxBlendTargets : 1;
        for (int i = 0; i < targets; ++i)
        {
            const Blend& b = blend[i];
            GfxBlendTargetState& t = out.renderTarget[i];
            t.srcBlend = ToByte(b.src.Get(local, global), 0, 10);
            t.dstBlend = ToByte(b.dst.Get(local, global), 0, 10);
            t.srcBlendAlpha = ToByte(b.srcAlpha.Get(local, global), 0, 10);
            t.dstBlendAlpha = ToByte(b.dstAlpha.Get(local, global), 0, 10);
            t.blendOp = ToByte(b.op.Get(local, global), 0, 35);
            t.blendOpAlpha = ToByte(b.opAlpha.Get(local, global), 0, 35);
            t.writeMask = ToByte(b.writeMask.Get(local, global), 0, 15);
        }
        out.separateMRTBlend = separateBlend;
        out.alphaToMask = alphaToMask.Get(local, global) != 0.0f;
    }

    void ShaderState::ToGfxDepthState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GfxDepthState& out) const
    {
        out.depthWrite = depthWrite.Get(local, global) != 0.0f;
        out.depthFunc = int8_t(ClampStateValue(depthTest.Get(local, global), 0, 8));
    }

    void ShaderState::ToGfxRasterState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GfxRasterState& out) const
    {
        // Resolved before the stencil state is built, since ToGfxStencilState reads cullMode to
        // decide which face the shared stencil settings apply to.
        out.cullMode = ClampStateValue(cull.Get(local, global), 0, 2);
        // The depth bias has no range of its own; only the integer range
        // bounds it.
        out.depthBias = ClampStateValue(biasUnits.Get(local, global), INT32_MIN, INT32_MAX);
        out.slopeScaledDepthBias = slopeBias.Get(local, global);
        // Goes through the integer clamp, unlike depthWrite and alphaToMask, which test the raw
        // float. A value of 0.5 therefore counts as off here but as on for those two.
        out.depthClip = ClampStateValue(depthClip.Get(local, global), 0, 1) != 0;
    }

    void ShaderState::ToGfxStencilState(const ShaderPropertySheet* local, const ShaderPropertySheet* global, const GfxRasterState& raster,
        GfxStencilState& out) const
    {
        // The masks keep their low eight bits and are not limited to 255: -1 gives 255, 255 stays
        // 255, and 256 gives 0. Clamping to the full integer range first only makes the conversion
        // from float well defined.
        out.readMask = uint8_t(ClampStateValue(stencilReadMask.Get(local, global), INT32_MIN, INT32_MAX) & 0xFF);
        out.writeMask = uint8_t(ClampStateValue(stencilWriteMask.Get(local, global), INT32_MIN, INT32_MAX) & 0xFF);
        const StencilOpDesc* front = &stencilFront;
        const StencilOpDesc* back = &stencilBack;
        // Settings given for both faces take the place of the per-face ones, but only for the
        // faces picked by the cull mode: both for 0, the back for 1, the front for 2. The other
        // face keeps its own description and can still enable stencil by itself.
        if (!stencilBoth.IsDefault())
        {
            if (raster.cullMode == 0)
                front = back = &stencilBoth;
            else if (raster.cullMode == 1)
                back = &stencilBoth;
            else
                front = &stencilBoth;
        }
        // A face left at its default writes nothing, so out keeps its initial values for that
        // face. Stencil is enabled as soon as either face has settings.
        if (!front->IsDefault())
        {
            out.stencilFuncFront = ToByte(front->comp.Get(local, global), 0, 8);
            out.stencilPassOpFront = ToByte(front->pass.Get(local, global), 0, 7);
            out.stencilFailOpFront = ToByte(front->fail.Get(local, global), 0, 7);
            out.stencilZFailOpFront = ToByte(front->zFail.Get(local, global), 0, 7);
            out.stencilEnable = true;
        }
        if (!back->IsDefault())
        {
            out.stencilFuncBack = ToByte(back->comp.Get(local, global), 0, 8);
            out.stencilPassOpBack = ToByte(back->pass.Get(local, global), 0, 7);
            out.stencilFailOpBack = ToByte(back->fail.Get(local, global), 0, 7);
            out.stencilZFailOpBack = ToByte(back->zFail.Get(local, global), 0, 7);
            out.stencilEnable = true;
        }
    }

    // Resolves all settings against the two sheets and asks the device for the four objects. It
    // leaves out.key alone; AddDeviceStates sets that itself, and the per-apply path in
    // ApplyAfresh has no use for it.
    void ShaderState::BuildDeviceStates(GfxDevice& device, const ShaderPropertySheet* local, const ShaderPropertySheet* global, DeviceStates& out) const
    {
        GfxBlendState b;
        GfxDepthState d;
        d.depthWrite = true;
        d.depthFunc = 2;
        GfxRasterState r;
        GfxStencilState s;
        ToGfxBlendState(local, global, b);
        ToGfxDepthState(local, global, d);
        ToGfxRasterState(local, global, r);
        ToGfxStencilState(local, global, r, s);
        out.blend = device.CreateBlendState(b);
        out.depth = device.CreateDepthState(d);
        out.raster = device.CreateRasterState(r);
        out.stencil = device.CreateStencilState(s);
    }

    // Returns true only if a new entry was made. False means either that the key already exists,
    // in which case its states are not rebuilt even if the sheets differ, or that there is no
    // device.
    bool ShaderState::AddDeviceStates(uint32_t key, const ShaderPropertySheet* local, const ShaderPropertySheet* global)
    {
        for (const DeviceStates& e : m_DeviceStates)
            if (e.key == key)
                return false;
        GfxDevice* device = CurrentDevice();
        if (device == nullptr)
            return false;
        DeviceStates entry;
        entry.key = key;
        BuildDeviceStates(*device, local, global, entry);
        m_DeviceStates.push_back(entry);
        return true;
    }

    void ShaderState::SetProgram(ShaderType stage, Program* program, Shader*)
    {
        if (program == nullptr || stage <= kShaderNone || stage >= kShaderTypeCount)
            return;
        // An unsupported program never enters the slot. The stage keeps what it had, and the flag
        // makes IsShaderStateSupported fail for the whole state.
        if (!program->IsSupported())
        {
            m_UnsupportedProgram = true;
            return;
        }
        InsertUnsupportedVariants(*program);
        // Retained before the old one is released, so setting the same program again cannot drop
        // its last reference in between.
        program->Retain();
        if (m_Programs[stage] != nullptr)
            m_Programs[stage]->Release();
        m_Programs[stage] = program;
        // Choices made so far may name subprograms of the replaced program, so they must not be
        // found again.
        InvalidateProgramChoices();
    }

    // Appends the program's unsupported keyword sets to this state's list without looking for
    // duplicates. The program's list may be read only between its begin and end calls, and the
    // write lock keeps out the readers of m_UnsupportedVariants meanwhile.
    void ShaderState::InsertUnsupportedVariants(const Program& program)
    {
        m_UnsupportedLock.WriteLock();
        const dynamic_array<ShaderKeywordSet>& list = program.BeginReadUnsupportedVariants();
        for (const ShaderKeywordSet& set : list)
            m_UnsupportedVariants.push_back(set);
        program.EndReadUnsupportedVariants();
        m_UnsupportedLock.WriteUnlock();
    }

    // Tells whether any stage still holds a variant that is on the unsupported list, perhaps put
    // there by another stage. The break leaves only the loop, so the lock is released on every
    // path.
    bool ShaderState::ShouldRemoveAnyUnsupportedPrograms() const
    {
        m_UnsupportedLock.ReadLock();
        bool any = false;
        if (!m_UnsupportedVariants.empty())
            for (Program* p : m_Programs)
                if (p != nullptr && p->HasMatchingVariants(m_UnsupportedVariants))
                {
                    any = true;
                    break;
                }
        m_UnsupportedLock.ReadUnlock();
        return any;
    }

    void ShaderState::RemoveUnsupportedPrograms(Shader*)
    {
        if (!ShouldRemoveAnyUnsupportedPrograms())
            return;
        // The list is copied so that the lock is not held while the programs remove their
        // variants. The check above has already given back its own read lock by this point.
        m_UnsupportedLock.ReadLock();
        dynamic_array<ShaderKeywordSet> sets(kMemTempAlloc);
        sets.assign(m_UnsupportedVariants.begin(), m_UnsupportedVariants.end());
        m_UnsupportedLock.ReadUnlock();
        for (Program* p : m_Programs)
            if (p != nullptr)
            {
                p->RemoveVariants(sets);
                // A stage with nothing left to choose from makes the whole state unsupported,
                // which FindSubProgramsToUse checks right after the removal.
                if (p->GetSubProgramCount() == 0)
                    m_UnsupportedProgram = true;
            }
    }

    bool ShaderState::IsShaderStateSupported() const
    {
        if (m_UnsupportedProgram)
            return false;
        GfxBlendState b;
        ToGfxBlendState(s_DefaultPassContextSheet, s_DefaultPassContextSheet, b);
        // The description behind the first kept blend object takes precedence over the one just
        // resolved, which serves when no device states could be created.
        if (!m_DeviceStates.empty() && m_DeviceStates[0].blend != nullptr)
            b = m_DeviceStates[0].blend->sourceState;
        const GraphicsCaps& caps = GetGraphicsCaps();
        if (b.separateMRTBlend && !caps.hasSeparateBlendPerTarget)
            return false;
        const int targets = b.separateMRTBlend ? kMaxBlendTargets : 1;
        for (int i = 0; i < targets; ++i)
        {
            const int op = b.renderTarget[i].blendOp;
            const int opAlpha = b.renderTarget[i].blendOpAlpha;
            // Checks the blend operations against the device by range: 3 and 4 need min/max
            // support, 5 to 20 need logic operations, and 21 to 35 need advanced blending with the
            // same operation for alpha. For example, 25 for both passes with hasBlendAdvanced,
            // while 25 with alpha 0 fails.
            if ((op == 3 || op == 4 || opAlpha == 3 || opAlpha == 4) && !caps.hasBlendMinMax)
                return false;
            if (op >= 5 && op <= 20 && !caps.hasBlendLogicOps)
                return false;
            if (op >= 21 && op <= 35 && (!caps.hasBlendAdvanced || opAlpha != op))
                return false;
            // Catches the reverse mismatch, such as operation 0 with alpha operation 25, which the
            // test on op does not see.
            if (opAlpha >= 21 && opAlpha <= 35 && opAlpha != op)
                return false;
        }
        return true;
    }

    bool ShaderState::GetSupportsFullForwardShadows() const
    {
        for (Program* p : m_Programs)
            if (p != nullptr && p->SupportsShadows())
                return true;
        return false;
    }

    // Finds which properties the state objects depend on. The member list is rebuilt on each call,
    // while shaderProps is only added to, so a caller can gather the names of several states in
    // one list.
    void ShaderState::FindPropsAffectingStateBlocks(const ShaderPropertySheet& defaults, dynamic_array<int32_t>& shaderProps)
    {
        m_PropsAffecting.clear();
        m_RebuildPerApply = false;
        const int targets = separateBlend ? kMaxBlendTargets : 1;
        for (int i = 0; i < targets; ++i)
        {
            const Blend& b = blend[i];
            for (const FloatVal* v : { &b.src, &b.dst, &b.srcAlpha, &b.dstAlpha, &b.writeMask, &b.op, &b.opAlpha })
                VisitBound(*v, m_PropsAffecting);
        }
        for (const FloatVal* v : { &alphaToMask, &depthWrite, &depthTest, &cull, &biasUnits, &slopeBias, &depthClip, &stencilRef, &stencilReadMask,
                 &stencilWriteMask })
            VisitBound(*v, m_PropsAffecting);
        for (const StencilOpDesc* op : { &stencilBoth, &stencilFront, &stencilBack })
            for (const FloatVal* v : { &op->comp, &op->pass, &op->fail, &op->zFail })
                VisitBound(*v, m_PropsAffecting);
        for (int32_t name : m_PropsAffecting)
        {
            // A name with no float property in the defaults cannot be relied on to be covered by
            // the kept states, so ApplyAfresh then resolves the sheets and builds the state
            // objects at every application.
            if (defaults.FindPropertyOffset(FastPropertyName(name), kShaderPropertyFloat) < 0)
                m_RebuildPerApply = true;
            if (std::find(shaderProps.begin(), shaderProps.end(), name) == shaderProps.end())
                shaderProps.push_back(name);
        }
    }

    int ShaderState::FindSubProgramsToUse(Shader* shader, const Pass* pass, SubPrograms& out, ShaderPassContext& context) const
    {
        // The epoch is read before choosing: a choice made while the
        // programs changed is remembered under the old epoch, never used.
        const uint64_t epoch = GetProgramChoiceEpoch();
        // A hit skips the whole search below, including the marking and removal of unsupported
        // variants.
        if (FindProgramChoice(this, context.keywords, epoch, out))
            return kSnippetFound;
        ShaderKeywordSet keywords = context.keywords;
        ShaderKeywordSet outSet;
        // The look-up needs neither the pass nor the stages present.
        (void)pass;
        int retries = 0;
        bool unsupported = false;
        bool restarted = false;
        const uint32_t keywordsHash = HashKeywordSet(keywords);
        for (;;)
        {
            bool restart = false;
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
            {
                Program* program = m_Programs[stage];
                if (program == nullptr)
                {
                    out.programs[stage] = nullptr;
                    continue;
                }
                ShaderSnippetResult result = kSnippetFound;
                out.programs[stage] = program->GetMatchingSubProgram(keywords, keywordsHash, &outSet, result);
                if (result != kSnippetUnsupported)
                    continue;
                // One stage's failure rules the combination out for all stages. Both the requested
                // keywords and the set that the look-up matched are marked in every program, so
                // that the next round picks something else.
                for (Program* p : m_Programs)
                    if (p != nullptr)
                    {
                        p->MarkVariantAsUnsupported(keywords);
                        p->MarkVariantAsUnsupported(outSet);
                    }
                // Stages handled before the failure were chosen for a combination that is now
                // ruled out, so their subprograms are dropped and the round starts again from
                // stage 0.
                out.Clear();
                restarted = true;
                const int previous = retries++;
                // Allows nine restarts: the first nine failures see previous at 0 to 8, and the
                // tenth sees 9 and gives up. The count is not reset after a removal, so the limit
                // holds for the whole call and the loop ends.
                if (previous < 9)
                {
                    restart = true;
                    break;
                }
                unsupported = true;
            }
            if (restart)
                continue;
            if (restarted)
            {
                // The marks were made in the programs; they are gathered into this state's list
                // here, because the removal check and the removal itself work from that list.
                for (Program* p : m_Programs)
                    if (p != nullptr)
                        const_cast<ShaderState*>(this)->InsertUnsupportedVariants(*p);
                if (ShouldRemoveAnyUnsupportedPrograms())
                {
                    const GfxThreadingMode mode = g_GfxThreadingMode;
                    // Removal is ruled out in the legacy job mode, and in the two native job modes
                    // unless the device caps permit it. The marked variants then stay in the
                    // programs, and the subprograms already chosen are used unless the state is
                    // flagged unsupported.
                    const bool jobified = mode == kGfxThreadingModeLegacyJobs
                        || ((mode == kGfxThreadingModeNativeJobs || mode == kGfxThreadingModeNativeJobsWithoutRenderThread)
                            && !GetRuntimeShaderDeviceCaps().removeProgramsWithGraphicsJobs);
                    if (jobified)
                    {
                        WarningString("ShaderProgram is unsupported, but because jobified rendering is enabled the ShaderProgram can not be removed.");
                        unsupported = unsupported || m_UnsupportedProgram;
                    }
                    else
                    {
                        // Changes the programs of a const object, which is why the threading mode
                        // is checked first. Pointers in out may belong to removed variants
                        // afterwards, so a call that is still within its limit chooses again.
                        const_cast<ShaderState*>(this)->RemoveUnsupportedPrograms(shader);
                        if (retries > 9)
                            unsupported = true;
                        else
                        {
                            unsupported = unsupported || m_UnsupportedProgram;
                            // Choose again among what is left.
                            if (!unsupported)
                                continue;
                        }
                    }
                }
                else
                    unsupported = unsupported || m_UnsupportedProgram;
            }
            break;
        }
        if (unsupported)
        {
            if (restarted)
            {
                Shader::MarkShaderStateNotSupported(shader);
                return kSnippetUnsupported;
            }
            return kSnippetUseDefault;
        }
        // Only a choice made in one straight pass is remembered. After a restart the programs have
        // been marked or trimmed since the epoch was read, so the result is used once and the next
        // call searches again.
        if (!restarted)
            StoreProgramChoice(this, keywords, epoch, out);
        return kSnippetFound;
    }

    // The parameters are this function's own copies, so replacing them leaves the caller's states
    // untouched. The override goes on as null because it has already been worked into the pointers
    // and must not be applied a second time.
    void shaderstateapply::SetStatesOverridden(GfxDevice& device, const DeviceBlendState* blend, const DeviceDepthState* depth,
        const DeviceRasterState* raster, const DeviceStencilState* stencil, int ref, const DeviceRenderStateBlock& override, bool setStencilState)
    {
        override.Override(blend, depth, raster, stencil, ref);
        SetStates(device, blend, depth, raster, stencil, ref, nullptr, setStencilState);
    }

    // Does the full work of applying the pass and, where possible, records it in memory. Returns
    // the vertex program's channel mask; -1 comes back when nothing could be applied and also when
    // no vertex program was chosen.
    int ShaderState::ApplyAfresh(GfxDevice& deviceRef, uint32_t stateKey, uint64_t epoch, PassMemory& memory, const ShaderPropertySheet* local,
        ShaderPassContext& context, Shader* shader, const Pass* pass, SubPrograms* out, const DeviceRenderStateBlock* override) const
    {
        GfxDevice* device = &deviceRef;
        const ShaderPropertySheet* global = context.properties;
        // Read before anything is chosen or bound, so a record made below carries the sheets'
        // write counts from the start. A write that arrives during the work then shows up as a
        // difference later.
        const ApplicationInputs inputs = shaderstateapply::ReadInputs(*device, stateKey, uint32_t(m_DeviceStates.size()), local, global);
        SubPrograms chosen;
        const int code = FindSubProgramsToUse(shader, pass, chosen, context);
        // Leaves before out is written or a program is bound, so on this path the caller's
        // SubPrograms stay as they were.
        if (code == kSnippetUnsupported)
            return -1;
        const ShaderState* block = this;
        if (code == kSnippetUseDefault)
        {
            IntShader* fallback = Shader::GetDefaultIntShader();
            const Pass* first = nullptr;
            if (fallback != nullptr && fallback->GetSubShaderCount() > 0)
            {
                const int active = std::clamp(fallback->GetActiveSubShaderIndex(), 0, fallback->GetSubShaderCount() - 1);
                const SubShader& sub = fallback->GetSubShader(active);
                if (sub.GetPassCount() > 0 && sub.GetPass(0)->GetType() == Pass::kNormal)
                    first = sub.GetPass(0);
            }
            if (first == nullptr)
                return -1;
            block = &first->GetState();
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
            {
                Program* p = block->m_Programs[stage];
                chosen.programs[stage] = p != nullptr && p->GetSubProgramCount() > 0 ? p->GetSubProgram(0) : nullptr;
                if (chosen.programs[stage] != nullptr)
                    chosen.programs[stage]->EnsureCompiled();
            }
        }
        if (out != nullptr)
            *out = chosen;

        const GpuProgramValuesPlan* plans[kShaderTypeCount] = {};
        const bool fromPlans = BindShaderPrograms(*device, chosen, local, global, plans);
        // UpdateGlobalShaderProperties, for one, sets this mark. It is cleared only after binding,
        // so that BindShaderPrograms still sees that the built-in values have changed.
        device->GetBuiltinParamValues().ClearDirty();

        const int channels = chosen.programs[kShaderVertex] != nullptr ? chosen.programs[kShaderVertex]->GetBoundChannelMask() : -1;

        DeviceStates states;
        bool statesKept = false;
        if (m_RebuildPerApply)
            block->BuildDeviceStates(*device, local, global, states);
        else if (!block->m_DeviceStates.empty())
        {
            // Starts from the first entry and switches to the one with the wanted key if it
            // exists. With keys 0 and 7 kept, stateKey 7 takes the second entry and stateKey 9
            // stays with the first.
            states = block->m_DeviceStates[0];
            for (const DeviceStates& e : block->m_DeviceStates)
                if (e.key == stateKey)
                {
                    states = e;
                    break;
                }
            statesKept = true;
        }
        else
            block->BuildDeviceStates(*device, local, global, states);

        // The reference is resolved at every application and handed over beside the stencil
        // object, so one object serves any reference value. It may use the full integer range
        // here.
        const int ref = ClampStateValue(block->stencilRef.Get(local, global), INT32_MIN, INT32_MAX);

        // Remembered only when a repeat would do exactly this: the state's
        // own programs chosen from memory, streams from plans, kept device
        // states, and sheets whose writes are tracked.
        if (code == kSnippetFound && block == this && fromPlans && statesKept && memory.Holds(this, context.keywords, epoch)
            && inputs.localWrites != ShaderPropertySheet::kUntrackedValueWrites && inputs.globalWrites != ShaderPropertySheet::kUntrackedValueWrites)
        {
            RememberedApplication& a = memory.applied;
            a.valid = true;
            a.inputs = inputs;
            a.streamCount = 0;
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
            {
                const SubProgram* sub = chosen.programs[stage];
                a.gpuPrograms[stage] = nullptr;
                a.params[stage] = nullptr;
                a.streams[stage] = nullptr;
                if (sub == nullptr || plans[stage] == nullptr)
                    continue;
                // Sources are packed from index 0, while the three arrays around them are indexed
                // by stage: with two planned stages, entries 0 and 1 are used whichever stages
                // those are. The stamp and build count record which version of the parameters and
                // plan the stream came from.
                a.streamSources[a.streamCount++] =
                    RememberedStream{ &sub->GetParams(), sub->GetParams().GetStamp(), plans[stage], plans[stage]->GetBuildCount() };
                a.gpuPrograms[stage] = sub->GetGpuProgram();
                a.params[stage] = &sub->GetParams();
                a.streams[stage] = plans[stage]->GetStream();
            }
            // These are the pass's own states, before any override. The override belongs to the
            // single call and is passed to SetStates separately, so it does not end up in the
            // record.
            a.blend = states.blend;
            a.depth = states.depth;
            a.raster = states.raster;
            a.stencil = states.stencil;
            a.stencilRef = ref;
        }

        shaderstateapply::SetStates(*device, states.blend, states.depth, states.raster, states.stencil, ref, override, context.setStencilState);
        return channels;
    }
}
