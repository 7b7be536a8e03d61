// Binding texture objects through a property sheet: the record's texture
// information and the three companion vectors ("_ST", "_TexelSize", "_HDR")
// for scaled and unscaled textures, explicit IDs, texture references and
// render-texture sub-elements, and the unbound state every form falls back
// to. On the recording device.
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderPropertySheetTextureTestsFile
{

using ZezadoDad::FastPropertyName;
using ZezadoDad::FastTexturePropertyName;

namespace
{
    // The shared property name for the fixture's bindings. Read appends the companion suffixes to
    // this same text, so a test that binds under another name cannot use Read.
    const char* const kName = "_SheetTexTestMain";

    // A copy of everything one binding stores. Because it is copied out by value, a later Set call
    // on the sheet does not alter a Bound already taken.
    struct Bound
    {
        ZezadoDad::TexEnv env;
        Vector4f st, texelSize, hdr;
    };

    // Fetches one vector property by name. A missing property records a non-fatal failure and
    // yields (-9, -9, -9, -9), which none of the tests expects, so the caller's comparison fails
    // as well.
    Vector4f StoredVector(const ShaderPropertySheet& sheet, const std::string& name)
    {
        const int offset = sheet.FindPropertyOffset(FastPropertyName(name.c_str()), kShaderPropertyVector);
        EXPECT_GE(offset, 0) << name;
        Vector4f v(-9, -9, -9, -9);
        // FindPropertyOffset answers a missing property with a negative number. Cast to uint32_t
        // that would become a huge offset, hence the guard before the read.
        if (offset >= 0)
            std::memcpy(&v, sheet.GetValueAt<Vector4f>(uint32_t(offset)), sizeof(v));
        return v;
    }

    // Needs the texture property and all three suffixed vectors to exist in the sheet. Any one
    // that is absent counts as a test failure, so call it only after a setter has run under kName.
    Bound Read(const ShaderPropertySheet& sheet)
    {
        Bound b{};
        const int offset = sheet.FindPropertyOffset(FastPropertyName(kName), kShaderPropertyTexture);
        EXPECT_GE(offset, 0);
        if (offset >= 0)
            std::memcpy(&b.env, &sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset))->texEnv, sizeof(b.env));
        b.st = StoredVector(sheet, std::string(kName) + "_ST");
        b.texelSize = StoredVector(sheet, std::string(kName) + "_TexelSize");
        b.hdr = StoredVector(sheet, std::string(kName) + "_HDR");
        return b;
    }

    // Expected decode values come from GetTextureDecodeValues itself. A comparison against them
    // shows which mode and colour space the sheet chose, not whether the decode arithmetic is
    // right.
    Vector4f Decode(int mode, TextureColorSpace space)
    {
        const TextureDecodeValues v = GetTextureDecodeValues(mode, space);
        return Vector4f(v.x, v.y, v.z, v.w);
    }

    // EXPECT_FLOAT_EQ tolerates four units in the last place. That absorbs rounding near 1, but a
    // tiny value such as 1e-7 still differs from 0.
    void ExpectVector(const Vector4f& actual, const Vector4f& expected, const char* what)
    {
        EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
        EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
        EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
        EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
    }

    // Leaves out the scale and offset on purpose: they survive an unbind, so callers check b.st
    // themselves.
    void ExpectUnbound(const Bound& b, const char* what)
    {
        EXPECT_FALSE(b.env.m_TextureID.IsValid()) << what;
        EXPECT_EQ(b.env.m_TexDim, kTexDimNone) << what;
        EXPECT_EQ(b.env.m_Multisampled, 0) << what;
        EXPECT_EQ(b.env.m_VRUsage, 0) << what;
        ExpectVector(b.texelSize, Vector4f(1, 1, 1, 1), what);
        ExpectVector(b.hdr, Decode(0, kTexColorSpaceLinear), what);
    }

    // A device that pads non-power-of-two textures with mips, so a 3 x 5
    // texture has a 4 x 8 main texture and a separate unscaled one.
    class SheetTextureTest : public RenderTextureTest
    {
    protected:
        void SetUp() override
        {
            // The active colour space is global state. It is saved before being overwritten so
            // that TearDown can put it back for tests that run later, including when a test
            // changes it again.
            RenderTextureTest::SetUp();
            FloatToHalfConverter::InitializePrecomputeTables();
            m_ColorSpace = GetActiveColorSpace();
            SetActiveColorSpace(kGammaColorSpace);
            StartDevice([](GraphicsCaps& caps) { caps.npotSupport = 1; });
        }
        void TearDown() override
        {
            // The fixture owns every texture made by NewPaddedTexture, so tests must not destroy
            // them. They go before the base fixture is torn down.
            for (Texture2D* t : m_Owned)
                DestroySingleObject(t);
            SetActiveColorSpace(m_ColorSpace);
            RenderTextureTest::TearDown();
        }
        // An uploaded 3 x 5 texture with a mip chain (4 x 8 on the GPU).
        Texture2D* NewPaddedTexture()
        {
            Texture2D* t = Object::Produce<Texture2D>();
            m_Owned.push_back(t);
            t->Reset();
            // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in
            // functions returning void. A failed initialisation is therefore reported and the
            // helper carries on.
            EXPECT_TRUE(t->InitTexture(3, 5, kTexFormatRGBA32, kTextureCreationMipChain));
            t->Apply(false, false);
            return t;
        }

        // One sheet per test, since gtest builds a new fixture for each TEST_F. Within a test it
        // keeps its state between bindings, which the rebinding and unbinding tests depend on.
        ShaderPropertySheet m_Sheet{kMemShader};
        FastTexturePropertyName m_Name{FastPropertyName(kName)};
        std::vector<Texture2D*> m_Owned;
        int m_ColorSpace = 0;
    };
}

TEST_F(SheetTextureTest, ScaledAndUnscaledFormsPickTheirTextureAndSize)
{
    Texture2D* texture = NewPaddedTexture();
    // The expected vectors below rest on this padding: 3 rounds up to 4 and 5 to 8, the next
    // powers of two.
    ASSERT_EQ(texture->GetGPUWidth(), 4);
    ASSERT_EQ(texture->GetGPUHeight(), 8);
    ASSERT_NE(texture->GetUnscaledTextureID(), texture->GetTextureID()) << "the fixture must give two textures";
    // An arbitrary ID that belongs to neither of the texture's two textures, so finding it in the
    // record would show that the explicit ID had been stored.
    const TextureID explicitID(4242);

    struct Case
    {
        const char* what;
        // The sheet is a parameter instead of a capture, so that the loop can hand each case a new
        // one.
        std::function<void(ShaderPropertySheet&, const FastTexturePropertyName&)> set;
        TextureID id;
        Vector4f texelSize;
        Vector4f st;
    };
    // Scale (1, 1) and offset (0, 0). The unscaled case passes values just beside these, such as
    // 0.9999995 and 1e-7, and still expects the exact identity; 1e-7 would not compare equal to 0,
    // so the sheet has to snap them.
    const Vector4f identity(1, 1, 0, 0);
    // The texel size holds two reciprocals followed by width and height. The reciprocals are those
    // of the padded size in every case, 1/4 = 0.25 and 1/8 = 0.125. Only the last two change: 4
    // and 8 for the scaled texture, 3 and 5 for the unscaled one, where x is therefore not 1/z.
    const Case cases[] = {
        { "SetTexture", [&](ShaderPropertySheet& s, const FastTexturePropertyName& n) { s.SetTexture(n, texture); }, texture->GetTextureID(),
          Vector4f(0.25f, 0.125f, 4, 8), identity },
        // An explicit ID is replaced by the unscaled texture: the flag wins.
        { "SetTextureWithExplicitID", [&](ShaderPropertySheet& s, const FastTexturePropertyName& n) { s.SetTextureWithExplicitID(n, texture, explicitID); },
          texture->GetUnscaledTextureID(), Vector4f(0.25f, 0.125f, 3, 5), identity },
        { "SetTextureWithPlacement",
          [&](ShaderPropertySheet& s, const FastTexturePropertyName& n) { s.SetTextureWithPlacement(n, texture, Vector2f(2, 3), Vector2f(0.5f, 0.25f)); },
          texture->GetTextureID(), Vector4f(0.25f, 0.125f, 4, 8), Vector4f(2, 3, 0.5f, 0.25f) },
        { "SetTextureUnscaled",
          [&](ShaderPropertySheet& s, const FastTexturePropertyName& n) { s.SetTextureUnscaled(n, texture, Vector2f(1.0000005f, 0.9999995f), Vector2f(1e-7f, -1e-7f)); },
          texture->GetUnscaledTextureID(), Vector4f(0.25f, 0.125f, 3, 5), identity },
    };
    for (const Case& c : cases)
    {
        // With a new sheet for each case, a vector that a setter fails to write cannot be hidden
        // by one left from the case before.
        ShaderPropertySheet sheet(kMemShader);
        c.set(sheet, m_Name);
        const Bound b = Read(sheet);
        EXPECT_EQ(b.env.m_TextureID, c.id) << c.what;
        EXPECT_EQ(b.env.m_TexDim, kTexDim2D) << c.what;
        ExpectVector(b.texelSize, c.texelSize, c.what);
        ExpectVector(b.st, c.st, c.what);
        ExpectVector(b.hdr, Decode(0, kTexColorSpaceLinear), c.what);
    }
}

TEST_F(SheetTextureTest, HDRDecodeFollowsUsageModeAndStoredSpaceOnlyInALinearProject)
{
    Texture2D* texture = NewPaddedTexture();
    struct Case
    {
        int projectSpace;
        TextureUsageMode mode;
        TextureColorSpace stored;
        Vector4f expected;
    };
    // The first and third rows differ only in the project's colour space, which isolates the gamma
    // rule. The last row spells its vector out instead of calling Decode, so it also pins actual
    // numbers.
    const Case cases[] = {
        { kLinearColorSpace, TextureUsageMode(2), kTexColorSpaceSRGB, Decode(2, kTexColorSpaceSRGB) },
        { kLinearColorSpace, TextureUsageMode(2), kTexColorSpaceLinear, Decode(2, kTexColorSpaceLinear) },
        // A gamma project decodes as if the texture were linear.
        { kGammaColorSpace, TextureUsageMode(2), kTexColorSpaceSRGB, Decode(2, kTexColorSpaceLinear) },
        { kLinearColorSpace, TextureUsageMode(1), kTexColorSpaceSRGB, Decode(1, kTexColorSpaceSRGB) },
        { kLinearColorSpace, TextureUsageMode(4), kTexColorSpaceSRGB, Vector4f(2, 1, -1, 0) },
    };
    for (const Case& c : cases)
    {
        SetActiveColorSpace(c.projectSpace);
        // The stored space and usage mode are set before the bind, because SetTexture is what
        // writes the "_HDR" vector read below. The sheet is reused, so each bind also has to
        // replace the previous row's values.
        texture->SetStoredColorSpaceNoDirtyNoApply(c.stored);
        texture->SetUsageMode(c.mode);
        m_Sheet.SetTexture(m_Name, texture);
        const std::string what = "space " + std::to_string(c.projectSpace) + ", mode " + std::to_string(int(c.mode)) + ", stored " +
                                 std::to_string(int(c.stored));
        ExpectVector(Read(m_Sheet).hdr, c.expected, what.c_str());
    }
}

// Unbinding after a binding resets the texel size to (1, 1, 1, 1) and the
// decode values to their default, whichever form unbinds; scale and offset
// stay.
TEST_F(SheetTextureTest, EveryFormOfNoTextureResetsTexelSizeAndDecode)
{
    Texture2D* texture = NewPaddedTexture();
    // ExpectUnbound compares with mode 0, so the bound texture is given a different mode.
    texture->SetUsageMode(TextureUsageMode(4));
    RenderTextureDesc memorylessDesc = Desc(16, 16);
    memorylessDesc.memoryless = kRTMemorylessColor;
    RenderTexture* memoryless = NewTexture(memorylessDesc);
    // Created, unlike the memoryless one, so that the absent stencil texture is the reason for the
    // unbound result and not a render texture that was never created.
    RenderTexture* noStencil = NewTexture(Desc(16, 16));
    ASSERT_TRUE(noStencil->Create());
    TextureRef emptyRef;

    struct Case
    {
        const char* what;
        std::function<void()> unbind;
    };
    const Case cases[] = {
        { "null texture", [&] { m_Sheet.SetTexture(m_Name, nullptr); } },
        { "null explicit", [&] { m_Sheet.SetTextureWithExplicitID(m_Name, nullptr, TextureID(7)); } },
        { "null placement", [&] { m_Sheet.SetTextureWithPlacement(m_Name, nullptr, Vector2f(2, 2), Vector2f(0, 0)); } },
        { "memoryless texture", [&] { m_Sheet.SetTexture(m_Name, memoryless); } },
        { "null reference", [&] { m_Sheet.SetTextureFromTextureRef(m_Name, nullptr); } },
        { "reference with ID 0", [&] { m_Sheet.SetTextureFromTextureRef(m_Name, &emptyRef); } },
        { "null render texture", [&] { m_Sheet.SetTextureWithSubElement(m_Name, nullptr, kRenderTextureSubElementColor); } },
        { "memoryless render texture", [&] { m_Sheet.SetTextureWithSubElement(m_Name, memoryless, kRenderTextureSubElementColor); } },
        { "sub-element without a texture", [&] { m_Sheet.SetTextureWithSubElement(m_Name, noStencil, kRenderTextureSubElementStencil); } },
    };
    for (const Case& c : cases)
    {
        // Binds again before every case, so each unbind starts from a real binding with a
        // recognisable scale and offset.
        m_Sheet.SetTextureWithPlacement(m_Name, texture, Vector2f(2, 3), Vector2f(0.5f, 0.5f));
        // Without this check a bind that did nothing would let the unbound expectations pass for
        // the wrong reason.
        ASSERT_TRUE(Read(m_Sheet).env.m_TextureID.IsValid());
        c.unbind();
        const Bound b = Read(m_Sheet);
        ExpectUnbound(b, c.what);
        // The placement form writes the scale and offset it is given even for a null texture, here
        // (2, 2) and (0, 0), so the old values are not expected to remain.
        if (std::strcmp(c.what, "null placement") != 0)
            ExpectVector(b.st, Vector4f(2, 3, 0.5f, 0.5f), c.what);
    }
}

TEST_F(SheetTextureTest, ATextureReferenceIsWrittenAsItIs)
{
    // No texture object stands behind ID 31. The odd values, a negative texel height and a decode
    // of 7, 6, 5, 4, would not survive if the sheet recomputed them from a texture.
    TextureRef ref;
    ref.texture = TextureID(31);
    ref.dimension = kTexDimCUBE;
    ref.vrUsage = 2;
    ref.multisampled = true;
    ref.texelSizeX = 0.5f;
    ref.texelSizeY = -0.25f;
    ref.width = 2;
    ref.height = 4;
    const float decode[4] = { 7, 6, 5, 4 };
    std::memcpy(ref.decode, decode, sizeof(decode));
    m_Sheet.SetTextureFromTextureRef(m_Name, &ref);
    const Bound b = Read(m_Sheet);
    EXPECT_EQ(b.env.m_TextureID, TextureID(31));
    EXPECT_EQ(b.env.m_TexDim, kTexDimCUBE);
    EXPECT_EQ(b.env.m_VRUsage, 2);
    EXPECT_EQ(b.env.m_Multisampled, 1);
    // Made of texelSizeX, texelSizeY, width and height in that order, with the sign of y kept.
    ExpectVector(b.texelSize, Vector4f(0.5f, -0.25f, 2, 4), "texel size");
    ExpectVector(b.hdr, Vector4f(7, 6, 5, 4), "decode");
}

TEST_F(SheetTextureTest, MultisampleFlagFollowsTheTextureAndTheSubElementsSecondaryTexture)
{
    RenderTextureDesc desc = Desc(8, 4);
    desc.flags |= kRTFlagBindMS;
    desc.antiAliasing = 2;
    RenderTexture* texture = NewTexture(desc);
    ASSERT_TRUE(texture->Create());
    // Guards the premise: the flag expected below means something only if the bind flag and two
    // samples really gave a multisampled binding.
    ASSERT_TRUE(texture->IsBoundMultisampled());

    m_Sheet.SetTexture(m_Name, texture);
    Bound b = Read(m_Sheet);
    EXPECT_EQ(b.env.m_Multisampled, 1);
    EXPECT_EQ(b.env.m_TextureID, texture->GetTextureID());
    ExpectVector(b.texelSize, Vector4f(1.0f / 8, 1.0f / 4, 8, 4), "render texture");

    // The colour sub-element reports the secondary (depth) texture's
    // binding, not the colour surface's.
    m_Sheet.SetTextureWithSubElement(m_Name, texture, kRenderTextureSubElementColor);
    b = Read(m_Sheet);
    EXPECT_EQ(b.env.m_TextureID, texture->GetTextureIDForSubElement(kRenderTextureSubElementColor));
    EXPECT_EQ(b.env.m_Multisampled, texture->IsBoundMultisampledOnSecondaryTexture() ? 1 : 0);
    ExpectVector(b.texelSize, Vector4f(1.0f / 8, 1.0f / 4, 8, 4), "sub-element");

    // A plain texture is never multisampled.
    m_Sheet.SetTexture(m_Name, NewPaddedTexture());
    EXPECT_EQ(Read(m_Sheet).env.m_Multisampled, 0);
}

TEST_F(SheetTextureTest, DimensionMismatchIsLoggedAndStillAssigned)
{
    // Declares the slot as 3D before anything is bound; the 2D texture assigned later then
    // contradicts it.
    const int offset = m_Sheet.AddTextureFromInfo(m_Name, kTexDim3D, FastPropertyName());
    ASSERT_GE(offset, 0);
    Texture2D* texture = NewPaddedTexture();
    // Has to be alive before SetTexture runs, or the message would be missed.
    ScopedLogCapture log;
    m_Sheet.SetTexture(m_Name, texture);
    EXPECT_TRUE(log.Contains("Dimensions must match"));
    EXPECT_EQ(Read(m_Sheet).env.m_TextureID, texture->GetTextureID());
    // The binding leaves the declared dimension alone, so the slot goes on requiring 3D while it
    // holds a 2D texture.
    EXPECT_EQ(Read(m_Sheet).env.m_RequiredTexDim, kTexDim3D);
}

TEST_F(SheetTextureTest, GivenAuxiliaryNamesAreUsedInsteadOfSuffixes)
{
    FastTexturePropertyName name{FastPropertyName(kName)};
    // Only the texel size gets a name of its own. A local name object is used because m_Name has
    // none set and must stay that way for Read.
    name.texelSizeName = FastPropertyName("_SheetTexTestExplicitTexel");
    m_Sheet.SetTexture(name, NewPaddedTexture());
    ExpectVector(StoredVector(m_Sheet, "_SheetTexTestExplicitTexel"), Vector4f(0.25f, 0.125f, 4, 8), "explicit name");
    // A negative offset means not found: the suffixed vector must not be created beside the
    // explicitly named one.
    EXPECT_LT(m_Sheet.FindPropertyOffset(FastPropertyName((std::string(kName) + "_TexelSize").c_str()), kShaderPropertyVector), 0);
}
} // namespace ShaderPropertySheetTextureTestsFile
