#pragma once
// Drawing one sub-mesh of a mesh with one pass of a material on the calling
// thread's device, with nothing between them: no renderer, culling, sorting
// or batching. What a draw needs is set up here in its order: the world
// matrix, the material's pass (its programs, values, textures and render
// states through the pass context), the mesh's device buffers (uploaded
// first when stale) and the vertex declaration of the channels the pass's
// vertex program reads.
//
// The view and projection matrices are the caller's (set on the device
// before), as is the render target.
//
// Failures: false, with nothing drawn, when there is no device, the
// sub-mesh index is out of range, the mesh has no vertices or the pass
// cannot draw (the material's set-up logged why).
//
// Threads: the main thread (materials and meshes are set up there).
class Material;
class Mesh;
class Matrix4x4f;
struct ShaderPassContext;

bool DrawMeshWithMaterial(Mesh& mesh, int subMeshIndex, Material& material, int passIndex, ShaderPassContext& context, const Matrix4x4f& world);
