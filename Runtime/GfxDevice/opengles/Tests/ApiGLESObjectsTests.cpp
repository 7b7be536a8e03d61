// The gateway's texture, sampler, buffer and vertex-input wrappers on the
// real driver.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ApiGLESObjectsTestsFile
{

namespace
{
    using gles::Entry;

    // The tests here start a gateway, run a few of its object wrappers and compare three views of
    // the outcome: the gateway's getters show what the cache believes, direct GL queries show what
    // the driver holds, and the recorder shows which calls were made. The recorder adds up calls
    // from its last Reset, so a test that cares about one operation resets just before it or
    // compares with a count taken earlier. Calls made straight through the table's gl pointers
    // reach the driver without updating the cache, so a test that changes state that way has to
    // restore it.
    class ApiGLESObjectsTest : public GatewayFixture {};

    TEST_F(ApiGLESObjectsTest, DeletingATextureUnbindsItWhereverItIsAndKeepsTheActiveUnit)
    {
        StartGateway();
        uint32_t texture = api->GenTexture();
        api->CreateTexture(texture, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 2, 2, 1);
        // The texture sits on units 0 and 5 while unit 3 is active, so deletion has to clear
        // cached entries of units other than the current one and still end on unit 3.
        api->BindTexture(0, texture, GL_TEXTURE_2D);
        api->BindTexture(5, texture, GL_TEXTURE_2D);
        api->ActiveTextureUnit(3);
        api->DeleteTexture(texture);
        // DeleteTexture takes the name by reference and overwrites it, so the caller is not left
        // with a stale name.
        EXPECT_EQ(texture, gl::kInvalidName);
        EXPECT_EQ(api->GetBoundTexture(0), 0u);
        EXPECT_EQ(api->GetBoundTexture(5), 0u);
        EXPECT_EQ(api->GetActiveTextureUnit(), 3);
        EXPECT_EQ(api->Get(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
        // GL_TEXTURE_BINDING_2D reads the active unit only. The raw call moves the driver to unit
        // 5 behind the cache's back, and the second one returns it to unit 3 so that both agree
        // again.
        api->glActiveTexture(GL_TEXTURE5);
        EXPECT_EQ(api->Get(GL_TEXTURE_BINDING_2D), 0);
        api->glActiveTexture(GL_TEXTURE3);
    }

    TEST_F(ApiGLESObjectsTest, StorageUploadsUseTheGenericTargetUnlessEachUseHasItsOwn)
    {
        StartGateway();
        ASSERT_TRUE(glesCaps.hasBufferCopy);
        recorder->SetLogging(true);
        // Creation goes through the copy-write target although the buffer is meant for indices.
        // The element array binding belongs to the vertex array state, and this way it stays
        // untouched, as the cached value of 0 below confirms.
        uint32_t buffer = api->CreateBuffer(gl::kElementArrayBuffer, 64, nullptr, GL_STATIC_DRAW);
        ASSERT_EQ(recorder->CallsOf(Entry::glBindBuffer).size(), 1u);
        EXPECT_EQ(recorder->CallsOf(Entry::glBindBuffer)[0].Uint(0), static_cast<uint32_t>(GL_COPY_WRITE_BUFFER));
        EXPECT_EQ(api->GetBufferBinding(gl::kElementArrayBuffer), 0u);

        glesCaps.useBufferTargetPerUse = true; // as on Mali GPUs
        // Empties the log too, so the single glBindBuffer expected next can only come from the
        // upload.
        recorder->Reset();
        const uint8_t bytes[16] = {};
        api->UploadBufferSubData(buffer, gl::kElementArrayBuffer, 0, 16, bytes);
        ASSERT_EQ(recorder->CallsOf(Entry::glBindBuffer).size(), 1u);
        EXPECT_EQ(recorder->CallsOf(Entry::glBindBuffer)[0].Uint(0), static_cast<uint32_t>(GL_ELEMENT_ARRAY_BUFFER));
        api->DeleteBuffer(buffer);
        EXPECT_EQ(api->Get(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    }

    TEST_F(ApiGLESObjectsTest, CreatingStorageForAnImmutableTextureDoesNothingMore)
    {
        StartGateway();
        uint32_t texture = api->GenTexture();
        // Twenty mip levels are asked for, but a 16x16 texture has only five (16, 8, 4, 2, 1), and
        // the clamped count is what comes back.
        EXPECT_EQ(api->CreateTexture(texture, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 20, 1, 16, 16, 1), 5);
        api->BindTexture(0, texture, GL_TEXTURE_2D);
        recorder->Reset();
        // Immutable storage cannot be allocated again, so the gateway only queries the texture and
        // returns the count for this request, 3, not the 5 levels allocated before. Binding the
        // texture ahead of the Reset keeps a bind out of the summary.
        EXPECT_EQ(api->CreateTexture(texture, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 3, 1, 16, 16, 1), 3);
        EXPECT_EQ(recorder->Summary(), "glGetTexParameteriv=1");
        api->DeleteTexture(texture);
    }

    TEST_F(ApiGLESObjectsTest, ADimensionWithOneTargetNeverProbes)
    {
        StartGateway();
        recorder->Reset();
        // 12345 was never generated: the answer has to come from the dimension alone, and a probe
        // of any kind would show up in Total.
        EXPECT_EQ(api->GetTextureTarget(kTexDim3D, 12345), static_cast<uint32_t>(GL_TEXTURE_3D));
        EXPECT_EQ(api->GetTextureTarget(kTexDimCUBE, 1), static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
        EXPECT_EQ(recorder->Total(), 0u);
    }

    TEST_F(ApiGLESObjectsTest, ProbingTellsMultisampleTexturesFromPlainOnes)
    {
        StartGateway(eagl::RenderingAPI::kOpenGLES31Compute, kGfxLevelES31);
        ASSERT_TRUE(glesCaps.hasTexture2DMS);
        // With a second target registered for the 2D dimension, the dimension no longer decides
        // the target, and the gateway has to ask the driver about each name.
        ASSERT_TRUE(api->GetTranslateMutable().AddTextureTarget(kTexDim2D, GL_TEXTURE_2D_MULTISAMPLE));
        uint32_t plain = api->GenTexture();
        api->CreateTexture(plain, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
        uint32_t multisampled = api->GenTexture();
        api->CreateTexture(multisampled, GL_TEXTURE_2D_MULTISAMPLE, kFormatRGBA8_UNorm, 1, 4, 4, 4, 1);
        // Gives the probe a binding it could disturb, which the checks after the two lookups
        // examine in the driver and in the cache.
        api->BindTexture(2, plain, GL_TEXTURE_2D);
        EXPECT_EQ(api->GetTextureTarget(kTexDim2D, multisampled), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
        EXPECT_EQ(api->GetTextureTarget(kTexDim2D, plain), static_cast<uint32_t>(GL_TEXTURE_2D));
        // The probe put the unit's binding back.
        EXPECT_EQ(api->Get(GL_TEXTURE_BINDING_2D), static_cast<GLint>(plain));
        EXPECT_EQ(api->GetBoundTexture(2), plain);
        api->DeleteTexture(plain);
        api->DeleteTexture(multisampled);
    }

    TEST_F(ApiGLESObjectsTest, UploadedQuadrantsReadBackAndSubImagesReplaceOne)
    {
        StartGateway();
        uint32_t texture = api->GenTexture();
        api->CreateTexture(texture, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 2, 2, 1);
        const uint32_t pixels[4] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255), Rgba(255, 255, 0)};
        api->TextureImage(texture, GL_TEXTURE_2D, 0, kFormatRGBA8_UNorm, 0, 2, 2, 1, sizeof(pixels), pixels);
        const uint32_t white = Rgba(255, 255, 255);
        // Replaces the texel at x 1, y 1 only. Rows are two texels wide, so that is index 1 * 2 +
        // 1 = 3 of the readback, and the other three must keep their uploaded colours.
        api->TextureSubImage(texture, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 0, 1, 1, 0, 1, 1, 1, 4, &white);
        gl::FramebufferHandle fbo = api->CreateFramebuffer();
        api->BindFramebuffer(gl::kReadFramebuffer, fbo);
        // OpenGL ES has no call that reads a texture image back, so the texture is attached to a
        // read framebuffer and fetched with glReadPixels.
        api->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        uint32_t read[4] = {};
        api->glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, read);
        EXPECT_EQ(read[0], pixels[0]);
        EXPECT_EQ(read[1], pixels[1]);
        EXPECT_EQ(read[2], pixels[2]);
        EXPECT_EQ(read[3], white);
        api->DeleteFramebuffer(fbo, gl::FramebufferHandle(0, api->GetContext()));
        api->DeleteTexture(texture);
    }

    TEST_F(ApiGLESObjectsTest, ConstantAttributesTakeTheValueTheirCodeNames)
    {
        StartGateway();
        // With buffer 0 the pointer argument is a code, not an address, and its meaning depends on
        // the format: code 8 gives (1, 0, 0, -1) for format 0 but (0, 0, 1, 0) for format 2.
        struct Case { int32_t format; uintptr_t code; float expected[4]; };
        const Case cases[] = {
            {0, 0, {0, 0, -1, 0}}, {0, 8, {1, 0, 0, -1}}, {2, 4, {1, 1, 1, 1}}, {2, 8, {0, 0, 1, 0}},
            {2, 12, {1, 0, 0, 1}}, {2, 16, {1, 0, 0, 0}}, {2, 20, {0, 0, 0, 0}},
        };
        auto getAttrib = reinterpret_cast<void (*)(GLuint, GLenum, GLfloat*)>(eagl::GetProcAddress("glGetVertexAttribfv"));
        ASSERT_NE(getAttrib, nullptr);
        for (const Case& c : cases)
        {
            api->SetVertexArrayAttrib(1, 0, c.format, 4, 0, reinterpret_cast<const void*>(c.code));
            // No case expects a 9, so a query that writes nothing fails the comparison.
            GLfloat value[4] = {9, 9, 9, 9};
            getAttrib(1, GL_CURRENT_VERTEX_ATTRIB, value);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(value[i], c.expected[i]) << "format " << c.format << " code " << c.code << " component " << i;
        }
    }

    TEST_F(ApiGLESObjectsTest, AttributesOfADeletedBufferAreSentAgainForItsSuccessor)
    {
        StartGateway();
        uint32_t buffer = api->CreateBuffer(gl::kArrayBuffer, 64, nullptr, GL_STATIC_DRAW);
        api->SetVertexArrayAttrib(0, buffer, 0, 3, 12, nullptr);
        api->SetVertexArrayAttrib(0, buffer, 0, 3, 12, nullptr);
        EXPECT_EQ(recorder->Count(Entry::glVertexAttribPointer), 1u);
        const uint32_t old = buffer;
        // Deletion has to forget the attribute as well as the buffer. If the successor got the
        // same name, a surviving entry with stride 12 and offset 0 would match the next request,
        // and the call would be skipped.
        api->DeleteBuffer(buffer);
        EXPECT_FALSE(api->GetVertexAttrib(0, nullptr, nullptr));
        uint32_t successor = api->CreateBuffer(gl::kArrayBuffer, 64, nullptr, GL_STATIC_DRAW);
        // Whether or not the driver hands the name out again, the attribute
        // is sent again.
        api->SetVertexArrayAttrib(0, successor, 0, 3, 12, nullptr);
        EXPECT_EQ(recorder->Count(Entry::glVertexAttribPointer), 2u) << "old name " << old << ", new " << successor;
        GLint bound = 0;
        api->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), successor);
        api->DisableVertexArrayAttrib(0);
        api->DeleteBuffer(successor);
    }

    TEST_F(ApiGLESObjectsTest, DisablingAllButSomeAttributesCallsGLOnlyForTheEnabledOnes)
    {
        StartGateway();
        uint32_t buffer = api->CreateBuffer(gl::kArrayBuffer, 64, nullptr, GL_STATIC_DRAW);
        for (int32_t index : {0, 1, 2, 3})
            api->SetVertexArrayAttrib(index, buffer, 0, 2, 8, nullptr);
        // The setup may already have disabled attributes, so the checks below count from here.
        const size_t before = recorder->Count(Entry::glDisableVertexAttribArray);
        // Attribute 0 lies below the range, 2 is kept: 1 and 3 go.
        api->DisableVertexArrayAttribsExcept(1u << 2, 1, ApiGLES::kMaxVertexAttributes);
        EXPECT_EQ(recorder->Count(Entry::glDisableVertexAttribArray), before + 2);
        // The mask goes from binary 1111 to 0101.
        EXPECT_EQ(api->GetEnabledVertexAttribs(), (1u << 0) | (1u << 2));
        GLint enabled = -1;
        for (int32_t index : {0, 1, 2, 3})
        {
            api->glGetVertexAttribiv(GLuint(index), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            EXPECT_EQ(enabled != 0, index == 0 || index == 2) << "attribute " << index;
        }
        // Nothing left to disable: no GL call.
        api->DisableVertexArrayAttribsExcept(1u << 2, 1, ApiGLES::kMaxVertexAttributes);
        EXPECT_EQ(recorder->Count(Entry::glDisableVertexAttribArray), before + 2);
        // An empty keep mask from index 0 upwards also turns off attributes 0 and 2, so none is
        // enabled on the buffer when it is deleted.
        api->DisableVertexArrayAttribsExcept(0, 0, ApiGLES::kMaxVertexAttributes);
        api->DeleteBuffer(buffer);
    }

    TEST_F(ApiGLESObjectsTest, DeletingABufferUnbindsItFromEveryBindingPoint)
    {
        StartGateway();
        uint32_t buffer = api->CreateBuffer(gl::kArrayBuffer, 256, nullptr, GL_STATIC_DRAW);
        api->BindArrayBuffer(buffer);
        api->BindElementArrayBuffer(buffer);
        api->BindUniformBuffer(3, buffer, 0, 64);
        gl::DeviceStateFlags flags;
        // The flags are registered only around the deletion, so the earlier binds cannot be what
        // sets vertexInputChanged. They are a local, so the pointer is withdrawn straight
        // afterwards.
        api->SetDeviceStateFlags(&flags);
        api->DeleteBuffer(buffer);
        api->SetDeviceStateFlags(nullptr);
        EXPECT_TRUE(flags.vertexInputChanged);
        EXPECT_EQ(api->Get(GL_ARRAY_BUFFER_BINDING), 0);
        EXPECT_EQ(api->Get(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
        GLint indexed = -1;
        // The indexed uniform binding is separate from the generic one and needs its own query.
        api->glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &indexed);
        EXPECT_EQ(indexed, 0);
        EXPECT_EQ(api->GetUniformBufferBinding(3), 0u);
    }

    TEST_F(ApiGLESObjectsTest, SamplersAreBoundOncePerUnitAndForgottenWhenDeleted)
    {
        StartGateway();
        uint32_t sampler = api->CreateSampler(GL_TEXTURE_2D, 1, 1, 1, 1, 1, 0);
        api->BindSampler(2, sampler);
        api->BindSampler(2, sampler);
        EXPECT_EQ(recorder->Count(Entry::glBindSampler), 1u);
        api->DeleteSampler(sampler);
        EXPECT_EQ(api->GetBoundSampler(2), 0u);
        GLint filter = 0;
        // A fresh sampler object starts with GL_NEAREST_MIPMAP_LINEAR as its minifying filter, so
        // reading GL_NEAREST proves that creation set the parameter.
        uint32_t again = api->CreateSampler(GL_TEXTURE_2D, 0, 0, 0, 0, 1, 0);
        auto getParameter = reinterpret_cast<void (*)(GLuint, GLenum, GLint*)>(eagl::GetProcAddress("glGetSamplerParameteriv"));
        getParameter(again, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST);
        api->DeleteSampler(again);
    }

    TEST_F(ApiGLESObjectsTest, ClearedBufferRangesReadAsZero)
    {
        StartGateway();
        std::vector<uint8_t> ones(128, 0xFF);
        uint32_t buffer = api->CreateBuffer(gl::kArrayBuffer, 128, ones.data(), GL_STATIC_DRAW);
        api->ClearBufferSubData(buffer, gl::kArrayBuffer, 32, 64);
        const uint8_t* mapped = static_cast<const uint8_t*>(api->MapBuffer(buffer, gl::kArrayBuffer, 0, 128, GL_MAP_READ_BIT));
        ASSERT_NE(mapped, nullptr);
        // Offset 32 and size 64 clear bytes 32 to 95. The bytes on both sides must still be 0xFF,
        // which catches a range that is shifted or too long.
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(mapped[i], (i >= 32 && i < 96) ? 0 : 0xFF) << i;
        // The mapped pointer is dead from here on, so the comparison has to come first.
        api->UnmapBuffer(buffer, gl::kArrayBuffer);
        api->DeleteBuffer(buffer);
    }
}
} // namespace ApiGLESObjectsTestsFile
