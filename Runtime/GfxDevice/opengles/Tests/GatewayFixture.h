#pragma once
// A real context with the gateway brought up and reset (Invalidate), a
// GL-call recorder over its table, and helpers for render targets, programs
// and readback. Built on RealContextFixture, which checks that no GL error
// is left and releases everything.
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/GfxDevice/opengles/Tests/RealContextFixture.h"

#include <cstdint>
#include <memory>
#include <string>

class GatewayFixture : public RealContextFixture
{
protected:
    void StartGateway(eagl::RenderingAPI contextAPI = eagl::RenderingAPI::kOpenGLES3,
                      GfxDeviceLevelGL requested = kGfxLevelES3)
    {
        Start(contextAPI, requested);
        if (api == nullptr)
            return;
        api->Invalidate();
        recorder = std::make_unique<GLCallRecorder>(*api);
    }

    void TearDown() override
    {
        if (api != nullptr)
        {
            for (uint32_t& fbo : m_Framebuffers)
                if (fbo != 0)
                    api->glDeleteFramebuffers(1, &fbo);
            for (uint32_t& texture : m_Textures)
                if (texture != 0)
                    api->glDeleteTextures(1, &texture);
            for (uint32_t& program : m_Programs)
                if (program != 0)
                    api->glDeleteProgram(program);
        }
        recorder.reset();
        RealContextFixture::TearDown();
    }

    // An RGBA8 colour target of the size, as a framebuffer handle of the
    // current context (bound to nothing afterwards).
    gl::FramebufferHandle MakeColorTarget(int32_t width, int32_t height)
    {
        GLuint texture = 0, fbo = 0;
        api->glGenTextures(1, &texture);
        api->glBindTexture(GL_TEXTURE_2D, texture);
        api->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        api->glGenFramebuffers(1, &fbo);
        api->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        api->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        api->Invalidate(); // the raw binds above went behind the cache
        m_Textures[m_TextureCount++ % kMaxObjects] = texture;
        m_Framebuffers[m_FramebufferCount++ % kMaxObjects] = fbo;
        return gl::FramebufferHandle(fbo, api->GetContext());
    }

    // The RGBA8 pixel at (x, y) of a framebuffer, read as 0xAABBGGRR.
    uint32_t ReadPixel(gl::FramebufferHandle fbo, int32_t x, int32_t y)
    {
        api->BindFramebuffer(gl::kReadFramebuffer, fbo);
        uint32_t pixel = 0;
        api->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    }

    // A linked program; the test fails when it does not link.
    uint32_t MakeProgram(const char* vertex, const char* fragment)
    {
        uint32_t vs = api->CreateShader(gl::kVertexShaderStage, vertex);
        uint32_t fs = api->CreateShader(gl::kFragmentShaderStage, fragment);
        EXPECT_TRUE(api->CheckShader(vs));
        EXPECT_TRUE(api->CheckShader(fs));
        uint32_t program = api->CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api->LinkProgram(program);
        EXPECT_TRUE(api->CheckProgram(program));
        api->DetachShaders(program, vs, 0, 0, 0, fs);
        api->DeleteShader(vs);
        api->DeleteShader(fs);
        m_Programs[m_ProgramCount++ % kMaxObjects] = program;
        return program;
    }

    static uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
    {
        return r | (g << 8) | (b << 16) | (a << 24);
    }

    std::unique_ptr<GLCallRecorder> recorder;

private:
    static constexpr int kMaxObjects = 16;
    uint32_t m_Framebuffers[kMaxObjects] = {};
    uint32_t m_Textures[kMaxObjects] = {};
    uint32_t m_Programs[kMaxObjects] = {};
    int m_FramebufferCount = 0, m_TextureCount = 0, m_ProgramCount = 0;
};
