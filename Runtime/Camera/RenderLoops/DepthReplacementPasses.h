#pragma once
// Two simple ways cameras draw their objects besides the forward loop, both
// through the batch renderer on graphics jobs:
// - the depth pass: each object's shadow-caster pass with colour writes off
//   (the camera depth texture; depth for objects the deferred paths leave
//   to the forward loop). Transparent queues (above 2500), objects without
//   a shadow-caster pass and, in a scene walk, shadows-only renderers are
//   left out.
// - the shader-replacement pass: every object drawn with the sub-shader of
//   a replacement shader that its tag selects, every pass in order.
//
// Entries are sorted on a job (depth: by the key below, then material slot;
// replacement: sorting layer and order, then the key) and drawn by
// min(graphics jobs, n / 256 + 1) jobs over consecutive ranges. The pass
// records live until the device released their last job.
//
// Threads: preparation on the main thread; sort and draws on jobs ordered
// by the sort fence, each job with its own batch renderer and pass-context
// copy.
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/RenderTexture.h"

#include <cstdint>

class Shader;
class SharedMaterialData;
class SharedRendererScene;
struct RenderNode;
struct ShaderPassContext;

// The depth entries' sort key, most significant first: sub-shader (8 bits);
// the static-batch mesh key (14 bits); the top 10 bits of the depth's bit
// pattern; bits 1-8 of the material's instance ID (8 bits); the first
// sub-mesh (8 bits); the low 16 bits of the mesh identifier.
uint64_t DepthPassSortKey(int subShaderIndex, const RenderNode& node, float depth, int32_t materialInstanceID);

void RenderSceneDepthPass(const RenderObjectList& objects, SharedRendererScene& scene, const ShaderReplaceData& replaceData,
                          bool disableDynamicBatching, ShaderPassContext& passContext);
void RenderSceneDepthPass(SharedRendererScene& scene, const ShaderReplaceData& replaceData, bool disableDynamicBatching,
                          ShaderPassContext& passContext);

void RenderSceneShaderReplacement(const RenderObjectList& objects, SharedRendererScene& scene, Shader* replacementShader, const char* tagName,
                                  ShaderPassContext& passContext);
void RenderSceneShaderReplacement(const RenderObjectList& objects, SharedRendererScene& scene, const ShaderReplaceData& replaceData,
                                  ShaderPassContext& passContext);
void RenderSceneShaderReplacement(SharedRendererScene& scene, Shader* replacementShader, const char* tagName, ShaderPassContext& passContext);

// ---- depth helpers of the deferred paths --------------------------------------------------

class GfxDevice;
class RenderTexture;
struct TextureID;

// Only where the device cannot sample its depth buffer directly (OpenGL ES
// 3 and desktop OpenGL): the active depth resolved into the "Deferred Depth"
// built-in texture of the current camera stack. Null (resolved false)
// otherwise or without a stack.
RenderTexture* ResolveDepthIntoTextureIfNeeded(GfxDevice& device, RenderLoop& loop, DepthBufferFormat depthFormat, TextureID& textureID,
                                               bool& resolved);
// The light pre-pass base depth: the objects (by the given order) whose
// shader has a pre-pass sub-shader, each "PREPASSBASE" pass, into the
// cleared "Deferred BasePassDepth" built-in texture, which is returned.
RenderTexture* RenderBasePassDepth(RenderLoopContext& context, const RenderObjectList& objects, const dynamic_array<int>& order,
                                   ShaderPassContext& passContext);
// Forward objects into the depth texture (unless told to take all, only
// those that receive shadows and have a forward sub-shader).
void RenderForwardObjectsIntoDepth(RenderLoopContext& context, RenderTexture* depthTexture, const RenderObjectList* objects,
                                   RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface, bool takeAllObjects,
                                   ShaderPassContext& passContext);
// Depth and normals combined into the "Camera DepthNormals" built-in
// texture with the combine shader; null without that shader.
RenderTexture* CombineDepthNormalsTexture(RenderLoopContext& context, const RenderObjectList& objects, ShaderPassContext& passContext);
