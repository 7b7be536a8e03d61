/*
 * Turns light-probe data into per-object shader inputs and pushes them through a batch renderer,
 * breaking batches where a value changes. A context is first filled with the ambient probe and,
 * when probes exist, a counted reference to the shared record. A position or an explicit probe
 * index then becomes sampling coordinates, from which the coefficient and occlusion functions read
 * the context without changing it. The setters write results into the built-in values, and the
 * caches in front of them remember what was last written so that repeated values cost nothing. The
 * caches draw pending work before they overwrite values that work still depends on.
 */
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"

#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightProbesManager.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <cstring>

namespace
{
    const SphericalHarmonicsL2 kBlackSH;

    void SetKeyword(ShaderPassContext& context, keywords::BuiltinKeyword keyword, bool on)
    {
        if (on)
            context.keywords.Enable(uint32_t(keyword));
        else
            context.keywords.Disable(uint32_t(keyword));
    }

    // Dereferences the shared record unchecked, so callers must have ruled out a null m_SharedData
    // first.
    const dynamic_array<Tetrahedron>& Cells(const LightProbeContext& context)
    {
        return context.m_SharedData->m_Data.m_Data.m_Tetrahedralization.m_Tetrahedra;
    }

    bool TetrahedronValid(const LightProbeContext& context, int index)
    {
        // The null test has to come first: it short-circuits before Cells dereferences the record.
        return context.m_SharedData != nullptr && index >= 0 && size_t(index) < Cells(context).size();
    }

    // A negative fourth index marks a cell with only three probes. Indices {4, 7, 9, -1} give 3,
    // so the loops over a cell neither look up probe -1 nor use the fourth weight.
    int ProbeCount(const Tetrahedron& tet) { return tet.indices[3] < 0 ? 3 : 4; }

    // The occlusion stored for `light` in the probe, 1 when the probe has no
    // slot for it (or no record).
    float ProbeOcclusionOf(const LightProbeContext& context, int probe, int light)
    {
        const dynamic_array<LightProbeOcclusion>& records = context.m_SharedData->m_Data.m_BakedLightOcclusion;
        // The occlusion array is bounded by its own size, not by the number of probes, so a probe
        // past its end counts as unoccluded.
        if (probe < 0 || size_t(probe) >= records.size())
            return 1.0f;
        const LightProbeOcclusion& record = records[size_t(probe)];
        for (int slot = 0; slot < 4; ++slot)
            if (record.probeOcclusionLightIndex[slot] == light)
                return record.occlusion[slot];
        return 1.0f;
    }

    // Fills x, y and z but leaves w alone, so callers pass in the current vector to keep its w.
    // For example fade 0xABCD gives x = 43981 / 65535, about 0.671, and y = 0xA000 / 65535, about
    // 0.625; mode 3 yields the same pair negated.
    void ComputeLODFade(uint16_t fade, uint8_t mode, Vector4f& out)
    {
        float x = float(fade) * (1.0f / 65535.0f);
        float y = float(fade & 0xF000u) * (1.0f / 65535.0f);
        if (mode == 3)
        {
            x = -x;
            y = -y;
        }
        out.x = x;
        out.y = y;
        out.z = 0.0f;
    }
}

// ---- context ----------------------------------------------------------------------

LightProbeContext::LightProbeContext()
{
    // Derives the constants at once, so they match the ambient probe even in a context that is
    // never initialised.
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(m_AmbientProbe, m_AmbientSHConstants);
}

// Delegating to the default constructor first sets m_SharedData to null; the assignment would
// otherwise try to release an indeterminate pointer.
LightProbeContext::LightProbeContext(const LightProbeContext& other) : LightProbeContext() { *this = other; }

LightProbeContext& LightProbeContext::operator=(const LightProbeContext& other)
{
    if (this == &other)
        return *this;
    m_AmbientProbe = other.m_AmbientProbe;
    std::memcpy(m_AmbientSHConstants, other.m_AmbientSHConstants, sizeof(m_AmbientSHConstants));
    m_IndirectOutputScale = other.m_IndirectOutputScale;
    m_Flags = other.m_Flags;
    // Only the pointer is copied: the realtime coefficients are borrowed by both contexts and are
    // not covered by the reference on the shared record.
    m_RealtimeCoefficients = other.m_RealtimeCoefficients;
    m_RealtimeCount = other.m_RealtimeCount;
    // The new reference is taken before the old one is dropped. If both contexts hold the same
    // record, its count therefore cannot reach zero in between.
    if (other.m_SharedData != nullptr)
        other.m_SharedData->AddRef();
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = other.m_SharedData;
    return *this;
}

LightProbeContext::~LightProbeContext() { Clear(); }

void LightProbeContext::Init(const SphericalHarmonicsL2& ambientProbe, float indirectOutputScale, SharedLightProbeData* data,
                             const SphericalHarmonicsL2* realtimeCoefficients, uint32_t realtimeCount)
{
    m_AmbientProbe = ambientProbe;
    // The constants are recomputed whenever the probe is set; code that changes m_AmbientProbe
    // directly would leave them stale.
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(m_AmbientProbe, m_AmbientSHConstants);
    m_IndirectOutputScale = indirectOutputScale;
    InitSharedLightProbeData(data, realtimeCoefficients, realtimeCount);
}

void LightProbeContext::InitFromLightProbesManager(const SphericalHarmonicsL2& ambientProbe, float indirectOutputScale)
{
    LightProbesManager* manager = GetLightProbesManagerPtr();
    if (manager == nullptr)
    {
        Init(ambientProbe, indirectOutputScale, nullptr);
        return;
    }
    const dynamic_array<SphericalHarmonicsL2>* realtime = manager->GetRealtimeCoefficients();
    // The cast is needed because holding the record changes its reference count. The realtime
    // array stays the manager's: the context keeps a raw pointer into it, so the array must not be
    // resized or freed while the context samples.
    Init(ambientProbe, indirectOutputScale, const_cast<SharedLightProbeData*>(manager->GetReadOnlySharedData()),
         realtime != nullptr ? realtime->data() : nullptr, realtime != nullptr ? uint32_t(realtime->size()) : 0);
}

void LightProbeContext::InitSharedLightProbeData(SharedLightProbeData* data, const SphericalHarmonicsL2* realtimeCoefficients, uint32_t realtimeCount)
{
    Clear();
    // Without probes the context takes no reference (and touches no count).
    if (data == nullptr || data->m_Data.GetNumProbes() == 0)
        return;
    data->AddRef();
    m_SharedData = data;
    m_RealtimeCoefficients = realtimeCoefficients;
    // A null array forces the count to zero, whatever the caller passed.
    m_RealtimeCount = realtimeCoefficients != nullptr ? realtimeCount : 0;
    // Bit 0 alone means probes without cells: an explicit probe index still works, but blending by
    // position does not. With cells the flags become 3.
    m_Flags = 1;
    if (!data->m_Data.m_Data.m_Tetrahedralization.m_Tetrahedra.empty())
        m_Flags |= 2;
}

// Drops the probe data but keeps the ambient probe, its constants and the output scale, so ambient
// lighting still works afterwards. The pointer ends up null, so a second call, such as the one
// from the destructor, releases nothing.
void LightProbeContext::Clear()
{
    m_RealtimeCoefficients = nullptr;
    m_RealtimeCount = 0;
    m_Flags = 0;
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
}

// ---- sampling ------------------------------------------------------------------------

bool CalculateLightProbeSamplingCoordinates(const LightProbeContext& context, const Vector3f& position, int hintTetrahedron,
                                            LightProbeSamplingCoordinates& out)
{
    // Cleared up front so that each failure leaves index -1 in non-interpolated form. Sampling
    // such coordinates yields zero coefficients and occlusion 1; the weights are left unwritten.
    out.interpolated = false;
    if (context.m_SharedData == nullptr || Cells(context).empty())
    {
        out.tetrahedronIndex = -1;
        return false;
    }
    int hint = hintTetrahedron;
    Vector4f weights;
    // The hint goes in as the caller's suggested cell and is read back as the cell found; a
    // negative value afterwards means there is no usable cell.
    context.m_SharedData->m_Data.m_Data.GetLightProbeInterpolationWeights(position, hint, weights);
    if (hint < 0)
    {
        out.tetrahedronIndex = -1;
        return false;
    }
    out.tetrahedronIndex = hint;
    out.weights[0] = weights.x;
    out.weights[1] = weights.y;
    out.weights[2] = weights.z;
    out.weights[3] = weights.w;
    out.interpolated = true;
    return true;
}

void CalculateExplicitLightProbeCoordinates(int probeIndex, LightProbeSamplingCoordinates& out)
{
    for (float& w : out.weights)
        w = 0.0f;
    // With interpolated false, this field holds a probe index rather than a cell index. Every
    // reader must test the flag before using it, and the zeroed weights are not used on that path.
    out.tetrahedronIndex = probeIndex;
    out.interpolated = false;
}

void GetCombinedProbe(const LightProbeContext& context, int probe, LightProbeCoefficientType type, SphericalHarmonicsL2& out)
{
    // Starting from zero makes an out-of-range probe, or a type that is neither baked nor
    // realtime, come out black. Only the realtime part is scaled: baked 0.4 plus realtime 0.2 at
    // an output scale of 2 gives 0.8.
    out.SetZero();
    const bool baked = type == kLightProbeCoefficientBaked || type == kLightProbeCoefficientBakedAndRealtime;
    if (baked && context.m_SharedData != nullptr && probe >= 0 && size_t(probe) < context.m_SharedData->m_Data.m_BakedCoefficients.size())
        out = context.m_SharedData->m_Data.m_BakedCoefficients[size_t(probe)];
    const bool realtime = type == kLightProbeCoefficientRealtime || type == kLightProbeCoefficientBakedAndRealtime;
    if (realtime && context.m_RealtimeCoefficients != nullptr && probe >= 0 && uint32_t(probe) < context.m_RealtimeCount)
        out.AddWeighted(context.m_RealtimeCoefficients[probe], context.m_IndirectOutputScale);
}

void CalculateLightProbeCoefficients(const LightProbeContext& context, const LightProbeSamplingCoordinates& coordinates,
                                     LightProbeCoefficientType type, SphericalHarmonicsL2& out)
{
    if (!coordinates.interpolated)
    {
        GetCombinedProbe(context, coordinates.tetrahedronIndex, type, out);
        return;
    }
    out.SetZero();
    // A stale or foreign cell index gives black instead of reading past the cell array.
    if (!TetrahedronValid(context, coordinates.tetrahedronIndex))
        return;
    const Tetrahedron& tet = Cells(context)[size_t(coordinates.tetrahedronIndex)];
    for (int i = 0; i < ProbeCount(tet); ++i)
    {
        SphericalHarmonicsL2 probe;
        GetCombinedProbe(context, tet.indices[i], type, probe);
        // Each probe is combined first and then weighted, so baked and realtime light share the
        // same interpolation weights.
        out.AddWeighted(probe, coordinates.weights[i]);
    }
}

float CalculateLightOcclusion(const LightProbeContext& context, const LightProbeSamplingCoordinates& coordinates, int lightIndex)
{
    // A negative light index is turned away early because it could otherwise match a slot that
    // stores the same negative value.
    if (lightIndex < 0 || !context.HasOcclusionData())
        return 1.0f;
    if (!coordinates.interpolated)
        return ProbeOcclusionOf(context, coordinates.tetrahedronIndex, lightIndex);
    if (!TetrahedronValid(context, coordinates.tetrahedronIndex))
        return 1.0f;
    const Tetrahedron& tet = Cells(context)[size_t(coordinates.tetrahedronIndex)];
    float sum = 0.0f;
    // Probes that have no slot for the light enter with occlusion 1. In a three-probe cell with
    // weights 0.5, 0.3 and 0.2, where the first probe stores 0, the second 1 and the third
    // nothing, the result is 0 + 0.3 + 0.2 = 0.5.
    for (int i = 0; i < ProbeCount(tet); ++i)
        sum += coordinates.weights[i] * ProbeOcclusionOf(context, tet.indices[i], lightIndex);
    return sum;
}

Vector4f CalculateLightOcclusionMask(const LightProbeContext& context, const LightProbeSamplingCoordinates& coordinates)
{
    const Vector4f none(1, 1, 1, 1);
    if (!context.HasOcclusionData())
        return none;
    // Both kinds of coordinates are reduced to one list of probes and weights, so a single loop
    // below serves them.
    int probes[4] = {-1, -1, -1, -1};
    float weights[4] = {0, 0, 0, 0};
    int count = 0;
    if (coordinates.interpolated)
    {
        if (!TetrahedronValid(context, coordinates.tetrahedronIndex))
            return none;
        const Tetrahedron& tet = Cells(context)[size_t(coordinates.tetrahedronIndex)];
        count = ProbeCount(tet);
        for (int i = 0; i < count; ++i)
        {
            probes[i] = tet.indices[i];
            weights[i] = coordinates.weights[i];
        }
    }
    else
    {
        count = 1;
        probes[0] = coordinates.tetrahedronIndex;
        // An explicit probe counts fully; the weights in its coordinates are all zero and would
        // erase it.
        weights[0] = 1.0f;
    }
    float sum[4] = {0, 0, 0, 0};
    bool marked[4] = {false, false, false, false};
    const dynamic_array<LightProbeOcclusion>& records = context.m_SharedData->m_Data.m_BakedLightOcclusion;
    for (int i = 0; i < count; ++i)
    {
        if (probes[i] < 0 || size_t(probes[i]) >= records.size())
            continue;
        const LightProbeOcclusion& record = records[size_t(probes[i])];
        for (int slot = 0; slot < 4; ++slot)
        {
            const int channel = record.occlusionMaskChannel[slot];
            // The channel indexes the four-element sums, so values outside 0 to 3 must be skipped.
            if (channel < 0 || channel > 3)
                continue;
            sum[channel] += weights[i] * record.occlusion[slot];
            marked[channel] = true;
        }
    }
    // The marks separate a channel that summed to 0, which is fully occluded, from one that no
    // probe wrote, which stays at 1.
    return Vector4f(marked[0] ? sum[0] : 1.0f, marked[1] ? sum[1] : 1.0f, marked[2] ? sum[2] : 1.0f, marked[3] ? sum[3] : 1.0f);
}

LightProbeCoefficientType GetLightProbesCoefficientType(const LightProbeContext& context, const RenderNode& node, bool realtimeLightmapsEnabled)
{
    const uint32_t usage = node.GetLightProbeUsage();
    // Blending needs cells, while an explicit index only needs probes to exist.
    const bool usable = ((usage == kLightProbeUsageBlendProbes || usage == kLightProbeUsageProxyVolume) && context.CanBlendProbes()) ||
                        (usage == kLightProbeUsageExplicitIndex && context.HasProbes());
    // Lightmap indices 0xFFFE and 0xFFFF both count as no lightmap. This test comes before the
    // custom one, so a node with a dynamic lightmap takes no probe lighting even if it provides
    // its own coefficients.
    if (node.dynamicLightmapIndex < 0xFFFE)
        return kLightProbeCoefficientNone;
    if (usage == kLightProbeUsageCustomProvided)
        return kLightProbeCoefficientCustom;
    const bool baked = node.lightmapIndex < 0xFFFE;
    // A mask of 2 or more has some bit set above the lowest. Such a node takes realtime probe
    // light even with a baked lightmap, but then without the baked part, which its lightmap
    // already supplies.
    if (usable && realtimeLightmapsEnabled && node.lodMask >= 2)
        return baked ? kLightProbeCoefficientRealtime : kLightProbeCoefficientBakedAndRealtime;
    if (baked)
        return kLightProbeCoefficientNone;
    // A node that asks for blending in a scene without cells ends up here with the ambient probe.
    return usable ? kLightProbeCoefficientBakedAndRealtime : kLightProbeCoefficientAmbient;
}

// ---- reflections ---------------------------------------------------------------------

bool ReflectionSample::operator==(const ReflectionSample& o) const
{
    // The comparison is exact, with no tolerance, so the smallest change in either probe makes
    // ReflectionProbeCache write again.
    for (int i = 0; i < 2; ++i)
    {
        const ReflectionProbeSample& a = probe[i];
        const ReflectionProbeSample& b = o.probe[i];
        if (a.texture != b.texture || !(a.bounds.GetCenter() == b.bounds.GetCenter()) || !(a.bounds.GetExtent() == b.bounds.GetExtent()) ||
            !(a.hdr == b.hdr) || !(a.position == b.position))
            return false;
    }
    return blendFactor == o.blendFactor;
}

void GetReflectionSample(const ReflectionProbesContext& context, const RenderNode& node, ReflectionSample& out)
{
    // No reflection probe exists in this build: every object, whatever its
    // usage, takes the environment sample.
    (void)node;
    out = context.defaultSample;
}

void ApplyReflectionProbeVectorParams(BuiltinShaderParamValues& values, const ReflectionSample& sample)
{
    for (int i = 0; i < 2; ++i)
    {
        const ReflectionProbeSample& p = sample.probe[i];
        // Each probe owns four consecutive slots: HDR, box maximum, box minimum and position.
        // Probe 1 starts at 104, so its box minimum is slot 106; the offsets below rely on this
        // order.
        const int base = i == 0 ? kBuiltinVecSpecCube0HDR : kBuiltinVecSpecCube1HDR;
        const Vector3f& c = p.bounds.GetCenter();
        const Vector3f& e = p.bounds.GetExtent();
        values.SetVectorParam(BuiltinShaderVectorParam(base), p.hdr);
        values.SetVectorParam(BuiltinShaderVectorParam(base + 1), Vector4f(c.x + e.x, c.y + e.y, c.z + e.z, 1.0f));
        // The box is stored as corners: centre (0, 2, 0) with extent (5, 2, 5) gives maximum (5,
        // 4, 5) and minimum (-5, 0, -5). The w of probe 0's minimum carries the blend factor
        // between the two probes.
        values.SetVectorParam(BuiltinShaderVectorParam(base + 2), Vector4f(c.x - e.x, c.y - e.y, c.z - e.z, i == 0 ? sample.blendFactor : 1.0f));
        values.SetVectorParam(BuiltinShaderVectorParam(base + 3), p.position);
    }
}

void SetReflections(BatchRenderer& renderer, const ReflectionSample& sample)
{
    // Pending draws were gathered under the old reflection values and must go out before these are
    // overwritten.
    renderer.Flush(kBatchBreakReflectionProbe);
    BuiltinShaderParamValues& values = renderer.GetBuiltinValues();
    ApplyReflectionProbeVectorParams(values, sample);
    // Covers slots 100 to 107, the eight vectors just written for both probes.
    for (int v = kBuiltinVecSpecCube0HDR; v <= kBuiltinVecSpecCube1HDR + 3; ++v)
        renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(v), values.GetVectorParam(BuiltinShaderVectorParam(v)),
                                                   ShaderPropertySheet::kSetNoSearch);
    for (int i = 0; i < 2; ++i)
    {
        // Read, changed and written back so that the other fields of the texture entry survive.
        TexEnv env = values.GetTexEnvParam(kBuiltinTexSpecCube0 + i);
        env.textureID = sample.probe[i].texture;
        env.texDim = kTexDimCUBE;
        values.SetTexEnvParam(kBuiltinTexSpecCube0 + i, env);
    }
}

// ---- spherical harmonics and LOD fade ----------------------------------------------------

void SetSHConstants(BuiltinShaderParamValues& values, ShaderPassContext& context, const Vector4f constants[7], bool keywordOn)
{
    SetKeyword(context, keywords::kLightprobeSH, keywordOn);
    values.SetDirty();
    for (int i = 0; i < 7; ++i)
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecSHAr + i), constants[i]);
}

// Also queues the seven vectors on the per-draw sheet. It does not flush, so the caller has to
// draw the pending batch first, as SHConstantCache does.
void SetSHConstants(BatchRenderer& renderer, ShaderPassContext& context, const Vector4f constants[7], bool keywordOn)
{
    SetSHConstants(renderer.GetBuiltinValues(), context, constants, keywordOn);
    for (int i = 0; i < 7; ++i)
        renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(kBuiltinVecSHAr + i), constants[i], ShaderPropertySheet::kSetNoSearch);
}

void SetupLODFadeKeyword(ShaderPassContext& context, bool on) { SetKeyword(context, keywords::kLODFadeCrossfade, on); }

Vector4f CalculateLODFadeVector(uint16_t fade, uint8_t mode)
{
    Vector4f v(0, 0, 0, 0);
    ComputeLODFade(fade, mode, v);
    return v;
}

// Works directly on the device's values, with no batch renderer and no flush. Unlike
// LODFadeCache::ApplyValueOnly it also sets the crossfade keyword, which is on in modes 2 and 3
// only.
void SetupLODFade(GfxDevice& device, ShaderPassContext& context, uint16_t fade, uint8_t mode)
{
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    Vector4f v = values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLODFade));
    ComputeLODFade(fade, mode, v);
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLODFade), v);
    SetupLODFadeKeyword(context, mode == 2 || mode == 3);
}

bool LODFadeValue::IsDifferent(const LODFadeValue& other) const
{
    if (mode != other.mode)
        return true;
    // In mode 2, fades 0x1234 and 0x1FFF count as equal while 0x2000 differs from both. The
    // stepped y value is therefore kept exact, whereas x may lag behind within a step.
    if (mode == 2 || mode == 3)
        return (fade & 0xF000u) != (other.fade & 0xF000u);
    if (mode == 1)
        return (fade & 0xFFF0u) != (other.fade & 0xFFF0u);
    return false;
}

// ---- caches --------------------------------------------------------------------------

SHConstantCache::SHConstantCache(BatchRenderer& renderer, ShaderPassContext& context) : m_Renderer(renderer), m_Context(context)
{
    // Writes black with the keyword off and records the same state, so the first Apply already has
    // a true value to compare with.
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(kBlackSH, m_Cached);
    m_Valid = true;
    m_KeywordOff = true;
    SetSHConstants(m_Renderer.GetBuiltinValues(), m_Context, m_Cached, false);
}

void SHConstantCache::Apply(const Vector4f constants[7], bool keywordOn)
{
    // The constants are compared byte by byte, so 0.0 and -0.0 count as different, which costs
    // only a redundant write. A renderer that takes these constants per instance never skips: each
    // call must write its values.
    if (!m_Renderer.TakesSHPerInstance() && m_Valid && m_KeywordOff == !keywordOn && std::memcmp(m_Cached, constants, sizeof(m_Cached)) == 0)
        return;
    if (!m_Renderer.TakesSHPerInstance())
    {
        m_Renderer.Flush(kBatchBreakMainLightOrInstancing);
        SetSHConstants(m_Renderer, m_Context, constants, keywordOn);
    }
    else
    {
        // Here the constants go to the built-in values alone and the pending batch is left open,
        // so differing constants do not split it.
        SetSHConstants(m_Renderer.GetBuiltinValues(), m_Context, constants, keywordOn);
    }
    std::memcpy(m_Cached, constants, sizeof(m_Cached));
    m_KeywordOff = !keywordOn;
    m_Valid = true;
}

LODFadeCache::LODFadeCache(BatchRenderer& renderer) : m_Renderer(renderer)
{
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    Vector4f v = values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLODFade));
    // Zero matches the default m_Last of fade 0 and mode 0, so a first call in mode 0 has nothing
    // to write. The w component is preserved.
    v.x = v.y = v.z = 0.0f;
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLODFade), v);
}

void LODFadeCache::ApplyValueOnly(uint16_t fade, uint8_t mode)
{
    const LODFadeValue value = {fade, mode};
    if (!value.IsDifferent(m_Last))
        return;
    // Updated only when a value is written, so a slowly drifting fade is measured against what the
    // shader last received and cannot creep past a step unnoticed.
    m_Last = value;
    m_Renderer.Flush(kBatchBreakMainLightOrInstancing);
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    Vector4f v = values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLODFade));
    ComputeLODFade(fade, mode, v);
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLODFade), v);
    m_Renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(kBuiltinVecLODFade), v, ShaderPropertySheet::kSetNoSearch);
}

ReflectionProbeCache::ReflectionProbeCache(BatchRenderer& renderer) : m_Renderer(renderer)
{
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    // Puts the default sample into the built-in values, with empty textures below, so they agree
    // with m_Last and a first Apply of an equal sample can be skipped.
    ApplyReflectionProbeVectorParams(values, m_Last);
    for (int i = 0; i < 2; ++i)
    {
        TexEnv env = values.GetTexEnvParam(kBuiltinTexSpecCube0 + i);
        env.textureID = TextureID();
        env.texDim = kTexDimCUBE;
        values.SetTexEnvParam(kBuiltinTexSpecCube0 + i, env);
    }
}

void ReflectionProbeCache::Apply(const ReflectionSample& sample)
{
    if (sample == m_Last)
        return;
    m_Last = sample;
    SetReflections(m_Renderer, sample);
}
