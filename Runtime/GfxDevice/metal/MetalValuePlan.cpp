// The pair of value streams' copies, listed once and made at every draw.
#include "Runtime/GfxDevice/metal/MetalValuePlan.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalValueElement.h"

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
    m_LayoutVersion = constants.GetLayoutVersion();
    m_Words.clear();
    m_Copies.clear();
    m_WordsFrom = 0;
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
        for (const MetalRecordCopy& c : m_StageCopies)
            m_Copies.push_back(MetalPlannedCopy{c.copy, c.record, uint32_t(s)});
    }
    m_Kept = false;
    m_KeptAt.clear();
    uint32_t kept = 0;
    for (const MetalPlannedCopy& c : m_Copies)
    {
        m_KeptAt.push_back(kept);
        kept += c.copy.bytes;
    }
    if (m_KeptBytes.size() < kept)
        m_KeptBytes.resize(kept);
    m_Keepable = DisjointTargets();
    m_Proven = true;
    for (const MetalPlannedCopy& c : m_Copies)
        m_Proven = m_Proven && c.record >= 0 && size_t(c.record) < constants.GetRecordCount() && c.copy.type == 0 &&
                   c.copy.bytes <= uint32_t(ConstantBuffersMetal::kCompareLimit) &&
                   uint64_t(c.copy.to) + c.copy.bytes <= constants.GetRecord(c.record).size;
    m_State = kReady;
    return true;
}

bool MetalValuePlan::DisjointTargets()
{
    m_Spans.clear();
    for (const MetalPlannedCopy& c : m_Copies)
        m_Spans.push_back(Span{c.record, c.copy.to, c.copy.to + metal::ConvertedSize(c.copy.type, c.copy.bytes / 4)});
    std::sort(m_Spans.begin(), m_Spans.end(), [](const Span& x, const Span& y) { return x.record != y.record ? x.record < y.record : x.from < y.from; });
    for (size_t i = 1; i < m_Spans.size(); ++i)
        if (m_Spans[i].record == m_Spans[i - 1].record && m_Spans[i].from < m_Spans[i - 1].to)
            return false;
    return true;
}

bool MetalValuePlan::ApplyChanged(ConstantBuffersMetal& constants, const uint8_t* const* streams)
{
    const uint64_t losses = constants.GetContentLosses();
    // Walked to the list's end pointer: its count would take a divide.
    const MetalPlannedCopy* const end = m_Copies.data() + m_Copies.size();
    uint8_t* keptBytes = m_KeptBytes.data();
    const uint32_t* keptAt = m_KeptAt.data();
    bool written = false;
    for (const MetalPlannedCopy* at = m_Copies.data(); at != end; ++at, ++keptAt)
    {
        const MetalPlannedCopy& c = *at;
        const uint8_t* from = streams[c.source] + c.copy.from;
        uint8_t* kept = keptBytes + *keptAt;
        if (metal::SameSmallBytes(kept, from, c.copy.bytes))
            continue;
        // Called only at the plan's layout version (Apply, ApplySlow), where
        // a proven copy needs no check.
        if (!m_Proven || !constants.WriteProvenCopy(c.record, c.copy.to, from, c.copy.bytes))
            constants.WriteChangedCopy(from, c);
        metal::CopySmallBytes(kept, from, c.copy.bytes);
        written = true;
    }
    m_KeptWrites = constants.GetWriteCount();
    if (!written || constants.GetContentLosses() == losses)
        return true;
    m_Kept = false;
    return false;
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
                           SameShape(m_Words.data() + m_WordsFrom, uint32_t(m_Words.size()) - m_WordsFrom, streams[1]);
    if (!sameShape && !Build(constants, sets, streams))
        return false;
    // Kept bytes the records still hold (one stage left out, say) need no
    // compare with the records.
    if (!sameShape || !m_Kept || constants.GetWriteCount() != m_KeptWrites || !ApplyChanged(constants, streams))
    {
        const MetalPlannedCopy* copies = m_Copies.data();
        const uint32_t count = uint32_t(m_Copies.size());
        constants.WritePlannedCopies(streams, copies, count);
        m_Kept = m_Keepable;
        if (m_Kept)
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(m_KeptBytes.data() + m_KeptAt[i], streams[copies[i].source] + copies[i].copy.from, copies[i].copy.bytes);
        m_KeptWrites = constants.GetWriteCount();
    }
    ends[kMetalShaderVertex] = vertex ? streams[0] + m_Lengths[0] : nullptr;
    ends[kMetalShaderFragment] = fragment ? streams[1] + m_Lengths[1] : nullptr;
    return true;
}
