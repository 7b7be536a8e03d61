#include "Runtime/GfxDevice/metal/TextureBindingMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/Serialize/GfxDoubleCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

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

const std::shared_ptr<mtl::Texture> TextureBindingMetal::kNoTexture;

void TextureBindingMetal::Lend(Found& entry)
{
    if (entry.held == nullptr)
        return;
    for (Stage& s : m_Stages)
        for (uint64_t bound = s.texturesBound; bound != 0; bound &= bound - 1)
        {
            const int slot = __builtin_ctzll(bound);
            if (s.textures[slot] == &entry.held)
            {
                s.owned[slot] = entry.held;
                s.textures[slot] = &s.owned[slot];
            }
        }
}

void TextureBindingMetal::Forget(Found& entry)
{
    Lend(entry);
    entry = Found();
}

// A sampler slot's new key and its sampler from the process cache. Out of
// line: a steady draw's sampler is the slot's already, and the cache call
// and the old sampler's release would otherwise cost every set registers
// to spill.
[[gnu::noinline]] void TextureBindingMetal::StoreSampler(int stage, int samplerSlot, const TexturesMetal::MetalSampler& key)
{
    Stage& s = m_Stages[stage];
    s.samplers[samplerSlot] = GetSampler(key);
    // Without a sampler (no device yet) the slot is set again next time.
    s.samplerWords[samplerSlot] = SamplerWord(key) | (s.samplers[samplerSlot] != nullptr ? kHeldSampler : 0);
    const uint32_t bit = uint32_t(1) << samplerSlot;
    s.samplersDirty |= bit;
    s.samplersBound |= bit;
}

void TextureBindingMetal::NewEpoch(uint64_t version)
{
    m_SeenVersion = version;
    m_SeenGeneration = VersionedTextureIdMap::GetGeneration();
    if (++m_Epoch < kEpochLimit) [[likely]]
        return;
    // Before the epoch wraps onto old entries' epochs: forget them all.
    for (Found& f : m_Found)
        Forget(f);
    m_Epoch = 1;
}

const TextureBindingMetal::Found& TextureBindingMetal::LookUpAfresh(Found& entry, TextureID id, uint64_t version)
{
    const TexturesMetal::MetalTexture* record = TexturesMetal::FindVersion(id, version);
    entry.id = id.m_ID;
    entry.epoch = m_Epoch;
    const std::shared_ptr<mtl::Texture>* texture = nullptr;
    if (record != nullptr && !record->deleted && record->texture != nullptr)
    {
        texture = &record->texture;
        entry.key = record->samplerKey;
    }
    else if (id.m_ID != 0)
    {
        texture = &TexturesMetal::GetDummyTexture();
        entry.key = TexturesMetal::MetalSampler();
        entry.key.filter = 0;
        entry.key.wrapU = entry.key.wrapV = entry.key.wrapW = 1;
    }
    // Mostly the texture the entry held already (a new epoch, the same
    // id): the slots keep borrowing it.
    const std::shared_ptr<mtl::Texture>& found = texture != nullptr ? *texture : kNoTexture;
    if (entry.held != found)
    {
        Lend(entry);
        entry.held = found;
    }
    entry.texture = texture != nullptr ? &entry.held : nullptr;
    entry.keyWord = SamplerWord(entry.key) | kHeldSampler;
    return entry;
}

bool TextureBindingMetal::SetTexture(int stage, int textureSlot, int samplerSlot, TextureID id, uint64_t version)
{
    Refresh(version);
    if (unsigned(stage) >= unsigned(kStageCount))
        return Lookup(id, version).texture != nullptr;
    return PutTexture(m_Stages[stage], stage, textureSlot, samplerSlot, id, version);
}

void TextureBindingMetal::SetTextures(int stage, int count, const GfxTextureParam* textures, uint64_t version)
{
    if (unsigned(stage) >= unsigned(kStageCount))
        return;
    Refresh(version);
    // One base pointer for the stage's arrays: left to itself the compiler
    // turns every slot access into stage-and-slot arithmetic kept on the
    // stack, which a draw's one or two sets pay for in full.
    Stage* base = &m_Stages[stage];
    asm("" : "+r"(base));
    Stage& s = *base;
    for (int i = 0; i < count; ++i)
        PutTexture(s, stage, textures[i].index, textures[i].samplerIndex, textures[i].textureID, version);
}

template <class Encoder>
void TextureBindingMetal::BindStage(int stage, int encoderStage, Encoder& encoder, bool all)
{
    Stage& s = m_Stages[stage];
    uint64_t textures = all ? s.texturesBound : s.texturesDirty;
    uint32_t samplers = all ? s.samplersBound : s.samplersDirty;
    if ((textures | samplers) == 0)
        return;
    // Our Metal layer takes one slot per call: the marked slots only, in
    // slot order (a slot between them holds what the encoder has).
    for (; textures != 0; textures &= textures - 1)
    {
        const int slot = __builtin_ctzll(textures);
        SetStageTexture(encoder, encoderStage, *s.textures[slot], slot);
    }
    for (; samplers != 0; samplers &= samplers - 1)
    {
        const int slot = __builtin_ctz(samplers);
        SetStageSampler(encoder, encoderStage, s.samplers[slot], slot);
    }
    if (encoderStage == stage)
    {
        s.texturesDirty = 0;
        s.samplersDirty = 0;
    }
}

void TextureBindingMetal::SendRenderStages(mtl::RenderCommandEncoder& encoder, bool all)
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
        Stage& to = m_Stages[stage];
        const Stage& from = other.m_Stages[stage];
        for (int i = 0; i < kTextureSlots; ++i)
        {
            // The other binding's lookups are its own: a reference here.
            to.owned[i] = *from.textures[i];
            to.textures[i] = to.owned[i] != nullptr ? &to.owned[i] : &kNoTexture;
            // A worker's draw trace names its textures by these ids.
            to.ids[i] = from.ids[i];
        }
        for (int i = 0; i < kSamplerSlots; ++i)
        {
            to.samplers[i] = from.samplers[i];
            to.samplerWords[i] = from.samplerWords[i];
        }
        to.texturesBound = from.texturesBound;
        to.texturesDirty = from.texturesDirty;
        to.samplersBound = from.samplersBound;
        to.samplersDirty = from.samplersDirty;
    }
}

void TextureBindingMetal::ResetBindingState(int first, int last)
{
    for (int stage = std::max(first, 0); stage <= last && stage < kStageCount; ++stage)
    {
        Stage& s = m_Stages[stage];
        std::fill(std::begin(s.textures), std::end(s.textures), &kNoTexture);
        for (auto& t : s.owned)
            t.reset();
        for (TextureID& id : s.ids)
            id = TextureID();
        for (auto& sampler : s.samplers)
            sampler.reset();
        // The keys may stay; an empty slot is set again.
        for (uint64_t& word : s.samplerWords)
            word &= ~kHeldSampler;
        s.texturesBound = s.texturesDirty = 0;
        s.samplersBound = s.samplersDirty = 0;
    }
    // A lookup no slot borrows from any more lets its texture go with the
    // slots, as the binding's contract has it.
    for (Found& f : m_Found)
        if (f.held != nullptr && !Borrowed(f))
            f = Found();
}

bool TextureBindingMetal::Borrowed(const Found& entry) const
{
    for (const Stage& s : m_Stages)
        for (uint64_t bound = s.texturesBound; bound != 0; bound &= bound - 1)
            if (s.textures[__builtin_ctzll(bound)] == &entry.held)
                return true;
    return false;
}
