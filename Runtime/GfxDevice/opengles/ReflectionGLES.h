#pragma once
// Reflection of a linked GLSL program into the engine's parameter set: the
// uniform blocks become constant buffers (at the position of their
// binding), the plain uniforms and block members become value parameters
// (a uniform's GL location, a member's byte offset), samplers become
// texture parameters with their texture units assigned. Names the shader
// compiler mangles are undone: matrices stored as arrays of column vectors
// ("hlslcc_mtxAxB" prefix) come back as matrices with the vectorized flag,
// and the shadow-compare prefix is dropped.
//
// Every problem with one uniform logs one error naming it and skips that
// uniform; reflection as a whole never fails.
//
// Threads: the context's thread; the program must be current (sampler
// units are set with glUniform1i).
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class PropertyNamesSet;

namespace gles
{
    // A value parameter's flag: a matrix uploaded as an array of vectors.
    constexpr uint8_t kValueParamVectorized = 1 << 2;

    // Which active uniform of the first GL program each parameter came
    // from, so that later variants of the program can find their
    // locations by name without reflecting again.
    struct ActiveUniformIndices
    {
        struct Builtin
        {
            int32_t index = -1;
            bool inConstantBuffer = false;
        };
        dynamic_array<int32_t> values{kMemGfxDevice}; // per value parameter, in the set's final order
        Builtin builtins[GpuProgramParameters::kInstanceMatrixCount];
        dynamic_array<int32_t> samplers{kMemGfxDevice}; // in unit order
    };

    // The location part of one GL program.
    struct UniformLocations
    {
        dynamic_array<int32_t> values{kMemGfxDevice}; // GL location, or offset in the block
        int32_t builtinLocations[GpuProgramParameters::kInstanceMatrixCount] = {-1, -1, -1, -1, -1, -1};
        CbKey builtinKeys[GpuProgramParameters::kInstanceMatrixCount] = {};
    };

    // Fills params from program (linked and current). names and indices may
    // be null.
    void FillParamsBaseGLES(ApiGLES& api, uint32_t program, GpuProgramParameters& params, PropertyNamesSet* names, ActiveUniformIndices* indices,
                            int32_t instanceId);
    // The locations of a later variant (current) from the first program's
    // recorded indices; its samplers get the same units.
    void FindUniformLocations(ApiGLES& api, uint32_t program, uint32_t firstProgram, const GpuProgramParameters& params,
                              const ActiveUniformIndices& indices, UniformLocations& out);
    // The location in program of active uniform activeIndex of firstProgram
    // (for a block member: its offset, with *blockBinding the block's
    // binding, else -1); -1 when program does not have it.
    int32_t GetUniformLocation(ApiGLES& api, uint32_t program, uint32_t firstProgram, int32_t activeIndex, int32_t* blockBinding);
    // Gives every uniform block a binding of its own: declared bindings are
    // kept when explicit locations exist and they differ and fit; otherwise
    // block i gets binding i. bindings receives each block's binding.
    void UpdateUBOBindings(ApiGLES& api, uint32_t program, int32_t blockCount, int32_t* bindings);
}
