/*
 * Checks how engine indices for topologies, blend modes, pixel formats, vertex formats and texture
 * targets become OpenGL ES enums, and how blend and stencil states are built from them. The
 * functions in gl are called directly, while TranslateGLES must first be given a capability record
 * through Init, because its answers change with the context. The records are filled by hand and no
 * test here makes a context current, so the expectations do not depend on a driver. Several tests
 * call Init again on one object, which therefore has to replace the earlier answers completely.
 * Indices are written as plain numbers, so an entry inserted or moved in a table shows up as a
 * failure.
 */
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

#include <gtest/gtest.h>

namespace
{
    // A capable ES 3 context. The flags are set one by one because the level alone does not stand
    // for them; tests switch single flags afterwards to see which table entries follow.
    GraphicsCapsGLES ES3Caps()
    {
        GraphicsCapsGLES caps;
        caps.level = kGfxLevelES3;
        caps.hasTextureStorage = true;
        caps.hasTextureSwizzle = true;
        caps.hasTextureRG = true;
        caps.hasDepth24 = true;
        caps.hasPackedDepthStencil = true;
        caps.hasReadDrawFramebuffer = true;
        return caps;
    }

    // The bare ES 2 case: everything but the level keeps its default, so the translator has to
    // fall back to unsized formats and extension enums.
    GraphicsCapsGLES ES2Caps()
    {
        GraphicsCapsGLES caps;
        caps.level = kGfxLevelES2;
        return caps;
    }

    // GL_POINTS has the value 0, so an empty table entry for quads, index 2, would silently draw
    // points. ES has no quad primitive, and the expected answer is triangles.
    TEST(TranslateGLESTest, QuadsAreDrawnAsTrianglesNeverAsPoints)
    {
        EXPECT_EQ(gl::GetTopology(2), static_cast<uint32_t>(GL_TRIANGLES));
        const uint32_t expected[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_LINES, GL_LINE_STRIP, GL_POINTS};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(gl::GetTopology(i), expected[i]) << i;
        // Indices just outside 0..5 give 0 instead of reading past the table. That is the same
        // value as GL_POINTS at index 5, so the result alone does not tell a caller that the index
        // was bad.
        EXPECT_EQ(gl::GetTopology(6), 0u);
        EXPECT_EQ(gl::GetTopology(-1), 0u);
    }

    // The first argument is the engine's filter mode: 0 nearest, 1 bilinear, 2 trilinear. The
    // second says whether the texture has mips. A mipmapping filter on a texture without its mip
    // chain can make it incomplete in GL, so mode 2 has to drop to GL_LINEAR there.
    TEST(TranslateGLESTest, TrilinearWithoutMipsFiltersLinearly)
    {
        EXPECT_EQ(gl::GetFilterMin(2, false), static_cast<uint32_t>(GL_LINEAR));
        EXPECT_EQ(gl::GetFilterMin(2, true), static_cast<uint32_t>(GL_LINEAR_MIPMAP_LINEAR));
        EXPECT_EQ(gl::GetFilterMin(0, false), static_cast<uint32_t>(GL_NEAREST));
        // Bilinear filters inside one level and picks the nearest level; only mode 2 blends
        // between two levels.
        EXPECT_EQ(gl::GetFilterMin(1, true), static_cast<uint32_t>(GL_LINEAR_MIPMAP_NEAREST));
        EXPECT_EQ(gl::GetFilterMin(0, true), static_cast<uint32_t>(GL_NEAREST_MIPMAP_NEAREST));
        // External textures have no mips and GL accepts only nearest or linear for them, so this
        // variant takes no mip argument.
        EXPECT_EQ(gl::GetFilterMinExternal(2), static_cast<uint32_t>(GL_LINEAR));
        EXPECT_EQ(gl::GetFilterMag(2), static_cast<uint32_t>(GL_LINEAR));
        EXPECT_EQ(gl::GetFilterMag(0), static_cast<uint32_t>(GL_NEAREST));
    }

    // Samples entries from each table, with the ends and the first index past them where a shift
    // would show. These indices come from engine state, so the order of a table is part of its
    // contract.
    TEST(TranslateGLESTest, FixedTablesKeepTheirOrder)
    {
        EXPECT_EQ(gl::GetBlendFactor(6), static_cast<uint32_t>(GL_ONE_MINUS_SRC_COLOR));
        EXPECT_EQ(gl::GetBlendFactor(10), static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
        // Index 10 is the last blend factor; 11 is one past it and gives 0.
        EXPECT_EQ(gl::GetBlendFactor(11), 0u);
        EXPECT_EQ(gl::GetBlendEquation(3), static_cast<uint32_t>(GL_MIN));
        EXPECT_EQ(gl::GetBlendEquation(10), static_cast<uint32_t>(GL_INVERT));
        EXPECT_EQ(gl::GetBlendEquation(20), 0x150Du); // OR_INVERTED
        // Three groups share one index range: the ordinary equations, then logic operations up to
        // 20, then the 15 advanced equations from 21 to 35. Adding an entry to an earlier group
        // would move the later ones.
        EXPECT_EQ(gl::GetBlendEquation(21), static_cast<uint32_t>(GL_MULTIPLY_KHR));
        EXPECT_EQ(gl::GetBlendEquation(35), static_cast<uint32_t>(GL_HSL_LUMINOSITY_KHR));
        EXPECT_EQ(gl::GetBlendEquation(36), 0u);
        // Both 0, the disabled comparison, and 8 give GL_ALWAYS, so a state that was never set
        // lets everything through instead of passing GL an invalid enum.
        EXPECT_EQ(gl::GetCompareFunction(0), static_cast<uint32_t>(GL_ALWAYS));
        EXPECT_EQ(gl::GetCompareFunction(4), static_cast<uint32_t>(GL_LEQUAL));
        EXPECT_EQ(gl::GetCompareFunction(8), static_cast<uint32_t>(GL_ALWAYS));
        EXPECT_EQ(gl::GetStencilOperation(7), static_cast<uint32_t>(GL_DECR_WRAP));
        EXPECT_EQ(gl::GetWrap(3), 0x8743u);
        EXPECT_EQ(gl::GetShaderStage(gl::kFragmentShaderStage), static_cast<uint32_t>(GL_FRAGMENT_SHADER));
        EXPECT_EQ(gl::GetBufferTarget(gl::kAtomicCounterBuffer), static_cast<uint32_t>(GL_ATOMIC_COUNTER_BUFFER));
        EXPECT_EQ(gl::GetEnable(gl::kScissorTest), static_cast<uint32_t>(GL_SCISSOR_TEST));
        EXPECT_EQ(gl::GetEnable(gl::kDepthClamp), 0x864Fu);
        EXPECT_EQ(gl::GetFramebufferType(gl::kDepthStencil), static_cast<uint32_t>(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
        EXPECT_EQ(gl::GetFramebufferRead(gl::kReadKeep), 0u);
        EXPECT_EQ(gl::GetFramebufferRead(gl::kReadColor7), static_cast<uint32_t>(GL_COLOR_ATTACHMENT7));
        EXPECT_EQ(gl::GetMemoryBarrierBits(gl::kBarrierShaderStorage), static_cast<uint32_t>(GL_SHADER_STORAGE_BARRIER_BIT));
        EXPECT_EQ(gl::GetSwizzle(5), static_cast<uint32_t>(GL_ONE));
        EXPECT_EQ(gl::GetSRGBDecode(0), static_cast<uint32_t>(GL_SKIP_DECODE_EXT));
    }

    // Format 4 is initialised three ways. The two ES 2 calls differ only in Init's second
    // argument, so the change in external format comes from that argument alone.
    TEST(TranslateGLESTest, SRGBFormatsAtES2DependOnStorageAndReadWrite)
    {
        TranslateGLES translate;
        translate.Init(ES2Caps(), false, kGfxLevelES2);
        EXPECT_EQ(translate.GetFormatDesc(4).internalFormat, static_cast<uint32_t>(GL_SRGB_ALPHA_EXT));
        EXPECT_EQ(translate.GetFormatDesc(4).externalFormat, static_cast<uint32_t>(GL_RGBA));
        translate.Init(ES2Caps(), true, kGfxLevelES2);
        // ES 2 has no sized sRGB format here, and the external format now equals the internal one,
        // as ES 2 texture uploads require.
        EXPECT_EQ(translate.GetFormatDesc(4).externalFormat, static_cast<uint32_t>(GL_SRGB_ALPHA_EXT));
        EXPECT_EQ(translate.GetFormatDesc(3).internalFormat, static_cast<uint32_t>(GL_SRGB_EXT));

        translate.Init(ES3Caps(), true, kGfxLevelES3);
        EXPECT_EQ(translate.GetFormatDesc(4).internalFormat, static_cast<uint32_t>(GL_SRGB8_ALPHA8));
        EXPECT_EQ(translate.GetFormatDesc(4).externalFormat, static_cast<uint32_t>(GL_RGBA));
        // A sized internal format is what immutable storage needs, and ES3Caps reports texture
        // storage, so the flag is set. Comparing for equality also proves that no other flag is.
        EXPECT_EQ(translate.GetFormatDesc(4).flags, static_cast<uint32_t>(TranslateGLES::kFormatImmutableStorage));
    }

    // Reads the same format indices under several capability records. The order of the Init calls
    // matters: each block of expectations belongs to the Init just above it, and caps carries its
    // changes forward unless a flag is put back.
    TEST(TranslateGLESTest, CapabilityDependentCells)
    {
        TranslateGLES translate;
        translate.Init(ES2Caps(), false, kGfxLevelES2);
        EXPECT_EQ(translate.GetFormatDesc(5).internalFormat, static_cast<uint32_t>(GL_LUMINANCE));
        EXPECT_EQ(translate.GetFormatDesc(5).externalFormat, static_cast<uint32_t>(GL_LUMINANCE));
        EXPECT_EQ(translate.GetFormatDesc(54).internalFormat, static_cast<uint32_t>(GL_ALPHA));
        // The half-float type has a different enum value in the ES 2 extension than in ES 3 core,
        // so the two cannot be swapped.
        EXPECT_EQ(translate.GetFormatDesc(48).type, static_cast<uint32_t>(GL_HALF_FLOAT_OES));
        EXPECT_EQ(translate.GetFormatDesc(48).internalFormat, static_cast<uint32_t>(GL_RGBA));
        EXPECT_EQ(translate.GetFormatDesc(49).internalFormat, static_cast<uint32_t>(GL_RED));
        EXPECT_EQ(translate.GetFormatDesc(59).internalFormat, static_cast<uint32_t>(GL_BGRA_EXT));
        EXPECT_EQ(translate.GetFormatDesc(59).externalFormat, static_cast<uint32_t>(GL_BGRA_EXT));
        // Without 24-bit depth the format drops to 16 bits, and the type drops with it to match.
        EXPECT_EQ(translate.GetFormatDesc(91).internalFormat, static_cast<uint32_t>(GL_DEPTH_COMPONENT16));
        EXPECT_EQ(translate.GetFormatDesc(91).type, static_cast<uint32_t>(GL_UNSIGNED_SHORT));
        // Without packed depth-stencil, format 92 carries depth only. With ES3Caps below it
        // becomes GL_DEPTH24_STENCIL8 with the packed 24_8 type.
        EXPECT_EQ(translate.GetFormatDesc(92).externalFormat, static_cast<uint32_t>(GL_DEPTH_COMPONENT));
        EXPECT_EQ(translate.GetFormatDesc(118).internalFormat, static_cast<uint32_t>(GL_ETC1_RGB8_OES));
        EXPECT_EQ(translate.GetFormatDesc(8).flags, 0u);
        // ES 2 has one framebuffer binding point, so a request for the read framebuffer must
        // resolve to GL_FRAMEBUFFER; the separate target would be an invalid enum there.
        EXPECT_EQ(translate.FramebufferTarget(gl::kReadFramebuffer), static_cast<uint32_t>(GL_FRAMEBUFFER));

        GraphicsCapsGLES caps = ES3Caps();
        translate.Init(caps, true, kGfxLevelES3);
        EXPECT_EQ(translate.GetFormatDesc(5).internalFormat, static_cast<uint32_t>(GL_R8));
        EXPECT_EQ(translate.GetFormatDesc(54).internalFormat, static_cast<uint32_t>(GL_R8));
        EXPECT_EQ(translate.GetFormatDesc(48).type, static_cast<uint32_t>(GL_HALF_FLOAT));
        // BGRA is stored as RGBA here, which leaves the channel order to be put right by the
        // texture's swizzle; TexturesGLES::ApplySwizzle does that when hasTextureSwizzle is set.
        EXPECT_EQ(translate.GetFormatDesc(59).internalFormat, static_cast<uint32_t>(GL_RGBA8));
        EXPECT_EQ(translate.GetFormatDesc(59).externalFormat, static_cast<uint32_t>(GL_RGBA));
        EXPECT_EQ(translate.GetFormatDesc(92).internalFormat, static_cast<uint32_t>(GL_DEPTH24_STENCIL8));
        EXPECT_EQ(translate.GetFormatDesc(92).type, static_cast<uint32_t>(GL_UNSIGNED_INT_24_8));
        // ETC2 decoders read ETC1 data, so the same format index can use the core ETC2 enum on ES
        // 3.
        EXPECT_EQ(translate.GetFormatDesc(118).internalFormat, static_cast<uint32_t>(GL_COMPRESSED_RGB8_ETC2));
        EXPECT_EQ(translate.FramebufferTarget(gl::kReadFramebuffer), static_cast<uint32_t>(GL_READ_FRAMEBUFFER));
        // A zero internal format means the context cannot store the format. UploadFormatFor relies
        // on this to move on along the fallback chain, so unusable indices must give 0 and not a
        // leftover value.
        EXPECT_EQ(translate.GetFormatDesc(0).internalFormat, 0u);
        EXPECT_EQ(translate.GetFormatDesc(0).flags, 0u);
        EXPECT_EQ(translate.GetFormatDesc(151).internalFormat, 0u);

        // Blue-first storage where the context offers it, ahead of the
        // swizzle: unsized (so not immutable), and only for linear BGRA8.
        caps.hasTextureFormatBGRA8888 = true;
        translate.Init(caps, true, kGfxLevelES3);
        EXPECT_EQ(translate.GetFormatDesc(59).internalFormat, static_cast<uint32_t>(GL_BGRA_EXT));
        EXPECT_EQ(translate.GetFormatDesc(59).externalFormat, static_cast<uint32_t>(GL_BGRA_EXT));
        // This flag makes ApplySwizzle return early. If it were missing, the channels would be
        // swapped although GL already reads them in the right order.
        EXPECT_EQ(translate.GetFormatDesc(59).flags, static_cast<uint32_t>(TranslateGLES::kFormatStoredBlueFirst));
        EXPECT_EQ(translate.GetFormatDesc(57).internalFormat, static_cast<uint32_t>(GL_SRGB8_ALPHA8));
        EXPECT_EQ(translate.GetFormatDesc(57).externalFormat, static_cast<uint32_t>(GL_RGBA));
        EXPECT_EQ(translate.GetFormatDesc(8).flags, static_cast<uint32_t>(TranslateGLES::kFormatImmutableStorage));
        // Put back so that the next Init tests the case without a swizzle and not the blue-first
        // one.
        caps.hasTextureFormatBGRA8888 = false;

        caps.hasTextureSwizzle = false;
        caps.isVivante = true;
        caps.hasNvDepthNonlinear = true;
        translate.Init(caps, true, kGfxLevelES3);
        // With neither a swizzle nor the blue-first extension flag, BGRA takes the sized BGRA
        // enum.
        EXPECT_EQ(translate.GetFormatDesc(59).internalFormat, static_cast<uint32_t>(GL_BGRA8_EXT));
        // Formats 53 and 97 have no immutable storage under this record while 102 keeps it, so the
        // flag is decided for each format and not once for the context.
        EXPECT_EQ(translate.GetFormatDesc(53).flags, 0u);
        EXPECT_EQ(translate.GetFormatDesc(97).flags, 0u);
        EXPECT_EQ(translate.GetFormatDesc(102).flags, static_cast<uint32_t>(TranslateGLES::kFormatImmutableStorage));
        EXPECT_EQ(translate.GetFormatDesc(90).internalFormat, static_cast<uint32_t>(GL_DEPTH_COMPONENT16_NONLINEAR_NV));
    }

    // Covers the flags that decide how an attribute reaches the shader: normalized to a fraction,
    // or kept as an integer.
    TEST(TranslateGLESTest, VertexFormats)
    {
        TranslateGLES translate;
        translate.Init(ES3Caps(), true, kGfxLevelES3);
        EXPECT_EQ(translate.GetVertexFormatDesc(2).flags, static_cast<uint32_t>(TranslateGLES::kVertexNormalized));
        EXPECT_EQ(translate.GetVertexFormatDesc(10).type, static_cast<uint32_t>(GL_UNSIGNED_INT));
        EXPECT_EQ(translate.GetVertexFormatDesc(10).flags, static_cast<uint32_t>(TranslateGLES::kVertexInteger));
        // An index without a vertex format is reported by a zero type.
        EXPECT_EQ(translate.GetVertexFormatDesc(12).type, 0u);
        translate.Init(ES2Caps(), false, kGfxLevelES2);
        // ES 2 shaders have no integer attributes, so format 10 must lose the integer flag that it
        // had under ES 3.
        EXPECT_EQ(translate.GetVertexFormatDesc(10).flags, 0u);
        EXPECT_EQ(translate.GetVertexFormatDesc(1).type, static_cast<uint32_t>(GL_HALF_FLOAT_OES));
    }

    // Checks both directions: from a texture dimension to its GL targets, and from a GL target or
    // sampler type back to a dimension.
    TEST(TranslateGLESTest, TextureTargetsAndDimensions)
    {
        TranslateGLES translate;
        translate.Init(ES3Caps(), true, kGfxLevelES3);
        EXPECT_EQ(translate.GetTextureTarget(2), static_cast<uint32_t>(GL_TEXTURE_2D));
        EXPECT_EQ(translate.GetTextureTarget(7), static_cast<uint32_t>(GL_TEXTURE_BUFFER));
        EXPECT_EQ(translate.GetTextureTarget(8), 0u);
        EXPECT_EQ(translate.GetTextureTargetCount(2), 1);
        // A dimension can have more than one target. Adding the external target to dimension 2
        // raises its count from 1 to 2 and puts the new target at index 1; index 2 is then past
        // the end and gives 0.
        EXPECT_TRUE(translate.AddTextureTarget(2, GL_TEXTURE_EXTERNAL_OES));
        EXPECT_EQ(translate.GetTextureTargetCount(2), 2);
        EXPECT_EQ(translate.GetTextureTarget(2, 1), static_cast<uint32_t>(GL_TEXTURE_EXTERNAL_OES));
        EXPECT_EQ(translate.GetTextureTarget(2, 2), 0u);
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_EXTERNAL_OES), 2);
        // Multisample targets share the dimension of their plain form: 2 for a 2D texture, 5 for a
        // 2D array.
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_2D_MULTISAMPLE), 2);
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_2D_MULTISAMPLE_ARRAY), 5);
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_TEXTURE_CUBE_MAP), 4);
        // Sampler types are accepted as well as targets, whatever their shadow or integer variant.
        // A type that is no sampler, such as GL_FLOAT_VEC4, gives -1, since 0 and up could be read
        // as a dimension.
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_SAMPLER_CUBE_SHADOW), 4);
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_UNSIGNED_INT_SAMPLER_BUFFER), 7);
        EXPECT_EQ(translate.GetTextureTargetDimension(GL_FLOAT_VEC4), -1);
        EXPECT_EQ(translate.ObjectType(gl::kFramebuffer), static_cast<uint32_t>(GL_FRAMEBUFFER));
        EXPECT_EQ(translate.ObjectType(gl::kBuffer), static_cast<uint32_t>(GL_BUFFER_OBJECT_EXT));
    }
}

#include "Runtime/GfxDevice/opengles/DeviceStatesGLES.h"

// Its own namespace: test files share translation units in unity builds.
namespace TranslateGLESTestsFile
{

namespace
{
    // Follows two results of the translation: the kind of equation each target uses, and the
    // single flag that says whether blending is on at all.
    TEST(DeviceStatesGLESTest, BlendKindsAndEnabling)
    {
        // The default state writes the source unchanged, with factor GL_ONE, so blending can stay
        // off.
        GfxBlendState state;
        DeviceBlendStateGLES plain = MakeDeviceBlendStateGLES(state);
        EXPECT_FALSE(plain.blendingEnabled);
        EXPECT_EQ(plain.srcBlend[0], GL_ONE);
        EXPECT_EQ(plain.blendKind[7], DeviceBlendStateGLES::kBlendPlain);

        // Alpha-to-coverage alone leaves blending off; separate per-target
        // blending turns it on.
        state.alphaToMask = true;
        EXPECT_FALSE(MakeDeviceBlendStateGLES(state).blendingEnabled);
        state.alphaToMask = false;
        state.separateMRTBlend = true;
        EXPECT_TRUE(MakeDeviceBlendStateGLES(state).blendingEnabled);
        state.separateMRTBlend = false;

        // The kind comes from the colour and alpha operations together. Target 0 has min in colour
        // only, target 1 an advanced equation in alpha only, and target 2 has one of each, which
        // gives the combined kind.
        state.renderTarget[0].blendOp = 3;       // min
        state.renderTarget[1].blendOpAlpha = 21; // multiply
        state.renderTarget[2].blendOp = 4;       // max
        state.renderTarget[2].blendOpAlpha = 35; // luminosity
        state.renderTarget[5].dstBlend = 10;     // one minus source alpha
        const DeviceBlendStateGLES mixed = MakeDeviceBlendStateGLES(state);
        EXPECT_EQ(mixed.blendKind[0], DeviceBlendStateGLES::kBlendMinMax);
        EXPECT_EQ(mixed.blendKind[1], DeviceBlendStateGLES::kBlendAdvanced);
        EXPECT_EQ(mixed.blendKind[2], DeviceBlendStateGLES::kBlendMinMaxAndAdvanced);
        // A changed factor does not affect the kind: target 5 stays plain although its destination
        // factor is translated.
        EXPECT_EQ(mixed.blendKind[5], DeviceBlendStateGLES::kBlendPlain);
        EXPECT_EQ(mixed.blendOp[0], GL_MIN);
        EXPECT_EQ(mixed.blendOpAlpha[1], GL_MULTIPLY_KHR);
        EXPECT_EQ(mixed.dstBlend[5], GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_TRUE(mixed.blendingEnabled);
        // The source state keeps the engine's index, 10, beside the translated GL enum.
        EXPECT_EQ(mixed.sourceState.renderTarget[5].dstBlend, 10);

        GfxBlendState onlyOneTarget;
        // One changed factor on target 7, with separate blending left off, must still enable
        // blending, so checking target 0 alone would not be enough.
        onlyOneTarget.renderTarget[7].srcBlend = 5;
        EXPECT_TRUE(MakeDeviceBlendStateGLES(onlyOneTarget).blendingEnabled);
    }

    // Front and back get different values, so a translation that copied one face to the other
    // would fail.
    TEST(DeviceStatesGLESTest, StencilStateIsTranslatedPerFace)
    {
        GfxStencilState state;
        state.stencilFuncFront = 3;    // equal
        state.stencilPassOpFront = 2;  // replace
        state.stencilFailOpFront = 6;  // increment wrap
        state.stencilZFailOpFront = 5; // invert
        state.stencilFuncBack = 0;     // disabled: always
        state.stencilPassOpBack = 7;
        const DeviceStencilStateGLES result = MakeDeviceStencilStateGLES(state);
        EXPECT_EQ(result.stencilFuncFront, GL_EQUAL);
        EXPECT_EQ(result.stencilPassOpFront, GL_REPLACE);
        EXPECT_EQ(result.stencilFailOpFront, GL_INCR_WRAP);
        EXPECT_EQ(result.stencilZFailOpFront, GL_INVERT);
        EXPECT_EQ(result.stencilFuncBack, GL_ALWAYS);
        EXPECT_EQ(result.stencilPassOpBack, GL_DECR_WRAP);
        // This field was never set, so it shows that the default operation is keep.
        EXPECT_EQ(result.stencilFailOpBack, GL_KEEP);
        // The untranslated index survives next to the GL enum, as it does for blend states.
        EXPECT_EQ(result.sourceState.stencilFuncFront, 3);
    }

    // Format 53 depends on the context: one red channel with immutable storage under ES3Caps, and
    // GL_LUMINANCE under the bare ES 2 record.
    TEST(TranslateGLESTest, LuminanceAndIntegerPackedFormats)
    {
        GraphicsCapsGLES caps = ES3Caps();
        TranslateGLES translate;
        translate.Init(caps, true, kGfxLevelES3);
        EXPECT_EQ(translate.GetFormatDesc(53).internalFormat, static_cast<uint32_t>(GL_R8));
        EXPECT_EQ(translate.GetFormatDesc(53).flags, static_cast<uint32_t>(TranslateGLES::kFormatImmutableStorage));
        // Integer formats need an _INTEGER external format in GL; plain GL_RGBA would make the
        // upload an invalid operation.
        EXPECT_EQ(translate.GetFormatDesc(76).externalFormat, static_cast<uint32_t>(GL_RGBA_INTEGER));
        EXPECT_EQ(translate.GetFormatDesc(79).externalFormat, static_cast<uint32_t>(GL_RGBA_INTEGER));
        translate.Init(ES2Caps(), false, kGfxLevelES2);
        EXPECT_EQ(translate.GetFormatDesc(53).internalFormat, static_cast<uint32_t>(GL_LUMINANCE));
        EXPECT_EQ(translate.GetFormatDesc(53).externalFormat, static_cast<uint32_t>(GL_LUMINANCE));
    }
}
} // namespace TranslateGLESTestsFile
