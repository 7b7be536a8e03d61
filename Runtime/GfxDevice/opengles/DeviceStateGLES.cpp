/*
 * Turns render state descriptions into shared, immutable objects and sends GL the difference when
 * another object becomes current. The Create methods look a description up by a byte key and build
 * an object only on a miss; the Set methods pick the effective object, compare it with the current
 * one and then record it. All of this relies on the current pointers describing what GL holds, so
 * Invalidate has to run before the first Set call and after GL was changed elsewhere. Derived
 * states, such as a masked blend or a biased raster state, go through the same interning and never
 * alter an existing object.
 */
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

#include <cmath>
#include <cstring>

namespace
{
    // Interning keys are built field by field, so padding bytes (whatever
    // the caller's stack held) never make equal descriptions differ.
    class KeyWriter
    {
    public:
        // Appends the value's raw bytes. T should be a scalar: a whole struct would bring its
        // padding into the key. Floats compare by bits here, so 0.0 and -0.0 give two keys
        // although they are equal as numbers.
        template <class T>
        KeyWriter& operator<<(const T& value)
        {
            const char* bytes = reinterpret_cast<const char*>(&value);
            m_Key.append(bytes, sizeof(T));
            return *this;
        }
        const std::string& Get() const { return m_Key; }

    private:
        std::string m_Key;
    };

    // A field left out of a KeyOf overload would make two different descriptions share one object,
    // so a new field in a state struct has to be added here too. No separators are needed, as
    // every field has a fixed size and place.
    std::string KeyOf(const GfxBlendState& state)
    {
        KeyWriter key;
        for (const GfxBlendTargetState& t : state.renderTarget)
            key << t.writeMask << t.srcBlend << t.dstBlend << t.srcBlendAlpha << t.dstBlendAlpha << t.blendOp << t.blendOpAlpha;
        key << state.separateMRTBlend << state.alphaToMask;
        return key.Get();
    }

    std::string KeyOf(const GfxDepthState& state)
    {
        KeyWriter key;
        key << state.depthWrite << state.depthFunc;
        return key.Get();
    }

    std::string KeyOf(const GfxStencilState& s)
    {
        KeyWriter key;
        key << s.stencilEnable << s.readMask << s.writeMask << s.stencilFuncFront << s.stencilPassOpFront << s.stencilFailOpFront
            << s.stencilZFailOpFront << s.stencilFuncBack << s.stencilPassOpBack << s.stencilFailOpBack << s.stencilZFailOpBack;
        return key.Get();
    }

    std::string KeyOf(const GfxRasterState& s)
    {
        KeyWriter key;
        key << s.cullMode << s.depthBias << s.slopeScaledDepthBias << s.depthClip;
        return key.Get();
    }

    // Returns the object for desc, calling make only when the key is new. The map holds
    // unique_ptrs, so the object's address stays the same however the map grows; callers keep that
    // address and compare it.
    template <class Object, class Desc, class Make>
    const Object* Intern(std::map<std::string, std::unique_ptr<Object>>& set, const Desc& desc, Make make)
    {
        std::string key = KeyOf(desc);
        auto found = set.find(key);
        if (found != set.end())
            return found->second.get();
        std::unique_ptr<Object> object(new Object(make(desc)));
        const Object* result = object.get();
        set.emplace(std::move(key), std::move(object));
        return result;
    }

    // Masks hold red in bit 3 down to alpha in bit 0, the reverse of GL's argument order. A mask
    // of 0x8 writes red only, 0x1 alpha only, 0xf all four.
    GLboolean Bit(uint8_t mask, int bit) { return (mask & (1 << bit)) != 0 ? GL_TRUE : GL_FALSE; }

    // Whether an equation of this kind can be set at all: min/max needs the
    // capability, and an advanced equation goes through the colour-only call.
    bool CanSetEquation(uint16_t kind, const GraphicsCaps* caps)
    {
        // Unknown capabilities count as no min/max support.
        const bool hasMinMax = caps != nullptr && caps->hasBlendMinMax;
        return (kind & DeviceBlendStateGLES::kBlendMinMax) == 0 || hasMinMax;
    }
}

// Interns the two fallback states without touching GL. The current pointers stay null until
// Invalidate, which is why the apply methods check for a null current object.
DeviceStateGLES::DeviceStateGLES(ApiGLES& api) : m_Api(api)
{
    GfxDepthState depth;
    depth.depthWrite = false;
    depth.depthFunc = 0;
    m_DefaultDepth = CreateDepthState(depth);

    GfxBlendState noColor;
    for (GfxBlendTargetState& target : noColor.renderTarget)
        target.writeMask = 0;
    m_DefaultBlend = CreateBlendState(noColor);
}

// Counts distinct descriptions, not calls. A new cache gives 2, the fallback depth and blend
// states; the first Invalidate adds the default blend, stencil and raster states, which makes 5.
size_t DeviceStateGLES::GetInternedCount() const
{
    return m_BlendStates.size() + m_DepthStates.size() + m_StencilStates.size() + m_RasterStates.size();
}

const DeviceBlendStateGLES* DeviceStateGLES::CreateBlendState(const GfxBlendState& state)
{
    return Intern(m_BlendStates, state, [](const GfxBlendState& d) { return MakeDeviceBlendStateGLES(d); });
}

const DeviceDepthStateGLES* DeviceStateGLES::CreateDepthState(const GfxDepthState& state)
{
    return Intern(m_DepthStates, state, [](const GfxDepthState& d) {
        DeviceDepthStateGLES object;
        object.sourceState = d;
        // The GL compare functions run from 0x0200 to 0x0207, so they fit 16 bits. Translating
        // here, once per object, leaves SetDepthState a plain comparison.
        object.depthFuncGL = static_cast<uint16_t>(gl::GetCompareFunction(d.depthFunc));
        return object;
    });
}

const DeviceStencilStateGLES* DeviceStateGLES::CreateStencilState(const GfxStencilState& state)
{
    return Intern(m_StencilStates, state, [](const GfxStencilState& d) { return MakeDeviceStencilStateGLES(d); });
}

const DeviceRasterState* DeviceStateGLES::CreateRasterState(const GfxRasterState& state)
{
    return Intern(m_RasterStates, state, [](const GfxRasterState& d) {
        DeviceRasterState object;
        object.sourceState = d;
        return object;
    });
}

const DeviceBlendStateGLES* DeviceStateGLES::UpdateColorMask(const DeviceBlendStateGLES* blend, uint8_t writeMask)
{
    if (blend == nullptr)
        blend = m_Blend;
    // Works on a copy, because the interned object may be in use elsewhere under its own key.
    // Without a current state the copy starts from the default description.
    GfxBlendState desc = blend != nullptr ? blend->sourceState : GfxBlendState();
    for (GfxBlendTargetState& target : desc.renderTarget)
        target.writeMask = writeMask;
    return CreateBlendState(desc);
}

const DeviceRasterState* DeviceStateGLES::AddDepthBias(const DeviceRasterState* raster, float bias, float slope)
{
    if (raster == nullptr)
        raster = m_Raster;
    GfxRasterState desc = raster != nullptr ? raster->sourceState : GfxRasterState();
    // The sum is truncated, not the added bias alone: -2 with 0.5 added is -1.5 and becomes -1,
    // whereas truncating 0.5 first would leave -2.
    desc.depthBias = static_cast<int32_t>(std::trunc(bias + static_cast<float>(desc.depthBias)));
    desc.slopeScaledDepthBias += slope;
    return CreateRasterState(desc);
}

void DeviceStateGLES::Invalidate(const gl::ContextDefaults& defaults)
{
    // The gateway's reset comes first. The pointers below are then assigned directly, not through
    // the Set methods, which would compare against objects GL no longer matches.
    m_Api.Invalidate(defaults);
    m_Depth = m_DefaultDepth;
    GfxBlendState allColor; // write mask 0xf, one/zero, add on every target
    m_Blend = CreateBlendState(allColor);
    m_Stencil = CreateStencilState(GfxStencilState());
    m_Raster = CreateRasterState(GfxRasterState());
    m_StencilRef = -1;
    m_ScissorEnabled = false;
    // The remembered box no longer counts as GL's, so the next SetScissorRect sends its box even
    // if it equals the old one.
    m_ScissorKnown = false;
    // The gateway's reset left GL with these; make the rest match.
    m_Api.glPolygonOffset(0.0f, 0.0f);
    m_Api.Disable(gl::kPolygonOffsetFill);
    m_Api.Disable(gl::kSampleAlphaToCoverage);
    const GraphicsCapsGLES* glesCaps = m_Api.GetGlesCaps();
    // Depth clamp is an optional capability, and GL reports an error when asked to disable one it
    // doesn't know.
    if (glesCaps != nullptr && glesCaps->hasDepthClamp)
        m_Api.Disable(gl::kDepthClamp);
    m_Api.BindStencilState(static_cast<const DeviceStencilStateGLES*>(m_Stencil), 0);
    m_StencilRef = 0;
    // The two back-face flags survive the reset, so the winding they stand for is sent again.
    ApplyFrontFace();
}

void DeviceStateGLES::SetBlendState(const DeviceBlendStateGLES* blend, int activeTargets, bool colorSurfaceIsDummy)
{
    if (blend == nullptr)
        return;
    // Without colour storage the state keeps its blending but loses its masks. Otherwise target
    // 0's mask alone decides: if it is zero, the shared no-colour state takes over, so going from
    // one such state to another ends at the pointer comparison in ApplyBlendState.
    if (colorSurfaceIsDummy)
        blend = UpdateColorMask(blend, 0);
    else if (blend->sourceState.renderTarget[0].writeMask == 0)
        blend = m_DefaultBlend;
    ApplyBlendState(blend, activeTargets);
}

void DeviceStateGLES::ApplyBlendState(const DeviceBlendStateGLES* next, int activeTargets)
{
    const DeviceBlendStateGLES* current = m_Blend;
    if (next == current)
        return;
    m_Blend = next;
    const GraphicsCaps* caps = m_Api.GetCaps();
    const bool currentEnabled = current != nullptr && current->blendingEnabled;
    const bool currentSeparate = current != nullptr && current->sourceState.separateMRTBlend;
    const bool nextSeparate = next->sourceState.separateMRTBlend;
    // Also true when there is no current state. The lambda and the forced flag below rely on that:
    // they short-circuit before they would read through a null current.
    const bool separateDiffers = current == nullptr || currentSeparate != nextSeparate;

    auto maskDiffers = [&](int i) {
        return separateDiffers || current->sourceState.renderTarget[i].writeMask != next->sourceState.renderTarget[i].writeMask;
    };

    if (next->blendingEnabled)
    {
        if (!currentEnabled)
            m_Api.Enable(gl::kBlend);
        // While blending is off, factors and equations are not sent, so the current object's
        // values may never have reached GL. Turning blending on therefore sends them all, as does
        // a change between shared and per-target blending.
        const bool forced = !currentEnabled || separateDiffers;
        const bool perTarget = nextSeparate && m_Api.glColorMaski != nullptr && m_Api.glBlendFuncSeparatei != nullptr;
        // Per-target setup covers 1 to kMaxBlendTargets targets, so activeTargets of 0 still sets
        // up target 0. Without the indexed entry points one pass runs, and target 0's values go to
        // every target through the plain calls.
        const int count = perTarget ? (activeTargets < 1 ? 1 : (activeTargets > kMaxBlendTargets ? kMaxBlendTargets : activeTargets)) : 1;
        for (int i = 0; i < count; ++i)
        {
            const uint8_t mask = next->sourceState.renderTarget[i].writeMask;
            if (maskDiffers(i))
            {
                if (perTarget)
                    m_Api.glColorMaski(i, Bit(mask, 3), Bit(mask, 2), Bit(mask, 1), Bit(mask, 0));
                else
                    m_Api.glColorMask(Bit(mask, 3), Bit(mask, 2), Bit(mask, 1), Bit(mask, 0));
            }
            const bool factorsDiffer = forced || current->srcBlend[i] != next->srcBlend[i] || current->dstBlend[i] != next->dstBlend[i] ||
                                       current->srcBlendAlpha[i] != next->srcBlendAlpha[i] || current->dstBlendAlpha[i] != next->dstBlendAlpha[i];
            if (factorsDiffer)
            {
                if (perTarget)
                    m_Api.glBlendFuncSeparatei(i, next->srcBlend[i], next->dstBlend[i], next->srcBlendAlpha[i], next->dstBlendAlpha[i]);
                else
                    m_Api.glBlendFuncSeparate(next->srcBlend[i], next->dstBlend[i], next->srcBlendAlpha[i], next->dstBlendAlpha[i]);
            }
            const bool equationsDiffer = forced || current->blendOp[i] != next->blendOp[i] || current->blendOpAlpha[i] != next->blendOpAlpha[i];
            const uint16_t kind = next->blendKind[i];
            if (!equationsDiffer || !CanSetEquation(kind, caps))
                continue;
            // GL takes an advanced equation only through the calls with a single equation for
            // colour and alpha; the separate variants reject it.
            if ((kind & DeviceBlendStateGLES::kBlendAdvanced) != 0)
            {
                if (caps == nullptr || !caps->hasBlendAdvanced)
                    continue;
                if (perTarget && m_Api.glBlendEquationi != nullptr)
                    m_Api.glBlendEquationi(i, next->blendOp[i]);
                else
                    m_Api.glBlendEquation(next->blendOp[i]);
            }
            else if (perTarget && m_Api.glBlendEquationSeparatei != nullptr)
                m_Api.glBlendEquationSeparatei(i, next->blendOp[i], next->blendOpAlpha[i]);
            else
                m_Api.glBlendEquationSeparate(next->blendOp[i], next->blendOpAlpha[i]);
        }
    }
    else
    {
        // Factors and equations are left alone, as GL ignores them with blending off. The colour
        // mask still applies to every draw and clear, so it is checked below.
        if (currentEnabled)
            m_Api.Disable(gl::kBlend);
        // A per-target mask left from separate blending is replaced by the
        // one mask for all targets.
        if (maskDiffers(0))
        {
            const uint8_t mask = next->sourceState.renderTarget[0].writeMask;
            m_Api.glColorMask(Bit(mask, 3), Bit(mask, 2), Bit(mask, 1), Bit(mask, 0));
        }
    }
    // Sent for each new blend object without comparing it with the previous one.
    if (next->sourceState.alphaToMask)
        m_Api.Enable(gl::kSampleAlphaToCoverage);
    else
        m_Api.Disable(gl::kSampleAlphaToCoverage);
}

void DeviceStateGLES::SetDepthState(const DeviceDepthStateGLES* depth, bool depthSurfaceIsDummy)
{
    // A null state also means the fallback, unlike SetBlendState and SetStencilState, where null
    // changes nothing.
    if (depthSurfaceIsDummy || depth == nullptr)
        depth = m_DefaultDepth;
    const DeviceDepthStateGLES* current = m_Depth;
    if (depth == current)
        return;
    m_Depth = depth;
    // Compares the translated function and the write flag separately, so a change from writing to
    // not writing under the same test costs one glDepthMask call.
    if (current == nullptr || current->depthFuncGL != depth->depthFuncGL)
        m_Api.glDepthFunc(depth->depthFuncGL);
    if (current == nullptr || current->sourceState.depthWrite != depth->sourceState.depthWrite)
        m_Api.glDepthMask(depth->sourceState.depthWrite ? GL_TRUE : GL_FALSE);
}

namespace
{
// A stencil test that changes nothing and rejects nothing: off, or on with
// both faces passing always and keeping the stencil whatever the outcome.
bool StencilTestActs(const DeviceStencilStateGLES& s)
{
    // With the test off GL passes every fragment and leaves the stencil unchanged.
    if (!s.sourceState.stencilEnable)
        return false;
    return s.stencilFuncFront != GL_ALWAYS || s.stencilFuncBack != GL_ALWAYS || s.stencilPassOpFront != GL_KEEP ||
           s.stencilFailOpFront != GL_KEEP || s.stencilZFailOpFront != GL_KEEP || s.stencilPassOpBack != GL_KEEP ||
           s.stencilFailOpBack != GL_KEEP || s.stencilZFailOpBack != GL_KEEP;
}

// Whether GL would test and update the stencil the same under both states
// (write masks aside): neither test acts, or both are the same test.
bool SameStencilTest(const DeviceStencilStateGLES& a, int refA, const DeviceStencilStateGLES& b, int refB)
{
    const bool aActs = StencilTestActs(a), bActs = StencilTestActs(b);
    // Two inactive tests are equal whatever their references and read masks, since neither can
    // affect a result. An active and an inactive one always differ.
    if (!aActs || !bActs)
        return aActs == bActs;
    return refA == refB && a.sourceState.readMask == b.sourceState.readMask && a.stencilFuncFront == b.stencilFuncFront &&
           a.stencilFuncBack == b.stencilFuncBack && a.stencilPassOpFront == b.stencilPassOpFront &&
           a.stencilFailOpFront == b.stencilFailOpFront && a.stencilZFailOpFront == b.stencilZFailOpFront &&
           a.stencilPassOpBack == b.stencilPassOpBack && a.stencilFailOpBack == b.stencilFailOpBack &&
           a.stencilZFailOpBack == b.stencilZFailOpBack;
}
} // namespace

void DeviceStateGLES::SetStencilState(const DeviceStencilStateGLES* stencil, int reference)
{
    if (stencil == nullptr)
        return;
    if (stencil == m_Stencil && reference == m_StencilRef)
        return;
    // A clear switches to a state that writes the whole stencil and back:
    // when the tests agree (typically neither acts), only the write mask
    // differs, and only it is sent. GL keeps the test of the state bound
    // in full last, which acts as this one does.
    if (m_Stencil != nullptr && m_StencilRef >= 0 && reference >= 0 && SameStencilTest(*m_Stencil, m_StencilRef, *stencil, reference))
    {
        // The mask matters even when neither test acts, because a stencil clear obeys it with the
        // test off.
        if (m_Stencil->sourceState.writeMask != stencil->sourceState.writeMask)
            m_Api.SetStencilWriteMask(stencil->sourceState.writeMask);
        // The new object becomes current although GL still holds the older test. Later calls can
        // compare with it all the same: if A acts as B and B as C, then A acts as C. A reference
        // of -1 means nothing was bound yet and rules this path out.
        m_Stencil = stencil;
        m_StencilRef = reference;
        return;
    }
    m_Stencil = stencil;
    m_Api.BindStencilState(stencil, reference);
    m_StencilRef = reference;
}

// Settles the effective state in a fixed order, global bias first and forced cull mode second, and
// only then compares pointers. Repeating a call with the same non-null raster and overrides finds
// the same derived object and sends nothing.
void DeviceStateGLES::SetRasterState(const DeviceRasterState* raster, float depthBias, float slopeBias, int forcedCull)
{
    if (raster == nullptr)
        raster = m_Raster;
    if (raster == nullptr)
        raster = CreateRasterState(GfxRasterState());
    // Each new sum of biases adds an object that lives as long as the cache, so a bias that
    // changes every frame makes the cache grow.
    if (depthBias != 0.0f || slopeBias != 0.0f)
        raster = AddDepthBias(raster, depthBias, slopeBias);
    if (forcedCull != -1 && raster->sourceState.cullMode != forcedCull)
    {
        GfxRasterState desc = raster->sourceState;
        desc.cullMode = forcedCull;
        raster = CreateRasterState(desc);
    }
    const DeviceRasterState* current = m_Raster;
    if (raster == current)
        return;
    m_Raster = raster;
    const GfxRasterState& next = raster->sourceState;
    if (current == nullptr || current->sourceState.cullMode != next.cullMode)
        m_Api.SetCullMode(next.cullMode);
    const GraphicsCapsGLES* glesCaps = m_Api.GetGlesCaps();
    if (glesCaps != nullptr && glesCaps->hasDepthClamp && (current == nullptr || current->sourceState.depthClip != next.depthClip))
    {
        // Clipping and clamping are opposites: depth clip on means GL's clamp is off.
        if (next.depthClip)
            m_Api.Disable(gl::kDepthClamp);
        else
            m_Api.Enable(gl::kDepthClamp);
    }
    // The integer bias is compared as the float GL receives. 16777216 and 16777217 round to the
    // same float, so a change between them sends nothing.
    if (current == nullptr || current->sourceState.slopeScaledDepthBias != next.slopeScaledDepthBias ||
        static_cast<float>(current->sourceState.depthBias) != static_cast<float>(next.depthBias))
    {
        m_Api.glPolygonOffset(next.slopeScaledDepthBias, static_cast<float>(next.depthBias));
        // The offset is enabled only while it has an effect. Both values are part of the
        // comparison above, so the switch can't fall out of step with them.
        if (next.slopeScaledDepthBias != 0.0f || next.depthBias != 0)
            m_Api.Enable(gl::kPolygonOffsetFill);
        else
            m_Api.Disable(gl::kPolygonOffsetFill);
    }
}

// Changing one flag reverses the winding, and changing the other as well restores it. Each change
// is sent at once, so flipping both makes two glFrontFace calls.
bool DeviceStateGLES::SetUserBackfaceMode(bool enable)
{
    if (enable == m_UserBackface)
        return false;
    m_UserBackface = enable;
    ApplyFrontFace();
    return true;
}

bool DeviceStateGLES::SetBackfaceMode(bool backface)
{
    if (backface == m_Backface)
        return false;
    m_Backface = backface;
    ApplyFrontFace();
    return true;
}

void DeviceStateGLES::ApplyFrontFace()
{
    // Both flags false or both true give GL_CW; exactly one true gives GL_CCW.
    m_Api.glFrontFace(m_Backface == m_UserBackface ? GL_CW : GL_CCW);
}

void DeviceStateGLES::SetViewport(const RectInt& rect)
{
    // Kept for GetViewport only; the call below goes out even for an unchanged rectangle.
    m_Viewport = rect;
    m_Api.glViewport(rect.x, rect.y, rect.width, rect.height);
}

void DeviceStateGLES::SetScissorRect(const RectInt& rect)
{
    // The test and the box are tracked separately, so the test is switched on before the early
    // return for an unchanged box.
    if (!m_ScissorEnabled)
    {
        m_Api.Enable(gl::kScissorTest);
        m_ScissorEnabled = true;
    }
    // Passes bounded to one box set it at their clear and at each draw.
    if (m_ScissorKnown && m_Scissor.x == rect.x && m_Scissor.y == rect.y && m_Scissor.width == rect.width && m_Scissor.height == rect.height)
        return;
    m_Scissor = rect;
    m_ScissorKnown = true;
    m_Api.glScissor(rect.x, rect.y, rect.width, rect.height);
}

// Switches off the test but keeps the box, which GL also retains. Setting the same rectangle again
// then costs only the enable, and GetScissorRect still returns the last box.
void DeviceStateGLES::DisableScissor()
{
    if (!m_ScissorEnabled)
        return;
    m_Api.Disable(gl::kScissorTest);
    m_ScissorEnabled = false;
}
