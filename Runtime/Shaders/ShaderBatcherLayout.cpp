/*
 * Works out from the parameters of a shader's GPU programs whether each sub-shader fits the
 * batcher, and where its per-material and per-draw data lie. SetupShaderBatcherLayout walks one
 * sub-shader at a time, records binds per program and feeds the ZeltoPerDraw variables to a
 * BuiltInCompatibilityChecker made anew for that sub-shader. The checker needs SetCBSize,
 * DeclareVar, Validate and FillLayoutProperty in that order, since each step uses what the earlier
 * ones stored. The per-material layout and its texture list are shared by all sub-shaders, while
 * an error code goes into the status of its own sub-shader, where 0 means compatible.
 */
#include "Runtime/Shaders/ShaderBatcherLayout.h"

#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

using ZezadoDad::FastPropertyName;

namespace
{
    struct BuiltinProperty
    {
        const char* name;
        // Length in four-component vectors, each 16 bytes at full precision or 8 at half, so a
        // matrix of 4 vectors takes 64 bytes.
        int vectors;
        // When false, a half declaration is refused with error 17, and the property counts 16
        // bytes a vector even in a buffer that uses half.
        bool halfAllowed;
    };
    struct Feature
    {
        const BuiltinProperty* properties;
        int count;
    };

    // The order inside each table is the expected order in the buffer: Validate adds up the
    // entries before the one it meets to find where the feature starts, so moving or inserting an
    // entry shifts the derived offsets.
    const BuiltinProperty kSpace[] = { { "zelto_ObjectToWorld", 4, false }, { "zelto_WorldToObject", 4, false }, { "zelto_LODFade", 1, false }, { "zelto_WorldTransformParams", 1, true } };
    const BuiltinProperty kMisc[] = { { "zelto_RenderingLayer", 1, false } };
    const BuiltinProperty kLightMap[] = { { "zelto_LightmapST", 1, false }, { "zelto_DynamicLightmapST", 1, false } };
    const BuiltinProperty kLightingEnv[] = { { "zelto_SHAr", 1, true }, { "zelto_SHAg", 1, true }, { "zelto_SHAb", 1, true }, { "zelto_SHBr", 1, true },
                                              { "zelto_SHBg", 1, true }, { "zelto_SHBb", 1, true }, { "zelto_SHC", 1, true } };
    const BuiltinProperty kProbeVolume[] = { { "zelto_ProbeVolumeParams", 1, false }, { "zelto_ProbeVolumeWorldToObject", 4, false },
                                              { "zelto_ProbeVolumeSizeInv", 1, false }, { "zelto_ProbeVolumeMin", 1, false } };
    const BuiltinProperty kProbeOcclusion[] = { { "zelto_ProbesOcclusion", 1, false } };
    const BuiltinProperty kMotionVector[] = { { "zelto_MatrixPreviousM", 4, false }, { "zelto_MatrixPreviousMI", 4, false }, { "zelto_MotionVectorsParams", 1, false } };
    const BuiltinProperty kSpecCube0[] = { { "zelto_SpecCube0_HDR", 1, true } };
    const BuiltinProperty kSpecCube1[] = { { "zelto_SpecCube1_HDR", 1, true } };
    const BuiltinProperty kLightIndices[] = { { "zelto_LightData", 1, true }, { "zelto_LightIndices", 2, true } };

    template<size_t N>
    constexpr Feature MakeFeature(const BuiltinProperty (&p)[N]) { return Feature{ p, int(N) }; }
    // A feature's position here is its index everywhere else: the bit in the feature mask, the
    // element in the offset and size arrays, and the owner byte in the checker's map.
    const Feature kFeatures[BuiltInPerRendererLayoutInfo::kFeatureCount] = {
        MakeFeature(kSpace), MakeFeature(kMisc), MakeFeature(kLightMap), MakeFeature(kLightingEnv), MakeFeature(kProbeVolume),
        MakeFeature(kProbeOcclusion), MakeFeature(kMotionVector), MakeFeature(kSpecCube0), MakeFeature(kSpecCube1), MakeFeature(kLightIndices),
    };
    // Marks a buffer byte that no feature owns, so it must differ from every feature index.
    const uint8_t kFree = 255;

    // The feature and property index of a built-in name (case-insensitive).
    bool FindBuiltin(int32_t name, int& feature, int& property)
    {
        if (name == -1)
            return false;
        const char* text = FastPropertyName(int32_t(name)).GetName();
        for (int f = 0; f < BuiltInPerRendererLayoutInfo::kFeatureCount; ++f)
            for (int p = 0; p < kFeatures[f].count; ++p)
                if (strcasecmp(text, kFeatures[f].properties[p].name) == 0)
                {
                    feature = f;
                    property = p;
                    return true;
                }
        // The outputs are left as they were, so a caller must test the result before using them.
        return false;
    }
}

void BuiltInCompatibilityChecker::Reset()
{
    *this = BuiltInCompatibilityChecker();
}

bool BuiltInCompatibilityChecker::IsBuiltinPerRendererProperty(int32_t name)
{
    int f = 0, p = 0;
    return FindBuiltin(name, f, p);
}

void BuiltInCompatibilityChecker::SetCBSize(int32_t size)
{
    // A first size of 0 or less leaves the map empty, so the next call is treated as the first
    // again.
    if (m_Size == 0 && m_Owners.empty())
    {
        m_Size = size < 0 ? 0 : size;
        // Two map bytes stand for each buffer byte b: the feature at 2*b and the property at
        // 2*b+1. A 160-byte buffer gets 320 map bytes.
        m_Owners.resize_initialized(size_t(m_Size) * 2, kFree);
        return;
    }
    // The offsets are stored once per sub-shader, so its programs must agree on the buffer's size.
    if (size != m_Size)
        Fail(8, -1);
}

// Claims the bytes of one ZeltoPerDraw variable in the owner map. The type and column tests come
// before the name lookup, so they also bind variables that are not built-in; such a variable that
// passes them is ignored and its bytes stay free.
void BuiltInCompatibilityChecker::DeclareVar(const GpuProgramParameters::ValueParameter& parameter)
{
    if (m_Error != 0)
        return;
    if (parameter.type != kShaderParamFloat && parameter.type != kShaderParamHalf)
        return Fail(13, parameter.name);
    if (parameter.columns < 3)
        return Fail(3, parameter.name);
    int feature = 0, property = 0;
    if (!FindBuiltin(parameter.name, feature, property))
        return;
    const BuiltinProperty& p = kFeatures[feature].properties[property];
    const bool half = parameter.type == kShaderParamHalf;
    if (half && !p.halfAllowed)
        return Fail(17, parameter.name);
    // Only properties that may be half are counted, since the others are full in either case and
    // tell nothing about the precision the buffer was compiled for.
    if (p.halfAllowed)
        (half ? m_HalfCount : m_FullCount)++;
    // The sign needs its own test because -16 % 16 is 0, and a negative index would reach in front
    // of the owner map.
    if (parameter.index % (half ? 8 : 16) != 0 || parameter.index < 0)
        return Fail(half ? 5 : 4, parameter.name);
    // Computed in 64 bits so that a large index cannot overflow the sum. A full matrix at 112 ends
    // at 176 and is refused with error 6 in a 160-byte buffer.
    const int64_t size = int64_t(p.vectors) * (half ? 8 : 16);
    if (int64_t(parameter.index) + size > int64_t(m_Size))
        return Fail(6, parameter.name);
    for (int64_t b = parameter.index; b < parameter.index + size; ++b)
    {
        uint8_t* owner = &m_Owners[size_t(b) * 2];
        // Several programs may declare the same variable; they meet their own feature here and
        // pass. Only bytes held by another feature are a clash.
        if (owner[0] != kFree && owner[0] != feature)
            return Fail(7, parameter.name);
        owner[0] = uint8_t(feature);
        owner[1] = uint8_t(property);
    }
}

// Turns the owner map into one offset and size per feature. A feature counts as used as soon as
// one of its properties was declared, and then the room for the whole feature must exist, even for
// properties that no program reads.
void BuiltInCompatibilityChecker::Validate()
{
    if (m_Error != 0)
        return;
    const int32_t perDraw = FastPropertyName("ZeltoPerDraw").index;
    // The sizes below are computed with a single precision for the whole buffer, so half and full
    // versions of half-capable properties cannot be mixed.
    if (m_HalfCount > 0 && m_FullCount > 0)
        return Fail(18, perDraw);
    const bool half = m_HalfCount > 0;
    for (int32_t b = 0; b < m_Size; ++b)
    {
        const int feature = m_Owners[size_t(b) * 2];
        // The scan goes upwards, so a feature is placed by its lowest claimed byte; once its
        // offset is 0 or more, its later bytes are skipped.
        if (feature == kFree || m_Offsets[feature] >= 0)
            continue;
        const int property = m_Owners[size_t(b) * 2 + 1];
        const Feature& f = kFeatures[feature];
        // If the lowest claimed byte is zelto_SHBr at 80 in full precision, the three entries
        // before it take 48 bytes, so the feature starts at 32, and its seven entries take 112
        // bytes, up to 144.
        int32_t propertyStart = 0, total = 0;
        for (int p = 0; p < f.count; ++p)
        {
            const int32_t bytes = f.properties[p].vectors * (half && f.properties[p].halfAllowed ? 8 : 16);
            if (p < property)
                propertyStart += bytes;
            total += bytes;
        }
        const int32_t start = b - propertyStart;
        // A negative start means the entries before the one found would lie ahead of the buffer.
        if (start < 0 || int64_t(start) + total > int64_t(m_Size))
            return Fail(7, perDraw);
        // Undeclared properties leave their bytes free, which is accepted; a byte owned by another
        // feature inside the range means the two blocks overlap.
        for (int32_t i = start; i < start + total; ++i)
        {
            const uint8_t owner = m_Owners[size_t(i) * 2];
            if (owner != kFree && owner != feature)
                return Fail(7, perDraw);
        }
        m_FeatureMask |= 1u << feature;
        m_Offsets[feature] = start;
        m_Sizes[feature] = total;
    }
}

// Meaningful only after Validate has passed, as the mask, offsets and sizes are filled there and
// may be partial when it fails.
void BuiltInCompatibilityChecker::FillLayoutProperty(BuiltInPerRendererLayoutInfo& info) const
{
    info.featureMask = m_FeatureMask;
    info.bufferSize = m_Size;
    std::copy(std::begin(m_Offsets), std::end(m_Offsets), info.offsets);
    std::copy(std::begin(m_Sizes), std::end(m_Sizes), info.sizes);
    info.usesHalf = m_HalfCount > 0;
}

// Must run before a program is analysed: the setup stores a bind index only while it is still -1,
// and it only ever adds to the texture count and the remap list.
void SubProgramBatcherInfo::Reset()
{
    perMaterialBind = perDrawBind = instancingBind = -1;
    instancingMask = 0;
    instancingStructSize = 0;
    for (TextureSlot& slot : rendererTextures)
        slot = TextureSlot();
    rendererTextureCount = 0;
    textureRemap.clear();
}

namespace batcherlayout
{
    namespace
    {
        // The position in this list is the slot number in rendererTextures, so the order must
        // match what reads those slots.
        const char* const kRendererTextureNames[SubProgramBatcherInfo::kRendererTextureSlots] = {
            "zelto_DynamicLightmap", "zelto_DynamicDirectionality", "zelto_Lightmap", "zelto_LightmapInd",
            "zelto_ProbeVolumeSH", "zelto_SpecCube0", "zelto_SpecCube1", "zelto_ShadowMask",
        };
        // Bytes per component, indexed by parameter type; the index must be checked to lie in 0 to
        // 5 first.
        const uint32_t kScalarBytes[] = { 4, 4, 1, 2, 2, 4 };

        int RendererTextureSlot(int32_t name)
        {
            if (name == -1)
                return -1;
            const char* text = FastPropertyName(int32_t(name)).GetName();
            // A cheap prefix test spares most material textures the full comparison. Unlike
            // FindBuiltin, the match here is case-sensitive.
            if (std::strncmp(text, "zelto_", 6) != 0)
                return -1;
            for (int i = 0; i < SubProgramBatcherInfo::kRendererTextureSlots; ++i)
                if (std::strcmp(text, kRendererTextureNames[i]) == 0)
                    return i;
            return -1;
        }

        bool KeepsInstancingSignBit(GfxDeviceRenderer renderer)
        {
            return renderer != kGfxRendererD3D11 && renderer != kGfxRendererXboxOne && renderer != kGfxRendererD3D12 && renderer != kGfxRendererXboxOneD3D12;
        }

        bool IsProperty(const ShaderPropertySheet& sheet, int32_t name)
        {
            return name != -1 && sheet.HasProperty(FastPropertyName(int32_t(name)));
        }
    }

    // Names that may stand in ZeltoPerMaterial without being a property of the shader, and so do
    // not raise error 19. The ids are looked up once, on the first call.
    bool IsEnginePerMaterial(int32_t name)
    {
        static const int32_t s_PassValue = FastPropertyName("_PassValue").index;
        static const int32_t s_ObjectId = FastPropertyName("_ObjectId").index;
        return name != -1 && (name == s_PassValue || name == s_ObjectId);
    }

    // Fills the shader-wide layout, the status and per-renderer layout of each sub-shader, and the
    // info of each program that has one. An error does not stop the walk: later programs still get
    // their binds, and their members and textures still enter the shared layout.
    void SetupShaderBatcherLayout(const ShaderPropertySheet& properties, SubShaderRef* subShaders, size_t subShaderCount,
                                  GfxDeviceRenderer renderer, PerMaterialCBLayout& layout, InstancingMaskQuery instancingQuery)
    {
        const bool keepsSignBit = KeepsInstancingSignBit(renderer);
        const int32_t perMaterialName = FastPropertyName("ZeltoPerMaterial").index;
        const int32_t perDrawName = FastPropertyName("ZeltoPerDraw").index;
        layout.Clear();
        // Runs parallel to layout.textures: both grow together, so a position found here is also
        // the index there.
        dynamic_array<int32_t> textureNames(kMemTempAlloc);
        bool compatible = false;

        for (size_t s = 0; s < subShaderCount; ++s)
        {
            SubShaderRef& subShader = subShaders[s];
            BuiltInCompatibilityChecker checker;
            subShader.status = 1;
            subShader.perRendererLayout.Reset();
            int rendererTextureStage = -1;
            size_t programCount = 0;

            for (ProgramRef& program : subShader.programs)
            {
                if (program.parameters == nullptr)
                    continue;
                ++programCount;
                // Stands in for a missing info, so the code below can write without testing for
                // null; what it collects is dropped.
                SubProgramBatcherInfo scratch;
                SubProgramBatcherInfo& info = program.info != nullptr ? *program.info : scratch;
                info.Reset();
                const GpuProgramParameters& params = *program.parameters;

                // Textures.
                for (const GpuProgramParameters::TextureParameter& t : params.GetTextureParams())
                {
                    const int slot = RendererTextureSlot(t.name);
                    if (slot >= 0)
                    {
                        info.rendererTextures[slot] = { t.index, t.samplerIndex };
                        ++info.rendererTextureCount;
                        // The renderer's textures may be read by one stage only within a
                        // sub-shader; a second stage gives error 12.
                        if (rendererTextureStage >= 0 && rendererTextureStage != program.stage)
                            checker.SetError(12);
                        rendererTextureStage = program.stage;
                        continue;
                    }
                    if (t.name == -1 || properties.FindPropertyIndex(FastPropertyName(int32_t(t.name)), kShaderPropertyTexture) < 0)
                        continue;
                    auto it = std::find(textureNames.begin(), textureNames.end(), t.name);
                    // For a new name this equals the old list size, which is the index it gets
                    // when pushed below. If one program uses textures A and B and the next only B,
                    // the second gets a single remap entry with position 1.
                    size_t position = size_t(it - textureNames.begin());
                    if (it == textureNames.end())
                    {
                        // Texture slots past the last are not recorded.
                        if (textureNames.size() >= size_t(PerMaterialCBLayout::kMaxTextureSlots))
                            continue;
                        textureNames.push_back(t.name);
                        layout.textures.push_back({ FastPropertyName(int32_t(t.name)), t.dimension });
                    }
                    info.textureRemap.push_back({ int32_t(position), t.index, t.samplerIndex });
                }

                // Loose values.
                for (const GpuProgramParameters::ValueParameter& v : params.GetValueParams())
                    if (IsProperty(properties, v.name))
                    {
                        // A material property must live in ZeltoPerMaterial; one set as a loose
                        // value gives error 10, and one such value is enough to settle it.
                        checker.SetError(10);
                        break;
                    }

                // Constant buffers.
                const auto& buffers = params.GetConstantBuffers();
                for (const GpuProgramParameters::ConstantBuffer& cb : buffers)
                {
                    if (cb.name == perMaterialName)
                    {
                        // The first ZeltoPerMaterial buffer met in the whole shader fixes the
                        // size, and later ones, in other sub-shaders too, must match it or give
                        // error 15.
                        if (layout.size == -1)
                            layout.size = cb.size;
                        if (cb.size != layout.size)
                            checker.SetError(15);
                        else
                        {
                            if (info.perMaterialBind == -1)
                                info.perMaterialBind = cb.bindIndex;
                            for (const GpuProgramParameters::ValueParameter& v : cb.valueParams)
                            {
                                bool known = false;
                                for (const PerMaterialCBLayout::Member& m : layout.members)
                                    known |= m.name.index == v.name;
                                // Members are told apart by name, so one that several programs
                                // declare is recorded and checked only the first time.
                                if (known)
                                    continue;
                                const bool matrix = (v.flags & GpuProgramParameters::ValueParameter::kIsMatrix) != 0;
                                // The matrix flag is tested first, since a matrix also has two or
                                // more columns and would otherwise count as a vector.
                                const int kind = matrix ? kShaderPropertyMatrix : (v.columns >= 2 ? kShaderPropertyVector : kShaderPropertyFloat);
                                if (IsProperty(properties, v.name))
                                {
                                    // The name is a property but of another kind, for example a
                                    // vector in the buffer that the shader declares as a float.
                                    if (properties.FindPropertyIndex(FastPropertyName(int32_t(v.name)), kind) < 0)
                                        checker.SetError(16);
                                }
                                else if (kind != kShaderPropertyMatrix && !IsEnginePerMaterial(v.name))
                                    checker.SetError(19);
                                PerMaterialCBLayout::Member member;
                                member.name = FastPropertyName(int32_t(v.name));
                                member.propertyType = kind;
                                member.offset = v.index;
                                // Array elements are counted as rows of four components, whatever
                                // the column count: a one-row array of 8 gives 32, while a single
                                // 4x4 matrix gives 16.
                                member.count = v.arraySize > 0 ? int32_t(v.rows) * v.arraySize * 4 : int32_t(v.rows) * int32_t(v.columns);
                                member.dataType = v.type;
                                // A type outside the table counts as 4 bytes per component, so 16
                                // components take 64 bytes.
                                member.bytes = v.type >= 0 && v.type <= 5 ? member.count * int32_t(kScalarBytes[v.type]) : member.count * 4;
                                layout.members.push_back(member);
                            }
                        }
                    }
                    else
                    {
                        for (const GpuProgramParameters::ValueParameter& v : cb.valueParams)
                            if (IsProperty(properties, v.name))
                            {
                                checker.SetError(10);
                                break;
                            }
                    }
                    if (cb.name == perDrawName)
                    {
                        // The size must be set before the variables are declared, because
                        // DeclareVar checks its ranges against it and writes into the map it
                        // allocates.
                        checker.SetCBSize(cb.size);
                        for (const GpuProgramParameters::ValueParameter& v : cb.valueParams)
                            checker.DeclareVar(v);
                        if (info.perDrawBind == -1)
                            info.perDrawBind = cb.bindIndex;
                    }
                    else
                    {
                        // Built-in per-renderer values are accepted in ZeltoPerDraw only; in
                        // another buffer they give error 9.
                        for (const GpuProgramParameters::ValueParameter& v : cb.valueParams)
                            if (BuiltInCompatibilityChecker::IsBuiltinPerRendererProperty(v.name))
                                checker.SetError(9);
                    }
                    int32_t structSize = 0;
                    // Without a query the mask is 0, and no instancing data is recorded for the
                    // buffer.
                    const uint32_t mask = instancingQuery != nullptr ? instancingQuery(cb, structSize) : 0;
                    // On these renderers the top bit reaches the layout even when it is the only
                    // bit set.
                    if ((mask & 0x80000000u) != 0 && keepsSignBit)
                        layout.builtinInstancingMask |= 0x80000000u;
                    // A mask with nothing but the top bit does not make this the program's
                    // instancing buffer, so its bind index, mask and struct size stay as they are.
                    if ((mask & 0x7FFFFFFFu) != 0)
                    {
                        if (info.instancingBind == -1)
                            info.instancingBind = cb.bindIndex;
                        info.instancingMask = mask;
                        info.instancingStructSize = structSize;
                        layout.builtinInstancingMask |= mask;
                    }
                }

                // The first two instance matrices.
                for (int slot = 0; slot < 2; ++slot)
                {
                    // These matrices are reported apart from the value parameters, so they are
                    // turned into ordinary variables here to pass the same checks.
                    const GpuProgramParameters::BuiltinInstanceMatrix& m = params.GetInstanceMatrix(slot);
                    if (m.offset < 0)
                        continue;
                    // cbIndex counts within this program's own buffers and is range-checked before
                    // use. A match also means that SetCBSize has already run in the loop above,
                    // which DeclareVar relies on.
                    const bool inPerDraw = m.cbIndex >= 0 && size_t(m.cbIndex) < buffers.size() && buffers[m.cbIndex].name == perDrawName;
                    if (!inPerDraw)
                    {
                        checker.SetError(9);
                        continue;
                    }
                    GpuProgramParameters::ValueParameter v{};
                    v.name = FastPropertyName(slot == 0 ? "zelto_ObjectToWorld" : "zelto_WorldToObject").index;
                    v.index = m.offset;
                    v.type = kShaderParamFloat;
                    v.rows = uint8_t(m.rows);
                    v.columns = uint8_t(m.columns);
                    v.flags = GpuProgramParameters::ValueParameter::kIsMatrix;
                    checker.DeclareVar(v);
                }

                // Buffers, then random-write targets.
                for (const GpuProgramParameters::BufferParameter& b : params.GetBufferParams())
                    if (IsProperty(properties, b.name))
                    {
                        // Buffers and random-write targets have no place in the per-material
                        // layout, so one that is a material property gives error 11.
                        checker.SetError(11);
                        break;
                    }
                for (const GpuProgramParameters::UAVParameter& u : params.GetUAVParams())
                    if (IsProperty(properties, u.name))
                    {
                        checker.SetError(11);
                        break;
                    }
            }

            // With no program to object, the checks would pass an empty sub-shader, so it is
            // refused explicitly.
            if (programCount == 0)
                checker.SetError(1);
            // Waits until all programs have been seen, because they share one owner map and each
            // may declare different properties of the same feature.
            checker.Validate();
            if (checker.GetError() == 0)
            {
                checker.FillLayoutProperty(subShader.perRendererLayout);
                subShader.status = 0;
                compatible = true;
            }
            else if (subShader.status == 1)
                subShader.status = checker.GetError();
        }

        // Members were added in the order the programs were met; sorting puts them in buffer
        // order, and the stable sort keeps members with equal offsets in the order found.
        if (layout.members.size() > 1)
            std::stable_sort(layout.members.begin(), layout.members.end(),
                             [](const PerMaterialCBLayout::Member& a, const PerMaterialCBLayout::Member& b) { return a.offset < b.offset; });
        // One sub-shader that passed is enough for the shader as a whole; the status tells which
        // ones can be used.
        layout.compatible = compatible;
    }
}
