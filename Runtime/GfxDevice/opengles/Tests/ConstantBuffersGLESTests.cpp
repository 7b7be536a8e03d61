// Constant-buffer shadows on the real driver: what is uploaded, what is
// bound where, and that a draw sees each update.
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace ConstantBuffersGLESTestsFile
{

namespace
{
    using gles::Entry;

    // Tests here call StartBuffers themselves: this class overrides no SetUp, so manager and
    // constants stay null until then.
    class ConstantBuffersGLESTest : public GatewayFixture
    {
    protected:
        void StartBuffers()
        {
            // The order matters: the manager is built on *api, which StartGateway provides, and
            // the constants on *manager.
            StartGateway();
            manager = std::make_unique<BufferManagerGLES>(*api);
            constants = std::make_unique<ConstantBuffersGLES>(*manager);
        }
        void TearDown() override
        {
            // Reverse order of StartBuffers: the constants were built on the manager and the
            // manager on the gateway, so each goes before what it stands on. Resetting a null
            // pointer does nothing, so a test that stopped early can come through here too.
            constants.reset();
            manager.reset();
            GatewayFixture::TearDown();
        }
        GLint BoundAt(GLuint binding)
        {
            // Starts at -1 because GL reports 0 for a binding point with nothing bound; a query
            // that wrote nothing could otherwise pass for an empty point.
            GLint name = -1;
            api->glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &name);
            return name;
        }
        std::unique_ptr<BufferManagerGLES> manager;
        std::unique_ptr<ConstantBuffersGLES> constants;
    };

    TEST_F(ConstantBuffersGLESTest, TheSameKeyIsTheSameBuffer)
    {
        StartBuffers();
        const CbKey key = MakeCbKey(7, 64);
        const float values[4] = {1, 2, 3, 4};
        const int32_t first = constants->UpdateCB(key, values, sizeof(values));
        const size_t live = manager->GetLiveBufferCount();
        // No data given: the existing buffer is found and its shadow stays as it was, which the
        // memcmp below confirms.
        EXPECT_EQ(constants->UpdateCB(key, nullptr, 0), first);
        EXPECT_EQ(manager->GetLiveBufferCount(), live);
        EXPECT_EQ(constants->FindCB(key), first);
        // The size is part of the key, so 7 with 32 bytes is a different buffer. The lookup
        // creates nothing either: the next buffer made below gets index first + 1.
        EXPECT_EQ(constants->FindCB(MakeCbKey(7, 32)), -1);
        EXPECT_EQ(std::memcmp(constants->GetShadow(first), values, sizeof(values)), 0);
        EXPECT_EQ(constants->GetShadow(first)[20], 0); // the rest starts at zero
        // More data than the buffer holds is cut to its size.
        const uint8_t large[100] = {5};
        EXPECT_EQ(constants->UpdateCB(MakeCbKey(8, 16), large, sizeof(large)), first + 1);
    }

    TEST_F(ConstantBuffersGLESTest, UnchangedConstantsUploadNothing)
    {
        StartBuffers();
        const int32_t index = constants->UpdateCB(MakeCbKey(1, 32), nullptr, 0);
        constants->BindCB(index, 0);
        // This first pass uploads the new buffer, so the recorder is reset after it to count later
        // uploads alone.
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_FALSE(constants->IsDirty(index));
        recorder->Reset();
        const float zero = 0.0f;
        const float zeros[4] = {};
        // The shadow was created as zeros, so writing zeros to bytes 4..7 and 16..31 changes
        // nothing and must not mark the buffer dirty.
        constants->SetCBConstant(index, 4, &zero, 4);
        constants->SetCBConstant(index, 16, zeros, 16);
        EXPECT_FALSE(constants->IsDirty(index));
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        // Either entry point can carry an upload, so the sum of both is checked.
        EXPECT_EQ(recorder->Count(Entry::glBufferSubData) + recorder->Count(Entry::glBufferData), 0u);
        const float one = 1.0f;
        // Bytes 28..31 are the last four of the 32. The write at 30 would end at 34.
        constants->SetCBConstant(index, 28, &one, 4);
        constants->SetCBConstant(index, 30, &one, 4); // past the end: ignored
        EXPECT_TRUE(constants->IsDirty(index));
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_EQ(recorder->Count(Entry::glBufferSubData) + recorder->Count(Entry::glBufferData), 1u);
    }

    // A pass with nothing bound may skip the records, but never a changed
    // shadow: each one still reaches its GL buffer on the next pass.
    TEST_F(ConstantBuffersGLESTest, WithNothingBoundAnUpdateStillUploadsEveryChangedShadow)
    {
        StartBuffers();
        const float one = 1.0f;
        // A new buffer, and a change to it, that were never bound.
        const int32_t plain = constants->UpdateCB(MakeCbKey(30, 16), nullptr, 0);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_FALSE(constants->IsDirty(plain));
        constants->SetCBConstant(plain, 0, &one, 4);
        recorder->Reset();
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_FALSE(constants->IsDirty(plain));
        EXPECT_EQ(recorder->Count(Entry::glBufferSubData) + recorder->Count(Entry::glBufferData), 1u);
        const float values[4] = {1, 2, 3, 4};
        EXPECT_EQ(constants->UpdateCB(MakeCbKey(30, 16), values, sizeof(values)), plain);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_FALSE(constants->IsDirty(plain));
        // An eye's pass draws the alternative and leaves the mono buffer's
        // change for later; the mono pass after unbinding everything uploads it.
        const int32_t mono = constants->UpdateCB(MakeCbKey(31, 16), nullptr, 0);
        constants->UpdateCB(MakeCbKey(32, 16), nullptr, 0);
        constants->UpdateCB(MakeCbKey(33, 16), nullptr, 0);
        // Arguments: left, right, mono, size. Each of the three numbers with size 16 gives the key
        // its buffer was made with above.
        constants->SetStereoCBs(32, 33, 31, 16);
        constants->BindCB(mono, 1);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        constants->SetCBConstant(mono, 4, &one, 4);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeLeft, false);
        EXPECT_TRUE(constants->IsDirty(mono));
        // With its binding gone, mono is out of reach of the binding part of the pass, so its
        // upload has to come from the dirty shadow alone.
        constants->UnbindAll();
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_FALSE(constants->IsDirty(mono));
    }

    TEST_F(ConstantBuffersGLESTest, AnEyeBindsItsAlternativeAtTheMonoBindingPoint)
    {
        StartBuffers();
        const int32_t mono = constants->UpdateCB(MakeCbKey(10, 16), nullptr, 0);
        const int32_t left = constants->UpdateCB(MakeCbKey(11, 16), nullptr, 0);
        const int32_t right = constants->UpdateCB(MakeCbKey(12, 16), nullptr, 0);
        const int32_t plain = constants->UpdateCB(MakeCbKey(13, 16), nullptr, 0);
        constants->BindCB(mono, 1);
        constants->BindCB(plain, 2);
        // Buffers 11 and 12 have no BindCB of their own; they are bound at point 1, where mono was
        // put.
        constants->SetStereoCBs(11, 12, 10, 16);
        // With true the pass takes just the buffers that have alternatives, so point 2 stays at
        // GL's 0. The right eye's pass below gives false and binds plain there as well.
        constants->UpdateBuffers(kMonoOrStereoscopicEyeLeft, true);
        EXPECT_EQ(BoundAt(1), static_cast<GLint>(constants->GetDataBuffer(left)->GetBuffer()));
        EXPECT_EQ(BoundAt(2), 0); // no alternatives: skipped
        constants->UpdateBuffers(kMonoOrStereoscopicEyeRight, false);
        EXPECT_EQ(BoundAt(1), static_cast<GLint>(constants->GetDataBuffer(right)->GetBuffer()));
        EXPECT_EQ(BoundAt(2), static_cast<GLint>(constants->GetDataBuffer(plain)->GetBuffer()));
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_EQ(BoundAt(1), static_cast<GLint>(constants->GetDataBuffer(mono)->GetBuffer()));
    }

    TEST_F(ConstantBuffersGLESTest, ADisabledBufferKeepsItsBindingPointButIsNeverBound)
    {
        StartBuffers();
        const CbKey key = MakeCbKey(3, 16);
        const int32_t index = constants->UpdateCB(key, nullptr, 0);
        constants->BindCB(index, 3);
        constants->DisableCB(key);
        const float one = 1.0f;
        constants->SetCBConstant(index, 0, &one, 4);
        // On a little-endian machine 1.0f is the bytes 00 00 80 3F, so byte 3 would be 0x3F had
        // the write reached the shadow.
        EXPECT_EQ(constants->GetShadow(index)[3], 0);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_EQ(constants->GetBindingPoint(index), 3);
        EXPECT_EQ(BoundAt(3), 0);
    }

    TEST_F(ConstantBuffersGLESTest, ABufferTheGPUMayReadIsReplacedNotRewritten)
    {
        StartBuffers();
        const int32_t index = constants->UpdateCB(MakeCbKey(4, 16), nullptr, 0);
        constants->BindCB(index, 0);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        const DataBufferGLES* drawn = constants->GetDataBuffer(index);
        // Marks the bound buffers as used by a draw. Without it the next upload could go into the
        // same GL buffer, and the pointer compared below need not change.
        constants->RecordRender();
        const float two = 2.0f;
        constants->SetCBConstant(index, 0, &two, 4);
        constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
        EXPECT_NE(constants->GetDataBuffer(index), drawn);
        // The replaced buffer waits in the manager instead of being freed at once, since the GPU
        // may still read it.
        EXPECT_EQ(manager->GetPendingBufferCount(), 1u);
        EXPECT_EQ(BoundAt(0), static_cast<GLint>(constants->GetDataBuffer(index)->GetBuffer()));
    }

    TEST_F(ConstantBuffersGLESTest, EachDrawSeesTheConstantsSetBeforeIt)
    {
        StartBuffers();
        const gl::FramebufferHandle target = MakeColorTarget(16, 16);
        api->BindFramebuffer(gl::kDrawFramebuffer, target);
        // Vertex ids 0..3 give the corners (0,0), (1,0), (0,1), (1,1), scaled to clip space -1..1,
        // so a draw fills its viewport without a vertex buffer.
        const uint32_t program = MakeProgram(
            "#version 300 es\nvoid main() { vec2 c = vec2(gl_VertexID & 1, gl_VertexID >> 1); gl_Position = vec4(c * 2.0 - 1.0, 0, 1); }\n",
            "#version 300 es\nprecision mediump float; layout(std140) uniform Props { vec4 tint; vec4 unused; };\n"
            "out vec4 c; void main() { c = tint; }\n");
        api->glUniformBlockBinding(program, api->glGetUniformBlockIndex(program, "Props"), 0);
        api->BindProgram(program);
        api->SetCullMode(0);
        const int32_t index = constants->UpdateCB(MakeCbKey(20, 32), nullptr, 0);
        constants->BindCB(index, 0);
        const float colors[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
        for (int q = 0; q < 4; ++q)
        {
            // q = 0..3 gives 8x8 viewports at (0,0), (8,0), (0,8) and (8,8).
            api->glViewport((q % 2) * 8, (q / 2) * 8, 8, 8);
            constants->SetCBConstant(index, 0, colors[q], 16);
            constants->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
            api->DrawArrays(1, 0, 4, 1);
            // Recorded after each draw, so the next change must go to another buffer. All four
            // draws are issued before a pixel is read: overwriting one buffer in place could show
            // a later colour in an earlier quadrant.
            constants->RecordRender();
        }
        EXPECT_EQ(ReadPixel(target, 2, 2), Rgba(255, 0, 0));
        EXPECT_EQ(ReadPixel(target, 13, 2), Rgba(0, 255, 0));
        EXPECT_EQ(ReadPixel(target, 2, 13), Rgba(0, 0, 255));
        EXPECT_EQ(ReadPixel(target, 13, 13), Rgba(255, 255, 0));
    }
}
} // namespace ConstantBuffersGLESTestsFile
