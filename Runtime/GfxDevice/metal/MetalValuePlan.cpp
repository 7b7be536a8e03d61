// The pair of value streams' copies, listed once and made at every draw.
#include "Runtime/GfxDevice/metal/MetalValuePlan.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include <algorithm>
#include <bit>

namespace
{
    // The stages a plan covers, in the walk's order.
    constexpr int kPlannedStage[2] = {kMetalShaderVertex, kMetalShaderFragment};
    // A word alone fills its window's low half (the mask 0xFFFFFFFF).
    static_assert(std::endian::native == std::endian::little, "shape windows keep a lone word in their first 4 bytes");
} // namespace

bool MetalValuePlan::Build(ConstantBuffersMetal& constants, const GpuProgramParameters* const* sets, const uint8_t* const* values)
{
    ++m_Builds;
    m_State = kUnusable;
    m_Proven = false;
    m_Steady = kNotSteady;
    bool tails[kStages] = {};
    m_LayoutVersion = constants.GetLayoutVersion();
    m_Words.clear();
    m_Copies.clear();
    m_WordsFrom = 0;
    m_WordCount = 0;
    for (int s = 0; s < kStages; ++s)
    {
        m_Stamps[s] = sets[s] != nullptr ? sets[s]->GetStamp() : 0;
        m_Lengths[s] = 0;
    }
    for (int s = 0; s < kStages; ++s)
    {
        if (sets[s] == nullptr)
            continue;
        const int32_t* records = constants.RecordsOf(kPlannedStage[s], *sets[s]);
        if (records == nullptr)
            return false;
        const uint8_t* end = GpuProgramMetal::ListValueCopies(*sets[s], values[s], records, m_StageCopies, m_StageHeaders);
        if (end == nullptr || end < values[s] || size_t(end - values[s]) > 0x7FFFFFFFu)
            return false;
        m_Lengths[s] = uint32_t(end - values[s]);
        // The tail's words follow the value sections' in stream order.
        tails[s] = ListTail(values[s], m_Lengths[s], m_StageHeaders, m_TextureAt[s]);
        // The walk notes its words in stream order: a word right after
        // the last one joins its window.
        for (size_t h = 0; h < m_StageHeaders.size(); ++h)
        {
            const uint32_t at = m_StageHeaders[h];
            const bool pair = h + 1 < m_StageHeaders.size() && m_StageHeaders[h + 1] == at + 4;
            uint64_t window = 0;
            std::memcpy(&window, values[s] + at, pair ? 8 : 4);
            m_Words.push_back(Word{window, pair ? ~uint64_t(0) : uint64_t(0xFFFFFFFFu), at});
            h += pair ? 1 : 0;
        }
        if (s == 0)
            m_WordsFrom = uint32_t(m_Words.size());
        m_WordCount = uint32_t(m_Words.size());
        for (const MetalRecordCopy& c : m_StageCopies)
            m_Copies.push_back(MetalPlannedCopy{c.copy, c.record, uint32_t(s), 0});
    }
    // One block for every copy: mostly all of them go into the default one.
    m_Type = m_Copies.empty() || m_Copies[0].record < 0 || size_t(m_Copies[0].record) >= constants.GetRecordCount()
                 ? 0
                 : constants.GetRecord(m_Copies[0].record).type;
    m_Proven = true;
    for (const MetalPlannedCopy& c : m_Copies)
        m_Proven = m_Proven && c.record >= 0 && size_t(c.record) < constants.GetRecordCount() && constants.GetRecord(c.record).type == m_Type &&
                   c.copy.type == 0 && c.copy.bytes <= uint32_t(ConstantBuffersMetal::kCompareLimit) &&
                   uint64_t(c.copy.to) + c.copy.bytes <= constants.GetRecord(c.record).size;
    const uint32_t counts[kStages] = {m_WordsFrom, m_WordCount - m_WordsFrom};
    // Apply's steady path takes both stages' sets as given (it reads their
    // stamps unchecked once held): a plan of one stage is never steady.
    const bool bothSets = sets[0] != nullptr && sets[1] != nullptr;
    m_Steady = bothSets && m_Proven && counts[0] <= kSteadyWords && counts[1] <= kSteadyWords
                   ? (tails[0] && tails[1] ? kSteadyWithTails : kSteadyValues)
                   : kNotSteady;
    m_SteadyShort = m_Steady != kNotSteady;
    for (int s = 0; s < kStages && m_Steady != kNotSteady; ++s)
    {
        m_SteadyCounts[s] = counts[s];
        Word* const first = m_SteadyWords[s] + (kSteadyWords - counts[s]);
        std::copy_n(m_Words.data() + (s == 0 ? 0 : m_WordsFrom), counts[s], first);
        m_SteadyShort = m_SteadyShort && counts[s] >= 1 && counts[s] <= kShortWords;
        if (counts[s] >= 1)
            std::fill(m_SteadyWords[s], first, *first);
    }
    m_State = kReady;
    m_Placements = 0;
    Place(constants);
    return true;
}

void MetalValuePlan::Place(const ConstantBuffersMetal& constants)
{
    if (!m_Proven || m_Placements == constants.GetPlacements())
        return;
    // Proven: every copy names a record and lands inside it.
    for (MetalPlannedCopy& c : m_Copies)
        c.at = constants.GetRecord(c.record).offset + c.copy.to;
    m_Placements = constants.GetPlacements();
}

bool MetalValuePlan::ListTail(const uint8_t* stream, uint32_t length, std::vector<uint32_t>& headers, uint32_t& textureAt)
{
    textureAt = 0;
    uint32_t textures;
    std::memcpy(&textures, stream + length, 4);
    if (textures > 1)
        return false;
    // The buffer records' end marker and the sampler count, right after the
    // texture records: no buffer record, no sampler.
    const uint32_t marker = length + 4 + textures * uint32_t(sizeof(GfxTextureParam));
    uint32_t words[2];
    std::memcpy(words, stream + marker, 8);
    if (words[0] != 0xFFFFFFFFu || words[1] != 0)
        return false;
    headers.push_back(length);
    headers.push_back(marker);
    headers.push_back(marker + 4);
    textureAt = textures != 0 ? length + 4 : 0;
    return true;
}

bool MetalValuePlan::ApplySlow(ConstantBuffersMetal& constants, const GpuProgramParameters* const* params, const uint8_t* const* values,
                               const uint8_t** ends)
{
    if (params == nullptr || values == nullptr || ends == nullptr)
        return false;
    // A stage is planned when it has both a set and a stream.
    const bool vertex = params[kMetalShaderVertex] != nullptr && values[kMetalShaderVertex] != nullptr;
    const bool fragment = params[kMetalShaderFragment] != nullptr && values[kMetalShaderFragment] != nullptr;
    const GpuProgramParameters* const sets[kStages] = {vertex ? params[kMetalShaderVertex] : nullptr, fragment ? params[kMetalShaderFragment] : nullptr};
    const uint8_t* const streams[kStages] = {vertex ? values[kMetalShaderVertex] : nullptr, fragment ? values[kMetalShaderFragment] : nullptr};
    const bool sameSets = m_State != kEmpty && (vertex ? sets[0]->GetStamp() : 0) == m_Stamps[0] && (fragment ? sets[1]->GetStamp() : 0) == m_Stamps[1] &&
                          m_LayoutVersion == constants.GetLayoutVersion();
    if (sameSets && m_State == kUnusable)
        return false;
    const bool sameShape = sameSets && SameShape(m_Words.data(), m_WordsFrom, streams[0]) &&
                           SameShape(m_Words.data() + m_WordsFrom, m_WordCount - m_WordsFrom, streams[1]);
    if (!sameShape && !Build(constants, sets, streams))
        return false;
    // A proven plan applied before compares its copies with the records
    // (one stage left out, say); a new one, or one not proven, makes them
    // all. Those writes may place the records (a block given its space):
    // the next Apply finds other placements and comes here to note them.
    Place(constants);
    if (!sameShape || !m_Proven || !constants.WriteChangedCopies(m_Type, streams, m_Copies.data(), m_Copies.data() + m_Copies.size()))
        constants.WritePlannedCopies(streams, m_Copies.data(), uint32_t(m_Copies.size()));
    ends[kMetalShaderVertex] = vertex ? streams[0] + m_Lengths[0] : nullptr;
    ends[kMetalShaderFragment] = fragment ? streams[1] + m_Lengths[1] : nullptr;
    return true;
}
