/*
 * Translates between the names of built-in shader parameters and their indices, separately for
 * instance matrices, vectors, matrices and textures. Static tables give each index its name;
 * initialization merges them with synonyms and array names into one sorted list per kind, which
 * the name queries search by bisection. The way back, from index to name, reads the static tables
 * directly and works without initialization. Name queries and array sizes depend on the shared
 * lookup pointer, so they belong between initialization and cleanup.
 */
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

// Returned for an index outside a table, so the name getters hand out a readable string instead of
// null.
const char* const kInvalidIndexStringName = "<noninit>";
// Null before initialization and after cleanup; the code below uses that as its test for whether
// the lookups exist.
void* g_BuiltinShaderParamNameLookups = nullptr;

namespace
{
    // The name tables: a name's position is its index.
    const char* const kInstanceMatrixNames[kShaderInstanceMatrixCount] = {
        "zelto_ObjectToWorld", "zelto_WorldToObject", "zelto_MatrixV", "zelto_MatrixInvV", "glstate_matrix_projection", "zelto_MatrixVP",
    };

    // The order must match the enum of vector indices: zelto_LightPosition0 is entry 8 and _Time
    // is entry 75. Surplus names fail to compile, but a shortfall leaves null entries at the end,
    // which the strcmp in Sort would then read.
    const char* const kVectorNames[kShaderVecBuiltinCount] = {
        "zelto_LightColor0", "zelto_LightColor1", "zelto_LightColor2", "zelto_LightColor3", "zelto_LightColor4", "zelto_LightColor5",
        "zelto_LightColor6", "zelto_LightColor7", "zelto_LightPosition0", "zelto_LightPosition1", "zelto_LightPosition2",
        "zelto_LightPosition3", "zelto_LightPosition4", "zelto_LightPosition5", "zelto_LightPosition6", "zelto_LightPosition7",
        "zelto_SpotDirection0", "zelto_SpotDirection1", "zelto_SpotDirection2", "zelto_SpotDirection3", "zelto_SpotDirection4",
        "zelto_SpotDirection5", "zelto_SpotDirection6", "zelto_SpotDirection7", "zelto_LightAtten0", "zelto_LightAtten1",
        "zelto_LightAtten2", "zelto_LightAtten3", "zelto_LightAtten4", "zelto_LightAtten5", "zelto_LightAtten6", "zelto_LightAtten7",
        "zelto_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0", "_WorldSpaceCameraPos",
        "zelto_WorldTransformParams", "_ProjectionParams", "_ScreenParams", "_ZBufferParams", "zelto_OrthoParams",
        "_LightPositionRange", "_LightProjectionParams", "zelto_Ambient", "zelto_LightmapFade", "zelto_OcclusionMaskSelector",
        "zelto_ProbesOcclusion", "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3", "_LightShadowData",
        "zelto_LightShadowBias", "_LightSplitsNear", "_LightSplitsFar", "zelto_ShadowSplitSpheres0", "zelto_ShadowSplitSpheres1",
        "zelto_ShadowSplitSpheres2", "zelto_ShadowSplitSpheres3", "zelto_ShadowSplitSqRadii", "zelto_ShadowCascadeScales",
        "zelto_ShadowFadeCenterAndType", "zelto_ShadowColor", "zelto_LODFade", "zelto_RenderingLayer", "zelto_LightmapST",
        "zelto_DynamicLightmapST", "zelto_SHAr", "zelto_SHAg", "zelto_SHAb", "zelto_SHBr", "zelto_SHBg", "zelto_SHBb", "zelto_SHC",
        "_Time", "_LastTime", "_SinTime", "_CosTime", "_PiTime", "zelto_DeltaTime", "zelto_4LightPosX0", "zelto_4LightPosY0",
        "zelto_4LightPosZ0", "zelto_4LightAtten0", "zelto_FogStart", "zelto_FogEnd", "zelto_FogDensity", "zelto_FogColor",
        "zelto_FogParams", "zelto_CameraWorldClipPlanes0", "zelto_CameraWorldClipPlanes1", "zelto_CameraWorldClipPlanes2",
        "zelto_CameraWorldClipPlanes3", "zelto_CameraWorldClipPlanes4", "zelto_CameraWorldClipPlanes5", "zelto_AmbientSky",
        "zelto_AmbientEquator", "zelto_AmbientGround", "zelto_IndirectSpecColor", "zelto_SpecCube0_HDR", "zelto_SpecCube0_BoxMax",
        "zelto_SpecCube0_BoxMin", "zelto_SpecCube0_ProbePosition", "zelto_SpecCube1_HDR", "zelto_SpecCube1_BoxMax",
        "zelto_SpecCube1_BoxMin", "zelto_SpecCube1_ProbePosition", "zelto_BillboardNormal", "zelto_BillboardTangent",
        "zelto_BillboardCameraParams", "zelto_ProbeVolumeMin", "zelto_ProbeVolumeSizeInv", "zelto_ProbeVolumeParams",
        "zelto_StereoEyeIndex", "zelto_LightData", "zelto_LightIndices0", "zelto_LightIndices1", "zelto_ReflectionProbeData",
        "zelto_MotionVectorsParams", "zelto_HalfStereoSeparation",
    };

    // Entries 6 to 9 are the four shadow matrices that the synonyms and the array record below
    // refer to by number, so inserting a name earlier means renumbering those too.
    const char* const kMatrixNames[kShaderMatBuiltinCount] = {
        "glstate_matrix_projection", "zelto_MatrixV", "zelto_MatrixInvV", "zelto_MatrixVP", "zelto_WorldToCamera",
        "zelto_CameraToWorld", "zelto_WorldToShadow0", "zelto_WorldToShadow1", "zelto_WorldToShadow2", "zelto_WorldToShadow3",
        "zelto_LightmapMatrix", "zelto_Projector", "zelto_ProjectorDistance", "zelto_ProjectorClip", "zelto_GUIClipTextureMatrix",
        "zelto_WorldToLight", "zelto_CameraProjection", "zelto_CameraInvProjection", "zelto_ProbeVolumeWorldToObject",
        "zelto_MatrixPreviousM", "zelto_MatrixPreviousMI",
    };

    // Spelling variants have slots of their own here and are not synonyms: "gray" is 3 and "grey"
    // is 4, so a texture set in one slot is not seen through the other.
    const char* const kTexEnvNames[kShaderTexEnvBuiltinCount] = {
        "white", "black", "red", "gray", "grey", "linearGray", "linearGrey", "grayscaleRamp", "greyscaleRamp", "bump", "blackCube",
        "lightmap", "zelto_Lightmap", "zelto_LightmapInd", "zelto_ShadowMask", "zelto_DynamicLightmap", "zelto_DynamicDirectionality",
        "zelto_DynamicNormal", "zelto_DitherMask", "_DitherMaskLOD", "_DitherMaskLOD2D", "zelto_RandomRotation16", "zelto_NHxRoughness",
        "zelto_SpecCube0", "zelto_SpecCube1", "zelto_ProbeVolumeSH",
    };

    // Holds the name by pointer, so the text must outlive the lookup. The tables here use string
    // literals, which do.
    struct ParamNameIndex
    {
        const char* name;
        int32_t index;
    };

    // Describes consecutive entries that can also be addressed as one array. firstIndex must lie
    // inside the name table of its kind, because AddArrays uses it as a position unchecked.
    struct BuiltinArrayParamIndex
    {
        const char* name;
        uint16_t arraySize;
        int32_t firstIndex;
    };

    const ParamNameIndex s_InstanceMatrixSynonymMapping[] = {
        {"_Object2World", 0},
        {"_World2Object", 1},
    };

    // Alternative names for entries of kVectorNames: glstate_light2_position gives 10, the same as
    // zelto_LightPosition2. The records need no particular order, since the merged list is sorted
    // afterwards.
    const ParamNameIndex s_VectorSynonymMapping[] = {
        {"glstate_light0_diffuse", 0}, {"glstate_light1_diffuse", 1}, {"glstate_light2_diffuse", 2}, {"glstate_light3_diffuse", 3},
        {"glstate_light0_position", 8}, {"glstate_light1_position", 9}, {"glstate_light2_position", 10}, {"glstate_light3_position", 11},
        {"glstate_light0_attenuation", 24}, {"glstate_light1_attenuation", 25}, {"glstate_light2_attenuation", 26},
        {"glstate_light3_attenuation", 27}, {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17},
        {"glstate_light2_spotDirection", 18}, {"glstate_light3_spotDirection", 19},
    };

    // Several names may share an index: _World2Shadow and _World2Shadow0 both give 6, the start of
    // the shadow matrix array.
    const ParamNameIndex s_MatrixSynonymMapping[] = {
        {"_World2Shadow", 6}, {"_World2Shadow0", 6}, {"_World2Shadow1", 7}, {"_World2Shadow2", 8}, {"_World2Shadow3", 9},
        {"zelto_World2Shadow", 6}, {"zelto_World2Shadow0", 6}, {"zelto_World2Shadow1", 7}, {"zelto_World2Shadow2", 8},
        {"zelto_World2Shadow3", 9}, {"_WorldToCamera", 4}, {"_CameraToWorld", 5}, {"_GUIClipTextureMatrix", 14},
        {"_LightMatrix0", 15}, {"_Projector", 11}, {"_ProjectorDistance", 12}, {"_ProjectorClip", 13},
    };

    // The names carry no digit and resolve to the first element. _ShadowOffsets covers 48 to 51,
    // while _ShadowOffsets2 still resolves to 50 through the name table.
    const BuiltinArrayParamIndex s_BuiltinVecArrays[] = {
        {"zelto_LightColor", 8, 0}, {"zelto_LightPosition", 8, 8}, {"zelto_SpotDirection", 8, 16}, {"zelto_LightAtten", 8, 24},
        {"_ShadowOffsets", 4, 48}, {"zelto_ShadowSplitSpheres", 4, 56}, {"zelto_CameraWorldClipPlanes", 6, 90}, {"zelto_LightIndices", 2, 116},
    };

    const BuiltinArrayParamIndex s_BuiltinMatArrays[] = {
        {"zelto_WorldToShadow", 4, 6},
    };

    template<class T, size_t N>
    constexpr size_t CountOf(const T (&)[N]) { return N; }

    // One kind's names (with synonyms and array names) sorted by strcmp for
    // binary search, plus the per-index array sizes of the vector and
    // matrix kinds.
    class ParamNameLookup
    {
    public:
        ParamNameLookup() : m_Entries(kMemShader), m_ArraySizes(kMemShader) {}

        // Has to come first when a lookup is filled, because it discards earlier entries. With
        // keepSizes every index starts as a single value of size 1; without it the size list stays
        // empty, and neither AddArrays nor GetArraySize may be used.
        void AddBuiltinNames(const char* const* table, int count, bool keepSizes)
        {
            m_Entries.clear();
            for (int i = 0; i < count; ++i)
                m_Entries.push_back(ParamNameIndex{table[i], i});
            if (keepSizes)
            {
                m_ArraySizes.clear();
                for (int i = 0; i < count; ++i)
                    m_ArraySizes.push_back(uint16_t(1));
            }
        }
        void AddSynonyms(const ParamNameIndex* records, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                m_Entries.push_back(records[i]);
        }
        void AddArrays(const BuiltinArrayParamIndex* records, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
            {
                m_Entries.push_back(ParamNameIndex{records[i].name, records[i].firstIndex});
                // The size belongs to the index, not to the name. After zelto_LightColor is added,
                // index 0 reports 8 whether it was found as zelto_LightColor or zelto_LightColor0,
                // and index 1 still reports 1.
                m_ArraySizes[static_cast<size_t>(records[i].firstIndex)] = records[i].arraySize;
            }
        }
        // Must run after the last addition and use the same strcmp order as Find. Names have to be
        // unique within a kind, since the sort leaves the order of equal names open.
        void Sort()
        {
            std::sort(m_Entries.begin(), m_Entries.end(), [](const ParamNameIndex& a, const ParamNameIndex& b) { return std::strcmp(a.name, b.name) < 0; });
        }
        // Narrows down to the first entry not less than the name, then tests it for equality.
        // Among the eight sorted instance matrix names, zelto_MatrixV is at position 4: the count
        // goes from 8 to 4, then first moves to 3 and to 4, where the match yields index 2.
        bool Find(const char* name, int* outIndex) const
        {
            const ParamNameIndex* first = m_Entries.begin();
            size_t count = m_Entries.size();
            while (count > 0)
            {
                const size_t half = count / 2;
                const ParamNameIndex* middle = first + half;
                if (std::strcmp(middle->name, name) < 0)
                {
                    first = middle + 1;
                    count -= half + 1;
                }
                else
                    count = half;
            }
            // A name that sorts after every entry leaves first at the end, so that test must
            // precede the read. On failure outIndex is left untouched.
            if (first == m_Entries.end() || std::strcmp(first->name, name) != 0)
                return false;
            if (outIndex != nullptr)
                *outIndex = first->index;
            return true;
        }
        uint16_t GetArraySize(int index) const { return m_ArraySizes[static_cast<size_t>(index)]; }

    private:
        dynamic_array<ParamNameIndex> m_Entries;
        dynamic_array<uint16_t> m_ArraySizes;
    };

    // Positions in NameLookups::lookups; kLookupCount gives the array its size and must stay last.
    enum
    {
        kLookupInstanceMatrix = 0,
        kLookupVector,
        kLookupMatrix,
        kLookupTexEnv,
        kLookupCount
    };

    struct NameLookups
    {
        ParamNameLookup lookups[kLookupCount];
    };

    NameLookups* BuiltLookups() { return static_cast<NameLookups*>(g_BuiltinShaderParamNameLookups); }

    bool FindIn(int kind, const char* name, int* outIndex)
    {
        // Asking too early is reported as an error, whereas a null name is simply not found.
        if (g_BuiltinShaderParamNameLookups == nullptr)
        {
            ErrorStringMsg("Built-in shader parameter names are queried before they are initialized");
            return false;
        }
        if (name == nullptr)
            return false;
        return BuiltLookups()->lookups[kind].Find(name, outIndex);
    }

    const char* NameAt(const char* const* table, unsigned count, int index)
    {
        // The cast turns a negative index into a huge one, so a single comparison rejects both
        // ends: -1 becomes 4294967295.
        return static_cast<unsigned>(index) < count ? table[index] : kInvalidIndexStringName;
    }
}

void InitializeBuiltinShaderParamNames()
{
    // A repeated call keeps the existing lookups.
    if (g_BuiltinShaderParamNameLookups != nullptr)
        return;
    NameLookups* lookups = ZELTO_NEW(NameLookups, kMemShader)();

    ParamNameLookup& instance = lookups->lookups[kLookupInstanceMatrix];
    instance.AddBuiltinNames(kInstanceMatrixNames, kShaderInstanceMatrixCount, false);
    instance.AddSynonyms(s_InstanceMatrixSynonymMapping, CountOf(s_InstanceMatrixSynonymMapping));
    instance.Sort();

    ParamNameLookup& vectors = lookups->lookups[kLookupVector];
    vectors.AddBuiltinNames(kVectorNames, kShaderVecBuiltinCount, true);
    vectors.AddSynonyms(s_VectorSynonymMapping, CountOf(s_VectorSynonymMapping));
    // The array sizes overwrite the ones AddBuiltinNames set up, so this has to follow it; Sort
    // comes last to cover the array names as well.
    vectors.AddArrays(s_BuiltinVecArrays, CountOf(s_BuiltinVecArrays));
    vectors.Sort();

    ParamNameLookup& matrices = lookups->lookups[kLookupMatrix];
    matrices.AddBuiltinNames(kMatrixNames, kShaderMatBuiltinCount, true);
    matrices.AddSynonyms(s_MatrixSynonymMapping, CountOf(s_MatrixSynonymMapping));
    matrices.AddArrays(s_BuiltinMatArrays, CountOf(s_BuiltinMatArrays));
    matrices.Sort();

    ParamNameLookup& texEnvs = lookups->lookups[kLookupTexEnv];
    // Textures have neither synonyms nor arrays, so the sizes are not kept.
    texEnvs.AddBuiltinNames(kTexEnvNames, kShaderTexEnvBuiltinCount, false);
    texEnvs.Sort();

    // Published only after all four kinds are sorted, because Find relies on the order.
    g_BuiltinShaderParamNameLookups = lookups;
}

void CleanupBuiltinShaderParamNames()
{
    NameLookups* lookups = BuiltLookups();
    if (lookups == nullptr)
        return;
    // Reset before the deletion, so later name queries report an error instead of reading freed
    // memory, and a new initialization can build the lookups again.
    g_BuiltinShaderParamNameLookups = nullptr;
    ZELTO_DELETE(lookups, kMemShader);
}

// Kinds are searched separately and may share a name: glstate_matrix_projection is 4 here but 0 in
// IsMatrixBuiltinParam, so an index means nothing without its kind.
bool IsShaderInstanceMatrixParam(const char* name, int* outIndex) { return FindIn(kLookupInstanceMatrix, name, outIndex); }
bool IsVectorBuiltinParam(const char* name, int* outIndex) { return FindIn(kLookupVector, name, outIndex); }
bool IsMatrixBuiltinParam(const char* name, int* outIndex) { return FindIn(kLookupMatrix, name, outIndex); }
bool IsTexEnvBuiltinParam(const char* name, int* outIndex) { return FindIn(kLookupTexEnv, name, outIndex); }

// Gives the name from the table, never a synonym: the index found for _Object2World comes back as
// zelto_ObjectToWorld.
const char* GetShaderInstanceMatrixParamName(int index) { return NameAt(kInstanceMatrixNames, kShaderInstanceMatrixCount, index); }
const char* GetBuiltinVectorParamName(int index) { return NameAt(kVectorNames, kShaderVecBuiltinCount, index); }
const char* GetBuiltinMatrixParamName(int index) { return NameAt(kMatrixNames, kShaderMatBuiltinCount, index); }
const char* GetBuiltinTexEnvParamName(int index) { return NameAt(kTexEnvNames, kShaderTexEnvBuiltinCount, index); }

// Needs built lookups and an index within the table, as neither is checked here. Index 48 gives 4,
// the length of _ShadowOffsets; index 49, inside that array, gives 1.
uint16_t GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam param)
{
    return BuiltLookups()->lookups[kLookupVector].GetArraySize(param);
}

// Has the same preconditions as the vector version. Only index 6, the first shadow matrix, gives
// 4; the other matrices give 1.
uint16_t GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam param)
{
    return BuiltLookups()->lookups[kLookupMatrix].GetArraySize(param);
}
