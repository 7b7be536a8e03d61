#pragma once
// ShaderPropertySheet: the store of shader property values (floats, vectors,
// matrices, textures, constant-buffer bindings, compute buffers), each under
// an interned property name, with arrays of floats, vectors and matrices.
//
// Layout: one byte buffer holds every value; two parallel 32-bit arrays hold
// each property's name and descriptor. Properties are grouped by type in
// type order; inside a type they keep the order they were added in. A
// descriptor holds the value's byte offset (bits 0..19), its array size
// (bits 20..29), the gamma-colour mark (bit 30) and the texture-auxiliary
// mark (bit 31). Values never move once placed, so byte offsets stay valid;
// pointers into the buffer do not survive an addition.
//
// Limits, refused rather than wrapped: a sheet's values span at most 1 MiB
// (the descriptor's offset field) and an array at most 1023 elements. An
// addition that would pass either is refused with a logged error; the
// adding call returns -1 and stores nothing.
//
// Ownership: created with reference count 1; AddRef/Release share it, the
// last Release destroys and frees it with its own memory label. A sheet
// reachable through more than one reference is read-only: a writer calls
// UnshareForWrite on the pointer it owns first (copy on write).
//
// Threads: a sheet is not locked. One thread writes a sheet it owns
// privately; shared sheets may be read from any thread. The reference count
// is atomic.
//
// Colour conversion: a property marked as a gamma colour is stored converted
// to linear space when GetActiveColorSpace() is 1 (x, y, z of a vector; w
// is alpha and never converted), and converted back by the *InsRGBSpace
// getters.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class Texture;
class RenderTexture;
struct TextureRef;
struct Vector2f;
enum RenderTextureSubElement : int32_t;

enum ShaderPropertySheetType : int32_t
{
    kShaderPropertyFloat = 0,
    kShaderPropertyVector,
    kShaderPropertyMatrix,
    kShaderPropertyTexture,
    kShaderPropertyConstantBuffer,
    kShaderPropertyComputeBuffer,
    kShaderPropertyTypeCount
};

namespace ZezadoDad
{
    // A texture property's name and the names of its three auxiliary
    // vectors; -1 for an auxiliary name means "texture name + suffix",
    // interned when first needed.
    struct FastTexturePropertyName
    {
        FastPropertyName name;
        FastPropertyName scaleOffsetName;
        FastPropertyName texelSizeName;
        FastPropertyName hdrDecodeName;

        FastTexturePropertyName() = default;
        explicit FastTexturePropertyName(FastPropertyName textureName) : name(textureName) {}
    };
}

class ShaderPropertySheet
{
public:
    enum SetFlags
    {
        kSetGammaColor = 1,
        kSetNoSearch = 2,
    };

    static constexpr uint32_t kOffsetMask = 0xFFFFF;
    static constexpr uint32_t kArraySizeShift = 20;
    static constexpr uint32_t kArraySizeMask = 0x3FF;
    static constexpr uint32_t kGammaColorBit = 1u << 30;
    static constexpr uint32_t kTextureAuxBit = 1u << 31;
    static constexpr uint32_t kMaxArraySize = 1023;
    // The values of one sheet span at most this many bytes.
    static constexpr uint32_t kMaxValueBytes = kOffsetMask + 1;
    static constexpr int kTypeStartCount = kShaderPropertyTypeCount + 1;
    // The fixed part of the flat form: seven type starts and two hashes.
    static constexpr size_t kSerializeHeaderSize = 4 * kTypeStartCount + 8;

    struct TextureProperty
    {
        ZezadoDad::TexEnv texEnv;
        // Indices of the auxiliary vectors counted from the first vector
        // property; -1 until created. Stable because vectors are only ever
        // appended at the end of the vector range.
        int32_t scaleOffsetIndex;
        int32_t texelSizeIndex;
        int32_t hdrDecodeIndex;
    };
    static_assert(sizeof(TextureProperty) == 36, "texture values are laid out in 36 bytes");

    struct ConstantBufferProperty
    {
        ComputeBufferID bufferID;
        int32_t offset;
        int32_t size;
    };

    // Descriptor fields.
    static uint32_t GetDescOffset(uint32_t desc) { return desc & kOffsetMask; }
    static uint32_t GetDescArraySize(uint32_t desc) { return (desc >> kArraySizeShift) & kArraySizeMask; }
    static bool IsGammaColor(uint32_t desc) { return (desc & kGammaColorBit) != 0; }
    static bool IsTextureAux(uint32_t desc) { return (desc & kTextureAuxBit) != 0; }
    // Bytes of one element of a type (0 for types outside 0..5).
    static uint32_t GetElementSize(int type);

    explicit ShaderPropertySheet(MemLabelId label);
    // Copies everything (hashes too) into storage of `label`; count 1.
    ShaderPropertySheet(const ShaderPropertySheet& other, MemLabelId label);
    ShaderPropertySheet(const ShaderPropertySheet&) = delete;
    ShaderPropertySheet& operator=(const ShaderPropertySheet&) = delete;
    virtual ~ShaderPropertySheet();
    virtual bool IsDirty() const { return false; }

    // A new empty sheet allocated under `label`, reference count 1.
    static ShaderPropertySheet* Create(MemLabelId label);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys and frees the sheet.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // Makes `*sheet` safe to write: null becomes a new empty sheet, a
    // shared sheet is replaced by a private copy (dropping this holder's
    // reference to the shared one). Returns the sheet to write.
    static ShaderPropertySheet* UnshareForWrite(ShaderPropertySheet*& sheet, MemLabelId label);

    // Replaces all contents with the other's (hashes too).
    void CopyFrom(const ShaderPropertySheet& other);
    // Removes every property; keepStorage keeps the arrays' capacity.
    void Clear(bool keepStorage);
    void ReservePropertyCount(size_t count);
    void ReserveValueBuffer(size_t bytes);

    // ---- queries ----
    int GetPropertyCount() const { return m_TypeStart[kShaderPropertyTypeCount]; }
    int GetTypeBegin(int type) const { return m_TypeStart[type]; }
    int GetTypeEnd(int type) const { return m_TypeStart[type + 1]; }
    ZezadoDad::FastPropertyName GetName(int index) const { return m_Names[index]; }
    uint32_t GetDesc(int index) const { return m_Descs[index]; }
    const uint8_t* GetValueData() const { return m_ValueBuffer.data(); }
    size_t GetValueSize() const { return m_ValueBuffer.size(); }
    template<class T> const T* GetValueAt(uint32_t offset) const { return reinterpret_cast<const T*>(m_ValueBuffer.data() + offset); }
    uint32_t GetHash() const { return m_Hash; }
    uint32_t GetLayoutHash() const { return m_LayoutHash; }
    // Changes whenever a property is added or removed, the contents are
    // replaced or cleared, or the queue is merged; never reused by another
    // sheet, so (stamp) identifies one layout of one sheet. Values written in
    // place keep it: caches keyed by it store where values are, not values.
    uint64_t GetLayoutStamp() const { return m_LayoutStamp; }
    // Advances on every value written in place (every writer goes through
    // GetValuePtr). With the layout stamp it names one content of one sheet:
    // a cache that saw (layout stamp, value writes) unchanged has seen every
    // value unchanged. A sheet over a borrowed flat form cannot see its
    // owner rewrite those bytes, so it reports kUntrackedValueWrites, which
    // a cache never takes as unchanged.
    static constexpr uint64_t kUntrackedValueWrites = ~uint64_t(0);
    uint64_t GetValueWrites() const { return m_ValueBuffer.owns_data() ? m_ValueWrites : kUntrackedValueWrites; }

    // Index of the property of that type and name, or -1.
    int FindPropertyIndex(ZezadoDad::FastPropertyName name, int type) const;
    // Byte offset of its value, or -1.
    int FindPropertyOffset(ZezadoDad::FastPropertyName name, int type) const;
    // Whether a property of any type has the name.
    bool HasProperty(ZezadoDad::FastPropertyName name) const;
    // Index of the property, added (uninitialised) when missing; an existing
    // property keeps its array size. kSetGammaColor marks it a gamma colour.
    // -1 when the addition is refused.
    int EnsurePropertyPresent(ZezadoDad::FastPropertyName name, int type, uint32_t arraySize, uint32_t flags);
    // Appends a property at the end of its type range; -1 when refused (type
    // outside 0..5, array size 0 or above 1023, or the values would pass
    // 1 MiB).
    int AddNewPropertyUninitialized(ZezadoDad::FastPropertyName name, int type, uint32_t arraySize);

    // ---- values ----
    void SetFloat(ZezadoDad::FastPropertyName name, float value, uint32_t flags);
    void SetVector(ZezadoDad::FastPropertyName name, const Vector4f& value, uint32_t flags);
    void SetMatrix(ZezadoDad::FastPropertyName name, const Matrix4x4f& value, uint32_t flags);
    void SetComputeBuffer(ZezadoDad::FastPropertyName name, ComputeBufferID bufferID, uint32_t flags);
    // Refused, with a warning, when the device cannot bind constant buffers
    // (at that offset); see ShaderConstantBufferCaps.
    void SetConstantBuffer(ZezadoDad::FastPropertyName name, ComputeBufferID bufferID, int32_t offset, int32_t size, uint32_t flags);
    // Writes one component (0..3) of a vector, starting from the stored value
    // or, for a new property, from `defaultValue`.
    void SetVectorIndexed(ZezadoDad::FastPropertyName name, int component, float value, const Vector4f& defaultValue, uint32_t flags);
    // Sets a float, vector or matrix array (type 0..2) from `source`, or
    // zeros when it is null. The first setting fixes the array size: more
    // elements later are capped (warning), as are counts above 1023.
    // Returns the index, -1 for a count of 0 or a refused addition.
    int SetArrayProperty(ZezadoDad::FastPropertyName name, int type, const void* source, uint32_t count);

    float GetFloatValueInsRGBSpace(int index) const;
    Vector4f GetVectorValueInsRGBSpace(int index) const;
    // The matrix property's elements (not owned); count 0 when absent.
    const Matrix4x4f* GetMatrixArrayFromScript(ZezadoDad::FastPropertyName name, uint32_t& count) const;

    // ---- textures ----
    // Byte offset of the texture record, created with its three auxiliary
    // vectors when missing; -1 when refused.
    int GetOrCreateTextureProperty(const ZezadoDad::FastTexturePropertyName& name);
    // As above for a texture the shader declares: required dimension and
    // default texture name come from the declaration.
    int AddTextureFromInfo(const ZezadoDad::FastTexturePropertyName& name, TextureDimension requiredDimension, ZezadoDad::FastPropertyName defaultTextureName);
    void SetTextureProperty(ZezadoDad::FastPropertyName name, const TextureProperty& value);
    // Sets the record's texture without creating auxiliary vectors.
    void SetTextureWithNoAuxiliaryProperties(ZezadoDad::FastPropertyName name, TextureID textureID, TextureDimension dimension, int32_t vrUsage);
    // Scale and offset as (scale x, y, offset x, y); near-identity values
    // snap to exactly (1, 1) and (0, 0).
    void SetTextureScaleAndOffset(const ZezadoDad::FastTexturePropertyName& name, const Vector4f& scaleOffset);
    void SetTextureWithExplicitSize(const ZezadoDad::FastTexturePropertyName& name, TextureID textureID, int width, int height, float texelWidth, float texelHeight);

    // Binding a texture object. Each finds or creates the record (with its
    // three auxiliary vectors) and sets the texture's ID, dimension, VR
    // usage and multisample flag, its texel size (1/width, 1/height, width,
    // height) and its HDR decode values; scale and offset stay as they are
    // unless the form takes them. No texture (null, or a memoryless one
    // that has no readable storage) unbinds: ID 0, texel size (1, 1, 1, 1)
    // and the default decode values.
    // The main (scaled) texture with its GPU size.
    void SetTexture(const ZezadoDad::FastTexturePropertyName& name, const Texture* texture);
    // `textureID` (the texture's own when invalid) replaced by the
    // texture's unscaled texture, with its data size.
    void SetTextureWithExplicitID(const ZezadoDad::FastTexturePropertyName& name, const Texture* texture, TextureID textureID);
    // SetTexture, then scale and offset (snapped as UpdateTextureST does).
    void SetTextureWithPlacement(const ZezadoDad::FastTexturePropertyName& name, const Texture* texture, const Vector2f& scale, const Vector2f& offset);
    // The unscaled texture and its data size, then scale and offset.
    void SetTextureUnscaled(const ZezadoDad::FastTexturePropertyName& name, const Texture* texture, const Vector2f& scale, const Vector2f& offset);
    // The reference's values as they are; null or ID 0 unbinds.
    void SetTextureFromTextureRef(const ZezadoDad::FastTexturePropertyName& name, const TextureRef* reference);
    // One surface of a render texture (colour, depth, stencil); its data
    // size; multisampled as its secondary (depth) texture is bound. A null
    // or memoryless render texture, or a sub-element without a texture,
    // unbinds.
    void SetTextureWithSubElement(const ZezadoDad::FastTexturePropertyName& name, const RenderTexture* texture, RenderTextureSubElement element);
    // The step the texture-object setters share: writes the record at
    // `recordOffset` from the texture (see SetTexture and
    // SetTextureWithExplicitID for the flag and the explicit ID).
    void UpdateTextureInfo(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, const Texture* texture, bool useScaledSize, TextureID explicitID);
    // Every record holding the texture gets ID 0 (the texture is gone).
    void SetMatchingTextureIDToNone(TextureID textureID);

    void UpdateTextureST(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, const Vector4f& scaleOffset);
    void SetTextureScaleOffsetValue(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, const Vector4f& value);
    void SetTextureTexelSizeValue(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, const Vector4f& value);
    void SetTextureHDRDecodeValue(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, const Vector4f& value);
    // The auxiliary vector of that kind (0 scale/offset, 1 texel size,
    // 2 HDR decode) for the record: its vector index (absolute), created and
    // marked when missing; -1 when refused.
    int CreateTextureAuxPropertyUninitialized(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, int kind);

    // ---- copying single properties ----
    void CopyVectorPropertyFrom(const ShaderPropertySheet& other, int otherIndex);
    void CopyTextureWithAuxiliaryPropertiesFrom(ZezadoDad::FastPropertyName name, const ShaderPropertySheet& other);

    // ---- hashing and the flat form ----
    // Sets the layout hash (names and descriptors) and the value hash.
    void ComputeHash();
    // 36 + 8 × properties + value bytes.
    size_t GetSerializeSize() const;
    // Writes the flat form; `destination` holds GetSerializeSize() bytes.
    void SerializeTo(void* destination) const;
    // Points the sheet at a flat form without copying; the buffer must be
    // 4-byte aligned and outlive every use of the sheet. Such a sheet is for
    // reading: a setter would write into the caller's buffer, so writers
    // copy it first (CopyFrom or the copy constructor). A buffer that is not a consistent flat form (sizes,
    // ranges, offsets and auxiliary indices checked) is refused: false, and
    // the sheet is left empty.
    bool SerializeFromExternal(const void* buffer, size_t size);

protected:
    // The only way to write values in place: it advances the value writes.
    uint8_t* GetValuePtr(uint32_t offset)
    {
        ++m_ValueWrites;
        return m_ValueBuffer.data() + offset;
    }
    // Grows the value buffer for a value of `bytes` at its end; false (and
    // logged for `name`) when the sheet's values would pass 1 MiB.
    bool ReserveValueSpace(ZezadoDad::FastPropertyName name, size_t bytes, uint32_t& offset);
    void InsertNameAndDesc(int index, ZezadoDad::FastPropertyName name, uint32_t desc);

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    int32_t m_TypeStart[kTypeStartCount];
    dynamic_array<ZezadoDad::FastPropertyName> m_Names;
    dynamic_array<uint32_t> m_Descs;
    dynamic_array<uint8_t, 16> m_ValueBuffer;
    uint32_t m_Hash;
    uint32_t m_LayoutHash;
    uint64_t m_LayoutStamp;
    uint64_t m_ValueWrites = 0;
    void NewLayoutStamp();

private:
    int CreateTextureRecord(const ZezadoDad::FastTexturePropertyName& name, TextureDimension requiredDimension, ZezadoDad::FastPropertyName defaultTextureName, bool withAuxiliaries);
    void WriteVector(int index, Vector4f value, bool convertColor);
    void SetAuxValue(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, int kind, const Vector4f& value);
    // The unbound state: no texture, texel size (1, 1, 1, 1), default decode.
    void ClearTextureInfo(int recordOffset, const ZezadoDad::FastTexturePropertyName& name);
    void WriteTextureInfo(int recordOffset, const ZezadoDad::FastTexturePropertyName& name, TextureID textureID, TextureDimension dimension,
        int32_t vrUsage, bool multisampled);
};

// The device capabilities SetConstantBuffer checks. The device's capability
// record (GraphicsCaps) does not carry them yet: the device sets them here
// when it starts; before that constant buffers count as unsupported. Main
// thread.
struct ShaderConstantBufferCaps
{
    bool hasConstantBuffers = false;
    // 0: binding at a non-zero offset is not supported.
    int32_t minConstantBufferOffsetAlignment = 0;
};
void SetShaderConstantBufferCaps(const ShaderConstantBufferCaps& caps);
const ShaderConstantBufferCaps& GetShaderConstantBufferCaps();

// A sheet whose float, vector and matrix additions can be queued (values
// written at once, names and descriptors merged later in one pass per type).
// Dirty while the queue is not empty. Same threading as the sheet.
class DynamicPropertySheet : public ShaderPropertySheet
{
public:
    struct QueueItem
    {
        int32_t type;
        ZezadoDad::FastPropertyName name;
        uint32_t desc;
    };

    explicit DynamicPropertySheet(MemLabelId label);
    bool IsDirty() const override { return !m_Queue.empty(); }

    // Finds the property (unless flags hold kSetNoSearch; with
    // kSetGammaColor an existing one is marked a gamma colour) or a queued
    // one of that name and type; otherwise queues it and reserves its value
    // bytes. Returns the value's byte offset (-1 when refused) and in
    // `index` the property index, or -1 for a queued property.
    int SetValueQueued(ZezadoDad::FastPropertyName name, int type, uint32_t valueBytes, uint32_t flags, uint32_t arraySize, int& index);
    // Queues or finds a vector and writes it (gamma colours converted).
    void SetVectorQueued(ZezadoDad::FastPropertyName name, const Vector4f& value, uint32_t flags);
    // The queue index of that name and type, or -1.
    int FindQueuedProperty(ZezadoDad::FastPropertyName name, int type) const;
    // Merges the queue: each queued property goes behind the existing
    // properties of its type, in queue order.
    void FlushQueue();

private:
    dynamic_array<QueueItem> m_Queue;
};
