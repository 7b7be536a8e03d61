/*
 * Asks a linked GL program what it expects to be fed (uniform blocks, loose values, samplers,
 * images, counters, storage blocks) and turns the answers into the engine's parameter lists.
 * FillParamsBaseGLES does the full pass: it settles block bindings first, because values inside
 * blocks are recorded against them, then walks the active uniforms, then adds what is complete
 * only after that walk. It can also record active uniform indices, which FindUniformLocations
 * later resolves by name in another program. Both passes set sampler units with glUniform1i, which
 * acts on the program in use, so the program passed in must be the current one.
 */
#include "Runtime/GfxDevice/opengles/ReflectionGLES.h"

#include "Runtime/GfxDevice/GLSLUtilities.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // Size of the stack buffers for GL names, terminator included, so a name is cut after 1023
    // characters.
    constexpr int kNameSize = 1024;
    // Marks a matrix that the shader declares as an array of vec4. The rows, an 'x' and the
    // columns follow at characters 10 to 12 and the real name starts at 13, as in
    // "hlslcc_mtx4x4_World".
    const char kHLSLccMtx[] = "hlslcc_mtx";
    const char kShadowPrefix[] = "hlslcc_zcmp";
    const char kInstancedCbNamePrefix[] = "ZeltoInstancing";
    const char kCounterPostfix[] = "_counter";

    bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

    // Rounds up to a multiple of 16: 20 gives 35 & ~15 = 32, while 16 stays 16.
    int32_t RoundUp16(int32_t size) { return (size + 15) & ~15; }

    // GL matrix type for rows A and columns B of a folded name.
    uint32_t MatrixType(int rows, int columns)
    {
        // GL names matrix types with the columns first, so GL_FLOAT_MAT4x3 has 4 columns and 3
        // rows. The outer index is therefore the column count: 3 rows and 4 columns read
        // kTypes[2][1], which is GL_FLOAT_MAT4x3.
        static const uint32_t kTypes[3][3] = {
            {GL_FLOAT_MAT2, GL_FLOAT_MAT2x3, GL_FLOAT_MAT2x4},
            {GL_FLOAT_MAT3x2, GL_FLOAT_MAT3, GL_FLOAT_MAT3x4},
            {GL_FLOAT_MAT4x2, GL_FLOAT_MAT4x3, GL_FLOAT_MAT4},
        };
        // There is no range check here: both counts must already lie in 2..4, as
        // FillParamsBaseGLES ensures before it calls.
        return kTypes[columns - 2][rows - 2];
    }

    // What the parameter lists need to know of a GL value type. A scalar or vector counts as one
    // row, with its components as columns.
    struct Shape
    {
        bool matrix;
        ShaderParamType type;
        int rows;
        int columns;
    };

    // Returns false and leaves the shape untouched for anything that is not a plain value, such as
    // samplers, images and atomic counters. FillParamsBaseGLES relies on that to pass those types
    // on to its later branches.
    bool ShapeOf(uint32_t glType, Shape& shape)
    {
        switch (glType)
        {
        case GL_FLOAT: shape = {false, kShaderParamFloat, 1, 1}; return true;
        case GL_FLOAT_VEC2: shape = {false, kShaderParamFloat, 1, 2}; return true;
        case GL_FLOAT_VEC3: shape = {false, kShaderParamFloat, 1, 3}; return true;
        case GL_FLOAT_VEC4: shape = {false, kShaderParamFloat, 1, 4}; return true;
        case GL_INT: shape = {false, kShaderParamInt, 1, 1}; return true;
        case GL_INT_VEC2: shape = {false, kShaderParamInt, 1, 2}; return true;
        case GL_INT_VEC3: shape = {false, kShaderParamInt, 1, 3}; return true;
        case GL_INT_VEC4: shape = {false, kShaderParamInt, 1, 4}; return true;
        case GL_UNSIGNED_INT: shape = {false, kShaderParamUInt, 1, 1}; return true;
        case GL_UNSIGNED_INT_VEC2: shape = {false, kShaderParamUInt, 1, 2}; return true;
        case GL_UNSIGNED_INT_VEC3: shape = {false, kShaderParamUInt, 1, 3}; return true;
        case GL_UNSIGNED_INT_VEC4: shape = {false, kShaderParamUInt, 1, 4}; return true;
        case GL_BOOL: shape = {false, static_cast<ShaderParamType>(2), 1, 1}; return true;
        case GL_BOOL_VEC2: shape = {false, static_cast<ShaderParamType>(2), 1, 2}; return true;
        case GL_BOOL_VEC3: shape = {false, static_cast<ShaderParamType>(2), 1, 3}; return true;
        case GL_BOOL_VEC4: shape = {false, static_cast<ShaderParamType>(2), 1, 4}; return true;
        case GL_FLOAT_MAT2: shape = {true, kShaderParamFloat, 2, 2}; return true;
        case GL_FLOAT_MAT3: shape = {true, kShaderParamFloat, 3, 3}; return true;
        case GL_FLOAT_MAT4: shape = {true, kShaderParamFloat, 4, 4}; return true;
        // For the non-square types the numbers swap against the GL name: MAT2x3 means 2 columns of
        // 3 rows, hence rows 3, columns 2. This must stay in step with the table in MatrixType,
        // since folded matrices pass through both.
        case GL_FLOAT_MAT2x3: shape = {true, kShaderParamFloat, 3, 2}; return true;
        case GL_FLOAT_MAT2x4: shape = {true, kShaderParamFloat, 4, 2}; return true;
        case GL_FLOAT_MAT3x2: shape = {true, kShaderParamFloat, 2, 3}; return true;
        case GL_FLOAT_MAT3x4: shape = {true, kShaderParamFloat, 4, 3}; return true;
        case GL_FLOAT_MAT4x2: shape = {true, kShaderParamFloat, 2, 4}; return true;
        case GL_FLOAT_MAT4x3: shape = {true, kShaderParamFloat, 3, 4}; return true;
        default: return false;
        }
    }

    // Buffer samplers are included: they take a texture unit like the rest, and the caller
    // separates them afterwards. A sampler type left out of this list would get neither a unit nor
    // a parameter.
    bool IsSamplerType(uint32_t type)
    {
        switch (type)
        {
        case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_2D_ARRAY:
        case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_CUBE_SHADOW: case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D:
        case GL_INT_SAMPLER_CUBE: case GL_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D:
        case GL_UNSIGNED_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: case GL_SAMPLER_2D_MULTISAMPLE:
        case GL_INT_SAMPLER_2D_MULTISAMPLE: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_CUBE_MAP_ARRAY:
        case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW: case GL_SAMPLER_BUFFER: case GL_INT_SAMPLER_BUFFER: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
        case GL_SAMPLER_EXTERNAL_OES:
            return true;
        default:
            return false;
        }
    }

    TextureDimension SamplerDimension(uint32_t type)
    {
        switch (type)
        {
        case GL_SAMPLER_3D: case GL_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_3D: return kTexDim3D;
        case GL_SAMPLER_CUBE: case GL_SAMPLER_CUBE_SHADOW: case GL_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_CUBE: return kTexDimCUBE;
        case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
            return kTexDim2DArray;
        case GL_SAMPLER_CUBE_MAP_ARRAY: case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW: return kTexDimCubeArray;
        // Plain, shadow, multisample and external 2D samplers all end here, and so would any type
        // not listed above.
        default: return kTexDim2D;
        }
    }

    // Decides how sampler units are chosen, and FillParamsBaseGLES and FindUniformLocations must
    // choose alike. Without caps the answer is false, which selects the counted units.
    bool ExplicitLocations(const ApiGLES& api)
    {
        const GraphicsCapsGLES* caps = api.GetGlesCaps();
        return caps != nullptr && caps->engine.hasExplicitUniformLocation;
    }

    bool UniformBuffers(const ApiGLES& api)
    {
        const GraphicsCapsGLES* caps = api.GetGlesCaps();
        // The entry point is tested besides the capability because the callers go on to call it
        // without a check of their own.
        return caps != nullptr && caps->hasUniformBuffer && api.glGetActiveUniformsiv != nullptr;
    }

    // Compute programs (images, atomic counters, storage blocks) run at
    // this capability bit.
    bool ComputeResources(const ApiGLES& api)
    {
        const GraphicsCapsGLES* caps = api.GetGlesCaps();
        // All three resource queries must be present as well as the capability bit. When this is
        // false, images, counters and storage blocks are passed over without a message.
        return caps != nullptr && (caps->engine.shaderCapsMask & 0x4000u) != 0 && api.glGetProgramInterfaceiv != nullptr &&
               api.glGetProgramResourceiv != nullptr && api.glGetProgramResourceName != nullptr;
    }

    // 0: not an image type; else 1 float, 2 int, 3 unsigned int, plus 4
    // for a buffer image.
    int ImageKind(uint32_t type)
    {
        switch (type)
        {
            case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_2D_ARRAY: return 1;
            case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_2D_ARRAY: return 2;
            case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE: case GL_UNSIGNED_INT_IMAGE_2D_ARRAY: return 3;
            case GL_IMAGE_BUFFER: return 5;
            case GL_INT_IMAGE_BUFFER: return 6;
            case GL_UNSIGNED_INT_IMAGE_BUFFER: return 7;
            default: return 0;
        }
    }

    // An atomic counter waiting for the storage block of its name.
    struct BufferCounterCandidate
    {
        // The buffer's name, with the "_counter" ending already removed, so it can be compared
        // directly with a storage block's name.
        std::string name;
        // Binding of the atomic counter buffer that holds the counter, or -1 when it could not be
        // found.
        int32_t binding;
        int32_t offset;
    };

    // Where a value parameter sits: its location (or offset) and block
    // binding (-1 outside blocks).
    typedef std::pair<int32_t, int32_t> Place;
}

namespace gles
{
    // Gives each block of the program a distinct binding in 0..blockCount-1 and writes it to
    // bindings, which must have room for blockCount entries. That dense range is what lets the
    // caller use a binding as a position in its sorted list of blocks.
    void UpdateUBOBindings(ApiGLES& api, uint32_t program, int32_t blockCount, int32_t* bindings)
    {
        if (blockCount <= 0)
            return;
        bool keep = ExplicitLocations(api);
        if (keep)
        {
            for (int32_t i = 0; i < blockCount; ++i)
            {
                // Stays 0 if the query fails. Blocks that declare no binding report 0 as well, so
                // two of them collide in the check below and all blocks are renumbered.
                GLint binding = 0;
                api.glGetActiveUniformBlockiv(program, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_BINDING, &binding);
                bindings[i] = binding;
            }
            // Declared bindings are kept when they differ and each has its
            // place in the list of blocks.
            for (int32_t i = 0; i < blockCount && keep; ++i)
            {
                // With n blocks, n different values in 0..n-1 must use each value once. Three
                // blocks at 2, 0, 1 are kept; 0, 0, 1 fails on the repeat and 0, 1, 5 on the
                // range.
                keep = bindings[i] >= 0 && bindings[i] < blockCount;
                for (int32_t j = 0; j < i && keep; ++j)
                    keep = bindings[i] != bindings[j];
            }
        }
        if (keep)
            return;
        // One unusable binding renumbers every block, not just the offender, since moving a single
        // block could land it on a binding that another one holds.
        for (int32_t i = 0; i < blockCount; ++i)
        {
            api.glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(i));
            bindings[i] = i;
        }
    }

    // One array of structures in a uniform block as its members are met:
    // element 0 gives each member's offset and, from the same member of
    // element 1, the stride; later elements only raise the array size.
    struct GatheredStruct
    {
        // A member as seen in element 0. Its offset counts from the start of the uniform block
        // until AddGatheredStructs makes it relative to the structure.
        struct Member
        {
            std::string name;
            int32_t offset;
            uint32_t glType;
        };
        std::string name;
        // Part of the identity together with the name: structures of the same name in two blocks
        // are gathered apart.
        int32_t binding = -1;
        // Bytes from one element to the next. It stays 0 until a member of element 0 finds its
        // twin in element 1, and AddGatheredStructs drops the structure if that never happens.
        int32_t stride = 0;
        int32_t maxIndex = 0;
        std::vector<Member> members;
    };

    // Called once per active member of each element, in whatever order GL lists them, so either
    // branch may be the one that creates the entry.
    void GatherStructMember(ApiGLES& api, uint32_t program, const char* uniformName, const std::string& structName, const std::string& memberName,
                            int index, int32_t offset, int32_t binding, uint32_t glType, std::vector<GatheredStruct>& structs)
    {
        // Points into the vector, so it is valid only until the next emplace_back; both branches
        // fetch it again after adding an entry.
        GatheredStruct* gathered = nullptr;
        for (GatheredStruct& g : structs)
            if (g.name == structName && g.binding == binding)
                gathered = &g;
        if (index > 0)
        {
            if (gathered == nullptr)
            {
                structs.emplace_back();
                gathered = &structs.back();
                gathered->name = structName;
                gathered->binding = binding;
            }
            // Elements past the first repeat the layout of element 0, so only their index matters:
            // seeing indices 1 to 7 leaves 7 here and gives an array of 8.
            gathered->maxIndex = std::max(gathered->maxIndex, index);
            return;
        }
        // The stride is the distance between the same member in elements 0 and 1. If it sits at
        // offset 16 in the first and 144 in the second, the stride is 128.
        const std::string next = structName + "[1]." + memberName;
        const char* nextName = next.c_str();
        GLuint nextIndex = GL_INVALID_INDEX;
        api.glGetUniformIndices(program, 1, &nextName, &nextIndex);
        // Without an active element 1, as in an array of one, there is nothing to measure against,
        // so this member is left out with a warning.
        if (nextIndex == GL_INVALID_INDEX)
        {
            WarningStringMsg("GLSL: Cannot determine the struct size for '%s'.", uniformName);
            return;
        }
        GLint nextOffset = -1;
        api.glGetActiveUniformsiv(program, 1, &nextIndex, GL_UNIFORM_OFFSET, &nextOffset);
        if (gathered == nullptr)
        {
            structs.emplace_back();
            gathered = &structs.back();
            gathered->name = structName;
            gathered->binding = binding;
        }
        // Each member writes the stride anew. All members of one structure give the same value, as
        // the elements of an array lie at equal distances.
        gathered->stride = nextOffset - offset;
        gathered->members.push_back({memberName, offset, glType});
    }

    // Each gathered structure at the smallest offset of its members, the
    // members relative to it.
    void AddGatheredStructs(GpuProgramParameters& params, const std::vector<GatheredStruct>& structs, PropertyNamesSet* names)
    {
        for (const GatheredStruct& g : structs)
        {
            // Without members element 0 was never usable, and without a positive stride the
            // elements could not be told apart in memory.
            if (g.members.empty() || g.stride <= 0)
                continue;
            // Members may arrive in any order, so the smallest offset is searched for. Members at
            // 96 and 32 give base 32 and relative offsets 64 and 0.
            int32_t base = g.members[0].offset;
            for (const GatheredStruct::Member& m : g.members)
                base = std::min(base, m.offset);
            // The highest index seen plus one is the element count. The index returned ties the
            // members added below to this structure.
            const int structIndex = params.AddStructParam(g.name.c_str(), base, g.stride, g.maxIndex + 1, g.binding, names);
            if (structIndex < 0)
                continue;
            for (const GatheredStruct::Member& m : g.members)
            {
                Shape shape;
                if (!ShapeOf(m.glType, shape))
                    continue;
                if (shape.matrix)
                    params.AddMatrixParam(m.name.c_str(), m.offset - base, 0, shape.type, shape.rows, shape.columns, g.binding, structIndex, names);
                else
                    params.AddVectorParam(m.name.c_str(), m.offset - base, 0, shape.type, shape.columns, g.binding, structIndex, names);
            }
        }
    }

    // Fills params from the program. When indices is given it also notes which active uniform each
    // parameter came from, so that FindUniformLocations can find the same ones in another program.
    void FillParamsBaseGLES(ApiGLES& api, uint32_t program, GpuProgramParameters& params, PropertyNamesSet* names, ActiveUniformIndices* indices,
                            int32_t instanceId)
    {
        // Scratch buffer shared by all the name queries below. Each query overwrites it, so a name
        // that is needed later must be copied out first.
        char name[kNameSize];
        std::vector<int32_t> blockBindings;
        const bool ubo = UniformBuffers(api);

        // 1. Uniform blocks, added in binding order so that a block's
        // position in the list is its binding.
        if (ubo)
        {
            GLint blockCount = 0;
            api.glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blockCount);
            // Stays empty when uniform buffers are not supported, so the lookups by block index
            // further down must check against its size.
            blockBindings.resize(static_cast<size_t>(blockCount > 0 ? blockCount : 0));
            UpdateUBOBindings(api, program, blockCount, blockBindings.data());
            std::vector<std::pair<int32_t, int32_t>> order; // binding, block
            for (GLint i = 0; i < blockCount; ++i)
                order.emplace_back(blockBindings[static_cast<size_t>(i)], i);
            // Pairs sort by binding first. If blocks 0 and 1 have bindings 1 and 0, the order
            // becomes (0, 1), (1, 0) and block 1 is added first; entry.second is still the index
            // that GL queries expect.
            std::sort(order.begin(), order.end());
            for (const auto& entry : order)
            {
                GLsizei length = 0;
                GLint size = 0;
                api.glGetActiveUniformBlockName(program, static_cast<GLuint>(entry.second), kNameSize, &length, name);
                // The length starts at 0, so a failed query yields an empty name rather than stale
                // text from the previous one.
                name[std::min<GLsizei>(length, kNameSize - 1)] = '\0';
                api.glGetActiveUniformBlockiv(program, static_cast<GLuint>(entry.second), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
                const int kind = StartsWith(name, kInstancedCbNamePrefix) ? GpuProgramParameters::ConstantBuffer::kInstancing
                                                                          : GpuProgramParameters::ConstantBuffer::kOrdinary;
                params.AddConstantBuffer(name, RoundUp16(size), entry.first, kind, names);
            }
        }

        // 2. Atomic counter buffers.
        const bool compute = ComputeResources(api);
        if (compute)
        {
            GLint counterBuffers = 0;
            api.glGetProgramInterfaceiv(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &counterBuffers);
            for (GLint i = 0; i < counterBuffers; ++i)
            {
                const GLenum property = GL_BUFFER_BINDING;
                GLint binding = -1;
                api.glGetProgramResourceiv(program, GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 1, &property, 1, nullptr, &binding);
                GpuProgramParameters::AtomicCounterBuffer buffer;
                buffer.index = binding;
                buffer.size = 0;
                params.GetAtomicCounterBuffers().push_back(buffer);
            }
        }
        std::vector<BufferCounterCandidate> counters;

        // 3.-11. The active uniforms.
        const bool instancing = api.GetCaps() != nullptr && api.GetCaps()->hasInstancing;
        std::vector<GatheredStruct> structs;
        // Finds the active uniform again from a parameter's place. The binding belongs in the key
        // because offsets repeat between blocks and may equal a plain location.
        std::map<Place, int32_t> placeToActive;
        std::map<std::string, int32_t> builtinToActive;
        GLint uniformCount = 0;
        api.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniformCount);
        int32_t samplersAssigned = 0;
        for (GLint i = 0; i < uniformCount; ++i)
        {
            GLsizei length = 0;
            GLint arraySize = 0;
            GLenum type = 0;
            api.glGetActiveUniform(program, static_cast<GLuint>(i), kNameSize, &length, &arraySize, &type, name);
            name[std::min<GLsizei>(length, kNameSize - 1)] = '\0';
            // GL's own built-in variables are listed as active too, but they are not set through
            // parameters.
            if (StartsWith(name, "gl_"))
                continue;
            int32_t location = api.glGetUniformLocation(program, name);
            int32_t binding = -1;
            // Block members have no location, so -1 leads here. Their byte offset then stands in
            // for the location and the block's binding tells the two cases apart. Atomic counters
            // have no location either, but belong to no block and keep -1 for both.
            if (location == -1 && ubo)
            {
                const GLuint index = static_cast<GLuint>(i);
                GLint offset = -1, block = -1;
                api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
                api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
                if (block >= 0 && static_cast<size_t>(block) < blockBindings.size())
                {
                    location = offset;
                    binding = blockBindings[static_cast<size_t>(block)];
                }
            }

            // Members of arrays of structures: the per-instance layout of
            // an instancing block, gathered here and added after the loop.
            core::string structName, memberName, error;
            int structIndex = 0;
            if (std::strchr(name, '.') != nullptr && glsl::IsStructArrayUniform(name, structName, memberName, structIndex, error))
            {
                // Whatever the outcome, a structure member ends at the continue below and never
                // becomes a parameter of its own. Gathering needs a block, because stride and
                // offsets come from the block's layout.
                if (!instancing)
                    WarningStringMsg("GLSL: ignoring struct parameter '%s'.", name);
                else if (!error.empty())
                    WarningStringMsg("GLSL: %s. Ignoring.", error.c_str());
                else if (binding < 0)
                    WarningStringMsg("GLSL: struct parameter '%s' resides outside of a uniform block.", name);
                else
                    GatherStructMember(api, program, name, std::string(structName.c_str()), std::string(memberName.c_str()), structIndex, location,
                                       binding, type, structs);
                continue;
            }

            std::string paramName = name;
            bool vectorized = false;
            uint32_t glType = type;
            int32_t size = arraySize;
            if (StartsWith(name, kHLSLccMtx))
            {
                // The folded form is an array of vec4; any other type under this prefix cannot be
                // read as a matrix.
                if (type != GL_FLOAT_VEC4)
                {
                    ErrorStringMsg("GLSL: Invalid type in hlslcc vectorized matrix");
                    continue;
                }
                // The length test comes first so that characters 10 to 12 exist. A name that is
                // too short gives 0, which the range check rejects along with characters that are
                // not digits.
                const int rows = std::strlen(name) > 12 ? name[10] - '0' : 0;
                const int columns = std::strlen(name) > 12 ? name[12] - '0' : 0;
                if (rows < 2 || rows > 4 || columns < 2 || columns > 4)
                {
                    ErrorStringMsg("GLSL: Invalid matrix dimensions in shader!");
                    continue;
                }
                // From here on the uniform is treated as a real matrix type, so ShapeOf yields its
                // rows and columns; the vectorized flag remembers how it is declared.
                glType = MatrixType(rows, columns);
                // GL counts vec4 elements, one per column. "hlslcc_mtx4x4_Bones[0]" with 40
                // vectors becomes 10 matrices, and a single 4x4 with 4 vectors becomes size 1.
                size = arraySize / columns;
                paramName = paramName.substr(13);
                // For a single matrix the "[0]" belongs to its vectors, not to an array of
                // matrices. Cutting it turns "_World[0]" into "_World" before the array test below
                // sees the name.
                if (size == 1 && paramName.size() > 3 && paramName[paramName.size() - 3] == '[' && paramName.back() == ']')
                    paramName.resize(paramName.size() - 3);
                vectorized = true;
            }
            bool firstElement = false;
            if (glsl::IsShaderParameterArray(paramName.c_str(), paramName.size(), size, &firstElement))
            {
                // Arrays are known by their first element: "_Colors[0]" is stored as "_Colors"
                // with its element count. A name with another ending cannot be reduced that way
                // and is skipped.
                if (paramName.size() < 3 || paramName.compare(paramName.size() - 3, 3, "[0]") != 0)
                {
                    ErrorStringMsg("GLSL: unsupported array parameter '%s'", name);
                    continue;
                }
                paramName.resize(paramName.size() - 3);
            }
            else
            {
                // Size 0 marks a parameter that is not an array, although GL reports 1 for it.
                size = 0;
                // Lets a comparison sampler go by its texture's name: "hlslcc_zcmp_ShadowMap"
                // becomes "_ShadowMap".
                if (StartsWith(paramName.c_str(), kShadowPrefix))
                    paramName = paramName.substr(std::strlen(kShadowPrefix));
            }

            Shape shape;
            if (ShapeOf(glType, shape))
            {
                // A binding can serve as the buffer index because the blocks were added in binding
                // order with no gaps. Outside blocks it is -1.
                const int cbIndex = binding;
                bool added;
                if (shape.matrix)
                    added = params.AddMatrixParamWithFlags(paramName.c_str(), location, size, shape.type, shape.rows, shape.columns, cbIndex, -1,
                                                           static_cast<uint8_t>(GpuProgramParameters::ValueParameter::kIsMatrix |
                                                                                (vectorized ? kValueParamVectorized : 0) |
                                                                                // a built-in slot's flag: four vectors, not a mat4
                                                                                (vectorized ? GpuProgramParameters::ValueParameter::kIsInstanceMatrix : 0)),
                                                           names);
                else
                    added = params.AddVectorParam(paramName.c_str(), location, size, shape.type, shape.columns, cbIndex, -1, names);
                // Only parameters that were accepted are noted, so the index lists built at the
                // end never point at a refused one.
                if (added)
                {
                    placeToActive[Place(location, binding)] = i;
                    builtinToActive[paramName] = i;
                }
                continue;
            }
            if (IsSamplerType(type))
            {
                // With explicit locations the sampler's own location doubles as its texture unit;
                // otherwise units are handed out in the order samplers are met.
                // FindUniformLocations repeats this rule for other programs.
                const int32_t unit = ExplicitLocations(api) ? location : samplersAssigned;
                ++samplersAssigned;
                api.glUniform1i(location, unit);
                if (type == GL_SAMPLER_BUFFER || type == GL_INT_SAMPLER_BUFFER || type == GL_UNSIGNED_INT_SAMPLER_BUFFER)
                {
                    // The unit is packed with flags into one number. The mask keeps the unit in
                    // the low 25 bits, clear of the flag bits above. An integer buffer sampler on
                    // unit 3 gives 0x48000003.
                    int32_t index = (unit & 0x1FFFFFF) | 0x40000000;
                    if (type == GL_INT_SAMPLER_BUFFER)
                        index |= 0x08000000;
                    if (type == GL_UNSIGNED_INT_SAMPLER_BUFFER)
                        index |= 0x10000000;
                    params.AddBufferParam(paramName.c_str(), index, names, -1, -1);
                }
                else
                    params.AddTextureParam(paramName.c_str(), unit, -1, type == GL_SAMPLER_2D_MULTISAMPLE, SamplerDimension(type), names);
                // Appended in the order units are counted, so the list must start empty for a
                // sampler's position in it to equal its counted unit.
                if (indices != nullptr)
                    indices->samplers.push_back(i);
                continue;
            }
            // 9. Images: the unit the program declares.
            if (const int kind = compute ? ImageKind(type) : 0)
            {
                // Unlike samplers, the unit is read and not assigned: in OpenGL ES it is fixed by
                // the shader's binding layout and glUniform1i may not change it.
                GLint unit = 0;
                api.glGetUniformiv(program, location, &unit);
                int32_t index = unit;
                // Bit 4 of the kind marks a buffer image and the low two bits hold the component
                // type. An integer buffer image has kind 6, so on unit 2 it becomes 0x28000002.
                if ((kind & 4) != 0)
                    index |= 0x20000000;
                if ((kind & 3) == 2)
                    index |= 0x08000000;
                if ((kind & 3) == 3)
                    index |= 0x10000000;
                params.AddImageParam(paramName.c_str(), index, 0, names);
                continue;
            }
            // 10. A buffer's counter ("<buffer>_counter"), paired below with
            // the storage block of the buffer's name.
            if (compute && type == GL_UNSIGNED_INT_ATOMIC_COUNTER)
            {
                // Counters without the "_counter" ending, or with nothing before it, are left out;
                // their buffers were still listed in step 2.
                const size_t suffix = std::strlen(kCounterPostfix);
                if (paramName.size() > suffix && paramName.compare(paramName.size() - suffix, suffix, kCounterPostfix) == 0)
                {
                    // Active uniform i is uniform resource i.
                    const GLenum properties[2] = {GL_ATOMIC_COUNTER_BUFFER_INDEX, GL_OFFSET};
                    // The first value is an index into the program's counter buffers, not a
                    // binding, so a second query is needed to get the binding. The -1 defaults
                    // survive if a query fails.
                    GLint values[2] = {-1, -1};
                    api.glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(i), 2, properties, 2, nullptr, values);
                    const GLint bufferIndex = values[0], offset = values[1];
                    GLint binding = -1;
                    if (bufferIndex >= 0)
                    {
                        const GLenum property = GL_BUFFER_BINDING;
                        api.glGetProgramResourceiv(program, GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(bufferIndex), 1, &property, 1, nullptr,
                                                   &binding);
                    }
                    counters.push_back({paramName.substr(0, paramName.size() - suffix), binding, offset});
                }
                continue;
            }
            // Other types are not parameters.
        }

        // This has to wait for the end of the loop, since a later uniform may still add a member
        // or raise an element count.
        AddGatheredStructs(params, structs, names);

        // 11. Storage blocks, in binding order, each with its counter when
        // one was declared; counters left over are buffers of their own.
        if (compute)
        {
            GLint blocks = 0;
            api.glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
            std::vector<std::pair<int32_t, std::string>> storage;
            for (GLint i = 0; i < blocks; ++i)
            {
                GLsizei length = 0;
                api.glGetProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), kNameSize, &length, name);
                name[std::min<GLsizei>(std::max<GLsizei>(length, 0), kNameSize - 1)] = '\0';
                const GLenum property = GL_BUFFER_BINDING;
                GLint binding = -1;
                api.glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), 1, &property, 1, nullptr, &binding);
                storage.emplace_back(binding, name);
            }
            // Sorts by binding and, where bindings are equal, by name, so the result does not
            // depend on the order in which GL lists the blocks.
            std::sort(storage.begin(), storage.end());
            for (const auto& block : storage)
            {
                // These stay -1 for a buffer without a counter.
                int32_t counterBinding = -1, counterOffset = -1;
                for (auto it = counters.begin(); it != counters.end(); ++it)
                    if (it->name == block.second)
                    {
                        counterBinding = it->binding;
                        counterOffset = it->offset;
                        // A paired counter is removed so that the loop after this one does not add
                        // it again. The erase invalidates the iterator, so the search must stop
                        // right here.
                        counters.erase(it);
                        break;
                    }
                params.AddBufferParam(block.second.c_str(), block.first, names, counterBinding, counterOffset);
            }
            // These counters matched no active storage block. They are added with -1 as the
            // buffer's own binding and keep only the counter's place.
            for (const BufferCounterCandidate& counter : counters)
                params.AddBufferParam(counter.name.c_str(), -1, names, counter.binding, counter.offset);
        }

        // 12.
        params.UpdatePrepareValuesMaximumBufferSize();
        (void)instanceId;
        // A caller that wants just the parameters stops here.
        if (indices == nullptr)
            return;
        const auto& values = params.GetValueParams();
        // The list is rebuilt to run parallel to GetValueParams(): entry n belongs to value
        // parameter n, so entries without a match are filled with -1 and not left out.
        indices->values.clear();
        for (const auto& value : values)
        {
            // Looked up with binding -1, so only uniforms outside blocks can match.
            auto found = placeToActive.find(Place(value.index, -1));
            indices->values.push_back(found != placeToActive.end() ? found->second : -1);
        }
        for (int slot = 0; slot < GpuProgramParameters::kInstanceMatrixCount; ++slot)
        {
            const GpuProgramParameters::BuiltinInstanceMatrix& matrix = params.GetInstanceMatrix(slot);
            // Reset before the tests below, so a slot this program does not use keeps nothing from
            // an earlier fill.
            indices->builtins[slot] = ActiveUniformIndices::Builtin();
            if (matrix.offset < 0)
                continue;
            // The place map is keyed by binding while the matrix stores a buffer index, so the
            // index is translated through the buffer's entry first.
            const int32_t binding = matrix.cbIndex >= 0 ? params.GetConstantBuffers()[static_cast<size_t>(matrix.cbIndex)].bindIndex : -1;
            auto found = placeToActive.find(Place(matrix.offset, binding));
            if (found != placeToActive.end())
            {
                indices->builtins[slot].index = found->second;
                indices->builtins[slot].inConstantBuffer = matrix.cbIndex >= 0;
            }
        }
    }

    // Active indices and locations can differ between programs, so the uniform is carried over by
    // name: read from firstProgram, looked up in program. The result is a location, or a byte
    // offset if the uniform lives in a block; blockBinding, when given, tells which. A result of
    // -1 means program does not have it.
    int32_t GetUniformLocation(ApiGLES& api, uint32_t program, uint32_t firstProgram, int32_t activeIndex, int32_t* blockBinding)
    {
        if (blockBinding != nullptr)
            *blockBinding = -1;
        // FillParamsBaseGLES stores -1 for parameters with no active uniform, and that value
        // passes straight through here.
        if (activeIndex < 0)
            return -1;
        char name[kNameSize];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        api.glGetActiveUniform(firstProgram, static_cast<GLuint>(activeIndex), kNameSize, &length, &size, &type, name);
        name[std::min<GLsizei>(length, kNameSize - 1)] = '\0';
        const int32_t location = api.glGetUniformLocation(program, name);
        // A missing location may still mean a block member, but that can only be asked where
        // uniform buffers are supported.
        if (location != -1 || !UniformBuffers(api))
            return location;
        GLuint index = GL_INVALID_INDEX;
        const char* names[1] = {name};
        api.glGetUniformIndices(program, 1, names, &index);
        if (index == GL_INVALID_INDEX)
            return -1;
        GLint offset = -1, block = -1;
        api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        api.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        // The name exists but belongs to no block and has no location, as with an atomic counter,
        // so there is no place to report.
        if (block < 0)
            return -1;
        if (blockBinding != nullptr)
        {
            GLint binding = -1;
            api.glGetActiveUniformBlockiv(program, static_cast<GLuint>(block), GL_UNIFORM_BLOCK_BINDING, &binding);
            *blockBinding = binding;
        }
        return offset;
    }

    // Prepares another program for parameters already gathered from firstProgram. The indices must
    // come from a FillParamsBaseGLES call on that same firstProgram, since they mean nothing in
    // any other.
    void FindUniformLocations(ApiGLES& api, uint32_t program, uint32_t firstProgram, const GpuProgramParameters& params,
                              const ActiveUniformIndices& indices, UniformLocations& out)
    {
        if (UniformBuffers(api))
        {
            GLint blockCount = 0;
            api.glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blockCount);
            // Block bindings are state of each program object, so they must be settled for this
            // one too. The values written here are not needed afterwards.
            std::vector<int32_t> bindings(static_cast<size_t>(blockCount > 0 ? blockCount : 0));
            UpdateUBOBindings(api, program, blockCount, bindings.data());
        }
        // Skipping initialization is fine because the loop below writes every entry, with -1 for
        // uniforms that this program lacks.
        out.values.resize_uninitialized(indices.values.size());
        for (size_t i = 0; i < indices.values.size(); ++i)
            out.values[i] = GetUniformLocation(api, program, firstProgram, indices.values[i], nullptr);
        for (int slot = 0; slot < GpuProgramParameters::kInstanceMatrixCount; ++slot)
        {
            // The defaults go in before the test, so an unused slot reads as absent and does not
            // hold leftover memory.
            out.builtinLocations[slot] = -1;
            out.builtinKeys[slot] = 0;
            if (indices.builtins[slot].index == -1)
                continue;
            out.builtinLocations[slot] = GetUniformLocation(api, program, firstProgram, indices.builtins[slot].index, nullptr);
            out.builtinKeys[slot] = params.GetInstanceMatrix(slot).cbKey;
        }
        char name[kNameSize];
        for (size_t k = 0; k < indices.samplers.size(); ++k)
        {
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            api.glGetActiveUniform(firstProgram, static_cast<GLuint>(indices.samplers[k]), kNameSize, &length, &size, &type, name);
            name[std::min<GLsizei>(length, kNameSize - 1)] = '\0';
            const int32_t location = api.glGetUniformLocation(program, name);
            // A sampler missing from this program is skipped, yet k still advances. The samplers
            // after it therefore keep the units that FillParamsBaseGLES counted for them: if the
            // second of three is missing, the third still gets unit 2.
            if (location != -1)
                api.glUniform1i(location, ExplicitLocations(api) ? location : static_cast<int32_t>(k));
        }
    }
}
