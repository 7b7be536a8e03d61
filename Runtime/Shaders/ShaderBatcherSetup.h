#pragma once
// Runs the batcher analysis (ShaderBatcherLayout.h) over a built shader's
// runtime form: every sub-program of every pass of every sub-shader, in
// pass, stage and sub-program order. It writes the shader's per-material
// layout, each sub-program's batcher fields and each sub-shader's status.
// The runtime shader builder calls it when a shader's runtime form is
// loaded; calling it again recomputes everything.
//
// The renderer is the calling thread's device's (none: the null renderer).
// No instancing query is installed yet, so no buffer counts as holding
// instancing values.
//
// Threads: main thread, while the shader is built.
class Shader;
namespace ZezadoDad { class IntShader; }

void SetupShaderBatcherLayout(ZezadoDad::IntShader& runtime, Shader& shader);
