#pragma once
// ObjExporter: a debugging aid that writes the makeup mesh a component
// shows as Wavefront OBJ text, and the file writing of the mesh
// component's one-time export.
//
// Axis convention: the engine is left-handed, OBJ right-handed, so both
// positions and normals are written with z negated (positions after the
// object's local-to-world transform, normals after its local rotation), and
// a mesh and its normals stay consistent in the file. Face records number
// vertices from 1 + StartIndex, in the mesh's own triangle order.
//
// Numbers are written locale-independently: floats in their shortest
// round-trip form with a point as decimal separator, integers in decimal.
// Main thread; no state but StartIndex.
#include "MakeupScripts/Generators/GeometryTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
// What the export reads of a mesh filter's mesh and its renderer.
struct ObjMesh
{
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Vec2> uv;
    std::vector<std::vector<int32_t>> subMeshes; // triangle indices per submesh
    std::vector<std::string> materials;          // shared material names, one per slot
};

// The object's transform: local-to-world as a 3x4 row-major matrix, and
// the local rotation as a unit quaternion (x, y, z, w).
struct ObjTransform
{
    std::array<float, 12> localToWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::array<float, 4> localRotation{0, 0, 0, 1};
};

struct ObjExporter
{
    static inline int32_t StartIndex = 0;
    static void Start() { StartIndex = 0; }
    static void End() { StartIndex = 0; }

    static constexpr std::string_view kNoMeshText = "####Error####";
    static constexpr std::string_view kFileSuffix = ".obj";

    // The OBJ text of `mesh` (null: the no-mesh text). False, `out` empty,
    // when the mesh has more submeshes than named materials, or a submesh
    // index list is not whole triangles.
    static bool MeshToString(const ObjMesh* mesh, const ObjTransform& transform, std::string& out);

    // The object's name plus the suffix, with every character a file name
    // may not hold (the path separator and NUL) removed.
    static std::string FileNameFor(std::string_view objectName);

    // Creates or overwrites folder/FileNameFor(objectName) with `text` as
    // UTF-8 without a byte-order mark. False when the file cannot be written.
    static bool WriteFile(std::string_view folder, std::string_view objectName, std::string_view text);
};
} // namespace tavrin::makeup
