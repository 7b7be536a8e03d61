// The shader pack's Metal programs: every pass of the shaders the engine and
// the makeup use gets, per stage and variant, a Metal record at the index of
// its OpenGL ES record; its program compiles in our Metal layer and names
// one function of the stage's kind, the blob's entry point; uniforms and
// textures carry the translated offsets and indices.
#include "Tools/ShaderPack/MetalPrograms.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramData.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace MetalProgramsTestsFile
{
// Owns one empty produced Shader for the length of a scope. A fatal assertion returns from the
// test function, and the destructor still runs then, so the object is destroyed on that path too.
struct PackedShader
{
    PackedShader()
    {
        // Must come before Produce, which needs the object system up.
        EnsureObjectSystemInitialized();
        shader = Object::Produce<Shader>();
    }
    ~PackedShader() { DestroySingleObject(shader); }
    // Two copies would destroy the same object twice.
    PackedShader(const PackedShader&) = delete;
    PackedShader& operator=(const PackedShader&) = delete;
    Shader* shader;
};

// The record at `index` of the platform's table.
ZezadoDad::SerializedSubProgram* Record(const ShaderProgramData& data, uint32_t index, Shader& shader)
{
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // A failed lookup becomes null, which the callers assert on before they use the record.
    if (!data.GetBlobData(index, bytes, size))
        return nullptr;
    uint32_t codeOffset = 0;
    // The record is allocated under kMemTempAlloc and belongs to the caller, who must release it
    // with ZELTO_DELETE and the same label. Keywords are resolved through the shader's own keyword
    // data, so keyword sets of records loaded for the same shader can be compared.
    return LoadGpuProgramFromData(bytes, bytes + size, codeOffset, shader.GetKeywordData(), kMemTempAlloc);
}

TEST(ShaderPackMetal, EveryPackedPassHasAMetalProgramPerStageThatCompilesInTheLayer)
{
    const ShaderPackMetalTools tools = ShaderPackMetalTools::Installed();
    if (!tools.Enabled())
        GTEST_SKIP() << "the build found no glslangValidator or spirv-cross";
    ShaderPackSource source;
    std::string error;
    ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error)) << error;
    // Two devices are in play: this one compiles the Metal source directly, while the global one
    // serves the engine's own program and pipeline creation.
    mtl::Device layer("pack check");
    // The device's program creation reads the same blobs.
    metal::g_Device = std::make_shared<mtl::Device>("device programs");
    // One BGRA8 color target with one sample. The format is registered once and its index is
    // shared by all the pipeline keys below.
    metal::RTFormatDesc format = metal::MakeRTFormatDesc();
    format.colorCount = 1;
    format.colorFormats[0] = mtl::kPixelFormatBGRA8Unorm;
    format.sampleCount = 1;
    const uint16_t formatIndex = metal::QueryRTFormatDescIndex(format);
    std::set<std::string> shadersChecked;
    size_t pipelines = 0;
    for (const ShaderPackShader& description : source.shaders)
    {
        PackedShader packed;
        // Index 0 holds the vertex programs and index 1 the fragment programs. The lists own their
        // programs until the loop at the end of this iteration deletes them.
        std::vector<GpuProgramMetal*> devicePrograms[2];
        ASSERT_TRUE(ShaderPack::Fill(description, *packed.shader, error, 64 * 1024, &tools)) << error;
        const ShaderCompressedProgramData* data = packed.shader->GetAuthoredProgramData();
        ASSERT_NE(data, nullptr);
        // Fatal, because both platform entries are indexed next.
        ASSERT_EQ(data->platforms.size(), 2u);
        EXPECT_EQ(data->platforms[0], uint32_t(kShaderCompPlatformGLES3Plus)) << "the OpenGL ES programs stay first";
        EXPECT_EQ(data->platforms[1], uint32_t(kShaderCompPlatformMetal));
        ShaderProgramData gles, metal;
        // The second argument is the position in the platforms list checked above: 0 for OpenGL
        // ES, 1 for Metal.
        gles.Decompress(*data, 0, false);
        metal.Decompress(*data, 1, false);
        const ZezadoDad::SerializedShader* parsed = packed.shader->GetParsedForm();
        ASSERT_NE(parsed, nullptr);
        for (const auto& sub : parsed->m_SubShaders)
            for (const auto& pass : sub.m_Passes)
                for (int stage = 1; stage <= 2; ++stage)
                {
                    // The stage number indexes m_Programs directly: 1 is vertex, 2 is fragment.
                    const auto& programs = pass.m_Programs[stage].m_SubPrograms;
                    // Sub-programs come in pairs, OpenGL ES first and its Metal partner right
                    // after. Two variants give four entries, with OpenGL ES at 0 and 2 and Metal
                    // at 1 and 3. An odd count would make the i + 1 below run past the end.
                    ASSERT_EQ(programs.size() % 2, 0u) << description.name;
                    for (size_t i = 0; i < programs.size(); i += 2)
                    {
                        const auto& glesProgram = programs[i];
                        const auto& metalProgram = programs[i + 1];
                        EXPECT_EQ(metalProgram.m_GpuProgramType, stage == 1 ? 23 : 24);
                        // The same index is used in two different tables, so each record must be
                        // loaded from its own platform's data.
                        EXPECT_EQ(metalProgram.m_BlobIndex, glesProgram.m_BlobIndex);
                        EXPECT_TRUE(metalProgram.m_KeywordSet == glesProgram.m_KeywordSet);
                        ZezadoDad::SerializedSubProgram* glesRecord = Record(gles, glesProgram.m_BlobIndex, *packed.shader);
                        ZezadoDad::SerializedSubProgram* metalRecord = Record(metal, metalProgram.m_BlobIndex, *packed.shader);
                        ASSERT_NE(glesRecord, nullptr);
                        ASSERT_NE(metalRecord, nullptr) << description.name;
                        EXPECT_EQ(metalRecord->m_GpuProgramType, stage == 1 ? 23 : 24);
                        EXPECT_TRUE(metalRecord->m_KeywordSet == glesRecord->m_KeywordSet);
                        // The GLSL pass has one "main" per stage block; the
                        // Metal pass one function of that stage.
                        const std::string glsl(glesRecord->m_Code.begin(), glesRecord->m_Code.end());
                        EXPECT_NE(ShaderPack::StageBlock(glsl, stage == 1 ? "VERTEX" : "FRAGMENT").find("void main()"), std::string::npos);
                        GpuProgramMetal::BlobHeader header;
                        std::string entry, msl;
                        // Splits the record's code into header, entry name and Metal source; the
                        // checks below rely on all three.
                        ASSERT_TRUE(ReadMetalShaderBlob(metalRecord->m_Code.data(), metalRecord->m_Code.size(), header, entry, msl));
                        EXPECT_EQ(header.version, 3u);
                        EXPECT_EQ(entry, stage == 1 ? "vertexMain" : "fragmentMain");
                        std::string compileError;
                        std::shared_ptr<mtl::Library> library = layer.NewLibraryWithSource(msl, &compileError);
                        ASSERT_NE(library, nullptr) << description.name << ": " << compileError;
                        // Comparing the whole list demands exactly one function, named like the
                        // blob's entry; a leftover helper entry point would fail here.
                        EXPECT_EQ(library->functionNames(), std::vector<std::string>{entry}) << description.name;
                        ASSERT_NE(library->NewFunction(entry), nullptr);
                        // The stage numbers match the layer's function types, 1 for vertex and 2
                        // for fragment, so no mapping is needed.
                        EXPECT_EQ(library->NewFunction(entry)->functionType(), stage);
                        // The same blob now goes through the engine's own creation path, which has
                        // to arrive at the same entry name.
                        GpuProgramMetal* program = CreateMetalShaderZezadoDad(metalRecord->m_GpuProgramType, metalRecord->m_Code.data(),
                                                                              metalRecord->m_Code.size());
                        EXPECT_TRUE(program->IsSupported()) << description.name;
                        EXPECT_EQ(program->GetEntryName(), entry);
                        devicePrograms[stage - 1].push_back(program);
                        // Both records are temporary and are released once their last check is
                        // done; only the device program lives on, for the pipelines.
                        ZELTO_DELETE(glesRecord, kMemTempAlloc);
                        ZELTO_DELETE(metalRecord, kMemTempAlloc);
                        // A set, so a shader with several passes or variants still counts once in
                        // the final name check.
                        shadersChecked.insert(description.name);
                    }
                }
        // Each variant's two stages make a pipeline on the device.
        ASSERT_EQ(devicePrograms[0].size(), devicePrograms[1].size());
        // Both lists were filled in the same order of sub-shader, pass and variant, so equal
        // positions belong together. One pass with two variants gives two entries in each list,
        // and i = 1 pairs the second variant's stages.
        for (size_t i = 0; i < devicePrograms[0].size(); ++i)
        {
            // Starts from the default key; only the two programs and the target format are set,
            // and the other state stays at its defaults.
            metal::PipeKey key = metal::MakePipeKey();
            key.vertexProgram = devicePrograms[0][i];
            key.fragmentProgram = devicePrograms[1][i];
            key.rtFormatIndex = formatIndex;
            EXPECT_NE(devicePrograms[0][i]->GetCachedPipeline(key), nullptr) << description.name;
            ++pipelines;
        }
        for (auto& list : devicePrograms)
        {
            // Deleted only after the pipelines are made, because the keys refer to these programs
            // by raw pointer.
            for (GpuProgramMetal* program : list)
                ZELTO_DELETE(program, kMemGfxDevice);
            list.clear();
        }
    }
    // Released after the programs of every shader are deleted, so the global device isn't left
    // behind for later tests.
    metal::g_Device.reset();
    // Without this, an empty shader list would pass the loop without checking anything.
    EXPECT_GT(pipelines, 0u);
    // The engine's blit and clear and the makeup's shaders among them.
    for (const char* name : {"Hidden/BlitCopy", "Hidden/InternalClear", "Tavrin/Compositing/Blend_normal", "Tavrin/Compositing/LipGloss"})
        EXPECT_EQ(shadersChecked.count(name), 1u) << name;
}

TEST(ShaderPackMetal, TheTranslatedBlockGivesUniformOffsetsAndTextureIndices)
{
    const ShaderPackMetalTools tools = ShaderPackMetalTools::Installed();
    if (!tools.Enabled())
        GTEST_SKIP() << "the build found no glslangValidator or spirv-cross";
    // The three uniforms are chosen for their layout: a plain vector, an array whose elements need
    // padding, and a matrix after the array.
    const std::string vertex = "#version 300 es\nuniform highp vec4 _A;\nuniform highp vec2 _B[3];\nuniform highp mat4 _M;\n"
                               "in highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD0;\nout highp vec2 uv;\n"
                               "void main() { uv = in_TEXCOORD0 + _B[2]; gl_Position = _M * in_POSITION0 + _A; }\n";
    ShaderPackMetalStage stage;
    std::string error;
    ASSERT_TRUE(ShaderPackMetal::Translate(vertex, true, tools, stage, error)) << error;
    EXPECT_EQ(stage.entry, "vertexMain");
    EXPECT_FALSE(stage.writesPointSize);
    ASSERT_EQ(stage.members.size(), 3u);
    // Arrays keep the stride the translated block declares (16 bytes per
    // element in the uniform block's layout).
    EXPECT_EQ(stage.members[0].offset, 0);
    // _A takes bytes 0 to 15, so _B starts at 16. Its three elements take 3 * 16 = 48 bytes, which
    // puts _M at 64, and the 64 bytes of the matrix end the block at 128.
    EXPECT_EQ(stage.members[1].offset, 16);
    EXPECT_EQ(stage.members[2].offset, 64);
    // A lower bound and not an exact size, so padding at the end of the block is allowed.
    EXPECT_GE(stage.uniformSize, 128);
    // One pair per vertex input, in the order of declaration: in_POSITION0 gives {0, 0} and
    // in_TEXCOORD0 gives {4, 1}.
    EXPECT_EQ(stage.inputs, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {4, 1}}));
    // The blob is written and read back, so writer and reader must agree on the layout for the
    // entry name and source to survive.
    const std::vector<uint8_t> blob = ShaderPackMetal::WriteBlob(stage);
    GpuProgramMetal::BlobHeader header;
    std::string entry, msl;
    ASSERT_TRUE(ReadMetalShaderBlob(blob.data(), blob.size(), header, entry, msl));
    EXPECT_EQ(entry, "vertexMain");
    EXPECT_EQ(msl, stage.source);
    // Only the lowest bit is tested, and it is set when the stage writes no point size, the
    // reverse sense of writesPointSize above.
    EXPECT_EQ(header.pointSizeWord & 1u, 1u) << "no point size written";

    const std::string fragment = "#version 300 es\nprecision highp float;\nuniform highp sampler2D _First;\nuniform highp sampler2D _Second;\n"
                                 "in highp vec2 uv;\nlayout(location = 0) out highp vec4 SV_Target0;\n"
                                 "void main() { SV_Target0 = texture(_First, uv) + texture(_Second, uv); }\n";
    // The stage object is reused, so from here on the checks see the fragment translation and no
    // longer the vertex one.
    ASSERT_TRUE(ShaderPackMetal::Translate(fragment, false, tools, stage, error)) << error;
    ASSERT_EQ(stage.textures.size(), 2u);
    // The exact numbers are left to the translation; what matters is that the two textures differ
    // and that the reported index is the one in the generated source. An index of 0, for example,
    // must appear there as "[[texture(0)]]".
    EXPECT_NE(stage.textures[0].index, stage.textures[1].index);
    EXPECT_NE(stage.source.find("[[texture(" + std::to_string(stage.textures[0].index) + ")]]"), std::string::npos);

    // The call names a function that is declared nowhere, so the GLSL can't compile; the
    // translation must return false and leave a message.
    EXPECT_FALSE(ShaderPackMetal::Translate("#version 300 es\nvoid main() { undefined(); }\n", true, tools, stage, error));
    EXPECT_FALSE(error.empty());
}
} // namespace MetalProgramsTestsFile
