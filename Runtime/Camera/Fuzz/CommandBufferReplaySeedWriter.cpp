// Writes the command-buffer replay fuzzer's seeds with our own stream
// writer: a state stream, a target stream with a temporary, a stream of
// globals and arrays, and one ending in an unknown id; each after the mode
// byte (0: restore on the graphics queue; the last one kept and async).
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBufferWriter.h"

#include <string>
#include <vector>

namespace commandbufferreplayseeds
{
    // Puts the mode byte before the recorded stream, then empties the buffer, because the one
    // writer in main goes on appending to it. Without the clearing each seed would also contain
    // the commands of those before it.
    bool Write(const char* folder, const std::string& name, uint8_t mode, RenderingCommandBuffer& buffer)
    {
        std::vector<uint8_t> seed;
        seed.push_back(mode);
        seed.insert(seed.end(), buffer.GetStream().begin(), buffer.GetStream().end());
        buffer.ClearCommands();
        return fuzzseeds::WriteSeed(folder, name, seed);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer);
    RenderingCommandBufferWriter writer(*buffer);
    Matrix4x4f view = Matrix4x4f::identity;
    // The translation makes the matrix differ from the identity the fuzzer sets, so its view and
    // projection checks only pass if the replay restores them.
    view.SetTranslate(Vector3f(1, 2, 3));

    writer.SetViewport(RectInt(0, 0, 16, 16));
    writer.EnableScissor(RectInt(2, 2, 4, 4));
    writer.SetGlobalDepthBias(1.0f, 2.0f);
    writer.SetViewProjectionMatrices(&view, &view);
    writer.SetInvertCulling(true);
    writer.IssuePluginEvent(nullptr, 3);
    writer.DisableScissor();
    bool ok = commandbufferreplayseeds::Write(argv[1], "state", 0, *buffer);

    RenderTextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.depthFormat = kDepthFormatNone;
    writer.GetTemporaryRT(77, desc, 1);
    writer.SetRenderTarget(RenderCommandTarget::Temporary(77));
    writer.ClearRenderTarget(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    writer.Blit(RenderCommandTarget::Entry(0), RenderCommandTarget::Temporary(77));
    writer.SetRenderTarget(RenderCommandTarget::Entry(0));
    writer.SetRenderTarget(RenderCommandTarget::Builtin(2));
    writer.ReleaseTemporaryRT(77);
    // No release follows for 78, so this seed reaches the fuzzer's taken-count check with a
    // temporary that the replay itself has to give back.
    writer.GetTemporaryRT(78, desc, 0);
    // Write stands left of the &&, so the remaining seeds are still written after one has failed,
    // and the failure still reaches the exit code.
    ok = commandbufferreplayseeds::Write(argv[1], "targets", 0, *buffer) && ok;

    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    writer.SetGlobalFloat(10, 0.5f);
    // Shifted as unsigned and then converted; the result, 0x40000024, still fits a positive
    // int32_t.
    writer.SetGlobalVector(int32_t((1u << 30) | 36u), Vector4f(1, 2, 3, 4));
    writer.SetGlobalMatrix(11, view);
    writer.SetGlobalArray(0, 12, values, 8);
    writer.SetGlobalArray(1, 13, values, 2);
    writer.SetGlobalTexture(14, RenderCommandTarget{0, -1, -1});
    writer.SetShaderKeyword(300, true);
    writer.SetShadowSamplingMode(RenderCommandTarget::Entry(0), 1);
    writer.DrawProcedural(view, 0, -1, kPrimitiveTriangles, 3, 1, 0);
    ok = commandbufferreplayseeds::Write(argv[1], "globals", 0, *buffer) && ok;

    writer.SetGlobalDepthBias(1.0f, 1.0f);
    writer.IssuePluginEventAndData(nullptr, 4, buffer);
    writer.AppendRawId(70);
    // A well-formed command after the unknown id, so the stream does not simply end there.
    writer.SetViewport(RectInt(0, 0, 1, 1));
    // Mode 7 is 1 + 2 + 4: state kept, async queue, async flag. The fuzzer then skips its state
    // checks but still counts the temporaries.
    ok = commandbufferreplayseeds::Write(argv[1], "unknown-kept-async", 7, *buffer) && ok;
    buffer->Release();
    return ok ? 0 : 1;
}
