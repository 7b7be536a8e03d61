#pragma once
// What each shader stage's texture and sampler slots should hold on the
// Metal device, and the sampler states behind the sampler keys. SetTexture
// writes a slot and, when its texture or sampler changed, sets the slot's
// bit in the stage's dirty mask; BindTextures sends the slots whose bits are
// set (or, with `all`, every slot bound since the last reset) to an
// encoder, one call per slot. A material's texture per draw is then one
// slot write and one bit, no reference counted, and the draw sends that
// slot alone. Sampler states are immutable and shared: one per distinct key for
// the whole process.
//
// What a set needs of the id map is kept while it cannot change: an epoch
// moves when the resource version or the map's generation
// (VersionedTextureIdMap::GetGeneration) moves. A few recent ids' lookups
// are kept by that epoch, so a material's texture costs no walk of its
// id's versions: a set is the lookup's compare, the slot's and the
// sampler slot's.
//
// Stages: 0 compute, 1 vertex, 2 fragment (MetalShaderType); 64 texture and
// 32 sampler slots each.
//
// Ownership: the binding holds its textures and samplers by strong
// reference until ResetBindingState; the sampler cache holds every sampler
// until ReleaseSamplers (device destruction). A texture slot borrows the
// reference of the recent lookup it was set from (Found::held), so that a
// material's texture per draw is a pointer written, not a count moved; a
// lookup that is replaced first gives the slots that borrow from it a
// reference of their own (Lend).
// Threads: a binding is used by the thread that drives its device; the
// sampler cache may be asked from any thread (lookups take no lock, a first
// request for a key makes its sampler once under the cache's lock).
// Failures: none reported. A texture id without a native texture binds the
// 4 x 4 dummy texture with a point, clamp sampler; id 0 binds nothing.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

struct GfxTextureParam;
namespace mtl { class Texture; class SamplerState; class RenderCommandEncoder; class ComputeCommandEncoder; class Device; }

class TextureBindingMetal
{
public:
    enum { kStageCount = 3, kTextureSlots = 64, kSamplerSlots = 32 };

    TextureBindingMetal() { ResetBindingState(0, 3); }
    ~TextureBindingMetal() { ResetBindingState(0, 3); }
    TextureBindingMetal(const TextureBindingMetal&) = delete;
    TextureBindingMetal& operator=(const TextureBindingMetal&) = delete;

    // Records the texture of `id` (its version valid at `version`) in the
    // texture slot and its sampler in the sampler slot (either slot may be
    // negative: not bound). False only for id 0 without a texture.
    bool SetTexture(int stage, int textureSlot, int samplerSlot, TextureID id, uint64_t version);
    // SetTexture for each of `count` records of a program's value stream
    // (texture slot, sampler slot and id each), in order.
    void SetTextures(int stage, int count, const GfxTextureParam* textures, uint64_t version);
    // SetTexture, inline, for the draw path: nearly every draw of a
    // material sets its one texture here, and the call, its prologue and
    // its loop would cost a third of the set.
    [[gnu::always_inline]] void SetTextureInline(int stage, int textureSlot, int samplerSlot, TextureID id, uint64_t version)
    {
        Refresh(version);
        if (unsigned(stage) < unsigned(kStageCount)) [[likely]]
            PutTexture(m_Stages[stage], stage, textureSlot, samplerSlot, id, version);
    }
    // Stage 1 then stage 2 onto a render encoder. Every draw asks: with
    // nothing changed the answer is two masks, without a call, and a
    // material's one new fragment texture is sent here as well, which the
    // call and the general walk of both stages would cost twice over. A
    // template only so that this header needs no encoder's definition: the
    // encoder is mtl::RenderCommandEncoder.
    template <class RenderEncoder>
    void BindTextures(RenderEncoder& encoder, bool all)
    {
        const Stage& v = m_Stages[1];
        Stage& f = m_Stages[2];
        const uint64_t textures = f.texturesDirty;
        if (!all && (v.texturesDirty | uint64_t(v.samplersDirty | f.samplersDirty)) == 0 && (textures & (textures - 1)) == 0) [[likely]]
        {
            if (textures == 0)
                return;
            const int slot = __builtin_ctzll(textures);
            encoder.SetFragmentTexture(*f.textures[slot], slot);
            f.texturesDirty = 0;
            return;
        }
        SendRenderStages(encoder, all);
    }
    // The stage's whole bound range onto a compute encoder.
    void BindComputeTexturesWithShaderStage(mtl::ComputeCommandEncoder& encoder, int stage);
    // Releases the stages' textures and samplers and resets their ranges;
    // the sampler keys stay (an empty sampler slot is set again).
    void ResetBindingState(int first, int last);
    // Every stage's slots, ranges and sampler keys of `other` (a graphics-job
    // worker starts with the main device's bindings).
    void CopyFrom(const TextureBindingMetal& other);

    // The process-wide sampler of a key (made on first use on metal::g_Device).
    static std::shared_ptr<mtl::SamplerState> GetSampler(const TexturesMetal::MetalSampler& key);
    static size_t GetSamplerCount();
    static void ReleaseSamplers();

    // State, for tests.
    const std::shared_ptr<mtl::Texture>& GetSlotTexture(int stage, int slot) const { return *m_Stages[stage].textures[slot]; }
    // The id the slot's texture was set from (0: none since the reset).
    TextureID GetSlotTextureId(int stage, int slot) const
    {
        return stage >= 0 && stage < kStageCount && slot >= 0 && slot < kTextureSlots ? m_Stages[stage].ids[slot] : TextureID();
    }
    const std::shared_ptr<mtl::SamplerState>& GetSlotSampler(int stage, int slot) const { return m_Stages[stage].samplers[slot]; }
    // Bit s: slot s changed since the stage was last sent (dirty), or was
    // bound since the reset (bound).
    uint64_t GetDirtyTextures(int stage) const { return m_Stages[stage].texturesDirty; }
    uint32_t GetDirtySamplers(int stage) const { return m_Stages[stage].samplersDirty; }
    uint64_t GetBoundTextures(int stage) const { return m_Stages[stage].texturesBound; }
    uint32_t GetBoundSamplers(int stage) const { return m_Stages[stage].samplersBound; }

private:
    static_assert(kTextureSlots <= 64 && kSamplerSlots <= 32, "a stage's slots are bits of one mask");
    // One stage's slots, next to each other: a draw's texture touches one
    // stage only.
    struct Stage
    {
        Stage() { std::fill(std::begin(textures), std::end(textures), &kNoTexture); }
        // The reference each slot's texture is held by: a recent lookup's
        // (Found::held), the slot's own (owned), or kNoTexture; never null.
        const std::shared_ptr<mtl::Texture>* textures[kTextureSlots];
        std::shared_ptr<mtl::Texture> owned[kTextureSlots];
        TextureID ids[kTextureSlots];
        std::shared_ptr<mtl::SamplerState> samplers[kSamplerSlots];
        // Each sampler slot's key as a word (SamplerWord), with kHeldSampler
        // while the slot holds a sampler: a set whose lookup gives the same
        // word has nothing to store.
        uint64_t samplerWords[kSamplerSlots] = {};
        uint64_t texturesBound = 0;
        uint64_t texturesDirty = 0;
        uint32_t samplersBound = 0;
        uint32_t samplersDirty = 0;
    };
    // SetTexture's body for a valid stage, inlined into both entries
    // (TextureBindingMetal.cpp), after Refresh(version).
    bool PutTexture(Stage& s, int stage, int textureSlot, int samplerSlot, TextureID id, uint64_t version);
    void StoreSampler(int stage, int samplerSlot, const TexturesMetal::MetalSampler& key);
    // Before a set at `version`: a new epoch when the version or the map's
    // generation moved since the last set.
    void Refresh(uint64_t version)
    {
        if (version != m_SeenVersion || VersionedTextureIdMap::GetGeneration() != m_SeenGeneration) [[unlikely]]
            NewEpoch(version);
    }
    // Forgets every found entry (by moving the epoch).
    void NewEpoch(uint64_t version);
    // What an id's lookup gave (a null texture: id 0 without one), valid
    // while `epoch` is the binding's.
    struct Found
    {
        uint32_t id = 0;
        uint32_t epoch = 0;
        // Null for id 0 without a texture, else &held.
        const std::shared_ptr<mtl::Texture>* texture = nullptr;
        // The texture found, referenced for the slots set from it; kept
        // past its epoch until the entry is looked up afresh or forgotten.
        std::shared_ptr<mtl::Texture> held;
        TexturesMetal::MetalSampler key;
        // SamplerWord(key) | kHeldSampler: what a sampler slot holding this
        // key's sampler has.
        uint64_t keyWord = 0;
    };
    static_assert(sizeof(TexturesMetal::MetalSampler) <= 7, "a sampler key fits a word below the held bit");
    static constexpr uint64_t kHeldSampler = uint64_t(1) << 63;
    static uint64_t SamplerWord(const TexturesMetal::MetalSampler& key)
    {
        uint64_t word = 0;
        std::memcpy(&word, &key, sizeof(key));
        return word;
    }
    const Found& Lookup(TextureID id, uint64_t version)
    {
        Found& f = m_Found[id.m_ID & (kFoundEntries - 1)];
        if (f.id == id.m_ID && f.epoch == m_Epoch) [[likely]]
            return f;
        return LookUpAfresh(f, id, version);
    }
    const Found& LookUpAfresh(Found& entry, TextureID id, uint64_t version);
    // Before `entry` lets go of its texture: every slot borrowing it takes
    // a reference of its own. Forget also empties the entry.
    void Lend(Found& entry);
    void Forget(Found& entry);
    // Whether a slot borrows `entry`'s texture.
    bool Borrowed(const Found& entry) const;
    static const std::shared_ptr<mtl::Texture> kNoTexture;
    static constexpr uint32_t kEpochLimit = 1u << 24;
    enum { kFoundEntries = 16 };
    void SendRenderStages(mtl::RenderCommandEncoder& encoder, bool all);
    template <class Encoder>
    void BindStage(int stage, int encoderStage, Encoder& encoder, bool all);

    Stage m_Stages[kStageCount];
    // The version and generation the epoch was taken at; the epoch 0 never
    // matches a found entry.
    uint64_t m_SeenVersion = ~uint64_t(0);
    uint64_t m_SeenGeneration = 0;
    uint32_t m_Epoch = 0;
    // Recent lookups by the id's low bits.
    Found m_Found[kFoundEntries];
};

// Every draw of a textured program comes here for each of its textures:
// inlined into its callers, so a stage's textures cost one call or none.
[[gnu::always_inline]] inline bool TextureBindingMetal::PutTexture(Stage& s, int stage, int textureSlot, int samplerSlot, TextureID id,
                                                                     uint64_t version)
{
    // The recent lookup is the whole proof a set needs: what the slot and
    // the sampler slot hold is compared with it directly. No memo of the
    // slot's last set: it would spare a repeated set a few compares and
    // cost every set that changes the slot (a material's, each draw) more.
    const Found& found = Lookup(id, version);
    if (found.texture == nullptr)
        return false;
    if (unsigned(textureSlot) < unsigned(kTextureSlots))
    {
        const std::shared_ptr<mtl::Texture>*& slot = s.textures[textureSlot];
        if (slot->get() != found.texture->get())
        {
            // The slot's own reference (after a lend) goes with its texture.
            if (slot == &s.owned[textureSlot]) [[unlikely]]
                s.owned[textureSlot].reset();
            slot = found.texture;
            const uint64_t bit = uint64_t(1) << textureSlot;
            s.texturesDirty |= bit;
            s.texturesBound |= bit;
        }
        s.ids[textureSlot] = id;
    }
    // One compare: an empty slot's word lacks the held bit.
    if (unsigned(samplerSlot) < unsigned(kSamplerSlots) && s.samplerWords[samplerSlot] != found.keyWord)
        StoreSampler(stage, samplerSlot, found.key);
    return true;
}

namespace metal
{
// Engine filter (0-2) and wrap mode (0-3) to Metal's values.
extern const uint32_t kMetalFilters[3];
extern const uint32_t kMetalFiltersMip[3];
extern const uint32_t kMetalWrapModes[4];
// The sampler key a texture's sampling parameters give.
TexturesMetal::MetalSampler MakeSamplerKey(const GfxTextureSamplingParams& params);
} // namespace metal
