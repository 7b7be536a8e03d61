// GLSL programs: split, patch, compile, link, attribute binding, variants
// for the run-time instancing size, and the stamped uniform path.
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLSLUtilities.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"
#include "Runtime/GfxDevice/opengles/ShaderPatchingGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
    const char kRuntimeInstancingSize[] = "ZELTO_RUNTIME_INSTANCING_ARRAY_SIZE";
    // Numbers written over the name are padded to this length, so that offsets recorded in the
    // text stay right after a replacement.
    constexpr size_t kRuntimeInstancingSizeLength = sizeof(kRuntimeInstancingSize) - 1; // 35

    // The channel becomes a bit in the channel mask. The attribute location is a different number:
    // it counts the names found so far, in table order.
    struct KnownAttribute
    {
        const char* name;
        int channel;
    };
    // Two names per channel: the older and the newer naming.
    const KnownAttribute kKnownGLSLAttributes[] = {
        {"_glesVertex", 0}, {"in_POSITION0", 0}, {"_glesInternalTessPos", 0}, {"in_INTERNALTESSPOS0", 0},
        {"_glesNormal", 1}, {"in_NORMAL0", 1}, {"_glesTANGENT", 2}, {"in_TANGENT0", 2}, {"_glesColor", 3}, {"in_COLOR0", 3},
        {"_glesMultiTexCoord0", 4}, {"in_TEXCOORD0", 4}, {"_glesMultiTexCoord1", 5}, {"in_TEXCOORD1", 5},
        {"_glesMultiTexCoord2", 6}, {"in_TEXCOORD2", 6}, {"_glesMultiTexCoord3", 7}, {"in_TEXCOORD3", 7},
        {"_glesMultiTexCoord4", 8}, {"in_TEXCOORD4", 8}, {"_glesMultiTexCoord5", 9}, {"in_TEXCOORD5", 9},
        {"_glesMultiTexCoord6", 10}, {"in_TEXCOORD6", 10}, {"_glesMultiTexCoord7", 11}, {"in_TEXCOORD7", 11},
        {"_glesBLENDWEIGHTS", 12}, {"in_BLENDWEIGHTS0", 12}, {"_glesBLENDINDICES", 13}, {"in_BLENDINDICES0", 13},
    };

    // Strips blanks, tabs and newlines at both ends. Text made of nothing else becomes empty, and
    // an empty stage text is what the rest of the code takes as an absent stage.
    std::string Trim(const std::string& text)
    {
        const size_t first = text.find_first_not_of(" \n\t");
        if (first == std::string::npos)
            return std::string();
        const size_t last = text.find_last_not_of(" \n\t");
        return text.substr(first, last - first + 1);
    }

    // Writes the number left-aligned and fills up with blanks to the length of the name it
    // replaces: 2 becomes one digit and 34 blanks, which GLSL reads as plain 2.
    std::string PaddedNumber(int32_t value)
    {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%d", value);
        std::string text(digits);
        text.resize(kRuntimeInstancingSizeLength, ' ');
        return text;
    }

    // Shader objects of one compilation, deleted on every way out.
    struct AutoDeleteShaders
    {
        explicit AutoDeleteShaders(ApiGLES& api) : api(api) {}
        ~AutoDeleteShaders()
        {
            // A slot is 0 while its stage has not been compiled, and kInvalidName is no object to
            // delete either. GL puts off the deletion of a shader that is still attached to a
            // program until it is detached.
            for (uint32_t& shader : shaders)
                if (shader != 0 && shader != gl::kInvalidName)
                    api.DeleteShader(shader);
        }
        ApiGLES& api;
        uint32_t shaders[GlslGpuProgramGLES::kStageSlots] = {};
    };

    // Works on a copy of the stage text, so the caller's string can be compiled again with another
    // precision setting. Without capabilities the text goes to GL unpatched.
    uint32_t CompileStage(ApiGLES& api, gl::ShaderStage stage, const std::string& text, gles::PatchStage patchStage, bool forceHighPrecision)
    {
        std::string patched = text;
        const GraphicsCapsGLES* caps = api.GetGlesCaps();
        if (caps != nullptr)
            gles::PatchShaderSource(patched, patchStage, *caps, forceHighPrecision);
        if (stage == gl::kVertexShaderStage && caps != nullptr && !caps->hasVertexTextures && caps->isNvidiaGpu)
        {
            const size_t extension = patched.find("GL_OES_EGL_image_external");
            if (extension != std::string::npos)
            {
                // Searches backwards from the extension's name to the directive that holds it,
                // then removes the text up to the end of that line.
                const size_t line = patched.rfind("#extension", extension);
                if (line != std::string::npos)
                {
                    const size_t end = patched.find('\n', line);
                    // The newline itself stays, so the lines after it keep their numbers in the GL
                    // compiler's messages.
                    patched.erase(line, end == std::string::npos ? std::string::npos : end - line);
                }
            }
        }
        return api.CreateShader(stage, patched.c_str());
    }

    // One stored element of a value, as 32-bit words in the cache's layout.
    void ConvertToWords(const GpuProgramParameters::ValueParameter& value, const float* source, uint32_t elements, uint32_t sourceStride,
                        uint32_t columns, uint32_t* out)
    {
        // Reads elements sourceStride floats apart and writes them without gaps: two elements of
        // three columns with a stride of 4 read floats 0 to 2 and 4 to 6 and fill words 0 to 5.
        for (uint32_t e = 0; e < elements; ++e)
            for (uint32_t c = 0; c < columns; ++c)
            {
                const float f = source[e * sourceStride + c];
                // Float and half values keep their bit pattern; memcpy moves it into the word
                // without a numeric conversion.
                if (value.type == kShaderParamFloat || value.type == kShaderParamHalf)
                    std::memcpy(&out[e * columns + c], &f, 4);
                else
                {
                    // Truncation toward zero, clamped so that a value out of
                    // range (or NaN) gives a defined result.
                    int64_t v = f != f ? 0 : (f >= 2147483647.0f ? 2147483647 : (f <= -2147483648.0f ? INT32_MIN : static_cast<int64_t>(f)));
                    // Unsigned values are clamped anew from the float, because the signed limits
                    // above would cut off the upper half of their range. Negative input gives 0.
                    if (value.type == kShaderParamUInt)
                        v = f != f || f <= 0.0f ? 0 : (f >= 4294967295.0f ? 4294967295LL : static_cast<int64_t>(f));
                    // Keeps the low 32 bits, so a negative integer is stored in two's complement:
                    // -3.7 becomes -3 and then 0xFFFFFFFD.
                    const uint32_t word = static_cast<uint32_t>(v);
                    out[e * columns + c] = word;
                }
            }
    }
}

// ---- creation ------------------------------------------------------------------------

void GlslGpuProgramGLES::SplitStages(const std::string& blob, std::string (&stages)[kStageSlots])
{
    // The slots without a name lie outside the loop from kVertex to kDomain, so their stage text
    // stays empty.
    static const char* const kNames[kStageSlots] = {nullptr, "VERTEX", "FRAGMENT", "GEOMETRY", "HULL", "DOMAIN", nullptr};
    core::string rest(blob.c_str(), blob.size());
    std::string blocks[kStageSlots];
    for (int stage = kVertex; stage <= kDomain; ++stage)
    {
        core::string remaining;
        // Each search runs on what the previous one left over, so after the last stage only the
        // text outside all the blocks remains.
        const core::string block = glsl::ExtractDefineBlock(kNames[stage], rest, &remaining);
        blocks[stage].assign(block.c_str(), block.size());
        rest = remaining;
    }
    // The text outside the blocks is shared and is put in front of each stage that has one.
    const std::string header(rest.c_str(), rest.size());
    for (int stage = 0; stage < kStageSlots; ++stage)
    {
        std::string text = blocks[stage];
        // A block shorter than three characters gets no header. Otherwise a block of mere line
        // breaks would be filled with the header and pass for a present stage.
        if (text.size() >= 3)
            text = header + text;
        stages[stage] = Trim(text);
    }
}

GlslGpuProgramGLES::GlslGpuProgramGLES(const dynamic_array<uint8_t>& blob, CreateGpuProgramOutput& output)
{
    if (blob.empty() || gGL == nullptr)
        return;
    // Set before anything can fail, so that each return below leaves the program marked as
    // unsupported. Only the last line of the constructor takes it back.
    m_NotSupported = true;
    ShaderChannelMask channels = 0;
    const std::string text(reinterpret_cast<const char*>(blob.data()), blob.size());
    if (!Create(text, channels))
    {
        // Create can fail after it has stored its program, for example on an unknown geometry
        // input, so the list is emptied here.
        Clear();
        printf_console("Note: Creation of internal variant of shader '%s' failed.\n", output.sourceName != nullptr ? output.sourceName : "<unknown>");
        return;
    }
    ApiGLES& api = *gGL;
    m_BoundChannelMask = static_cast<int32_t>(channels);
    output.boundChannelMask = static_cast<int32_t>(channels);
    GpuProgramParameters* params = output.CreateParams();
    UseCurrent();
    // The program has just been bound, which settles a pending rebind, as it does in Bind.
    m_CurrentIndex &= ~kRebindBit;
    // The parameters are filled from the first program alone. m_ActiveIndices is kept as a member
    // because SwitchProgram needs it again to find the uniforms of later variants.
    gles::FillParamsBaseGLES(api, m_Programs[0].name, *params, output.names, &m_ActiveIndices, 0);
    // The cache is laid out by the value parameters, so it must come after they are filled.
    // ApplySection later stores under the same parameter indices.
    m_Cache.Create(params->GetValueParams(), m_Programs[0].locations.values);
    for (int slot = 0; slot < GpuProgramParameters::kInstanceMatrixCount; ++slot)
    {
        m_Programs[0].locations.builtinLocations[slot] = params->GetInstanceMatrix(slot).offset;
        m_Programs[0].locations.builtinKeys[slot] = params->GetInstanceMatrix(slot).cbKey;
    }
    const GraphicsCaps* caps = api.GetCaps();
    // The program objects are kept in this case, unlike after a failed Create. Only the
    // unsupported mark remains, and the destructor deletes the objects.
    if (caps != nullptr && params->GetTextureParams().size() > static_cast<size_t>(caps->maxTextureUnits))
    {
        printf_console("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n",
                       output.sourceName != nullptr ? output.sourceName : "<unknown>");
        return;
    }
    m_NotSupported = false;
}

GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    Clear();
}

// Prepares the text of the stages, compiles the first program and records what later calls need:
// the patch positions, the clip mask, the stages present, the patch size and the geometry input.
// It relies on a non-null gGL, which the constructor has checked.
bool GlslGpuProgramGLES::Create(const std::string& blob, ShaderChannelMask& channels)
{
    ApiGLES& api = *gGL;
    const GraphicsCapsGLES* caps = api.GetGlesCaps();
    std::string stages[kStageSlots];
    SplitStages(blob, stages);

    // The run-time instancing size: its first two mentions in a stage
    // declare it; later ones are where the size is written.
    bool usesSize = false;
    for (int stage = kVertex; stage <= kDomain; ++stage)
    {
        int seen = 0;
        for (size_t at = stages[stage].find(kRuntimeInstancingSize); at != std::string::npos;
             at = stages[stage].find(kRuntimeInstancingSize, at + kRuntimeInstancingSizeLength))
        {
            usesSize = true;
            // With mentions at offsets 100, 400 and 900, only 900 is recorded. The positions are
            // offsets into the trimmed stage text with its header.
            if (++seen > 2)
                m_PatchPositions[stage].push_back(static_cast<uint32_t>(at));
        }
    }
    if (usesSize)
    {
        m_UsesRuntimeInstancing = true;
        // The first program is built for this size; other sizes are compiled when SwitchProgram
        // meets their key.
        const std::string size = PaddedNumber(caps != nullptr ? caps->adrenoUniformLimitB : 2);
        for (int stage = kVertex; stage <= kDomain; ++stage)
        {
            // Saved before the size is written in, because SwitchProgram builds each variant from
            // this unchanged text and the same positions.
            m_PatchSources[stage] = stages[stage];
            // The replacement is as long as the name, so the later positions in the list still
            // point at their mentions.
            for (uint32_t at : m_PatchPositions[stage])
                stages[stage].replace(at, kRuntimeInstancingSizeLength, size);
        }
    }

    if (caps != nullptr && caps->hasClipDistance)
    {
        static const char kClip[] = "HLSLcc_ClipDistances_";
        // The number that follows the prefix is a bit mask, and the masks of all mentions are
        // combined: 1 and 4 give 5.
        for (size_t at = stages[kVertex].find(kClip); at != std::string::npos; at = stages[kVertex].find(kClip, at + 1))
            m_ClipDistanceMask |= static_cast<uint32_t>(std::atoi(stages[kVertex].c_str() + at + sizeof(kClip) - 1));
    }

    GLProgram first;
    int32_t patchSize = 0, geometryInput = 0;
    if (!CompileProgram(first.name, stages, channels, &patchSize, &geometryInput))
        return false;
    m_Programs.push_back(first);
    // UseCurrent reads these flags for each variant. They are set once, since a variant differs
    // from the first program only in the size written into its text.
    for (int stage = kVertex; stage <= kDomain; ++stage)
        m_StagePresent[stage] = !stages[stage].empty();
    // The patch size has a meaning only with a hull stage; without one the member keeps its
    // earlier value.
    if (m_StagePresent[kHull])
        m_PatchSize = patchSize;
    if (m_StagePresent[kGeometry])
    {
        // Translates GL's input type into the engine's. Other types, such as lines with adjacency,
        // fail here, and the constructor then deletes the program stored above.
        switch (geometryInput)
        {
        case GL_POINTS: m_GeometryInput = kPrimitivePoints; break;
        case GL_LINES: m_GeometryInput = kPrimitiveLines; break;
        case GL_LINE_STRIP: m_GeometryInput = kPrimitiveLineStrip; break;
        case GL_TRIANGLES: m_GeometryInput = kPrimitiveTriangles; break;
        case GL_TRIANGLE_STRIP: m_GeometryInput = kPrimitiveTriangleStrip; break;
        default:
            ErrorString("GLSL shader program has a geometry shader with unsupported primitive input type");
            return false;
        }
    }
    return true;
}

bool GlslGpuProgramGLES::CompileProgram(uint32_t& program, const std::string (&stages)[kStageSlots], ShaderChannelMask& channels, int32_t* patchSize,
                                        int32_t* geometryInput)
{
    const CompileResult result = CompileProgramImpl(program, stages, channels, patchSize, geometryInput, false);
    if (result == kLinked)
        return true;
    const GraphicsCapsGLES* caps = gGL->GetGlesCaps();
    // Only a failed link is worth a second try. The retry forces high precision in the fragment
    // stage alone, and only where the capabilities say that fragment shaders lack highp floats; a
    // missing stage or a compile error would come out the same.
    if (result == kLinkFailed && caps != nullptr && !caps->hasHighpFloatInFragmentShader)
        return CompileProgramImpl(program, stages, channels, patchSize, geometryInput, true) == kLinked;
    return false;
}

GlslGpuProgramGLES::CompileResult GlslGpuProgramGLES::CompileProgramImpl(uint32_t& program, const std::string (&stages)[kStageSlots],
                                                                         ShaderChannelMask& channels, int32_t* patchSize, int32_t* geometryInput,
                                                                         bool retry)
{
    ApiGLES& api = *gGL;
    const GraphicsCapsGLES* caps = api.GetGlesCaps();
    const bool geometry = !stages[kGeometry].empty();
    const bool tessellation = !stages[kHull].empty() || !stages[kDomain].empty();
    // Checked before any GL object is made, so nothing needs to be cleaned up. Without
    // capabilities, geometry and tessellation count as unsupported.
    if ((geometry && (caps == nullptr || !caps->hasGeometryShader)) || (tessellation && (caps == nullptr || !caps->hasTessellationShader)))
        return kStageNotSupported;

    // Must stand before the first CompileStage call, because the returns below rely on it to
    // delete the shaders made so far.
    AutoDeleteShaders shaders(api);
    if (!stages[kVertex].empty())
    {
        if (caps != nullptr && !caps->hasVertexTextures &&
            (stages[kVertex].find("texture2D") != std::string::npos || stages[kVertex].find("tex2D") != std::string::npos))
            ErrorString("GLES20: vprog textures are used, but not supported.\n");
        else
            shaders.shaders[kVertex] = CompileStage(api, gl::kVertexShaderStage, stages[kVertex], gles::kPatchVertex, false);
    }
    if (!stages[kFragment].empty())
        shaders.shaders[kFragment] = CompileStage(api, gl::kFragmentShaderStage, stages[kFragment], gles::kPatchFragment, retry);
    if (geometry)
        shaders.shaders[kGeometry] = CompileStage(api, gl::kGeometryShaderStage, stages[kGeometry], gles::kPatchOther, false);
    if (!stages[kHull].empty())
        shaders.shaders[kHull] = CompileStage(api, gl::kControlShaderStage, stages[kHull], gles::kPatchOther, false);
    if (!stages[kDomain].empty())
        shaders.shaders[kDomain] = CompileStage(api, gl::kEvalShaderStage, stages[kDomain], gles::kPatchOther, false);

    static const int kOrder[] = {kVertex, kFragment, kGeometry, kHull, kDomain};
    // Slots at 0 are stages the program does not have and are passed over. The first shader that
    // fails ends the attempt, before a program object exists.
    for (int stage : kOrder)
        if (shaders.shaders[stage] != 0 && !api.CheckShader(shaders.shaders[stage]))
            return kCompileFailed;

    // Turns the invalid marker into 0, the value the program calls below also receive for an
    // absent stage.
    auto name = [&](int stage) { return shaders.shaders[stage] == gl::kInvalidName ? 0u : shaders.shaders[stage]; };
    program = api.CreateGraphicsProgram(name(kVertex), name(kHull), name(kDomain), name(kGeometry), name(kFragment));
    ShaderChannelMask bound = 0;
    // Must run before the link: GL applies a bound attribute location only when the program is
    // linked.
    if (!BindVertexProgramAttributes(api, stages[kVertex], program, bound))
    {
        api.DeleteProgram(program);
        program = 0;
        return kLinkFailed;
    }
    api.LinkProgram(program);
    if (!api.CheckProgram(program))
    {
        program = 0;
        return kLinkFailed;
    }
    // The caller's mask is written only after a successful link, so a failed attempt leaves it as
    // it was.
    channels = bound;
    GLint value = 0;
    // SwitchProgram passes null for both results, since a variant uses the patch size and geometry
    // input found for the first program.
    if (patchSize != nullptr)
    {
        *patchSize = 0;
        if (name(kHull) != 0)
        {
            api.glGetProgramiv(program, GL_TESS_CONTROL_OUTPUT_VERTICES, &value);
            *patchSize = value;
        }
    }
    if (geometryInput != nullptr)
    {
        *geometryInput = 0;
        if (name(kGeometry) != 0)
        {
            api.glGetProgramiv(program, GL_GEOMETRY_INPUT_TYPE, &value);
            *geometryInput = value;
        }
    }
    // The linked program no longer needs its shader objects. Detaching them lets the deletions at
    // the end of this function take effect at once.
    api.DetachShaders(program, name(kVertex), name(kHull), name(kDomain), name(kGeometry), name(kFragment));
    return kLinked;
}

bool GlslGpuProgramGLES::BindVertexProgramAttributes(ApiGLES& api, const std::string& vertex, uint32_t program, ShaderChannelMask& channels)
{
    const GraphicsCapsGLES* caps = api.GetGlesCaps();
    // Without capabilities the limit is 0, so the first known attribute in the text makes the
    // function fail.
    const int32_t maxAttributes = std::min<int32_t>(caps != nullptr ? caps->maxVertexAttributes : 0, ApiGLES::kMaxVertexAttributes);
    ShaderChannelMask mask = 0;
    int32_t bound = 0;
    for (const KnownAttribute& attribute : kKnownGLSLAttributes)
    {
        // This is a plain text search, so a name that appears only in a comment or a longer word
        // also takes a location.
        if (vertex.find(attribute.name) == std::string::npos)
            continue;
        if (bound >= maxAttributes)
        {
            ErrorStringMsg("Shader uses too many vertex attributes for this platform (max is %i)", maxAttributes);
            return false;
        }
        // Locations are given out without gaps. A shader that mentions in_POSITION0 and
        // in_TEXCOORD0 gets locations 0 and 1, while the mask takes bits 0 and 4, which is 0x11.
        api.glBindAttribLocation(program, static_cast<GLuint>(bound++), attribute.name);
        mask |= 1u << attribute.channel;
    }
    channels = mask;
    return true;
}

// ---- variants ----------------------------------------------------------------------------

void GlslGpuProgramGLES::UseCurrent()
{
    // Needs at least one program in the list. A hull or a domain stage alone is enough to count as
    // tessellation.
    gles::UseGLSLProgram(*gGL, m_Programs[CurrentIndex()].name, m_StagePresent[kHull] || m_StagePresent[kDomain], m_PatchSize, m_ClipDistanceMask);
}

// Makes the program for the key current, compiling it if needed, and returns true only when the
// current program has changed. On false the caller goes on with the program it had.
bool GlslGpuProgramGLES::SwitchProgram(uint32_t key)
{
    if (m_Programs.empty() || m_Programs[CurrentIndex()].key == key)
        return false;
    // The index and the rebind flag share one word, so the flag is saved here and put back with
    // each new index.
    const uint32_t rebind = m_CurrentIndex & kRebindBit;
    // The list is sorted by key. With keys 0, 2 and 8, a search for 4 gives position 2, where the
    // new variant goes in and keeps the order.
    GLProgram* found = std::lower_bound(m_Programs.begin(), m_Programs.end(), key, [](const GLProgram& p, uint32_t k) { return p.key < k; });
    const size_t position = static_cast<size_t>(found - m_Programs.begin());
    if (found != m_Programs.end() && found->key == key)
    {
        m_CurrentIndex = static_cast<uint32_t>(position) | rebind;
        return true;
    }
    // Without the instancing size in its text the program has a single form, so an unknown key
    // changes nothing.
    if (!m_UsesRuntimeInstancing)
        return false;

    std::string stages[kStageSlots];
    const std::string size = PaddedNumber(static_cast<int32_t>(key));
    for (int stage = kVertex; stage <= kDomain; ++stage)
    {
        stages[stage] = m_PatchSources[stage];
        for (uint32_t at : m_PatchPositions[stage])
            stages[stage].replace(at, kRuntimeInstancingSizeLength, size);
    }
    GLProgram variant;
    variant.key = key;
    ShaderChannelMask channels = 0;
    // Nothing has been touched yet when the compilation fails: the list, the index and the bound
    // program stay as they were. The key is not remembered as failed, so the next call with it
    // compiles again.
    if (!CompileProgram(variant.name, stages, channels, nullptr, nullptr))
        return false;
    m_Programs.insert(m_Programs.begin() + position, variant);
    m_CurrentIndex = static_cast<uint32_t>(position) | rebind;
    UseCurrent();
    // Taken after the insertion, which may move the whole array and so end the life of earlier
    // references.
    GLProgram& inserted = m_Programs[position];
    // Picks an entry other than the new one. If the new one went to the front, the former front
    // entry now stands at 1; it exists because an empty list returns at the top.
    const GLProgram& firstProgram = m_Programs[position == 0 ? 1 : 0];
    GpuProgramParameters none(kMemGfxDevice);
    // The variant can have other uniform locations than its siblings, so they are looked up for
    // it, with an existing program and the saved active indices as the guide.
    gles::FindUniformLocations(*gGL, inserted.name, firstProgram.name, none, m_ActiveIndices, inserted.locations);
    // The block keys are the same for all variants and are copied from the existing one.
    for (int slot = 0; slot < GpuProgramParameters::kInstanceMatrixCount; ++slot)
        inserted.locations.builtinKeys[slot] = firstProgram.locations.builtinKeys[slot];
    if (!m_DebugName.empty())
        gGL->DebugLabel(gl::kProgram, inserted.name, m_DebugName.c_str());
    return true;
}

void GlslGpuProgramGLES::SetGpuProgramName(const char* name)
{
    if (name == nullptr || gGL == nullptr)
        return;
    // Kept only where variants may still be compiled; SwitchProgram then gives the same label to
    // each new one.
    if (m_UsesRuntimeInstancing)
        m_DebugName = name;
    for (const GLProgram& program : m_Programs)
        if (program.name != 0)
            gGL->DebugLabel(gl::kProgram, program.name, name);
}

void GlslGpuProgramGLES::Clear()
{
    // Without the gateway no GL call can be made, and only the records are dropped.
    if (gGL != nullptr)
        for (GLProgram& program : m_Programs)
            gGL->DeleteProgram(program.name);
    m_Programs.clear();
    // Also drops the rebind flag, which lives in the same word.
    m_CurrentIndex = 0;
}

// ---- values ----------------------------------------------------------------------------

const uint8_t* GlslGpuProgramGLES::ApplySection(uint32_t stamp, const dynamic_array<GpuProgramParameters::ValueParameter>& values, uint32_t floats,
                                                uint32_t vectors, const uint8_t* stream, ConstantBuffersGLES* constantBuffers, int32_t constantBuffer)
{
    for (;;)
    {
        uint32_t header = 0;
        // The low half of the header is the parameter index, the high half the element count:
        // 0x00020005 means two elements for parameter 5. Index 0xFFFF with a count of 0 ends the
        // section.
        std::memcpy(&header, stream, 4);
        stream += 4;
        if (header == 0xFFFFu)
            break;
        const uint32_t index = header & 0xFFFFu;
        const uint32_t count = header >> 16;
        // Parameters are numbered floats first, then vectors, then matrices. With 3 floats and 2
        // vectors, index 2 has elements of 4 bytes, index 4 of 16 and index 5 of 64.
        const uint32_t elementSize = index < floats ? 4u : (index < floats + vectors ? 16u : 64u);
        const float* data = reinterpret_cast<const float*>(stream);
        // Moved on before any check, so that each continue below leaves the stream at the next
        // header.
        stream += static_cast<size_t>(count) * elementSize;
        if (index >= values.size())
            continue;
        const GpuProgramParameters::ValueParameter& value = values[index];
        const bool matrix = (value.flags & GpuProgramParameters::ValueParameter::kIsMatrix) != 0;
        // Only 3x3 and 4x4 matrices are uniforms this device uploads.
        if (matrix && !((value.rows == 3 && value.columns == 3) || (value.rows == 4 && value.columns == 4)))
            continue;
        // Converted on the stack for the usual sizes, else in temporary memory.
        uint32_t local[512];
        dynamic_array<uint32_t> large(kMemTempAlloc);
        auto room = [&](uint32_t words) {
            // 512 words hold 32 matrices of 4x4; a 33rd moves the conversion to temporary memory.
            // Either buffer lives only until the end of this record, so its receiver has to be
            // called within it.
            if (words <= 512)
                return local;
            large.resize_uninitialized(words);
            return large.data();
        };

        if (constantBuffer < 0)
        {
            if (!HasGLProgram())
                continue;
            uint32_t* words = nullptr;
            uint32_t wordCount = 0;
            if (matrix)
            {
                const uint32_t n = value.rows;
                wordCount = count * n * n;
                words = room(wordCount);
                // In the stream a matrix takes 16 floats, four to a column. A 3x3 matrix is packed
                // to 9 words: column 1 of the second one goes from float 20 to word 12.
                for (uint32_t m = 0; m < count; ++m)
                    for (uint32_t column = 0; column < n; ++column)
                        std::memcpy(&words[m * n * n + column * n], data + m * 16 + column * 4, n * 4);
            }
            else
            {
                // Source elements are 1 or 4 floats apart, but the cache holds only the used
                // columns: two vectors of three columns give 6 words.
                wordCount = count * value.columns;
                words = room(wordCount);
                ConvertToWords(value, data, count, elementSize / 4, value.columns, words);
            }
            // Nothing goes to GL here. The values wait in the cache, marked with the stamp, until
            // Bind submits them.
            m_Cache.Store(index, words, wordCount, stamp);
            continue;
        }

        // A member of a constant buffer, at its byte offset: one element
        // packed, arrays (and matrices) in 16-byte slots as the std140
        // layout keeps them.
        if (constantBuffers == nullptr)
            continue;
        const int32_t offset = value.index;
        if (matrix)
        {
            const uint32_t n = value.rows;
            // Each column keeps its four words even in a 3x3 matrix, which therefore takes 12
            // words or 48 bytes.
            const uint32_t wordCount = count * n * 4;
            uint32_t* words = room(wordCount);
            for (uint32_t m = 0; m < count; ++m)
                for (uint32_t column = 0; column < n; ++column)
                    std::memcpy(&words[(m * n + column) * 4], data + m * 16 + column * 4, 16);
            constantBuffers->SetCBConstant(constantBuffer, offset, words, static_cast<int32_t>(wordCount * 4));
            continue;
        }
        const uint32_t columns = value.columns;
        if (count <= 1)
        {
            // A single element takes just its columns, for example 12 bytes for three, so a member
            // packed behind it in the same slot is not overwritten.
            uint32_t* words = room(columns);
            ConvertToWords(value, data, 1, elementSize / 4, columns, words);
            constantBuffers->SetCBConstant(constantBuffer, offset, words, static_cast<int32_t>(columns * 4));
            continue;
        }
        uint32_t* words = room(count * 4);
        // Clears the padding of the slots, since the conversion below writes only the used
        // columns.
        std::memset(words, 0, count * 16);
        // Each element starts a slot of four words: a float array of three fills words 0, 4 and 8
        // and takes 48 bytes.
        for (uint32_t e = 0; e < count; ++e)
            ConvertToWords(value, data + e * (elementSize / 4), 1, elementSize / 4, columns, words + e * 4);
        constantBuffers->SetCBConstant(constantBuffer, offset, words, static_cast<int32_t>(count * 16));
    }
    return stream;
}

const uint8_t* GlslGpuProgramGLES::ApplyGpuProgramGLES(uint32_t stamp, const GpuProgramParameters& params, const uint8_t* stream,
                                                       ConstantBuffersGLES* constantBuffers, bool bindConstantBuffers, GfxDevice* device)
{
    // The sections of the stream have no directory, so they must be read in the order in which
    // they were written, and each one must be passed in full before the next can be found.
    if (stream == nullptr)
        return nullptr;
    // 1. Plain values.
    stream = ApplySection(stamp, params.GetValueParams(), params.GetFloatCount(), params.GetVectorCount(), stream, nullptr, -1);
    // 2. Each constant buffer's values into the device's copy of it.
    for (const GpuProgramParameters::ConstantBuffer& cb : params.GetConstantBuffers())
    {
        int32_t index = -1;
        if (constantBuffers != nullptr && HasGLProgram())
        {
            // A buffer the device does not know yet is announced through UpdateCB with no data,
            // and the index it returns is used from there on.
            index = constantBuffers->FindCB(cb.GetKey());
            if (index < 0)
                index = constantBuffers->UpdateCB(cb.GetKey(), nullptr, 0);
            if (bindConstantBuffers)
                constantBuffers->BindCB(index, cb.bindIndex);
        }
        stream = ApplySection(stamp, cb.valueParams, cb.floatCount, cb.vectorCount, stream, constantBuffers, index < 0 ? -2 : index);
    }
    // 3. Textures, then the buffer records up to their end marker.
    if (device != nullptr && HasGLProgram())
        stream = GpuProgram::ApplyTextureParameters(stream, *device, kShaderVertex);
    else
    {
        // With nothing to apply to, the records are still counted and stepped over, so that the
        // following sections are read from the right place.
        uint32_t count = 0;
        std::memcpy(&count, stream, 4);
        stream += 4 + static_cast<size_t>(count) * sizeof(GfxTextureParam);
    }
    // Storage buffers: each record names a buffer parameter and the
    // compute buffer to bind at its binding (with its counter, if paired).
    GfxDeviceGLES* glesDevice = device != nullptr && HasGLProgram() ? dynamic_cast<GfxDeviceGLES*>(device) : nullptr;
    // A record is two words, the parameter's position and the buffer's id. The end marker is a
    // single word, so it is tested before the second word is read.
    for (;;)
    {
        uint32_t position = 0;
        std::memcpy(&position, stream, 4);
        stream += 4;
        if (position == 0xFFFFFFFFu)
            break;
        ComputeBufferID buffer;
        std::memcpy(&buffer, stream, 4);
        stream += 4;
        const auto& buffers = params.GetBufferParams();
        // Both words have been read by now, so a record that is skipped does not upset the stream.
        if (glesDevice == nullptr || buffer == ComputeBufferID() || position >= buffers.size() || buffers[position].index < 0)
            continue;
        const GpuProgramParameters::BufferParameter& parameter = buffers[position];
        ComputeBufferCounter counter;
        counter.binding = parameter.extra0;
        counter.offset = parameter.extra1;
        glesDevice->GetCompute().SetComputeBuffer(buffer, static_cast<uint32_t>(parameter.index), counter, true, false);
    }
    // 4. Samplers, then the constant-buffer bindings.
    if (device != nullptr && HasGLProgram())
        stream = GpuProgram::ApplySamplerParameters(stream, *device, kShaderVertex);
    else
    {
        // The same step as for textures: the count word, then that many sampler records.
        uint32_t count = 0;
        std::memcpy(&count, stream, 4);
        stream += 4 + static_cast<size_t>(count) * sizeof(GfxSamplerParam);
    }
    // Constant buffers the engine supplies as buffers: bound directly at
    // the block's binding, and the device's own copy of the block is
    // never bound over them.
    uint32_t bindings = 0;
    std::memcpy(&bindings, stream, 4);
    stream += 4;
    const auto& programBuffers = params.GetConstantBuffers();
    // The stream moves on in the loop header, so each continue in the body also passes its record.
    for (uint32_t i = 0; i < bindings; ++i, stream += sizeof(GfxConstantBufferParam))
    {
        GfxConstantBufferParam binding;
        // Copied into a local, because the stream does not promise the alignment the structure
        // needs.
        std::memcpy(&binding, stream, sizeof(binding));
        if (glesDevice == nullptr || binding.bufferID == ComputeBufferID() || binding.constantBufferIndex < 0 ||
            static_cast<size_t>(binding.constantBufferIndex) >= programBuffers.size())
            continue;
        const GpuProgramParameters::ConstantBuffer& cb = programBuffers[static_cast<size_t>(binding.constantBufferIndex)];
        const BufferGLES* buffer = glesDevice->GetBufferMaps().FindDirectUniformBuffer(binding.bufferID);
        // If no GL buffer is found for the id, or the block has no binding, the device's own copy
        // of the block is left in use.
        if (buffer == nullptr || buffer->GetDataBuffer() == nullptr || cb.bindIndex < 0)
            continue;
        const uint32_t name = buffer->GetDataBuffer()->GetBuffer();
        // A positive size binds that range from the offset; otherwise the buffer is bound without
        // a range and the offset is not used.
        if (binding.size > 0)
            glesDevice->GetApi().BindUniformBuffer(cb.bindIndex, name, binding.offset, binding.size);
        else
            glesDevice->GetApi().BindUniformBuffer(cb.bindIndex, name);
        // Must follow the second step, which may have bound the device's copy of this same block.
        if (constantBuffers != nullptr)
            constantBuffers->DisableCB(cb.GetKey());
    }
    return stream;
}

void GlslGpuProgramGLES::Bind(uint32_t stamp, const GpuProgramParameters& params, uint32_t key)
{
    // Reset first, so that a call that finds nothing to do reports no submitted values.
    m_LastSubmitCount = 0;
    if (!HasGLProgram() || BindUnchanged(stamp, key, gGL->GetBoundProgram()))
        return;
    const bool switched = SwitchProgram(key);
    // The program is bound again after a switch, on a pending rebind request, or when GL currently
    // has another program bound.
    if (switched || (m_CurrentIndex & kRebindBit) != 0 || gGL->GetBoundProgram() != m_Programs[CurrentIndex()].name)
    {
        UseCurrent();
        m_CurrentIndex &= ~kRebindBit;
    }
    // Taken after SwitchProgram, because an insertion there can move the entries.
    GLProgram& program = m_Programs[CurrentIndex()];
    // GL keeps uniform values per program object, so each variant has its own stamp of the last
    // submit. A variant that was away for a while can thus be brought up to date with what changed
    // since then.
    m_LastSubmitCount = m_Cache.Submit(*gGL, program.lastSubmitStamp, params.GetValueParams(), program.locations.values);
    // Updated only after Submit, which needs the earlier stamp to compare with.
    program.lastSubmitStamp = stamp;
}

// ---- registration ---------------------------------------------------------------------

namespace
{
    // Returns an object even when the creation fails; the failure shows in the object's
    // unsupported mark. The program type is not used, since the stages are found in the text
    // itself.
    GpuProgram* ConstructGlslProgram(ShaderGpuProgramType, const dynamic_array<uint8_t>& code, CreateGpuProgramOutput& output)
    {
        return ZELTO_NEW(GlslGpuProgramGLES, kMemGfxDevice)(code, output);
    }
}

void RegisterGlslGpuProgramGLES()
{
    SetGLESGpuProgramConstructor(&ConstructGlslProgram);
}

namespace
{
    // The lock guards both the count and the saved constructor, which must change together.
    struct ConstructorHolders
    {
        std::mutex lock;
        int count = 0;
        GpuProgramConstructor previous = nullptr;
    };
    ConstructorHolders& Holders()
    {
        // A local static is built at first use, and C++ makes that safe when several threads
        // arrive at once.
        static ConstructorHolders s_Holders;
        return s_Holders;
    }
}

void AcquireGlslGpuProgramConstructor()
{
    ConstructorHolders& holders = Holders();
    std::lock_guard<std::mutex> guard(holders.lock);
    // Only the first holder installs the constructor; later ones just raise the count.
    if (holders.count++ == 0)
    {
        // Read before the registration, which would otherwise make this file's own constructor the
        // one to go back to.
        holders.previous = GetGLESGpuProgramConstructor();
        RegisterGlslGpuProgramGLES();
    }
}

void ReleaseGlslGpuProgramConstructor()
{
    ConstructorHolders& holders = Holders();
    std::lock_guard<std::mutex> guard(holders.lock);
    // A release without a matching acquire is ignored. After two acquires, the first release
    // leaves 1 and changes nothing; the second goes on to restore.
    if (holders.count == 0 || --holders.count != 0)
        return;
    // If someone else has registered another constructor in the meantime, theirs stays in place.
    if (GetGLESGpuProgramConstructor() == &ConstructGlslProgram)
        SetGLESGpuProgramConstructor(holders.previous);
    holders.previous = nullptr;
}
