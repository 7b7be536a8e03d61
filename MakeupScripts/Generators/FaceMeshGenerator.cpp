/*
 * Turns the tracker's fitted face model into a mesh whose forehead vertices are raised in
 * proportion to the face's width. Update finishes its size and index checks before it writes
 * m_Model or the vertex and triangle lists, so an early return leaves all three as they were.
 */
#include "MakeupScripts/Generators/FaceMeshGenerator.h"

#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/FaceTexCoords.h"

#include <cmath>

namespace tavrin::makeup
{
namespace ft = facetables;

FaceMeshGenerator::FaceMeshGenerator(const TrackerSource& tracker) : MeshGenerator(tracker, FaceTexCoordsText())
{
}

std::string_view FaceMeshGenerator::GetTexCoordsString() const
{
    return FaceTexCoordsText();
}

void FaceMeshGenerator::Update()
{
    if (!GetTracker().IsTrackOk())
        return;
    const FaceModel& model = GetFaceModel();
    const int32_t n = model.vertexNumber;
    if (n <= 0)
        return;
    if (n < ft::kFaceMinimumVertexCount || model.vertices.size() < size_t(n) * 3)
    {
        SetFailure("the face model has too few vertices for the whole-face mesh");
        return;
    }
    // The triangles are copied to the mesh unchanged, so each index has to name one of the n
    // vertices.
    for (const int32_t index : model.triangles)
    {
        if (index < 0 || index >= n)
        {
            SetFailure("the face model's triangle list names a vertex it does not have");
            return;
        }
    }
    m_Model = model;

    std::vector<Vec3>& vertices = Vertices();
    vertices.resize(size_t(n));
    for (size_t i = 0; i < size_t(n); ++i)
        vertices[i] = {m_Model.vertices[3 * i], m_Model.vertices[3 * i + 1], m_Model.vertices[3 * i + 2]};

    // With d = 0.14, the middle vertex 94 (coefficient 0.04) rises by 0.0056 in y and moves by
    // -0.0028 in z.
    const float d = std::fabs(vertices[ft::kFaceWidthVertexA].x - vertices[ft::kFaceWidthVertexB].x);
    for (size_t k = 0; k < ft::kFaceVerticesToChange.size(); ++k)
    {
        Vec3& v = vertices[size_t(ft::kFaceVerticesToChange[k])];
        const float c = ft::kFaceTranslateCoefficients[k];
        v.y += d * c;
        v.z += (d * ft::kFaceZYTranslateRatio) * c;
    }
    Triangles() = m_Model.triangles;
    SetVerticesPresent();
}
} // namespace tavrin::makeup
