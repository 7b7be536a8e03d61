// The forward renderer's per-object light decisions (main, pixel, vertex and
// SH lights, the boundary fades, light-list passes, lightmapped objects),
// the shader state they turn into, the light matrix, validity, attenuation
// and the falloff tables; and the zero-light block every object of the
// makeup scene gets.
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardLightsTestsFile
{

// Active lights made from plain records; each holds its reference.
class LightSet
{
public:
    LightSet() = default;
    // Results hold pointers into active.lights, and Listed turns them into indices by subtracting
    // that array's start, so a set has to keep its identity while its results are in use.
    LightSet(const LightSet&) = delete;
    LightSet& operator=(const LightSet&) = delete;

    // Builds the shared light data and the culled record that mirrors it. The returned reference
    // lasts until the next Add, which may reallocate the vector, so change the record before
    // adding another light. hasMainLight is left alone; a test that wants a main light sets it
    // itself.
    ActiveLight& Add(LightType type, LightRenderMode mode = kLightRenderModeAuto, const Vector3f& position = Vector3f(0, 0, 0))
    {
        SharedLightData* d = SharedLightData::Create(kMemRenderer);
        d->Reset();
        d->m_Type = type;
        d->m_RenderMode = mode;
        d->m_LightToWorld.SetTranslate(position);
        // With a pure translation, negating the position gives the exact inverse of the matrix
        // above.
        d->m_WorldToLight.SetTranslate(-position);
        // Has to follow the type and matrix assignments, because it derives the values that the
        // tests and the shader setup read later, such as m_VertexLight.
        d->Precalc();
        ActiveLight& a = active.lights.emplace_back();
        a.light = d;
        a.lightType = type;
        a.renderMode = mode;
        a.cullingMask = d->m_CullingMask;
        a.position = position;
        a.range = GetLightRange(*d);
        a.boundingSphere = Vector4f(position.x, position.y, position.z, a.range);
        a.luminance = 1.0f;
        // Keeps the counters in step with the list; whatever isn't directional counts as an
        // on-screen point light.
        if (type == kLightDirectional)
            ++active.numDirLights;
        else
            ++active.numOnScreenPointLights;
        return a;
    }

    ActiveLights active;
};

// Gives the n-th importance to the n-th light added to the set. Nothing is sorted here, so callers
// write the values in descending order, with the render mode bias already included: 1010 stands
// for an important light of importance 10.
std::vector<CulledLight> Candidates(std::initializer_list<float> importances)
{
    std::vector<CulledLight> list;
    uint32_t i = 0;
    for (float importance : importances)
        list.push_back(CulledLight{i++, importance});
    return list;
}

// Packs the SH mode above the flag bits, so Flags(1) sets the mode alone and leaves the other bits
// clear.
uint8_t Flags(int shMode, uint8_t bits = 0) { return uint8_t((shMode << kForwardLightsSHModeShift) | bits); }

struct Result
{
    // The array owns the block's memory and the block is found by its byte offset, so a reference
    // from Block() lasts no longer than this Result.
    ForwardLightsBlockArray blocks{kMemTempAlloc};
    size_t offset = 0;
    const ForwardLightsBlock& Block() const { return GetForwardLightsBlock(blocks, offset); }
    // Indices (into the active lights) of the listed lights.
    std::vector<int> Listed(const ActiveLights& active) const
    {
        // The list holds the pixel lights first, then the vertex lights. A light that fades from
        // one group to the other shows up twice, and the main light isn't listed, as it has its
        // own field.
        std::vector<int> out;
        const ForwardLightsBlock& b = Block();
        for (int i = 0; i < b.TotalLightCount(); ++i)
            out.push_back(int(b.GetLights()[i] - active.lights.data()));
        return out;
    }
};

// Runs one object through FindForwardLightsForObject on a fresh block array. Without a node a
// default one is used, and without probes the SH starts from black, so a non-zero SH then comes
// from the lights.
Result Find(const LightSet& set, const std::vector<CulledLight>& candidates, uint8_t flags, int maxPixel = 4,
            const LightProbeContext* probes = nullptr, const RenderNode* node = nullptr)
{
    Result r;
    RenderNode defaultNode;
    FindForwardLightsParams params;
    params.flags = flags;
    params.maxPixelLights = maxPixel;
    params.probes = probes;
    r.offset = FindForwardLightsForObject(r.blocks, candidates.data(), unsigned(candidates.size()), set.active,
                                          node != nullptr ? *node : defaultNode, nullptr, false, params, 0.0f);
    return r;
}

// Slots are plain indices into the name lists, so a name inserted or removed in the middle shifts
// the ones after it. The literal slots check places that have no constant in this table.
TEST(ForwardLightsTest, BuiltinSlotsAreTheNamedOnes)
{
    const struct
    {
        int slot;
        const char* name;
    } vectors[] = {
        {kBuiltinVecLightColor0, "zelto_LightColor0"},      {kBuiltinVecLightPosition0, "zelto_LightPosition0"},
        {kBuiltinVecSpotDirection0, "zelto_SpotDirection0"}, {kBuiltinVecLightAtten0, "zelto_LightAtten0"},
        {kBuiltinVecVertexLightParams, "zelto_VertexLightParams"}, {kBuiltinVecWorldSpaceLightPos0, "_WorldSpaceLightPos0"},
        {kBuiltinVecLightColor0Forward, "_LightColor0"},     {kBuiltinVec4LightPosX0, "zelto_4LightPosX0"},
        {kBuiltinVec4LightPosY0, "zelto_4LightPosY0"},       {kBuiltinVec4LightPosZ0, "zelto_4LightPosZ0"},
        {kBuiltinVec4LightAtten0, "zelto_4LightAtten0"},     {33, "glstate_lightmodel_ambient"},
        {63, "zelto_ShadowColor"},                           {85, "zelto_FogStart"},
        {89, "zelto_FogParams"},                             {96, "zelto_AmbientSky"},
        {99, "zelto_IndirectSpecColor"},
    };
    for (const auto& v : vectors)
        EXPECT_STREQ(v.name, GetBuiltinVectorParamName(v.slot));
    EXPECT_STREQ("zelto_WorldToLight", GetBuiltinMatrixParamName(kBuiltinMatWorldToLight));
    EXPECT_STREQ("zelto_MatrixV", GetBuiltinMatrixParamName(kBuiltinMatMatrixV));
}

TEST(ForwardLightsTest, NoCandidatesGiveTheAmbientAlone)
{
    LightSet set;
    LightProbeContext probes;
    SphericalHarmonicsL2 ambient;
    ambient.AddAmbientLight(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    probes.Init(ambient, 1.0f, nullptr);
    const Result r = Find(set, {}, Flags(1), 4, &probes);
    const ForwardLightsBlock& b = r.Block();
    EXPECT_EQ(nullptr, b.mainLight);
    EXPECT_EQ(0, b.pixelLightCount);
    EXPECT_EQ(0, b.vertexLightCount);
    EXPECT_EQ(1.0f, b.mainLightOcclusion);
    Vector4f expected[7];
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(ambient, expected);
    // A bitwise comparison works because the expected constants come from the same conversion
    // function; values computed another way would need a tolerance.
    EXPECT_EQ(0, std::memcmp(expected, b.sh, sizeof(expected)));
    EXPECT_EQ(r.blocks.size(), r.offset + sizeof(ForwardLightsBlock)) << "a bare header";

    // The base pass then clears the vertex-light keyword and the main light.
    BuiltinShaderParamValues values;
    // The position and the keyword below start out set, so the checks show that the base pass
    // clears stale state rather than finding it already empty.
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecWorldSpaceLightPos0), Vector4f(1, 2, 3, 4));
    ShaderPassContext context;
    context.keywords.Enable(keywords::kVertexLightOn);
    SetupForwardBaseLights(b, values, context, nullptr, TextureRef(), TextureRef());
    EXPECT_FALSE(context.keywords.IsEnabled(keywords::kVertexLightOn));
    EXPECT_EQ(Vector4f(0, 0, 0, 0), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecWorldSpaceLightPos0)));
    EXPECT_EQ(Vector4f(0, 0, 0, 0), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightColor0Forward)));
}

TEST(ForwardLightsTest, PixelBoundaryFadesIntoTheFirstVertexLight)
{
    LightSet set;
    // Each light's x equals its index, so the packed positions checked below tell which lights
    // were chosen and in what order.
    for (int i = 0; i < 6; ++i)
        set.Add(kLightPoint, kLightRenderModeAuto, Vector3f(float(i), 0, 0));
    // The default maximum of four makes lights 0 to 3 pixel lights. Light 3 is the last of them
    // and is listed again at the head of the vertex lights, giving 4 + 3 = 7 entries.
    const Result r = Find(set, Candidates({10, 8, 6, 5, 1, 0.5f}), Flags(1));
    const ForwardLightsBlock& b = r.Block();
    EXPECT_EQ(4, b.pixelLightCount);
    EXPECT_EQ(3, b.vertexLightCount);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 3, 4, 5}), r.Listed(set.active)) << "the boundary light is also the first vertex light";
    // The fade places the last pixel light, importance 5, between its neighbours 6 and 1: 4 /
    // 5.001, about 0.8. The small constant keeps the divisor above zero when the neighbours are
    // equal.
    EXPECT_NEAR((5.0f - 1.0f) / (6.0f - 1.0f + 0.001f), b.pixelToVertexFade, 1e-6f);
    EXPECT_EQ(1.0f, b.lastVertexFade) << "the last vertex light is the last candidate";

    // The base pass gives the boundary light 1 - f1.
    BuiltinShaderParamValues values;
    ShaderPassContext context;
    SetupForwardBaseLights(b, values, context, nullptr, TextureRef(), TextureRef());
    EXPECT_TRUE(context.keywords.IsEnabled(keywords::kVertexLightOn));
    // With the fade near 0.8, light 3 keeps about 0.2 of its colour as a vertex light.
    const float boundaryColor = set.active.lights[3].light->m_VertexLight.color.r * (1.0f - b.pixelToVertexFade);
    EXPECT_FLOAT_EQ(boundaryColor, values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightColor0)).x);
    // Each component belongs to one vertex light: lights 3, 4 and 5, then an empty fourth lane at
    // 0.
    EXPECT_EQ(Vector4f(3, 4, 5, 0), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVec4LightPosX0)));
    // The attenuation factor is 25 / range squared, here 25 / 100 = 0.25; the empty lane gets 1.
    EXPECT_EQ(Vector4f(0.25f, 0.25f, 0.25f, 1), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVec4LightAtten0)));
    // The unused fourth colour has to be black, because the shader constants hold four lights
    // whatever the count.
    EXPECT_EQ(Vector4f(0, 0, 0, 0), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightColor0 + 3)));
}

TEST(ForwardLightsTest, ALargeImportanceGapKeepsTheFadeAtOne)
{
    LightSet set;
    set.Add(kLightPoint, kLightRenderModeImportant);
    set.Add(kLightPoint);
    set.Add(kLightPoint);
    // Light 0 carries the bias of 1000 for important lights. The usual formula would give 7 /
    // 1002, about 0.007, and nearly switch light 1 off as a pixel light; across such a gap the
    // fade stays at 1 and light 1 isn't repeated as a vertex light.
    const Result r = Find(set, Candidates({1010, 8, 1}), Flags(1), 2);
    EXPECT_EQ(2, r.Block().pixelLightCount);
    EXPECT_EQ(1, r.Block().vertexLightCount);
    EXPECT_EQ(1.0f, r.Block().pixelToVertexFade);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), r.Listed(set.active)) << "nothing inserted";
}

TEST(ForwardLightsTest, LastVertexFadeReadsTheCandidatesOwnPlace)
{
    // Main directional, a pixel light at the maximum, a directional folded
    // into SH, then five points of which four become vertex lights after
    // the boundary light is inserted.
    LightSet set;
    // Add doesn't set this, and the directional light at index 0 is expected to become the main
    // light.
    set.active.hasMainLight = 1;
    set.Add(kLightDirectional);
    set.Add(kLightPoint);
    set.Add(kLightDirectional);
    for (int i = 0; i < 4; ++i)
        set.Add(kLightPoint);
    // Light 0 is the main light, light 1 fills the single pixel slot and is repeated as the first
    // vertex light, and light 2 is folded into the SH. Lights 3, 4 and 5 fill the other three
    // vertex slots, leaving light 6 over. Positions in the light list and in the candidate list
    // therefore differ, and the fade has to use the latter.
    const Result r = Find(set, Candidates({100, 50, 40, 30, 20, 10, 9}), Flags(1), 1);
    const ForwardLightsBlock& b = r.Block();
    EXPECT_EQ(&set.active.lights[0], b.mainLight);
    EXPECT_EQ(1, b.pixelLightCount);
    EXPECT_EQ(4, b.vertexLightCount);
    EXPECT_EQ((std::vector<int>{1, 1, 3, 4, 5}), r.Listed(set.active));
    // The last vertex light is candidate 5: (10 - 9) / (20 - 9 + 0.001).
    EXPECT_NEAR(1.0f / 11.001f, b.lastVertexFade, 1e-6f);
}

TEST(ForwardLightsTest, MainLightPixelAndNonPixelRules)
{
    LightSet set;
    ActiveLight& cookie = set.Add(kLightDirectional);
    // Set before the next Add, which may move the record.
    cookie.hasCookie = 1;
    set.Add(kLightPoint, kLightRenderModeImportant);
    set.Add(kLightPoint, kLightRenderModeImportant);
    set.Add(kLightPoint, kLightRenderModeNotImportant);
    // The maximum is 1: light 0 uses it up, and the important lights 1 and 2 still become pixel
    // lights, making three. The importance of -900 is 100 with the not-important bias of -1000.
    const Result r = Find(set, Candidates({2000, 1500, 1400, -900}), Flags(1), 1);
    const ForwardLightsBlock& b = r.Block();
    EXPECT_EQ(nullptr, b.mainLight) << "a directional light with a cookie is never the main light";
    EXPECT_EQ(3, b.pixelLightCount) << "the cookie light takes the free slot; important lights pass the maximum";
    EXPECT_EQ(1, b.vertexLightCount) << "a not-important light is never a pixel light";
    // No light is repeated here, because the drop from 1400 to -900 is too large for a fade at the
    // boundary.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), r.Listed(set.active));
}

TEST(ForwardLightsTest, ExtraNonPixelLightsGoIntoSH)
{
    LightSet set;
    for (int i = 0; i < 6; ++i)
        set.Add(kLightPoint, kLightRenderModeAuto, Vector3f(1, float(i), 0));
    // With pixel lights off, the first four candidates become vertex lights and the remaining two,
    // indices 4 and 5, are folded into the SH.
    const Result r = Find(set, Candidates({6, 5, 4, 3, 2, 1}), Flags(0, kForwardLightsNoPixelLights));
    EXPECT_EQ(0, r.Block().pixelLightCount);
    EXPECT_EQ(4, r.Block().vertexLightCount);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), r.Listed(set.active));
    EXPECT_NE(0.0f, r.Block().sh[0].w) << "lights 5 and 6 lit the SH";

    // The same lights with the lightmapped bit: none is listed and none reaches the SH, which
    // stays equal to the black constants built below.
    const Result lightmapped = Find(set, Candidates({6, 5, 4, 3, 2, 1}), Flags(0, kForwardLightsNoPixelLights | kForwardLightsLightmapped));
    EXPECT_EQ(0, lightmapped.Block().TotalLightCount()) << "a lightmapped object drops its non-pixel lights";
    Vector4f black[7];
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(SphericalHarmonicsL2(), black);
    EXPECT_EQ(0, std::memcmp(black, lightmapped.Block().sh, sizeof(black)));

    const Result none = Find(set, Candidates({6, 5, 4, 3, 2, 1}), Flags(0, kForwardLightsNoLights));
    EXPECT_EQ(0, none.Block().TotalLightCount());
}

TEST(ForwardLightsTest, LightListPassListsEightAndSetsTheArrays)
{
    LightSet set;
    for (int i = 0; i < 10; ++i)
        set.Add(kLightPoint, kLightRenderModeImportant, Vector3f(float(i), 0, 0));
    std::vector<CulledLight> candidates;
    for (uint32_t i = 0; i < 10; ++i)
        candidates.push_back(CulledLight{i, float(10 - i)});
    // All ten lights are marked important, which would normally make them pixel lights; a
    // light-list pass puts them in the vertex part instead and stops at eight.
    const Result r = Find(set, candidates, Flags(1, kForwardLightsLightListPass));
    EXPECT_EQ(nullptr, r.Block().mainLight);
    EXPECT_EQ(0, r.Block().pixelLightCount);
    EXPECT_EQ(8, r.Block().vertexLightCount);

    // Works on copies, so turning the third light into a spot leaves the set's shared data
    // unchanged.
    GfxVertexLight lights[3];
    for (int i = 0; i < 3; ++i)
        lights[i] = set.active.lights[size_t(i)].light->m_VertexLight;
    lights[2].type = kLightSpot;
    lights[2].spotAngle = 60.0f;
    BuiltinShaderParamValues values;
    // The view matrix moves the world by -5 along z. Light 1 at (1, 0, 0) must therefore arrive in
    // its slot as (1, 0, -5), with w = 1 for a point light.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -5));
    values.SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatMatrixV), view);
    ShaderPassContext context;
    SetupVertexLightShaderParams(3, lights, values, context);
    EXPECT_EQ(Vector4f(3, 0, 1, 0), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecVertexLightParams)));
    // The five slots past the count get a neutral position, so values from an earlier object can't
    // linger there.
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(Vector4f(0, 0, 1, 0), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightPosition0 + i))) << i;
    EXPECT_EQ(Vector4f(1, 0, -5, 1), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightPosition0 + 1))) << "view space";
    const Vector4f atten = values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightAtten0 + 2));
    // The outer edge of a 60 degree spot is at its half angle, 30 degrees, and the inner edge at a
    // quarter of it, 15 degrees. The scale is 1 / (0.966 - 0.866), about 10.
    const float c = std::cos(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(c, atten.x, 1e-5f);
    EXPECT_NEAR(1.0f / (std::cos(15.0f * 3.14159265f / 180.0f) - c), atten.y, 1e-3f);
    // One spot among the lights is enough to choose the spot keyword, even though the other two
    // are point lights.
    EXPECT_TRUE(context.keywords.IsEnabled(keywords::kSpot));
    EXPECT_FALSE(context.keywords.IsEnabled(keywords::kPoint));
}

TEST(ForwardLightsTest, AddLightToSHFoldsTheAttenuatedColour)
{
    SharedLightData point(kMemRenderer);
    point.Reset();
    point.m_LightToWorld.SetTranslate(Vector3f(0, 5, 0));
    point.Precalc();
    SphericalHarmonicsL2 sh;
    // The box is centred on the origin, and distance and direction are taken from its centre: the
    // light is 5 away, straight up. The last argument is a weight that scales the colour.
    AddLightToSH(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), point, sh, 0.5f);
    SphericalHarmonicsL2 expected;
    // Squared distance 25 at a range of 10 gives 1 / (0.25 * 25 + 1) = 1 / 7.25, about 0.138; the
    // weight of 0.5 halves it to about 0.069.
    const float a = 1.0f / (25.0f / 100.0f * 25.0f + 1.0f);
    const ColorRGBAf& f = point.m_FinalColor;
    expected.AddDirectionalLight(Vector3f(0, 1, 0), ColorRGBAf(f.r * a * 0.5f, f.g * a * 0.5f, f.b * a * 0.5f, f.a * a * 0.5f));
    // The 27 values are nine coefficients for each of three colour channels.
    for (int i = 0; i < 27; ++i)
        EXPECT_NEAR(expected.sh[i], sh.sh[i], 1e-6f) << i;
}

TEST(ForwardLightsTest, LightMatrixKeywordsAndTexture)
{
    SharedLightData d(kMemRenderer);
    d.Reset();
    // Filled with 0.5 to 15.5, a pattern that neither an identity nor a zero matrix matches, so
    // any write to the output shows up.
    Matrix4x4f marker;
    for (int i = 0; i < 16; ++i)
        marker.m_Data[i] = float(i) + 0.5f;
    // These types have no light matrix. The directional light belongs here because its cookie is
    // switched off.
    for (LightType type : {kLightRectangle, kLightDisc, kLightDirectional})
    {
        d.m_Type = type;
        d.m_HasCookie = false;
        Matrix4x4f out = marker;
        CalculateLightMatrix(d, &out);
        EXPECT_EQ(0, std::memcmp(&marker, &out, sizeof(out))) << type << " leaves the output untouched";
    }
    d.m_Type = kLightPoint;
    d.m_Range = 4.0f;
    d.m_WorldToLight.SetTranslate(Vector3f(-1, 0, 0));
    Matrix4x4f out;
    CalculateLightMatrix(d, &out);
    // The point first moves into light space, 2 - 1 = 1, and is then divided by the range of 4,
    // giving 0.25; the edge of the range maps to length 1.
    EXPECT_EQ(Vector3f(0.25f, 0, 0), out.MultiplyPoint3(Vector3f(2, 0, 0)));

    // One context serves all rows, so each call also has to switch off the keyword of the row
    // before; the count of exactly one enabled keyword checks that.
    ShaderPassContext context;
    const struct
    {
        LightType type;
        bool cookie;
        keywords::BuiltinKeyword keyword;
    } rows[] = {{kLightSpot, false, keywords::kSpot},
                {kLightDirectional, false, keywords::kDirectional},
                {kLightDirectional, true, keywords::kDirectionalCookie},
                {kLightPoint, false, keywords::kPoint},
                {kLightPoint, true, keywords::kPointCookie}};
    for (const auto& row : rows)
    {
        d.m_Type = row.type;
        d.m_HasCookie = row.cookie;
        SetupLightShaderKeyword(d, context);
        int enabled = 0;
        for (keywords::BuiltinKeyword k : {keywords::kSpot, keywords::kDirectional, keywords::kDirectionalCookie, keywords::kPoint, keywords::kPointCookie})
            enabled += context.keywords.IsEnabled(k) ? 1 : 0;
        EXPECT_EQ(1, enabled);
        EXPECT_TRUE(context.keywords.IsEnabled(row.keyword));
    }
    d.m_Type = kLightRectangle;
    SetupLightShaderKeyword(d, context);
    // The last row left kPointCookie enabled, so this shows that an area light clears the old
    // keyword as well as adding none.
    EXPECT_FALSE(context.keywords.IsEnabled(keywords::kPointCookie)) << "area lights get no light keyword";
}

TEST(ForwardLightsTest, ValidityAttenuationAndSortBias)
{
    SharedLightData d(kMemRenderer);
    d.Reset();
    // The rows sit on both sides of each limit. A spot needs range and angle of at least 0.001
    // each, a point light a range of at least 1e-8, and both limits are inclusive; a rectangle
    // passes even with range 0.
    const struct
    {
        LightType type;
        float range;
        float angle;
        bool valid;
    } rows[] = {{kLightSpot, 0.0005f, 30.0f, false}, {kLightSpot, 1.0f, 0.0005f, false}, {kLightSpot, 0.001f, 0.001f, true},
                {kLightPoint, 1e-9f, 30.0f, false},  {kLightPoint, 1e-8f, 30.0f, true},   {kLightRectangle, 0.0f, 30.0f, true}};
    for (const auto& row : rows)
    {
        d.m_Type = row.type;
        d.m_Range = row.range;
        d.m_SpotAngle = row.angle;
        EXPECT_EQ(row.valid, IsLightValidToRender(d)) << row.type << " " << row.range;
    }
    EXPECT_EQ(1.0f, LightAttenuateNormalized(0.0f));
    // The argument is the squared distance over the squared range: 1 / (25 * 0.64 + 1) = 1 / 17.
    EXPECT_NEAR(1.0f / 17.0f, LightAttenuateNormalized(0.64f), 1e-6f);
    // The plain formula would still give 1 / 26 at the edge of the range; the normalized version
    // reaches exactly zero there and stays at zero beyond.
    EXPECT_EQ(0.0f, LightAttenuateNormalized(1.0f));
    EXPECT_EQ(0.0f, LightAttenuateNormalized(2.0f));
    EXPECT_LT(LightAttenuateNormalized(0.9f), LightAttenuateNormalized(0.7f));
    // The approximate version has no cut-off: with squared distance equal to squared range it
    // returns the full 1 / 26.
    EXPECT_FLOAT_EQ(1.0f / 26.0f, LightAttenuateApprox(4.0f, 4.0f));
    EXPECT_EQ(1000.0f, GetRenderModeSortBias(kLightRenderModeImportant));
    EXPECT_EQ(-1000.0f, GetRenderModeSortBias(kLightRenderModeNotImportant));
    EXPECT_EQ(0.0f, GetRenderModeSortBias(kLightRenderModeAuto));
}

TEST(ForwardLightsTest, FalloffTablesAndTheirHashes)
{
    const ZeltoInputLightFalloffTable legacyA(kMemRenderer, kFalloffLegacy, 5.0f);
    const ZeltoInputLightFalloffTable legacyB(kMemRenderer, kFalloffLegacy, 50.0f);
    // Legacy tables work in normalized distance and store -1 instead of the range they were given,
    // which is why ranges of 5 and 50 can share one hash.
    EXPECT_EQ(-1.0f, legacyA.GetRange());
    EXPECT_EQ(legacyA.GetHash(), legacyB.GetHash()) << "legacy tables hash alike whatever the range";
    EXPECT_EQ(CalculateFalloffHash(kFalloffLegacy, 123.0f), legacyA.GetHash());
    EXPECT_EQ(0.0f, legacyA.GetTable()[0]);
    EXPECT_EQ(1.0f, legacyA.GetTable()[15]);
    // Entry 8 is the falloff at a quarter of the range: 1 / (25 * 0.0625 + 1), about 0.39.
    EXPECT_FLOAT_EQ(LightAttenuateNormalized(0.25f * 0.25f), legacyA.GetTable()[8]);

    const ZeltoInputLightFalloffTable linear(kMemRenderer, kFalloffLinear, 13.0f);
    EXPECT_FLOAT_EQ(1.0f, linear.GetTable()[2]);
    // Unlike in a legacy table, the actual range is stored in the data, so a linear table can't be
    // shared between lights of different range.
    EXPECT_FLOAT_EQ(13.0f, linear.GetTable()[14]);
    // Outside the legacy type, both the range and the falloff type have to change the hash, or
    // lights with different curves would be taken for equal.
    EXPECT_NE(CalculateFalloffHash(kFalloffInverseSquared, 1.0f), CalculateFalloffHash(kFalloffInverseSquared, 2.0f));
    EXPECT_NE(CalculateFalloffHash(kFalloffInverseSquared, 1.0f), CalculateFalloffHash(kFalloffLinear, 1.0f));

    const ZeltoInputLightFalloffTable smooth(kMemRenderer, kFalloffInverseSquared, 2.0f);
    // A quarter of the range of 2 is 0.5. The inverse square gives 1 / 0.25 = 4, and the window
    // factor f = 1 - 0.0625 squared, about 0.996, is applied squared, giving about 3.97.
    const float d = 0.25f * 2.0f;
    const float f = 1.0f - (d * d / 4.0f) * (d * d / 4.0f);
    EXPECT_FLOAT_EQ(1.0f / (d * d) * f * f, smooth.GetTable()[8]);
}

} // namespace ForwardLightsTestsFile
