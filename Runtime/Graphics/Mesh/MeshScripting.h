#pragma once
// The native operations behind the script API's mesh class: script arrays
// turned into typed pointers for the mesh's setters, one channel extracted
// into a new script array, triangles read, indices of one sub-mesh set, and
// the access error. The internal-call wrappers (MeshBindings.cpp) resolve
// the script mesh to its native Mesh before calling any of these (a null or
// destroyed mesh raised there); the script-side wrapper checks access and
// ranges first, so the operations see only ranges inside their arrays.
//
// Threads: main thread (script code). Failures are logged and leave the
// mesh unchanged; only an unknown index format raises (the script argument
// exception), after the sub-mesh count was reset when the sub-mesh was -1.
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace MeshScripting
{
    // A new native mesh linked to the new script object (awoken as created
    // from code).
    Mesh* CreateMesh(ScriptingObjectPtr scriptMesh);
    // The triangle indices of one sub-mesh, or of all for -1.
    void GetTriangles(const Mesh& mesh, int subMesh, bool applyBaseVertex, dynamic_array<uint32_t>& out);
    bool HasChannel(const Mesh& mesh, int channel);
    void PrintErrorCantAccessChannel(const Mesh& mesh, int channel);
    void PrintErrorCantAccessProperty(const Mesh& mesh, const char* property);
}

// `data` points at element 0 of the script array (null for none); start
// and count are in elements of the channel's type.
void SetMeshComponentFromArrayFromScript(Mesh& mesh, int channel, int format, int dimension, ScriptingArrayPtr values, int arraySize, int start, int count);
void SetMeshComponentFromNativeArrayFromScript(Mesh& mesh, int channel, int format, int dimension, const void* data, int arraySize, int start, int count);
// A new script array with one element a vertex, or null (a dimension other
// than 2-4 outside the colour channel, or no script class for the element).
ScriptingArrayPtr AllocExtractMeshComponentFromScript(const Mesh& mesh, int channel, int format, int dimension);
// Returns false when the index format is unknown (the caller raises).
bool SetMeshIndicesFromScript(Mesh& mesh, int subMesh, int topology, int indexFormat, ScriptingArrayPtr indices, int start, int count, bool calculateBounds,
                              int baseVertex);
bool SetMeshIndicesFromNativeArray(Mesh& mesh, int subMesh, int topology, int indexFormat, const void* data, int start, int count, bool calculateBounds,
                                   int baseVertex);
