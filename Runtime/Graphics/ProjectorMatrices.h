#pragma once
// The matrices a projector draws its material with onto the receivers
// inside its frustum. A projector looks down its local +z axis; the
// matrices map world space to its texture space, to the distance along its
// axis and to its clip space. Pure math: any thread, no allocation, no throw.
#include "Runtime/Math/Matrix4x4.h"

class Material;

// The projector settings the matrices depend on.
struct ProjectorParameters
{
    float nearClipPlane = 0.1f;
    float farClipPlane = 100.0f;
    float fieldOfView = 60.0f;    // degrees, vertical
    float aspectRatio = 1.0f;
    bool orthographic = false;
    float orthographicSize = 10.0f; // half height

    // Orthographic: a box of half height orthographicSize and half width
    // aspect times that; otherwise a perspective frustum.
    Matrix4x4f CalculateProjectionMatrix() const;
};

struct ProjectorRenderSettings
{
    Matrix4x4f projectorMatrix;   // world to texture space (0..1 in x and y)
    Matrix4x4f distanceMatrix;    // world to (distance along the axis / far) in x
    Matrix4x4f clipMatrix;        // world to (distance - near) / (far - near) in x
    Matrix4x4f frustumMatrix;     // world to clip space, for the frustum planes
    Material* material = nullptr; // not owned
    int subShaderIndex = 0;
    int passCount = 0;
};

// Fills the four matrices of `settings` from the projector's parameters and
// its transform's world-to-local matrix without scale. Leaves the material
// fields alone.
void SetupProjectorMatrices(const ProjectorParameters& parameters, const Matrix4x4f& worldToLocalNoScale,
                            ProjectorRenderSettings& settings);

// The sub-mesh a projector draws for material slot `slot` of a receiver:
// a statically batched receiver (subMeshCount non-zero) maps slots past its
// sub-meshes onto its last one.
inline int GetProjectorReceiverSubMesh(int firstSubMesh, int subMeshCount, int slot)
{
    return firstSubMesh + ((subMeshCount != 0 && slot >= subMeshCount) ? subMeshCount - 1 : slot);
}
