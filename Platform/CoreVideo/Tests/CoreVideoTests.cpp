/*
 * Runs the pixel buffer and texture cache against a real GL ES 3 context. One test follows a 2 x 2
 * picture into a texture, checks it through GL, draws over one pixel and reads the result back
 * from the buffer; the other walks through refused requests and object lifetimes. The fixture
 * makes its context current before each test, which the raw GL calls depend on.
 */
#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/EAGL/EAGLContext.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace CoreVideoTestsFile
{

namespace
{
    // F cannot be deduced from the argument, so each call spells out the signature.
    template <class F>
    F Resolve(const char* name)
    {
        return reinterpret_cast<F>(eagl::GetProcAddress(name));
    }

    class CoreVideoTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fresh context for each test, so GL state left by one cannot reach the next.
            context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, nullptr);
            ASSERT_NE(context, nullptr);
            ASSERT_TRUE(eagl::Context::SetCurrent(context.get()));
        }
        // Runs before the fixture's members are destroyed, so the context is no longer current
        // when it is freed.
        void TearDown() override { eagl::Context::SetCurrent(nullptr); }

        // Two rows of two pixels, top row first, in B G R A order.
        static void FillQuadrants(cvstub::PixelBuffer* buffer)
        {
            // Red and green above, blue and white below. The copy is 16 bytes, so the buffer must
            // be at least 2 x 2 BGRA.
            const uint8_t bgra[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
            std::memcpy(buffer->BaseAddress(), bgra, sizeof(bgra));
        }
        std::unique_ptr<eagl::Context> context;
    };

    // The read through GL comes before any drawing, so it checks the upload alone; the later part
    // checks the way back.
    TEST_F(CoreVideoTest, TextureHoldsTheBuffersPixelsInGLOrder)
    {
        cvstub::PixelBuffer* buffer = cvstub::PixelBuffer::Create(2, 2, cvstub::kPixelFormatBGRA, {});
        ASSERT_NE(buffer, nullptr);
        FillQuadrants(buffer);
        cvstub::TextureCacheGLES* cache = nullptr;
        ASSERT_EQ(cvstub::TextureCacheGLES::Create(context.get(), &cache), 0);
        cvstub::TextureGLES* texture = nullptr;
        ASSERT_EQ(cache->CreateTextureFromImage(buffer, GL_RGBA, 2, 2, 0x80E1, GL_UNSIGNED_BYTE, 0, &texture), 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->Name(), 0u);
        EXPECT_TRUE(texture->IsFlipped());

        // Read the texture through GL: bottom row first, RGBA.
        auto gen = Resolve<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
        auto bind = Resolve<void (*)(GLenum, GLuint)>("glBindFramebuffer");
        auto attach = Resolve<void (*)(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D");
        auto read = Resolve<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
        auto del = Resolve<void (*)(GLsizei, const GLuint*)>("glDeleteFramebuffers");
        GLuint fbo = 0;
        gen(1, &fbo);
        bind(GL_FRAMEBUFFER, fbo);
        // Attaching the texture by name reads its real storage, independently of ReadBack.
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->Name(), 0);
        uint8_t rgba[16] = {};
        read(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        bind(GL_FRAMEBUFFER, 0);
        del(1, &fbo);
        // GL's first row is the buffer's bottom row: blue, white.
        const uint8_t expected[16] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
        EXPECT_EQ(std::memcmp(rgba, expected, 16), 0);

        // What the GPU draws comes back into the buffer, top row first.
        auto clearColor = Resolve<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
        auto clear = Resolve<void (*)(GLbitfield)>("glClear");
        auto scissor = Resolve<void (*)(GLint, GLint, GLsizei, GLsizei)>("glScissor");
        auto enable = Resolve<void (*)(GLenum)>("glEnable");
        auto disable = Resolve<void (*)(GLenum)>("glDisable");
        gen(1, &fbo);
        bind(GL_FRAMEBUFFER, fbo);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->Name(), 0);
        enable(GL_SCISSOR_TEST);
        // Limits the clear to one pixel, so the other three can show that a read-back preserves
        // what was not drawn.
        scissor(0, 0, 1, 1); // bottom left in GL
        clearColor(1, 1, 0, 1);
        clear(GL_COLOR_BUFFER_BIT);
        disable(GL_SCISSOR_TEST);
        bind(GL_FRAMEBUFFER, 0);
        del(1, &fbo);
        // Calls ReadBack through the buffer's back pointer; no Flush is needed.
        const uint8_t* pixels = buffer->LockForReading();
        // Bottom left of the picture: buffer row 1, pixel 0, yellow as BGRA.
        EXPECT_EQ(pixels[8], 0);
        // Index 8 is row 1 x 2 pixels x 4 bytes; GL's yellow 255, 255, 0, 255 arrives here as 0,
        // 255, 255, 255.
        EXPECT_EQ(pixels[9], 255);
        EXPECT_EQ(pixels[10], 255);
        EXPECT_EQ(pixels[11], 255);
        // The top row is unchanged.
        EXPECT_EQ(pixels[2], 255);
        // Byte 2 is the red of pixel 0, and byte 5 the green of pixel 1.
        EXPECT_EQ(pixels[5], 255);

        EXPECT_EQ(cache->LiveTextureCount(), 1u);
        // Drops the last reference, and the destructor takes the texture off the cache's list. The
        // test still holds the cache, so the count can be read afterwards.
        texture->Release();
        EXPECT_EQ(cache->LiveTextureCount(), 0u);
        cache->Release();
        buffer->Release();
    }

    TEST_F(CoreVideoTest, RefusalsComeBackAsStatus)
    {
        cvstub::TextureCacheGLES* cache = nullptr;
        EXPECT_EQ(cvstub::TextureCacheGLES::Create(nullptr, &cache), cvstub::kErrorInvalidArgument);
        // Create clears the out pointer before it looks at the context.
        EXPECT_EQ(cache, nullptr);
        EXPECT_EQ(cvstub::PixelBuffer::Create(0, 4, cvstub::kPixelFormatBGRA, {}), nullptr);
        EXPECT_EQ(cvstub::PixelBuffer::Create(4, 4, 0x61626364 /* 'abcd' */, {}), nullptr);
        cvstub::PixelBuffer* camera = cvstub::PixelBuffer::Create(4, 4, cvstub::kPixelFormat420YpCbCr8BiPlanar, {});
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->BytesPerPixel(), 1);
        ASSERT_EQ(cvstub::TextureCacheGLES::Create(context.get(), &cache), 0);
        cvstub::PixelBuffer* depth = cvstub::PixelBuffer::Create(4, 4, cvstub::kPixelFormatDepthFloat16, {});
        cvstub::TextureGLES* texture = nullptr;

        // A camera frame has no texture here; a depth buffer asked for as
        // BGRA neither.
        EXPECT_EQ(cache->CreateTextureFromImage(camera, GL_RGBA, 4, 4, 0x80E1, GL_UNSIGNED_BYTE, 0, &texture),
                  cvstub::kErrorUnsupportedFormat);
        // The refused request retained nothing, so this frees the buffer.
        camera->Release();
        EXPECT_EQ(cache->CreateTextureFromImage(depth, GL_RGBA, 4, 4, 0x80E1, GL_UNSIGNED_BYTE, 0, &texture),
                  cvstub::kErrorUnsupportedFormat);
        // Format and type fit here; the width of 8 against the buffer's 4 is what gets refused.
        EXPECT_EQ(cache->CreateTextureFromImage(depth, GL_R16F, 8, 4, GL_RED, GL_HALF_FLOAT, 0, &texture), cvstub::kErrorInvalidArgument);
        ASSERT_EQ(cache->CreateTextureFromImage(depth, GL_R16F, 4, 4, GL_RED, GL_HALF_FLOAT, 0, &texture), 0);
        // The texture keeps its buffer alive.
        depth->Release();
        // The depth buffer's count went from 2 to 1, the one left being the texture's.
        EXPECT_EQ(texture->Buffer()->Width(), 4);
        // Frees the texture, which in turn releases the depth buffer for the last time.
        texture->Release();
        cache->Release();
    }
} // namespace
} // namespace CoreVideoTestsFile
