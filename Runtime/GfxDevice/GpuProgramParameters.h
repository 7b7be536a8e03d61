#pragma once
// GpuProgramParameters: the shader parameters one compiled GPU program reads
// (loose values, constant buffers with their values and structures,
// textures, samplers, buffers, random-write targets, images, atomic
// counters), each with the interned property name it is fed from and where
// the program expects it; and the preparation of one compact value stream
// from the property sheets before a draw.
//
// Value stream layout (little-endian 32-bit words unless stated):
//   loose section | per constant buffer: section or 0xFFFF |
//   texture count, 16-byte GfxTextureParam records |
//   per buffer parameter: position, buffer id; then 0xFFFFFFFF |
//   sampler count, 8-byte GfxSamplerParam records |
//   binding count, 16-byte GfxConstantBufferParam records.
// A section is, for each value parameter in its ordered position i (floats,
// then vectors, then matrices), the header (size << 16) | i followed by
// `size` values of 4, 16 or 64 bytes, ended by the word 0xFFFF.
//
// Limits: a header holds the array size and the position in 16 bits each,
// so an addition whose array size is above 65535, or that would put a list
// past 65535 parameters, is refused with a logged error (the Add* call
// returns false) rather than truncated.
//
// Room: PrepareValues reserves the values size computed by
// UpdatePrepareValuesMaximumBufferSize up front so preparation normally does
// not reallocate, but every write checks the room it needs itself: a set
// copied or extended after the values size was computed still writes a
// correct stream.
//
// Lifecycle and threads: a set is filled once when its program is created,
// then UpdatePrepareValuesMaximumBufferSize orders and counts it; afterwards
// it is read-only and PrepareValues / PrepareOverridingValues (const) may run
// on several threads at once, touching only the output, patch info and flag
// they are given. Built-in values are read from the calling thread's device.
//
// Names: the Add* operations intern their name (FastPropertyName) and, when
// a names set is given and the name is not a tagged built-in, insert it
// through the inserter the shader runtime installs
// (SetPropertyNamesSetInserter); with no inserter the set is left alone.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class ShaderPropertySheet;
class PropertyNamesSet;
class GpuProgramValuesPlan;

enum ShaderParamType : int32_t
{
    kShaderParamFloat = 0,
    kShaderParamInt = 1,
    kShaderParamHalf = 3,
    kShaderParamUInt = 5,
};

// One texture binding in the value stream. 16 bytes.
struct GfxTextureParam
{
    int32_t index;
    int32_t samplerIndex;
    int32_t multisampled; // 0 or 1
    TextureID textureID;
};
static_assert(sizeof(GfxTextureParam) == 16, "texture records are 16 bytes in the value stream");

// A sampler record a back end fills; copied verbatim. 8 bytes.
struct GfxSamplerParam
{
    uint32_t sampler;
    int32_t bindPoint;
};
static_assert(sizeof(GfxSamplerParam) == 8, "sampler records are 8 bytes in the value stream");

// A constant buffer bound from a buffer property instead of filled from
// values. 16 bytes.
struct GfxConstantBufferParam
{
    int32_t constantBufferIndex; // position in the program's constant-buffer list
    ComputeBufferID bufferID;    // never 0
    int32_t offset;
    int32_t size;
};
static_assert(sizeof(GfxConstantBufferParam) == 16, "binding records are 16 bytes in the value stream");

// One recorded value that a display list refreshes when it is replayed.
struct GfxPatch
{
    enum Type
    {
        kTypeFloat = 0,
        kTypeVector,
        kTypeMatrix,
        kTypeTexture,
        kTypeBuffer,
        kTypeCount
    };

    uint64_t offset;       // stream position of the value (texture record, buffer id word) + base offset
    int32_t name;          // property name; for a built-in texture slot its index | 0xC0000000
    int32_t sheetOffset;   // byte offset in the global sheet, built-in index, or -1 for a default
    int32_t textureArgs[2]; // texture index and sampler index; 0, 0 otherwise
    uint16_t sourceCount;  // values the source held
    uint16_t arraySize;    // values written
    uint32_t textureFlag;  // texture's multisampled flag; 0 otherwise
};
static_assert(sizeof(GfxPatch) == 32, "patch records are 32 bytes");

// The patch lists of one recording; the owner (the display list) holds the
// arrays and their label, preparation only appends.
struct GfxPatchInfo
{
    explicit GfxPatchInfo(MemLabelId label);
    void Clear();

    dynamic_array<GfxPatch> patches[GfxPatch::kTypeCount];
    // Floats, vectors, matrices: values patched (sum of array sizes);
    // textures, buffers: number of patches.
    uint64_t counts[GfxPatch::kTypeCount];
};

class GpuProgramParameters
{
public:
    struct ValueParameter
    {
        enum Flags : uint8_t
        {
            kIsMatrix = 1 << 0,
            kIsInstanceMatrix = 1 << 1,
        };
        int32_t name;
        int32_t index;
        int32_t arraySize; // 0: not an array
        int32_t type;      // ShaderParamType
        uint8_t rows;
        uint8_t columns;
        uint8_t flags;
    };

    struct StructParameter
    {
        struct Member
        {
            int32_t name;
            int32_t index; // offset inside the structure
            int32_t type;
            uint8_t rows;
            uint8_t columns;
        };
        explicit StructParameter(MemLabelId label) : members(label) {}

        int32_t name = -1;
        int32_t offset = 0;
        int32_t structSize = 0;
        int32_t arraySize = 0;
        dynamic_array<Member> members;
    };

    struct ConstantBuffer
    {
        enum Kind : int32_t
        {
            kOrdinary = 0,
            kInstancing = 1,
            kSpecial = 2,
        };
        explicit ConstantBuffer(MemLabelId label) : valueParams(label), structParams(label) {}

        int32_t name = -1;
        dynamic_array<ValueParameter> valueParams;
        dynamic_array<StructParameter> structParams;
        int32_t size = 0;
        int32_t bindIndex = -1;
        int32_t kind = kOrdinary;
        uint32_t floatCount = 0;
        uint32_t vectorCount = 0;
        uint32_t matrixCount = 0;

        CbKey GetKey() const { return MakeCbKey(static_cast<uint32_t>(name), static_cast<uint32_t>(size)); }
    };

    struct TextureParameter
    {
        int32_t name;
        int32_t index;
        int32_t samplerIndex;
        bool multisampled;
        TextureDimension dimension; // kTexDimAny accepts every dimension
    };

    struct UAVParameter
    {
        int32_t name;
        int32_t index;
        int32_t secondIndex;
    };

    struct BufferParameter
    {
        int32_t name;
        int32_t index;
        int32_t extra0; // back-end defined; -1 when unused
        int32_t extra1;
    };

    // Image and atomic-counter records belong to the back ends.
    struct ImageParameter
    {
        int32_t name;
        int32_t index;
        int32_t format;
    };
    struct AtomicCounterBuffer
    {
        int32_t index;
        int32_t size;
    };

    // The fixed slot of one per-draw instance matrix.
    struct BuiltinInstanceMatrix
    {
        int32_t offset = -1; // offset or register; -1: not used
        uint16_t rows = 0;
        uint16_t columns = 0;
        CbKey cbKey = 0;     // 0 when loose
        int32_t cbIndex = -1;
        bool flag = false;   // the parameter's instance-matrix flag
    };
    enum
    {
        kInstanceMatrixCount = 6,
        // Largest array size and list length a 16-bit header can carry.
        kMaxHeaderValue = 0xFFFF,
    };

    explicit GpuProgramParameters(MemLabelId label);
    GpuProgramParameters(const GpuProgramParameters& other) = default;
    GpuProgramParameters& operator=(const GpuProgramParameters& other) = default;

    // ---- building (one thread, before the set is shared) ----
    // Constant buffers and structures are created by the shader loader or a
    // back end; the value additions below fill them. Return the new index.
    int AddConstantBuffer(const char* name, int size, int bindIndex, int kind, PropertyNamesSet* names);
    // -1 when the constant-buffer index is out of range.
    int AddStructParam(const char* name, int offset, int structSize, int arraySize, int cbIndex, PropertyNamesSet* names);

    // cbIndex < 0: loose; structIndex >= 0: a member of that structure of
    // that buffer. False (logged) for an out-of-range buffer or structure,
    // a negative or over-65535 array size, or a full list.
    bool AddVectorParam(const char* name, int index, int arraySize, ShaderParamType type, int columns, int cbIndex, int structIndex, PropertyNamesSet* names);
    bool AddMatrixParam(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns, int cbIndex, int structIndex, PropertyNamesSet* names);
    // The first two instance matrices ("zelto_ObjectToWorld",
    // "zelto_WorldToObject" and synonyms) only fill their slot; the other
    // instance matrices fill their slot and are added as values too.
    bool AddMatrixParamWithFlags(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns, int cbIndex, int structIndex,
                                 uint8_t flags, PropertyNamesSet* names);
    void AddTextureParam(const char* name, int index, int samplerIndex, bool multisampled, TextureDimension dimension, PropertyNamesSet* names);
    void AddUAVParam(const char* name, int index, int secondIndex, PropertyNamesSet* names);
    void AddBufferParam(const char* name, int index, PropertyNamesSet* names, int extra0, int extra1);
    void AddImageParam(const char* name, int index, int format, PropertyNamesSet* names);
    void AddSamplerParam(const GfxSamplerParam& sampler)
    {
        m_SamplerParams.push_back(sampler);
        NewStamp();
    }
    dynamic_array<ImageParameter>& GetImageParams() { return m_ImageParams; }
    dynamic_array<AtomicCounterBuffer>& GetAtomicCounterBuffers() { return m_AtomicCounterBuffers; }

    // Room for n further value parameters in the loose list (cb < 0) or in
    // constant buffer cb, without adding any.
    void ReserveValues(int cbIndex, int count);

    // Orders every value list (rows, columns, non-matrix first), sets the
    // counts and computes the values size. Call once after all additions.
    void UpdatePrepareValuesMaximumBufferSize();

    // ---- preparing (const, any thread) ----
    // Appends this program's value stream to `output`. With `patches` every
    // value from the global sheet, a built-in or a default is recorded at
    // its stream position + baseOffset. `usesDefaultTexture`, when given,
    // tells whether a texture fell back to a default while recording.
    void PrepareValues(const ShaderPropertySheet* local, const ShaderPropertySheet* global, dynamic_array<uint8_t, 4>& output, size_t baseOffset,
                       GfxPatchInfo* patches, bool* usesDefaultTexture) const;
    // Appends a stream holding only what `sheet` itself supplies.
    void PrepareOverridingValues(const ShaderPropertySheet& sheet, dynamic_array<uint8_t, 4>& output) const;
    // Prepares this set's stream into `plan` (replacing what it held),
    // recording where every part came from, and keys it (see
    // GpuProgramValuesPlan.h).
    void BuildValuesPlan(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GpuProgramValuesPlan& plan) const;
    // Renews a plan this set built, for sheets with the layout stamps it
    // was built for: values copied again, bindings chosen again. False
    // when a constant buffer's choice between a bound buffer and its values
    // changed: the stream no longer has the right shape and must be built
    // again.
    bool RefreshValuesPlan(const ShaderPropertySheet* local, const ShaderPropertySheet* global, GpuProgramValuesPlan& plan) const;
    // Changes with every addition and with
    // UpdatePrepareValuesMaximumBufferSize; never reused by another set (a
    // copy shares it until either changes).
    uint64_t GetStamp() const { return m_Stamp; }

    // ---- reading ----
    uint32_t GetFloatCount() const { return m_FloatCount; }
    uint32_t GetVectorCount() const { return m_VectorCount; }
    uint32_t GetMatrixCount() const { return m_MatrixCount; }
    uint32_t GetValuesSize() const { return m_ValuesSize; }
    const dynamic_array<ValueParameter>& GetValueParams() const { return m_ValueParams; }
    const dynamic_array<TextureParameter>& GetTextureParams() const { return m_TextureParams; }
    const dynamic_array<UAVParameter>& GetUAVParams() const { return m_UAVParams; }
    const dynamic_array<BufferParameter>& GetBufferParams() const { return m_BufferParams; }
    const dynamic_array<GfxSamplerParam>& GetSamplerParams() const { return m_SamplerParams; }
    const dynamic_array<ConstantBuffer>& GetConstantBuffers() const { return m_ConstantBuffers; }
    const dynamic_array<ImageParameter>& GetImageParams() const { return m_ImageParams; }
    const dynamic_array<AtomicCounterBuffer>& GetAtomicCounterBuffers() const { return m_AtomicCounterBuffers; }
    const BuiltinInstanceMatrix& GetInstanceMatrix(int slot) const { return m_InstanceMatrices[slot]; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // Installed by the shader runtime, which owns the names set type.
    typedef void (*PropertyNamesSetInserter)(PropertyNamesSet* set, int32_t name);
    static void SetPropertyNamesSetInserter(PropertyNamesSetInserter inserter);

private:
    dynamic_array<ValueParameter>* GetValueList(int cbIndex, const char* name);
    bool AppendValue(const char* name, int index, int arraySize, ShaderParamType type, int rows, int columns, uint8_t flags, int cbIndex, int structIndex,
                     PropertyNamesSet* names);
    void NewStamp();
    void Prepare(const ShaderPropertySheet* local, const ShaderPropertySheet* global, dynamic_array<uint8_t, 4>& output, size_t baseOffset,
                 GfxPatchInfo* patches, bool* usesDefaultTexture, GpuProgramValuesPlan* plan) const;

    MemLabelId m_Label;
    uint32_t m_FloatCount;
    uint32_t m_VectorCount;
    uint32_t m_MatrixCount;
    uint32_t m_ValuesSize;
    dynamic_array<ValueParameter> m_ValueParams;
    dynamic_array<TextureParameter> m_TextureParams;
    dynamic_array<UAVParameter> m_UAVParams;
    dynamic_array<BufferParameter> m_BufferParams;
    dynamic_array<GfxSamplerParam> m_SamplerParams;
    dynamic_array<ConstantBuffer> m_ConstantBuffers;
    dynamic_array<ImageParameter> m_ImageParams;
    dynamic_array<AtomicCounterBuffer> m_AtomicCounterBuffers;
    BuiltinInstanceMatrix m_InstanceMatrices[kInstanceMatrixCount];
    uint64_t m_Stamp = 0;
};
