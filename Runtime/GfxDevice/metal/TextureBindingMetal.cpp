#include "Runtime/GfxDevice/metal/TextureBindingMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/Serialize/GfxDoubleCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace metal
{
const uint32_t kMetalFilters[3] = {0, 1, 1};
const uint32_t kMetalFiltersMip[3] = {1, 1, 2};
const uint32_t kMetalWrapModes[4] = {2, 0, 3, 3};

TexturesMetal::MetalSampler MakeSamplerKey(const GfxTextureSamplingParams& params)
{
    TexturesMetal::MetalSampler key;
    key.filter = uint8_t(params.filterMode);
    key.wrapU = uint8_t(params.wrapU);
    key.wrapV = uint8_t(params.wrapV);
    key.wrapW = uint8_t(params.wrapW);
    key.anisotropy = uint8_t(params.anisotropy);
    key.flags = params.hasMipMaps ? 1 : 0;
    return key;
}
} // namespace metal

namespace
{
typedef TexturesMetal::MetalSampler SamplerKey;
static_assert(sizeof(SamplerKey) == 6, "sampler keys are hashed as 6 bytes");

typedef GfxDoubleCache<std::shared_ptr<mtl::SamplerState>, SamplerKey, GfxGenericHash<SamplerKey>, GfxGenericEqual<SamplerKey>> SamplerCache;

SamplerCache& Samplers()
{
    static SamplerCache s_Samplers(kMemGfxDevice, true);
    return s_Samplers;
}

// Table lookups clamp out-of-range engine values to the last entry, so a
// stray byte in a key can never index past a table.
uint32_t Pick(const uint32_t* table, size_t count, uint8_t value) { return table[std::min<size_t>(value, count - 1)]; }

std::shared_ptr<mtl::SamplerState> CreateSamplerState(const SamplerKey& key)
{
    if (metal::g_Device == nullptr)
        return nullptr;
    mtl::SamplerDescriptor d;
    d.minFilter = d.magFilter = Pick(metal::kMetalFilters, 3, key.filter);
    d.mipFilter = Pick(metal::kMetalFiltersMip, 3, key.filter);
    if (key.anisotropy != 0)
        d.maxAnisotropy = std::min<uint32_t>(key.anisotropy, 16);
    d.sAddress = Pick(metal::kMetalWrapModes, 4, key.wrapU);
    d.tAddress = Pick(metal::kMetalWrapModes, 4, key.wrapV);
    d.rAddress = Pick(metal::kMetalWrapModes, 4, key.wrapW);
    char label[64];
    std::snprintf(label, sizeof(label), "Sampler_flt%i_wrap%i%i%i", key.filter, key.wrapU, key.wrapV, key.wrapW);
    d.label = label;
    return metal::g_Device->NewSamplerState(d);
}

void SetStageTexture(mtl::RenderCommandEncoder& e, int stage, const std::shared_ptr<mtl::Texture>& t, int slot)
{
    if (stage == 1)
        e.SetVertexTexture(t, slot);
    else
        e.SetFragmentTexture(t, slot);
}
void SetStageSampler(mtl::RenderCommandEncoder& e, int stage, const std::shared_ptr<mtl::SamplerState>& s, int slot)
{
    if (stage == 1)
        e.SetVertexSamplerState(s, slot);
    else
        e.SetFragmentSamplerState(s, slot);
}
void SetStageTexture(mtl::ComputeCommandEncoder& e, int, const std::shared_ptr<mtl::Texture>& t, int slot) { e.SetTexture(t, slot); }
void SetStageSampler(mtl::ComputeCommandEncoder& e, int, const std::shared_ptr<mtl::SamplerState>& s, int slot) { e.SetSamplerState(s, slot); }
} // namespace

std::shared_ptr<mtl::SamplerState> TextureBindingMetal::GetSampler(const TexturesMetal::MetalSampler& key)
{
    static const std::shared_ptr<mtl::SamplerState> kNone;
    return Samplers().Get(key, [](const SamplerKey& k) { return CreateSamplerState(k); }, kNone);
}

size_t TextureBindingMetal::GetSamplerCount() { return Samplers().Size(); }

void TextureBindingMetal::ReleaseSamplers() { Samplers().Clear(); }

// Every draw of a textured program comes here for each of its textures:
// inlined into its two callers, so a stage's textures cost one call.
inline __attribute__((always_inline)) bool TextureBindingMetal::PutTexture(int stage, int textureSlot, int samplerSlot, TextureID id, uint64_t version)
{
    const TexturesMetal::MetalTexture* record = TexturesMetal::FindVersion(id, version);
    // By reference: the record and the dummy outlive this call, and a copy
    // would count a reference up and down on every set.
    const std::shared_ptr<mtl::Texture>* found = record != nullptr && !record->deleted && record->texture != nullptr ? &record->texture : nullptr;
    TexturesMetal::MetalSampler key;
    if (found != nullptr)
        key = record->samplerKey;
    else
    {
        if (id.m_ID == 0)
            return false;
        found = &TexturesMetal::GetDummyTexture();
        key.filter = 0;
        key.wrapU = key.wrapV = key.wrapW = 1;
    }
    const std::shared_ptr<mtl::Texture>& texture = *found;
    if (stage < 0 || stage >= kStageCount)
        return true;
    if (textureSlot >= 0 && textureSlot < kTextureSlots && m_Textures[stage][textureSlot] != texture)
    {
        m_Textures[stage][textureSlot] = texture;
        m_TextureRanges[stage].BindIndex(textureSlot);
    }
    if (textureSlot >= 0 && textureSlot < kTextureSlots)
        m_TextureIds[stage][textureSlot] = id;
    if (samplerSlot >= 0 && samplerSlot < kSamplerSlots)
    {
        TexturesMetal::MetalSampler& stored = m_SamplerKeys[stage][samplerSlot];
        if (std::memcmp(&stored, &key, sizeof(key)) == 0 && m_Samplers[stage][samplerSlot] != nullptr)
            return true;
        stored = key;
        m_Samplers[stage][samplerSlot] = GetSampler(key);
        m_SamplerRanges[stage].BindIndex(samplerSlot);
    }
    return true;
}

bool TextureBindingMetal::SetTexture(int stage, int textureSlot, int samplerSlot, TextureID id, uint64_t version)
{
    return PutTexture(stage, textureSlot, samplerSlot, id, version);
}

void TextureBindingMetal::SetTextures(int stage, int count, const GfxTextureParam* textures, uint64_t version)
{
    for (int i = 0; i < count; ++i)
        PutTexture(stage, textures[i].index, textures[i].samplerIndex, textures[i].textureID, version);
}

template <class Encoder>
void TextureBindingMetal::BindStage(int stage, int encoderStage, Encoder& encoder, bool all)
{
    metal::BufferBindRange& textures = m_TextureRanges[stage];
    metal::BufferBindRange& samplers = m_SamplerRanges[stage];
    const int textureFirst = all ? textures.firstBound : textures.firstDirty;
    const int textureCount = all ? textures.BoundCount() : textures.DirtyCount();
    const int samplerFirst = all ? samplers.firstBound : samplers.firstDirty;
    const int samplerCount = all ? samplers.BoundCount() : samplers.DirtyCount();
    if (textureCount == 0 && samplerCount == 0)
        return;
    // Our Metal layer takes one slot per call; a range is sent slot by slot.
    for (int i = 0; i < textureCount; ++i)
        SetStageTexture(encoder, encoderStage, m_Textures[stage][textureFirst + i], textureFirst + i);
    for (int i = 0; i < samplerCount; ++i)
        SetStageSampler(encoder, encoderStage, m_Samplers[stage][samplerFirst + i], samplerFirst + i);
    if (encoderStage == stage)
    {
        textures.ResetDirty();
        samplers.ResetDirty();
    }
}

void TextureBindingMetal::BindTextures(mtl::RenderCommandEncoder& encoder, bool all)
{
    BindStage(1, 1, encoder, all);
    BindStage(2, 2, encoder, all);
}

void TextureBindingMetal::BindComputeTexturesWithShaderStage(mtl::ComputeCommandEncoder& encoder, int stage)
{
    if (stage >= 0 && stage < kStageCount)
        BindStage(stage, 0, encoder, true);
}

void TextureBindingMetal::CopyFrom(const TextureBindingMetal& other)
{
    for (int stage = 0; stage < kStageCount; ++stage)
    {
        for (int i = 0; i < kTextureSlots; ++i)
        {
            m_Textures[stage][i] = other.m_Textures[stage][i];
            // A worker's draw trace names its textures by these ids.
            m_TextureIds[stage][i] = other.m_TextureIds[stage][i];
        }
        for (int i = 0; i < kSamplerSlots; ++i)
        {
            m_Samplers[stage][i] = other.m_Samplers[stage][i];
            m_SamplerKeys[stage][i] = other.m_SamplerKeys[stage][i];
        }
        m_TextureRanges[stage] = other.m_TextureRanges[stage];
        m_SamplerRanges[stage] = other.m_SamplerRanges[stage];
    }
}

void TextureBindingMetal::ResetBindingState(int first, int last)
{
    for (int stage = std::max(first, 0); stage <= last && stage < kStageCount; ++stage)
    {
        for (auto& t : m_Textures[stage])
            t.reset();
        for (TextureID& id : m_TextureIds[stage])
            id = TextureID();
        for (auto& s : m_Samplers[stage])
            s.reset();
        m_TextureRanges[stage].Reset();
        m_SamplerRanges[stage].Reset();
    }
}
