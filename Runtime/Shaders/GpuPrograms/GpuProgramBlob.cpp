/*
 * Turns one stored GPU program record into a SerializedSubProgram. LoadGpuProgramFromData runs a
 * bounds-checked cursor once over the record: header, keywords, code, vertex channels, parameter
 * blocks, then bindings. Fields have no tags, so each reader must consume exactly what its version
 * stored or everything after it is misread. A short read or a refused value ends the load, and the
 * partly filled object is deleted. Global keywords are only looked up, while local ones are added
 * to the shader's own map.
 */
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <cstring>

using ZezadoDad::SerializedSubProgram;

namespace
{
    // Largest array size and struct member count a record may declare; far
    // above anything a GPU accepts, low enough that products stay small.
    constexpr uint32_t kMaxArraySize = 65536;

    // Keeps m_At between m_Begin and m_End. Each read checks the space left before it moves, so a
    // failed read leaves the position where it was.
    class Cursor
    {
    public:
        Cursor(const uint8_t* begin, const uint8_t* end) : m_Begin(begin), m_At(begin), m_End(end) {}

        uint64_t Remaining() const { return uint64_t(m_End - m_At); }
        uint32_t Offset() const { return uint32_t(m_At - m_Begin); }

        bool Word(uint32_t& value)
        {
            if (Remaining() < 4)
                return false;
            // Copied byte by byte, as the position need not be aligned, and taken in the machine's
            // own byte order.
            std::memcpy(&value, m_At, 4);
            m_At += 4;
            return true;
        }
        bool Int(int32_t& value)
        {
            uint32_t v = 0;
            if (!Word(v))
                return false;
            value = int32_t(v);
            return true;
        }
        // m_At is passed by reference, so the function moves this cursor past the string and its
        // padding.
        bool String(core::string& out) { return ReadGpuProgramString(m_At, m_End, out); }
        // `length` bytes padded to 4; the start of the bytes, or null.
        const uint8_t* Bytes(uint32_t length)
        {
            const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
            if (padded > Remaining())
                return nullptr;
            const uint8_t* at = m_At;
            m_At += padded;
            return at;
        }

    private:
        const uint8_t* m_Begin;
        const uint8_t* m_At;
        const uint8_t* m_End;
    };

    struct ValueParam
    {
        core::string name{ kMemShader };
        int32_t type = 0, rows = 0, columns = 0, isMatrix = 0, arraySize = 0, index = 0;
    };

    // The order of the chain is the stored field order. It stops at the first short read, which
    // can leave p partly overwritten, so p is of use only after true.
    bool ReadValueParam(Cursor& c, ValueParam& p)
    {
        return c.String(p.name) && c.Int(p.type) && c.Int(p.rows) && c.Int(p.columns) && c.Int(p.isMatrix) &&
            c.Int(p.arraySize) && c.Int(p.index);
    }

    // These limits keep the sums in Footprint small: 65,536 elements of a 4x4 matrix come to 4
    // MiB, far from overflowing 64 bits. An array size of 0 is valid and means a single value.
    bool ValidShape(const ValueParam& p)
    {
        if (p.rows < 1 || p.rows > 4 || p.columns < 1 || p.columns > 4 || p.type < 0 || p.type > 127)
            return false;
        if (p.arraySize < 0 || uint32_t(p.arraySize) > kMaxArraySize || p.index < 0)
            return false;
        return true;
    }

    // The bytes a parameter covers at least: every element takes its
    // components; packing may spread it further, never less.
    uint64_t Footprint(const ValueParam& p)
    {
        // A three-column vector with array size 2 at index 16 needs at least 16 + 2 * 12 = 40
        // bytes.
        const uint64_t element = uint64_t(p.columns) * 4 * uint64_t(p.isMatrix != 0 ? p.rows : 1);
        const uint64_t count = p.arraySize > 0 ? uint64_t(p.arraySize) : 1;
        return uint64_t(p.index) + count * element;
    }

    // The name is passed apart from p because struct members are added under a joined name. A
    // matrix hands over its row count, a vector its column count.
    bool AddValueParam(SerializedSubProgram& sub, const ValueParam& p, core::string_ref name)
    {
        if (p.isMatrix != 0)
            sub.AddMatrixParam(name, p.index, p.arraySize, p.type, p.rows);
        else
            sub.AddVectorParam(name, p.index, p.arraySize, p.type, p.columns);
        return true;
    }

    // With `intern` false (the process-wide map) a keyword is only looked
    // up: the shader's own tree declares the keywords of its programs when
    // it loads, and a record must not add names of its own to a map every
    // shader of the run shares (a crafted one could fill it). A keyword no
    // shader declared enables nothing: no keyword set can ask for it.
    bool ReadKeywords(Cursor& c, ShaderKeywordMap& map, ShaderKeywordSet& set, bool intern)
    {
        uint32_t count = 0;
        if (!c.Word(count))
            return false;
        core::string name(kMemShader);
        // The count is not checked up front. Each string takes at least 4 bytes, so a count that
        // is too large fails as soon as the record runs out.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!c.String(name))
                return false;
            const int index = intern ? map.Create(name, kShaderKeywordTypeUser) : map.Find(name);
            // A keyword that was not found is skipped, but its string has been consumed, so the
            // next one is still read from the right place.
            if (index >= 0)
                set.Enable(uint32_t(index));
        }
        return true;
    }

    // Reads one block of parameters. The block that is not a constant buffer has the same layout,
    // but its name and size are read and not used.
    bool ReadBlock(Cursor& c, SerializedSubProgram& sub, uint32_t version, bool constantBuffer)
    {
        core::string name(kMemShader);
        int32_t size = 0;
        uint32_t paramCount = 0;
        if (!c.String(name) || !c.Int(size) || !c.Word(paramCount))
            return false;
        if (constantBuffer)
        {
            if (size < 0)
                return false;
            // The Add calls below name no buffer, so the buffer has to be set before its
            // parameters are added.
            sub.SetConstBuffer(name, size);
        }
        ValueParam p;
        for (uint32_t i = 0; i < paramCount; ++i)
        {
            if (!ReadValueParam(c, p) || !ValidShape(p))
                return false;
            // The size was checked for being negative above, so the cast keeps its value.
            if (constantBuffer && Footprint(p) > uint64_t(size))
                return false;
            AddValueParam(sub, p, p.name);
        }
        // Records before this version hold no struct count; reading one would take the first word
        // of whatever follows the block.
        if (version < kGpuProgramBlobStructsVersion)
            return true;
        uint32_t structCount = 0;
        if (!c.Word(structCount))
            return false;
        for (uint32_t s = 0; s < structCount; ++s)
        {
            core::string structName(kMemShader);
            int32_t index = 0, arraySize = 0, structSize = 0;
            uint32_t memberCount = 0;
            if (!c.String(structName) || !c.Int(index) || !c.Int(arraySize) || !c.Int(structSize) || !c.Word(memberCount))
                return false;
            // Structs belong to constant buffers only, so any struct in the other block refuses
            // the whole record.
            if (!constantBuffer || index < 0 || arraySize < 0 || uint32_t(arraySize) > kMaxArraySize || structSize < 0)
                return false;
            const uint64_t count = arraySize > 0 ? uint64_t(arraySize) : 1;
            // The whole struct array must fit: one 32-byte struct at index 64 is accepted in a
            // buffer of 96 bytes and refused in one of 95.
            if (uint64_t(index) + count * uint64_t(structSize) > uint64_t(size))
                return false;
            sub.AddStructParam(structName, index, arraySize, structSize);
            for (uint32_t m = 0; m < memberCount; ++m)
            {
                if (!ReadValueParam(c, p) || !ValidShape(p))
                    return false;
                // Members are placed within one element of the struct.
                if (Footprint(p) > uint64_t(structSize))
                    return false;
                // Member color of struct Light is added as "Light.color", while its index stays
                // relative to the struct.
                core::string full(structName);
                full += ".";
                full += p.name;
                AddValueParam(sub, p, full);
            }
        }
        return true;
    }

    // Every binding has a name and three words, read before the kind is looked at. What a and b
    // mean depends on the kind, and some kinds leave b or the name unused.
    bool ReadBinding(Cursor& c, SerializedSubProgram& sub, uint32_t version)
    {
        core::string name(kMemShader);
        uint32_t kind = 0, a = 0, b = 0;
        if (!c.String(name) || !c.Word(kind) || !c.Word(a) || !c.Word(b))
            return false;
        switch (kind)
        {
            case kGpuProgramBindingTexture:
            {
                uint32_t f = 0;
                const bool hasFlags = version >= kGpuProgramBlobTextureFlagsVersion;
                // The extra word must be consumed whenever the version stores it, or the next
                // binding would start 4 bytes early.
                if (hasFlags && !c.Word(f))
                    return false;
                int32_t samplerIndex, dimension;
                bool multisampled;
                // Newer records keep the sampler index in b and pack the rest in f: f = 5 gives
                // dimension 2 and multisampled.
                if (version >= kGpuProgramBlobTextureFieldsVersion)
                {
                    samplerIndex = int32_t(b);
                    dimension = int32_t((f >> 1) & 0x7F);
                    multisampled = (f & 1) != 0;
                }
                else
                {
                    // Older records pack both into b: 0x00000302 is dimension 2 with sampler 3,
                    // and 0xFFFFFF02 is dimension 2 with sampler -1. Any non-zero flag word then
                    // means multisampled.
                    dimension = int32_t(b & 0xFF);
                    samplerIndex = (b >> 8) == 0xFFFFFF ? -1 : int32_t(b >> 8);
                    multisampled = hasFlags && f != 0;
                }
                // The unit is compared unsigned, so a word that would turn negative as an int is
                // refused as well. A sampler index of -1 is allowed.
                if (a >= uint32_t(kGpuProgramBlobMaxTextureUnits) || dimension < kTexDimNone || dimension > kTexDimCubeArray ||
                    samplerIndex < -1 || samplerIndex >= kGpuProgramBlobMaxTextureUnits)
                    return false;
                sub.AddTextureParam(name, int32_t(a), samplerIndex, multisampled, dimension);
                return true;
            }
            case kGpuProgramBindingConstantBuffer:
                sub.BindCB(name, int32_t(a));
                return true;
            case kGpuProgramBindingBuffer:
            {
                SerializedSubProgram::BufferBinding& binding = sub.m_BufferParams.emplace_back();
                binding.m_Name = name;
                binding.m_Index = int32_t(a);
                return true;
            }
            case kGpuProgramBindingUAV:
                sub.AddUAVParam(name, int32_t(a), int32_t(b));
                return true;
            // The words swap places here: b is the first argument and a the second. The stored
            // name is dropped.
            case kGpuProgramBindingSampler:
                sub.AddSamplerParam(b, int32_t(a));
                return true;
            // An unknown kind is skipped and not refused; its name and words have been consumed,
            // so the next binding lines up.
            default:
                return true;
        }
    }

    // Fills sub in stored order. On false both sub and codeOffset may hold values from the part
    // already read, and the caller discards them.
    bool ReadRecord(Cursor& c, SerializedSubProgram& sub, uint32_t& codeOffset, ShaderKeywordData& keywordData)
    {
        uint32_t version = 0, skipped = 0;
        int32_t type = 0;
        if (!c.Word(version) || version < kGpuProgramBlobMinVersion || !c.Int(type))
            return false;
        // These four header words are consumed only to reach the keywords.
        for (int i = 0; i < 4; ++i)
            if (!c.Word(skipped))
                return false;
        sub.m_GpuProgramType = type;
        if (!ReadKeywords(c, keywordData.GetGlobalMap(), sub.m_KeywordSet, false))
            return false;
        // The local map is the shader's own.
        if (version > kGpuProgramBlobLocalKeywordsVersion && !ReadKeywords(c, keywordData.GetLocalMap(), sub.m_KeywordSet, true))
            return false;
        uint32_t codeLength = 0;
        if (!c.Word(codeLength))
            return false;
        // Taken after the length word and before Bytes moves the cursor, so it is the offset of
        // the first code byte from the start of the record.
        codeOffset = c.Offset();
        const uint8_t* code = c.Bytes(codeLength);
        if (code == nullptr)
            return false;
        // Only codeLength bytes are kept; the padding after them is skipped.
        sub.m_Code.assign(code, code + codeLength);

        uint32_t sourceMask = 0, channelCount = 0;
        if (!c.Word(sourceMask) || !c.Word(channelCount))
            return false;
        ShaderErrors errors;
        for (uint32_t i = 0; i < channelCount; ++i)
        {
            int32_t source = 0, target = 0;
            // Both halves of a pair are read before the range test, so leaving a pair out does not
            // shift the ones after it.
            if (!c.Int(source) || !c.Int(target))
                return false;
            // Out-of-range pairs are refused by the check and left out.
            if (source < 0 || source >= 32)
                continue;
            sub.m_Channels.Bind(source, target, ZezadoDad::SerializedBindChannels::kCheckBinding, &errors);
        }
        sub.m_Channels.AddSourceMap(sourceMask);

        uint32_t blockCount = 0;
        if (!c.Word(blockCount))
            return false;
        // The first block holds the parameters outside any constant buffer, and each later one is
        // a constant buffer. A count of 3 means one loose block and two buffers.
        for (uint32_t i = 0; i < blockCount; ++i)
            if (!ReadBlock(c, sub, version, i > 0))
                return false;
        uint32_t bindingCount = 0;
        if (!c.Word(bindingCount))
            return false;
        for (uint32_t i = 0; i < bindingCount; ++i)
            if (!ReadBinding(c, sub, version))
                return false;
        // The cursor need not have reached the end: bytes after the last binding are ignored.
        return true;
    }
}

// Reads a 4-byte length and that many characters, padded to a multiple of 4. On failure neither
// cursor nor out changes.
bool ReadGpuProgramString(const uint8_t*& cursor, const uint8_t* end, core::string& out)
{
    if (cursor == nullptr || end < cursor || uint64_t(end - cursor) < 4)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, cursor, 4);
    const uint64_t left = uint64_t(end - cursor) - 4;
    // The sum is made in 64 bits because a length of 0xFFFFFFFF plus 3 would wrap to 2 in 32 bits
    // and pass the test below. A length of 5 pads to 8, so the cursor moves 12 bytes.
    const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    if (padded > left)
        return false;
    out.assign(reinterpret_cast<const char*>(cursor + 4), length);
    cursor += 4 + padded;
    return true;
}

// Looks only at the version and type words, so a type returned here does not mean the rest of the
// record will load. Fewer than 8 bytes or too old a version gives 0.
int32_t GetGpuProgramTypeFromData(const uint8_t* begin, const uint8_t* end)
{
    if (begin == nullptr || end < begin || end - begin < 8)
        return 0;
    uint32_t version = 0;
    int32_t type = 0;
    std::memcpy(&version, begin, 4);
    std::memcpy(&type, begin + 4, 4);
    return version < kGpuProgramBlobMinVersion ? 0 : type;
}

// The caller owns the result and deletes it with the same label. Null means the record was
// refused, and codeOffset is then 0.
ZezadoDad::SerializedSubProgram* LoadGpuProgramFromData(const uint8_t* begin, const uint8_t* end, uint32_t& codeOffset,
    ShaderKeywordData& keywordData, MemLabelId label)
{
    codeOffset = 0;
    if (begin == nullptr || end < begin)
        return nullptr;
    SerializedSubProgram* sub = ZELTO_NEW(SerializedSubProgram, label)();
    Cursor cursor(begin, end);
    if (!ReadRecord(cursor, *sub, codeOffset, keywordData))
    {
        ZELTO_DELETE(sub, label);
        // ReadRecord may have set the offset before it failed at a later field, so it is cleared
        // again.
        codeOffset = 0;
        return nullptr;
    }
    return sub;
}
