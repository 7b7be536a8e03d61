/*
 * Turns a GPU program's parameter lists into one flat byte stream of values, textures, buffers,
 * samplers and constant buffer bindings. Names are looked up in a local property sheet, then a
 * global one, while tagged names reach built-ins held by the device. The Add methods fill the
 * lists; UpdatePrepareValuesMaximumBufferSize then sorts them and sets the counts by which later
 * passes tell a value's kind from its position. PrepareValues and BuildValuesPlan share Prepare,
 * and the plan also records where values came from so that RefreshValuesPlan can rewrite its
 * stream in place. PrepareOverridingValues writes the same stream order but leaves out what its
 * sheet lacks.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramValuesPlan.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
    GpuProgramParameters::PropertyNamesSetInserter s_NamesSetInserter = nullptr;

    // Ends a value section. In the full preparation a header holds a size of at least 1 in its
    // high half, so it is at least 0x10000 and cannot be mistaken for this word.
    constexpr uint32_t kSectionEnd = 0xFFFF;
    // Buffer entries begin with a full 32-bit index, so their list ends with a word no index
    // reaches.
    constexpr uint32_t kBufferListEnd = 0xFFFFFFFFu;
    // The top two bits of a name choose the built-in table and the low 30 bits the entry:
    // 0x80000003 is matrix built-in 3. Ordinary sheet names have both bits clear.
    constexpr uint32_t kTagMask = 0xC0000000u;
    constexpr uint32_t kTagVector = 0x40000000u;
    constexpr uint32_t kTagMatrix = 0x80000000u;
    constexpr uint32_t kTagTexEnv = 0xC0000000u;
    constexpr uint32_t kIndexMask = 0x3FFFFFFFu;

    // Zero bytes serve every value default (the largest value is a matrix)
    // and fill the elements a source does not hold.
    alignas(16) const uint8_t kZeroValue[64] = {};

    // The values index kElementSize, kSheetType and the first lists of GfxPatchInfo, so their
    // order must match all three.
    enum ValueKind
    {
        kKindFloat = 0,
        kKindVector = 1,
        kKindMatrix = 2
    };
    // Bytes per element in the stream, whatever shape was declared: a 3 x 3 matrix still takes 64
    // bytes and a two-component vector 16.
    const uint32_t kElementSize[3] = {4, 16, 64};
    const int kSheetType[3] = {kShaderPropertyFloat, kShaderPropertyVector, kShaderPropertyMatrix};

    // kSourceNoName is kept apart from kSourceDefault because a named value that fell back to zero
    // leaves a patch, while a nameless one does not.
    enum Source
    {
        kSourceLocal = 0,
        kSourceGlobal = 1,
        kSourceBuiltin = 2,
        kSourceNoName = 3,
        kSourceDefault = 4,
    };

    // The pointer is borrowed from a sheet, the device or kZeroValue, so copy from it before any
    // of these change.
    struct Location
    {
        const void* value;
        // A byte offset into the sheet's values, or the table index for a built-in, or -1 when
        // nothing was found.
        int32_t offset;
        // Elements that may be read at value. Defaults report 1, and the caller zero-fills the
        // rest of a larger array.
        uint32_t arraySize;
        int32_t source;
    };

    // The name -1 has its high bits set too but is not a built-in, so it is let through to the
    // inserter.
    void InsertName(PropertyNamesSet* names, int32_t name)
    {
        // Tagged built-ins are served by the device, never by a sheet, so a
        // pass need not re-hash when one changes.
        if (names == nullptr || s_NamesSetInserter == nullptr || (name != -1 && uint32_t(name) >= kTagVector))
            return;
        s_NamesSetInserter(names, name);
    }

    int32_t Intern(const char* name)
    {
        return ZezadoDad::FastPropertyName(name).index;
    }

    // As unsigned, -1 is 0xFFFFFFFF and would match kTagTexEnv, so it has to be ruled out before
    // the bits are compared.
    bool IsTagged(int32_t name, uint32_t tag)
    {
        return name != -1 && (uint32_t(name) & kTagMask) == tag;
    }

    // The sheet's property of that type and name, or -1. Sheets without
    // properties are skipped without a search.
    int FindInSheet(const ShaderPropertySheet* sheet, int32_t name, int type)
    {
        // A null sheet counts as an empty one, which lets callers pass no local or no global sheet
        // without checks of their own.
        if (sheet == nullptr || sheet->GetPropertyCount() == 0)
            return -1;
        return sheet->FindPropertyIndex(ZezadoDad::FastPropertyName(name), type);
    }

    // Finds the bytes for one value and returns a readable address in each case, so callers copy
    // without a null check. Nameless values read zeros, tagged names go to the device, and other
    // names try the local sheet before the global one.
    Location LookupValue(ValueKind kind, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t name)
    {
        if (name == -1)
            return Location{kZeroValue, -1, 1, kSourceNoName};
        if (IsTagged(name, kTagVector) || IsTagged(name, kTagMatrix) || IsTagged(name, kTagTexEnv))
        {
            // Dropping the tag leaves the table index: 0x40000005 gives vector built-in 5. The
            // range checks below keep an unknown index from reading past the tables.
            const uint32_t index = uint32_t(name) & kIndexMask;
            GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
            const bool namesBuilt = AreBuiltinShaderParamNamesInitialized();
            // A float parameter may read a vector built-in, but a matrix parameter may not.
            if (device != nullptr && IsTagged(name, kTagVector) && kind != kKindMatrix && index < uint32_t(kShaderVecBuiltinCount))
            {
                // Until the built-in names are set up, a single element is reported instead of the
                // array size. A plan stores that same flag because the number of copied bytes
                // depends on it.
                const BuiltinShaderVectorParam param = BuiltinShaderVectorParam(index);
                // A float reads the x of one vector: vectors are 16 bytes apart.
                const uint32_t size = kind == kKindVector && namesBuilt ? GetBuiltinVectorParamArraySize(param) : 1;
                return Location{&device->GetBuiltinParamValues().GetVectorParam(param), int32_t(index), size, kSourceBuiltin};
            }
            if (device != nullptr && IsTagged(name, kTagMatrix) && kind == kKindMatrix && index < uint32_t(kShaderMatBuiltinCount))
            {
                const BuiltinShaderMatrixParam param = BuiltinShaderMatrixParam(index);
                const uint32_t size = namesBuilt ? GetBuiltinMatrixParamArraySize(param) : 1;
                return Location{&device->GetBuiltinParamValues().GetMatrixParam(param), int32_t(index), size, kSourceBuiltin};
            }
            // A tagged name does not go on to the sheets: a missing device, an index out of range
            // or the wrong kind gives zeros.
            return Location{kZeroValue, -1, 1, kSourceDefault};
        }
        const ShaderPropertySheet* sheets[2] = {local, global};
        // The first sheet with a record of this name and type wins, even when it holds fewer
        // elements. A local array of 2 hides a global array of 8 and the rest of the parameter
        // becomes zero.
        for (int s = 0; s < 2; ++s)
        {
            const int property = FindInSheet(sheets[s], name, kSheetType[kind]);
            if (property < 0)
                continue;
            const uint32_t desc = sheets[s]->GetDesc(property);
            const uint32_t offset = ShaderPropertySheet::GetDescOffset(desc);
            return Location{sheets[s]->GetValueData() + offset, int32_t(offset), ShaderPropertySheet::GetDescArraySize(desc), s == 0 ? kSourceLocal : kSourceGlobal};
        }
        return Location{kZeroValue, -1, 1, kSourceDefault};
    }

    bool DimensionAccepts(TextureDimension wanted, TextureDimension bound)
    {
        return wanted == kTexDimAny || wanted == bound;
    }

    // As with Location, offset depends on the source: a byte offset for a sheet, a slot number for
    // a built-in. builtinIndex is -1 unless a device slot supplied the texture.
    struct TextureLocation
    {
        TextureID textureID;
        bool multisampled;
        int32_t offset;
        int32_t source;
        int32_t builtinIndex;
    };

    // Writes out only on success, so a failed try leaves the caller free to go on searching.
    bool LookupBuiltinTexture(uint32_t index, TextureDimension dimension, TextureLocation& out)
    {
        if (index >= uint32_t(kShaderTexEnvBuiltinCount) || !IsGfxDevice())
            return false;
        const TexEnv& slot = GetGfxDevice()->GetBuiltinParamValues().GetTexEnvParam(int(index));
        if (!slot.textureID.IsValid() || !DimensionAccepts(dimension, slot.texDim))
            return false;
        out = TextureLocation{slot.textureID, slot.multisampled, int32_t(index), kSourceBuiltin, int32_t(index)};
        return true;
    }

    // Unlike a value, a tagged texture name whose slot is empty or of the wrong dimension goes on
    // to the sheets. Each sheet is tried in two steps, first the record's own texture and then the
    // built-in named as its default, before the next sheet is considered. A local record with a
    // usable default therefore wins over a real texture in the global sheet.
    TextureLocation LookupTexture(const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t name, TextureDimension dimension)
    {
        TextureLocation found;
        if (IsTagged(name, kTagTexEnv) && LookupBuiltinTexture(uint32_t(name) & kIndexMask, dimension, found))
            return found;
        const ShaderPropertySheet* sheets[2] = {local, global};
        for (int s = 0; s < 2; ++s)
        {
            const int property = name == -1 ? -1 : FindInSheet(sheets[s], name, kShaderPropertyTexture);
            if (property < 0)
                continue;
            const uint32_t offset = ShaderPropertySheet::GetDescOffset(sheets[s]->GetDesc(property));
            const ZezadoDad::TexEnv& env = sheets[s]->GetValueAt<ShaderPropertySheet::TextureProperty>(offset)->texEnv;
            // A record that holds no texture, or one of the wrong dimension, does not end the
            // search.
            if (env.m_TextureID.IsValid() && DimensionAccepts(dimension, env.m_TexDim))
                return TextureLocation{env.m_TextureID, env.m_Multisampled != 0, int32_t(offset), s == 0 ? kSourceLocal : kSourceGlobal, -1};
            const int32_t fallback = env.m_DefaultTextureName.index;
            if (IsTagged(fallback, kTagTexEnv) && LookupBuiltinTexture(uint32_t(fallback) & kIndexMask, dimension, found))
                return found;
        }
        return TextureLocation{TextureID(), false, -1, kSourceDefault, -1};
    }

    // T must begin with its buffer ID, since the emptiness test reads the first bytes as a
    // ComputeBufferID. An empty local record lets the global one through, unlike LookupValue,
    // where the mere presence of a record decides. When nothing is found the result points at
    // zeros, which read as buffer ID 0.
    template<class T>
    Location LookupBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t name, int type)
    {
        const ShaderPropertySheet* sheets[2] = {local, global};
        for (int s = 0; s < 2 && name != -1; ++s)
        {
            const int property = FindInSheet(sheets[s], name, type);
            if (property < 0)
                continue;
            const uint32_t offset = ShaderPropertySheet::GetDescOffset(sheets[s]->GetDesc(property));
            const T* value = sheets[s]->GetValueAt<T>(offset);
            // A buffer property without a buffer does not count.
            if (*reinterpret_cast<const ComputeBufferID*>(value) == 0)
                continue;
            return Location{value, int32_t(offset), 1, s == 0 ? kSourceLocal : kSourceGlobal};
        }
        return Location{kZeroValue, -1, 1, kSourceDefault};
    }

    // Appends to the stream, growing it by what each write needs: the
    // reservation made from the values size is a hint, never trusted.
    class StreamWriter
    {
    public:
        explicit StreamWriter(dynamic_array<uint8_t, 4>& output) : m_Output(output) {}

        size_t Position() const { return m_Output.size(); }
        // The returned bytes are uninitialized and the pointer holds only until the next growth,
        // which may move the storage, so fill them at once.
        uint8_t* Grow(size_t bytes)
        {
            const size_t at = m_Output.size();
            m_Output.resize_uninitialized(at + bytes);
            return m_Output.data() + at;
        }
        void Word(uint32_t value) { std::memcpy(Grow(4), &value, 4); }
        void Bytes(const void* data, size_t bytes)
        {
            // Empty arrays may hand over a null pointer, which memcpy must not receive even for
            // zero bytes.
            if (bytes != 0)
                std::memcpy(Grow(bytes), data, bytes);
        }
        void Zeros(size_t bytes)
        {
            if (bytes != 0)
                std::memset(Grow(bytes), 0, bytes);
        }
        // Overwrites a word already written, for counts that precede their records. Take the
        // position from Position() just before writing the placeholder.
        void PatchWord(size_t position, uint32_t value) { std::memcpy(m_Output.data() + position, &value, 4); }

    private:
        dynamic_array<uint8_t, 4>& m_Output;
    };

    // Depends on the order SortAndCount leaves. With 2 floats and 3 vectors, positions 0 and 1 are
    // floats, 2 to 4 vectors, and 5 onwards matrices.
    ValueKind KindAt(uint32_t position, uint32_t floatCount, uint32_t vectorCount)
    {
        if (position < floatCount)
            return kKindFloat;
        return position < floatCount + vectorCount ? kKindVector : kKindMatrix;
    }

    // An array size of 0 marks a plain value, which still occupies one element.
    uint32_t WrittenSize(const GpuProgramParameters::ValueParameter& p)
    {
        return p.arraySize > 0 ? uint32_t(p.arraySize) : 1u;
    }

    // One section of the full preparation.
    // Where a value came from, for a plan; nothing for defaults, whose
    // bytes stay valid while the layouts do.
    void RecordCopy(dynamic_array<GpuProgramValuesPlan::Copy>& copies, ValueKind kind, const Location& loc, size_t at, uint32_t bytes)
    {
        // For built-ins, from holds the table index instead of a byte offset. Bytes covers just
        // the part that had a source, so the zeros after it stay as first written when the plan is
        // refreshed.
        GpuProgramValuesPlan::Copy copy{uint32_t(at), uint32_t(loc.offset), bytes, 0};
        if (loc.source == kSourceLocal)
            copy.source = GpuProgramValuesPlan::Copy::kLocal;
        else if (loc.source == kSourceGlobal)
            copy.source = GpuProgramValuesPlan::Copy::kGlobal;
        else if (loc.source == kSourceBuiltin)
            copy.source = kind == kKindMatrix ? GpuProgramValuesPlan::Copy::kBuiltinMatrix : GpuProgramValuesPlan::Copy::kBuiltinVector;
        else
            return;
        copies.push_back(copy);
    }

    // Writes each parameter as a header followed by its elements, then the end word. A vector
    // array of 4 at position 2 gets the header 0x00040002 and 64 bytes; if its source holds 3
    // elements, 48 bytes are copied and the last 16 are zero.
    void WriteSection(StreamWriter& writer, const dynamic_array<GpuProgramParameters::ValueParameter>& params, uint32_t floatCount, uint32_t vectorCount,
                      const ShaderPropertySheet* local, const ShaderPropertySheet* global, size_t baseOffset, GfxPatchInfo* patches,
                      dynamic_array<GpuProgramValuesPlan::Copy>* copies)
    {
        const uint32_t count = uint32_t(params.size());
        for (uint32_t i = 0; i < count; ++i)
        {
            const GpuProgramParameters::ValueParameter& p = params[i];
            const ValueKind kind = KindAt(i, floatCount, vectorCount);
            const uint32_t size = WrittenSize(p);
            writer.Word((size << 16) | (i & 0xFFFF));
            const Location loc = LookupValue(kind, local, global, p.name);
            // Bounded on both sides: a longer source is cut to the parameter's size, and a shorter
            // one is not read past its end.
            const uint32_t copied = std::min(size, loc.arraySize);
            // The position is taken after the header and before the value bytes, so it points at
            // the data a refresh must overwrite.
            if (copies != nullptr)
                RecordCopy(*copies, kind, loc, writer.Position(), copied * kElementSize[kind]);
            // Local and nameless values are left out: patches cover values that came from the
            // global sheet or a built-in, or that were found nowhere.
            if (patches != nullptr && (loc.source == kSourceGlobal || loc.source == kSourceBuiltin || loc.source == kSourceDefault))
            {
                GfxPatch patch;
                // Position counts bytes that were in the output before this call, so baseOffset
                // should cover just what lies ahead of the output itself.
                patch.offset = uint64_t(writer.Position() + baseOffset);
                patch.name = p.name;
                patch.sheetOffset = loc.offset;
                patch.textureArgs[0] = 0;
                patch.textureArgs[1] = 0;
                // Clamped because the field has 16 bits: 70000 elements would otherwise wrap to
                // 4464.
                patch.sourceCount = uint16_t(std::min(loc.arraySize, uint32_t(0xFFFF)));
                patch.arraySize = uint16_t(size);
                patch.textureFlag = 0;
                patches->patches[kind].push_back(patch);
                // Counts elements, not patches: an array of 4 adds 4.
                patches->counts[kind] += size;
            }
            if (size == 1 && copied == 1)
            {
                // The common single value: fixed-size copies the compiler inlines.
                if (kind == kKindFloat)
                    std::memcpy(writer.Grow(4), loc.value, 4);
                else if (kind == kKindVector)
                    std::memcpy(writer.Grow(16), loc.value, 16);
                else
                    std::memcpy(writer.Grow(64), loc.value, 64);
                continue;
            }
            writer.Bytes(loc.value, size_t(copied) * kElementSize[kind]);
            writer.Zeros(size_t(size - copied) * kElementSize[kind]);
        }
        // Written for an empty list as well, since the sections that follow are found by counting
        // end words.
        writer.Word(kSectionEnd);
    }

    // One section of the overriding preparation: only what the sheet holds.
    void WriteOverridingSection(StreamWriter& writer, const dynamic_array<GpuProgramParameters::ValueParameter>& params, uint32_t floatCount,
                                uint32_t vectorCount, const ShaderPropertySheet& sheet)
    {
        const uint32_t count = uint32_t(params.size());
        // Positions are those of the full list, so skipped parameters leave gaps and a reader must
        // go by the header. A sheet without properties yields just the end word.
        for (uint32_t i = 0; i < count && sheet.GetPropertyCount() != 0; ++i)
        {
            const GpuProgramParameters::ValueParameter& p = params[i];
            const ValueKind kind = KindAt(i, floatCount, vectorCount);
            const int property = p.name == -1 ? -1 : sheet.FindPropertyIndex(ZezadoDad::FastPropertyName(p.name), kSheetType[kind]);
            if (property < 0)
                continue;
            const uint32_t desc = sheet.GetDesc(property);
            // There is no zero padding here. A sheet array of 2 for a parameter of 4 writes a
            // header with size 2 and says nothing about the other two elements.
            const uint32_t size = std::min(ShaderPropertySheet::GetDescArraySize(desc), WrittenSize(p));
            writer.Word((size << 16) | (i & 0xFFFF));
            writer.Bytes(sheet.GetValueData() + ShaderPropertySheet::GetDescOffset(desc), size_t(size) * kElementSize[kind]);
        }
        writer.Word(kSectionEnd);
    }

    // Orders a list by rows, then columns, then the matrix flag, and counts the three runs that
    // KindAt relies on. A scalar, a four-component vector and a 4 x 4 matrix end up in that order
    // with counts 1, 1 and 1. Positions change here, so an index into the list taken earlier no
    // longer holds, and parameters of equal shape may come out in either order because std::sort
    // is not stable.
    void SortAndCount(dynamic_array<GpuProgramParameters::ValueParameter>& params, uint32_t& floatCount, uint32_t& vectorCount, uint32_t& matrixCount)
    {
        typedef GpuProgramParameters::ValueParameter VP;
        if (params.size() > 1)
        {
            std::sort(params.begin(), params.end(), [](const VP& a, const VP& b) {
                if (a.rows != b.rows)
                    return a.rows < b.rows;
                if (a.columns != b.columns)
                    return a.columns < b.columns;
                return (a.flags & VP::kIsMatrix) < (b.flags & VP::kIsMatrix);
            });
        }
        uint32_t i = 0;
        const uint32_t n = uint32_t(params.size());
        // Floats are the leading run with one column. Vectors follow up to the first parameter
        // with the matrix flag, and the rest count as matrices, so the three counts add up to n.
        while (i < n && params[i].columns == 1)
            ++i;
        floatCount = i;
        while (i < n && (params[i].flags & VP::kIsMatrix) == 0)
            ++i;
        vectorCount = i - floatCount;
        matrixCount = n - i;
    }

    // Must follow what WriteSection writes. One float and a vector array of 3 give 4 for the end
    // word, 4 + 4 for the float and 4 + 48 for the array, 64 bytes in all.
    uint32_t SectionSize(const dynamic_array<GpuProgramParameters::ValueParameter>& params, uint32_t floatCount, uint32_t vectorCount)
    {
        uint32_t bytes = 4; // terminator
        for (uint32_t i = 0; i < params.size(); ++i)
            bytes += 4 + WrittenSize(params[i]) * kElementSize[KindAt(i, floatCount, vectorCount)];
        return bytes;
    }
}

// Values use the first three lists by their kind; textures and buffers have lists of their own.
// Each list needs the label because it allocates for itself.
GfxPatchInfo::GfxPatchInfo(MemLabelId label)
    : patches{dynamic_array<GfxPatch>(label), dynamic_array<GfxPatch>(label), dynamic_array<GfxPatch>(label), dynamic_array<GfxPatch>(label),
              dynamic_array<GfxPatch>(label)}
    , counts{}
{
}

// Preparation appends patches and adds to the counts, so an object that is used again must be
// cleared first, lists and counts together.
void GfxPatchInfo::Clear()
{
    for (int i = 0; i < GfxPatch::kTypeCount; ++i)
    {
        patches[i].clear();
        counts[i] = 0;
    }
}

// Holds for every parameter set in the process. Names added before an inserter is set are not
// collected and are not passed on later.
void GpuProgramParameters::SetPropertyNamesSetInserter(PropertyNamesSetInserter inserter)
{
    s_NamesSetInserter = inserter;
}

// The counts stay zero until UpdatePrepareValuesMaximumBufferSize runs. Even an empty set takes a
// stamp of its own.
GpuProgramParameters::GpuProgramParameters(MemLabelId label)
    : m_Label(label)
    , m_FloatCount(0)
    , m_VectorCount(0)
    , m_MatrixCount(0)
    , m_ValuesSize(0)
    , m_ValueParams(label)
    , m_TextureParams(label)
    , m_UAVParams(label)
    , m_BufferParams(label)
    , m_SamplerParams(label)
    , m_ConstantBuffers(label)
    , m_ImageParams(label)
    , m_AtomicCounterBuffers(label)
{
    NewStamp();
}

// Gives the layout a new identity. A plan stores the stamp it was built under and can so be told
// apart from a later layout.
void GpuProgramParameters::NewStamp()
{
    // Process-wide, so a set allocated where a destroyed one lived never
    // repeats its stamp.
    static std::atomic<uint64_t> s_NextStamp{1};
    // Relaxed order is enough: the increment alone makes each stamp unique, and no other data is
    // published through it. Counting starts at 1, so 0 is not handed out.
    m_Stamp = s_NextStamp.fetch_add(1, std::memory_order_relaxed);
}

// The returned index is the cbIndex the other Add methods expect, and also the number written in
// binding records. Names are not checked for duplicates: adding one twice makes two buffers.
int GpuProgramParameters::AddConstantBuffer(const char* name, int size, int bindIndex, int kind, PropertyNamesSet* names)
{
    ConstantBuffer cb(m_Label);
    cb.name = Intern(name);
    cb.size = size;
    cb.bindIndex = bindIndex;
    cb.kind = kind;
    InsertName(names, cb.name);
    m_ConstantBuffers.push_back(cb);
    NewStamp();
    return int(m_ConstantBuffers.size()) - 1;
}

// Returns the structure's index within that constant buffer, which AppendValue takes as
// structIndex, or -1 after logging an error. The check comes before the name is interned or
// inserted, so a refused call leaves nothing behind.
int GpuProgramParameters::AddStructParam(const char* name, int offset, int structSize, int arraySize, int cbIndex, PropertyNamesSet* names)
{
    if (cbIndex < 0 || size_t(cbIndex) >= m_ConstantBuffers.size())
    {
        ErrorStringMsg("GPU program structure '%s' names constant buffer %d, which does not exist", name ? name : "", cbIndex);
        return -1;
    }
    StructParameter s(m_Label);
    s.name = Intern(name);
    s.offset = offset;
    s.structSize = structSize;
    s.arraySize = arraySize;
    InsertName(names, s.name);
    dynamic_array<StructParameter>& list = m_ConstantBuffers[size_t(cbIndex)].structParams;
    list.push_back(s);
    return int(list.size()) - 1;
}

// A negative index means the program's own list outside any constant buffer. The pointer leads
// into an element of m_ConstantBuffers, so it must not be kept while buffers are added.
dynamic_array<GpuProgramParameters::ValueParameter>* GpuProgramParameters::GetValueList(int cbIndex, const char* name)
{
    if (cbIndex < 0)
        return &m_ValueParams;
    if (size_t(cbIndex) < m_ConstantBuffers.size())
        return &m_ConstantBuffers[size_t(cbIndex)].valueParams;
    ErrorStringMsg("GPU program parameter '%s' names constant buffer %d, which does not exist", name ? name : "", cbIndex);
    return nullptr;
}

// Adds to a structure when structIndex is not negative, otherwise to a value list. Every refusal
// comes before the name is interned, so false means that nothing was stored. Run
// UpdatePrepareValuesMaximumBufferSize again after adding values, because the new entry sits at
// the end and the counts do not cover it.
bool GpuProgramParameters::AppendValue(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns, uint8_t flags, int cbIndex,
                                       int structIndex, PropertyNamesSet* names)
{
    // These bounds are those of the stored fields: 256 rows would become 0 in eight bits, and the
    // array size shares a header word with the position. Zero is accepted, an array size of 0
    // being a plain value.
    if (arraySize < 0 || arraySize > kMaxHeaderValue || rows < 0 || rows > 255 || columns < 0 || columns > 255)
    {
        ErrorStringMsg("GPU program parameter '%s' has an unsupported shape (array size %d, %d x %d)", name ? name : "", arraySize, rows, columns);
        return false;
    }
    if (structIndex >= 0)
    {
        // A structure exists only inside a constant buffer, so a negative cbIndex is an error here
        // although it is valid for plain values.
        if (cbIndex < 0 || size_t(cbIndex) >= m_ConstantBuffers.size() || size_t(structIndex) >= m_ConstantBuffers[size_t(cbIndex)].structParams.size())
        {
            ErrorStringMsg("GPU program parameter '%s' names structure %d of constant buffer %d, which does not exist", name ? name : "", structIndex, cbIndex);
            return false;
        }
        // A member keeps neither array size nor flags, and the preparation passes do not write
        // members to the stream.
        StructParameter::Member member{Intern(name), index, int32_t(type), uint8_t(rows), uint8_t(columns)};
        InsertName(names, member.name);
        m_ConstantBuffers[size_t(cbIndex)].structParams[size_t(structIndex)].members.push_back(member);
        NewStamp();
        return true;
    }
    dynamic_array<ValueParameter>* list = GetValueList(cbIndex, name);
    if (list == nullptr)
        return false;
    // Positions are written in 16 bits: one more would alias position 0.
    if (list->size() > size_t(kMaxHeaderValue))
    {
        ErrorStringMsg("GPU program parameter '%s' does not fit: a value list holds at most %d parameters", name ? name : "", kMaxHeaderValue + 1);
        return false;
    }
    ValueParameter p{Intern(name), index, arraySize, int32_t(type), uint8_t(rows), uint8_t(columns), flags};
    InsertName(names, p.name);
    list->push_back(p);
    NewStamp();
    return true;
}

// One row and no flags make SortAndCount take the parameter as a float when it has one column and
// as a vector otherwise.
bool GpuProgramParameters::AddVectorParam(const char* name, int index, int arraySize, ShaderParamType type, int columns, int cbIndex, int structIndex,
                                          PropertyNamesSet* names)
{
    return AppendValue(name, index, arraySize, type, 1, columns, 0, cbIndex, structIndex, names);
}

bool GpuProgramParameters::AddMatrixParam(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns, int cbIndex, int structIndex,
                                          PropertyNamesSet* names)
{
    return AddMatrixParamWithFlags(name, index, arraySize, type, rows, columns, cbIndex, structIndex, ValueParameter::kIsMatrix, names);
}

// Outside structures, names that match an instance matrix are recorded in a slot of
// m_InstanceMatrices. Slots 0 and 1 end there and return true without adding a value or inserting
// the name; higher slots are also appended as ordinary values. Adding the same name again
// overwrites its slot.
bool GpuProgramParameters::AddMatrixParamWithFlags(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns, int cbIndex,
                                                   int structIndex, uint8_t flags, PropertyNamesSet* names)
{
    if (structIndex < 0)
    {
        int slot = -1;
        if (name != nullptr && IsShaderInstanceMatrixParam(name, &slot))
        {
            // Checked before the slot is touched, so a bad index does not leave it half changed.
            if (cbIndex >= 0 && size_t(cbIndex) >= m_ConstantBuffers.size())
            {
                ErrorStringMsg("GPU program parameter '%s' names constant buffer %d, which does not exist", name, cbIndex);
                return false;
            }
            BuiltinInstanceMatrix& m = m_InstanceMatrices[slot];
            m.offset = index;
            m.rows = uint16_t(rows);
            m.columns = uint16_t(columns);
            if (cbIndex >= 0)
            {
                // The key is taken now, from the buffer as it stands, so the constant buffer must
                // be added before its matrices.
                m.cbKey = m_ConstantBuffers[size_t(cbIndex)].GetKey();
                m.cbIndex = cbIndex;
            }
            m.flag = (flags & ValueParameter::kIsInstanceMatrix) != 0;
            // The slot is part of the layout devices keep by stamp.
            NewStamp();
            // Object-to-world and world-to-object are set per draw through
            // their slots only.
            if (slot < 2)
                return true;
        }
    }
    return AppendValue(name, index, arraySize, type, rows, columns, flags, cbIndex, structIndex, names);
}

// Textures keep the order in which they are added. That order is the order of the records in the
// stream, and a plan refers to a texture by its place in it.
void GpuProgramParameters::AddTextureParam(const char* name, int index, int samplerIndex, bool multisampled, TextureDimension dimension, PropertyNamesSet* names)
{
    TextureParameter t{Intern(name), index, samplerIndex, multisampled, dimension};
    InsertName(names, t.name);
    m_TextureParams.push_back(t);
    NewStamp();
}

// UAV parameters are just stored here; neither the streams nor the size estimate include them.
void GpuProgramParameters::AddUAVParam(const char* name, int index, int secondIndex, PropertyNamesSet* names)
{
    UAVParameter u{Intern(name), index, secondIndex};
    InsertName(names, u.name);
    m_UAVParams.push_back(u);
}

// The place in this list is the index written ahead of the buffer's ID in the stream.
void GpuProgramParameters::AddBufferParam(const char* name, int index, PropertyNamesSet* names, int extra0, int extra1)
{
    BufferParameter b{Intern(name), index, extra0, extra1};
    InsertName(names, b.name);
    m_BufferParams.push_back(b);
    NewStamp();
}

void GpuProgramParameters::AddImageParam(const char* name, int index, int format, PropertyNamesSet* names)
{
    ImageParameter image{Intern(name), index, format};
    InsertName(names, image.name);
    m_ImageParams.push_back(image);
    NewStamp();
}

// The count is in addition to what the list holds: with 10 parameters present, asking for 5 makes
// room for 15. Nothing about the layout changes, so the stamp is kept.
void GpuProgramParameters::ReserveValues(int cbIndex, int count)
{
    if (count <= 0)
        return;
    dynamic_array<ValueParameter>* list = GetValueList(cbIndex, "");
    if (list != nullptr && list->capacity() < list->size() + size_t(count))
        list->reserve(list->size() + size_t(count));
}

// Has to run after the last value is added and before any preparation. Without it the counts stay
// at zero, and KindAt would take each value for a matrix, 64 bytes wide. It takes a new stamp
// because sorting moves parameters to other positions.
void GpuProgramParameters::UpdatePrepareValuesMaximumBufferSize()
{
    SortAndCount(m_ValueParams, m_FloatCount, m_VectorCount, m_MatrixCount);
    // Summed in 64 bits so that the limit applied below sees the total before it wraps.
    uint64_t size = SectionSize(m_ValueParams, m_FloatCount, m_VectorCount);
    for (ConstantBuffer& cb : m_ConstantBuffers)
    {
        SortAndCount(cb.valueParams, cb.floatCount, cb.vectorCount, cb.matrixCount);
        // A buffer that is not of the ordinary kind contributes just its end word, as in Prepare.
        size += cb.kind != ConstantBuffer::kOrdinary ? 4 : SectionSize(cb.valueParams, cb.floatCount, cb.vectorCount);
    }
    // Allows one binding record for each constant buffer, as if all were bound, plus the word that
    // counts them.
    size += 16 * uint64_t(m_ConstantBuffers.size()) + 4;
    // The final 12 bytes are the texture count, the end of the buffer list and the sampler count.
    // A buffer entry takes 8 bytes, an index and an ID, so the allowance for buffers is generous.
    size += 16 * uint64_t(m_TextureParams.size()) + 20 * uint64_t(m_BufferParams.size()) + 8 * uint64_t(m_SamplerParams.size()) + 12;
    // Only a reservation hint: writers check their own room.
    m_ValuesSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    NewStamp();
}

// Appends to output and to patches without clearing either. Patches and usesDefaultTexture may be
// null, but a default texture is noticed only when patches are collected; without them the flag is
// set to false.
void GpuProgramParameters::PrepareValues(const ShaderPropertySheet* local, const ShaderPropertySheet* global, dynamic_array<uint8_t, 4>& output,
                                         size_t baseOffset, GfxPatchInfo* patches, bool* usesDefaultTexture) const
{
    Prepare(local, global, output, baseOffset, patches, usesDefaultTexture, nullptr);
}

// The stream order is fixed: the program's own values, one section per constant buffer, textures,
// buffers, samplers, then bindings. Passing a plan adds records of where things lie but does not
// change the bytes, so a plan's stream matches an ordinary one.
void GpuProgramParameters::Prepare(const ShaderPropertySheet* local, const ShaderPropertySheet* global, dynamic_array<uint8_t, 4>& output,
                                   size_t baseOffset, GfxPatchInfo* patches, bool* usesDefaultTexture, GpuProgramValuesPlan* plan) const
{
    output.reserve(output.size() + m_ValuesSize);
    StreamWriter writer(output);
    dynamic_array<GpuProgramValuesPlan::Copy>* copies = plan != nullptr ? &plan->m_Copies : nullptr;

    WriteSection(writer, m_ValueParams, m_FloatCount, m_VectorCount, local, global, baseOffset, patches, copies);

    // Bindings are written last; at most one per buffer, kept on the stack
    // for the usual handful of buffers.
    GfxConstantBufferParam localBindings[16];
    dynamic_array<GfxConstantBufferParam> moreBindings(kMemTempAlloc);
    size_t bindingCount = 0;
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
    {
        const ConstantBuffer& cb = m_ConstantBuffers[c];
        const Location loc = LookupBuffer<ShaderPropertySheet::ConstantBufferProperty>(local, global, cb.name, kShaderPropertyConstantBuffer);
        if (loc.source != kSourceDefault)
        {
            const ShaderPropertySheet::ConstantBufferProperty& prop = *static_cast<const ShaderPropertySheet::ConstantBufferProperty*>(loc.value);
            const GfxConstantBufferParam binding{int32_t(c), prop.bufferID, prop.offset, prop.size};
            // For now at holds the place in the binding list; the loop at the end of the method
            // turns it into a stream offset.
            if (plan != nullptr)
                plan->m_Bindings.push_back(GpuProgramValuesPlan::Binding{uint32_t(bindingCount), uint32_t(c), GpuProgramValuesPlan::Binding::kConstantBuffer, true});
            if (bindingCount < 16)
                localBindings[bindingCount] = binding;
            else
                moreBindings.push_back(binding);
            ++bindingCount;
            // A constant buffer bound whole needs no separate values, but its empty section keeps
            // the nth section matched to the nth buffer.
            writer.Word(kSectionEnd);
            continue;
        }
        // Unbound buffers are recorded too, so that a refresh notices when one becomes bound.
        if (plan != nullptr)
            plan->m_Bindings.push_back(GpuProgramValuesPlan::Binding{0, uint32_t(c), GpuProgramValuesPlan::Binding::kConstantBuffer, false});
        if (cb.kind != ConstantBuffer::kOrdinary)
            writer.Word(kSectionEnd);
        else
            WriteSection(writer, cb.valueParams, cb.floatCount, cb.vectorCount, local, global, baseOffset, patches, copies);
    }

    bool defaultTexture = false;
    const size_t textureCountAt = writer.Position();
    // Holds the place of the count, which is filled in after the loop.
    writer.Word(0);
    uint32_t texturesWritten = 0;
    for (const TextureParameter& t : m_TextureParams)
    {
        const TextureLocation loc = LookupTexture(local, global, t.name, t.dimension);
        if (plan != nullptr)
        {
            GpuProgramValuesPlan::Binding binding{uint32_t(writer.Position()), uint32_t(&t - m_TextureParams.begin()), GpuProgramValuesPlan::Binding::kTexture, false};
            // A local record wins whenever it holds a texture; a global one
            // only while the local sheet has no record of that name (the
            // layout stamps keep that true). A built-in name is searched.
            if (!IsTagged(t.name, kTagTexEnv)
                && (loc.source == kSourceLocal || (loc.source == kSourceGlobal && FindInSheet(local, t.name, kShaderPropertyTexture) < 0)))
            {
                // With the offset known, a refresh can read the record without a search. Bindings
                // left with their initial sheet value are searched for each time.
                binding.sheet = loc.source == kSourceLocal ? GpuProgramValuesPlan::Binding::kLocalSheet : GpuProgramValuesPlan::Binding::kGlobalSheet;
                binding.from = uint32_t(loc.offset);
            }
            else if (!IsTagged(t.name, kTagTexEnv) && FindInSheet(local, t.name, kShaderPropertyTexture) < 0
                     && FindInSheet(global, t.name, kShaderPropertyTexture) < 0)
                binding.sheet = GpuProgramValuesPlan::Binding::kNoRecord;
            // kNoRecord marks a name that neither sheet holds. Its record binds no texture and
            // stays right until a layout changes, so a refresh skips it.
            plan->m_Bindings.push_back(binding);
        }
        if (patches != nullptr)
        {
            // With no source there is nothing to patch from, so a default raises just the flag.
            if (loc.source == kSourceGlobal || loc.source == kSourceBuiltin)
            {
                GfxPatch patch;
                patch.offset = uint64_t(writer.Position() + baseOffset);
                // A slot may have been reached through the default name of a sheet record, so the
                // patch names the slot itself and not the parameter. Slot 3 becomes 0xC0000003.
                patch.name = loc.source == kSourceBuiltin ? int32_t(uint32_t(loc.builtinIndex) | kTagTexEnv) : t.name;
                patch.sheetOffset = loc.offset;
                patch.textureArgs[0] = t.index;
                patch.textureArgs[1] = t.samplerIndex;
                patch.sourceCount = 1;
                patch.arraySize = 1;
                patch.textureFlag = t.multisampled ? 1u : 0u;
                patches->patches[GfxPatch::kTypeTexture].push_back(patch);
                patches->counts[GfxPatch::kTypeTexture] += 1;
            }
            else if (loc.source == kSourceDefault)
                defaultTexture = true;
        }
        // A texture whose multisampling disagrees with the parameter binds
        // nothing rather than the wrong kind of texture.
        const TextureID bound = loc.multisampled == t.multisampled ? loc.textureID : TextureID();
        // A record is written even when no texture was found, so the full stream holds one for
        // each texture parameter, in list order.
        const GfxTextureParam record{t.index, t.samplerIndex, t.multisampled ? 1 : 0, bound};
        writer.Bytes(&record, sizeof(record));
        ++texturesWritten;
    }
    writer.PatchWord(textureCountAt, texturesWritten);
    if (usesDefaultTexture != nullptr)
        *usesDefaultTexture = defaultTexture;

    for (size_t b = 0; b < m_BufferParams.size(); ++b)
    {
        const BufferParameter& bp = m_BufferParams[b];
        const Location loc = LookupBuffer<ComputeBufferID>(local, global, bp.name, kShaderPropertyComputeBuffer);
        // The index comes first, so the positions taken below for the plan and the patch point at
        // the ID that follows it.
        writer.Word(uint32_t(b));
        if (plan != nullptr)
            plan->m_Bindings.push_back(GpuProgramValuesPlan::Binding{uint32_t(writer.Position()), uint32_t(b), GpuProgramValuesPlan::Binding::kBuffer, false});
        if (patches != nullptr && (loc.source == kSourceGlobal || loc.source == kSourceBuiltin || loc.source == kSourceDefault))
        {
            GfxPatch patch;
            patch.offset = uint64_t(writer.Position() + baseOffset);
            patch.name = bp.name;
            patch.sheetOffset = loc.offset;
            patch.textureArgs[0] = 0;
            patch.textureArgs[1] = 0;
            patch.sourceCount = 1;
            patch.arraySize = 1;
            patch.textureFlag = 0;
            patches->patches[GfxPatch::kTypeBuffer].push_back(patch);
            patches->counts[GfxPatch::kTypeBuffer] += 1;
        }
        // When no sheet holds a buffer, this reads zeros and writes ID 0.
        writer.Word(*static_cast<const ComputeBufferID*>(loc.value));
    }
    writer.Word(kBufferListEnd);

    // Samplers depend on no sheet: they are copied as they are and a refresh leaves them alone.
    writer.Word(uint32_t(m_SamplerParams.size()));
    writer.Bytes(m_SamplerParams.data(), m_SamplerParams.size() * sizeof(GfxSamplerParam));

    // The extra 4 steps over the count word. If the records start at 400 and take 16 bytes each,
    // the binding at place 1 ends up at 416.
    const size_t bindingsAt = writer.Position() + 4;
    writer.Word(uint32_t(bindingCount));
    writer.Bytes(localBindings, std::min<size_t>(bindingCount, 16) * sizeof(GfxConstantBufferParam));
    // Empty unless more than 16 buffers are bound; the records then continue the stack array in
    // the same order.
    writer.Bytes(moreBindings.data(), moreBindings.size() * sizeof(GfxConstantBufferParam));
    // A bound constant buffer's record sits at its place in the binding
    // list, known only now.
    if (plan != nullptr)
        for (GpuProgramValuesPlan::Binding& b : plan->m_Bindings)
            if (b.kind == GpuProgramValuesPlan::Binding::kConstantBuffer && b.bound)
                b.at = uint32_t(bindingsAt + size_t(b.at) * sizeof(GfxConstantBufferParam));
}

void GpuProgramParameters::BuildValuesPlan(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GpuProgramValuesPlan& plan) const
{
    ++plan.m_Builds;
    plan.m_Stream.clear();
    plan.m_Copies.clear();
    plan.m_Bindings.clear();
    // The stream was just cleared, so the recorded positions are offsets from its start. No
    // patches are collected.
    Prepare(local, global, plan.m_Stream, 0, nullptr, nullptr, &plan);
    // These are the conditions under which the recorded places hold: sheet offsets follow the
    // layout stamps, parameter positions the params stamp, and built-in values the device and the
    // names flag. A missing sheet is recorded as 0.
    plan.m_ParamsStamp = m_Stamp;
    plan.m_LocalStamp = local != nullptr ? local->GetLayoutStamp() : 0;
    plan.m_GlobalStamp = global != nullptr ? global->GetLayoutStamp() : 0;
    plan.m_Device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    plan.m_BuiltinNamesBuilt = AreBuiltinShaderParamNamesInitialized();
    plan.m_Built = true;
}

// Rewrites the changing bytes of a built plan without walking the parameter lists. It does not
// compare stamps itself, so call it only for a plan whose recorded stamps, device and names flag
// still match. On false the stream may be partly rewritten and the plan has been invalidated, so
// it must be built again before use.
bool GpuProgramParameters::RefreshValuesPlan(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GpuProgramValuesPlan& plan) const
{
    uint8_t* stream = plan.m_Stream.data();
    // A missing sheet leaves a null base, which is not used as long as the same sheets are present
    // as when the plan was built.
    const uint8_t* sheetValues[2] = {local != nullptr ? local->GetValueData() : nullptr, global != nullptr ? global->GetValueData() : nullptr};
    const GfxDevice* device = plan.m_Device;
    for (const GpuProgramValuesPlan::Copy& c : plan.m_Copies)
    {
        const uint8_t* from;
        // The source doubles as an index into sheetValues, so kLocal and kGlobal must stay 0 and
        // 1, ahead of the built-in sources.
        if (c.source <= GpuProgramValuesPlan::Copy::kGlobal)
            from = sheetValues[c.source] + c.from;
        else if (c.source == GpuProgramValuesPlan::Copy::kBuiltinVector)
            from = reinterpret_cast<const uint8_t*>(&device->GetBuiltinParamValues().GetVectorParam(BuiltinShaderVectorParam(c.from)));
        else
            from = reinterpret_cast<const uint8_t*>(&device->GetBuiltinParamValues().GetMatrixParam(BuiltinShaderMatrixParam(c.from)));
        // Single vectors and matrices dominate: fixed-size copies inline.
        if (c.bytes == 16)
            std::memcpy(stream + c.at, from, 16);
        else if (c.bytes == 64)
            std::memcpy(stream + c.at, from, 64);
        else
            std::memcpy(stream + c.at, from, c.bytes);
    }
    for (const GpuProgramValuesPlan::Binding& b : plan.m_Bindings)
    {
        if (b.kind == GpuProgramValuesPlan::Binding::kTexture)
        {
            if (b.sheet == GpuProgramValuesPlan::Binding::kNoRecord)
                continue;
            const TextureParameter& t = m_TextureParams[b.index];
            TextureLocation loc;
            const ShaderPropertySheet* sheet = b.sheet == GpuProgramValuesPlan::Binding::kLocalSheet ? local
                : b.sheet == GpuProgramValuesPlan::Binding::kGlobalSheet                             ? global
                                                                                                      : nullptr;
            const ZezadoDad::TexEnv* env = sheet != nullptr ? &sheet->GetValueAt<ShaderPropertySheet::TextureProperty>(b.from)->texEnv : nullptr;
            // The remembered record is used while it holds a fitting texture. If the texture was
            // cleared or its dimension changed, the full search runs again, since a default name
            // or the global sheet may now supply one. The source given here is not read
            // afterwards.
            if (env != nullptr && env->m_TextureID.IsValid() && DimensionAccepts(t.dimension, env->m_TexDim))
                loc = TextureLocation{env->m_TextureID, env->m_Multisampled != 0, int32_t(b.from), kSourceLocal, -1};
            else
                loc = LookupTexture(local, global, t.name, t.dimension);
            const TextureID bound = loc.multisampled == t.multisampled ? loc.textureID : TextureID();
            const GfxTextureParam record{t.index, t.samplerIndex, t.multisampled ? 1 : 0, bound};
            std::memcpy(stream + b.at, &record, sizeof(record));
        }
        else if (b.kind == GpuProgramValuesPlan::Binding::kBuffer)
        {
            // Searched each time because an ID that becomes 0 or stops being 0 can change which
            // sheet wins. The index word before it stays as it is.
            const Location loc = LookupBuffer<ComputeBufferID>(local, global, m_BufferParams[b.index].name, kShaderPropertyComputeBuffer);
            std::memcpy(stream + b.at, loc.value, sizeof(ComputeBufferID));
        }
        else
        {
            const ConstantBuffer& cb = m_ConstantBuffers[b.index];
            const Location loc = LookupBuffer<ShaderPropertySheet::ConstantBufferProperty>(local, global, cb.name, kShaderPropertyConstantBuffer);
            // A bound buffer has an empty section and a binding record, an unbound one has its
            // values and no record. A change between the two moves everything after it, which
            // cannot be mended in place.
            if ((loc.source != kSourceDefault) != b.bound)
            {
                plan.Invalidate();
                return false;
            }
            // The values of an unbound buffer were already renewed by the copies above.
            if (!b.bound)
                continue;
            const ShaderPropertySheet::ConstantBufferProperty& prop = *static_cast<const ShaderPropertySheet::ConstantBufferProperty*>(loc.value);
            const GfxConstantBufferParam binding{int32_t(b.index), prop.bufferID, prop.offset, prop.size};
            std::memcpy(stream + b.at, &binding, sizeof(binding));
        }
    }
    return true;
}

// Writes the sections in the same order as Prepare, but sparsely, from this one sheet, with no
// built-ins and no defaults. What is absent from the stream is meant as not overridden, not as
// zero.
void GpuProgramParameters::PrepareOverridingValues(const ShaderPropertySheet& sheet, dynamic_array<uint8_t, 4>& output) const
{
    StreamWriter writer(output);
    WriteOverridingSection(writer, m_ValueParams, m_FloatCount, m_VectorCount, sheet);

    dynamic_array<GfxConstantBufferParam> bindings(kMemTempAlloc);
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
    {
        const ConstantBuffer& cb = m_ConstantBuffers[c];
        const Location loc = LookupBuffer<ShaderPropertySheet::ConstantBufferProperty>(&sheet, nullptr, cb.name, kShaderPropertyConstantBuffer);
        if (loc.source != kSourceDefault)
        {
            const ShaderPropertySheet::ConstantBufferProperty& prop = *static_cast<const ShaderPropertySheet::ConstantBufferProperty*>(loc.value);
            bindings.push_back(GfxConstantBufferParam{int32_t(c), prop.bufferID, prop.offset, prop.size});
            // The empty section is still needed here to keep later sections matched to their
            // buffers.
            writer.Word(kSectionEnd);
        }
        else if (cb.kind == ConstantBuffer::kSpecial)
            writer.Word(kSectionEnd);
        else
            WriteOverridingSection(writer, cb.valueParams, cb.floatCount, cb.vectorCount, sheet);
    }

    // Absent textures are skipped, so the count is known only after the loop: 5 parameters of
    // which the sheet holds 2 give a count of 2.
    const size_t textureCountAt = writer.Position();
    writer.Word(0);
    uint32_t texturesWritten = 0;
    for (const TextureParameter& t : m_TextureParams)
    {
        const int property = t.name == -1 ? -1 : FindInSheet(&sheet, t.name, kShaderPropertyTexture);
        if (property < 0)
            continue;
        const uint32_t offset = ShaderPropertySheet::GetDescOffset(sheet.GetDesc(property));
        const ZezadoDad::TexEnv& env = sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(offset)->texEnv;
        // A record without a fitting texture is skipped and its default name is not followed, so
        // it overrides nothing.
        if (!env.m_TextureID.IsValid() || !DimensionAccepts(t.dimension, env.m_TexDim))
            continue;
        const GfxTextureParam record{t.index, t.samplerIndex, t.multisampled ? 1 : 0, env.m_TextureID};
        writer.Bytes(&record, sizeof(record));
        ++texturesWritten;
    }
    writer.PatchWord(textureCountAt, texturesWritten);

    for (size_t b = 0; b < m_BufferParams.size(); ++b)
    {
        const int property = m_BufferParams[b].name == -1 ? -1 : FindInSheet(&sheet, m_BufferParams[b].name, kShaderPropertyComputeBuffer);
        if (property < 0)
            continue;
        // The index identifies the buffer because skipped ones leave gaps. A record that holds ID
        // 0 is still written, unlike a constant buffer record, which LookupBuffer passes over when
        // empty.
        writer.Word(uint32_t(b));
        writer.Word(*sheet.GetValueAt<ComputeBufferID>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(property))));
    }
    writer.Word(kBufferListEnd);

    writer.Word(0); // no samplers
    writer.Word(uint32_t(bindings.size()));
    writer.Bytes(bindings.data(), bindings.size() * sizeof(GfxConstantBufferParam));
}
