/*
 * Builds shader data from plain values, with nothing loaded or compiled. MakeVariant assembles a
 * whole variant out of the small Res and Param helpers and returns it by value, so a caller makes
 * one per renderer and only the target fields differ. Names tie this data to the fuzzer: its
 * globals set _Scale, _Count, _Tint, _Weights, _Matrix and _In under the same texts, so a rename
 * on one side leaves that global without its parameter.
 */
#pragma once
// Shared by the compute shader fuzz target and its seed writer: a shader
// with one OpenGL ES and one Metal variant, constant buffers of every
// parameter shape, textures, input buffers and outputs (a counter among
// them), and code bytes.
#include "Runtime/Shaders/ComputeShader.h"

namespace computefuzz
{
    // One slot number serves both the resource and its sampler. Callers pass -1 as the dimension
    // for anything that is not a texture.
    inline ComputeShaderResource Res(const char* name, int bindPoint, int dimension)
    {
        ComputeShaderResource r;
        r.name = ZezadoDad::FastPropertyName(name);
        r.generatedName = r.name;
        r.bindPoint = bindPoint;
        r.samplerBindPoint = bindPoint;
        r.texDimension = dimension;
        return r;
    }

    inline ComputeShaderParam Param(const char* name, int type, int offset, int arraySize, int rows, int columns)
    {
        ComputeShaderParam p;
        p.name = ZezadoDad::FastPropertyName(name);
        p.type = type;
        p.offset = offset;
        p.arraySize = arraySize;
        p.rowCount = rows;
        p.colCount = columns;
        return p;
    }

    inline ComputeShaderVariant MakeVariant(int renderer, int level)
    {
        ComputeShaderVariant v;
        v.targetRenderer = renderer;
        v.targetLevel = level;
        ComputeShaderCB params;
        params.name = ZezadoDad::FastPropertyName("Params");
        params.byteSize = 160;
        params.params.push_back(Param("_Scale", 0, 0, 0, 1, 1));
        params.params.push_back(Param("_Count", 1, 4, 0, 1, 1));
        params.params.push_back(Param("_Mask", 5, 8, 0, 1, 1));
        params.params.push_back(Param("_Tint", 0, 16, 0, 1, 4));
        // Two elements share bytes 32 to 64, where the matrix begins, so each has 16 bytes of
        // room. The matrix then takes 64 to 128 of the 160 declared.
        params.params.push_back(Param("_Weights", 0, 32, 2, 1, 1));
        params.params.push_back(Param("_Matrix", 0, 64, 0, 4, 4));
        v.constantBuffers.push_back(params);
        ComputeShaderKernel kernel;
        kernel.name = ZezadoDad::FastPropertyName("Main");
        kernel.cbs.push_back(Res("Params", 0, -1));
        kernel.textures.push_back(Res("_Tex", 1, 2));
        kernel.builtinSamplers.push_back(ComputeShaderBuiltinSampler{3, 1});
        kernel.inBuffers.push_back(Res("_In", 2, -1));
        kernel.outBuffers.push_back(Res("_Out", 3, -1));
        kernel.outBuffers.push_back(Res("_Out_counterBuf", 4, -1));
        kernel.code.resize_initialized(24, 0x5A);
        kernel.threadGroupSize[0] = 64;
        kernel.threadGroupSize[1] = kernel.threadGroupSize[2] = 1;
        kernel.threadGroupSizeCount = 3;
        v.kernels.push_back(kernel);
        // A separate copy, so clearing its constant buffers leaves Main's binding in place and the
        // variant has a kernel of each sort.
        ComputeShaderKernel second = kernel;
        second.name = ZezadoDad::FastPropertyName("Second");
        second.cbs.clear();
        v.kernels.push_back(second);
        return v;
    }
}
