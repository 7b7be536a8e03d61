// GLSL programs of the OpenGL ES device: source patching and splitting
// (tables, no GL), then on the real driver: reflection of each fixture
// shader, the stamped uniform cache, instancing variants, and a
// two-texture blend drawn and read back by quadrant.
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"
#include "Runtime/GfxDevice/opengles/ShaderPatchingGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/GfxDevice/opengles/Tests/ProgramFixtureGLES.h"

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace GlslProgramGLESTestsFile
{

namespace
{
    using glestest::DeviceFixture;
    using glestest::Pack;

    // ---- patching and splitting (no GL) ----------------------------------------------------

    TEST(ShaderPatchingGLESTest, EditsKeepTheLengthAndFlipOnlyTheFirstSwitch)
    {
        // The capabilities are filled in by hand, so the table needs no context. es32 starts as a
        // copy of es30 and so keeps both flags, adding explicit uniform locations and the minor
        // digit 2. es20 sets only its major digit and turns on neither flag.
        GraphicsCapsGLES es30;
        es30.hasUniformBuffer = true;
        es30.hasDynamicIndexing = true;
        es30.shaderLanguageMajorDigit = '3';
        es30.shaderLanguageMinorDigit = '0';
        GraphicsCapsGLES es32 = es30;
        es32.engine.hasExplicitUniformLocation = true;
        es32.shaderLanguageMinorDigit = '2';
        GraphicsCapsGLES es20;
        es20.shaderLanguageMajorDigit = '1';

        // One row is one call of PatchShaderSource: source, stage, capabilities and the precision
        // flag go in, and expected is the whole text that must come out.
        struct Case
        {
            const char* name;
            const char* source;
            gles::PatchStage stage;
            const GraphicsCapsGLES* caps;
            bool highPrecision;
            const char* expected;
        };
        // Replacements are padded or have equal width, so the text never moves. The precision line
        // has 33 characters, so "#if 1" takes 5 of them and 28 spaces fill the rest. Raising "300"
        // to "320" or a switch from 1 to 0 changes single digits.
        const Case cases[] = {
            {"no switch: unchanged", "#version 300 es\nvoid main(){}\n", gles::kPatchVertex, &es30, false, "#version 300 es\nvoid main(){}\n"},
            {"uniform locations off below ES 3.1", "#define ZELTO_SUPPORTS_UNIFORM_LOCATION 1\n", gles::kPatchVertex, &es30, false,
             "#define ZELTO_SUPPORTS_UNIFORM_LOCATION 0\n"},
            {"uniform locations kept at ES 3.2, version raised", "#version 300 es\n#define ZELTO_SUPPORTS_UNIFORM_LOCATION 1\n", gles::kPatchFragment,
             &es32, false, "#version 320 es\n#define ZELTO_SUPPORTS_UNIFORM_LOCATION 1\n"},
            {"version 100 never changes", "#version 100\n", gles::kPatchOther, &es32, false, "#version 100\n"},
            {"only the first UBO switch flips", "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n", gles::kPatchVertex, &es20,
             false, "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 0\n#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n"},
            {"UBO switch kept with uniform buffers", "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n", gles::kPatchFragment, &es30, false,
             "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1\n"},
            {"dynamic indexing, fragment only", "#define ZELTO_DYNAMIC_INDEX_ES2 0\n", gles::kPatchFragment, &es30, false,
             "#define ZELTO_DYNAMIC_INDEX_ES2 1\n"},
            {"dynamic indexing not in the vertex stage", "#define ZELTO_DYNAMIC_INDEX_ES2 0\n", gles::kPatchVertex, &es30, false,
             "#define ZELTO_DYNAMIC_INDEX_ES2 0\n"},
            {"precision forced on the retry", "#ifdef GL_FRAGMENT_PRECISION_HIGH\n", gles::kPatchFragment, &es30, true,
             "#if 1                            \n"},
            {"precision left on the first try", "#ifdef GL_FRAGMENT_PRECISION_HIGH\n", gles::kPatchFragment, &es30, false,
             "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"},
        };
        for (const Case& c : cases)
        {
            // The patch edits its argument in place, so each row works on a copy and the literal
            // in the table stays as the reference for the length check.
            std::string text = c.source;
            gles::PatchShaderSource(text, c.stage, *c.caps, c.highPrecision);
            EXPECT_EQ(text, c.expected) << c.name;
            // This measures against the source and not against expected, so a row whose expected
            // text has a different length also fails.
            EXPECT_EQ(text.size(), std::strlen(c.source)) << c.name;
        }
    }

    // SplitStages cuts one blob into a string per stage. What stands before the first stage block
    // is the shared header, which goes in front of each stage that is long enough, followed by one
    // more newline.
    TEST(GlslGpuProgramGLESSplitTest, StagesGetTheSharedHeaderFromThreeCharacters)
    {
        struct Case
        {
            const char* name;
            const char* blob;
            const char* vertex;
            const char* fragment;
        };
        // In the second row the vertex block is a newline and "a", two characters, so it comes out
        // bare. The fragment block is longer and gets "H\n", a newline and then its trimmed text,
        // which makes "H\n\nabc". A block of blanks trims to nothing and must not come out as a
        // header alone.
        const Case cases[] = {
            {"two stages and a header", "// shared\n#ifdef VERTEX\nvs\n#endif\n#ifdef FRAGMENT\nfs();\n#endif\n", "// shared\n\nvs", "// shared\n\nfs();"},
            {"a two-character block gets no header", "H\n#ifdef VERTEX\na#endif\n#ifdef FRAGMENT\nabc\n#endif\n", "a", "H\n\nabc"},
            {"a blank block is absent", "#ifdef VERTEX\n  \t\n#endif\n#ifdef FRAGMENT\nmain\n#endif\n", "", "main"},
        };
        for (const Case& c : cases)
        {
            // The array is new for each row, so a stage left over from the row before cannot pass
            // for a result of this one.
            std::string stages[GlslGpuProgramGLES::kStageSlots];
            GlslGpuProgramGLES::SplitStages(c.blob, stages);
            EXPECT_EQ(stages[GlslGpuProgramGLES::kVertex], c.vertex) << c.name;
            EXPECT_EQ(stages[GlslGpuProgramGLES::kFragment], c.fragment) << c.name;
            // No blob in the table has a geometry block, so this slot must stay empty even when
            // there is a header to share.
            EXPECT_TRUE(stages[GlslGpuProgramGLES::kGeometry].empty()) << c.name;
        }
    }

    // ---- on the real driver ------------------------------------------------------------------

    class GlslProgramGLESTest : public DeviceFixture
    {
    };

    // Each fixture shader is compiled by the driver, and the parameters read back from it are
    // compared with a table: channel mask, values with their shapes, and texture units.
    TEST_F(GlslProgramGLESTest, ReflectionTableOfEachFixtureShader)
    {
        // The built-in names tell the object matrices apart.
        const bool namesWereBuilt = AreBuiltinShaderParamNamesInitialized();
        // This has to run before the first MakeProgram, because reflection happens while a program
        // is made and needs the names by then.
        InitializeBuiltinShaderParamNames();
        // The expected shape of one uniform. A vec4 is 1 row of 4 columns and a float is 1 by 1.
        // arraySize is 0 for a uniform that is not an array, so _Colors with its 4 elements is the
        // one row that has a size.
        struct Value
        {
            const char* uniform; // the GL name
            int rows, columns, arraySize;
            bool matrix, vectorized;
        };
        struct Case
        {
            const char* file;
            uint32_t channels;
            std::vector<Value> values;
            std::vector<int> textureUnits;
        };
        // Channel masks have one bit per vertex channel: 0x1 is position alone, 0x11 adds bit 4,
        // the first texture coordinates. The hlslcc_mtx4x4_ matrix must carry both the matrix and
        // the vectorized flag, while zelto_MatrixVP is a matrix without the second one.
        const Case cases[] = {
            {"Tests/TestSolid.glsl", 0x1, {{"hlslcc_mtx4x4_Transform", 4, 4, 0, true, true}, {"_Color", 1, 4, 0, false, false}}, {}},
            {"Tests/TestTextured.glsl", 0x11, {}, {0}},
            {"Tests/TestBlend2.glsl", 0x11, {{"_Blend", 1, 1, 0, false, false}}, {0, 1}},
            {"Tests/TestMultipleTargets.glsl", 0x1, {{"_Colors", 1, 4, 4, false, false}}, {}},
            {"UnlitTexture.glsl",
             0x11,
             {{"_Color", 1, 4, 0, false, false}, {"_MainTex_ST", 1, 4, 0, false, false}, {"zelto_MatrixVP", 4, 4, 0, true, false}},
             {0}},
        };
        for (const Case& c : cases)
        {
            glestest::Program& p = MakeProgram(c.file);
            // An unsupported program has no reflection worth comparing, so the test stops here and
            // names the file.
            ASSERT_TRUE(p.program->IsSupported()) << c.file;
            EXPECT_EQ(static_cast<uint32_t>(p.program->GetBoundChannelMask()), c.channels) << c.file;
            const auto& values = p.params->GetValueParams();
            // The loop below looks only for the uniforms in the table. Comparing the counts is
            // what catches a value that was reflected but not expected.
            EXPECT_EQ(values.size(), c.values.size()) << c.file;
            // The cache holds one entry for each value parameter, so the two counts have to agree.
            EXPECT_EQ(p.program->GetUniformCache().GetUniformCount(), values.size()) << c.file;
            for (const Value& v : c.values)
            {
                // Values are found by their GL name, so the table does not depend on the order in
                // which the driver lists uniforms.
                const int index = ValueIndex(p, v.uniform);
                // A missing uniform gives a negative index, which would become a huge number in
                // the cast on the next line, so the test must stop here.
                ASSERT_GE(index, 0) << c.file << " " << v.uniform;
                const GpuProgramParameters::ValueParameter& param = values[static_cast<size_t>(index)];
                EXPECT_EQ(param.rows, v.rows) << v.uniform;
                EXPECT_EQ(param.columns, v.columns) << v.uniform;
                EXPECT_EQ(param.arraySize, v.arraySize) << v.uniform;
                EXPECT_EQ((param.flags & GpuProgramParameters::ValueParameter::kIsMatrix) != 0, v.matrix) << v.uniform;
                EXPECT_EQ((param.flags & gles::kValueParamVectorized) != 0, v.vectorized) << v.uniform;
            }
            const auto& textures = p.params->GetTextureParams();
            // The loop indexes the expected units with the reflected count, so unequal sizes have
            // to end the test first.
            ASSERT_EQ(textures.size(), c.textureUnits.size()) << c.file;
            for (size_t t = 0; t < textures.size(); ++t)
            {
                EXPECT_EQ(textures[t].index, c.textureUnits[t]) << c.file;
                EXPECT_EQ(textures[t].dimension, kTexDim2D) << c.file;
            }
        }
        // The unlit shader's object matrix fills its built-in slot, not a value.
        EXPECT_GE(programs.back().params->GetInstanceMatrix(0).offset, 0);
        // The names are shared state. They are removed only if this test built them, and names
        // that were there before stay for their users.
        if (!namesWereBuilt)
            CleanupBuiltinShaderParamNames();
    }

    // Applying a value and binding the program are separate steps: Bind sends what differs from
    // the last values sent. The program's own count and the recorded GL calls are both checked, so
    // neither can hide a mistake in the other.
    TEST_F(GlslProgramGLESTest, UniformCacheUploadsOnlyWhatChanged)
    {
        glestest::Program& solid = MakeProgram("Tests/TestSolid.glsl");
        ASSERT_TRUE(solid.program->IsSupported());
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
        // Both uniforms get a value and are bound once before the steps, so the table starts from
        // a known state: identity and red already sent.
        Apply(solid, "hlslcc_mtx4x4_Transform", identity, 1);
        Apply(solid, "_Color", red, 1);
        Bind(solid);

        // A step applies up to two values and then binds. Here uploads is the number of uniforms
        // that Bind must send, not the number applied.
        struct Step
        {
            const char* name;
            const float* color; // null: nothing applied
            const float* transform;
            int uploads;
        };
        // The rows build on each other, so their order matters. Red is current at the start, the
        // third row makes it green, the fourth repeats green with the same matrix and sends
        // nothing, and the last one has to send red again.
        const Step steps[] = {
            {"nothing applied", nullptr, nullptr, 0},
            {"the same colour again is a hit", red, nullptr, 0},
            {"a new colour", green, nullptr, 1},
            {"the same colour and matrix", green, identity, 0},
            {"back to red", red, nullptr, 1},
        };
        for (const Step& step : steps)
        {
            if (step.color != nullptr)
                Apply(solid, "_Color", step.color, 1);
            if (step.transform != nullptr)
                Apply(solid, "hlslcc_mtx4x4_Transform", step.transform, 1);
            // The recorder lives for one iteration and starts after the values are applied, so its
            // count covers the calls made by this Bind alone.
            GLCallRecorder recorder(*api);
            Bind(solid);
            EXPECT_EQ(solid.program->GetLastSubmitCount(), step.uploads) << step.name;
            EXPECT_EQ(recorder.Count(gles::Entry::glUniform4fv), static_cast<uint64_t>(step.uploads)) << step.name;
        }

        // The cache feeds the draw: a quadrant drawn after each change reads back.
        device->SetRenderTargetsImpl(Targets({MakeColor(801, 8)}));
        // Black differs from both colours drawn below, so a quadrant that was not drawn cannot
        // pass.
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        // The steps above end on red, so the quadrants alternate between a cache hit and a change:
        // red is kept, green is sent, green is kept, red is sent. A wrong hit would show as the
        // colour of the quadrant before.
        const float* colors[4] = {red, green, green, red};
        for (int q = 0; q < 4; ++q)
        {
            // The order within the loop matters: the value is applied, Bind sends it, and only
            // then does the draw use it.
            Apply(solid, "_Color", colors[q], 1);
            Bind(solid);
            DrawQuadrant(q);
        }
        uint32_t got[4];
        ReadQuadrants(8, got);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(got[q], Pack(colors[q])) << "quadrant " << q;
    }

    // One program object can hold several GL programs that differ in the size of the instancing
    // array. The last argument of Bind picks one by its key, and a key not seen before compiles
    // another.
    TEST_F(GlslProgramGLESTest, InstancingSizeVariantsShareTheCache)
    {
        // The macro's name stands in the define, in a comment and in the array declaration, and
        // none of the sizes expected below comes from the 2 in the define. The shader loops to
        // _Offsets.length(), so every element is in use and the driver cannot report a shortened
        // array.
        const std::string source =
            "#ifdef VERTEX\n#version 300 es\n"
            "#define ZELTO_RUNTIME_INSTANCING_ARRAY_SIZE 2\n"
            "// ZELTO_RUNTIME_INSTANCING_ARRAY_SIZE is written below\n"
            "uniform highp vec4 _Offsets[ZELTO_RUNTIME_INSTANCING_ARRAY_SIZE];\n"
            "in highp vec4 in_POSITION0;\n"
            "void main() { vec4 sum = vec4(0.0); for (int i = 0; i < _Offsets.length(); ++i) sum += _Offsets[i];\n"
            "  gl_Position = in_POSITION0 + sum; }\n#endif\n"
            "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform highp vec4 _Color;\n"
            "out highp vec4 o_Color;\nvoid main() { o_Color = _Color; }\n#endif\n";
        CreateGpuProgramOutput output;
        // The constructor compiles the default variant at once and leaves the reflected parameters
        // in output, which the Bind calls below share between variants.
        GlslGpuProgramGLES program(glestest::Blob(source), output);
        ASSERT_TRUE(program.IsSupported());
        ASSERT_NE(output.GetParams(), nullptr);
        const GpuProgramParameters& params = *output.GetParams();
        // Asks the driver for the compiled array size by walking the active uniforms. GL reports
        // an array as "_Offsets[0]", so only the first 8 characters are compared.
        auto arraySizeOf = [&](uint32_t glProgram) {
            GLint count = 0;
            api->glGetProgramiv(glProgram, GL_ACTIVE_UNIFORMS, &count);
            for (GLint i = 0; i < count; ++i)
            {
                char name[64];
                GLsizei length = 0;
                GLint size = 0;
                GLenum type = 0;
                api->glGetActiveUniform(glProgram, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
                if (std::strncmp(name, "_Offsets", 8) == 0)
                    return size;
            }
            // No uniform of that name is active. The value equals none of the sizes expected
            // below, so the comparison fails.
            return -1;
        };
        // The variant made at creation takes its array size from this capability field.
        const int32_t defaultSize = device->GetGlesCaps().adrenoUniformLimitB;
        EXPECT_EQ(arraySizeOf(program.GetGLProgram(0).name), defaultSize);

        // Key 0 is the variant the constructor made, so nothing new is compiled and the count
        // stays at 1.
        program.Bind(1, params, 0);
        EXPECT_EQ(program.GetGLProgramCount(), 1u);
        // Key 5 is new, so this Bind compiles a second GL program whose array has 5 elements and
        // makes it current.
        program.Bind(2, params, 5);
        ASSERT_EQ(program.GetGLProgramCount(), 2u);
        EXPECT_EQ(program.GetGLProgram(1).key, 5u);
        EXPECT_EQ(arraySizeOf(program.GetGLProgram(1).name), 5);
        EXPECT_EQ(api->GetBoundProgram(), program.GetGLProgram(1).name);
        // Uniform values belong to a GL program, and a newly linked one starts from zeros. Values
        // that were already sent to the first variant therefore have to be sent again.
        EXPECT_EQ(program.GetLastSubmitCount(), static_cast<int>(params.GetValueParams().size())) << "a new variant receives every value";
        program.Bind(3, params, 5);
        // The variant and the values are the same as in the Bind before, so there is nothing to
        // send.
        EXPECT_EQ(program.GetLastSubmitCount(), 0);
        program.Bind(4, params, 0);
        EXPECT_EQ(program.GetGLProgramCount(), 2u) << "switching back compiles nothing";
        // The variant with key 0 must be current again, since the draw uses whichever program GL
        // has bound.
        EXPECT_EQ(api->GetBoundProgram(), program.GetGLProgram(0).name);
    }

    // A failed compile must leave an object that can still be asked about its state and bound, not
    // one that stops the run.
    TEST_F(GlslProgramGLESTest, AProgramThatDoesNotCompileIsUnsupported)
    {
        CreateGpuProgramOutput output;
        // The name given here is the one the log message has to quote.
        output.sourceName = "Broken";
        // Compiling happens in the constructor, so the capture has to exist before the program
        // does.
        ScopedLogCapture log;
        // Only the vertex stage is wrong, as it calls a function that was never declared. The
        // fragment stage compiles, which shows that one bad stage is enough to make the whole
        // program unsupported.
        GlslGpuProgramGLES program(glestest::Blob("#ifdef VERTEX\n#version 300 es\nvoid main() { undefined(); }\n#endif\n"
                                                  "#ifdef FRAGMENT\n#version 300 es\nvoid main() {}\n#endif\n"),
                                   output);
        EXPECT_FALSE(program.IsSupported());
        EXPECT_FALSE(program.HasGLProgram());
        EXPECT_TRUE(log.Contains("Creation of internal variant of shader 'Broken' failed"));
        program.Bind(1, GpuProgramParameters(kMemGfxDevice), 0); // does nothing
    }

    // Both textures are drawn through one shader, once with the blend at each end. A swapped
    // texture unit or a flipped row gives a wrong colour in at least one quadrant.
    TEST_F(GlslProgramGLESTest, TwoTextureBlendByQuadrant)
    {
        glestest::Program& blend = MakeProgram("Tests/TestBlend2.glsl");
        ASSERT_TRUE(blend.program->IsSupported());
        // Two 2x2 textures with distinct texels (bottom row first).
        const uint32_t first[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
        // Each texel reads as alpha, blue, green, red from the high byte down, so 0xFF0000FF is
        // opaque red. The first texture is red, green, blue and yellow, this one white, magenta,
        // grey and cyan: all eight differ, so any mix-up shows.
        const uint32_t second[4] = {0xFFFFFFFFu, 0xFFFF00FFu, 0xFF808080u, 0xFFFFFF00u};
        // The size is 16 bytes, 2 by 2 texels of 4 bytes, with a single mip level.
        device->UploadTexture2D(TextureID(811), kTexDim2D, reinterpret_cast<const uint8_t*>(first), sizeof(first), 2, 2, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        device->UploadTexture2D(TextureID(812), kTexDim2D, reinterpret_cast<const uint8_t*>(second), sizeof(second), 2, 2, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        // The device knows textures by ID, while the raw GL calls below need the GL name, which
        // this record holds.
        const TexturesGLES::Texture* a = device->GetTextures().Find(TextureID(811));
        const TexturesGLES::Texture* b = device->GetTextures().Find(TextureID(812));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        for (uint32_t name : {a->name, b->name})
        {
            // Nearest filtering gives each quadrant one exact texel. Linear filtering would mix
            // neighbours, and the comparison with the source texels would fail.
            api->BindTexture(0, name, GL_TEXTURE_2D);
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        ASSERT_EQ(blend.params->GetTextureParams().size(), 2u);
        // The units reflection gave each sampler, as the program holds them.
        auto unitOf = [&](const char* sampler) {
            // If the sampler does not exist, its location is -1, the query fails and unit keeps
            // this -1.
            GLint unit = -1;
            const uint32_t glProgram = blend.program->GetGLProgram(0).name;
            api->glGetUniformiv(glProgram, api->glGetUniformLocation(glProgram, sampler), &unit);
            return unit;
        };
        // Each texture goes to the unit its sampler really reads, so the test does not depend on
        // which sampler was given unit 0.
        gles::SetTexture(*api, a->name, GL_TEXTURE_2D, unitOf("_MainTex"));
        gles::SetTexture(*api, b->name, GL_TEXTURE_2D, unitOf("_SecondTex"));

        device->SetRenderTargetsImpl(Targets({MakeColor(813, 8)}));
        // At exactly 0 and 1 the result is one of the two textures unchanged. A value in between
        // would bring in rounding, which could differ between drivers.
        for (float mix : {0.0f, 1.0f})
        {
            Apply(blend, "_Blend", &mix, 1);
            Bind(blend);
            DrawQuad(-1, -1, 1, 1);
            uint32_t got[4];
            ReadQuadrants(8, got);
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(got[q], mix == 0.0f ? first[q] : second[q]) << "blend " << mix << ", quadrant " << q;
        }
        {
            // The capture has its own scope so that it holds only the message from this one call,
            // where unit 1000 is out of range.
            ScopedLogCapture log;
            gles::SetTexture(*api, a->name, GL_TEXTURE_2D, 1000);
            EXPECT_TRUE(log.Contains("Invalid texture unit"));
        }
    }
}

namespace
{
    using glestest::DeviceFixture;

    class GlslProgramBlocksGLESTest : public DeviceFixture
    {
    };

    // Follows uniform blocks the whole way: reflection gives their size and offsets, and a
    // hand-written value stream then fills the device's copies, which are compared byte for byte.
    TEST_F(GlslProgramBlocksGLESTest, UniformBlocksBecomeConstantBuffersAtTheirBinding)
    {
        if (!device->GetGlesCaps().hasUniformBuffer)
            GTEST_SKIP() << "no uniform buffers on this context";
        // By std140, PerDraw is a vec4 of 16 bytes and a mat4 of 64, together 80. PerFrame is a
        // vec4 and a float, 20 bytes, which rounds up to 32. All members are used in main, so the
        // driver keeps both blocks active.
        const std::string source =
            "#ifdef VERTEX\n#version 300 es\n"
            "layout(std140) uniform PerDraw { highp vec4 _Offset; highp mat4 _Model; };\n"
            "layout(std140) uniform PerFrame { highp vec4 _Time; highp float _Exposure; };\n"
            "in highp vec4 in_POSITION0;\n"
            "void main() { gl_Position = _Model * in_POSITION0 + _Offset + _Time * _Exposure; }\n#endif\n"
            "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform highp vec4 _Color;\n"
            "out highp vec4 o_Color;\nvoid main() { o_Color = _Color; }\n#endif\n";
        CreateGpuProgramOutput output;
        GlslGpuProgramGLES program(glestest::Blob(source), output);
        ASSERT_TRUE(program.IsSupported());
        const GpuProgramParameters& params = *output.GetParams();
        const uint32_t glProgram = program.GetGLProgram(0).name;

        // Each block sits at the position of the binding GL reports for it.
        const auto& buffers = params.GetConstantBuffers();
        // The binding is used below as an index into this list, which needs exactly one entry for
        // each of the two blocks.
        ASSERT_EQ(buffers.size(), 2u);
        struct Block
        {
            const char* name;
            int32_t size; // std140, rounded to 16
            std::vector<std::pair<const char*, int32_t>> members; // name, offset
        };
        const Block blocks[] = {{"PerDraw", 80, {{"_Offset", 0}, {"_Model", 16}}}, {"PerFrame", 32, {{"_Time", 0}, {"_Exposure", 16}}}};
        for (const Block& block : blocks)
        {
            const GLuint index = api->glGetUniformBlockIndex(glProgram, block.name);
            ASSERT_NE(index, GL_INVALID_INDEX) << block.name;
            GLint binding = -1;
            api->glGetActiveUniformBlockiv(glProgram, index, GL_UNIFORM_BLOCK_BINDING, &binding);
            ASSERT_GE(binding, 0);
            // The binding comes from the driver, so its range is checked before it is used as an
            // index.
            ASSERT_LT(static_cast<size_t>(binding), buffers.size());
            const GpuProgramParameters::ConstantBuffer& cb = buffers[static_cast<size_t>(binding)];
            EXPECT_EQ(cb.bindIndex, binding) << block.name;
            EXPECT_EQ(cb.size, block.size) << block.name;
            ASSERT_EQ(cb.valueParams.size(), block.members.size()) << block.name;
            // The order of members is up to the driver, so their offsets are collected first and
            // then searched. Inside a block, index is a byte offset.
            std::vector<int32_t> offsets;
            for (const auto& value : cb.valueParams)
                offsets.push_back(value.index);
            for (const auto& member : block.members)
                EXPECT_NE(std::find(offsets.begin(), offsets.end(), member.second), offsets.end()) << block.name << "." << member.first;
        }
        // The bindings differ, and the plain uniform stays outside the blocks.
        EXPECT_NE(buffers[0].bindIndex, buffers[1].bindIndex);
        ASSERT_EQ(params.GetValueParams().size(), 1u);
        // For a uniform outside the blocks, index is the GL location and not an offset.
        EXPECT_EQ(params.GetValueParams()[0].index, api->glGetUniformLocation(glProgram, "_Color"));

        // A value stream: each block's members go into the device's copy of
        // that block at their offsets; the stream is read to its end.
        std::vector<uint32_t> words;
        // Appends the bits of each float unchanged as a 32-bit word, which is the unit the stream
        // is built from here.
        auto push = [&](const float* data, size_t n) {
            for (size_t i = 0; i < n; ++i)
            {
                uint32_t w;
                std::memcpy(&w, &data[i], 4);
                words.push_back(w);
            }
        };
        // All numbers in the stream are different, so a value written to the wrong offset or block
        // cannot compare equal.
        const float offset[4] = {1, 2, 3, 4}, time[4] = {5, 6, 7, 8}, exposure[1] = {9};
        float model[16];
        for (int i = 0; i < 16; ++i)
            model[i] = 10.0f + static_cast<float>(i);
        words.push_back(0xFFFFu); // no plain values
        // The stream has one list for each constant buffer, in the order of the parameters, since
        // the lists themselves carry no block name.
        for (const GpuProgramParameters::ConstantBuffer& cb : buffers)
        {
            for (size_t i = 0; i < cb.valueParams.size(); ++i)
            {
                const GpuProgramParameters::ValueParameter& v = cb.valueParams[i];
                // The header word has the element count in its upper half and the position in
                // valueParams in its lower half. For the second member that is 0x00010001,
                // followed by the data.
                words.push_back((1u << 16) | static_cast<uint32_t>(i));
                // The shape tells the members apart: only _Model has 4 rows and only _Exposure has
                // 1 column. The two vec4 members are told apart by the size of their block.
                if (v.rows == 4)
                    push(model, 16);
                else if (v.columns == 1)
                    push(exposure, 1);
                else
                    push(cb.size == 80 ? offset : time, 4);
            }
            // This word ends the list of one block. It is needed after each block, or the reader
            // would take the next block's values as part of this one.
            words.push_back(0xFFFFu);
        }
        words.push_back(0);           // textures
        words.push_back(0xFFFFFFFFu); // buffers
        words.push_back(0);           // samplers
        words.push_back(0);           // bindings
        ConstantBuffersGLES constantBuffers(*GetBufferManagerGLES());
        const uint8_t* stream = reinterpret_cast<const uint8_t*>(words.data());
        // The call returns where it stopped reading. Equality with the end of the words shows that
        // each section was read at its right length.
        EXPECT_EQ(program.ApplyGpuProgramGLES(1, params, stream, &constantBuffers, true), stream + words.size() * 4);
        ASSERT_EQ(constantBuffers.GetCount(), 2u);
        for (const GpuProgramParameters::ConstantBuffer& cb : buffers)
        {
            // The copy is found by the key of the reflected block, because its position here need
            // not match its position in the parameters.
            const int32_t index = constantBuffers.FindCB(cb.GetKey());
            ASSERT_GE(index, 0);
            EXPECT_EQ(constantBuffers.GetBindingPoint(index), cb.bindIndex);
            // The copy is read as floats, so byte offset 16 is element 4. That is where _Model
            // starts in the larger block and where _Exposure sits in the smaller one.
            const float* shadow = reinterpret_cast<const float*>(constantBuffers.GetShadow(index));
            if (cb.size == 80)
            {
                EXPECT_EQ(std::memcmp(shadow, offset, 16), 0) << "_Offset";
                EXPECT_EQ(std::memcmp(shadow + 4, model, 64), 0) << "_Model";
            }
            else
            {
                EXPECT_EQ(std::memcmp(shadow, time, 16), 0) << "_Time";
                EXPECT_EQ(shadow[4], 9.0f) << "_Exposure";
            }
        }
        // Emptied here, while the fixture's device and the buffer manager it was built on still
        // exist.
        constantBuffers.Clear();
    }
}

namespace glslprogramglestests
{
    // Items is declared before Other but has the higher binding, so declaration order and binding
    // order differ. Items_counter matches a block by name, Loose_counter matches none, and both
    // share counter binding 0. Each resource is used in main, as an unused one may not be reported
    // as active.
    const char kStorageShader[] = "#ifdef VERTEX\n#version 310 es\nin highp vec4 in_POSITION0;\n"
                                  "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                                  "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
                                  "layout(binding = 2, rgba8) uniform highp writeonly image2D _Target;\n"
                                  "layout(std430, binding = 3) buffer Items { uint values[]; };\n"
                                  "layout(std430, binding = 1) buffer Other { uint others[]; };\n"
                                  "layout(binding = 0, offset = 4) uniform atomic_uint Items_counter;\n"
                                  "layout(binding = 0, offset = 8) uniform atomic_uint Loose_counter;\n"
                                  "out highp vec4 o_Color;\n"
                                  "void main() {\n"
                                  "  uint n = atomicCounterIncrement(Items_counter);\n"
                                  "  others[0] = atomicCounterIncrement(Loose_counter);\n"
                                  "  values[n] = 1u;\n"
                                  "  imageStore(_Target, ivec2(0), vec4(1.0));\n"
                                  "  o_Color = vec4(1.0);\n}\n#endif\n";

    class GlslProgramStorageGLESTest : public glestest::DeviceFixture
    {
    protected:
        // The shader is written for version 310, so this fixture asks for a higher device level.
        GfxDeviceLevelGL Level() const override { return kGfxLevelES32; }
    };

    // The first half checks what reflection finds. The second half sends a stream that names a
    // real compute buffer and asks the driver what is bound.
    TEST_F(GlslProgramStorageGLESTest, ImagesCountersAndStorageBlocksAreReflectedAndBuffersBind)
    {
        if ((device->GetGlesCaps().engine.shaderCapsMask & 0x4000u) == 0)
            GTEST_SKIP() << "no compute resources on this context";
        CreateGpuProgramOutput output;
        GlslGpuProgramGLES program(glestest::Blob(kStorageShader), output);
        ASSERT_TRUE(program.IsSupported());
        const GpuProgramParameters& params = *output.GetParams();

        ASSERT_EQ(params.GetImageParams().size(), 1u);
        EXPECT_EQ(params.GetImageParams()[0].name, glestest::InternedName("_Target"));
        EXPECT_EQ(params.GetImageParams()[0].index, 2);
        // The two counters share binding 0, so they count as one counter buffer.
        ASSERT_EQ(params.GetAtomicCounterBuffers().size(), 1u);
        EXPECT_EQ(params.GetAtomicCounterBuffers()[0].index, 0);
        // Storage blocks in binding order, Items with its counter; the
        // counter without a block is a buffer of its own.
        const auto& buffers = params.GetBufferParams();
        ASSERT_EQ(buffers.size(), 3u);
        // In these rows -1 means absent. Other has no counter, Loose has a counter but no storage
        // binding, and Items has both: storage at 3, counter at binding 0 and offset 4.
        const struct
        {
            const char* name;
            int32_t index, counterBinding, counterOffset;
        } expected[] = {{"Other", 1, -1, -1}, {"Items", 3, 0, 4}, {"Loose", -1, 0, 8}};
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(buffers[i].name, glestest::InternedName(expected[i].name));
            EXPECT_EQ(buffers[i].index, expected[i].index);
            EXPECT_EQ(buffers[i].extra0, expected[i].counterBinding);
            EXPECT_EQ(buffers[i].extra1, expected[i].counterOffset);
        }

        // A stream naming a compute buffer for Items binds its storage at
        // binding 3 when the program is applied.
        GfxBufferDesc desc;
        // 64 bytes at a stride of 4 make 16 elements, matching the uint array in the shader.
        desc.size = 64;
        desc.stride = 4;
        desc.target = GfxBufferTarget(0x10); // structured
        // The stream refers to the buffer by this ID, so it has to be in the description before
        // the buffer is allocated.
        desc.computeBufferID = device->CreateComputeBufferID();
        GfxBuffer* items = device->AllocateBufferInternal(desc);
        std::vector<uint8_t> zeros(64, 0);
        device->InitializeBufferInternal(items, zeros.data(), kGfxUpdateBufferConsumeNow);
        // The first word ends the plain values, and one more follows for each constant buffer.
        // Taking that number from the parameters keeps the stream in step with reflection.
        std::vector<uint32_t> words(1, 0xFFFFu);
        words.insert(words.end(), params.GetConstantBuffers().size(), 0xFFFFu);
        // In order: no textures, then the pair of buffer parameter 1, which is Items, and the
        // compute buffer's ID, then the end of the buffer list, no samplers and no bindings.
        for (uint32_t word : {0u, 1u, static_cast<uint32_t>(desc.computeBufferID), 0xFFFFFFFFu, 0u, 0u})
            words.push_back(word);
        // The slots that are not filled stay null. One GLSL program holds the vertex and the
        // fragment stage together, so the vertex slot alone is set.
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* stageParams[kShaderTypeCount] = {};
        const uint8_t* streams[kShaderTypeCount] = {};
        programs[kShaderVertex] = &program;
        stageParams[kShaderVertex] = &params;
        streams[kShaderVertex] = reinterpret_cast<const uint8_t*>(words.data());
        device->SetShadersThreadable(programs, stageParams, streams);
        GLint bound = 0;
        // The driver itself is asked for the buffer at storage binding 3, so a binding noted only
        // in the device's own state would not pass.
        api->glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 3, &bound);
        const DataBufferGLES* data = static_cast<BufferGLES*>(items)->GetDataBuffer();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(bound), data->GetBuffer());
        // The program is a local object and the buffer is deleted next, so the device has to let
        // go of both first.
        device->SetShadersThreadable(nullptr, nullptr, nullptr);
        device->DeleteBuffer(items);
    }
}

namespace
{
    class VertexStateGLESTest : public glestest::DeviceFixture
    {
    };

    // Attributes are numbered by counting the set bits of the mask, not by channel. Channels 0, 3,
    // 4 and 5 become attributes 0, 1, 2 and 3.
    TEST_F(VertexStateGLESTest, SetBitsOfTheChannelMaskTakeConsecutiveAttributes)
    {
        GfxBufferDesc desc;
        desc.target = kGfxBufferTargetVertex;
        // 96 bytes hold 4 vertices at the first stride of 24, and 12 at the stride of 8 used for
        // the second buffer.
        desc.size = 96;
        desc.stride = 24;
        GfxBuffer* first = device->AllocateBufferInternal(desc);
        // No data is given, because the test looks only at the vertex state and draws nothing.
        device->InitializeBufferInternal(first, nullptr, GfxUpdateBufferFlags(0));
        desc.stride = 8;
        GfxBuffer* second = device->AllocateBufferInternal(desc);
        device->InitializeBufferInternal(second, nullptr, GfxUpdateBufferFlags(0));
        ASSERT_TRUE(first != nullptr && second != nullptr);

        // Channel records: stream, offset, format (0: float), dimension.
        alignas(4) uint8_t records[14 * 4] = {};
        // Writes the record of one channel, 4 bytes at channel * 4. The format byte at offset 2 is
        // left at zero, which stands for float.
        auto set = [&](int channel, uint8_t stream, uint8_t offset, uint8_t dimension) {
            records[channel * 4 + 0] = stream;
            records[channel * 4 + 1] = offset;
            records[channel * 4 + 3] = dimension;
        };
        set(0, 0, 0, 2);  // position: stream 0
        set(3, 0, 8, 4);  // colour: stream 0 at 8
        set(4, 1, 0, 2);  // first texture coordinates: stream 1
        set(5, 2, 0, 2);  // a stream the draw does not have
        // The bytes are read in place as the engine's type, so this depends on its layout being
        // one record of 4 bytes per channel.
        const VertexChannelsInfo& channels = reinterpret_cast<const VertexChannelsInfo&>(records);
        GfxBuffer* streams[2] = {first, second};

        // Turns on attribute 6, which the mask below does not reach, as if an earlier draw had
        // left it on. It comes before the recorder so that this call is not in the log.
        api->SetVertexArrayAttrib(6, static_cast<BufferGLES*>(first)->GetDataBuffer()->GetBuffer(), 0, 2, 24, nullptr);
        GLCallRecorder recorder(*api);
        // Logging keeps the arguments of each call, which the address check further down reads
        // back.
        recorder.SetLogging(true);
        gles::SetVertexStateGLES(*api, (1u << 0) | (1u << 3) | (1u << 4) | (1u << 5), channels, streams, nullptr, 2, 2);
        struct Expect
        {
            int attribute;
            GfxBuffer* buffer;
            uint32_t stride;
        };
        // Attributes 0 and 1 share the first buffer and its stride of 24, while attribute 2 comes
        // from the second stream with a stride of 8.
        for (const Expect& e : {Expect{0, first, 24}, Expect{1, first, 24}, Expect{2, second, 8}})
        {
            uint32_t buffer = 0, stride = 0;
            ASSERT_TRUE(api->GetVertexAttrib(e.attribute, &buffer, &stride)) << e.attribute;
            EXPECT_EQ(buffer, static_cast<BufferGLES*>(e.buffer)->GetDataBuffer()->GetBuffer()) << e.attribute;
            EXPECT_EQ(stride, e.stride) << e.attribute;
        }
        const uint32_t enabled = api->GetEnabledVertexAttribs();
        EXPECT_EQ(enabled & 0x7u, 0x7u);
        EXPECT_EQ(enabled & (1u << 3), 0u) << "the channel without a stream took attribute 3 and left it unset";
        EXPECT_EQ(enabled & (1u << 6), 0u) << "attributes not set are disabled";
        // The first vertex offsets each address by its stream's stride.
        bool sawColour = false;
        // Argument 0 is the attribute and argument 5 the address. Colour is attribute 1, and with
        // first vertex 2 its address is 2 * 24 + 8, which is 56.
        for (const GLCallRecorder::Call& call : recorder.CallsOf(gles::Entry::glVertexAttribPointer))
            if (call.Uint(0) == 1)
            {
                sawColour = true;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(call.Pointer(5)), 24u * 2 + 8);
            }
        // Without this, a run that never set attribute 1 would pass the loop without comparing
        // anything.
        EXPECT_TRUE(sawColour);
        GLint bound = 0;
        // The checks above read the state kept by the API wrapper. This one asks the driver, so
        // the two are known to agree.
        api->glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), static_cast<BufferGLES*>(second)->GetDataBuffer()->GetBuffer());
        // Attributes are switched off before their buffers are deleted, so no enabled attribute is
        // left pointing at a buffer that is gone.
        for (int i = 0; i < 3; ++i)
            api->DisableVertexArrayAttrib(i);
        device->DeleteBuffer(first);
        device->DeleteBuffer(second);
    }
}
} // namespace GlslProgramGLESTestsFile
