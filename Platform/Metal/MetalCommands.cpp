// Command buffers and encoders of our Metal: what encoding checks and
// records, and what the GPU thread does with it.
#include "Platform/Metal/Metal.h"

#include "Platform/Metal/MetalPixels.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this predefined macro, while Clang is asked through
// __has_feature below.
#define TAVRIN_METAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested #if, because a preprocessor without __has_feature cannot
// parse the call, even behind a defined() check on the same line.
#define TAVRIN_METAL_ASAN 1
#endif
#endif
#if defined(TAVRIN_METAL_ASAN)
#include <sanitizer/asan_interface.h>
// Poisoning marks a range as not to be touched, so the sanitizer reports a stray read or write
// there. Each range poisoned below must be unpoisoned before its memory is reused or freed.
#define TAVRIN_METAL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TAVRIN_METAL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without the sanitizer the arguments are still evaluated and discarded, so variables that only
// feed these macros do not cause unused warnings.
#define TAVRIN_METAL_POISON(address, size) ((void)(address), (void)(size))
#define TAVRIN_METAL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace mtl
{
namespace
{
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a store action is added. The "?" is for a value outside the enumeration.
    const char* StoreName(StoreAction a)
    {
        switch (a)
        {
            case kStoreActionDontCare: return "dontCare";
            case kStoreActionStore: return "store";
            case kStoreActionMultisampleResolve: return "resolve";
            case kStoreActionStoreAndMultisampleResolve: return "storeAndResolve";
            case kStoreActionUnknown: return "unknown";
        }
        return "?";
    }
    // Whatever is neither clear nor load is written as dontCare, so a new load action would show
    // up under that name until it is added here.
    const char* LoadName(LoadAction a) { return a == kLoadActionClear ? "clear" : a == kLoadActionLoad ? "load" : "dontCare"; }

    // The bytes of one attachment's (level, slice, depth plane): every sample
    // of every pixel of that plane.
    struct Plane
    {
        // Points into the texture's own image vector and owns nothing, so it is good only as long
        // as that vector is neither resized nor destroyed. Null with zero bytes stands for a plane
        // that does not exist, and byte loops over it then do nothing.
        uint8_t* data = nullptr;
        size_t bytes = 0;
    };
    // Finds one depth plane inside the image of a (level, slice), where planes lie one after
    // another. With 64 bytes per row and a height of 16, a plane is 1024 bytes, so depth plane 2
    // starts at byte 2048.
    Plane PlaneOf(Texture& texture, int level, int slice, int depthPlane)
    {
        std::vector<uint8_t>& image = texture.Image(level, slice);
        const size_t planeBytes = texture.BytesPerRow(level) * size_t(texture.height(level));
        // The whole plane has to end inside the image. In the case above, plane 2 needs 3 * 1024 =
        // 3072 bytes, and a shorter image gives the empty plane instead of a pointer past its end.
        if (planeBytes * size_t(depthPlane + 1) > image.size())
            return {};
        return {image.data() + planeBytes * size_t(depthPlane), planeBytes};
    }

    // Repeats one encoded pixel over the plane and stops before a partial one: with 10 bytes and
    // bpp 4 it writes at 0 and 4 and leaves the last 2 bytes alone. bpp must not be zero, or the
    // offset would never advance.
    void FillPixels(const Plane& plane, const uint8_t* pixel, size_t bpp)
    {
        for (size_t off = 0; off + bpp <= plane.bytes; off += bpp)
            std::memcpy(plane.data + off, pixel, bpp);
    }

    // Averages the samples of each pixel of `source` into `destination`
    // (colour formats in linear space; depth and stencil take sample 0).
    void Resolve(Texture& source, int level, int slice, int plane, Texture& destination, int dLevel, int dSlice, int dPlane)
    {
        const PixelFormatInfo* info = GetPixelFormatInfo(source.pixelFormat());
        // Both planes are looked up before anything is written, so a missing one on either side
        // leaves the destination as it was.
        const Plane from = PlaneOf(source, level, slice, plane), to = PlaneOf(destination, dLevel, dSlice, dPlane);
        if (info == nullptr || from.data == nullptr || to.data == nullptr)
            return;
        // A sample count of 0 in a descriptor is treated as 1, which also keeps the divisions
        // below away from zero.
        const int samples = std::max(1, source.desc.sampleCount);
        const size_t bpp = info->bytesPerPixel;
        // The smaller side decides how many pixels are handled. A source plane of 4096 bytes with
        // 4 bytes per pixel and 4 samples has 256 pixels, which matches a destination plane of
        // 1024 bytes.
        const size_t pixels = std::min(from.bytes / (bpp * samples), to.bytes / bpp);
        for (size_t p = 0; p < pixels; ++p)
        {
            const uint8_t* in = from.data + p * bpp * samples;
            uint8_t* out = to.data + p * bpp;
            // The first sample is copied byte for byte when the format cannot be decoded, and also
            // for depth and stencil, where the mean of several samples would be a value that no
            // sample had.
            if (!CanConvertPixels(*info) || info->depth || info->stencil)
            {
                std::memcpy(out, in, bpp);
                continue;
            }
            float sum[4] = {0, 0, 0, 0};
            for (int s = 0; s < samples; ++s)
            {
                float c[4];
                // The samples of a pixel lie next to each other, so sample s starts s * bpp bytes
                // into it. The mean is taken over decoded values, since adding up encoded bytes
                // would give wrong results for packed or non-linear formats.
                DecodePixel(*info, in + s * bpp, c);
                for (int i = 0; i < 4; ++i)
                    sum[i] += c[i];
            }
            for (float& v : sum)
                v /= float(samples);
            EncodePixel(*info, sum, out);
        }
    }

    // Accepts null, so error messages can be put together in the same branch that rejects a nil
    // texture.
    std::string Describe(const Texture* t)
    {
        return t == nullptr ? std::string("nil") : "\"" + t->label + "\"";
    }
} // namespace

// ---- bound state ------------------------------------------------------------------------

const BoundResources& SharedBoundResources::Empty()
{
    // Built on the first call; the language makes other threads wait if several call it first at
    // once. It is const and shared by all callers, so nobody may cast the const away and write to
    // it.
    static const BoundResources empty;
    return empty;
}

namespace
{
    // Memory for bound-state snapshots. Every draw after a binding change
    // makes a new snapshot per stage, and records hold them until their
    // command buffer is gone, so each frame of draws makes and frees
    // thousands of chunks of one size. Each thread keeps up to kKept chunks
    // it freed and makes its next snapshots in them. Only the memory is
    // kept: a snapshot is destroyed as before (what it bound is let go
    // when its last holder lets go), and a chunk is on a list only once its
    // snapshot is destroyed, so a record never shares one with a newer
    // snapshot. A chunk freed on another thread joins that thread's list.
    template<size_t Size>
    class SnapshotChunks
    {
    public:
        // Takes the newest chunk of the calling thread's list, without a lock because the list is
        // thread_local. The memory is raw: the caller has to construct its object in it.
        static void* Take()
        {
            List& list = t_List;
            if (Free* chunk = list.head)
            {
                list.head = chunk->next;
                --list.count;
                // The chunk was poisoned when it was given back, so it must be opened again before
                // a new snapshot is constructed in it, or the sanitizer would report that
                // construction.
                TAVRIN_METAL_UNPOISON(chunk, Size);
                return chunk;
            }
            return ::operator new(Size);
        }
        // Expects a chunk of exactly Size bytes that came from Take or operator new and whose
        // object is already destroyed. It goes either onto this thread's list or back to the heap.
        static void Give(void* chunk)
        {
            List& list = t_List;
            // A closed list belongs to a thread whose Drain has already run, so a chunk put on it
            // now would never be freed. A full list sends the chunk back too, which bounds the
            // memory a thread can keep.
            if (list.closed || list.count >= kKept)
            {
                ::operator delete(chunk);
                return;
            }
            // The first chunk a thread keeps also creates its Drain object, whose destructor
            // empties the list when the thread ends. A thread that never keeps a chunk never
            // registers one.
            if (!list.draining)
            {
                list.draining = true;
                static thread_local Drain drain;
                (void)drain;
            }
            // The link to the next chunk is written over the first bytes of the dead snapshot, so
            // the list needs no memory of its own.
            list.head = new (chunk) Free{list.head};
            ++list.count;
            // A kept chunk is not a snapshot: the address sanitizer still
            // reports a read of a destroyed one (all but the link).
            TAVRIN_METAL_POISON(static_cast<uint8_t*>(chunk) + sizeof(Free), Size - sizeof(Free));
        }

    private:
        // Without room for the link, building Free in a chunk would write past its end.
        // SnapshotAllocator rounds small types up to pointer size to meet this.
        static_assert(Size >= sizeof(void*), "a free chunk holds the link to the next");
        // Two frames of 1,000 draws on two stages, about 1.4 MB at most.
        static constexpr size_t kKept = 4096;
        struct Free
        {
            Free* next;
        };
        // Trivially destructible, so it is still there for chunks freed
        // after the thread's drain ran (by its later thread_local objects or,
        // on the main thread, by static ones): those go straight back.
        struct List
        {
            // Newest chunk first; null when the thread keeps none. count always has to match the
            // length of this chain, because Give compares it with kKept.
            Free* head;
            size_t count;
            // draining says that the thread's Drain exists, closed that it has already run. They
            // only ever go from false to true.
            bool draining, closed;
        };
        struct Drain
        {
            ~Drain()
            {
                List& list = t_List;
                // The link is read out before the chunk is deleted, because it is stored in the
                // chunk itself.
                while (Free* chunk = list.head)
                {
                    list.head = chunk->next;
                    TAVRIN_METAL_UNPOISON(chunk, Size);
                    ::operator delete(chunk);
                }
                list.count = 0;
                // Closed once the list is empty, so chunks freed later on this thread go straight
                // to the heap instead of refilling a list that nobody empties again.
                list.closed = true;
            }
        };
        static thread_local List t_List;
    };
    template<size_t Size>
    thread_local typename SnapshotChunks<Size>::List SnapshotChunks<Size>::t_List{};

    // allocate_shared's allocator for snapshots: one chunk holds the
    // snapshot and its reference counts.
    template<class T>
    struct SnapshotAllocator
    {
        using value_type = T;
        SnapshotAllocator() = default;
        // allocate_shared rebinds the allocator to its own internal type and converts between the
        // two, which needs this constructor. There is no state to carry over.
        template<class U>
        SnapshotAllocator(const SnapshotAllocator<U>&) {}
        // After the rebinding, T is the block that holds both the counts and the snapshot, so
        // sizeof(T) is the size of the whole chunk. Requests for more than one object bypass the
        // lists, since those hold chunks of a single size.
        T* allocate(size_t n)
        {
            if (n != 1)
                return static_cast<T*>(::operator new(n * sizeof(T)));
            return static_cast<T*>(SnapshotChunks<sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T)>::Take());
        }
        // Has to choose by the same n and the same size expression as allocate. Otherwise a chunk
        // would land on a list of another size and be handed out too small.
        void deallocate(T* p, size_t n)
        {
            if (n != 1)
            {
                ::operator delete(p);
                return;
            }
            SnapshotChunks<sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T)>::Give(p);
        }
        // All instances are interchangeable: memory taken through one may be given back through
        // another, also on a different thread.
        template<class U>
        bool operator==(const SnapshotAllocator<U>&) const { return true; }
        template<class U>
        bool operator!=(const SnapshotAllocator<U>&) const { return false; }
    };
} // namespace

// Returns the stage's snapshot ready for writing. It copies first if a record already holds the
// current one, so changes between two draws share one copy and a stage without changes is not
// copied at all.
BoundResources& BindingReplay::Change(Stage& stage)
{
    if (stage.snapshot.m_State == nullptr || stage.taken)
    {
        // Recorded work keeps the snapshot it holds; the change goes to a
        // new one, which shares every slot array until it writes it.
        stage.snapshot.m_State = std::allocate_shared<BoundResources>(SnapshotAllocator<BoundResources>(), *stage.snapshot);
        stage.taken = false;
        // The copy shares its slot arrays with the old snapshot again, so each one must be
        // duplicated before its first write. Flag 0 stands for buffers, 1 for inline bytes, 2 for
        // textures and 3 for samplers.
        stage.owned = {};
    }
    return *stage.snapshot.m_State;
}

// Replays one logged change onto the snapshot of its stage. The object is moved out of the list,
// so each entry can be applied only once; it is null for kinds that carry no object.
void BindingReplay::Apply(const BindingChange& change, std::shared_ptr<const void>* object)
{
    // Handled before the stage is looked up, because a reset concerns all stages and the stage
    // named in the change is ignored. Snapshots that records already hold are not affected.
    if (change.kind == BindingChange::kReset)
    {
        // A new encoder: nothing bound in any stage.
        for (Stage& stage : m_Stages)
            stage = Stage();
        return;
    }
    Stage& stage = m_Stages[change.stage];
    // From here on the snapshot is not shared with any record, so the cases below may write to it
    // directly.
    BoundResources& now = Change(stage);
    const size_t slot = change.slot;
    switch (change.kind)
    {
    case BindingChange::kBuffer:
    {
        // The log stores objects as pointers to const void. The kind of the change says which type
        // went in, so each case must cast back to exactly the type that its setter logged.
        std::shared_ptr<Buffer> buffer = std::const_pointer_cast<Buffer>(std::static_pointer_cast<const Buffer>(std::move(*object)));
        // Only the arrays that differ are written, so the others stay shared.
        if (now.buffers[slot] != buffer)
            now.buffers.Own(stage.owned[0])[slot] = std::move(buffer);
        // A slot holds either a buffer or inline bytes, never both: binding a buffer clears the
        // bytes, and kBytes below drops the buffer.
        if (!now.bytes[slot].empty())
            now.bytes.Own(stage.owned[1])[slot].clear();
        // Offsets are written without an Own step, unlike the slot arrays. A draw that only moves
        // its buffers therefore gets a new snapshot but duplicates no array.
        now.bufferOffsets[slot] = change.offset;
        break;
    }
    case BindingChange::kOffset:
        now.bufferOffsets[slot] = change.offset;
        break;
    case BindingChange::kBytes:
    {
        if (now.buffers[slot] != nullptr)
            now.buffers.Own(stage.owned[0])[slot] = nullptr;
        BoundBytes bytes;
        bytes.m_Bytes = std::static_pointer_cast<const std::vector<uint8_t>>(std::move(*object));
        now.bytes.Own(stage.owned[1])[slot] = std::move(bytes);
        // Inline bytes are read from their start, so an offset left by an earlier buffer in this
        // slot must not stay.
        now.bufferOffsets[slot] = 0;
        break;
    }
    case BindingChange::kTexture:
        now.textures.Own(stage.owned[2])[slot] = std::const_pointer_cast<Texture>(std::static_pointer_cast<const Texture>(std::move(*object)));
        break;
    case BindingChange::kHeldTexture:
    {
        // The command buffer holds the texture until it completed, which
        // is after this replay; the snapshot, which may outlive it, takes
        // its own reference.
        const Texture* texture = change.heldTexture;
        now.textures.Own(stage.owned[2])[slot] = std::const_pointer_cast<Texture>(texture->shared_from_this());
        break;
    }
    case BindingChange::kSampler:
        now.samplers.Own(stage.owned[3])[slot] =
            std::const_pointer_cast<SamplerState>(std::static_pointer_cast<const SamplerState>(std::move(*object)));
        break;
    // Already dealt with above; the case is listed so that the switch names every kind and needs
    // no default.
    case BindingChange::kReset:
        break;
    }
}

// Applies the changes from where the last call stopped up to, but not including, end. After a call
// with end 5, a call with end 9 applies changes 5 to 8, and a further call with 9 does nothing.
// Calls must therefore come in recording order.
void BindingReplay::Advance(const std::vector<BindingChange>& changes, BindingObjects& objects, size_t end)
{
    for (; m_Read < end; ++m_Read)
    {
        const BindingChange& change = changes[m_Read];
        // Objects are kept in a list of their own and are used up in the same order as the changes
        // that hold one. For a buffer, an offset and a sampler change, the buffer takes object 0
        // and the sampler object 1. A change logged without its object would shift all the later
        // ones.
        Apply(change, BindingChange::HoldsObject(change.kind) ? &objects[m_ReadObject++] : nullptr);
    }
}

// Puts both read positions back to the start, so it belongs together with emptying the two lists.
// Dropping the stages also lets go of the snapshots that the replay itself still held.
void BindingReplay::Clear()
{
    for (Stage& stage : m_Stages)
        stage = Stage();
    m_Read = 0;
    m_ReadObject = 0;
}

// Compares with what the encoder last bound and logs only real changes. The index is not checked
// here, so callers must have tested that it is below 31.
void StageBindings::SetBuffer(int index, const std::shared_ptr<Buffer>& buffer, size_t offset)
{
    BoundBuffer& bound = m_Buffers[size_t(index)];
    // Inline bytes may have replaced the buffer in this slot since, so an equal pointer alone does
    // not prove that the buffer is still bound.
    if (bound.buffer == buffer.get() && !HasBytes(index))
    {
        // The same buffer moved: no reference taken again.
        if (bound.offset != offset)
        {
            // The remembered offset is updated together with the log entry. If the two drifted
            // apart, a later call could be dropped as unchanged although the replay holds another
            // offset.
            bound.offset = offset;
            LogOffset(index, offset);
        }
        return;
    }
    // Only a plain pointer is remembered, for comparison; the reference travels in the log entry.
    // The length is stored beside it, with 0 for a nil buffer.
    bound = {buffer.get(), offset, buffer != nullptr ? buffer->length() : 0};
    // One bit per slot says that inline bytes are bound there. For index 3 the mask is 8, and only
    // that bit is cleared.
    m_Bytes &= ~(1u << index);
    Log(BindingChange::kBuffer, index, offset, buffer);
}

// Appending may move the whole list, so no reference to an entry may be kept across this call. The
// index fits in 8 bits because slots end at 30.
void StageBindings::LogOffsetGrowing(int index, size_t offset)
{
    m_Changes->push_back({m_Stage, BindingChange::kOffset, uint8_t(index), {offset}});
}

void StageBindings::LogTexture(int index, const std::shared_ptr<Texture>& texture)
{
    // With a holder, the command buffer retains the texture and the log stores a plain pointer,
    // which saves a reference per change. A nil texture, a stage attached without a holder, or a
    // holder that declines falls through to logging a counted reference.
    if (m_Holder != nullptr && texture != nullptr && m_Holder->HoldTexture(texture))
    {
        LogHeldTexture(index, texture.get());
        return;
    }
    Log(BindingChange::kTexture, index, 0, texture);
}

// Logs on every call without comparing, since the caller may have changed the contents behind the
// same address. The caller's memory is needed only during the call.
void StageBindings::SetBytes(int index, const void* bytes, size_t length)
{
    // Forgets the buffer of this slot, so that binding that same buffer again later counts as a
    // change.
    m_Buffers[size_t(index)] = BoundBuffer();
    m_Bytes |= 1u << index;
    // Copied once here and shared by every snapshot that holds them.
    Log(BindingChange::kBytes, index, 0,
        std::make_shared<const std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length));
}

// Setting the sampler that is already bound logs nothing. The index must have been checked by the
// caller.
void StageBindings::SetSampler(int index, const std::shared_ptr<SamplerState>& sampler)
{
    if (m_Samplers[size_t(index)] == sampler.get())
        return;
    m_Samplers[size_t(index)] = sampler.get();
    Log(BindingChange::kSampler, index, 0, sampler);
}

// ---- encoder base -----------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const EncoderLabel& label) { return out << label.m_Text; }

uint64_t CommandEncoder::NextSerial()
{
    // Encoders are made on any thread that encodes; 0 is never given.
    static std::atomic<uint64_t> s_Next{1};
    // Only uniqueness matters, not the order with other memory, so relaxed is enough. Command
    // buffers take their serials from the same counter, so an encoder and a command buffer never
    // share a number.
    return s_Next.fetch_add(1, std::memory_order_relaxed);
}

// Always returns false, so a check can report and refuse in a single return statement.
bool CommandEncoder::ReportUsedAfterEnd(const char* operation)
{
    m_Buffer->device()->ReportError(std::string(operation) + ": the " + m_Kind + " encoder \"" + label + "\" was used after endEncoding");
    return false;
}

// Queues work for the GPU thread. Parts of a parallel pass collect their steps themselves, because
// several threads may be encoding them; the parallel encoder moves them to the command buffer when
// it ends.
void CommandEncoder::AddStep(std::function<void()> step)
{
    if (m_IsChild)
        m_ChildSteps.push_back(std::move(step));
    else
        m_Buffer->AddStep(std::move(step));
}

void CommandEncoder::RecordWork(RecordedWork&& work)
{
    // The label is copied now, so renaming the encoder later does not change work that is already
    // recorded.
    work.encoderLabel = label;
    // A part's work arrives with its bindings filled in by Snapshot, so the step only has to
    // append it. Other work gets its bindings when RunRecorded handles it.
    if (m_IsChild)
    {
        // Parts of a parallel pass may be encoded on several threads at
        // once: each keeps its own records until the pass ends.
        m_ChildSteps.push_back([b = m_Buffer, work = std::move(work)]() mutable {
            std::lock_guard<std::mutex> lock(b->m_LogLock);
            b->m_Work.push_back(std::move(work));
        });
        return;
    }
    PendingRecord& record = NewPendingRecord();
    record.whole = std::make_unique<RecordedWork>(std::move(work));
    // Notes how many binding changes came before this work. With 7 changes logged so far, the
    // replay applies entries 0 to 6 before it takes the bindings, and later changes cannot leak
    // into this record.
    record.changesEnd = m_Buffer->m_Changes.size();
    QueuePendingRecord();
}

// Hands out the next record, reusing one from an earlier buffer if the list still has some. The
// list can be longer than m_PendingCount, and entries from that position on must be empty. The
// reference holds only until the next record is made, as the list may move.
PendingRecord& CommandEncoder::NewPendingRecord()
{
    CommandBuffer& buffer = *m_Buffer;
    std::vector<PendingRecord>& pending = buffer.m_PendingWork;
    // An empty record a previous buffer left: nothing to make or clear.
    if (buffer.m_PendingCount < pending.size()) [[likely]]
        return pending[buffer.m_PendingCount++];
    return MakePendingRecord();
}

PendingRecord& CommandEncoder::MakePendingRecord()
{
    CommandBuffer& buffer = *m_Buffer;
    std::vector<PendingRecord>& pending = buffer.m_PendingWork;
    // Skip the first few doublings (and their moves) of a pass's draws.
    if (pending.capacity() == 0)
        pending.reserve(64);
    // Reached only when all entries are in use, so the count equals the list's size both before
    // and after this call.
    ++buffer.m_PendingCount;
    return pending.emplace_back();
}

// Call once after each NewPendingRecord: it makes sure that a queued step will run the newest
// record. Neighbouring draws share a step, which keeps the step list short.
void CommandEncoder::QueuePendingRecord()
{
    CommandBuffer& buffer = *m_Buffer;
    const size_t index = buffer.m_PendingCount - 1;
    // The record right after the last run, with no step queued since: the
    // run's step takes it too (a step per draw would cost a step each).
    if (buffer.LastRunTakes(index)) [[likely]]
    {
        // end is exclusive. Three draws in a row give one run {0, 3}; a signpost between the
        // second and the third gives {0, 2} and {2, 3}, so that its log line keeps its place in
        // the order.
        ++buffer.m_RecordRuns.back().end;
        return;
    }
    StartRecordRun();
}

void CommandEncoder::StartRecordRun()
{
    CommandBuffer& buffer = *m_Buffer;
    const size_t index = buffer.m_PendingCount - 1;
    if (buffer.m_RecordRuns.capacity() == 0)
        buffer.m_RecordRuns.reserve(16);
    // The step remembers the position of the run, not a reference to it: the list may move as more
    // runs are added, and the end of this run still grows.
    const size_t run = buffer.m_RecordRuns.size();
    buffer.m_RecordRuns.push_back({index, index + 1});
    AddStep([b = m_Buffer, run] {
        // Read when the step runs: the run was complete at the commit.
        const CommandBuffer::RecordRun records = b->m_RecordRuns[run];
        for (size_t i = records.first; i < records.end; ++i)
            b->RunRecorded(i);
    });
    // Set after AddStep, so that the run's own step is not taken for one that was queued after the
    // run.
    buffer.m_LastRunOpen = true;
}

// OnEnd does what is particular to the kind of encoder and may refuse. The encoder then stays open
// and usable, as when a parallel encoder still has open parts.
void CommandEncoder::EndEncoding()
{
    if (!Usable("endEncoding"))
        return;
    if (!OnEnd())
        return;
    m_Ended = true;
    m_Buffer->device()->LogCall(std::string("endEncoding ") + m_Kind);
    // A part of a parallel pass is never the buffer's open encoder; its parent is and stays so.
    // The reset comes last, so no member is used after the buffer gives up its reference.
    if (!m_IsChild && m_Buffer->m_OpenEncoder.get() == this)
        m_Buffer->m_OpenEncoder.reset();
}

// The line is written when the step runs, not now, so it appears in the log between the loads and
// stores that surround it in the encoding. Steps hold the buffer as a plain pointer because the
// buffer owns them; a counted reference would make a cycle.
void CommandEncoder::PushDebugGroup(const std::string& name)
{
    if (Usable("pushDebugGroup"))
        AddStep([b = m_Buffer, name] { b->LogLine("pushDebugGroup " + name); });
}

void CommandEncoder::PopDebugGroup()
{
    if (Usable("popDebugGroup"))
        AddStep([b = m_Buffer] { b->LogLine("popDebugGroup"); });
}

void CommandEncoder::InsertDebugSignpost(const std::string& name)
{
    if (Usable("insertDebugSignpost"))
        AddStep([b = m_Buffer, name] { b->LogLine("signpost " + name); });
}

void CommandEncoder::UpdateFence(const std::shared_ptr<Fence>& fence, uint32_t stages)
{
    if (!Usable("updateFence") || fence == nullptr)
        return;
    // The step holds a reference to the fence, so the caller may let go of it right after
    // encoding.
    AddStep([b = m_Buffer, fence, stages] {
        // Counts updates that were executed, not those encoded. The line names the stages only
        // when some were given: fence 3 with stages 2 gives "updateFence 3 stages 2".
        fence->updates++;
        b->LogLine("updateFence " + std::to_string(fence->id()) + (stages != 0 ? " stages " + std::to_string(stages) : std::string()));
    });
}

// Only writes a line; nothing blocks and the fence's counter is not looked at.
void CommandEncoder::WaitForFence(const std::shared_ptr<Fence>& fence, uint32_t stages)
{
    if (!Usable("waitForFence") || fence == nullptr)
        return;
    // Command buffers run in order on one thread, so every update encoded
    // before this wait has already happened.
    AddStep([b = m_Buffer, fence, stages] {
        b->LogLine("waitForFence " + std::to_string(fence->id()) + (stages != 0 ? " stages " + std::to_string(stages) : std::string()));
    });
}

// ---- render passes ---------------------------------------------------------------------

namespace
{
    // What a debug layer checks of a pass's attachments; the first fault found.
    std::string CheckPass(const RenderPassDescriptor& pass)
    {
        // Stay at -1 until the first attachment with a texture sets them. All the later ones,
        // depth and stencil included, must match it.
        int width = -1, height = -1, samples = -1;
        // The checks that colour, depth and stencil share, returning an empty string when all is
        // well. It changes the captured size, so attachments have to be checked one after another.
        auto sized = [&](const RenderPassAttachmentDescriptor& a, const char* name) -> std::string {
            Texture& t = *a.texture;
            // Must come first, since the width, height and depth of a level are only asked for
            // once the level is known to exist.
            if (a.level < 0 || a.level >= t.levelCount() || a.slice < 0 || a.slice >= t.sliceCount() || a.depthPlane < 0 || a.depthPlane >= t.depth(a.level))
                return std::string(name) + ": level, slice or depth plane outside texture " + Describe(&t);
            if ((t.desc.usage & kTextureUsageRenderTarget) == 0)
                return std::string(name) + ": texture " + Describe(&t) + " lacks the render-target usage";
            // The size is that of the chosen level, not of the whole texture. Sample counts of 0
            // and 1 are treated alike.
            const int w = t.width(a.level), h = t.height(a.level), s = std::max(1, t.desc.sampleCount);
            if (width < 0)
            {
                width = w;
                height = h;
                samples = s;
            }
            else if (w != width || h != height)
                return std::string(name) + ": attachment size " + std::to_string(w) + "x" + std::to_string(h) + " differs from " + std::to_string(width) + "x" +
                       std::to_string(height);
            else if (s != samples)
                return std::string(name) + ": attachment sample count differs from the other attachments";
            // Memoryless storage has no memory behind it beyond the pass, so there is nothing to
            // load and nowhere to store. Clear, don't-care and a plain resolve remain possible.
            if (t.storageMode() == kStorageMemoryless && (a.loadAction == kLoadActionLoad || a.storeAction == kStoreActionStore ||
                                                          a.storeAction == kStoreActionStoreAndMultisampleResolve))
                return std::string(name) + ": memoryless texture " + Describe(&t) + " cannot be loaded or stored";
            const bool resolving = a.storeAction == kStoreActionMultisampleResolve || a.storeAction == kStoreActionStoreAndMultisampleResolve;
            if (resolving)
            {
                if (s == 1)
                    return std::string(name) + ": resolve store action on a texture that is not multisampled";
                if (a.resolveTexture == nullptr)
                    return std::string(name) + ": resolve store action without a resolve texture";
            }
            // Checked whatever the store action is. An action that is still unknown here may be
            // set to a resolve before the pass ends, and the resolve texture then already matches.
            if (a.resolveTexture != nullptr)
            {
                const Texture& r = *a.resolveTexture;
                if (r.desc.sampleCount > 1 || r.pixelFormat() != t.pixelFormat() || r.width(a.resolveLevel) != w || r.height(a.resolveLevel) != h)
                    return std::string(name) + ": resolve texture " + Describe(&r) + " differs in format, size or sample count";
            }
            return {};
        };
        bool any = false;
        for (size_t i = 0; i < pass.colorAttachments.size(); ++i)
        {
            const RenderPassColorAttachmentDescriptor& c = pass.colorAttachments[i];
            // Colour slots may have gaps; an empty slot is skipped and does not end the loop.
            if (c.texture == nullptr)
                continue;
            any = true;
            const std::string name = "color attachment " + std::to_string(i);
            const PixelFormatInfo* info = GetPixelFormatInfo(c.texture->pixelFormat());
            // A block width other than 1 means a compressed format, where single pixels cannot be
            // written. Rejecting unknown formats here lets RunLoads use the format info without
            // testing it for null.
            if (info == nullptr || info->depth || info->stencil || info->blockWidth != 1)
                return name + ": pixel format " + std::to_string(c.texture->pixelFormat()) + " is not colour-renderable";
            if (std::string fault = sized(c, name.c_str()); !fault.empty())
                return fault;
        }
        if (pass.depthAttachment.texture != nullptr)
        {
            any = true;
            const PixelFormatInfo* info = GetPixelFormatInfo(pass.depthAttachment.texture->pixelFormat());
            // Formats that hold both depth and stencil pass this test and the stencil test below,
            // so one texture may serve as both attachments.
            if (info == nullptr || !info->depth)
                return "depth attachment: pixel format " + std::to_string(pass.depthAttachment.texture->pixelFormat()) + " has no depth";
            if (std::string fault = sized(pass.depthAttachment, "depth attachment"); !fault.empty())
                return fault;
        }
        if (pass.stencilAttachment.texture != nullptr)
        {
            any = true;
            const PixelFormatInfo* info = GetPixelFormatInfo(pass.stencilAttachment.texture->pixelFormat());
            if (info == nullptr || !info->stencil)
                return "stencil attachment: pixel format " + std::to_string(pass.stencilAttachment.texture->pixelFormat()) + " has no stencil";
            if (std::string fault = sized(pass.stencilAttachment, "stencil attachment"); !fault.empty())
                return fault;
        }
        // PassSize takes the target size from the attachments; without any, the descriptor is the
        // only source, so both of its dimensions must be above zero.
        if (!any && (pass.renderTargetWidth <= 0 || pass.renderTargetHeight <= 0))
            return "a render pass without attachments needs a render target width and height";
        return {};
    }

    // Returns the name of the first attachment whose store action was left open, for use in an
    // error message, or an empty string. Slots without a texture do not count.
    std::string UnknownStore(const RenderPassDescriptor& pass)
    {
        for (size_t i = 0; i < pass.colorAttachments.size(); ++i)
            if (pass.colorAttachments[i].texture != nullptr && pass.colorAttachments[i].storeAction == kStoreActionUnknown)
                return "color attachment " + std::to_string(i);
        if (pass.depthAttachment.texture != nullptr && pass.depthAttachment.storeAction == kStoreActionUnknown)
            return "depth attachment";
        if (pass.stencilAttachment.texture != nullptr && pass.stencilAttachment.storeAction == kStoreActionUnknown)
            return "stencil attachment";
        return {};
    }

    // Does the load actions of a pass on the GPU thread, as the step queued before any of the
    // pass's draws. A load action of load changes no byte: the texture simply keeps what earlier
    // steps left in it.
    void RunLoads(CommandBuffer& buffer, const RenderPassDescriptor& pass, void (*log)(CommandBuffer&, std::string))
    {
        for (size_t i = 0; i < pass.colorAttachments.size(); ++i)
        {
            const RenderPassColorAttachmentDescriptor& c = pass.colorAttachments[i];
            if (c.texture == nullptr)
                continue;
            log(buffer, "load color" + std::to_string(i) + " " + LoadName(c.loadAction));
            const Plane plane = PlaneOf(*c.texture, c.level, c.slice, c.depthPlane);
            // Don't-care means that the old contents are undefined. Filling them with a pattern
            // makes it visible when something relies on them, instead of letting the previous
            // pixels shine through.
            if (c.loadAction == kLoadActionDontCare)
                FillPoison(plane.data, plane.bytes);
            else if (c.loadAction == kLoadActionClear)
            {
                // Room for the widest plain pixel, four channels of 32 bits. The clear colour is
                // encoded once and then repeated; if the format cannot be encoded, the plane keeps
                // its contents.
                uint8_t pixel[16];
                const PixelFormatInfo* info = GetPixelFormatInfo(c.texture->pixelFormat());
                if (EncodeClearColor(c.texture->pixelFormat(), c.clearColor, pixel))
                    FillPixels(plane, pixel, info->bytesPerPixel);
            }
        }
        // Depth and stencil may share one texture: apply the two clears to
        // their own parts of each pixel.
        const RenderPassDepthAttachmentDescriptor& d = pass.depthAttachment;
        const RenderPassStencilAttachmentDescriptor& s = pass.stencilAttachment;
        if (d.texture != nullptr)
        {
            log(buffer, std::string("load depth ") + LoadName(d.loadAction));
            const Plane plane = PlaneOf(*d.texture, d.level, d.slice, d.depthPlane);
            const PixelFormatInfo* info = GetPixelFormatInfo(d.texture->pixelFormat());
            // Filling the plane would also overwrite stencil values that share its pixels. With
            // depth on dontCare and stencil on load in the same texture nothing is filled; if both
            // are dontCare, this branch fills the plane for both.
            if (d.loadAction == kLoadActionDontCare && !(s.texture == d.texture && s.loadAction != kLoadActionDontCare))
                FillPoison(plane.data, plane.bytes);
            else if (d.loadAction == kLoadActionClear)
                for (size_t off = 0; off + info->bytesPerPixel <= plane.bytes; off += info->bytesPerPixel)
                    WriteDepthStencil(*info, plane.data + off, &d.clearDepth, nullptr);
        }
        if (s.texture != nullptr)
        {
            log(buffer, std::string("load stencil ") + LoadName(s.loadAction));
            const Plane plane = PlaneOf(*s.texture, s.level, s.slice, s.depthPlane);
            const PixelFormatInfo* info = GetPixelFormatInfo(s.texture->pixelFormat());
            // For a shared texture there is nothing left to do: either the depth branch has filled
            // it, or depth was loaded or cleared and must survive. A clear below writes only the
            // stencil part, because it passes null for the depth.
            if (s.loadAction == kLoadActionDontCare && s.texture != d.texture)
                FillPoison(plane.data, plane.bytes);
            else if (s.loadAction == kLoadActionClear)
                for (size_t off = 0; off + info->bytesPerPixel <= plane.bytes; off += info->bytesPerPixel)
                    WriteDepthStencil(*info, plane.data + off, nullptr, &s.clearStencil);
        }
    }

    // Finishes one attachment: log, resolve, then spoil what was not stored. poisonAllowed is
    // false when the other half of a shared depth and stencil texture has to be kept.
    void RunStore(CommandBuffer& buffer, const RenderPassAttachmentDescriptor& a, const std::string& name, bool poisonAllowed,
                  void (*log)(CommandBuffer&, std::string))
    {
        // An action never decided by the end of the pass is carried out, and logged, as
        // don't-care.
        StoreAction action = a.storeAction == kStoreActionUnknown ? kStoreActionDontCare : a.storeAction;
        log(buffer, "store " + name + " " + StoreName(action));
        if (action == kStoreActionMultisampleResolve || action == kStoreActionStoreAndMultisampleResolve)
            if (a.resolveTexture != nullptr)
                Resolve(*a.texture, a.level, a.slice, a.depthPlane, *a.resolveTexture, a.resolveLevel, a.resolveSlice, a.resolveDepthPlane);
        // Comes after the resolve, which still reads the samples. A plain resolve keeps only the
        // resolved texture, so the multisampled contents are as undefined afterwards as with
        // don't-care.
        if ((action == kStoreActionDontCare || action == kStoreActionMultisampleResolve) && poisonAllowed)
        {
            const Plane plane = PlaneOf(*a.texture, a.level, a.slice, a.depthPlane);
            FillPoison(plane.data, plane.bytes);
        }
    }

    void RunStores(CommandBuffer& buffer, const RenderPassDescriptor& pass, void (*log)(CommandBuffer&, std::string))
    {
        for (size_t i = 0; i < pass.colorAttachments.size(); ++i)
            if (pass.colorAttachments[i].texture != nullptr)
                RunStore(buffer, pass.colorAttachments[i], "color" + std::to_string(i), true, log);
        const RenderPassDepthAttachmentDescriptor& d = pass.depthAttachment;
        const RenderPassStencilAttachmentDescriptor& s = pass.stencilAttachment;
        // When depth and stencil live in one texture, each side may spoil the pixels only if the
        // other side does not store. With depth on dontCare and stencil on store, the texture
        // keeps both.
        const bool shared = d.texture != nullptr && d.texture == s.texture;
        auto keeps = [](StoreAction a) { return a == kStoreActionStore || a == kStoreActionStoreAndMultisampleResolve; };
        if (d.texture != nullptr)
            RunStore(buffer, d, "depth", !(shared && keeps(s.storeAction)), log);
        if (s.texture != nullptr)
            RunStore(buffer, s, "stencil", !(shared && keeps(d.storeAction)), log);
    }

    // Declared ahead because the encoder constructors below pass its address to RunLoads and
    // RunStores; the definition follows at the end, after the command buffer's methods.
    void LogThunk(CommandBuffer& buffer, std::string line);

    // The first attachment found gives the size, which is enough because CheckPass has made sure
    // that all agree. The level counts: a texture 1024 wide gives 256 at level 2.
    Size PassSize(const RenderPassDescriptor& pass)
    {
        auto of = [](const RenderPassAttachmentDescriptor& a) { return Size{uint32_t(a.texture->width(a.level)), uint32_t(a.texture->height(a.level)), 1}; };
        for (const RenderPassColorAttachmentDescriptor& c : pass.colorAttachments)
            if (c.texture != nullptr)
                return of(c);
        if (pass.depthAttachment.texture != nullptr)
            return of(pass.depthAttachment);
        if (pass.stencilAttachment.texture != nullptr)
            return of(pass.stencilAttachment);
        // Negative dimensions become 0 before the conversion, which would otherwise turn -1 into
        // 4294967295.
        return Size{uint32_t(std::max(0, pass.renderTargetWidth)), uint32_t(std::max(0, pass.renderTargetHeight)), 1};
    }
} // namespace

// The encoder works on its own copy of the pass, so store actions set later do not touch the
// caller's descriptor. A part with a parent neither loads nor stores; the parallel encoder does
// that once for the whole pass.
RenderCommandEncoder::RenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor& pass, ParallelRenderCommandEncoder* parent)
    : CommandEncoder(buffer, "render"), m_Pass(pass), m_Parent(parent)
{
    m_IsChild = parent != nullptr;
    const Size target = PassSize(pass);
    // Until told otherwise, a pass draws to its whole target with the full depth range of 0 to 1.
    EditState().viewport = {0, 0, double(target.width), double(target.height), 0, 1};
    EditState().scissor = {0, 0, target.width, target.height};
    if (!m_IsChild)
    {
        // Queued in the constructor, so the loads stand before anything that can be encoded here.
        // The step keeps a copy of the pass and with it references to the attachments.
        buffer->AddStep([b = buffer, pass] { RunLoads(*b, pass, &LogThunk); });
        m_Vertex.Attach(&buffer->m_Changes, &buffer->m_ChangeObjects, BindingChange::kVertex, buffer);
        m_Fragment.Attach(&buffer->m_Changes, &buffer->m_ChangeObjects, BindingChange::kFragment, buffer);
        // Logs a reset, since all encoders of a buffer write to one change list. Without it, a
        // pass would inherit what the previous encoder had bound.
        buffer->BeginChanges();
    }
    else
    {
        // Each part logs to lists of its own, so threads encoding different parts do not share
        // one. No holder is given, as the buffer's list of retained objects has no lock; textures
        // are then logged as counted references.
        m_Vertex.Attach(&m_ChildChanges, &m_ChildObjects, BindingChange::kVertex);
        m_Fragment.Attach(&m_ChildChanges, &m_ChildObjects, BindingChange::kFragment);
    }
}

bool RenderCommandEncoder::OnEnd()
{
    // Ends in any case: the inline setters and draw refuse from now on.
    m_OpenSlots = 0;
    // Cleared so that the next indexed draw cannot be matched with the one before and goes through
    // the full check, which reports the ended encoder.
    m_SteadyIndexBuffer = nullptr;
    if (m_IsChild)
    {
        m_Buffer->device()->LogCall("endEncoding render (parallel part)");
        return true;
    }
    if (std::string which = UnknownStore(m_Pass); !which.empty())
        // Ends anyway (as don't-care), so the command buffer stays usable.
        m_Buffer->device()->ReportError("endEncoding: " + which + " still has an unknown store action");
    // The pass is copied now and not in the constructor, because the store actions may have been
    // filled in since then.
    AddStep([b = m_Buffer, pass = m_Pass] { RunStores(*b, pass, &LogThunk); });
    return true;
}

// Accepts a pipeline only if it fits the pass's attachments; after an error the pipeline set
// before stays in force. A nil pipeline is ignored.
void RenderCommandEncoder::SetRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state)
{
    if (!Usable("setRenderPipelineState") || state == nullptr)
        return;
    const RenderPipelineDescriptor& d = state->desc;
    for (size_t i = 0; i < m_Pass.colorAttachments.size(); ++i)
    {
        const Texture* t = m_Pass.colorAttachments[i].texture.get();
        const PixelFormat passFormat = t != nullptr ? t->pixelFormat() : kPixelFormatInvalid;
        // Empty slots are compared too: where the pass has no texture, the pipeline must name the
        // invalid format, and the other way round.
        if (passFormat != d.colorAttachments[i].pixelFormat)
        {
            m_Buffer->device()->ReportError("setRenderPipelineState: pipeline \"" + d.label + "\" colour attachment " + std::to_string(i) + " format " +
                                            std::to_string(d.colorAttachments[i].pixelFormat) + " differs from the pass's " + std::to_string(passFormat));
            return;
        }
        if (t != nullptr && std::max(1, t->desc.sampleCount) != d.sampleCount)
        {
            m_Buffer->device()->ReportError("setRenderPipelineState: pipeline \"" + d.label + "\" sample count differs from the pass's");
            return;
        }
    }
    const Texture* depth = m_Pass.depthAttachment.texture.get();
    const PixelFormat depthFormat = depth != nullptr ? depth->pixelFormat() : kPixelFormatInvalid;
    if (depthFormat != d.depthAttachmentPixelFormat)
    {
        m_Buffer->device()->ReportError("setRenderPipelineState: pipeline \"" + d.label + "\" depth format differs from the pass's");
        return;
    }
    EditState().renderPipeline = state;
}

// The state setters write through EditState and not to m_State directly. Draws share one copy of
// the state until it is renewed, so a change made behind its back would not reach them.
void RenderCommandEncoder::SetDepthStencilState(const std::shared_ptr<DepthStencilState>& state)
{
    if (Usable("setDepthStencilState"))
        EditState().depthStencil = state;
}
void RenderCommandEncoder::SetStencilReferenceValue(uint32_t value)
{
    if (Usable("setStencilReferenceValue"))
        EditState().stencilReference = value;
}
void RenderCommandEncoder::SetViewport(double x, double y, double width, double height, double znear, double zfar)
{
    if (Usable("setViewport"))
        EditState().viewport = {x, y, width, height, znear, zfar};
}
void RenderCommandEncoder::SetScissorRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (!Usable("setScissorRect"))
        return;
    const Size target = PassSize(m_Pass);
    // Added in 64 bits, since 32 bits could wrap: x 4294967295 with width 2 would come out as 1
    // and pass. A rectangle that touches the edge is allowed, for example x 100 and width 156 on a
    // target 256 wide.
    if (uint64_t(x) + width > target.width || uint64_t(y) + height > target.height)
    {
        m_Buffer->device()->ReportError("setScissorRect: (" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                                        std::to_string(height) + ") lies outside the " + std::to_string(target.width) + "x" +
                                        std::to_string(target.height) + " render target");
        return;
    }
    EditState().scissor = {x, y, width, height};
    // Tells a rectangle set by the caller from the default one, even when both cover the whole
    // target.
    EditState().scissorSet = true;
}
void RenderCommandEncoder::SetCullMode(uint32_t mode)
{
    if (Usable("setCullMode"))
        EditState().cullMode = mode;
}
void RenderCommandEncoder::SetFrontFacingWinding(uint32_t winding)
{
    if (Usable("setFrontFacingWinding"))
        EditState().frontFacing = winding;
}
void RenderCommandEncoder::SetTriangleFillMode(uint32_t mode)
{
    if (Usable("setTriangleFillMode"))
        EditState().fillMode = mode;
}
void RenderCommandEncoder::SetDepthClipMode(uint32_t mode)
{
    if (Usable("setDepthClipMode"))
        EditState().depthClipMode = mode;
}
void RenderCommandEncoder::SetDepthBias(float bias, float slopeScale, float clamp)
{
    if (!Usable("setDepthBias"))
        return;
    // The three values are always set together, so none is left over from an earlier call.
    EditState().depthBias = bias;
    EditState().slopeScale = slopeScale;
    EditState().depthBiasClamp = clamp;
}

namespace
{
    // limit is exclusive: with 31, indices 0 to 30 pass and the message says 0-30. The device is
    // used only on failure.
    bool CheckIndex(Device* device, int index, int limit, const char* what)
    {
        if (index >= 0 && index < limit)
            return true;
        device->ReportError(std::string(what) + ": index " + std::to_string(index) + " outside 0-" + std::to_string(limit - 1));
        return false;
    }
    void BindBuffer(Device* device, StageBindings& stage, const std::shared_ptr<Buffer>& buffer, size_t offset, int index, const char* what)
    {
        if (!CheckIndex(device, index, 31, what))
            return;
        // The binding a draw path sets again before every draw: a compare
        // only (it was checked when it was first bound).
        if (stage.IsBound(index, buffer.get(), offset))
            return;
        // An offset equal to the length is still accepted; it points at the end and leaves nothing
        // to read. For a nil buffer the offset is not checked.
        if (buffer != nullptr && offset > buffer->length())
        {
            device->ReportError(std::string(what) + ": offset " + std::to_string(offset) + " beyond the buffer's " + std::to_string(buffer->length()) + " bytes");
            return;
        }
        stage.SetBuffer(index, buffer, offset);
    }
    // Binds a run of slots one by one through BindBuffer. If a single offset is refused, that slot
    // keeps its old binding and the others are still set.
    void BindBuffers(Device* device, StageBindings& stage, const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count,
                     const char* what)
    {
        // The range is tested as a whole before anything is bound: first 28 with count 3 just
        // fits, count 4 binds nothing.
        if (buffers == nullptr || offsets == nullptr || count <= 0 || first < 0 || first + count > 31)
        {
            device->ReportError(std::string(what) + ": range " + std::to_string(first) + "+" + std::to_string(count) + " outside the 31 slots");
            return;
        }
        for (int i = 0; i < count; ++i)
            BindBuffer(device, stage, buffers[i], offsets[i], first + i, what);
    }
    // Moves the offset of whatever buffer is bound, without naming the buffer again. The stage
    // refuses when the slot has no buffer or the offset lies beyond it, and the binding then stays
    // as it was.
    void BindOffset(Device* device, StageBindings& stage, size_t offset, int index, const char* what)
    {
        if (!CheckIndex(device, index, 31, what))
            return;
        if (!stage.TrySetOffset(index, offset))
            device->ReportError(std::string(what) + ": no buffer at index " + std::to_string(index) + " or offset beyond it");
    }
    void BindBytes(Device* device, StageBindings& stage, const void* bytes, size_t length, int index, const char* what)
    {
        if (!CheckIndex(device, index, 31, what))
            return;
        // Inline bytes are meant for small constants, hence the limit of 4096; anything larger has
        // to go through a buffer. Empty data is refused, because an empty list in a slot means
        // that no bytes are bound there.
        if (bytes == nullptr || length == 0 || length > 4096)
        {
            device->ReportError(std::string(what) + ": inline bytes must be 1 to 4096 bytes");
            return;
        }
        stage.SetBytes(index, bytes, length);
    }
    // Neither this nor BindSampler checks the index: they have no device to report to, so callers
    // run CheckIndex first.
    void BindTexture(StageBindings& stage, const std::shared_ptr<Texture>& texture, int index) { stage.SetTexture(index, texture); }
    void BindSampler(StageBindings& stage, const std::shared_ptr<SamplerState>& sampler, int index) { stage.SetSampler(index, sampler); }
} // namespace

// The stage setters all follow this pattern: Usable reports an ended encoder, then the shared
// helper does the checks for the given stage. The last argument is the name that appears in error
// messages.
void RenderCommandEncoder::BindVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index)
{
    if (Usable("setVertexBuffer"))
        BindBuffer(m_Buffer->device(), m_Vertex, buffer, offset, index, "setVertexBuffer");
}
void RenderCommandEncoder::BindVertexBufferOffset(size_t offset, int index)
{
    if (Usable("setVertexBufferOffset"))
        BindOffset(m_Buffer->device(), m_Vertex, offset, index, "setVertexBufferOffset");
}
void RenderCommandEncoder::SetVertexBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count)
{
    if (Usable("setVertexBuffers"))
        BindBuffers(m_Buffer->device(), m_Vertex, buffers, offsets, first, count, "setVertexBuffers");
}
void RenderCommandEncoder::SetVertexBytes(const void* bytes, size_t length, int index)
{
    if (Usable("setVertexBytes"))
        BindBytes(m_Buffer->device(), m_Vertex, bytes, length, index, "setVertexBytes");
}
void RenderCommandEncoder::SetFragmentBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index)
{
    if (Usable("setFragmentBuffer"))
        BindBuffer(m_Buffer->device(), m_Fragment, buffer, offset, index, "setFragmentBuffer");
}
void RenderCommandEncoder::BindFragmentBufferOffset(size_t offset, int index)
{
    if (Usable("setFragmentBufferOffset"))
        BindOffset(m_Buffer->device(), m_Fragment, offset, index, "setFragmentBufferOffset");
}
void RenderCommandEncoder::SetFragmentBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count)
{
    if (Usable("setFragmentBuffers"))
        BindBuffers(m_Buffer->device(), m_Fragment, buffers, offsets, first, count, "setFragmentBuffers");
}
void RenderCommandEncoder::SetFragmentBytes(const void* bytes, size_t length, int index)
{
    if (Usable("setFragmentBytes"))
        BindBytes(m_Buffer->device(), m_Fragment, bytes, length, index, "setFragmentBytes");
}
void RenderCommandEncoder::BindVertexTexture(const std::shared_ptr<Texture>& texture, int index)
{
    if (Usable("setVertexTexture") && CheckIndex(m_Buffer->device(), index, 31, "setVertexTexture"))
        BindTexture(m_Vertex, texture, index);
}
void RenderCommandEncoder::BindFragmentTexture(const std::shared_ptr<Texture>& texture, int index)
{
    if (Usable("setFragmentTexture") && CheckIndex(m_Buffer->device(), index, 31, "setFragmentTexture"))
        BindTexture(m_Fragment, texture, index);
}
// Samplers have 16 slots per stage, against 31 for buffers and textures.
void RenderCommandEncoder::SetVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, int index)
{
    if (Usable("setVertexSamplerState") && CheckIndex(m_Buffer->device(), index, 16, "setVertexSamplerState"))
        BindSampler(m_Vertex, sampler, index);
}
void RenderCommandEncoder::SetFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, int index)
{
    if (Usable("setFragmentSamplerState") && CheckIndex(m_Buffer->device(), index, 16, "setFragmentSamplerState"))
        BindSampler(m_Fragment, sampler, index);
}
// Returns true only for an encoder that is still open and has a pipeline, and reports the first of
// the two that fails.
bool RenderCommandEncoder::ReportDrawState(const char* what)
{
    if (!Usable(what))
        return false;
    if (m_State.renderPipeline == nullptr)
    {
        m_Buffer->device()->ReportError(std::string(what) + ": no render pipeline state set");
        return false;
    }
    return true;
}

// Copies the state for a record that stands on its own. For a part of a parallel pass the bindings
// are replayed right here, from its own lists; for other encoders the stages stay empty and are
// filled on the GPU thread.
RecordedWork RenderCommandEncoder::Snapshot()
{
    RecordedWork w = m_State;
    if (m_IsChild)
    {
        // Replays everything logged so far. The replay remembers its place, so the next draw of
        // this part handles only what was bound in between.
        m_ChildReplay.Advance(m_ChildChanges, m_ChildObjects, m_ChildChanges.size());
        w.vertex = m_ChildReplay.Take(BindingChange::kVertex);
        w.fragment = m_ChildReplay.Take(BindingChange::kFragment);
    }
    return w;
}

// Makes a new immutable copy of the state for the coming draws. Records that hold the previous
// copy keep it alive and unchanged, so a thousand draws with one state need one copy.
const std::shared_ptr<const RecordedWork>& RenderCommandEncoder::RenewSharedState()
{
    {
        auto state = std::make_shared<RecordedWork>(m_State);
        state->encoderLabel = label;
        // Remembers the label's change count along with the copied text, so a rename can be
        // noticed without comparing strings.
        m_SharedLabelChanges = label.changes();
        m_SharedState = std::move(state);
        m_StateChanged = false;
        // The new copy has not been put in a record yet; the next draw must carry it, or the GPU
        // thread would go on with the old state.
        m_StateRecorded = false;
    }
    return m_SharedState;
}

namespace
{
    // Copies a draw's own parameters into a full record. A field added to PendingRecord::Draw has
    // to be added here as well, since both parallel parts and RunRecorded get their values through
    // this function.
    void SetDrawFields(RecordedWork& work, const PendingRecord::Draw& draw)
    {
        work.kind = draw.kind;
        work.primitive = draw.primitive;
        work.vertexStart = draw.vertexStart;
        work.vertexCount = draw.vertexCount;
        work.instanceCount = draw.instanceCount;
        work.baseInstance = draw.baseInstance;
        work.indexCount = draw.indexCount;
        work.indexType = draw.indexType;
        work.indexOffset = draw.indexOffset;
        work.indexBuffer = draw.indexBuffer;
    }
} // namespace

template<class Fill>
void RenderCommandEncoder::RecordDraw(const Fill& fill)
{
    // A part builds its full record at once, because its steps do not use the buffer's pending
    // records. This costs a copy of the state per draw.
    if (m_IsChild)
    {
        RecordedWork work = Snapshot();
        PendingRecord::Draw draw;
        fill(draw);
        SetDrawFields(work, draw);
        RecordWork(std::move(work));
        return;
    }
    PendingRecord& record = NewPendingRecord();
    // Has to be fetched before m_StateRecorded is read, because renewing the state clears that
    // flag.
    const std::shared_ptr<const RecordedWork>& state = SharedState();
    // Only the first draw after a state change holds the state; the draws
    // after it share what the command buffer keeps from that one.
    if (!m_StateRecorded)
    {
        record.state = state;
        m_StateRecorded = true;
    }
    // The record is empty (new or emptied when it last ran): the draw sets
    // its own fields only.
    PendingRecord::Draw& draw = record.draw;
    fill(draw);
    // The index buffer the previous indexed draw of this encoder holds is
    // not referenced again.
    if (draw.indexBuffer != nullptr)
    {
        // Of three indexed draws with the same buffer, the first holds the reference and the next
        // two only set the flag. RunRecorded then uses the buffer it saw last, which works because
        // the draws run in recording order.
        if (draw.indexBuffer.get() == m_RecordedIndexBuffer)
        {
            draw.indexBuffer.reset();
            draw.sameIndexBuffer = true;
        }
        else
        {
            // A plain pointer is enough, as the record that holds the reference stays alive until
            // the buffer has executed, so the address cannot be taken by another buffer in the
            // meantime.
            m_RecordedIndexBuffer = draw.indexBuffer.get();
            m_RecordedIndexLength = draw.indexBuffer->length();
        }
    }
    // Ties the draw to the bindings made before it: the replay goes exactly this far before it
    // takes the stages for this draw.
    record.changesEnd = m_Buffer->m_Changes.size();
    QueuePendingRecord();
    // Until the state changes, the next indexed draw of this index buffer
    // is the inline one.
    m_SteadyIndexBuffer = m_RecordedIndexBuffer;
}

void RenderCommandEncoder::DrawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount, uint32_t baseInstance)
{
    if (!CheckDrawState("drawPrimitives"))
        return;
    RecordDraw([&](PendingRecord::Draw& d) {
        d.kind = RecordedWork::kDraw;
        d.primitive = type;
        d.vertexStart = vertexStart;
        d.vertexCount = vertexCount;
        d.instanceCount = instanceCount;
        d.baseInstance = baseInstance;
    });
}

void RenderCommandEncoder::RecordIndexedDraw(PrimitiveType type, uint32_t indexCount, uint32_t indexType, const std::shared_ptr<Buffer>& indexBuffer,
                                             size_t indexOffset, uint32_t instanceCount)
{
    if (!CheckDrawState("drawIndexedPrimitives"))
        return;
    // Checked while encoding, when the caller can still be told; nothing on the GPU thread looks
    // at the index range again.
    if (indexBuffer == nullptr || !IndicesFit(indexBuffer->length(), indexType, indexOffset, indexCount))
    {
        m_Buffer->device()->ReportError("drawIndexedPrimitives: the indices lie outside the index buffer or are misaligned");
        return;
    }
    RecordDraw([&](PendingRecord::Draw& d) {
        FillIndexedDraw(d, type, indexCount, indexType, indexOffset, instanceCount);
        // The buffer the last indexed draw holds is not referenced again
        // (RecordDraw); a part of a parallel pass records whole.
        if (m_IsChild || indexBuffer.get() != m_RecordedIndexBuffer)
            d.indexBuffer = indexBuffer;
        else
            d.sameIndexBuffer = true;
    });
}

// Sets an action that was left unknown when the pass was made. It goes into m_Pass, which OnEnd
// copies for the store step, so it has to be called before endEncoding.
void RenderCommandEncoder::SetColorStoreAction(StoreAction action, int index)
{
    if (!Usable("setColorStoreAction") || !CheckIndex(m_Buffer->device(), index, 8, "setColorStoreAction"))
        return;
    if (m_IsChild)
    {
        m_Buffer->device()->ReportError("setColorStoreAction: set the store actions of a parallel pass on the parallel encoder");
        return;
    }
    // An action can be decided only once; a second call finds it known and is refused.
    if (m_Pass.colorAttachments[index].storeAction != kStoreActionUnknown)
    {
        m_Buffer->device()->ReportError("setColorStoreAction: colour attachment " + std::to_string(index) + " store action is already known");
        return;
    }
    m_Pass.colorAttachments[index].storeAction = action;
}
void RenderCommandEncoder::SetDepthStoreAction(StoreAction action)
{
    if (!Usable("setDepthStoreAction"))
        return;
    // A part of a parallel pass is refused like a known action, because its copy of the pass is
    // never used for stores.
    if (m_IsChild || m_Pass.depthAttachment.storeAction != kStoreActionUnknown)
    {
        m_Buffer->device()->ReportError("setDepthStoreAction: the depth store action is already known");
        return;
    }
    m_Pass.depthAttachment.storeAction = action;
}
void RenderCommandEncoder::SetStencilStoreAction(StoreAction action)
{
    if (!Usable("setStencilStoreAction"))
        return;
    if (m_IsChild || m_Pass.stencilAttachment.storeAction != kStoreActionUnknown)
    {
        m_Buffer->device()->ReportError("setStencilStoreAction: the stencil store action is already known");
        return;
    }
    m_Pass.stencilAttachment.storeAction = action;
}

// ---- parallel passes -------------------------------------------------------------------

ParallelRenderCommandEncoder::ParallelRenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor& pass)
    : CommandEncoder(buffer, "parallel render"), m_Pass(pass)
{
    // The loads are queued once, here, ahead of the steps of all the parts, which arrive only when
    // this encoder ends.
    buffer->AddStep([b = buffer, pass] { RunLoads(*b, pass, &LogThunk); });
}

std::shared_ptr<RenderCommandEncoder> ParallelRenderCommandEncoder::RenderCommandEncoder()
{
    if (!Usable("renderCommandEncoder"))
        return nullptr;
    // The mtl:: prefix is needed because inside this class the plain name means this method. The
    // part gets a copy of the pass for its own checks.
    auto child = std::make_shared<mtl::RenderCommandEncoder>(m_Buffer, m_Pass, this);
    m_Children.push_back(child);
    m_Buffer->device()->LogCall("renderEncoder (parallel part)");
    return child;
}

// Refuses while a part is still open and so leaves this encoder open as well; the caller can end
// the part and try again.
bool ParallelRenderCommandEncoder::OnEnd()
{
    for (const std::shared_ptr<mtl::RenderCommandEncoder>& child : m_Children)
        if (!child->ended())
        {
            m_Buffer->device()->ReportError("endEncoding: a render encoder of parallel encoder \"" + label + "\" is still open");
            return false;
        }
    if (std::string which = UnknownStore(m_Pass); !which.empty())
        m_Buffer->device()->ReportError("endEncoding: " + which + " still has an unknown store action");
    // The parts run in the order they were made, whatever the order of encoding.
    for (const std::shared_ptr<mtl::RenderCommandEncoder>& child : m_Children)
        for (std::function<void()>& step : child->m_ChildSteps)
            m_Buffer->AddStep(std::move(step));
    // The moved steps refer to the command buffer and not to the parts, so the parts may be
    // released here. Callers that still hold one have an ended encoder.
    m_Children.clear();
    // Queued after the steps of all the parts, so the stores see the finished attachments.
    m_Buffer->AddStep([b = m_Buffer, pass = m_Pass] { RunStores(*b, pass, &LogThunk); });
    return true;
}

void ParallelRenderCommandEncoder::SetColorStoreAction(StoreAction action, int index)
{
    if (!Usable("setColorStoreAction") || !CheckIndex(m_Buffer->device(), index, 8, "setColorStoreAction"))
        return;
    // The parallel encoder decides the store actions for the whole pass; parts that were already
    // made keep their older copy, which has no effect on the stores.
    if (m_Pass.colorAttachments[index].storeAction != kStoreActionUnknown)
    {
        m_Buffer->device()->ReportError("setColorStoreAction: colour attachment " + std::to_string(index) + " store action is already known");
        return;
    }
    m_Pass.colorAttachments[index].storeAction = action;
}
void ParallelRenderCommandEncoder::SetDepthStoreAction(StoreAction action)
{
    if (!Usable("setDepthStoreAction"))
        return;
    if (m_Pass.depthAttachment.storeAction != kStoreActionUnknown)
    {
        m_Buffer->device()->ReportError("setDepthStoreAction: the depth store action is already known");
        return;
    }
    m_Pass.depthAttachment.storeAction = action;
}
void ParallelRenderCommandEncoder::SetStencilStoreAction(StoreAction action)
{
    if (!Usable("setStencilStoreAction"))
        return;
    if (m_Pass.stencilAttachment.storeAction != kStoreActionUnknown)
    {
        m_Buffer->device()->ReportError("setStencilStoreAction: the stencil store action is already known");
        return;
    }
    m_Pass.stencilAttachment.storeAction = action;
}

// ---- compute ----------------------------------------------------------------------------

void ComputeCommandEncoder::SetComputePipelineState(const std::shared_ptr<ComputePipelineState>& state)
{
    if (Usable("setComputePipelineState"))
        m_State.computePipeline = state;
}
void ComputeCommandEncoder::SetBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, int index)
{
    if (Usable("setBuffer"))
        BindBuffer(m_Buffer->device(), m_Compute, buffer, offset, index, "setBuffer");
}
void ComputeCommandEncoder::SetBufferOffset(size_t offset, int index)
{
    if (Usable("setBufferOffset"))
        BindOffset(m_Buffer->device(), m_Compute, offset, index, "setBufferOffset");
}
void ComputeCommandEncoder::SetBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, int first, int count)
{
    if (Usable("setBuffers"))
        BindBuffers(m_Buffer->device(), m_Compute, buffers, offsets, first, count, "setBuffers");
}
void ComputeCommandEncoder::SetBytes(const void* bytes, size_t length, int index)
{
    if (Usable("setBytes"))
        BindBytes(m_Buffer->device(), m_Compute, bytes, length, index, "setBytes");
}
void ComputeCommandEncoder::SetTexture(const std::shared_ptr<Texture>& texture, int index)
{
    if (Usable("setTexture") && CheckIndex(m_Buffer->device(), index, 31, "setTexture"))
        BindTexture(m_Compute, texture, index);
}
void ComputeCommandEncoder::SetSamplerState(const std::shared_ptr<SamplerState>& sampler, int index)
{
    if (Usable("setSamplerState") && CheckIndex(m_Buffer->device(), index, 16, "setSamplerState"))
        BindSampler(m_Compute, sampler, index);
}
void ComputeCommandEncoder::DispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup)
{
    if (!CheckDispatch("dispatchThreadgroups", threadsPerThreadgroup))
        return;
    // Takes only the pipeline and the other state. The bound buffers and textures are added by
    // FillStages when the record runs, up to the changes logged before this dispatch.
    RecordedWork w = Snapshot();
    w.kind = RecordedWork::kDispatch;
    w.threadgroups = threadgroups;
    w.threadsPerThreadgroup = threadsPerThreadgroup;
    RecordWork(std::move(w));
}

// ---- blits ------------------------------------------------------------------------------

namespace
{
    // The level is tested before its sizes are asked for, and the sums are made in 64 bits so that
    // they cannot wrap. An empty region does not fit, and the copy functions rely on that when
    // they subtract 1 from a height or depth.
    bool TextureRegionFits(const Texture& t, int slice, int level, Origin o, Size s)
    {
        return level >= 0 && level < t.levelCount() && slice >= 0 && slice < t.sliceCount() && s.width > 0 && s.height > 0 && s.depth > 0 &&
               uint64_t(o.x) + s.width <= uint64_t(t.width(level)) && uint64_t(o.y) + s.height <= uint64_t(t.height(level)) &&
               uint64_t(o.z) + s.depth <= uint64_t(t.depth(level));
    }
    // Returns 0 for unknown and block-compressed formats. Callers refuse 0, so the row arithmetic
    // of the copies always works with whole pixels.
    size_t PixelBytes(const Texture& t)
    {
        const PixelFormatInfo* info = GetPixelFormatInfo(t.pixelFormat());
        return info != nullptr && info->blockWidth == 1 ? info->bytesPerPixel : 0;
    }
} // namespace

void BlitCommandEncoder::CopyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset, const std::shared_ptr<Buffer>& destination,
                                        size_t destinationOffset, size_t size)
{
    if (!Usable("copyFromBuffer:toBuffer"))
        return;
    if (source == nullptr || destination == nullptr || !RangeFits(sourceOffset, size, source->length()) ||
        !RangeFits(destinationOffset, size, destination->length()))
    {
        m_Buffer->device()->ReportError("copyFromBuffer:toBuffer: range outside a buffer");
        return;
    }
    AddStep([b = m_Buffer, source, sourceOffset, destination, destinationOffset, size] {
        // memmove, because source and destination may be the same buffer with overlapping ranges.
        // The contents are read when the step runs, so they include what earlier steps wrote.
        std::memmove(destination->gpuBytes().data() + destinationOffset, source->gpuBytes().data() + sourceOffset, size);
        b->LogLine("copy buffer " + std::to_string(size) + " bytes");
    });
}

void BlitCommandEncoder::CopyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset, size_t sourceBytesPerRow, size_t sourceBytesPerImage,
                                        Size sourceSize, const std::shared_ptr<Texture>& destination, int destinationSlice, int destinationLevel,
                                        Origin destinationOrigin)
{
    if (!Usable("copyFromBuffer:toTexture"))
        return;
    const size_t bpp = destination != nullptr ? PixelBytes(*destination) : 0;
    // The last row needs only its own pixels, not a full pitch. A region 16 by 4 with 4 bytes per
    // pixel and 256 bytes per row ends at 3 * 256 + 64 = 832, not 1024. The order of the tests
    // matters: null and empty regions are ruled out before the arithmetic uses them.
    if (source == nullptr || destination == nullptr || bpp == 0 || destination->IsMultisample() ||
        !TextureRegionFits(*destination, destinationSlice, destinationLevel, destinationOrigin, sourceSize) ||
        sourceBytesPerRow < sourceSize.width * bpp || (sourceSize.depth > 1 && sourceBytesPerImage < sourceBytesPerRow * sourceSize.height) ||
        sourceOffset + (sourceSize.depth - 1) * sourceBytesPerImage + (sourceSize.height - 1) * sourceBytesPerRow + sourceSize.width * bpp > source->length())
    {
        m_Buffer->device()->ReportError("copyFromBuffer:toTexture: region outside the buffer or texture " + Describe(destination.get()));
        return;
    }
    AddStep([b = m_Buffer, source, sourceOffset, sourceBytesPerRow, sourceBytesPerImage, sourceSize, destination, destinationSlice, destinationLevel,
             destinationOrigin, bpp] {
        std::vector<uint8_t>& image = destination->Image(destinationLevel, destinationSlice);
        const size_t pitch = destination->BytesPerRow(destinationLevel), plane = pitch * size_t(destination->height(destinationLevel));
        // Copied row by row, because the buffer's pitch may be larger than the texture's. The
        // bytes between rows in the buffer are skipped.
        for (uint32_t z = 0; z < sourceSize.depth; ++z)
            for (uint32_t y = 0; y < sourceSize.height; ++y)
                std::memcpy(image.data() + (destinationOrigin.z + z) * plane + (destinationOrigin.y + y) * pitch + destinationOrigin.x * bpp,
                            source->gpuBytes().data() + sourceOffset + z * sourceBytesPerImage + y * sourceBytesPerRow, sourceSize.width * bpp);
        b->LogLine("copy buffer to texture " + Describe(destination.get()));
    });
}

void BlitCommandEncoder::CopyFromTexture(const std::shared_ptr<Texture>& source, int sourceSlice, int sourceLevel, Origin sourceOrigin, Size sourceSize,
                                         const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t destinationBytesPerRow,
                                         size_t destinationBytesPerImage)
{
    if (!Usable("copyFromTexture:toBuffer"))
        return;
    const size_t bpp = source != nullptr ? PixelBytes(*source) : 0;
    // The same rules as for the copy from a buffer, with the roles exchanged; here the padding
    // between rows of the destination buffer is left untouched.
    if (source == nullptr || destination == nullptr || bpp == 0 || source->IsMultisample() ||
        !TextureRegionFits(*source, sourceSlice, sourceLevel, sourceOrigin, sourceSize) || destinationBytesPerRow < sourceSize.width * bpp ||
        (sourceSize.depth > 1 && destinationBytesPerImage < destinationBytesPerRow * sourceSize.height) ||
        destinationOffset + (sourceSize.depth - 1) * destinationBytesPerImage + (sourceSize.height - 1) * destinationBytesPerRow + sourceSize.width * bpp >
            destination->length())
    {
        m_Buffer->device()->ReportError("copyFromTexture:toBuffer: region outside the texture " + Describe(source.get()) + " or the buffer");
        return;
    }
    AddStep([b = m_Buffer, source, sourceSlice, sourceLevel, sourceOrigin, sourceSize, destination, destinationOffset, destinationBytesPerRow,
             destinationBytesPerImage, bpp] {
        const std::vector<uint8_t>& image = source->Image(sourceLevel, sourceSlice);
        const size_t pitch = source->BytesPerRow(sourceLevel), plane = pitch * size_t(source->height(sourceLevel));
        for (uint32_t z = 0; z < sourceSize.depth; ++z)
            for (uint32_t y = 0; y < sourceSize.height; ++y)
                std::memcpy(destination->gpuBytes().data() + destinationOffset + z * destinationBytesPerImage + y * destinationBytesPerRow,
                            image.data() + (sourceOrigin.z + z) * plane + (sourceOrigin.y + y) * pitch + sourceOrigin.x * bpp, sourceSize.width * bpp);
        b->LogLine("copy texture " + Describe(source.get()) + " to buffer");
    });
}

void BlitCommandEncoder::CopyFromTexture(const std::shared_ptr<Texture>& source, int sourceSlice, int sourceLevel, Origin sourceOrigin, Size sourceSize,
                                         const std::shared_ptr<Texture>& destination, int destinationSlice, int destinationLevel, Origin destinationOrigin)
{
    if (!Usable("copyFromTexture:toTexture"))
        return;
    const size_t bpp = source != nullptr ? PixelBytes(*source) : 0;
    // The formats may differ as long as their pixels are equally large, since the bytes are copied
    // without conversion. Sample counts must match because whole pixels with all their samples are
    // moved.
    if (source == nullptr || destination == nullptr || bpp == 0 || PixelBytes(*destination) != bpp ||
        source->desc.sampleCount != destination->desc.sampleCount || !TextureRegionFits(*source, sourceSlice, sourceLevel, sourceOrigin, sourceSize) ||
        !TextureRegionFits(*destination, destinationSlice, destinationLevel, destinationOrigin, sourceSize))
    {
        m_Buffer->device()->ReportError("copyFromTexture:toTexture: " + Describe(source.get()) + " to " + Describe(destination.get()) +
                                        ": region outside a texture, or pixel sizes or sample counts differ");
        return;
    }
    AddStep([b = m_Buffer, source, sourceSlice, sourceLevel, sourceOrigin, sourceSize, destination, destinationSlice, destinationLevel, destinationOrigin,
             bpp] {
        // Size of a pixel with all its samples: 4 bytes with 4 samples make 16, so x 3 starts 48
        // bytes into the row.
        const size_t samples = size_t(std::max(1, source->desc.sampleCount)), px = bpp * samples;
        const std::vector<uint8_t> from = source->Image(sourceLevel, sourceSlice); // copy: source and destination may be one image
        std::vector<uint8_t>& to = destination->Image(destinationLevel, destinationSlice);
        const size_t sp = source->BytesPerRow(sourceLevel), splane = sp * size_t(source->height(sourceLevel));
        const size_t dp = destination->BytesPerRow(destinationLevel), dplane = dp * size_t(destination->height(destinationLevel));
        for (uint32_t z = 0; z < sourceSize.depth; ++z)
            for (uint32_t y = 0; y < sourceSize.height; ++y)
                std::memcpy(to.data() + (destinationOrigin.z + z) * dplane + (destinationOrigin.y + y) * dp + destinationOrigin.x * px,
                            from.data() + (sourceOrigin.z + z) * splane + (sourceOrigin.y + y) * sp + sourceOrigin.x * px, sourceSize.width * px);
        b->LogLine("copy texture " + Describe(source.get()) + " to texture " + Describe(destination.get()));
    });
}

void BlitCommandEncoder::CopyFromTexture(const std::shared_ptr<Texture>& source, int sourceSlice, int sourceLevel, const std::shared_ptr<Texture>& destination,
                                         int destinationSlice, int destinationLevel, int sliceCount, int levelCount)
{
    if (!Usable("copyFromTexture:toTexture"))
        return;
    if (source == nullptr || destination == nullptr || sliceCount < 1 || levelCount < 1 || sourceLevel + levelCount > source->levelCount() ||
        destinationLevel + levelCount > destination->levelCount() || sourceSlice + sliceCount > source->sliceCount() ||
        destinationSlice + sliceCount > destination->sliceCount())
    {
        m_Buffer->device()->ReportError("copyFromTexture:toTexture: levels or slices outside " + Describe(source.get()) + " or " + Describe(destination.get()));
        return;
    }
    // All levels are compared before the first copy is queued, so a mismatch at a deeper level
    // does not leave half of the copies behind.
    for (int l = 0; l < levelCount; ++l)
    {
        if (source->width(sourceLevel + l) != destination->width(destinationLevel + l) || source->height(sourceLevel + l) != destination->height(destinationLevel + l))
        {
            m_Buffer->device()->ReportError("copyFromTexture:toTexture: level sizes of " + Describe(source.get()) + " and " + Describe(destination.get()) + " differ");
            return;
        }
    }
    // Each pair of level and slice becomes a step of its own: 3 levels of 6 slices queue 18
    // copies. The overload called here checks formats, sample counts and depth.
    for (int l = 0; l < levelCount; ++l)
        for (int s = 0; s < sliceCount; ++s)
            CopyFromTexture(source, sourceSlice + s, sourceLevel + l, Origin{},
                            Size{uint32_t(source->width(sourceLevel + l)), uint32_t(source->height(sourceLevel + l)), uint32_t(source->depth(sourceLevel + l))},
                            destination, destinationSlice + s, destinationLevel + l, Origin{});
}

void BlitCommandEncoder::CopyFromTexture(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination)
{
    // Nil is dealt with first, because the call below reads the counts of both textures. Asking
    // Usable inside means that an ended encoder reports only that, and not the nil texture too.
    if (source == nullptr || destination == nullptr)
    {
        if (Usable("copyFromTexture:toTexture"))
            m_Buffer->device()->ReportError("copyFromTexture:toTexture: nil texture");
        return;
    }
    // Copies the levels and slices that both have, counted from 0. With 10 levels against 8, the
    // first 8 are copied.
    CopyFromTexture(source, 0, 0, destination, 0, 0, std::min(source->sliceCount(), destination->sliceCount()),
                    std::min(source->levelCount(), destination->levelCount()));
}

void BlitCommandEncoder::FillBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t length, uint8_t value)
{
    if (!Usable("fillBuffer"))
        return;
    if (buffer == nullptr || offset + length > buffer->length())
    {
        m_Buffer->device()->ReportError("fillBuffer: range outside the buffer");
        return;
    }
    AddStep([b = m_Buffer, buffer, offset, length, value] {
        // The value is a single byte repeated, so only 32-bit patterns of four equal bytes can be
        // made this way.
        std::memset(buffer->gpuBytes().data() + offset, value, length);
        b->LogLine("fill buffer " + std::to_string(length) + " bytes");
    });
}

void BlitCommandEncoder::GenerateMipmaps(const std::shared_ptr<Texture>& texture)
{
    if (!Usable("generateMipmapsForTexture"))
        return;
    const PixelFormatInfo* info = texture != nullptr ? GetPixelFormatInfo(texture->pixelFormat()) : nullptr;
    // The levels are made by averaging decoded colours, so formats that cannot be decoded, as well
    // as depth and stencil, are refused, and so are multisampled textures.
    if (info == nullptr || !CanConvertPixels(*info) || info->depth || info->stencil || texture->IsMultisample())
    {
        m_Buffer->device()->ReportError("generateMipmapsForTexture: texture " + Describe(texture.get()) + " has no filterable colour format");
        return;
    }
    AddStep([b = m_Buffer, texture, info] {
        const size_t bpp = info->bytesPerPixel;
        // Starts at 1, as level 0 is the source. Each level is averaged from the one just before
        // it, so the levels have to be made in ascending order.
        for (int level = 1; level < texture->levelCount(); ++level)
            for (int slice = 0; slice < texture->sliceCount(); ++slice)
            {
                const std::vector<uint8_t>& from = texture->Image(level - 1, slice);
                std::vector<uint8_t>& to = texture->Image(level, slice);
                const int sw = texture->width(level - 1), sh = texture->height(level - 1), sd = texture->depth(level - 1);
                const int w = texture->width(level), h = texture->height(level), d = texture->depth(level);
                for (int z = 0; z < d; ++z)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                        {
                            float sum[4] = {0, 0, 0, 0};
                            int n = 0;
                            for (int dz = 0; dz < 2; ++dz)
                                for (int dy = 0; dy < 2; ++dy)
                                    for (int dx = 0; dx < 2; ++dx)
                                    {
                                        // Each target pixel averages a block of 2 by 2 by 2 source
                                        // pixels, held at the last column, row or plane. With a
                                        // source width of 1, both columns read column 0. A flat
                                        // texture has a depth of 1, so its plane is read twice and
                                        // the average stays the same.
                                        const int sx = std::min(sw - 1, 2 * x + dx), sy = std::min(sh - 1, 2 * y + dy), szz = std::min(sd - 1, 2 * z + dz);
                                        float c[4];
                                        // The position is computed from width and height alone,
                                        // which takes the rows and planes of an image to lie next
                                        // to each other without padding.
                                        DecodePixel(*info, from.data() + ((size_t(szz) * sh + sy) * sw + sx) * bpp, c);
                                        for (int i = 0; i < 4; ++i)
                                            sum[i] += c[i];
                                        ++n;
                                    }
                            for (float& v : sum)
                                v /= float(n);
                            EncodePixel(*info, sum, to.data() + ((size_t(z) * h + y) * w + x) * bpp);
                        }
            }
        b->LogLine("generate mipmaps " + Describe(texture.get()));
    });
}

void BlitCommandEncoder::SynchronizeResource(const std::shared_ptr<Resource>& resource)
{
    // Copies nothing: the step only logs. It still holds the resource, so that it lives until the
    // buffer has run.
    if (Usable("synchronizeResource") && resource != nullptr)
        AddStep([b = m_Buffer, resource] { b->LogLine("synchronize resource"); });
}

void BlitCommandEncoder::OptimizeContentsForGPUAccess(const std::shared_ptr<Texture>& texture)
{
    if (Usable("optimizeContentsForGPUAccess") && texture != nullptr)
        AddStep([b = m_Buffer, texture] { b->LogLine("optimize " + Describe(texture.get())); });
}

// ---- command buffers --------------------------------------------------------------------

namespace
{
    void LogThunk(CommandBuffer& buffer, std::string line);
}

namespace
{
    // The storage of the per-buffer lists that grow with every draw (the
    // GPU thread's steps, the pending records and the binding changes): a
    // completed buffer leaves its emptied lists here and the next buffers
    // start with them, so a frame of draws does not grow its lists again
    // from a few entries, moving every record at each doubling. At most
    // kKept lists of at most kLargest entries each are kept. Taken on the
    // encoding threads, given back on the GPU thread.
    template<class T, size_t kLargest = 4096>
    class SpareLists
    {
    public:
        // Returns an empty list without memory when nothing is kept. A list given back with
        // keepEntries still has its old entries, so its user needs a count of its own.
        static std::vector<T> Take()
        {
            std::lock_guard<std::mutex> lock(Lock());
            std::vector<std::vector<T>>& kept = Kept();
            if (kept.empty())
                return {};
            std::vector<T> list = std::move(kept.back());
            kept.pop_back();
            return list;
        }
        // `keepEntries`: the list's entries are all in their empty state and
        // stay, for the next buffer to reuse (not cleared).
        static void Give(std::vector<T>& list, bool keepEntries = false)
        {
            // Cleared before the lock is taken, so that the destructors of the entries do not run
            // while other threads wait for it.
            if (!keepEntries)
                list.clear();
            // A list without memory is not worth a place, and an unusually large one would tie up
            // its memory for good, so its owner keeps it and frees it later.
            if (list.capacity() == 0 || list.capacity() > kLargest)
                return;
            std::lock_guard<std::mutex> lock(Lock());
            std::vector<std::vector<T>>& kept = Kept();
            if (kept.size() < kKept)
                kept.push_back(std::move(list));
            // The caller's list ends up empty whether its memory was kept or, with all places
            // taken, released.
            list = std::vector<T>();
        }

    private:
        // Counted per entry type and limit: m_ChangeObjects and m_Retained have the same type and
        // limit, so they share four places.
        static constexpr size_t kKept = 4;
        // Never destroyed: a buffer may complete while the process exits.
        static std::mutex& Lock()
        {
            static std::mutex* lock = new std::mutex;
            return *lock;
        }
        static std::vector<std::vector<T>>& Kept()
        {
            static auto* kept = new std::vector<std::vector<T>>;
            return *kept;
        }
    };
    // A draw makes two or three binding changes (offsets, a texture): the
    // change list of a frame of a few thousand draws is kept too.
    constexpr size_t kLargestChangeList = 16384;
} // namespace

// Starts with lists left by completed buffers. m_PendingWork may arrive with empty records in it,
// which is why the records in use are counted separately.
CommandBuffer::CommandBuffer(Device* device, CommandQueue* queue)
    : m_Device(device), m_Queue(queue), m_Serial(CommandEncoder::NextSerial()), m_Steps(SpareLists<std::function<void()>>::Take()),
      m_PendingWork(SpareLists<PendingRecord>::Take()), m_Changes(SpareLists<BindingChange, kLargestChangeList>::Take()),
      m_ChangeObjects(SpareLists<std::shared_ptr<const void>>::Take()), m_Retained(SpareLists<std::shared_ptr<const void>>::Take())
{
}

void CommandBuffer::BeginChanges()
{
    // Like the pending records: a pass's first changes need no doublings.
    if (m_Changes.capacity() == 0)
        m_Changes.reserve(256);
    // The stage in this entry has no meaning, as Apply resets all stages for this kind. It holds
    // no object, so nothing is added to m_ChangeObjects.
    m_Changes.push_back({BindingChange::kVertex, BindingChange::kReset, 0, {0}});
}

// Brings the replay up to the given change and hands all three stages to the record, whichever
// kind of work it is. Must be called in recording order, because the replay cannot go back.
void CommandBuffer::FillStages(RecordedWork& work, size_t changesEnd)
{
    m_Replay.Advance(m_Changes, m_ChangeObjects, changesEnd);
    work.vertex = m_Replay.Take(BindingChange::kVertex);
    work.fragment = m_Replay.Take(BindingChange::kFragment);
    work.compute = m_Replay.Take(BindingChange::kCompute);
}

CommandBuffer::~CommandBuffer() = default;

bool CommandBuffer::HoldTextureAfresh(const std::shared_ptr<Texture>& texture)
{
    // A texture owned some other way cannot give the replay its own
    // reference back (shared_from_this).
    if (texture->weak_from_this().expired())
        return false;
    // Added without looking for an earlier entry; a texture listed twice costs an entry and
    // nothing else.
    m_Retained.push_back(texture);
    // Marks the texture with the serial of the buffer that retained it last. Serials are not
    // reused, so an old mark cannot be mistaken for that of a newer buffer.
    texture->m_HeldBy.store(m_Serial, std::memory_order_relaxed);
    return true;
}

// Lets only one encoder be open at a time, which keeps the steps of different passes from mixing
// in the list. The comparison relies on the status values rising from committed to completed.
bool CommandBuffer::CanOpenEncoder(const char* kind)
{
    if (m_Status.load() >= kStatusCommitted)
    {
        m_Device->ReportError(std::string(kind) + " encoder: command buffer \"" + label + "\" was already committed");
        return false;
    }
    if (m_OpenEncoder != nullptr)
    {
        m_Device->ReportError(std::string(kind) + " encoder: command buffer \"" + label + "\" still has an open " + m_OpenEncoder->m_Kind + " encoder");
        return false;
    }
    return true;
}

std::shared_ptr<RenderCommandEncoder> CommandBuffer::RenderCommandEncoder(const RenderPassDescriptor& pass)
{
    if (!CanOpenEncoder("render"))
        return nullptr;
    // The pass must be checked before the encoder is made, because the constructor already queues
    // the loads and the later steps use the attachments unchecked.
    if (std::string fault = CheckPass(pass); !fault.empty())
    {
        m_Device->ReportError("render encoder: " + fault);
        return nullptr;
    }
    auto encoder = std::make_shared<mtl::RenderCommandEncoder>(this, pass, nullptr);
    // The buffer holds a reference until endEncoding, so a caller that drops its own still blocks
    // the commit instead of losing the encoder without a word.
    m_OpenEncoder = encoder;
    m_Device->LogCall("renderEncoder");
    return encoder;
}

std::shared_ptr<ParallelRenderCommandEncoder> CommandBuffer::ParallelRenderCommandEncoder(const RenderPassDescriptor& pass)
{
    if (!CanOpenEncoder("parallel render"))
        return nullptr;
    if (std::string fault = CheckPass(pass); !fault.empty())
    {
        m_Device->ReportError("parallel render encoder: " + fault);
        return nullptr;
    }
    // Only the parallel encoder becomes the open one; the parts made from it are its own business.
    auto encoder = std::make_shared<mtl::ParallelRenderCommandEncoder>(this, pass);
    m_OpenEncoder = encoder;
    m_Device->LogCall("parallelRenderEncoder");
    return encoder;
}

std::shared_ptr<ComputeCommandEncoder> CommandBuffer::ComputeCommandEncoder()
{
    if (!CanOpenEncoder("compute"))
        return nullptr;
    auto encoder = std::make_shared<mtl::ComputeCommandEncoder>(this);
    m_OpenEncoder = encoder;
    m_Device->LogCall("computeEncoder");
    return encoder;
}

std::shared_ptr<BlitCommandEncoder> CommandBuffer::BlitCommandEncoder()
{
    if (!CanOpenEncoder("blit"))
        return nullptr;
    auto encoder = std::make_shared<mtl::BlitCommandEncoder>(this);
    m_OpenEncoder = encoder;
    m_Device->LogCall("blitEncoder");
    return encoder;
}

void CommandBuffer::AddScheduledHandler(std::function<void(CommandBuffer&)> handler)
{
    // Commit calls the scheduled handlers once and then clears them, so one added later would
    // never be called.
    if (m_Status.load() >= kStatusCommitted)
    {
        m_Device->ReportError("addScheduledHandler: command buffer \"" + label + "\" was already committed");
        return;
    }
    m_ScheduledHandlers.push_back(std::move(handler));
}

void CommandBuffer::AddCompletedHandler(std::function<void(CommandBuffer&)> handler)
{
    // After the commit the GPU thread may be going through this list, which has no lock, so
    // nothing may be added any more.
    if (m_Status.load() >= kStatusCommitted)
    {
        m_Device->ReportError("addCompletedHandler: command buffer \"" + label + "\" was already committed");
        return;
    }
    m_CompletedHandlers.push_back(std::move(handler));
}

void CommandBuffer::PresentDrawable(const std::shared_ptr<Drawable>& drawable, double minimumDuration)
{
    if (drawable == nullptr)
        return;
    if (m_Status.load() >= kStatusCommitted)
    {
        m_Device->ReportError("presentDrawable: command buffer \"" + label + "\" was already committed");
        return;
    }
    drawable->minimumDuration = minimumDuration;
    // Only noted here; the drawable is marked as presented in Commit.
    scheduled.push_back(drawable);
}

void CommandBuffer::Enqueue()
{
    // Only a fresh buffer moves to enqueued. A call after the commit must not set the status back,
    // or waiting threads would miss that it was scheduled.
    if (m_Status.load() == kStatusNotEnqueued)
        m_Status = kStatusEnqueued;
    enqueued = true;
}

void CommandBuffer::Commit()
{
    if (m_Status.load() >= kStatusCommitted)
    {
        m_Device->ReportError("commit: command buffer \"" + label + "\" was already committed");
        return;
    }
    // Committing with an open encoder would let the encoding thread add steps while the GPU thread
    // runs them, so the buffer is refused and can be committed after endEncoding.
    if (m_OpenEncoder != nullptr)
    {
        m_Device->ReportError("commit: command buffer \"" + label + "\" has an open " + std::string(m_OpenEncoder->m_Kind) + " encoder");
        return;
    }
    m_Device->LogCall("commit" + (label.empty() ? std::string() : " " + label));
    committed = true;
    m_Status = kStatusCommitted;
    // One in-order queue: a committed buffer is scheduled at once, and its
    // drawables are presented then.
    m_Status = kStatusScheduled;
    for (const std::shared_ptr<Drawable>& d : scheduled)
    {
        d->presented = true;
        // Kept until the buffer has executed, even if the caller lets go of the drawable now.
        m_Retained.push_back(d);
    }
    // Runs on the committing thread and before Submit, so a scheduled handler has finished before
    // the GPU work of this buffer can start.
    for (std::function<void(CommandBuffer&)>& handler : m_ScheduledHandlers)
        handler(*this);
    m_ScheduledHandlers.clear();
    {
        // The status was changed without this lock. A waiter may have just tested the old status
        // and not be asleep yet; taking the lock once waits until it is, so the notification below
        // reaches it.
        std::lock_guard<std::mutex> lock(m_WaitLock);
    }
    m_Waiters.notify_all();
    // Comes last: from here on the GPU thread may run Execute at any moment, and the lists belong
    // to it. The reference passed on keeps the buffer alive even if the caller drops it.
    m_Device->Submit(shared_from_this());
}

// Blocks until some thread commits the buffer, so calling it before Commit on the only encoding
// thread would never return. Once scheduled, it returns at once.
void CommandBuffer::WaitUntilScheduled()
{
    std::unique_lock<std::mutex> lock(m_WaitLock);
    m_Waiters.wait(lock, [&] { return m_Status.load() >= kStatusScheduled; });
}

void CommandBuffer::WaitUntilCompleted()
{
    // Refused with an error instead of waiting, as nothing would ever complete a buffer that was
    // not submitted.
    if (m_Status.load() < kStatusCommitted)
    {
        m_Device->ReportError("waitUntilCompleted: command buffer \"" + label + "\" was never committed");
        return;
    }
    std::unique_lock<std::mutex> lock(m_WaitLock);
    m_Waiters.wait(lock, [&] { return m_Status.load() >= kStatusCompleted; });
}

void CommandBuffer::PushDebugGroup(const std::string& name)
{
    // Tracks the nesting while encoding, so a pop without a push is reported at the call; the log
    // lines themselves are written when the steps run.
    m_DebugGroups.push_back(name);
    AddStep([this, name] { LogLine("pushDebugGroup " + name); });
}

void CommandBuffer::PopDebugGroup()
{
    if (m_DebugGroups.empty())
    {
        m_Device->ReportError("popDebugGroup: command buffer \"" + label + "\" has no open debug group");
        return;
    }
    m_DebugGroups.pop_back();
    AddStep([this] { LogLine("popDebugGroup"); });
}

// Returns a copy made under the lock, because the GPU thread may be adding lines. Before
// completion it shows only what has run so far.
std::vector<std::string> CommandBuffer::Log() const
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    return m_Log;
}

// Copies the records, which share their snapshots and objects through references. A caller that
// keeps the result therefore keeps those objects alive too.
std::vector<RecordedWork> CommandBuffer::Work() const
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    return m_Work;
}

void CommandBuffer::LogLine(std::string line)
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    m_Log.push_back(std::move(line));
}

// Turns one pending record into a full entry of m_Work, on the GPU thread. Records must come in
// order, as each builds on the replay, the state and the index buffer left by those before it.
void CommandBuffer::RunRecorded(size_t index)
{
    PendingRecord& record = m_PendingWork[index];
    if (record.whole != nullptr)
    {
        // The replay runs before the lock is taken, so readers of the log or work wait only for
        // the append.
        FillStages(*record.whole, record.changesEnd);
        std::lock_guard<std::mutex> lock(m_LogLock);
        m_Work.push_back(std::move(*record.whole));
        record.whole.reset();
        return;
    }
    // The draw's full record is made here, in recording order, off the
    // encoding thread.
    m_Replay.Advance(m_Changes, m_ChangeObjects, record.changesEnd);
    SharedBoundResources vertex = m_Replay.Take(BindingChange::kVertex);
    SharedBoundResources fragment = m_Replay.Take(BindingChange::kFragment);
    // A draw without a state of its own has its encoder's previous draw's.
    if (record.state != nullptr)
        m_LastState = std::move(record.state);
    // Worked out before the index buffer is moved away below, after which the draw could no longer
    // be recognised as indexed.
    const bool indexed = record.draw.indexBuffer != nullptr || record.draw.sameIndexBuffer;
    if (record.draw.indexBuffer != nullptr)
        m_LastIndexBuffer = std::move(record.draw.indexBuffer);
    {
        std::lock_guard<std::mutex> lock(m_LogLock);
        // Starts from a copy of the shared state; the draw's own values go on top. Of two draws
        // with one state, only the first brings it, and the second finds it in m_LastState.
        RecordedWork& work = m_LastState != nullptr ? m_Work.emplace_back(*m_LastState) : m_Work.emplace_back();
        // Also writes the record's index buffer, which is null by now, so the real one must be set
        // after this call.
        SetDrawFields(work, record.draw);
        if (indexed)
            work.indexBuffer = m_LastIndexBuffer;
        work.vertex = std::move(vertex);
        work.fragment = std::move(fragment);
    }
    // What the record held goes with its last user, as before.
    record = PendingRecord();
}

// Runs the whole buffer on the GPU thread: steps, completion, handlers, then release of what was
// held. The clock is passed in and read just before and just after the work.
void CommandBuffer::Execute(double (*clock)(void*), void* clockData)
{
    m_GpuStart = clock(clockData);
    {
        // Each pending record becomes one entry of the work (parallel
        // passes add theirs through their own steps).
        std::lock_guard<std::mutex> lock(m_LogLock);
        m_Work.reserve(m_Work.size() + m_PendingCount);
    }
    // Steps run in the order they were queued, which is what puts a pass's loads before its draws
    // and its stores after them.
    for (std::function<void()>& step : m_Steps)
        step();
    m_GpuEnd = clock(clockData);
    // Set before the handlers run, so a handler that asks for the status finds the buffer
    // completed.
    m_Status = kStatusCompleted;
    for (std::function<void(CommandBuffer&)>& handler : m_CompletedHandlers)
        handler(*this);
    // What the buffer kept alive may go now.
    m_CompletedHandlers.clear();
    // Clearing the steps also destroys what they captured, such as copies of passes and the
    // textures and buffers of blits.
    SpareLists<std::function<void()>>::Give(m_Steps);
    // Every record was emptied as it ran (and those after them were never
    // used): the next buffers reuse them as they are.
    SpareLists<PendingRecord>::Give(m_PendingWork, true);
    // Goes with giving the records back: the list is gone, so no record counts as used.
    m_PendingCount = 0;
    // Every change was replayed (its references moved out) by the last
    // record; the lists go back emptied.
    m_Replay.Clear();
    SpareLists<BindingChange, kLargestChangeList>::Give(m_Changes);
    SpareLists<std::shared_ptr<const void>>::Give(m_ChangeObjects);
    // Draws only borrowed these two from their predecessors. Without the reset, the last pipeline
    // and index buffer would live as long as the command buffer.
    m_LastState.reset();
    m_LastIndexBuffer.reset();
    // What the buffer retained goes: every change was replayed, so the
    // snapshots reference what they bound. The list's memory serves the
    // next buffers (a frame allocates nothing).
    SpareLists<std::shared_ptr<const void>>::Give(m_Retained);
    {
        // As in Commit, the empty lock closes the gap between a waiter's test and its sleep.
        // Threads already asleep are woken only now, after the handlers have returned and the
        // references are gone.
        std::lock_guard<std::mutex> lock(m_WaitLock);
    }
    m_Waiters.notify_all();
}

namespace
{
    void LogThunk(CommandBuffer& buffer, std::string line) { buffer.LogLine(std::move(line)); }
} // namespace

// ---- queues --------------------------------------------------------------------------------

std::shared_ptr<CommandBuffer> CommandQueue::CommandBuffer()
{
    // Makes a buffer that is not enqueued or committed by this call; the device hears of it again
    // when it is submitted. The prefix mtl:: is needed because the plain name means this method
    // here.
    auto buffer = std::make_shared<mtl::CommandBuffer>(m_Device, this);
    m_Device->LogCall("commandBuffer" + (label.empty() ? std::string() : " " + label));
    return buffer;
}
} // namespace mtl
