#pragma once
// The per-instance members of a pass's instancing constant buffers and the
// writer that fills them for a batch of instances.
//
// An instancing buffer holds one structure per instance; `InstancingProps`
// lists the members of those structures (sorted by buffer, then offset) and
// which built-in groups are written as one block. The batcher builds the list
// once per pass; `FillDrawAPI` then writes instances first .. first+count-1
// into slots 0 .. count-1 of the mapped buffers.
//
// Threads: built on the rendering thread; fills only read the list, so they
// may run on any thread while the list is not changed. Nothing here throws;
// unsupported members are refused when added and warned about when filled.
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <cstdint>

class ShaderPropertySheet;

namespace Instancing
{
    // Base types of a member (low nibble of Constant::typeShape).
    enum DataType : uint8_t
    {
        kDataFloat = 0,
        kDataHalf = 1,
        kDataInt = 2,
    };
    // Shapes (bits 4..5 of Constant::typeShape).
    enum Shape : uint8_t
    {
        kShapeScalar = 0,
        kShapeVector = 1,
        kShapeMatrix = 2,
    };
    enum : uint8_t { kNotBuiltin = 255 };

    // Rows of the built-in table the engine fills itself.
    enum BuiltinRow
    {
        kRowRenderingLayer = 0,
        kRowLODFade,
        kRowSpriteFlip,
        kRowSpriteColor,
        kRowSHAr,
        kRowSHAg,
        kRowSHAb,
        kRowSHBr,
        kRowSHBg,
        kRowSHBb,
        kRowSHC,
        kRowProbesOcclusion,
        kRowLightmapST,
        kRowDynamicLightmapST,
        kRowObjectToWorld,
        kRowWorldToObject,
        kBuiltinRowCount
    };

    struct BuiltinPropDesc
    {
        const char* plainName;
        const char* arrayName;
        uint8_t components;
        uint8_t groupRows; // 0: does not start a group
        const char* typeName;
    };
    // The 16 rows, in row order.
    const BuiltinPropDesc* GetBuiltinPropDescs();
    // Component width in bytes by base type.
    uint32_t GetDataTypeWidth(uint8_t dataType);

    // Values a draw of the scripting API brings: one property block holding
    // per-instance arrays, optional light-probe values and an instance remap.
    // The block is reference counted: held from construction (or assignment)
    // to destruction.
    class DrawAPIArgs
    {
    public:
        DrawAPIArgs();
        // `properties` may be null (treated as empty). Light-probe inputs may
        // be null (black coefficients, zero occlusion). A remap needs a
        // non-negative count and a pointer; otherwise there is none.
        DrawAPIArgs(const ShaderPropertySheet* properties, const Vector4f* firstBand3, const Vector4f* secondThirdBand4, const Vector4f* probeOcclusion,
                    int occlusionChannel, int remapCount, const int* remap);
        DrawAPIArgs(const DrawAPIArgs& other);
        DrawAPIArgs& operator=(const DrawAPIArgs& other);
        ~DrawAPIArgs();

        uint32_t noCombineMask;
        const ShaderPropertySheet* properties;
        Vector4f firstBand[3];
        Vector4f secondThirdBand[4];
        Vector4f probeOcclusion;
        int occlusionChannel;
        uint8_t givenFlags; // bit 0 first band, bit 1 second and third bands, bit 2 occlusion
        int remapCount;
        const int* remap;
    };
}

class BatchRenderNodeQueue;

namespace Instancing
{
    // One 16-byte record of a render-loop run. Each instance occupies a
    // fixed number of consecutive records: first its node index and
    // sub-mesh index (words 0 and 1), then, when the pass reads them, seven
    // light-probe vectors, the probe occlusion and two lightmap vectors.
    union BatchInstanceRecord
    {
        struct
        {
            uint32_t nodeIndex;
            int32_t subMeshIndex;
            uint32_t unused[2];
        } instance;
        float vector[4];
    };
    static_assert(sizeof(BatchInstanceRecord) == 16, "records are 16 bytes");

    // Values of render-loop instances: their records and nodes.
    struct RenderLoopArgs
    {
        uint32_t noCombineMask = 0;
        const BatchInstanceRecord* records = nullptr;
        uint32_t recordsPerInstance = 1;
        uint32_t lightProbeIndex = 0;
        uint32_t occlusionIndex = 0;
        uint32_t lightmapIndex = 0;
        const BatchRenderNodeQueue* queue = nullptr;
    };
}

class InstancingProps
{
public:
    struct Constant
    {
        ZezadoDad::FastPropertyName name;
        uint8_t bufferIndex;
        uint8_t builtinIndex; // Instancing::kNotBuiltin for a plain member
        uint8_t typeShape;    // low nibble data type, bits 4..5 shape
        uint8_t componentCount;
        uint16_t offset;
        uint16_t stride;

        uint8_t DataType() const { return typeShape & 0xF; }
        uint8_t ShapeOf() const { return (typeShape >> 4) & 0x3; }
        uint32_t ByteSize() const { return componentCount * Instancing::GetDataTypeWidth(DataType()); }
    };

    InstancingProps();

    // Adds one member; null when refused: an unsupported parameter type, a
    // buffer or offset already taken, a buffer index above 255, an offset or
    // stride that does not fit 16 bits, or an empty shape. A member whose name
    // is a built-in's array name becomes that built-in under its plain name.
    const Constant* NewConstant(ZezadoDad::FastPropertyName name, int bufferIndex, int paramType, int rows, int columns, int stride, int offset);
    // Marks the built-in groups whose members lie back to back in one buffer.
    void FindBuiltinPropsToCombine();
    void Clear();
    // A copy of another list (fill jobs keep their own).
    void CopyFrom(const InstancingProps& other)
    {
        m_Constants.assign(other.m_Constants.begin(), other.m_Constants.end());
        m_CombineMask = other.m_CombineMask;
    }

    const dynamic_array<Constant>& GetConstants() const { return m_Constants; }
    uint32_t GetCombineMask() const { return m_CombineMask; }

    // Writes members for draw-API instances first .. first+count-1 into slots
    // 0 .. count-1. `buffers` is indexed by buffer index; `material` supplies
    // shared values and may be null.
    void FillDrawAPI(void* const* buffers, uint32_t first, uint32_t count, const ShaderPropertySheet* material, const Instancing::DrawAPIArgs& args) const;

    // Writes members for render-loop instances first .. first+count-1 (of
    // args.records) into slots 0 .. count-1: built-ins from the nodes and
    // their records, other members from each node's custom properties, the
    // material's value or zeros.
    void FillRenderLoop(void* const* buffers, uint32_t first, uint32_t count, const ShaderPropertySheet* material, const Instancing::RenderLoopArgs& args) const;

private:
    // One member as a fill writes it: a built-in group whose rows lie back
    // to back (and that the caller does not keep apart) counts as one member
    // with the rows' components summed.
    struct FillMember
    {
        const Constant* constant;
        uint32_t components;
        int row; // built-in row, -1 for a plain member
        bool combined;
        uint8_t* dst;
        uint8_t dataType;
        const char* name;
    };
    // Resolves the member at `index`, moving `index` to the last row it
    // combines. False (with the warning) when no writer handles its type.
    bool ResolveFillMember(size_t& index, uint32_t noCombineMask, void* const* buffers, FillMember& out) const;

    dynamic_array<Constant> m_Constants;
    uint32_t m_CombineMask = 0;
};
