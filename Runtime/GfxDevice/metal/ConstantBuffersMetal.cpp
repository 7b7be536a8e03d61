// Constant-buffer blocks in scratch memory: layout, copy on write, binding.
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalValueElement.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The helpers of the draw's value set-up are inlined whatever the size of
// their callers: each runs a few times a draw, and a call would cost as
// much as its checks.
namespace
{
    uint32_t RoundUp(uint64_t value, uint32_t granularity)
    {
        const uint64_t r = (value + granularity - 1) / granularity * granularity;
        return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(r);
    }

    // A block's CPU address (BlockCPUAddress): local to this file, so the
    // write path inlines it rather than calling through the library's
    // symbol table.
    inline uint8_t* CPUAddressOf(const MetalScratchBufferArea& area, uint32_t offset)
    {
        uint8_t* base = area.GetCPUAddress();
        return base != nullptr ? base + offset : nullptr;
    }

    // The bytes a copy lands: the source's as they are, or its floats
    // converted into `scratch` (64 bytes; a converted copy is one element).
    [[gnu::always_inline]] inline const uint8_t* Landing(const MetalValueCopy& copy, const uint8_t* source, uint8_t* scratch, uint32_t& bytes)
    {
        if (copy.type == 0)
        {
            bytes = copy.bytes;
            return source + copy.from;
        }
        float values[16];
        const uint32_t count = std::min<uint32_t>(copy.bytes / 4, 16);
        std::memcpy(values, source + copy.from, size_t(count) * 4);
        bytes = metal::ConvertConstantValues(copy.type, values, count, scratch);
        return scratch;
    }

    [[gnu::always_inline]] inline void PutBytes(uint8_t* to, const uint8_t* from, uint32_t bytes)
    {
        if (bytes <= uint32_t(ConstantBuffersMetal::kCompareLimit))
            metal::CopySmallBytes(to, from, bytes);
        else
            std::memcpy(to, from, bytes);
    }

    [[gnu::always_inline]] inline bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t bytes)
    {
        return bytes <= uint32_t(ConstantBuffersMetal::kCompareLimit) ? metal::SameSmallBytes(a, b, bytes) : std::memcmp(a, b, bytes) == 0;
    }

    // Where two value streams first differ: the offset of the first 16
    // bytes that differ, refined to the word when `kToTheWord`, or `length`
    // when no word differs. Every byte before the offset is the same. The
    // read passes the first differing word by at most 12 bytes: for two
    // streams of one set, that word lies inside `a`'s value sections (they
    // parse alike up to it, and a shorter stream's last end word differs
    // from the longer one's header there), and the 16 bytes holding it end
    // inside the words that follow those sections. No read passes `length`.
    template<bool kToTheWord>
    [[gnu::always_inline]] inline uint32_t MatchingPrefix(const uint8_t* a, const uint8_t* b, uint32_t length)
    {
        uint32_t at = 0;
        for (; at + 16 <= length; at += 16)
        {
            uint64_t x[2], y[2];
            std::memcpy(x, a + at, 16);
            std::memcpy(y, b + at, 16);
            if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0)
            {
                if (!kToTheWord)
                    return at;
                break;
            }
        }
        // The differing word, or the last few (fewer than 16 bytes).
        for (; at + 4 <= length; at += 4)
        {
            uint32_t x, y;
            std::memcpy(&x, a + at, 4);
            std::memcpy(&y, b + at, 4);
            if (x != y)
                return at;
        }
        return at < length ? at : length;
    }
} // namespace

ConstantBuffersMetal::ConstantBuffersMetal()
{
    ResetBuffers();
    Clear();
}

ConstantBuffersMetal::~ConstantBuffersMetal()
{
    ResetBuffers();
    Clear();
    m_Scratch = nullptr;
    m_Device = nullptr;
}

uint8_t* ConstantBuffersMetal::BlockCPUAddress(const ScratchBlock& block)
{
    return CPUAddressOf(block.area, block.offset);
}

int ConstantBuffersMetal::BlockType(const ScratchBlock& block) const
{
    // By address: a block of this object lies inside its array.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&block);
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(&m_Blocks[0]);
    if (at < first || at > reinterpret_cast<std::uintptr_t>(&m_Blocks[kMetalCbTypeCount - 1]) || (at - first) % sizeof(ScratchBlock) != 0)
        return -1;
    return int((at - first) / sizeof(ScratchBlock));
}

void ConstantBuffersMetal::SyncWriteSpans(int type)
{
    if (type < 0 || type >= kMetalCbTypeCount)
        return;
    const BindingInfo* records = m_Records.data();
    WriteSpan* spans = m_WriteSpans.data();
    const size_t count = m_Records.size();
    bool moved = false;
    for (size_t i = 0; i < count; ++i)
        if (records[i].type == type)
        {
            moved = moved || spans[i].offset != records[i].offset;
            spans[i] = WriteSpan{records[i].offset, records[i].size, type};
        }
    // Only a record given another offset in its block moves a place; a
    // block moved to new space or put in another state keeps them.
    if (moved)
        NewPlacements();
    SyncOpenBlock(type);
}

void ConstantBuffersMetal::AppendRecord(const BindingInfo& record)
{
    NewPlacements();
    m_Records.push_back(record);
    m_WriteSpans.push_back(WriteSpan{record.offset, record.size, record.type});
    m_RecordWrites.push_back(0);
}

void ConstantBuffersMetal::CountBlockWrite(int type)
{
    ++m_ContentLosses;
    ++m_WriteCount;
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].type == type)
            ++m_RecordWrites[i];
}

namespace
{
    // Layout versions and placements: one sequence for the process.
    uint64_t NextSequenceValue()
    {
        static std::atomic<uint64_t> s_Next{1};
        return s_Next.fetch_add(1, std::memory_order_relaxed);
    }
} // namespace

void ConstantBuffersMetal::NewLayoutVersion()
{
    m_LayoutVersion = NextSequenceValue();
}

void ConstantBuffersMetal::NewPlacements()
{
    m_Placements = NextSequenceValue();
}

void ConstantBuffersMetal::ResetSpecialIndices()
{
    m_DrawCallInfoIndex = -1;
    m_StereoGlobalsIndex = -1;
    m_EyeIndexIndex = -1;
}

void ConstantBuffersMetal::Clear()
{
    for (ScratchBlock& block : m_Blocks)
    {
        block.area.Reset();
        block.offset = 0;
        block.size = 0;
        block.usedEnd = 0;
    }
    m_Records.clear();
    m_Records.shrink_to_fit();
    m_WriteSpans.clear();
    m_WriteSpans.shrink_to_fit();
    NewPlacements();
    for (uint8_t*& open : m_OpenBlocks)
        open = nullptr;
    for (uint8_t*& bound : m_BoundBlocks)
        bound = nullptr;
    m_RecordWrites.clear();
    m_RecordWrites.shrink_to_fit();
    NewLayoutVersion();
}

void ConstantBuffersMetal::Reset()
{
    PrepareNewBuffer(512, m_Blocks[kMetalCbDefault]);
    m_Blocks[kMetalCbDefault].size = 0;
    for (int type : {int(kMetalCbBindKind1), int(kMetalCbPerDraw)})
    {
        m_Blocks[type].offset += m_Blocks[type].size;
        m_Blocks[type].size = 0;
    }
    for (int type : {int(kMetalCbOverrideArea2), int(kMetalCbOverrideArea3)})
    {
        m_Blocks[type].area.Reset();
        m_Blocks[type].offset = 0;
        m_Blocks[type].size = 0;
    }
    ClearBindings();
}

void ConstantBuffersMetal::ResetBuffers()
{
    ++m_SlotChanges;
    for (int stage = 0; stage < kMetalShaderStageCount; ++stage)
    {
        for (int slot = 0; slot < kSlotCount; ++slot)
        {
            m_BoundBuffers[stage][slot].reset();
            m_BoundOffsets[stage][slot] = 0;
        }
        m_BufferRanges[stage].Reset();
        m_OffsetRanges[stage].Reset();
    }
}

void ConstantBuffersMetal::ClearBindings()
{
    m_Records.clear();
    m_WriteSpans.clear();
    NewPlacements();
    m_RecordWrites.clear();
    for (ScratchBlock& block : m_Blocks)
        block.state = 0;
    for (uint8_t*& open : m_OpenBlocks)
        open = nullptr;
    for (uint8_t*& bound : m_BoundBlocks)
        bound = nullptr;
    ResetSpecialIndices();
    // The matrices' record indices name records that are gone.
    for (BuiltinMatrixEntry& entry : m_BuiltinMatrices)
        entry = BuiltinMatrixEntry();
    NewLayoutVersion();
}

// ---- records -----------------------------------------------------------------------------

void ConstantBuffersMetal::RegisterConstantBuffer(CbKey key, uint32_t size, bool bindKind1, int stage, int bindIndex)
{
    if (stage < 0 || stage >= kBindStageCount)
        return;
    NewLayoutVersion();
    const int existing = FindCbIndex(key);
    if (existing >= 0)
    {
        m_Records[size_t(existing)].bindIndex[stage] = bindIndex;
        return;
    }
    const StereoConstantBufferKeys& keys = GetStereoConstantBufferKeys();
    const int32_t index = int32_t(m_Records.size());
    int32_t type = kMetalCbDefault;
    if (bindKind1)
        type = kMetalCbBindKind1;
    else if (key == keys.drawCallInfo)
    {
        type = kMetalCbPerDraw;
        m_DrawCallInfoIndex = index;
    }
    else if (key == keys.eyeIndex)
    {
        type = kMetalCbPerDraw;
        m_EyeIndexIndex = index;
    }
    else if (key == keys.globals)
        m_StereoGlobalsIndex = index;
    BindingInfo record;
    record.key = key;
    record.type = type;
    record.size = size;
    record.offset = 0;
    record.bindIndex[stage] = bindIndex;
    AppendRecord(record);
    m_Blocks[type].state = 1;
    SyncWriteSpans(type);
}

int ConstantBuffersMetal::FindCbIndex(CbKey key) const
{
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].key == key)
            return int(i);
    return -1;
}

void ConstantBuffersMetal::OverrideConstantBufferSize(CbKey key, uint32_t size)
{
    const int index = FindCbIndex(key);
    if (index < 0)
        return;
    NewLayoutVersion();
    BindingInfo& record = m_Records[size_t(index)];
    record.size = size;
    record.key = MakeCbKey(GetCbKeyNameIndex(record.key), size);
    m_Blocks[record.type].state = 1;
    SyncWriteSpans(record.type);
}

void ConstantBuffersMetal::OverrideConstantBufferBindIndex(int stage, int bindIndex, int type, uint32_t size, const MetalScratchBufferArea& area,
                                                          uint32_t offsetInArea)
{
    if (stage < 0 || stage >= kBindStageCount || type < 0 || type >= kMetalCbTypeCount)
        return;
    NewLayoutVersion();
    BindingInfo* found = nullptr;
    for (BindingInfo& record : m_Records)
    {
        if (record.bindIndex[stage] != bindIndex)
            continue;
        if (record.type == type)
            found = &record;
        else
            record.bindIndex[stage] = -1;
        break;
    }
    if (found == nullptr)
    {
        BindingInfo record;
        record.key = MakeCbKey(0, size);
        record.type = type;
        record.size = size;
        AppendRecord(record);
        found = &m_Records.back();
    }
    ScratchBlock& block = m_Blocks[type];
    block.area = area;
    block.offset = 0;
    block.size = 0;
    block.usedEnd = 0;
    block.state = 2;
    found->bindIndex[stage] = bindIndex;
    found->offset = offsetInArea;
    SyncWriteSpans(type);
}

// ---- blocks --------------------------------------------------------------------------------

void ConstantBuffersMetal::AllocateScratchBlock(int type)
{
    ScratchBlock& block = m_Blocks[type];
    block.offset += block.size;
    // The records are placed again.
    ++m_SlotChanges;
    uint64_t running = 0;
    for (BindingInfo& record : m_Records)
    {
        if (record.type != type)
            continue;
        record.offset = uint32_t(running);
        running = (running + record.size + (kAlignment - 1)) / kAlignment * kAlignment;
    }
    block.size = uint32_t(std::min<uint64_t>(running, 0xFFFFFFFFull));
    EnsureBlockAllocated(block);
    block.state = 2;
    SyncWriteSpans(type);
    // A fresh block holds whatever its space held before.
    CountBlockWrite(type);
}

void ConstantBuffersMetal::EnsureBlockAllocated(ScratchBlock& block)
{
    if (block.area.GetCPUAddress() != nullptr && uint64_t(block.area.size) >= uint64_t(block.offset) + block.size)
        return;
    PrepareNewBuffer(block.size, block);
}

void ConstantBuffersMetal::PrepareNewBuffer(uint32_t size, ScratchBlock& block)
{
    if (block.area.buffer != nullptr)
    {
        const uint32_t end = block.offset + block.size;
        block.usedEnd = block.area.size != 0 ? std::min(end, block.area.size) : end;
    }
    // At least one granule, so an empty block still has an address.
    const uint32_t length = RoundUp(std::max<uint32_t>(size, 1), kAreaGranularity);
    MetalScratchBufferArea area;
    if (m_Scratch != nullptr && m_Scratch->Reserve(length, &area, kAlignment) != nullptr)
        block.area = area;
    else
        block.area.Reset();
    block.offset = 0;
    block.usedEnd = 0;
    SyncWriteSpans(BlockType(block));
}

void ConstantBuffersMetal::MoveBlockToNewArea(int type, uint32_t from)
{
    ScratchBlock& block = m_Blocks[type];
    uint8_t* base = block.area.GetCPUAddress();
    // The old data stays alive (and readable) until it is copied, even when
    // the block moves to a new area.
    const uint8_t* old = base != nullptr ? base + from : nullptr;
    std::shared_ptr<mtl::Buffer> keep = block.area.buffer;
    PrepareNewBuffer(block.size, block);
    uint8_t* now = CPUAddressOf(block.area, block.offset);
    if (old != nullptr && now != nullptr && block.size != 0)
        std::memmove(now, old, block.size);
    else if (block.size != 0)
        CountBlockWrite(type); // the content did not come along
    block.state = 2;
    SyncWriteSpans(type);
}

bool ConstantBuffersMetal::WriteConstantSlow(int index, uint32_t offset, const void* data, uint32_t length, bool counted)
{
    if (index < 0 || size_t(index) >= m_Records.size() || data == nullptr)
        return false;
    m_RecordWrites[size_t(index)] += counted ? 1 : 0;
    m_WriteCount += counted ? 1 : 0;
    const BindingInfo& record = m_Records[size_t(index)];
    ScratchBlock& block = m_Blocks[record.type];
    if (block.state == 0)
        return false;
    // A write past its constant buffer would land in a neighbour's data or
    // beyond the reserved space.
    if (uint64_t(offset) + length > record.size)
        return false;
    if (block.state == 1)
        AllocateScratchBlock(record.type);
    uint8_t* target = CPUAddressOf(block.area, block.offset);
    if (target == nullptr)
        return false;
    target += record.offset + offset;
    if (block.state == 3 || block.state == 4)
    {
        if (length <= uint32_t(kCompareLimit) && metal::SameSmallBytes(target, static_cast<const uint8_t*>(data), length))
            return false;
        DuplicateBlock(record.type);
        target = CPUAddressOf(block.area, block.offset);
        if (target == nullptr)
            return false;
        target += record.offset + offset;
    }
    if (length <= uint32_t(kCompareLimit))
        metal::CopySmallBytes(target, static_cast<const uint8_t*>(data), length);
    else
        std::memcpy(target, data, length);
    return true;
}

bool ConstantBuffersMetal::WriteCopies(int index, const uint8_t* source, const MetalValueCopy* copies, uint32_t count)
{
    const size_t at = size_t(uint32_t(index)); // -1 becomes too large
    if (at >= m_Records.size() || source == nullptr || copies == nullptr || count == 0)
        return false;
    ++m_RecordWrites[at];
    ++m_WriteCount;
    uint8_t scratch[64];
    uint32_t first = 0;
    // Mostly the record's block was written since its binding and is open
    // in place; otherwise it is made so here.
    if (OpenAddress(at) == nullptr)
    {
        const BindingInfo& record = m_Records[at];
        ScratchBlock& block = m_Blocks[record.type];
        if (block.state == 0)
            return false;
        if (block.state == 1)
            AllocateScratchBlock(record.type);
        if (block.state == 3 || block.state == 4)
        {
            const uint8_t* bound = CPUAddressOf(block.area, block.offset);
            if (bound == nullptr)
                return false;
            bound += record.offset;
            for (; first < count; ++first)
            {
                uint32_t bytes;
                const uint8_t* from = Landing(copies[first], source, scratch, bytes);
                if (uint64_t(copies[first].to) + bytes <= record.size && !SameBytes(bound + copies[first].to, from, bytes))
                    break;
            }
            // The earlier draws' values are these very bytes: the block stays.
            if (first == count)
                return false;
            DuplicateBlock(record.type);
        }
    }
    uint8_t* address = OpenAddress(at);
    const uint32_t limit = m_WriteSpans[at].limit;
    if (address == nullptr)
        return false;
    bool written = false;
    for (uint32_t i = first; i < count; ++i)
    {
        uint32_t bytes;
        const uint8_t* from = Landing(copies[i], source, scratch, bytes);
        if (uint64_t(copies[i].to) + bytes > limit)
            continue;
        PutBytes(address + copies[i].to, from, bytes);
        written = true;
    }
    return written;
}

[[gnu::always_inline]] inline bool ConstantBuffersMetal::PutPlannedCopy(const uint8_t* from, const MetalPlannedCopy& c, bool compareBound)
{
    const size_t at = size_t(uint32_t(c.record));
    const uint32_t bytes = c.copy.bytes;
    const WriteSpan& span = m_WriteSpans[at];
    if (c.copy.type != 0 || uint64_t(c.copy.to) + bytes > span.limit || bytes > uint32_t(kCompareLimit))
        return false;
    // Mostly open: written since its binding (an earlier copy of this draw,
    // the world matrix), and the bytes go in place.
    uint8_t* base = m_OpenBlocks[span.type];
    if (base == nullptr)
    {
        // Bound: the earlier draws still read it. Bytes it already holds
        // leave it so; the first copy that changes it copies it to fresh
        // space, and the ones after it go in place.
        const ScratchBlock& block = m_Blocks[span.type];
        const uint8_t* bound = block.state == 3 || block.state == 4 ? CPUAddressOf(block.area, block.offset) : nullptr;
        if (bound == nullptr)
            return false;
        if (compareBound && metal::SameSmallBytes(bound + span.offset + c.copy.to, from, bytes))
            return true;
        DuplicateBlock(span.type);
        base = m_OpenBlocks[span.type];
        if (base == nullptr)
            return false;
    }
    ++m_RecordWrites[at];
    ++m_WriteCount;
    metal::CopySmallBytes(base + span.offset + c.copy.to, from, bytes);
    return true;
}

void ConstantBuffersMetal::WritePlannedCopies(const uint8_t* const* sources, const MetalPlannedCopy* copies, uint32_t count)
{
    const size_t records = m_RecordWrites.size();
    for (const MetalPlannedCopy* c = copies; c != copies + count; ++c)
    {
        if (size_t(uint32_t(c->record)) >= records) // -1 becomes too large
            continue;
        const uint8_t* from = sources[c->source] + c->copy.from;
        if (!PutPlannedCopy(from, *c, true))
            WritePlannedCopySlow(c->record, c->copy, from);
    }
}

void ConstantBuffersMetal::WritePlannedCopySlow(int index, const MetalValueCopy& copy, const uint8_t* from)
{
    // Converted values, a block not yet given space or without CPU memory,
    // a copy past its record: as the walk's write lands them, except that
    // bytes a bound block already holds are not counted.
    uint8_t scratch[64];
    uint32_t bytes;
    // Landing reads from its source's start: here that is `from`.
    const MetalValueCopy local{0, copy.to, copy.bytes, copy.type};
    const uint8_t* landing = Landing(local, from, scratch, bytes);
    const BindingInfo& record = m_Records[size_t(index)];
    const ScratchBlock& block = m_Blocks[record.type];
    if ((block.state == 3 || block.state == 4) && uint64_t(copy.to) + bytes <= record.size && bytes <= uint32_t(kCompareLimit))
        if (const uint8_t* bound = BlockCPUAddress(block); bound != nullptr && metal::SameSmallBytes(bound + record.offset + copy.to, landing, bytes))
            return;
    WriteConstantSlow(index, copy.to, landing, bytes, true);
}

bool ConstantBuffersMetal::WriteConstantIfChanged(int index, uint32_t offset, const void* data, uint32_t length)
{
    if (data == nullptr || length == 0)
        return false;
    const MetalValueCopy copy{0, offset, length, 0};
    return WriteCopies(index, static_cast<const uint8_t*>(data), &copy, 1);
}

bool ConstantBuffersMetal::WriteStereoGlobals(const void* data, uint32_t length, uint64_t generation)
{
    const int index = m_StereoGlobalsIndex;
    if (index < 0 || size_t(index) >= m_Records.size() || data == nullptr || length == 0)
        return false;
    const size_t at = size_t(index);
    if (generation != 0 && generation == m_HeldGlobals.generation && m_LayoutVersion == m_HeldGlobals.layoutVersion &&
        m_RecordWrites[at] == m_HeldGlobals.writes)
        return false;
    ++m_StereoGlobalsCompares;
    const bool written = WriteConstantIfChanged(index, 0, data, length);
    // Held now: written, or equal to what the bound block already had. A
    // write the record cannot take whole (too long, no space) holds nothing.
    const ScratchBlock& block = m_Blocks[m_Records[at].type];
    const bool held = length <= m_Records[at].size &&
                      (written ? OpenAddress(at) != nullptr : (block.state == 3 || block.state == 4) && BlockCPUAddress(block) != nullptr);
    m_HeldGlobals = held ? HeldGlobals{generation, m_LayoutVersion, m_RecordWrites[at]} : HeldGlobals{};
    return written;
}

const int32_t* ConstantBuffersMetal::RecordsOf(int stage, const GpuProgramParameters& params)
{
    const dynamic_array<GpuProgramParameters::ConstantBuffer>& buffers = params.GetConstantBuffers();
    if (stage < 0 || stage >= kMetalShaderStageCount || buffers.size() > size_t(kMaxTableBuffers))
        return nullptr;
    RecordTable& table = m_RecordTables[stage];
    if (table.stamp != params.GetStamp() || table.layoutVersion != m_LayoutVersion)
    {
        for (size_t c = 0; c < buffers.size(); ++c)
        {
            const GpuProgramParameters::ConstantBuffer& cb = buffers[c];
            table.records[c] = cb.name < 0 || cb.size <= 0 ? -1 : FindCbIndex(MakeCbKey(uint32_t(cb.name), uint32_t(cb.size)));
        }
        table.stamp = params.GetStamp();
        table.layoutVersion = m_LayoutVersion;
    }
    return table.records;
}

void ConstantBuffersMetal::ResetScratchArea()
{
    for (ScratchBlock& block : m_Blocks)
        block.area.size = 0;
}

void ConstantBuffersMetal::SyncScratchArea()
{
    for (ScratchBlock& block : m_Blocks)
        if (block.area.buffer != nullptr && block.area.size != 0)
            block.usedEnd = std::min(block.offset + block.size, block.area.size);
}

void ConstantBuffersMetal::OnBufferStatesInvalidated()
{
    for (int type = 0; type < kMetalCbTypeCount; ++type)
    {
        ScratchBlock& block = m_Blocks[type];
        const bool open = block.state == 2;
        if (block.state == 2 || block.state == 3)
            block.state = 4;
        if (open)
            SyncWriteSpans(type);
        else
            SyncOpenBlock(type);
    }
}

// ---- binding -------------------------------------------------------------------------------

void ConstantBuffersMetal::SetBuffer(int stage, int slot, const std::shared_ptr<mtl::Buffer>& buffer, uint64_t offset, bool bindNow)
{
    if (stage < 0 || stage >= kMetalShaderStageCount || slot < 0 || slot >= kSlotCount)
        return;
    ++m_SlotChanges;
    if (m_BoundBuffers[stage][slot] != buffer)
    {
        m_BoundBuffers[stage][slot] = buffer;
        m_BoundOffsets[stage][slot] = offset;
        m_BufferRanges[stage].BindIndex(slot);
        m_OffsetRanges[stage].BindIndex(slot);
        if (bindNow)
            BindBuffers(false, stage, stage);
    }
    else if (m_BoundOffsets[stage][slot] != offset)
    {
        m_BoundOffsets[stage][slot] = offset;
        // The common case between draws: one slot of a render stage moves
        // and nothing else is waiting in the stage. Its offset alone goes to
        // the encoder now, which is what the bind below would send; the
        // ranges already hold the slot as bound and stay clean.
        if (stage != kMetalShaderCompute && !m_OffsetRanges[stage].HasDirty() && !m_BufferRanges[stage].HasDirty() && m_Device != nullptr)
            if (const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Device->GetContext().GetRenderEncoder())
            {
                stage == kMetalShaderVertex ? encoder->SetVertexBufferOffset(size_t(offset), slot) : encoder->SetFragmentBufferOffset(size_t(offset), slot);
                return;
            }
        m_OffsetRanges[stage].BindIndex(slot);
        if (!m_BufferRanges[stage].HasDirty() || bindNow)
            BindBuffers(false, stage, stage);
    }
    else if (bindNow)
        BindBuffers(false, stage, stage);
}

void ConstantBuffersMetal::SendStage(int stage, bool full)
{
    metal::BufferBindRange& range = m_OffsetRanges[stage];
    const int32_t first = full ? range.firstBound : range.firstDirty;
    const int32_t count = full ? range.BoundCount() : range.DirtyCount();
    if (count <= 0 || first < 0)
        return;
    if (m_Device == nullptr)
        return;
    MetalContext& context = m_Device->GetContext();
    const bool offsetOnly = !full && count == 1 && !m_BufferRanges[stage].HasDirty();
    // One slot (the common case between draws) needs no offset array.
    const size_t single = size_t(m_BoundOffsets[stage][size_t(first)]);
    size_t offsets[kSlotCount];
    if (count > 1)
        for (int32_t i = 0; i < count; ++i)
            offsets[i] = size_t(m_BoundOffsets[stage][first + i]);
    const std::shared_ptr<mtl::Buffer>* buffers = &m_BoundBuffers[stage][size_t(first)];
    if (stage == kMetalShaderCompute)
    {
        std::shared_ptr<mtl::ComputeCommandEncoder> encoder = context.GetComputeEncoder();
        if (encoder == nullptr)
            return;
        if (offsetOnly)
            encoder->SetBufferOffset(single, first);
        else if (count == 1)
            encoder->SetBuffer(buffers[0], single, first);
        else
            encoder->SetBuffers(buffers, offsets, first, count);
    }
    else
    {
        const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = context.GetRenderEncoder();
        // Without a render pass nothing is sent; the slots stay dirty for the next one.
        if (encoder == nullptr)
            return;
        const bool vertex = stage == kMetalShaderVertex;
        if (offsetOnly)
            vertex ? encoder->SetVertexBufferOffset(single, first) : encoder->SetFragmentBufferOffset(single, first);
        else if (count == 1)
            vertex ? encoder->SetVertexBuffer(buffers[0], single, first) : encoder->SetFragmentBuffer(buffers[0], single, first);
        else
            vertex ? encoder->SetVertexBuffers(buffers, offsets, first, count) : encoder->SetFragmentBuffers(buffers, offsets, first, count);
    }
    m_OffsetRanges[stage].ResetDirty();
    m_BufferRanges[stage].ResetDirty();
}

void ConstantBuffersMetal::BindRecord(const BindingInfo& record)
{
    const ScratchBlock& block = m_Blocks[record.type];
    for (int stage = 0; stage < kMetalShaderStageCount; ++stage)
        if (record.bindIndex[stage] != -1)
            SetBuffer(stage, record.bindIndex[stage], block.area.buffer, BlockMetalOffset(block) + record.offset, false);
}

void ConstantBuffersMetal::BuildBoundSlots()
{
    m_BoundSlots.clear();
    for (size_t i = 0; i < m_Records.size(); ++i)
        for (int stage = 0; stage < kMetalShaderStageCount; ++stage)
        {
            const int slot = m_Records[i].bindIndex[stage];
            if (slot >= 0 && slot < kSlotCount)
                m_BoundSlots.push_back(BoundSlot{int32_t(i), m_Records[i].type, stage, slot});
        }
    m_BoundSlotsVersion = m_LayoutVersion;
}

[[gnu::always_inline]] inline bool ConstantBuffersMetal::SetSettledBuffers()
{
    const SettledBlock& settled = m_Settled;
    ScratchBlock& block = m_Blocks[kMetalCbDefault];
    if (!m_SettledUsed || settled.layoutVersion != m_LayoutVersion || settled.slotChanges != m_SlotChanges || block.state != 2 ||
        block.area.buffer.get() != settled.buffer || m_Device == nullptr)
        return false;
    for (int type = kMetalCbDefault + 1; type < kMetalCbPerDraw; ++type)
        if (m_Blocks[type].state != 0 && m_Blocks[type].state != 3)
            return false;
    mtl::RenderCommandEncoder* encoder = m_Device->GetContext().GetRenderEncoder().get();
    if (encoder != settled.encoder)
        return false;
    // What the whole walk does here: the block bound, each slot (already
    // holding its buffer, nothing waiting in its stage) at its new offset.
    block.state = 3;
    // The open address is the block's own: it stays its bound one.
    m_BoundBlocks[kMetalCbDefault] = m_OpenBlocks[kMetalCbDefault];
    m_OpenBlocks[kMetalCbDefault] = nullptr;
    const uint64_t base = BlockMetalOffset(block);
    // Kept here: the change list's byte stores may alias it.
    const int32_t count = settled.count;
    for (int32_t i = 0; i < count; ++i)
    {
        const SettledBlock::Slot& s = settled.slots[i];
        const uint64_t offset = base + s.recordOffset;
        uint64_t& boundOffset = *s.boundOffset;
        if (boundOffset == offset)
            continue;
        boundOffset = offset;
        s.stage == kMetalShaderVertex ? encoder->SetVertexBufferOffset(size_t(offset), s.slot) : encoder->SetFragmentBufferOffset(size_t(offset), s.slot);
    }
    return true;
}

void ConstantBuffersMetal::SetBuffers()
{
    // Mostly the draw wrote the default block alone, which its slots
    // already read from another place of the same buffer.
    if (SetSettledBuffers()) [[likely]]
        return;
    SetBuffersWalk();
}

void ConstantBuffersMetal::SetBuffersWalk()
{
    // Which blocks are bound now: the written ones (2) and those bound
    // before the encoder's buffer state was lost (4). A block registered but
    // never written this draw gets its space first: bound without it, a
    // later write would copy a block of its old size into space it never
    // reserved. Every block but the per-draw one ends up unused or bound:
    // the GPU may read it from now on, so no record of it is written in
    // place.
    uint32_t bind = 0;
    for (int type = 0; type < kMetalCbPerDraw; ++type)
    {
        ScratchBlock& block = m_Blocks[type];
        // Mostly unused or still bound: nothing to do.
        if (block.state == 0 || block.state == 3)
            continue;
        if (block.state == 1)
            AllocateScratchBlock(type); // leaves it written (2)
        bind |= 1u << type;
        block.state = 3;
        SyncOpenBlock(type);
    }
    if (bind == 0)
        return;
    if (m_BoundSlotsVersion != m_LayoutVersion)
        BuildBoundSlots();
    // Between draws mostly a slot of a render stage keeps its buffer and
    // moves: its offset alone goes to the encoder, here, while nothing else
    // waits in the stage (what SetBuffer would send, without its checks
    // for every slot).
    mtl::RenderCommandEncoder* encoder = nullptr;
    // Bit s: render stage s has nothing waiting, so a moved offset may go
    // straight to the encoder. Worked out at the first slot that moved (a
    // draw that moves none needs neither it nor the encoder), and again,
    // with the encoder, after any slot went the long way (SetBuffer may
    // leave a stage waiting).
    constexpr uint32_t kUnknown = 1u;
    auto cleanStages = [&]() {
        encoder = m_Device != nullptr ? m_Device->GetContext().GetRenderEncoder().get() : nullptr;
        uint32_t clean = 0;
        for (int stage = kMetalShaderVertex; stage <= kMetalShaderFragment; ++stage)
            if (!m_OffsetRanges[stage].HasDirty() && !m_BufferRanges[stage].HasDirty())
                clean |= 1u << stage;
        return encoder != nullptr ? clean : 0u;
    };
    static_assert(kMetalShaderVertex > 0, "bit 0 is no render stage's and marks the stages not yet worked out");
    uint32_t clean = kUnknown;
    // Whether this walk leaves the default block settled (m_Settled): bound
    // alone, each of its slots a render stage's that already held its buffer.
    SettledBlock& settled = m_Settled;
    settled.layoutVersion = 0;
    bool settles = bind == 1u << kMetalCbDefault;
    const uint64_t slotChanges = m_SlotChanges;
    int32_t settledCount = 0;
    const BindingInfo* records = m_Records.data();
    for (const BoundSlot& bound : m_BoundSlots)
    {
        if (bound.type >= kMetalCbPerDraw || (bind & (1u << bound.type)) == 0)
            continue;
        const ScratchBlock& block = m_Blocks[bound.type];
        const uint64_t offset = BlockMetalOffset(block) + records[bound.record].offset;
        const int stage = bound.stage;
        const int slot = bound.slot;
        if (settles)
        {
            settles = stage != kMetalShaderCompute && settledCount < SettledBlock::kMaxSlots && m_BoundBuffers[stage][slot] == block.area.buffer;
            if (settles)
                settled.slots[settledCount++] = SettledBlock::Slot{&m_BoundOffsets[stage][slot], records[bound.record].offset, stage, slot};
        }
        if (m_BoundBuffers[stage][slot] == block.area.buffer)
        {
            uint64_t& boundOffset = m_BoundOffsets[stage][slot];
            if (boundOffset == offset)
                continue;
            if (clean == kUnknown)
                clean = cleanStages();
            if ((clean & (1u << stage)) != 0)
            {
                boundOffset = offset;
                stage == kMetalShaderVertex ? encoder->SetVertexBufferOffset(size_t(offset), slot) : encoder->SetFragmentBufferOffset(size_t(offset), slot);
                continue;
            }
        }
        SetBuffer(stage, slot, block.area.buffer, offset, false);
        clean = cleanStages();
    }
    // Settled only with nothing waiting in the stages: every slot then
    // holds in the encoder what it holds here.
    if (settles && clean == kUnknown)
        clean = cleanStages();
    if (settles && clean == ((1u << kMetalShaderVertex) | (1u << kMetalShaderFragment)) && encoder != nullptr && m_SlotChanges == slotChanges)
    {
        settled.count = settledCount;
        settled.buffer = m_Blocks[kMetalCbDefault].area.buffer.get();
        settled.encoder = encoder;
        settled.slotChanges = m_SlotChanges;
        settled.layoutVersion = m_LayoutVersion;
    }
}

void ConstantBuffersMetal::SetPerDrawBuffer()
{
    ScratchBlock& block = m_Blocks[kMetalCbPerDraw];
    if (block.state == 0 || block.state == 3)
        return;
    if (block.state == 1)
        AllocateScratchBlock(kMetalCbPerDraw);
    for (int32_t index : {m_DrawCallInfoIndex, m_EyeIndexIndex})
        if (index >= 0 && size_t(index) < m_Records.size())
            BindRecord(m_Records[size_t(index)]);
    block.state = 3;
    SyncWriteSpans(kMetalCbPerDraw);
}

void ConstantBuffersMetal::SetComputeBuffersWithShaderStage(int stage)
{
    if (stage < 0 || stage >= kBindStageCount)
        return;
    for (const BindingInfo& record : m_Records)
    {
        const ScratchBlock& block = m_Blocks[record.type];
        if (block.state == 1 || block.state == 0 || record.bindIndex[stage] == -1)
            continue;
        SetBuffer(kMetalShaderCompute, record.bindIndex[stage], block.area.buffer, BlockMetalOffset(block) + record.offset, false);
    }
}

void ConstantBuffersMetal::DisableConstantBuffer(int bindIndex, int stage)
{
    const int s = stage == kMetalShaderVertex || stage == kMetalShaderFragment ? stage : kMetalShaderCompute;
    for (BindingInfo& record : m_Records)
        if (record.bindIndex[s] == bindIndex)
        {
            record.bindIndex[s] = -1;
            NewLayoutVersion();
        }
}

// ---- keeping the caller's constants across an internal draw ----------------------------------------

void ConstantBuffersMetal::RecordBufferContent(ConstantBufferContentMetal& out) const
{
    for (int type = 0; type < kMetalCbTypeCount; ++type)
    {
        const ScratchBlock& block = m_Blocks[type];
        const bool live = block.state == 2 || block.state == 3 || block.state == 4;
        out.data[type] = live ? BlockCPUAddress(block) : nullptr;
        out.size[type] = live && out.data[type] != nullptr ? block.size : 0;
    }
}

void ConstantBuffersMetal::RestoreBufferContent(const ConstantBufferContentMetal& in)
{
    for (uint64_t& writes : m_RecordWrites)
        ++writes;
    ++m_WriteCount;
    for (int type = 0; type < kMetalCbTypeCount; ++type)
    {
        if (in.data[type] == nullptr)
            continue;
        if (m_Blocks[type].state == 1)
            AllocateScratchBlock(type);
        // A bound block is still read by the draws recorded with it: the
        // restored data goes into a copy.
        if (m_Blocks[type].state == 3 || m_Blocks[type].state == 4)
            DuplicateBlock(type);
        uint8_t* to = BlockCPUAddress(m_Blocks[type]);
        if (to != nullptr && in.size[type] == m_Blocks[type].size && to != in.data[type])
            std::memmove(to, in.data[type], in.size[type]);
    }
}

// ---- built-in matrices ----------------------------------------------------------------------------

void ConstantBuffersMetal::BuildBuiltinMatrices(const GpuProgramParameters* const* params, int stageCount)
{
    NewLayoutVersion();
    for (BuiltinMatrixEntry& entry : m_BuiltinMatrices)
        entry = BuiltinMatrixEntry();
    if (params == nullptr)
        return;
    for (int stage = 1; stage < std::min<int>(stageCount, kBindStageCount); ++stage)
    {
        const GpuProgramParameters* p = params[stage];
        if (p == nullptr)
            continue;
        for (int matrix = 0; matrix < kBuiltinMatrixCount; ++matrix)
        {
            const GpuProgramParameters::BuiltinInstanceMatrix& record = p->GetInstanceMatrix(matrix);
            if (record.offset < 0 || record.cbKey == 0)
                continue;
            const int index = FindCbIndex(record.cbKey);
            if (index < 0)
                continue;
            // The matrix must lie inside its buffer, or a write would land in
            // the next buffer of the block.
            if (uint64_t(record.offset) + 64 > m_Records[size_t(index)].size)
                continue;
            BuiltinMatrixEntry& entry = m_BuiltinMatrices[matrix];
            entry.stageMask |= 1u << (stage - 1);
            entry.offset[stage] = record.offset;
            entry.cbIndex[stage] = index;
        }
    }
    m_BuiltinMatricesVersion = m_LayoutVersion;
}

void ConstantBuffersMetal::FindWorldPlace()
{
    m_WorldPlace.layoutVersion = ~uint64_t(0);
    const BuiltinMatrixEntry& entry = m_BuiltinMatrices[0];
    // Only a proven place read by one stage: several stages write several
    // places, and an unproven one is checked at every write.
    if (m_BuiltinMatricesVersion != m_LayoutVersion || entry.stageMask == 0 || (entry.stageMask & (entry.stageMask - 1)) != 0)
        return;
    const int stage = __builtin_ctz(entry.stageMask) + 1;
    const WriteSpan& span = m_WriteSpans[size_t(entry.cbIndex[stage])];
    m_WorldPlace.type = span.type;
    m_WorldPlace.offset = span.offset + uint32_t(entry.offset[stage]);
    m_WorldPlace.slotChanges = m_SlotChanges;
    m_WorldPlace.layoutVersion = m_LayoutVersion;
}

// ---- a stage's last applied values ------------------------------------------------------------------

[[gnu::always_inline]] inline bool ConstantBuffersMetal::HoldsApplied(const AppliedValues& applied, const GpuProgramParameters& params) const
{
    if (applied.stamp == 0 || applied.stamp != params.GetStamp() || applied.layoutVersion != m_LayoutVersion)
        return false;
    for (uint32_t i = 0; i < applied.recordCount; ++i)
        if (m_RecordWrites[size_t(applied.records[i])] != applied.writes[i])
            return false;
    return true;
}

[[gnu::always_inline]] inline bool ConstantBuffersMetal::CopiesHeld(int stage, const GpuProgramParameters& params)
{
    AppliedValues& applied = m_Applied[stage];
    if (applied.copyState == kCopiesUnusable || !HoldsApplied(applied, params))
        return false;
    return applied.copyState == kCopiesListed || ListAppliedCopies(stage, params);
}

[[gnu::always_inline]] inline uint32_t ConstantBuffersMetal::SameHeaderWords(const AppliedValues& applied, const uint8_t* values) const
{
    const uint8_t* old = applied.bytes.data();
    const uint32_t length = applied.length;
    const uint32_t same = MatchingPrefix<false>(values, old, length);
    if (same >= length)
        return kAllSame;
    // In order: up to the first differing word both streams parse alike,
    // so each word read lies inside `values`.
    for (const uint32_t at : applied.headers)
    {
        if (at < same)
            continue;
        uint32_t a, b;
        std::memcpy(&a, values + at, 4);
        std::memcpy(&b, old + at, 4);
        if (a != b)
            return kOtherShape;
    }
    return same;
}

[[gnu::always_inline]] inline bool ConstantBuffersMetal::PutChangedCopy(AppliedValues& applied, const MetalRecordCopy& c, const uint8_t* values, uint32_t same, uint8_t* scratch)
{
    uint8_t* old = applied.bytes.data();
    if (c.copy.from + c.copy.bytes <= same || SameBytes(values + c.copy.from, old + c.copy.from, c.copy.bytes))
        return false;
    uint32_t bytes;
    const uint8_t* from = Landing(c.copy, values, scratch, bytes);
    // The record holds the remembered bytes, and these differ: a block the
    // GPU may read is copied now, without the compare the general write
    // makes first, and the bytes go in place. Only what the walk would not
    // do (a record past its block's end, a block without CPU memory) goes
    // through the general write.
    const size_t at = size_t(uint32_t(c.record));
    bool placed = false;
    if (at < m_WriteSpans.size())
    {
        const WriteSpan span = m_WriteSpans[at];
        uint8_t* base = m_OpenBlocks[span.type];
        if (base == nullptr)
        {
            const ScratchBlock& block = m_Blocks[span.type];
            if ((block.state == 3 || block.state == 4) && block.area.GetCPUAddress() != nullptr)
            {
                DuplicateBlock(span.type);
                base = m_OpenBlocks[span.type];
            }
        }
        if (base != nullptr && uint64_t(c.copy.to) + bytes <= span.limit)
        {
            ++m_RecordWrites[at];
            ++m_WriteCount;
            PutBytes(base + span.offset + c.copy.to, from, bytes);
            placed = true;
        }
    }
    if (!placed)
        Write(c.record, c.copy.to, from, bytes, true);
    // No other copy reads these bytes: they are renewed now rather than the
    // whole stream after the copies.
    if (applied.disjointSources)
        PutBytes(old + c.copy.from, values + c.copy.from, c.copy.bytes);
    return true;
}

[[gnu::always_inline]] inline void ConstantBuffersMetal::RenewApplied(AppliedValues& applied, const uint8_t* values)
{
    // Unchanged copies leave the remembered bytes as they are: any other
    // byte that differs (one no copy reads) lands nowhere, and the header
    // and end words are the same.
    if (!applied.disjointSources)
        std::memcpy(applied.bytes.data(), values, applied.length);
    for (uint32_t i = 0; i < applied.recordCount; ++i)
        applied.writes[i] = m_RecordWrites[size_t(applied.records[i])];
}

const uint8_t* ConstantBuffersMetal::AppliedValuesEnd(int stage, const GpuProgramParameters& params, const uint8_t* values, size_t& firstSection,
                                                      uint32_t& start) const
{
    firstSection = 0;
    start = 0;
    if (stage < 0 || stage >= kMetalShaderStageCount || values == nullptr)
        return nullptr;
    const AppliedValues& applied = m_Applied[stage];
    if (!HoldsApplied(applied, params))
        return nullptr;
    const uint32_t length = applied.length;
    const uint32_t at = MatchingPrefix<true>(values, applied.bytes.data(), length);
    if (at >= length)
        return values + length;
    // Every section ending at or before the difference holds the same bytes.
    for (uint32_t s = 0; s < applied.sectionCount && applied.sectionEnds[s] <= at; ++s)
    {
        firstSection = s + 1;
        start = applied.sectionEnds[s];
    }
    return nullptr;
}

void ConstantBuffersMetal::RememberValueBytes(int stage, const GpuProgramParameters& params, const uint8_t* values, const uint8_t* end,
                                                 size_t firstSection, const uint32_t* sectionEnds, size_t sectionCount)
{
    if (stage < 0 || stage >= kMetalShaderStageCount)
        return;
    AppliedValues& applied = m_Applied[stage];
    // Mostly the stage's next material: the same set at the same layout,
    // written from a section after the first. The records are the
    // remembered ones, and so are the bytes and section ends before that
    // section (AppliedValuesEnd compared them): only the rest is copied.
    if (firstSection > 0 && firstSection <= applied.sectionCount && sectionEnds != nullptr && sectionCount == applied.sectionCount && values != nullptr && end >= values + applied.sectionEnds[firstSection - 1] && size_t(end - values) <= 0x7FFFFFFFu &&
        applied.stamp == params.GetStamp() && applied.layoutVersion == m_LayoutVersion)
    {
        const size_t keep = applied.sectionEnds[firstSection - 1];
        const size_t length = size_t(end - values);
        if (applied.bytes.size() < length)
            applied.bytes.resize(length);
        // Mostly a material's few changed values: a small copy, inline.
        PutBytes(applied.bytes.data() + keep, values + keep, uint32_t(length - keep));
        applied.length = uint32_t(length);
        for (size_t s = firstSection; s < sectionCount; ++s)
            applied.sectionEnds[s] = sectionEnds[s];
        for (uint32_t i = 0; i < applied.recordCount; ++i)
            applied.writes[i] = m_RecordWrites[size_t(applied.records[i])];
        return;
    }
    const size_t count = params.GetConstantBuffers().size();
    const int32_t* records = RecordsOf(stage, params);
    if (records == nullptr || values == nullptr || end == nullptr || end < values || size_t(end - values) > 0x7FFFFFFFu ||
        count > size_t(kMaxTableBuffers) || sectionCount > size_t(kMaxTableBuffers) + 1 || firstSection > sectionCount)
    {
        applied.stamp = 0;
        return;
    }
    const size_t length = size_t(end - values);
    // The same set at the same layout as what is remembered (mostly: the
    // stage's next material) goes into the same records; the bytes before
    // the first applied section are the remembered ones (AppliedValuesEnd
    // compared them), so only the rest is copied.
    const bool same = applied.stamp == params.GetStamp() && applied.layoutVersion == m_LayoutVersion;
    const size_t keep = same && firstSection > 0 && firstSection <= applied.sectionCount ? applied.sectionEnds[firstSection - 1] : 0;
    if (applied.bytes.size() < length)
        applied.bytes.resize(length);
    if (length > keep)
        std::memcpy(applied.bytes.data() + keep, values + keep, length - keep);
    applied.length = uint32_t(length);
    // Section ends before `firstSection` are the remembered ones; without
    // those (nothing kept) the sections are not known.
    applied.sectionCount = sectionEnds != nullptr && (firstSection == 0 || keep != 0) ? uint32_t(sectionCount) : 0;
    for (size_t s = firstSection; s < applied.sectionCount; ++s)
        applied.sectionEnds[s] = sectionEnds[s];
    if (!same)
    {
        applied.stamp = params.GetStamp();
        applied.layoutVersion = m_LayoutVersion;
        applied.recordCount = 0;
        for (size_t c = 0; c < count; ++c)
            if (records[c] >= 0 && size_t(records[c]) < m_Records.size())
                applied.records[applied.recordCount++] = records[c];
    }
    for (uint32_t i = 0; i < applied.recordCount; ++i)
        applied.writes[i] = m_RecordWrites[size_t(applied.records[i])];
}

void ConstantBuffersMetal::RememberAppliedValues(int stage, const GpuProgramParameters& params, const uint8_t* values, const uint8_t* end,
                                                 size_t firstSection, const uint32_t* sectionEnds, size_t sectionCount)
{
    RememberValueBytes(stage, params, values, end, firstSection, sectionEnds, sectionCount);
    // The walk came here: the stream is new to the stage or took another
    // shape. Its copies are listed when the stage next applies the set
    // with other values (ApplyValueCopies): a stage that changes its set
    // every draw never lists them.
    if (stage >= 0 && stage < kMetalShaderStageCount)
        m_Applied[stage].copyState = kCopiesUnlisted;
}

bool ConstantBuffersMetal::ListAppliedCopies(int stage, const GpuProgramParameters& params)
{
    AppliedValues& applied = m_Applied[stage];
    applied.copyState = kCopiesUnusable;
    const int32_t* records = RecordsOf(stage, params);
    const uint8_t* bytes = applied.bytes.data();
    // The remembered bytes are the value sections of a whole stream: the
    // walk reads no further than their end.
    if (records == nullptr || applied.length < 4 || GpuProgramMetal::ListValueCopies(params, bytes, records, applied.copies, applied.headers) != bytes + applied.length ||
        applied.headers.empty() || applied.headers.back() + 4 != applied.length)
        return false;
    // Two copies landing on the same bytes would need the walk's order kept
    // (the later wins): such a set is always walked.
    m_CopySpans.clear();
    for (const MetalRecordCopy& c : applied.copies)
        m_CopySpans.push_back(CopySpan{c.record, c.copy.to, c.copy.to + metal::ConvertedSize(c.copy.type, c.copy.bytes / 4)});
    std::sort(m_CopySpans.begin(), m_CopySpans.end(), [](const CopySpan& x, const CopySpan& y) { return x.record != y.record ? x.record < y.record : x.to < y.to; });
    for (size_t i = 1; i < m_CopySpans.size(); ++i)
        if (m_CopySpans[i].record == m_CopySpans[i - 1].record && m_CopySpans[i].to < m_CopySpans[i - 1].end)
            return false;
    // Whether any stream bytes are read by two copies (see disjointSources).
    m_CopySpans.clear();
    for (const MetalRecordCopy& c : applied.copies)
        m_CopySpans.push_back(CopySpan{0, c.copy.from, c.copy.from + c.copy.bytes});
    std::sort(m_CopySpans.begin(), m_CopySpans.end(), [](const CopySpan& x, const CopySpan& y) { return x.to < y.to; });
    applied.disjointSources = true;
    for (size_t i = 1; i < m_CopySpans.size(); ++i)
        if (m_CopySpans[i].to < m_CopySpans[i - 1].end)
            applied.disjointSources = false;
    applied.copyState = kCopiesListed;
    return true;
}

const uint8_t* ConstantBuffersMetal::ApplyValueCopies(int stage, const GpuProgramParameters& params, const uint8_t* values)
{
    if (stage < 0 || stage >= kMetalShaderStageCount || values == nullptr || !CopiesHeld(stage, params))
        return nullptr;
    AppliedValues& applied = m_Applied[stage];
    // Mostly a stage's stream is the remembered one byte for byte (the
    // built-ins and a shader's shared values): one compare of the whole,
    // nothing written. Otherwise every word before the first that differs
    // is the same: the header words and copies that lie wholly before it
    // need no compare.
    const uint32_t same = SameHeaderWords(applied, values);
    if (same == kOtherShape)
        return nullptr;
    if (same != kAllSame)
    {
        uint8_t scratch[64];
        bool changed = false;
        for (const MetalRecordCopy& c : applied.copies)
            changed |= PutChangedCopy(applied, c, values, same, scratch);
        if (changed)
            RenewApplied(applied, values);
    }
    return values + applied.length;
}

void ConstantBuffersMetal::ForgetAppliedValues(int stage)
{
    if (stage >= 0 && stage < kMetalShaderStageCount)
        m_Applied[stage].stamp = 0;
}
