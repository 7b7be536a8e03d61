// The gateway's shadow state and its reset, shaders and programs,
// framebuffers and blits, fixed-function state, clears, draws and debug
// labels. Textures, samplers, buffers and vertex input are in
// ApiGLESObjects.cpp.
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/DeviceStatesGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Desktop and extension enums the OpenGL ES headers leave out.
    constexpr GLenum kGL_LINE = 0x1B01;
    constexpr GLenum kGL_FILL = 0x1B02;
    // Blit filter that resolves and scales in a single blit. BlitFramebuffer passes it to GL only
    // for a multisampled colour source whose size differs from the destination's, and only where
    // the caps report hasScaledMultisampleResolve.
    constexpr GLenum kGL_SCALED_RESOLVE_FASTEST_EXT = 0x90BA;
    constexpr GLenum kGL_COVERAGE_SAMPLES_NV = 0x8ED4;
    constexpr GLenum kGL_COVERAGE_BUFFERS_NV = 0x8ED3;
    // User clip planes, as many as any driver offers.
    constexpr int kMaxClipPlanes = 8;

    // Reads a shader's or program's info log into a temporary buffer.
    template <class GetLog>
    void PrintInfoLog(GLint length, GetLog getLog, bool asError, const char* format, const char* empty)
    {
        // GL counts the terminating null in the log length, so a length of 1 is an empty log and 0
        // means there is none. Both report the fallback text as an error, whatever asError says.
        if (length <= 1)
        {
            ErrorString(empty);
            return;
        }
        // One byte more than GL asked for, so the terminator below fits even if the driver reports
        // the full length as written. With a length of 10 the buffer has 11 bytes, and the clamp
        // keeps the index between 0 and 10.
        char* log = static_cast<char*>(ZELTO_MALLOC(kMemTempAlloc, static_cast<size_t>(length) + 1));
        GLsizei written = 0;
        getLog(length, &written, log);
        log[std::clamp<GLsizei>(written, 0, length)] = '\0';
        // The log is passed as an argument and not as the format, so percent signs in the driver's
        // text are printed as they are. The format must contain exactly one %s.
        if (asError)
            ErrorStringMsg(format, log);
        else
            printf_console(format, log);
        ZELTO_FREE(kMemTempAlloc, log);
    }
}

// Touches memory only and makes no GL call, so it needs no current context. Afterwards the shadow
// claims nothing about GL: most entries hold a value no real binding has, and the cleared
// m_CacheValid covers the rest. Invalidate is what brings GL and the shadow back into agreement.
void ApiGLES::ResetCache()
{
    m_Program = gl::kInvalidName;
    m_ProgramHasTessellation = false;
    // BindFramebuffer and BindDrawAndReadFramebuffer compare against these entries without testing
    // m_CacheValid, so an invalid handle is the only thing that makes the next bind reach GL.
    for (gl::FramebufferHandle& binding : m_Framebuffers)
        binding = gl::FramebufferHandle::Invalid();
    std::fill(std::begin(m_BufferBindings), std::end(m_BufferBindings), gl::kInvalidName);
    for (UniformBufferBinding& binding : m_UniformBuffers)
        binding = {gl::kInvalidName, 0, 0};
    std::fill(std::begin(m_TransformFeedbackBuffers), std::end(m_TransformFeedbackBuffers), gl::kInvalidName);
    std::fill(std::begin(m_ShaderStorageBuffers), std::end(m_ShaderStorageBuffers), gl::kInvalidName);
    std::fill(std::begin(m_AtomicCounterBuffers), std::end(m_AtomicCounterBuffers), gl::kInvalidName);
    m_VertexArray = gl::VertexArrayHandle::Invalid();
    for (VertexAttrib& attrib : m_VertexAttribs)
        attrib = {gl::kInvalidName, 0, 0, 0xFFFFFFFFu, nullptr};
    m_EnabledAttribs = 0;
    m_KnownAttribs = 0;
    // Counted up and not set back to zero, so a generation number remembered from before the reset
    // does not match the new one.
    ++m_VertexStateGeneration;
    m_CullMode = -1;
    m_PatchVertices = -1;
    // BindStencilState does not look at m_CacheValid either. A null state matches no state it
    // accepts, so the next one is sent in full.
    m_StencilState = nullptr;
    m_StencilRef = -1;
    m_ClearValuesKnown = 0;
    m_PolygonMode = -1;
    // Zero is also a real value here, as it is for m_EnabledCaps below. Neither has an "unknown"
    // value, so both depend on m_CacheValid being false to force the next call through.
    m_ClipPlanes = 0;
    m_ActiveTextureUnit = -1;
    std::fill(std::begin(m_TextureNames), std::end(m_TextureNames), gl::kInvalidName);
    std::fill(std::begin(m_TextureTargets), std::end(m_TextureTargets), static_cast<uint32_t>(GL_TEXTURE_2D));
    std::fill(std::begin(m_Samplers), std::end(m_Samplers), gl::kInvalidName);
    m_EnabledCaps = 0;
    m_CacheValid = false;
}

// Puts GL into a fixed starting state and records that state in the shadow as it goes. The context
// must be current on the calling thread, which becomes m_Thread. The wrappers called here skip
// nothing while m_CacheValid is false, so each one sends its value and stores it; only the last
// step lets them skip repeated calls again.
void ApiGLES::Invalidate(const gl::ContextDefaults& defaults)
{
    // The caps decide which calls exist on this device, so nothing can be reset without them. The
    // early return leaves the shadow and m_CacheValid as they were.
    if (m_GlesCaps == nullptr || m_Caps == nullptr)
    {
        ErrorString("OpenGL ES: the gateway's state was reset before it was initialised");
        return;
    }
    const GraphicsCapsGLES& glesCaps = *m_GlesCaps;
    const GraphicsCaps& caps = *m_Caps;

    // 1. From here on every wrapper reaches GL.
    m_Thread = std::this_thread::get_id();
    m_CacheValid = false;
    ++m_VertexStateGeneration;
    // Starts from "all off". SetCap then sets or clears the bit of each capability it is asked
    // for, so by the end the mask agrees with what was sent to GL.
    m_EnabledCaps = 0;
    // A state object bound before may be bound again after the reset: its
    // identity no longer says anything about GL.
    m_StencilState = nullptr;
    m_StencilRef = -1;
    m_ClearValuesKnown = 0;

    // 2. Capabilities off.
    glDisable(GL_DEPTH_TEST);
    Disable(gl::kBlend);
    Disable(gl::kSampleAlphaToCoverage);
    Disable(gl::kStencilTest);
    Disable(gl::kPolygonOffsetFill);
    Disable(gl::kScissorTest);

    // 3. Capabilities on.
    Enable(gl::kDither);
    // Multisampling is a switch only in desktop GL; OpenGL ES has no such capability in its core
    // and would answer with an error.
    if (IsGfxLevelCore(glesCaps.level) && glesCaps.engine.hasMultiSample)
        Enable(gl::kMultisample);
    if (glesCaps.hasSeamlessCubemap)
        Enable(gl::kTextureCubeMapSeamless);
    if (glesCaps.hasProgramPointSize)
        Enable(gl::kProgramPointSize);

    // 4. Depth, colour and blending.
    glDepthMask(GL_FALSE);
    Enable(gl::kDepthTest);
    // With the test on, GL_ALWAYS as its function and depth writes off, every fragment passes and
    // the depth buffer keeps its contents. A depth clear also obeys the write mask, so depth
    // writes must be turned on before one has an effect.
    glDepthFunc(GL_ALWAYS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Source times one plus destination times zero: even with blending switched on, the result is
    // the source colour until other factors are set.
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);

    // 5. Stencil.
    glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 0, 255);
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 0, 255);
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(255);

    // 6. Rasterizer.
    SetCullMode(2);
    // Clockwise triangles are front faces, the reverse of GL's own default. Together with cull
    // mode 2 this drops the counter-clockwise ones.
    glFrontFace(GL_CW);
    if (glesCaps.hasPolygonMode)
        SetPolygonMode(false);
    EnableClipPlanes(0);

    // 7. Samplers.
    const int32_t units = std::clamp(caps.maxTextureUnits, int32_t(0), int32_t(kMaxTextureUnits));
    // The unit count is clamped to the size of the shadow arrays, so a driver that reports more
    // units than kMaxTextureUnits cannot cause a write past their end. A negative count becomes 0
    // and the loops below do nothing.
    std::fill(std::begin(m_Samplers), std::end(m_Samplers), gl::kInvalidName);
    if (glesCaps.hasSamplerObject)
    {
        for (int32_t unit = 0; unit < units; ++unit)
        {
            // Sampler 0 means no sampler object, so the unit uses the sampling parameters stored
            // in the texture itself.
            glBindSampler(static_cast<GLuint>(unit), 0);
            m_Samplers[unit] = 0;
        }
    }

    // 8. Buffer targets.
    std::fill(std::begin(m_BufferBindings), std::end(m_BufferBindings), gl::kInvalidName);
    BindBufferTarget(gl::kArrayBuffer, 0);
    BindElementArrayBuffer(0);
    if (glesCaps.engine.hasDrawIndirect)
        BindBufferTarget(gl::kDrawIndirectBuffer, 0);
    if (glesCaps.hasBufferCopy)
    {
        BindBufferTarget(gl::kCopyReadBuffer, 0);
        BindBufferTarget(gl::kCopyWriteBuffer, 0);
    }

    // 9. Uniform buffer binding points.
    for (UniformBufferBinding& binding : m_UniformBuffers)
        binding = {gl::kInvalidName, 0, 0};
    // GL's binding points are set to 0, but the shadow entries stay at kInvalidName with no range,
    // so they still differ from whatever is bound first at each point.
    if (glesCaps.hasUniformBuffer)
    {
        const int32_t count = std::clamp(glesCaps.engine.maxConstantBufferBindings, int32_t(0), int32_t(kMaxUniformBufferBindings));
        for (int32_t i = 0; i < count; ++i)
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), 0);
    }

    // 10. Patches, transform feedback, compute bindings.
    m_PatchVertices = -1;
    std::fill(std::begin(m_TransformFeedbackBuffers), std::end(m_TransformFeedbackBuffers), gl::kInvalidName);
    std::fill(std::begin(m_ShaderStorageBuffers), std::end(m_ShaderStorageBuffers), gl::kInvalidName);
    std::fill(std::begin(m_AtomicCounterBuffers), std::end(m_AtomicCounterBuffers), gl::kInvalidName);
    const int32_t feedback = std::clamp(glesCaps.engine.maxTransformFeedbackBuffers, int32_t(0), int32_t(kMaxTransformFeedbackBindings));
    // On devices that report no transform feedback buffers the clamped count is 0 and the target
    // is never named, so no separate capability test is needed.
    for (int32_t i = 0; i < feedback; ++i)
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(i), 0);
    if (glesCaps.hasComputeShader)
    {
        const int32_t storage = std::clamp(glesCaps.maxShaderStorageBufferBindings, int32_t(0), int32_t(kMaxShaderStorageBindings));
        for (int32_t i = 0; i < storage; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i), 0);
        const int32_t counters = std::clamp(glesCaps.maxAtomicCounterBufferBindings, int32_t(0), int32_t(kMaxAtomicCounterBindings));
        for (int32_t i = 0; i < counters; ++i)
            glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 0);
        BindBufferTarget(gl::kDispatchIndirectBuffer, 0);
    }

    // 11. Program.
    m_Program = 0;
    m_ProgramHasTessellation = false;
    glUseProgram(0);

    // 12. Textures, highest unit first so unit 0 ends active.
    m_ActiveTextureUnit = -1;
    for (int32_t unit = units - 1; unit >= 0; --unit)
    {
        m_TextureNames[unit] = gl::kInvalidName;
        BindTexture(unit, 0, GL_TEXTURE_2D);
    }

    // 13. Pixel transfer.
    if (glesCaps.level >= kGfxLevelES3)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Rows are packed with no padding in both directions. A row of three 8-bit RGB pixels takes 9
    // bytes; with GL's default alignment of 4 it would take 12 and each following row would be
    // read from the wrong place.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // 14. Framebuffers. Without separate read and draw targets the one
    // binding is the default framebuffer's: binding 0 "for reading" would
    // take it away again.
    m_Framebuffers[gl::kDrawFramebuffer] = gl::FramebufferHandle::Invalid();
    // Both entries must be forgotten before the binds below, because BindFramebuffer skips a
    // handle equal to the cached one even while m_CacheValid is false.
    m_Framebuffers[gl::kReadFramebuffer] = gl::FramebufferHandle::Invalid();
    BindFramebuffer(gl::kDrawFramebuffer, defaults.framebuffer);
    if (glesCaps.hasReadDrawFramebuffer)
        BindFramebuffer(gl::kReadFramebuffer, gl::FramebufferHandle(0, m_Context));

    // 15. Vertex array.
    m_DefaultVertexArray = defaults.vertexArray;
    if (glesCaps.hasVertexArrayObject)
    {
        // Forgotten first so that the default array is bound even if the shadow already named it.
        // This has to come before the attribute step: whether an attribute is enabled is stored in
        // the vertex array object, so the loop there changes the array bound here.
        m_VertexArray = gl::VertexArrayHandle::Invalid();
        BindVertexArray(m_DefaultVertexArray);
    }

    // 16. Attributes.
    m_KnownAttribs = 0;
    ++m_VertexStateGeneration;
    const int32_t attributes = std::clamp(glesCaps.maxVertexAttributes, int32_t(0), int32_t(kMaxVertexAttributes));
    for (int32_t i = 0; i < attributes; ++i)
        DisableVertexArrayAttrib(i);

    // 17.
    m_CacheValid = true;
}

// ---- Shaders and programs ----------------------------------------------------

uint32_t ApiGLES::CreateShader(gl::ShaderStage stage, const char* source)
{
    // The source must end in a null, since no length is passed. The compile result is not looked
    // at here: CheckShader asks for it, and that query may have to wait until the driver has
    // finished compiling.
    const GLuint shader = glCreateShader(gl::GetShaderStage(stage));
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Returns true and leaves the name alone on success. On failure it prints the log, deletes the
// shader and sets the caller's variable to gl::kInvalidName, so the name must not be used after a
// false result.
bool ApiGLES::CheckShader(uint32_t& shader)
{
    // Starts as a failure: if GL rejects the name, for example 0, it writes nothing and the shader
    // counts as not compiled.
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    const GLuint name = shader;
    PrintInfoLog(length, [this, name](GLint size, GLsizei* written, char* log) { glGetShaderInfoLog(name, size, written, log); },
                 false, "%s\n", "GLSL compilation failed, no infolog provided");
    DeleteShader(shader);
    return false;
}

// Stages given as 0 are left out, so a plain program passes 0 for tessellation and geometry. The
// program comes back unlinked: LinkProgram has to follow, then CheckProgram. Settings such as
// attribute locations take effect only at the link, so they belong between the two.
uint32_t ApiGLES::CreateGraphicsProgram(uint32_t vertex, uint32_t tessControl, uint32_t tessEval, uint32_t geometry,
                                        uint32_t fragment)
{
    const GLuint program = glCreateProgram();
    for (uint32_t shader : {vertex, tessControl, tessEval, geometry, fragment})
        if (shader != 0)
            glAttachShader(program, shader);
    return program;
}

// Attaches and links in one go, unlike CreateGraphicsProgram. CheckProgram still has to be called
// to learn whether the link worked.
uint32_t ApiGLES::CreateComputeProgram(uint32_t compute)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, compute);
    glLinkProgram(program);
    return program;
}

void ApiGLES::LinkProgram(uint32_t program)
{
    glLinkProgram(program);
}

// Takes the same stages as CreateGraphicsProgram, with 0 again meaning absent. A linked program
// keeps its executable without them, and GL frees a deleted shader only once no program has it
// attached.
void ApiGLES::DetachShaders(uint32_t program, uint32_t vertex, uint32_t tessControl, uint32_t tessEval,
                            uint32_t geometry, uint32_t fragment)
{
    for (uint32_t shader : {vertex, tessControl, tessEval, geometry, fragment})
        if (shader != 0)
            glDetachShader(program, shader);
}

// The counterpart of CheckShader for the link. The log goes out as an error here and not as plain
// console output, and a failed program is deleted and its name set to gl::kInvalidName.
bool ApiGLES::CheckProgram(uint32_t& program)
{
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    const GLuint name = program;
    PrintInfoLog(length, [this, name](GLint size, GLsizei* written, char* log) { glGetProgramInfoLog(name, size, written, log); },
                 true, "-------- GLSL link error: %s\n\n", "-------- GLSL link failed, no info log provided.");
    DeleteProgram(program);
    return false;
}

void ApiGLES::DeleteShader(uint32_t& shader)
{
    if (shader == 0 || shader == gl::kInvalidName)
        return;
    glDeleteShader(shader);
    shader = gl::kInvalidName;
}

void ApiGLES::DeleteProgram(uint32_t& program)
{
    if (program == 0 || program == gl::kInvalidName)
        return;
    // GL keeps a deleted program alive while it is in use, so it is unbound first. The shadow must
    // drop the name as well: GL may give it to a new program, and BindProgram would then take that
    // one for already bound.
    if (m_Program == program)
    {
        m_Program = 0;
        m_ProgramHasTessellation = false;
        glUseProgram(0);
    }
    glDeleteProgram(program);
    program = gl::kInvalidName;
}

// The tessellation flag is stored for DrawArrays and DrawElements, which choose their primitive
// type from it. It is not compared: binding the current program again returns early and keeps the
// old flag, so a program must be passed with the same flag each time.
void ApiGLES::BindProgram(uint32_t program, bool hasTessellation)
{
    if (m_CacheValid && m_Program == program)
        return;
    m_Program = program;
    m_ProgramHasTessellation = hasTessellation;
    glUseProgram(program);
}

// ---- Framebuffers ------------------------------------------------------------

gl::FramebufferHandle ApiGLES::CreateFramebuffer()
{
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    return gl::FramebufferHandle(name, m_Context);
}

// Binds one target and skips the call when the shadow already has it. An invalid cached handle
// stands for "unknown" and lets any real framebuffer through.
void ApiGLES::BindFramebuffer(gl::FramebufferTarget target, gl::FramebufferHandle framebuffer)
{
    if (target < 0 || target >= gl::kFramebufferTargetCount)
        return;
    gl::FramebufferHandle& cached = m_Framebuffers[target];
    // Name 0 is the default framebuffer whatever context the handle carries, so two zero names
    // count as equal. Other handles must match as a whole.
    if ((framebuffer.name == 0 && cached.name == 0) || cached == framebuffer)
        return;
    const GLenum glTarget = m_Translate.FramebufferTarget(target);
    // Without separate targets both translate to GL_FRAMEBUFFER and one bind changes drawing and
    // reading together, so both shadow entries have to follow.
    if (glTarget == GL_FRAMEBUFFER)
    {
        m_Framebuffers[gl::kDrawFramebuffer] = framebuffer;
        m_Framebuffers[gl::kReadFramebuffer] = framebuffer;
    }
    else
    {
        cached = framebuffer;
    }
    glBindFramebuffer(glTarget, NameFor(framebuffer.name, framebuffer.context));
}

void ApiGLES::BindDrawAndReadFramebuffer(gl::FramebufferHandle framebuffer)
{
    const auto bound = [&](gl::FramebufferTarget target) {
        const gl::FramebufferHandle& cached = m_Framebuffers[target];
        return (framebuffer.name == 0 && cached.name == 0) || cached == framebuffer;
    };
    const bool drawBound = bound(gl::kDrawFramebuffer), readBound = bound(gl::kReadFramebuffer);
    if (drawBound && readBound)
        return;
    // Both change: one bind of GL_FRAMEBUFFER sets both. Otherwise (or where
    // the two targets are one already) the one that changes is bound alone.
    if (drawBound || readBound || m_Translate.FramebufferTarget(gl::kDrawFramebuffer) == GL_FRAMEBUFFER)
    {
        // Where the two targets are one, the first call updates both entries and the second finds
        // nothing to do. Where they are separate, the one already bound returns early and a single
        // GL call is made.
        BindFramebuffer(gl::kDrawFramebuffer, framebuffer);
        BindFramebuffer(gl::kReadFramebuffer, framebuffer);
        return;
    }
    m_Framebuffers[gl::kDrawFramebuffer] = framebuffer;
    m_Framebuffers[gl::kReadFramebuffer] = framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, NameFor(framebuffer.name, framebuffer.context));
}

// Moves the bindings elsewhere before deleting. GL would fall back to 0 by itself for a bound
// framebuffer, and the shadow would go on naming one that no longer exists. The default
// framebuffer's name 0 and an invalid handle are left alone.
void ApiGLES::DeleteFramebuffer(gl::FramebufferHandle& framebuffer, gl::FramebufferHandle defaultFramebuffer)
{
    if (framebuffer.name == 0 || framebuffer == gl::FramebufferHandle::Invalid())
        return;
    // Deleting the default framebuffer itself cannot fall back to itself, so framebuffer 0 takes
    // its place.
    const gl::FramebufferHandle fallback =
        framebuffer == defaultFramebuffer ? gl::FramebufferHandle(0, gl::kInvalidContext) : defaultFramebuffer;
    if (m_Framebuffers[gl::kDrawFramebuffer] == framebuffer)
        BindFramebuffer(gl::kDrawFramebuffer, fallback);
    if (m_Framebuffers[gl::kReadFramebuffer] == framebuffer)
        BindFramebuffer(gl::kReadFramebuffer, fallback);
    const GLuint name = NameFor(framebuffer.name, framebuffer.context);
    glDeleteFramebuffers(1, &name);
    framebuffer = gl::FramebufferHandle::Invalid();
}

// Copies a rectangle between framebuffers, resolving and scaling as needed, then restores the read
// buffer and the bindings it found. The intermediate is used only when a multisampled source must
// be scaled and the driver cannot do both in one blit. It then needs to be single-sampled and
// large enough to hold the source rectangle at its original position.
void ApiGLES::BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst,
                              gl::FramebufferHandle intermediate, int32_t srcX, int32_t srcY, int32_t srcWidth,
                              int32_t srcHeight, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                              gl::FramebufferType type)
{
    // 1.
    const gl::FramebufferHandle previousDraw = m_Framebuffers[gl::kDrawFramebuffer];
    // Kept as copies, because the binds below overwrite the shadow entries.
    const gl::FramebufferHandle previousRead = m_Framebuffers[gl::kReadFramebuffer];

    // 2. The source's sample count is that of the bound draw framebuffer.
    BindFramebuffer(gl::kDrawFramebuffer, src);
    const bool multisampled = Get(GL_SAMPLES) != 0;
    const bool scaled = srcWidth != dstWidth || srcHeight != dstHeight;

    // 3. Depth and stencil are never filtered: GL refuses a linear filter
    // for them.
    const GLbitfield mask = gl::GetFramebufferType(type);
    const bool colorOnly = (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) == 0;
    GLenum filter = GL_NEAREST;
    // A colour blit from 1920x1080 to 960x540 gets GL_LINEAR, or the resolving filter if the
    // source is multisampled. At equal sizes, and whenever depth or stencil takes part, GL_NEAREST
    // stays.
    if (scaled && colorOnly)
        filter = multisampled ? kGL_SCALED_RESOLVE_FASTEST_EXT : GL_LINEAR;

    // 4. The read buffer is state of the source framebuffer: it is read and
    // put back while the source is bound, so no other framebuffer changes.
    BindFramebuffer(gl::kReadFramebuffer, src);
    const bool setsReadBuffer = read != gl::kReadKeep;
    GLint previousReadBuffer = GL_NONE;
    if (setsReadBuffer)
    {
        previousReadBuffer = Get(GL_READ_BUFFER);
        // The default framebuffer has no colour attachments to name, so it reads from GL_BACK
        // whichever attachment was asked for.
        glReadBuffer(src.name == 0 ? GL_BACK : gl::GetFramebufferRead(read));
    }

    // 5, 6.
    const GLint sx1 = srcX + srcWidth, sy1 = srcY + srcHeight;
    // A multisampled source can be resolved only between rectangles of equal size. The first blit
    // therefore resolves into the same coordinates of the intermediate, and the second scales from
    // there. A source at (10, 20) of size 100x50 lands at (10, 20) to (110, 70) before it is
    // stretched to the destination.
    if (scaled && multisampled && !m_GlesCaps->hasScaledMultisampleResolve)
    {
        BindFramebuffer(gl::kDrawFramebuffer, intermediate);
        glBlitFramebuffer(srcX, srcY, sx1, sy1, srcX, srcY, sx1, sy1, mask, GL_NEAREST);
        BindFramebuffer(gl::kReadFramebuffer, intermediate);
        BindFramebuffer(gl::kDrawFramebuffer, dst);
        glBlitFramebuffer(srcX, srcY, sx1, sy1, dstX, dstY, dstX + dstWidth, dstY + dstHeight, mask,
                          colorOnly ? GL_LINEAR : GL_NEAREST);
    }
    else
    {
        BindFramebuffer(gl::kDrawFramebuffer, dst);
        glBlitFramebuffer(srcX, srcY, sx1, sy1, dstX, dstY, dstX + dstWidth, dstY + dstHeight, mask, filter);
    }

    // 7. Bindings back; a binding that was never known is left alone.
    if (setsReadBuffer)
    {
        // glReadBuffer acts on whichever framebuffer is bound for reading. After the two-step path
        // that is the intermediate, so the source is bound again before its old value is put back.
        BindFramebuffer(gl::kReadFramebuffer, src);
        glReadBuffer(static_cast<GLenum>(previousReadBuffer));
    }
    if (previousRead != gl::FramebufferHandle::Invalid())
        BindFramebuffer(gl::kReadFramebuffer, previousRead);
    if (previousDraw != gl::FramebufferHandle::Invalid())
        BindFramebuffer(gl::kDrawFramebuffer, previousDraw);
}

void ApiGLES::BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst,
                              int32_t width, int32_t height, gl::FramebufferType type)
{
    if (!m_GlesCaps->hasBlitFramebuffer)
        return;
    // Source and destination have the same size, so the scaling path is never taken and the
    // invalid intermediate is never bound.
    BlitFramebuffer(src, read, dst, gl::FramebufferHandle::Invalid(), 0, 0, width, height, 0, 0, width, height, type);
}

// Acts on the framebuffer bound for drawing, not on the handle passed in, so that one has to be
// bound first. A count of 0 turns colour output off and may come with a null list; a negative
// count, or a positive one with a null list, is ignored.
void ApiGLES::BindFramebufferDrawBuffers(gl::FramebufferHandle, int32_t count, const uint32_t* buffers)
{
    if (count < 0 || (count > 0 && buffers == nullptr))
        return;
    if (IsGfxLevelCore(m_GlesCaps->level) && count <= 1 && glDrawBuffer != nullptr)
    {
        glDrawBuffer(count == 1 ? buffers[0] : GL_NONE);
        return;
    }
    if (!m_GlesCaps->hasDrawBuffers)
        return;
    glDrawBuffers(count, buffers);
}

// Describes the framebuffer bound at the time of the call. The sample and coverage fields are
// queried only where the device has the feature and otherwise keep the defaults of
// FramebufferInfo.
ApiGLES::FramebufferInfo ApiGLES::GetFramebufferInfo() const
{
    FramebufferInfo info;
    info.redBits = Get(GL_RED_BITS);
    info.greenBits = Get(GL_GREEN_BITS);
    info.blueBits = Get(GL_BLUE_BITS);
    info.alphaBits = Get(GL_ALPHA_BITS);
    info.depthBits = Get(GL_DEPTH_BITS);
    info.stencilBits = Get(GL_STENCIL_BITS);
    if (m_GlesCaps->engine.hasMultiSample)
    {
        info.samples = Get(GL_SAMPLES);
        info.sampleBuffers = Get(GL_SAMPLE_BUFFERS);
    }
    if (m_GlesCaps->hasNvCoverageSample)
    {
        info.coverageSamples = Get(kGL_COVERAGE_SAMPLES_NV);
        info.coverageBuffers = Get(kGL_COVERAGE_BUFFERS_NV);
    }
    return info;
}

uint32_t ApiGLES::CreateRenderbuffer(int32_t samples, GraphicsFormat format, int32_t width, int32_t height)
{
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    const GLenum internalFormat = m_Translate.GetFormatDesc(format).internalFormat;
    // Sample counts of 0 and 1 both give plain storage, as does any count on a device without
    // multisampling. The caller therefore cannot assume that it got the samples it asked for.
    if (samples > 1 && m_GlesCaps->engine.hasMultiSample)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return name;
}

void ApiGLES::DeleteRenderbuffer(uint32_t& renderbuffer)
{
    if (renderbuffer == 0 || renderbuffer == gl::kInvalidName)
        return;
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = gl::kInvalidName;
}

// ---- Fixed-function state ----------------------------------------------------

void ApiGLES::SetCap(gl::EnabledCap cap, bool enabled)
{
    if (cap < 0 || cap >= gl::kEnabledCapCount)
        return;
    // The range check above comes first, because a negative or too large shift would be undefined.
    // Capability 3, for example, has bit 1 << 3 = 8.
    const uint32_t bit = 1u << cap;
    // While the cache is invalid nothing is skipped, but the bit is still recorded below. That is
    // how Invalidate fills the mask.
    if (m_CacheValid && ((m_EnabledCaps & bit) != 0) == enabled)
        return;
    if (enabled)
    {
        m_EnabledCaps |= bit;
        glEnable(gl::GetEnable(cap));
    }
    else
    {
        m_EnabledCaps &= ~bit;
        glDisable(gl::GetEnable(cap));
    }
}

void ApiGLES::Enable(gl::EnabledCap cap)
{
    SetCap(cap, true);
}

void ApiGLES::Disable(gl::EnabledCap cap)
{
    SetCap(cap, false);
}

// Gives 0 when the entry point is not loaded or GL rejects the name, so a caller cannot tell
// either from a real 0. The value comes from the driver each time and not from the shadow.
int32_t ApiGLES::Get(uint32_t name) const
{
    GLint value = 0;
    if (glGetIntegerv != nullptr)
        glGetIntegerv(name, &value);
    return value;
}

void ApiGLES::SetCullMode(int32_t mode)
{
    if (m_CacheValid && m_CullMode == mode)
        return;
    m_CullMode = mode;
    // Mode 0 only switches culling off and leaves the last face in place, so modes 1 and 2 name
    // their face each time. Going from 1 to 2 sends just glCullFace, as SetCap finds culling
    // already on.
    switch (mode)
    {
        case 0:
            Disable(gl::kCullFace);
            break;
        case 1:
            glCullFace(GL_FRONT);
            Enable(gl::kCullFace);
            break;
        case 2:
            glCullFace(GL_BACK);
            Enable(gl::kCullFace);
            break;
        default:
            break;
    }
}

void ApiGLES::SetPolygonMode(bool wireframe)
{
    if (!m_GlesCaps->hasPolygonMode)
        return;
    // The shadow starts at -1, which equals neither 0 nor 1, so the first call goes through.
    if (m_CacheValid && m_PolygonMode == static_cast<int32_t>(wireframe))
        return;
    m_PolygonMode = wireframe ? 1 : 0;
    if (wireframe)
    {
        // GL has separate offset switches for filled and line polygons, so the one for lines is
        // turned on and off together with the mode.
        Enable(gl::kPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, kGL_LINE);
    }
    else
    {
        Disable(gl::kPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, kGL_FILL);
    }
}

void ApiGLES::EnableClipPlanes(uint32_t mask)
{
    if (!m_GlesCaps->hasClipDistance)
        return;
    // Bits above the eighth are dropped: (1 << 8) - 1 is 0xFF. Without this they would stay in the
    // comparison although the loop never reaches them.
    mask &= (1u << kMaxClipPlanes) - 1;
    if (m_CacheValid && m_ClipPlanes == mask)
        return;
    // Unknown planes are all set; known ones only where they change.
    const uint32_t changed = m_CacheValid ? (m_ClipPlanes ^ mask) : (1u << kMaxClipPlanes) - 1;
    // With planes 0 and 1 on (binary 011) and a mask of 110, the changed bits are 101: plane 0 is
    // disabled, plane 2 enabled, and plane 1 is not touched.
    for (int bit = 0; bit < kMaxClipPlanes; ++bit)
    {
        if ((changed & (1u << bit)) == 0)
            continue;
        if (mask & (1u << bit))
            glEnable(GL_CLIP_DISTANCE0_EXT + bit);
        else
            glDisable(GL_CLIP_DISTANCE0_EXT + bit);
    }
    m_ClipPlanes = mask;
}

void ApiGLES::BindStencilState(const DeviceStencilStateGLES* state, int32_t reference)
{
    // States are compared by address, not by content. A state object changed in place while bound
    // would look the same here and its new values would not be sent.
    if (state == nullptr || (m_StencilState == state && m_StencilRef == reference))
        return;
    m_StencilState = state;
    m_StencilRef = reference;
    const GfxStencilState& source = state->sourceState;
    if (source.stencilEnable)
        Enable(gl::kStencilTest);
    else
        Disable(gl::kStencilTest);
    // Sent even when the test is off, so that the shadowed state holds as a whole. The write mask
    // at the end matters in that case too, because glClear obeys it when it clears stencil.
    glStencilFuncSeparate(GL_FRONT, state->stencilFuncFront, reference, source.readMask);
    glStencilOpSeparate(GL_FRONT, state->stencilFailOpFront, state->stencilZFailOpFront, state->stencilPassOpFront);
    glStencilFuncSeparate(GL_BACK, state->stencilFuncBack, reference, source.readMask);
    glStencilOpSeparate(GL_BACK, state->stencilFailOpBack, state->stencilZFailOpBack, state->stencilPassOpBack);
    glStencilMask(source.writeMask);
}

void ApiGLES::SetStencilWriteMask(uint32_t mask)
{
    // The write mask in GL no longer matches the bound state object, so that object is forgotten.
    // The next BindStencilState sends everything again, even for the same object and reference.
    m_StencilState = nullptr;
    m_StencilRef = -1;
    glStencilMask(mask);
}

void ApiGLES::SetPatchVertices(int32_t count)
{
    if (m_CacheValid && m_PatchVertices == count)
        return;
    m_PatchVertices = count;
    glPatchParameteri(GL_PATCH_VERTICES, count);
}

// Clears the buffers in mask and sends a clear value only if its buffer is included and the value
// differs from the last one sent. Two colour clears in a row with the same colour cost one
// glClearColor and two glClear calls. GL applies the scissor test and the write masks to clears as
// well, so these must be set beforehand.
void ApiGLES::Clear(uint32_t mask, const ColorRGBAf& color, bool alphaOnly, float depth, int32_t stencil)
{
    if (mask == 0)
        return;
    if (alphaOnly)
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    // Compared bit for bit, so a NaN colour is sent each time rather than
    // taken for the one before.
    if ((mask & GL_COLOR_BUFFER_BIT) != 0)
    {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        if (!m_CacheValid || (m_ClearValuesKnown & kClearColorKnown) == 0 || std::memcmp(rgba, m_ClearColor, sizeof(rgba)) != 0)
        {
            glClearColor(color.r, color.g, color.b, color.a);
            std::memcpy(m_ClearColor, rgba, sizeof(rgba));
            m_ClearValuesKnown |= kClearColorKnown;
        }
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0 &&
        (!m_CacheValid || (m_ClearValuesKnown & kClearDepthKnown) == 0 || std::memcmp(&depth, &m_ClearDepth, sizeof(depth)) != 0))
    {
        // OpenGL ES takes the depth as a float; desktop GL originally had only the variant that
        // takes a double, which serves where the float one is not reported.
        if (m_GlesCaps->hasClearDepthFloat)
            glClearDepthf(depth);
        else
            glClearDepth(depth);
        m_ClearDepth = depth;
        m_ClearValuesKnown |= kClearDepthKnown;
    }
    if ((mask & GL_STENCIL_BUFFER_BIT) != 0 &&
        (!m_CacheValid || (m_ClearValuesKnown & kClearStencilKnown) == 0 || m_ClearStencil != stencil))
    {
        glClearStencil(stencil);
        m_ClearStencil = stencil;
        m_ClearValuesKnown |= kClearStencilKnown;
    }
    glClear(mask);
    // All four channels are writable afterwards, whatever the colour mask was before the call.
    if (alphaOnly)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A flush hands the queued commands to the GPU without waiting; a finish blocks until they are
// complete. Any other mode does nothing.
void ApiGLES::Submit(gl::SubmitMode mode)
{
    if (mode == gl::kSubmitFlush)
        glFlush();
    else if (mode == gl::kSubmitFinish)
        glFinish();
}

// ---- Draws and dispatch ------------------------------------------------------

bool ApiGLES::UsesInstancing(int32_t instanceCount) const
{
    // Counts below 2 take the plain draw call, which draws a single instance. The same happens for
    // larger counts when instancing is switched off or missing.
    return instanceCount >= 2 && m_InstancingEnabled && m_Caps->hasInstancing;
}

void ApiGLES::DrawArrays(int32_t primitive, int32_t first, int32_t count, int32_t instanceCount)
{
    // A program with tessellation stages accepts only patches, so the caller's primitive is
    // overridden. The number of vertices in a patch comes from SetPatchVertices.
    const GLenum mode = m_ProgramHasTessellation ? GL_PATCHES : gl::GetTopology(primitive);
    if (UsesInstancing(instanceCount))
        glDrawArraysInstanced(mode, first, count, instanceCount);
    else
        glDrawArrays(mode, first, count);
}

void ApiGLES::DrawElements(int32_t primitive, const void* indices, int32_t count, int32_t baseVertex,
                           int32_t instanceCount, int32_t indexSize)
{
    // Skipped and not converted: reading 32-bit indices as 16-bit ones would split each into two
    // wrong ones.
    if (indexSize == 4 && !m_Caps->has32BitIndexBuffer)
    {
        WarningString("OpenGL: GPU does not support 32 bit mesh index buffers; skipped draw call");
        return;
    }
    const GLenum mode = m_ProgramHasTessellation ? GL_PATCHES : gl::GetTopology(primitive);
    // Any size other than 4 is treated as 16-bit.
    const GLenum type = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const bool instanced = UsesInstancing(instanceCount);
    // GL adds baseVertex to each index after reading it: index 5 with a base of 100 fetches vertex
    // 105. At 0 the simpler calls give the same result.
    if (baseVertex != 0 && m_GlesCaps->engine.hasDrawBaseVertex)
    {
        if (instanced)
            glDrawElementsInstancedBaseVertex(mode, count, type, indices, instanceCount, baseVertex);
        else
            glDrawElementsBaseVertex(mode, count, type, indices, baseVertex);
        return;
    }
    if (instanced)
        glDrawElementsInstanced(mode, count, type, indices, instanceCount);
    else
        glDrawElements(mode, count, type, indices);
}

void ApiGLES::DrawArraysIndirect(int32_t primitive, uint32_t buffer, intptr_t offset)
{
    BindBufferTarget(gl::kDrawIndirectBuffer, buffer);
    // With a buffer bound to the indirect target GL reads this pointer as a byte offset into it,
    // hence the cast. The vertex and instance counts come from that buffer, so UsesInstancing
    // plays no part.
    glDrawArraysIndirect(gl::GetTopology(primitive), reinterpret_cast<const void*>(offset));
}

void ApiGLES::DrawElementsIndirect(int32_t primitive, uint32_t buffer, intptr_t offset, int32_t indexSize)
{
    BindBufferTarget(gl::kDrawIndirectBuffer, buffer);
    glDrawElementsIndirect(gl::GetTopology(primitive), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(offset));
}

void ApiGLES::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    // Runs the compute program currently in use, so BindProgram has to come first. No memory
    // barrier is issued here for later reads of what the shader writes.
    glDispatchCompute(x, y, z);
}

void ApiGLES::DispatchIndirect(uint32_t buffer, intptr_t offset)
{
    BindBufferTarget(gl::kDispatchIndirectBuffer, buffer);
    // GL takes this offset as an integer and not as a pointer, so it needs no cast, unlike in the
    // indirect draws.
    glDispatchComputeIndirect(offset);
}

// ---- Debug labels ------------------------------------------------------------

void ApiGLES::DebugLabel(gl::ObjectType type, uint32_t name, const char* label)
{
    if (!m_GlesCaps->hasDebugLabel || label == nullptr)
        return;
    // A length of 0 tells the extension that the label ends in a null.
    glLabelObjectEXT(m_Translate.ObjectType(type), name, 0, label);
}

void ApiGLES::GetDebugLabel(gl::ObjectType type, uint32_t name, int32_t bufSize, int32_t* length, char* label) const
{
    // Without the extension neither length nor label is written, so the caller must give both a
    // value before the call.
    if (!m_GlesCaps->hasDebugLabel)
        return;
    glGetObjectLabelEXT(m_Translate.ObjectType(type), name, bufSize, length, label);
}
