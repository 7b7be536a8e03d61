/*
 * Builds the GLSL pair for one textured triangle and draws it into the device's active target.
 * Initialize must succeed before a Blit shows anything: it links the program, then creates the
 * buffers, the fixed states and, where sampling can do the conversion, a sampler. Both Blit
 * overloads end in Draw, the rectangle one after replacing the viewport and scissor for the
 * duration. m_Program doubles as the initialised flag, so it is set only after a good link, and
 * Draw returns at once while it is 0.
 */
#include "Runtime/GfxDevice/opengles/BlitQuadGLES.h"

#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    // GLSL wants the version before anything else, so both source builders append this first. ES2
    // gets no line, which means GLSL ES 1.00. The range test relies on the ES3 levels being
    // consecutive in the enum; whatever falls outside it gets desktop GLSL 1.50.
    const char* VersionLine(GfxDeviceLevelGL level)
    {
        if (level == kGfxLevelES2)
            return "";
        if (level >= kGfxLevelES3 && level <= kGfxLevelES32)
            return "#version 300 es";
        return "#version 150";
    }

    // Lets one shader body serve both dialects. Only the newer block defines DECLARE_FRAG_COLOR,
    // which FragmentSource tests with #ifdef: ES2 writes the built-in gl_FragColor and has no
    // output to declare.
    const char* MacroBlock(GfxDeviceLevelGL level)
    {
        if (level == kGfxLevelES2)
            return "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n"
                   "#define FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n";
        return "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n#define DECLARE_FRAG_COLOR out vec4 fragColor\n"
               "#define FRAG_COLOR fragColor\n#define SAMPLE_TEXTURE_2D texture\n";
    }

    // Each vertex is x, y, u, v, 16 bytes, which is the stride Draw passes. The right viewport
    // edge x = 1 lies halfway between -1 and 3, so u there is halfway between 0 and 2, that is 1.
    const float kVertices[12] = {-1.0f, 3.0f, 0.0f, 2.0f, -1.0f, -1.0f, 0.0f, 0.0f, 3.0f, -1.0f, 2.0f, 0.0f};
    const uint16_t kIndices[3] = {0, 1, 2};
}

std::string BlitQuadGLES::VertexSource(GfxDeviceLevelGL level)
{
    std::string source;
    source += VersionLine(level);
    source += "\n";
    source += MacroBlock(level);
    source += "\nprecision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\nVARYING_OUT vec2 texCoord;\nvoid main()\n{\n"
              "    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n    texCoord = vertex.zw * uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n}\n";
    return source;
}

std::string BlitQuadGLES::FragmentSource(GfxDeviceLevelGL level, bool convertInShader)
{
    std::string source;
    source += VersionLine(level);
    source += "\n";
    source += MacroBlock(level);
    source += "\nprecision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n    DECLARE_FRAG_COLOR;\n#endif\n"
              "uniform sampler2D tex;\n";
    // step chooses per channel: below 0.00313 the straight segment, from there on the power curve.
    // So 0.002 becomes about 0.026 and 0.5 about 0.735. Alpha is not encoded.
    if (convertInShader)
        source += "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), "
                  "step(vec3(0.003130), c));\n}\n";
    source += "void main()\n{\n    vec4 c = SAMPLE_TEXTURE_2D(tex, texCoord);\n    FRAG_COLOR = ";
    source += convertInShader ? "vec4(LinearToSRGB(c.rgb), c.a)" : "c";
    source += ";\n}\n";
    return source;
}

Vector4f BlitQuadGLES::UVOffsetAndScale(int textureWidth, int textureHeight, int sourceX, int sourceY, int sourceWidth, int sourceHeight)
{
    // Avoids dividing by zero; the result selects the whole texture.
    if (textureWidth <= 0 || textureHeight <= 0)
        return Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    const float invWidth = 1.0f / static_cast<float>(textureWidth);
    const float invHeight = 1.0f / static_cast<float>(textureHeight);
    // Offset in x and y, scale in z and w. For a 256x128 texture, the rectangle at 64,32 of size
    // 128x64 gives (0.25, 0.25, 0.5, 0.5), so u runs from 0.25 to 0.75 across the viewport.
    return Vector4f(invWidth * sourceX, invHeight * sourceY, invWidth * sourceWidth, invHeight * sourceHeight);
}

bool BlitQuadGLES::Initialize(GfxDeviceGLES& device, Conversion conversion, ConversionPath path)
{
    if (m_Program != 0)
        return true;
    ApiGLES& api = device.GetApi();
    const GfxDeviceLevelGL level = static_cast<GfxDeviceLevelGL>(device.GetDeviceLevel());

    // Skipping the decode needs both capabilities: the decode setting itself and a sampler object
    // to carry it, which leaves the texture's own parameters alone.
    const bool decodeSampler = conversion == kLinearToSRGB && path == kConvertAuto && device.GetGlesCaps().hasSRGBDecode &&
                               device.GetGlesCaps().hasSamplerObject;
    // At most one of the two flags is true, so colours are never converted twice. With
    // kNoConversion both are false.
    const bool convertInShader = conversion == kLinearToSRGB && !decodeSampler;

    uint32_t vertex = api.CreateShader(gl::kVertexShaderStage, VertexSource(level).c_str());
    uint32_t fragment = api.CreateShader(gl::kFragmentShaderStage, FragmentSource(level, convertInShader).c_str());
    // Both are checked, so that both stages' logs are reported.
    const bool vertexCompiled = api.CheckShader(vertex);
    const bool fragmentCompiled = api.CheckShader(fragment);
    const bool compiled = vertexCompiled && fragmentCompiled;
    uint32_t program = 0;
    if (compiled)
    {
        program = api.CreateGraphicsProgram(vertex, 0, 0, 0, fragment);
        // An attribute binding takes effect at the next link, so it has to come before
        // LinkProgram. Draw feeds attribute 0 without asking for its location.
        api.glBindAttribLocation(program, 0, "vertex");
        api.LinkProgram(program);
        api.DetachShaders(program, vertex, 0, 0, 0, fragment);
        if (!api.CheckProgram(program))
            program = 0;
    }
    // Reached on success and failure alike. The linked program keeps its own executable, so the
    // shader objects are no longer needed.
    api.DeleteShader(vertex);
    api.DeleteShader(fragment);
    // Returning before any member is written keeps m_Program at 0, which is what allows a retry.
    if (program == 0 || program == gl::kInvalidName)
        return false;

    m_Program = program;
    m_ConvertsInShader = convertInShader;
    m_TextureLocation = api.glGetUniformLocation(program, "tex");
    m_UVLocation = api.glGetUniformLocation(program, "uvOffsetAndScale");
    m_VertexBuffer = api.CreateBuffer(gl::kArrayBuffer, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    m_IndexBuffer = api.CreateBuffer(gl::kElementArrayBuffer, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    if (decodeSampler)
        m_Sampler = api.CreateSampler(GL_TEXTURE_2D, 1, 1, 1, 1, 0, 0);

    // The blit must not disturb the target's depth contents, hence no depth writes.
    GfxDepthState depth;
    depth.depthWrite = false;
    depth.depthFunc = 0;
    m_Depth = device.CreateDepthState(depth);
    m_Stencil = device.CreateStencilState(GfxStencilState());
    m_Blend = device.CreateBlendState(GfxBlendState());
    GfxRasterState raster;
    raster.cullMode = 0;
    m_Raster = device.CreateRasterState(raster);
    return true;
}

void BlitQuadGLES::Uninitialize(ApiGLES& api)
{
    if (m_Program != 0)
        api.DeleteProgram(m_Program);
    if (m_VertexBuffer != 0)
        api.DeleteBuffer(m_VertexBuffer);
    if (m_IndexBuffer != 0)
        api.DeleteBuffer(m_IndexBuffer);
    if (m_Sampler != 0)
        api.DeleteSampler(m_Sampler);
    // Zeroed names make a second call do nothing, and a zero m_Program lets the next Initialize
    // pick a different conversion.
    m_Program = m_VertexBuffer = m_IndexBuffer = m_Sampler = 0;
    m_TextureLocation = m_UVLocation = -1;
    m_ConvertsInShader = false;
    m_Blend = nullptr;
    m_Depth = nullptr;
    m_Stencil = nullptr;
    m_Raster = nullptr;
}

void BlitQuadGLES::Blit(GfxDeviceGLES& device, TextureID texture)
{
    Draw(device, texture, Vector4f(0.0f, 0.0f, 1.0f, 1.0f));
}

void BlitQuadGLES::Blit(GfxDeviceGLES& device, int textureWidth, int textureHeight, TextureID texture, int sourceX, int sourceY,
                        int sourceWidth, int sourceHeight, int destinationX, int destinationY, int destinationWidth, int destinationHeight)
{
    const Vector4f uv = UVOffsetAndScale(textureWidth, textureHeight, sourceX, sourceY, sourceWidth, sourceHeight);
    // Saved first because Draw covers whatever the viewport is: the destination rectangle is
    // applied purely as a viewport. An active scissor would clip it, so it is turned off
    // meanwhile.
    const RectInt viewport = device.GetViewport();
    const bool scissor = device.IsScissorEnabled();
    const RectInt scissorRect = device.GetScissorRect();
    device.SetViewport(RectInt(destinationX, destinationY, destinationWidth, destinationHeight));
    device.DisableScissor();
    Draw(device, texture, uv);
    device.SetViewport(viewport);
    // Only an enabled scissor needs putting back; if it was off, it already is.
    if (scissor)
        device.SetScissorRect(scissorRect);
}

void BlitQuadGLES::Draw(GfxDeviceGLES& device, TextureID texture, const Vector4f& uvOffsetAndScale)
{
    if (m_Program == 0)
        return;
    // Looked up before any state is touched, so a failed blit leaves the bindings alone.
    const TexturesGLES::Texture* record = device.GetTextures().Find(texture);
    if (record == nullptr || record->name == 0)
    {
        ErrorStringMsg("BlitFramebuffer: texture %u has no GL texture", texture.m_ID);
        return;
    }
    // Draws into the target the engine activated last.
    device.BeforeDrawCall();
    ApiGLES& api = device.GetApi();
    api.BindProgram(m_Program);
    api.SetVertexArrayAttrib(0, m_VertexBuffer, 0 /* float */, 4, 16, nullptr);
    api.BindElementArrayBuffer(m_IndexBuffer);
    api.BindTexture(0, record->name, record->target);
    // A bound sampler object overrides the texture's own sampling parameters on that unit, so it
    // is unbound again after the draw; otherwise later textures on unit 0 would be sampled with
    // it.
    if (m_Sampler != 0)
        api.BindSampler(0, m_Sampler);
    api.glUniform1i(m_TextureLocation, 0);
    const float uv[4] = {uvOffsetAndScale.x, uvOffsetAndScale.y, uvOffsetAndScale.z, uvOffsetAndScale.w};
    api.glUniform4fv(m_UVLocation, 1, uv);
    device.SetBlendState(m_Blend);
    device.SetDepthState(m_Depth);
    device.SetStencilState(m_Stencil, 0);
    device.SetRasterState(m_Raster);
    // The null pointer is an offset into the bound index buffer, so m_IndexBuffer must still be
    // bound here.
    api.DrawElements(kPrimitiveTriangles, nullptr, 3, 0, 1, 2);
    api.BindElementArrayBuffer(0);
    if (m_Sampler != 0)
        api.BindSampler(0, 0);
}
