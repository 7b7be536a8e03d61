#pragma once
// The geometry of the engine's built-in meshes, written into the built-in
// resources file at their table rows ("Cube.fbx", "New-Sphere.fbx", ...):
// made here, from their shape, rather than read from a source. Sizes follow
// the engine's primitives: a unit cube, spheres of radius 0.5, cylinders and
// capsules of radius 0.5 and height 2, a 10 x 10 plane of 10 x 10 cells
// facing +y, a unit quad facing -z, a pyramid on a unit square. Every
// vertex has a unit normal and a texture coordinate; every triangle is
// wound as the engine's front faces: (b - a) x (c - a) along the normals.
#include "Tools/DataFolderWriter/DataFolderMeshes.h"

#include <string>

namespace DataFolder
{
    // Fills `mesh` (named `name`) when the name is a built-in mesh row;
    // false for any other name.
    bool MakeBuiltinMeshSource(const std::string& name, DataFolderMesh& mesh);
}
