/*
 * Stores shader property values as parallel arrays: names and packed descriptors grouped by type,
 * with m_TypeStart marking where each type's range begins, and one byte buffer the descriptors
 * point into by offset. Setters find or append an entry, convert colours when the project is
 * linear, and write the bytes; texture setters can also keep three companion vectors that the
 * texture record refers to by index. New values go at the buffer's end, so offsets survive
 * additions while entry indices and pointers may not. Sheets are reference counted, and can be
 * hashed, flattened to one block or made to borrow such a block. DynamicPropertySheet queues
 * additions until FlushQueue merges them.
 */
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include "Runtime/Containers/CoreString.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <xxhash.h>

#include <cmath>
#include <cstring>

using ZezadoDad::FastPropertyName;
using ZezadoDad::FastTexturePropertyName;

namespace
{
    const uint32_t kSheetHashSeed = 0x8F37154B;
    // Bytes per element, indexed by property type. The 36 is a texture record: a 24-byte TexEnv
    // and three 4-byte indices. Every size is a multiple of 4, which keeps value offsets 4-byte
    // aligned.
    const uint32_t kElementSizes[kShaderPropertyTypeCount] = { 4, 16, 64, 36, 12, 4 };
    // Indexed by the auxiliary `kind`: 0 scale and offset, 1 texel size, 2 HDR decode. AuxIndex
    // and AuxName use the same order, so the three must change together.
    const char* const kAuxSuffixes[3] = { "_ST", "_TexelSize", "_HDR" };
    // The HDR decode values of a texture of usage mode 0 and linear colour
    // space: the values every texture property starts with.
    Vector4f DefaultHDRDecode()
    {
        const TextureDecodeValues v = GetTextureDecodeValues(0, kTexColorSpaceLinear);
        return Vector4f(v.x, v.y, v.z, v.w);
    }

    bool IsLinear() { return GetActiveColorSpace() == kLinearColorSpace; }

    // A texture's decode values: its usage mode, and its stored colour space
    // only when the project renders in linear space.
    Vector4f TextureHDRDecode(const Texture& texture)
    {
        const TextureColorSpace space = IsLinear() ? texture.GetStoredColorSpace() : kTexColorSpaceLinear;
        const TextureDecodeValues v = GetTextureDecodeValues(int(texture.GetUsageMode()), space);
        return Vector4f(v.x, v.y, v.z, v.w);
    }

    // Shared by the whole process and read by SetConstantBuffer without a lock, so it has to be
    // set before sheets are filled on other threads.
    ShaderConstantBufferCaps s_ConstantBufferCaps;

    int32_t& AuxIndex(ShaderPropertySheet::TextureProperty& record, int kind)
    {
        // Returns a reference, so the same helper reads a stored index and assigns a new one.
        return kind == 0 ? record.scaleOffsetIndex : (kind == 1 ? record.texelSizeIndex : record.hdrDecodeIndex);
    }
    FastPropertyName AuxName(const FastTexturePropertyName& name, int kind)
    {
        return kind == 0 ? name.scaleOffsetName : (kind == 1 ? name.texelSizeName : name.hdrDecodeName);
    }
}

void SetShaderConstantBufferCaps(const ShaderConstantBufferCaps& caps) { s_ConstantBufferCaps = caps; }
const ShaderConstantBufferCaps& GetShaderConstantBufferCaps() { return s_ConstantBufferCaps; }

uint32_t ShaderPropertySheet::GetElementSize(int type)
{
    // An unknown type gives 0 instead of reading past the table.
    return type >= 0 && type < kShaderPropertyTypeCount ? kElementSizes[type] : 0;
}

// ---- life ----------------------------------------------------------------------------------

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label)
    : m_Label(label)
    , m_RefCount(1)
    , m_Names(label)
    , m_Descs(label)
    , m_ValueBuffer(label)
    , m_Hash(0)
    , m_LayoutHash(0)
    , m_LayoutStamp(0)
{
    // All starts equal means every type's range is empty.
    for (int32_t& start : m_TypeStart)
        start = 0;
    NewLayoutStamp();
}

void ShaderPropertySheet::NewLayoutStamp()
{
    // Process-wide, so a sheet allocated where a destroyed one lived never
    // repeats the old sheet's stamp.
    static std::atomic<uint64_t> s_NextStamp{ 1 };
    // Relaxed order is enough because the stamp need only be unique; it does not publish other
    // data.
    m_LayoutStamp = s_NextStamp.fetch_add(1, std::memory_order_relaxed);
}

ShaderPropertySheet::ShaderPropertySheet(const ShaderPropertySheet& other, MemLabelId label)
    : ShaderPropertySheet(label)
{
    // The delegated constructor has already set a reference count of 1 and the new label, and
    // CopyFrom leaves both alone. The copy is thus owned by its creator, whatever the count of the
    // source.
    CopyFrom(other);
}

ShaderPropertySheet::~ShaderPropertySheet() = default;

ShaderPropertySheet* ShaderPropertySheet::Create(MemLabelId label)
{
    // The new sheet starts with one reference, which belongs to the caller and is given up with
    // Release.
    return ZELTO_NEW(ShaderPropertySheet, label)(label);
}

void ShaderPropertySheet::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes writes by earlier holders visible before the sheet is
    // destroyed.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ShaderPropertySheet* self = this;
        // The label is read out first because the member is gone once the object is destroyed.
        const MemLabelId label = m_Label;
        ZELTO_DELETE(self, label);
    }
}

ShaderPropertySheet* ShaderPropertySheet::UnshareForWrite(ShaderPropertySheet*& sheet, MemLabelId label)
{
    // Gives the caller a sheet it alone references: a null one is created, a sole reference is
    // used as it is, and a shared one is replaced by a copy. Other holders keep the old sheet and
    // do not see later writes.
    if (sheet == nullptr)
    {
        sheet = Create(label);
        return sheet;
    }
    if (sheet->GetRefCount() == 1)
        return sheet;
    // The copy is made before the reference is released. In the other order another holder could
    // drop the last reference meanwhile, and the source would be destroyed while being read.
    ShaderPropertySheet* copy = ZELTO_NEW(ShaderPropertySheet, label)(*sheet, label);
    sheet->Release();
    sheet = copy;
    return copy;
}

void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& other)
{
    // Copying a sheet onto itself would assign the arrays from their own storage.
    if (&other == this)
        return;
    std::memcpy(m_TypeStart, other.m_TypeStart, sizeof(m_TypeStart));
    // assign reuses storage that is large enough (and copies out of a
    // borrowed flat form into storage of our own).
    m_Names.assign(other.m_Names.begin(), other.m_Names.end());
    m_Descs.assign(other.m_Descs.begin(), other.m_Descs.end());
    m_ValueBuffer.assign(other.m_ValueBuffer.begin(), other.m_ValueBuffer.end());
    // The hashes carry over since the content is equal, but the stamp is new because it identifies
    // one sheet's layout at one moment.
    m_Hash = other.m_Hash;
    m_LayoutHash = other.m_LayoutHash;
    NewLayoutStamp();
}

void ShaderPropertySheet::Clear(bool keepStorage)
{
    for (int32_t& start : m_TypeStart)
        start = 0;
    // Arrays that borrow a flat block take the other branch even when keepStorage is set, since
    // there is no storage of our own to keep.
    if (keepStorage && m_Names.owns_data() && m_Descs.owns_data() && m_ValueBuffer.owns_data())
    {
        m_Names.clear();
        m_Descs.clear();
        m_ValueBuffer.clear();
    }
    else
    {
        m_Names.clear_dealloc();
        m_Descs.clear_dealloc();
        m_ValueBuffer.clear_dealloc();
    }
    // Zero is also what ComputeHash gives an empty sheet, so a cleared sheet needs no rehash.
    m_Hash = 0;
    m_LayoutHash = 0;
    NewLayoutStamp();
}

void ShaderPropertySheet::ReservePropertyCount(size_t count)
{
    m_Names.reserve(count);
    m_Descs.reserve(count);
}

void ShaderPropertySheet::ReserveValueBuffer(size_t bytes)
{
    m_ValueBuffer.reserve(bytes);
}

// ---- look-up and adding --------------------------------------------------------------------

namespace
{
    // The first of names[begin, end) equal to `wanted`, or -1. Still a
    // linear scan, four names per step: one vector compare and one branch
    // instead of four, which keeps a scan of a few dozen names near a hash
    // probe. A local function, so look-ups inside the library call it
    // directly.
    inline int ScanNames(const FastPropertyName* typedNames, int begin, int end, FastPropertyName name)
    {
        typedef int32_t Lanes __attribute__((vector_size(16)));
        static_assert(sizeof(FastPropertyName) == sizeof(int32_t), "names are scanned as 32-bit integers");
        const int32_t* names = reinterpret_cast<const int32_t*>(typedNames);
        const int32_t wanted = name.index;
        const Lanes key = { wanted, wanted, wanted, wanted };
        int i = begin;
        // Example with ten names and a match at 6: block 0 to 3 has no hit, block 4 to 7 has one
        // and the loop breaks with i at 4, then the scalar loop tests 4, 5 and 6 and returns 6.
        // The scalar loop also handles the last names that do not fill a block.
        for (; i + 4 <= end; i += 4)
        {
            Lanes lanes;
            // memcpy allows a load from any 4-byte position; `begin` need not lie on a 16-byte
            // boundary.
            std::memcpy(&lanes, names + i, sizeof(lanes));
            const Lanes equal = lanes == key;
            uint64_t halves[2];
            std::memcpy(halves, &equal, sizeof(halves));
            // A matching lane is all ones and the others are zero, so or-ing the two halves tells
            // whether one of the four matched, not which.
            if ((halves[0] | halves[1]) != 0)
                break;
        }
        for (; i < end; ++i)
            if (names[i] == wanted)
                return i;
        return -1;
    }
}

int ShaderPropertySheet::FindPropertyIndex(FastPropertyName name, int type) const
{
    if (type < 0 || type >= kShaderPropertyTypeCount)
        return -1;
    // The result is an absolute index into the names and descriptors. Adding a property of an
    // earlier type shifts it, so it should not be kept across additions.
    return ScanNames(m_Names.data(), m_TypeStart[type], m_TypeStart[type + 1], name);
}

int ShaderPropertySheet::FindPropertyOffset(FastPropertyName name, int type) const
{
    if (type < 0 || type >= kShaderPropertyTypeCount)
        return -1;
    const int index = ScanNames(m_Names.data(), m_TypeStart[type], m_TypeStart[type + 1], name);
    // The byte offset, unlike the index, stays the same when other properties are added.
    return index < 0 ? -1 : int(GetDescOffset(m_Descs[index]));
}

bool ShaderPropertySheet::HasProperty(FastPropertyName name) const
{
    // Scans all types at once, which works because the ranges lie back to back from index 0.
    return ScanNames(m_Names.data(), 0, GetPropertyCount(), name) >= 0;
}

bool ShaderPropertySheet::ReserveValueSpace(FastPropertyName name, size_t bytes, uint32_t& offset)
{
    const size_t used = m_ValueBuffer.size();
    // Every offset must fit the descriptor's 20 bits; a larger one would
    // wrap onto the value of another property.
    if (bytes > kMaxValueBytes || used > kMaxValueBytes - bytes)
    {
        ErrorStringMsg("Shader property '%s' is not added: its %u value bytes would take the property sheet past %u bytes of values.",
                       name.GetName(), unsigned(bytes), unsigned(kMaxValueBytes));
        return false;
    }
    offset = uint32_t(used);
    // The new bytes hold no defined value until the caller writes them, and growth may move the
    // buffer, which invalidates pointers into it.
    m_ValueBuffer.resize_uninitialized(used + bytes);
    return true;
}

void ShaderPropertySheet::InsertNameAndDesc(int index, FastPropertyName name, uint32_t desc)
{
    // The two arrays are parallel, so both inserts must use the same index. The caller has to
    // adjust m_TypeStart as well.
    m_Names.insert(m_Names.begin() + index, name);
    m_Descs.insert(m_Descs.begin() + index, desc);
    NewLayoutStamp();
}

int ShaderPropertySheet::AddNewPropertyUninitialized(FastPropertyName name, int type, uint32_t arraySize)
{
    if (type < 0 || type >= kShaderPropertyTypeCount)
    {
        ErrorStringMsg("Shader property '%s' has no property type %d.", name.GetName(), type);
        return -1;
    }
    if (arraySize == 0 || arraySize > kMaxArraySize)
    {
        ErrorStringMsg("Shader property '%s' is not added: array size %u is outside 1..%u.", name.GetName(), arraySize, kMaxArraySize);
        return -1;
    }
    uint32_t offset;
    // Space is reserved before the type ranges or arrays change, so a refused property leaves the
    // sheet as it was.
    if (!ReserveValueSpace(name, size_t(kElementSizes[type]) * arraySize, offset))
        return -1;
    // The entry goes at the end of its type's range and every later start moves up by one. With
    // starts 0, 2, 5 a new float takes index 2 and the starts become 0, 3, 6. Positions relative
    // to the start of a type's range therefore stay valid, which the vector indices kept in
    // texture records rely on.
    const int index = m_TypeStart[type + 1];
    for (int t = type + 1; t < kTypeStartCount; ++t)
        ++m_TypeStart[t];
    // Packs the byte offset into the low bits and the array size above it; flag bits start out
    // clear.
    InsertNameAndDesc(index, name, offset | (arraySize << kArraySizeShift));
    return index;
}

int ShaderPropertySheet::EnsurePropertyPresent(FastPropertyName name, int type, uint32_t arraySize, uint32_t flags)
{
    // kSetNoSearch relies on the caller to know that the name is absent. Otherwise a second entry
    // is added, and look-ups keep finding the first.
    int index = (flags & kSetNoSearch) ? -1 : FindPropertyIndex(name, type);
    // An entry that already exists keeps its array size whatever `arraySize` says. A new one has
    // uninitialised value bytes, so the caller must write them at once.
    if (index < 0)
        index = AddNewPropertyUninitialized(name, type, arraySize);
    // The gamma mark is added but not removed by a later call without the flag, so once a property
    // is a colour, later sets convert it too.
    if (index >= 0 && (flags & kSetGammaColor))
        m_Descs[index] |= kGammaColorBit;
    return index;
}

// ---- values --------------------------------------------------------------------------------

void ShaderPropertySheet::SetFloat(FastPropertyName name, float value, uint32_t flags)
{
    const int index = EnsurePropertyPresent(name, kShaderPropertyFloat, 1, flags);
    if (index < 0)
        return;
    // The descriptor's bit decides, not `flags`, so a value set without the flag is still
    // converted when the property was marked earlier. The stored value is linear in a linear
    // project.
    if (IsGammaColor(m_Descs[index]) && IsLinear())
        value = GammaToLinearSpace(value);
    std::memcpy(GetValuePtr(GetDescOffset(m_Descs[index])), &value, sizeof(value));
}

void ShaderPropertySheet::WriteVector(int index, Vector4f value, bool convertColor)
{
    // The first three components are converted and w is left alone, as alpha is not gamma encoded.
    // Callers pass convertColor false when the value is already converted or is not a colour.
    if (convertColor && IsGammaColor(m_Descs[index]) && IsLinear())
    {
        value.x = GammaToLinearSpace(value.x);
        value.y = GammaToLinearSpace(value.y);
        value.z = GammaToLinearSpace(value.z);
    }
    std::memcpy(GetValuePtr(GetDescOffset(m_Descs[index])), &value, sizeof(value));
}

void ShaderPropertySheet::SetVector(FastPropertyName name, const Vector4f& value, uint32_t flags)
{
    const int index = EnsurePropertyPresent(name, kShaderPropertyVector, 1, flags);
    if (index >= 0)
        WriteVector(index, value, true);
}

void ShaderPropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& value, uint32_t flags)
{
    const int index = EnsurePropertyPresent(name, kShaderPropertyMatrix, 1, flags);
    if (index >= 0)
        std::memcpy(GetValuePtr(GetDescOffset(m_Descs[index])), value.GetPtr(), 64);
}

void ShaderPropertySheet::SetComputeBuffer(FastPropertyName name, ComputeBufferID bufferID, uint32_t flags)
{
    const int index = EnsurePropertyPresent(name, kShaderPropertyComputeBuffer, 1, flags);
    if (index >= 0)
        std::memcpy(GetValuePtr(GetDescOffset(m_Descs[index])), &bufferID, sizeof(bufferID));
}

void ShaderPropertySheet::SetConstantBuffer(FastPropertyName name, ComputeBufferID bufferID, int32_t offset, int32_t size, uint32_t flags)
{
    const ShaderConstantBufferCaps& caps = GetShaderConstantBufferCaps();
    // All checks come before the entry is created, so a refused call neither adds a property nor
    // changes an existing one.
    if (!caps.hasConstantBuffers)
    {
        WarningString("SetConstantBuffer: The current renderer does not support constant buffers. This call will have no effect.");
        return;
    }
    // This check must precede the modulo below, which would otherwise divide by zero when the
    // alignment is 0.
    if (offset != 0 && caps.minConstantBufferOffsetAlignment == 0)
    {
        WarningString("SetConstantBuffer: The current renderer does not support binding constant buffers with non-zero offset. This call will have no effect.");
        return;
    }
    // With an alignment of 256, offset 512 passes and offset 300 is refused. Offset 0 is accepted
    // with any alignment.
    if (offset != 0 && offset % caps.minConstantBufferOffsetAlignment != 0)
    {
        WarningString("SetConstantBuffer: The offset must be a multiple of SystemInfo.minConstantBufferOffsetAlignment. This call will have no effect.");
        return;
    }
    const int index = EnsurePropertyPresent(name, kShaderPropertyConstantBuffer, 1, flags);
    if (index < 0)
        return;
    const ConstantBufferProperty value{ bufferID, offset, size };
    std::memcpy(GetValuePtr(GetDescOffset(m_Descs[index])), &value, sizeof(value));
}

void ShaderPropertySheet::SetVectorIndexed(FastPropertyName name, int component, float value, const Vector4f& defaultValue, uint32_t flags)
{
    if (component < 0 || component > 3)
        return;
    const bool linear = IsLinear();
    Vector4f start;
    // Reads the current vector first so that the other three components survive the write.
    const int existing = FindPropertyIndex(name, kShaderPropertyVector);
    if (existing >= 0)
        std::memcpy(&start, GetValueAt<Vector4f>(GetDescOffset(m_Descs[existing])), sizeof(start));
    else
    {
        start = defaultValue;
        if ((flags & kSetGammaColor) && component != 3 && linear)
        {
            start.x = GammaToLinearSpace(start.x);
            start.y = GammaToLinearSpace(start.y);
            start.z = GammaToLinearSpace(start.z);
        }
    }
    const int index = EnsurePropertyPresent(name, kShaderPropertyVector, 1, flags);
    if (index < 0)
        return;
    // Converts the one new component. Component 3 is alpha and stays as given.
    if (component != 3 && IsGammaColor(m_Descs[index]) && linear)
        value = GammaToLinearSpace(value);
    start[component] = value;
    // Conversion is off because the components read back from the sheet are already linear;
    // converting them again would darken the colour on each call.
    WriteVector(index, start, false);
}

int ShaderPropertySheet::SetArrayProperty(FastPropertyName name, int type, const void* source, uint32_t count)
{
    // An empty array adds nothing and gives no message, though the return value is the same -1 as
    // for an error.
    if (count == 0)
        return -1;
    // Relies on float, vector and matrix being consecutive type values. Buffers and textures hold
    // single records and are turned away.
    if (type < kShaderPropertyFloat || type > kShaderPropertyMatrix)
    {
        ErrorStringMsg("Shader property '%s': arrays of property type %d are not supported.", name.GetName(), type);
        return -1;
    }
    if (count > kMaxArraySize)
    {
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, 0,
            "Property (%s) exceeds maximum allowed array size (%d). Cap to (%d).", name.GetName(), int(count), int(kMaxArraySize));
        count = kMaxArraySize;
    }
    const int index = EnsurePropertyPresent(name, type, count, 0);
    if (index < 0)
        return -1;
    // An array cannot grow after it was created. Setting 10 elements on an array of 4 writes the
    // first 4; setting 4 on an array of 10 replaces the first 4 and leaves the other 6 as they
    // were.
    const uint32_t existing = GetDescArraySize(m_Descs[index]);
    if (existing < count)
    {
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, 0,
            "Property (%s) exceeds previous array size (%d vs %d). Cap to previous size.", name.GetName(), int(count), int(existing));
        count = existing;
    }
    uint8_t* destination = GetValuePtr(GetDescOffset(m_Descs[index]));
    const size_t bytes = size_t(count) * kElementSizes[type];
    // A null source clears the elements, so a newly added array does not expose uninitialised
    // bytes.
    if (source != nullptr)
        std::memcpy(destination, source, bytes);
    else
        std::memset(destination, 0, bytes);
    return index;
}

float ShaderPropertySheet::GetFloatValueInsRGBSpace(int index) const
{
    float value;
    std::memcpy(&value, GetValueAt<float>(GetDescOffset(m_Descs[index])), sizeof(value));
    // Undoes the conversion made by SetFloat. The result matches the value that was set, up to
    // rounding, if the active colour space has not changed since then. `index` is not range
    // checked.
    if (IsGammaColor(m_Descs[index]) && IsLinear())
        value = LinearToGammaSpace(value);
    return value;
}

Vector4f ShaderPropertySheet::GetVectorValueInsRGBSpace(int index) const
{
    Vector4f value;
    std::memcpy(&value, GetValueAt<Vector4f>(GetDescOffset(m_Descs[index])), sizeof(value));
    // The mirror of WriteVector: x, y and z go back to gamma space and w is returned as stored.
    if (IsGammaColor(m_Descs[index]) && IsLinear())
    {
        value.x = LinearToGammaSpace(value.x);
        value.y = LinearToGammaSpace(value.y);
        value.z = LinearToGammaSpace(value.z);
    }
    return value;
}

const Matrix4x4f* ShaderPropertySheet::GetMatrixArrayFromScript(FastPropertyName name, uint32_t& count) const
{
    const int index = FindPropertyIndex(name, kShaderPropertyMatrix);
    if (index < 0)
    {
        count = 0;
        return nullptr;
    }
    count = GetDescArraySize(m_Descs[index]);
    // Points into the value buffer, so it goes stale when a later addition moves that buffer.
    return GetValueAt<Matrix4x4f>(GetDescOffset(m_Descs[index]));
}

// ---- textures ------------------------------------------------------------------------------

int ShaderPropertySheet::CreateTextureRecord(const FastTexturePropertyName& name, TextureDimension requiredDimension, FastPropertyName defaultTextureName, bool withAuxiliaries)
{
    // Returns a byte offset rather than an index because creating the auxiliary vectors shifts the
    // texture entries that lie behind them. An existing record is returned untouched, so
    // `requiredDimension` and `defaultTextureName` apply to new records only.
    const int existing = FindPropertyOffset(name.name, kShaderPropertyTexture);
    if (existing >= 0)
        return existing;
    const int index = AddNewPropertyUninitialized(name.name, kShaderPropertyTexture, 1);
    if (index < 0)
        return -1;
    const int offset = int(GetDescOffset(m_Descs[index]));
    TextureProperty record;
    record.texEnv.m_TextureID = TextureID();
    record.texEnv.m_TexDim = kTexDimNone;
    record.texEnv.m_RequiredTexDim = requiredDimension;
    record.texEnv.m_VRUsage = 0;
    record.texEnv.m_Multisampled = 0;
    record.texEnv.m_DefaultTextureName = defaultTextureName;
    // -1 means the auxiliary vector has not been linked yet.
    record.scaleOffsetIndex = -1;
    record.texelSizeIndex = -1;
    record.hdrDecodeIndex = -1;
    // The record must be written before the auxiliaries are created: that step reads the three
    // indices back, and uninitialised bytes could pass for a valid one.
    std::memcpy(GetValuePtr(offset), &record, sizeof(record));
    if (withAuxiliaries)
    {
        // Scale 1 and offset 0 leave texture coordinates unchanged.
        SetTextureScaleOffsetValue(offset, name, Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
        SetTextureTexelSizeValue(offset, name, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
        SetTextureHDRDecodeValue(offset, name, DefaultHDRDecode());
    }
    return offset;
}

int ShaderPropertySheet::GetOrCreateTextureProperty(const FastTexturePropertyName& name)
{
    // A texture set without shader information accepts any dimension and names no default texture.
    return CreateTextureRecord(name, kTexDimAny, FastPropertyName(), true);
}

int ShaderPropertySheet::AddTextureFromInfo(const FastTexturePropertyName& name, TextureDimension requiredDimension, FastPropertyName defaultTextureName)
{
    return CreateTextureRecord(name, requiredDimension, defaultTextureName, true);
}

void ShaderPropertySheet::SetTextureProperty(FastPropertyName name, const TextureProperty& value)
{
    // Writes the whole record as given, including its three auxiliary indices. Those count from
    // the start of this sheet's vector range, so a record taken from another sheet would refer to
    // the wrong vectors.
    int offset = FindPropertyOffset(name, kShaderPropertyTexture);
    if (offset < 0)
    {
        const int index = AddNewPropertyUninitialized(name, kShaderPropertyTexture, 1);
        if (index < 0)
            return;
        offset = int(GetDescOffset(m_Descs[index]));
    }
    std::memcpy(GetValuePtr(offset), &value, sizeof(value));
}

void ShaderPropertySheet::SetTextureWithNoAuxiliaryProperties(FastPropertyName name, TextureID textureID, TextureDimension dimension, int32_t vrUsage)
{
    // A record created here has no scale, texel size or decode vectors; on an existing record they
    // keep the values of the earlier texture.
    const int offset = CreateTextureRecord(FastTexturePropertyName(name), kTexDimAny, FastPropertyName(), false);
    if (offset < 0)
        return;
    TextureProperty* record = reinterpret_cast<TextureProperty*>(GetValuePtr(offset));
    record->texEnv.SetTextureInfo(textureID, dimension, vrUsage, 0, name);
}

int ShaderPropertySheet::CreateTextureAuxPropertyUninitialized(int recordOffset, const FastTexturePropertyName& name, int kind)
{
    TextureProperty* record = reinterpret_cast<TextureProperty*>(GetValuePtr(recordOffset));
    const int32_t stored = AuxIndex(*record, kind);
    // The stored index counts from the start of the vector range, so it is checked against that
    // range's length and then made absolute. With vectors at 3 to 7, stored 2 is index 5.
    if (stored >= 0 && stored < m_TypeStart[kShaderPropertyVector + 1] - m_TypeStart[kShaderPropertyVector])
        return m_TypeStart[kShaderPropertyVector] + stored;
    FastPropertyName auxName = AuxName(name, kind);
    // Builds the name when none was prepared: for "_MainTex" and kind 0 the result is
    // "_MainTex_ST".
    if (!auxName.IsValid())
    {
        core::string text(name.name.GetName(), kMemTempAlloc);
        text += kAuxSuffixes[kind];
        auxName.Init(text.c_str());
    }
    // The search by name picks up a vector that was set on its own before the texture, so the two
    // do not end up as separate entries.
    const int index = EnsurePropertyPresent(auxName, kShaderPropertyVector, 1, 0);
    if (index < 0)
        return -1;
    m_Descs[index] |= kTextureAuxBit;
    // The addition may have moved the value buffer: find the record again.
    record = reinterpret_cast<TextureProperty*>(GetValuePtr(recordOffset));
    // Stored relative to the range start so that floats added later, which shift all vectors, do
    // not break the link.
    AuxIndex(*record, kind) = index - m_TypeStart[kShaderPropertyVector];
    return index;
}

void ShaderPropertySheet::SetAuxValue(int recordOffset, const FastTexturePropertyName& name, int kind, const Vector4f& value)
{
    const int index = CreateTextureAuxPropertyUninitialized(recordOffset, name, kind);
    // Written without colour conversion, since scales, sizes and decode factors are not colours.
    // This also fills a vector that was just added uninitialised.
    if (index >= 0)
        WriteVector(index, value, false);
}

void ShaderPropertySheet::SetTextureScaleOffsetValue(int recordOffset, const FastTexturePropertyName& name, const Vector4f& value)
{
    SetAuxValue(recordOffset, name, 0, value);
}

void ShaderPropertySheet::SetTextureTexelSizeValue(int recordOffset, const FastTexturePropertyName& name, const Vector4f& value)
{
    SetAuxValue(recordOffset, name, 1, value);
}

void ShaderPropertySheet::SetTextureHDRDecodeValue(int recordOffset, const FastTexturePropertyName& name, const Vector4f& value)
{
    SetAuxValue(recordOffset, name, 2, value);
}

void ShaderPropertySheet::UpdateTextureST(int recordOffset, const FastTexturePropertyName& name, const Vector4f& scaleOffset)
{
    const float kEpsilon = 1e-6f;
    Vector4f value = scaleOffset;
    // Tiny rounding errors snap to the exact identity, each pair as a whole: scale (1.0000005, 1)
    // is stored as (1, 1), while (1.0000005, 2) stays as it is.
    if (std::fabs(value.x - 1.0f) <= kEpsilon && std::fabs(value.y - 1.0f) <= kEpsilon)
        value.x = value.y = 1.0f;
    if (std::fabs(value.z) <= kEpsilon && std::fabs(value.w) <= kEpsilon)
        value.z = value.w = 0.0f;
    SetTextureScaleOffsetValue(recordOffset, name, value);
}

void ShaderPropertySheet::SetTextureScaleAndOffset(const FastTexturePropertyName& name, const Vector4f& scaleOffset)
{
    const int offset = GetOrCreateTextureProperty(name);
    if (offset >= 0)
        UpdateTextureST(offset, name, scaleOffset);
}

void ShaderPropertySheet::SetTextureWithExplicitSize(const FastTexturePropertyName& name, TextureID textureID, int width, int height, float texelWidth, float texelHeight)
{
    const int offset = GetOrCreateTextureProperty(name);
    if (offset < 0)
        return;
    // `record` is used before the auxiliary setters run, because those may add vectors and move
    // the buffer it points into.
    TextureProperty* record = reinterpret_cast<TextureProperty*>(GetValuePtr(offset));
    record->texEnv.SetTextureInfo(textureID, textureID.IsValid() ? kTexDim2D : kTexDimNone, 0, 0, name.name);
    // The layout is texel width, texel height, width, height, as in (1/256, 1/128, 256, 128). An
    // invalid ID gets all ones, the same as a cleared texture.
    const Vector4f texelSize = textureID.IsValid() ? Vector4f(texelWidth, texelHeight, float(width), float(height)) : Vector4f(1.0f, 1.0f, 1.0f, 1.0f);
    SetTextureTexelSizeValue(offset, name, texelSize);
    SetTextureHDRDecodeValue(offset, name, DefaultHDRDecode());
}

void ShaderPropertySheet::WriteTextureInfo(int recordOffset, const FastTexturePropertyName& name, TextureID textureID, TextureDimension dimension,
    int32_t vrUsage, bool multisampled)
{
    // The pointer is looked up again from the offset on each call, so earlier growth of the value
    // buffer does no harm.
    TextureProperty* record = reinterpret_cast<TextureProperty*>(GetValuePtr(recordOffset));
    record->texEnv.SetTextureInfo(textureID, dimension, vrUsage, multisampled ? 1 : 0, name.name);
}

void ShaderPropertySheet::ClearTextureInfo(int recordOffset, const FastTexturePropertyName& name)
{
    // Resets ID, dimension, texel size and decode values, but leaves scale and offset alone, so
    // the placement survives until a texture is set again.
    WriteTextureInfo(recordOffset, name, TextureID(), kTexDimNone, 0, false);
    SetTextureTexelSizeValue(recordOffset, name, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    SetTextureHDRDecodeValue(recordOffset, name, DefaultHDRDecode());
}

void ShaderPropertySheet::UpdateTextureInfo(int recordOffset, const FastTexturePropertyName& name, const Texture* texture, bool useScaledSize,
    TextureID explicitID)
{
    // A memoryless texture has no contents in memory to sample, so it is handled like null.
    if (texture == nullptr || texture->IsMemoryless())
    {
        ClearTextureInfo(recordOffset, name);
        return;
    }
    TextureID id = explicitID.IsValid() ? explicitID : texture->GetTextureID();
    if (!useScaledSize)
        id = texture->GetUnscaledTextureID();
    WriteTextureInfo(recordOffset, name, id, texture->GetDimension(), texture->GetVRUsage(), texture->IsBoundMultisampled());
    float texelX = 1.0f, texelY = 1.0f;
    texture->GetTexelSize(texelX, texelY);
    // The width and height follow the GPU size or the size of the source data, depending on
    // useScaledSize.
    const int width = useScaledSize ? texture->GetGPUWidth() : texture->GetDataWidth();
    const int height = useScaledSize ? texture->GetGPUHeight() : texture->GetDataHeight();
    SetTextureTexelSizeValue(recordOffset, name, Vector4f(texelX, texelY, float(width), float(height)));
    SetTextureHDRDecodeValue(recordOffset, name, TextureHDRDecode(*texture));
}

void ShaderPropertySheet::SetTexture(const FastTexturePropertyName& name, const Texture* texture)
{
    const int offset = GetOrCreateTextureProperty(name);
    if (offset >= 0)
        UpdateTextureInfo(offset, name, texture, true, TextureID());
}

void ShaderPropertySheet::SetTextureWithExplicitID(const FastTexturePropertyName& name, const Texture* texture, TextureID textureID)
{
    const int offset = GetOrCreateTextureProperty(name);
    if (offset >= 0)
        UpdateTextureInfo(offset, name, texture, false, textureID);
}

void ShaderPropertySheet::SetTextureWithPlacement(const FastTexturePropertyName& name, const Texture* texture, const Vector2f& scale, const Vector2f& offset)
{
    const int recordOffset = GetOrCreateTextureProperty(name);
    if (recordOffset < 0)
        return;
    // Texture data and placement are written separately, so a null texture still gets its scale
    // and offset stored.
    UpdateTextureInfo(recordOffset, name, texture, true, TextureID());
    UpdateTextureST(recordOffset, name, Vector4f(scale.x, scale.y, offset.x, offset.y));
}

void ShaderPropertySheet::SetTextureUnscaled(const FastTexturePropertyName& name, const Texture* texture, const Vector2f& scale, const Vector2f& offset)
{
    const int recordOffset = GetOrCreateTextureProperty(name);
    if (recordOffset < 0)
        return;
    UpdateTextureInfo(recordOffset, name, texture, false, TextureID());
    UpdateTextureST(recordOffset, name, Vector4f(scale.x, scale.y, offset.x, offset.y));
}

void ShaderPropertySheet::SetTextureFromTextureRef(const FastTexturePropertyName& name, const TextureRef* reference)
{
    const int offset = GetOrCreateTextureProperty(name);
    if (offset < 0)
        return;
    // Works from values recorded in the reference and needs no Texture object. A null or empty
    // reference clears the slot.
    if (reference == nullptr || !reference->texture.IsValid())
    {
        ClearTextureInfo(offset, name);
        return;
    }
    WriteTextureInfo(offset, name, reference->texture, reference->dimension, reference->vrUsage, reference->multisampled);
    SetTextureTexelSizeValue(offset, name, Vector4f(reference->texelSizeX, reference->texelSizeY, reference->width, reference->height));
    // The decode values were worked out when the reference was filled, so a later change of colour
    // space is not reflected here.
    SetTextureHDRDecodeValue(offset, name, Vector4f(reference->decode[0], reference->decode[1], reference->decode[2], reference->decode[3]));
}

void ShaderPropertySheet::SetTextureWithSubElement(const FastTexturePropertyName& name, const RenderTexture* texture, RenderTextureSubElement element)
{
    const int offset = GetOrCreateTextureProperty(name);
    if (offset < 0)
        return;
    // A null or memoryless texture yields an invalid ID. The return just below therefore also
    // guarantees that `texture` is not null in the lines that follow.
    const TextureID id = texture != nullptr && !texture->IsMemoryless() ? texture->GetTextureIDForSubElement(element) : TextureID();
    if (!id.IsValid())
    {
        ClearTextureInfo(offset, name);
        return;
    }
    WriteTextureInfo(offset, name, id, texture->GetDimension(), texture->GetVRUsage(), texture->IsBoundMultisampledOnSecondaryTexture());
    float texelX = 1.0f, texelY = 1.0f;
    texture->GetTexelSize(texelX, texelY);
    SetTextureTexelSizeValue(offset, name, Vector4f(texelX, texelY, float(texture->GetDataWidth()), float(texture->GetDataHeight())));
    SetTextureHDRDecodeValue(offset, name, TextureHDRDecode(*texture));
}

void ShaderPropertySheet::SetMatchingTextureIDToNone(TextureID textureID)
{
    for (int i = m_TypeStart[kShaderPropertyTexture], end = m_TypeStart[kShaderPropertyTexture + 1]; i < end; ++i)
    {
        TextureProperty* record = reinterpret_cast<TextureProperty*>(GetValuePtr(GetDescOffset(m_Descs[i])));
        // Only the ID is reset; dimension and auxiliary vectors stay. GetTexEnv tests the ID
        // first, so it treats the entry as one without a texture and moves on to its fallback.
        if (record->texEnv.m_TextureID == textureID)
            record->texEnv.m_TextureID = TextureID();
    }
}

// ---- copying single properties -------------------------------------------------------------

void ShaderPropertySheet::CopyVectorPropertyFrom(const ShaderPropertySheet& other, int otherIndex)
{
    const FastPropertyName name = other.m_Names[otherIndex];
    const uint32_t otherDesc = other.m_Descs[otherIndex];
    Vector4f value;
    std::memcpy(&value, other.GetValueAt<Vector4f>(GetDescOffset(otherDesc)), sizeof(value));
    SetVector(name, value, 0);
    // The marks are added after the write, so a vector that is new to this sheet receives the
    // source's stored bytes without another colour conversion. The index is searched again because
    // SetVector may have added the entry.
    const int index = FindPropertyIndex(name, kShaderPropertyVector);
    if (index >= 0)
        m_Descs[index] |= otherDesc & (kGammaColorBit | kTextureAuxBit);
}

void ShaderPropertySheet::CopyTextureWithAuxiliaryPropertiesFrom(FastPropertyName name, const ShaderPropertySheet& other)
{
    const int otherOffset = other.FindPropertyOffset(name, kShaderPropertyTexture);
    if (otherOffset < 0)
        return;
    TextureProperty source;
    // Works on a local copy, so the indices of the source record stay available after this sheet's
    // own record is reset below.
    std::memcpy(&source, other.GetValueAt<TextureProperty>(otherOffset), sizeof(source));
    // Auxiliaries are not created with defaults here; those the source has are copied by name at
    // the end. A new record accepts any dimension, and an existing one keeps its required
    // dimension.
    const int offset = CreateTextureRecord(FastTexturePropertyName(name), kTexDimAny, FastPropertyName(), false);
    if (offset < 0)
        return;
    TextureProperty* record = reinterpret_cast<TextureProperty*>(GetValuePtr(offset));
    record->texEnv.m_TextureID = source.texEnv.m_TextureID;
    record->texEnv.m_TexDim = source.texEnv.m_TexDim;
    record->texEnv.m_VRUsage = source.texEnv.m_VRUsage;
    record->texEnv.m_Multisampled = source.texEnv.m_Multisampled;
    record->texEnv.m_DefaultTextureName = source.texEnv.m_DefaultTextureName;
    // Found again by name the next time an auxiliary value is written.
    record->scaleOffsetIndex = record->texelSizeIndex = record->hdrDecodeIndex = -1;
    const int otherVectors = other.m_TypeStart[kShaderPropertyVector + 1] - other.m_TypeStart[kShaderPropertyVector];
    for (int kind = 0; kind < 3; ++kind)
    {
        const int32_t index = AuxIndex(source, kind);
        // The stored index is relative to the other sheet's vector range and is checked against
        // its length, so an unlinked or outdated one is skipped.
        if (index >= 0 && index < otherVectors)
            CopyVectorPropertyFrom(other, other.m_TypeStart[kShaderPropertyVector] + index);
    }
}

// ---- hashing and the flat form -------------------------------------------------------------

void ShaderPropertySheet::ComputeHash()
{
    const int count = GetPropertyCount();
    if (count == 0)
    {
        m_Hash = m_LayoutHash = 0;
        return;
    }
    // Hashes are chained by passing one result as the seed of the next: names, then descriptors,
    // then values. Two sheets that differ in values alone share m_LayoutHash but normally not
    // m_Hash. The setters here do not refresh either hash, so this must run after the last change.
    uint32_t layout = XXH32(m_Names.data(), size_t(count) * 4, kSheetHashSeed);
    layout = XXH32(m_Descs.data(), size_t(count) * 4, layout);
    m_LayoutHash = layout;
    m_Hash = XXH32(m_ValueBuffer.data(), m_ValueBuffer.size(), layout);
}

size_t ShaderPropertySheet::GetSerializeSize() const
{
    // The header size covers the type starts at the front and the two hashes at the end; the 8 is
    // a 4-byte name and a 4-byte descriptor. Two plain floats take the header plus 16 plus 8
    // bytes.
    return kSerializeHeaderSize + 8 * size_t(GetPropertyCount()) + m_ValueBuffer.size();
}

void ShaderPropertySheet::SerializeTo(void* destination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t count = size_t(GetPropertyCount());
    // `destination` must hold GetSerializeSize bytes. The order is type starts, names,
    // descriptors, values, m_Hash, m_LayoutHash, and SerializeFromExternal depends on it.
    std::memcpy(out, m_TypeStart, sizeof(m_TypeStart));
    out += sizeof(m_TypeStart);
    // Empty arrays are skipped since their data pointer may be null, which memcpy does not allow
    // even for zero bytes.
    if (count != 0)
    {
        std::memcpy(out, m_Names.data(), 4 * count);
        out += 4 * count;
        std::memcpy(out, m_Descs.data(), 4 * count);
        out += 4 * count;
    }
    if (!m_ValueBuffer.empty())
    {
        std::memcpy(out, m_ValueBuffer.data(), m_ValueBuffer.size());
        out += m_ValueBuffer.size();
    }
    // The hashes are written as they stand, so ComputeHash has to run first if they are to match
    // the content.
    std::memcpy(out, &m_Hash, 4);
    std::memcpy(out + 4, &m_LayoutHash, 4);
}

bool ShaderPropertySheet::SerializeFromExternal(const void* buffer, size_t size)
{
    // Cleared first, so each failed check below leaves an empty sheet rather than the old content.
    Clear(false);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The block is used in place through 32-bit pointers and therefore has to be 4-byte aligned.
    // The size check also keeps the subtractions below from wrapping.
    if (bytes == nullptr || reinterpret_cast<uintptr_t>(bytes) % 4 != 0 || size < kSerializeHeaderSize)
        return false;
    int32_t typeStart[kTypeStartCount];
    std::memcpy(typeStart, bytes, sizeof(typeStart));
    if (typeStart[0] != 0)
        return false;
    // Starting at 0 and not falling means that no start is negative and the ranges do not overlap,
    // so the last start is the property count.
    for (int t = 0; t < kShaderPropertyTypeCount; ++t)
        if (typeStart[t + 1] < typeStart[t])
            return false;
    // Counted in 64 bits so that 8 * count cannot overflow before it is compared with the size.
    const uint64_t count = uint64_t(uint32_t(typeStart[kShaderPropertyTypeCount]));
    if (8 * count > size - kSerializeHeaderSize)
        return false;
    // The size of the value buffer is not stored; it is what remains after the header, names and
    // descriptors. With 24 bytes beyond the header and two properties, 8 bytes are values.
    const size_t valueBytes = size - kSerializeHeaderSize - size_t(8 * count);
    if (valueBytes > kMaxValueBytes)
        return false;
    const uint8_t* namesAt = bytes + sizeof(typeStart);
    const uint32_t* descs = reinterpret_cast<const uint32_t*>(namesAt + 4 * count);
    const uint8_t* values = namesAt + 8 * count;
    const int vectorCount = typeStart[kShaderPropertyVector + 1] - typeStart[kShaderPropertyVector];
    for (int type = 0; type < kShaderPropertyTypeCount; ++type)
    {
        for (int i = typeStart[type]; i < typeStart[type + 1]; ++i)
        {
            const uint32_t offset = GetDescOffset(descs[i]);
            const uint32_t arraySize = GetDescArraySize(descs[i]);
            // Each value must lie wholly inside the buffer: three floats at offset 8 end at 20 and
            // need at least 20 value bytes. The sum is 64-bit so that a large size cannot wrap and
            // pass.
            if (arraySize == 0 || offset % 4 != 0 || uint64_t(offset) + uint64_t(kElementSizes[type]) * arraySize > valueBytes)
                return false;
            if (type == kShaderPropertyTexture)
            {
                TextureProperty record;
                std::memcpy(&record, values + offset, sizeof(record));
                for (int kind = 0; kind < 3; ++kind)
                {
                    const int32_t aux = AuxIndex(record, kind);
                    // An auxiliary index is either -1 or a position within the vector range, the
                    // same rule the setters keep.
                    if (aux < -1 || aux >= vectorCount)
                        return false;
                }
            }
        }
    }
    std::memcpy(m_TypeStart, typeStart, sizeof(typeStart));
    FastPropertyName* names = reinterpret_cast<FastPropertyName*>(const_cast<uint8_t*>(namesAt));
    // From here the arrays point into the caller's block, which must stay alive and unchanged for
    // as long as the sheet borrows it. CopyFrom into another sheet gives storage of its own.
    m_Names.assign_external(names, names + count);
    m_Descs.assign_external(const_cast<uint32_t*>(descs), const_cast<uint32_t*>(descs) + count);
    m_ValueBuffer.assign_external(const_cast<uint8_t*>(values), const_cast<uint8_t*>(values) + valueBytes);
    std::memcpy(&m_Hash, values + valueBytes, 4);
    std::memcpy(&m_LayoutHash, values + valueBytes + 4, 4);
    NewLayoutStamp();
    return true;
}

// ---- dynamic sheet -------------------------------------------------------------------------

DynamicPropertySheet::DynamicPropertySheet(MemLabelId label)
    : ShaderPropertySheet(label)
    , m_Queue(label)
{
}

int DynamicPropertySheet::FindQueuedProperty(FastPropertyName name, int type) const
{
    // Name and type must both match, as the same name may be queued under two types. The scan is
    // linear over the queue.
    for (size_t i = 0; i < m_Queue.size(); ++i)
        if (m_Queue[i].name == name && m_Queue[i].type == type)
            return int(i);
    return -1;
}

int DynamicPropertySheet::SetValueQueued(FastPropertyName name, int type, uint32_t valueBytes, uint32_t flags, uint32_t arraySize, int& index)
{
    // `index` is set only when the property is already in the sheet. A queued one has no index
    // before FlushQueue, so the returned offset is what callers write through.
    index = -1;
    if (type < kShaderPropertyFloat || type > kShaderPropertyMatrix || arraySize == 0 || arraySize > kMaxArraySize)
    {
        ErrorStringMsg("Shader property '%s' cannot be queued (type %d, array size %u).", name.GetName(), type, arraySize);
        return -1;
    }
    if (!(flags & kSetNoSearch))
    {
        const int existing = FindPropertyIndex(name, type);
        if (existing >= 0)
        {
            if (flags & kSetGammaColor)
                m_Descs[existing] |= kGammaColorBit;
            index = existing;
            return int(GetDescOffset(m_Descs[existing]));
        }
        // A second set of a queued property reuses its value space, so the later value replaces
        // the earlier one without another entry.
        const int queued = FindQueuedProperty(name, type);
        if (queued >= 0)
            return int(GetDescOffset(m_Queue[queued].desc));
    }
    uint32_t offset;
    // The value bytes go into the shared buffer at once and just the name and descriptor wait.
    // Until FlushQueue runs, look-ups by name do not find the property.
    if (!ReserveValueSpace(name, valueBytes, offset))
        return -1;
    QueueItem item;
    item.type = type;
    item.name = name;
    item.desc = (arraySize << kArraySizeShift) | ((flags & kSetGammaColor) ? kGammaColorBit : 0u) | offset;
    m_Queue.push_back(item);
    return int(offset);
}

void DynamicPropertySheet::SetVectorQueued(FastPropertyName name, const Vector4f& value, uint32_t flags)
{
    int index;
    const int offset = SetValueQueued(name, kShaderPropertyVector, sizeof(Vector4f), flags, 1, index);
    if (offset < 0)
        return;
    bool gamma = (flags & kSetGammaColor) != 0;
    // A property already in the sheet may have been marked as a colour by an earlier call, so its
    // descriptor counts as well as the flag.
    if (index >= 0)
        gamma = gamma || IsGammaColor(m_Descs[index]);
    Vector4f stored = value;
    if (gamma && GetActiveColorSpace() == kLinearColorSpace)
    {
        stored.x = GammaToLinearSpace(stored.x);
        stored.y = GammaToLinearSpace(stored.y);
        stored.z = GammaToLinearSpace(stored.z);
    }
    // The value is stored in its final, converted form; FlushQueue moves names and descriptors and
    // does not touch values.
    std::memcpy(GetValuePtr(uint32_t(offset)), &stored, sizeof(stored));
}

void DynamicPropertySheet::FlushQueue()
{
    if (m_Queue.empty())
        return;
    // Merging the whole queue in one pass moves each existing entry at most once, where separate
    // insertions could shift the same entries again and again.
    int queued[kShaderPropertyTypeCount] = {};
    for (const QueueItem& item : m_Queue)
        ++queued[item.type];
    const int oldCount = GetPropertyCount();
    const int added = int(m_Queue.size());
    m_Names.resize_uninitialized(size_t(oldCount + added));
    m_Descs.resize_uninitialized(size_t(oldCount + added));

    // New start of each type: every earlier type's queued items go before it.
    int32_t newStart[kTypeStartCount];
    int shift = 0;
    // Example: starts 0, 2, 3 with one float and two vectors queued become 0, 3, 6. The loop also
    // covers the final start, which is the new property count.
    for (int t = 0; t < kTypeStartCount; ++t)
    {
        newStart[t] = m_TypeStart[t] + shift;
        if (t < kShaderPropertyTypeCount)
            shift += queued[t];
    }
    // Move each type's existing range to its new start, last type first and
    // each range from its end, so nothing is overwritten before it moved.
    for (int t = kShaderPropertyTypeCount - 1; t >= 0; --t)
    {
        // A type with nothing queued before it stays in place. In the example above the floats do
        // not move and the one vector goes from index 2 to 3.
        const int delta = newStart[t] - m_TypeStart[t];
        if (delta == 0)
            continue;
        for (int i = m_TypeStart[t + 1] - 1; i >= m_TypeStart[t]; --i)
        {
            m_Names[i + delta] = m_Names[i];
            m_Descs[i + delta] = m_Descs[i];
        }
    }
    // Queued items go behind the existing properties of their type, in queue order.
    int next[kShaderPropertyTypeCount];
    // The first free place of each type follows its moved entries: in the example 2 for floats and
    // 4 for vectors, so the queued items land at 2, 4 and 5. Existing vectors keep their position
    // within the range, so the indices in texture records stay valid.
    for (int t = 0; t < kShaderPropertyTypeCount; ++t)
        next[t] = newStart[t] + (m_TypeStart[t + 1] - m_TypeStart[t]);
    for (const QueueItem& item : m_Queue)
    {
        const int at = next[item.type]++;
        m_Names[at] = item.name;
        m_Descs[at] = item.desc;
    }
    // The old starts are needed by both loops above and so are replaced last.
    std::memcpy(m_TypeStart, newStart, sizeof(newStart));
    m_Queue.clear();
    NewLayoutStamp();
}
