#pragma once
// ConstantBuffersMetal: the constant buffers of the current draw on Metal,
// written straight into areas of the device's constant-buffer scratch
// buffer (MetalScratchBuffer.h) rather than into buffers of their own.
// Constant buffers are grouped by kind into five blocks; a block is one run
// of buffers at 64-byte aligned offsets inside its area. A block the GPU may
// already read (bound) is copied to fresh space before it is written again,
// so draws recorded earlier keep their data. The binding of every stage and
// slot is tracked so only changed slots reach the encoder, one call per run
// of slots, only the offset when only the offset moved.
//
// Block states: 0 unused; 1 registered, needs space; 2 written, not yet
// bound; 3 bound (the GPU may read it); 4 bound before the encoder's buffer
// state was lost, bound again before the next draw.
//
// Ownership: each MetalContext holds one (copied into graphics-job worker
// contexts); blocks hold their areas' buffers by strong reference. The
// scratch buffer and device are not owned.
// Threads: the thread that drives the owning context.
// Failures: none reported. A write to an unused block, outside its record,
// or to a record index that does not exist is dropped and answers false.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/metal/MetalBufferBindRange.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mtl { class Buffer; }
class GfxDeviceMetalBase;
class GpuProgramParameters;

// One copy of stream bytes into a buffer: `bytes` bytes at `from` (from the
// start of the source) to `to` in the buffer; for a type other than 0 the
// bytes are floats, converted on the way (ConvertedSize bytes land).
struct MetalValueCopy
{
    uint32_t from;
    uint32_t to;
    uint32_t bytes;
    int32_t type;
};

// A copy the walk would make into record `record` (GpuProgramMetal::ListValueCopies).
struct MetalRecordCopy
{
    MetalValueCopy copy;
    int32_t record;
};

// A copy of one of several streams into record `record`: the stream is
// the caller's sources[source] (ConstantBuffersMetal::WritePlannedCopies).
// `at` is where it lands in its record's block (the record's place plus
// copy.to), as of the store's GetPlacements() when the caller noted it;
// only ConstantBuffersMetal::WriteChangedCopies reads it.
struct MetalPlannedCopy
{
    MetalValueCopy copy;
    int32_t record;
    uint32_t source;
    uint32_t at = 0;
};

enum MetalShaderType : int32_t
{
    kMetalShaderCompute = 0,
    kMetalShaderVertex = 1,
    kMetalShaderFragment = 2,
    kMetalShaderStageCount = 3,
};

enum MetalCbType : int32_t
{
    kMetalCbDefault = 0,
    kMetalCbBindKind1 = 1,
    kMetalCbOverrideArea2 = 2,
    kMetalCbOverrideArea3 = 3,
    kMetalCbPerDraw = 4,
    kMetalCbTypeCount = 5,
};

// The blocks' current data, kept across an engine-internal draw.
struct ConstantBufferContentMetal
{
    const uint8_t* data[kMetalCbTypeCount] = {};
    uint32_t size[kMetalCbTypeCount] = {};
};

namespace metal
{
    // Constant writes are mostly a few vectors: copied and compared here with
    // fixed-size moves (two overlapping ones cover any length of a size class),
    // not through a library call sized at run time.
    // Every piece is loaded before any is stored, so the source and target
    // may overlap. Pieces are at most 16 bytes: a larger temporary goes
    // through the stack where the target has no 32-byte registers.
    template<uint32_t N>
    inline void CopyEnds(uint8_t* to, const uint8_t* from, uint32_t length)
    {
        constexpr uint32_t kPiece = N < 16 ? N : 16;
        constexpr uint32_t kPieces = N / kPiece;
        uint8_t head[kPieces][kPiece];
        uint8_t tail[kPieces][kPiece];
        for (uint32_t i = 0; i < kPieces; ++i)
        {
            std::memcpy(head[i], from + i * kPiece, kPiece);
            std::memcpy(tail[i], from + length - N + i * kPiece, kPiece);
        }
        for (uint32_t i = 0; i < kPieces; ++i)
        {
            std::memcpy(to + i * kPiece, head[i], kPiece);
            std::memcpy(to + length - N + i * kPiece, tail[i], kPiece);
        }
    }

    // A length of N itself is its head alone: the tail would compare the
    // same bytes again (most values are one vector or one matrix).
    template<uint32_t N>
    inline bool SameEnds(const uint8_t* a, const uint8_t* b, uint32_t length)
    {
        return std::memcmp(a, b, N) == 0 && (length == N || std::memcmp(a + length - N, b + length - N, N) == 0);
    }

    // length <= 64.
    [[gnu::always_inline]] inline void CopySmallBytes(uint8_t* to, const uint8_t* from, uint32_t length)
    {
        if (length >= 32)
            CopyEnds<32>(to, from, length);
        else if (length >= 16)
            CopyEnds<16>(to, from, length);
        else if (length >= 8)
            CopyEnds<8>(to, from, length);
        else if (length >= 4)
            CopyEnds<4>(to, from, length);
        else
            for (uint32_t i = 0; i < length; ++i)
                to[i] = from[i];
    }

    // length <= 64.
    [[gnu::always_inline]] inline bool SameSmallBytes(const uint8_t* a, const uint8_t* b, uint32_t length)
    {
        if (length >= 32)
            return SameEnds<32>(a, b, length);
        if (length >= 16)
            return SameEnds<16>(a, b, length);
        if (length >= 8)
            return SameEnds<8>(a, b, length);
        if (length >= 4)
            return SameEnds<4>(a, b, length);
        for (uint32_t i = 0; i < length; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
} // namespace metal

class ConstantBuffersMetal
{
public:
    enum : int32_t
    {
        kSlotCount = 31,
        kBindStageCount = 7,
        kAreaGranularity = 262144,
        kAlignment = 64,
        // Unchanged writes up to this length to a bound block are detected and skipped.
        kCompareLimit = 64,
    };

    struct ScratchBlock
    {
        // The reserved area; its size is the reserved length.
        MetalScratchBufferArea area;
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t usedEnd = 0;
        int32_t state = 0;
    };

    struct BindingInfo
    {
        CbKey key = 0;
        int32_t type = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
        int32_t bindIndex[kBindStageCount] = {-1, -1, -1, -1, -1, -1, -1};
    };

    ConstantBuffersMetal();
    ~ConstantBuffersMetal();
    ConstantBuffersMetal(const ConstantBuffersMetal&) = default;
    ConstantBuffersMetal& operator=(const ConstantBuffersMetal&) = default;

    void SetScratchBuffer(MetalScratchBuffer* scratch) { m_Scratch = scratch; }
    MetalScratchBuffer* GetScratchBuffer() const { return m_Scratch; }
    void SetParentGfxDevice(GfxDeviceMetalBase* device) { m_Device = device; }

    // Releases every block's buffer and forgets the records.
    void Clear();
    // End of frame: block 0 takes a new area, blocks 1 and 4 move past their
    // data, blocks 2 and 3 let their areas go; records and states are reset.
    void Reset();
    // Forgets every bound buffer and offset (after an encoder ended).
    void ResetBuffers();
    // Empties the records (a new shader set).
    void ClearBindings();
    // Changes with every change to the records or the built-in matrices'
    // places (a new shader set, a size or bind-index override, a disabled
    // buffer, a frame's reset). Drawn from one process-wide sequence, so two
    // stores share a version only when one was copied from the other with
    // these very records: a caller that registered its parameter sets at
    // this version may keep that registration while the version holds.
    uint64_t GetLayoutVersion() const { return m_LayoutVersion; }
    // Changes with every change to a record's place in its block (a
    // record added, the records placed again, the records emptied), not
    // with a block's move. Drawn from the layout versions' sequence, so two
    // stores share it only when one was copied from the other with these
    // very places: a place found while it holds is the record's place still.
    uint64_t GetPlacements() const { return m_Placements; }

    void RegisterConstantBuffer(CbKey key, uint32_t size, bool bindKind1, int stage, int bindIndex);
    int FindCbIndex(CbKey key) const;
    void OverrideConstantBufferSize(CbKey key, uint32_t size);
    void OverrideConstantBufferBindIndex(int stage, int bindIndex, int type, uint32_t size, const MetalScratchBufferArea& area, uint32_t offsetInArea);
    // Whether anything was written.
    bool WriteConstant(int index, uint32_t offset, const void* data, uint32_t length) { return Write(index, offset, data, length, true); }
    bool WriteConstantSlow(int index, uint32_t offset, const void* data, uint32_t length, bool counted = true);
    // WriteConstant for data that is mostly the same draw after draw, of any
    // length: into a block the GPU may read it is compared first, and the
    // block is copied only when a byte changes.
    bool WriteConstantIfChanged(int index, uint32_t offset, const void* data, uint32_t length);
    // The per-view globals (the stereo-globals record, when the shaders use
    // it) from a source whose content `generation` names (nonzero, never
    // reused for other content): nothing at all, not even a compare, while
    // the record still holds that generation's bytes; otherwise
    // WriteConstantIfChanged. The record no longer holds them once its bytes
    // may have changed another way (RecordWrites): any write into it, the
    // built-in matrices and the programs' values included, a change of the
    // records, a fresh block, restored content. Whether anything was written.
    bool WriteStereoGlobals(const void* data, uint32_t length, uint64_t generation);
    // How often WriteStereoGlobals compared (found a generation other than
    // the one the record holds), for tests.
    uint64_t GetStereoGlobalsCompareCount() const { return m_StereoGlobalsCompares; }

    // ---- a stage's last applied values ----
    // How often a record's bytes may have changed: every write into it
    // counts (WriteConstant, WriteCopies, the built-in matrices from view on)
    // and so does anything that gives its block other content (a fresh
    // block, restored content, a copy that could not be made). The world
    // matrix and its inverse do not: the draw path writes them before every
    // draw, whatever was there. Meaningful together with GetLayoutVersion
    // (a new record starts again at 0).
    uint64_t GetRecordWrites(int index) const { return size_t(uint32_t(index)) < m_RecordWrites.size() ? m_RecordWrites[size_t(index)] : 0; }
    // What the stage (0-2) applied last with `params`, against `values`.
    // When every byte of the value sections it remembers is the same and
    // none of the records they went into was written since (see
    // GetRecordWrites), applying `values` would leave every byte as it is:
    // the end of its value sections is returned. Otherwise null, and
    // `firstSection` / `start` name the first section that differs and
    // where it starts (0 and 0 when nothing is remembered for `params` or a
    // record was written since): the sections before it need no writing.
    // `values` must be a whole value stream (its value sections, then at
    // least the texture, buffer, sampler and binding words): the compare
    // reads up to 16 bytes past the first differing word, never past the
    // stream.
    const uint8_t* AppliedValuesEnd(int stage, const GpuProgramParameters& params, const uint8_t* values, size_t& firstSection, uint32_t& start) const;
    // After `params`' value sections [values, end) were applied for the
    // stage into the records the set names (RecordsOf; a set it does not
    // keep is forgotten instead), from section `firstSection` on
    // (AppliedValuesEnd: the ones before it were the remembered bytes
    // already). `sectionEnds` holds where each section of `sectionCount`
    // ended (GpuProgramMetal::ApplyValueSections), null when not known: then
    // a later difference anywhere applies every section again.
    void RememberAppliedValues(int stage, const GpuProgramParameters& params, const uint8_t* values, const uint8_t* end, size_t firstSection,
                               const uint32_t* sectionEnds, size_t sectionCount);
    // Applies `values` by the copies of the stream the stage applied last
    // with `params` (RememberAppliedValues lists them, with the stream's
    // header words): when that is still remembered (same set, layout and
    // record write counts, as AppliedValuesEnd asks) and `values` has the
    // same header and end words at the same places (read in order up to
    // the first that differs, so never past a whole stream), the stream
    // parses as the remembered one did: only the copies whose source bytes
    // changed are written (a bound block is copied first), the rest already
    // lie in the records, and when any changed the memo takes the new bytes
    // (bytes no copy reads land nowhere: they are not compared). Listed on
    // the first call that finds the memo valid. Returns the end of the
    // value sections then; otherwise null and nothing is written.
    const uint8_t* ApplyValueCopies(int stage, const GpuProgramParameters& params, const uint8_t* values);
    void ForgetAppliedValues(int stage);
    // Copies of stream bytes (MetalValueElement.h; `source` is where their
    // `from` counts from) into record `index`, in order, a copy that would
    // end past the record dropped. Into a block the GPU may read, the copies
    // are compared first, whatever their length: the block is copied only at
    // the first one that changes its bytes, and only that one and the ones
    // after it are written (the earlier ones are already there). Whether
    // anything was written.
    bool WriteCopies(int index, const uint8_t* source, const MetalValueCopy* copies, uint32_t count);
    // The layout walk's writes of streams whose copies were listed
    // (GpuProgramMetal::ListValueCopies; copy c reads sources[c.source]),
    // made in their order: each lands as WriteConstant would land it, but a
    // copy whose bytes a block the GPU may read already holds is neither
    // written nor counted (GetRecordWrites), so the block stays. A copy
    // naming no record is passed over.
    void WritePlannedCopies(const uint8_t* const* sources, const MetalPlannedCopy* copies, uint32_t count);
    // Planned copies the caller proved at this layout version
    // (GetLayoutVersion) to be plain bytes, at most kCompareLimit of them,
    // each landing whole inside its record, every record one of block
    // `type`'s, with their places in the block (`at`) noted at these
    // placements (GetPlacements): each compared, in order, with what its record holds now and
    // written only where its bytes differ (a block the GPU may read copied
    // to fresh space at the first one), which leaves every byte as writing
    // them all in order would. Compared with the block itself, not with
    // what the copies wrote last: whatever wrote the records since, they
    // hold what they hold. False, nothing written, when the block has no
    // content to compare or no place to write (not yet given space, no CPU
    // memory, fresh space without it): the caller makes every copy
    // (WritePlannedCopies).
    // Inline: the steady draw makes a few small compares and one copy
    // here, and the call would cost about as much; the block's copy to
    // fresh space inline too, a move to another area out of line
    // (DuplicateBlock).
    [[gnu::always_inline]] bool WriteChangedCopies(int type, const uint8_t* const* sources, const MetalPlannedCopy* copies, const MetalPlannedCopy* end)
    {
        uint8_t* base = m_OpenBlocks[type];
        // Mostly bound: the last draw's SetBuffers closed it. While `bound`
        // holds, the block is still the one the GPU may read.
        bool bound = false;
        if (base == nullptr)
        {
            if ((base = m_BoundBlocks[type]) == nullptr)
                return false;
            bound = true;
        }
        for (const MetalPlannedCopy* c = copies; c != end; ++c)
        {
            const uint8_t* from = sources[c->source] + c->copy.from;
            const uint32_t bytes = c->copy.bytes;
            const uint32_t at = c->at;
            if (metal::SameSmallBytes(base + at, from, bytes))
                continue;
            if (bound)
            {
                // The earlier draws still read it: the first change goes to a
                // copy of it, and so does every one after. The content comes
                // along unless the new space has no CPU memory, which leaves
                // the block closed.
                if ((base = DuplicateBlock(type, base)) == nullptr)
                    return false;
                bound = false;
            }
            ++m_RecordWrites[size_t(c->record)];
            ++m_WriteCount;
            metal::CopySmallBytes(base + at, from, bytes);
        }
        return true;
    }
    // How often every record of a block may have lost its bytes at once (a
    // fresh block, a move that could not bring its content along): a caller
    // that knows what the records hold may keep knowing it while this holds.
    uint64_t GetContentLosses() const { return m_ContentLosses; }
    // Every record's write counts added up (GetRecordWrites): while it
    // holds, no record was written.
    uint64_t GetWriteCount() const { return m_WriteCount; }
    // The record index of each of `params`' constant buffers, found by name
    // and size as the layout walk finds them (-1: none), for a stage (0-2);
    // worked out again once the records or the set changed. Null for
    // another stage or a set of more than kMaxTableBuffers buffers.
    enum : int32_t { kMaxTableBuffers = 16 };
    const int32_t* RecordsOf(int stage, const GpuProgramParameters& params);

    void AllocateScratchBlock(int type);
    void EnsureBlockAllocated(ScratchBlock& block);
    void PrepareNewBuffer(uint32_t size, ScratchBlock& block);

    // Before every commit: every block's next allocation reserves a new area
    // (ResetScratchArea) after its used end is recorded (SyncScratchArea).
    void ResetScratchArea();
    void SyncScratchArea();
    // Written and bound blocks are bound again and copied before a change.
    void OnBufferStatesInvalidated();

    // The slot's buffer and offset; sent now, or with the stage's next bind.
    void SetBuffer(int stage, int slot, const std::shared_ptr<mtl::Buffer>& buffer, uint64_t offset, bool bindNow);
    // Sends the stages' changed slots (full: every slot bound since the reset).
    // Called several times a draw, mostly with nothing changed: that is
    // seen here, without a call.
    void BindBuffers(bool full, int firstStage, int lastStage)
    {
        for (int stage = firstStage < 0 ? 0 : firstStage; stage <= lastStage && stage < kMetalShaderStageCount; ++stage)
            if (full || m_OffsetRanges[stage].HasDirty())
                SendStage(stage, full);
    }
    // Before each draw: the written blocks' records to their slots.
    void SetBuffers();
    // Off: every SetBuffers walks all slots, the settled block's offsets
    // included (the reference the tests compare the steady draw with).
    void SetSettledBlockUsed(bool used) { m_SettledUsed = used; }
    void SetPerDrawBuffer();
    void SetComputeBuffersWithShaderStage(int stage);
    void DisableConstantBuffer(int bindIndex, int stage);

    void RecordBufferContent(ConstantBufferContentMetal& out) const;
    void RestoreBufferContent(const ConstantBufferContentMetal& in);

    // ---- built-in matrices (world, inverse world, view, inverse view,
    // projection, view-projection) ----
    enum : int32_t { kBuiltinMatrixCount = 6 };
    // Where each built-in matrix goes in each stage's constant buffers, from
    // the stages' parameter sets (indexed by ShaderType; null entries are
    // stages without one). Run after the sets' buffers were registered: a
    // matrix whose buffer is not registered (or that is a loose value, which
    // has no buffer on Metal) is not written.
    void BuildBuiltinMatrices(const GpuProgramParameters* const* params, int stageCount);
    // Bit (stage - 1) for each stage whose program reads the matrix.
    uint32_t GetBuiltinMatrixStages(int matrix) const { return matrix >= 0 && matrix < kBuiltinMatrixCount ? m_BuiltinMatrices[matrix].stageMask : 0; }
    // Writes the 64-byte matrix at its offset in every stage that reads it;
    // whether anything was written. The world matrix and its inverse (0, 1)
    // are not counted as writes (GetRecordWrites): the draw path writes them
    // before every draw. Inline: the world matrix goes into an open block
    // before nearly every draw, and the call would cost as much as the copy.
    bool WriteBuiltinMatrix(int matrix, const float* values)
    {
        if (uint32_t(matrix) >= uint32_t(kBuiltinMatrixCount) || values == nullptr)
            return false;
        // The world matrix before nearly every draw, read by one stage: at
        // the place its last write found, while no layout change or record
        // re-placing (each moves the version or the slot changes) has moved
        // it since, into the open block with no look-up.
        if (matrix == 0 && m_WorldPlace.layoutVersion == m_LayoutVersion && m_WorldPlace.slotChanges == m_SlotChanges) [[likely]]
        {
            if (uint8_t* base = m_OpenBlocks[m_WorldPlace.type]) [[likely]]
            {
                // Four 16-byte moves each way, named: as one 64-byte
                // temporary GCC copies it by string moves here.
                using Piece = uint8_t __attribute__((vector_size(16), aligned(1)));
                const uint8_t* from = reinterpret_cast<const uint8_t*>(values);
                uint8_t* to = base + m_WorldPlace.offset;
                Piece p0, p1, p2, p3;
                std::memcpy(&p0, from, 16);
                std::memcpy(&p1, from + 16, 16);
                std::memcpy(&p2, from + 32, 16);
                std::memcpy(&p3, from + 48, 16);
                std::memcpy(to, &p0, 16);
                std::memcpy(to + 16, &p1, 16);
                std::memcpy(to + 32, &p2, 16);
                std::memcpy(to + 48, &p3, 16);
                return true;
            }
        }
        else if (matrix == 0)
            FindWorldPlace();
        const BuiltinMatrixEntry& entry = m_BuiltinMatrices[matrix];
        bool written = false;
        // While the records are the ones the places were found in, each
        // place is known to be a record's and to hold the matrix whole
        // (BuildBuiltinMatrices): an open block takes it with no check.
        const bool proven = m_BuiltinMatricesVersion == m_LayoutVersion;
        // Only the stages that read it: mostly the vertex stage alone.
        for (uint32_t mask = entry.stageMask; mask != 0; mask &= mask - 1)
        {
            const int stage = __builtin_ctz(mask) + 1;
            if (proven)
            {
                const WriteSpan& span = m_WriteSpans[size_t(entry.cbIndex[stage])];
                if (uint8_t* base = m_OpenBlocks[span.type])
                {
                    if (matrix >= 2)
                    {
                        ++m_RecordWrites[size_t(entry.cbIndex[stage])];
                        ++m_WriteCount;
                    }
                    metal::CopyEnds<64>(base + span.offset + uint32_t(entry.offset[stage]), reinterpret_cast<const uint8_t*>(values), 64);
                    written = true;
                    continue;
                }
            }
            written |= Write(entry.cbIndex[stage], uint32_t(entry.offset[stage]), values, 64, matrix >= 2);
        }
        return written;
    }

    // ---- state, for the device and tests ----
    const ScratchBlock& GetBlock(int type) const { return m_Blocks[type]; }
    const BindingInfo& GetRecord(int index) const { return m_Records[size_t(index)]; }
    size_t GetRecordCount() const { return m_Records.size(); }
    // CPU address of the block's current data; null without CPU memory.
    uint8_t* GetBlockCPUAddress(int type) const { return BlockCPUAddress(m_Blocks[type]); }
    // Where the record is written in place, and how many of its bytes may
    // be: null and 0 while its block is not in state 2 or has no CPU memory.
    uint8_t* GetWriteAddress(int index) const { return OpenAddress(size_t(index)); }
    uint32_t GetWriteLimit(int index) const { return OpenAddress(size_t(index)) != nullptr ? m_WriteSpans[size_t(index)].limit : 0; }
    const std::shared_ptr<mtl::Buffer>& GetBoundBuffer(int stage, int slot) const { return m_BoundBuffers[stage][slot]; }
    uint64_t GetBoundOffset(int stage, int slot) const { return m_BoundOffsets[stage][slot]; }
    const metal::BufferBindRange& GetBufferRange(int stage) const { return m_BufferRanges[stage]; }
    const metal::BufferBindRange& GetBufferOrOffsetRange(int stage) const { return m_OffsetRanges[stage]; }
    int GetDrawCallInfoIndex() const { return m_DrawCallInfoIndex; }
    int GetStereoGlobalsIndex() const { return m_StereoGlobalsIndex; }
    int GetEyeIndexIndex() const { return m_EyeIndexIndex; }

private:
    // A record's place in its block (offset, size, block type), set again
    // by every call that changes a record's place; and per block, its CPU
    // address while it may be written in place (state 2, with CPU memory),
    // null otherwise, set again by every call that changes a block's state,
    // area or offset. So the hot write needs neither the record nor its
    // block, and a block that opens or closes touches no record.
    struct WriteSpan
    {
        uint32_t offset = 0;
        uint32_t limit = 0;
        int32_t type = 0;
    };
    uint8_t* OpenAddress(size_t at) const
    {
        const WriteSpan& span = m_WriteSpans[at];
        uint8_t* base = m_OpenBlocks[span.type];
        return base != nullptr ? base + span.offset : nullptr;
    }

    static uint8_t* BlockCPUAddress(const ScratchBlock& block);
    // The write spans of every record of the block's type, from their
    // places, and the block's open address.
    void SyncWriteSpans(int type);
    // Copies the block of `type` (0 to kMetalCbTypeCount - 1), which the GPU
    // may read, to fresh space and opens the copy for writing in place
    // (state 2); `address` is the block's CPU address (BlockCPUAddress,
    // null: none). Its open address after (null: the copy has none).
    // Mostly the copy fits behind the block in its area: that is done here;
    // a move to another area goes the long way (MoveBlockToNewArea).
    // Inline: the steady draw's first changed value comes here, and a call
    // would cost about as much as the move's checks.
    uint8_t* DuplicateBlock(int type, uint8_t* address)
    {
        ScratchBlock& block = m_Blocks[type];
        const uint32_t from = block.offset;
        const uint32_t size = block.size;
        block.offset += size;
        // The two do not overlap, and the buffer needs no holding.
        if (address == nullptr || uint64_t(block.area.size) < uint64_t(block.offset) + size) [[unlikely]]
        {
            MoveBlockToNewArea(type, from);
            return m_OpenBlocks[type];
        }
        std::memcpy(address + size, address, size);
        block.state = 2;
        m_BoundBlocks[type] = nullptr;
        return m_OpenBlocks[type] = address + size;
    }
    void DuplicateBlock(int type) { DuplicateBlock(type, BlockCPUAddress(m_Blocks[type])); }
    void MoveBlockToNewArea(int type, uint32_t from);
    // The block's open and bound addresses alone (its records kept their
    // places).
    void SyncOpenBlock(int type)
    {
        const ScratchBlock& block = m_Blocks[type];
        uint8_t* address = BlockCPUAddress(block);
        m_OpenBlocks[type] = block.state == 2 ? address : nullptr;
        m_BoundBlocks[type] = block.state == 3 || block.state == 4 ? address : nullptr;
    }
    // The type of one of this object's blocks; -1 for any other block.
    int BlockType(const ScratchBlock& block) const;
    void AppendRecord(const BindingInfo& record);
    static uint64_t BlockMetalOffset(const ScratchBlock& block) { return uint64_t(block.area.offset) + block.offset; }
    void ResetSpecialIndices();
    void NewLayoutVersion();
    void NewPlacements();
    // RememberAppliedValues without listing the copies.
    void RememberValueBytes(int stage, const GpuProgramParameters& params, const uint8_t* values, const uint8_t* end, size_t firstSection,
                            const uint32_t* sectionEnds, size_t sectionCount);
    // WriteConstant, counted or not. A write of up to 64 bytes inside a
    // record's open write span (its block written since its last binding:
    // the common case between draws) is done here, inline, with one lookup;
    // every other case (first write, copy on write, refusals, long writes)
    // in WriteConstantSlow.
    bool Write(int index, uint32_t offset, const void* data, uint32_t length, bool counted)
    {
        const size_t at = size_t(uint32_t(index)); // -1 becomes too large
        if (at < m_WriteSpans.size())
        {
            const WriteSpan& span = m_WriteSpans[at];
            uint8_t* base = m_OpenBlocks[span.type];
            if (base != nullptr && uint64_t(offset) + length <= span.limit && length <= uint32_t(kCompareLimit) && data != nullptr)
            {
                m_RecordWrites[at] += counted ? 1 : 0;
                m_WriteCount += counted ? 1 : 0;
                metal::CopySmallBytes(base + span.offset + offset, static_cast<const uint8_t*>(data), length);
                return true;
            }
        }
        return WriteConstantSlow(index, offset, data, length, counted);
    }
    // A planned copy the inline path does not make (WritePlannedCopies);
    // `from` is where it reads.
    void WritePlannedCopySlow(int index, const MetalValueCopy& copy, const uint8_t* from);
    // A planned copy of up to 64 bytes of floats into an open block, or a
    // bound one (copied first, after a compare with `compareBound`);
    // whether it was placed (else the caller writes it the long way).
    bool PutPlannedCopy(const uint8_t* from, const MetalPlannedCopy& copy, bool compareBound);
    // Every record of the block's type may hold other bytes now.
    void CountBlockWrite(int type);
    void BindRecord(const BindingInfo& record);
    void SendStage(int stage, bool full);

    ScratchBlock m_Blocks[kMetalCbTypeCount];
    std::vector<BindingInfo> m_Records;
    // One of each per record, in record order.
    std::vector<WriteSpan> m_WriteSpans;
    uint8_t* m_OpenBlocks[kMetalCbTypeCount] = {};
    // Per block, its CPU address while the GPU may read it (state 3 or 4,
    // with CPU memory), null otherwise; kept with m_OpenBlocks by every call
    // that changes a block's state, area or offset. So the steady draw's
    // compare with the bound block needs no look at its area.
    uint8_t* m_BoundBlocks[kMetalCbTypeCount] = {};
    std::vector<uint64_t> m_RecordWrites;
    int32_t m_DrawCallInfoIndex = -1;
    int32_t m_StereoGlobalsIndex = -1;
    int32_t m_EyeIndexIndex = -1;
    uint64_t m_LayoutVersion = 0;
    uint64_t m_Placements = 0;
    uint64_t m_ContentLosses = 0;
    uint64_t m_WriteCount = 0;
    // What the stereo-globals record holds: the generation last written
    // (0 none), as of that layout and that count of the record's writes.
    struct HeldGlobals
    {
        uint64_t generation = 0;
        uint64_t layoutVersion = 0;
        uint64_t writes = 0;
    };
    HeldGlobals m_HeldGlobals;
    uint64_t m_StereoGlobalsCompares = 0;
    // The value sections a stage applied last, the records they went into
    // and those records' write counts just after, and where each section
    // ended (sectionCount 0: not known).
    struct AppliedValues
    {
        uint64_t stamp = 0; // 0: nothing remembered
        uint64_t layoutVersion = 0;
        uint32_t recordCount = 0;
        int32_t records[kMaxTableBuffers] = {};
        uint64_t writes[kMaxTableBuffers] = {};
        uint32_t length = 0;
        uint32_t sectionCount = 0;
        uint32_t sectionEnds[kMaxTableBuffers + 1] = {};
        // At least `length` bytes; grown, never shrunk, so a steady frame
        // does not allocate.
        std::vector<uint8_t> bytes;
        // What the walk of these bytes wrote, and where their header and
        // end words lie (GpuProgramMetal::ListValueCopies); meaningful while
        // copyState is kCopiesListed. Kept at their largest, like `bytes`.
        int32_t copyState = 0; // kCopiesUnlisted
        // No two copies read the same stream bytes: a changed copy may then
        // renew its own remembered bytes at once without hiding a change
        // from a later copy's compare. Otherwise the whole stream is renewed
        // after the copies. Meaningful while copyState is kCopiesListed.
        bool disjointSources = false;
        std::vector<MetalRecordCopy> copies;
        std::vector<uint32_t> headers;
    };
    enum : int32_t
    {
        kCopiesUnlisted = 0,
        kCopiesListed = 1,
        // Copies that overlap, or a walk that could not be listed.
        kCopiesUnusable = 2,
    };
    // Lists the remembered stream's copies; false (and unusable) when
    // they cannot stand for the walk.
    bool ListAppliedCopies(int stage, const GpuProgramParameters& params);
    // Whether the records still hold what the stage applied last with
    // `params` (the same set, layout and record write counts).
    bool HoldsApplied(const AppliedValues& applied, const GpuProgramParameters& params) const;
    // HoldsApplied, with the copies listed (listed now if they were not).
    bool CopiesHeld(int stage, const GpuProgramParameters& params);
    enum : uint32_t
    {
        kAllSame = 0xFFFFFFFFu,
        kOtherShape = 0xFFFFFFFEu,
    };
    // Where `values` first differs from the remembered bytes (every copy
    // wholly before it is unchanged): kAllSame when no byte does,
    // kOtherShape when a header or end word differs (the copies do not
    // stand for its walk).
    uint32_t SameHeaderWords(const AppliedValues& applied, const uint8_t* values) const;
    // Writes the copy when its source bytes in `values` differ from the
    // remembered ones (a bound block is copied first); whether it did.
    bool PutChangedCopy(AppliedValues& applied, const MetalRecordCopy& copy, const uint8_t* values, uint32_t same, uint8_t* scratch);
    // After changed copies: the memo takes the new bytes and write counts.
    void RenewApplied(AppliedValues& applied, const uint8_t* values);
    struct CopySpan
    {
        int32_t record;
        uint32_t to;
        uint32_t end;
    };
    // Scratch for ListAppliedCopies; kept so listing does not allocate.
    std::vector<CopySpan> m_CopySpans;
    AppliedValues m_Applied[kMetalShaderStageCount];
    // Kept by strong reference: a slot compared against a buffer that was
    // freed and whose address was reused would skip a needed bind.
    std::array<std::array<std::shared_ptr<mtl::Buffer>, kSlotCount>, kMetalShaderStageCount> m_BoundBuffers;
    std::array<std::array<uint64_t, kSlotCount>, kMetalShaderStageCount> m_BoundOffsets{};
    metal::BufferBindRange m_BufferRanges[kMetalShaderStageCount];
    metal::BufferBindRange m_OffsetRanges[kMetalShaderStageCount];
    MetalScratchBuffer* m_Scratch = nullptr;
    GfxDeviceMetalBase* m_Device = nullptr;
    // Offsets and record indices, not pointers into the parameter sets: a
    // set may be freed while the cache still holds its last build.
    struct BuiltinMatrixEntry
    {
        uint32_t stageMask = 0;
        int32_t offset[kBindStageCount] = {-1, -1, -1, -1, -1, -1, -1};
        int32_t cbIndex[kBindStageCount] = {-1, -1, -1, -1, -1, -1, -1};
    };
    BuiltinMatrixEntry m_BuiltinMatrices[kBuiltinMatrixCount];
    // The layout version the places above were found at (0: none): while
    // it holds, every place names a record and lies inside it.
    uint64_t m_BuiltinMatricesVersion = 0;
    // Where the world matrix goes while one stage alone reads it: its block
    // type and offset in the block, found at this layout version and slot
    // change count (a version no layout has: none).
    struct WorldPlace
    {
        uint64_t layoutVersion = ~uint64_t(0);
        uint64_t slotChanges = 0;
        int32_t type = 0;
        uint32_t offset = 0;
    };
    WorldPlace m_WorldPlace;
    // Out of line: run when the layout or the records' places moved.
    [[gnu::noinline]] void FindWorldPlace();
    struct RecordTable
    {
        uint64_t stamp = 0;
        uint64_t layoutVersion = 0;
        int32_t records[kMaxTableBuffers] = {};
    };
    RecordTable m_RecordTables[kMetalShaderStageCount];
    // Every (record, stage, slot) a record is bound at, in record then stage
    // order (what SetBuffers walks), made again once the layout version
    // moved: every change to the records or their bind indices moves it.
    struct BoundSlot
    {
        int32_t record;
        int32_t type;
        int32_t stage;
        int32_t slot;
    };
    std::vector<BoundSlot> m_BoundSlots;
    uint64_t m_BoundSlotsVersion = 0;
    void BuildBoundSlots();
    // Counts every change to the slots other than SetBuffers' own offset
    // moves of a settled block (SetBuffer, ResetBuffers, a block given its
    // place again): while it holds, the slots are as SetBuffers left them.
    uint64_t m_SlotChanges = 0;
    // The steady draw: SetBuffers last bound the default block alone,
    // every slot of it a render stage's, each already holding the block's
    // buffer, with nothing waiting in the stages. While the layout, the
    // slots, the encoder and the block's buffer are still those, a draw
    // that wrote only that block binds it by each slot's offset alone.
    // A copy of the store starts without one: its encoder is another.
    struct SettledBlock
    {
        enum : int32_t { kMaxSlots = 8 };
        uint64_t layoutVersion = 0; // 0: none
        uint64_t slotChanges = 0;
        const mtl::Buffer* buffer = nullptr;
        const mtl::RenderCommandEncoder* encoder = nullptr;
        int32_t count = 0;
        // A slot's bound offset and its record's place in the block: while
        // the layout and the slots hold, neither moves (every call that
        // places records again counts a slot change).
        struct Slot
        {
            uint64_t* boundOffset;
            uint32_t recordOffset;
            int32_t stage;
            int32_t slot;
        };
        Slot slots[kMaxSlots] = {};
        SettledBlock() = default;
        SettledBlock(const SettledBlock&) {}
        SettledBlock& operator=(const SettledBlock&)
        {
            layoutVersion = 0;
            return *this;
        }
    };
    SettledBlock m_Settled;
    bool m_SettledUsed = true;
    // SetBuffers' steady draw (m_Settled); false when it does not apply.
    bool SetSettledBuffers();
    // SetBuffers' walk of the bound slots, every other case. Out of line,
    // so the steady draw does not pay for the registers the walk needs.
    [[gnu::noinline]] void SetBuffersWalk();
};
