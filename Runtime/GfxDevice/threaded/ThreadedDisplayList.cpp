/*
 * Turns a finished recording into a list that can be played again with fresh parameter values. The
 * constructor copies the recorded bytes and patches and checks them once with PatchesInBounds;
 * Call then vets the given sheet with CheckSheet and hands the list to the client. New values
 * reach the bytes by one of two routes that share Fill: WriteParameters packs them into the
 * command queue for Patch to read back in the same order, or PatchImmediate writes them in place.
 * DisplayListContext holds the patches, flags and sheet layout gathered while recording.
 */
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace
{
    // The top two bits of a patch name select a built-in table and the low 30 bits the entry in
    // it: 0x40000003 is entry 3 of the vector table. A name with both top bits clear is an
    // ordinary property name.
    constexpr uint32_t kTagMask = 0xC0000000u;
    constexpr uint32_t kTagVector = 0x40000000u;
    constexpr uint32_t kTagMatrix = 0x80000000u;
    constexpr uint32_t kTagTexEnv = 0xC0000000u;
    constexpr uint32_t kIndexMask = 0x3FFFFFFFu;

    // Bytes one patched element takes in the recorded values and in a
    // value block: float, vector, matrix, texture record, buffer id.
    constexpr uint32_t kElementSize[GfxPatch::kTypeCount] = { 4, 16, 64, 16, 4 };
    // The sheet type a patch type is looked up under.
    constexpr int kSheetType[GfxPatch::kTypeCount] = { kShaderPropertyFloat, kShaderPropertyVector, kShaderPropertyMatrix, kShaderPropertyTexture,
                                                       kShaderPropertyComputeBuffer };
    // Bytes of the sheet value a patch of the type reads per element.
    uint32_t SheetValueSize(int type)
    {
        // Textures are the exception: the sheet stores a whole TexEnv, while the recorded bytes
        // hold a 16-byte record built from it.
        return type == GfxPatch::kTypeTexture ? uint32_t(sizeof(ZezadoDad::TexEnv)) : kElementSize[type];
    }

    // The name -1 means "no name", yet as an unsigned value it has both tag bits set, so it must
    // be ruled out before the tag test.
    bool IsBuiltin(int32_t name) { return name != -1 && (uint32_t(name) & kTagMask) != 0; }

    // Array size 0 counts as one element. Textures and buffers take one element whatever their
    // arraySize says. Block sizes, bounds checks and the walk through a block all use this count,
    // so they agree.
    uint32_t ElementsOf(int type, const GfxPatch& patch)
    {
        return type == GfxPatch::kTypeTexture || type == GfxPatch::kTypeBuffer ? 1u : std::max<uint32_t>(patch.arraySize, 1u);
    }

    // The bytes of built-in table entries from `index` on, or null when the
    // patch's name selects no table the type can read.
    const uint8_t* BuiltinSource(int type, int32_t name, const BuiltinShaderParamValues& builtins, size_t& available)
    {
        const uint32_t tag = uint32_t(name) & kTagMask;
        const uint32_t index = uint32_t(name) & kIndexMask;
        available = 0;
        // Floats may read the vector table too, four to an entry. With an index two short of the
        // table's end, 32 bytes are available, which is two vectors or eight floats.
        if (tag == kTagVector && type <= GfxPatch::kTypeVector && index < uint32_t(kShaderVecBuiltinCount))
        {
            available = size_t(kShaderVecBuiltinCount - index) * 16;
            return reinterpret_cast<const uint8_t*>(&builtins.GetVectorParam(BuiltinShaderVectorParam(index)));
        }
        if (tag == kTagMatrix && type == GfxPatch::kTypeMatrix && index < uint32_t(kShaderMatBuiltinCount))
        {
            available = size_t(kShaderMatBuiltinCount - index) * 64;
            return reinterpret_cast<const uint8_t*>(&builtins.GetMatrixParam(BuiltinShaderMatrixParam(index)));
        }
        return nullptr;
    }

    // Gives elements `from` to `to` - 1 their default: identity for a matrix, zero bytes for the
    // other types. With `from` equal to `to` nothing is written.
    void FillRest(int type, uint8_t* destination, uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i)
        {
            uint8_t* element = destination + size_t(i) * kElementSize[type];
            if (type == GfxPatch::kTypeMatrix)
            {
                Matrix4x4f identity;
                identity.SetIdentity();
                std::memcpy(element, identity.m_Data, 64);
            }
            else
                std::memset(element, 0, kElementSize[type]);
        }
    }
}

// ---- DisplayListContext --------------------------------------------------------------------

DisplayListContext::DisplayListContext()
    : patchInfo(kMemDynamicArray)
{
}

DisplayListContext::~DisplayListContext() = default;

// `stream` merely points at the owned buffer, so it stays valid for as long as this context keeps
// that buffer. A second call frees the earlier buffer and whatever was recorded in it.
void DisplayListContext::CreateRecordingStream()
{
    m_OwnedStream.reset(new ThreadedStreamBuffer(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread));
    stream = m_OwnedStream.get();
}

void DisplayListContext::Reset()
{
    notReusable = false;
    shaderStateRecorded = false;
    std::fill(std::begin(shadersActive), std::end(shadersActive), false);
    stencilRef = 0;
    sheetLayoutKnown = false;
    sheetLayout = 0;
    if (m_OwnedStream != nullptr)
        m_OwnedStream->ResetGrowable();
    patchInfo.Clear();
}

// The mark is sticky: after layouts A, B, A the recording stays not reusable until Reset, because
// offsets taken from A and B are already mixed in its patches.
void DisplayListContext::NoteSheetLayout(uint32_t layout)
{
    if (!sheetLayoutKnown)
    {
        sheetLayoutKnown = true;
        sheetLayout = layout;
    }
    else if (sheetLayout != layout)
        notReusable = true;
}

uint32_t ComputeSheetLayoutSignature(const ShaderPropertySheet& sheet)
{
    // Names and descriptors (offset and element count) of every property,
    // and where each type's range begins: two sheets with the same
    // signature place every property at the same offset.
    uint32_t hash = 0x5EE7u;
    // Runs one step past the last type so that the property count closes the last range. Each hash
    // seeds the next, which makes the order of types and properties count as well.
    for (int type = 0; type <= kShaderPropertyTypeCount; ++type)
    {
        const int32_t begin = type < kShaderPropertyTypeCount ? sheet.GetTypeBegin(type) : sheet.GetPropertyCount();
        hash = XXH32(&begin, 4, hash);
    }
    const int count = sheet.GetPropertyCount();
    for (int i = 0; i < count; ++i)
    {
        const uint32_t pair[2] = { uint32_t(sheet.GetName(i).index), sheet.GetDesc(i) };
        hash = XXH32(pair, 8, hash);
    }
    return hash;
}

// ---- PatchableData ---------------------------------------------------------------------------

ThreadedDisplayList::PatchableData::PatchableData(const void* data, size_t size, const GfxPatchInfo& patches)
    : m_Bytes(kMemDynamicArray)
    , m_Patches{ dynamic_array<GfxPatch>(patches.patches[0].get_memory_label()), dynamic_array<GfxPatch>(patches.patches[1].get_memory_label()),
                 dynamic_array<GfxPatch>(patches.patches[2].get_memory_label()), dynamic_array<GfxPatch>(patches.patches[3].get_memory_label()),
                 dynamic_array<GfxPatch>(patches.patches[4].get_memory_label()) }
{
    // Bytes, patches and counters are all copied, so the context can be reset and record again
    // without touching this list.
    m_Bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
    {
        m_Patches[t] = patches.patches[t];
        m_Counts[t] = patches.counts[t];
    }
}

size_t ThreadedDisplayList::PatchableData::GetPatchCount() const
{
    size_t n = 0;
    for (const auto& list : m_Patches)
        n += list.size();
    return n;
}

// Patches with a negative sheetOffset are looked up by name or get a default, and built-in names
// do not use the sheet's layout; neither ties the list to one layout.
bool ThreadedDisplayList::PatchableData::HasSheetOffsets() const
{
    for (const auto& list : m_Patches)
        for (const GfxPatch& p : list)
            if (!IsBuiltin(p.name) && p.sheetOffset >= 0)
                return true;
    return false;
}

bool ThreadedDisplayList::PatchableData::PatchesInBounds() const
{
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
    {
        uint64_t elements = 0;
        for (const GfxPatch& p : m_Patches[t])
        {
            const uint64_t bytes = uint64_t(ElementsOf(t, p)) * kElementSize[t];
            // Comparing the offset first keeps the subtraction from wrapping. A matrix at offset
            // 100 in 160 bytes passes the first test but needs 64 bytes where 60 are left, so it
            // is refused.
            if (p.offset > m_Bytes.size() || bytes > m_Bytes.size() - p.offset)
                return false;
            elements += ElementsOf(t, p);
        }
        // The counters size the value blocks: they must match the patches.
        if (elements != m_Counts[t])
            return false;
    }
    return true;
}

// m_Counts holds elements, not patches: a single vector patch with arraySize 3 makes a block of 48
// bytes.
size_t ThreadedDisplayList::PatchableData::BlockSize(int type) const
{
    return size_t(m_Counts[type]) * kElementSize[type];
}

bool ThreadedDisplayList::PatchableData::CheckSheet(const ShaderPropertySheet& sheet, uint32_t recordedLayout) const
{
    // Without recorded sheet offsets there is nothing to compare, and a sheet of any layout is
    // accepted.
    if (!HasSheetOffsets())
        return true;
    if (ComputeSheetLayoutSignature(sheet) != recordedLayout)
    {
        ErrorString("Display list called with a property sheet laid out differently from the one it was recorded with");
        return false;
    }
    // The signature is a 32-bit hash, so equal values do not prove equal layouts. Each patch that
    // carries a sheet offset is therefore looked up again by name and type.
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
    {
        for (const GfxPatch& p : m_Patches[t])
        {
            if (IsBuiltin(p.name) || p.sheetOffset < 0)
                continue;
            const int property = p.name == -1 ? -1 : sheet.FindPropertyIndex(ZezadoDad::FastPropertyName(p.name), kSheetType[t]);
            const uint32_t desc = property >= 0 ? sheet.GetDesc(property) : 0;
            // The smallest of the three counts is the one tested. With sourceCount 4, arraySize 8
            // and a property of 3 vectors, 3 * 16 = 48 bytes after the offset must lie inside the
            // sheet's values. The end is computed in 64 bits so that it cannot wrap.
            const uint32_t count = std::min<uint32_t>({ uint32_t(p.sourceCount), ElementsOf(t, p), std::max<uint32_t>(ShaderPropertySheet::GetDescArraySize(desc), 1u) });
            const uint64_t end = uint64_t(uint32_t(p.sheetOffset)) + uint64_t(count) * SheetValueSize(t);
            if (property < 0 || ShaderPropertySheet::GetDescOffset(desc) != uint32_t(p.sheetOffset) || end > sheet.GetValueSize())
            {
                ErrorString("Display list called with a property sheet that does not hold a patched property at its recorded place");
                return false;
            }
        }
    }
    return true;
}

// Writes ElementsOf(type, patch) elements at `destination`, whatever the source turns out to hold;
// a missing or short source is completed with defaults. Both replay routes depend on this fixed
// length. Values are moved with memcpy, so neither side needs to be aligned.
void ThreadedDisplayList::PatchableData::Fill(int type, const GfxPatch& patch, uint8_t* destination, const ShaderPropertySheet& sheet,
                                              const BuiltinShaderParamValues& builtins) const
{
    const uint32_t arraySize = ElementsOf(type, patch);
    const uint8_t* values = sheet.GetValueData();
    const size_t valueSize = sheet.GetValueSize();

    if (type == GfxPatch::kTypeTexture)
    {
        // Starts with an empty texture ID and fills it in only when the source's multisampled
        // state equals the one recorded in bit 0 of textureFlag. On a mismatch the record keeps
        // its arguments but names no texture.
        GfxTextureParam record{ patch.textureArgs[0], patch.textureArgs[1], int32_t(patch.textureFlag & 1u), TextureID() };
        const bool wantMultisampled = (patch.textureFlag & 1u) != 0;
        if (IsBuiltin(patch.name))
        {
            const uint32_t index = uint32_t(patch.name) & kIndexMask;
            if ((uint32_t(patch.name) & kTagMask) == kTagTexEnv && index < uint32_t(kShaderTexEnvBuiltinCount))
            {
                const TexEnv& env = builtins.GetTexEnvParam(int(index));
                if (env.multisampled == wantMultisampled)
                    record.textureID = env.textureID;
            }
        }
        else if (patch.sheetOffset >= 0 && size_t(patch.sheetOffset) + sizeof(ZezadoDad::TexEnv) <= valueSize)
        {
            ZezadoDad::TexEnv env;
            std::memcpy(&env, values + patch.sheetOffset, sizeof(env));
            if ((env.m_Multisampled != 0) == wantMultisampled)
                record.textureID = env.m_TextureID;
        }
        else
        {
            // A default texture: nothing is bound and the record's head is
            // cleared; the multisampled word is cleared as well.
            record = GfxTextureParam{ 0, 0, 0, TextureID() };
        }
        std::memcpy(destination, &record, sizeof(record));
        return;
    }

    if (type == GfxPatch::kTypeBuffer)
    {
        // ID 0 is what a buffer gets when it is found neither at its recorded offset nor by name.
        uint32_t id = 0;
        int offset = patch.sheetOffset;
        // Buffers without a recorded offset are searched for in the sheet at hand, so one that was
        // absent while recording can still be picked up. Textures get no such search.
        if (offset < 0 && patch.name != -1 && !IsBuiltin(patch.name))
            offset = sheet.FindPropertyOffset(ZezadoDad::FastPropertyName(patch.name), kShaderPropertyComputeBuffer);
        if (offset >= 0 && size_t(offset) + 4 <= valueSize)
            std::memcpy(&id, values + offset, 4);
        std::memcpy(destination, &id, 4);
        return;
    }

    const uint32_t elementSize = kElementSize[type];
    uint32_t copied = 0;
    if (IsBuiltin(patch.name))
    {
        size_t available = 0;
        if (const uint8_t* source = BuiltinSource(type, patch.name, builtins, available))
        {
            // Whole elements are copied up to the end of the table. Ten floats starting at the
            // second-last vector entry find 32 bytes: eight are copied and FillRest zeroes the
            // other two.
            copied = uint32_t(std::min<size_t>(arraySize, available / elementSize));
            std::memcpy(destination, source, size_t(copied) * elementSize);
        }
    }
    else
    {
        int32_t offset = patch.sheetOffset;
        uint32_t count = patch.sourceCount;
        if (offset < 0)
        {
            // A value that had no place in the recording-time sheet may exist in this one, so it
            // is looked up now, and its element count comes from this sheet's descriptor instead
            // of the patch.
            const int property = patch.name == -1 ? -1 : sheet.FindPropertyIndex(ZezadoDad::FastPropertyName(patch.name), kSheetType[type]);
            if (property >= 0)
            {
                offset = int32_t(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(property)));
                count = ShaderPropertySheet::GetDescArraySize(sheet.GetDesc(property));
            }
        }
        // An offset equal to valueSize is allowed and yields zero elements. With 40 bytes of
        // values and offset 16, (40 - 16) / 16 leaves room for one whole vector.
        if (offset >= 0 && size_t(offset) <= valueSize)
        {
            copied = std::min<uint32_t>(count, arraySize);
            copied = uint32_t(std::min<size_t>(copied, (valueSize - size_t(offset)) / elementSize));
            std::memcpy(destination, values + offset, size_t(copied) * elementSize);
        }
    }
    // When no source was found `copied` is still 0, so the whole value falls back to its default.
    FillRest(type, destination, copied, arraySize);
}

// Each type that has patches gives one block with the values back to back and no headers, so type
// order and patch order are the only link to their targets. Three single floats and an array of
// four vectors give a 12-byte block followed by a 64-byte one. The block is sized from m_Counts
// but filled from the patches, which is why PatchesInBounds must have found them equal.
void ThreadedDisplayList::PatchableData::WriteParameters(GfxStreamWriter& writer, const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins) const
{
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    // A negative limit is taken as 0, which sends every block down the streamed path.
    const uint32_t inlineLimit = uint32_t(std::max<int32_t>(writer.GetStream().GetMaxNonStreamSize(), 0));
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
    {
        if (m_Patches[t].empty())
            continue;
        const size_t size = BlockSize(t);
        // One reservation per type; a block too large for one piece of the
        // queue is filled aside and streamed.
        const bool inPlace = size <= inlineLimit;
        uint8_t* block = nullptr;
        if (inPlace)
            block = static_cast<uint8_t*>(writer.Reserve(uint32_t(size), 4));
        else
        {
            scratch.resize_uninitialized(size);
            block = scratch.data();
        }
        if (block == nullptr)
            return;
        uint8_t* at = block;
        for (const GfxPatch& p : m_Patches[t])
        {
            Fill(t, p, at, sheet, builtins);
            at += size_t(ElementsOf(t, p)) * kElementSize[t];
        }
        if (!inPlace)
            writer.PutDataBlock(block, uint32_t(size), false);
    }
}

// Must walk types and patches exactly as WriteParameters does. A skipped or reordered block would
// put values at the wrong offsets and leave the queue out of step.
void ThreadedDisplayList::PatchableData::Patch(GfxStreamReader& reader)
{
    // Has to give the same number as on the writing side, since the choice between inline and
    // streamed is not stored in the queue but worked out again here.
    const uint32_t inlineLimit = uint32_t(std::max<int32_t>(reader.GetStream().GetMaxNonStreamSize(), 0));
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
    {
        if (m_Patches[t].empty())
            continue;
        const size_t size = BlockSize(t);
        const uint8_t* block = static_cast<const uint8_t*>(size <= inlineLimit ? reader.GetBytes(uint32_t(size), 4) : reader.GetDataBlock(uint32_t(size), false));
        if (block == nullptr)
            return;
        for (const GfxPatch& p : m_Patches[t])
        {
            const size_t bytes = size_t(ElementsOf(t, p)) * kElementSize[t];
            std::memcpy(m_Bytes.data() + p.offset, block, bytes);
            block += bytes;
        }
    }
}

// Skips the queue and lets Fill write at each patch's offset. It relies on the bounds check made
// at construction, as nothing is tested here. The recorded bytes are changed for good, but the
// next replay refreshes the same places.
void ThreadedDisplayList::PatchableData::PatchImmediate(const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins)
{
    for (int t = 0; t < GfxPatch::kTypeCount; ++t)
        for (const GfxPatch& p : m_Patches[t])
            Fill(t, p, m_Bytes.data() + p.offset, sheet, builtins);
}

// ---- ThreadedDisplayList ------------------------------------------------------------------------

ThreadedDisplayList::ThreadedDisplayList(MemLabelId label, const void* data, size_t size, const DisplayListContext& context, GfxDeviceClient& client)
    : GfxDisplayList(label)
    , m_Client(&client)
    , m_Data(data, size, context.patchInfo)
    , m_ShaderStateRecorded(context.shaderStateRecorded)
    , m_StencilRef(context.stencilRef)
    , m_SheetLayout(context.sheetLayout)
{
    std::copy(std::begin(context.shadersActive), std::end(context.shadersActive), m_ShadersActive);
    // Patches the preparer placed outside the recorded bytes would write
    // anywhere: such a list never plays.
    m_Valid = m_Data.PatchesInBounds();
    if (!m_Valid)
        ErrorString("Display list has patches outside its recorded commands; it will not be played");
}

// Returns false, with nothing played and the client's state untouched, when the patches or the
// sheet were refused. After a successful play the client receives the stencil reference kept from
// the recording, and the active-shader flags too if the list recorded shader state.
bool ThreadedDisplayList::Call(const ShaderPropertySheet& properties)
{
    if (!m_Valid || !m_Data.CheckSheet(properties, m_SheetLayout))
        return false;
    m_Client->PlayDisplayList(*this, properties);
    if (m_ShaderStateRecorded)
        m_Client->UpdateShadersActive(m_ShadersActive);
    m_Client->SetStencilRefWhenStencilWasSkipped(m_StencilRef);
    return true;
}
