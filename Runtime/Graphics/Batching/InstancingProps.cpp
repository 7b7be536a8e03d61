/*
 * Keeps the per-instance members a shader pass reads from its instancing constant buffers and
 * writes their values for a draw whose data comes from a property block. Members are registered
 * one at a time with NewConstant, which keeps them sorted by buffer and offset.
 * FindBuiltinPropsToCombine then relies on that order to mark groups of adjacent built-in members
 * that can be written in one go, so it has to run after the last registration. FillDrawAPI walks
 * the same list, lets ResolveFillMember turn each member or group into a destination, and picks a
 * source for it. DrawAPIArgs carries the values supplied with the draw and holds a reference on
 * the property block while it lives.
 */
#include "Runtime/Graphics/Batching/InstancingProps.h"

#include "Runtime/Graphics/Batching/InstancingFillHelpers.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cstring>

using ZezadoDad::FastPropertyName;

namespace Instancing
{
    namespace
    {
        // A row's position is its built-in index and its bit in the combine masks. The fourth
        // value is the number of rows in a group and stands on the group's first row, so rows of
        // one group must stay adjacent and in this order. For example, the 3 on zelto_SHAr covers
        // it and the two rows below.
        const BuiltinPropDesc kBuiltinPropDescs[kBuiltinRowCount] = {
            {"zelto_RenderingLayer", "zelto_RenderingLayerArray", 1, 0, "float"},
            {"zelto_LODFade", "zelto_LODFadeArray", 2, 0, "float2"},
            {"zelto_SpriteFlipArray", "zelto_SpriteFlipArray", 2, 2, "float2"},
            {"zelto_SpriteRendererColorArray", "zelto_SpriteRendererColorArray", 4, 0, "float4"},
            {"zelto_SHAr", "zelto_SHArArray", 4, 3, "float4"},
            {"zelto_SHAg", "zelto_SHAgArray", 4, 0, "float4"},
            {"zelto_SHAb", "zelto_SHAbArray", 4, 0, "float4"},
            {"zelto_SHBr", "zelto_SHBrArray", 4, 4, "float4"},
            {"zelto_SHBg", "zelto_SHBgArray", 4, 0, "float4"},
            {"zelto_SHBb", "zelto_SHBbArray", 4, 0, "float4"},
            {"zelto_SHC", "zelto_SHCArray", 4, 0, "float4"},
            {"zelto_ProbesOcclusion", "zelto_ProbesOcclusionArray", 4, 0, "float4"},
            {"zelto_LightmapST", "zelto_LightmapSTArray", 4, 2, "float4"},
            {"zelto_DynamicLightmapST", "zelto_DynamicLightmapSTArray", 4, 0, "float4"},
            {"zelto_ObjectToWorldArray", "zelto_ObjectToWorldArray", 16, 2, "float4x4"},
            {"zelto_WorldToObjectArray", "zelto_WorldToObjectArray", 16, 0, "float4x4"},
        };
        const uint32_t kDataTypeWidth[3] = {4, 2, 4};
        const float kZeros[32] = {};
        const float kOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // The array length a block's per-instance array is read up to.
        const uint32_t kMaxBlockArray = 1023;
    }

    const BuiltinPropDesc* GetBuiltinPropDescs() { return kBuiltinPropDescs; }
    // An unknown data type has a width of 0 rather than reading past the table.
    uint32_t GetDataTypeWidth(uint8_t dataType) { return dataType < 3 ? kDataTypeWidth[dataType] : 0; }

    // These defaults mean no block, no supplied probe values and no remap (a count of -1). The two
    // masked groups stay uncombined because FillDrawAPI has no combined source for them; their
    // members are looked up one by one.
    DrawAPIArgs::DrawAPIArgs()
        : noCombineMask((1u << kRowSpriteFlip) | (1u << kRowLightmapST))
        , properties(nullptr)
        , probeOcclusion(0, 0, 0, 0)
        , occlusionChannel(0)
        , givenFlags(0)
        , remapCount(-1)
        , remap(nullptr)
    {
        for (Vector4f& v : firstBand)
            v = Vector4f(0, 0, 0, 0);
        for (Vector4f& v : secondThirdBand)
            v = Vector4f(0, 0, 0, 0);
    }

    DrawAPIArgs::DrawAPIArgs(const ShaderPropertySheet* block, const Vector4f* firstBand3, const Vector4f* secondThirdBand4, const Vector4f* occlusion,
                             int channel, int count, const int* remapEntries)
        : DrawAPIArgs()
    {
        properties = block;
        // The reference count changes through a const pointer, hence the cast. The destructor or
        // the next assignment gives this reference back.
        if (properties)
            const_cast<ShaderPropertySheet*>(properties)->AddRef();
        // Without a supplied first band, the three members come from separate arrays of the block,
        // each under its own name, so the group must not be written as one.
        if (firstBand3)
        {
            std::copy(firstBand3, firstBand3 + 3, firstBand);
            givenFlags |= 1;
        }
        else
            noCombineMask |= 1u << kRowSHAr;
        if (secondThirdBand4)
        {
            std::copy(secondThirdBand4, secondThirdBand4 + 4, secondThirdBand);
            givenFlags |= 2;
        }
        else
            noCombineMask |= 1u << kRowSHBr;
        // A supplied occlusion value replaces the channel: -1 turns off the patching of the fourth
        // SHC component in FillDrawAPI.
        occlusionChannel = channel;
        if (occlusion)
        {
            probeOcclusion = *occlusion;
            givenFlags |= 4;
            occlusionChannel = -1;
        }
        // A count of 0 with a non-null array is still a remap, one in which every slot gets zero
        // matrices. The entries are not copied here, so the caller's array must stay alive while
        // these args are used.
        if (count >= 0 && remapEntries)
        {
            remapCount = count;
            remap = remapEntries;
        }
    }

    // The default constructor runs first so that the assignment finds a null block to replace and
    // releases nothing.
    DrawAPIArgs::DrawAPIArgs(const DrawAPIArgs& other) : DrawAPIArgs() { *this = other; }

    DrawAPIArgs& DrawAPIArgs::operator=(const DrawAPIArgs& other)
    {
        if (this == &other)
            return *this;
        // The new block gains its reference before the old one loses its own; if both args share
        // one sheet, its count can't drop to zero in between.
        if (other.properties)
            const_cast<ShaderPropertySheet*>(other.properties)->AddRef();
        if (properties)
            const_cast<ShaderPropertySheet*>(properties)->Release();
        noCombineMask = other.noCombineMask;
        properties = other.properties;
        std::copy(other.firstBand, other.firstBand + 3, firstBand);
        std::copy(other.secondThirdBand, other.secondThirdBand + 4, secondThirdBand);
        probeOcclusion = other.probeOcclusion;
        occlusionChannel = other.occlusionChannel;
        givenFlags = other.givenFlags;
        remapCount = other.remapCount;
        remap = other.remap;
        return *this;
    }

    DrawAPIArgs::~DrawAPIArgs()
    {
        if (properties)
            const_cast<ShaderPropertySheet*>(properties)->Release();
        properties = nullptr;
    }
}

using namespace Instancing;

InstancingProps::InstancingProps() : m_Constants(kMemTempAlloc) {}

void InstancingProps::Clear()
{
    // The mask describes the listed members, so both are emptied together.
    m_Constants.clear();
    m_CombineMask = 0;
}

// Adds one member and returns it, or returns null when a value doesn't fit the compact fields, the
// type is unknown, or the place is already taken. The pointer refers into the list, so a later
// insertion or Clear can invalidate it.
const InstancingProps::Constant* InstancingProps::NewConstant(FastPropertyName name, int bufferIndex, int paramType, int rows, int columns, int stride, int offset)
{
    if (bufferIndex < 0 || bufferIndex > 255 || offset < 0 || offset > 0xFFFF || stride < 0 || stride > 0xFFFF || rows <= 0 || columns <= 0 ||
        rows * columns > 255)
        return nullptr;

    // Finds the first member not before the new one in buffer and offset order; inserting there
    // keeps the list sorted.
    size_t at = 0;
    while (at < m_Constants.size() &&
           (m_Constants[at].bufferIndex < bufferIndex || (m_Constants[at].bufferIndex == bufferIndex && m_Constants[at].offset < offset)))
        ++at;

    Constant c;
    c.name = name;
    c.builtinIndex = kNotBuiltin;
    const char* text = name.GetName();
    for (int row = 0; text && row < kBuiltinRowCount; ++row)
    {
        if (std::strcmp(text, kBuiltinPropDescs[row].arrayName) == 0)
        {
            // The shader declares the array name, but sheets are searched by the plain name, so
            // the plain one is stored: zelto_SHArArray becomes zelto_SHAr.
            c.name = FastPropertyName(kBuiltinPropDescs[row].plainName);
            c.builtinIndex = static_cast<uint8_t>(row);
            break;
        }
    }

    // Two members can't share a buffer and offset, whatever their names; the first one registered
    // stays.
    if (at < m_Constants.size() && m_Constants[at].bufferIndex == bufferIndex && m_Constants[at].offset == offset)
        return nullptr;

    uint8_t dataType;
    switch (paramType)
    {
        case kShaderParamFloat: dataType = kDataFloat; break;
        case kShaderParamHalf: dataType = kDataHalf; break;
        case kShaderParamInt:
        case kShaderParamUInt: dataType = kDataInt; break;
        default: return nullptr;
    }
    // Rows decide before columns: 4 by 4 is a matrix, 1 by 4 a vector and 1 by 1 a scalar. The
    // shape later selects the sheet property type to search for.
    const uint8_t shape = rows > 1 ? kShapeMatrix : (columns != 1 ? kShapeVector : kShapeScalar);
    c.bufferIndex = static_cast<uint8_t>(bufferIndex);
    // The data type sits in the low four bits and the shape in the bits above.
    c.typeShape = static_cast<uint8_t>(dataType | (shape << 4));
    c.componentCount = static_cast<uint8_t>(rows * columns);
    c.offset = static_cast<uint16_t>(offset);
    const uint32_t ownSize = c.componentCount * kDataTypeWidth[dataType];
    if (stride == 0 && ownSize > 0xFFFF)
        return nullptr;
    // A stride of 0 means tightly packed elements, so a float4 member gets 4 * 4 = 16 bytes.
    c.stride = static_cast<uint16_t>(stride != 0 ? stride : ownSize);

    m_Constants.insert(m_Constants.begin() + at, c);
    return &m_Constants[at];
}

// Sets the bit of a group's first row when all its rows follow each other without gaps in one
// buffer, with equal stride and data type. With float4 members at offsets 0, 16 and 32 and a
// stride of 48, the SHAr group combines, and one 48-byte write per instance covers it.
void InstancingProps::FindBuiltinPropsToCombine()
{
    m_CombineMask = 0;
    const size_t n = m_Constants.size();
    for (size_t i = 0; i < n;)
    {
        const Constant& first = m_Constants[i];
        const int groupRows = first.builtinIndex != kNotBuiltin ? kBuiltinPropDescs[first.builtinIndex].groupRows : 0;
        // Members that start no group, and groups that would run past the end of the list, are
        // passed over. This check also keeps the indexing below in range.
        if (groupRows < 2 || i + groupRows > n)
        {
            ++i;
            continue;
        }
        bool combined = true;
        for (int k = 1; k < groupRows && combined; ++k)
        {
            const Constant& prev = m_Constants[i + k - 1];
            const Constant& next = m_Constants[i + k];
            combined = next.builtinIndex == first.builtinIndex + k && next.bufferIndex == first.bufferIndex && next.stride == first.stride &&
                       next.DataType() == first.DataType() && next.offset == prev.offset + prev.ByteSize();
        }
        if (combined)
        {
            // Only the first row's bit is set, and the scan skips the whole group, since its other
            // rows are covered by it.
            m_CombineMask |= 1u << first.builtinIndex;
            i += groupRows;
        }
        else
            ++i;
    }
}

namespace
{
    using namespace Instancing::Fill;

    // Instance matrices of a draw: the object-to-world array of the block,
    // the inverse, or both, for each slot of the batch.
    void FillMatrices(uint8_t* dst, uint32_t stride, uint32_t first, uint32_t count, bool matrix, bool inverse, const DrawAPIArgs& args)
    {
        // Both matrix members are derived from the object-to-world array; the inverse is computed
        // here and not looked up in the block.
        const ArrayView m = FindArray(args.properties, FastPropertyName(kBuiltinPropDescs[kRowObjectToWorld].plainName), kShaderPropertyMatrix);
        auto writeElement = [&](uint8_t* out, int element) {
            float tmp[32];
            float* w = tmp;
            // A negative or too large element reads zeros instead of the array.
            const bool valid = element >= 0 && static_cast<uint32_t>(element) < m.length;
            const float* src = valid ? m.data + element * 16 : kZeros;
            if (matrix)
            {
                std::memcpy(w, src, 64);
                w += 16;
            }
            if (inverse)
            {
                // A matrix that can't be inverted gets an all-zero inverse, as does a missing
                // element.
                if (!valid || !InvertMatrix4x4_General3D(src, w))
                    std::memcpy(w, kZeros, 64);
                w += 16;
            }
            // Copies 64 bytes for one matrix or 128 for the pair, with object-to-world first,
            // matching the row order of the group.
            std::memcpy(out, tmp, (w - tmp) * 4);
        };
        if (args.remapCount >= 0 && args.remap)
        {
            // Instances at or past the remap count have no entry. With 5 entries, first = 4 and
            // count = 3, the limit is min(5, 7) = 5: slot 0 uses entry 4, and slots 1 and 2 get
            // zeros.
            const uint32_t mapped = std::min<uint32_t>(static_cast<uint32_t>(args.remapCount), first + count);
            for (uint32_t slot = 0; slot < count; ++slot)
            {
                const uint32_t i = first + slot;
                // A remap entry outside the array gets zero matrices, like the slots past the remap.
                writeElement(dst + slot * stride, i < mapped ? args.remap[i] : -1);
            }
            return;
        }
        for (uint32_t slot = 0; slot < count && first + slot < m.length; ++slot)
            writeElement(dst + slot * stride, static_cast<int>(first + slot));
    }
}

// Describes the write for the member at `index`. For a combined group it moves `index` to the
// group's last member, so the caller's own increment steps past the group, even when the result is
// false.
bool InstancingProps::ResolveFillMember(size_t& index, uint32_t noCombineMask, void* const* buffers, FillMember& out) const
{
    const Constant& c = m_Constants[index];
    out.constant = &c;
    out.components = c.componentCount;
    out.row = c.builtinIndex != kNotBuiltin ? c.builtinIndex : -1;
    out.combined = false;
    // Combining needs both the layout's consent, from the combine mask, and the draw's, from
    // noCombineMask. If either refuses, each member of the group is resolved separately on later
    // calls.
    if (out.row >= 0 && (m_CombineMask & (1u << out.row)) && !(noCombineMask & (1u << out.row)) && kBuiltinPropDescs[out.row].groupRows >= 2)
    {
        out.combined = true;
        const int rows = kBuiltinPropDescs[out.row].groupRows;
        out.components = 0;
        for (int k = 0; k < rows; ++k)
            out.components += m_Constants[index + k].componentCount;
        index += rows - 1;
    }
    // This is the member's address for slot 0 of the mapped batch; later slots lie a stride apart.
    out.dst = static_cast<uint8_t*>(buffers[c.bufferIndex]) + c.offset;
    out.dataType = c.DataType();
    out.name = c.name.GetName() ? c.name.GetName() : "";
    if (!IsSupported(out.dataType, out.components))
    {
        WarningStringMsg("Instancing: Ignore property '%s' because the data type is not supported. Values are undefined.", out.name);
        return false;
    }
    return true;
}

// Writes `count` instances, starting at `first`, into buffers indexed by each member's buffer
// index. Values supplied with the draw come before the block, and the block before the material. A
// member without a usable writer is warned about and skipped, and the rest are still filled.
void InstancingProps::FillDrawAPI(void* const* buffers, uint32_t first, uint32_t count, const ShaderPropertySheet* material, const DrawAPIArgs& args) const
{
    const size_t n = m_Constants.size();
    for (size_t ci = 0; ci < n; ++ci)
    {
        FillMember m;
        if (!ResolveFillMember(ci, args.noCombineMask, buffers, m))
            continue;
        const Constant& c = *m.constant;
        const uint32_t components = m.components;
        const int row = m.row;
        const bool combined = m.combined;
        uint8_t* dst = m.dst;
        const uint8_t dataType = m.dataType;
        const char* name = m.name;

        // Built-ins the draw supplies itself.
        if (row >= 0 && dataType != kDataInt)
        {
            // A supplied value is the same for every slot. The component checks ensure that the
            // member reads exactly the vectors held: a combined first band takes 3 * 4 = 12
            // floats, a single row 4.
            const Vector4f* given = nullptr;
            if (row >= kRowSHAr && row <= kRowSHAb && (args.givenFlags & 1) && components == (combined ? 12u : 4u))
                given = &args.firstBand[row - kRowSHAr];
            else if (row >= kRowSHBr && row <= kRowSHC && (args.givenFlags & 2) && components == (combined ? 16u : 4u))
                given = &args.secondThirdBand[row - kRowSHBr];
            else if (row == kRowProbesOcclusion && (args.givenFlags & 4) && components == 4)
                given = &args.probeOcclusion;
            if (given)
            {
                for (uint32_t slot = 0; slot < count; ++slot)
                    WriteValues(dst + slot * c.stride, dataType, &given->x, components);
                continue;
            }
            if (row == kRowObjectToWorld || row == kRowWorldToObject)
            {
                if (dataType != kDataFloat || components != (combined ? 32u : 16u))
                {
                    WarningStringMsg("Instancing: Unhandled property '%s'. Values are undefined.", name);
                    continue;
                }
                // A combined pair asks for both matrices; a lone member asks for its own.
                FillMatrices(dst, c.stride, first, count, combined || row == kRowObjectToWorld, combined || row == kRowWorldToObject, args);
                continue;
            }
        }
        if (components == 32 || combined)
        {
            // Past this point values go through a buffer of 16 floats and come from a single named
            // property, which neither a 32-component member nor a group fits.
            WarningStringMsg("Instancing: Unhandled property '%s'. Values are undefined.", name);
            continue;
        }

        // Generic sources: the block's per-instance array, then the material, then the default.
        const int type = SheetTypeOf(c.ShapeOf());
        const uint32_t elementFloats = ElementFloats(type);
        const ArrayView block = FindArray(args.properties, c.name, type);
        const ArrayView shared = FindArray(material, c.name, type);
        // Without a material value, probe occlusion defaults to ones and everything else to zeros.
        // The material's first element serves all instances that the block doesn't cover.
        const float* fallback = shared.data ? shared.data : (row == kRowProbesOcclusion ? kOnes : kZeros);
        const uint32_t fromBlock = std::min(block.length, kMaxBlockArray);
        // The source element and the member may differ in size. A three-component vector takes 3
        // of the 4 stored floats, and components beyond the element stay zero.
        const uint32_t take = std::min(components, elementFloats);
        ArrayView occlusion;
        // When the coefficients come from the block, the chosen occlusion channel of each instance
        // travels in the fourth component of SHC.
        if (row == kRowSHC && args.occlusionChannel >= 0 && args.occlusionChannel < 4 && block.data)
            occlusion = FindArray(args.properties, FastPropertyName(kBuiltinPropDescs[kRowProbesOcclusion].plainName), kShaderPropertyVector);
        for (uint32_t slot = 0; slot < count; ++slot)
        {
            // Sources are indexed by instance and destinations by slot: with first = 500, slot 2
            // reads element 502 and is written two strides after `dst`.
            const uint32_t i = first + slot;
            float values[16] = {};
            const bool own = i < fromBlock;
            std::memcpy(values, own ? block.data + i * elementFloats : fallback, take * 4);
            // Instances using the fallback, or lying past the occlusion array, keep the fourth
            // component they already have.
            if (own && occlusion.data && i < occlusion.length)
                values[3] = occlusion.data[i * 4 + args.occlusionChannel];
            WriteValues(dst + slot * c.stride, dataType, values, components);
        }
    }
}
