#pragma once
// Meshes of the data folder's source, written to the shared assets after the
// text assets. Source form (the "meshes" key):
//   [{"name": "...",                       required
//     "vertices": [[x, y, z], ...],        required, at most 65536 * 256
//     "normals": [[x, y, z], ...],         optional, one a vertex
//     "uv": [[u, v], ...],                 optional, one a vertex
//     "colors": [[r, g, b, a], ...],       optional, 0-255, one a vertex
//     "triangles": [i, ...],               required, a multiple of 3, each
//                                          below the vertex count
//     "compression": 0-3,                  stored compression level
//     "readable": true}]                   script access (default true)
// Each becomes a Mesh through its own setters, so the stored form is the
// engine's own. Main thread; needs the object system.
#include "rapidjson/fwd.h"

#include <array>
#include <string>
#include <vector>

class Mesh;

struct DataFolderMesh
{
    std::string name;
    std::vector<std::array<float, 3> > vertices;
    std::vector<std::array<float, 3> > normals;
    std::vector<std::array<float, 2> > uv;
    std::vector<std::array<int, 4> > colors;
    std::vector<uint32_t> triangles;
    int compression = 0;
    bool readable = true;
};

namespace DataFolder
{
    // Parses the "meshes" key of the source (absent: none); false with
    // `error` naming the entry ("meshes[1].triangles: ...").
    bool ParseMeshes(const rapidjson::Value& top, std::vector<DataFolderMesh>& meshes, std::string& error);
    // A new mesh object made from the entry; the caller destroys it.
    Mesh* MakeMesh(const DataFolderMesh& source);
}
