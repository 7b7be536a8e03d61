#pragma once
// MetalValuePlan: where the vertex and the fragment stage's value streams
// (GpuProgramParameters.h) land in the constant buffers, resolved once for
// a pair of parameter sets and a layout of the buffers, so a draw copies
// the values rather than walking the sets' layouts again.
//
// The plan is the layout walk's own work written down: every element it
// would hand the store, as a copy of stream bytes into a record, in walk
// order (the vertex stage's, then the fragment stage's), and every header
// and end word the walk reads with the word it read. A stream whose words
// are those words parses as the planned one did, so its copies are the
// planned ones. Applying a plan makes the walk's writes in the walk's order
// (ConstantBuffersMetal::WritePlannedCopies): every byte and every binding
// is what walking both streams would leave.
//
// A plan is made again when a set, the store's layout version or a
// stream's shape changed; made for the streams in hand, it stands for them.
//
// Once made and applied, a plan whose copies are proven (plain bytes, at
// most the store's compare limit, each landing whole inside a record of
// one block) compares each copy with what its record holds, in the block
// itself, and writes only the ones that differ
// (ConstantBuffersMetal::WriteChangedCopies): whatever wrote the records
// in between, that leaves every byte as writing them all would. Other
// plans make every copy at every draw.
// Ownership: owns its lists (kept at their largest: a steady frame does
// not allocate); holds nothing of the sets or the store between calls.
// Threads: the thread that drives the store it is applied to.
// Failures: a set whose buffers the store cannot table (RecordsOf) or a
// walk that cannot be listed: Apply answers false and writes nothing, and
// keeps answering so for those sets at that layout; the caller walks the
// streams itself.
//
// Resource tails: after its value sections a stream has its texture
// records (a count, then the records), its buffer records up to an end
// marker, its sampler records (a count, then the records) and its bound
// buffers. Mostly a stage has at most one texture and no buffer or sampler
// record: the plan then keeps the texture count, the marker and the
// sampler count among the stage's shape words, so a stream of that shape
// has its one texture record, if any, at the planned place, and the
// caller need not read the tail word by word.
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class MetalValuePlan
{
public:
    enum Applied : int32_t
    {
        // Nothing was written: the caller walks the streams.
        kNotApplied = 0,
        // Every present stage's values were applied; the caller reads the
        // resource tails from the value sections' ends.
        kApplied = 1,
        // Applied, and both stages' tails had their planned shape:
        // textures[stage] is the stage's one texture record, null for a
        // stage without texture; there is nothing else in the tails to
        // apply. `ends` is left as it was.
        kAppliedWithTails = 2,
    };
    // Applies the streams of the vertex and the fragment stage (`params`
    // and `values` indexed by stage; a stage without a set or a stream is
    // left out) to `constants`. kApplied when every present stage was
    // applied: ends[stage] is then the end of its value sections (null for
    // a stage left out). kAppliedWithTails, only when `textures` is given
    // (indexed by stage, like `ends`): applied, and `textures` set in place
    // of `ends`.
    // Inline: nearly every draw takes the first branch, and the call would
    // cost as much as its checks. Forced: with the unrolled shape checks
    // GCC would rather make it a call.
    [[gnu::always_inline]] Applied Apply(ConstantBuffersMetal& constants, const GpuProgramParameters* const* params, const uint8_t* const* values,
                                         const uint8_t** ends, const GfxTextureParam** textures = nullptr)
    {
        // Mostly both stages, planned and proven (a proven plan is a ready
        // one), with the planned shapes: only what changed is written.
        if (params != nullptr && values != nullptr && ends != nullptr && m_Steady != kNotSteady)
        {
            const GpuProgramParameters* vertex = params[kMetalShaderVertex];
            const GpuProgramParameters* fragment = params[kMetalShaderFragment];
            const uint8_t* const streams[kStages] = {values[kMetalShaderVertex], values[kMetalShaderFragment]};
            // Held, the sets are the last Apply's, which this plan was made
            // or found for: a steady plan is one of both stages' sets, so
            // neither is null.
            if (streams[0] != nullptr && streams[1] != nullptr &&
                (m_Held || (vertex != nullptr && fragment != nullptr && vertex->GetStamp() == m_Stamps[0] && fragment->GetStamp() == m_Stamps[1] &&
                            constants.GetLayoutVersion() == m_LayoutVersion)) &&
                constants.GetPlacements() == m_Placements && SameSteadyShapes(streams) &&
                constants.WriteChangedCopies(m_Type, streams, m_Copies.data(), m_Copies.data() + m_Copies.size())) [[likely]]
            {
                m_Held = true;
                if (textures != nullptr && m_Steady == kSteadyWithTails) [[likely]]
                {
                    textures[kMetalShaderVertex] = TextureOf(streams[0], m_TextureAt[0]);
                    textures[kMetalShaderFragment] = TextureOf(streams[1], m_TextureAt[1]);
                    return kAppliedWithTails;
                }
                ends[kMetalShaderVertex] = streams[0] + m_Lengths[0];
                ends[kMetalShaderFragment] = streams[1] + m_Lengths[1];
                return kApplied;
            }
        }
        m_Held = ApplySlow(constants, params, values, ends);
        return m_Held ? kApplied : kNotApplied;
    }
    // The caller's word that the sets or the store's layout may not be
    // the ones of the last Apply: the next one checks their stamps and the
    // layout version again. Until then, while Apply answers true, the
    // caller vouches that every Apply is given the sets of the one before
    // (the same objects at the same stamps) at the same layout version.
    void SetsMayHaveChanged() { m_Held = false; }
    // How often a plan was made, for tests.
    uint64_t GetBuildCount() const { return m_Builds; }

private:
    enum : int32_t
    {
        kEmpty = 0,
        kReady = 1,
        // The sets at this layout cannot be planned: walked until they change.
        kUnusable = 2,
    };
    enum : int32_t { kStages = 2 };
    // m_Steady: not steady; steady; steady with both stages' resource
    // tails among the shape words.
    enum : int32_t
    {
        kNotSteady = 0,
        kSteadyValues = 1,
        kSteadyWithTails = 2,
    };
    // The texture record `at` bytes into a stream; none at 0 (a record
    // follows its count, so it never starts a stream).
    static const GfxTextureParam* TextureOf(const uint8_t* stream, uint32_t at)
    {
        return at != 0 ? reinterpret_cast<const GfxTextureParam*>(stream + at) : nullptr;
    }
    // Whether the stream's resource tail from `end` (the value sections'
    // end, `length` bytes in) has the plannable shape: then its words'
    // offsets are appended to `headers` and `textureAt` is where its one
    // texture record is (0: none).
    static bool ListTail(const uint8_t* stream, uint32_t length, std::vector<uint32_t>& headers, uint32_t& textureAt);
    // One or two of a stream's header and end words, read as the 8 bytes
    // from `at`: the bits of `mask` must be those of `word`. Two words
    // next to each other share one window; a word alone has the low half
    // (the window's next 4 bytes are a value's or the next record's, which
    // every stream has: its resource records follow its value sections).
    struct Word
    {
        uint64_t word;
        uint64_t mask;
        uint32_t at;
    };
    // Apply, every other case: the plan made or made again as needed.
    bool ApplySlow(ConstantBuffersMetal& constants, const GpuProgramParameters* const* params, const uint8_t* const* values, const uint8_t** ends);
    bool Build(ConstantBuffersMetal& constants, const GpuProgramParameters* const* sets, const uint8_t* const* values);
    // The copies' places in their block (MetalPlannedCopy::at) noted
    // afresh at the store's placements, when they are not those already.
    void Place(const ConstantBuffersMetal& constants);
    // Whether a stream's header and end words are the planned ones, read in
    // order up to the first window that differs. A window starts at a word
    // the earlier windows proved to be a header of this stream, so it never
    // reads past the stream.
    static bool SameShape(const Word* words, uint32_t count, const uint8_t* values)
    {
        for (const Word* w = words; w != words + count; ++w)
        {
            uint64_t window;
            std::memcpy(&window, values + w->at, 8);
            if (((window ^ w->word) & w->mask) != 0)
                return false;
        }
        return true;
    }
    // SameShape for a stage of at most kSteadyWords windows, unrolled: the
    // windows sit in the plan itself, and each count has its own run of
    // checks at fixed places.
    enum : uint32_t { kSteadyWords = 6 };
    // Mostly the same: said so, or GCC weighs each window at one half and
    // takes whatever follows the run of them for cold code.
    [[gnu::always_inline]] static bool Differs(const Word& w, const uint8_t* values)
    {
        uint64_t window;
        std::memcpy(&window, values + w.at, 8);
        return __builtin_expect(((window ^ w.word) & w.mask) != 0, 0);
    }
    // The stage's windows sit at the end of its kSteadyWords places: the
    // count picks where the run starts (one jump), and the run goes on to
    // the last place, in stream order, up to the first that differs.
    [[gnu::always_inline]] static bool SameSteadyShape(const Word* words, uint32_t count, const uint8_t* values)
    {
        static_assert(kSteadyWords == 6, "one case a count");
        switch (count)
        {
            case 6: if (Differs(words[0], values)) return false; [[fallthrough]];
            case 5: if (Differs(words[1], values)) return false; [[fallthrough]];
            case 4: if (Differs(words[2], values)) return false; [[fallthrough]];
            case 3: if (Differs(words[3], values)) return false; [[fallthrough]];
            case 2: if (Differs(words[4], values)) return false; [[fallthrough]];
            case 1: if (Differs(words[5], values)) return false; [[fallthrough]];
            default: return true;
        }
    }
    // Both stages' shapes. Mostly each stage has at most kShortWords
    // windows: then the last kShortWords places of each are checked, with
    // no jump on the counts (Build fills the places before a stage's first
    // window with copies of it: they read its bytes and hold when it does).
    enum : uint32_t { kShortWords = 4 };
    [[gnu::always_inline]] bool SameSteadyShapes(const uint8_t* const* streams) const
    {
        if (m_SteadyShort) [[likely]]
        {
            for (int s = 0; s < kStages; ++s)
                for (uint32_t w = uint32_t(kSteadyWords) - kShortWords; w < kSteadyWords; ++w)
                    if (Differs(m_SteadyWords[s][w], streams[s]))
                        return false;
            return true;
        }
        return SameSteadyShape(m_SteadyWords[0], m_SteadyCounts[0], streams[0]) && SameSteadyShape(m_SteadyWords[1], m_SteadyCounts[1], streams[1]);
    }
    int32_t m_State = kEmpty;
    // The last Apply answered true and the caller has not said since that
    // the sets or the layout may have changed (SetsMayHaveChanged): the
    // plan's stamps and layout version are the ones in hand.
    bool m_Held = false;
    // What the plan was made for: each stage's set by its stamp (0: no
    // stage; a stamp names one set's layout, GpuProgramParameters.h), and
    // the store's layout version.
    uint64_t m_Stamps[kStages] = {};
    uint64_t m_LayoutVersion = 0;
    // Each stage's value sections are m_Lengths[s] bytes; the vertex
    // stage's words come first in m_Words, m_WordsFrom of m_WordCount (the
    // list's size, kept: its count would take a divide).
    uint32_t m_Lengths[kStages] = {};
    uint32_t m_WordsFrom = 0;
    uint32_t m_WordCount = 0;
    std::vector<Word> m_Words;
    std::vector<MetalPlannedCopy> m_Copies;
    // Every copy was found, at the plan's layout version, to be plain bytes
    // of at most the store's compare limit landing whole inside a record of
    // block m_Type: WriteChangedCopies may take them, no checks made again.
    bool m_Proven = false;
    int32_t m_Type = 0;
    // The store's placements the copies' places were noted at (Place).
    uint64_t m_Placements = 0;
    // Proven, and each stage's windows, at most kSteadyWords of them, also
    // held here: Apply's inline path checks them unrolled. A plan of more
    // windows takes ApplySlow, which makes the same checks by the list.
    // With both stages' tails planned, the windows hold their words too.
    int32_t m_Steady = kNotSteady;
    // Each stage's one texture record, from its stream's start (0: none);
    // meaningful while m_Steady is kSteadyWithTails.
    uint32_t m_TextureAt[kStages] = {};
    uint32_t m_SteadyCounts[kStages] = {};
    // Steady, and each stage has 1 to kShortWords windows (SameSteadyShapes).
    bool m_SteadyShort = false;
    Word m_SteadyWords[kStages][kSteadyWords] = {};
    // One stage's listing, before it is appended.
    std::vector<MetalRecordCopy> m_StageCopies;
    std::vector<uint32_t> m_StageHeaders;
    uint64_t m_Builds = 0;
};
